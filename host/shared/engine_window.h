#pragma once
// The top-level window that carries the application: starts the engine with the application
// library when its native window exists, registers the plugins, puts the engine's view in,
// shows itself on the engine's first frame, offers its events to the engine first, and shuts
// the engine down when it closes.

#include "top_level_window.h"

#include <velmora/engine/engine_project.h>

#include <QFont>

#include <memory>

namespace velmora::engine {
class ViewController;
}

namespace velmora::host {

class EngineWindow : public TopLevelWindow {
    Q_OBJECT
public:
    explicit EngineWindow(engine::EngineProject project);
    ~EngineWindow() override;

    engine::ViewController *viewController() const { return m_viewController.get(); }

protected:
    bool afterOpen() override;
    void beforeClose() override;
    bool handleEvent(QEvent *event) override;

private:
    engine::EngineProject m_project;
    std::unique_ptr<engine::ViewController> m_viewController;
    // The application's default font as last seen: a font change that comes with a new one is
    // the application setting its font, not fonts installed or removed.
    QFont m_applicationFont;
};

} // namespace velmora::host
