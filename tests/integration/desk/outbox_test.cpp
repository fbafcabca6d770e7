// The authentication upload and its outbox against a real HTTP server on loopback.
#include "desk/authentication_upload.h"
#include "desk/upload_outbox.h"

#include "http_recorder.h"
#include "qcoro_test.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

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
    AuthenticationUpload upload{[this] { return UploadSettings::check(base, kKey); }, &outbox, HttpTimeouts{2s, 2s},
                                OutboxTiming{150ms, 600ms}};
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
        return AuthenticationUpload::makeRequest(QStringLiteral("00012_345_20260311140309"),
                                                 {{QStringLiteral("id"), QStringLiteral("00012_345_20260311140309")},
                                                  {QStringLiteral("hn"), QStringLiteral("345")},
                                                  {QStringLiteral("fname"), QStringLiteral("สมชาย")}},
                                                 QStringLiteral("00012_345_20260311140309.jpg"), picture);
    }
    // The body the service must receive for `r`, byte for byte.
    static QByteArray bodyOf(const UploadRequest &r) { return r.form(kKey).encode().body; }

    UploadOutcome send(const UploadRequest &r) { return runTask(upload.send(r, {}), 10s); }
    // Every request file on the disk, held ones too.
    qsizetype filesOnDisk() const
    {
        return QDir(outbox.folder()).entryList({QStringLiteral("*.upload")}, QDir::Files).size();
    }
};

TEST_F(Outbox, OnlyARequestThatMayStillArriveStaysInTheOutbox)
{
    HttpRecorder receiver;
    base = QString::fromUtf8(receiver.baseUrl().toEncoded());
    const struct {
        int status;
        UploadOutcome::Kind kind;
        qsizetype kept;
    } cases[] = {
        {200, UploadOutcome::Kind::delivered, 0},
        {201, UploadOutcome::Kind::otherSuccess, 0},
        {404, UploadOutcome::Kind::refused, 0},
        {500, UploadOutcome::Kind::kept, 1},
    };
    for (const auto &c : cases) { // the 500 last: its resends go on
        SCOPED_TRACE(c.status);
        receiver.status = c.status;
        EXPECT_EQ(send(request()).kind, c.kind);
        EXPECT_EQ(filesOnDisk(), c.kept);
        EXPECT_EQ(outbox.size(), c.kept);
    }
}

// The screen that owns an upload may close while a send waits, before the post or during
// it: the send ends on its own frame and the request stays in the outbox for a later round.
TEST_F(Outbox, ASendOutlivesTheUploadThatStartedIt)
{
    HttpRecorder receiver;
    receiver.answer = false;
    base = QString::fromUtf8(receiver.baseUrl().toEncoded());
    for (const bool duringPost : {false, true}) {
        SCOPED_TRACE(duringPost ? "during the post" : "before the post");
        auto owner = std::make_unique<AuthenticationUpload>([this] { return UploadSettings::check(base, kKey); },
                                                            &outbox, HttpTimeouts{1s, 1s}, OutboxTiming{150ms, 600ms});
        const int before = receiver.connections;
        auto sending = owner->send(request(), {});
        if (duringPost) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.connections > before; }, 5000));
        }
        owner.reset();
        EXPECT_EQ(runTask(std::move(sending), 10s).kind, UploadOutcome::Kind::kept);
    }
    EXPECT_EQ(filesOnDisk(), 2);
    EXPECT_EQ(outbox.size(), 2); // neither is held any more: the next round sends both
}

// The count the desk shows is what waits: a request that another desk of the same user is
// sending right now is not waiting, and it waits again once that desk lets go of it. Locks
// left by a power cut or by a desk that has gone keep nothing from the count.
TEST_F(Outbox, TheWaitingCountLeavesOutWhatAnotherDeskIsSending)
{
    HttpRecorder receiver;
    receiver.answer = false;
    base = QString::fromUtf8(receiver.baseUrl().toEncoded());
    const QDir dir(outbox.folder());
    QStringList kept;
    for (int i = 0; i < 3; ++i)
        kept << runTask(outbox.put(request()), 10s);

    // A power cut while its lock was made: an empty, old lock file.
    QFile empty(dir.filePath(kept[1] + QStringLiteral(".lock")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // The lock of a desk whose process has ended.
    QProcess gone;
#ifdef Q_OS_WIN
    gone.start(QStringLiteral("cmd.exe"), {QStringLiteral("/c"), QStringLiteral("exit")});
#else
    gone.start(QStringLiteral("true"), {});
#endif
    ASSERT_TRUE(gone.waitForStarted(5000));
    const qint64 gonePid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(5000));
    QFile stale(dir.filePath(kept[2] + QStringLiteral(".lock")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray::number(gonePid) + "\nvelmora\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();
    EXPECT_EQ(outbox.size(), 3);
    EXPECT_EQ(upload.waiting(), 3);

    // Another desk on the same folder sends its patient's request, which the service is slow
    // to answer.
    UploadOutbox otherOutbox(outbox.folder());
    AuthenticationUpload other([this] { return UploadSettings::check(base, kKey); }, &otherOutbox, HttpTimeouts{2s, 2s},
                               OutboxTiming{1h, 1h});
    QCoro::Task<UploadOutcome> sending = other.send(request(), {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receiver.requests.isEmpty(); }, 5000));
    EXPECT_EQ(outbox.size(), 4); // on the disk, and a resend of ours would try it and find it taken
    EXPECT_EQ(upload.waiting(), 3);

    // No answer in time: the other desk keeps it for later, and now it waits like the rest.
    EXPECT_EQ(runTask(std::move(sending), 10s).kind, UploadOutcome::Kind::kept);
    EXPECT_EQ(upload.waiting(), 4);
}

// A resend asked for while an interactive upload is out must not send that one too.
TEST_F(Outbox, AResendNeverTakesTheRequestStillBeingSent)
{
    HttpRecorder receiver;
    base = QString::fromUtf8(receiver.baseUrl().toEncoded());
    receiver.answer = false;
    const UploadRequest r = request();
    QCoro::Task<UploadOutcome> sending = upload.send(r, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receiver.requests.isEmpty(); }, 5000));
    EXPECT_EQ(filesOnDisk(), 1);
    EXPECT_EQ(outbox.size(), 0); // not waiting: its own send is out
    upload.resendKept();
    QTest::qWait(400);
    EXPECT_EQ(receiver.requests.size(), 1);

    // The answer never comes: kept, and resent once the service answers again.
    receiver.answer = true;
    EXPECT_EQ(runTask(std::move(sending), 10s).kind, UploadOutcome::Kind::kept);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outbox.size() == 0; }, 10000));
    QTest::qWait(300);
    ASSERT_EQ(receiver.requests.size(), 2);
    for (const HttpRecorder::Request &got : receiver.requests)
        EXPECT_TRUE(got.body == bodyOf(r));
    EXPECT_EQ(filesOnDisk(), 0);
}

// The upload address is changed on the settings screen while a send is still under way: that
// send ends with its own answer, and the next one goes to the new address.
TEST_F(Outbox, AChangedAddressLeavesTheSendUnderWayToFinish)
{
    HttpRecorder before;
    HttpRecorder after;
    before.readPause = 500ms;
    base = QString::fromUtf8(before.baseUrl().toEncoded());
    const UploadRequest first = request(QByteArray(400 * 1024, 'A'));
    QCoro::Task<UploadOutcome> sending = upload.send(first, {});
    QTest::qWait(150);
    ASSERT_TRUE(before.requests.isEmpty()); // still on its way

    base = QString::fromUtf8(after.baseUrl().toEncoded());
    const UploadRequest second = AuthenticationUpload::makeRequest(
        QStringLiteral("00012_346_20260311140310"), {{QStringLiteral("hn"), QStringLiteral("346")}},
        QStringLiteral("00012_346_20260311140310.jpg"), QByteArray(1024, 'B'));
    EXPECT_EQ(send(second).kind, UploadOutcome::Kind::delivered);
    EXPECT_EQ(runTask(std::move(sending), 10s).kind, UploadOutcome::Kind::delivered);

    ASSERT_EQ(before.requests.size(), 1);
    EXPECT_TRUE(before.requests[0].body == bodyOf(first));
    ASSERT_EQ(after.requests.size(), 1);
    EXPECT_TRUE(after.requests[0].body == bodyOf(second));
    EXPECT_EQ(filesOnDisk(), 0);
}

// The desk dies (SIGKILL) while the service has the request but has not answered yet: the
// next start sends it again, the same bytes, once.
TEST_F(Outbox, ARequestCutOffByACrashGoesOutAtTheNextStart)
{
    HttpRecorder receiver;
    receiver.answer = false;
    QProcess desk;
    desk.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    desk.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--uploading-child"), outbox.folder(),
                                                         QString::fromUtf8(receiver.baseUrl().toEncoded())});
    ASSERT_TRUE(desk.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receiver.requests.isEmpty(); }, 10000));
    EXPECT_EQ(filesOnDisk(), 1); // written before it was sent
    desk.kill();
    ASSERT_TRUE(desk.waitForFinished(5000));
    ASSERT_EQ(filesOnDisk(), 1);
    // The dead desk's lock is left behind; it is stale and taken over.
    EXPECT_EQ(QDir(outbox.folder()).entryList({QStringLiteral("*.lock")}, QDir::Files).size(), 1);

    receiver.answer = true;
    UploadOutbox again(outbox.folder());
    base = QString::fromUtf8(receiver.baseUrl().toEncoded());
    AuthenticationUpload nextRun([this] { return UploadSettings::check(base, kKey); }, &again);
    nextRun.resendKept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.size() == 0; }, 10000));
    QTest::qWait(300);
    ASSERT_EQ(receiver.requests.size(), 2);
    EXPECT_TRUE(receiver.requests[1].body == receiver.requests[0].body);
    EXPECT_TRUE(receiver.requests[1].body.contains(QByteArray(200 * 1024, 'J')));
    EXPECT_EQ(filesOnDisk(), 0);
    EXPECT_TRUE(QDir(outbox.folder()).entryList({QStringLiteral("*.lock")}, QDir::Files).isEmpty());
}

// Three desks of the same user resend one outbox at once (two other processes and this
// one): every waiting request arrives once, and nothing is left behind.
TEST_F(Outbox, DesksSharingTheOutboxSendEachWaitingRequestOnce)
{
    HttpRecorder receiver;
    // Each answer takes a while, so that the desks' rounds overlap.
    receiver.readPause = 150ms;
    QList<UploadRequest> waiting;
    for (int i = 0; i < 5; ++i) {
        const QString id = QStringLiteral("00012_34%1_20260311140309").arg(i);
        waiting.append(AuthenticationUpload::makeRequest(id, {{QStringLiteral("id"), id}}, id + QStringLiteral(".jpg"),
                                                         QByteArray(100 * 1024, char('a' + i))));
        runTask(outbox.put(waiting.last()), 10s);
    }
    ASSERT_EQ(outbox.size(), 5);

    base = QString::fromUtf8(receiver.baseUrl().toEncoded());
    std::vector<std::unique_ptr<QProcess>> desks;
    for (int i = 0; i < 2; ++i) {
        desks.push_back(std::make_unique<QProcess>());
        desks.back()->setProcessChannelMode(QProcess::ForwardedChannels);
        desks.back()->start(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--resending-child"), outbox.folder(), *base});
        ASSERT_TRUE(desks.back()->waitForStarted(5000));
    }
    upload.resendKept();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(desks.begin(), desks.end(),
                               [](const auto &d) { return d->state() == QProcess::NotRunning; });
        },
        60000));
    for (const auto &desk : desks)
        EXPECT_EQ(desk->exitCode(), 0);
    // A desk ends once nothing waits unclaimed; a request another desk (this one too) still
    // sends may be on its way to the receiver, which answers from this process's event loop.
    (void)QTest::qWaitFor([&] { return receiver.requests.size() >= waiting.size() && outbox.size() == 0; }, 10000);
    QTest::qWait(300);

    ASSERT_EQ(receiver.requests.size(), waiting.size());
    for (const UploadRequest &r : waiting) {
        SCOPED_TRACE(r.id.toStdString());
        EXPECT_EQ(std::count_if(receiver.requests.cbegin(), receiver.requests.cend(),
                                [&](const HttpRecorder::Request &got) { return got.body == bodyOf(r); }),
                  1);
    }
    EXPECT_EQ(outbox.size(), 0);
    EXPECT_TRUE(QDir(outbox.folder()).entryList(QDir::Files).isEmpty())
        << QDir(outbox.folder()).entryList(QDir::Files).join(u' ').toStdString();
}

// A power cut while a desk made an entry's lock can leave the lock file empty: it names no
// process, and once it is old it no longer keeps the request from going out.
TEST_F(Outbox, AnEmptyLockLeftByAPowerCutIsTakenOver)
{
    HttpRecorder receiver;
    base = QString::fromUtf8(receiver.baseUrl().toEncoded());
    const UploadRequest r = request();
    const QString entry = runTask(outbox.put(r), 10s);
    QFile lock(QDir(outbox.folder()).filePath(entry + QStringLiteral(".lock")));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    lock.close();

    upload.resendKept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outbox.size() == 0; }, 10000));
    ASSERT_EQ(receiver.requests.size(), 1);
    EXPECT_TRUE(receiver.requests[0].body == bodyOf(r));
    EXPECT_FALSE(lock.exists());
}

// A desk starting up clears the temporary files of writes cut short, but not the one another
// desk is writing right now.
TEST_F(Outbox, StartingUpLeavesAnotherDesksWriteInProgressAlone)
{
    QDir().mkpath(outbox.folder());
    const QDir dir(outbox.folder());
    QFile(dir.filePath(QStringLiteral("writing.upload.1a2b.tmp"))).open(QIODevice::WriteOnly);
    QFile(dir.filePath(QStringLiteral("cut-short.upload.3c4d.tmp"))).open(QIODevice::WriteOnly);
    {
        // The lock the writing desk holds on its entry.
        QLockFile writing(dir.filePath(QStringLiteral("writing.lock")));
        ASSERT_TRUE(writing.tryLock(0));
        UploadOutbox starting(outbox.folder());
        EXPECT_EQ(dir.entryList({QStringLiteral("*.tmp")}, QDir::Files),
                  QStringList{QStringLiteral("writing.upload.1a2b.tmp")});
    }
    UploadOutbox later(outbox.folder());
    EXPECT_TRUE(dir.entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());
}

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

    // Kept owner-only: the folder and the file (mode bits; on Windows the user profile's
    // access list keeps them private).
#ifndef _WIN32
    const QString file = QDir(outbox.folder()).filePath(outbox.entries().first() + QStringLiteral(".upload"));
    EXPECT_EQ(QFileInfo(file).permissions() & 0x0077, 0);
    EXPECT_EQ(QFile::permissions(outbox.folder()) & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
#endif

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

// A writer killed at any moment leaves whole requests or none: never a torn one. (POSIX: the
// writer is a forked copy of this process.)
#ifndef _WIN32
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
#endif

} // namespace

// The desk killed by ARequestCutOffByACrashGoesOutAtTheNextStart: sends one request to the
// given service and waits for an answer that does not come.
int runUploadingChild(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    UploadOutbox outbox(QString::fromLocal8Bit(argv[2]));
    const std::optional<QString> serviceBase = QString::fromLocal8Bit(argv[3]);
    AuthenticationUpload upload([&] { return UploadSettings::check(serviceBase, kKey); }, &outbox,
                                HttpTimeouts{60s, 60s});
    QCoro::Task<UploadOutcome> sending = upload.send(
        AuthenticationUpload::makeRequest(QStringLiteral("00012_345_20260311140309"),
                                          {{QStringLiteral("id"), QStringLiteral("00012_345_20260311140309")}},
                                          QStringLiteral("00012_345_20260311140309.jpg"), QByteArray(200 * 1024, 'J')),
        {});
    return QCoreApplication::exec();
}

// A desk of DesksSharingTheOutboxSendEachWaitingRequestOnce: resends what the outbox holds and
// ends once it is empty (whoever sent the rest); 3 when that takes far too long.
int runResendingChild(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    UploadOutbox outbox(QString::fromLocal8Bit(argv[2]));
    const std::optional<QString> serviceBase = QString::fromLocal8Bit(argv[3]);
    AuthenticationUpload upload([&] { return UploadSettings::check(serviceBase, kKey); }, &outbox,
                                HttpTimeouts{10s, 10s}, OutboxTiming{100ms, 100ms});
    upload.resendKept();
    QTimer::singleShot(45s, [] { QCoreApplication::exit(3); });
    QObject::connect(&upload, &AuthenticationUpload::outboxChanged, [&] {
        if (outbox.size() == 0)
            QCoreApplication::exit(0);
    });
    return QCoreApplication::exec();
}
