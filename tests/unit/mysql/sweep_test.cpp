// Scripted exchanges against the state machine, swept: the stream ends after each server
// packet in turn, and separately every packet arrives one byte at a time. A cut must fail
// the waiting operation cleanly; byte-by-byte delivery must give exactly what whole
// packets give.

#include "mysql/exception.h"
#include "mysql/mysql_protocol/connection_machine.h"

#include "bytes.h"
#include "handshake_bytes.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velmora;
using namespace velmora::mysql;
using velmora::test::framed;
using velmora::test::hex;
using velmora::test::lenenc;

namespace {

struct Exchange {
    const char *name;
    std::vector<QByteArray> login;    // server packets, framed, up to the login's end
    QString query;                    // empty: login only
    std::vector<QByteArray> response; // server packets of the query's response, framed
    const char *expected;             // the summary of the whole exchange
};

QByteArray greeting(const char *plugin)
{
    test::Greeting g;
    g.pluginName = QByteArray(plugin);
    return framed(0, g.payload());
}

QByteArray column(const QByteArray &name)
{
    return lenenc("def") + lenenc("db") + lenenc("t") + lenenc("t") + lenenc(name) + lenenc(name)
           + hex("0c 2d 00 ff 00 00 00 fd 00 00 00 00 00");
}

const QByteArray okLast = hex("00 00 00 02 00 00 00");
const QByteArray okMore = hex("00 00 00 0a 00 00 00");
const QByteArray eofLast = hex("fe 00 00 02 00");
const QByteArray eofMore = hex("fe 00 00 0a 00");

// Framed packets with sequence ids from 1.
std::vector<QByteArray> answer(const std::vector<QByteArray> &payloads)
{
    std::vector<QByteArray> out;
    quint8 seq = 1;
    for (const auto &p : payloads)
        out.push_back(framed(seq++, p));
    return out;
}

struct Played {
    QString summary; // "login failed: ...", "query failed: ...", "done: rows 2,1", "waiting"
    QByteArray sent; // everything the client sent
};

// Plays the server's bytes in chunks of `chunk`, then optionally ends the stream. The
// first `loginBytes` bytes are the login's; the rest, the query's response, is sent once
// the client has sent its query, as a server would.
Played play(const Exchange &x, QByteArrayView stream, qsizetype loginBytes, qsizetype chunk, bool endStream)
{
    ConnectionMachine m{QStringLiteral("desk"), QStringLiteral("secret"), QStringLiteral("hosxp")};
    m.beginConnect();
    Played p;
    std::shared_ptr<QueryExchange> query;
    std::exception_ptr loginError;
    bool loggedIn = false;
    const auto take = [&](MachineOutcome o) {
        p.sent += o.toSend;
        if (o.error && !loggedIn && !loginError)
            loginError = o.error;
        loggedIn = loggedIn || o.loginDone;
        if (o.closeNow)
            m.markClosed();
        if (loggedIn && !query && !x.query.isEmpty() && m.state() == MySQLConnectionState::connectionEstablished) {
            auto started = m.startQuery(x.query);
            p.sent += started.toSend;
            query = started.query;
        }
    };
    const auto feed = [&](QByteArrayView part) {
        for (qsizetype at = 0; at < part.size() && m.state() != MySQLConnectionState::closed; at += chunk)
            take(m.receive(part.sliced(at, std::min(chunk, part.size() - at))));
    };
    feed(stream.first(std::min(loginBytes, stream.size())));
    if (query)
        feed(stream.sliced(std::min(loginBytes, stream.size())));
    if (endStream && m.state() != MySQLConnectionState::closed)
        take(m.streamEnded(std::make_exception_ptr(SocketException(QStringLiteral("cut")))));

    if (loginError) {
        p.summary = QStringLiteral("login failed: ") + exceptionText(loginError);
        EXPECT_EQ(m.state(), MySQLConnectionState::closed);
    } else if (!loggedIn) {
        p.summary = QStringLiteral("waiting");
    } else if (x.query.isEmpty()) {
        p.summary = QStringLiteral("logged in");
    } else if (!query || !query->done()) {
        p.summary = QStringLiteral("waiting");
    } else if (query->error) {
        p.summary = QStringLiteral("query failed: ") + exceptionText(query->error);
    } else {
        QStringList rows;
        for (const auto &set : query->resultSets)
            rows << QString::number(set->numOfRows());
        p.summary = QStringLiteral("done: rows ") + rows.join(QLatin1Char(','));
    }
    return p;
}

const std::vector<Exchange> &exchanges()
{
    static const std::vector<Exchange> all = {
        {"native login", {greeting("mysql_native_password"), framed(2, okLast)}, {}, {}, "logged in"},
        {"caching_sha2 login", {greeting("caching_sha2_password"), framed(2, okLast)}, {}, {}, "logged in"},
        {"sha256 login", {greeting("sha256_password"), framed(2, okLast)}, {}, {}, "logged in"},
        {"auth switch to native",
         {greeting("caching_sha2_password"),
          framed(2,
                 hex("fe") + "mysql_native_password" + hex("00") + hex("0102030405060708090a0b0c0d0e0f1011121314 00")),
          framed(4, okLast)},
         {},
         {},
         "logged in"},
        {"login refused",
         {greeting("mysql_native_password"), framed(2, hex("ff 15 04") + "#28000Access denied")},
         {},
         {},
         "login failed: MySQLServerException [1045]: Access denied"},
        {"query with rows",
         {greeting("mysql_native_password"), framed(2, okLast)},
         QStringLiteral("SELECT a, b"),
         answer({hex("02"), column("a"), column("b"), eofLast, lenenc("1") + lenenc("ก"), lenenc("2") + hex("fb"),
                 eofLast}),
         "done: rows 2"},
        {"multi-result",
         {greeting("mysql_native_password"), framed(2, okLast)},
         QStringLiteral("SELECT a; SET @x=1; SELECT b"),
         answer({hex("01"), column("a"), eofLast, lenenc("1"), eofMore, okMore, hex("01"), column("b"), eofLast,
                 lenenc("2"), lenenc("3"), eofLast}),
         "done: rows 1,2"},
        {"CALL",
         {greeting("mysql_native_password"), framed(2, okLast)},
         QStringLiteral("CALL p()"),
         answer({hex("01"), column("a"), eofLast, lenenc("1"), eofMore, okLast}),
         "done: rows 1"},
        {"ERR",
         {greeting("mysql_native_password"), framed(2, okLast)},
         QStringLiteral("SELEC"),
         answer({hex("ff 28 04") + "#42000You have an error in your SQL syntax"}),
         "query failed: MySQLServerException [1064]: You have an error in your SQL syntax"},
    };
    return all;
}

QByteArray joined(const std::vector<QByteArray> &packets)
{
    QByteArray out;
    for (const auto &p : packets)
        out += p;
    return out;
}

} // namespace

TEST(ExchangeSweep, WholeExchangesGiveTheirResult)
{
    for (const auto &x : exchanges()) {
        SCOPED_TRACE(x.name);
        const QByteArray login = joined(x.login);
        const QByteArray stream = login + joined(x.response);
        EXPECT_EQ(play(x, stream, login.size(), stream.size(), false).summary.toStdString(), x.expected);
        // The same once the server has closed after its last packet.
        EXPECT_EQ(play(x, stream, login.size(), stream.size(), true).summary.toStdString(), x.expected);
    }
}

TEST(ExchangeSweep, EndingTheStreamAfterEachPacketFailsCleanly)
{
    for (const auto &x : exchanges()) {
        std::vector<QByteArray> packets = x.login;
        packets.insert(packets.end(), x.response.begin(), x.response.end());
        const qsizetype loginBytes = joined(x.login).size();
        QByteArray stream;
        for (size_t k = 0; k < packets.size(); ++k) {
            SCOPED_TRACE(std::string(x.name) + ", cut after packet " + std::to_string(k));
            const QString summary = play(x, stream, loginBytes, qMax<qsizetype>(stream.size(), 1), true).summary;
            // Before the login's last packet the login fails; after it the query fails.
            if (k < x.login.size())
                EXPECT_EQ(summary.toStdString(), "login failed: SocketException: cut");
            else
                EXPECT_EQ(summary.toStdString(), "query failed: SocketException: cut");
            stream += packets[k];
        }
    }
}

TEST(ExchangeSweep, ByteByByteDeliveryGivesExactlyTheSame)
{
    for (const auto &x : exchanges()) {
        SCOPED_TRACE(x.name);
        const QByteArray login = joined(x.login);
        const QByteArray stream = login + joined(x.response);
        const Played whole = play(x, stream, login.size(), stream.size(), false);
        const Played bytes = play(x, stream, login.size(), 1, false);
        EXPECT_EQ(bytes.summary.toStdString(), whole.summary.toStdString());
        EXPECT_EQ(bytes.sent, whole.sent);
        // A cut inside any packet leaves the operation failed, never half-done.
        for (qsizetype cut = 1; cut < stream.size(); ++cut) {
            const QString summary = play(x, stream.left(cut), login.size(), 1, true).summary;
            EXPECT_TRUE(summary.contains(QStringLiteral("failed: "))) << cut << ": " << summary.toStdString();
        }
    }
}
