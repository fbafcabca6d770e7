/*
 * Gives the shared store cases a real file and real DPAPI protection inside a temporary folder of
 * their own. Construction makes only the root; the two folders above the store's file appear when
 * something is written or planted there. A case works through file() and protector(), or puts
 * content in place directly and then looks at the folder. The destructor deletes the whole tree,
 * so the returned references must not be used after the object is gone.
 */
#pragma once
// The Windows file access and data protection for the core's shared cases, over a temporary
// folder.

#include "windows_store.h"

#include <windows.h>

#include <random>
#include <string>
#include <vector>

namespace velmora::store {

struct DamagedCase {
    std::string what;
    Bytes bytes;
};

class CorePlatform {
public:
    CorePlatform() = default;
    ~CorePlatform() { removeTree(m_root); }

    FileAccess &file() { return m_file; }
    DataProtector &protector() { return m_protector; }
    const std::wstring &root() const { return m_root; }
    const std::wstring &path() const { return m_path; }

    void putBytes(const Bytes &bytes)
    {
        // CreateFileW does not make missing parent folders, so they come first.
        windows::makeFolderWithinLimit(m_root + L"\\Co\\Product");
        HANDLE h = CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        DWORD n = 0;
        // For empty input CREATE_ALWAYS has already left a file of zero length.
        if (!bytes.empty())
            WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr);
        CloseHandle(h);
    }
    // Asks about the first level below the root, because the root exists from construction and
    // would tell nothing.
    bool folderExists() const { return GetFileAttributesW((m_root + L"\\Co").c_str()) != INVALID_FILE_ATTRIBUTES; }
    size_t filesInFolder() const
    {
        size_t n = 0;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((m_root + L"\\Co\\Product\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return 0;
        // FindFirstFileW has already delivered an entry, so it is counted before asking for the
        // next. Subfolders count too.
        do {
            if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..")
                ++n;
        } while (FindNextFileW(search, &found));
        FindClose(search);
        return n;
    }
    // A folder where the file belongs.
    void makeUnreadable() { windows::makeFolderWithinLimit(m_path + L"\\inside"); }

    std::vector<DamagedCase> damagedCases()
    {
        const Bytes sealed = m_protector.protect(R"({"host":"db"})");
        Bytes flipped = sealed;
        // Flips the lowest bit of the fifth byte from the end; the length stays the same.
        flipped[flipped.size() - 5] = char(flipped[flipped.size() - 5] ^ 1);
        // The first four cannot be unsealed. The rest are properly sealed, so they get past DPAPI
        // and must be refused by the UTF-8 or JSON checks; C0 AF, for instance, is a two-byte
        // spelling of the slash, 2F.
        return {
            {"random bytes", "not sealed at all"},
            {"empty file", ""},
            {"one flipped bit", flipped},
            {"cut short", sealed.substr(0, sealed.size() / 2)},
            {"not UTF-8", m_protector.protect("{\"host\":\"\xff\xfe\"}")},
            {"overlong UTF-8", m_protector.protect("{\"host\":\"\xc0\xaf\"}")},
            {"not JSON", m_protector.protect("host=db")},
            {"JSON array", m_protector.protect(R"(["host","db"])")},
        };
    }

    static void removeTree(const std::wstring &folder)
    {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                // Following these entries would recurse without end or climb out of the folder.
                if (name == L"." || name == L"..")
                    continue;
                const std::wstring child = folder + L"\\" + name;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    removeTree(child);
                else
                    DeleteFileW(windows::extendedPath(child).c_str());
            } while (FindNextFileW(search, &found));
            // RemoveDirectoryW needs an empty folder that no search holds open, so this comes
            // after the children and before the removal.
            FindClose(search);
        }
        RemoveDirectoryW(windows::extendedPath(folder).c_str());
    }

    static std::wstring makeRoot()
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // GetTempPathW ends its result with a backslash, so none is added. The random number keeps
        // runs apart.
        std::wstring root = std::wstring(temp) + L"velmora-core-" + std::to_wstring(std::random_device()());
        CreateDirectoryW(root.c_str(), nullptr);
        return root;
    }

private:
    // The order of these members matters: m_path is built from m_root, and m_file from m_path.
    std::wstring m_root = makeRoot();
    std::wstring m_path = m_root + L"\\Co\\Product\\store.dat";
    windows::WinFileAccess m_file{m_path, windows::RetryPolicy{3, std::chrono::milliseconds(10)}};
    windows::DpapiProtector m_protector;
};

} // namespace velmora::store
