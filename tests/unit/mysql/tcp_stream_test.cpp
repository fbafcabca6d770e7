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

#include <vector>

using velmora::TcpStream;

namespace {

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
        while (t.elapsed() < TcpStream::attemptLimitMs + 500 && alone.state() == TcpStream::State::connecting)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_EQ(alone.state(), TcpStream::State::connecting);
    }

    TcpStream stream;
    bool connected = false, failed = false;
    QObject::connect(&stream, &TcpStream::connected, [&] { connected = true; });
    QObject::connect(&stream, &TcpStream::failed, [&] { failed = true; });
    stream.connectToAddresses({QHostAddress(QStringLiteral("127.0.0.2")), QHostAddress(QStringLiteral("127.0.0.1"))},
                              silent.port);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 3 * TcpStream::attemptLimitMs && !connected && !failed)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(connected);
    EXPECT_FALSE(failed);
    EXPECT_GE(t.elapsed(), TcpStream::attemptLimitMs - 100);
    EXPECT_TRUE(server.hasPendingConnections() || server.waitForNewConnection(1000));
}
