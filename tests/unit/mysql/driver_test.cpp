// The connection's driver over a scripted stream and a fake clock: every time limit, a
// server that floods each phase, streams that end, and connections destroyed while an
// operation waits. Time is the fake clock's; nothing here sleeps.

#include "mysql/exception.h"
#include "mysql/mysql_client/connection.h"

#include "bytes.h"
#include "handshake_bytes.h"
#include "scripted_stream.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::test::FakeClock;
using velmora::test::framed;
using velmora::test::hex;
using velmora::test::lenenc;
using velmora::test::Script;
using velmora::test::simulate;

namespace {

// Sequence 0 opens the login exchange. The client's response then takes number 1, which is why the
// server's OK is framed with 2 wherever the tests script a login.
const QByteArray greeting = framed(0, test::Greeting().payload());
// Payload only, without the 4-byte packet header, so the same bytes can be framed with sequence 2
// after the login response and with 1 after a statement. The status 02 00 lacks the 0x0008 bit, so
// the answer ends here; okMore carries 0x000a, which is 0x0002 plus 0x0008.
const QByteArray okLast = hex("00 00 00 02 00 00 00");
const QByteArray okMore = hex("00 00 00 0a 00 00 00"); // more results follow
const QByteArray eofPacket = hex("fe 00 00 02 00");
// The leading 0x03 is the COM_QUERY command byte. The hex escape stops at the S of SET because S
// is no hex digit; a text starting with A to F would be swallowed into the escape. The script gets
// the statement as full bytes, so a change to its wording in the driver has to be made here too.
const QByteArray charsetStatement = framed(
    0, "\x03SET @@collation_connection=utf8_general_ci, @@character_set_client=utf8mb4, "
       "@@character_set_connection=utf8mb4, @@character_set_results=utf8mb4");
const QByteArray select1 = framed(0, "\x03SELECT name");
// Payload length 1, sequence 0, then the COM_QUIT byte 0x01.
const QByteArray quit = hex("01 00 00 00 01");

// Gives the framed answer to one query: a column count of 1, the definition, an EOF, one row and
// the closing EOF. The sequence runs from 1 to 5 because the query packet itself was number 0.
QByteArray resultOf(const QByteArray &name)
{
    // The strings stand in wire order: catalog, schema, table, original table, name, original
    // name. Only the fifth matters to these tests, since firstName looks the value up by it.
    const QByteArray col = lenenc("def") + lenenc("") + lenenc("") + lenenc("") + lenenc("name") + lenenc("")
                           + hex("0c 2d 00 ff 00 00 00 fd 00 00 00");
    return framed(1, hex("01")) + framed(2, col) + framed(3, eofPacket) + framed(4, lenenc(name))
           + framed(5, eofPacket);
}

// Needs at least one row, because first() on an empty list is not allowed. Tests therefore check
// for an error before calling it.
QString firstName(const std::shared_ptr<IResultSet> &r)
{
    return r->rows().first().colByName(QStringLiteral("name")).toString();
}

// Scripts a whole successful login and returns the same script, so that a test can chain what
// follows. Numbering restarts with each command: the OK to the handshake response is number 2,
// while the OK to the character-set statement is number 1.
Script &login(Script &s)
{
    return s.read(greeting)
        .expectPacket()
        .read(framed(2, okLast))
        .expectWrite(charsetStatement)
        .read(framed(1, okLast));
}

// A connection over a scripted stream, with its clock and script.
struct Desk {
    FakeClock clock;
    std::shared_ptr<Script> script = Script::make(clock);
    std::unique_ptr<MySQLConnection> connection;

    // Runs the connect attempt and moves a successful connection into the desk. The returned value
    // then still counts as present, but its pointer is empty, so use the connection member and
    // read only the error and time from the result.
    test::Simulated<std::unique_ptr<MySQLConnection>> open()
    {
        auto r = simulate(*script, MySQLConnection::createConnection(
                                       script->stream(), clock, QStringLiteral("db.local"), 3306,
                                       QStringLiteral("desk"), QStringLiteral("secret"), QStringLiteral("hosxp")));
        if (r.value)
            connection = std::move(*r.value);
        return r;
    }
    test::Simulated<void> connect() { return simulate(*script, connection->connect()); }
    // Has to return void because the ASSERT macros leave the function with a plain return. For the
    // same reason they end this helper, not the test that called it.
    void openAndLogIn()
    {
        ASSERT_FALSE(open().error);
        const auto r = connect();
        ASSERT_FALSE(r.error) << exceptionText(r.error).toStdString();
    }
    test::Simulated<std::shared_ptr<IResultSet>> execute(std::optional<std::chrono::milliseconds> limit = std::nullopt)
    {
        return simulate(*script, connection->execute(QStringLiteral("SELECT name"), limit));
    }
};

} // namespace

// The script lists both directions in order, so finished() at the end shows that no scripted step
// was left over: login, query, answer and COM_QUIT all took place.
TEST(Driver, LoginQueryAndCloseWriteExactlyTheirPackets)
{
    Desk d;
    login(*d.script).expectWrite(select1).read(resultOf("สมชาย")).expectWrite(quit);
    d.openAndLogIn();
    const auto r = d.execute();
    ASSERT_FALSE(r.error) << exceptionText(r.error).toStdString();
    EXPECT_EQ(firstName(*r.value), QStringLiteral("สมชาย"));
    EXPECT_FALSE(simulate(*d.script, d.connection->close()).error);
    EXPECT_TRUE(d.script->finished());
    EXPECT_TRUE(d.script->closed());
    EXPECT_EQ(d.connection->state(), mysql::MySQLConnectionState::closed);
}

// Both tasks are created before the simulation runs, so the second execute starts while the first
// is unanswered. The script expects the second SELECT only after the first result, and the
// differing names show that each caller got its own answer.
TEST(Driver, OverlappingExecutesRunOneAfterTheOther)
{
    Desk d;
    login(*d.script).expectWrite(select1).read(resultOf("one")).expectWrite(select1).read(resultOf("two"));
    d.openAndLogIn();
    auto first = d.connection->execute(QStringLiteral("SELECT name"));
    auto second = d.connection->execute(QStringLiteral("SELECT name"));
    const auto a = simulate(*d.script, std::move(first));
    const auto b = simulate(*d.script, std::move(second));
    ASSERT_TRUE(a.value && b.value);
    EXPECT_EQ(firstName(*a.value), QStringLiteral("one"));
    EXPECT_EQ(firstName(*b.value), QStringLiteral("two"));
    EXPECT_TRUE(d.script->finished());
}

// Each wait ends at its own limit by the clock, with the failure the caller sees.
TEST(Driver, EveryWaitEndsAtItsLimit)
{
    struct Case {
        const char *name;
        std::function<void(Script &)> script;
        std::function<test::Simulated<void>(Desk &)> operation;
        QString error;
        std::chrono::milliseconds took;
    };
    // Reduces the result to success, error and time, so that connect, login and query cases fit
    // one table type. The login and query helpers return the time of their last operation only,
    // without the time spent opening.
    const auto openOnly = [](Desk &d) {
        auto r = d.open();
        return test::Simulated<void>{r.value ? std::optional<bool>(true) : std::nullopt, r.error, r.took, true};
    };
    const auto loginOnly = [](Desk &d) {
        EXPECT_FALSE(d.open().error);
        return d.connect();
    };
    const auto query = [](std::optional<std::chrono::milliseconds> limit) {
        return [limit](Desk &d) {
            d.openAndLogIn();
            const auto r = d.execute(limit);
            return test::Simulated<void>{r.value ? std::optional<bool>(true) : std::nullopt, r.error, r.took, true};
        };
    };
    const QString loginTimeout = QStringLiteral("TimeoutException: The server did not complete the login within 10 s");
    const std::vector<Case> cases = {
        {"connect never answered", [](Script &s) { s.pause(1h); }, openOnly,
         QStringLiteral("SocketException: Cannot connect to db.local:3306: timed out"), 10s},
        {"connect answered after 3 s", [](Script &s) { s.pause(3s).accept(); }, openOnly, QString(), 3s},
        {"connect refused", [](Script &s) { s.refuse(QStringLiteral("Connection refused")); }, openOnly,
         QStringLiteral("SocketException: Cannot connect to db.local:3306: Connection refused"), 0s},
        {"no greeting", [](Script &) {}, loginOnly, loginTimeout, 10s},
        {"no answer to the login", [](Script &s) { s.read(greeting).expectPacket(); }, loginOnly, loginTimeout, 10s},
        {"no answer to the character-set statement",
         [](Script &s) { s.read(greeting).expectPacket().read(framed(2, okLast)).expectWrite(charsetStatement); },
         loginOnly, loginTimeout, 10s},
        {"each step in time, the whole too slow",
         [](Script &s) {
             s.accept()
                 .pause(4s)
                 .read(greeting)
                 .expectPacket()
                 .pause(4s)
                 .read(framed(2, okLast))
                 .expectWrite(charsetStatement)
                 .pause(4s)
                 .read(framed(1, okLast));
         },
         loginOnly, loginTimeout, 10s},
        {"login in 9 s", [](Script &s) { login(s.accept().pause(9s)); }, loginOnly, QString(), 9s},
        {"query past its limit", [](Script &s) { login(s).expectWrite(select1); }, query(200ms),
         QStringLiteral("TimeoutException: The query did not complete within 200 ms"), 200ms},
        {"query without a limit answered after an hour",
         [](Script &s) { login(s).expectWrite(select1).pause(1h).read(resultOf("x")); }, query(std::nullopt), QString(),
         1h},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Desk d;
        c.script(*d.script);
        const auto r = c.operation(d);
        EXPECT_EQ(exceptionText(r.error), c.error);
        EXPECT_EQ(r.took, c.took);
        // An attempt that fails while connecting leaves no connection to inspect, and a successful
        // case leaves it open. A login or query that timed out must have closed both the
        // connection and its stream, since a late answer could otherwise be taken for the reply to
        // the next command.
        if (!c.error.isEmpty() && d.connection) {
            EXPECT_EQ(d.connection->state(), mysql::MySQLConnectionState::closed);
            EXPECT_TRUE(d.script->closed());
        }
    }
}

// The first query has no limit and is never answered, so it blocks the queue throughout. The
// execute without a limit still gives up after the 10 s allowed for waiting, with a message about
// the previous query; the one with 3 s fails earlier and names its own limit.
TEST(Driver, AQueuedExecuteWaitsAtMostTheQueueLimitAndCloseAtMostItsOwn)
{
    Desk d;
    login(*d.script).expectWrite(select1);
    d.openAndLogIn();
    auto stuck = d.connection->execute(QStringLiteral("SELECT name"));
    const auto queued = d.execute();
    EXPECT_EQ(exceptionText(queued.error),
              QStringLiteral("TimeoutException: The previous query did not finish within 10 s"));
    EXPECT_EQ(queued.took, 10s);
    // The queued one's own, shorter limit wins.
    const auto short_ = d.execute(3s);
    EXPECT_EQ(exceptionText(short_.error), QStringLiteral("TimeoutException: The query did not complete within 3 s"));
    EXPECT_EQ(short_.took, 3s);

    // A close whose COM_QUIT cannot leave gives up after its limit and closes anyway.
    Desk e;
    // Writes are held only after the login steps, so COM_QUIT is the first packet that cannot
    // leave.
    login(*e.script).holdWrites();
    e.openAndLogIn();
    const auto closed = simulate(*e.script, e.connection->close());
    EXPECT_FALSE(closed.error);
    EXPECT_EQ(closed.took, MySQLConnection::closeTimeLimit);
    EXPECT_TRUE(e.script->closed());
    // The unanswered query would wait without end. Destroying its connection makes it fail, so the
    // task can be run to completion here.
    d.connection.reset();
    EXPECT_TRUE(simulate(*d.script, std::move(stuck)).error);
}

// A server that keeps sending cannot hold any phase past its limit: the clock is read as
// the bytes are handled, and no alarm gets a chance to run during the flood.
TEST(Driver, AFloodInEachPhaseEndsAtTheLimit)
{
    struct Case {
        const char *name;
        std::function<void(Script &)> script;
        bool query; // the flood answers a query with a 500 ms limit, else the login
        std::chrono::milliseconds perRead;
    };
    const std::vector<Case> cases = {
        // A packet of 16 MB that arrives slower than the limit allows.
        {"greeting", [](Script &s) { s.read(hex("ff ff ff 00")).flood(QByteArray(1, 'x'), 100ms); }, false, 100ms},
        {"login", [](Script &s) { s.read(greeting).expectPacket().flood(framed(2, eofPacket), 50ms); }, false, 50ms},
        {"character-set statement",
         [](Script &s) {
             s.read(greeting)
                 .expectPacket()
                 .read(framed(2, okLast))
                 .expectWrite(charsetStatement)
                 .flood(framed(1, okMore), 50ms);
         },
         false, 50ms},
        {"query", [](Script &s) { login(s).expectWrite(select1).flood(framed(1, okMore), 5ms); }, true, 5ms},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Desk d;
        c.script(*d.script);
        std::chrono::milliseconds limit = MySQLConnection::loginTimeLimit;
        test::Simulated<void> r;
        if (c.query) {
            d.openAndLogIn();
            limit = 500ms;
            const auto q = d.execute(limit);
            r.error = q.error;
            r.took = q.took;
        } else {
            ASSERT_FALSE(d.open().error);
            r = d.connect();
        }
        EXPECT_TRUE(exceptionText(r.error).startsWith(QStringLiteral("TimeoutException: ")))
            << exceptionText(r.error).toStdString();
        // The limit is noticed when bytes are handled, so the failure may come up to one read
        // late: for the query between 500 and 505 ms. The read count guards against a pass in
        // which the flood never got going.
        EXPECT_GE(r.took, limit);
        EXPECT_LE(r.took, limit + c.perRead);
        EXPECT_GT(d.script->reads, 5);
        EXPECT_EQ(d.connection->state(), mysql::MySQLConnectionState::closed);
        EXPECT_TRUE(d.script->closed());
    }
}

// The query runs with a limit of 1 s, yet the expected time is 0 s in each case: an ended stream
// is reported straight away and not left for the time limit to find. An orderly end and a failure
// give different texts, "ended" and "failed".
TEST(Driver, StreamsThatEndFailTheOperationAtOnce)
{
    struct Case {
        const char *name;
        std::function<void(Script &)> script;
        bool query;
        QString error;
    };
    const std::vector<Case> cases = {
        {"closed before the greeting", [](Script &s) { s.end(); }, false,
         QStringLiteral("SocketException: Connection to db.local:3306 ended: the server closed the connection")},
        {"reset during the login",
         [](Script &s) { s.read(greeting).expectPacket().fail(QStringLiteral("Connection reset by peer")); }, false,
         QStringLiteral("SocketException: Connection to db.local:3306 failed: Connection reset by peer")},
        {"closed inside a result", [](Script &s) { login(s).expectWrite(select1).read(resultOf("x").left(20)).end(); },
         true, QStringLiteral("SocketException: Connection to db.local:3306 ended: the server closed the connection")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Desk d;
        c.script(*d.script);
        test::Simulated<void> r;
        if (c.query) {
            d.openAndLogIn();
            const auto q = d.execute(1s);
            r.error = q.error;
            r.took = q.took;
        } else {
            ASSERT_FALSE(d.open().error);
            r = d.connect();
        }
        EXPECT_EQ(exceptionText(r.error), c.error);
        EXPECT_EQ(r.took, 0s);
        EXPECT_FALSE(d.connection->isConnected());
    }
}

// Whoever holds the connection may drop it while one of its operations waits: the
// operation then fails from the event loop and nothing touches the connection again.
TEST(Driver, DestroyingTheConnectionWhileAnOperationWaits)
{
    const QString destroyed = QStringLiteral(
        "SocketException: The connection was destroyed while one of its operations waited");
    // The loop variable is a std::string so that the comparisons below compare text; with plain
    // const char pointers they would compare addresses.
    for (const std::string phase : {"login", "query", "queued", "close"}) {
        SCOPED_TRACE(phase);
        Desk d;
        if (phase == "login") {
            d.script->read(greeting);
            ASSERT_FALSE(d.open().error);
            // The task is kept in a local, so it outlives the connection. QCoro tasks start when
            // they are called, so connect() is already waiting when the connection is destroyed on
            // the next line.
            auto task = d.connection->connect();
            d.connection.reset();
            EXPECT_EQ(exceptionText(simulate(*d.script, std::move(task)).error), destroyed);
            continue;
        }
        if (phase == "close") {
            // With writes held, COM_QUIT cannot leave and close() is still waiting when the
            // connection goes away.
            login(*d.script).holdWrites();
            d.openAndLogIn();
            auto task = d.connection->close();
            d.connection.reset();
            const auto r = simulate(*d.script, std::move(task));
            EXPECT_TRUE(r.done);
            EXPECT_FALSE(r.error); // nothing is left to close
            continue;
        }
        login(*d.script).expectWrite(select1);
        d.openAndLogIn();
        auto running = d.connection->execute(QStringLiteral("SELECT name"));
        // Optional because only the "queued" phase has a second task, one that waits for its turn
        // and has not sent anything. It must fail with the same error as the query that was
        // already running.
        std::optional<QCoro::Task<std::shared_ptr<IResultSet>>> queued;
        if (phase == "queued")
            queued.emplace(d.connection->execute(QStringLiteral("SELECT name")));
        d.connection.reset();
        EXPECT_EQ(exceptionText(simulate(*d.script, std::move(running)).error), destroyed);
        if (queued) {
            EXPECT_EQ(exceptionText(simulate(*d.script, std::move(*queued)).error), destroyed);
        }
    }
}
