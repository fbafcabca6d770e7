// Process start to first frame: each iteration starts a copy of velmora whose data/app.so is
// the probe (running the real application library), and stops the clock when the probe reports
// the window shown at 1300 x 750. The process then closes its window and ends.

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

void BM_ProcessStartToFirstFrame(benchmark::State &state)
{
    Installation install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), install.dir.filePath(QStringLiteral("home/data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), install.dir.filePath(QStringLiteral("home/config")));
    env.insert(QStringLiteral("HOME"), install.dir.filePath(QStringLiteral("home")));
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        process.start(install.program, {});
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
BENCHMARK(BM_ProcessStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)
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
