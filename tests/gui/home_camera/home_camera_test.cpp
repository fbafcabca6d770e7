// The home screen's camera control, driven through its buttons: listing, opening, switching,
// changing the level, taking pictures, and what faults, closing notices and failing cameras do.

#include "facilities/alert_dialog_facility.h"
#include "facilities/camera_facility.h"
#include "navigation/navigator.h"
#include "screens/home/home_screen.h"
#include "desk/settings_store.h"
#include "widgets/snack_bar.h"
#include "frame_preview.h"
#include "qt_camera_plugin.h"

#include "fake_camera_plugin.h"
#include "memory_secure_storage.h"

#include <velmora/plugins/secure_storage_plugin.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <map>

// GoogleTest finds PrintTo by the namespace of its argument, so this one has to stand in Qt's,
// which these macros open if Qt was built with one. Failed comparisons then print the text itself.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace velmora::test {
namespace {

// Settings already stored, so that the screen starts without opening the settings screen.
class StoredSettings : public MemorySecureStorage {
public:
    StoredSettings()
    {
        // Filled in the constructor, so the values are there before the harness builds its
        // SettingsStore over this storage.
        values = {{QStringLiteral("hospcode"), QStringLiteral("10670")},
                  {QStringLiteral("hospname"), QStringLiteral("โรงพยาบาลทดสอบ")},
                  {QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                  {QStringLiteral("port"), QStringLiteral("1")},
                  {QStringLiteral("userName"), QStringLiteral("u")},
                  {QStringLiteral("password"), QStringLiteral("p")},
                  {QStringLiteral("databaseName"), QStringLiteral("d")}};
    }
};

// The real home screen on a real screen stack, over a camera facility of the caller's plugin.
class HomeHarness {
public:
    // The tests declare the plugin before the harness, so it is destroyed after the facility that
    // points to it.
    explicit HomeHarness(plugins::CameraPlugin *plugin) : cameraFacility(plugin) {}

    // The order of these members matters: the navigator takes the address of the window and the
    // store that of the storage, so each must come after what it points to.
    QStackedWidget window;
    Navigator navigator{&window};
    AlertDialogFacility alerts;
    StoredSettings storage;
    SettingsStore store{&storage};
    CameraFacility cameraFacility;
    // Stays null unless a test sets it, which must happen before start() copies it into the
    // dependencies.
    CameraChoiceStore *cameraChoice = nullptr;
    // Null until start(). A test that deletes the screen sets it to null again and may not call
    // state(), find() or text() afterwards.
    HomeScreen *home = nullptr;

    // Hands the screen its dependencies, makes it the root of the stack and shows the window;
    // without the last step isVisible() would be false for every control.
    void start()
    {
        HomeScreenDependencies deps;
        deps.cameraChoice = cameraChoice;
        deps.settingsStore = &store;
        deps.alerts = &alerts;
        deps.cameraFacility = &cameraFacility;
        deps.navigator = &navigator;
        home = new HomeScreen(deps);
        navigator.setRoot(home);
        window.resize(1300, 750);
        window.show();
    }

    HomeScreenState *state() const { return home->state(); }
    // Searches below the home screen by object name and returns null if there is no such child of
    // type T. Tests use the null result to show that the preview widget is gone, not just hidden.
    template<typename T = QWidget>
    T *find(const char *name) const
    {
        return home->findChild<T *>(QString::fromLatin1(name));
    }
    QString text(const char *labelName) const { return find<QLabel>(labelName)->text(); }
};

using Op = FakeCameraPlugin::Op;

// Keeps the event loop running until the condition holds, for at most 5 seconds, and returns false
// on a timeout. Callers put it in an ASSERT so that a test does not go on from a state it never
// reached.
bool waitFor(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, 5000);
}

// Drives the screen through its buttons and reads the outcome from two places: the screen's state
// and `plugin.calls`, the ordered log of what the plugin was asked to do.
class HomeCamera : public ::testing::Test {
protected:
    FakeCameraPlugin plugin{0};
    HomeHarness h{&plugin};

    // Checks that the operator could press the button, since a click on a disabled one would do
    // nothing and only show up later as a timeout. A failed ASSERT here leaves this helper, not
    // the test that called it.
    void click(const char *name)
    {
        auto *button = h.find<QPushButton>(name);
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isVisible()) << name;
        ASSERT_TRUE(button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Emits the signal of an operator's choice without moving the list itself, so a test can see
    // whether the list follows the state. The level's number is its index: veryHigh is 3, max is
    // 5.
    void chooseLevel(ResolutionLevel level) { emit h.find<QComboBox>("resolutionSelector")->activated(int(level)); }

    // Starts the screen over `cameras` fake cameras and waits for its first enumeration.
    void startWith(int cameras)
    {
        // Set before the screen starts, so that its first enumeration finds these cameras.
        plugin.setCameraCount(cameras);
        h.start();
        // The log is waited for as well as the size: with 0 cameras an empty list would match
        // before any enumeration had run.
        ASSERT_TRUE(waitFor([&] { return plugin.calls.contains(QStringLiteral("list")); }));
        ASSERT_TRUE(waitFor([&] { return h.state()->cameras.size() == cameras; }));
    }
    // Expects a closed camera, since the same button closes an open one. It ends by clearing the
    // log, so tests compare only the calls made after the opening.
    void openCamera()
    {
        click("cameraToggleButton");
        ASSERT_TRUE(waitFor([&] { return h.state()->cameraInitialized; }));
        plugin.calls.clear();
    }
    HomeScreenState *s() const { return h.state(); }
    QStringList shownMessages;
    // Call it after the start, because the messenger belongs to the screen's state. Messages shown
    // earlier are not in the list.
    void recordMessages()
    {
        QObject::connect(s()->scaffoldMessengerKey.currentState(), &ScaffoldMessenger::snackBarShown,
                         [this](const QString &text) { shownMessages << text; });
    }
};

TEST_F(HomeCamera, NoCameraOffersOnlyTheRecheckWhichEnumeratesAgain)
{
    startWith(0);
    EXPECT_TRUE(h.find("recheckCameraButton")->isVisible());
    EXPECT_FALSE(h.find("cameraRow")->isVisible());
    EXPECT_FALSE(h.find("takePictureButton")->isEnabled());

    plugin.setCameraCount(1);
    click("recheckCameraButton");
    ASSERT_TRUE(waitFor([&] { return s()->cameras.size() == 1; }));
    // One enumeration from the start and one from the button.
    EXPECT_EQ(plugin.calls.count(QStringLiteral("list")), 2);
    EXPECT_FALSE(h.find("recheckCameraButton")->isVisible());
    EXPECT_TRUE(h.find("cameraRow")->isVisible());
    EXPECT_FALSE(s()->cameraInitialized); // listing opens nothing
}

TEST_F(HomeCamera, AFailingEnumerationLeavesAnEmptyListAndTheRecheck)
{
    // Makes the start's own enumeration fail; the screen must come up with no cameras all the
    // same.
    plugin.failNext(Op::list);
    startWith(0);
    plugin.setCameraCount(2);
    // Moves the index off 0, so that the failed recheck can be seen to put it back.
    h.state()->setState([&] { s()->cameraIndex = 1; });
    plugin.failNext(Op::list);
    click("recheckCameraButton");
    ASSERT_TRUE(waitFor([&] { return plugin.calls.count(QStringLiteral("list")) == 2; }));
    EXPECT_TRUE(s()->cameras.isEmpty());
    EXPECT_EQ(s()->cameraIndex, 0);
    EXPECT_TRUE(h.find("recheckCameraButton")->isVisible());
}

TEST_F(HomeCamera, OpeningShowsThePreviewAtItsSizeAndClosingReleases)
{
    startWith(1);
    // Set before the opening, which reports this size to the screen.
    plugin.previewSize = QSizeF(640, 480);
    click("cameraToggleButton");
    ASSERT_TRUE(waitFor([&] { return s()->cameraInitialized; }));
    const int id = s()->cameraId;
    EXPECT_EQ(id, plugin.lastCameraId());
    // The log is compared whole: the single "list" is from the start, so opening does not
    // enumerate again, and `create` comes before `init` of the id it returned.
    EXPECT_EQ(plugin.calls,
              (QStringList{"list", QStringLiteral("create fake-camera-0 level 0"), QStringLiteral("init %1").arg(id)}));
    EXPECT_EQ(s()->previewSize, QSizeF(640, 480));
    EXPECT_EQ(h.text("previewSizeLabel"), QStringLiteral("ขนาดภาพ: 640x480"));
    EXPECT_TRUE(h.find("takePictureButton")->isEnabled());
    EXPECT_EQ(h.find<QPushButton>("cameraToggleButton")->text(), QStringLiteral("ปิดกล้อง"));
    // The property ties the preview widget to the opened camera, not just to any camera.
    QWidget *preview = h.find("cameraPreview");
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->property("cameraId").toInt(), id);
    EXPECT_TRUE(preview->isVisible());

    click("cameraToggleButton");
    // Closing takes back all that opening had set: the id returns to -1, the size is empty and the
    // placeholder takes the preview's place.
    ASSERT_TRUE(waitFor([&] { return !s()->cameraInitialized; }));
    EXPECT_EQ(s()->cameraId, -1);
    EXPECT_FALSE(s()->previewSize.has_value());
    EXPECT_TRUE(plugin.openCameras.isEmpty());
    EXPECT_FALSE(h.find("takePictureButton")->isEnabled());
    EXPECT_TRUE(h.find("picturePlaceholder")->isVisible());
}

TEST_F(HomeCamera, SwitchWhileTheSecondIsOpenReleasesItAndOpensTheFirst)
{
    startWith(2);
    click("switchCameraButton"); // closed: selects the second
    ASSERT_TRUE(waitFor([&] { return s()->cameraIndex == 1; }));
    openCamera();
    // Kept to tell the old opening from the new one, as each opening gets an id of its own.
    const int second = s()->cameraId;
    EXPECT_EQ(plugin.deviceOfCamera.value(second), QStringLiteral("fake-camera-1"));

    click("switchCameraButton");
    // cameraInitialized alone is already true before the switch begins, so the wait also needs a
    // changed id.
    ASSERT_TRUE(waitFor([&] { return s()->cameraInitialized && s()->cameraId != second; }));
    EXPECT_EQ(s()->cameraIndex, 0);
    const int first = s()->cameraId;
    EXPECT_EQ(plugin.deviceOfCamera.value(first), QStringLiteral("fake-camera-0"));
    // The order is the point: the open camera is released before the list is read and the next one
    // created, so two are not open at once. The index goes from 1 to 2 mod 2, which is 0.
    EXPECT_EQ(plugin.calls,
              (QStringList{QStringLiteral("dispose %1").arg(second), "list",
                           QStringLiteral("create fake-camera-0 level 0"), QStringLiteral("init %1").arg(first)}));
    EXPECT_EQ(plugin.openCameras, QSet<int>{first});
}

TEST_F(HomeCamera, SwitchWhileClosedOnlyMovesTheSelectionAndEnumerates)
{
    startWith(3);
    plugin.calls.clear();
    click("switchCameraButton");
    // Waits for a log of exactly one "list": a closed camera needs no release, and switching opens
    // none.
    ASSERT_TRUE(waitFor([&] { return plugin.calls == QStringList{"list"}; }));
    EXPECT_EQ(s()->cameraIndex, 1);
    EXPECT_FALSE(s()->cameraInitialized);
    // The next opening takes the selected camera.
    click("cameraToggleButton");
    ASSERT_TRUE(waitFor([&] { return s()->cameraInitialized; }));
    EXPECT_EQ(plugin.deviceOfCamera.value(s()->cameraId), QStringLiteral("fake-camera-1"));
}

TEST_F(HomeCamera, AnUnpluggedCameraBringsTheIndexBackIntoRange)
{
    startWith(3);
    click("switchCameraButton");
    click("switchCameraButton");
    // Two switches from 0 reach 2, the last of three cameras.
    ASSERT_TRUE(waitFor([&] { return s()->cameraIndex == 2; }));
    plugin.setCameraCount(2);
    click("switchCameraButton"); // index 0 of three, then the list of two
    ASSERT_TRUE(waitFor([&] { return s()->cameras.size() == 2; }));
    EXPECT_EQ(s()->cameraIndex, 0);

    // And an index left beyond a shorter list by a direct change wraps by the remainder.
    s()->setState([&] { s()->cameraIndex = 5; });
    click("switchCameraButton"); // 6 mod 2
    // The fifth enumeration: one at the start, three from the switches above and one from this
    // switch.
    ASSERT_TRUE(waitFor([&] { return plugin.calls.count(QStringLiteral("list")) == 5; }));
    EXPECT_EQ(s()->cameraIndex, 0);
}

TEST_F(HomeCamera, ALevelChosenWhileClosedIsUsedByTheNextOpening)
{
    startWith(1);
    plugin.calls.clear();
    chooseLevel(ResolutionLevel::veryHigh);
    EXPECT_EQ(s()->mediaSettings.resolution, ResolutionLevel::veryHigh);
    EXPECT_EQ(h.find<QComboBox>("resolutionSelector")->currentText(), QStringLiteral("ResolutionLevel.veryHigh"));
    // Built from the defaults with only the level changed, so the comparison fails if choosing a
    // level touches another setting.
    CaptureSettings expected;
    expected.resolution = ResolutionLevel::veryHigh;
    EXPECT_EQ(s()->mediaSettings, expected); // the other four stay fixed
    // Gives an unwanted plugin call time to appear before the log is checked for being empty.
    QTest::qWait(20);
    EXPECT_TRUE(plugin.calls.isEmpty());

    click("cameraToggleButton");
    ASSERT_TRUE(waitFor([&] { return s()->cameraInitialized; }));
    // The level chosen earlier reaches the plugin as its number, 3 for veryHigh.
    EXPECT_EQ(plugin.levelOfCamera.value(s()->cameraId), 3);
}

TEST_F(HomeCamera, ALevelChosenWhileOpenReopensTheSameCameraAtIt)
{
    startWith(2);
    click("switchCameraButton");
    ASSERT_TRUE(waitFor([&] { return s()->cameraIndex == 1; }));
    openCamera();
    const int before = s()->cameraId;
    chooseLevel(ResolutionLevel::max);
    ASSERT_TRUE(waitFor([&] { return s()->cameraInitialized && s()->cameraId != before; }));
    // Unlike a switch, a new level does not enumerate: the camera is released and the same device
    // is created again, here at level 5 for max.
    EXPECT_EQ(plugin.calls,
              (QStringList{QStringLiteral("dispose %1").arg(before), QStringLiteral("create fake-camera-1 level 5"),
                           QStringLiteral("init %1").arg(s()->cameraId)}));
    EXPECT_EQ(s()->cameraIndex, 1);
}

TEST_F(HomeCamera, APictureClosesTheCameraAndIsShownWithItsPath)
{
    startWith(1);
    openCamera();
    recordMessages();
    const int id = s()->cameraId;
    click("takePictureButton");
    // The picture and the closing are two separate results, so both are waited for before the
    // checks.
    ASSERT_TRUE(waitFor([&] { return s()->capturedFile.has_value() && !s()->cameraInitialized; }));
    const QString path = *s()->capturedFile;
    EXPECT_TRUE(QFile::exists(path));
    // The picture is taken before the release, as it needs the open camera, and both calls carry
    // the same id.
    EXPECT_EQ(plugin.calls, (QStringList{QStringLiteral("capture %1").arg(id), QStringLiteral("dispose %1").arg(id)}));
    EXPECT_EQ(s()->cameraId, -1);
    EXPECT_TRUE(h.find("capturedPicture")->isVisible());
    EXPECT_FALSE(h.find<QLabel>("capturedPicture")->pixmap().isNull());
    // Null means that the preview widget was removed, not hidden behind the picture.
    EXPECT_EQ(h.find("cameraPreview"), nullptr);
    ASSERT_TRUE(waitFor([&] { return !shownMessages.isEmpty(); }));
    // The message shows the path with the platform's own separators, while capturedFile need not.
    EXPECT_EQ(shownMessages, QStringList{QStringLiteral("Picture captured to: ") + QDir::toNativeSeparators(path)});

    // Opening again clears the picture and shows the live preview.
    openCamera();
    EXPECT_FALSE(s()->capturedFile.has_value());
    EXPECT_FALSE(h.find("capturedPicture")->isVisible());
    EXPECT_NE(h.find("cameraPreview"), nullptr);
}

TEST_F(HomeCamera, AFailedPictureChangesNothingAndShowsNothing)
{
    startWith(1);
    openCamera();
    recordMessages();
    const int id = s()->cameraId;
    plugin.failNext(Op::capture);
    click("takePictureButton");
    ASSERT_TRUE(waitFor([&] { return plugin.calls.contains(QStringLiteral("capture %1").arg(id)); }));
    // The log only shows that the picture was asked for; this leaves time for the failure to come
    // back and for any wrong reaction to it.
    QTest::qWait(50);
    EXPECT_TRUE(s()->cameraInitialized);
    EXPECT_EQ(s()->cameraId, id);
    EXPECT_FALSE(s()->capturedFile.has_value());
    EXPECT_TRUE(shownMessages.isEmpty());
    // No `dispose` follows, so the operator can try again with the same open camera.
    EXPECT_EQ(plugin.calls, QStringList{QStringLiteral("capture %1").arg(id)});
}

TEST_F(HomeCamera, AFaultShowsTheErrorClosesTheCameraAndEnumeratesAgain)
{
    startWith(1);
    openCamera();
    recordMessages();
    const int id = s()->cameraId;
    plugin.sendFault(id, QStringLiteral("USB cable pulled"));
    ASSERT_TRUE(waitFor([&] { return !s()->cameraInitialized && plugin.calls.contains("list"); }));
    // The release comes before the enumeration, and nothing is created after it.
    EXPECT_EQ(plugin.calls, (QStringList{QStringLiteral("dispose %1").arg(id), "list"}));
    EXPECT_EQ(shownMessages, QStringList{QStringLiteral("Error: USB cable pulled")});
    // A reopening would come late, so the state is checked again after a pause.
    QTest::qWait(50);
    EXPECT_FALSE(s()->cameraInitialized); // not reopened
}

// The counterpart of the fault test: this notice is shown to the operator but leads to no plugin
// call and no change of state.
TEST_F(HomeCamera, AClosingNoticeOnlyShowsItsMessage)
{
    startWith(1);
    openCamera();
    recordMessages();
    const int id = s()->cameraId;
    plugin.sendClosing(id);
    ASSERT_TRUE(waitFor([&] { return !shownMessages.isEmpty(); }));
    EXPECT_EQ(shownMessages, QStringList{QStringLiteral("Camera is closing")});
    EXPECT_TRUE(s()->cameraInitialized);
    EXPECT_EQ(s()->cameraId, id);
    EXPECT_TRUE(plugin.calls.isEmpty());
}

TEST_F(HomeCamera, NoticesOfAnEarlierCameraAreNotHeard)
{
    startWith(1);
    openCamera();
    const int first = s()->cameraId;
    click("cameraToggleButton");
    ASSERT_TRUE(waitFor([&] { return !s()->cameraInitialized; }));
    // The same device again, now under a new id, so the notice below can be told apart by its id
    // alone.
    openCamera();
    recordMessages();
    // The first camera is released; a stray notice with its id must not close the second.
    plugin.sendFault(first, QStringLiteral("stale"));
    QTest::qWait(50);
    EXPECT_TRUE(s()->cameraInitialized);
    EXPECT_TRUE(shownMessages.isEmpty());
}

// `created` tells whether the plugin had already made a camera when the step failed, and so
// whether a release must follow: not for `create`, but for `init`.
struct StartFailure {
    const char *name;
    Op failing;
    bool created;
};

// Adds the parameter to the HomeCamera fixture, so its helpers serve these cases too.
class HomeCameraStartFailure : public HomeCamera, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(HomeCameraStartFailure, LeavesTheScreenClosedAtIndexZero)
{
    startWith(2);
    // Starts from index 1, so that the 0 awaited below can only come from the failed start.
    click("switchCameraButton");
    ASSERT_TRUE(waitFor([&] { return s()->cameraIndex == 1; }));
    plugin.calls.clear();
    plugin.failNext(GetParam().failing);
    click("cameraToggleButton");
    ASSERT_TRUE(waitFor([&] { return s()->cameraIndex == 0; }));
    EXPECT_FALSE(s()->cameraInitialized);
    EXPECT_EQ(s()->cameraId, -1);
    EXPECT_FALSE(s()->previewSize.has_value());
    // A camera that was created is released again.
    EXPECT_EQ(plugin.calls.contains(QStringLiteral("dispose %1").arg(plugin.lastCameraId())), GetParam().created);
    EXPECT_TRUE(plugin.openCameras.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Steps, HomeCameraStartFailure,
                         ::testing::Values(StartFailure{"create", Op::create, false},
                                           StartFailure{"init", Op::init, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A Qt message handler is a plain function without captures, so the list it writes to has to be
// reached through a global.
QStringList *capturedLog = nullptr;
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    // With no list set, messages are dropped; while this handler is installed Qt does not print
    // them either.
    if (capturedLog)
        *capturedLog << message;
}

TEST_F(HomeCamera, AFailedReleaseAfterAFailedStartIsWrittenToTheConsole)
{
    startWith(1);
    QStringList log;
    // Points at a local list, so it must be cleared before this test ends.
    capturedLog = &log;
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    plugin.failNext(Op::init);
    plugin.failNext(Op::dispose, QStringLiteral("busy"), QStringLiteral("device is busy"));
    click("cameraToggleButton");
    // Four calls make up the whole course: list, create, the failing init and the failing dispose.
    // The result is only kept here and asserted further down.
    const bool settled = waitFor([&] { return plugin.calls.size() >= 4; });
    QTest::qWait(20);
    // Restored before the first ASSERT, which would leave the test and let the handler write into
    // a destroyed list.
    qInstallMessageHandler(previous);
    capturedLog = nullptr;
    ASSERT_TRUE(settled);
    // The line joins the error's code, "busy", and its text, "device is busy".
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to dispose camera: busy: device is busy")))
        << log.join("\n").toStdString();
    EXPECT_FALSE(s()->cameraInitialized);
    EXPECT_EQ(s()->cameraIndex, 0);
}

// If the release fails the camera is still held, so the screen keeps its id and preview size and
// goes on showing it as open, which lets the operator close it again.
TEST_F(HomeCamera, AFailedReleaseKeepsTheCameraOpen)
{
    startWith(1);
    openCamera();
    const int id = s()->cameraId;
    plugin.failNext(Op::dispose);
    click("cameraToggleButton");
    ASSERT_TRUE(waitFor([&] { return plugin.calls.contains(QStringLiteral("dispose %1").arg(id)); }));
    QTest::qWait(20);
    EXPECT_TRUE(s()->cameraInitialized);
    EXPECT_EQ(s()->cameraId, id);
    EXPECT_TRUE(s()->previewSize.has_value());
}

TEST_F(HomeCamera, ScreenGoingAwayReleasesTheCameraAndDropsTheListeners)
{
    startWith(1);
    openCamera();
    const int id = s()->cameraId;
    // A QPointer turns null when its object is destroyed, which shows that the state went away
    // with the screen.
    QPointer<HomeScreenState> state(s());
    delete h.home;
    h.home = nullptr;
    QTest::qWait(20);
    EXPECT_TRUE(state.isNull());
    // Exactly one release and nothing else, so leaving the screen does not enumerate either.
    EXPECT_EQ(plugin.calls, QStringList{QStringLiteral("dispose %1").arg(id)});
    EXPECT_TRUE(plugin.openCameras.isEmpty());
}

TEST_F(HomeCamera, ACameraStartedWhenTheScreenIsGoneIsReleased)
{
    startWith(1);
    // Holds the opening halfway, so that the screen can be deleted between `create` and the end of
    // `init`.
    plugin.holdNext(Op::init);
    click("cameraToggleButton");
    ASSERT_TRUE(waitFor([&] { return plugin.isHeld(Op::init); }));
    delete h.home;
    h.home = nullptr;
    // The opening now finishes with no screen to take the camera, and it has to be released all
    // the same.
    plugin.releaseHeld(Op::init);
    ASSERT_TRUE(waitFor([&] { return plugin.openCameras.isEmpty(); }));
}

TEST_F(HomeCamera, ASecondOpenWhileOpeningOpensNothingAndCloseLeavesNoCamera)
{
    startWith(1);
    plugin.calls.clear();
    plugin.holdNext(Op::init);
    click("cameraToggleButton");
    ASSERT_TRUE(waitFor([&] { return plugin.isHeld(Op::init); }));
    // The state is not yet initialized, so the button still asks for an opening; both extra clicks
    // must be ignored rather than queued.
    click("cameraToggleButton"); // still "เปิดกล้อง" while opening
    click("cameraToggleButton");
    plugin.releaseHeld(Op::init);
    ASSERT_TRUE(waitFor([&] { return s()->cameraInitialized; }));
    QTest::qWait(50);
    // One `create` for three clicks. A second camera would stay open after the single close below.
    EXPECT_EQ(plugin.calls.filter(QStringLiteral("create")).size(), 1)
        << plugin.calls.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(plugin.openCameras.size(), 1);

    click("cameraToggleButton");
    ASSERT_TRUE(waitFor([&] { return !s()->cameraInitialized; }));
    EXPECT_TRUE(plugin.openCameras.isEmpty());
}

// Scrolling past the list must not change the level by accident, so the wheel counts only after
// the list was given the focus.
TEST_F(HomeCamera, TheWheelOverTheLevelListChangesNothingUnlessTheListHasTheFocus)
{
    startWith(1);
    auto *list = h.find<QComboBox>("resolutionSelector");
    // Focus takes effect only in an active window.
    h.window.activateWindow();
    h.find<QPushButton>("authenticationButton")->setFocus();
    const QPointF at = QRectF(list->rect()).center();
    // One notch downwards: wheel angles are in eighths of a degree, so 15 degrees give 120,
    // negative towards the user.
    QWheelEvent down(at, list->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(list, &down);
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(s()->mediaSettings.resolution, ResolutionLevel::low);

    // The same notch with the focus on the list moves it by one entry, from 0 to 1.
    list->setFocus();
    QWheelEvent again(at, list->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(list, &again);
    EXPECT_EQ(list->currentIndex(), 1);
    EXPECT_EQ(s()->mediaSettings.resolution, ResolutionLevel::medium);
}

// Levels chosen one after another (wheel notches, arrow keys) while the release is slow: the
// camera reopens once, and exactly one camera ends up open, at the level the list shows.
TEST_F(HomeCamera, OverlappingLevelChoicesEndWithOneCameraAtTheLevelShown)
{
    startWith(1);
    openCamera();
    // Slows the plugin's answers, so that the later choices fall into a reopening that is still
    // under way.
    plugin.latency = std::chrono::milliseconds(60);
    auto *list = h.find<QComboBox>("resolutionSelector");
    list->setFocus();
    // Three steps down from 0 bring the list to level 3 before the camera is touched for any of
    // them.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(list, Qt::Key_Down);
    QTest::qWait(500); // settles; the reopen starts and is slow
    // Two more steps, from 3 to 5; level 4 gets no camera either, as the list of `create` calls at
    // the end shows.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_TRUE(waitFor([&] {
        return s()->cameraInitialized && plugin.levelOfCamera.value(s()->cameraId) == 5 && !plugin.isHeld(Op::init);
    }));
    // Leaves time for a late extra reopening, which would show in the checks below.
    QTest::qWait(600);
    // Counts the plugin's open cameras, not the screen's one id, so a camera the screen lost track
    // of is found too.
    EXPECT_EQ(plugin.openCameras.size(), 1) << plugin.calls.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(plugin.levelOfCamera.value(*plugin.openCameras.begin()), 5);
    EXPECT_EQ(list->currentIndex(), 5);
    // Levels 1 and 2 were passed over without a camera of their own.
    EXPECT_EQ(
        plugin.calls.filter(QStringLiteral("create")),
        (QStringList{QStringLiteral("create fake-camera-0 level 3"), QStringLiteral("create fake-camera-0 level 5")}));
}

TEST_F(HomeCamera, ALevelChosenWhileOpeningReopensAtIt)
{
    startWith(1);
    plugin.holdNext(Op::init);
    click("cameraToggleButton");
    ASSERT_TRUE(waitFor([&] { return plugin.isHeld(Op::init); }));
    chooseLevel(ResolutionLevel::high);
    plugin.releaseHeld(Op::init);
    // The camera may first come up at the old level, so the wait asks for level 2, high, as well
    // as for an open camera.
    ASSERT_TRUE(waitFor([&] { return s()->cameraInitialized && plugin.levelOfCamera.value(s()->cameraId) == 2; }))
        << plugin.calls.join(QLatin1Char(',')).toStdString();
    // A reopening that arrives late would leave a second camera or another id behind.
    QTest::qWait(500);
    EXPECT_EQ(plugin.openCameras.size(), 1);
}

TEST(HomeCameraChoice, TheLastCameraAndLevelAreTheDefaultsOfTheNextStart)
{
    QTemporaryDir dir;
    // Shared by both harnesses below and destroyed after them; it is the only thing that carries
    // the choice from one to the other.
    CameraChoiceStore choice(dir.filePath(QStringLiteral("last-camera.conf")));
    {
        // The inner block ends the first screen and its plugin before the second is built, like
        // closing the program and starting it again.
        FakeCameraPlugin plugin(2);
        HomeHarness h(&plugin);
        h.cameraChoice = &choice;
        h.start();
        ASSERT_TRUE(waitFor([&] { return h.state()->cameras.size() == 2; }));
        EXPECT_EQ(h.state()->cameraIndex, 0); // nothing remembered yet
        // Index 2 is the level high, which the second start must show in its list and in its
        // settings.
        emit h.find<QComboBox>("resolutionSelector")->activated(2);
        QTest::mouseClick(h.find<QPushButton>("switchCameraButton"), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return h.state()->cameraIndex == 1; }));
        QTest::mouseClick(h.find<QPushButton>("cameraToggleButton"), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return h.state()->cameraInitialized; }));
    }
    FakeCameraPlugin plugin(2);
    HomeHarness h(&plugin);
    h.cameraChoice = &choice;
    h.start();
    ASSERT_TRUE(waitFor([&] { return h.state()->cameras.size() == 2; }));
    // Both choices are in place before any button is pressed on the second screen.
    EXPECT_EQ(h.state()->cameraIndex, 1);
    EXPECT_EQ(h.state()->mediaSettings.resolution, ResolutionLevel::high);
    EXPECT_EQ(h.find<QComboBox>("resolutionSelector")->currentIndex(), 2);
    QTest::mouseClick(h.find<QPushButton>("cameraToggleButton"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return h.state()->cameraInitialized; }));
    // The remembered values also reach the plugin: the second device, at level 2.
    EXPECT_TRUE(plugin.calls.contains(QStringLiteral("create fake-camera-1 level 2")));
}

// The real camera plugin's test-pattern camera through the screen: the second and third
// pictures in a row get a live preview and a picture of their own, like the first.
TEST(HomeCameraTestPattern, ThreePicturesInARow)
{
    QTemporaryDir pictures;
    camera::QtCameraPlugin::Options options;
    // With the test pattern on and the system's cameras off, exactly one camera is listed whatever
    // the machine has attached.
    options.testPattern = true;
    options.systemCameras = false;
    options.pictureFolder = pictures.path();
    camera::QtCameraPlugin plugin(options);
    HomeHarness h(&plugin);
    h.start();
    HomeScreen *home = h.home;
    HomeScreenState *s = h.state();
    ASSERT_TRUE(waitFor([&] { return s->cameras.size() == 1; }));

    QStringList paths;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QTest::mouseClick(home->findChild<QPushButton *>(QStringLiteral("cameraToggleButton")), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return s->cameraInitialized; }));
        EXPECT_EQ(s->previewSize, QSizeF(320, 240));
        auto *preview = home->findChild<camera::FramePreview *>(QStringLiteral("cameraPreview"));
        ASSERT_NE(preview, nullptr);
        // The widget exists before its first frame arrives, so grabbing it at once could give an
        // empty picture.
        ASSERT_TRUE(waitFor([&] { return !preview->currentFrame().isNull(); }));
        // Grabs what the widget really paints. The sampled point is in the middle across and a
        // quarter of the way down, and it must not be black.
        const QImage shown = preview->grab().toImage();
        EXPECT_NE(shown.pixel(shown.width() / 2, shown.height() / 4), QColor(Qt::black).rgb()) << "blank preview";

        QTest::mouseClick(home->findChild<QPushButton *>(QStringLiteral("takePictureButton")), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return s->capturedFile.has_value() && !s->cameraInitialized; }));
        paths << *s->capturedFile;
        // Reads the picture back from the disk, so the file must be complete and have the size of
        // the preview.
        EXPECT_EQ(QImage(paths.last()).size(), QSize(320, 240));
        EXPECT_FALSE(home->findChild<QLabel *>(QStringLiteral("capturedPicture"))->pixmap().isNull());
    }
    // Three different paths must be left, so no picture was written over an earlier one.
    paths.removeDuplicates();
    EXPECT_EQ(paths.size(), 3);
}

} // namespace
} // namespace velmora::test

int main(int argc, char **argv)
{
    // Widgets need a QApplication, so it is made before any test runs and outlives them all.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Kept instead of returned at once, because the event loop has to run once more before the
    // application object goes.
    const int result = RUN_ALL_TESTS();
    // Waits that ended with the last test resume from the event loop; let them finish.
    QCoreApplication::processEvents();
    return result;
}
