// Process start to first frame: each iteration starts a copy of velmora whose data/app.so is
// the probe (running the real application library), and stops the clock when the probe reports
// the window shown at 1300 x 750. The process then closes its window and ends.
//
// Process start to first paint on screen, where an X server is ($DISPLAY): the clock stops
// when the X server reports the first drawing into the program's window after it was mapped
// (the damage extension), for velmora with the real application library at a first start and,
// side by side in the same run, for a minimal Qt Widgets program showing one Thai label at the
// same size. Report the ratio of the two.
//
// With VELMORA_BENCH_PACKAGE_ROOT naming a Debian package unpacked with dpkg-deb -x, the
// installed layout (/usr/bin/velmora linking to /usr/lib/velmora, stripped binaries, the
// engine libraries found through $ORIGIN) is timed the same way, side by side.
//
// On a shared, busy machine the paired run (--benchmark_filter=PairedRatio) gives the steadier
// ratio: the two programs start in turn and the ratio is taken pair by pair.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/select.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <xcb/damage.h>
#include <xcb/xcb.h>

namespace {

struct Installation {
    QTemporaryDir dir;
    QString program;

    Installation()
    {
        program = dir.filePath(QStringLiteral("velmora"));
        QDir(dir.path()).mkpath(QStringLiteral("data"));
        QFile::copy(QStringLiteral(VELMORA_BENCH_HOST), program);
        QFile::copy(QStringLiteral(VELMORA_BENCH_PROBE_APP), dir.filePath(QStringLiteral("data/app.so")));
        QFile::copy(QStringLiteral(VELMORA_BENCH_APP), dir.filePath(QStringLiteral("data/app.real.so")));
        // The real fonts, so the first frame lays out the text it will show.
        QDir(dir.path()).mkpath(QStringLiteral("data/assets/fonts"));
        const QDir fonts(QStringLiteral(VELMORA_BENCH_ASSETS "/fonts"));
        for (const QString &font : fonts.entryList(QDir::Files)) {
            QFile::copy(fonts.filePath(font), dir.filePath(QStringLiteral("data/assets/fonts/") + font));
        }
    }
};

// A copy of the unpacked package whose data/app.so is the probe around the package's own
// app.so. The font links of the package resolve to this machine's font packages, as they do
// once installed.
struct PackageInstallation {
    QTemporaryDir dir;
    QString program;
    bool ok = false;

    explicit PackageInstallation(const QString &root)
    {
        const QString copy = dir.filePath(QStringLiteral("root"));
        if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), root, copy}) != 0)
            return;
        QDir(copy).mkpath(QStringLiteral("usr/share/fonts"));
        QFile::link(QStringLiteral("/usr/share/fonts/truetype"), copy + QStringLiteral("/usr/share/fonts/truetype"));
        const QString data = copy + QStringLiteral("/usr/lib/velmora/data");
        ok = QFile::rename(data + QStringLiteral("/app.so"), data + QStringLiteral("/app.real.so"))
             && QFile::copy(QStringLiteral(VELMORA_BENCH_PROBE_APP), data + QStringLiteral("/app.so"));
        program = copy + QStringLiteral("/usr/bin/velmora");
    }
};

void timeFirstFrames(benchmark::State &state, const QString &program, const QString &home);

void BM_ProcessStartToFirstFrame(benchmark::State &state)
{
    Installation install;
    timeFirstFrames(state, install.program, install.dir.filePath(QStringLiteral("home")));
}
BENCHMARK(BM_ProcessStartToFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_InstalledPackageStartToFirstFrame(benchmark::State &state)
{
    const QString root = qEnvironmentVariable("VELMORA_BENCH_PACKAGE_ROOT");
    if (root.isEmpty()) {
        state.SkipWithError("VELMORA_BENCH_PACKAGE_ROOT names no unpacked package");
        return;
    }
    PackageInstallation install(root);
    if (!install.ok) {
        state.SkipWithError("the unpacked package could not be copied");
        return;
    }
    timeFirstFrames(state, install.program, install.dir.filePath(QStringLiteral("home")));
}
BENCHMARK(BM_InstalledPackageStartToFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void timeFirstFrames(benchmark::State &state, const QString &program, const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("HOME"), home);
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        process.start(program, {});
        QByteArray output;
        bool shown = false;
        while (!shown && process.waitForReadyRead(30000)) {
            output += process.readAllStandardOutput();
            shown = output.contains("ready 1300x750");
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        process.waitForFinished(30000);
        if (!shown) {
            state.SkipWithError("the window was not shown");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

// The first paint of a new top-level window, seen from the X server.
class FirstPaintWatch {
public:
    FirstPaintWatch()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_query_extension_reply_t *damage = xcb_get_extension_data(m_connection, &xcb_damage_id);
        if (!damage || !damage->present)
            return;
        auto *version = xcb_damage_query_version_reply(m_connection, xcb_damage_query_version(m_connection, 1, 1),
                                                       nullptr);
        free(version);
        m_damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        // Drawing into any window counts on the root, whose inferiors they all are.
        m_damage = xcb_generate_id(m_connection);
        xcb_damage_create(m_connection, m_damage, m_root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        xcb_flush(m_connection);
        m_ok = true;
    }
    ~FirstPaintWatch()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    bool ok() const { return m_ok; }

    // Waits for a window to be mapped, then for drawing after it; false on time-out.
    bool waitForFirstPaint(std::chrono::milliseconds limit)
    {
        QElapsedTimer clock;
        clock.start();
        bool mapped = false;
        const int fd = xcb_get_file_descriptor(m_connection);
        while (clock.elapsed() < limit.count()) {
            xcb_generic_event_t *event = xcb_poll_for_event(m_connection);
            if (!event) {
                fd_set set;
                FD_ZERO(&set);
                FD_SET(fd, &set);
                timeval tv{0, 20000};
                select(fd + 1, &set, nullptr, nullptr, &tv);
                continue;
            }
            const int type = event->response_type & 0x7f;
            free(event);
            if (type == XCB_MAP_NOTIFY) {
                mapped = true;
            } else if (type == m_damageEvent) {
                // Re-arms the report.
                xcb_damage_subtract(m_connection, m_damage, XCB_NONE, XCB_NONE);
                xcb_flush(m_connection);
                if (mapped)
                    return true;
            }
        }
        return false;
    }

    void drain()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            if ((event->response_type & 0x7f) == m_damageEvent)
                xcb_damage_subtract(m_connection, m_damage, XCB_NONE, XCB_NONE);
            free(event);
        }
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_damage_damage_t m_damage = 0;
    int m_damageEvent = -1;
    bool m_ok = false;
};

// Seconds from starting `program` to its first paint reaching the X server; none when no
// paint came within the limit.
std::optional<double> timeFirstPaint(FirstPaintWatch &watch, const QString &program, const QProcessEnvironment &env)
{
    watch.drain();
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    const bool painted = watch.waitForFirstPaint(std::chrono::seconds(30));
    const double seconds = clock.nsecsElapsed() / 1e9;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (!painted)
        return std::nullopt;
    return seconds;
}

void firstPaint(benchmark::State &state, const QString &program, const QProcessEnvironment &env)
{
    FirstPaintWatch watch;
    if (!watch.ok()) {
        state.SkipWithError("no X server with the damage extension ($DISPLAY)");
        return;
    }
    for (auto _ : state) {
        const std::optional<double> seconds = timeFirstPaint(watch, program, env);
        if (!seconds) {
            state.SkipWithError("no paint reached the X server");
            break;
        }
        state.SetIterationTime(*seconds);
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct RealInstallation {
    QTemporaryDir dir;
    QString program;
    RealInstallation()
    {
        program = dir.filePath(QStringLiteral("velmora"));
        QDir(dir.path()).mkpath(QStringLiteral("data/assets/fonts"));
        QFile::copy(QStringLiteral(VELMORA_BENCH_HOST), program);
        QFile::copy(QStringLiteral(VELMORA_BENCH_APP), dir.filePath(QStringLiteral("data/app.so")));
        const QDir fonts(QStringLiteral(VELMORA_BENCH_ASSETS "/fonts"));
        for (const QString &font : fonts.entryList(QDir::Files))
            QFile::copy(fonts.filePath(font), dir.filePath(QStringLiteral("data/assets/fonts/") + font));
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("home/data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("home/config")));
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
        return env;
    }
};

void BM_FirstPaintOnScreen_Velmora(benchmark::State &state)
{
    RealInstallation install;
    firstPaint(state, install.program, install.environment());
}

void BM_FirstPaintOnScreen_MinimalQt(benchmark::State &state)
{
    RealInstallation install; // the same private home and environment
    firstPaint(state, QStringLiteral(VELMORA_BENCH_PEER), install.environment());
}

// The two programs started in turn, one pair per iteration, and the ratio taken pair by pair:
// a busy moment of a shared machine then falls on both sides of a ratio. The counters are the
// medians over the pairs (milliseconds, and velmora's time over the minimal program's).
void BM_FirstPaintOnScreen_PairedRatio(benchmark::State &state)
{
    RealInstallation install;
    FirstPaintWatch watch;
    if (!watch.ok()) {
        state.SkipWithError("no X server with the damage extension ($DISPLAY)");
        return;
    }
    std::vector<double> velmora, peer, ratio;
    for (auto _ : state) {
        const std::optional<double> p = timeFirstPaint(watch, QStringLiteral(VELMORA_BENCH_PEER),
                                                       install.environment());
        const std::optional<double> v = timeFirstPaint(watch, install.program, install.environment());
        if (!p || !v) {
            state.SkipWithError("no paint reached the X server");
            return;
        }
        state.SetIterationTime(*v);
        velmora.push_back(*v * 1e3);
        peer.push_back(*p * 1e3);
        ratio.push_back(*v / *p);
    }
    state.counters["velmora_ms"] = median(velmora);
    state.counters["minimal_qt_ms"] = median(peer);
    state.counters["ratio"] = median(ratio);
}
BENCHMARK(BM_FirstPaintOnScreen_PairedRatio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// Alternated, so that a busy moment of the machine falls on both.
BENCHMARK(BM_FirstPaintOnScreen_MinimalQt)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FirstPaintOnScreen_Velmora)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
