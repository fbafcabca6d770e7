#pragma once
// The store's file on a POSIX system: private folders (0700) and file (0600), replaced
// atomically through a locked temporary file beside it.

#include "settings_core.h"

#include <string>

namespace velmora::store {

class PosixFileAccess : public FileAccess {
public:
    // `path` in the file system's encoding.
    explicit PosixFileAccess(std::string path);

    FileContent read() override;
    void replace(const Bytes &content) override;
    void remove() override;
    void makeFolders() override;
    void removeStaleTemporaries() override;

    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

// Creates `path` and its missing parents with mode 0700, and closes the last folder to other
// users when this user owns it. Throws std::runtime_error naming the folder.
void makePrivateFolder(const std::string &path);

// Writes a temporary file (0600, locked while it is written) in the same folder, flushes it,
// renames it over `path` and flushes the folder. Throws std::runtime_error when any step fails;
// the target is then as it was and the temporary file is gone.
void replaceFileAtomically(const std::string &path, const Bytes &content);

// Reads a whole file. Missing when there is no such file.
FileContent readWholeFile(const std::string &path);

} // namespace velmora::store
