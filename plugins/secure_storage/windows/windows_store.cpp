/*
 * Keeps the settings on Windows: finds the file's place, reads and replaces it, and protects its
 * bytes with the user's DPAPI key. WindowsSettings joins the file access and the protector in a
 * SettingsFile made for each call. settingsFilePath() derives the location from the executable's
 * version record and the roaming application-data folder. Opening, replacing and removing the file
 * are retried while another process may hold it, within the limits of the RetryPolicy. Paths for
 * file and folder calls go through extendedPath(), so they may exceed the usual length limit.
 */
#include "windows_store.h"

#include "folder_name.h"

#include <windows.h>

#include <dpapi.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velmora::store::windows {

namespace {

std::string utf8(const std::wstring &s)
{
    return encodeUtf8(toText(s));
}

[[noreturn]] void fail(const std::string &what, const std::wstring &path, DWORD error)
{
    throw std::runtime_error(what + " " + utf8(path) + " (Windows error " + std::to_string(error) + ")");
}

// "Access denied" is included because Windows also reports it for passing states, such as a file
// whose deletion is pending. It can be permanent too, so callers must limit their retries.
bool isHeldByAnother(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// "C:\a\b.dat" gives "C:\a". A path with no separator gives an empty text, which ends the walk up
// the parents in makeFolderWithinLimit().
std::wstring folderOf(const std::wstring &path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring fileNameOf(const std::wstring &path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Temporary files are ".<name>.XXXXXX" beside the target.
std::wstring temporaryPrefix(const std::wstring &path)
{
    // "store.dat" gives ".store.dat.". replace() and removeStaleTemporaries() both rely on this
    // form, so they must change together.
    return L"." + fileNameOf(path) + L".";
}

// Owns one file handle and closes it on scope exit; copying is off because two owners would close
// it twice. The empty state is INVALID_HANDLE_VALUE, which is what CreateFileW returns on failure,
// not null.
class Handle {
public:
    explicit Handle(HANDLE h) : m_h(h) {}
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle() { close(); }
    bool valid() const { return m_h != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_h; }
    // Closing an empty handle makes no system call, so replace() can still read CreateFileW's
    // error after this returns.
    void reset(HANDLE h)
    {
        close();
        m_h = h;
    }
    // Reports whether the system accepted the close, which replace() checks before it moves the
    // file. The handle is marked empty even on failure, so the destructor does not close it again.
    bool close()
    {
        if (!valid())
            return true;
        const bool ok = CloseHandle(m_h) != 0;
        m_h = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE m_h;
};

bool folderExists(const std::wstring &folder)
{
    const DWORD attributes = GetFileAttributesW(extendedPath(folder).c_str());
    // A plain file at this path does not count as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

Text toText(const std::wstring &s)
{
    return Text(s.begin(), s.end());
}

std::wstring toWide(const Text &s)
{
    return std::wstring(s.begin(), s.end());
}

// "C:/a/b" becomes "\\?\C:\a\b" and "\\srv\share" becomes "\\?\UNC\srv\share"; a path already
// prefixed is returned unchanged. Pass absolute paths without "." or ".." parts, since the system
// no longer resolves them behind the prefix.
std::wstring extendedPath(const std::wstring &path)
{
    if (path.rfind(L"\\\\?\\", 0) == 0)
        return path;
    if (path.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + path.substr(2);
    std::wstring out = L"\\\\?\\" + path;
    // The prefix turns off the system's path clean-up, which includes "/" to "\".
    for (wchar_t &c : out) {
        if (c == L'/')
            c = L'\\';
    }
    return out;
}

// ---- data protection -------------------------------------------------------------------

Bytes DpapiProtector::protect(const Bytes &plain)
{
    // The cast is needed because DATA_BLOB has no const form; the input is only read.
    DATA_BLOB in{DWORD(plain.size()), reinterpret_cast<BYTE *>(const_cast<char *>(plain.data()))};
    DATA_BLOB out{};
    // With no flags the result is bound to the current Windows user. The entropy argument is null
    // here and in unprotect(); the two must match, or existing files no longer open.
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out))
        throw std::runtime_error("Could not protect the settings (Windows error " + std::to_string(GetLastError())
                                 + ")");
    // The system allocated this buffer, so it is copied out and then released with LocalFree.
    Bytes sealed(reinterpret_cast<const char *>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return sealed;
}

Bytes DpapiProtector::unprotect(const Bytes &sealed)
{
    DATA_BLOB in{DWORD(sealed.size()), reinterpret_cast<BYTE *>(const_cast<char *>(sealed.data()))};
    DATA_BLOB out{};
    // DataDamaged, unlike the plain runtime_error in protect(), lets the caller tell bytes that
    // cannot be opened from other failures.
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out))
        throw DataDamaged("The settings file could not be opened: it is damaged or belongs to "
                          "another Windows user (Windows error "
                          + std::to_string(GetLastError()) + ").");
    Bytes plain(reinterpret_cast<const char *>(out.pbData), out.cbData);
    // Wiped before release, because freed memory keeps its content and this buffer holds the
    // settings in the clear.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return plain;
}

// ---- the file --------------------------------------------------------------------------

WinFileAccess::WinFileAccess(std::wstring path, RetryPolicy retry) : m_path(std::move(path)), m_retry(retry)
{
}

FileContent WinFileAccess::read()
{
    FileContent content;
    DWORD error = 0;
    // Attempts count from 1: with a limit of 3 there are at most three opens and two pauses. Only
    // opening is retried, not a read that fails midway.
    for (int attempt = 1;; ++attempt) {
        // The handle is closed before this returns: a damaged file is deleted only after that.
        Handle file(CreateFileW(extendedPath(m_path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.valid()) {
            char buffer[16384];
            for (;;) {
                DWORD n = 0;
                // A partial read is cleared and reported as Unreadable, so that half a file is not
                // mistaken for a damaged one.
                if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) {
                    content.status = FileContent::Status::Unreadable;
                    content.error = "Windows error " + std::to_string(GetLastError());
                    content.bytes.clear();
                    return content;
                }
                if (n == 0)
                    break;
                // A file of 20000 bytes arrives as 16384, then 3616; the next read gives 0 and
                // ends the loop.
                content.bytes.append(buffer, n);
            }
            content.status = FileContent::Status::Present;
            return content;
        }
        error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return content; // Missing
        if (!isHeldByAnother(error) || attempt >= m_retry.attempts)
            break;
        std::this_thread::sleep_for(m_retry.delay);
    }
    // The file may well be there, so this must not look like Missing, which would let a caller
    // start with empty settings.
    content.status = FileContent::Status::Unreadable;
    content.error = "Windows error " + std::to_string(error);
    return content;
}

// Writes the whole content to a temporary file beside the target, flushes and closes it, then
// moves it over the target. Until that move the old file stays untouched, so a failure at any
// earlier step costs nothing but the temporary file.
void WinFileAccess::replace(const Bytes &content)
{
    const std::wstring folder = folderOf(m_path);
    static const wchar_t letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::wstring temp;
    Handle file(INVALID_HANDLE_VALUE);
    // Only a name already taken leads to another try; any other error ends the call at once.
    for (int tries = 0; tries < 100 && !file.valid(); ++tries) {
        temp = folder + L"\\" + temporaryPrefix(m_path);
        // 62 is the number of letters above, without the closing null. The six places match the
        // length that removeStaleTemporaries() looks for.
        for (int i = 0; i < 6; ++i)
            temp.push_back(letters[random() % 62]);
        // No sharing while it is written: a tidy-up elsewhere cannot delete it meanwhile.
        file.reset(CreateFileW(extendedPath(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr));
        if (!file.valid() && GetLastError() != ERROR_FILE_EXISTS)
            fail("Cannot write", temp, GetLastError());
    }
    if (!file.valid())
        fail("Cannot write", temp, GetLastError());
    auto discard = [&](const char *step) {
        // The error is saved first, since closing and deleting may overwrite it. The close must
        // come before the delete because the file was opened without sharing. The lambda ends in
        // fail(), so it does not return to the steps below.
        const DWORD error = GetLastError();
        file.close();
        DeleteFileW(extendedPath(temp).c_str());
        fail(std::string("Cannot write (") + step + ")", m_path, error);
    };
    size_t done = 0;
    while (done < content.size()) {
        DWORD n = 0;
        // Written in pieces of at most 1048576 bytes: 2500000 bytes go as 1048576, 1048576 and
        // 402848. Empty content skips the loop and yields an empty file.
        const DWORD chunk = DWORD(std::min<size_t>(content.size() - done, 1 << 20));
        if (!WriteFile(file.get(), content.data() + done, chunk, &n, nullptr))
            discard("write");
        done += n;
    }
    // The data must reach the disk before the move, or a power cut could leave the new name on
    // incomplete content.
    if (!FlushFileBuffers(file.get()))
        discard("flush");
    // The move would fail while this unshared handle is open.
    if (!file.close())
        discard("close");
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(extendedPath(temp).c_str(), extendedPath(m_path).c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return;
        const DWORD error = GetLastError();
        if (!isHeldByAnother(error) || attempt >= m_retry.attempts) {
            // When the retries run out, the temporary file goes and the old target remains.
            DeleteFileW(extendedPath(temp).c_str());
            fail("Cannot replace", m_path, error);
        }
        std::this_thread::sleep_for(m_retry.delay);
    }
}

void WinFileAccess::remove()
{
    for (int attempt = 1;; ++attempt) {
        if (DeleteFileW(extendedPath(m_path).c_str()))
            return;
        const DWORD error = GetLastError();
        // A file that is already gone counts as removed.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return;
        if (!isHeldByAnother(error) || attempt >= m_retry.attempts)
            fail("Cannot remove", m_path, error);
        std::this_thread::sleep_for(m_retry.delay);
    }
}

void WinFileAccess::makeFolders()
{
    makeFolderWithinLimit(folderOf(m_path));
}

void WinFileAccess::removeStaleTemporaries()
{
    const std::wstring folder = folderOf(m_path);
    const std::wstring prefix = temporaryPrefix(m_path);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(extendedPath(folder + L"\\" + prefix + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        // The search pattern also matches longer or shorter endings, hence the length test: for
        // "settings.dat" the prefix has 14 characters, so only names of 20 qualify. A failed
        // delete is ignored, and the file is left for a later tidy-up.
        const std::wstring name = found.cFileName;
        // A writer still at work has its file open without sharing, so this delete fails then.
        if (name.size() == prefix.size() + 6 && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            DeleteFileW(extendedPath(folder + L"\\" + name).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

void makeFolderWithinLimit(const std::wstring &folder)
{
    if (folderExists(folder))
        return;
    // The limit applies only to a folder that has to be made; one that exists is accepted at any
    // length.
    if (folder.size() > folderPathLimit)
        throw std::runtime_error("Cannot create the settings folder " + utf8(folder) + ": its path is longer than "
                                 + std::to_string(folderPathLimit) + " characters.");
    // Parents first, from the first one that is missing.
    std::vector<std::wstring> missing;
    // If "C:\a" exists and "C:\a\b\c" is wanted, this collects "C:\a\b\c" and then "C:\a\b"; the
    // loop below goes backwards to create "b" before "c".
    for (std::wstring f = folder; !f.empty() && !folderExists(f); f = folderOf(f))
        missing.push_back(f);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // Another process may create the same folder between the check and this call, so "already
        // exists" is no failure.
        if (!CreateDirectoryW(extendedPath(*it).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            fail("Cannot create the settings folder", *it, GetLastError());
    }
}

// ---- where the file lives --------------------------------------------------------------

VersionNames versionNamesOf(const std::wstring &path)
{
    VersionNames names;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    // No version record leaves both names empty, and so does a record that cannot be loaded below.
    if (size == 0)
        return names;
    std::vector<char> record(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, record.data()))
        return names;
    const auto entry = [&](const wchar_t *name) -> std::optional<Text> {
        // The tables are tried in this order and the first that holds the entry wins, even if its
        // text is empty.
        for (const wchar_t *table : {L"040904e4", L"040904b0"}) {
            const std::wstring query = std::wstring(L"\\StringFileInfo\\") + table + L"\\" + name;
            void *value = nullptr;
            UINT length = 0;
            if (VerQueryValueW(record.data(), query.c_str(), &value, &length) && value && length > 0) {
                const auto *text = static_cast<const wchar_t *>(value);
                size_t n = 0;
                // Stops at the first null or at the reported length, whichever comes first, so a
                // value without a closing null is not read past its end.
                while (n < length && text[n] != L'\0')
                    ++n;
                return toText(std::wstring(text, n));
            }
        }
        return std::nullopt;
    };
    names.companyName = entry(L"CompanyName");
    names.productName = entry(L"ProductName");
    return names;
}

std::wstring runningExecutablePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0)
            throw std::runtime_error("Cannot tell the running executable's path");
        // A result that fills the buffer means the path was cut off, so the size doubles from 260
        // to 520, 1040 and so on until there is room to spare.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring roamingAppDataFolder()
{
    PWSTR folder = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
    if (FAILED(result)) {
        // The buffer has to be released on failure too; CoTaskMemFree accepts null.
        CoTaskMemFree(folder);
        throw std::runtime_error("Cannot find the roaming application-data folder");
    }
    std::wstring path(folder);
    CoTaskMemFree(folder);
    return path;
}

// Only works out the path and creates nothing; the folders are made by
// WinFileAccess::makeFolders().
std::wstring settingsFilePath()
{
    const std::wstring exe = runningExecutablePath();
    const VersionNames names = versionNamesOf(exe);
    const Text folder = productFolder(toText(roamingAppDataFolder()), names.companyName, names.productName, toText(exe),
                                      u'\\');
    return toWide(folder) + L"\\" + fileName;
}

// ---- the store -------------------------------------------------------------------------

WindowsSettings::WindowsSettings(std::wstring filePath, RetryPolicy retry) : m_file(std::move(filePath), retry)
{
}

std::optional<Text> WindowsSettings::read(const Text &key)
{
    return SettingsFile(m_file, m_protector).read(key);
}

// All changes go to SettingsFile in one call rather than one call per key.
void WindowsSettings::write(const std::vector<Change> &changes)
{
    SettingsFile(m_file, m_protector).write(changes);
}

} // namespace velmora::store::windows
