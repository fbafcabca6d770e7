#include "utilities.h"

#include <velmora/engine/embedding.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace velmora::host {

void OpenDiagnosticConsole()
{
    if (!AllocConsole()) {
        return;
    }
    FILE *unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0) {
        return;
    }
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) {
        _dup2(_fileno(stdout), 2);
    }
    std::ios::sync_with_stdio();
    std::cout.clear();
    std::cerr.clear();
    std::wcout.clear();
    std::wcerr.clear();
    VelmoraResyncOutputStreams();
}

ConsoleChoice PrepareConsole(const ConsoleCalls &calls)
{
    if (calls.attachConsole(ATTACH_PARENT_PROCESS)) {
        return ConsoleChoice::parentConsole;
    }
    if (calls.isDebuggerPresent()) {
        calls.openDiagnosticConsole();
        return ConsoleChoice::newConsole;
    }
    return ConsoleChoice::none;
}

} // namespace velmora::host
