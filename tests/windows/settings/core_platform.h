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
    ~CorePlatform() { removeTree(_root); }

    FileAccess &file() { return _file; }
    DataProtector &protector() { return _protector; }
    const std::wstring &root() const { return _root; }
    const std::wstring &path() const { return _path; }

    void putBytes(const Bytes &bytes)
    {
        windows::makeFolderWithinLimit(_root + L"\\Co\\Product");
        HANDLE h = CreateFileW(_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD n = 0;
        if (!bytes.empty())
            WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr);
        CloseHandle(h);
    }
    bool folderExists() const { return GetFileAttributesW((_root + L"\\Co").c_str()) != INVALID_FILE_ATTRIBUTES; }
    size_t filesInFolder() const
    {
        size_t n = 0;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((_root + L"\\Co\\Product\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return 0;
        do {
            if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..")
                ++n;
        } while (FindNextFileW(search, &found));
        FindClose(search);
        return n;
    }
    // A folder where the file belongs.
    void makeUnreadable() { windows::makeFolderWithinLimit(_path + L"\\inside"); }

    std::vector<DamagedCase> damagedCases()
    {
        const Bytes sealed = _protector.protect(R"({"host":"db"})");
        Bytes flipped = sealed;
        flipped[flipped.size() - 5] = char(flipped[flipped.size() - 5] ^ 1);
        return {
            {"random bytes", "not sealed at all"},
            {"empty file", ""},
            {"one flipped bit", flipped},
            {"cut short", sealed.substr(0, sealed.size() / 2)},
            {"not UTF-8", _protector.protect("{\"host\":\"\xff\xfe\"}")},
            {"overlong UTF-8", _protector.protect("{\"host\":\"\xc0\xaf\"}")},
            {"not JSON", _protector.protect("host=db")},
            {"JSON array", _protector.protect(R"(["host","db"])")},
        };
    }

    static void removeTree(const std::wstring &folder)
    {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                const std::wstring child = folder + L"\\" + name;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    removeTree(child);
                else
                    DeleteFileW(windows::extendedPath(child).c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(windows::extendedPath(folder).c_str());
    }

    static std::wstring makeRoot()
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        std::wstring root = std::wstring(temp) + L"velmora-core-" + std::to_wstring(std::random_device()());
        CreateDirectoryW(root.c_str(), nullptr);
        return root;
    }

private:
    std::wstring _root = makeRoot();
    std::wstring _path = _root + L"\\Co\\Product\\store.dat";
    windows::WinFileAccess _file{_path, windows::RetryPolicy{3, std::chrono::milliseconds(10)}};
    windows::DpapiProtector _protector;
};

} // namespace velmora::store
