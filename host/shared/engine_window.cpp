#include "engine_window.h"

#include "plugin_registration.h"

#include <velmora/engine/view_controller.h>

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>

namespace velmora::host {

EngineWindow::EngineWindow(engine::EngineProject project) : m_project(std::move(project))
{
}

EngineWindow::~EngineWindow()
{
    m_viewController.reset();
}

bool EngineWindow::afterOpen()
{
    if (!TopLevelWindow::afterOpen()) {
        return false;
    }
    // The engine's view is sized in physical pixels.
    const qreal ratio = devicePixelRatioF();
    const QSize client = (QSizeF(rect().size()) * ratio).toSize();
    m_viewController = std::make_unique<engine::ViewController>(client.width(), client.height(), m_project);
    if (!m_viewController->engine() || !m_viewController->view()) {
        return false;
    }
    m_applicationFont = QGuiApplication::font();
    registerPlatformPlugins(m_viewController->engine());
    attachContent(m_viewController->view()->nativeWindow());
    // Shown only once the engine has a frame, so the operator never sees an empty window.
    QPointer<EngineWindow> self(this);
    m_viewController->engine()->setNextFrameCallback([self] {
        if (self) {
            self->showNormally();
        }
    });
    // A frame is pending even if the first one was drawn before the callback was set.
    m_viewController->forceRedraw();
    return true;
}

void EngineWindow::beforeClose()
{
    if (m_viewController) {
        auto controller = std::move(m_viewController);
        controller.reset();
    }
    TopLevelWindow::beforeClose();
}

bool EngineWindow::handleEvent(QEvent *event)
{
    if (m_viewController && m_viewController->handleTopLevelEvent(this, event)) {
        return true;
    }
    if (event->type() == QEvent::ApplicationFontChange && m_viewController && m_viewController->engine()) {
        // The application setting its default font (its theme does, at start) sends the same
        // event; a reload then would only drop the font caches that the first frame is using.
        const QFont current = QGuiApplication::font();
        if (current == m_applicationFont) {
            m_viewController->engine()->reloadSystemFonts();
        }
        m_applicationFont = current;
    }
    return TopLevelWindow::handleEvent(event);
}

} // namespace velmora::host
