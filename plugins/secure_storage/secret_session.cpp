/*
 * Does the arithmetic of an encrypted session with OpenSSL's big numbers and ciphers and Qt's
 * HMAC. The constructor makes the private and public values, `publicKey` hands out the public one,
 * and `deriveKey` combines the private one with the service's value into the AES key. `encrypt`
 * and `decrypt` throw std::logic_error while that key is not 16 bytes long, so they have to come
 * after a `deriveKey` that gave true. The OpenSSL objects sit in unique_ptrs with their own
 * deleters, which frees them on the exception paths too.
 */
#include "secret_session.h"

#include <QMessageAuthenticationCode>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace velmora::secure_storage {

namespace {

// The Second Oakley Group of RFC 2409 (section 6.2): the 1024-bit MODP prime, generator 2.
constexpr char kPrimeHex[] = "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD1"
                             "29024E088A67CC74020BBEA63B139B22514A08798E3404DD"
                             "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245"
                             "E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
                             "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381"
                             "FFFFFFFFFFFFFFFF";
// The length of the prime in bytes: its 256 hex digits are 1024 bits.
constexpr int kGroupBytes = 128;

// BN_clear_free overwrites the number before freeing it, which matters for the private value and
// the shared secret.
struct BnFree {
    void operator()(BIGNUM *b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct CtxFree {
    void operator()(BN_CTX *c) const { BN_CTX_free(c); }
};
struct CipherFree {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};

Bn newBn()
{
    Bn b(BN_new());
    if (!b)
        throw std::bad_alloc();
    return b;
}

// Big-endian without leading zeros, so the length follows the number and not the group. A number
// below 2^1016 gives at most 127 bytes, which is how `deriveKey` notices a shared secret whose
// first byte would be zero.
QByteArray bytesOf(const BIGNUM *b)
{
    QByteArray out(BN_num_bytes(b), '\0');
    BN_bn2bin(b, reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

} // namespace

struct DhSecretSession::Keys {
    Bn prime = newBn();
    Bn priv = newBn();
    Bn pub = newBn();
};

DhSecretSession::DhSecretSession() : m_keys(std::make_unique<Keys>())
{
    // BN_hex2bn fills the number it is pointed to when there is one, so the prime lands in
    // `m_keys` and this pointer stays a borrowed view of it.
    BIGNUM *prime = m_keys->prime.get();
    if (!BN_hex2bn(&prime, kPrimeHex))
        throw std::runtime_error("the session's group cannot be set up");
    // A private value in [2, p - 2].
    Bn range = newBn();
    // The draw is from 0 up to but not including the range. With the range p - 3 that is 0 to p -
    // 4, and adding 2 makes it 2 to p - 2; for p = 23, draws of 0 to 19 would become 2 to 21.
    if (!BN_copy(range.get(), prime) || !BN_sub_word(range.get(), 3)
        || !BN_priv_rand_range(m_keys->priv.get(), range.get()) || !BN_add_word(m_keys->priv.get(), 2))
        throw std::runtime_error("no random private value for the session");
    std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
    Bn generator = newBn();
    if (!ctx || !BN_set_word(generator.get(), 2)
        || !BN_mod_exp(m_keys->pub.get(), generator.get(), m_keys->priv.get(), prime, ctx.get()))
        throw std::runtime_error("the session's public value cannot be made");
}

DhSecretSession::~DhSecretSession()
{
    m_aesKey.fill('\0');
}

QByteArray DhSecretSession::publicKey() const
{
    return bytesOf(m_keys->pub.get());
}

// Raises the service's value to our private value modulo the prime. The key is set only when the
// result fills all 128 bytes; a 127-byte result gives false, and then, as after an exception,
// `m_aesKey` stays as it was.
bool DhSecretSession::deriveKey(const QByteArray &servicePublicKey)
{
    Bn peer(BN_bin2bn(reinterpret_cast<const unsigned char *>(servicePublicKey.constData()),
                      int(servicePublicKey.size()), nullptr));
    if (!peer)
        throw std::bad_alloc();
    // 1 < y < p - 1: anything else gives a secret an eavesdropper knows.
    Bn top = newBn();
    if (!BN_copy(top.get(), m_keys->prime.get()) || !BN_sub_word(top.get(), 1))
        throw std::bad_alloc();
    // The length is that of the bytes as sent, so 129 bytes are refused even when the first is
    // zero. Fewer than 128 are accepted, since a value may arrive without its leading zeros.
    if (servicePublicKey.size() > kGroupBytes || BN_cmp(peer.get(), BN_value_one()) <= 0
        || BN_cmp(peer.get(), top.get()) >= 0)
        throw std::runtime_error("the Secret Service sent an invalid session key");
    std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
    Bn shared = newBn();
    if (!ctx || !BN_mod_exp(shared.get(), peer.get(), m_keys->priv.get(), m_keys->prime.get(), ctx.get()))
        throw std::runtime_error("the session's shared secret cannot be made");
    QByteArray secret = bytesOf(shared.get());
    const bool full = secret.size() == kGroupBytes;
    if (full)
        m_aesKey = aesKeyOf(secret);
    secret.fill('\0');
    return full;
}

QByteArray DhSecretSession::aesKeyOf(const QByteArray &sharedSecret)
{
    // HKDF (RFC 5869): extract with a salt of zeros, expand one block with empty info.
    const QByteArray pseudoRandomKey = QMessageAuthenticationCode::hash(sharedSecret, QByteArray(32, '\0'),
                                                                        QCryptographicHash::Sha256);
    // With empty info the first block of the expansion is the HMAC of the single byte 1. It has 32
    // bytes, of which AES-128 takes the first 16. Note that `hash` takes the message first and the
    // key second, so in the extract step above the zeros are the key.
    return QMessageAuthenticationCode::hash(QByteArray(1, '\x01'), pseudoRandomKey, QCryptographicHash::Sha256)
        .left(16);
}

DhSecretSession::Encrypted DhSecretSession::encrypt(const QByteArray &plain) const
{
    if (m_aesKey.size() != 16)
        throw std::logic_error("no session key");
    Encrypted out;
    // A new random IV for each call, so that the same secret stored twice does not give the same
    // ciphertext.
    out.iv = QByteArray(16, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(out.iv.data()), 16) != 1)
        throw std::runtime_error("no random IV");
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
    // PKCS#7 adds 1 to 16 bytes, so 16 spare bytes cover the longest padding. For 20 bytes the
    // update writes 16 and the final call 16 more, 32 in all; 32 bytes become 48. The buffer is
    // then cut to what was written.
    out.value = QByteArray(plain.size() + 16, '\0');
    int written = 0;
    int last = 0;
    auto *buffer = reinterpret_cast<unsigned char *>(out.value.data());
    if (!ctx
        || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
                              reinterpret_cast<const unsigned char *>(m_aesKey.constData()),
                              reinterpret_cast<const unsigned char *>(out.iv.constData()))
               != 1
        || EVP_EncryptUpdate(ctx.get(), buffer, &written, reinterpret_cast<const unsigned char *>(plain.constData()),
                             int(plain.size()))
               != 1
        || EVP_EncryptFinal_ex(ctx.get(), buffer + written, &last) != 1)
        throw std::runtime_error("the secret cannot be encrypted");
    out.value.truncate(written + last);
    return out;
}

QByteArray DhSecretSession::decrypt(const QByteArray &iv, const QByteArray &value) const
{
    if (m_aesKey.size() != 16)
        throw std::logic_error("no session key");
    // Padded CBC output is at least one block and always whole blocks. The IV's length must be
    // checked here because OpenSSL gets only a pointer and would read past the end of a shorter
    // one.
    if (iv.size() != 16 || value.isEmpty() || value.size() % 16 != 0)
        throw std::runtime_error("the Secret Service sent a secret that does not decrypt");
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
    QByteArray plain(value.size(), '\0');
    int written = 0;
    int last = 0;
    auto *buffer = reinterpret_cast<unsigned char *>(plain.data());
    if (!ctx
        || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
                              reinterpret_cast<const unsigned char *>(m_aesKey.constData()),
                              reinterpret_cast<const unsigned char *>(iv.constData()))
               != 1
        || EVP_DecryptUpdate(ctx.get(), buffer, &written, reinterpret_cast<const unsigned char *>(value.constData()),
                             int(value.size()))
               != 1
        || EVP_DecryptFinal_ex(ctx.get(), buffer + written, &last) != 1) {
        // Blocks may already be decrypted in the buffer when the final call rejects the padding,
        // so they are overwritten before the exception leaves.
        plain.fill('\0');
        throw std::runtime_error("the Secret Service sent a secret that does not decrypt");
    }
    // The final call drops the padding: 32 bytes of ciphertext that hold 20 bytes give 16 from the
    // update and 4 from the final call.
    plain.truncate(written + last);
    return plain;
}

} // namespace velmora::secure_storage
