#include "desk/upload_client.h"

#include "http_recorder.h"
#include "qcoro_test.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include <cstdlib>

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

#ifndef _WIN32
// TCP_NODELAY of this process's connections whose peer is 127.0.0.1:`port`.
std::vector<int> noDelayOfConnectionsTo(quint16 port)
{
    std::vector<int> found;
    DIR *fds = opendir("/proc/self/fd");
    while (const dirent *e = readdir(fds)) {
        const int fd = std::atoi(e->d_name);
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (fd <= 2 || getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0 || peer.sin_family != AF_INET
            || ntohs(peer.sin_port) != port)
            continue;
        int noDelay = 0;
        socklen_t size = sizeof noDelay;
        if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size) == 0)
            found.push_back(noDelay);
    }
    closedir(fds);
    return found;
}
#endif

} // namespace

TEST(HttpClient, PostsTheExactBodyWithItsLengthAndReportsProgressToTheTotal)
{
    HttpRecorder server;
    HttpClient client(server.baseUrl(), {});
    const QByteArray picture = patternBytes(700 * 1024);
    const QByteArray expectedBody = sampleForm(picture).encode().body;

    std::vector<Report> reports;
    const int status = runTask(
        client.post(QString::fromLatin1(Api::kUploadPath), sampleForm(picture), [&](qint64 s, qint64 t) {
            reports.push_back({s, t});
        }));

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
    for (const Case c :
         {Case{200, true}, Case{201, true}, Case{299, true}, Case{302, false}, Case{404, false}, Case{500, false}}) {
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
    } catch (const velmora::UploadException &e) {
        EXPECT_STREQ(e.what(), "the upload failed: Couldn't connect to server");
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

#ifndef _WIN32 // the process's sockets are found through /proc
// The last piece of a body must not wait for the service's delayed acknowledgement of the
// piece before (Nagle's algorithm).
TEST(HttpClient, TheUploadsConnectionSendsWithoutDelay)
{
    HttpRecorder server;
    server.answer = false; // the connection stays open to be looked at
    HttpClient client(server.baseUrl(), HttpTimeouts{5s, 1s});
    std::vector<int> noDelay;
    QObject::connect(&server, &HttpRecorder::requestReceived, &server,
                     [&] { noDelay = noDelayOfConnectionsTo(server.port()); });
    EXPECT_THROW(runTask(client.post(QStringLiteral("/x"), sampleForm(patternBytes(700 * 1024)), {}), 10s),
                 velmora::UploadTimeoutException);
    ASSERT_EQ(server.requests.size(), 1);
    ASSERT_EQ(noDelay.size(), 1u);
    EXPECT_EQ(noDelay[0], 1);
}
#endif

// The client goes (the address changed) while its post waits for the answer: the post ends
// at once with a failure, not at its limit, and nothing it left behind fires later.
TEST(HttpClient, DestroyedClientEndsItsPostWithAFailure)
{
    HttpRecorder server;
    server.answer = false;
    auto *client = new HttpClient(server.baseUrl(), HttpTimeouts{5s, 800ms});
    QObject::connect(&server, &HttpRecorder::requestReceived, &server, [&] { delete std::exchange(client, nullptr); });
    QElapsedTimer elapsed;
    elapsed.start();
    const auto outcome = velmora::test::tryRunTask(client->post(QStringLiteral("/x"), sampleForm("jpeg"), {}), 10s);
    EXPECT_LT(elapsed.elapsed(), 700);
    ASSERT_FALSE(outcome.ok());
    try {
        std::rethrow_exception(outcome.error);
    } catch (const velmora::UploadTimeoutException &) {
        ADD_FAILURE() << "ended by its limit";
    } catch (const velmora::UploadException &) {
    }
    EXPECT_EQ(client, nullptr);
    // Past the receive limit the post would have had: nothing fires into the gone client.
    QEventLoop pause;
    QTimer::singleShot(1000, &pause, &QEventLoop::quit);
    pause.exec();
}

TEST(HttpClient, SlowSendIsNotCutByTheLimits)
{
    HttpRecorder server;
    // The stall is well past both limits, which are still long enough for a loaded machine
    // to connect and to drain the buffers once the server reads again.
    server.readPause = 6000ms;
    HttpClient client(server.baseUrl(), HttpTimeouts{3000ms, 3000ms});
    // Larger than what the kernel buffers on loopback, so that the send stalls while the
    // server does not read.
    const QByteArray picture = patternBytes(32 * 1024 * 1024);
    EXPECT_EQ(runTask(client.post(QStringLiteral("/x"), sampleForm(picture), {}), 30s), 200);
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].body.size(), sampleForm(picture).encode().body.size());
}

// Under Wine the check against the Windows store cannot be shown: Wine's Schannel checks no
// server certificate (an unknown authority's server got the form), and a Qt server in a Wine
// process serves no TLS. A real Windows desk checks this by hand (docs/windows.md); the check
// against authorities the program hands it runs under Wine below.
TEST(HttpClient, HttpsVerifiesTheServerCertificate)
{
#ifdef _WIN32
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
        GTEST_SKIP() << "Wine's Schannel does not check server certificates";
#endif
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
    HttpClient trustingClient(server.baseUrl(), HttpTimeouts{5s, 5s});
    trustingClient.setTrustedAuthorities(certificate.toPem());
    const auto outcome = velmora::test::tryRunTask(trustingClient.post(QStringLiteral("/x"), sampleForm("jpeg"), {}),
                                                   10s);
    EXPECT_TRUE(outcome.ok());
    EXPECT_EQ(server.requests.size(), 1);
}

#ifdef _WIN32
// libcurl's own check under Schannel, against the authorities the program hands it, with the
// HTTPS server of the build machine (the fixture "https", tests/support/https-recorder). The
// address names the host as the certificate does: that check matches no IP address.
TEST(HttpClient, HttpsChecksTheServerAgainstTheAuthoritiesItIsGiven)
{
    const auto fixtureFile = [](const char *name) {
        QFile f(QStringLiteral(VELMORA_HTTPS_RECORDER_DIR "/") + QLatin1String(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const auto pemOf = [](const char *name) {
        QFile f(QStringLiteral(VELMORA_UPLOAD_FIXTURES "/") + QLatin1String(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const int port = fixtureFile("port").trimmed().toInt();
    ASSERT_NE(port, 0) << "the https fixture is not running";
    const QUrl base(QStringLiteral("https://localhost:%1").arg(port));
    const qsizetype before = fixtureFile("requests").count('\n');

    // An authority that did not sign the server's certificate: nothing is sent.
    HttpClient client(base, HttpTimeouts{5s, 5s});
    client.setTrustedAuthorities(pemOf("unrelated_authority_cert.pem"));
    try {
        runTask(client.post(QStringLiteral("/x"), sampleForm("jpeg"), {}), 10s);
        ADD_FAILURE() << "posted to a server nobody vouches for";
    } catch (const velmora::UploadException &e) {
        EXPECT_STREQ(e.what(), "the upload failed: SSL peer certificate or SSH remote key was not OK");
    }
    EXPECT_EQ(fixtureFile("requests").count('\n'), before);

    HttpClient trusting(base, HttpTimeouts{5s, 5s});
    trusting.setTrustedAuthorities(pemOf("self_signed_cert.pem"));
    EXPECT_EQ(runTask(trusting.post(QStringLiteral("/x"), sampleForm("jpeg"), {}), 10s), 200);
    EXPECT_EQ(fixtureFile("requests").count('\n'), before + 1);
}
#endif

TEST(UploadSettings, TheServiceBaseTakesAPathPrefixAndNothingThatWouldTravelOrHide)
{
    using velmora::MissingSettingException;
    using velmora::UploadSettings;
    struct Case {
        const char *base;
        const char *key;
        const char *refusedSetting; // nullptr: accepted
    };
    const Case cases[] = {
        {"https://upload.example.org", "Secret55", nullptr},
        {"http://127.0.0.1:8080/prefix/", "Secret55", nullptr},
        {nullptr, "Secret55", "uploadServiceBase"},
        {"https://upload.example.org", nullptr, "uploadApiKey"},
        {"ftp://files.example.org", "k", "uploadServiceBase"},
        {"https://upload.example.org/?next=https://elsewhere.example", "k", "uploadServiceBase"},
        {"https://upload.example.org/#frag", "k", "uploadServiceBase"},
        {"https://user:hunter2@upload.example.org", "k", "uploadServiceBase"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base ? c.base : "(none)");
        const auto optional = [](const char *v) {
            return v ? std::optional<QString>(QString::fromUtf8(v)) : std::nullopt;
        };
        try {
            const UploadSettings settings = UploadSettings::check(optional(c.base), optional(c.key));
            EXPECT_EQ(c.refusedSetting, nullptr);
            EXPECT_EQ(settings.serviceBase, QUrl(QString::fromUtf8(c.base)));
        } catch (const MissingSettingException &e) {
            ASSERT_NE(c.refusedSetting, nullptr);
            EXPECT_EQ(e.setting(), QString::fromLatin1(c.refusedSetting));
            // The text names the setting, never its value (it may hold a password).
            const std::string text = e.what();
            EXPECT_NE(text.find(c.refusedSetting), std::string::npos) << text;
            EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
            EXPECT_EQ(text.find("elsewhere"), std::string::npos) << text;
        }
    }
}

TEST(UploadSettings, ClientPostsBelowTheBaseAndItsPathPrefix)
{
    HttpRecorder server;
    struct Case {
        QByteArray suffix;
        QByteArray requestLine;
    };
    // A trailing slash on the base does not double the slash of the path.
    const Case cases[] = {
        {"/", "POST /api_service/velmora/upload_image_post.php HTTP/1.1"},
        {"/desk/v1", "POST /desk/v1/api_service/velmora/upload_image_post.php HTTP/1.1"},
    };
    for (const Case &c : cases) {
        const velmora::UploadSettings settings = velmora::UploadSettings::check(
            QString::fromUtf8(server.baseUrl().toEncoded() + c.suffix), QStringLiteral("k"));
        HttpClient client(settings.serviceBase, HttpTimeouts{5s, 5s});
        EXPECT_EQ(runTask(client.post(QString::fromLatin1(Api::kUploadPath), sampleForm("j"), {})), 200);
        ASSERT_FALSE(server.requests.isEmpty());
        EXPECT_EQ(server.requests.last().requestLine, c.requestLine);
    }
}
