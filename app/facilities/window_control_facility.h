#pragma once
// The application side of window control: the main window's set-up as awaitable steps over
// the window-control plugin.

#include <velmora/plugins/window_control_plugin.h>

#include <QObject>
#include <QPointer>
#include <QSizeF>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>

namespace velmora {

class WindowControlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Set-up values for prepareWindow(); sizes in logical pixels. Absent values are not touched.
struct WindowOptions {
    std::optional<QSizeF> size;
    std::optional<QSizeF> minimumSize;
    std::optional<QSizeF> maximumSize;
    std::optional<bool> alwaysOnTop;
    std::optional<plugins::TitleBarStyle> titleBarStyle;
    bool windowButtonsVisible = true;
};

class WindowControlFacility : public QObject {
    Q_OBJECT
public:
    // `plugin` may be null: initWindowControl() then fails. `devicePixelRatio` gives the
    // current ratio of the application's view; every size is sent together with it.
    WindowControlFacility(plugins::WindowControlPlugin *plugin, std::function<qreal()> devicePixelRatio,
                          QObject *parent = nullptr);

    // Connects to the plugin; must complete before any other operation.
    QCoro::Task<> initWindowControl();
    // Waits until the native window is ready, applies `options` in a fixed order, then runs
    // `thenAction` and waits for it.
    QCoro::Task<> prepareWindow(WindowOptions options, std::function<QCoro::Task<>()> thenAction);
    // Restores the window if it is minimised, then shows it as the active window.
    QCoro::Task<> showWindow();
    QCoro::Task<> focusWindow();

private:
    plugins::WindowControlPlugin *connected() const;
    QCoro::Task<> waitUntilReadyToShow();

    plugins::WindowControlPlugin *m_plugin;
    std::function<qreal()> m_devicePixelRatio;
    bool m_initialised = false;
};

} // namespace velmora
