// The connection state machine without a socket: login and query answers as byte tables.

#include "mysql/exception.h"
#include "mysql/mysql_client/result_set.h"
#include "mysql/mysql_protocol/connection_machine.h"

#include "bytes.h"
#include "handshake_bytes.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::mysql;
using velmora::test::framed;
using velmora::test::hex;
using velmora::test::lenenc;

namespace {

// Builds a column definition payload without a header. The byte 0c announces the 12 fixed bytes
// that follow: character set 2d 00, a length of 4 bytes, type fd (253), then flags, decimals and
// filler.
QByteArray column(const QByteArray &name)
{
    return lenenc("def") + lenenc("db") + lenenc("t") + lenenc("t") + lenenc(name) + lenenc(name) + hex("0c 2d 00")
           + hex("ff 00 00 00") + hex("fd 00 00 00 00 00");
}

const QByteArray okLast = hex("00 00 00 02 00 00 00");
const QByteArray okMore = hex("00 00 00 0a 00 00 00"); // "more results exist"
const QByteArray eofLast = hex("fe 00 00 02 00");
const QByteArray eofMore = hex("fe 00 00 0a 00");

// One result set's packets: column count, definitions, EOF, rows, closing EOF.
std::vector<QByteArray> resultSet(const std::vector<QByteArray> &names, const std::vector<QByteArray> &rows, bool more)
{
    std::vector<QByteArray> out{QByteArray(1, char(names.size()))};
    for (const auto &n : names)
        out.push_back(column(n));
    out.push_back(eofLast);
    for (const auto &r : rows)
        out.push_back(r);
    out.push_back(more ? eofMore : eofLast);
    return out;
}

// Gives each test a machine that is already logged in. The machine does no input or output itself:
// bytes go in through processSocketData, and the outcome says what to send, whether login is done,
// whether to close and which error arose.
class Machine : public ::testing::Test {
protected:
    // Also called by hand in tests that swap in a new machine, so it relies on m being fresh. The
    // greeting is packet 0, the response must carry 1 in the fourth header byte, and the server's
    // OK is therefore 2.
    void SetUp() override
    {
        m.beginConnect();
        const auto greeted = m.processSocketData(framed(0, test::Greeting().payload()));
        ASSERT_FALSE(greeted.closeNow);
        ASSERT_EQ(greeted.toSend.at(3), 1); // the handshake response
        ASSERT_EQ(m.state(), MySQLConnectionState::initialHandshakeResponseSend);
        ASSERT_TRUE(m.processSocketData(framed(2, okLast)).loginDone);
        ASSERT_EQ(m.state(), MySQLConnectionState::connectionEstablished);
        ASSERT_TRUE(m.isConnected());
    }

    // Plays the answer packets; gives false when the machine asked to close.
    bool answer(const std::vector<QByteArray> &payloads)
    {
        quint8 seq = 1;
        for (const auto &p : payloads) {
            auto outcome = m.processSocketData(framed(seq++, p));
            if (outcome.error)
                strayError = outcome.error;
            if (outcome.closeNow)
                return false;
        }
        return true;
    }

    ConnectionMachine m{QStringLiteral("u"), QStringLiteral("secret"), QStringLiteral("db")};
    std::exception_ptr strayError; // data that arrived when none was expected
};

} // namespace

// The header announces 10 bytes: the command byte 03 and the 9 characters of "SELECT hn".
TEST_F(Machine, QuerySendsComQueryAndCollectsRows)
{
    auto started = m.startQuery(QStringLiteral("SELECT hn"));
    auto e = started.query;
    EXPECT_EQ(started.toSend, hex("0a 00 00 00 03") + "SELECT hn");
    EXPECT_EQ(m.state(), MySQLConnectionState::waitingCommandResponse);
    // The byte fb stands for NULL in a text row, so the first row is "1" and NULL.
    ASSERT_TRUE(answer(resultSet({"hn", "fname"}, {lenenc("1") + hex("fb"), lenenc("2") + lenenc("ก")}, false)));
    ASSERT_TRUE(e->done());
    ASSERT_FALSE(e->error);
    ASSERT_EQ(e->resultSets.size(), 1u);
    ResultSet set(e->resultSets[0]);
    EXPECT_EQ(set.numOfRows(), 2);
    // The lookup ignores case, and an invalid QVariant here means NULL. An unknown column would
    // throw instead, so the two cannot be confused.
    EXPECT_FALSE(set.rows()[0].colByName(QStringLiteral("FNAME")).isValid());
    EXPECT_EQ(set.rows()[1].colByName(QStringLiteral("fname")), QVariant(QStringLiteral("ก")));
    EXPECT_EQ(m.state(), MySQLConnectionState::connectionEstablished);
}

// Four statements are answered by two result sets and two OK packets. An OK adds no entry to
// resultSets, and the query is complete only at the first OK or closing EOF without the "more
// results" bit.
TEST_F(Machine, OkAnswersInsideAStatementTextKeepTheChainGoing)
{
    // SELECT ...; SET ...; SELECT ...; UPDATE ...
    std::vector<QByteArray> packets = resultSet({"a"}, {lenenc("1")}, true);
    packets.push_back(okMore);
    for (auto &p : resultSet({"b"}, {lenenc("2"), lenenc("3")}, true))
        packets.push_back(p);
    packets.push_back(okLast);

    auto e = m.startQuery(QStringLiteral("SELECT a; SET @x=1; SELECT b; UPDATE t SET b=1")).query;
    ASSERT_TRUE(answer(packets));
    ASSERT_TRUE(e->done());
    ASSERT_EQ(e->resultSets.size(), 2u);
    EXPECT_EQ(e->resultSets[0]->numOfRows(), 1);
    EXPECT_EQ(e->resultSets[1]->numOfRows(), 2);
    EXPECT_EQ(m.state(), MySQLConnectionState::connectionEstablished);
    // Had the machine taken okMore for the end, the packets after it would have arrived outside a
    // query and been recorded here.
    EXPECT_FALSE(strayError); // nothing arrived after the answer was complete

    // Runs on the same machine, which shows that it accepts a new query after a chain. With no
    // result set in the answer the query is done, has no error and has an empty list.
    auto onlyOks = m.startQuery(QStringLiteral("SET @a=1; SET @b=2")).query;
    ASSERT_TRUE(answer({okMore, okLast}));
    EXPECT_TRUE(onlyOks->done());
    EXPECT_TRUE(onlyOks->resultSets.empty());
}

// An error packet is a proper end to an answer, so the stream position is still known and the
// connection stays usable. The loop relies on this: the four cases share one machine, and each
// startQuery needs the previous error to have returned it to connectionEstablished.
TEST_F(Machine, ServerErrorsFailTheQueryAndKeepTheConnection)
{
    // The error code is little-endian: 1e 05 is 0x051e, or 1310. The SQL state after the # does
    // not appear in the message.
    const QByteArray err = hex("ff 1e 05") + "#70100" + "Query execution was interrupted";
    const std::vector<std::vector<QByteArray>> answers = {
        {err},                                                            // instead of a column count
        {hex("01"), column("a"), err},                                    // after the definitions
        {hex("01"), column("a"), eofLast, lenenc("1"), lenenc("2"), err}, // in the middle of the rows
        {hex("01"), column("a"), eofLast, lenenc("1"), eofMore, err},     // second statement of a text
    };
    for (const auto &packets : answers) {
        auto e = m.startQuery(QStringLiteral("SELECT a")).query;
        ASSERT_TRUE(answer(packets));
        ASSERT_TRUE(e->done());
        ASSERT_TRUE(e->error);
        EXPECT_EQ(exceptionText(e->error),
                  QStringLiteral("MySQLServerException [1310]: Query execution was interrupted"));
        EXPECT_EQ(m.state(), MySQLConnectionState::connectionEstablished);
    }
}

// Unlike an error packet, these answers leave the machine unable to tell what comes next, so the
// query fails and the outcome also asks to close.
TEST_F(Machine, UndecodableAnswersFailTheQueryAndAskToClose)
{
    const struct {
        const char *name;
        std::vector<QByteArray> packets;
        const char *text;
    } cases[] = {
        {"truncated row", {hex("02"), column("a"), column("b"), eofLast, lenenc("1")}, "RangeError: "},
        {"local infile",
         {hex("fb") + "file"},
         "MySQLProtocolException: COM_QUERY_RESPONSE of type 0xfb is not implemented"},
        {"auth data instead of EOF",
         {hex("01"), column("a"), hex("01 02")},
         "MySQLClientException: Unexpected payload received in response to COMM_QUERY request"},
        {"bad UTF-8 in a value", {hex("01"), column("a"), eofLast, hex("02 e0 b9")}, "FormatException: "},
        {"empty packet", {QByteArray()}, "RangeError: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left its machine asked to close, so each case gets a new one. After
        // the swap m is the fresh machine and SetUp logs it in; the old one dies with this round
        // of the loop.
        ConnectionMachine fresh{QStringLiteral("u"), QString(), QString()};
        std::swap(m, fresh);
        SetUp();
        auto e = m.startQuery(QStringLiteral("SELECT a")).query;
        EXPECT_FALSE(answer(c.packets));
        ASSERT_TRUE(e->done());
        // Only the start is compared, as some cases list just the exception type and leave the
        // rest of the text open.
        EXPECT_TRUE(exceptionText(e->error).startsWith(QString::fromUtf8(c.text)))
            << exceptionText(e->error).toStdString();
    }
}

// A packet that nobody asked for is reported but does not request a close. The data is shown in
// decimal with the packet header included: length 7, 0, 0, sequence 1, then the seven bytes of the
// OK.
TEST_F(Machine, DataOutsideAQueryIsRecordedAsAnError)
{
    const auto stray = m.processSocketData(framed(1, okLast));
    EXPECT_FALSE(stray.closeNow);
    EXPECT_EQ(exceptionText(stray.error),
              QStringLiteral("MySQLClientException: Skipping socket data, because of connection bad state\n"
                             "State: connectionEstablished\nData: [7, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0]"));
}

// The answer stops after the only definition, so the query is still open when the stream ends. The
// exception given to streamEnded is what the waiting query receives.
TEST_F(Machine, StreamEndFailsThePendingQuery)
{
    auto e = m.startQuery(QStringLiteral("SELECT a")).query;
    answer({hex("01"), column("a")});
    m.streamEnded(std::make_exception_ptr(SocketException(QStringLiteral("gone"))));
    ASSERT_TRUE(e->done());
    EXPECT_EQ(exceptionText(e->error), QStringLiteral("SocketException: gone"));
    EXPECT_FALSE(m.isConnected());
    EXPECT_EQ(toString(m.state()), QStringLiteral("_MySQLConnectionState.closed"));
}

// Starting a query or a quit before login throws and leaves the state as it was: beginConnect()
// still succeeds afterwards, and only its second call fails.
TEST(MachineStates, QuitAndBadStarts)
{
    ConnectionMachine m{QStringLiteral("u"), QString(), QString()};
    EXPECT_THROW(m.startQuery(QStringLiteral("SELECT 1")), MySQLClientException);
    EXPECT_THROW(m.startQuit(), MySQLClientException);
    m.beginConnect();
    try {
        m.beginConnect();
        FAIL();
    } catch (const MySQLClientException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Can not connect: status is not fresh"));
    }
    // Leading spaces and lower case are accepted, but CALL must be the first word; inside a string
    // literal it does not count.
    EXPECT_TRUE(ConnectionMachine::isStoreProcedureQuery(QStringLiteral("  call p()")));
    EXPECT_FALSE(ConnectionMachine::isStoreProcedureQuery(QStringLiteral("SELECT 'CALL'")));
}

// Builds the sets by hand, without the machine, so nothing decodes the column packets: nameLower
// has to be filled in next to name.
TEST(ResultSets, ChainCursorAndColumnLookup)
{
    auto packets = std::make_shared<MySQLPacketResultSet>();
    auto columns = QList<MySQLColumnDefinitionPacket>();
    for (const char *name : {"hn", "HN", "name"}) {
        MySQLColumnDefinitionPacket c;
        c.type = MySQLColumnType::create(253);
        c.name = QString::fromLatin1(name);
        c.nameLower = c.name.toLower();
        columns.append(c);
    }
    packets->columns = std::make_shared<const QList<MySQLColumnDefinitionPacket>>(columns);
    // One row for the columns hn, HN and name, with NULL in the last.
    packets->appendRow(lenenc("left") + lenenc("right") + hex("fb"));

    auto second = std::make_shared<MySQLPacketResultSet>();
    second->columns = packets->columns;
    auto first = std::make_shared<ResultSet>(packets);
    first->next = std::make_shared<ResultSet>(second);
    const ResultSetRow r = first->rows().first();
    // Both hn and HN match when case is ignored, and the leftmost wins, even though the second is
    // spelled exactly as asked.
    EXPECT_EQ(r.colByName(QStringLiteral("HN")), QVariant(QStringLiteral("left")));
    EXPECT_FALSE(r.colByName(QStringLiteral("Name")).isValid());
    try {
        r.colByName(QStringLiteral("Missing"));
        FAIL();
    } catch (const MySQLClientException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("There is no column with name: Missing"));
    }
    // The row has one value for three columns. The name is found at index 2, beyond the values,
    // and this must throw and not read past the list.
    const ResultSetRow shortRow(packets->columns, {QStringLiteral("only one")});
    EXPECT_THROW(shortRow.colByName(QStringLiteral("name")), MySQLClientException);

    // The cursor starts before the first set, so current() throws until moveNext() is called. The
    // first move lands on the set itself, the second on its next one. At the end of the chain
    // moveNext() gives false and the cursor stays on the last set.
    EXPECT_THROW(first->current(), RangeError);
    EXPECT_TRUE(first->moveNext());
    EXPECT_EQ(&first->current(), first.get());
    EXPECT_TRUE(first->moveNext());
    EXPECT_EQ(&first->current(), first->next.get());
    EXPECT_FALSE(first->moveNext());
    EXPECT_EQ(&first->current(), first->next.get());

    EmptyResultSet empty;
    EXPECT_EQ(empty.numOfRows(), 0);
    EXPECT_TRUE(empty.rows().isEmpty());
}

// A column found by name is remembered for the next row; the same name read from other
// sets, with the column elsewhere or in two columns, and names that share a hint, still
// find the right column.
TEST(ResultSets, ColumnsFoundByNameStayRightAcrossSets)
{
    const auto columnsOf = [](std::initializer_list<const char *> names) {
        QList<MySQLColumnDefinitionPacket> columns;
        for (const char *name : names) {
            MySQLColumnDefinitionPacket c;
            c.type = MySQLColumnType::create(253);
            c.name = QString::fromLatin1(name);
            c.nameLower = c.name.toLower();
            columns.append(c);
        }
        return std::make_shared<const QList<MySQLColumnDefinitionPacket>>(columns);
    };
    const auto value = [](const QString &text) { return QVariant(text); };
    const QString name = QStringLiteral("Name");
    const ResultSetRow first(columnsOf({"hn", "name"}), {value("1"), value("first")});
    const ResultSetRow moved(columnsOf({"name", "hn"}), {value("moved"), value("2")});
    const ResultSetRow twice(columnsOf({"hn", "x", "NAME", "name"}),
                             {value("3"), value("x"), value("left"), value("right")});
    const ResultSetRow without(columnsOf({"hn", "surname"}), {value("4"), value("other")});
    const ResultSetRow pair(columnsOf({"NAME", "name"}), {value("left"), value("right")});
    // The second round begins with whatever the last lookups of the first round left remembered,
    // so each set is also read after a different predecessor.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(first.textByName(name), QStringLiteral("first"));
        EXPECT_EQ(pair.textByName(name), QStringLiteral("left"));
        EXPECT_EQ(moved.textByName(name), QStringLiteral("moved"));
        EXPECT_EQ(twice.textByName(name), QStringLiteral("left"));
        EXPECT_EQ(twice.textByName(QStringLiteral("NAME")), QStringLiteral("left"));
        // "surname" ends in the wanted name but is no match. The lookup right after it checks that
        // a miss does no harm to the next one.
        EXPECT_THROW(without.textByName(name), MySQLClientException);
        EXPECT_EQ(first.textByName(QStringLiteral("HN")), QStringLiteral("1"));
    }
    // names of one shape (length, first and last letter), one changed in place
    const ResultSetRow similar(columnsOf({"hn", "name", "nome"}), {value("5"), value("a"), value("o")});
    // Needs a QString that owns its buffer, as fromLatin1 gives. A QStringLiteral would be copied
    // on the first write and move to another address.
    QString changing = QString::fromLatin1("name");
    const QChar *at = changing.constData();
    EXPECT_EQ(similar.textByName(changing), QStringLiteral("a"));
    changing[1] = QLatin1Char('o');
    // Confirms that the text changed while its address did not. A lookup that trusted the address,
    // the length 4 and the letters n and e would still take "nome" for "name" and return "a".
    ASSERT_EQ(changing.constData(), at);
    EXPECT_EQ(similar.textByName(changing), QStringLiteral("o"));
    EXPECT_EQ(similar.textByName(QStringLiteral("NAME")), QStringLiteral("a"));
}

// Each row is a length byte of 100 and 100 characters, so 20 rows carry 2,020 bytes against a
// limit of 1,000. The packets have no closing EOF yet, so the failure has to come while rows are
// still arriving.
TEST_F(Machine, AResultLargerThanTheLimitFailsAndAsksToClose)
{
    m.setResultSizeLimit(1000);
    auto e = m.startQuery(QStringLiteral("SELECT a")).query;
    std::vector<QByteArray> packets = {hex("01"), column("a"), eofLast};
    for (int i = 0; i < 20; ++i)
        packets.push_back(QByteArray(1, char(100)) + QByteArray(100, 'x'));
    EXPECT_FALSE(answer(packets));
    ASSERT_TRUE(e->done());
    EXPECT_EQ(exceptionText(e->error),
              QStringLiteral("MySQLClientException: The result is larger than the limit of 1000 bytes per query"));

    // The same rows fit under the default limit.
    ConnectionMachine roomy{QStringLiteral("u"), QString(), QString()};
    // The limit was set on the old machine only, so the swapped-in one has the default. It is fed
    // the same packets plus the closing EOF, which lets the query finish.
    std::swap(m, roomy);
    SetUp();
    auto fits = m.startQuery(QStringLiteral("SELECT a")).query;
    packets.push_back(eofLast);
    EXPECT_TRUE(answer(packets));
    EXPECT_FALSE(fits->error);
    EXPECT_EQ(fits->resultSets.at(0)->numOfRows(), 20);
}

// Checks that text from the server is cut before it goes into an error message, for a plugin name
// in the greeting, for one in a request to switch the login method, and for stray data.
TEST(MachineErrorTexts, PacketsAndNamesFromTheServerAreShownInPart)
{
    // 62 letters, then a Thai letter and an emoji (two UTF-16 units) that a cut at 64 would split.
    const QString longName = QString(62, QLatin1Char('p')) + QStringLiteral("ก😀") + QString(100, QLatin1Char('q'));
    // The emoji takes units 64 and 65, so the cut moves back to 63. The rest is counted in
    // characters, not UTF-16 units: the emoji and 100 letters make 101.
    const QString namePart = longName.left(63) + QStringLiteral("... and 101 more characters");
    {
        ConnectionMachine m{QStringLiteral("u"), QString(), QString()};
        m.beginConnect();
        test::Greeting g;
        g.pluginName = longName.toUtf8();
        const auto refused = m.processSocketData(framed(0, g.payload()));
        EXPECT_TRUE(refused.closeNow);
        EXPECT_EQ(exceptionText(refused.error),
                  QStringLiteral("MySQLClientException: Unsupported auth plugin name: ") + namePart);
    }
    {
        ConnectionMachine m{QStringLiteral("u"), QString(), QString()};
        m.beginConnect();
        ASSERT_FALSE(m.processSocketData(framed(0, test::Greeting().payload())).closeNow);
        // Here the name comes in the answer to the handshake response: fe, the name ended by a
        // NUL, then 20 bytes of data. It must be refused and shortened just as in the greeting.
        const auto refused = m.processSocketData(
            framed(2, hex("fe") + longName.toUtf8() + hex("00") + QByteArray(20, 'x')));
        EXPECT_TRUE(refused.closeNow);
        EXPECT_EQ(exceptionText(refused.error),
                  QStringLiteral("MySQLClientException: Unsupported auth plugin name: ") + namePart);

        // A large packet where none is expected: its first 64 bytes, then how many more.
        ConnectionMachine idle{QStringLiteral("u"), QString(), QString()};
        // With its 4-byte header the packet has 1,004 bytes; 64 are listed, which leaves 940.
        const QByteArray big = framed(1, QByteArray(1000, '\x07'));
        const auto stray = idle.processSocketData(big);
        EXPECT_FALSE(stray.closeNow);
        QString list;
        // The cast to quint8 matters where char is signed: the first length byte of 1000 is 232
        // and would be listed as -24.
        for (int i = 0; i < 64; ++i)
            list += (i ? QStringLiteral(", ") : QString()) + QString::number(quint8(big[i]));
        EXPECT_EQ(exceptionText(stray.error),
                  QStringLiteral("MySQLClientException: Skipping socket data, because of connection bad state\n"
                                 "State: fresh\nData: [")
                      + list + QStringLiteral("] and 940 more bytes"));
    }
}
