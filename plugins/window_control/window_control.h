#pragma once
// The window-control plugin: acts on the top-level window that holds the engine's view.

#include <velmora/plugins/window_control_plugin.h>

#include <QObject>
#include <QPointer>
#include <QWidget>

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

private:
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
