/*
 * Encrypts and authenticates byte arrays with AES-256-GCM. protect() puts a fresh nonce before the
 * ciphertext and the tag after it, and unprotect() cuts the same layout apart, so both depend on
 * the sizes and magic below. Each call builds its own cipher context and shares only the
 * unchanging key. Any failing step ends in an exception, so no partial result gets out.
 */
#include "aead_protector.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace velmora::secure_storage {

namespace {

// Layout: magic | 12-byte nonce | ciphertext | 16-byte tag. The magic is authenticated too,
// so a later format can change it without being mistaken for this one.
const QByteArray magic = QByteArrayLiteral("VLS1");
constexpr int nonceSize = 12;
constexpr int tagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    // The deleter frees the context on every way out, including the throws in protect() and
    // unprotect().
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        throw std::runtime_error("Could not set up the settings cipher.");
    return ctx;
}

const unsigned char *bytes(const QByteArray &a)
{
    return reinterpret_cast<const unsigned char *>(a.constData());
}

// data() detaches from shared copies first, so writing through this pointer leaves other
// QByteArrays alone; the const overload avoids that copy.
unsigned char *bytes(QByteArray &a)
{
    return reinterpret_cast<unsigned char *>(a.data());
}

QByteArray randomBytes(int n)
{
    QByteArray out(n, '\0');
    // RAND_bytes reports failure as 0 or -1, so anything but 1 counts as failure.
    if (RAND_bytes(bytes(out), n) != 1)
        throw std::runtime_error("The system gave no random bytes for the settings key.");
    return out;
}

} // namespace

QByteArray AeadProtector::generateKey()
{
    return randomBytes(keySize);
}

AeadProtector::AeadProtector(QByteArray key)
    : _key(std::move(key))
{
    // OpenSSL is given a bare pointer and reads 32 bytes from it, so a shorter key would be read
    // past its end.
    if (_key.size() != keySize)
        throw std::invalid_argument("settings key has the wrong size");
}

QByteArray AeadProtector::protect(const QByteArray &plain) const
{
    // GCM loses its protection if a nonce repeats under one key, so each call draws a new one;
    // equal plain texts thus give different output.
    const QByteArray nonce = randomBytes(nonceSize);
    CipherContext ctx = newContext();
    QByteArray cipher(plain.size(), '\0');
    QByteArray tag(tagSize, '\0');
    int len = 0;
    // The order matters: choose the cipher, set the nonce length, then give key and nonce. The
    // update with a null output adds the magic as authenticated data, and the tag exists only
    // after the final step.
    bool ok = EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) == 1
        && EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(_key), bytes(nonce)) == 1
        && EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(magic), int(magic.size())) == 1
        && EVP_EncryptUpdate(ctx.get(), bytes(cipher), &len, bytes(plain), int(plain.size())) == 1
        && EVP_EncryptFinal_ex(ctx.get(), bytes(cipher) + len, &len) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagSize, tag.data()) == 1;
    if (!ok)
        throw std::runtime_error("Could not encrypt the settings.");
    // Empty input still gives 4 + 12 + 0 + 16 = 32 bytes.
    return magic + nonce + cipher + tag;
}

QByteArray AeadProtector::unprotect(const QByteArray &sealed) const
{
    const qsizetype overhead = magic.size() + nonceSize + tagSize;
    // Checked before the slicing below, where a negative length would make mid() take the whole
    // rest. With 100 bytes, 68 are ciphertext; with exactly 32, none.
    if (sealed.size() < overhead || !sealed.startsWith(magic))
        throw std::runtime_error("The settings file is not in the expected format.");
    const QByteArray nonce = sealed.mid(magic.size(), nonceSize);
    const QByteArray cipher = sealed.mid(magic.size() + nonceSize, sealed.size() - overhead);
    // Not const, because the control call takes a plain void pointer.
    QByteArray tag = sealed.right(tagSize);
    CipherContext ctx = newContext();
    QByteArray plain(cipher.size(), '\0');
    int len = 0;
    // The update calls give out text that is not yet verified. The final call compares the tag,
    // which must be set before it, so plain is returned only once the whole chain has succeeded.
    bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) == 1
        && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(_key), bytes(nonce)) == 1
        && EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(magic), int(magic.size())) == 1
        && EVP_DecryptUpdate(ctx.get(), bytes(plain), &len, bytes(cipher), int(cipher.size())) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) == 1
        && EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + len, &len) == 1;
    if (!ok)
        throw std::runtime_error(
            "The settings file could not be decrypted: it is damaged or belongs to another user.");
    return plain;
}

} // namespace velmora::secure_storage
