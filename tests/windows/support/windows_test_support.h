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
