// The host's engine window over the real engine, plugins and application library.

#include "engine_window.h"
#include "plugin_registration.h"

#include <velmora/engine/view_controller.h>

#include <QApplication>
#include <QPointer>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace {

using velmora::engine::EngineProject;
using velmora::host::EngineWindow;

EngineProject builtProject()
{
    EngineProject project;
    project.dataDirectory = QStringLiteral(VELMORA_TEST_DATA_DIR);
    project.entryArguments = {QStringLiteral("--จาก-test"), QStringLiteral("two words")};
    return project;
}

// The ratio the test runs at (the 1.5 run sets QT_SCALE_FACTOR).
qreal expectedRatio()
{
    const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
    return factor.isEmpty() ? 1.0 : factor.toDouble();
}

void expectFixedSize(const QWidget &w)
{
    EXPECT_EQ(w.size(), QSize(1300, 750));
    EXPECT_EQ(w.minimumSize(), QSize(1300, 750));
    EXPECT_EQ(w.maximumSize(), QSize(1300, 750));
    EXPECT_EQ(w.windowState(), Qt::WindowNoState);
}

TEST(EngineWindow, HiddenUntilTheFirstFrameThenShownAtTheFixedSize)
{
    EngineWindow window(builtProject());
    ASSERT_TRUE(window.open(QStringLiteral("velmora"), QPoint(10, 10), QSize(1280, 720)));
    auto *engine = window.viewController()->engine();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(engine->framesDrawn(), 0);
    // The first frame is finished while the window is still hidden (a hidden window is never
    // painted on screen, so waiting for an on-screen paint would wait forever), and drawn once:
    // on screen, after the window is shown, with no drawing off screen before.
    std::optional<bool> visibleAtFirstFrame;
    QObject::connect(engine, &velmora::engine::Engine::frameDrawn, &window, [&] {
        if (!visibleAtFirstFrame) {
            visibleAtFirstFrame = window.isVisible();
        }
    });
    int paintsWhileHidden = 0;
    int paintsShown = 0;
    QObject::connect(window.viewController()->view(), &velmora::engine::EngineView::painted, &window,
                     [&] { ++(window.isVisible() ? paintsShown : paintsWhileHidden); });
    EXPECT_EQ(window.size(), QSize(1280, 720));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("velmora"));
    EXPECT_EQ(engine->entryArguments(), builtProject().entryArguments);

    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }, 10000));
    EXPECT_GE(engine->framesDrawn(), 1);
    ASSERT_TRUE(visibleAtFirstFrame.has_value());
    EXPECT_FALSE(*visibleAtFirstFrame);
    EXPECT_TRUE(QTest::qWaitFor([&] { return paintsShown > 0; }, 5000));
    EXPECT_EQ(paintsWhileHidden, 0);
    EXPECT_EQ(window.devicePixelRatioF(), expectedRatio());
    EXPECT_EQ(engine->devicePixelRatio(), expectedRatio());
    expectFixedSize(window);
    // The view fills the window and holds the application's root.
    EXPECT_EQ(window.content(), engine->view());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.content()->size() == window.size(); }, 5000));
    // The application's root, with the home screen as its first screen.
    QWidget *root = window.viewController()->view()->root();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->metaObject()->className(), "velmora::MyApp");
    auto *stack = root->findChild<QStackedWidget *>(QStringLiteral("screenStack"));
    ASSERT_NE(stack, nullptr);
    ASSERT_GE(stack->count(), 1);
    EXPECT_STREQ(stack->widget(0)->metaObject()->className(), "velmora::HomeScreen");
}

TEST(EngineWindow, MaximisedMinimisedOrFullScreenAtReadyEndsRestored)
{
    for (Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowMinimized, Qt::WindowFullScreen}) {
        SCOPED_TRACE(static_cast<int>(state));
        EngineWindow window(builtProject());
        ASSERT_TRUE(window.open(QStringLiteral("velmora"), QPoint(10, 10), QSize(1280, 720)));
        window.setWindowState(state);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }, 10000));
        expectFixedSize(window);
    }
}

TEST(EngineWindow, PluginsAreRegisteredInTheirOrder)
{
    EngineWindow window(builtProject());
    ASSERT_TRUE(window.open(QStringLiteral("velmora"), QPoint(10, 10), QSize(1280, 720)));
    QStringList expected;
    for (const auto &plugin : velmora::host::platformPlugins()) {
        if (plugin.registerWithRegistrar) {
            expected << plugin.registrationName;
        }
    }
    EXPECT_EQ(expected.first(), QStringLiteral("camera"));
    EXPECT_EQ(window.viewController()->engine()->publishedPlugins(),
              (QStringList{QStringLiteral("camera"), QStringLiteral("file_selector"), QStringLiteral("secure_storage"),
                           QStringLiteral("vector_animation"), QStringLiteral("screen_info"),
                           QStringLiteral("window_control")}));
}

// A top-level event filter registered like a plugin's.
class Swallow : public QObject {
public:
    QEvent::Type type;
    bool on = true;
    int seen = 0;
    explicit Swallow(QEvent::Type t) : type(t) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != type) {
            return false;
        }
        ++seen;
        return on;
    }
};

TEST(EngineWindow, TopLevelEventsReachTheEngineFirst)
{
    EngineWindow window(builtProject());
    ASSERT_TRUE(window.open(QStringLiteral("velmora"), QPoint(10, 10), QSize(1280, 720)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }, 10000));
    auto *engine = window.viewController()->engine();

    // The application's theme sets its default font at start; that change is delivered first.
    QCoreApplication::sendPostedEvents();
    Swallow fonts(QEvent::ApplicationFontChange);
    engine->registrarForPlugin(QStringLiteral("probe"))->addTopLevelEventFilter(&fonts);

    // Handled by a plugin: no font reload, no base handling.
    QEvent change(QEvent::ApplicationFontChange);
    QApplication::sendEvent(&window, &change);
    EXPECT_EQ(fonts.seen, 1);
    EXPECT_EQ(engine->fontReloads(), 0);

    // Not handled: the engine reloads the fonts.
    fonts.on = false;
    QApplication::sendEvent(&window, &change);
    EXPECT_EQ(fonts.seen, 2);
    EXPECT_EQ(engine->fontReloads(), 1);

    // The application setting its own default font is no change of the installed fonts.
    const QFont before = QApplication::font();
    QFont larger = before;
    larger.setPixelSize(before.pixelSize() > 0 ? before.pixelSize() + 3 : 23);
    QApplication::setFont(larger);
    QCoreApplication::processEvents();
    QApplication::setFont(before);
    QCoreApplication::processEvents();
    EXPECT_EQ(engine->fontReloads(), 1);

    // A swallowed resize never reaches the base handling that keeps the content filling the window.
    Swallow resizes(QEvent::Resize);
    engine->registrarForPlugin(QStringLiteral("probe2"))->addTopLevelEventFilter(&resizes);
    QWidget *content = window.content();
    content->resize(10, 10);
    QResizeEvent resize(window.size(), window.size());
    QApplication::sendEvent(&window, &resize);
    EXPECT_EQ(content->size(), QSize(10, 10));
    resizes.on = false;
    QApplication::sendEvent(&window, &resize);
    EXPECT_EQ(content->size(), window.size());
}

TEST(EngineWindow, ClosingShutsTheEngineDownThenEndsTheLoop)
{
    EngineWindow window(builtProject());
    ASSERT_TRUE(window.open(QStringLiteral("velmora"), QPoint(10, 10), QSize(1280, 720)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }, 10000));
    window.setQuitWhenClosed(true);
    QPointer<QWidget> view = window.viewController()->view();
    QPointer<QWidget> root = window.viewController()->view()->root();
    ASSERT_TRUE(view && root);

    // The engine is gone as soon as the window is, before the loop ends.
    bool engineGoneAtClose = false;
    QTimer::singleShot(0, &window, [&] {
        window.close();
        engineGoneAtClose = view.isNull();
    });
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(view.isNull());
    EXPECT_TRUE(root.isNull());
    EXPECT_EQ(window.viewController(), nullptr);
    EXPECT_TRUE(engineGoneAtClose);
    EXPECT_FALSE(window.isVisible());
}

TEST(EngineWindow, OpenFailsWithoutTheApplicationLibrary)
{
    QTemporaryDir empty;
    EngineProject project;
    project.dataDirectory = empty.path();
    EngineWindow window(project);
    EXPECT_FALSE(window.open(QStringLiteral("velmora"), QPoint(10, 10), QSize(1280, 720)));
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.viewController()->engine(), nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
