#include "top_level_window.h"

#include <velmora/engine/view_controller.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>
#include <QWindow>

namespace velmora::host {

namespace {
int liveWindows = 0;
}

TopLevelWindow::TopLevelWindow() : QWidget(nullptr, Qt::Window)
{
    ++liveWindows;
    setAttribute(Qt::WA_DontShowOnScreen, false);
}

TopLevelWindow::~TopLevelWindow()
{
    --liveWindows;
    // Only the base part is left here: a derived beforeClose() no longer runs.
    if (m_open) {
        m_open = false;
        hide();
        destroy();
    }
}

int TopLevelWindow::liveWindowCount()
{
    return liveWindows;
}

bool TopLevelWindow::open(const QString &title, QPoint origin, QSize size)
{
    if (m_open) {
        closeWindow();
    }
    setWindowTitle(title);
    // Qt scales logical units for the screen itself. The frame, title bar included, goes at
    // the origin, so that a window manager keeps the whole window on the screen (see eventFilter).
    resize(size);
    move(origin);
    m_origin = origin;
    m_framePlaced = false;
    // The native window exists from here on, still hidden.
    winId();
    if (!windowHandle()) {
        return false;
    }
    windowHandle()->installEventFilter(this);
    m_open = true;
    return afterOpen();
}

void TopLevelWindow::closeWindow()
{
    if (!m_open) {
        return;
    }
    beforeClose();
    m_open = false;
    hide();
    destroy();
}

void TopLevelWindow::showNormally()
{
    showNormal();
    raise();
    activateWindow();
}

void TopLevelWindow::attachContent(QWidget *content)
{
    m_content = content;
    content->setParent(this);
    content->setGeometry(rect());
    content->show();
    content->update();
    engine::focusView(content, Qt::OtherFocusReason);
}

bool TopLevelWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched == windowHandle() && m_open && !m_framePlaced) {
        // The native window is about to be mapped for the first time, with the size the
        // application has set by now. Asked for here, the frame position reaches an X11 window
        // manager as the position hint with north-west gravity in that mapping, and the manager
        // puts its own frame there: nothing waits for the frame to appear. (Any resize after
        // creation had left Qt placing the client area instead.)
        m_framePlaced = true;
        windowHandle()->setFramePosition(m_origin);
    }
    return QWidget::eventFilter(watched, event);
}

bool TopLevelWindow::event(QEvent *event)
{
    return handleEvent(event);
}

void TopLevelWindow::nativeWindowGone()
{
    m_open = false;
    beforeClose();
    hide();
    if (m_quitWhenClosed) {
        // Posted, so the event loop ends after the closing work in this turn is done.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    }
}

bool TopLevelWindow::handleEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Close:
        if (m_open) {
            event->accept();
            nativeWindowGone();
            return true;
        }
        break;
    case QEvent::Resize:
        if (m_content) {
            m_content->setGeometry(rect());
            m_content->update();
        }
        break;
    case QEvent::WindowActivate:
        if (m_content) {
            engine::focusView(m_content, Qt::ActiveWindowFocusReason);
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

} // namespace velmora::host
