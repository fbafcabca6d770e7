// The home screen's start, its navigation to the settings screen and its layout, refreshed
// from the state record.
#include "home_harness.h"

#include "screens/settings/mysql_setting.h"

#include <QComboBox>
#include <QImage>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include "typing.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::HomeHarness;

namespace {

// Collects the console lines written while it lives.
class ConsoleCapture {
public:
    // The line list is shared and outlives each capture, so it is emptied here; otherwise lines
    // from an earlier test would count towards this one. The handler that was active is kept for
    // the destructor to put back.
    ConsoleCapture()
    {
        lines().clear();
        // A message handler is a plain function pointer, so the lambda can capture nothing and
        // reaches the list through the static lines(). It passes nothing on, so messages are
        // collected rather than printed while the capture lives.
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &msg) { lines() << msg; });
    }
    ~ConsoleCapture() { qInstallMessageHandler(m_previous); }
    // Created on the first call and shared by all captures. The lines stay readable until the next
    // constructor clears them.
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }

private:
    QtMessageHandler m_previous;
};

// Call this before start(), which loads the settings from the store. The port is merely a stored
// value to check: the tests here type no HN and so start no lookup.
void storeAll(HomeHarness &h)
{
    h.storage.storeConnection(velmora::test::testDatabase(), 3306);
}

TEST(HomeStart, EmptyStoreOpensTheSettingsScreenAndItsBackControlReadsNothingMore)
{
    // The store holds no values at this point. Depth 2 below means the home screen as root with
    // the settings screen pushed on top of it.
    HomeHarness h;
    h.start();
    ASSERT_EQ(h.navigator.depth(), 2);
    EXPECT_TRUE(qobject_cast<MysqlSetting *>(h.navigator.current()));
    // Taken after the start, so that the reads already made by both screens are in the baseline
    // and any difference later comes from the pop alone.
    const int readsAtStart = h.storage.reads;

    // A pop without an argument closes the screen with no result. The short wait afterwards runs
    // the event loop, so a reload begun by the pop would show in the read count.
    h.navigator.pop();
    QTest::qWait(20);
    EXPECT_EQ(h.navigator.current(), h.home);
    EXPECT_EQ(h.storage.reads, readsAtStart);
    EXPECT_EQ(h.text("bannerTitle"), QString());
    EXPECT_FALSE(h.state()->host.has_value());
}

TEST(HomeStart, StoredSettingsFillTheBannerAndTheScreenStartsEmpty)
{
    HomeHarness h;
    storeAll(h);
    h.start();
    EXPECT_EQ(h.navigator.depth(), 1);
    EXPECT_EQ(h.text("bannerTitle"), QStringLiteral("10670 โรงพยาบาลทดสอบเวลโมรา"));
    EXPECT_EQ(h.text("bannerCaption"), QStringLiteral("หน่วยบริการที่ให้บริการ"));
    // The port stays text in the state: the number 3306 went into the store through
    // QString::number and comes back as "3306".
    EXPECT_EQ(h.state()->port, QStringLiteral("3306"));
    EXPECT_EQ(h.state()->databaseName, QStringLiteral("velmora_test"));

    EXPECT_EQ(h.patientName(), velmora::test::notFoundLine);
    EXPECT_TRUE(h.find<QLabel>("patientName")->styleSheet().contains(QStringLiteral("#d32f2f")));
    EXPECT_FALSE(h.find<QPushButton>("takePictureButton")->isEnabled());
    EXPECT_FALSE(h.find("uploadPanel")->isVisible());
    EXPECT_TRUE(h.find("picturePlaceholder")->isVisible());
    EXPECT_FALSE(h.find("previewSizeLabel")->isVisible());
    // The release and build of the version record ("1.0.0+1" shows as 1.0.0 and 1).
    EXPECT_EQ(h.text("versionLabel"), QStringLiteral("version: 1.1.0 build: 2026031101"));
    EXPECT_EQ(h.find<QPushButton>("authenticationButton")->text(), QStringLiteral(" Authentication"));
    // The window's own focusWidget() is asked, not the application's, so the check holds even when
    // the platform has not made the window active.
    EXPECT_EQ(h.window.focusWidget(), h.find("authenticationButton"));
    EXPECT_EQ(h.find("cameraColumnSpacer")->size(), QSize(500, 16));
}

TEST(HomeStart, AMissingValueAfterTheHostStopsTheLoadThereAndIsReported)
{
    // Declared before the harness and therefore destroyed after it, so messages written while the
    // screen is torn down are captured too.
    ConsoleCapture console;
    HomeHarness h;
    storeAll(h);
    // The host is still stored, so the settings screen does not open as it does for an empty
    // store. The values read before the password, up to userName, reach the state; databaseName,
    // read after it, stays unset.
    h.storage.values.erase(QStringLiteral("password"));
    h.start();
    EXPECT_EQ(h.navigator.depth(), 1);
    EXPECT_EQ(h.state()->userName, QStringLiteral("velmora"));
    EXPECT_FALSE(h.state()->databaseName.has_value());
    EXPECT_EQ(h.text("bannerTitle"), QStringLiteral("10670 โรงพยาบาลทดสอบเวลโมรา"));
    EXPECT_EQ(ConsoleCapture::lines().filter(QStringLiteral("Unhandled failure")).size(), 1)
        << ConsoleCapture::lines().join(u'\n').toStdString();
}

TEST(HomeStart, AFailingStoreOpensNoSettingsScreenAndIsReported)
{
    ConsoleCapture console;
    HomeHarness h;
    // A store that fails is told apart from one that is empty: the depth stays 1, where an empty
    // store gives 2.
    h.storage.failReads = true;
    h.start();
    EXPECT_EQ(h.navigator.depth(), 1);
    EXPECT_EQ(h.text("bannerTitle"), QString());
    EXPECT_EQ(ConsoleCapture::lines().filter(QStringLiteral("the settings file cannot be read")).size(), 1);
}

// A damaged file was removed by the store: the operator learns it at once and can go straight
// to the settings screen from the message.
TEST(HomeStart, RemovedSettingsAreToldAtOnceWithTheWayToTheSettingsScreen)
{
    HomeHarness h;
    h.storage.failReads = true;
    h.storage.failKind = plugins::SecureStorageError::Kind::Removed;
    h.start();
    const QList<AlertDialog *> alerts = AlertDialog::openAlerts(&h.window);
    // This must stop the test on a mismatch, because first() on an empty list is not allowed.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first()->kind(), AlertKind::error);
    EXPECT_EQ(alerts.first()->title(), QStringLiteral("การตั้งค่าที่บันทึกไว้อ่านไม่ได้และถูกลบแล้ว"));
    ASSERT_TRUE(alerts.first()->confirmButton());
    EXPECT_EQ(alerts.first()->confirmButton()->text(), QStringLiteral("ตั้งค่าการเชื่อมต่อ"));
    EXPECT_EQ(h.navigator.depth(), 1);

    // Reads have to work again before the click, since the settings screen it opens reads the
    // store for the values it shows.
    h.storage.failReads = false;
    alerts.first()->confirmButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return h.navigator.depth() == 2; }, 2000));
}

TEST(HomeSettings, TheGearOpensTheSettingsScreenAndOnlyAResultReloads)
{
    HomeHarness h;
    storeAll(h);
    h.start();
    auto *gear = h.find<QToolButton>("settingsButton");
    ASSERT_TRUE(gear);
    EXPECT_EQ(gear->iconSize(), QSize(30, 30));

    // Back: no result, no store read, nothing changes.
    gear->click();
    ASSERT_EQ(h.navigator.depth(), 2);
    QTest::qWait(20);
    int reads = h.storage.reads; // the settings screen has read what it shows
    // Changing the store behind the screen makes a reload visible: had the plain pop caused one,
    // hospCode would turn from 10670 into 99999.
    h.storage.values[QStringLiteral("hospcode")] = QStringLiteral("99999");
    h.navigator.pop();
    QTest::qWait(20);
    EXPECT_EQ(h.storage.reads, reads);
    EXPECT_EQ(h.state()->hospCode, QStringLiteral("10670"));

    // Closed with a result: the seven values are read again.
    gear->click();
    ASSERT_EQ(h.navigator.depth(), 2);
    QTest::qWait(20);
    // The second visit to the settings screen has read the store as well, so the baseline is taken
    // anew; the +7 below is then one read for each stored key.
    reads = h.storage.reads;
    h.navigator.pop(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.state()->hospCode == QStringLiteral("99999"); }, 5000));
    EXPECT_EQ(h.storage.reads, reads + 7);
    EXPECT_EQ(h.text("bannerTitle"), QStringLiteral("99999 โรงพยาบาลทดสอบเวลโมรา"));
}

// One row of the table: the number of cameras, then whether the recheck button, the camera row and
// the switch button are expected to be visible.
struct CameraRowCase {
    int cameras;
    bool recheck, row, switchButton;
};

class HomeCameraRow : public ::testing::TestWithParam<CameraRowCase> {};

TEST_P(HomeCameraRow, FollowsTheNumberOfCameras)
{
    const CameraRowCase c = GetParam();
    HomeHarness h;
    storeAll(h);
    // Set before start(), because the camera list is fetched during the start.
    h.cameraPlugin.setCameraCount(c.cameras);
    h.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.state()->cameras.size() == c.cameras; }, 5000));

    EXPECT_EQ(h.find("recheckCameraButton")->isVisible(), c.recheck);
    EXPECT_EQ(h.find<QPushButton>("recheckCameraButton")->text(), QStringLiteral("โปรดตรวจสอบว่ามีกล้องติดตั้งไว้อย่างถูกต้อง"));
    EXPECT_EQ(h.find("cameraRow")->isVisible(), c.row);
    EXPECT_EQ(h.find("switchCameraButton")->isVisible(), c.switchButton);
    // Finding a camera is not enough to take a picture. The button stays disabled for every count
    // because no camera has been opened.
    EXPECT_FALSE(h.find<QPushButton>("takePictureButton")->isEnabled());
}

// The counts sit on the limits: 0 swaps the row for the recheck button, 1 shows the row without
// switching, 2 is the first count with something to switch to, and 3 shows that this holds beyond
// two.
INSTANTIATE_TEST_SUITE_P(Cameras, HomeCameraRow,
                         ::testing::Values(CameraRowCase{0, true, false, false}, CameraRowCase{1, false, true, false},
                                           CameraRowCase{2, false, true, true}, CameraRowCase{3, false, true, true}));

TEST(HomeCamera, TheRowShowsTheLevelsAndAnOpenCameraWithItsPreviewSize)
{
    HomeHarness h;
    storeAll(h);
    h.cameraPlugin.setCameraCount(1);
    h.start();
    auto *s = h.state();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->cameras.size() == 1; }, 5000));
    // setState runs the change and then refreshes the view before it returns, which is why the
    // widgets can be checked right after it without waiting.
    s->setState([&] { s->mediaSettings.resolution = ResolutionLevel::veryHigh; });
    auto *levels = h.find<QComboBox>("resolutionSelector");
    ASSERT_EQ(levels->count(), 6);
    EXPECT_EQ(levels->itemText(0), QStringLiteral("ResolutionLevel.low"));
    EXPECT_EQ(levels->itemText(5), QStringLiteral("ResolutionLevel.max"));
    EXPECT_EQ(levels->currentText(), QStringLiteral("ResolutionLevel.veryHigh"));
    auto *toggle = h.find<QPushButton>("cameraToggleButton");
    EXPECT_EQ(toggle->text(), QStringLiteral("เปิดกล้อง"));

    toggle->click(); // the fake camera reports 640 x 480 frames
    // Opening the camera finishes later through the event loop, so the test waits for the state
    // flag before it looks at the widgets.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->cameraInitialized; }, 5000));
    EXPECT_EQ(toggle->text(), QStringLiteral("ปิดกล้อง"));
    EXPECT_TRUE(h.find<QPushButton>("takePictureButton")->isEnabled());
    EXPECT_EQ(h.text("previewSizeLabel"), QStringLiteral("ขนาดภาพ: 640x480"));
    EXPECT_FALSE(h.find("picturePlaceholder")->isVisible());
    QWidget *preview = h.find("cameraPreview");
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isVisible());
    // The width follows from the height: 280 * 640 / 480 = 373.3, which gives 373.
    EXPECT_EQ(preview->size(), QSize(373, 280)); // the frame's 4:3 at the area's height

    // Sizes are rounded to whole pixels.
    s->setState([&] { s->previewSize = QSizeF(1279.6, 719.4); });
    EXPECT_EQ(h.text("previewSizeLabel"), QStringLiteral("ขนาดภาพ: 1280x719"));

    toggle->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s->cameraInitialized; }, 5000));
    EXPECT_FALSE(h.find("previewSizeLabel")->isVisible());
    EXPECT_TRUE(h.find("picturePlaceholder")->isVisible());
    EXPECT_FALSE(h.find<QPushButton>("takePictureButton")->isEnabled());
    // The preview is gone from the widget tree, not just hidden: findChild returns null.
    EXPECT_FALSE(h.find("cameraPreview"));
}

TEST(HomePicture, ShowsTheTakenPictureOrSaysItCannotBeShown)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.jpg"));
    QImage image(640, 480, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before saving.
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(good, "JPG"));
    const QString bad = dir.filePath(QStringLiteral("bad.jpg"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The name ends in .jpg but the content is no image, so the failure comes from decoding and
    // not from a missing file.
    f.write("not a picture at all");
    f.close();

    HomeHarness h;
    storeAll(h);
    h.start();
    auto *s = h.state();
    auto *picture = h.find<QLabel>("capturedPicture");

    s->setState([&] { s->capturedFile = good; });
    EXPECT_TRUE(picture->isVisible());
    // The 480 pixel high picture is scaled down to the 280 pixels of the picture area.
    EXPECT_EQ(picture->pixmap().height(), 280);
    EXPECT_FALSE(h.find("picturePlaceholder")->isVisible());

    // Set straight after the good file, so this also shows that the earlier picture does not
    // linger behind the message.
    s->setState([&] { s->capturedFile = bad; });
    EXPECT_TRUE(picture->pixmap().isNull());
    EXPECT_EQ(picture->text(), QStringLiteral("This image type is not supported"));

    s->setState([&] { s->capturedFile.reset(); });
    EXPECT_FALSE(picture->isVisible());
    EXPECT_TRUE(h.find("picturePlaceholder")->isVisible());
}

TEST(HomeUploadPanel, ShowsOnlyWhileUploadingWithTheLastProgress)
{
    HomeHarness h;
    storeAll(h);
    h.start();
    auto *s = h.state();
    s->setState([&] { s->uploading = true; });
    EXPECT_TRUE(h.find("uploadPanel")->isVisible());
    // No status text has been set yet, so the label falls back to 0%.
    EXPECT_EQ(h.text("uploadStatusLabel"), QStringLiteral("อัพโหลด: 0%"));

    s->setState([&] {
        s->uploadStatusText = QStringLiteral("50 KB จาก 200 KB - 25.00 %");
        s->uploadProgress = 0.25;
    });
    EXPECT_EQ(h.text("uploadStatusLabel"), QStringLiteral("อัพโหลด: 50 KB จาก 200 KB - 25.00 %"));
    auto *bar = h.find<QProgressBar>("uploadProgressBar");
    // The value is measured against the bar's own range, so the check does not depend on its
    // minimum and maximum: 25 on a bar from 0 to 100 gives 0.25. The cast avoids integer division.
    EXPECT_DOUBLE_EQ(double(bar->value() - bar->minimum()) / (bar->maximum() - bar->minimum()), 0.25);

    // Just the flag changes; the status text and progress keep their last values, and the panel
    // hides all the same.
    s->setState([&] { s->uploading = false; });
    EXPECT_FALSE(h.find("uploadPanel")->isVisible());
}

TEST(HomeForm, ValidatorsSpeakOnlyWhenTheFormIsValidated)
{
    HomeHarness h;
    storeAll(h);
    h.start();
    auto *s = h.state();
    EXPECT_EQ(h.hnInput()->errorText(), QString());
    ASSERT_TRUE(s->formKey.currentState());
    // Both inputs are empty, so validation fails, and it must mark both of them rather than stop
    // at the first.
    EXPECT_FALSE(s->formKey.currentState()->validate());
    EXPECT_EQ(h.hnInput()->errorText(), QStringLiteral("ใส่หมายเลข HN ของผู้ป่วย"));
    EXPECT_EQ(h.cardInput()->errorText(), QStringLiteral("ใส่หมายเลขบัตรของผู้ป่วย"));

    // The card number takes any text; the HN only digits.
    velmora::test::typeText(h.cardInput()->lineEdit(), QStringLiteral("WP 12/ก"));
    EXPECT_EQ(s->cardController->text(), QStringLiteral("WP 12/ก"));
    EXPECT_EQ(h.cardInput()->errorText(), QString());                            // the message follows the typing
    EXPECT_EQ(h.hnInput()->errorText(), QStringLiteral("ใส่หมายเลข HN ของผู้ป่วย")); // untouched input keeps its own
}

} // namespace
