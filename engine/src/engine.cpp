#include <velmora/engine/view_controller.h>

#include <QApplication>
#include <QDirIterator>
#include <QFontDatabase>
#include <QImage>
#include <QLibrary>
#include <QPaintEvent>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace velmora::engine {

// ---- EngineView --------------------------------------------------------------------------

EngineView::EngineView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("engineView"));
    setFocusPolicy(Qt::StrongFocus);
}

void EngineView::setRoot(QWidget *root)
{
    if (_root && _root != root) {
        _root->deleteLater();
    }
    _root = root;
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
    if (_root) {
        _root->setGeometry(rect());
    }
}

bool EngineView::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Paint) {
        Q_EMIT painted();
    }
    return handled;
}

// ---- Registrar ---------------------------------------------------------------------------

class Engine::Registrar : public PluginRegistrar {
public:
    Registrar(Engine *engine, QString name) : _engine(engine), _name(std::move(name)) {}

    QString registrationName() const override { return _name; }

    void publish(QObject *plugin) override
    {
        if (!plugin) {
            return;
        }
        for (auto &[name, object] : _engine->_plugins) {
            if (name == _name) {
                delete object.data();
                object = plugin;
                return;
            }
        }
        _engine->_plugins.emplace_back(_name, plugin);
    }

    QWidget *view() const override { return _engine->_view; }

    void addTopLevelEventFilter(QObject *filter) override
    {
        if (filter) {
            _engine->_topLevelFilters.emplace_back(filter);
        }
    }

    void addTopLevelMessageDelegate(TopLevelMessageDelegate delegate) override
    {
        if (delegate) {
            _engine->_topLevelDelegates.push_back(std::move(delegate));
        }
    }

private:
    Engine *_engine;
    QString _name;
};

// ---- Engine ------------------------------------------------------------------------------

Engine::Engine(EngineProject project, EngineView *view) : _project(std::move(project)), _view(view)
{
    connect(view, &EngineView::painted, this, [this] {
        if (_awaitingPaint) {
            _awaitingPaint = false;
            // Callbacks run after the paint has finished, not inside it.
            QTimer::singleShot(0, this, &Engine::finishFrame);
        }
    });
    loadAssetFonts();
}

Engine::~Engine()
{
    // Delegates may hold on to plugin objects: they go before the plugins.
    _topLevelDelegates.clear();
    // Plugins go in the reverse order of their registration.
    for (auto it = _plugins.rbegin(); it != _plugins.rend(); ++it) {
        delete it->second.data();
    }
    _plugins.clear();
    _registrars.clear();
    // The library stays loaded: objects of its classes may still be queued for deletion.
}

bool Engine::loadApplication()
{
    const QString path = _project.applicationLibrary();
    _library = std::make_unique<QLibrary>(path);
    if (!_library->load()) {
        std::fprintf(stderr, "velmora engine: cannot load the application library %s: %s\n",
                     qPrintable(path), qPrintable(_library->errorString()));
        return false;
    }
    _entry = reinterpret_cast<ApplicationEntry>(_library->resolve(applicationEntryName));
    if (!_entry) {
        std::fprintf(stderr, "velmora engine: %s has no entry %s\n", qPrintable(path), applicationEntryName);
        return false;
    }
    return true;
}

void Engine::runApplication()
{
    if (_entryRan || !_entry) {
        return;
    }
    _entryRan = true;
    _entry(this);
}

PluginRegistrar *Engine::registrarForPlugin(const QString &registrationName)
{
    auto &slot = _registrars[registrationName];
    if (!slot) {
        slot = std::make_unique<Registrar>(this, registrationName);
    }
    return slot.get();
}

void Engine::loadAssetFonts()
{
    QDirIterator it(_project.assetsDirectory() + QStringLiteral("/fonts"),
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
    ++_fontReloads;
    if (_view) {
        _view->update();
    }
    Q_EMIT fontsReloaded();
    scheduleFrame();
}

void Engine::setNextFrameCallback(std::function<void()> callback)
{
    _nextFrameCallbacks.push_back(std::move(callback));
}

void Engine::scheduleFrame()
{
    if (_frameScheduled) {
        return;
    }
    _frameScheduled = true;
    QTimer::singleShot(0, this, &Engine::produceFrame);
}

void Engine::produceFrame()
{
    _frameScheduled = false;
    if (!_view || !_view->root()) {
        // Nothing to draw before the application has put its root in; setRoot() asks again.
        return;
    }
    QWindow *window = _view->window()->windowHandle();
    if (_view->isVisible() && window && window->isExposed()) {
        _awaitingPaint = true;
        _view->update();
        return;
    }
    // A hidden window is never painted on screen, so the frame is drawn off screen. This is
    // what lets the host show its window only once the first frame exists.
    const qreal ratio = devicePixelRatio();
    QImage frame((QSizeF(_view->size()) * ratio).toSize().expandedTo(QSize(1, 1)),
                 QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    _view->render(&frame);
    finishFrame();
}

void Engine::finishFrame()
{
    ++_framesDrawn;
    Q_EMIT frameDrawn();
    auto callbacks = std::move(_nextFrameCallbacks);
    _nextFrameCallbacks.clear();
    for (auto &callback : callbacks) {
        callback();
    }
}

bool Engine::offerTopLevelEvent(QObject *window, QEvent *event)
{
    for (const auto &filter : _topLevelFilters) {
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
    const auto delegates = _topLevelDelegates;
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
    for (const auto &[name, object] : _plugins) {
        names << name;
    }
    return names;
}

QStringList Engine::entryArguments() const
{
    return _project.entryArguments;
}

QString Engine::assetsDirectory() const
{
    return _project.assetsDirectory();
}

QObject *Engine::plugin(const QString &registrationName) const
{
    for (const auto &[name, object] : _plugins) {
        if (name == registrationName) {
            return object;
        }
    }
    return nullptr;
}

QWidget *Engine::view() const
{
    return _view;
}

void Engine::setRoot(QWidget *root)
{
    if (!_view) {
        return;
    }
    _view->setRoot(root);
    scheduleFrame();
}

qreal Engine::devicePixelRatio() const
{
    return _view ? _view->devicePixelRatioF() : qApp->devicePixelRatio();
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
    _view = std::move(view);
    _engine = std::move(engine);
    // The entry runs from the event loop, after the host has registered the plugins.
    QTimer::singleShot(0, _engine.get(), [e = _engine.get()] { e->runApplication(); });
}

ViewController::~ViewController()
{
    // The view goes first: the application's widgets and objects may still use plugins
    // while they shut down. Then the engine, with the plugins.
    _view.reset();
    _engine.reset();
}

void ViewController::forceRedraw()
{
    if (_engine) {
        _engine->scheduleFrame();
    }
}

bool ViewController::handleTopLevelEvent(QObject *window, QEvent *event)
{
    return _engine && _engine->offerTopLevelEvent(window, event);
}

std::optional<std::intptr_t> ViewController::handleTopLevelMessage(void *window, std::uint32_t message,
                                                                   std::uintptr_t wparam, std::intptr_t lparam)
{
    if (!_engine) {
        return std::nullopt;
    }
    return _engine->offerTopLevelMessage(window, message, wparam, lparam);
}

} // namespace velmora::engine
