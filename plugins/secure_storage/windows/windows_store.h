#pragma once
// The store's Windows form: one file in the user's roaming application data, under folders
// named from the running executable's version record, protected with the system's
// data-protection calls so that only the same Windows user can read it.

#include "settings_core.h"

#include <chrono>
#include <optional>
#include <string>

namespace velmora::store::windows {

// Absolute paths are handed to the system with the "\\?\" prefix, so that no length limit of
// the system's own applies; the store enforces its own folder rule instead.
std::wstring extendedPath(const std::wstring &path);

// A folder is made, with its missing parents, only while its full path is at most this long.
inline constexpr size_t folderPathLimit = 260;

// CryptProtectData / CryptUnprotectData with no description, no entropy, no prompt, flags 0.
class DpapiProtector : public DataProtector {
public:
    Bytes protect(const Bytes &plain) override;
    // Throws DataDamaged for bytes that are damaged or protected for another user.
    Bytes unprotect(const Bytes &sealed) override;
};

struct RetryPolicy {
    // Another process (a virus scanner, a backup) may hold the file for a moment.
    int attempts = 20;
    std::chrono::milliseconds delay{50};
};

class WinFileAccess : public FileAccess {
public:
    explicit WinFileAccess(std::wstring path, RetryPolicy retry = {});

    FileContent read() override;
    // Temporary file beside the target, flushed, then MoveFileExW(REPLACE_EXISTING |
    // WRITE_THROUGH), retried while another process holds the target.
    void replace(const Bytes &content) override;
    void remove() override;
    void makeFolders() override;
    void removeStaleTemporaries() override;

    const std::wstring &path() const { return m_path; }

private:
    std::wstring m_path;
    RetryPolicy m_retry;
};

// Makes `folder` and its missing parents when its full path is at most folderPathLimit
// characters; throws std::runtime_error otherwise, having made nothing.
void makeFolderWithinLimit(const std::wstring &folder);

struct VersionNames {
    std::optional<Text> companyName;
    std::optional<Text> productName;
};

// "CompanyName" and "ProductName" from the version record of the module at `path`: each from
// the string table 040904e4, or from 040904b0 when the first has no such entry.
VersionNames versionNamesOf(const std::wstring &path);
std::wstring runningExecutablePath();
// The roaming application-data known folder of the current user.
std::wstring roamingAppDataFolder();

// <roaming>\<company>\<product>\secure_storage.dat for the running executable.
std::wstring settingsFilePath();

inline constexpr const wchar_t *fileName = L"secure_storage.dat";

// The store on Windows: every operation loads the file afresh, on the calling thread.
class WindowsSettings {
public:
    explicit WindowsSettings(std::wstring filePath, RetryPolicy retry = {});

    std::optional<Text> read(const Text &key);
    void write(const std::vector<Change> &changes);

private:
    WinFileAccess m_file;
    DpapiProtector m_protector;
};

Text toText(const std::wstring &s);
std::wstring toWide(const Text &s);

} // namespace velmora::store::windows
