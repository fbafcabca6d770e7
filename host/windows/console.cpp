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
    // freopen, whose null result tells a failed reopen (freopen_s was seen reporting success for
    // a stream it left as it was). Only the standard error stream has a fallback.
    std::freopen("CONOUT$", "w", stdout);
    if (!std::freopen("CONOUT$", "w", stderr)) {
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
