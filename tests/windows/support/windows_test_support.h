#pragma once
// Helpers for the Windows tests: a private HKEY_CURRENT_USER, message pumping, temporary
// folders, the engine double's log.

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace velmora::testing {

// Redirects HKEY_CURRENT_USER of this process to a fresh key for the object's life.
class PrivateCurrentUser {
public:
    PrivateCurrentUser();
    ~PrivateCurrentUser();
    PrivateCurrentUser(const PrivateCurrentUser &) = delete;
    PrivateCurrentUser &operator=(const PrivateCurrentUser &) = delete;

private:
    std::wstring m_path;
    HKEY m_key = nullptr;
};

// Dispatches this thread's messages until `done` or the time is up; false on time-out.
bool PumpUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(10));
void PumpFor(std::chrono::milliseconds duration);

// A new empty folder, removed with everything in it at the end.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;
    const std::wstring &path() const { return m_path; }
    std::wstring file(const std::wstring &name) const { return m_path + L"\\" + name; }

private:
    std::wstring m_path;
};

void WriteFileText(const std::wstring &path, const std::string &text);
std::string ReadFileText(const std::wstring &path);
std::string Utf8(const std::wstring &text);

// The engine double's log: one line per call.
std::vector<std::string> LogLines(const std::wstring &path);
// Index of the first line at or after `from` that starts with `prefix`, or -1.
int FindLine(const std::vector<std::string> &lines, const std::string &prefix, int from = 0);

// The folder of this test program (the build's bin folder, where velmora.exe lies).
std::wstring ProgramFolder();

} // namespace velmora::testing

namespace velmora::testing {

// velmora.exe with the engine and plugin DLLs copied into a folder of its own, with or without
// data\app.so, run as a separate process.
class HostInstallation {
public:
    explicit HostInstallation(bool withApplicationLibrary = true);
    const std::wstring &folder() const { return m_folder.path(); }
    std::wstring log() const { return m_folder.file(L"engine.log"); }
    std::vector<std::string> LogLines() const { return velmora::testing::LogLines(log()); }

private:
    TemporaryFolder m_folder;
};

class HostProcess {
public:
    // Starts velmora.exe of `installation` with `arguments` (as written on a command line) and
    // the engine double's settings in its environment.
    HostProcess(const HostInstallation &installation, const std::wstring &arguments,
                const std::vector<std::pair<std::wstring, std::wstring>> &environment);
    ~HostProcess();
    HostProcess(const HostProcess &) = delete;
    HostProcess &operator=(const HostProcess &) = delete;

    bool started() const { return m_process != nullptr; }
    // The process's top-level window of the host's class, or null.
    HWND Window() const;
    // The exit code once the process has ended within `limit`; -1 when it is still running.
    long WaitForExit(std::chrono::milliseconds limit = std::chrono::seconds(15));
    std::string ErrorOutput() const;

private:
    HANDLE m_process = nullptr;
    DWORD m_processId = 0;
    std::wstring m_errorFile;
};

// Waits (without a message loop of its own) until `done` or the time is up.
bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(15));

} // namespace velmora::testing
