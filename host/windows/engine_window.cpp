/*
 * Runs the engine inside a native window, from locating the data folder to tearing the view
 * controller down. The project's paths are built from the executable's own folder; AfterOpen()
 * hands them to a new controller, registers the plugins, attaches the view and leaves the showing
 * to the first frame. From then on HandleMessage() offers messages to the controller before the
 * base class. The window owns the controller handle, and DestroyViewController() is the one place
 * that releases it.
 */
#include "engine_window.h"

#include "platform_plugins.h"
#include "utilities.h"

namespace velmora::host {

std::wstring ExecutableFolder()
{
    // No fixed limit: the buffer grows until the whole path fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        // The call returns the buffer size when it had to cut the path, so only a smaller length
        // means a complete one; otherwise the buffer grows from 260 to 520 characters and on.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

EngineProject EngineProject::FromFolder(const std::wstring &folderName)
{
    const std::string data = Utf8FromWide((ExecutableFolder() + L"\\" + folderName).c_str());
    EngineProject project;
    project.dataPath = data;
    project.assetsPath = data + "\\assets";
    project.icuDataPath = data + "\\icudtl.dat";
    project.appLibraryPath = data + "\\app.so";
    return project;
}

void RegisterPlatformPlugins(VelmoraEngineRef engine)
{
    // No result is examined: a plugin that fails to come up is the plugin's business.
#define VELMORA_REGISTER_PLUGIN(name, entry) entry(VelmoraEngineGetRegistrarForPlugin(engine, name));
    VELMORA_PLATFORM_PLUGINS(VELMORA_REGISTER_PLUGIN)
#undef VELMORA_REGISTER_PLUGIN
}

EngineWindow::EngineWindow(const EngineProject &project) : m_project(project)
{
}

// Needed besides BeforeClose(): once this destructor has run, a virtual call from the base
// destructor no longer reaches this class.
EngineWindow::~EngineWindow()
{
    DestroyViewController();
}

void EngineWindow::DestroyViewController()
{
    if (m_viewController) {
        VelmoraViewControllerRef controller = m_viewController;
        // Cleared before the destroy call, so a message arriving during it finds no controller and
        // goes to the base class.
        m_viewController = nullptr;
        VelmoraViewControllerDestroy(controller);
    }
}

bool EngineWindow::AfterOpen()
{
    if (!Win32Window::AfterOpen()) {
        return false;
    }
    // Physical pixels: the window was created at the scaled size.
    const RECT client = ClientRectangle();
    // These pointers borrow the strings in m_project, so that list must not change while they are
    // in use.
    std::vector<const char *> arguments;
    arguments.reserve(m_project.entryArguments.size());
    for (const std::string &argument : m_project.entryArguments) {
        arguments.push_back(argument.c_str());
    }
    const VelmoraProject record{sizeof(VelmoraProject),
                                m_project.dataPath.c_str(),
                                m_project.assetsPath.c_str(),
                                m_project.icuDataPath.c_str(),
                                m_project.appLibraryPath.c_str(),
                                static_cast<int>(arguments.size()),
                                arguments.data()};
    // Assigning over a controller that is still held would lose its handle.
    DestroyViewController();
    m_viewController = VelmoraViewControllerCreate(client.right - client.left, client.bottom - client.top, &record);
    if (!m_viewController) {
        return false;
    }
    VelmoraEngineRef engine = VelmoraViewControllerGetEngine(m_viewController);
    VelmoraViewRef view = VelmoraViewControllerGetView(m_viewController);
    if (!engine || !view) {
        return false;
    }
    RegisterPlatformPlugins(engine);
    AttachContent(static_cast<HWND>(VelmoraViewGetNativeWindow(view)));
    // Shown only once the engine has a frame, so the operator never sees an empty window.
    VelmoraEngineSetNextFrameCallback(
        engine, [](void *self) { static_cast<EngineWindow *>(self)->ShowNormally(); }, this);
    // A frame is pending even if the first one was drawn before the callback was set.
    VelmoraViewControllerForceRedraw(m_viewController);
    return true;
}

void EngineWindow::BeforeClose()
{
    DestroyViewController();
    Win32Window::BeforeClose();
}

LRESULT EngineWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (m_viewController) {
        intptr_t result = 0;
        if (VelmoraViewControllerHandleTopLevelWindowProc(m_viewController, window, message, wparam, lparam, &result)) {
            return result;
        }
    }
    // Reached only when the engine left the message unconsumed. The controller is tested again
    // because the engine's handler may have closed the window; the base class still gets the
    // message afterwards.
    if (message == WM_FONTCHANGE && m_viewController) {
        VelmoraEngineReloadSystemFonts(VelmoraViewControllerGetEngine(m_viewController));
    }
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

} // namespace velmora::host
