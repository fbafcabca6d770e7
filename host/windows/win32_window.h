#pragma once
// The host's top-level native window: registers the window class while any window object
// lives, creates the window hidden at a size scaled for the monitor's DPI, follows the user's
// light or dark title-bar setting, routes messages to an overridable handler, keeps one child
// content window filling the client area, and ends the message loop when destroyed if asked.

#include <windows.h>

#include <string>

namespace velmora::host {

class Win32Window {
public:
    struct Point {
        unsigned int x;
        unsigned int y;
    };
    struct Size {
        unsigned int width;
        unsigned int height;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Creates the window hidden at `origin` with `size` (logical units, scaled by the DPI of
    // the monitor nearest to the origin), then runs AfterOpen. True when both succeeded.
    bool Open(const std::wstring &title, const Point &origin, const Size &size);
    // Destroys the native window if there is one; unregisters the class once no object is left.
    void Close();
    void ShowNormally();
    // Makes `content` the child filling the client area, with the keyboard focus.
    void AttachContent(HWND content);
    void SetQuitWhenClosed(bool quitWhenClosed);
    RECT ClientRectangle() const;

    HWND WindowHandle() const { return m_windowHandle; }
    HWND ContentHandle() const { return m_contentHandle; }

    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    static const wchar_t *ClassName();
    static int LiveWindowCount();
    static bool ClassRegistered();

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool AfterOpen();
    virtual void BeforeClose();

private:
    void UnregisterClassIfUnused();

    bool m_quitWhenClosed = false;
    HWND m_windowHandle = nullptr;
    HWND m_contentHandle = nullptr;
};

// Dark title bar when the user chose dark mode for applications; nothing when the setting
// cannot be read.
void ApplySystemTheme(HWND window);
// Non-client DPI scaling where this Windows has it (looked up at run time).
void EnableNonClientScaling(HWND window);

// Outside calls the window makes, replaceable by tests: Wine keeps no DWM attribute to read
// back, and the monitor DPI is the engine's.
struct WindowPlatformCalls {
    HRESULT(WINAPI *setWindowAttribute)(HWND window, DWORD attribute, LPCVOID value, DWORD size);
    unsigned (*monitorDpi)(HMONITOR monitor);
};
WindowPlatformCalls &windowPlatformCalls();

} // namespace velmora::host
