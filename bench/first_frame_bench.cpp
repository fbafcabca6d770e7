// Process start to first frame: each iteration starts a copy of velmora whose data/app.so is
// the probe (running the real application library), and stops the clock when the probe reports
// the window shown at 1300 x 750. The process then closes its window and ends.
//
// With VELMORA_BENCH_PACKAGE_ROOT naming a Debian package unpacked with dpkg-deb -x, the
// installed layout (/usr/bin/velmora linking to /usr/lib/velmora, stripped binaries, the
// engine libraries found through $ORIGIN) is timed the same way, side by side.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>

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
BENCHMARK(BM_ProcessStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)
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
BENCHMARK(BM_InstalledPackageStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)
    ->Repetitions(3)->ReportAggregatesOnly(true);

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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
