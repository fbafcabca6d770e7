#pragma once
// The Linux protector: AES-256-GCM under a per-user random key. The file says in clear which
// key source and which key sealed it (authenticated with the content), so a key that cannot
// be reached is told apart from a file that was made with another key.
//
// Layout: "VLS2" | source (1 byte) | key id (8 bytes) | nonce (12) | ciphertext | tag (16).
// Files of earlier releases ("VLS1" | nonce | ciphertext | tag) name no key: they open with the
// key file's key or the earlier Secret Service entry's, and are sealed in this format again
// with the source that opened them.

#include "settings_core.h"

#include <map>
#include <optional>

namespace velmora::store {

enum class KeySource : char {
    SecretService = 'S',       // the desktop's Secret Service
    KeyFile = 'F',             // a 0600 file, where the session has no Secret Service at all
    EarlierSecretService = 'Q' // the Secret Service entry that releases before this format used
};

// The protector needs a key that it was not given. The caller fetches it and tries again.
// `source` is empty when a new file is to be sealed and no source has been chosen yet.
class KeyNeeded : public std::runtime_error {
public:
    explicit KeyNeeded(std::optional<KeySource> source) : std::runtime_error("a settings key is needed"), source(source)
    {
    }
    std::optional<KeySource> source;
};

// What is known about each source's key: the key, or nothing when the source answered that it
// holds none. A source that is not in the map has not been asked.
using KnownKeys = std::map<KeySource, std::optional<Bytes>>;

class SealedProtector : public DataProtector {
public:
    static constexpr size_t keySize = 32;
    static constexpr size_t keyIdSize = 8;

    // A fresh random key.
    static Bytes generateKey();
    // A short digest that names the key without revealing it.
    static Bytes keyId(const Bytes &key);

    // `newFileSource` seals a file that does not exist yet.
    SealedProtector(KnownKeys keys, std::optional<KeySource> newFileSource);

    // Seals with the source of the file last opened, else with `newFileSource`.
    Bytes protect(const Bytes &plain) override;
    Bytes unprotect(const Bytes &sealed) override;

private:
    Bytes _unprotectEarlier(const Bytes &sealed);

    KnownKeys m_keys;
    std::optional<KeySource> m_newFileSource;
    std::optional<KeySource> m_fileSource;
};

} // namespace velmora::store
