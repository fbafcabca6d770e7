// The camera plugin's pure parts: how levels map onto a device's formats, and the test-pattern
// switch in the application settings files.

#include "camera_config.h"
#include "frame_preview.h"
#include "qt_camera_plugin.h"
#include "resolution_levels.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <QFile>
#include <QApplication>
#include <QTemporaryDir>

using namespace velmora::camera;

namespace {

struct LevelCase {
    int level;
    int count;
    int expected;
};

class ResolutionIndexTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(ResolutionIndexTest, MapsLevelByPosition)
{
    const LevelCase c = GetParam();
    EXPECT_EQ(resolutionIndexForLevel(c.level, c.count), c.expected) << "level " << c.level << " of " << c.count;
}

INSTANTIATE_TEST_SUITE_P(Levels, ResolutionIndexTest,
                         ::testing::Values(
                             // one resolution: every level takes it
                             LevelCase{0, 1, 0}, LevelCase{5, 1, 0},
                             // six resolutions: one each
                             LevelCase{0, 6, 0}, LevelCase{3, 6, 3}, LevelCase{5, 6, 5},
                             // fewer than six: lowest and highest at the ends, the rest spread
                             LevelCase{0, 3, 0}, LevelCase{1, 3, 0}, LevelCase{2, 3, 1}, LevelCase{3, 3, 1},
                             LevelCase{4, 3, 2}, LevelCase{5, 3, 2},
                             // more than six: the largest is still reachable
                             LevelCase{5, 10, 9}, LevelCase{1, 10, 2},
                             // out of range is clamped
                             LevelCase{-1, 6, 0}, LevelCase{9, 6, 5}, LevelCase{3, 0, 0}));

TEST(ChooseFormat, PicksResolutionByLevelThenFrameRateThenUncompressed)
{
    const QList<FormatInfo> formats{
        {QSize(1280, 720), 30, 30, false}, // 0: no 15 frames/s
        {QSize(640, 480), 5, 30, true},    // 1
        {QSize(1280, 720), 5, 30, true},   // 2: 15 frames/s but compressed
        {QSize(640, 480), 5, 30, false},   // 3
        {QSize(1920, 1080), 5, 15, false}, // 4
        {QSize(1280, 720), 15, 15, false}, // 5: 15 frames/s, uncompressed
    };
    EXPECT_EQ(chooseFormatIndex(formats, 0, 15), 3);
    EXPECT_EQ(chooseFormatIndex(formats, 2, 15), 5); // middle of three resolutions
    EXPECT_EQ(chooseFormatIndex(formats, 5, 15), 4);
    EXPECT_EQ(chooseFormatIndex({}, 3, 15), -1);
    EXPECT_EQ(distinctResolutions(formats), (QList<QSize>{QSize(640, 480), QSize(1280, 720), QSize(1920, 1080)}));
}

void writeIni(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST(TestPatternSwitch, LaterFileWinsAndMissingFilesAreSkipped)
{
    QTemporaryDir dir;
    const QString system = dir.filePath(QStringLiteral("system.conf"));
    const QString user = dir.filePath(QStringLiteral("user.conf"));
    const QString missing = dir.filePath(QStringLiteral("missing.conf"));
    const QString unrelated = dir.filePath(QStringLiteral("unrelated.conf"));
    writeIni(system, "[camera]\ntestPattern=true\n");
    writeIni(user, "[camera]\ntestPattern=false\n");
    writeIni(unrelated, "uploadServiceBase=http://127.0.0.1:1\n");

    EXPECT_TRUE(testPatternEnabledIn({system}));
    EXPECT_FALSE(testPatternEnabledIn({system, user}));
    EXPECT_TRUE(testPatternEnabledIn({user, system}));
    // A file that does not set the key leaves the earlier value standing.
    EXPECT_TRUE(testPatternEnabledIn({system, unrelated, missing}));
    EXPECT_FALSE(testPatternEnabledIn({missing}));
}

TEST(TestPatternSwitch, PluginReadsTheUserFileOverTheSystemOneUnlessTold)
{
    QTemporaryDir dir;
    const QString userFolder = dir.filePath(QStringLiteral("home-config"));
    const QString systemFolder = dir.filePath(QStringLiteral("etc-xdg"));
    qputenv("XDG_CONFIG_HOME", userFolder.toUtf8());
    qputenv("XDG_CONFIG_DIRS", systemFolder.toUtf8());

    writeIni(systemFolder + QStringLiteral("/velmora/velmora.conf"), "[camera]\ntestPattern=true\n");
    EXPECT_TRUE(QtCameraPlugin(QtCameraPlugin::Options{}).testPatternEnabled());

    writeIni(userFolder + QStringLiteral("/velmora/velmora.conf"), "[camera]\ntestPattern=false\n");
    EXPECT_FALSE(QtCameraPlugin(QtCameraPlugin::Options{}).testPatternEnabled());

    // Tests switch it on in code, whatever the files say.
    QtCameraPlugin::Options forced;
    forced.testPattern = true;
    EXPECT_TRUE(QtCameraPlugin(forced).testPatternEnabled());
}

TEST(FramePreview, KeepsTheFramesShapeAndIsBlackWithoutFrames)
{
    FrameFeed feed;
    FramePreview preview(&feed);
    preview.resize(400, 150);
    const QImage empty = preview.grab().toImage();
    EXPECT_EQ(empty.pixelColor(200, 75), QColor(Qt::black));

    QImage frame(40, 30, QImage::Format_RGB32); // 4:3 into a wide box: bars left and right
    frame.fill(Qt::red);
    QSignalSpy arrived(&feed, &FrameFeed::frameArrived);
    feed.offerMade([frame] { return frame; });
    ASSERT_TRUE(arrived.wait(5000));
    // Scaled on the worker to the preview's height, so painting is a plain copy.
    EXPECT_EQ(preview.currentFrame().size(), QSize(200, 150));
    const QImage shown = preview.grab().toImage();
    EXPECT_EQ(shown.pixelColor(200, 75), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(5, 75), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(395, 75), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(200, 2), QColor(Qt::red)); // full height used

    // A preview of a camera that is not open stays black.
    FramePreview unknown(nullptr);
    unknown.resize(40, 30);
    EXPECT_EQ(unknown.grab().toImage().pixelColor(20, 15), QColor(Qt::black));
}

TEST(FrameFeed, ConvertsOffTheUiThreadAndKeepsOnlyTheNewestFrame)
{
    FrameFeed feed;
    QList<qint64> delivered;
    QObject::connect(&feed, &FrameFeed::frameArrived, [&] { delivered.append(FrameFeed::numberOf(feed.latest())); });

    // The first conversion is held up while 30 more frames come in, as when the device
    // delivers faster than frames are converted.
    QSemaphore gate, holding;
    std::atomic<int> onUiThread{0};
    std::atomic<int> converted{0};
    const auto make = [&](bool hold) {
        return [&, hold] {
            if (QThread::currentThread() == qApp->thread())
                ++onUiThread;
            if (hold) {
                holding.release();
                gate.acquire();
            }
            ++converted;
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::green);
            return image;
        };
    };
    feed.offerMade(make(true), 1);
    ASSERT_TRUE(holding.tryAcquire(1, 5000));
    for (int n = 2; n <= 31; ++n)
        feed.offerMade(make(false), n);
    gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delivered.isEmpty() && delivered.last() == 31; }, 5000))
        << delivered.size();
    QTest::qWait(50);
    EXPECT_EQ(onUiThread, 0);
    // The held frame, then straight to the newest: the 29 between were never converted (and
    // the held one may have been replaced before the UI thread took it).
    EXPECT_EQ(converted, 2);
    for (qint64 n : delivered)
        EXPECT_TRUE(n == 1 || n == 31) << n;
    EXPECT_GT(FrameFeed::arrivalOf(feed.latest()), 0);

    // Closed: nothing more arrives.
    feed.close();
    feed.offerMade(make(false), 32);
    QTest::qWait(50);
    EXPECT_EQ(delivered.last(), 31);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
