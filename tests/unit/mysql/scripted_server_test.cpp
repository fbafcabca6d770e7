// The real connection against a scripted server in the test process, for what MariaDB
// cannot do: other auth plugins, auth switches, odd or short packets, silence, streams
// that end early, bytes that arrive one at a time.

#include "mysql/exception.h"
#include "mysql/mysql_client/connection.h"
#include "mysql/mysql_protocol/packet/handshake_response41.h"

#include "bytes.h"
#include "handshake_bytes.h"
#include "qcoro_test.h"

#include <QDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

namespace velmora {
// Tests shorten the login limit; nothing else can.
class MySQLConnectionTestAccess {
public:
    // Reaches into a private member, so the name and namespace of this class must match what
    // MySQLConnection grants access to. login() calls it between createConnection() and connect(),
    // before the limit starts to count.
    static void setLoginTimeLimit(MySQLConnection &c, std::chrono::milliseconds limit) { c.m_loginTimeLimit = limit; }
};
} // namespace velmora

using namespace velmora;
using velmora::test::framed;
using velmora::test::hex;
using velmora::test::lenenc;
using velmora::test::runTask;
using velmora::test::tryRunTask;

namespace {

// Status 0x0002 lacks the bit 0x0008 that announces further results, so the client takes this OK
// as the end of the answer.
const QByteArray okLast = hex("00 00 00 02 00 00 00");
// The command byte 03 followed by the statement that the connection sends right after its login.
// The escape ends before the S, because S is no hex digit.
const QByteArray charsetStatement = "\x03SET @@collation_connection=utf8_general_ci, @@character_set_client=utf8mb4, "
                                    "@@character_set_connection=utf8mb4, @@character_set_results=utf8mb4";

// A server that answers by script: each step waits until the client has sent `after`
// packets, then sends its bytes (optionally one byte per event-loop turn) or closes.
class ScriptedServer : public QObject {
public:
    // `after` counts packets since the connection began, not since the previous step, and steps
    // with equal counts go out one after the other. A step with `close` set sends none of its
    // bytes, so the bytes before a close need a step of their own.
    struct Step {
        int after = 0;
        QByteArray bytes;
        bool close = false;
        bool trickle = false;
        int repeat = 1;     // sent this many times, one copy per event-loop turn
        bool reset = false; // after the bytes, the connection is reset rather than closed
    };

    // Listens on a loopback port that the system picks, so several servers can exist without
    // clashing. The script starts on connection, since in this protocol the server speaks first
    // and a step with `after` 0 must not wait for the client.
    explicit ScriptedServer(std::vector<Step> script) : m_script(std::move(script))
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_sender, &QTimer::timeout, this, [this] { sendSome(); });
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_peer = m_server.nextPendingConnection();
            QObject::connect(m_peer, &QTcpSocket::readyRead, this, [this] { onData(); });
            QObject::connect(m_peer, &QTcpSocket::disconnected, this, [this] { clientClosed = true; });
            play();
        });
    }

    int port() const { return m_server.serverPort(); }

    std::vector<QByteArray> received; // whole packets from the client, headers included
    bool clientClosed = false;

private:
    // One read can hold part of a packet or several of them, so the bytes collect in a buffer and
    // whole packets are cut from its front. The script moves on once they have all been counted.
    void onData()
    {
        m_buffer += m_peer->readAll();
        while (m_buffer.size() >= 4) {
            // The casts matter: a plain char above 0x7f would be negative and spoil the length.
            const int n = quint8(m_buffer[0]) | quint8(m_buffer[1]) << 8 | quint8(m_buffer[2]) << 16;
            // The rest of the packet has not come yet. With 01 00 00 00 in the buffer n is 1, so
            // nothing is taken until a fifth byte arrives.
            if (m_buffer.size() < n + 4)
                break;
            received.push_back(m_buffer.left(n + 4));
            m_buffer.remove(0, n + 4);
        }
        play();
    }

    // Steps only queue their output; a timer sends it, one byte per tick when trickled,
    // so that the script never runs inside its own socket's signals.
    void play()
    {
        // Stops at the first step whose count is not reached, so a later step never overtakes an
        // earlier one.
        while (m_next < m_script.size() && int(received.size()) >= m_script[m_next].after)
            m_outbox.push_back(m_script[m_next++]);
        // An active timer is left alone, because starting it again would change the pace of a step
        // being sent.
        if (!m_outbox.empty() && !m_sender.isActive())
            m_sender.start(1);
    }

    // Does one piece of work per tick for the step at the front. The order of the checks counts:
    // close comes first, then the repeats, then the trickle, and the plain write at the end
    // finishes a step and removes it.
    void sendSome()
    {
        // Also ends the timer when the client has gone, so that an unfinished script does not keep
        // ticking.
        if (m_outbox.empty() || !m_peer || m_peer->state() != QAbstractSocket::ConnectedState) {
            m_sender.stop();
            return;
        }
        // Taken by reference, since the branches below count down the repeats and shorten the
        // bytes in place.
        Step &s = m_outbox.front();
        if (s.close) {
            // The socket still writes out what it has buffered before it closes, so the bytes of
            // earlier steps are not lost.
            m_peer->disconnectFromHost();
            m_outbox.clear();
            m_sender.stop();
            return;
        }
        // Writes copies until one is left, which then takes the usual way below. With repeat 3
        // this branch runs at 3 and at 2, and the final write makes the third copy.
        if (s.repeat > 1) {
            m_peer->write(s.bytes);
            --s.repeat;
            // Zero gives one copy per event-loop turn instead of one per millisecond, and still
            // lets the client run in between.
            m_sender.start(0);
            return;
        }
        // Leaves the last byte to the write below, which also removes the step.
        if (s.trickle && s.bytes.size() > 1) {
            m_peer->write(s.bytes.left(1));
            s.bytes.remove(0, 1);
            return;
        }
        m_peer->write(s.bytes);
        if (s.reset) {
            // Hands the bytes to the kernel first, because abort() throws away whatever the socket
            // still buffers.
            m_peer->flush();
            // Lingering for zero seconds makes the close send a reset, so the client sees a
            // connection error and not an orderly end of the stream.
            const linger abortive{1, 0};
            ::setsockopt(int(m_peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            m_peer->abort();
        }
        m_outbox.pop_front();
    }

    QTcpServer m_server;
    // Owned by the server object. The pointer turns null when the socket is deleted, which
    // sendSome() checks for.
    QPointer<QTcpSocket> m_peer;
    QByteArray m_buffer;
    std::vector<Step> m_script;
    // Index of the first step not yet queued. It moves forward and never back.
    size_t m_next = 0;
    // Copies of the script's steps, used up as they are sent.
    std::deque<Step> m_outbox;
    QTimer m_sender;
};

// Sequence 0, since the greeting opens the exchange. Apart from the plugin name it keeps the
// default fields of the test greeting.
QByteArray greeting(const char *plugin)
{
    test::Greeting g;
    g.pluginName = QByteArray(plugin);
    return framed(0, g.payload());
}

// The same 20 bytes as in the default greeting, so the digests known from the packet tests hold
// after an auth switch as well.
const QByteArray scramble = hex("0102030405060708 090a0b0c0d0e0f1011121314");

// The connection is kept after a failed login too, so that a test can check the state it was left
// in.
struct Outcome {
    std::unique_ptr<MySQLConnection> connection;
    std::exception_ptr error;
    QString text() const { return exceptionText(error); }
};

// Opening the TCP connection and logging in are separate steps. The first must succeed, while an
// error from the second is caught and returned. The limit is set in between, so it applies to the
// login and not to the opening of the socket.
Outcome login(ScriptedServer &server, const QString &password = QStringLiteral("secret"),
              std::chrono::milliseconds limit = MySQLConnection::loginTimeLimit)
{
    Outcome o;
    o.connection = runTask(MySQLConnection::createConnection(
        QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("desk"), password, QStringLiteral("hosxp")));
    MySQLConnectionTestAccess::setLoginTimeLimit(*o.connection, limit);
    o.error = tryRunTask(o.connection->connect()).error;
    return o;
}

// The payload after the 4-byte header.
QByteArray payload(const QByteArray &packet)
{
    return packet.mid(4);
}
// Needs a whole header, which onData() ensures for the packets in `received`. The cast keeps
// numbers above 127 positive.
quint8 sequence(const QByteArray &packet)
{
    return quint8(packet[3]);
}

} // namespace

TEST(ScriptedLogin, NativePasswordLoginSendsTheResponseAndTheCharsetStatement)
{
    // The first number of each step is the count of client packets to wait for: none for the
    // greeting, one for the handshake response, two for the charset statement.
    ScriptedServer server({{0, greeting("mysql_native_password")}, {1, framed(2, okLast)}, {2, framed(1, okLast)}});
    auto o = login(server);
    ASSERT_FALSE(o.error) << o.text().toStdString();
    ASSERT_EQ(server.received.size(), 2u);
    const QByteArray response = server.received[0];
    // Within one exchange the numbers go on, so the greeting's 0 is answered with 1. The charset
    // statement further down is a new command and starts at 0 again.
    EXPECT_EQ(sequence(response), 1);
    EXPECT_EQ(payload(response).left(4), hex("08 82 2b 00"));
    EXPECT_TRUE(payload(response).contains(hex("14") + hex("b32bb3a583e1340c0a1108d58b1be49781ad8c2f")));
    // The length is given because the literal contains NULs: 6 bytes for the database and 22 for
    // the plugin name make 28. Without it the text would end after hosxp.
    EXPECT_TRUE(payload(response).endsWith(QByteArray("hosxp\0mysql_native_password\0", 28)));
    EXPECT_EQ(sequence(server.received[1]), 0);
    EXPECT_EQ(payload(server.received[1]), charsetStatement);
    EXPECT_TRUE(o.connection->isConnected());

    runTask(o.connection->close());
    // Client and server share one thread, so the server needs some event-loop turns to read the
    // quit packet and notice the close.
    test::spinEventLoop(std::chrono::milliseconds(20));
    ASSERT_EQ(server.received.size(), 3u);
    EXPECT_EQ(server.received[2], hex("01 00 00 00 01"));
    EXPECT_TRUE(server.clientClosed);
}

TEST(ScriptedLogin, OtherPluginsAndSwitches)
{
    struct Case {
        const char *name;
        std::vector<ScriptedServer::Step> script;
        QString password;
        QByteArray expectedSecond; // the client's second packet, whole
        const char *error;         // nullptr: the login succeeds
    };
    // The switch request comes as packet 2, so the client's answer must be packet 3 and the final
    // OK is packet 4.
    const QByteArray switchToNative = framed(2, hex("fe") + "mysql_native_password" + hex("00") + scramble + hex("00"));
    // Each error is the beginning of the expected text. In the switch to sha256 the server jumps
    // to number 5 and the client must answer with 6, which shows that it follows the server's
    // numbers. In the switch with too little data the listed length 25 is 1 marker, 21 name bytes,
    // a NUL and 2 bytes of data.
    const std::vector<Case> cases = {
        {"caching_sha2 accepted at once",
         {{0, greeting("caching_sha2_password")}, {1, framed(2, okLast)}, {2, framed(1, okLast)}},
         QStringLiteral("secret"),
         {},
         nullptr},
        {"caching_sha2 fast-auth notice",
         {{0, greeting("caching_sha2_password")}, {1, framed(2, hex("01 03"))}},
         QStringLiteral("secret"),
         {},
         "MySQLClientException: Auth plugin caching_sha2_password is supported only with secure connections. "
         "Pass secure: true or use another auth method"},
        {"sha256 with an empty first answer",
         {{0, greeting("sha256_password")}, {1, framed(2, okLast)}, {2, framed(1, okLast)}},
         QStringLiteral("secret"),
         {},
         nullptr},
        {"sha256 answered with a public key",
         {{0, greeting("sha256_password")}, {1, framed(2, hex("01") + "-----BEGIN PUBLIC KEY-----")}},
         QStringLiteral("secret"),
         {},
         "MySQLClientException: Unexpected auth plugin name sha256_password, while receiving MySQLPacketExtraAuthData packet"},
        {"switch to native",
         {{0, greeting("caching_sha2_password")}, {1, switchToNative}, {2, framed(4, okLast)}, {3, framed(1, okLast)}},
         QStringLiteral("รหัส"),
         framed(3, hex("5eeb58799b4c6303e678ce7dbb33311c2c41abcf")),
         nullptr},
        {"switch to native, empty password",
         {{0, greeting("caching_sha2_password")}, {1, switchToNative}, {2, framed(4, okLast)}, {3, framed(1, okLast)}},
         QString(),
         framed(3, QByteArray()),
         nullptr},
        {"switch to sha256 asks for the key",
         {{0, greeting("mysql_native_password")},
          {1, framed(5, hex("fe") + "sha256_password" + hex("00") + scramble)},
          {2, framed(7, okLast)},
          {3, framed(1, okLast)}},
         QStringLiteral("secret"),
         framed(6, hex("01")),
         nullptr},
        {"switch to an unknown plugin",
         {{0, greeting("mysql_native_password")}, {1, framed(2, hex("fe") + "dialog" + hex("00") + scramble)}},
         QStringLiteral("secret"),
         {},
         "MySQLClientException: Unsupported auth plugin name: dialog"},
        {"switch with too little data",
         {{0, greeting("mysql_native_password")},
          {1, framed(2, hex("fe") + "mysql_native_password" + hex("00") + hex("0102"))}},
         QStringLiteral("secret"),
         {},
         "MySQLProtocolException: Unsupported generic packet: [25, 0, 0, 2, 254,"},
        {"unknown plugin in the greeting",
         {{0, greeting("client_ed25519")}},
         QStringLiteral("secret"),
         {},
         "MySQLClientException: Unsupported auth plugin name: client_ed25519"},
        {"wrong password",
         {{0, greeting("mysql_native_password")},
          {1, framed(2, hex("ff 15 04") + "#28000Access denied for user 'desk'")}},
         QStringLiteral("secret"),
         {},
         "MySQLServerException [1045]: Access denied for user 'desk'"},
        {"ERR after extra auth data",
         {{0, greeting("caching_sha2_password")},
          {1, framed(2, hex("01 04")) + framed(3, hex("ff 15 04") + "#28000x")}},
         QStringLiteral("secret"),
         {},
         "MySQLClientException: Auth plugin caching_sha2_password is supported only"},
        {"ERR instead of a greeting (no SQL state)",
         {{0, framed(0, hex("ff 10 04") + "Too many connections")}},
         QStringLiteral("secret"),
         {},
         "MySQLServerException [1040]: Too many connections"},
        {"3-byte ERR as the greeting",
         {{0, framed(0, hex("ff 10 04"))}},
         QStringLiteral("secret"),
         {},
         "MySQLServerException [1040]: "},
        {"short ERR as the greeting", {{0, framed(0, hex("ff 10"))}}, QStringLiteral("secret"), {}, "RangeError: "},
        {"greeting cut short",
         {{0, framed(0, test::Greeting().payload().left(25))}},
         QStringLiteral("secret"),
         {},
         "RangeError: "},
        {"greeting without a scramble part 2",
         {{0,
           [] {
               test::Greeting g;
               // Leaves out 0x8000, so the handshake decodes without a second part and the login
               // fails when it asks for the scramble.
               g.capabilities = 0x200 | 0x80000;
               g.part2.clear();
               return framed(0, g.payload());
           }()}},
         QStringLiteral("secret"),
         {},
         "AbsentValueError: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh server, because a script runs through once and accepts a single
        // login.
        ScriptedServer server(c.script);
        auto o = login(server, c.password);
        if (c.error) {
            ASSERT_TRUE(o.error);
            EXPECT_TRUE(o.text().startsWith(QString::fromUtf8(c.error))) << o.text().toStdString();
            // The password must not find its way into a message that may be shown or logged.
            EXPECT_FALSE(o.text().contains(QStringLiteral("secret")));
            // A failed login has to end in the closed state by itself, without a call to close().
            EXPECT_EQ(o.connection->state(), mysql::MySQLConnectionState::closed);
            EXPECT_FALSE(o.connection->isConnected());
        } else {
            ASSERT_FALSE(o.error) << o.text().toStdString();
            EXPECT_TRUE(o.connection->isConnected());
        }
        // A null array means that the second packet is not checked. The empty-password case is not
        // null: framed() still gives it the 4 header bytes, so an empty answer is expected there.
        if (!c.expectedSecond.isNull()) {
            ASSERT_GE(server.received.size(), 2u);
            EXPECT_EQ(server.received[1], c.expectedSecond);
        }
    }
}

TEST(ScriptedLogin, CachingSha2ResponseCarriesTheSha256Digest)
{
    ScriptedServer server({{0, greeting("caching_sha2_password")}, {1, framed(2, okLast)}, {2, framed(1, okLast)}});
    auto o = login(server);
    ASSERT_FALSE(o.error);
    // The prefix 20 is hexadecimal for the 32 bytes of the digest. Matching on through the
    // database and plugin name shows that nothing stands between them.
    EXPECT_TRUE(payload(server.received[0])
                    .contains(hex("20 746ebe205d56a0707acb3e796e834e0dd7b1d61743b26bd5202c7a623230c7c9") + "hosxp"
                              + hex("00") + "caching_sha2_password" + hex("00")));
}

TEST(ScriptedLogin, SilentServerTimesOutAndReleasesTheSocket)
{
    // With an empty script the server accepts the connection and never says a word, so the login
    // limit is what must end the wait.
    ScriptedServer server({});
    auto o = login(server, QStringLiteral("secret"), std::chrono::milliseconds(150));
    ASSERT_TRUE(o.error);
    EXPECT_TRUE(o.text().startsWith(QStringLiteral("TimeoutException: "))) << o.text().toStdString();
    EXPECT_EQ(o.connection->state(), mysql::MySQLConnectionState::closed);
    // The error reaches the caller before the server has seen the close, which takes a few
    // event-loop turns.
    test::spinEventLoop(std::chrono::milliseconds(20));
    EXPECT_TRUE(server.clientClosed);
}

TEST(ScriptedLogin, StreamEndingDuringLoginFailsAtOnce)
{
    // The last step closes the stream once the handshake response has arrived, at a point where
    // the client waits for the verdict.
    ScriptedServer server({{0, greeting("mysql_native_password")}, {1, {}, true}});
    // A long limit: the failure must come from the end of the stream, not from the limit.
    auto o = login(server, QStringLiteral("secret"), std::chrono::seconds(30));
    ASSERT_TRUE(o.error);
    EXPECT_TRUE(o.text().startsWith(QStringLiteral("SocketException: "))) << o.text().toStdString();
}

TEST(ScriptedQuery, BytesOneAtATimeAndAStreamEndingInsideAResultSet)
{
    // A definition of one text column called name, with the other texts empty. The fixed block
    // ends in type fd, no flags, no decimals and the filler.
    const QByteArray col = lenenc("def") + lenenc("") + lenenc("") + lenenc("") + lenenc("name") + lenenc("")
                           + hex("0c 2d 00 ff 00 00 00 fd 00 00 00");
    // A complete answer in five packets: the column count, the definition, an EOF, one row and the
    // closing EOF.
    const QByteArray rs = framed(1, hex("01")) + framed(2, col) + framed(3, hex("fe 00 00 02 00"))
                          + framed(4, lenenc("สมชาย")) + framed(5, hex("fe 00 00 02 00"));
    // The two login packets and the first query bring the count to 3, the second query to 4. Its
    // answer lacks 12 bytes: the closing EOF packet of 9 and the last 3 of the row, which are one
    // Thai letter. The close then ends the stream inside that row.
    ScriptedServer server({{0, greeting("mysql_native_password"), false, true},
                           {1, framed(2, okLast), false, true},
                           {2, framed(1, okLast)},
                           {3, rs, false, true},
                           {4, rs.left(rs.size() - 12)},
                           {4, {}, true}});
    auto o = login(server);
    ASSERT_FALSE(o.error) << o.text().toStdString();
    // The answer arrived byte by byte, so headers, lengths and Thai letters were all split between
    // reads and had to be put together again.
    auto r = runTask(o.connection->execute(QStringLiteral("SELECT name")));
    EXPECT_EQ(r->rows().first().colByName(QStringLiteral("name")), QVariant(QStringLiteral("สมชาย")));

    // The time given to the test runner bounds the wait, so a client that misses the end of the
    // stream fails here instead of hanging.
    const auto cut = tryRunTask(o.connection->execute(QStringLiteral("SELECT name")), std::chrono::seconds(5));
    ASSERT_TRUE(cut.error);
    EXPECT_TRUE(exceptionText(cut.error).startsWith(QStringLiteral("SocketException: ")));
    EXPECT_FALSE(o.connection->isConnected());
}

// After an answer that it cannot decode, the client no longer knows where the next one would
// begin. The connection must therefore close by itself and not stay open for further queries.
TEST(ScriptedQuery, UndecodableAnswerClosesTheConnection)
{
    ScriptedServer server({{0, greeting("mysql_native_password")},
                           {1, framed(2, okLast)},
                           {2, framed(1, okLast)},
                           {3, framed(1, hex("fb") + "/etc/passwd")}});
    auto o = login(server);
    ASSERT_FALSE(o.error);
    const auto error =
        tryRunTask(o.connection->execute(QStringLiteral("LOAD DATA LOCAL INFILE 'x' INTO TABLE t"))).error;
    EXPECT_EQ(exceptionText(error),
              QStringLiteral("MySQLProtocolException: COM_QUERY_RESPONSE of type 0xfb is not implemented"));
    EXPECT_EQ(o.connection->state(), mysql::MySQLConnectionState::closed);
    test::spinEventLoop(std::chrono::milliseconds(20));
    EXPECT_TRUE(server.clientClosed);
}

TEST(ScriptedQuery, ExecuteBeforeConnectIsRefused)
{
    ScriptedServer server({{0, greeting("mysql_native_password")}});
    auto c = runTask(MySQLConnection::createConnection(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("u"),
                                                       QStringLiteral("p"), QString()));
    // createConnection() has opened the socket, but without connect() there has been no login.
    // Both execute() and close() must refuse in that state, each with its own message.
    EXPECT_EQ(exceptionText(tryRunTask(c->execute(QStringLiteral("SELECT 1"))).error),
              QStringLiteral("MySQLClientException: Can not execute query: connection closed"));
    EXPECT_EQ(exceptionText(tryRunTask(c->close()).error),
              QStringLiteral("MySQLClientException: Can not close connection. Connection state is not in "
                             "connectionEstablished state"));
}

// The limit covers the login as a whole. A timer started anew with each packet would never fire
// during the flood, and one that stopped at the first OK would miss the stall in the statement
// that follows.
TEST(ScriptedLogin, LoginDeadlineHoldsWhateverArrives)
{
    // After the handshake response: a flood of EOF packets that the login ignores, or an
    // OK followed by silence inside the character-set statement.
    struct Case {
        const char *name;
        std::vector<ScriptedServer::Step> script;
    };
    const std::vector<Case> cases = {
        {"EOF flood",
         {{0, greeting("mysql_native_password")}, {1, framed(2, hex("fe 00 00 02 00")), false, false, 200000}}},
        {"stall in the charset statement", {{0, greeting("mysql_native_password")}, {1, framed(2, okLast)}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        QElapsedTimer clock;
        clock.start();
        auto o = login(server, QStringLiteral("secret"), std::chrono::milliseconds(300));
        // Well above the limit of 300 ms to allow for a slow machine, yet low enough to show that
        // the deadline ended the login.
        EXPECT_LT(clock.elapsed(), 2000);
        EXPECT_EQ(o.text(), QStringLiteral("TimeoutException: The server did not complete the login within 300 ms"));
        EXPECT_EQ(o.connection->state(), mysql::MySQLConnectionState::closed);
        test::spinEventLoop(std::chrono::milliseconds(20));
        EXPECT_TRUE(server.clientClosed);
    }
}

TEST(ScriptedQuery, StalledQueryHitsItsTimeLimitAndClosesTheConnection)
{
    ScriptedServer server({{0, greeting("mysql_native_password")},
                           {1, framed(2, okLast)},
                           {2, framed(1, okLast)},
                           {3, framed(1, hex("01"))}}); // a column count, then nothing
    auto o = login(server);
    ASSERT_FALSE(o.error) << o.text().toStdString();
    // The query's own limit of 200 ms must act long before the 5 seconds of the test runner. The
    // message checked below names the query, which tells the two apart.
    const auto stalled = tryRunTask(o.connection->execute(QStringLiteral("SELECT 1"), std::chrono::milliseconds(200)),
                                    std::chrono::seconds(5));
    EXPECT_EQ(exceptionText(stalled.error),
              QStringLiteral("TimeoutException: The query did not complete within 200 ms"));
    EXPECT_FALSE(o.connection->isConnected());
    EXPECT_EQ(o.connection->state(), mysql::MySQLConnectionState::closed);
    test::spinEventLoop(std::chrono::milliseconds(20));
    EXPECT_TRUE(server.clientClosed);
    // The rest of the old answer could still arrive and be taken for the new one, so the
    // connection stays closed and later queries are refused.
    EXPECT_EQ(exceptionText(tryRunTask(o.connection->execute(QStringLiteral("SELECT 1"))).error),
              QStringLiteral("MySQLClientException: Can not execute query: connection closed"));
}

namespace {
// Counts the entries that Linux lists for this process. Callers compare two counts, so descriptors
// that are open anyway cancel out.
int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}
} // namespace

TEST(ScriptedSocket, FailingConnectsGiveTheirReasonAndLeaveNoDescriptor)
{
    // A port that nobody listens on, on either loopback.
    QTcpServer probe;
    // Listening briefly and closing again yields a port number that was free a moment ago, so a
    // connect to it is refused.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const int port = probe.serverPort();
    probe.close();
    struct Case {
        QString host;
        QString reason;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("127.0.0.1"), QStringLiteral("Connection refused")},
        {QStringLiteral("::1"), QStringLiteral("Connection refused")},
        {QString(), QStringLiteral("No host name given")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        const int before = openDescriptors();
        // A hundred attempts make even a leak of one descriptor per attempt plain to see.
        for (int i = 0; i < 100; ++i) {
            const auto r = tryRunTask(
                MySQLConnection::createConnection(c.host, port, QStringLiteral("u"), QStringLiteral("p"), QString()));
            ASSERT_EQ(
                exceptionText(r.error),
                QStringLiteral("SocketException: Cannot connect to %1:%2: %3").arg(c.host).arg(port).arg(c.reason));
        }
        // Gives clean-up that was put off to a later event-loop turn the chance to run before
        // descriptors are counted.
        test::spinEventLoop(std::chrono::milliseconds(20));
        EXPECT_EQ(openDescriptors(), before);
    }
}

TEST(ScriptedSocket, ConnectStillUnderWayWhenTheListenerGoesFailsWithItsReason)
{
    // A listener whose queue is full drops the client's SYN, so the connect is still under
    // way when it returns; the listener then closes and the SYN sent again is refused.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind() picks a free one and getsockname() below reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), length), 0);
    // With a backlog of 0 Linux still queues one connection. The filler takes that place, and the
    // next SYN finds the queue full.
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr *>(&address), length), 0);
    const int port = ntohs(address.sin_port);

    // Counted while the listener and the filler are open, which is why two fewer are expected at
    // the end.
    const int before = openDescriptors();
    // Runs inside the event loop that the connect below keeps going. The captured sockets are
    // still alive then, as this function has not returned.
    QTimer::singleShot(200, [&] {
        ::close(listener);
        ::close(filler);
    });
    QElapsedTimer clock;
    clock.start();
    const auto r = tryRunTask(MySQLConnection::createConnection(QStringLiteral("127.0.0.1"), port, QStringLiteral("u"),
                                                                QStringLiteral("p"), QString()));
    EXPECT_EQ(exceptionText(r.error),
              QStringLiteral("SocketException: Cannot connect to 127.0.0.1:%1: Connection refused").arg(port));
    EXPECT_GT(clock.elapsed(), 200); // it did wait for the notifier
    // The timer closed the listener and the filler, which makes two fewer. A client socket left
    // behind by the failed connect would make it only one fewer.
    EXPECT_EQ(openDescriptors(), before - 2);
}

TEST(ScriptedQuery, CallerDestroyingTheConnectionWhenResumed)
{
    // The caller is resumed from inside the connection's read handler and drops the
    // connection there, after an answer and after a reset in the middle of a row.
    const QByteArray col = lenenc("def") + lenenc("") + lenenc("") + lenenc("") + lenenc("name") + lenenc("")
                           + hex("0c 2d 00 ff 00 00 00 fd 00 00 00");
    const QByteArray rs = framed(1, hex("01")) + framed(2, col) + framed(3, hex("fe 00 00 02 00"))
                          + framed(4, lenenc("สมชาย")) + framed(5, hex("fe 00 00 02 00"));
    struct Case {
        const char *name;
        // One step that follows the three login steps, so it waits for the query, the client's
        // third packet.
        ScriptedServer::Step answer;
        QString outcome;
    };
    // In the second case the cut leaves the row 3 bytes short, and the flags after it are close,
    // trickle, repeat and reset. The %1 stands for the server's port, which is not known until the
    // server listens.
    const std::vector<Case> cases = {
        {"answer", {3, rs}, QStringLiteral("สมชาย")},
        {"reset inside a row",
         {3, rs.left(rs.size() - 12), false, false, 1, true},
         QStringLiteral("SocketException: Connection to 127.0.0.1:%1 failed: Connection reset by peer")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(
            {{0, greeting("mysql_native_password")}, {1, framed(2, okLast)}, {2, framed(1, okLast)}, c.answer});
        auto o = login(server);
        ASSERT_FALSE(o.error) << o.text().toStdString();
        // The connection is passed by value and so lives in the coroutine's frame, which makes the
        // coroutine its sole owner. The lambda captures nothing, so it need not outlive the
        // suspended coroutine.
        auto query = [](std::unique_ptr<MySQLConnection> connection) -> QCoro::Task<QString> {
            QString outcome;
            try {
                auto r = co_await connection->execute(QStringLiteral("SELECT name"));
                outcome = r->rows().first().colByName(QStringLiteral("name")).toString();
            } catch (...) {
                outcome = exceptionText(std::current_exception());
            }
            // Destroys the connection while the read handler that resumed this coroutine is still
            // on the stack. That handler must not touch the object afterwards. The outcome was
            // copied out beforehand and does not depend on it.
            connection.reset();
            co_return outcome;
        };
        EXPECT_EQ(runTask(query(std::move(o.connection))), c.outcome.arg(server.port()));
        test::spinEventLoop(std::chrono::milliseconds(20));
        EXPECT_TRUE(server.clientClosed);
    }
}

TEST(ScriptedQuery, ResultsPastTheLimitFailAndCloseTheConnection)
{
    // Endless rows of 60 KB; and, under 1 MiB on the wire but past it once kept, 300 K
    // one-byte rows (a NULL each), 5,760 empty result sets, and 30,000 column definitions
    // of 22 bytes. Each must fail at a 1 MiB limit.
    const QByteArray col = lenenc("def") + lenenc("") + lenenc("") + lenenc("") + lenenc("v") + lenenc("")
                           + hex("0c 2d 00 ff 00 00 00 fd 00 00 00");
    const QByteArray eof = hex("fe 00 00 02 00");
    // 1,024 rows per block, sent 300 times, make 307,200 rows with a payload of one byte each.
    // What has to count towards the limit is the room that a kept row takes. The block size is a
    // multiple of 256, so each repeat carries on the sequence numbers, which wrap in one byte.
    QByteArray nullRows;
    for (int i = 0; i < 1024; ++i)
        nullRows += framed(quint8(4 + i), hex("fb"));
    // 256 definitions with the numbers 2 to 255, then 0 and 1, so the next copy of the block
    // starts at 2 again without a gap.
    QByteArray columns;
    for (int i = 0; i < 256; ++i)
        columns += framed(quint8(2 + i), lenenc("def") + lenenc("") + lenenc("") + lenenc("") + lenenc("") + lenenc("")
                                             + hex("0c 2d 00 ff 00 00 00 fd 00 00 00"));
    const QByteArray header = framed(1, hex("01")) + framed(2, col) + framed(3, eof);
    // Status 0x000A contains the bit 0x0008, so the client expects another result set after each
    // one. Four packets per set times 64 sets is 256, which lets the repeated block carry on its
    // numbering too.
    QByteArray emptySets; // 64 empty result sets of one column, more to follow each
    for (int i = 0; i < 64; ++i)
        emptySets += framed(quint8(1 + 4 * i), hex("01")) + framed(quint8(2 + 4 * i), col)
                     + framed(quint8(3 + 4 * i), hex("fe 00 00 0a 00"))
                     + framed(quint8(4 + 4 * i), hex("fe 00 00 0a 00"));
    struct Case {
        const char *name;
        std::vector<ScriptedServer::Step> answer;
    };
    const QByteArray textCol = lenenc("def") + lenenc("") + lenenc("") + lenenc("") + lenenc("v") + lenenc("")
                               + hex("0c 2d 00 ff ff ff 00 fc 00 00 00");
    // fc 60 ea is the length 0xea60, or 60,000. At that size the eighteenth row passes 1 MiB,
    // while the script holds 1,000 of them, so the client has to stop long before the end.
    const QByteArray bigRow = framed(4, hex("fc 60 ea") + QByteArray(60000, 'x'));
    // The count fc 00 76 is 0x7600, or 30,208, which matches the definitions sent. The last two
    // cases close with packets that complete the answer, so a client without the limit would
    // succeed there and not just wait.
    const std::vector<Case> cases = {
        {"endless rows",
         {{3, framed(1, hex("01")) + framed(2, textCol) + framed(3, eof)}, {3, bigRow, false, false, 1000}}},
        {"NULL rows", {{3, header}, {3, nullRows, false, false, 300}, {3, framed(4, eof)}}},
        // 30,208 columns: 118 x 256 definitions
        {"empty result sets", {{3, emptySets, false, false, 90}, {3, framed(1, okLast)}}},
        {"column definitions",
         {{3, framed(1, hex("fc 00 76"))}, {3, columns, false, false, 118}, {3, framed(2, eof) + framed(3, eof)}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ScriptedServer::Step> script = {
            {0, greeting("mysql_native_password")}, {1, framed(2, okLast)}, {2, framed(1, okLast)}};
        // The answer follows the login in the same script. Its steps wait for 3 packets, so they
        // start when the query has arrived.
        script.insert(script.end(), c.answer.begin(), c.answer.end());
        ScriptedServer server(script);
        auto o = login(server);
        ASSERT_FALSE(o.error) << o.text().toStdString();
        // Set after the login and before the query that it is to bound. The message below reports
        // the same figure as 1 MiB.
        o.connection->setResultSizeLimit(1024 * 1024);
        const auto r = tryRunTask(o.connection->execute(QStringLiteral("SELECT v")), std::chrono::seconds(10));
        EXPECT_EQ(exceptionText(r.error),
                  QStringLiteral("MySQLClientException: The result is larger than the limit of 1 MiB per query"));
        // The rest of the result is still on its way, and a later query would read it as its own
        // answer, so the connection cannot be kept.
        EXPECT_FALSE(o.connection->isConnected());
        test::spinEventLoop(std::chrono::milliseconds(20));
        EXPECT_TRUE(server.clientClosed);
    }
}
