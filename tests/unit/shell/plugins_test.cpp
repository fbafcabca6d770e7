// The small platform plugins on their own.

#include "file_selector.h"
#include "vector_animation.h"
#include "window_control.h"

#include "facilities/alert_dialog_facility.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace velmora::plugins;

// An unknown name gives no view, so a caller has to check for null before using the result.
TEST(VectorAnimation, PlaysOnceOrLoopsAndKnowsOnlyItsAnimations)
{
    VectorAnimation plugin;
    QWidget host;
    EXPECT_EQ(plugin.createAnimationView(QStringLiteral("unknown"), false, &host), nullptr);

    // The cast is unchecked but keeps a null pointer null, so the ASSERT below still catches a
    // view that was not made.
    auto *once = static_cast<StrokeAnimationView *>(
        plugin.createAnimationView(QStringLiteral("success"), false, &host));
    auto *looping = static_cast<StrokeAnimationView *>(
        plugin.createAnimationView(QStringLiteral("error"), true, &host));
    ASSERT_TRUE(once && looping);
    // Both views are children of the host and are shown with it; the running state is checked only
    // from here on.
    host.show();
    EXPECT_TRUE(once->isRunning());
    // A pass that plays once ends on its last frame and stays there; a looping one goes on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !once->isRunning(); }, 5000));
    EXPECT_EQ(once->progress(), 1.0);
    EXPECT_TRUE(looping->isRunning());
}

TEST(VectorAnimation, AlertsTakeTheirHeaderIconFromThePlugin)
{
    VectorAnimation plugin;
    // The facility is given a pointer to the plugin, so the plugin is declared first and is
    // destroyed after it.
    velmora::AlertDialogFacility alerts(&plugin);
    QWidget window;
    window.resize(800, 600);
    window.show();
    alerts.showAlert(velmora::AlertRequest::errorBanner(&window, QStringLiteral("t"), QStringLiteral("d")));
    alerts.showAlert(velmora::AlertRequest::success(&window, QStringLiteral("t"), QStringLiteral("d"), [] {}));
    // The list follows the order of showing: index 0 is the banner, whose icon loops, and index 1
    // is the success alert, whose icon plays once.
    const auto open = velmora::AlertDialog::openAlerts(&window);
    ASSERT_EQ(open.size(), 2);
    auto *banner = open[0]->findChild<StrokeAnimationView *>();
    auto *success = open[1]->findChild<StrokeAnimationView *>();
    ASSERT_TRUE(banner && success);
    EXPECT_EQ(banner->animationName(), QStringLiteral("error"));
    EXPECT_TRUE(banner->loops());
    EXPECT_EQ(success->animationName(), QStringLiteral("success"));
    EXPECT_FALSE(success->loops());
}

TEST(WindowControl, SizesAreTakenWithTheirRatioAndReadinessIsAnsweredLater)
{
    QWidget window;
    // The control gets the inner view, yet the sizes checked below are those of the window around
    // it.
    auto *view = new QWidget(&window);
    WindowControl control(view);
    EXPECT_FALSE(control.isReadyToShow());

    bool ready = false;
    control.whenReadyToShow(nullptr, [&] { ready = true; });
    // winId() forces the native window to exist. The event is then handed straight to the filter,
    // so the waiting callback has run by the next line without an event loop.
    window.winId();
    QEvent change(QEvent::WinIdChange);
    control.eventFilter(&window, &change);
    EXPECT_TRUE(ready);

    // Already ready: answered from the event loop, not inside the call.
    bool again = false;
    control.whenReadyToShow(nullptr, [&] { again = true; });
    EXPECT_FALSE(again);
    EXPECT_TRUE(QTest::qWaitFor([&] { return again; }, 1000));

    // A size meant at ratio 2 is twice as large in a window of ratio 1.
    control.setSize(QSizeF(300, 200), 2.0, false);
    control.setMinimumSize(QSizeF(300, 200), 1.0);
    control.setMaximumSize(QSizeF(300, 200), 1.0);
    EXPECT_EQ(window.maximumSize(), QSize(300, 200));
    EXPECT_EQ(window.minimumSize(), QSize(300, 200));
    // The limit has to be raised first: with the maximum still at 300x200, Qt would clamp the next
    // request. At ratio 2.0, 300x200 becomes 600x400 in a window of ratio 1, which fits inside
    // 700x500.
    control.setMaximumSize(QSizeF(700, 500), 1.0);
    control.setSize(QSizeF(300, 200), 2.0, false);
    EXPECT_EQ(window.size(), QSize(600, 400));
}

TEST(FileSelector, NameFiltersFollowTheTypeGroups)
{
    // A group without suffixes becomes the pattern that matches every file.
    EXPECT_EQ(FileSelector::nameFilters({{QStringLiteral("Images"), {QStringLiteral("jpg"), QStringLiteral("png")}},
                                         {QStringLiteral("All"), {}}}),
              (QStringList{QStringLiteral("Images (*.jpg *.png)"), QStringLiteral("All (*)")}));
}

} // namespace

// The tests build widgets, which need a living QApplication, so this main makes one before any
// test runs.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
