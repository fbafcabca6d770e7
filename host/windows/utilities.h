#pragma once
// Process-level helpers of the Windows host: text conversion, the command line, the console.

#include <windows.h>

#include <string>
#include <vector>

namespace velmora::host {

// UTF-8 form of a UTF-16 text; no text, an empty text or one that is not valid UTF-16 (an
// unpaired surrogate) gives an empty text.
std::string Utf8FromWide(const wchar_t *text);

// The process's arguments as UTF-8 texts, without the program path.
std::vector<std::string> CommandLineArguments();
// The same for a given whole command line (first item: the program path).
std::vector<std::string> ArgumentsFromCommandLine(const wchar_t *commandLine);

// Opens a new console and points the standard streams (C and C++) at it.
void OpenDiagnosticConsole();

// What PrepareConsole calls; the real Windows calls unless a test injects others.
struct ConsoleCalls {
    BOOL(WINAPI *attachConsole)(DWORD processId) = &AttachConsole;
    BOOL(WINAPI *isDebuggerPresent)() = &IsDebuggerPresent;
    void (*openDiagnosticConsole)() = &OpenDiagnosticConsole;
};

enum class ConsoleChoice { parentConsole, newConsole, none };

// The console of the parent process when there is one; else a console of our own when a
// debugger is attached; else none (output is lost).
ConsoleChoice PrepareConsole(const ConsoleCalls &calls = {});

} // namespace velmora::host
