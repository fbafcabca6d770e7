// The Authentication button of the real home screen, uploading to a real HTTP server on
// loopback that records the raw request.

#include "desk/authentication_upload.h"
#include "facilities/alert_dialog_facility.h"
#include "facilities/camera_facility.h"
#include "desk/upload_client.h"
#include "screens/home/home_screen.h"
#include "screens/home/home_screen_view.h"
#include "desk/settings_store.h"
#include "widgets/outlined_text_field.h"

#include "http_recorder.h"
#include "memory_secure_storage.h"
#include "qcoro_test.h"

#include <velmora/plugins/secure_storage_plugin.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace velmora;
using velmora::test::HttpRecorder;

namespace {

constexpr char kApiKey[] = "TestKey0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLM";

using MemoryStorage = velmora::test::MemorySecureStorage;

// Console lines written while a test runs.
QStringList *consoleLines = nullptr;
void recordConsole(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (consoleLines)
        consoleLines->append(message);
}

struct FormPart {
    QByteArray headers;
    QByteArray name;
    QByteArray content;
};

// Splits a recorded multipart body at its boundary.
QList<FormPart> splitForm(const QByteArray &contentType, const QByteArray &body)
{
    const QByteArray prefix = "multipart/form-data; boundary=";
    EXPECT_TRUE(contentType.startsWith(prefix)) << contentType.constData();
    const QByteArray delimiter = "--" + contentType.mid(prefix.size());
    EXPECT_TRUE(body.endsWith("\r\n" + delimiter + "--\r\n"));
    QList<FormPart> parts;
    qsizetype at = body.indexOf(delimiter + "\r\n");
    EXPECT_EQ(at, 0);
    while (at >= 0) {
        const qsizetype start = at + delimiter.size() + 2;
        qsizetype end = body.indexOf("\r\n" + delimiter, start);
        if (end < 0)
            break;
        const QByteArray part = body.mid(start, end - start);
        const qsizetype headEnd = part.indexOf("\r\n\r\n");
        FormPart p{part.left(headEnd), {}, part.mid(headEnd + 4)};
        const qsizetype nameAt = p.headers.indexOf("name=\"") + 6;
        p.name = p.headers.mid(nameAt, p.headers.indexOf('"', nameAt) - nameAt);
        parts.append(p);
        at = body.mid(end + 2, delimiter.size() + 2) == delimiter + "\r\n" ? end + 2 : -1;
    }
    return parts;
}

class HomeUpload : public ::testing::Test {
protected:
    QTemporaryDir files;
    // The two application settings as the upload reads them at every send.
    std::optional<QString> serviceBase;
    std::optional<QString> apiKey = QString::fromLatin1(kApiKey);
    UploadOutbox outbox{files.filePath(QStringLiteral("outbox"))};
    // No resend during a test: the screen's part ends where the request is kept.
    AuthenticationUpload upload{[this] { return UploadSettings::check(serviceBase, apiKey); }, &outbox,
                                HttpTimeouts{2s, 500ms},
                                OutboxTiming{std::chrono::minutes(10), std::chrono::minutes(10)}};
    MemoryStorage storage;
    SettingsStore store{&storage};
    AlertDialogFacility alerts;
    CameraFacility cameras{nullptr};
    HttpRecorder server;
    // Stands where the hospital database would be: a lookup would connect here.
    QTcpServer lookupProbe;
    int lookups = 0;
    QWidget window;
    HomeScreen *screen = nullptr;
    HomeScreenState *state = nullptr;
    QString picturePath;
    QByteArray pictureBytes;
    QStringList console;

    void SetUp() override
    {
        serviceBase = QString::fromUtf8(server.baseUrl().toEncoded());

        ASSERT_TRUE(lookupProbe.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&lookupProbe, &QTcpServer::newConnection, [this] {
            ++lookups;
            delete lookupProbe.nextPendingConnection();
        });
        storage.values = {{QStringLiteral("hospcode"), QStringLiteral("00012")},
                          {QStringLiteral("hospname"), QStringLiteral("รพ.สต.ทดสอบ")},
                          {QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                          {QStringLiteral("port"), QString::number(lookupProbe.serverPort())},
                          {QStringLiteral("userName"), QStringLiteral("desk")},
                          {QStringLiteral("password"), QStringLiteral("secret")},
                          {QStringLiteral("databaseName"), QStringLiteral("hos")}};

        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        picturePath = files.filePath(QStringLiteral("picture.jpg"));
        ASSERT_TRUE(image.save(picturePath, "JPEG"));
        QFile f(picturePath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        pictureBytes = f.readAll();

        HomeScreenDependencies deps;
        deps.settingsStore = &store;
        deps.alerts = &alerts;
        deps.cameraFacility = &cameras;
        deps.clock = [] { return QDateTime(QDate(2026, 3, 11), QTime(14, 3, 9)); };
        deps.upload = &upload;
        screen = new HomeScreen(deps, &window);
        state = screen->state();
        window.resize(1300, 750);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(QTest::qWaitFor([&] { return state->hospCode == QStringLiteral("00012"); }, 5000));

        consoleLines = &console;
        qInstallMessageHandler(recordConsole);
    }

    void TearDown() override
    {
        qInstallMessageHandler(nullptr);
        consoleLines = nullptr;
        for (AlertDialog *a : AlertDialog::openAlerts(&window))
            a->dismiss();
        delete screen;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A found patient, a picture, HN and card: everything the upload needs. The HN is set by
    // the program, which starts no lookup.
    void fillIn(std::optional<QString> pname = std::nullopt)
    {
        state->hnController->setText(QStringLiteral("345"));
        QTest::keyClicks(screen->view()->cardInput()->lineEdit(), QStringLiteral("A1234567"));
        state->setState([&] {
            state->pname = pname;
            state->fname = QStringLiteral("สมชาย");
            state->lname = QStringLiteral("ใจดี");
            state->capturedFile = picturePath;
            state->patientHn = QStringLiteral("345"); // as a lookup of 345 would have found it
        });
    }

    QWidget *uploadPanel() const { return screen->findChild<QWidget *>(QStringLiteral("uploadPanel")); }
    QLabel *uploadNotice() const { return screen->findChild<QLabel *>(QStringLiteral("uploadNotice")); }
    QList<AlertDialog *> openAlerts() { return AlertDialog::openAlerts(&window); }

    // Runs one upload to its end, as the button would start it.
    void runUpload()
    {
        state->_image = picturePath;
        velmora::test::runTask(state->setAuthenData(picturePath), 10s);
    }
};

} // namespace

TEST_F(HomeUpload, AuthenticationPostsTheTwelveFieldsAndTheSuccessAlertReadiesTheNextPatient)
{
    fillIn();
    QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("authenticationButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !openAlerts().isEmpty(); }, 10000));

    ASSERT_EQ(server.requests.size(), 1);
    const HttpRecorder::Request &request = server.requests[0];
    EXPECT_EQ(request.requestLine, "POST /api_service/velmora/upload_image_post.php HTTP/1.1");
    EXPECT_EQ(request.header("Content-Length").toLongLong(), request.body.size());

    const QList<FormPart> parts = splitForm(request.header("Content-Type"), request.body);
    const QString id = QStringLiteral("00012_345_20260311140309");
    const QList<std::pair<QByteArray, QString>> expected = {
        {"id", id},
        {"hospcode", QStringLiteral("00012")},
        {"hn", QStringLiteral("345")},
        {"cid", QStringLiteral("A1234567")},
        {"pname", QString()}, // NULL prefix: empty text
        {"fname", QStringLiteral("สมชาย")},
        {"lname", QStringLiteral("ใจดี")},
        {"file_name", id + QStringLiteral(".jpg")},
        {"file_size", Api::kilobytesText(pictureBytes.size())},
        {"token", QString()},
        {"API_KEY", QString::fromLatin1(kApiKey)},
    };
    ASSERT_EQ(parts.size(), expected.size() + 1);
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(parts[i].name, expected[i].first) << i;
        EXPECT_EQ(parts[i].headers, "Content-Disposition: form-data; name=\"" + expected[i].first + "\"");
        EXPECT_EQ(QString::fromUtf8(parts[i].content), expected[i].second) << expected[i].first.constData();
    }
    const FormPart &file = parts.last();
    EXPECT_EQ(file.headers, "Content-Disposition: form-data; name=\"file\"; filename=\"" + id.toLatin1()
                                + ".jpg\"\r\nContent-Type: image/jpeg");
    EXPECT_TRUE(file.content == pictureBytes);

    // The last progress report is the whole body; success hides the panel and rewinds the bar.
    const qint64 total = request.body.size();
    EXPECT_EQ(state->uploadStatusText, Api::progressText(total, total).statusText);
    EXPECT_EQ(state->fileSize, Api::kilobytesText(total));
    EXPECT_FALSE(state->uploading);
    EXPECT_EQ(state->uploadProgress, 0.0);
    EXPECT_FALSE(uploadPanel()->isVisible());

    AlertDialog *alert = openAlerts().last();
    EXPECT_EQ(alert->kind(), AlertKind::success);
    EXPECT_EQ(alert->title(), QStringLiteral("บันทึกข้อมูลสำเร็จ"));
    EXPECT_EQ(alert->description(), QStringLiteral("สมชาย ใจดี ขอข้อมูลยืนยันตัวตนเข้ารับบริการเรียบร้อยแล้ว"));
    ASSERT_TRUE(alert->confirmButton());
    EXPECT_EQ(alert->confirmButton()->text(), QStringLiteral("ตกลง"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert->isSettled(); }, 5000));
    QTest::mouseClick(alert->confirmButton(), Qt::LeftButton);

    EXPECT_FALSE(state->capturedFile);
    EXPECT_FALSE(state->pname);
    EXPECT_FALSE(state->fname);
    EXPECT_FALSE(state->lname);
    EXPECT_TRUE(state->hnController->text().isEmpty());
    EXPECT_TRUE(state->cardController->text().isEmpty());
    // Delivered and off the screen: the patient's photo is gone from the disk.
    EXPECT_FALSE(QFile::exists(picturePath));
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("patientName"))->text(),
              QStringLiteral("ไม่พบข้อมูลบุคคลนี้ในฐานข้อมูลของท่าน โปรดตรวจสอบ"));
    // The cleared HN starts no lookup: nothing knocks at the database's door.
    EXPECT_FALSE(QTest::qWaitFor([&] { return lookups > 0; }, 300));
    EXPECT_TRUE(console.isEmpty()) << console.join(QLatin1Char('\n')).toStdString();
}

TEST_F(HomeUpload, AFailedUploadSaysWhyOnTheScreenAndKeepsWhatMayStillArrive)
{
    struct Case {
        const char *what;
        std::function<void()> arrange;
        QString noticePart;  // in the line under the form
        qsizetype keptAfter; // requests waiting in the outbox afterwards
        QStringList consoleLines;
        bool keptNow = false; // this request was kept: an alert says so once
    };
    QTcpServer gone;
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
    const QString goneBase = QStringLiteral("http://127.0.0.1:%1").arg(gone.serverPort());
    gone.close();
    const Case cases[] = {
        {"status 500", [&] { server.status = 500; }, QStringLiteral("สถานะ 500"), 1, {}, true},
        {"status 403", [&] { server.status = 403; }, QStringLiteral("สถานะ 403"), 1, {}},
        {"status 201",
         [&] { server.status = 201; },
         QString(),
         1,
         {QStringLiteral("Error during connection to server.")}},
        {"refused connection", [&] { serviceBase = goneBase; }, QStringLiteral("เชื่อมต่อเซิร์ฟเวอร์ไม่ได้"), 2, {}, true},
        {"no answer",
         [&] {
             serviceBase = QString::fromUtf8(server.baseUrl().toEncoded());
             server.answer = false;
         },
         QStringLiteral("ไม่ตอบ"),
         3,
         {},
         true},
        {"picture file gone", [&] { QFile::remove(picturePath); }, QStringLiteral("อ่านไฟล์ภาพไม่ได้"), 3, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        fillIn();
        console.clear();
        runUpload();
        if (c.keptNow) {
            ASSERT_EQ(openAlerts().size(), 1);
            EXPECT_EQ(openAlerts()[0]->title(), QStringLiteral("เก็บคำขอไว้ส่งใหม่อัตโนมัติ"));
            // Its close icon closes it and changes nothing.
            openAlerts()[0]->closeButton()->click();
        }
        EXPECT_TRUE(openAlerts().isEmpty());
        // The panel does not stand still at the last progress: the line says what happened.
        EXPECT_FALSE(state->uploading);
        EXPECT_FALSE(uploadPanel()->isVisible());
        if (c.noticePart.isEmpty()) {
            EXPECT_FALSE(state->uploadFailureText);
        } else {
            ASSERT_TRUE(state->uploadFailureText);
            EXPECT_TRUE(uploadNotice()->text().contains(c.noticePart)) << uploadNotice()->text().toStdString();
        }
        EXPECT_EQ(outbox.size(), c.keptAfter);
        EXPECT_EQ(state->outboxWaiting, c.keptAfter);
        EXPECT_EQ(console, c.consoleLines);
        EXPECT_TRUE(state->capturedFile); // nothing was reset: the operator may try again
    }
    // The waiting count and the next try are on the screen.
    EXPECT_TRUE(uploadNotice()->text().contains(QStringLiteral("รอส่งใหม่ 3 รายการ")))
        << uploadNotice()->text().toStdString();
    // 500, 403, 201 and the silent server each received the form; the others never sent it.
    EXPECT_EQ(server.requests.size(), 4);
}

// A picture belongs to the patient it was sent for. After a request was kept for resending,
// or after a success alert closed by its icon, the picture is still on screen; the next
// patient's HN without a new picture sends nothing and asks for a new picture. Every form the
// service receives carries the picture taken for its HN.
TEST_F(HomeUpload, APictureSentForOnePatientIsNeverSentWithAnother)
{
    struct Case {
        const char *what;
        int status; // of the first request
        const char *firstAlert;
    };
    const Case cases[] = {
        {"kept for resending", 500, "เก็บคำขอไว้ส่งใหม่อัตโนมัติ"},
        {"success closed by its icon", 200, "บันทึกข้อมูลสำเร็จ"},
    };
    auto *authentication = screen->findChild<QPushButton *>(QStringLiteral("authenticationButton"));
    QImage second(320, 240, QImage::Format_RGB32);
    second.fill(Qt::darkMagenta);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.requests.clear();
        server.status = c.status;
        fillIn();
        const QString firstPicture = files.filePath(QStringLiteral("first-%1.jpg").arg(c.status));
        ASSERT_TRUE(QFile::copy(picturePath, firstPicture));
        state->setState([&] { state->capturedFile = firstPicture; });
        QTest::mouseClick(authentication, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return openAlerts().size() == 1 && openAlerts()[0]->isSettled(); }, 10000));
        EXPECT_EQ(openAlerts()[0]->title(), QString::fromUtf8(c.firstAlert));
        openAlerts()[0]->closeButton()->click();
        ASSERT_EQ(state->capturedFile, firstPicture);

        // The next patient: HN, name and card, but the picture of the first.
        state->hnController->setText(QStringLiteral("346"));
        state->setState([&] {
            state->fname = QStringLiteral("มาลี");
            state->patientHn = QStringLiteral("346");
        });
        server.status = 200;
        QTest::keyClick(screen->view()->cardInput()->lineEdit(), Qt::Key_Return);
        ASSERT_EQ(openAlerts().size(), 1);
        EXPECT_EQ(openAlerts()[0]->title(), QStringLiteral("บันทึกข้อมูลไม่สำเร็จ!!!"));
        EXPECT_TRUE(openAlerts()[0]->description().endsWith(
            QStringLiteral("\nภาพที่ถ่ายไว้ส่งไปกับผู้ป่วยรายก่อนแล้ว โปรดถ่ายภาพใหม่สำหรับผู้ป่วยรายนี้")))
            << openAlerts()[0]->description().toStdString();
        openAlerts()[0]->dismiss();
        QTest::qWait(100);
        EXPECT_EQ(server.requests.size(), 1);

        // A new picture for this patient goes.
        const QString secondPicture = files.filePath(QStringLiteral("second-%1.jpg").arg(c.status));
        ASSERT_TRUE(second.save(secondPicture, "JPEG"));
        QFile secondFile(secondPicture);
        ASSERT_TRUE(secondFile.open(QIODevice::ReadOnly));
        const QByteArray secondBytes = secondFile.readAll();
        state->setState([&] { state->capturedFile = secondPicture; });
        QTest::keyClick(screen->view()->cardInput()->lineEdit(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return openAlerts().size() == 1 && openAlerts()[0]->isSettled(); }, 10000));
        EXPECT_EQ(openAlerts()[0]->title(), QStringLiteral("บันทึกข้อมูลสำเร็จ"));
        openAlerts()[0]->confirmButton()->click();

        // The kept one goes out too; each form has its own patient's picture.
        upload.resendKept();
        ASSERT_TRUE(QTest::qWaitFor([&] { return outbox.size() == 0; }, 10000));
        QMap<QString, QByteArray> pictureOfHn;
        for (const HttpRecorder::Request &r : server.requests) {
            QString hn;
            QByteArray picture;
            for (const FormPart &part : splitForm(r.header("Content-Type"), r.body)) {
                if (part.name == "hn")
                    hn = QString::fromUtf8(part.content);
                if (part.name == "file")
                    picture = part.content;
            }
            EXPECT_FALSE(pictureOfHn.contains(hn) && pictureOfHn[hn] != picture) << hn.toStdString();
            pictureOfHn[hn] = picture;
        }
        ASSERT_EQ(pictureOfHn.size(), 2);
        EXPECT_TRUE(pictureOfHn[QStringLiteral("345")] == pictureBytes);
        EXPECT_TRUE(pictureOfHn[QStringLiteral("346")] == secondBytes);
    }
}

// "ตกลง" of the alert of a kept request readies the screen for the next patient, and the line
// about the failure follows the outbox: once the request has gone, it goes.
TEST_F(HomeUpload, AKeptRequestIsToldOnceAndItsLineGoesWhenTheOutboxHasSentIt)
{
    server.status = 503;
    fillIn();
    QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("authenticationButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return openAlerts().size() == 1 && openAlerts()[0]->isSettled(); }, 10000));
    AlertDialog *kept = openAlerts()[0];
    EXPECT_EQ(kept->title(), QStringLiteral("เก็บคำขอไว้ส่งใหม่อัตโนมัติ"));
    EXPECT_TRUE(kept->description().startsWith(QStringLiteral("สมชาย ใจดี ยังส่งไม่สำเร็จ")))
        << kept->description().toStdString();
    EXPECT_EQ(QApplication::focusWidget(), kept->confirmButton());
    QTest::keyClick(kept->confirmButton(), Qt::Key_Return);
    EXPECT_TRUE(openAlerts().isEmpty());
    EXPECT_FALSE(state->capturedFile);
    EXPECT_FALSE(state->fname);
    EXPECT_TRUE(state->hnController->text().isEmpty());
    EXPECT_TRUE(state->cardController->text().isEmpty());
    // Off the screen, the photo is no longer on the disk: the outbox has its copy.
    EXPECT_FALSE(QFile::exists(picturePath));
    EXPECT_TRUE(uploadNotice()->isVisible());
    EXPECT_TRUE(uploadNotice()->text().contains(QStringLiteral("สถานะ 503"))) << uploadNotice()->text().toStdString();

    server.status = 200;
    upload.resendKept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->outboxWaiting == 0; }, 10000));
    EXPECT_FALSE(state->uploadFailureText);
    EXPECT_FALSE(uploadNotice()->isVisible()) << uploadNotice()->text().toStdString();
    EXPECT_EQ(server.requests.size(), 2);
    EXPECT_TRUE(openAlerts().isEmpty()); // a resend is not told again
}

TEST_F(HomeUpload, ANameLeftFromAnotherHnIsNeitherShownNorSent)
{
    fillIn();
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("patientName"))->text(), QStringLiteral("สมชาย ใจดี"));
    // The operator types another HN; its lookup fails (the database is a closed door here).
    QTest::keyClicks(screen->view()->hnInput()->lineEdit(), QStringLiteral("6"));
    EXPECT_TRUE(screen->findChild<QLabel *>(QStringLiteral("patientName"))->text().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !openAlerts().isEmpty(); }, 10000));
    for (AlertDialog *a : openAlerts())
        a->dismiss();
    QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("authenticationButton")), Qt::LeftButton);
    const QList<AlertDialog *> shown = openAlerts();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]->title(), QStringLiteral("บันทึกข้อมูลไม่สำเร็จ!!!"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(HomeUpload, MissingSettingFailsTheUploadWithOneLineNamingIt)
{
    struct Case {
        std::optional<QString> base, key;
        QString line;
    };
    const QString base = QString::fromUtf8(server.baseUrl().toEncoded());
    const Case cases[] = {
        {std::nullopt, QString::fromLatin1(kApiKey),
         QStringLiteral("Upload not sent: the application setting uploadServiceBase is not configured")},
        {base, std::nullopt, QStringLiteral("Upload not sent: the application setting uploadApiKey is not configured")},
    };
    for (const Case &c : cases) {
        serviceBase = c.base;
        apiKey = c.key;
        fillIn();
        console.clear();
        runUpload();
        EXPECT_EQ(console, QStringList{c.line});
        EXPECT_TRUE(openAlerts().isEmpty());
        EXPECT_FALSE(state->uploading);
        EXPECT_TRUE(uploadNotice()->isVisible());
        EXPECT_EQ(outbox.size(), 0); // a request without its settings is not kept
    }
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(HomeUpload, IncompleteDataGivesTheAlertAndSendsNothing)
{
    struct Case {
        const char *what;
        std::function<void()> spoil;
        const char *cardError;
    };
    const Case cases[] = {
        {"no picture", [&] { state->setState([&] { state->capturedFile.reset(); }); }, ""},
        {"no patient found", [&] { state->setState([&] { state->fname.reset(); }); }, ""},
        {"empty card number", [&] { state->cardController->setText(QString()); }, "ใส่หมายเลขบัตรของผู้ป่วย"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fillIn();
        c.spoil();
        // Enter in the card input submits as the button does.
        QTest::keyClick(screen->view()->cardInput()->lineEdit(), Qt::Key_Return);
        const QList<AlertDialog *> shown = openAlerts();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0]->kind(), AlertKind::error);
        EXPECT_EQ(shown[0]->title(), QStringLiteral("บันทึกข้อมูลไม่สำเร็จ!!!"));
        EXPECT_EQ(shown[0]->description(), QStringLiteral("ผิดพลาด โปรดถ่ายภาพผู้ป่วยและลงข้อมูลให้ครบถ้วนแล้วลองอีกครั้ง"));
        ASSERT_TRUE(shown[0]->cancelButton());
        EXPECT_EQ(shown[0]->cancelButton()->text(), QStringLiteral("ตกลง"));
        EXPECT_EQ(screen->view()->cardInput()->errorText(), QString::fromUtf8(c.cardError));
        EXPECT_FALSE(state->uploading);
        shown[0]->dismiss();
        state->cardController->setText(QString());
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests.isEmpty());
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
