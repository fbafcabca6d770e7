/*
 * Prepares, shows and focuses the application window through the window plugin.
 * initWindowControl() has to succeed first, because the other operations get the plugin from
 * connected(), which throws until then. prepareWindow() waits for the plugin's ready callback,
 * applies the options in a fixed order and then awaits the caller's follow-up action.
 */
#include "facilities/window_control_facility.h"

#include <coroutine>

namespace velmora {

WindowControlFacility::WindowControlFacility(plugins::WindowControlPlugin *plugin,
                                             std::function<qreal()> devicePixelRatio, QObject *parent)
    : QObject(parent)
    , m_plugin(plugin)
    , m_devicePixelRatio(std::move(devicePixelRatio))
{
}

QCoro::Task<> WindowControlFacility::initWindowControl()
{
    if (!m_plugin) {
        throw WindowControlError("window control is not available: the window_control plugin is not registered");
    }
    m_initialised = true;
    co_return;
}

plugins::WindowControlPlugin *WindowControlFacility::connected() const
{
    if (!m_initialised || !m_plugin) {
        throw WindowControlError("window control used before initWindowControl");
    }
    return m_plugin;
}

QCoro::Task<> WindowControlFacility::waitUntilReadyToShow()
{
    plugins::WindowControlPlugin *plugin = connected();
    // Always asked, even when the window looks ready: the plugin answers from the event loop,
    // after the caller's own start-up has gone on.
    struct Ready {
        plugins::WindowControlPlugin *plugin;
        QObject *context;
        bool await_ready() const noexcept { return false; }
        // The plugin runs its callback once, or never when `context` is gone.
        void await_suspend(std::coroutine_handle<> waiter)
        {
            // The rest of the waiting coroutine runs inside this callback. A handle may be resumed
            // only while its coroutine is suspended here, so a second call would be undefined
            // behaviour.
            plugin->whenReadyToShow(context, [waiter] { waiter.resume(); });
        }
        void await_resume() const noexcept {}
    };
    // A named awaiter, not a temporary: GCC 12 mishandles temporaries in co_await.
    Ready ready{plugin, this};
    co_await ready;
}

QCoro::Task<> WindowControlFacility::prepareWindow(WindowOptions options, std::function<QCoro::Task<>()> thenAction)
{
    QPointer<WindowControlFacility> self(this);
    co_await waitUntilReadyToShow();
    // The facility may have been destroyed by the time the wait ends; nothing is applied then, and
    // the follow-up action does not run.
    if (!self) {
        co_return;
    }
    plugins::WindowControlPlugin *plugin = connected();
    // Read after the wait, so the sizes below use the ratio of that moment; without a function it
    // is 1.0.
    const qreal ratio = m_devicePixelRatio ? m_devicePixelRatio() : 1.0;

    // An absent option leaves the window's current setting alone. windowButtonsVisible takes
    // effect only together with a title bar style.
    if (options.titleBarStyle) {
        plugin->setTitleBarStyle(*options.titleBarStyle, options.windowButtonsVisible);
    }
    // Full screen, maximised and minimised states are left before the sizes are set, so that those
    // apply to a normal window.
    if (plugin->isFullScreen()) {
        plugin->setFullScreen(false);
    }
    if (plugin->isMaximized()) {
        plugin->unmaximize();
    }
    if (plugin->isMinimized()) {
        plugin->restore();
    }
    if (options.size) {
        plugin->setSize(*options.size, ratio, false);
    }
    if (options.minimumSize) {
        plugin->setMinimumSize(*options.minimumSize, ratio);
    }
    if (options.maximumSize) {
        plugin->setMaximumSize(*options.maximumSize, ratio);
    }
    if (options.alwaysOnTop) {
        plugin->setAlwaysOnTop(*options.alwaysOnTop);
    }
    if (thenAction) {
        // thenAction is a by-value parameter held in this frame, so a lambda's captures stay alive
        // while the task it returned is awaited.
        co_await thenAction();
    }
}

QCoro::Task<> WindowControlFacility::showWindow()
{
    connected()->show();
    co_return;
}

QCoro::Task<> WindowControlFacility::focusWindow()
{
    connected()->focus();
    co_return;
}

} // namespace velmora
