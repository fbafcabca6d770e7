#pragma once
// Sealed files as releases before the current format wrote them: "VLS1" | nonce | ciphertext |
// tag, AES-256-GCM with "VLS1" as additional data, no word on the key.

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <string>

namespace velmora::store::test {

inline std::string sealEarlier(const std::string &key, const std::string &plain)
{
    const std::string magic = "VLS1";
    std::string nonce(12, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), 12);
    std::string cipher(plain.size(), '\0');
    std::string tag(16, '\0');
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    const auto u = [](const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); };
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr);
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, u(key), u(nonce));
    EVP_EncryptUpdate(ctx, nullptr, &len, u(magic), int(magic.size()));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(cipher.data()), &len, u(plain), int(plain.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(cipher.data()) + len, &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data());
    EVP_CIPHER_CTX_free(ctx);
    return magic + nonce + cipher + tag;
}

} // namespace velmora::store::test
