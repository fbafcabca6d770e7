// The client against the fixture's real MariaDB.

#include "mysql/exception.h"
#include "mysql/mysql_client/connection.h"
#include "mysql/sql_literal.h"

#include "qcoro_test.h"
#include "test_database.h"

#include <QCoreApplication>
#include <QTcpServer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace velmora;
using ::testing::HasSubstr;
using velmora::test::runTask;
using velmora::test::tryRunTask;

namespace {

// Passed by value from the tests into open(). The braces in the tests fill it by position, so the
// order user, password, database must stay.
struct Login {
    QString user;
    QString password;
    QString database;
};

Login goodLogin()
{
    const auto db = test::testDatabase();
    return {db.userName, db.password, db.databaseName};
}

// Creating and connecting are separate steps: createConnection() gives an object whose login has
// not happened yet, and connect() performs it. An exception from either one leaves through the
// task. The login is taken by value so that it lives in the coroutine's frame; a reference to a
// caller's temporary could dangle once the coroutine suspends.
QCoro::Task<std::unique_ptr<MySQLConnection>> open(Login login)
{
    const auto db = test::testDatabase();
    auto c = co_await MySQLConnection::createConnection(db.host, db.port, login.user, login.password, login.database);
    co_await c->connect();
    co_return c;
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own server
// session. Temporary tables, user variables and sql_mode set by one test therefore never reach
// another.
class MariaDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 marks a fixture that is not running. The fatal failure returns from SetUp() and
        // GoogleTest skips the test body, but TearDown() still runs, with conn null.
        if (test::testDatabase().port == 0)
            GTEST_FAIL() << "the mariadb fixture is not running";
        conn = runTask(open(goodLogin()));
    }
    void TearDown() override
    {
        // Some tests close their connection or have it killed, and close() fails on a connection
        // that is not established, so the state is checked first.
        if (conn && conn->state() == mysql::MySQLConnectionState::connectionEstablished)
            runTask(conn->close());
    }
    std::shared_ptr<IResultSet> exec(const QString &sql) { return runTask(conn->execute(sql)); }

    std::unique_ptr<MySQLConnection> conn;
};

// For a Task<void> overload resolution prefers this plain function to the template below. The
// result is null when the task succeeded, so callers assert on it before they rethrow it.
std::exception_ptr failureOf(QCoro::Task<void> task)
{
    return tryRunTask(std::move(task)).error;
}

template<typename T>
std::exception_ptr failureOf(QCoro::Task<T> task)
{
    return tryRunTask(std::move(task)).error;
}

} // namespace

// Walks through refused logins and checks the error's type, code and text, then the state the
// connection is left in.
TEST(MariaDbLogin, RefusedLoginsGiveTheServersErrorAndNeverThePassword)
{
    const auto db = test::testDatabase();
    // text is a fragment the server's message must contain, while login.password must not appear
    // in it, even in the last case, where the password is the right one.
    struct Case {
        const char *name;
        Login login;
        int code;
        const char *text;
    } cases[] = {
        {"wrong password", {db.userName, QStringLiteral("ผิด-secret-99"), db.databaseName}, 1045, "Access denied"},
        {"unknown user",
         {QStringLiteral("nobody"), QStringLiteral("x-secret"), db.databaseName},
         1045,
         "Access denied"},
        {"unknown database", {db.userName, db.password, QStringLiteral("no_such_db")}, 1044, "no_such_db"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Outside failureOf() on purpose: creation has to succeed even with bad credentials, since
        // the refusal comes only from connect().
        auto conn = runTask(
            MySQLConnection::createConnection(db.host, db.port, c.login.user, c.login.password, c.login.database));
        const auto error = failureOf(conn->connect());
        ASSERT_TRUE(error);
        try {
            // Rethrowing is the way to get the typed object back out of an exception_ptr. An
            // exception of another type passes the catch below and GoogleTest reports it as a
            // failure.
            std::rethrow_exception(error);
        } catch (const MySQLServerException &e) {
            // an unknown database reads as no access (1044) unless the user could see it (1049)
            EXPECT_TRUE(e.errorCode() == c.code || (c.code == 1044 && e.errorCode() == 1049)) << e.errorCode();
            const QString text = exceptionText(error);
            // The prefix is built from the code that arrived, not from c.code, so the 1049 variant
            // passes too.
            EXPECT_TRUE(text.startsWith(QStringLiteral("MySQLServerException [%1]: ").arg(e.errorCode())))
                << text.toStdString();
            EXPECT_THAT(text.toStdString(), HasSubstr(c.text));
            // Needs a password that is not empty in each case, because every string contains the
            // empty one.
            EXPECT_FALSE(text.contains(c.login.password));
        }
        // A refused login ends in closed, not in the state before connect(), so a later close() is
        // an error and not a silent no-op.
        EXPECT_EQ(conn->state(), mysql::MySQLConnectionState::closed);
        EXPECT_FALSE(conn->isConnected());
        EXPECT_EQ(exceptionText(failureOf(conn->close())),
                  QStringLiteral("MySQLClientException: Can not close connection. Connection state is not in "
                                 "connectionEstablished state"));
    }
}

TEST(MariaDbLogin, EmptyPasswordAndNoDatabaseLogIn)
{
    const auto db = test::testDatabase();
    auto conn = runTask(open({db.emptyPasswordUser, QString(), db.databaseName}));
    // the fixture's own rows: the desk's tests add and remove theirs meanwhile
    auto r = runTask(conn->execute(QStringLiteral("SELECT COUNT(*) AS n FROM patient WHERE hn LIKE '00001234_'")));
    // The underscore in the LIKE pattern stands for exactly one character, so 000012345 and
    // 000012347 count, but a longer or shorter number does not.
    EXPECT_EQ(r->rows().at(0).colByName(QStringLiteral("n")).toString(), QStringLiteral("5"));
    runTask(conn->close());

    auto noDb = runTask(open({db.userName, db.password, QString()}));
    auto current = runTask(noDb->execute(QStringLiteral("SELECT DATABASE() AS d")));
    // DATABASE() is NULL when the login chose no database, and SQL NULL arrives as an invalid
    // QVariant.
    EXPECT_FALSE(current->rows().at(0).colByName(QStringLiteral("d")).isValid());
    runTask(noDb->close());
}

TEST(MariaDbLogin, RefusedSocketFailsCreateConnection)
{
    // A port that nobody listens on: take a free one from the kernel and close it again.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    // Read before close(), as serverPort() is 0 once the server no longer listens.
    const int port = probe.serverPort();
    probe.close();
    // The system's words for the refusal, the same on Windows as on Linux.
    const auto error = failureOf(MySQLConnection::createConnection(QStringLiteral("127.0.0.1"), port,
                                                                   QStringLiteral("u"), QStringLiteral("p"), {}));
    // The TCP connection is made inside createConnection(), so a refused socket fails there, with
    // a SocketException and before any login.
    EXPECT_EQ(exceptionText(error),
              QStringLiteral("SocketException: Cannot connect to 127.0.0.1:%1: Connection refused").arg(port));
}

TEST_F(MariaDb, PatientLookupReadsThaiNamesAndNulls)
{
    auto r = exec(QStringLiteral("SELECT pname, fname, lname FROM patient WHERE hn = '000012347' LIMIT 1"));
    ASSERT_EQ(r->numOfRows(), 1);
    const auto row = r->rows().first();
    EXPECT_EQ(row.colByName(QStringLiteral("pname")).toString(), QStringLiteral("นาง"));
    EXPECT_FALSE(row.colByName(QStringLiteral("fname")).isValid()); // SQL NULL
    // The query says lname; the upper-case spelling checks that the lookup ignores case.
    EXPECT_EQ(row.colByName(QStringLiteral("LNAME")).toString(), QStringLiteral("ไม่มีชื่อ"));

    auto hospital = exec(QStringLiteral("SELECT hospitalcode, hospitalname FROM opdconfig"));
    EXPECT_EQ(hospital->rows().first().colByName(QStringLiteral("hospitalname")).toString(),
              QStringLiteral("โรงพยาบาลทดสอบเวลโมรา"));
}

TEST_F(MariaDb, ThaiTextRoundTripsThroughATable)
{
    // Mixes characters of one to four bytes in UTF-8. The emoji takes four, which a three-byte
    // character set on the connection could not carry.
    const QString text = QStringLiteral("ทดสอบ ๑๒๓ — ąž 😀");
    // A temporary table belongs to this session alone, so parallel runs can use the same name and
    // nothing needs dropping.
    exec(QStringLiteral("CREATE TEMPORARY TABLE rt (v VARCHAR(50))"));
    EXPECT_EQ(exec(QStringLiteral("INSERT INTO rt VALUES ('%1')").arg(text))->numOfRows(), 0);
    auto r = exec(QStringLiteral("SELECT v, CHAR_LENGTH(v) AS n FROM rt"));
    EXPECT_EQ(r->rows().first().colByName(QStringLiteral("v")).toString(), text);
    // CHAR_LENGTH counts code points, QString::size() UTF-16 units. The emoji is one of the former
    // and two of the latter, so size() would be one too high.
    EXPECT_EQ(r->rows().first().colByName(QStringLiteral("n")).toInt(), text.toUcs4().size());
}

TEST_F(MariaDb, EscapedLiteralsComeBackUnchanged)
{
    static const char raw[] = "a'b\\c\"d\0e\nf\rg\x1a"
                              "h' OR '1'='1 -- ทดสอบ";
    // The length is passed because the text holds a NUL byte, at which fromUtf8() would otherwise
    // stop. raw must stay an array for sizeof to give its length; the 1 taken off is the closing
    // NUL.
    const QString nasty = QString::fromUtf8(raw, sizeof(raw) - 1);
    // Both ways the server can read a backslash; the connection follows the mode it reports.
    for (const char *mode : {"", "NO_BACKSLASH_ESCAPES"}) {
        SCOPED_TRACE(mode);
        // Has to run before stringLiteral() below, whose escaping depends on the mode. Under
        // NO_BACKSLASH_ESCAPES a backslash is an ordinary character, so one added as an escape
        // would come back as part of the value.
        exec(QStringLiteral("SET SESSION sql_mode = '%1'").arg(QLatin1String(mode)));
        auto r = exec(
            QStringLiteral("SELECT %1 AS v, COUNT(*) AS n FROM patient WHERE hn = %1").arg(conn->stringLiteral(nasty)));
        // arg() puts the same literal in both places of %1. COUNT(*) without GROUP BY gives one
        // row even when nothing matches, so first() has a row to return.
        EXPECT_EQ(r->rows().first().colByName(QStringLiteral("v")).toString(), nasty);
        // Zero shows that the OR '1'='1 part stayed inside the string; had it become SQL, every
        // patient would be counted.
        EXPECT_EQ(r->rows().first().colByName(QStringLiteral("n")).toString(), QStringLiteral("0"));
    }
}

TEST_F(MariaDb, ColumnNamesMatchByCaseAndAliasLeftmostFirst)
{
    // hn and the alias HN differ only in case, so a lookup that ignores case matches both. The
    // leftmost wins: HN gives 000012345, not the cid.
    auto r = exec(QStringLiteral("SELECT hn, cid AS HN, fname AS given FROM patient WHERE hn = '000012345'"));
    const auto row = r->rows().first();
    EXPECT_EQ(row.colByName(QStringLiteral("HN")).toString(), QStringLiteral("000012345"));
    EXPECT_EQ(row.colByName(QStringLiteral("Given")).toString(), QStringLiteral("สมชาย"));
    EXPECT_EQ(exceptionText(std::make_exception_ptr(MySQLClientException(QStringLiteral("x")))),
              QStringLiteral("MySQLClientException: x"));
    try {
        row.colByName(QStringLiteral("fname")); // the table's name is hidden by the alias
        FAIL() << "expected an error";
    } catch (const MySQLClientException &e) {
        EXPECT_EQ(e.text(), QStringLiteral("MySQLClientException: There is no column with name: fname"));
    }
}

TEST_F(MariaDb, StatementsWithoutRowsAndEmptySelects)
{
    auto none = exec(QStringLiteral("SELECT hn, fname FROM patient WHERE hn = 'nobody'"));
    ASSERT_NE(dynamic_cast<ResultSet *>(none.get()), nullptr);
    EXPECT_EQ(none->numOfRows(), 0);
    // A SELECT that matches nothing still describes its two columns. The dynamic_cast asserted
    // above is what makes this static_cast valid.
    EXPECT_EQ(static_cast<ResultSet &>(*none).resultSet->columns->size(), 2);

    auto set = exec(QStringLiteral("SET @a = 1"));
    // A statement that returns no result set gives an EmptyResultSet, not a null pointer, so
    // callers can ask for its rows without a check.
    EXPECT_NE(dynamic_cast<EmptyResultSet *>(set.get()), nullptr);
    EXPECT_EQ(set->numOfRows(), 0);
    EXPECT_TRUE(set->rows().isEmpty());
}

TEST_F(MariaDb, SeveralStatementsGiveTheChainOfTheirResultSets)
{
    auto r = exec(QStringLiteral("SELECT hn FROM patient ORDER BY hn LIMIT 2; SET @x = 5; "
                                 "SELECT @x AS x; DO 1; SELECT hn FROM patient WHERE hn = 'none'"));
    ASSERT_EQ(r->numOfRows(), 2);
    // SET and DO add no link to the chain: five statements give three sets, with two rows, one row
    // and none.
    ASSERT_TRUE(r->next);
    EXPECT_EQ(r->next->rows().first().colByName(QStringLiteral("x")).toString(), QStringLiteral("5"));
    ASSERT_TRUE(r->next->next);
    EXPECT_EQ(r->next->next->numOfRows(), 0);
    EXPECT_FALSE(r->next->next->next);

    int sets = 0;
    // Three true results for a chain of three: the first moveNext() lands on the first set and
    // does not skip it.
    while (r->moveNext())
        ++sets;
    EXPECT_EQ(sets, 3);

    // Nothing of that answer is left behind for the next query.
    auto after = exec(QStringLiteral("SELECT 'after' AS v"));
    EXPECT_EQ(after->rows().first().colByName(QStringLiteral("v")).toString(), QStringLiteral("after"));
    EXPECT_FALSE(after->next);

    EXPECT_NE(dynamic_cast<EmptyResultSet *>(exec(QStringLiteral("SET @a = 1; SET @b = 2")).get()), nullptr);
}

TEST_F(MariaDb, CallGivesTheProcedureResultAndLeavesNothingBehind)
{
    // a name of this process's own, so that parallel runs do not meet
    const QString procedure = QStringLiteral("names_of_%1").arg(QCoreApplication::applicationPid());
    // OR REPLACE copes with a procedure left by an earlier run that had the same process id and
    // stopped before the DROP.
    exec(QStringLiteral("CREATE OR REPLACE PROCEDURE %1(IN h VARCHAR(9)) SELECT fname FROM patient WHERE hn = h")
             .arg(procedure));
    // The leading spaces and the lower-case keyword are deliberate variations in how a call can be
    // written.
    auto r = exec(QStringLiteral("  call %1('000012346')").arg(procedure));
    // Dropped before the first assertion, since a failing ASSERT returns from the test and would
    // leave the procedure on the server. It also shows that the connection takes a new statement
    // straight after a CALL.
    exec(QStringLiteral("DROP PROCEDURE %1").arg(procedure));
    ASSERT_EQ(r->numOfRows(), 1);
    EXPECT_EQ(r->rows().first().colByName(QStringLiteral("fname")).toString(), QStringLiteral("มาลี"));
    // The server ends a CALL with a status of its own after the SELECT's rows; that must not show
    // up as another result set.
    EXPECT_FALSE(r->next);
    EXPECT_EQ(exec(QStringLiteral("SELECT 2 AS v"))->rows().first().colByName(QStringLiteral("v")).toString(),
              QStringLiteral("2"));
}

TEST_F(MariaDb, ServerErrorsFailTheQueryAndKeepTheConnection)
{
    const std::pair<QString, int> cases[] = {
        {QStringLiteral("SELEC 1"), 1064},
        {QStringLiteral("SELECT * FROM no_such_table"), 1146},
        {QStringLiteral("SELECT 1; SELECT * FROM no_such_table"), 1146}, // after a result set
    };
    for (const auto &[sql, code] : cases) {
        SCOPED_TRACE(sql.toStdString());
        // In the last case SELECT 1 has already succeeded when the second statement fails. The
        // whole execute() still fails, and the first set is not handed out.
        const auto error = failureOf(conn->execute(sql));
        ASSERT_TRUE(error);
        EXPECT_TRUE(exceptionText(error).startsWith(QStringLiteral("MySQLServerException [%1]: ").arg(code)));
        // Would fail or read the wrong answer if any part of the failed one were still waiting on
        // the connection.
        EXPECT_EQ(exec(QStringLiteral("SELECT 1 AS one"))->rows().first().colByName(QStringLiteral("one")).toString(),
                  QStringLiteral("1"));
    }
}

TEST_F(MariaDb, TextBlobBitAndNumbersKeepTheirKinds)
{
    exec(QStringLiteral("CREATE TEMPORARY TABLE kinds (t TEXT, b BLOB, bits BIT(10), d DECIMAL(5,2), j JSON, "
                        "vb VARBINARY(4), tb VARCHAR(4) COLLATE utf8mb4_bin)"));
    exec(QStringLiteral(
        "INSERT INTO kinds VALUES ('ข้อความ', X'00FF10', b'1000000011', 12.5, '{\"a\":1}', X'C0FF', 'กข')"));
    const auto row = exec(QStringLiteral("SELECT * FROM kinds"))->rows().first();
    EXPECT_EQ(row.colByName(QStringLiteral("t")), QVariant(QStringLiteral("ข้อความ")));
    // The explicit size matters: the first byte is NUL, and without it the array would end up
    // empty.
    EXPECT_EQ(row.colByName(QStringLiteral("b")), QVariant(QByteArray("\x00\xFF\x10", 3)));
    // BIT(10) arrives as two bytes, high byte first: 1000000011 splits into 10 and 00000011, that
    // is 2 and 3.
    EXPECT_EQ(row.colByName(QStringLiteral("bits")), QVariant(QByteArray("\x02\x03", 2)));
    // A DECIMAL stays text, with the column's scale, so 12.5 comes back as 12.50 and is not
    // rounded through a double.
    EXPECT_EQ(row.colByName(QStringLiteral("d")), QVariant(QStringLiteral("12.50")));
    // binary strings arrive as bytes (they need not be UTF-8); a binary collation is still text
    EXPECT_EQ(row.colByName(QStringLiteral("vb")), QVariant(QByteArray("\xC0\xFF", 2)));
    EXPECT_EQ(row.colByName(QStringLiteral("tb")), QVariant(QStringLiteral("กข")));
    // This server stores JSON as text; its value arrives as that text.
    EXPECT_EQ(row.colByName(QStringLiteral("j")).toString(), QStringLiteral("{\"a\":1}"));
}

TEST_F(MariaDb, OverlappingExecutesRunOneAfterTheOther)
{
    // Both statements are issued before either is waited for, and the later one is waited for
    // first. That works only if execute() holds the second back until the first has its whole
    // answer; the sleep keeps the first one busy meanwhile.
    auto slow = conn->execute(QStringLiteral("SELECT SLEEP(0.2) AS s, 'first' AS v"));
    auto fast = conn->execute(QStringLiteral("SELECT 'second' AS v"));
    auto second = runTask(std::move(fast));
    auto first = runTask(std::move(slow));
    EXPECT_EQ(first->rows().first().colByName(QStringLiteral("v")).toString(), QStringLiteral("first"));
    EXPECT_EQ(second->rows().first().colByName(QStringLiteral("v")).toString(), QStringLiteral("second"));
}

TEST_F(MariaDb, ClosedConnectionsRefuseWorkAndResultsStayReadable)
{
    auto r = exec(QStringLiteral("SELECT 'kept' AS v"));
    runTask(conn->close());
    EXPECT_EQ(conn->state(), mysql::MySQLConnectionState::closed);
    // The rows are held by the result set itself, so reading them needs no open connection.
    EXPECT_EQ(r->rows().first().colByName(QStringLiteral("v")).toString(), QStringLiteral("kept"));
    EXPECT_EQ(exceptionText(failureOf(conn->execute(QStringLiteral("SELECT 1")))),
              QStringLiteral("MySQLClientException: Can not execute query: connection closed"));
    EXPECT_THAT(exceptionText(failureOf(conn->close())).toStdString(), HasSubstr("Can not close connection"));
    // A connection object serves for one login only; after close() a new one has to be created.
    EXPECT_EQ(exceptionText(failureOf(conn->connect())),
              QStringLiteral("MySQLClientException: Can not connect: status is not fresh"));
}

TEST_F(MariaDb, KilledConnectionFailsThePendingQueryAtOnce)
{
    auto id =
        exec(QStringLiteral("SELECT CONNECTION_ID() AS id"))->rows().first().colByName(QStringLiteral("id")).toString();
    // The KILL needs a second session, because conn is busy with the sleeping query.
    auto killer = runTask(open(goodLogin()));
    auto pending = conn->execute(QStringLiteral("SELECT SLEEP(5)"));
    runTask(killer->execute(QStringLiteral("KILL CONNECTION ") + id));
    runTask(killer->close());
    // The limit of 3 seconds is below the 5 of the sleep, so waiting for the query to run its
    // course cannot pass.
    const auto outcome = tryRunTask(std::move(pending), std::chrono::seconds(3));
    ASSERT_TRUE(outcome.error);
    EXPECT_FALSE(conn->isConnected());
    EXPECT_EQ(exceptionText(failureOf(conn->execute(QStringLiteral("SELECT 1")))),
              QStringLiteral("MySQLClientException: Can not execute query: connection closed"));
}

int main(int argc, char **argv)
{
    // Must exist before the tests run, since Qt's sockets and event loop depend on it; that is why
    // there is a main() here.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Also runs the test defined below main(), because TEST registers itself during static
    // initialisation.
    return RUN_ALL_TESTS();
}

// The socket layer's less travelled paths: a host name (resolved, each address tried in
// turn: "localhost" may give ::1 first, where the server does not listen), a statement
// larger than the kernel takes at once (the rest leaves as the socket drains), and
// textByName on what the server sends.
TEST(MariaDbSocket, HostNamesLargeStatementsAndUnknownHosts)
{
    // Not a MariaDb fixture test, so it checks the port and opens and closes its connection
    // itself.
    const auto db = test::testDatabase();
    if (db.port == 0)
        GTEST_FAIL() << "the mariadb fixture is not running";
    auto c = runTask(MySQLConnection::createConnection(QStringLiteral("localhost"), db.port, db.userName, db.password,
                                                       db.databaseName));
    runTask(c->connect());

    // Eight million one-byte characters, which LENGTH reports as 8000000. The server's
    // max_allowed_packet has to be larger than that.
    const QString big(8 * 1000 * 1000, QLatin1Char('x'));
    auto r = runTask(c->execute(QStringLiteral("SELECT LENGTH('%1') AS n, NULL AS z, 'ไทย' AS t").arg(big)));
    const ResultSetRow row = r->rows().at(0);
    EXPECT_EQ(row.textByName(QStringLiteral("n")), QStringLiteral("8000000"));
    // NULL gives nullopt, while a name that is not in the result throws, so callers can tell the
    // two apart.
    EXPECT_EQ(row.textByName(QStringLiteral("Z")), std::nullopt);
    EXPECT_EQ(row.textByName(QStringLiteral("t")), QStringLiteral("ไทย"));
    EXPECT_THROW(row.textByName(QStringLiteral("nope")), MySQLClientException);
    runTask(c->close());
}
