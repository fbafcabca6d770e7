// The authentication upload and its outbox against a real HTTP server on loopback.
#include "desk/authentication_upload.h"
#include "desk/upload_outbox.h"

#include "http_recorder.h"
#include "qcoro_test.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace velmora;
using velmora::test::HttpRecorder;
using velmora::test::runTask;

namespace {

const QString kKey = QStringLiteral("OutboxKey0123456789");

QStringList *consoleLines = nullptr;
void recordConsole(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (consoleLines)
        consoleLines->append(message);
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class Outbox : public ::testing::Test {
protected:
    QTemporaryDir home;
    std::optional<QString> base;
    UploadOutbox outbox{home.filePath(QStringLiteral("data/velmora/outbox"))};
    AuthenticationUpload upload{[this] { return UploadSettings::check(base, kKey); }, &outbox,
                                HttpTimeouts{2s, 2s}, OutboxTiming{150ms, 600ms}};
    QStringList console;

    void SetUp() override
    {
        consoleLines = &console;
        qInstallMessageHandler(recordConsole);
    }
    void TearDown() override
    {
        qInstallMessageHandler(nullptr);
        consoleLines = nullptr;
    }

    static UploadRequest request(const QByteArray &picture = QByteArray(200 * 1024, 'J'))
    {
        return AuthenticationUpload::makeRequest(
            QStringLiteral("00012_345_20260311140309"),
            {{QStringLiteral("id"), QStringLiteral("00012_345_20260311140309")},
             {QStringLiteral("hn"), QStringLiteral("345")},
             {QStringLiteral("fname"), QStringLiteral("สมชาย")}},
            QStringLiteral("00012_345_20260311140309.jpg"), picture);
    }
    // The body the service must receive for `r`, byte for byte.
    static QByteArray bodyOf(const UploadRequest &r) { return r.form(kKey).encode().body; }

    UploadOutcome send(const UploadRequest &r) { return runTask(upload.send(r, {}), 10s); }
};

TEST_F(Outbox, AReceiverThatWasDownGetsTheRequestOnceByteForByte)
{
    const quint16 port = freePort();
    base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const UploadRequest r = request();
    const UploadOutcome outcome = send(r);
    EXPECT_EQ(outcome.kind, UploadOutcome::Kind::kept);
    EXPECT_FALSE(outcome.reason.isEmpty());
    ASSERT_EQ(outbox.size(), 1);
    EXPECT_TRUE(upload.nextTry().has_value());

    // Kept owner-only: the folder and the file.
    const QString file = QDir(outbox.folder()).filePath(outbox.entries().first() + QStringLiteral(".upload"));
    EXPECT_EQ(QFileInfo(file).permissions() & 0x0077, 0);
    EXPECT_EQ(QFile::permissions(outbox.folder()) & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);

    HttpRecorder receiver(std::nullopt, port);
    ASSERT_EQ(receiver.port(), port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outbox.size() == 0; }, 10000));
    QTest::qWait(800); // longer than the longest pause: nothing more arrives
    ASSERT_EQ(receiver.requests.size(), 1);
    EXPECT_TRUE(receiver.requests[0].body == bodyOf(r));
    EXPECT_TRUE(console.contains(QStringLiteral("Upload 00012_345_20260311140309 delivered from the outbox")))
        << console.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(upload.nextTry().has_value());
}

TEST_F(Outbox, AServerErrorIsRetriedUntilTheServiceTakesIt)
{
    HttpRecorder receiver;
    base = QString::fromUtf8(receiver.baseUrl().toEncoded());
    receiver.status = 500;
    const UploadRequest r = request();
    EXPECT_EQ(send(r).kind, UploadOutcome::Kind::kept);
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.requests.size() >= 2; }, 10000)); // a resend, still 500
    EXPECT_EQ(outbox.size(), 1);
    receiver.status = 200;
    ASSERT_TRUE(QTest::qWaitFor([&] { return outbox.size() == 0; }, 10000));
    const qsizetype sent = receiver.requests.size();
    QTest::qWait(800);
    EXPECT_EQ(receiver.requests.size(), sent);
    for (const HttpRecorder::Request &got : receiver.requests)
        EXPECT_TRUE(got.body == bodyOf(r)); // every try is the same request
}

TEST_F(Outbox, ARefusedFormIsNotRetried)
{
    HttpRecorder receiver;
    base = QString::fromUtf8(receiver.baseUrl().toEncoded());
    receiver.status = 403;
    const UploadOutcome refused = send(request());
    EXPECT_EQ(refused.kind, UploadOutcome::Kind::refused);
    EXPECT_TRUE(refused.reason.contains(QStringLiteral("403")));
    EXPECT_EQ(outbox.size(), 0);

    // A kept request the service then refuses is dropped and said so, once.
    receiver.status = 503;
    EXPECT_EQ(send(request()).kind, UploadOutcome::Kind::kept);
    receiver.status = 403;
    QSignalSpy refusedSpy(&upload, &AuthenticationUpload::keptRequestRefused);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outbox.size() == 0; }, 10000));
    QTest::qWait(800);
    EXPECT_EQ(refusedSpy.size(), 1);
    EXPECT_EQ(receiver.requests.size(), 3);
}

TEST_F(Outbox, KeptRequestsGoOutAtTheNextStart)
{
    base = QStringLiteral("http://127.0.0.1:%1").arg(freePort());
    const UploadRequest r = request();
    EXPECT_EQ(send(r).kind, UploadOutcome::Kind::kept);

    // Another run of the program over the same folder.
    HttpRecorder receiver;
    std::optional<QString> nextBase = QString::fromUtf8(receiver.baseUrl().toEncoded());
    UploadOutbox again(outbox.folder());
    AuthenticationUpload nextRun([&] { return UploadSettings::check(nextBase, kKey); }, &again);
    base.reset(); // the first run can no longer send
    nextRun.resendKept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.size() == 0; }, 10000));
    ASSERT_EQ(receiver.requests.size(), 1);
    EXPECT_TRUE(receiver.requests[0].body == bodyOf(r));
}

// A writer killed at any moment leaves whole requests or none: never a torn one.
TEST_F(Outbox, AWriterKilledMidWriteLeavesTheOutboxReadable)
{
    QDir().mkpath(outbox.folder());
    const QByteArray picture(5 * 1024 * 1024, 'P');
    const QByteArray bytes = request(picture).serialize();
    const QString folder = outbox.folder();
    for (int round = 0; round < 3; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i)
                UploadOutbox::writeDurably(QStringLiteral("%1/r%2-%3.upload").arg(folder).arg(round).arg(i), bytes);
        }
        QThread::msleep(40 + 25 * round);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    UploadOutbox reopened(folder);
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());
    for (const QString &entry : reopened.entries()) {
        const std::optional<UploadRequest> r = runTask(reopened.read(entry));
        ASSERT_TRUE(r) << entry.toStdString();
        EXPECT_EQ(r->picture.size(), picture.size());
    }
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.damaged")}, QDir::Files).isEmpty());
}

} // namespace
