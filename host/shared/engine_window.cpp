#include "engine_window.h"

#include "plugin_registration.h"

#include <velmora/engine/view_controller.h>

#include <QEvent>
#include <QPointer>

namespace velmora::host {

EngineWindow::EngineWindow(engine::EngineProject project) : _project(std::move(project)) {}

EngineWindow::~EngineWindow()
{
    _viewController.reset();
}

bool EngineWindow::afterOpen()
{
    if (!TopLevelWindow::afterOpen()) {
        return false;
    }
    // The engine's view is sized in physical pixels.
    const qreal ratio = devicePixelRatioF();
    const QSize client = (QSizeF(rect().size()) * ratio).toSize();
    _viewController = std::make_unique<engine::ViewController>(client.width(), client.height(), _project);
    if (!_viewController->engine() || !_viewController->view()) {
        return false;
    }
    registerPlatformPlugins(_viewController->engine());
    attachContent(_viewController->view()->nativeWindow());
    // Shown only once the engine has a frame, so the operator never sees an empty window.
    QPointer<EngineWindow> self(this);
    _viewController->engine()->setNextFrameCallback([self] {
        if (self) {
            self->showNormally();
        }
    });
    // A frame is pending even if the first one was drawn before the callback was set.
    _viewController->forceRedraw();
    return true;
}

void EngineWindow::beforeClose()
{
    if (_viewController) {
        auto controller = std::move(_viewController);
        controller.reset();
    }
    TopLevelWindow::beforeClose();
}

bool EngineWindow::handleEvent(QEvent *event)
{
    if (_viewController && _viewController->handleTopLevelEvent(this, event)) {
        return true;
    }
    if (event->type() == QEvent::ApplicationFontChange && _viewController && _viewController->engine()) {
        _viewController->engine()->reloadSystemFonts();
    }
    return TopLevelWindow::handleEvent(event);
}

} // namespace velmora::host
