#pragma once
// The top-level window that carries the application: starts the engine when its native window
// exists, registers the plugins, puts the engine's view in, shows itself on the engine's first
// frame, offers every message to the engine first, and shuts the engine down when it closes.

#include "win32_window.h"

#include <velmora/engine/embedding.h>

#include <string>
#include <vector>

namespace velmora::host {

// What the host tells the engine: the folder "data" beside the executable, the three locations
// inside it, and the arguments for the application's entry. Texts are UTF-8.
struct EngineProject {
    std::string dataPath;
    std::string assetsPath;
    std::string icuDataPath;
    std::string appLibraryPath;
    std::vector<std::string> entryArguments;

    // `folderName` beside the running executable.
    static EngineProject FromFolder(const std::wstring &folderName);
};

class EngineWindow : public Win32Window {
public:
    explicit EngineWindow(const EngineProject &project);
    ~EngineWindow() override;

    VelmoraViewControllerRef ViewController() const { return m_viewController; }

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool AfterOpen() override;
    void BeforeClose() override;

private:
    void DestroyViewController();

    EngineProject m_project;
    VelmoraViewControllerRef m_viewController = nullptr;
};

// Registers the six platform plugins with `engine`, in the order both hosts share.
void RegisterPlatformPlugins(VelmoraEngineRef engine);

// The folder of the running executable, without a trailing separator.
std::wstring ExecutableFolder();

} // namespace velmora::host
