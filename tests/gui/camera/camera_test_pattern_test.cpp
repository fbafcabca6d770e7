// The camera plugin with its test-pattern camera, driven through the camera facility exactly
// as the home screen drives it: list, create, listen, start, ready notice, live preview,
// picture, release; and that again, three times in a row.

#include "facilities/camera_facility.h"
#include "frame_preview.h"
#include "qt_camera_plugin.h"
#include "test_pattern_session.h"

#include "qcoro_test.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace velmora;
using velmora::camera::FramePreview;
using velmora::camera::QtCameraPlugin;
using velmora::test::runTask;
using velmora::test::spinEventLoop;
using velmora::test::tryRunTask;
using namespace std::chrono_literals;

namespace {

QtCameraPlugin::Options testPatternOnly(const QTemporaryDir &pictures)
{
    QtCameraPlugin::Options options;
    options.testPattern = true;
    options.systemCameras = false;
    options.pictureFolder = pictures.filePath(QStringLiteral("pictures"));
    return options;
}

// How many distinct colours a coarse sample of the image has: a blank frame has one.
int colourCount(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += std::max(1, image.height() / 20))
        for (int x = 0; x < image.width(); x += std::max(1, image.width() / 20))
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

struct Opened {
    int id;
    ReadyNotice ready;
};

// The home screen's order: create, listen to faults and closing, take the first ready notice,
// start, wait for that notice.
Opened open(CameraFacility &facility, const CameraDescriptor &camera, ResolutionLevel level, QStringList *faults)
{
    CaptureSettings settings;
    settings.resolution = level;
    const int id = runTask(facility.createCamera(camera, settings));
    facility.faultEvents(id).listen([faults](const FaultNotice &n) { *faults << n.description; });
    facility.closingEvents(id).listen([faults](const ClosingNotice &) { *faults << QStringLiteral("closing"); });
    auto ready = facility.readyEvents(id).first();
    runTask(facility.initCamera(id));
    return {id, runTask(std::move(ready))};
}

TEST(CameraTestPattern, ListedOnlyWhenSwitchedOn)
{
    QTemporaryDir dir;
    QtCameraPlugin::Options options = testPatternOnly(dir);
    QtCameraPlugin on(options);
    options.testPattern = false;
    QtCameraPlugin off(options);
    CameraFacility withPattern(&on);
    CameraFacility withoutPattern(&off);

    const auto cameras = runTask(withPattern.listCameras());
    ASSERT_EQ(cameras.size(), 1);
    EXPECT_EQ(cameras[0].name, QLatin1String(camera::kTestPatternName));
    EXPECT_TRUE(runTask(withoutPattern.listCameras()).isEmpty());
}

TEST(CameraTestPattern, MachineWithoutCameraListsNothingAndDoesNotFail)
{
    // The real device list of this machine (the build machines have no camera).
    QTemporaryDir dir;
    QtCameraPlugin::Options options;
    options.testPattern = false;
    options.pictureFolder = dir.path();
    QtCameraPlugin plugin(options);
    CameraFacility facility(&plugin);
    const auto outcome = tryRunTask(facility.listCameras());
    ASSERT_TRUE(outcome.ok());
    for (const CameraDescriptor &camera : *outcome.value)
        EXPECT_NE(camera.name, QLatin1String(camera::kTestPatternName));
}

TEST(CameraTestPattern, RunsTheWholePathAndWritesAJpegThatOutlivesTheCamera)
{
    // The usual umask would leave a new file readable by everybody.
    const mode_t umaskBefore = ::umask(022);
    QTemporaryDir dir;
    QtCameraPlugin plugin(testPatternOnly(dir));
    CameraFacility facility(&plugin);
    const auto cameras = runTask(facility.listCameras());
    ASSERT_EQ(cameras.size(), 1);

    QStringList faults;
    const Opened opened = open(facility, cameras[0], ResolutionLevel::medium, &faults);
    EXPECT_GT(opened.id, 0);
    EXPECT_EQ(opened.ready.cameraId, opened.id);
    EXPECT_EQ(opened.ready.previewWidth, 640);
    EXPECT_EQ(opened.ready.previewHeight, 480);

    // The preview draws live frames, and they move.
    std::unique_ptr<QWidget> view(facility.previewView(opened.id));
    auto *preview = qobject_cast<FramePreview *>(view.get());
    ASSERT_NE(preview, nullptr);
    view->resize(320, 240);
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview->currentFrame().isNull(); }, 5000));
    const QImage before = preview->currentFrame();
    // Scaled to the preview's size before it reaches the UI thread.
    EXPECT_EQ(before.size(), (QSizeF(320, 240) * preview->devicePixelRatioF()).toSize());
    EXPECT_GT(colourCount(view->grab().toImage()), 5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview->currentFrame() != before; }, 5000))
        << "the picture does not move";

    const QString path = runTask(facility.capturePicture(opened.id));
    EXPECT_TRUE(path.startsWith(dir.filePath(QStringLiteral("pictures")))) << path.toStdString();
    // Pictures show patients: nobody but the owner reads the folder.
    const QFile::Permissions folder = QFileInfo(dir.filePath(QStringLiteral("pictures"))).permissions();
    EXPECT_FALSE(folder & (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    EXPECT_FALSE(QFileInfo(path).permissions()
                 & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
    runTask(facility.releaseCamera(opened.id));

    // A real JPEG whatever the name says, readable by an image view, after the release.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(3).startsWith("\xFF\xD8\xFF"));
    file.close();
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage picture = reader.read();
    EXPECT_EQ(picture.size(), QSize(640, 480));
    EXPECT_GT(colourCount(picture), 5);
    QLabel label;
    label.setPixmap(QPixmap(path));
    EXPECT_FALSE(label.pixmap().isNull());

    // After the release: the preview goes blank, the id is unknown and no notice follows.
    spinEventLoop(100ms);
    EXPECT_EQ(runTask([&]() -> QCoro::Task<QString> {
                  try {
                      co_await facility.capturePicture(opened.id);
                  } catch (const CameraError &e) {
                      co_return e.code();
                  }
                  co_return QString();
              }()),
              QStringLiteral("unknownCamera"));
    EXPECT_TRUE(faults.isEmpty()) << faults.join(", ").toStdString();

    // A second desk of the same user started meanwhile leaves it alone: it may be on this
    // desk's screen.
    {
        QtCameraPlugin secondDesk(testPatternOnly(dir));
    }
    EXPECT_TRUE(QFile::exists(path));
    ::umask(umaskBefore);
}

// Several desks of one user share the picture folder. Each deletes the pictures it made when
// it ends, and at its start those that desks which have gone left behind (a crash, a power
// cut), never those of a desk that runs.
TEST(CameraTestPattern, EachDeskDeletesOnlyItsOwnPicturesAndThoseOfDesksGone)
{
    QTemporaryDir dir;
    const QtCameraPlugin::Options options = testPatternOnly(dir);
    auto running = std::make_unique<QtCameraPlugin>(options);
    auto facility = std::make_unique<CameraFacility>(running.get());
    const auto cameras = runTask(facility->listCameras());
    ASSERT_EQ(cameras.size(), 1);
    QStringList faults;
    const Opened opened = open(*facility, cameras[0], ResolutionLevel::low, &faults);
    const QString onScreen = runTask(facility->capturePicture(opened.id));
    runTask(facility->releaseCamera(opened.id));
    EXPECT_TRUE(QFileInfo(onScreen).fileName().startsWith(QStringLiteral("CAP_") + running->pictureMark() + u'_'));

    const QDir folder(options.pictureFolder);
    const auto leave = [&](const QString &name, const QByteArray &lock = {}) {
        QFile picture(folder.filePath(name));
        EXPECT_TRUE(picture.open(QIODevice::WriteOnly));
        picture.write("\xFF\xD8\xFF");
        if (!lock.isNull()) {
            QFile lockFile(folder.filePath(QStringLiteral(".desk-%1.lock").arg(name.mid(4, 16))));
            EXPECT_TRUE(lockFile.open(QIODevice::WriteOnly));
            lockFile.write(lock);
        }
        return folder.filePath(name);
    };
    // A desk that crashed: its lock names a process that has ended.
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted(5000));
    const qint64 endedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished(5000));
    const QString crashed = leave(QStringLiteral("CAP_00000000000000a1_20260311_140309_001.jpg"),
                                  QByteArray::number(endedPid) + "\nvelmora\n" + QSysInfo::machineHostName().toUtf8()
                                      + "\n");
    // A desk cut off before its lock reached the disk, and a picture of an earlier version.
    const QString unlocked = leave(QStringLiteral("CAP_00000000000000b2_20260311_140310_002.jpg"));
    const QString unmarked = leave(QStringLiteral("CAP_20260311_140311_003.jpg"));

    auto starting = std::make_unique<QtCameraPlugin>(options);
    EXPECT_TRUE(QFile::exists(onScreen));
    EXPECT_FALSE(QFile::exists(crashed));
    EXPECT_FALSE(QFile::exists(unlocked));
    EXPECT_FALSE(QFile::exists(unmarked));
    EXPECT_EQ(folder.entryList({QStringLiteral(".desk-*.lock")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral(".desk-%1.lock").arg(running->pictureMark())});

    // The desk that took it ends: its picture and its lock go with it.
    facility.reset();
    starting.reset();
    running.reset();
    EXPECT_FALSE(QFile::exists(onScreen));
    EXPECT_TRUE(folder.entryList(QDir::Files | QDir::Hidden).isEmpty())
        << folder.entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();
    EXPECT_TRUE(faults.isEmpty());
}

// Runs `task` and gives the code of the CameraError it threw, or "" when it did not throw one.
template<typename T>
QString errorCode(QCoro::Task<T> task)
{
    auto outcome = tryRunTask(std::move(task));
    try {
        if (outcome.error)
            std::rethrow_exception(outcome.error);
    } catch (const CameraError &e) {
        return e.code();
    } catch (...) {
    }
    return {};
}

TEST(CameraTestPattern, MisuseFailsAsCameraErrors)
{
    QTemporaryDir dir;
    QtCameraPlugin plugin(testPatternOnly(dir));
    CameraFacility facility(&plugin);
    const auto cameras = runTask(facility.listCameras());
    ASSERT_EQ(cameras.size(), 1);

    EXPECT_EQ(errorCode(facility.createCamera({QStringLiteral("no-such-camera")}, {})),
              QStringLiteral("cameraNotFound"));
    const int id = runTask(facility.createCamera(cameras[0], {}));
    EXPECT_EQ(errorCode(facility.capturePicture(id)), QStringLiteral("cameraNotRunning"));
    EXPECT_EQ(errorCode(facility.initCamera(id + 100)), QStringLiteral("unknownCamera"));
    EXPECT_EQ(errorCode(facility.releaseCamera(id + 100)), QStringLiteral("unknownCamera"));
    runTask(facility.releaseCamera(id));
    EXPECT_EQ(errorCode(facility.releaseCamera(id)), QStringLiteral("unknownCamera"));
    EXPECT_EQ(errorCode(facility.initCamera(id)), QStringLiteral("unknownCamera"));
    // A picture folder that cannot be made fails the capture, not the process.
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QtCameraPlugin::Options options = testPatternOnly(dir);
    options.pictureFolder = dir.filePath(QStringLiteral("blocked/pictures"));
    QtCameraPlugin blocked(options);
    CameraFacility blockedFacility(&blocked);
    const int other = runTask(blockedFacility.createCamera(cameras[0], {}));
    runTask(blockedFacility.initCamera(other));
    EXPECT_EQ(errorCode(blockedFacility.capturePicture(other)), QStringLiteral("saveFailed"));
}

TEST(CameraTestPattern, ThreePicturesInARowEachWithALivePreview)
{
    QTemporaryDir dir;
    QtCameraPlugin plugin(testPatternOnly(dir));
    CameraFacility facility(&plugin);
    const auto cameras = runTask(facility.listCameras());
    ASSERT_EQ(cameras.size(), 1);

    QStringList paths;
    QStringList faults;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The home screen closes the camera after every picture and opens it again.
        const Opened opened = open(facility, cameras[0], ResolutionLevel::low, &faults);
        std::unique_ptr<QWidget> view(facility.previewView(opened.id));
        view->resize(320, 240);
        view->show();
        spinEventLoop(150ms);
        EXPECT_GT(colourCount(view->grab().toImage()), 5) << "blank preview";

        paths << runTask(facility.capturePicture(opened.id));
        runTask(facility.releaseCamera(opened.id));
        const QImage picture(paths.last());
        EXPECT_EQ(picture.size(), QSize(320, 240));
        EXPECT_GT(colourCount(picture), 5);
    }
    paths.removeDuplicates();
    EXPECT_EQ(paths.size(), 3);
    EXPECT_TRUE(faults.isEmpty());
}

TEST(CameraTestPattern, EachLevelOpensAtItsOwnSizeAscending)
{
    QTemporaryDir dir;
    QtCameraPlugin plugin(testPatternOnly(dir));
    CameraFacility facility(&plugin);
    const auto cameras = runTask(facility.listCameras());
    ASSERT_EQ(cameras.size(), 1);
    QStringList faults;
    double lastArea = 0;
    for (ResolutionLevel level : kResolutionLevels) {
        SCOPED_TRACE(qualifiedName(level).toStdString());
        const Opened opened = open(facility, cameras[0], level, &faults);
        const double area = opened.ready.previewWidth * opened.ready.previewHeight;
        EXPECT_GT(area, lastArea);
        lastArea = area;
        runTask(facility.releaseCamera(opened.id));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Waits that ended with the last test resume from the event loop; let them finish.
    QCoreApplication::processEvents();
    return result;
}
