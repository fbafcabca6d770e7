/*
 * Carries out window requests on the widget window that currently holds the view, and does nothing
 * once the view is gone. Callers that need a native window first leave a callback, which is
 * released from the event loop if the window exists already, or else by a window event seen in the
 * filter. That waiting logic serves every platform, while the window operations here are built
 * only outside Windows. The exported function at the end creates the plugin, connects it to the
 * top-level window's events and then publishes it.
 */
#include "window_control.h"

#include <velmora/engine/plugin_registrar.h>
#include <velmora/engine/view_controller.h>

#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace velmora::plugins {

WindowControl::WindowControl(QWidget *view, QObject *parent) : QObject(parent), m_view(view)
{
}

QWidget *WindowControl::window() const
{
    // A view without a parent is its own window, so a result here does not mean that the host has
    // attached it yet.
    return m_view ? m_view->window() : nullptr;
}

#ifndef Q_OS_WIN
bool WindowControl::isReadyToShow() const
{
    QWidget *w = window();
    // The handle is null until Qt has created the native window.
    return w && w->windowHandle() != nullptr;
}
#endif

void WindowControl::whenReadyToShow(QObject *context, std::function<void()> callback)
{
    // The flag tells a callback given without a context from one whose context has died: the
    // QPointer is null in both cases, but only the second must be dropped.
    m_waiters.push_back({context, context != nullptr, std::move(callback)});
    if (isReadyToShow()) {
        // Answered from the event loop, never from inside the caller: the application puts
        // its root in before anything it does once the window is ready.
        QTimer::singleShot(0, this, [this] {
            // Things may have changed since the timer was set. Two calls in a row set two timers:
            // the first releases both callbacks, the second finds the list empty.
            if (!m_waiters.empty() && isReadyToShow()) {
                releaseWaiters();
            }
        });
        return;
    }
    // The view may not sit in its final window yet; watch whichever window holds it now. The
    // host's window is also offered to us through the registrar's top-level filter.
    if (QWidget *w = window(); w && w != m_watchedWindow) {
        if (m_watchedWindow) {
            m_watchedWindow->removeEventFilter(this);
        }
        m_watchedWindow = w;
        w->installEventFilter(this);
    }
}

bool WindowControl::eventFilter(QObject *, QEvent *event)
{
    // The watched object does not matter, because readiness is worked out from the view itself.
    switch (event->type()) {
    case QEvent::WinIdChange:
    case QEvent::PlatformSurface:
    case QEvent::Show:
    case QEvent::ParentChange:
        if (!m_waiters.empty() && isReadyToShow()) {
            releaseWaiters();
        }
        break;
    default:
        break;
    }
    // The event is only observed; returning true would keep it from the window.
    return false;
}

void WindowControl::releaseWaiters()
{
    // The list is emptied before anything is called, because a callback may call whenReadyToShow()
    // and add to m_waiters, which would upset a loop running over it. Such a new entry waits for
    // the next release.
    auto waiters = std::move(m_waiters);
    m_waiters.clear();
    for (auto &waiter : waiters) {
        // Tested just before each call, so a context destroyed by an earlier callback in this loop
        // counts too.
        if (waiter.hadContext && !waiter.context) {
            continue;
        }
        waiter.callback();
    }
}

#ifndef Q_OS_WIN

void WindowControl::setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible)
{
    QWidget *w = window();
    if (!w) {
        return;
    }
    Qt::WindowFlags flags = w->windowFlags();
    const Qt::WindowFlags buttons = Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
    if (style == TitleBarStyle::normal) {
        flags &= ~Qt::FramelessWindowHint;
        flags |= Qt::WindowTitleHint;
    } else {
        flags |= Qt::FramelessWindowHint;
    }
    if (windowButtonsVisible) {
        flags |= buttons;
    } else {
        flags &= ~buttons;
    }
    // Asking again for the style in force changes nothing and so causes no flicker.
    if (flags != w->windowFlags()) {
        // Changing the flags hides the window; bring it back if it was up.
        const bool wasVisible = w->isVisible();
        w->setWindowFlags(flags);
        if (wasVisible) {
            w->show();
        }
    }
}

bool WindowControl::isFullScreen() const
{
    QWidget *w = window();
    return w && w->windowState().testFlag(Qt::WindowFullScreen);
}

void WindowControl::setFullScreen(bool fullScreen)
{
    if (QWidget *w = window()) {
        // Only the full-screen bit changes. A maximized window keeps its maximized bit meanwhile
        // and returns to that state afterwards.
        w->setWindowState(fullScreen ? (w->windowState() | Qt::WindowFullScreen)
                                     : (w->windowState() & ~Qt::WindowFullScreen));
    }
}

bool WindowControl::isMaximized() const
{
    QWidget *w = window();
    return w && w->windowState().testFlag(Qt::WindowMaximized);
}

void WindowControl::unmaximize()
{
    if (QWidget *w = window()) {
        w->setWindowState(w->windowState() & ~Qt::WindowMaximized);
    }
}

bool WindowControl::isMinimized() const
{
    QWidget *w = window();
    return w && w->windowState().testFlag(Qt::WindowMinimized);
}

void WindowControl::restore()
{
    if (QWidget *w = window()) {
        w->setWindowState(w->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    }
}

QSizeF WindowControl::size() const
{
    QWidget *w = window();
    // Without a window the size is invalid (-1 by -1), not zero.
    return w ? QSizeF(w->size()) : QSizeF();
}

QSize WindowControl::toWindowUnits(QSizeF size, qreal devicePixelRatio) const
{
    // Physical pixels first, then the window's own logical pixels.
    QWidget *w = window();
    const qreal windowRatio = w ? w->devicePixelRatioF() : 1.0;
    // A ratio of 0 or less means the size is in the window's own units already. Width 800 at ratio
    // 1.5 in a window of ratio 2 is 1200 physical pixels, thus 600 units; with ratio 0 the factors
    // cancel and 800 stays 800.
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : windowRatio;
    return QSize(qRound(size.width() * ratio / windowRatio), qRound(size.height() * ratio / windowRatio));
}

void WindowControl::setSize(QSizeF size, qreal devicePixelRatio, bool)
{
    // Qt moves nothing on resize, so the position stays; there is no animated resize.
    if (QWidget *w = window()) {
        w->resize(toWindowUnits(size, devicePixelRatio));
    }
}

void WindowControl::setMinimumSize(QSizeF size, qreal devicePixelRatio)
{
    if (QWidget *w = window()) {
        w->setMinimumSize(toWindowUnits(size, devicePixelRatio));
    }
}

void WindowControl::setMaximumSize(QSizeF size, qreal devicePixelRatio)
{
    if (QWidget *w = window()) {
        w->setMaximumSize(toWindowUnits(size, devicePixelRatio));
    }
}

void WindowControl::setAlwaysOnTop(bool onTop)
{
    QWidget *w = window();
    // Changing the flag hides the window, so a call that would change nothing stops here.
    if (!w || w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) {
        return;
    }
    const bool wasVisible = w->isVisible();
    w->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (wasVisible) {
        w->show();
    }
}

void WindowControl::show()
{
    QWidget *w = window();
    if (!w) {
        return;
    }
    if (w->windowState().testFlag(Qt::WindowMinimized)) {
        // Only the minimized bit is cleared, so a maximized window comes back maximized.
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    }
    w->show();
    w->raise();
    w->activateWindow();
}

void WindowControl::focus()
{
    QWidget *w = window();
    if (!w) {
        return;
    }
    // The window is activated first, then the engine is asked to put the focus on the view inside
    // it.
    w->activateWindow();
    if (m_view) {
        engine::focusView(m_view, Qt::ActiveWindowFocusReason);
    }
}

#endif // Q_OS_WIN

} // namespace velmora::plugins

extern "C" Q_DECL_EXPORT void WindowControlPluginRegisterWithRegistrar(VelmoraPluginRegistrarRef registrarRef)
{
    auto *registrar = velmora::engine::PluginRegistrar::fromRef(registrarRef);
    auto *plugin = new velmora::plugins::WindowControl(registrar->view());
    // The filter is in place before the plugin is published, so events are already watched when
    // the first caller can reach it.
    registrar->addTopLevelEventFilter(plugin);
#ifdef Q_OS_WIN
    // The delegate does not keep the plugin alive: once the plugin is deleted the guard is null
    // and messages go unanswered.
    QPointer<velmora::plugins::WindowControl> guard(plugin);
    registrar->addTopLevelMessageDelegate([guard](void *window, std::uint32_t message, std::uintptr_t wparam,
                                                  std::intptr_t lparam) -> std::optional<std::intptr_t> {
        return guard ? guard->handleTopLevelMessage(window, message, wparam, lparam) : std::nullopt;
    });
#endif
    registrar->publish(plugin);
}
