/*
 * Isolates tests from the user's settings and runs the host program for them. HostInstallation
 * copies the host and its DLLs into a TemporaryFolder, HostProcess starts that copy with the log
 * path in its environment, and the log is then read back with LogLines and searched with FindLine.
 * PumpUntil waits while serving this thread's windows; WaitUntil merely sleeps and suits waiting
 * for another process. A HostProcess has to end before its HostInstallation, since the folder of a
 * running program cannot be fully deleted.
 */
#include "windows_test_support.h"

#include <shellapi.h>

#include <atomic>
#include <cwchar>

namespace velmora::testing {

namespace {
std::atomic<int> counter{0};

std::wstring uniqueName()
{
    // The process id separates test programs running at once, the tick count a later process given
    // the same id, and the counter two names made in the same tick, as in 1234-567890-0.
    return std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) + L"-"
           + std::to_wstring(counter++);
}
} // namespace

PrivateCurrentUser::PrivateCurrentUser() : m_path(L"Software\\VelmoraTests\\" + uniqueName())
{
    RegCreateKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr);
    // The key is created under the real HKEY_CURRENT_USER first; from here on the predefined
    // handle leads to it.
    RegOverridePredefKey(HKEY_CURRENT_USER, m_key);
}

PrivateCurrentUser::~PrivateCurrentUser()
{
    // The override has to go first, or the deletions below would look for m_path inside the
    // private key.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(m_key);
    RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, m_path.c_str());
}

bool PumpUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the time, so one that already holds succeeds even with a
    // limit of zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // Kept for the test to find.
                PostQuitMessage(static_cast<int>(message.wParam));
                // Going on would fetch the reposted WM_QUIT again without end, so pumping stops
                // here with the condition as it stands.
                return done();
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Wakes on new input or after 10 ms, because the condition may change without a message
        // arriving.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

void PumpFor(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    // The extra second lets the condition end the wait rather than the limit. A WM_QUIT still ends
    // it early.
    PumpUntil([&] { return std::chrono::steady_clock::now() >= end; }, duration + std::chrono::seconds(1));
}

TemporaryFolder::TemporaryFolder()
{
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, base);
    // GetTempPathW ends its result with a backslash, so none is added.
    m_path = std::wstring(base) + L"velmora-test-" + uniqueName();
    CreateDirectoryW(m_path.c_str(), nullptr);
}

TemporaryFolder::~TemporaryFolder()
{
    // SHFileOperation wants a list ending in two terminators.
    std::wstring from = m_path;
    from.push_back(L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.fFlags = FOF_NO_UI;
    SHFileOperationW(&operation);
}

void WriteFileText(const std::wstring &path, const std::string &text)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

std::string ReadFileText(const std::wstring &path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A missing file reads as empty, so a test can look at the log before the host has written it.
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
        text.append(buffer, read);
    }
    CloseHandle(file);
    return text;
}

std::string Utf8(const std::wstring &text)
{
    if (text.empty()) {
        return {};
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                           nullptr);
    std::string result(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), result.data(), length, nullptr,
                        nullptr);
    return result;
}

std::vector<std::string> LogLines(const std::wstring &path)
{
    std::vector<std::string> lines;
    const std::string text = ReadFileText(path);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // Text after the last newline still counts as a line, while a final newline adds no empty
        // one: "a\nb" and "a\nb\n" both give a and b.
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

int FindLine(const std::vector<std::string> &lines, const std::string &prefix, int from)
{
    for (int i = from; i < static_cast<int>(lines.size()); ++i) {
        // rfind from position 0 can match just at the start of the line.
        if (lines[static_cast<size_t>(i)].rfind(prefix, 0) == 0) {
            return i;
        }
    }
    return -1;
}

std::wstring ProgramFolder()
{
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    // Cuts before the last separator: C:\bin\test.exe gives C:\bin.
    return path.substr(0, path.find_last_of(L"\\/"));
}

} // namespace velmora::testing

namespace velmora::testing {

HostInstallation::HostInstallation(bool withApplicationLibrary)
{
    const std::wstring from = ProgramFolder();
    CopyFileW((from + L"\\velmora.exe").c_str(), m_folder.file(L"velmora.exe").c_str(), FALSE);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((from + L"\\*.dll").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            CopyFileW((from + L"\\" + found.cFileName).c_str(), m_folder.file(found.cFileName).c_str(), FALSE);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    CreateDirectoryW(m_folder.file(L"data").c_str(), nullptr);
    if (withApplicationLibrary) {
        // An empty file is enough, as the engine double checks just that it exists.
        WriteFileText(m_folder.file(L"data\\app.so"), "");
    }
}

HostProcess::HostProcess(const HostInstallation &installation, const std::wstring &arguments,
                         const std::vector<std::pair<std::wstring, std::wstring>> &environment)
    : m_errorFile(installation.folder() + L"\\stderr.txt")
{
    // This process's environment without the double's settings, then the given ones.
    std::wstring block;
    wchar_t *strings = GetEnvironmentStringsW();
    // The block is a run of terminated strings closed by an empty one, which is why a terminator
    // is added once more after the last setting.
    for (const wchar_t *entry = strings; *entry; entry += wcslen(entry) + 1) {
        static const wchar_t prefix[] = L"VELMORA_ENGINE_DOUBLE_";
        if (wcsncmp(entry, prefix, wcslen(prefix)) != 0) {
            block += entry;
            block.push_back(L'\0');
        }
    }
    FreeEnvironmentStringsW(strings);
    std::vector<std::pair<std::wstring, std::wstring>> settings = environment;
    settings.emplace_back(L"VELMORA_ENGINE_DOUBLE_LOG", installation.log());
    for (const auto &[name, value] : settings) {
        block += name + L"=" + value;
        block.push_back(L'\0');
    }
    block.push_back(L'\0');

    // The child can write to the error file through this handle because it is inheritable and
    // CreateProcessW is told to pass such handles on.
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    HANDLE errors = CreateFileW(m_errorFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{sizeof(startup)};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = errors;
    startup.hStdError = errors;
    const std::wstring program = installation.folder() + L"\\velmora.exe";
    // CreateProcessW may write into the command line, so it gets a modifiable string. The quotes
    // keep a path with spaces in one piece.
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                       block.data(), installation.folder().c_str(), &startup, &process)) {
        CloseHandle(process.hThread);
        m_process = process.hProcess;
        m_processId = process.dwProcessId;
    }
    // The child holds its own inherited handle. If it did not start, m_process stays null and
    // started() is false.
    CloseHandle(errors);
}

HostProcess::~HostProcess()
{
    if (m_process) {
        if (WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
            TerminateProcess(m_process, 99);
            // TerminateProcess returns before the process has ended; the wait gives its files time
            // to be released before the folder is deleted.
            WaitForSingleObject(m_process, 5000);
        }
        CloseHandle(m_process);
    }
}

HWND HostProcess::Window() const
{
    struct Search {
        DWORD processId;
        HWND found;
    } search{m_processId, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto *search = reinterpret_cast<Search *>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t className[128] = {};
            GetClassNameW(window, className, 128);
            // Matching the process as well as the class skips the window of another host running
            // at the same time.
            if (owner == search->processId && std::wstring(className) == L"VELMORA_REGISTRATION_DESK_WINDOW") {
                search->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

long HostProcess::WaitForExit(std::chrono::milliseconds limit)
{
    // A process that never started also gives -1.
    if (!m_process || WaitForSingleObject(m_process, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(m_process, &code);
    return static_cast<long>(code);
}

std::string HostProcess::ErrorOutput() const
{
    return ReadFileText(m_errorFile);
}

bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        Sleep(20);
    }
    return true;
}

} // namespace velmora::testing
