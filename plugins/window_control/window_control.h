#pragma once
// The window-control plugin: acts on the top-level window that holds the engine's view.

#include <velmora/plugins/window_control_plugin.h>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

namespace velmora::plugins {

class WindowControl : public QObject, public WindowControlPlugin {
    Q_OBJECT
    Q_INTERFACES(velmora::plugins::WindowControlPlugin)
public:
    // Acts on view->window(), looked up at every call: the host attaches the view to its
    // window only after the plugins are registered.
    explicit WindowControl(QWidget *view, QObject *parent = nullptr);

    bool isReadyToShow() const override;
    void whenReadyToShow(QObject *context, std::function<void()> callback) override;
    void setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible) override;
    bool isFullScreen() const override;
    void setFullScreen(bool fullScreen) override;
    bool isMaximized() const override;
    void unmaximize() override;
    bool isMinimized() const override;
    void restore() override;
    QSizeF size() const override;
    void setSize(QSizeF size, qreal devicePixelRatio, bool animate) override;
    void setMinimumSize(QSizeF size, qreal devicePixelRatio) override;
    void setMaximumSize(QSizeF size, qreal devicePixelRatio) override;
    void setAlwaysOnTop(bool onTop) override;
    void show() override;
    void focus() override;

    // Offered every event of the top-level window: a native window coming into being
    // releases the callbacks waiting for readiness.
    bool eventFilter(QObject *watched, QEvent *event) override;

#ifdef Q_OS_WIN
    // On Windows the top-level window is the host's Win32 window, which holds the view as a
    // native child; its messages come here through the registrar (size limits).
    std::optional<std::intptr_t> handleTopLevelMessage(void *window, std::uint32_t message, std::uintptr_t wparam,
                                                       std::intptr_t lparam);
#endif

private:
#ifdef Q_OS_WIN
    void *topLevelWindow() const;
    QSize toPhysical(QSizeF size, qreal devicePixelRatio) const;

    // Limits of the client area, physical pixels.
    std::optional<QSize> m_minimumSize;
    std::optional<QSize> m_maximumSize;
    struct WindowedPlacement {
        std::intptr_t style = 0;
        int x = 0, y = 0, width = 0, height = 0;
    };
    std::optional<WindowedPlacement> m_windowed;
#endif
    QWidget *window() const;
    QSize toWindowUnits(QSizeF size, qreal devicePixelRatio) const;
    void releaseWaiters();

    struct Waiter {
        QPointer<QObject> context;
        bool hadContext;
        std::function<void()> callback;
    };
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_watchedWindow;
    std::vector<Waiter> m_waiters;
};

} // namespace velmora::plugins
