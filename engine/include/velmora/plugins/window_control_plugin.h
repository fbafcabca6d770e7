#pragma once
// Window control: the main window's title bar, size, size limits, stay-on-top, show and focus.
// Sizes travel in logical pixels together with the device pixel ratio of the application's
// view, so the plugin can turn them into the window's own units whatever the scaling.

#include <QObject>
#include <QSizeF>
#include <QtPlugin>

#include <functional>

namespace velmora::plugins {

enum class TitleBarStyle { normal, hidden };

class WindowControlPlugin {
public:
    static constexpr const char *registrationName = "window_control";

    virtual ~WindowControlPlugin() = default;

    // Whether the native window exists and can be shown.
    virtual bool isReadyToShow() const = 0;
    // Runs `callback` once the window is ready to be shown (at once if it already is). The
    // callback is dropped if `context` is destroyed first.
    virtual void whenReadyToShow(QObject *context, std::function<void()> callback) = 0;

    virtual void setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible) = 0;
    virtual bool isFullScreen() const = 0;
    virtual void setFullScreen(bool fullScreen) = 0;
    virtual bool isMaximized() const = 0;
    virtual void unmaximize() = 0;
    virtual bool isMinimized() const = 0;
    virtual void restore() = 0;

    // The window's size in its own logical pixels.
    virtual QSizeF size() const = 0;
    // Sets the size, keeping the position.
    virtual void setSize(QSizeF size, qreal devicePixelRatio, bool animate) = 0;
    virtual void setMinimumSize(QSizeF size, qreal devicePixelRatio) = 0;
    virtual void setMaximumSize(QSizeF size, qreal devicePixelRatio) = 0;
    virtual void setAlwaysOnTop(bool onTop) = 0;

    // Restores the window if it is minimised and shows it as the active window.
    virtual void show() = 0;
    // Gives the window the keyboard focus.
    virtual void focus() = 0;
};

} // namespace velmora::plugins

#define VelmoraWindowControlPlugin_iid "org.velmora.plugins.WindowControl/1"
Q_DECLARE_INTERFACE(velmora::plugins::WindowControlPlugin, VelmoraWindowControlPlugin_iid)
