// The engine's C embedding interface over the Qt engine. Only Qt and the standard library are
// used here (plus the Windows DPI call on Windows), so the same file builds the engine for a
// Windows host with a Qt for Windows.

#include <velmora/engine/embedding.h>
#include <velmora/engine/view_controller.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QScreen>
#include <QWindow>

#include <cstdio>
#include <exception>
#include <iostream>

#ifdef _WIN32
#include <windows.h>
#include <shellscalingapi.h>
#endif

namespace {

using velmora::engine::Engine;
using velmora::engine::EngineProject;
using velmora::engine::EngineView;
using velmora::engine::PluginRegistrar;
using velmora::engine::ViewController;

ViewController *controllerFrom(VelmoraViewControllerRef ref)
{
    return reinterpret_cast<ViewController *>(ref);
}

Engine *engineFrom(VelmoraEngineRef ref)
{
    return reinterpret_cast<Engine *>(ref);
}

// Nothing may unwind into a C caller: a failure becomes the given fallback and one line on
// standard error.
template<typename Result, typename Body>
Result guarded(const char *function, Result fallback, Body body) noexcept
{
    try {
        return body();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "velmora engine: %s failed: %s\n", function, error.what());
    } catch (...) {
        std::fprintf(stderr, "velmora engine: %s failed\n", function);
    }
    return fallback;
}

template<typename Body>
void guardedVoid(const char *function, Body body) noexcept
{
    guarded(function, 0, [&] {
        body();
        return 0;
    });
}

QString fromUtf8(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

#ifdef _WIN32
// Whether the engine made the application object, and how many view controllers are alive.
bool engineMadeApplication = false;
int liveControllers = 0;
#endif

// A host that is not a Qt program has no application object; the engine makes one for the
// life of the process. Its event processing then runs from the host's message loop on Windows
// (Qt's dispatcher works through the thread's message queue) or from
// VelmoraEngineProcessEvents elsewhere.
void ensureApplication()
{
    if (QCoreApplication::instance()) {
        return;
    }
    static int argc = 1;
    static char name[] = "velmora";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
#ifdef _WIN32
    engineMadeApplication = true;
#endif
}

#ifdef _WIN32
// Qt tells a change of the application's font, palette or language to its top-level windows,
// leaving out windows embedded in a native window, and widgets take the new values from their
// window. The view's window is embedded in the host's, so the view and every widget in it would
// keep the font it was made with (the platform's, whatever the application sets). This hands
// those changes on to the view as Qt does to a top-level window.
class ApplicationChangeRelay : public QObject {
public:
    static void attach(QWidget *view)
    {
        const QString name = QStringLiteral("applicationChangeRelay");
        if (!view->findChild<QObject *>(name, Qt::FindDirectChildrenOnly)) {
            (new ApplicationChangeRelay(view))->setObjectName(name);
        }
    }

protected:
    explicit ApplicationChangeRelay(QWidget *view) : QObject(view), m_view(view)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ApplicationFontChange:
        case QEvent::ApplicationPaletteChange:
        case QEvent::LanguageChange:
            if (watched == QCoreApplication::instance()) {
                QCoreApplication::postEvent(m_view, new QEvent(event->type()));
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QWidget *m_view;
};

// The host has made the view's native window a child of its own window with SetParent. Qt does
// not see that change and keeps treating the view as a top-level window: it gives it a caption
// and a frame again when it shows it and sizes it as a window of its own. So the view's Qt
// window is made a child of the host's window through Qt, which then styles and places it as a
// child: no caption, no frame, filling the host's client area.
void adoptHostWindow(QWidget *view)
{
    HWND handle = reinterpret_cast<HWND>(view->winId());
    HWND host = GetAncestor(handle, GA_PARENT);
    QWindow *window = view->windowHandle();
    if (!window || window->parent() || !host || host == GetDesktopWindow()) {
        return;
    }
    // Qt restyles a window only when it changes the parent itself: the host's SetParent is
    // undone here (the window is still hidden) and done again by Qt.
    SetParent(handle, nullptr);
    QWindow *hostWindow = QWindow::fromWinId(reinterpret_cast<WId>(host));
    window->setParent(hostWindow);
    // The host's window outlives the view; its Qt stand-in goes with the view.
    QObject::connect(view, &QObject::destroyed, hostWindow, &QObject::deleteLater);
    RECT client{};
    GetClientRect(host, &client);
    MoveWindow(handle, 0, 0, client.right - client.left, client.bottom - client.top, TRUE);
}

// On Windows the other threads of a process are ended before its libraries' static objects are
// destroyed; a thread pool of Qt's (host lookups, concurrent work) that is still alive then waits
// forever for its ended threads and the process never exits. So the application object the
// engine made goes when the last view controller goes, while its threads still run.
void endApplicationIfUnused()
{
    if (liveControllers > 0 || !engineMadeApplication || !QCoreApplication::instance()) {
        return;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    engineMadeApplication = false;
    delete QCoreApplication::instance();
}
#endif

EngineProject projectFrom(const VelmoraProject &record)
{
    EngineProject project;
    project.dataDirectory = fromUtf8(record.data_path);
    project.assetsPath = fromUtf8(record.assets_path);
    project.unicodeDataPath = fromUtf8(record.icu_data_path);
    project.applicationLibraryPath = fromUtf8(record.app_library_path);
    for (int i = 0; i < record.entry_argument_count && record.entry_arguments; ++i) {
        project.entryArguments << fromUtf8(record.entry_arguments[i]);
    }
    return project;
}

} // namespace

extern "C" {

VelmoraViewControllerRef VelmoraViewControllerCreate(int width, int height, const VelmoraProject *project)
{
    return guarded("VelmoraViewControllerCreate", VelmoraViewControllerRef{}, [&]() -> VelmoraViewControllerRef {
        if (!project || project->struct_size < sizeof(VelmoraProject) || width < 0 || height < 0) {
            std::fprintf(stderr, "velmora engine: VelmoraViewControllerCreate: no valid project or size\n");
            return nullptr;
        }
        ensureApplication();
        auto controller = std::make_unique<ViewController>(width, height, projectFrom(*project));
        if (!controller->engine() || !controller->view()) {
            return nullptr;
        }
#ifdef _WIN32
        ++liveControllers;
#endif
        return reinterpret_cast<VelmoraViewControllerRef>(controller.release());
    });
}

void VelmoraViewControllerDestroy(VelmoraViewControllerRef controller)
{
    guardedVoid("VelmoraViewControllerDestroy", [&] {
        if (!controller) {
            return;
        }
        delete controllerFrom(controller);
#ifdef _WIN32
        --liveControllers;
        endApplicationIfUnused();
#endif
    });
}

VelmoraEngineRef VelmoraViewControllerGetEngine(VelmoraViewControllerRef controller)
{
    return controller ? reinterpret_cast<VelmoraEngineRef>(controllerFrom(controller)->engine()) : nullptr;
}

VelmoraViewRef VelmoraViewControllerGetView(VelmoraViewControllerRef controller)
{
    return controller ? reinterpret_cast<VelmoraViewRef>(controllerFrom(controller)->view()) : nullptr;
}

void VelmoraViewControllerForceRedraw(VelmoraViewControllerRef controller)
{
    guardedVoid("VelmoraViewControllerForceRedraw", [&] {
        if (controller) {
            controllerFrom(controller)->forceRedraw();
        }
    });
}

bool VelmoraViewControllerHandleTopLevelWindowProc(VelmoraViewControllerRef controller, VelmoraNativeWindow window,
                                                   uint32_t message, uintptr_t wparam, intptr_t lparam,
                                                   intptr_t *result)
{
    return guarded("VelmoraViewControllerHandleTopLevelWindowProc", false, [&] {
        if (!controller) {
            return false;
        }
        const auto handled = controllerFrom(controller)->handleTopLevelMessage(window, message, wparam, lparam);
        if (!handled) {
            return false;
        }
        if (result) {
            *result = *handled;
        }
        return true;
    });
}

VelmoraNativeWindow VelmoraViewGetNativeWindow(VelmoraViewRef view)
{
    return guarded("VelmoraViewGetNativeWindow", VelmoraNativeWindow{}, [&]() -> VelmoraNativeWindow {
        if (!view) {
            return nullptr;
        }
        QWidget *widget = reinterpret_cast<EngineView *>(view)->nativeWindow();
#ifdef _WIN32
        // The host makes this window a child of its own with SetParent: it must be a borderless
        // child window, not the top-level window Qt makes of a widget without a parent. It is
        // shown from the event loop, once the host has taken it, and then becomes a child of
        // the host's window for Qt too.
        if (!widget->testAttribute(Qt::WA_WState_Created)) {
            widget->setWindowFlags(Qt::FramelessWindowHint);
        }
        HWND handle = reinterpret_cast<HWND>(widget->winId());
        SetWindowLongPtrW(handle, GWL_STYLE, WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS);
        // Before the application's entry runs, which sets the application's font.
        ApplicationChangeRelay::attach(widget);
        QPointer<QWidget> guard(widget);
        QMetaObject::invokeMethod(
            widget,
            [guard] {
                if (!guard) {
                    return;
                }
                adoptHostWindow(guard);
                guard->show();
                if (HWND host = GetAncestor(reinterpret_cast<HWND>(guard->winId()), GA_PARENT);
                    host && GetForegroundWindow() == host) {
                    SetFocus(reinterpret_cast<HWND>(guard->winId()));
                }
            },
            Qt::QueuedConnection);
        return handle;
#else
        // winId() makes the view a native window if it is not one yet.
        return reinterpret_cast<VelmoraNativeWindow>(widget->winId());
#endif
    });
}

VelmoraPluginRegistrarRef VelmoraEngineGetRegistrarForPlugin(VelmoraEngineRef engine, const char *registration_name)
{
    return guarded("VelmoraEngineGetRegistrarForPlugin", VelmoraPluginRegistrarRef{},
                   [&]() -> VelmoraPluginRegistrarRef {
                       if (!engine || !registration_name) {
                           return nullptr;
                       }
                       return engineFrom(engine)->registrarForPlugin(QString::fromUtf8(registration_name));
                   });
}

void VelmoraEngineReloadSystemFonts(VelmoraEngineRef engine)
{
    guardedVoid("VelmoraEngineReloadSystemFonts", [&] {
        if (engine) {
            engineFrom(engine)->reloadSystemFonts();
        }
    });
}

void VelmoraEngineSetNextFrameCallback(VelmoraEngineRef engine, VelmoraNextFrameCallback callback, void *user_data)
{
    guardedVoid("VelmoraEngineSetNextFrameCallback", [&] {
        if (engine && callback) {
            engineFrom(engine)->setNextFrameCallback([callback, user_data] { callback(user_data); });
        }
    });
}

void VelmoraEngineProcessEvents(unsigned max_milliseconds)
{
    guardedVoid("VelmoraEngineProcessEvents", [&] {
        if (QCoreApplication::instance()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(max_milliseconds));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    });
}

void VelmoraPluginRegistrarAddTopLevelMessageDelegate(VelmoraPluginRegistrarRef registrar,
                                                      VelmoraTopLevelMessageDelegate delegate, void *user_data)
{
    guardedVoid("VelmoraPluginRegistrarAddTopLevelMessageDelegate", [&] {
        if (!registrar || !delegate) {
            return;
        }
        PluginRegistrar::fromRef(registrar)->addTopLevelMessageDelegate(
            [delegate, user_data](void *window, std::uint32_t message, std::uintptr_t wparam,
                                  std::intptr_t lparam) -> std::optional<std::intptr_t> {
                std::intptr_t result = 0;
                if (delegate(user_data, window, message, wparam, lparam, &result)) {
                    return result;
                }
                return std::nullopt;
            });
    });
}

unsigned VelmoraGetDpiForMonitor(VelmoraNativeMonitor monitor)
{
    return guarded("VelmoraGetDpiForMonitor", 96u, [&]() -> unsigned {
#ifdef _WIN32
        UINT x = 96;
        UINT y = 96;
        if (monitor && GetDpiForMonitor(static_cast<HMONITOR>(monitor), MDT_EFFECTIVE_DPI, &x, &y) == S_OK) {
            return x;
        }
        return 96;
#else
        // Elsewhere a monitor is one of the application's screens (null: the primary one), and
        // its DPI is 96 times its device pixel ratio.
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            return 96;
        }
        const QScreen *screen = QGuiApplication::primaryScreen();
        for (const QScreen *candidate : QGuiApplication::screens()) {
            if (candidate == monitor) {
                screen = candidate;
            }
        }
        return screen ? static_cast<unsigned>(qRound(96 * screen->devicePixelRatio())) : 96u;
#endif
    });
}

void VelmoraResyncOutputStreams(void)
{
    guardedVoid("VelmoraResyncOutputStreams", [] {
        // Qt's messages go through the C runtime's stderr on every call, so they follow the
        // reopened stream by themselves; the C++ streams may have failed while there was no
        // console and would stay silent without this.
        std::ios::sync_with_stdio(true);
        for (std::ostream *stream : {&std::cout, &std::cerr, &std::clog}) {
            stream->clear();
        }
        std::fflush(stdout);
        std::fflush(stderr);
    });
}

} // extern "C"
