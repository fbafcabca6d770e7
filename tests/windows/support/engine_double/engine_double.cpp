// A stand-in for the engine library under Wine: the same C interface, with behaviour set by
// the test through the environment, and a log line for every call saying whether the host's
// top-level window was visible at that moment.
//
//   VELMORA_ENGINE_DOUBLE_LOG          file the lines are appended to (none: no log)
//   VELMORA_ENGINE_DOUBLE_FIRST_FRAME  milliseconds until the first frame (default 0), "early"
//                                      (drawn inside create, before the host can set its
//                                      callback) or "never"
//   VELMORA_ENGINE_DOUBLE_HANDLES      "<message>:<result>": the message the engine handles
//
// Creation fails (with a line on standard error, as the real engine does) when the application
// library named by the project does not exist.

#include "engine_double.h"

#include <velmora/engine/embedding.h>

#include <objbase.h>
#include <shellscalingapi.h>
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Both timers end in drawFrame through WM_TIMER. SetTimer with an id already running on the window
// replaces that timer, so several redraw requests made before the timer fires give one frame.
constexpr UINT_PTR firstFrameTimer = 1;
constexpr UINT_PTR redrawTimer = 2;
constexpr const wchar_t *viewClassName = L"VelmoraEngineDoubleView";
constexpr const wchar_t *parkingClassName = L"VelmoraEngineDoubleParking";

// Gives an empty string when the variable is unset, empty or does not fit. The buffer holds 1023
// characters and the terminator; for a longer value the call returns the size it needs, at least
// 1025, which fails the length test.
std::string environment(const char *name)
{
    char value[1024];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
    return length > 0 && length < sizeof(value) ? std::string(value, length) : std::string();
}

std::wstring wide(const std::string &utf8)
{
    if (utf8.empty()) {
        return {};
    }
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring result(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), result.data(), length);
    return result;
}

struct Controller;
Controller *current = nullptr; // the controller whose view is alive, for the visibility probe

bool topLevelVisible();

void writeLine(const std::string &line)
{
    const std::string path = environment("VELMORA_ENGINE_DOUBLE_LOG");
    if (path.empty()) {
        return;
    }
    // The file is opened and closed for every line, so a test can read the log while the host
    // runs. OPEN_ALWAYS creates it with the first line, and FILE_APPEND_DATA puts each write at
    // the end.
    HANDLE file = CreateFileW(wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

void logLine(const char *format, ...)
{
    char buffer[2048];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    // The suffix is added after formatting, so it survives even when vsnprintf cuts the text at
    // 2047 characters. A call gives a line such as "get_view visible=0".
    writeLine(std::string(buffer) + " visible=" + (topLevelVisible() ? "1" : "0"));
}

struct Registrar {
    std::string name;
};

// One object stands behind the controller, engine and view handles, which are this pointer cast to
// three types. Create hands it to the host and Destroy deletes it, ending its registrars too.
struct Controller {
    HWND parking = nullptr;
    HWND view = nullptr;
    DWORD thread = 0;
    std::string firstFrame;
    UINT handledMessage = 0;
    intptr_t handledResult = 0;
    int frames = 0;
    bool firstFrameDone = false;
    std::vector<std::pair<VelmoraNextFrameCallback, void *>> callbacks;
    std::map<std::string, std::unique_ptr<Registrar>> registrars;

    // Runs from the timer, or directly from Create for an early frame. firstFrameDone is set
    // before the callbacks run, so a callback that forces a redraw gets one.
    void drawFrame()
    {
        ++frames;
        firstFrameDone = true;
        InvalidateRect(view, nullptr, FALSE);
        RECT window{};
        GetWindowRect(GetAncestor(view, GA_ROOT), &window);
        logLine("frame %d window=%ld,%ld,%ldx%ld ui_thread=%d", frames, window.left, window.top,
                window.right - window.left, window.bottom - window.top, GetCurrentThreadId() == thread ? 1 : 0);
        // The list is moved out first, so a callback that sets another next-frame callback adds it
        // to the emptied list: it runs with the following frame and does not disturb this loop.
        auto pending = std::move(callbacks);
        callbacks.clear();
        for (const auto &[callback, data] : pending) {
            callback(data);
            logLine("callback ran");
        }
    }
};

bool topLevelVisible()
{
    if (!current || !current->view) {
        return false;
    }
    // Until the host gives the view another parent, its root is the parking window, which does not
    // count as the host's.
    HWND root = GetAncestor(current->view, GA_ROOT);
    return root && root != current->parking && IsWindowVisible(root);
}

Controller *controllerOfView(HWND view)
{
    return reinterpret_cast<Controller *>(GetWindowLongPtrW(view, GWLP_USERDATA));
}

LRESULT CALLBACK viewProcedure(HWND view, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_TIMER:
        // A window timer repeats until killed. Killing it before drawing makes one SetTimer give
        // one frame, and spares a redraw timer that a callback sets during drawFrame.
        KillTimer(view, wparam);
        if (Controller *controller = controllerOfView(view)) {
            controller->drawFrame();
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(view, &paint);
        HBRUSH brush = CreateSolidBrush(RGB(0x1e, 0x6f, 0x5c));
        FillRect(dc, &paint.rcPaint, brush);
        DeleteObject(brush);
        EndPaint(view, &paint);
        return 0;
    }
    default:
        return DefWindowProcW(view, message, wparam, lparam);
    }
}

void registerClasses()
{
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    WNDCLASSW viewClass{};
    viewClass.lpfnWndProc = viewProcedure;
    viewClass.hInstance = GetModuleHandleW(nullptr);
    viewClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    viewClass.lpszClassName = viewClassName;
    RegisterClassW(&viewClass);
    WNDCLASSW parkingClass{};
    parkingClass.lpfnWndProc = DefWindowProcW;
    parkingClass.hInstance = GetModuleHandleW(nullptr);
    parkingClass.lpszClassName = parkingClassName;
    RegisterClassW(&parkingClass);
}

const char *apartment()
{
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    if (CoGetApartmentType(&type, &qualifier) != S_OK) {
        return "none";
    }
    return type == APTTYPE_STA || type == APTTYPE_MAINSTA ? "sta" : "mta";
}

Controller *from(VelmoraViewControllerRef ref)
{
    return reinterpret_cast<Controller *>(ref);
}

Controller *from(VelmoraEngineRef ref)
{
    return reinterpret_cast<Controller *>(ref);
}

} // namespace

extern "C" {

VelmoraViewControllerRef VelmoraViewControllerCreate(int width, int height, const VelmoraProject *project)
{
    std::string arguments;
    for (int i = 0; project && i < project->entry_argument_count; ++i) {
        if (i > 0) {
            arguments += '|';
        }
        arguments += project->entry_arguments[i];
    }
    logLine("create %dx%d apartment=%s data=%s args=[%s]", width, height, apartment(),
            project ? project->data_path : "", arguments.c_str());
    // Existence is enough: the library is not loaded, so an empty file passes. The create line is
    // already written, so a failure leaves two lines in the log.
    if (!project || GetFileAttributesW(wide(project->app_library_path).c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "velmora engine: cannot load the application library %s\n",
                     project ? project->app_library_path : "(no project)");
        logLine("create failed");
        return nullptr;
    }
    registerClasses();
    auto controller = std::make_unique<Controller>();
    controller->thread = GetCurrentThreadId();
    controller->firstFrame = environment("VELMORA_ENGINE_DOUBLE_FIRST_FRAME");
    const std::string handles = environment("VELMORA_ENGINE_DOUBLE_HANDLES");
    if (const size_t colon = handles.find(':'); colon != std::string::npos) {
        // strtoul stops at the colon, and base 0 accepts hexadecimal as well as decimal: "0x10:5"
        // handles message 16 with result 5. Without a colon both fields stay zero.
        controller->handledMessage = static_cast<UINT>(std::strtoul(handles.c_str(), nullptr, 0));
        controller->handledResult = std::strtoll(handles.c_str() + colon + 1, nullptr, 0);
    }
    controller->parking = CreateWindowExW(0, parkingClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                          GetModuleHandleW(nullptr), nullptr);
    // The view has WS_VISIBLE but its parking parent is not shown, so it appears once the host
    // puts it into a visible window.
    controller->view = CreateWindowExW(0, viewClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, width,
                                       height, controller->parking, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Both the user data and current must be set before a frame is drawn: the timer finds its
    // controller through the first, and the log line its window through the second.
    SetWindowLongPtrW(controller->view, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(controller.get()));
    current = controller.get();

    if (controller->firstFrame == "early") {
        // No callback can be set yet, so this frame runs none. One set later waits for the next
        // frame, which ForceRedraw can bring because firstFrameDone is already true.
        controller->drawFrame();
    } else if (controller->firstFrame != "never") {
        // An unset variable is an empty string, which strtoul reads as 0. Even then the frame
        // waits until the host's message loop delivers WM_TIMER.
        const UINT delay = static_cast<UINT>(std::strtoul(controller->firstFrame.c_str(), nullptr, 10));
        SetTimer(controller->view, firstFrameTimer, delay, nullptr);
    }
    return reinterpret_cast<VelmoraViewControllerRef>(controller.release());
}

void VelmoraViewControllerDestroy(VelmoraViewControllerRef ref)
{
    Controller *controller = from(ref);
    if (!controller) {
        return;
    }
    MSG quit;
    // Looks for a posted WM_QUIT and leaves it in place, so the host's message loop still receives
    // it.
    const bool quitPending = PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0;
    // Logged before current is cleared, since the visibility probe needs the view.
    logLine("destroy quit_pending=%d", quitPending ? 1 : 0);
    if (current == controller) {
        current = nullptr;
    }
    DestroyWindow(controller->view);
    DestroyWindow(controller->parking);
    delete controller;
}

VelmoraEngineRef VelmoraViewControllerGetEngine(VelmoraViewControllerRef controller)
{
    logLine("get_engine");
    return reinterpret_cast<VelmoraEngineRef>(controller);
}

VelmoraViewRef VelmoraViewControllerGetView(VelmoraViewControllerRef controller)
{
    logLine("get_view");
    return reinterpret_cast<VelmoraViewRef>(controller);
}

void VelmoraViewControllerForceRedraw(VelmoraViewControllerRef ref)
{
    Controller *controller = from(ref);
    logLine("force_redraw");
    // Before the first frame the application is not ready: its first frame comes when it comes.
    if (controller && controller->firstFrameDone) {
        // The frame comes from the message loop rather than inside this call.
        SetTimer(controller->view, redrawTimer, 0, nullptr);
    }
}

bool VelmoraViewControllerHandleTopLevelWindowProc(VelmoraViewControllerRef ref, VelmoraNativeWindow, uint32_t message,
                                                   uintptr_t, intptr_t, intptr_t *result)
{
    Controller *controller = from(ref);
    // A handledMessage of zero matches nothing, not even message 0 (WM_NULL). The result is
    // written just for the handled message.
    const bool handled = controller && controller->handledMessage != 0 && message == controller->handledMessage;
    logLine("message 0x%04x handled=%d", static_cast<unsigned>(message), handled ? 1 : 0);
    if (handled && result) {
        *result = controller->handledResult;
    }
    return handled;
}

VelmoraNativeWindow VelmoraViewGetNativeWindow(VelmoraViewRef ref)
{
    logLine("native_window");
    auto *controller = reinterpret_cast<Controller *>(ref);
    return controller ? controller->view : nullptr;
}

VelmoraPluginRegistrarRef VelmoraEngineGetRegistrarForPlugin(VelmoraEngineRef ref, const char *name)
{
    Controller *controller = from(ref);
    if (!controller || !name) {
        return nullptr;
    }
    // The map keeps one registrar per name, so asking again returns the same address. Tests can
    // match it with the address in the plugin's register line, which has the same format.
    auto &slot = controller->registrars[name];
    if (!slot) {
        slot = std::make_unique<Registrar>(Registrar{name});
    }
    logLine("registrar %s %llx", name, static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(slot.get())));
    return reinterpret_cast<VelmoraPluginRegistrarRef>(slot.get());
}

void VelmoraEngineReloadSystemFonts(VelmoraEngineRef)
{
    logLine("reload_system_fonts");
}

// The callback is queued and runs once, with the next drawn frame. Several may be queued and run
// in the order they were set.
void VelmoraEngineSetNextFrameCallback(VelmoraEngineRef ref, VelmoraNextFrameCallback callback, void *user_data)
{
    logLine("set_next_frame_callback");
    if (Controller *controller = from(ref)) {
        controller->callbacks.emplace_back(callback, user_data);
    }
}

void VelmoraEngineProcessEvents(unsigned)
{
}

// The delegate is not kept, so it is never called.
void VelmoraPluginRegistrarAddTopLevelMessageDelegate(VelmoraPluginRegistrarRef, VelmoraTopLevelMessageDelegate, void *)
{
    logLine("add_top_level_message_delegate");
}

unsigned VelmoraGetDpiForMonitor(VelmoraNativeMonitor monitor)
{
    UINT x = 96;
    UINT y = 96;
    if (GetDpiForMonitor(static_cast<HMONITOR>(monitor), MDT_EFFECTIVE_DPI, &x, &y) != S_OK) {
        x = 96;
    }
    logLine("monitor_dpi %u", x);
    return x;
}

void VelmoraResyncOutputStreams(void)
{
    logLine("resync_output_streams");
}

void VelmoraEngineDoubleLogRegistration(const char *name, VelmoraPluginRegistrarRef registrar)
{
    logLine("register %s %llx", name, static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(registrar)));
}

} // extern "C"
