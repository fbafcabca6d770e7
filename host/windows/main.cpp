// velmora.exe: prepares a console when one is wanted, initialises COM, describes the
// application to the engine by the folder "data" beside the executable, opens the main window,
// runs the message loop until the window is destroyed, and shuts down in order.

#include "engine_window.h"
#include "utilities.h"

#include <objbase.h>

#include <cstdio>

#include <memory>

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    velmora::host::PrepareConsole();
    // The result is ignored: a failure here does not stop the desk.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    auto project = std::make_unique<velmora::host::EngineProject>(velmora::host::EngineProject::FromFolder(L"data"));
    project->entryArguments = velmora::host::CommandLineArguments();

    int exitCode = 0;
    auto window = std::make_unique<velmora::host::EngineWindow>(*project);
    if (window->Open(L"velmora", {10, 10}, {1280, 720})) {
        window->SetQuitWhenClosed(true);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        CoUninitialize();
        exitCode = 0;
    } else {
        exitCode = 1;
    }
    window.reset();
    project.reset();
    // Everything of the desk has shut down in order above. What is left is the runtime libraries'
    // own clean-up, which Windows runs after it has ended every other thread of the process: a
    // thread ended in the middle of leaving (a worker of Qt's or of the system's) can leave the
    // POSIX-threads runtime's lock held, and the C++ runtime's clean-up then waits for it forever,
    // so the window is gone but the process never ends. The process ends here instead, with its
    // output written out.
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
    return exitCode;
}
