// velmora-sql as administrators run it, against the fixture's MariaDB.

#include "test_database.h"

#include <QCoreApplication>
#include <QProcess>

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
    return {QStringLiteral("--host"), db.host, QStringLiteral("--port"), QString::number(db.port),
            QStringLiteral("--user"), user, QStringLiteral("--database"), db.databaseName,
            QStringLiteral("--execute"), sql};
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

    const ToolRun badSql = velmoraSql(loginArgs(db.emptyPasswordUser, QStringLiteral("SELEC")));
    EXPECT_EQ(badSql.exitCode, 1);
    EXPECT_TRUE(badSql.err.startsWith(QStringLiteral("MySQLServerException [1064]: "))) << badSql.err.toStdString();

    const QStringList usages[] = {
        {},
        {QStringLiteral("--host"), QStringLiteral("h"), QStringLiteral("--user"), QStringLiteral("u"),
         QStringLiteral("--execute"), QStringLiteral("SELECT 1")},                              // no port
        {QStringLiteral("--host"), QStringLiteral("h"), QStringLiteral("--port"), QStringLiteral("99999"),
         QStringLiteral("--user"), QStringLiteral("u"), QStringLiteral("--execute"), QStringLiteral("x")},
        {QStringLiteral("--password"), QStringLiteral("secret")},                               // never an argument
        {QStringLiteral("--host")},
    };
    for (const auto &u : usages) {
        const ToolRun r = velmoraSql(u);
        EXPECT_EQ(r.exitCode, 2) << u.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("usage: velmora-sql")));
        EXPECT_TRUE(r.out.isEmpty());
    }
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
