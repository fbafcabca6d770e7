// velmora-sql --host H --port P --user U [--database D] [--password-stdin] --execute SQL
//
// Runs one statement text and prints its result sets as JSON Lines. The password is the
// first line of standard input with --password-stdin, otherwise empty; it is never taken
// from the command line or the environment, where other users and logs can see it.
// Exit codes: 0 done, 1 failure (its text form on standard error), 2 bad usage.

#include "support/errors.h"
#include "mysql/mysql_client/connection.h"
#include "json_lines.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <optional>

using namespace velmora;

namespace {

const char usage[] =
    "usage: velmora-sql --host HOST --port PORT --user USER [--database DB] [--password-stdin] --execute SQL\n"
    "  --password-stdin  read the password from the first line of standard input (else it is empty)\n"
    "Prints each result set as a {\"columns\":[...]} line followed by one JSON array per row.\n";

struct Options {
    QString host;
    int port = 0;
    QString user;
    QString database;
    bool passwordStdin = false;
    QString sql;
};

std::optional<Options> parse(const QStringList &args)
{
    Options o;
    bool haveHost = false, havePort = false, haveUser = false, haveSql = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        const auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        std::optional<QString> v;
        if (a == QLatin1String("--password-stdin")) {
            o.passwordStdin = true;
            continue;
        }
        if (a != QLatin1String("--host") && a != QLatin1String("--port") && a != QLatin1String("--user")
            && a != QLatin1String("--database") && a != QLatin1String("--execute"))
            return std::nullopt;
        if (!(v = value()))
            return std::nullopt;
        if (a == QLatin1String("--host")) {
            o.host = *v;
            haveHost = true;
        } else if (a == QLatin1String("--port")) {
            bool ok = false;
            o.port = v->toInt(&ok);
            if (!ok || o.port < 1 || o.port > 65535)
                return std::nullopt;
            havePort = true;
        } else if (a == QLatin1String("--user")) {
            o.user = *v;
            haveUser = true;
        } else if (a == QLatin1String("--database")) {
            o.database = *v;
        } else {
            o.sql = *v;
            haveSql = true;
        }
    }
    if (!haveHost || !havePort || !haveUser || !haveSql)
        return std::nullopt;
    return o;
}

QString readPasswordLine()
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return {};
    QByteArray line = in.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

QCoro::Task<int> run(Options o, QString password)
{
    try {
        auto connection = co_await MySQLConnection::createConnection(o.host, o.port, o.user, password, o.database);
        co_await connection->connect();
        const auto result = co_await connection->execute(o.sql);
        co_await connection->close();
        const QByteArray out = tools::jsonLines(*result);
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        std::fflush(stdout);
        co_return 0;
    } catch (...) {
        QString text = exceptionText(std::current_exception());
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
        co_return 1;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const auto options = parse(app.arguments());
    if (!options) {
        std::fputs(usage, stderr);
        return 2;
    }
    const QString password = options->passwordStdin ? readPasswordLine() : QString();

    int exitCode = 1;
    QTimer::singleShot(0, &app, [&] {
        run(*options, password).then([&](int code) {
            exitCode = code;
            app.exit(code);
        });
    });
    app.exec();
    return exitCode;
}
