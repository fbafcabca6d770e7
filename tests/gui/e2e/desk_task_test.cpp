// The whole desk task on the real application: the host window over the engine, every platform
// plugin and data/app.so, starting from an empty settings store. The hospital database is the
// fixture's MariaDB (reached through a relay that counts connections, so that a lookup that must
// not happen can be seen), the camera is the camera plugin's test-pattern camera, and uploads go
// to the demo receiver, started here on a free loopback port.
//
// A screenshot of the window is saved at every step under VELMORA_E2E_ARTIFACT_DIR.

#include "facilities/alert_dialog_facility.h"
#include "main.h"
#include "navigation/navigator.h"
#include "screens/home/home_screen.h"
#include "screens/home/home_screen_view.h"
#include "screens/settings/mysql_setting.h"
#include "screens/settings/mysql_setting_view.h"
#include "widgets/outlined_text_field.h"
#include "widgets/snack_bar.h"
#include "frame_preview.h"

#include "slow_proxy.h"
#include "test_database.h"
#include "desk_harness.h"
#include "typing.h"

#include <velmora/engine/view_controller.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

TEST(DeskTask, SettingsLookupPictureUploadAndTheNextPatient)
{
    const test::TestDatabase db = test::testDatabase();
    ASSERT_NE(db.port, 0) << "the MariaDB fixture is not running";
    // The settings screen reaches the fixture's server through this relay, which counts the
    // connections of every lookup.
    test::SlowProxy relay(quint16(db.port));
    ASSERT_NE(relay.port(), 0);

    const QString uploads = privateHome->filePath(QStringLiteral("uploads"));
    DemoReceiver receiver(uploads);
    ASSERT_TRUE(receiver.waitUntilListening()) << "the demo upload receiver did not start";
    writeSettingsFile(receiver);
    QDir(QStringLiteral(VELMORA_E2E_ARTIFACT_DIR)).removeRecursively();

    // The snack bar messages the home screen shows.
    QStringList messages;

    // ---- start: the host window over the engine and data/app.so, nothing stored yet ----
    engine::EngineProject project;
    project.dataDirectory = QStringLiteral(VELMORA_TEST_DATA_DIR);
    Desk desk(project);
    desk.artifactDir = QStringLiteral(VELMORA_E2E_ARTIFACT_DIR);
    ASSERT_TRUE(desk.window.open(QStringLiteral("velmora"), QPoint(10, 10), QSize(1280, 720)));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            desk.app = qobject_cast<MyApp *>(desk.window.viewController()->view()->root());
            return desk.app && desk.window.isVisible();
        },
        kWaitMs));

    // The home screen finds no stored connection and opens the settings screen over itself.
    ASSERT_NE(desk.home(), nullptr);
    MysqlSetting *settings = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            settings = qobject_cast<MysqlSetting *>(desk.navigator()->current());
            return settings && settings->isVisible() && settings->state()->portController->text() == u"3306";
        },
        kWaitMs));
    EXPECT_EQ(desk.navigator()->depth(), 2);
    EXPECT_TRUE(settings->state()->hostController->text().isEmpty());
    desk.screenshot("settings-opened");

    // ---- connection settings ----
    MysqlSettingState *s = settings->state();
    ASSERT_NO_FATAL_FAILURE(Desk::typeInto(s->widget()->view()->hostInput(), db.host));
    ASSERT_NO_FATAL_FAILURE(Desk::typeInto(s->widget()->view()->portInput(), QString::number(relay.port())));
    ASSERT_NO_FATAL_FAILURE(Desk::typeInto(s->widget()->view()->userNameInput(), db.userName));
    ASSERT_NO_FATAL_FAILURE(Desk::typeInto(s->widget()->view()->passwordInput(), db.password));
    ASSERT_NO_FATAL_FAILURE(Desk::typeInto(s->widget()->view()->databaseNameInput(), db.databaseName));
    desk.screenshot("settings-typed");
    ASSERT_NO_FATAL_FAILURE(Desk::click(s->widget()->view()->saveButton()));

    AlertDialog *saved = desk.waitForAlert(QStringLiteral("การเชื่อมต่อสำเร็จ"));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->kind(), AlertKind::success);
    EXPECT_EQ(saved->description(), QStringLiteral("โรงพยาบาลทดสอบเวลโมรา สำเร็จการตั้งค่าเชื่อมต่อแล้ว?"));
    ASSERT_NE(saved->confirmButton(), nullptr);
    EXPECT_EQ(saved->confirmButton()->text(), QStringLiteral("ตกลง"));
    desk.screenshot("settings-saved");
    ASSERT_NO_FATAL_FAILURE(Desk::click(saved->confirmButton()));

    // ---- back on the home screen, the banner read from what was stored ----
    HomeScreen *home = desk.home();
    ASSERT_NE(home, nullptr);
    HomeScreenState *h = home->state();
    auto *banner = desk.on<QLabel>(home, "bannerTitle");
    ASSERT_NE(banner, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return desk.navigator()->current() == home && desk.alerts().isEmpty()
                   && banner->text() == QStringLiteral("10670 โรงพยาบาลทดสอบเวลโมรา");
        },
        kWaitMs))
        << "banner: " << banner->text().toStdString() << "; alerts: " << desk.describeAlerts();
    desk.screenshot("home-with-banner");

    // ---- patient lookup as the HN is typed ----
    auto *patientName = desk.on<QLabel>(home, "patientName");
    ASSERT_NE(patientName, nullptr);
    ASSERT_NO_FATAL_FAILURE(Desk::typeInto(home->view()->hnInput(), QStringLiteral("000012345")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return patientName->text() == QStringLiteral("นายสมชาย ใจดี"); }, kWaitMs))
        << patientName->text().toStdString() << "; alerts: " << desk.describeAlerts();
    EXPECT_GT(relay.accepted, 0);
    desk.screenshot("patient-found");

    // ---- the test-pattern camera: open, live preview ----
    auto *toggle = desk.on<QPushButton>(home, "cameraToggleButton");
    ASSERT_NE(toggle, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggle->isVisible(); }, kWaitMs)) << "no camera listed";
    EXPECT_EQ(toggle->text(), QStringLiteral("เปิดกล้อง"));
    ASSERT_NO_FATAL_FAILURE(Desk::click(toggle));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *preview = qobject_cast<camera::FramePreview *>(desk.on(home, "cameraPreview"));
            return h->cameraInitialized && preview && preview->isVisible() && !preview->currentFrame().isNull();
        },
        kWaitMs));
    EXPECT_EQ(toggle->text(), QStringLiteral("ปิดกล้อง"));
    desk.screenshot("camera-open");

    // ---- take the picture: the camera closes and the picture is shown ----
    auto *messenger = home->findChild<ScaffoldMessenger *>();
    ASSERT_NE(messenger, nullptr);
    QObject::connect(messenger, &ScaffoldMessenger::snackBarShown, [&](const QString &t) { messages << t; });
    ASSERT_NO_FATAL_FAILURE(Desk::click(desk.on<QPushButton>(home, "takePictureButton")));
    auto *picture = desk.on<QLabel>(home, "capturedPicture");
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return h->capturedFile && !h->cameraInitialized && picture->isVisible() && !messages.isEmpty(); },
        kWaitMs));
    const QString picturePath = *h->capturedFile;
    EXPECT_EQ(messages, QStringList{QStringLiteral("Picture captured to: ") + picturePath});
    EXPECT_FALSE(picture->pixmap().isNull());
    EXPECT_EQ(toggle->text(), QStringLiteral("เปิดกล้อง"));
    const QByteArray pictureBytes = readAll(picturePath);
    ASSERT_TRUE(pictureBytes.startsWith("\xFF\xD8\xFF")) << "not a JPEG: " << picturePath.toStdString();
    desk.screenshot("picture-taken");

    // ---- card number ----
    ASSERT_NO_FATAL_FAILURE(Desk::typeInto(home->view()->cardInput(), QStringLiteral("AB1234567")));
    desk.screenshot("card-typed");

    // ---- Authentication: the upload with its progress ----
    auto *panel = desk.on(home, "uploadPanel");
    auto *bar = desk.on<QProgressBar>(home, "uploadProgressBar");
    auto *status = desk.on<QLabel>(home, "uploadStatusLabel");
    ASSERT_TRUE(panel && bar && status);
    int progressReports = 0;
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int) {
        // The first report is kept as a picture once the screen has taken it in whole.
        if (progressReports++ == 0)
            QMetaObject::invokeMethod(
                bar, [&] { desk.screenshot("uploading"); }, Qt::QueuedConnection);
    });
    ASSERT_NO_FATAL_FAILURE(Desk::click(desk.on<QPushButton>(home, "authenticationButton")));
    EXPECT_TRUE(panel->isVisible()) << "the progress panel shows as the upload starts";

    AlertDialog *sent = desk.waitForAlert(QStringLiteral("บันทึกข้อมูลสำเร็จ"));
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->kind(), AlertKind::success);
    EXPECT_EQ(sent->description(), QStringLiteral("นายสมชาย ใจดี ขอข้อมูลยืนยันตัวตนเข้ารับบริการเรียบร้อยแล้ว"));
    EXPECT_FALSE(panel->isVisible());
    // The last report, still on the hidden panel, is the whole body.
    EXPECT_GT(progressReports, 0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^อัพโหลด: (\d+) KB จาก \1 KB - 100\.00 %$)"))
                    .match(status->text())
                    .hasMatch())
        << status->text().toStdString();
    desk.screenshot("upload-succeeded");

    // ---- what the receiver stored: the picture's exact bytes and the fields ----
    const QStringList stored = QDir(uploads).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(stored.size(), 2) << stored.join(u' ').toStdString();
    const QString storedPicture = stored.filter(QStringLiteral(".jpg")).value(0);
    const QRegularExpressionMatch id =
        QRegularExpression(QStringLiteral(R"(^(10670_000012345_\d{14})\.jpg$)")).match(storedPicture);
    ASSERT_TRUE(id.hasMatch()) << storedPicture.toStdString();
    EXPECT_TRUE(readAll(QDir(uploads).filePath(storedPicture)) == pictureBytes)
        << "the stored picture differs from the captured file";
    const QJsonObject fields =
        QJsonDocument::fromJson(readAll(QDir(uploads).filePath(storedPicture + QStringLiteral(".json")))).object();
    const QString pictureKb = QString::number((pictureBytes.size() + 512) / 1024);
    const QList<std::pair<const char *, QString>> expected{
        {"id", id.captured(1)},
        {"hospcode", QStringLiteral("10670")},
        {"hn", QStringLiteral("000012345")},
        {"cid", QStringLiteral("AB1234567")},
        {"pname", QStringLiteral("นาย")},
        {"fname", QStringLiteral("สมชาย")},
        {"lname", QStringLiteral("ใจดี")},
        {"file_name", storedPicture},
        {"file_size", pictureKb},
        {"token", QString()},
        {"picture_type", QStringLiteral("image/jpeg")},
    };
    for (const auto &[key, value] : expected)
        EXPECT_EQ(fields.value(QLatin1String(key)).toString(), value) << key;
    EXPECT_EQ(fields.value(QLatin1String("picture_bytes")).toInteger(), pictureBytes.size());

    // ---- "ตกลง": ready for the next patient, and no lookup for it ----
    const int connectionsBefore = relay.accepted;
    ASSERT_NO_FATAL_FAILURE(Desk::click(sent->confirmButton()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.alerts().isEmpty(); }, kWaitMs));
    EXPECT_FALSE(picture->isVisible());
    EXPECT_TRUE(desk.on(home, "picturePlaceholder")->isVisible());
    EXPECT_EQ(patientName->text(), QStringLiteral("ไม่พบข้อมูลบุคคลนี้ในฐานข้อมูลของท่าน โปรดตรวจสอบ"));
    EXPECT_TRUE(h->hnController->text().isEmpty());
    EXPECT_TRUE(h->cardController->text().isEmpty());
    EXPECT_FALSE(h->capturedFile.has_value());
    // A lookup would connect within moments; give it a second to show itself.
    EXPECT_FALSE(QTest::qWaitFor([&] { return relay.accepted > connectionsBefore; }, 1000))
        << "a lookup started after the success alert";
    EXPECT_EQ(banner->text(), QStringLiteral("10670 โรงพยาบาลทดสอบเวลโมรา"));
    desk.screenshot("next-patient");

    EXPECT_TRUE(desk.alerts().isEmpty()) << desk.describeAlerts();
    EXPECT_TRUE(consoleLines().filter(QStringLiteral("Unhandled failure")).isEmpty())
        << consoleLines().join(u'\n').toStdString();
    desk.window.close();
}

// Keys go to whatever has the keyboard focus, as they do from a real keyboard.
QWidget *focused()
{
    return QApplication::focusWidget();
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *target = focused();
    ASSERT_NE(target, nullptr) << "no control has the keyboard focus";
    QTest::keyClick(target, key, modifiers);
}

void typeKeys(const QString &text)
{
    for (const QChar c : text) {
        QWidget *target = focused();
        ASSERT_NE(target, nullptr) << "no control has the keyboard focus";
        test::typeText(target, QString(c));
    }
}

QString focusName()
{
    QWidget *w = focused();
    if (!w)
        return QStringLiteral("(none)");
    // The line edit inside an outlined field is named by its field.
    for (QWidget *p = w; p; p = p->parentWidget()) {
        if (!p->objectName().isEmpty())
            return p->objectName();
    }
    return QString::fromLatin1(w->metaObject()->className());
}

// Tab until `name` has the focus, at most `limit` presses; what an operator does to reach a
// control from the keyboard.
bool tabTo(const QString &name, int limit = 12)
{
    for (int i = 0; i < limit && focusName() != name; ++i)
        QTest::keyClick(focused(), Qt::Key_Tab);
    return focusName() == name;
}

// The same desk task with key events only, from the first start (settings) through one
// patient to the next HN: never a mouse event, each key sent to the control that has the focus.
TEST(DeskTask, KeyboardOnlyFromTheFirstStartToTheNextPatient)
{
    // A first start: nothing stored from an earlier test.
    for (const char *folder : {"data", "config"})
        QDir(privateHome->filePath(QLatin1String(folder))).removeRecursively(),
            QDir().mkpath(privateHome->filePath(QLatin1String(folder)));
    const test::TestDatabase db = test::testDatabase();
    ASSERT_NE(db.port, 0) << "the MariaDB fixture is not running";
    test::SlowProxy relay(quint16(db.port));
    const QString uploads = privateHome->filePath(QStringLiteral("keyboard-uploads"));
    DemoReceiver receiver(uploads);
    ASSERT_TRUE(receiver.waitUntilListening());
    writeSettingsFile(receiver);

    engine::EngineProject project;
    project.dataDirectory = QStringLiteral(VELMORA_TEST_DATA_DIR);
    Desk desk(project);
    desk.artifactDir = QStringLiteral(VELMORA_E2E_ARTIFACT_DIR);
    desk.shot = 50;
    ASSERT_TRUE(desk.window.open(QStringLiteral("velmora"), QPoint(10, 10), QSize(1280, 720)));
    MysqlSetting *settings = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            desk.app = qobject_cast<MyApp *>(desk.window.viewController()->view()->root());
            settings = desk.app ? qobject_cast<MysqlSetting *>(desk.navigator()->current()) : nullptr;
            return settings && settings->isVisible() && settings->state()->portController->text() == u"3306";
        },
        kWaitMs));
    desk.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&desk.window));

    // ---- settings: Tab to the host, type the five values, Enter on the button ----
    ASSERT_TRUE(tabTo(QStringLiteral("hostInput"))) << focusName().toStdString();
    ASSERT_NO_FATAL_FAILURE(typeKeys(db.host));
    press(Qt::Key_Tab);
    press(Qt::Key_A, Qt::ControlModifier);
    ASSERT_NO_FATAL_FAILURE(typeKeys(QString::number(relay.port())));
    for (const QString &value : {db.userName, db.password, db.databaseName}) {
        press(Qt::Key_Tab);
        ASSERT_NO_FATAL_FAILURE(typeKeys(value));
    }
    ASSERT_TRUE(tabTo(QStringLiteral("saveButton"))) << focusName().toStdString();
    MysqlSettingState *s = settings->state();
    EXPECT_EQ(s->hostController->text(), db.host);
    EXPECT_EQ(s->portController->text(), QString::number(relay.port()));
    EXPECT_EQ(s->userNameController->text(), db.userName);
    EXPECT_EQ(s->passwordController->text(), db.password);
    EXPECT_EQ(s->databaseNameController->text(), db.databaseName);
    press(Qt::Key_Return);
    AlertDialog *saved = desk.waitForAlert(QStringLiteral("การเชื่อมต่อสำเร็จ"));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(focused(), saved->confirmButton());
    press(Qt::Key_Return);

    // ---- home: the HN input has the focus; HN, Enter, the name ----
    HomeScreen *home = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            home = desk.home();
            return desk.navigator()->current() == home && desk.alerts().isEmpty() && home->state()->hospCode;
        },
        kWaitMs));
    HomeScreenState *h = home->state();
    EXPECT_EQ(focusName(), QStringLiteral("hnInput"));
    ASSERT_NO_FATAL_FAILURE(typeKeys(QStringLiteral("000012345")));
    press(Qt::Key_Return);
    auto *patientName = desk.on<QLabel>(home, "patientName");
    ASSERT_TRUE(QTest::qWaitFor([&] { return patientName->text() == QStringLiteral("นายสมชาย ใจดี"); }, kWaitMs));

    // ---- the picture key: opens the camera, then takes the picture ----
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h->cameras.isEmpty(); }, kWaitMs)) << "no camera listed";
    press(kPictureKey);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h->cameraInitialized; }, kWaitMs));
    EXPECT_EQ(focusName(), QStringLiteral("hnInput")); // opening the camera moves nothing
    desk.screenshot("keyboard-camera-open");
    press(kPictureKey);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h->capturedFile && !h->cameraInitialized; }, kWaitMs));
    // The picture hands the keyboard to the card number, not back to the HN.
    EXPECT_EQ(focusName(), QStringLiteral("cardInput"));
    EXPECT_EQ(h->hnController->text(), QStringLiteral("000012345"));

    // ---- card number, Enter: the upload and its alert ----
    ASSERT_NO_FATAL_FAILURE(typeKeys(QStringLiteral("AB1234567")));
    EXPECT_EQ(h->hnController->text(), QStringLiteral("000012345"));
    press(Qt::Key_Return);
    AlertDialog *sent = desk.waitForAlert(QStringLiteral("บันทึกข้อมูลสำเร็จ"));
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(focused(), sent->confirmButton());
    desk.screenshot("keyboard-upload-succeeded");
    EXPECT_EQ(QDir(uploads).entryList({QStringLiteral("*.jpg")}, QDir::Files).size(), 1);

    // ---- "ตกลง" with Enter: the next HN goes straight into the HN input ----
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.alerts().isEmpty(); }, kWaitMs));
    EXPECT_EQ(focusName(), QStringLiteral("hnInput"));
    ASSERT_NO_FATAL_FAILURE(typeKeys(QStringLiteral("000012345")));
    EXPECT_EQ(h->hnController->text(), QStringLiteral("000012345"));
    EXPECT_TRUE(h->cardController->text().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return patientName->text() == QStringLiteral("นายสมชาย ใจดี"); }, kWaitMs));
    desk.screenshot("keyboard-next-patient");
    desk.window.close();
}

} // namespace

int main(int argc, char **argv)
{
    return runDeskTests(argc, argv);
}
