// velmora-sql as administrators run it, against the fixture's MariaDB.

#include "test_database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

namespace {

struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun velmoraSql(const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(QStringLiteral(VELMORA_SQL_PATH), args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

QStringList loginArgs(const QString &user, const QString &sql)
{
    const auto db = velmora::test::testDatabase();
    return {QStringLiteral("--host"),    db.host, QStringLiteral("--port"),     QString::number(db.port),
            QStringLiteral("--user"),    user,    QStringLiteral("--database"), db.databaseName,
            QStringLiteral("--execute"), sql};
}

// How many connections of `user` the server logged as aborted (closed without COM_QUIT).
int abortedConnections(const QString &user)
{
    QFile log(velmora::test::testDatabase().dir + QStringLiteral("/mariadb.log"));
    if (!log.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray marker = "user: '" + user.toUtf8() + "'";
    int n = 0;
    for (const QByteArray &line : log.readAll().split('\n'))
        n += line.contains("Aborted connection") && line.contains(marker) ? 1 : 0;
    return n;
}

} // namespace

TEST(VelmoraSql, PrintsEveryResultSetAsJsonLines)
{
    const auto db = velmora::test::testDatabase();
    auto args = loginArgs(db.userName, QStringLiteral("SELECT hn, pname, fname FROM patient WHERE hn IN "
                                                      "('000012345','000012347') ORDER BY hn; SET @a = 1; "
                                                      "SELECT X'00FF' AS b, '[1]' AS t"));
    args << QStringLiteral("--password-stdin");
    const ToolRun r = velmoraSql(args, db.password.toUtf8() + "\n");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("{\"columns\":[\"hn\",\"pname\",\"fname\"]}\n"
                                    "[\"000012345\",\"นาย\",\"สมชาย\"]\n"
                                    "[\"000012347\",\"นาง\",null]\n"
                                    "{\"columns\":[\"b\",\"t\"]}\n"
                                    "[{\"base64\":\"AP8=\"},\"[1]\"]\n"));
    EXPECT_TRUE(r.err.isEmpty());

    // A statement without a result set prints nothing; no --password-stdin means empty.
    const ToolRun set = velmoraSql(loginArgs(db.emptyPasswordUser, QStringLiteral("SET @a = 1")));
    EXPECT_EQ(set.exitCode, 0) << set.err.toStdString();
    EXPECT_TRUE(set.out.isEmpty());
}

TEST(VelmoraSql, FailuresPrintTheirTextFormAndUsageErrorsTheUsage)
{
    const auto db = velmora::test::testDatabase();
    auto args = loginArgs(db.userName, QStringLiteral("SELECT 1"));
    args << QStringLiteral("--password-stdin");
    const ToolRun wrong = velmoraSql(args, "not-the-password-ลับ\n");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_TRUE(wrong.out.isEmpty());
    EXPECT_TRUE(wrong.err.startsWith(QStringLiteral("MySQLServerException [1045]: Access denied for user 'velmora'")))
        << wrong.err.toStdString();
    EXPECT_EQ(wrong.err.count(QLatin1Char('\n')), 1);
    EXPECT_FALSE(wrong.err.contains(QStringLiteral("not-the-password")));

    // A refused statement still ends with a polite goodbye: the server logs no aborted connection.
    const int abortedBefore = abortedConnections(db.emptyPasswordUser);
    const ToolRun badSql = velmoraSql(loginArgs(db.emptyPasswordUser, QStringLiteral("SELEC")));
    EXPECT_EQ(badSql.exitCode, 1);
    EXPECT_TRUE(badSql.err.startsWith(QStringLiteral("MySQLServerException [1064]: "))) << badSql.err.toStdString();
    QThread::msleep(300);
    EXPECT_EQ(abortedConnections(db.emptyPasswordUser), abortedBefore);

    // Nobody listens on the port: the socket's own words, after what was tried.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    QStringList refusedArgs = loginArgs(db.emptyPasswordUser, QStringLiteral("SELECT 1"));
    refusedArgs[3] = QString::number(closedPort);
    const ToolRun refused = velmoraSql(refusedArgs);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(
        refused.err,
        QStringLiteral("SocketException: Cannot connect to %1:%2: Connection refused\n").arg(db.host).arg(closedPort));

    const QStringList usages[] = {
        {},
        {QStringLiteral("--host"), QStringLiteral("h"), QStringLiteral("--user"), QStringLiteral("u"),
         QStringLiteral("--execute"), QStringLiteral("SELECT 1")}, // no port
        {QStringLiteral("--host"), QStringLiteral("h"), QStringLiteral("--port"), QStringLiteral("99999"),
         QStringLiteral("--user"), QStringLiteral("u"), QStringLiteral("--execute"), QStringLiteral("x")},
        {QStringLiteral("--password"), QStringLiteral("secret")}, // never an argument
        {QStringLiteral("--host")},
        {QStringLiteral("--host"), QStringLiteral("h"), QStringLiteral("--port"), QStringLiteral("1"),
         QStringLiteral("--user"), QStringLiteral("u"), QStringLiteral("--timeout"), QStringLiteral("0"),
         QStringLiteral("--execute"), QStringLiteral("x")},
        {QStringLiteral("--host"), QStringLiteral("h"), QStringLiteral("--port"), QStringLiteral("1"),
         QStringLiteral("--user"), QStringLiteral("u"), QStringLiteral("--max-result-mb"), QStringLiteral("lots"),
         QStringLiteral("--execute"), QStringLiteral("x")},
    };
    for (const auto &u : usages) {
        const ToolRun r = velmoraSql(u);
        EXPECT_EQ(r.exitCode, 2) << u.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("usage: velmora-sql")));
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST(VelmoraSql, TimeLimitAndResultLimit)
{
    const auto db = velmora::test::testDatabase();
    struct Case {
        QStringList extra;
        QString sql;
        QString error;
    };
    const Case cases[] = {
        {{QStringLiteral("--timeout"), QStringLiteral("0.5")},
         QStringLiteral("SELECT SLEEP(5)"),
         QStringLiteral("TimeoutException: The query did not complete within 500 ms\n")},
        {{QStringLiteral("--max-result-mb"), QStringLiteral("1")},
         QStringLiteral("SELECT REPEAT('x', 1100000)"),
         QStringLiteral("MySQLClientException: The result is larger than the limit of 1 MiB per query\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        QElapsedTimer clock;
        clock.start();
        const ToolRun r = velmoraSql(loginArgs(db.emptyPasswordUser, c.sql) + c.extra);
        EXPECT_LT(clock.elapsed(), 4000);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.error);
        EXPECT_TRUE(r.out.isEmpty());
    }
    // Within the limits the same statements succeed.
    const ToolRun fits = velmoraSql(
        loginArgs(db.emptyPasswordUser, QStringLiteral("SELECT LENGTH(REPEAT('x', 1100000)) AS n")) << QStringLiteral(
            "--timeout") << QStringLiteral("10") << QStringLiteral("--max-result-mb") << QStringLiteral("1"));
    EXPECT_EQ(fits.exitCode, 0) << fits.err.toStdString();
    EXPECT_EQ(fits.out, QStringLiteral("{\"columns\":[\"n\"]}\n[\"1100000\"]\n"));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
