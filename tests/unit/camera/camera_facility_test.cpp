// The camera facility over a plugin: descriptors and settings passed through, every failure
// turned into CameraError, notices only to listeners of their own camera, and the end of a
// camera's notices when it is released.

#include "facilities/camera_facility.h"

#include "fake_camera_plugin.h"
#include "qcoro_test.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <memory>

// GoogleTest finds PrintTo by argument-dependent lookup, so it must live in the namespace of
// QString, which these macros open when Qt is built with one. Failed comparisons then show
// readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace velmora;
using velmora::test::FakeCameraPlugin;
using velmora::test::runTask;
using velmora::test::spinEventLoop;
using velmora::test::tryRunTask;
using Op = FakeCameraPlugin::Op;
using namespace std::chrono_literals;

namespace {

// Runs `task` and gives the CameraError it threw; fails the test when it threw nothing else.
template<typename T>
CameraError cameraErrorOf(QCoro::Task<T> task)
{
    // A timeout is thrown by tryRunTask itself, outside the try block, so it reaches the test as
    // TaskTimedOut and is not reported as a wrong exception type.
    auto outcome = tryRunTask(std::move(task));
    try {
        // Without an error nothing is thrown, and control falls past the handlers to the "did not
        // fail" report.
        if (outcome.error)
            std::rethrow_exception(outcome.error);
    } catch (const CameraError &e) {
        return e;
    } catch (...) {
        ADD_FAILURE() << "threw something other than CameraError";
        // ADD_FAILURE does not leave the function, and the ASSERT macros cannot be used where a
        // value is returned, so an empty error goes back and the caller's own comparisons still
        // run.
        return CameraError({}, {});
    }
    ADD_FAILURE() << "did not fail";
    return CameraError({}, {});
}

// Takes a camera through list, create and init, and gives its id. `index` must be within the
// listed cameras. The ready notice sent by init may still be queued on return, so tests that care
// about notices run the event loop first.
int openCamera(CameraFacility &facility, int index = 0, CaptureSettings settings = {})
{
    const auto cameras = runTask(facility.listCameras());
    const int id = runTask(facility.createCamera(cameras.at(index), settings));
    runTask(facility.initCamera(id));
    return id;
}

TEST(CameraFacility, ListsNoCamerasAsAnEmptyListAndDescriptorsInOrder)
{
    FakeCameraPlugin plugin(0);
    CameraFacility facility(&plugin);
    // An empty list is a valid answer here and not a failure; runTask would rethrow an error.
    EXPECT_TRUE(runTask(facility.listCameras()).isEmpty());

    // The cameras change after the facility was built, so the second listing must reflect the
    // plugin's present state. The edits below have to follow this call, because it rebuilds the
    // device list.
    plugin.setCameraCount(2);
    plugin.devices[1].lens = plugins::CameraLens::front;
    plugin.devices[1].sensorOrientation = 90;
    const auto cameras = runTask(facility.listCameras());
    // Stops the test here on a wrong size, since the lines below index into the list.
    ASSERT_EQ(cameras.size(), 2);
    EXPECT_EQ(cameras[0], (CameraDescriptor{QStringLiteral("fake-camera-0"), CameraLensDirection::external, 0}));
    EXPECT_EQ(cameras[1], (CameraDescriptor{QStringLiteral("fake-camera-1"), CameraLensDirection::front, 90}));
}

TEST(CameraFacility, CreatesTheDescribedDeviceAtTheLevelsPosition)
{
    FakeCameraPlugin plugin(2);
    CameraFacility facility(&plugin);
    const auto cameras = runTask(facility.listCameras());
    CaptureSettings settings;
    settings.resolution = ResolutionLevel::veryHigh;
    // Uses the second camera, so a facility that took the first one regardless would be noticed.
    const int id = runTask(facility.createCamera(cameras[1], settings));
    EXPECT_GT(id, 0);
    EXPECT_EQ(plugin.deviceOfCamera.value(id), QStringLiteral("fake-camera-1"));
    // The plugin receives the level as its position in ascending order: low 0, medium 1, high 2,
    // veryHigh 3.
    EXPECT_EQ(plugin.levelOfCamera.value(id), 3);
}

TEST(CameraFacility, QualifiedNamesOfTheLevelsInAscendingOrder)
{
    QStringList names;
    for (ResolutionLevel level : kResolutionLevels)
        names << qualifiedName(level);
    // Compares the whole list, so a missing, added or reordered level fails as well as a changed
    // name.
    EXPECT_EQ(names, (QStringList{"ResolutionLevel.low", "ResolutionLevel.medium", "ResolutionLevel.high",
                                  "ResolutionLevel.veryHigh", "ResolutionLevel.ultraHigh", "ResolutionLevel.max"}));
}

TEST(CameraFacility, EveryFailureBecomesCameraError)
{
    FakeCameraPlugin plugin(1);
    CameraFacility facility(&plugin);

    struct Case {
        const char *name;
        Op op;
    };
    // One round for each Op of the fake, with texts made from the case name, so an error left over
    // from another round could not pass.
    for (const Case &c : {Case{"list", Op::list}, Case{"create", Op::create}, Case{"init", Op::init},
                          Case{"capture", Op::capture}, Case{"dispose", Op::dispose}}) {
        SCOPED_TRACE(c.name);
        // Planned before the preparing calls below. That works because a failure is stored per
        // operation: with capture planned, the list, create and init inside openCamera still
        // succeed.
        plugin.failNext(c.op, QStringLiteral("code-%1").arg(c.name), QStringLiteral("why %1").arg(c.name));
        // Only a placeholder to assign to; each case of the switch replaces it.
        CameraError error({}, {});
        switch (c.op) {
        case Op::list:
            error = cameraErrorOf(facility.listCameras());
            break;
        case Op::create:
            error = cameraErrorOf(facility.createCamera({QStringLiteral("fake-camera-0")}, {}));
            break;
        case Op::init:
            // The inner runTask finishes the create first, so the planned failure meets a camera
            // that is open.
            error = cameraErrorOf(
                facility.initCamera(runTask(facility.createCamera({QStringLiteral("fake-camera-0")}, {}))));
            break;
        case Op::capture:
            error = cameraErrorOf(facility.capturePicture(openCamera(facility)));
            break;
        case Op::dispose:
            // The fake throws before it removes the id, so this camera stays open in the plugin;
            // the test ends without needing it closed.
            error = cameraErrorOf(facility.releaseCamera(openCamera(facility)));
            break;
        }
        EXPECT_EQ(error.code(), QStringLiteral("code-%1").arg(c.name));
        EXPECT_EQ(error.description(), QStringLiteral("why %1").arg(c.name));
        // The text joins both parts, for example "code-list: why list".
        EXPECT_EQ(error.text(), QStringLiteral("code-%1: why %1").arg(c.name));
    }

    // A plain runtime error of the plugin is a camera error too.
    plugin.failNextWith(Op::list, std::make_exception_ptr(std::runtime_error("disk on fire")));
    // An exception without a code of its own gets the general code, and its what() text becomes
    // the description.
    const CameraError wrapped = cameraErrorOf(facility.listCameras());
    EXPECT_EQ(wrapped.code(), QStringLiteral("cameraFailure"));
    EXPECT_EQ(wrapped.description(), QStringLiteral("disk on fire"));

    // An unknown device and an unknown id fail as camera errors, not crashes.
    EXPECT_EQ(cameraErrorOf(facility.createCamera({QStringLiteral("unplugged")}, {})).code(),
              QStringLiteral("cameraNotFound"));
    // No camera was created with this id. The expected code is the one the fake throws when
    // openCameras lacks the id.
    EXPECT_EQ(cameraErrorOf(facility.releaseCamera(4711)).code(), QStringLiteral("unknownCamera"));
}

TEST(CameraFacility, WithoutAPluginEveryOperationFailsAsUnavailable)
{
    CameraFacility facility(nullptr);
    // The absence of a plugin shows when an operation is used, as an error the caller can handle;
    // building the facility does not fail.
    EXPECT_EQ(cameraErrorOf(facility.listCameras()).code(), QStringLiteral("cameraUnavailable"));
    EXPECT_EQ(cameraErrorOf(facility.createCamera({}, {})).code(), QStringLiteral("cameraUnavailable"));
    EXPECT_EQ(cameraErrorOf(facility.capturePicture(1)).code(), QStringLiteral("cameraUnavailable"));
    // A widget is expected even without a plugin. No parent is passed, so the test owns it and the
    // unique_ptr deletes it.
    std::unique_ptr<QWidget> preview(facility.previewView(1));
    EXPECT_NE(preview, nullptr);
}

TEST(CameraFacility, NoticesReachOnlyTheListenersOfTheirCamera)
{
    FakeCameraPlugin plugin(2);
    CameraFacility facility(&plugin);
    const int first = openCamera(facility, 0);
    const int second = openCamera(facility, 1);
    // With equal ids the checks below could not tell the two cameras apart.
    ASSERT_NE(first, second);
    spinEventLoop(20ms); // the ready notices of opening them

    QStringList heard;
    // The subscription that listen() returns is dropped here, yet the notices are expected below:
    // letting it go does not end the listening.
    facility.faultEvents(first).listen(
        [&](const FaultNotice &n) { heard << QStringLiteral("fault A %1 %2").arg(n.cameraId).arg(n.description); });
    facility.faultEvents(second).listen(
        [&](const FaultNotice &n) { heard << QStringLiteral("fault B %1 %2").arg(n.cameraId).arg(n.description); });
    facility.closingEvents(first).listen(
        [&](const ClosingNotice &n) { heard << QStringLiteral("closing A %1").arg(n.cameraId); });
    facility.readyEvents(second).listen([&](const ReadyNotice &n) {
        heard << QStringLiteral("ready B %1 %2x%3").arg(n.cameraId).arg(n.previewWidth).arg(n.previewHeight);
    });

    // Seven notices are sent and four are expected. Closing of the second camera and ready of the
    // first have no listener, and 4711 is no camera at all.
    plugin.sendFault(second, QStringLiteral("unplugged"));
    plugin.sendClosing(first);
    plugin.sendClosing(second);
    plugin.sendReady(first, 1, 1);
    plugin.sendReady(second, 800, 600);
    plugin.sendFault(first, QStringLiteral("overheated"));
    plugin.sendFault(4711, QStringLiteral("nobody's"));
    spinEventLoop(50ms);

    // The order counts too: notices of different kinds and cameras arrive in the order in which
    // they were sent.
    EXPECT_EQ(heard,
              (QStringList{QStringLiteral("fault B %1 unplugged").arg(second),
                           QStringLiteral("closing A %1").arg(first), QStringLiteral("ready B %1 800x600").arg(second),
                           QStringLiteral("fault A %1 overheated").arg(first)}));
}

TEST(CameraFacility, NoticesArriveFromTheEventLoopNotFromInsideThePlugin)
{
    FakeCameraPlugin plugin(1);
    CameraFacility facility(&plugin);
    const int id = openCamera(facility);
    int faults = 0;
    facility.faultEvents(id).listen([&](const FaultNotice &) { ++faults; });
    plugin.sendFault(id, QStringLiteral("x"));
    // A listener that calls back into the plugin must not run inside the plugin's own call.
    EXPECT_EQ(faults, 0);
    // The queued notice is delivered here, once the plugin's call has long returned.
    spinEventLoop(20ms);
    EXPECT_EQ(faults, 1);
}

TEST(CameraFacility, FirstReadyNoticeIsCaughtWhenSentBeforeTheWaitBegins)
{
    FakeCameraPlugin plugin(1);
    // Differs from the fake's default of 640 by 480, so the sizes checked below must come from
    // this notice.
    plugin.previewSize = QSizeF(1280, 720);
    CameraFacility facility(&plugin);
    const auto cameras = runTask(facility.listCameras());
    const int id = runTask(facility.createCamera(cameras[0], {}));

    // The order the home screen uses: listen, start (which sends the notice), then wait.
    auto ready = facility.readyEvents(id).first();
    runTask(facility.initCamera(id));
    // Delivers the notice while nobody awaits `ready` yet; the task has to keep its value until
    // runTask asks for it.
    spinEventLoop(20ms);
    const ReadyNotice notice = runTask(std::move(ready));
    EXPECT_EQ(notice.cameraId, id);
    EXPECT_EQ(notice.previewWidth, 1280);
    EXPECT_EQ(notice.previewHeight, 720);
}

TEST(CameraFacility, FirstFailsWhenTheCameraIsReleasedBeforeAnyNotice)
{
    FakeCameraPlugin plugin(1);
    // Otherwise the ready notice sent during opening could still be queued and would satisfy
    // first(), and the release would have no wait to end.
    plugin.sendReadyOnInit = false;
    CameraFacility facility(&plugin);
    const int id = openCamera(facility);

    // The wait is open before the release starts, so the release itself has to end it.
    auto ready = facility.readyEvents(id).first();
    runTask(facility.releaseCamera(id));
    // The wait ends with an error the caller can recognise, well before runTask's time limit would
    // strike.
    EXPECT_EQ(cameraErrorOf(std::move(ready)).code(), QStringLiteral("cameraReleased"));
    // Asking after the release fails at once instead of waiting forever.
    EXPECT_EQ(cameraErrorOf(facility.closingEvents(id).first()).code(), QStringLiteral("cameraReleased"));
}

TEST(CameraFacility, NoNoticeOfAReleasedCameraIsDelivered)
{
    FakeCameraPlugin plugin(1);
    CameraFacility facility(&plugin);
    const int id = openCamera(facility);
    int faults = 0;
    // The subscription is kept this time, to see that the release ends it without a cancel().
    auto subscription = facility.faultEvents(id).listen([&](const FaultNotice &) { ++faults; });
    EXPECT_TRUE(subscription.isActive());

    // Sent just before the release, still queued when the release completes.
    plugin.sendFault(id, QStringLiteral("late"));
    runTask(facility.releaseCamera(id));
    // Gives the queued notice its chance to arrive; without this the zero below would prove
    // nothing.
    spinEventLoop(20ms);
    EXPECT_EQ(faults, 0);
    EXPECT_FALSE(subscription.isActive());
    subscription.cancel(); // harmless after the end
}

TEST(CameraFacility, AnIdGivenAgainAfterItsReleaseIsANewCamera)
{
    FakeCameraPlugin plugin(1);
    // Each opening finds no other camera open, so the fake hands out id 1 every time.
    plugin.reuseIds = true;
    CameraFacility facility(&plugin);
    // A desk opens a camera for every picture, all day.
    int id = 0;
    for (int opening = 0; opening < 3; ++opening) {
        id = openCamera(facility);
        // Lets the ready notice of this opening arrive before its release, so that none is left
        // over for the next one.
        spinEventLoop(20ms);
        runTask(facility.releaseCamera(id));
    }
    const auto cameras = runTask(facility.listCameras());
    // Makes sure the id really is the released one; with a fresh id the rest would not test reuse.
    ASSERT_EQ(runTask(facility.createCamera(cameras.at(0), {})), id);

    // The earlier releases of this id must leave no trace: first() has to wait for the new camera
    // and not fail with "cameraReleased".
    auto ready = facility.readyEvents(id).first();
    int faults = 0;
    facility.faultEvents(id).listen([&](const FaultNotice &) { ++faults; });
    runTask(facility.initCamera(id));
    plugin.sendFault(id, QStringLiteral("unplugged"));
    spinEventLoop(20ms);
    EXPECT_EQ(runTask(std::move(ready)).cameraId, id);
    // Exactly one: the new listener is told, and told once, although the id was opened three times
    // before.
    EXPECT_EQ(faults, 1);
}

TEST(CameraFacility, CancelledListenersHearNothingAndMayCancelWhileBeingTold)
{
    FakeCameraPlugin plugin(1);
    CameraFacility facility(&plugin);
    const int id = openCamera(facility);

    int cancelledHeard = 0;
    int selfCancellingHeard = 0;
    int othersHeard = 0;
    auto cancelled = facility.faultEvents(id).listen([&](const FaultNotice &) { ++cancelledHeard; });
    // The callback needs its own subscription, which exists only after listen() returns. It
    // therefore captures a shared holder that is filled by the assignment.
    auto selfCancelling = std::make_shared<CameraSubscription>();
    *selfCancelling = facility.faultEvents(id).listen([&, selfCancelling](const FaultNotice &) {
        ++selfCancellingHeard;
        selfCancelling->cancel();
    });
    // Registered after the listener that cancels itself, so it would show if that cancelling made
    // the delivery skip the next one.
    facility.faultEvents(id).listen([&](const FaultNotice &) { ++othersHeard; });
    cancelled.cancel();
    // Cancelling twice is allowed and changes nothing.
    cancelled.cancel();
    EXPECT_FALSE(cancelled.isActive());

    // Of the two faults the cancelled listener hears none, the self-cancelling one hears "one" and
    // is gone before "two", and the last hears both.
    plugin.sendFault(id, QStringLiteral("one"));
    plugin.sendFault(id, QStringLiteral("two"));
    spinEventLoop(20ms);
    EXPECT_EQ(cancelledHeard, 0);
    EXPECT_EQ(selfCancellingHeard, 1);
    EXPECT_EQ(othersHeard, 2);
}

TEST(CameraFacility, PreviewAndPictureComeFromThePlugin)
{
    FakeCameraPlugin plugin(1);
    CameraFacility facility(&plugin);
    const int id = openCamera(facility);
    std::unique_ptr<QWidget> preview(facility.previewView(id));
    ASSERT_NE(preview, nullptr);
    // The fake sets this property in createPreview, which proves that the widget is the plugin's
    // and belongs to the right camera.
    EXPECT_EQ(preview->property("cameraId").toInt(), id);

    const QString path = runTask(facility.capturePicture(id));
    // Reads the file back: a missing or unreadable picture gives a null image, whose size is 0 by
    // 0, so this checks the JPEG as well as the path. The plugin must still be alive, since its
    // temporary folder goes with it.
    EXPECT_TRUE(QImage(path).size() == QSize(640, 480)) << path.toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    // The tests create widgets and run event loops, which need an application object first, hence
    // a main of its own in place of GoogleTest's.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Kept in a variable so that the events below can be processed before the process ends with
    // this result.
    const int result = RUN_ALL_TESTS();
    // Waits that ended with the last test resume from the event loop; let them finish.
    QCoreApplication::processEvents();
    return result;
}
