#pragma once
// The client's half of the Secret Service's encrypted session, so that the settings key crosses
// the session bus encrypted: "dh-ietf1024-sha256-aes128-cbc-pkcs7". A Diffie-Hellman exchange
// in the 1024-bit MODP group of RFC 2409 (generator 2) gives a shared secret; HKDF-SHA256 with
// no salt and no info makes a 128-bit AES key of it; secrets travel AES-128-CBC encrypted with
// PKCS#7 padding, the IV in the secret's parameters.

#include <QByteArray>

#include <memory>

namespace velmora::secure_storage {

class DhSecretSession {
public:
    static constexpr const char *algorithm = "dh-ietf1024-sha256-aes128-cbc-pkcs7";

    // A fresh key pair.
    DhSecretSession();
    ~DhSecretSession();
    DhSecretSession(const DhSecretSession &) = delete;
    DhSecretSession &operator=(const DhSecretSession &) = delete;

    // Our public value, big-endian, as OpenSession takes it.
    QByteArray publicKey() const;

    // Derives the AES key from the service's public value. Throws std::runtime_error for a value
    // that is not a valid public value of the group. Gives false, deriving nothing, when the
    // shared secret begins with a zero byte: services differ on whether such a secret is padded
    // to the group's length before the key is derived, so that session is not used.
    bool deriveKey(const QByteArray &servicePublicKey);

    struct Encrypted {
        QByteArray iv; // the secret's parameters
        QByteArray value;
    };
    Encrypted encrypt(const QByteArray &plain) const;
    // Throws std::runtime_error when the value does not decrypt (wrong length or padding).
    QByteArray decrypt(const QByteArray &iv, const QByteArray &value) const;

    // HKDF-SHA256 without salt and info, 16 bytes: the AES key of a shared secret.
    static QByteArray aesKeyOf(const QByteArray &sharedSecret);

private:
    struct Keys;
    std::unique_ptr<Keys> m_keys;
    QByteArray m_aesKey;
};

} // namespace velmora::secure_storage
