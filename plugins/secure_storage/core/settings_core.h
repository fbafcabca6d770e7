#pragma once
// The store's logic, free of any toolkit: one protected file holding a JSON object that maps
// keys to texts, loaded afresh by every operation. What differs between systems stands behind
// two small interfaces: how bytes are protected and how the file is reached.

#include "text.h"

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace velmora::store {

// Thrown by a protector for bytes that can never be opened: damaged, or protected for another
// user. Only this makes the store delete its file; anything else a protector throws (a key
// that is not at hand) leaves the file alone and fails the operation.
class DataDamaged : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DataProtector {
public:
    virtual ~DataProtector() = default;
    virtual Bytes protect(const Bytes &plain) = 0;
    virtual Bytes unprotect(const Bytes &sealed) = 0;
};

struct FileContent {
    enum class Status { Missing, Unreadable, Present };
    Status status = Status::Missing;
    Bytes bytes;       // when Present
    std::string error; // when Unreadable
};

// One file, reached the platform's way. Failures throw std::runtime_error with a message
// that names what could not be done.
class FileAccess {
public:
    virtual ~FileAccess() = default;
    virtual FileContent read() = 0;
    // Replaces the whole content: afterwards the file holds either the old or the new bytes,
    // even after a crash, and the new ones are on the disk.
    virtual void replace(const Bytes &content) = 0;
    virtual void remove() = 0;
    // Makes the file's folder and its missing parents.
    virtual void makeFolders() = 0;
    // Removes temporary files that writers killed half-way left beside the file.
    virtual void removeStaleTemporaries() = 0;
};

// What the store itself fails with. The file was removed only for Kind::Removed.
class StoreError : public std::runtime_error {
public:
    enum class Kind { Removed, Unreadable, Failed };
    StoreError(Kind kind, const std::string &what) : std::runtime_error(what), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// One change of a write: a text to store, or nothing to remove the key.
using Change = std::pair<Text, std::optional<Text>>;

class SettingsFile {
public:
    // Both must outlive this object.
    SettingsFile(FileAccess &file, DataProtector &protector);

    // The key's text; nothing when the key is missing or the file is missing or unreadable.
    std::optional<Text> read(const Text &key);

    // Applies the changes in order and saves them as one replacement of the file, so they land
    // together or not at all. Nothing is saved when the changes only remove keys that are not
    // stored.
    void write(const std::vector<Change> &changes);

private:
    using Map = std::vector<std::pair<Text, Text>>;
    enum class Purpose { Read, Write };
    Map _load(Purpose purpose);
    void _save(const Map &map);

    FileAccess &m_file;
    DataProtector &m_protector;
};

} // namespace velmora::store
