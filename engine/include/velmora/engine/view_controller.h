#pragma once
// The engine as the host sees it: a ViewController owns one engine instance and its view.
// Making the controller loads the application library; the application's entry runs on the
// UI thread once control returns to the event loop.

#include <velmora/engine/engine_binding.h>
#include <velmora/engine/engine_project.h>
#include <velmora/engine/plugin_registrar.h>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QLibrary;

namespace velmora::engine {

class Engine;

// Gives the engine's view the keyboard focus. A control inside it that already holds the
// window's focus keeps it, so activating or focusing the window leaves the focus where the
// screen put it instead of pulling it back to the view.
inline void focusView(QWidget *view, Qt::FocusReason reason)
{
    QWidget *inner = view->window()->focusWidget();
    if (inner && view->isAncestorOf(inner))
        inner->setFocus(reason);
    else
        view->setFocus(reason);
}

// The widget the engine draws the application into.
class EngineView : public QWidget {
    Q_OBJECT
public:
    explicit EngineView(QWidget *parent = nullptr);

    // The native child window the host attaches as its content.
    QWidget *nativeWindow() { return this; }
    QWidget *root() const { return m_root; }
    void setRoot(QWidget *root);

signals:
    void painted();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    QPointer<QWidget> m_root;
    // Windows: the keys pressed in the view and not yet released, each with the character its
    // press typed (0: none); see nativeEvent.
    std::map<std::uintptr_t, char16_t> m_heldKeys;
};

class Engine : public QObject, public EngineBinding {
    Q_OBJECT
public:
    Engine(EngineProject project, EngineView *view);
    ~Engine() override;

    // Loads the application library and finds its entry; false (with a line on standard
    // error) when either is missing.
    bool loadApplication();
    // Runs the application's entry once (later calls do nothing).
    void runApplication();

    // A registrar for the plugin registered under `registrationName`; owned by the engine.
    PluginRegistrar *registrarForPlugin(const QString &registrationName);
    // Makes the fonts be looked up again (the installed fonts changed).
    void reloadSystemFonts();
    // Runs `callback` once, after the next frame has been drawn.
    void setNextFrameCallback(std::function<void()> callback);
    // Asks for a frame; it is drawn once the application has put its root in the view.
    void scheduleFrame();
    // Offers an event of the top-level window to the plugins' filters, in registration order;
    // true when one of them handled it.
    bool offerTopLevelEvent(QObject *window, QEvent *event);
    // Offers a native message of the top-level window to the plugins' delegates, in
    // registration order; the first result given.
    std::optional<std::intptr_t> offerTopLevelMessage(void *window, std::uint32_t message, std::uintptr_t wparam,
                                                      std::intptr_t lparam);

    // Names of the published plugins, in the order they were published.
    QStringList publishedPlugins() const;
    int framesDrawn() const { return m_framesDrawn; }
    int fontReloads() const { return m_fontReloads; }

    // EngineBinding
    QStringList entryArguments() const override;
    QString assetsDirectory() const override;
    QObject *plugin(const QString &registrationName) const override;
    QWidget *view() const override;
    void setRoot(QWidget *root) override;
    qreal devicePixelRatio() const override;

signals:
    void frameDrawn();
    void fontsReloaded();

private:
    class Registrar;
    friend class Registrar;

    void loadAssetFonts();
    void produceFrame();
    void finishFrame();

    EngineProject m_project;
    QPointer<EngineView> m_view;
    std::unique_ptr<QLibrary> m_library;
    ApplicationEntry m_entry = nullptr;
    bool m_entryRan = false;
    std::map<QString, std::unique_ptr<Registrar>> m_registrars;
    std::vector<std::pair<QString, QPointer<QObject>>> m_plugins;
    std::vector<QPointer<QObject>> m_topLevelFilters;
    std::vector<TopLevelMessageDelegate> m_topLevelDelegates;
    std::vector<std::function<void()>> m_nextFrameCallbacks;
    bool m_frameScheduled = false;
    bool m_awaitingPaint = false;
    int m_framesDrawn = 0;
    int m_fontReloads = 0;
};

class ViewController {
public:
    // A view of `width` × `height` physical pixels running the project's application.
    // engine() and view() are null when the application library cannot be loaded.
    ViewController(int width, int height, const EngineProject &project);
    ~ViewController();
    ViewController(const ViewController &) = delete;
    ViewController &operator=(const ViewController &) = delete;

    Engine *engine() const { return m_engine.get(); }
    EngineView *view() const { return m_view.get(); }

    // Makes the engine draw a frame even if nothing changed.
    void forceRedraw();
    // Offers a top-level window event to the engine and its plugins first; true when handled.
    bool handleTopLevelEvent(QObject *window, QEvent *event);
    // The same for a native message; a value when the engine or a plugin handled it.
    std::optional<std::intptr_t> handleTopLevelMessage(void *window, std::uint32_t message, std::uintptr_t wparam,
                                                       std::intptr_t lparam);

private:
    std::unique_ptr<EngineView> m_view;
    std::unique_ptr<Engine> m_engine;
};

} // namespace velmora::engine
