// What the installer tests ask Windows about an installed desk (run under Wine):
//
//   desk_probe shortcut <file.lnk>          prints the shortcut's target, working folder and icon
//   desk_probe first-frame <file> [seconds] starts the program, or a shortcut's target in the
//                                           shortcut's folder; waits until the program's window is shown,
//                                           prints its size, closes it and gives the program's
//                                           exit code; 2 when no window was shown in time.
//
// The host shows its window only once the engine has drawn its first frame, so a shown window
// is the first frame.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string Utf8(const wchar_t *text)
{
    // Length -1 makes the count include the terminator: "abc" gives 4, so the string gets 3
    // characters and the second call writes its terminator over the string's own. A failed
    // conversion gives 0 and an empty text.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(size > 0 ? static_cast<size_t>(size - 1) : 0, '\0');
    if (size > 1) {
        WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    }
    return result;
}

struct Link {
    std::wstring target;
    std::wstring folder;
    std::wstring icon;
    int iconIndex = 0;
};

// Needs COM initialised on the calling thread. On false, `link` may be partly filled, so callers
// must not use it.
bool ReadShortcut(const wchar_t *path, Link &link)
{
    IShellLinkW *shell = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void **>(&shell)))) {
        return false;
    }
    IPersistFile *file = nullptr;
    bool read = false;
    if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)))
        && SUCCEEDED(file->Load(path, STGM_READ))) {
        wchar_t target[MAX_PATH] = {};
        wchar_t folder[MAX_PATH] = {};
        wchar_t icon[MAX_PATH] = {};
        // SLGP_RAWPATH gives the target as stored, with environment variables left unexpanded.
        read = SUCCEEDED(shell->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH))
               && SUCCEEDED(shell->GetWorkingDirectory(folder, MAX_PATH))
               && SUCCEEDED(shell->GetIconLocation(icon, MAX_PATH, &link.iconIndex));
        link.target = target;
        link.folder = folder;
        link.icon = icon;
    }
    // Null when QueryInterface failed, but set when merely Load failed, so it is released on its
    // own condition.
    if (file) {
        file->Release();
    }
    shell->Release();
    return read;
}

int Shortcut(const wchar_t *path)
{
    Link link;
    if (!ReadShortcut(path, link)) {
        std::fprintf(stderr, "desk_probe: cannot read the shortcut %s\n", Utf8(path).c_str());
        return 1;
    }
    std::printf("target=%s\nfolder=%s\nicon=%s,%d\n", Utf8(link.target.c_str()).c_str(),
                Utf8(link.folder.c_str()).c_str(), Utf8(link.icon.c_str()).c_str(), link.iconIndex);
    return 0;
}

// Carries the process id into the EnumWindows callback and the found window back out.
struct Search {
    DWORD process;
    HWND window;
};

BOOL CALLBACK FindShown(HWND window, LPARAM parameter)
{
    auto *search = reinterpret_cast<Search *>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // GetParent also gives the owner of a popup, so owned dialogs are passed over and a main
    // window is found. Returning FALSE ends the enumeration at the first match.
    if (process == search->process && IsWindowVisible(window) && !GetParent(window)) {
        search->window = window;
        return FALSE;
    }
    return TRUE;
}

// Gives 1 when the program cannot be started, 2 when no window was shown, and otherwise the
// program's own exit code, or 3 when it had to be terminated.
int FirstFrame(const wchar_t *path, int seconds)
{
    // A shortcut starts its target in its working folder, as the shell does.
    Link link{path, L"", L"", 0};
    const size_t length = std::wcslen(path);
    // The length test keeps the pointer inside the text and asks for a name before the extension:
    // "a.lnk" has 5 characters and is compared from index 1.
    if (length > 4 && _wcsicmp(path + length - 4, L".lnk") == 0 && !ReadShortcut(path, link)) {
        std::fprintf(stderr, "desk_probe: cannot read the shortcut %s\n", Utf8(path).c_str());
        return 1;
    }
    // Quoted so that a path with spaces stays one argument. CreateProcessW may write into the
    // command line, hence a modifiable string.
    std::wstring command = L"\"" + link.target + L"\"";
    STARTUPINFOW startup{sizeof(startup)};
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(link.target.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        link.folder.empty() ? nullptr : link.folder.c_str(), &startup, &started)) {
        std::fprintf(stderr, "desk_probe: cannot start %s (error %lu)\n", Utf8(link.target.c_str()).c_str(),
                     GetLastError());
        return 1;
    }
    // The process handle stays open until the end, which also keeps Windows from giving the id to
    // another process during the search.
    CloseHandle(started.hThread);
    const HANDLE process = started.hProcess;
    Search search{GetProcessId(process), nullptr};
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    // The 50 ms wait is both the pause between searches and the check for an early exit, which
    // ends the loop before the deadline.
    while (!search.window && GetTickCount64() < deadline && WaitForSingleObject(process, 50) == WAIT_TIMEOUT) {
        EnumWindows(FindShown, reinterpret_cast<LPARAM>(&search));
    }
    if (!search.window) {
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        // A running process reports 259 (STILL_ACTIVE) as its exit code, so the state is printed
        // separately.
        std::fprintf(stderr, "desk_probe: no window shown (process %s, exit code %lu)\n",
                     WaitForSingleObject(process, 0) == WAIT_TIMEOUT ? "running" : "ended", code);
        TerminateProcess(process, 3);
        CloseHandle(process);
        return 2;
    }
    wchar_t title[256] = {};
    GetWindowTextW(search.window, title, 256);
    RECT client{};
    GetClientRect(search.window, &client);
    // A client rectangle starts at 0,0, so right and bottom are the width and height.
    std::printf("shown title=%s client=%ldx%ld\n", Utf8(title).c_str(), client.right, client.bottom);
    // Posted, not sent, so a program that hangs cannot block the probe; the wait below is limited
    // to 30 seconds.
    PostMessageW(search.window, WM_CLOSE, 0, 0);
    DWORD code = 3;
    if (WaitForSingleObject(process, 30000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process, &code);
    } else {
        std::fprintf(stderr, "desk_probe: the program did not end after its window was closed\n");
        TerminateProcess(process, 3);
    }
    CloseHandle(process);
    std::printf("exit=%lu\n", code);
    return static_cast<int>(code);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int status = 1;
    if (argc == 3 && std::wcscmp(argv[1], L"shortcut") == 0) {
        status = Shortcut(argv[2]);
    } else if ((argc == 3 || argc == 4) && std::wcscmp(argv[1], L"first-frame") == 0) {
        // Without a third argument the limit is 60 seconds. Text that is not a number counts as 0:
        // no search is made and the result is 2.
        status = FirstFrame(argv[2], argc == 4 ? _wtoi(argv[3]) : 60);
    } else {
        std::fprintf(stderr, "usage: desk_probe shortcut <file.lnk> | first-frame <file> [seconds]\n");
    }
    CoUninitialize();
    return status;
}
