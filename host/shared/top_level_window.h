#pragma once
// The host's top-level window: created hidden at a given place and size, keeps one content
// child filling it, routes its events through an overridable handler, and ends the event loop
// when it is closed if asked to.

#include <QPointer>
#include <QString>
#include <QWidget>

namespace velmora::host {

class TopLevelWindow : public QWidget {
    Q_OBJECT
public:
    TopLevelWindow();
    ~TopLevelWindow() override;

    // Creates the native window, hidden, at `origin` with `size` (logical units), then runs
    // afterOpen(). True when the window exists and afterOpen() succeeded.
    bool open(const QString &title, QPoint origin, QSize size);
    // Closes the native window (beforeClose() runs first).
    void closeWindow();
    // Shows the window in its normal state (restored, activated).
    void showNormally();
    // Makes `content` the child that fills the window and has the keyboard focus.
    void attachContent(QWidget *content);
    void setQuitWhenClosed(bool quit) { m_quitWhenClosed = quit; }
    bool isOpen() const { return m_open; }
    QWidget *content() const { return m_content; }

    // Number of TopLevelWindow objects alive.
    static int liveWindowCount();

protected:
    virtual bool afterOpen() { return true; }
    virtual void beforeClose() {}
    // Every event of the window goes here first; the base does the content and close work.
    virtual bool handleEvent(QEvent *event);

    bool event(QEvent *event) final;
    // Puts the frame, not the client area, at the origin when the window is first shown.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void nativeWindowGone();

    bool m_quitWhenClosed = false;
    bool m_open = false;
    // Where the frame goes, and whether the first showing has asked for it.
    QPoint m_origin;
    bool m_framePlaced = false;
    QPointer<QWidget> m_content;
};

} // namespace velmora::host
