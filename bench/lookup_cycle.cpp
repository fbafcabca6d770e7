// velmora-sql's lookup cycle, repeated inside one process so that a process start (which
// dominates under Wine) is not measured: connect, log in with the Thai password, one patient
// row as JSON lines, a polite close. Built for Linux and cross-built for Windows from the same
// source; bench/windows/lookup_cycle.py runs both against one MariaDB and reports the ratios.
//
//   lookup_cycle PORT CYCLES     prints "cycles=N wall_us=W cpu_us=C" (per cycle, after one
//                                 cycle not counted)

#include "json_lines.h"
#include "mysql/mysql_client/connection.h"
#include "support/errors.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <qcoro/qcorotask.h>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <time.h>
#endif

#include <cstdio>

using namespace velmora;

namespace {

// User and system time of this process, in microseconds.
double processCpuMicroseconds()
{
#ifdef Q_OS_WIN
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto ticks = [](const FILETIME &t) { return (quint64(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return double(ticks(kernel) + ticks(user)) / 10.0; // 100 ns units
#else
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
#endif
}

QCoro::Task<qsizetype> lookupCycle(int port)
{
    auto c = co_await MySQLConnection::createConnection(QStringLiteral("127.0.0.1"), port, QStringLiteral("velmora"),
                                                        QStringLiteral("รหัส-ทดสอบ-42"), QStringLiteral("velmora_test"));
    co_await c->connect();
    auto r = co_await c->execute(
        QStringLiteral("SELECT pname, fname, lname FROM patient WHERE hn = '000012345' LIMIT 1"));
    const QByteArray lines = tools::jsonLines(*r);
    co_await c->close();
    const qsizetype n = lines.size();
    co_return n;
}

QCoro::Task<int> run(int port, int cycles)
{
    qsizetype bytes = co_await lookupCycle(port);
    QElapsedTimer wall;
    const double cpuBefore = processCpuMicroseconds();
    wall.start();
    for (int i = 0; i < cycles; ++i)
        bytes += co_await lookupCycle(port);
    const double wallUs = double(wall.nsecsElapsed()) / 1e3 / cycles;
    const double cpuUs = (processCpuMicroseconds() - cpuBefore) / cycles;
    std::printf("cycles=%d wall_us=%.1f cpu_us=%.1f bytes=%lld\n", cycles, wallUs, cpuUs, (long long)bytes);
    std::fflush(stdout);
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool portOk = false, cyclesOk = false;
    const int port = args.value(1).toInt(&portOk);
    const int cycles = args.value(2).toInt(&cyclesOk);
    if (args.size() != 3 || !portOk || !cyclesOk || cycles < 1) {
        std::fprintf(stderr, "usage: lookup_cycle PORT CYCLES\n");
        return 2;
    }
    try {
        return QCoro::waitFor(run(port, cycles));
    } catch (...) {
        std::fprintf(stderr, "%s\n", exceptionText(std::current_exception()).toUtf8().constData());
        return 1;
    }
}
