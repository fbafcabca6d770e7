/*
 * Runs a top-level native window on behalf of a C++ object. Open registers the window class and
 * passes the object's address to CreateWindowExW; WM_NCCREATE stores it in the window's user data,
 * which is how WindowProcedure later finds the object to hand messages to. Closing takes two
 * routes, Close or a WM_DESTROY that Windows sends, and both end in the same clean-up. A
 * process-wide count of objects, kept without a lock, decides when the class is unregistered.
 */
#include "win32_window.h"

#include <velmora/engine/embedding.h>

#include <dwmapi.h>

namespace velmora::host {

namespace {

constexpr const wchar_t *windowClassName = L"VELMORA_REGISTRATION_DESK_WINDOW";
constexpr int applicationIconId = 101;
// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers do not name it.
constexpr DWORD useImmersiveDarkMode = 20;

// Counts Win32Window objects, not native windows: an object that was never opened still keeps the
// class registered.
int liveWindowCount = 0;

// Whether the window class is registered; made on first use, kept for the process.
class WindowClassRegistry {
public:
    static WindowClassRegistry &instance()
    {
        static WindowClassRegistry registry;
        return registry;
    }

    void registerClass()
    {
        if (m_registered) {
            return;
        }
        WNDCLASSW windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = &Win32Window::WindowProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(applicationIconId));
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = windowClassName;
        // Not examined: a failed registration shows as a failed window creation.
        RegisterClassW(&windowClass);
        m_registered = true;
    }

    void unregisterClass()
    {
        UnregisterClassW(windowClassName, GetModuleHandleW(nullptr));
        m_registered = false;
    }

    bool registered() const { return m_registered; }

private:
    bool m_registered = false;
};

unsigned engineMonitorDpi(HMONITOR monitor)
{
    return VelmoraGetDpiForMonitor(monitor);
}

int scaled(unsigned int logical, double scale)
{
    // Truncated toward zero: 10 logical units at 125 % are 12 pixels.
    return static_cast<int>(logical * scale);
}

} // namespace

// Hands out a mutable reference to one process-wide table, so a replaced function stays in force
// for later windows until it is put back.
WindowPlatformCalls &windowPlatformCalls()
{
    static WindowPlatformCalls calls{&DwmSetWindowAttribute, &engineMonitorDpi};
    return calls;
}

Win32Window::Win32Window()
{
    ++liveWindowCount;
}

Win32Window::~Win32Window()
{
    // Lowered before Close, so that the last object finds zero there and unregisters the class.
    // Inside this destructor the virtual calls reach this class's own BeforeClose and
    // HandleMessage; a derived class that needs its overrides to run must call Close in its own
    // destructor.
    --liveWindowCount;
    Close();
}

const wchar_t *Win32Window::ClassName()
{
    return windowClassName;
}

int Win32Window::LiveWindowCount()
{
    return liveWindowCount;
}

bool Win32Window::ClassRegistered()
{
    return WindowClassRegistry::instance().registered();
}

bool Win32Window::Open(const std::wstring &title, const Point &origin, const Size &size)
{
    // An object owns one native window at most, so reopening destroys the previous one first. The
    // class survives this because the object itself is still counted.
    Close();
    WindowClassRegistry::instance().registerClass();

    const POINT originPoint{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
    HMONITOR monitor = MonitorFromPoint(originPoint, MONITOR_DEFAULTTONEAREST);
    // 96 DPI is scale 1. On a 120 DPI monitor the scale is 1.25, and a width of 1280 becomes 1600
    // pixels.
    const double scale = windowPlatformCalls().monitorDpi(monitor) / 96.0;

    // WS_OVERLAPPEDWINDOW lacks WS_VISIBLE, so nothing appears until ShowNormally. The last
    // argument comes back in WM_NCCREATE, which sets m_windowHandle before this call returns.
    HWND window = CreateWindowExW(0, windowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, scaled(origin.x, scale),
                                  scaled(origin.y, scale), scaled(size.width, scale), scaled(size.height, scale),
                                  nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window) {
        return false;
    }
    ApplySystemTheme(window);
    // When AfterOpen gives false the native window still exists; it goes with the next Close or
    // with the object.
    return AfterOpen();
}

void Win32Window::Close()
{
    // Runs even when no window is open, and again from WM_DESTROY when one is, so an override must
    // bear repeated calls.
    BeforeClose();
    if (m_windowHandle) {
        // Forgotten first: the WM_DESTROY that DestroyWindow sends finds no handle to forget.
        HWND window = m_windowHandle;
        m_windowHandle = nullptr;
        DestroyWindow(window);
    }
    // Needed after DestroyWindow as well as in WM_DESTROY: Windows refuses to unregister a class
    // while a window of it still exists, as it does during that message.
    UnregisterClassIfUnused();
}

void Win32Window::UnregisterClassIfUnused()
{
    if (liveWindowCount == 0) {
        WindowClassRegistry::instance().unregisterClass();
    }
}

void Win32Window::ShowNormally()
{
    ShowWindow(m_windowHandle, SW_SHOWNORMAL);
}

void Win32Window::AttachContent(HWND content)
{
    m_contentHandle = content;
    // Comes before MoveWindow, whose coordinates for a child are relative to the parent's client
    // area.
    SetParent(content, m_windowHandle);
    const RECT client = ClientRectangle();
    MoveWindow(content, client.left, client.top, client.right - client.left, client.bottom - client.top, TRUE);
    SetFocus(content);
}

void Win32Window::SetQuitWhenClosed(bool quitWhenClosed)
{
    m_quitWhenClosed = quitWhenClosed;
}

RECT Win32Window::ClientRectangle() const
{
    // Zeroed first, so without a window the failed call leaves an empty rectangle.
    RECT client{};
    GetClientRect(m_windowHandle, &client);
    return client;
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lparam);
        auto *self = static_cast<Win32Window *>(create->lpCreateParams);
        // Messages that arrive before WM_NCCREATE find no pointer here and fall through to
        // DefWindowProcW.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // Has to happen during WM_NCCREATE; Windows does not take up the request later in the
        // window's life.
        EnableNonClientScaling(window);
        self->m_windowHandle = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (auto *self = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
        return self->HandleMessage(window, message, wparam, lparam);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    // Also reached without Close: DefWindowProcW answers WM_CLOSE, sent when the user closes the
    // window, by destroying it. The handle is dropped here so that a later Close does not destroy
    // it twice.
    case WM_DESTROY:
        m_windowHandle = nullptr;
        BeforeClose();
        UnregisterClassIfUnused();
        if (m_quitWhenClosed) {
            PostQuitMessage(0);
        }
        return 0;
    case WM_DPICHANGED: {
        // Windows supplies a rectangle already sized for the new DPI; applying it also brings a
        // WM_SIZE, which resizes the content.
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (m_contentHandle) {
            const RECT client = ClientRectangle();
            MoveWindow(m_contentHandle, client.left, client.top, client.right - client.left, client.bottom - client.top,
                       TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (m_contentHandle) {
            SetFocus(m_contentHandle);
        }
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplySystemTheme(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

bool Win32Window::AfterOpen()
{
    return true;
}

void Win32Window::BeforeClose()
{
}

void ApplySystemTheme(HWND window)
{
    DWORD lightTheme = 0;
    DWORD size = sizeof(lightTheme);
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER,
                                        L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &lightTheme, &size);
    if (status != ERROR_SUCCESS) {
        return;
    }
    // The registry value says "light", the window attribute says "dark", so the sense is inverted:
    // 0 gives TRUE, 1 gives FALSE.
    const BOOL dark = lightTheme == 0 ? TRUE : FALSE;
    windowPlatformCalls().setWindowAttribute(window, useImmersiveDarkMode, &dark, sizeof(dark));
}

void EnableNonClientScaling(HWND window)
{
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32) {
        return;
    }
    using EnableNonClientDpiScalingFunction = BOOL(WINAPI *)(HWND);
    auto enable = reinterpret_cast<EnableNonClientDpiScalingFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable) {
        enable(window);
    }
    // Balances LoadLibraryW above; this gives back just the reference taken here.
    FreeLibrary(user32);
}

} // namespace velmora::host
