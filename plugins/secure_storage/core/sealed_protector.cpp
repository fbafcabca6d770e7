/*
 * Seals the settings with AES-256-GCM and opens them again, choosing the key by the source letter
 * in the file's header. Opening checks the format, the source, the key id and at last the tag,
 * then remembers the source in m_fileSource; a later protect on the same object seals with that
 * source, so an existing file should be opened before it is sealed again. KeyNeeded asks the
 * caller for a key and leaves the file alone, whereas DataDamaged makes SettingsFile delete it, so
 * the choice between the two matters in each check.
 */
#include "sealed_protector.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <optional>

namespace velmora::store {

namespace {

constexpr std::string_view magic = "VLS2";
// Magic, source letter and key id: 4 + 1 + 8 = 13 bytes.
constexpr size_t headerSize = 4 + 1 + SealedProtector::keyIdSize;
constexpr size_t nonceSize = 12;
constexpr size_t tagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        throw std::runtime_error("Could not set up the settings cipher.");
    return ctx;
}

// The two overloads differ by constness: a const Bytes converts to a string_view and lands here,
// while a modifiable one takes the overload below and can serve as an output buffer.
const unsigned char *bytes(std::string_view s)
{
    return reinterpret_cast<const unsigned char *>(s.data());
}

unsigned char *bytes(Bytes &s)
{
    return reinterpret_cast<unsigned char *>(s.data());
}

Bytes randomBytes(size_t n)
{
    Bytes out(n, '\0');
    if (RAND_bytes(bytes(out), int(n)) != 1)
        throw std::runtime_error("The system gave no random bytes for the settings.");
    return out;
}

// Must list every KeySource value. A letter left out here would make unprotect report files sealed
// with that source as damaged, and they would be deleted.
bool knownSource(char c)
{
    return c == char(KeySource::SecretService) || c == char(KeySource::KeyFile)
           || c == char(KeySource::EarlierSecretService);
}

constexpr std::string_view earlierMagic = "VLS1";

// AES-256-GCM open of `cipher` with `aad`; nothing when the key or the bytes are wrong.
std::optional<Bytes> open(const Bytes &key, std::string_view aad, std::string_view nonce, std::string_view cipher,
                          std::string_view tagIn)
{
    // Copied because the control call takes a pointer to non-const data.
    Bytes tag(tagIn);
    CipherContext ctx = newContext();
    Bytes plain(cipher.size(), '\0');
    int len = 0;
    // The order matters: the nonce length is set before key and nonce are given, and the
    // additional data goes in, with a null output, before the ciphertext. The tag is checked only
    // by the final call, so the decrypted bytes must not be used until that has succeeded.
    const bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
                    && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) == 1
                    && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1
                    && EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(aad), int(aad.size())) == 1
                    && EVP_DecryptUpdate(ctx.get(), bytes(plain), &len, bytes(cipher), int(cipher.size())) == 1
                    && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(tag.size()), tag.data()) == 1
                    && EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + len, &len) == 1;
    if (!ok)
        return std::nullopt;
    return plain;
}

} // namespace

Bytes SealedProtector::generateKey()
{
    return randomBytes(keySize);
}

// The first 8 bytes of SHA-256 over the label and the key. Changing the label or the length would
// make the ids in existing files stop matching, and unprotect would reject those files.
Bytes SealedProtector::keyId(const Bytes &key)
{
    static constexpr std::string_view label = "velmora settings key id";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const Bytes input = Bytes(label) + key;
    if (EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("Could not name the settings key.");
    return Bytes(reinterpret_cast<const char *>(digest), keyIdSize);
}

SealedProtector::SealedProtector(KnownKeys keys, std::optional<KeySource> newFileSource)
    : m_keys(std::move(keys))
    , m_newFileSource(newFileSource)
{
}

Bytes SealedProtector::protect(const Bytes &plain)
{
    // The opened file's source wins over the one for new files, so that a rewrite stays with the
    // key that opened it.
    const std::optional<KeySource> source = m_fileSource ? m_fileSource : m_newFileSource;
    if (!source)
        throw KeyNeeded(std::nullopt);
    const auto known = m_keys.find(*source);
    // A source known to hold no key, or a key of the wrong length, also ends in KeyNeeded here,
    // because nothing is lost yet; unprotect treats the same state as damage.
    if (known == m_keys.end() || !known->second || known->second->size() != keySize)
        throw KeyNeeded(source);
    const Bytes &key = *known->second;

    const Bytes header = Bytes(magic) + char(*source) + keyId(key);
    // Each seal draws a new nonce: repeating one under the same key would break both the secrecy
    // and the authentication of GCM.
    const Bytes nonce = randomBytes(nonceSize);
    CipherContext ctx = newContext();
    Bytes cipher(plain.size(), '\0');
    Bytes tag(tagSize, '\0');
    int len = 0;
    // The header is fed in as additional data, so it stays readable but a changed source letter or
    // key id makes the opening fail.
    const bool ok = EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
                    && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonceSize), nullptr) == 1
                    && EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1
                    && EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(header), int(header.size())) == 1
                    && EVP_EncryptUpdate(ctx.get(), bytes(cipher), &len, bytes(plain), int(plain.size())) == 1
                    && EVP_EncryptFinal_ex(ctx.get(), bytes(cipher) + len, &len) == 1
                    && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(tagSize), tag.data()) == 1;
    if (!ok)
        throw std::runtime_error("Could not encrypt the settings.");
    return header + nonce + cipher + tag;
}

Bytes SealedProtector::unprotect(const Bytes &sealed)
{
    if (std::string_view(sealed).substr(0, 4) == earlierMagic)
        return _unprotectEarlier(sealed);
    // The size check comes first, as it makes the later index and the subtractions valid. The
    // smallest file is 13 + 12 + 16 = 41 bytes, with an empty ciphertext.
    if (sealed.size() < headerSize + nonceSize + tagSize || std::string_view(sealed).substr(0, 4) != magic
        || !knownSource(sealed[4]))
        throw DataDamaged("The settings file is not in the expected format.");
    const auto source = KeySource(sealed[4]);
    const std::string_view id = std::string_view(sealed).substr(5, keyIdSize);

    const auto known = m_keys.find(source);
    // A source not in the map has not been asked yet, so the file may still open. An entry without
    // a key is a final answer and counts as damage below.
    if (known == m_keys.end())
        throw KeyNeeded(source);
    if (!known->second || known->second->size() != keySize)
        throw DataDamaged("The settings file was made for another user: its key is not on this system.");
    const Bytes &key = *known->second;
    // Compared before decrypting, so that another key is told apart from damaged content.
    if (keyId(key) != id)
        throw DataDamaged("The settings file was made for another user: it was sealed with another key.");

    const std::string_view all(sealed);
    // In a file of 100 bytes the nonce starts at 13, the ciphertext at 25 with 59 bytes, and the
    // tag at 84.
    std::optional<Bytes> plain = open(
        key, all.substr(0, headerSize), all.substr(headerSize, nonceSize),
        all.substr(headerSize + nonceSize, sealed.size() - headerSize - nonceSize - tagSize),
        all.substr(sealed.size() - tagSize));
    if (!plain)
        throw DataDamaged("The settings file is damaged: it could not be decrypted with its key.");
    // Set only after the tag has matched, so a failed opening does not change which source protect
    // uses.
    m_fileSource = source;
    return *plain;
}

Bytes SealedProtector::_unprotectEarlier(const Bytes &sealed)
{
    const std::string_view all(sealed);
    if (sealed.size() < earlierMagic.size() + nonceSize + tagSize)
        throw DataDamaged("The settings file is not in the expected format.");
    const std::string_view nonce = all.substr(earlierMagic.size(), nonceSize);
    const std::string_view cipher = all.substr(earlierMagic.size() + nonceSize,
                                               sealed.size() - earlierMagic.size() - nonceSize - tagSize);
    const std::string_view tag = all.substr(sealed.size() - tagSize);
    // The key file first: a desk that has one never needs to ask the Secret Service.
    for (const KeySource source : {KeySource::KeyFile, KeySource::EarlierSecretService}) {
        const auto known = m_keys.find(source);
        // Thrown only when the turn comes to a source not yet asked. The caller may thus be asked
        // twice, first for the key file and then, if that does not open the file, for the earlier
        // entry.
        if (known == m_keys.end())
            throw KeyNeeded(source);
        if (!known->second || known->second->size() != keySize)
            continue;
        // These files name no key, so a failed opening only means trying the next source; the
        // magic alone is the additional data.
        if (std::optional<Bytes> plain = open(*known->second, earlierMagic, nonce, cipher, tag)) {
            m_fileSource = source;
            return *plain;
        }
    }
    throw DataDamaged("The settings file of an earlier release opens with no key of this user.");
}

} // namespace velmora::store
