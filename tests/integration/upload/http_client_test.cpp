#include "screens/home/api.h"

#include "http_recorder.h"
#include "qcoro_test.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using velmora::Api;
using velmora::HttpClient;
using velmora::HttpTimeouts;
using velmora::MultipartForm;
using velmora::test::HttpRecorder;
using velmora::test::runTask;

namespace {

QByteArray patternBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 977) & 0xff);
    return bytes;
}

MultipartForm sampleForm(const QByteArray &picture)
{
    MultipartForm form("recorded-boundary");
    form.addField(QStringLiteral("id"), QStringLiteral("00012_345_20260311140309"));
    form.addField(QStringLiteral("fname"), QStringLiteral("สมชาย"));
    form.addFile(QStringLiteral("file"), QStringLiteral("00012_345_20260311140309.jpg"), "image/jpeg", picture);
    return form;
}

struct Report {
    qint64 sent, total;
};

} // namespace

TEST(HttpClient, PostsTheExactBodyWithItsLengthAndReportsProgressToTheTotal)
{
    HttpRecorder server;
    HttpClient client(server.baseUrl(), {});
    const QByteArray picture = patternBytes(700 * 1024);
    const QByteArray expectedBody = sampleForm(picture).encode().body;

    std::vector<Report> reports;
    const int status = runTask(client.post(QString::fromLatin1(Api::kUploadPath), sampleForm(picture),
                                           [&](qint64 s, qint64 t) { reports.push_back({s, t}); }));

    EXPECT_EQ(status, 200);
    ASSERT_EQ(server.requests.size(), 1);
    const HttpRecorder::Request &request = server.requests[0];
    EXPECT_EQ(request.requestLine, "POST /api_service/velmora/upload_image_post.php HTTP/1.1");
    EXPECT_EQ(request.header("Content-Type"), "multipart/form-data; boundary=recorded-boundary");
    EXPECT_EQ(request.header("Content-Length"), QByteArray::number(expectedBody.size()));
    EXPECT_TRUE(request.body == expectedBody);

    ASSERT_FALSE(reports.empty());
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].total, expectedBody.size());
        if (i > 0) {
            EXPECT_GE(reports[i].sent, reports[i - 1].sent);
        }
    }
    EXPECT_EQ(reports.back().sent, expectedBody.size());
}

TEST(HttpClient, SucceedsOnlyFor2xxAndFollowsNoRedirect)
{
    struct Case {
        int status;
        bool ok;
    };
    for (const Case c : {Case{200, true}, Case{201, true}, Case{299, true}, Case{302, false}, Case{404, false},
                         Case{500, false}}) {
        HttpRecorder server;
        server.status = c.status;
        HttpRecorder elsewhere;
        server.extraHeaders = "Location: " + elsewhere.baseUrl().toEncoded() + "/stolen\r\n";
        HttpClient client(server.baseUrl(), {});
        const auto outcome = velmora::test::tryRunTask(client.post(QStringLiteral("/x"), sampleForm("jpeg"), {}));
        if (c.ok) {
            ASSERT_TRUE(outcome.ok()) << c.status;
            EXPECT_EQ(*outcome.value, c.status);
        } else {
            try {
                std::rethrow_exception(outcome.error);
            } catch (const velmora::UploadStatusException &e) {
                EXPECT_EQ(e.status(), c.status);
            } catch (...) {
                ADD_FAILURE() << "status " << c.status << " did not fail with its status";
            }
        }
        EXPECT_EQ(server.requests.size(), 1) << c.status;
        EXPECT_TRUE(elsewhere.requests.empty()) << c.status;
    }
}

TEST(HttpClient, RefusedConnectionFailsWithoutWaitingForTheLimits)
{
    quint16 port;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    HttpClient client(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), {});
    try {
        runTask(client.post(QStringLiteral("/x"), sampleForm("jpeg"), {}), 10s);
        ADD_FAILURE() << "a refused connection was reported as success";
    } catch (const velmora::UploadTimeoutException &) {
        ADD_FAILURE() << "a refused connection was reported as a time-out";
    } catch (const velmora::UploadStatusException &) {
        ADD_FAILURE() << "a refused connection was reported as a status";
    } catch (const velmora::UploadException &) {
    }
}

TEST(HttpClient, ServerThatNeverAnswersHitsTheReceiveLimit)
{
    HttpRecorder server;
    server.answer = false;
    HttpClient client(server.baseUrl(), HttpTimeouts{2s, 300ms});
    EXPECT_THROW(runTask(client.post(QStringLiteral("/x"), sampleForm("jpeg"), {}), 10s),
                 velmora::UploadTimeoutException);
    // The whole request arrived: the limit ran while waiting for the answer.
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].body, sampleForm("jpeg").encode().body);
}

TEST(HttpClient, SlowSendIsNotCutByTheLimits)
{
    HttpRecorder server;
    // The stall is well past both limits, which are still long enough for a loaded machine
    // to connect and to drain the buffers once the server reads again.
    server.readPause = 4000ms;
    HttpClient client(server.baseUrl(), HttpTimeouts{1500ms, 1500ms});
    // Larger than what the kernel buffers on loopback, so that the send stalls while the
    // server does not read.
    const QByteArray picture = patternBytes(32 * 1024 * 1024);
    EXPECT_EQ(runTask(client.post(QStringLiteral("/x"), sampleForm(picture), {}), 30s), 200);
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].body.size(), sampleForm(picture).encode().body.size());
}

TEST(HttpClient, HttpsVerifiesTheServerCertificate)
{
    QFile certFile(QStringLiteral(VELMORA_UPLOAD_FIXTURES "/self_signed_cert.pem"));
    QFile keyFile(QStringLiteral(VELMORA_UPLOAD_FIXTURES "/self_signed_key.pem"));
    ASSERT_TRUE(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    const QSslCertificate certificate(&certFile, QSsl::Pem);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificate);
    tls.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // the server asks for no client certificate
    HttpRecorder server(tls);

    // A certificate that nobody vouches for: the form, with its key, is never sent.
    HttpClient client(server.baseUrl(), HttpTimeouts{5s, 5s});
    EXPECT_THROW(runTask(client.post(QStringLiteral("/x"), sampleForm("jpeg"), {}), 10s), velmora::UploadException);
    EXPECT_TRUE(server.requests.isEmpty());

    // The same server once its certificate is trusted: the failure above was the check.
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    const QSslConfiguration saved = trusting;
    trusting.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
    HttpClient trustingClient(server.baseUrl(), HttpTimeouts{5s, 5s});
    const auto outcome = velmora::test::tryRunTask(trustingClient.post(QStringLiteral("/x"), sampleForm("jpeg"), {}), 10s);
    QSslConfiguration::setDefaultConfiguration(saved);
    EXPECT_TRUE(outcome.ok());
    EXPECT_EQ(server.requests.size(), 1);
}

class ApiSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS", m_home.filePath(QStringLiteral("no-system")).toLocal8Bit());
        Api::resetClient();
    }
    void TearDown() override { Api::resetClient(); }

    void writeConfig(const QByteArray &text)
    {
        ASSERT_TRUE(QDir(m_home.path()).mkpath(QStringLiteral("velmora")));
        QFile f(m_home.filePath(QStringLiteral("velmora/velmora.conf")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    QTemporaryDir m_home;
};

TEST_F(ApiSettings, MissingOrInvalidSettingsFailNamingTheSettingOnly)
{
    try {
        Api::client();
        ADD_FAILURE() << "no base configured, yet a client was made";
    } catch (const velmora::MissingSettingException &e) {
        EXPECT_EQ(e.setting(), QStringLiteral("uploadServiceBase"));
    }

    writeConfig("uploadServiceBase=ftp://files.example.org\nuploadApiKey=\n");
    EXPECT_THROW(Api::client(), velmora::UploadException);
    try {
        Api::uploadApiKey();
        ADD_FAILURE() << "an empty key was accepted";
    } catch (const velmora::MissingSettingException &e) {
        EXPECT_EQ(e.setting(), QStringLiteral("uploadApiKey"));
    }

    // Once the file is fixed, the next use succeeds without a restart.
    writeConfig("uploadServiceBase=https://upload.example.org/\nuploadApiKey=Secret55\n");
    EXPECT_EQ(Api::client().baseUrl(), QUrl(QStringLiteral("https://upload.example.org/")));
    EXPECT_EQ(Api::uploadApiKey(), QStringLiteral("Secret55"));
    EXPECT_EQ(&Api::client(), &Api::client());
}

TEST_F(ApiSettings, ClientPostsBelowTheConfiguredBase)
{
    HttpRecorder server;
    // A trailing slash on the base does not double the slash of the path.
    writeConfig("uploadServiceBase=" + server.baseUrl().toEncoded() + "/\n");
    EXPECT_EQ(runTask(Api::client().post(QString::fromLatin1(Api::kUploadPath), sampleForm("j"), {})), 200);
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].requestLine, "POST /api_service/velmora/upload_image_post.php HTTP/1.1");
}
