// Start-up of the application library over a real engine: facility registration, window
// control and the root.

#include "app_context.h"
#include "facilities/window_control_facility.h"
#include "main.h"
#include "navigation/navigator.h"

#include "qcoro_test.h"

#include <velmora/engine/view_controller.h>

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

extern "C" {
// C linkage puts only the name into the symbol, so these declarations must match the plugins' own
// by hand: a wrong parameter type would still link.
void FileSelectorPluginRegisterWithRegistrar(VelmoraPluginRegistrarRef);
void SecureStoragePluginRegisterWithRegistrar(VelmoraPluginRegistrarRef);
void VectorAnimationPluginRegisterWithRegistrar(VelmoraPluginRegistrarRef);
void ScreenInfoPluginRegisterWithRegistrar(VelmoraPluginRegistrarRef);
void WindowControlPluginRegisterWithRegistrar(VelmoraPluginRegistrarRef);
}

namespace {

using velmora::engine::Engine;
using velmora::engine::EngineView;
using velmora::plugins::TitleBarStyle;

// Console lines written while it exists.
class ConsoleCapture {
public:
    // The shared list is emptied before the handler goes in, so lines of an earlier test are not
    // counted. One capture at a time: a second one would clear the lines of the first.
    ConsoleCapture()
    {
        lines().clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &message) { lines() << message; });
    }
    ~ConsoleCapture() { qInstallMessageHandler(m_previous); }

    // A message handler is a plain function pointer and carries no state, so the lambda can
    // capture nothing and the lines live in a static list instead of a member.
    static QStringList &lines()
    {
        static QStringList captured;
        return captured;
    }
    // A case-sensitive substring search that returns whole lines, so a test can count the matches
    // and then look inside them.
    QStringList matching(const QString &text) const { return lines().filter(text); }

private:
    QtMessageHandler m_previous;
};

// A top-level window holding a real engine's view, with the plugins the test chooses.
struct EngineUnderTest {
    // Members are built in this order: the view needs the window and the engine needs the view.
    // They go in reverse, so the engine is destroyed while the window still exists.
    QWidget window;
    EngineView *view = new EngineView(&window);
    Engine engine{velmora::engine::EngineProject{}, view};

    explicit EngineUnderTest(bool withWindowControl = true)
    {
        window.resize(1280, 720);
        view->resize(window.size());
        // Called for its side effect: asking for the id makes Qt create the native window now,
        // before any plugin is registered.
        window.winId();
        // Each plugin gets the registrar the engine gives out under that plugin's name, and its C
        // entry point does the rest.
        auto add = [this](const char *name, void (*entry)(VelmoraPluginRegistrarRef)) {
            entry(engine.registrarForPlugin(QString::fromLatin1(name)));
        };
        // No camera plugin: its facility registration is the one that fails.
        add("file_selector", &FileSelectorPluginRegisterWithRegistrar);
        add("secure_storage", &SecureStoragePluginRegisterWithRegistrar);
        add("vector_animation", &VectorAnimationPluginRegisterWithRegistrar);
        add("screen_info", &ScreenInfoPluginRegisterWithRegistrar);
        if (withWindowControl) {
            add("window_control", &WindowControlPluginRegisterWithRegistrar);
        }
    }
};

TEST(Startup, FailedRegistrationLeavesOneLineAndEverythingElseRuns)
{
    // Declared before the engine so that lines written while the plugins register are captured
    // too, and so that it is still in place when the engine is destroyed.
    ConsoleCapture console;
    EngineUnderTest e;
    // A plain first screen: the home screen would start reading the store, which is not
    // what this test is about.
    velmora::AppContext *context = velmora::runApplication(
        &e.engine, [](velmora::AppContext *, velmora::Navigator *) { return new QLabel(QStringLiteral("first")); });

    const QStringList failures = console.matching(QStringLiteral("Failed to register"));
    // Fatal on purpose: the next line reads the first entry, which an empty list does not have.
    // The whole console is printed to show what came instead.
    ASSERT_EQ(failures.size(), 1) << console.lines().join(u'\n').toStdString();
    EXPECT_TRUE(failures.first().contains(QStringLiteral("camera")));
    // List equality checks order and length as well as names, so a camera entry, or one facility
    // registered twice, would fail here.
    EXPECT_EQ(context->registeredFacilities,
              QStringList({QStringLiteral("file selection"), QStringLiteral("secure storage"),
                           QStringLiteral("image picking"), QStringLiteral("application directories")}));
    ASSERT_NE(context->camera, nullptr); // there, in its unavailable form

    // The root is up with the first screen at the bottom of its stack.
    auto *app = qobject_cast<velmora::MyApp *>(e.view->root());
    // The cast gives null both for a missing root and for a root of another type, so this one
    // check covers both before the pointer is used.
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->title(), QStringLiteral("Velmora"));
    EXPECT_EQ(app->locale(), QLocale(QLocale::Thai, QLocale::Thailand));
    // A default-constructed QLocale takes the process-wide default. This shows that start-up set
    // that too, not only the locale the root reports.
    EXPECT_EQ(QLocale().name(), QStringLiteral("th_TH"));
    ASSERT_NE(app->navigator()->root(), nullptr);
    EXPECT_EQ(app->navigator()->current(), app->navigator()->root());

    // The window set-up ran on its own: fixed size, shown.
    EXPECT_TRUE(QTest::qWaitFor([&] { return e.window.isVisible(); }, 5000));
    // The window began at 1280x720, so 1300x750 must come from the set-up. Equal minimum and
    // maximum sizes are what make it fixed.
    EXPECT_EQ(e.window.size(), QSize(1300, 750));
    EXPECT_EQ(e.window.minimumSize(), QSize(1300, 750));
    EXPECT_EQ(e.window.maximumSize(), QSize(1300, 750));
}

TEST(Startup, WithoutWindowControlMainFailsBeforeTheRoot)
{
    ConsoleCapture console;
    EngineUnderTest e(false);
    // The failure has to end up as a console line: an exception leaving this call would fail the
    // test before the checks below.
    velmora::runApplication(&e.engine);
    EXPECT_EQ(console.matching(QStringLiteral("Unhandled failure")).size(), 1)
        << console.lines().join(u'\n').toStdString();
    EXPECT_EQ(e.view->root(), nullptr);
}

// Records what reaches the window-control plugin.
class RecordingWindowControl : public QObject, public velmora::plugins::WindowControlPlugin {
    Q_OBJECT
    Q_INTERFACES(velmora::plugins::WindowControlPlugin)
public:
    QStringList calls;
    bool ready = false;
    // All three states start out true, so a set-up that asks before acting still has something to
    // undo and each undoing call shows up in the log.
    bool fullScreen = true, maximized = true, minimized = true;
    std::vector<std::function<void()>> waiting;

    // The flag is set before the callbacks run, so one that asks again is answered at once instead
    // of being queued. Moving the list out first means that each callback runs once, even if this
    // is called again.
    void becomeReady()
    {
        ready = true;
        auto w = std::move(waiting);
        for (auto &f : w) {
            f();
        }
    }

    bool isReadyToShow() const override { return ready; }
    // Runs the callback inside this call when the window is ready, otherwise keeps it for
    // becomeReady(). The context object is not used.
    void whenReadyToShow(QObject *, std::function<void()> callback) override
    {
        if (ready) {
            callback();
        } else {
            waiting.push_back(std::move(callback));
        }
    }
    void setTitleBarStyle(TitleBarStyle style, bool buttons) override
    {
        // A bool is written as 1 or 0, so the normal style with buttons gives "titleBar normal 1".
        calls
            << QStringLiteral("titleBar %1 %2").arg(style == TitleBarStyle::normal ? "normal" : "hidden").arg(buttons);
    }
    bool isFullScreen() const override { return fullScreen; }
    void setFullScreen(bool on) override
    {
        // The state changes along with the log entry, so a later isFullScreen() sees the effect,
        // as it would with a real window.
        fullScreen = on;
        calls << QStringLiteral("fullScreen %1").arg(on);
    }
    bool isMaximized() const override { return maximized; }
    void unmaximize() override
    {
        maximized = false;
        calls << QStringLiteral("unmaximize");
    }
    bool isMinimized() const override { return minimized; }
    void restore() override
    {
        minimized = false;
        calls << QStringLiteral("restore");
    }
    QSizeF size() const override { return {}; }
    void setSize(QSizeF s, qreal r, bool animate) override
    {
        calls << QStringLiteral("size %1x%2@%3 %4").arg(s.width()).arg(s.height()).arg(r).arg(animate);
    }
    void setMinimumSize(QSizeF s, qreal r) override
    {
        calls << QStringLiteral("min %1x%2@%3").arg(s.width()).arg(s.height()).arg(r);
    }
    void setMaximumSize(QSizeF s, qreal r) override
    {
        calls << QStringLiteral("max %1x%2@%3").arg(s.width()).arg(s.height()).arg(r);
    }
    void setAlwaysOnTop(bool on) override { calls << QStringLiteral("onTop %1").arg(on); }
    void show() override { calls << QStringLiteral("show"); }
    void focus() override { calls << QStringLiteral("focus"); }
};

TEST(WindowSetup, WaitsForTheWindowThenAppliesEveryValueInOrderWithTheRatio)
{
    RecordingWindowControl plugin;
    velmora::WindowControlFacility facility(&plugin, [] { return 1.5; });
    velmora::test::runTask(facility.initWindowControl());

    bool finished = false;
    // The coroutine reaches its captures through this closure, so the closure needs a name and
    // must live until the coroutine has finished.
    auto run = [&]() -> QCoro::Task<> {
        co_await facility.prepareWindow(velmora::windowSetupOptions(), [&]() -> QCoro::Task<> {
            co_await facility.showWindow();
            co_await facility.focusWindow();
        });
        finished = true;
    };
    // The task starts running at the call and stops where it waits for the window, which is why
    // the log can be checked right after.
    auto task = run();
    EXPECT_TRUE(plugin.calls.isEmpty()) << "nothing may change before the window is ready";
    // The waiting coroutine resumes inside this call, so it has finished on return without any
    // event loop.
    plugin.becomeReady();
    ASSERT_TRUE(finished);
    EXPECT_EQ(plugin.calls, QStringList({
                                QStringLiteral("titleBar normal 1"),
                                QStringLiteral("fullScreen 0"),
                                QStringLiteral("unmaximize"),
                                QStringLiteral("restore"),
                                QStringLiteral("size 1300x750@1.5 0"),
                                QStringLiteral("min 1300x750@1.5"),
                                QStringLiteral("max 1300x750@1.5"),
                                QStringLiteral("onTop 0"),
                                QStringLiteral("show"),
                                QStringLiteral("focus"),
                            }));
}

TEST(WindowSetup, OperationsBeforeInitFail)
{
    RecordingWindowControl plugin;
    velmora::WindowControlFacility facility(&plugin, [] { return 1.0; });
    // runTask passes on the exception that ended the coroutine. The plugin itself is present here;
    // what is lacking is the call to initWindowControl().
    EXPECT_THROW(velmora::test::runTask(facility.showWindow()), velmora::WindowControlError);
    // A facility can be built without a plugin; the failure comes only when it is initialised.
    velmora::WindowControlFacility missing(nullptr, [] { return 1.0; });
    EXPECT_THROW(velmora::test::runTask(missing.initWindowControl()), velmora::WindowControlError);
}

} // namespace

int main(int argc, char **argv)
{
    // The secure storage plugin keeps its file and key under the test's own folders.
    QTemporaryDir home;
    // The variables are set before the application object exists, so nothing can look up the real
    // home first. The temporary folder is declared before the application and therefore removed
    // after it is gone.
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "startup_test.moc"
