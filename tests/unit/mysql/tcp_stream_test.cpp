// The MySQL connection's socket against real loopback listeners.

#include "mysql/mysql_client/tcp_stream.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

using velmora::TcpStream;

namespace {

// Both callers pass port 0, so bind lets the system pick a free port and getsockname reads the
// real one back into the same structure.
sockaddr_in loopback(const char *address, quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    return a;
}

// A listener that never accepts, with its queue full: the system drops every further
// connection request unanswered, as a host that is down behind a firewall does.
struct SilentListener {
    int listener = -1;
    std::vector<int> queued;
    // Stays 0 unless the whole set-up succeeds; the test asserts on it before relying on the
    // silence.
    quint16 port = 0;

    explicit SilentListener(const char *address)
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback(address, 0);
        socklen_t length = sizeof a;
        if (::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listener, 0) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &length) != 0)
            return;
        port = ntohs(a.sin_port);
        // Even with a backlog of 0, Linux queues one finished connection, so one attempt fills the
        // queue and a second goes beyond it. The sockets are non-blocking because a connect that
        // gets no answer would otherwise hold up the constructor.
        for (int i = 0; i < 2; ++i) {
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
            queued.push_back(s);
        }
    }
    ~SilentListener()
    {
        for (int s : queued)
            ::close(s);
        ::close(listener);
    }
};

// Counts calls without telling connecting, incoming bytes and end of stream apart, so a test
// resets the count before the phase it wants to measure.
struct Notes : velmora::StreamListener {
    int count = 0;
    void onStreamActivity() override { ++count; }
};

} // namespace

TEST(TcpStream, AnAddressThatNeverAnswersGivesWayToTheNext)
{
    SilentListener silent("127.0.0.2");
    ASSERT_NE(silent.port, 0);
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress(QStringLiteral("127.0.0.1")), silent.port)) << "port taken";

    // The silent address really hangs: alone, it is still connecting after the attempt limit.
    {
        TcpStream alone;
        alone.connectToAddresses({QHostAddress(QStringLiteral("127.0.0.2"))}, silent.port);
        QElapsedTimer t;
        t.start();
        // The loop also ends as soon as the state changes, so an early refusal or connection shows
        // up in the check below instead of passing for a hang.
        while (t.elapsed() < TcpStream::attemptLimitMs + 500 && alone.state() == TcpStream::State::connecting)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_EQ(alone.state(), TcpStream::State::connecting);
    }

    TcpStream stream;
    Notes notes;
    stream.setListener(&notes);
    stream.connectToAddresses({QHostAddress(QStringLiteral("127.0.0.2")), QHostAddress(QStringLiteral("127.0.0.1"))},
                              silent.port);
    QElapsedTimer t;
    t.start();
    // Three limits leave room for the first address to use up its full attempt and for the second
    // to connect.
    while (t.elapsed() < 3 * TcpStream::attemptLimitMs && stream.state() == TcpStream::State::connecting)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(stream.state(), TcpStream::State::connected);
    EXPECT_GT(notes.count, 0);
    // The lower bound shows that the second address had to wait for the first one's limit. The 100
    // ms of slack allows for the timer starting only after connectToAddresses has returned.
    EXPECT_GE(t.elapsed(), TcpStream::attemptLimitMs - 100);
    // The client can be connected before the server object has noticed it, so a connection not yet
    // pending gets another second.
    EXPECT_TRUE(server.hasPendingConnections() || server.waitForNewConnection(1000));
}

TEST(TcpStream, ReadinessIsReportedOnlyOnceReadingHasStarted)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback("127.0.0.1", 0);
    socklen_t length = sizeof a;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &length), 0);

    TcpStream stream;
    Notes notes;
    stream.setListener(&notes);
    stream.connectToAddresses({QHostAddress(QStringLiteral("127.0.0.1"))}, ntohs(a.sin_port));
    QElapsedTimer t;
    t.start();
    while (stream.state() == TcpStream::State::connecting && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_EQ(stream.state(), TcpStream::State::connected);
    // Does not block: a connected client means that the system has already queued the connection.
    const int server = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);
    char buffer[16];

    // Bytes that wait before the owner reads are not reported, however often the loop runs.
    ASSERT_EQ(::send(server, "abc", 3, 0), 3);
    // Connecting has been reported through the same callback, so the count starts afresh here.
    notes.count = 0;
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(notes.count, 0);
    EXPECT_TRUE(stream.startReading());
    EXPECT_EQ(stream.read(buffer, sizeof buffer), 3);
    // 0 means nothing is waiting for now while the stream is still open; the end of the stream
    // reads as -1 further down.
    EXPECT_EQ(stream.read(buffer, sizeof buffer), 0);

    // Once reading: bytes, then the end of the stream, are reported.
    for (const bool end : {false, true}) {
        notes.count = 0;
        if (end)
            ::close(server);
        else
            ::send(server, "de", 2, 0);
        t.restart();
        while (notes.count == 0 && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_GT(notes.count, 0) << end;
        if (end) {
            EXPECT_EQ(stream.read(buffer, sizeof buffer), -1);
            EXPECT_TRUE(stream.remoteClosed());
        } else {
            EXPECT_EQ(stream.read(buffer, sizeof buffer), 2);
        }
    }
    ::close(listener);
}
