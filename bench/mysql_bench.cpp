// Our MySQL client side by side with MariaDB Connector/C, on the same private server and
// data: the lookup cycle (wall and CPU time, on loopback and through a relay that delays
// each direction by 0.25 ms as a hospital LAN does), a 100,000-row result (time, and peak
// memory of a process that holds it), and the packet splitter against a plain copy of the
// same bytes. Ratios to report: ours / theirs, from the medians.
//
// System calls per lookup cycle, each side alone (counted by strace):
//   strace -f -c -o calls.txt build/bin/mysql_bench --cycles=velmora:1000   (or peer:1000)
// and through the relay with --cycles=velmora:1000:lan (the relay's threads counted too).
//
//   build/bin/mysql_bench                      (starts and stops its own MariaDB)
//   VELMORA_BENCH_PORT=NNNN build/bin/mysql_bench   (uses a running fixture server)
//
// Unless told otherwise it runs 15 repetitions of each benchmark in random interleaved
// order and shows the aggregates: on a shared machine a load that comes and goes then
// hits both sides alike instead of one of them.

#include "mysql/mysql_client/connection.h"
#include "mysql/mysql_protocol/packet_splitter.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>
#include <mysql.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <string>
#include <thread>
#include <vector>

using namespace velmora;

namespace {

int g_port = 0;
int g_lanPort = 0; // the relay's
const QString kHost = QStringLiteral("127.0.0.1");
const QString kUser = QStringLiteral("velmora");
const QString kPassword = QStringLiteral("รหัส-ทดสอบ-42");
const QString kDatabase = QStringLiteral("velmora_test");
const char kCharsetStatement[] = "SET @@collation_connection=utf8_general_ci, @@character_set_client=utf8mb4, "
                                 "@@character_set_connection=utf8mb4, @@character_set_results=utf8mb4";
const char kLookup[] = "SELECT pname, fname, lname FROM patient WHERE hn = '000012345' LIMIT 1";
const char kLarge[] = "SELECT a, b, c, d, e FROM bench_big";
constexpr int kLargeRows = 100000;

const char kBigTable[] = R"(USE velmora_test;
DROP TABLE IF EXISTS bench_big;
CREATE TABLE bench_big (a VARCHAR(20), b VARCHAR(40), c VARCHAR(60), d VARCHAR(60), e VARCHAR(80)) ENGINE=InnoDB;
INSERT INTO bench_big SELECT LPAD(seq, 9, '0'), 'นางสาว', CONCAT('สมหญิง', seq), CONCAT('ใจดีมาก', seq),
  CONCAT('โรงพยาบาลทดสอบ ', seq) FROM seq_1_to_100000;
)";

template<typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// Runs a benchmark's whole loop inside one running event loop, as the desk runs its
// lookups: a nested loop per iteration would add an event-loop start and a wake-up
// write per cycle that the product never pays.
void inEventLoop(QCoro::Task<void> loop)
{
    QCoro::waitFor(std::move(loop));
}

QCoro::Task<qsizetype> lookupCycle(int port)
{
    auto c = co_await MySQLConnection::createConnection(kHost, port, kUser, kPassword, kDatabase);
    co_await c->connect();
    auto r = co_await c->execute(QString::fromLatin1(kLookup));
    const auto row = r->rows().first();
    const qsizetype n = row.colByName(QStringLiteral("pname")).toString().size()
                        + row.colByName(QStringLiteral("fname")).toString().size()
                        + row.colByName(QStringLiteral("lname")).toString().size();
    co_await c->close();
    co_return n;
}

MYSQL *peerConnect(int port = g_port)
{
    MYSQL *m = mysql_init(nullptr);
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const QByteArray password = kPassword.toUtf8();
    if (!mysql_real_connect(m, "127.0.0.1", "velmora", password.constData(), "velmora_test", unsigned(port), nullptr,
                            CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS)) {
        fprintf(stderr, "peer connect: %s\n", mysql_error(m));
        std::abort();
    }
    return m;
}

void BM_LookupCycle_Velmora(benchmark::State &state)
{
    inEventLoop([&]() -> QCoro::Task<void> {
        for (auto _ : state)
            benchmark::DoNotOptimize(co_await lookupCycle(g_port));
    }());
}
BENCHMARK(BM_LookupCycle_Velmora)->Unit(benchmark::kMicrosecond);

qsizetype peerLookupCycle(int port)
{
    MYSQL *m = peerConnect(port);
    mysql_query(m, kCharsetStatement); // the same login work as ours
    mysql_query(m, kLookup);
    MYSQL_RES *res = mysql_store_result(m);
    MYSQL_ROW row = mysql_fetch_row(res);
    const unsigned long *lengths = mysql_fetch_lengths(res);
    // read by name, as ours does: the fields' names are looked up
    MYSQL_FIELD *fields = mysql_fetch_fields(res);
    qsizetype n = 0;
    for (const char *name : {"pname", "fname", "lname"})
        for (unsigned i = 0; i < mysql_num_fields(res); ++i)
            if (strcasecmp(fields[i].name, name) == 0 && row[i])
                n += QString::fromUtf8(row[i], qsizetype(lengths[i])).size();
    mysql_free_result(res);
    mysql_close(m);
    return n;
}

void BM_LookupCycle_ConnectorC(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(peerLookupCycle(g_port));
}
BENCHMARK(BM_LookupCycle_ConnectorC)->Unit(benchmark::kMicrosecond);

// CPU time of this thread, user and system: both sides run all their work on it (ours in
// the event loop, theirs blocking it); the relay's threads are not counted.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// What the kernel counts for this thread: voluntary context switches (it waited),
// involuntary ones (preempted), minor page faults, and the part of its CPU time spent in
// the kernel (the kernel's own split, sampled at its ticks: a share, not a stopwatch).
struct ThreadEvents {
    long waits = 0, preempted = 0, faults = 0;
    double userSeconds = 0, systemSeconds = 0;

    static ThreadEvents now()
    {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        const auto seconds = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
        return {u.ru_nvcsw, u.ru_nivcsw, u.ru_minflt, seconds(u.ru_utime), seconds(u.ru_stime)};
    }
    void add(const ThreadEvents &end, const ThreadEvents &start)
    {
        waits += end.waits - start.waits;
        preempted += end.preempted - start.preempted;
        faults += end.faults - start.faults;
        userSeconds += end.userSeconds - start.userSeconds;
        systemSeconds += end.systemSeconds - start.systemSeconds;
    }
    double systemShare() const
    {
        const double total = userSeconds + systemSeconds;
        return total > 0 ? systemSeconds / total : 0;
    }
};

// Both sides in every iteration, in turns: a load that comes and goes within a repetition
// hits both alike. Ours is awaited inside the running event loop, theirs blocks it.
// Counters: each side's mean wall and CPU time (in `unit`s of a second) and ours / theirs.
template<typename Ours, typename Theirs>
QCoro::Task<void> alternate(benchmark::State &state, Ours ours, Theirs theirs, double unit)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration oursTotal{}, theirsTotal{};
    double oursCpu = 0, theirsCpu = 0;
    ThreadEvents oursEvents, theirsEvents;
    bool oursFirst = true;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const bool runOurs = (k == 0) == oursFirst;
            const auto started = Clock::now();
            const double cpuStarted = threadCpuSeconds();
            const ThreadEvents eventsStarted = ThreadEvents::now();
            if (runOurs)
                co_await ours();
            else
                theirs();
            (runOurs ? oursCpu : theirsCpu) += threadCpuSeconds() - cpuStarted;
            (runOurs ? oursTotal : theirsTotal) += Clock::now() - started;
            (runOurs ? oursEvents : theirsEvents).add(ThreadEvents::now(), eventsStarted);
        }
        oursFirst = !oursFirst;
    }
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const double n = double(state.iterations());
    state.counters["ours"] = seconds(oursTotal) / n * unit;
    state.counters["theirs"] = seconds(theirsTotal) / n * unit;
    state.counters["ratio"] = seconds(oursTotal) / seconds(theirsTotal);
    state.counters["ours_cpu"] = oursCpu / n * unit;
    state.counters["theirs_cpu"] = theirsCpu / n * unit;
    state.counters["cpu_ratio"] = theirsCpu > 0 ? oursCpu / theirsCpu : 0;
    // per iteration: times the thread slept (waited), was preempted, took a minor page fault
    state.counters["ours_waits"] = double(oursEvents.waits) / n;
    state.counters["theirs_waits"] = double(theirsEvents.waits) / n;
    state.counters["ours_preempted"] = double(oursEvents.preempted) / n;
    state.counters["theirs_preempted"] = double(theirsEvents.preempted) / n;
    state.counters["ours_faults"] = double(oursEvents.faults) / n;
    state.counters["theirs_faults"] = double(theirsEvents.faults) / n;
    state.counters["ours_kernel_share"] = oursEvents.systemShare();
    state.counters["theirs_kernel_share"] = theirsEvents.systemShare();
}

void lookupAlternating(benchmark::State &state, int port)
{
    inEventLoop(alternate(
        state, [port]() -> QCoro::Task<void> { benchmark::DoNotOptimize(co_await lookupCycle(port)); },
        [port] { benchmark::DoNotOptimize(peerLookupCycle(port)); }, 1e6));
}
void BM_LookupCycle_Alternating(benchmark::State &state)
{
    lookupAlternating(state, g_port);
}
BENCHMARK(BM_LookupCycle_Alternating)->Unit(benchmark::kMicrosecond);
// Through the relay: 0.25 ms each way, as across the hospital's network.
void BM_LookupCycle_Alternating_Lan(benchmark::State &state)
{
    lookupAlternating(state, g_lanPort);
}
BENCHMARK(BM_LookupCycle_Alternating_Lan)->Unit(benchmark::kMicrosecond);

// Every value read as text, as the desk reads it (textByName); and through colByName's
// QVariant, for comparison. Gives the characters read; `rows` the row count.
QCoro::Task<qsizetype> oursReadLarge(MySQLConnection &c, bool viaVariant, qsizetype &rows)
{
    static const QString names[] = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                                    QStringLiteral("e")};
    auto r = co_await c.execute(QString::fromLatin1(kLarge));
    qsizetype n = 0;
    for (const auto &row : r->rows())
        for (const auto &name : names)
            n += viaVariant ? row.colByName(name).toString().size() : row.textByName(name).value_or(QString()).size();
    rows = r->numOfRows();
    co_return n;
}

void largeOurs(benchmark::State &state, bool viaVariant)
{
    auto c = await(MySQLConnection::createConnection(kHost, g_port, kUser, kPassword, kDatabase));
    await(c->connect());
    inEventLoop([&]() -> QCoro::Task<void> {
        for (auto _ : state) {
            qsizetype rows = 0;
            benchmark::DoNotOptimize(co_await oursReadLarge(*c, viaVariant, rows));
            if (rows != kLargeRows)
                state.SkipWithError("wrong row count");
        }
    }());
    await(c->close());
}
void BM_LargeResult_Velmora(benchmark::State &state)
{
    largeOurs(state, false);
}
void BM_LargeResult_Velmora_Variant(benchmark::State &state)
{
    largeOurs(state, true);
}
BENCHMARK(BM_LargeResult_Velmora)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeResult_Velmora_Variant)->Unit(benchmark::kMillisecond);

// Connector/C hands out raw bytes; reading a value as the application needs it (text)
// is the conversion to a QString, as ours delivers it.
qsizetype peerReadLarge(MYSQL *m, bool asText, qsizetype &rows)
{
    mysql_query(m, kLarge);
    MYSQL_RES *res = mysql_store_result(m);
    qsizetype n = 0;
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        const unsigned long *lengths = mysql_fetch_lengths(res);
        for (unsigned i = 0; i < 5; ++i) {
            if (!row[i])
                continue;
            if (asText)
                n += QString::fromUtf8(row[i], qsizetype(lengths[i])).size();
            else
                n += qsizetype(lengths[i]) + row[i][0];
        }
    }
    rows = qsizetype(mysql_num_rows(res));
    mysql_free_result(res);
    return n;
}

void largePeer(benchmark::State &state, bool asText)
{
    MYSQL *m = peerConnect();
    for (auto _ : state) {
        qsizetype rows = 0;
        benchmark::DoNotOptimize(peerReadLarge(m, asText, rows));
        if (rows != kLargeRows)
            state.SkipWithError("wrong row count");
    }
    mysql_close(m);
}
void BM_LargeResult_ConnectorC_Text(benchmark::State &state)
{
    largePeer(state, true);
}
void BM_LargeResult_ConnectorC_RawBytes(benchmark::State &state)
{
    largePeer(state, false);
}
BENCHMARK(BM_LargeResult_ConnectorC_Text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeResult_ConnectorC_RawBytes)->Unit(benchmark::kMillisecond);

void BM_LargeResult_Alternating(benchmark::State &state)
{
    auto c = await(MySQLConnection::createConnection(kHost, g_port, kUser, kPassword, kDatabase));
    await(c->connect());
    MYSQL *m = peerConnect();
    qsizetype oursRows = 0, theirsRows = 0;
    inEventLoop(alternate(
        state, [&]() -> QCoro::Task<void> { benchmark::DoNotOptimize(co_await oursReadLarge(*c, false, oursRows)); },
        [&] { benchmark::DoNotOptimize(peerReadLarge(m, true, theirsRows)); }, 1e3));
    if (oursRows != kLargeRows || theirsRows != kLargeRows)
        state.SkipWithError("wrong row count");
    mysql_close(m);
    await(c->close());
}
BENCHMARK(BM_LargeResult_Alternating)->Unit(benchmark::kMillisecond);

// Peak memory: a fresh process of this program reads the large result once, every value
// as text, and reports its peak resident size (the same binary and libraries for both)
// and how much of it came with the result.
qint64 peakKiB()
{
    // VmHWM, not getrusage: ru_maxrss carries the parent's peak across exec.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

std::pair<qint64, qint64> largeResultPeakKiB(bool ours)
{
    qint64 before = 0;
    qsizetype rows = 0;
    if (ours) {
        auto c = await(MySQLConnection::createConnection(kHost, g_port, kUser, kPassword, kDatabase));
        await(c->connect());
        before = peakKiB();
        benchmark::DoNotOptimize(await(oursReadLarge(*c, false, rows)));
        await(c->close());
    } else {
        MYSQL *m = peerConnect();
        before = peakKiB();
        benchmark::DoNotOptimize(peerReadLarge(m, true, rows));
        mysql_close(m);
    }
    if (rows != kLargeRows)
        return {0, 0};
    const qint64 peak = peakKiB();
    return {peak, peak - before};
}

// Peak and growth in KiB.
std::pair<qint64, qint64> childPeakKiB(const char *side)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_BENCH_PORT"), QString::number(g_port));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peak-memory=") + QLatin1String(side)});
    p.waitForFinished(120000);
    const QList<QByteArray> numbers = p.readAllStandardOutput().trimmed().split(' ');
    if (numbers.size() != 2)
        return {0, 0};
    return {numbers[0].toLongLong(), numbers[1].toLongLong()};
}

void BM_LargeResultPeakMemory(benchmark::State &state)
{
    std::pair<qint64, qint64> ours, peer;
    for (auto _ : state) {
        ours = childPeakKiB("velmora");
        peer = childPeakKiB("peer");
    }
    if (ours.first <= 0 || peer.first <= 0 || peer.second <= 0)
        state.SkipWithError("a measuring process failed");
    state.counters["ours_MiB"] = double(ours.first) / 1024;
    state.counters["peer_MiB"] = double(peer.first) / 1024;
    state.counters["ratio"] = peer.first > 0 ? double(ours.first) / double(peer.first) : 0;
    // the result's own share, above what both processes need before the query
    state.counters["growth_ratio"] = peer.second > 0 ? double(ours.second) / double(peer.second) : 0;
}
BENCHMARK(BM_LargeResultPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// A recorded stream of small packets (row-sized), cut into socket-sized chunks.
std::vector<QByteArray> recordedStream()
{
    QByteArray stream;
    for (int i = 0; i < 200000; ++i) {
        const QByteArray payload = "\x09" + QByteArray::number(100000000 + i) + "\x12" + QByteArray("นางสาวสมหญิง");
        const auto n = payload.size();
        stream.append(char(n)).append(char(0)).append(char(0)).append(char(i & 0xFF)).append(payload);
    }
    std::vector<QByteArray> chunks;
    for (qsizetype at = 0; at < stream.size(); at += 65536)
        chunks.push_back(stream.mid(at, 65536));
    return chunks;
}

void BM_Splitter(benchmark::State &state)
{
    const auto chunks = recordedStream();
    qsizetype bytes = 0;
    for (auto _ : state) {
        mysql::PacketSplitter splitter;
        qsizetype packets = 0;
        for (const auto &chunk : chunks)
            splitter.split(chunk, [&](QByteArrayView p) {
                packets += p.size();
                return true;
            });
        benchmark::DoNotOptimize(packets);
        bytes += packets;
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_Splitter)->Unit(benchmark::kMicrosecond);

void BM_PlainCopy(benchmark::State &state)
{
    const auto chunks = recordedStream();
    QByteArray target(chunks.size() * 65536, '\0');
    qsizetype bytes = 0;
    for (auto _ : state) {
        char *out = target.data();
        for (const auto &chunk : chunks) {
            std::memcpy(out, chunk.constData(), size_t(chunk.size()));
            out += chunk.size();
        }
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        bytes += out - target.data();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMicrosecond);

// A loopback relay in front of the server that holds every chunk for `delay` before passing
// it on, in each direction: a network with 0.25 ms one way, as between a desk and its
// hospital's server. One thread per direction per connection, blocking on its socket.
// What it does not delay is the TCP handshake: a connect completes against the relay's
// listening socket at once, as on loopback, where a hospital network would take a round trip
// (0.5 ms) before the server's greeting can even be sent.
class DelayRelay {
public:
    DelayRelay(int upstreamPort, std::chrono::microseconds delay) : m_upstream(upstreamPort), m_delay(delay)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a = loopback(0);
        socklen_t length = sizeof a;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_listener, 64) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &length) != 0)
            return;
        m_port = ntohs(a.sin_port);
        std::thread([this] { acceptLoop(); }).detach();
    }
    int port() const { return m_port; }

private:
    static sockaddr_in loopback(int port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }

    void acceptLoop()
    {
        for (;;) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                continue;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a = loopback(m_upstream);
            if (::connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            const int one = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // Both descriptors close once both directions are done.
            auto pair = std::shared_ptr<int>(new int(0), [client, server](int *p) {
                ::close(client);
                ::close(server);
                delete p;
            });
            std::thread([this, client, server, pair] { pump(client, server); }).detach();
            std::thread([this, client, server, pair] { pump(server, client); }).detach();
        }
    }

    void pump(int from, int to) const
    {
        std::vector<char> buffer(256 * 1024);
        for (;;) {
            const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                break;
            // Held until `delay` after it arrived.
            timespec due{};
            clock_gettime(CLOCK_MONOTONIC, &due);
            due.tv_nsec += long(std::chrono::nanoseconds(m_delay).count());
            due.tv_sec += due.tv_nsec / 1'000'000'000;
            due.tv_nsec %= 1'000'000'000;
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) != 0) {
            }
            for (ssize_t at = 0; at < n;) {
                const ssize_t sent = ::send(to, buffer.data() + at, size_t(n - at), MSG_NOSIGNAL);
                if (sent <= 0)
                    return;
                at += sent;
            }
        }
        ::shutdown(to, SHUT_WR);
    }

    int m_upstream;
    std::chrono::microseconds m_delay;
    int m_listener = -1;
    int m_port = 0;
};

// The relay in a process of its own (this program with --relay=PORT, which writes its port
// on its standard output): its threads, made and ended with every connection, then share
// neither the address space nor the CPU accounting of the thread measured. Started without
// QProcess, whose pipe notifiers would sit in the measured event loop's poll set.
class RelayProcess {
public:
    explicit RelayProcess(int upstreamPort)
    {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return;
        const QByteArray program = QCoreApplication::applicationFilePath().toLocal8Bit();
        const QByteArray argument = "--relay=" + QByteArray::number(upstreamPort);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives the benchmark
            ::dup2(pipeFds[1], 1);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            ::execl(program.constData(), program.constData(), argument.constData(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        char line[32] = {};
        ssize_t got = 0;
        while (got < ssize_t(sizeof line - 1)) {
            const ssize_t n = ::read(pipeFds[0], line + got, sizeof line - 1 - size_t(got));
            if (n <= 0 || std::memchr(line + got, '\n', size_t(n)))
                break;
            got += n;
        }
        ::close(pipeFds[0]);
        m_port = std::atoi(line);
    }
    ~RelayProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    int port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

// Runs `count` lookup cycles of one side and nothing else, for counting its system calls or
// profiling it; to `port` (the server's, or the relay's).
void runCycles(const char *side, int count, int port)
{
    const bool ours = std::strcmp(side, "velmora") == 0;
    const auto started = std::chrono::steady_clock::now();
    const double cpuStarted = threadCpuSeconds();
    if (ours) {
        await([count, port]() -> QCoro::Task<void> {
            for (int i = 0; i < count; ++i)
                benchmark::DoNotOptimize(co_await lookupCycle(port));
        }());
    } else {
        for (int i = 0; i < count; ++i)
            benchmark::DoNotOptimize(peerLookupCycle(port));
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    fprintf(stderr, "%s: %.1f us wall, %.1f us CPU per cycle\n", side, wall / count * 1e6,
            (threadCpuSeconds() - cpuStarted) / count * 1e6);
}

bool runScript(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(VELMORA_MARIADB_SERVER), args);
    p.waitForFinished(180000);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 2 && std::strncmp(argv[1], "--cycles=", 9) == 0) {
        g_port = qEnvironmentVariableIntValue("VELMORA_BENCH_PORT");
        const QList<QByteArray> parts = QByteArray(argv[1] + 9).split(':');
        if (parts.value(2) == "lan") {
            RelayProcess lan(g_port);
            runCycles(parts.value(0).constData(), parts.value(1).toInt(), lan.port());
        } else {
            runCycles(parts.value(0).constData(), parts.value(1).toInt(), g_port);
        }
        return 0;
    }
    if (argc == 2 && std::strncmp(argv[1], "--relay=", 8) == 0) {
        // The relay alone, until the benchmark ends it.
        DelayRelay relay(std::atoi(argv[1] + 8), std::chrono::microseconds(250));
        printf("%d\n", relay.port());
        fflush(stdout);
        for (;;)
            ::pause();
    }
    if (argc == 2 && std::strncmp(argv[1], "--peak-memory=", 14) == 0) {
        g_port = qEnvironmentVariableIntValue("VELMORA_BENCH_PORT");
        const auto [peak, growth] = largeResultPeakKiB(std::strcmp(argv[1] + 14, "velmora") == 0);
        printf("%lld %lld\n", static_cast<long long>(peak), static_cast<long long>(growth));
        return 0;
    }

#ifdef __GLIBC__
    // glibc keeps freed heap memory or hands it back to the system by thresholds that move
    // with the largest block freed so far, so Connector/C's result (held in heap blocks)
    // came on warm pages or fresh ones depending on which cases ran before: 56 or 106 ms.
    // Both are fixed here at the largest values glibc's own adjustment gives them, the
    // state of a long-running process and the favourable one for Connector/C.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif

    // Defaults for stable medians, each overridable on the command line.
    std::vector<std::string> defaults = {"--benchmark_repetitions=15", "--benchmark_enable_random_interleaving=true",
                                         "--benchmark_report_aggregates_only=true"};
    std::vector<char *> args(argv, argv + argc);
    for (auto &d : defaults) {
        const std::string key = d.substr(0, d.find('='));
        bool given = false;
        for (int i = 1; i < argc; ++i)
            given = given || std::strncmp(argv[i], key.c_str(), key.size()) == 0;
        if (!given)
            args.insert(args.begin() + 1, d.data());
    }
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());

    const QString dir = QStringLiteral(VELMORA_BENCH_DB_DIR);
    bool ownServer = false;
    g_port = qEnvironmentVariableIntValue("VELMORA_BENCH_PORT");
    QTemporaryFile bigTable;
    if (!bigTable.open() || bigTable.write(kBigTable) < 0 || !bigTable.flush())
        return 1;
    if (g_port == 0) {
        if (!runScript({QStringLiteral("start"), dir, QStringLiteral(VELMORA_SCHEMA_SQL), bigTable.fileName()}))
            return 1;
        ownServer = true;
        QFile portFile(dir + QStringLiteral("/port"));
        if (portFile.open(QIODevice::ReadOnly))
            g_port = portFile.readAll().trimmed().toInt();
    } else {
        MYSQL *m = peerConnect();
        mysql_query(m, "SELECT COUNT(*) FROM information_schema.tables WHERE table_name = 'bench_big'");
        MYSQL_RES *res = mysql_store_result(m);
        const bool present = mysql_fetch_row(res)[0][0] == '1';
        mysql_free_result(res);
        if (!present)
            for (const char *statement : {"DROP TABLE IF EXISTS bench_big",
                                          "CREATE TABLE bench_big (a VARCHAR(20), b VARCHAR(40), c VARCHAR(60), "
                                          "d VARCHAR(60), e VARCHAR(80)) ENGINE=InnoDB"})
                mysql_query(m, statement);
        if (!present) {
            mysql_set_character_set(m, "utf8mb4");
            mysql_query(m, "INSERT INTO bench_big SELECT LPAD(seq, 9, '0'), 'นางสาว', CONCAT('สมหญิง', seq), "
                           "CONCAT('ใจดีมาก', seq), CONCAT('โรงพยาบาลทดสอบ ', seq) FROM seq_1_to_100000");
        }
        mysql_close(m);
    }
    RelayProcess lan(g_port);
    g_lanPort = lan.port();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (ownServer)
        runScript({QStringLiteral("stop"), dir});
    return 0;
}
