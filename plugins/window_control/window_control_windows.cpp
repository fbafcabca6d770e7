// Window control on Windows: the top-level window is the host's Win32 window, which holds the
// engine's view as a native child window. Everything acts on that window with Win32 calls;
// the view itself is never given a title bar, a size or a window state of its own.

#include "window_control.h"

#include <velmora/engine/view_controller.h>

#include <windows.h>

namespace velmora::plugins {

namespace {

// The class declaration does without windows.h and passes window handles as void pointers; this
// turns them back.
HWND hwnd(void *window)
{
    return static_cast<HWND>(window);
}

// Client size (physical pixels) to the size of the whole window with its frame.
SIZE outerSize(HWND window, QSize client)
{
    // The call pushes the edges outwards, so left and top usually become negative and the size is
    // the difference. With a frame of 8 pixels and a top of 31, a client of 800 by 600 gives -8,
    // -31, 808, 608, thus 816 by 639. The styles are read from the window at this moment, so a new
    // style must be set beforehand.
    RECT rect{0, 0, client.width(), client.height()};
    const DWORD style = DWORD(GetWindowLongPtrW(window, GWL_STYLE));
    const DWORD exStyle = DWORD(GetWindowLongPtrW(window, GWL_EXSTYLE));
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

double scaleOf(HWND window)
{
    const UINT dpi = GetDpiForWindow(window);
    // 96 dpi is a scale of 1, and 144 gives 1.5. The system answers 0 for an invalid window, which
    // counts as 1 here.
    return dpi ? dpi / 96.0 : 1.0;
}

} // namespace

void *WindowControl::topLevelWindow() const
{
    // Only a view that is a native window already: asking for winId() here would create one.
    if (!m_view || !m_view->internalWinId()) {
        return nullptr;
    }
    HWND view = reinterpret_cast<HWND>(m_view->internalWinId());
    HWND root = GetAncestor(view, GA_ROOT);
    // Before the host has taken the view, the view is its own root: there is no window yet.
    return root && root != view ? root : nullptr;
}

bool WindowControl::isReadyToShow() const
{
    return topLevelWindow() != nullptr;
}

QSize WindowControl::toPhysical(QSizeF size, qreal devicePixelRatio) const
{
    qreal ratio = devicePixelRatio;
    // A ratio of 0 or less stands for the view's own: 400 by 300 on a view of ratio 1.5 becomes
    // 600 by 450.
    if (ratio <= 0) {
        ratio = m_view ? m_view->devicePixelRatioF() : 1.0;
    }
    return QSize(qRound(size.width() * ratio), qRound(size.height() * ratio));
}

void WindowControl::setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible)
{
    HWND window = hwnd(topLevelWindow());
    if (!window) {
        return;
    }
    LONG_PTR bits = GetWindowLongPtrW(window, GWL_STYLE);
    const LONG_PTR original = bits;
    if (style == TitleBarStyle::normal) {
        bits |= WS_CAPTION;
    } else {
        // This takes the thin border along, since WS_CAPTION includes WS_BORDER; the sizing frame,
        // WS_THICKFRAME, is left as it is.
        bits &= ~LONG_PTR(WS_CAPTION);
    }
    const LONG_PTR buttons = WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    bits = windowButtonsVisible ? (bits | buttons) : (bits & ~buttons);
    if (bits != original) {
        // The client area keeps its size; the frame around it changes.
        RECT client{};
        // Measured while the old frame is still in force; outerSize() below then adds the new one,
        // because the style has been set by that time.
        GetClientRect(window, &client);
        SetWindowLongPtrW(window, GWL_STYLE, bits);
        const SIZE outer = outerSize(window, QSize(client.right, client.bottom));
        // SWP_FRAMECHANGED makes the system work out the frame again; without it the new style
        // would not fully show. The zero position is ignored because of SWP_NOMOVE.
        SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
}

bool WindowControl::isFullScreen() const
{
    // Full screen is no state of the system's here: it holds exactly as long as a placement to go
    // back to is saved.
    return m_windowed.has_value();
}

void WindowControl::setFullScreen(bool fullScreen)
{
    HWND window = hwnd(topLevelWindow());
    // Entering twice must not get through, or the full-screen rectangle would replace the saved
    // placement and there would be no way back.
    if (!window || fullScreen == m_windowed.has_value()) {
        return;
    }
    if (fullScreen) {
        RECT rect{};
        GetWindowRect(window, &rect);
        // Style and rectangle are taken before either is changed below.
        m_windowed = WindowedPlacement{GetWindowLongPtrW(window, GWL_STYLE), rect.left, rect.top,
                                       rect.right - rect.left, rect.bottom - rect.top};
        MONITORINFO monitor{};
        // The system refuses the structure unless its size is filled in.
        monitor.cbSize = sizeof(monitor);
        GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
        SetWindowLongPtrW(window, GWL_STYLE, (m_windowed->style & ~LONG_PTR(WS_OVERLAPPEDWINDOW)) | WS_POPUP);
        // The whole monitor, not its work area, so the taskbar's space is covered as well.
        const RECT &area = monitor.rcMonitor;
        SetWindowPos(window, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                     SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
    } else {
        // Copied out and cleared first: the calls below send messages to the window at once, and
        // isFullScreen() already answers false while they are handled.
        const WindowedPlacement windowed = *m_windowed;
        m_windowed.reset();
        // The style goes back before the position, so that the frame is worked out for the
        // restored style.
        SetWindowLongPtrW(window, GWL_STYLE, windowed.style);
        SetWindowPos(window, nullptr, windowed.x, windowed.y, windowed.width, windowed.height,
                     SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOOWNERZORDER);
    }
}

bool WindowControl::isMaximized() const
{
    HWND window = hwnd(topLevelWindow());
    return window && IsZoomed(window);
}

void WindowControl::unmaximize()
{
    HWND window = hwnd(topLevelWindow());
    // SW_RESTORE would also bring back a minimized window, so it is used only on one that is
    // maximized.
    if (window && IsZoomed(window)) {
        ShowWindow(window, SW_RESTORE);
    }
}

bool WindowControl::isMinimized() const
{
    HWND window = hwnd(topLevelWindow());
    return window && IsIconic(window);
}

void WindowControl::restore()
{
    HWND window = hwnd(topLevelWindow());
    if (window && (IsIconic(window) || IsZoomed(window))) {
        ShowWindow(window, SW_RESTORE);
    }
}

QSizeF WindowControl::size() const
{
    HWND window = hwnd(topLevelWindow());
    if (!window) {
        return {};
    }
    RECT client{};
    GetClientRect(window, &client);
    const double scale = scaleOf(window);
    // A client rectangle starts at 0, 0, so right and bottom are its width and height: 1200 by 900
    // pixels at 144 dpi is reported as 800 by 600.
    return QSizeF(client.right / scale, client.bottom / scale);
}

void WindowControl::setSize(QSizeF size, qreal devicePixelRatio, bool)
{
    HWND window = hwnd(topLevelWindow());
    if (!window) {
        return;
    }
    // The requested size is that of the client area; the frame is added on top.
    const SIZE outer = outerSize(window, toPhysical(size, devicePixelRatio));
    SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WindowControl::setMinimumSize(QSizeF size, qreal devicePixelRatio)
{
    // Only remembered, so it can be set before there is a window. It takes effect when the system
    // next asks for the limits, in handleTopLevelMessage().
    m_minimumSize = toPhysical(size, devicePixelRatio);
}

void WindowControl::setMaximumSize(QSizeF size, qreal devicePixelRatio)
{
    m_maximumSize = toPhysical(size, devicePixelRatio);
}

std::optional<std::intptr_t> WindowControl::handleTopLevelMessage(void *window, std::uint32_t message, std::uintptr_t,
                                                                  std::intptr_t lparam)
{
    // Other messages, and this one while no limit is set, get no answer from here.
    if (message != WM_GETMINMAXINFO || (!m_minimumSize && !m_maximumSize)) {
        return std::nullopt;
    }
    auto *info = reinterpret_cast<MINMAXINFO *>(lparam);
    if (m_minimumSize) {
        // The system wants limits for the whole window, and the frame depends on the current
        // style, so it is added anew at each request. A limit that is not set keeps the value the
        // system filled in.
        const SIZE outer = outerSize(hwnd(window), *m_minimumSize);
        info->ptMinTrackSize = POINT{outer.cx, outer.cy};
    }
    if (m_maximumSize) {
        const SIZE outer = outerSize(hwnd(window), *m_maximumSize);
        info->ptMaxTrackSize = POINT{outer.cx, outer.cy};
    }
    return 0;
}

void WindowControl::setAlwaysOnTop(bool onTop)
{
    HWND window = hwnd(topLevelWindow());
    if (window) {
        // Only the place in the stacking order changes; the zeros for position and size are
        // ignored, and the focus stays where it is.
        SetWindowPos(window, onTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

void WindowControl::show()
{
    HWND window = hwnd(topLevelWindow());
    if (!window) {
        return;
    }
    // Asked first because a minimized window still counts as visible. A window already on screen
    // is shown no further, since SW_SHOWNORMAL would undo its maximized state.
    if (IsIconic(window)) {
        ShowWindow(window, SW_RESTORE);
    } else if (!IsWindowVisible(window)) {
        ShowWindow(window, SW_SHOWNORMAL);
    }
    SetForegroundWindow(window);
}

void WindowControl::focus()
{
    HWND window = hwnd(topLevelWindow());
    if (!window) {
        return;
    }
    SetForegroundWindow(window);
    // Focus goes to the view's native child, not the host's window, so that key messages reach the
    // view. The handle exists here, because topLevelWindow() gives null without it.
    SetFocus(reinterpret_cast<HWND>(m_view->internalWinId()));
    engine::focusView(m_view, Qt::ActiveWindowFocusReason);
}

} // namespace velmora::plugins
