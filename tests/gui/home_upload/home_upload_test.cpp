// The Authentication button of the real home screen, uploading to a real HTTP server on
// loopback that records the raw request.

#include "facilities/alert_dialog_facility.h"
#include "facilities/camera_facility.h"
#include "screens/home/api.h"
#include "screens/home/home_screen.h"
#include "screens/settings/settings_store.h"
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
    QTemporaryDir configHome;
    QTemporaryDir files;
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
        qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS", configHome.filePath(QStringLiteral("no-system")).toLocal8Bit());
        writeConfig("uploadServiceBase=" + server.baseUrl().toEncoded() + "\nuploadApiKey=" + kApiKey + "\n");
        Api::resetClient();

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
        Api::resetClient();
    }

    void writeConfig(const QByteArray &text)
    {
        ASSERT_TRUE(QDir(configHome.path()).mkpath(QStringLiteral("velmora")));
        QFile f(configHome.filePath(QStringLiteral("velmora/velmora.conf")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    // A found patient, a picture, HN and card: everything the upload needs. The HN is set by
    // the program, which starts no lookup.
    void fillIn(std::optional<QString> pname = std::nullopt)
    {
        state->hnController->setText(QStringLiteral("345"));
        QTest::keyClicks(state->cardController->lineEdit(), QStringLiteral("A1234567"));
        state->setState([&] {
            state->pname = pname;
            state->fname = QStringLiteral("สมชาย");
            state->lname = QStringLiteral("ใจดี");
            state->capturedFile = picturePath;
        });
    }

    QWidget *uploadPanel() const { return screen->findChild<QWidget *>(QStringLiteral("uploadPanel")); }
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
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("patientName"))->text(),
              QStringLiteral("ไม่พบข้อมูลบุคคลนี้ในฐานข้อมูลของท่าน โปรดตรวจสอบ"));
    // The cleared HN starts no lookup: nothing knocks at the database's door.
    EXPECT_FALSE(QTest::qWaitFor([&] { return lookups > 0; }, 300));
    EXPECT_TRUE(console.isEmpty()) << console.join(QLatin1Char('\n')).toStdString();
}

TEST_F(HomeUpload, FailedUploadsShowNothingAndLeaveThePanel)
{
    struct Case {
        const char *what;
        std::function<void()> arrange;
        QStringList consoleLines;
    };
    const Case cases[] = {
        {"status 500", [&] { server.status = 500; }, {}},
        {"status 201", [&] { server.status = 201; }, {QStringLiteral("Error during connection to server.")}},
        {"refused connection",
         [&] {
             QTcpServer gone;
             gone.listen(QHostAddress::LocalHost, 0);
             writeConfig("uploadServiceBase=http://127.0.0.1:" + QByteArray::number(gone.serverPort())
                         + "\nuploadApiKey=k\n");
             Api::resetClient();
         },
         {}},
        {"no answer",
         [&] {
             server.answer = false;
             writeConfig("uploadServiceBase=" + server.baseUrl().toEncoded() + "\nuploadApiKey=k\n");
             Api::resetClient(HttpTimeouts{2s, 300ms});
         },
         {}},
        {"picture file gone", [&] { QFile::remove(picturePath); }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        fillIn();
        console.clear();
        runUpload();
        EXPECT_TRUE(openAlerts().isEmpty());
        EXPECT_TRUE(state->uploading);
        EXPECT_TRUE(uploadPanel()->isVisible());
        EXPECT_EQ(console, c.consoleLines);
        EXPECT_TRUE(state->capturedFile); // nothing was reset
    }
    // 500, 201 and the silent server each received the form; the others never sent it.
    EXPECT_EQ(server.requests.size(), 3);
}

TEST_F(HomeUpload, MissingSettingFailsTheUploadWithOneLineNamingIt)
{
    struct Case {
        QByteArray config;
        QString line;
    };
    const Case cases[] = {
        {"uploadApiKey=" + QByteArray(kApiKey) + "\n",
         QStringLiteral("Upload not sent: the application setting uploadServiceBase is not configured")},
        {"uploadServiceBase=" + server.baseUrl().toEncoded() + "\n",
         QStringLiteral("Upload not sent: the application setting uploadApiKey is not configured")},
    };
    for (const Case &c : cases) {
        writeConfig(c.config);
        Api::resetClient();
        fillIn();
        console.clear();
        runUpload();
        EXPECT_EQ(console, QStringList{c.line});
        EXPECT_TRUE(openAlerts().isEmpty());
        EXPECT_TRUE(state->uploading);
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
        QTest::keyClick(state->cardController->lineEdit(), Qt::Key_Return);
        const QList<AlertDialog *> shown = openAlerts();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0]->kind(), AlertKind::error);
        EXPECT_EQ(shown[0]->title(), QStringLiteral("บันทึกข้อมูลไม่สำเร็จ!!!"));
        EXPECT_EQ(shown[0]->description(),
                  QStringLiteral("ผิดพลาด โปรดถ่ายภาพผู้ป่วยและลงข้อมูลให้ครบถ้วนแล้วลองอีกครั้ง"));
        ASSERT_TRUE(shown[0]->cancelButton());
        EXPECT_EQ(shown[0]->cancelButton()->text(), QStringLiteral("ตกลง"));
        EXPECT_EQ(state->cardController->errorText(), QString::fromUtf8(c.cardError));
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
