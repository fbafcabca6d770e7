// velmora-sql --host H --port P --user U [--database D] [--password-stdin] [--timeout SECONDS]
//             [--max-result-mb MB] --execute SQL
// velmora-sql --help | --version
//
// Runs one statement text and prints its result sets as JSON Lines. The password is the
// first line of standard input with --password-stdin, otherwise empty; it is never taken
// from the command line or the environment, where other users and logs can see it; typed at
// a terminal it is not echoed.
// Exit codes: 0 done, 1 failure (its text form on standard error), 2 bad usage.

#include "support/errors.h"
#include "mysql/mysql_client/connection.h"
#include "json_lines.h"

#include <velmora/version_info.h>

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <optional>

#ifdef Q_OS_UNIX
#include <termios.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

using namespace velmora;

namespace {

const char usage[] = "usage: velmora-sql --host HOST --port PORT --user USER [--database DB] [--password-stdin]\n"
                     "                   [--timeout SECONDS] [--max-result-mb MB] --execute SQL\n"
                     "       velmora-sql --help | --version\n"
                     "  --password-stdin  read the password from the first line of standard input (else it is empty)\n"
                     "  --timeout         fail a statement that has not completed within SECONDS (default: no limit)\n"
                     "  --max-result-mb   fail a result larger than MB megabytes (default 256)\n"
                     "Prints each result set as a {\"columns\":[...]} line followed by one JSON array per row.\n";

struct Options {
    QString host;
    int port = 0;
    QString user;
    QString database;
    bool passwordStdin = false;
    std::optional<std::chrono::milliseconds> timeout;
    qint64 maxResultBytes = mysql::ConnectionMachine::defaultResultSizeLimit;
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
            && a != QLatin1String("--database") && a != QLatin1String("--execute") && a != QLatin1String("--timeout")
            && a != QLatin1String("--max-result-mb"))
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
        } else if (a == QLatin1String("--timeout")) {
            bool ok = false;
            const double seconds = v->toDouble(&ok);
            if (!ok || !(seconds > 0) || seconds > 86400)
                return std::nullopt;
            o.timeout = std::chrono::milliseconds(qint64(seconds * 1000 + 0.5));
        } else if (a == QLatin1String("--max-result-mb")) {
            bool ok = false;
            const qint64 mb = v->toLongLong(&ok);
            if (!ok || mb < 1 || mb > 1024 * 1024)
                return std::nullopt;
            o.maxResultBytes = mb * 1024 * 1024;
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
    QByteArray line;
    QFile in;
#ifdef Q_OS_UNIX
    // Typed at a terminal: no echo while the line is read.
    termios saved{};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::fputs("Password: ", stderr);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
#endif
    if (in.open(stdin, QIODevice::ReadOnly))
        line = in.readLine();
#ifdef Q_OS_UNIX
    if (terminal)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
#endif
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

QCoro::Task<int> run(Options o, QString password)
{
    std::unique_ptr<MySQLConnection> connection;
    std::exception_ptr failure;
    QByteArray out;
    try {
        connection = co_await MySQLConnection::createConnection(o.host, o.port, o.user, password, o.database);
        connection->setResultSizeLimit(o.maxResultBytes);
        co_await connection->connect();
        const auto result = co_await connection->execute(o.sql, o.timeout);
        out = tools::jsonLines(*result);
    } catch (...) {
        failure = std::current_exception();
    }
    // Leave politely whenever the connection is still usable (a statement the server
    // refused), so that the server does not log an aborted connection.
    if (connection && connection->state() == mysql::MySQLConnectionState::connectionEstablished) {
        try {
            co_await connection->close();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure) {
        QString text = exceptionText(failure);
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
        co_return 1;
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
#ifdef Q_OS_WIN
    // JSON lines end in "\n" on every system: the output streams do not turn it into "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    QCoreApplication app(argc, argv);
    if (app.arguments().size() == 2 && app.arguments()[1] == QLatin1String("--help")) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (app.arguments().size() == 2 && app.arguments()[1] == QLatin1String("--version")) {
        std::printf("velmora-sql %s\n", VELMORA_VERSION_STRING);
        return 0;
    }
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
