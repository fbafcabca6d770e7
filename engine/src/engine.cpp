#include <velmora/engine/view_controller.h>

#include <QApplication>
#include <QDirIterator>
#include <QFontDatabase>
#include <QLibrary>
#include <QPaintEvent>
#include <QTimer>
#include <QWindow>

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace velmora::engine {

// ---- EngineView --------------------------------------------------------------------------

EngineView::EngineView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("engineView"));
    setFocusPolicy(Qt::StrongFocus);
}

void EngineView::setRoot(QWidget *root)
{
    if (m_root && m_root != root) {
        m_root->deleteLater();
    }
    m_root = root;
    if (root) {
        root->setParent(this);
        root->setGeometry(rect());
        root->show();
        setFocusProxy(root);
    }
}

void EngineView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_root) {
        m_root->setGeometry(rect());
    }
}

bool EngineView::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Paint) {
        emit painted();
    }
    return handled;
}

bool EngineView::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
#ifdef _WIN32
    // Qt takes a key-down for a virtual key it still holds as pressed for an auto-repeat and
    // types the text of the first press again, dropping the character Windows sent with this
    // one. Different characters share one virtual key when they come as VK_PACKET (SendInput
    // with KEYEVENTF_UNICODE: on-screen keyboards, password managers, remote sessions, barcode
    // scanners), and such a sender may press the next character before it releases the one
    // before. So when a key-down types another character than the press Qt holds, or Windows
    // says the key was up, Qt first gets the key-up it missed, and the new press types its own
    // character.
    const MSG &msg = *static_cast<const MSG *>(message);
    if (msg.message == WM_KEYDOWN) {
        // TranslateMessage has already queued this press's character, where Qt will look for it.
        MSG next{};
        const char16_t typed = PeekMessageW(&next, nullptr, WM_CHAR, WM_CHAR, PM_NOREMOVE | PM_NOYIELD)
                                   ? char16_t(next.wParam)
                                   : char16_t(0);
        const auto held = m_heldKeys.find(msg.wParam);
        const bool wasDown = msg.lParam & (LPARAM(1) << 30);
        if (held != m_heldKeys.end() && (held->second != typed || (!wasDown && typed != 0))) {
            // Previous state down, transition up: a key-up of the same key and scan code.
            SendMessageW(msg.hwnd, WM_KEYUP, msg.wParam, (msg.lParam & 0x01FF0000) | 0xC0000001);
        }
        m_heldKeys[msg.wParam] = typed;
    } else if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) {
        m_heldKeys.erase(msg.wParam);
    }
#endif
    return QWidget::nativeEvent(eventType, message, result);
}

// ---- Registrar ---------------------------------------------------------------------------

class Engine::Registrar : public PluginRegistrar {
public:
    Registrar(Engine *engine, QString name) : m_engine(engine), m_name(std::move(name)) {}

    QString registrationName() const override { return m_name; }

    void publish(QObject *plugin) override
    {
        if (!plugin) {
            return;
        }
        for (auto &[name, object] : m_engine->m_plugins) {
            if (name == m_name) {
                delete object.data();
                object = plugin;
                return;
            }
        }
        m_engine->m_plugins.emplace_back(m_name, plugin);
    }

    QWidget *view() const override { return m_engine->m_view; }

    void addTopLevelEventFilter(QObject *filter) override
    {
        if (filter) {
            m_engine->m_topLevelFilters.emplace_back(filter);
        }
    }

    void addTopLevelMessageDelegate(TopLevelMessageDelegate delegate) override
    {
        if (delegate) {
            m_engine->m_topLevelDelegates.push_back(std::move(delegate));
        }
    }

private:
    Engine *m_engine;
    QString m_name;
};

// ---- Engine ------------------------------------------------------------------------------

Engine::Engine(EngineProject project, EngineView *view) : m_project(std::move(project)), m_view(view)
{
    connect(view, &EngineView::painted, this, [this] {
        if (m_awaitingPaint) {
            m_awaitingPaint = false;
            // Callbacks run after the paint has finished, not inside it.
            QTimer::singleShot(0, this, &Engine::finishFrame);
        }
    });
    loadAssetFonts();
}

Engine::~Engine()
{
    // Delegates may hold on to plugin objects: they go before the plugins.
    m_topLevelDelegates.clear();
    // Plugins go in the reverse order of their registration.
    for (auto it = m_plugins.rbegin(); it != m_plugins.rend(); ++it) {
        delete it->second.data();
    }
    m_plugins.clear();
    m_registrars.clear();
    // The library stays loaded: objects of its classes may still be queued for deletion.
}

bool Engine::loadApplication()
{
    const QString path = m_project.applicationLibrary();
    m_library = std::make_unique<QLibrary>(path);
    if (!m_library->load()) {
        std::fprintf(stderr, "velmora engine: cannot load the application library %s: %s\n", qPrintable(path),
                     qPrintable(m_library->errorString()));
        return false;
    }
    m_entry = reinterpret_cast<ApplicationEntry>(m_library->resolve(applicationEntryName));
    if (!m_entry) {
        std::fprintf(stderr, "velmora engine: %s has no entry %s\n", qPrintable(path), applicationEntryName);
        return false;
    }
    return true;
}

void Engine::runApplication()
{
    if (m_entryRan || !m_entry) {
        return;
    }
    m_entryRan = true;
    m_entry(this);
}

PluginRegistrar *Engine::registrarForPlugin(const QString &registrationName)
{
    auto &slot = m_registrars[registrationName];
    if (!slot) {
        slot = std::make_unique<Registrar>(this, registrationName);
    }
    return slot.get();
}

void Engine::loadAssetFonts()
{
    QDirIterator it(m_project.assetsDirectory() + QStringLiteral("/fonts"),
                    {QStringLiteral("*.ttf"), QStringLiteral("*.otf"), QStringLiteral("*.ttc")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFontDatabase::addApplicationFont(it.next());
    }
}

void Engine::reloadSystemFonts()
{
    // Dropping and adding our fonts again makes Qt rebuild its font caches, so fonts that
    // were installed or removed meanwhile are found on the next lookup.
    QFontDatabase::removeAllApplicationFonts();
    loadAssetFonts();
    ++m_fontReloads;
    if (m_view) {
        m_view->update();
    }
    emit fontsReloaded();
    scheduleFrame();
}

void Engine::setNextFrameCallback(std::function<void()> callback)
{
    m_nextFrameCallbacks.push_back(std::move(callback));
}

void Engine::scheduleFrame()
{
    if (m_frameScheduled) {
        return;
    }
    m_frameScheduled = true;
    QTimer::singleShot(0, this, &Engine::produceFrame);
}

void Engine::produceFrame()
{
    m_frameScheduled = false;
    if (!m_view || !m_view->root()) {
        // Nothing to draw before the application has put its root in; setRoot() asks again.
        return;
    }
    QWindow *window = m_view->window()->windowHandle();
    if (m_view->isVisible() && window && window->isExposed()) {
        m_awaitingPaint = true;
        m_view->update();
        return;
    }
    // A hidden (or unexposed) window is never painted on screen. Its frame is finished with the
    // root in place, and drawn once, on screen, when the window is shown and exposed: drawing
    // it off screen first would only be thrown away (and at a size the window may not keep).
    // This is what lets the host show its window once the first frame exists.
    finishFrame();
}

void Engine::finishFrame()
{
    ++m_framesDrawn;
    emit frameDrawn();
    auto callbacks = std::move(m_nextFrameCallbacks);
    m_nextFrameCallbacks.clear();
    for (auto &callback : callbacks) {
        callback();
    }
}

bool Engine::offerTopLevelEvent(QObject *window, QEvent *event)
{
    for (const auto &filter : m_topLevelFilters) {
        if (filter && filter->eventFilter(window, event)) {
            return true;
        }
    }
    return false;
}

std::optional<std::intptr_t> Engine::offerTopLevelMessage(void *window, std::uint32_t message, std::uintptr_t wparam,
                                                          std::intptr_t lparam)
{
    // A copy: a delegate may register another one while it runs.
    const auto delegates = m_topLevelDelegates;
    for (const auto &delegate : delegates) {
        if (auto result = delegate(window, message, wparam, lparam)) {
            return result;
        }
    }
    return std::nullopt;
}

QStringList Engine::publishedPlugins() const
{
    QStringList names;
    for (const auto &[name, object] : m_plugins) {
        names << name;
    }
    return names;
}

QStringList Engine::entryArguments() const
{
    return m_project.entryArguments;
}

QString Engine::assetsDirectory() const
{
    return m_project.assetsDirectory();
}

QObject *Engine::plugin(const QString &registrationName) const
{
    for (const auto &[name, object] : m_plugins) {
        if (name == registrationName) {
            return object;
        }
    }
    return nullptr;
}

QWidget *Engine::view() const
{
    return m_view;
}

void Engine::setRoot(QWidget *root)
{
    if (!m_view) {
        return;
    }
    m_view->setRoot(root);
    scheduleFrame();
}

qreal Engine::devicePixelRatio() const
{
    return m_view ? m_view->devicePixelRatioF() : qApp->devicePixelRatio();
}

// ---- ViewController ----------------------------------------------------------------------

ViewController::ViewController(int width, int height, const EngineProject &project)
{
    auto view = std::make_unique<EngineView>();
    const qreal ratio = qApp->devicePixelRatio();
    view->resize(qRound(width / ratio), qRound(height / ratio));
    auto engine = std::make_unique<Engine>(project, view.get());
    if (!engine->loadApplication()) {
        return;
    }
    m_view = std::move(view);
    m_engine = std::move(engine);
    // The entry runs from the event loop, after the host has registered the plugins.
    QTimer::singleShot(0, m_engine.get(), [e = m_engine.get()] { e->runApplication(); });
}

ViewController::~ViewController()
{
    // The view goes first: the application's widgets and objects may still use plugins
    // while they shut down. Then the engine, with the plugins.
    m_view.reset();
    m_engine.reset();
}

void ViewController::forceRedraw()
{
    if (m_engine) {
        m_engine->scheduleFrame();
    }
}

bool ViewController::handleTopLevelEvent(QObject *window, QEvent *event)
{
    return m_engine && m_engine->offerTopLevelEvent(window, event);
}

std::optional<std::intptr_t> ViewController::handleTopLevelMessage(void *window, std::uint32_t message,
                                                                   std::uintptr_t wparam, std::intptr_t lparam)
{
    if (!m_engine) {
        return std::nullopt;
    }
    return m_engine->offerTopLevelMessage(window, message, wparam, lparam);
}

} // namespace velmora::engine
