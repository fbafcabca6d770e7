// The time from the keystroke that completes an HN to the patient's name in the home screen's
// name line, against a private MariaDB seeded with the demo hospital and its patients. Each
// iteration types the last digit of a different demo HN; the report gives the median.

#include "facilities/alert_dialog_facility.h"
#include "facilities/camera_facility.h"
#include "navigation/navigator.h"
#include "screens/home/home_screen.h"
#include "screens/home/home_screen_view.h"
#include "desk/settings_store.h"
#include "widgets/outlined_text_field.h"
#include "memory_secure_storage.h"

#include <velmora/plugins/secure_storage_plugin.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QStackedWidget>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace velmora;

namespace {

// The directory identifies the server to the script: main passes the same one to start and stop,
// and reads the port from it.
const QString dbDir = QStringLiteral(VELMORA_BENCH_DB_DIR);
const QString serverScript = QStringLiteral(VELMORA_SOURCE_DIR "/tests/support/mariadb-server");

using MemoryStorage = velmora::test::MemorySecureStorage;

// Blocks until the script ends, for at most 120 seconds. A script that cannot be started, runs
// over the limit or exits with a code other than 0 gives false; its error output goes to this
// program's own.
bool runServer(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(serverScript, args);
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

// The home screen with its collaborators, settings held in memory. The navigator points to the
// window and the store to the storage, so each is declared after what it uses and is destroyed
// before it.
struct Desk {
    QStackedWidget window;
    Navigator navigator{&window};
    AlertDialogFacility alerts;
    MemoryStorage storage;
    SettingsStore store{&storage};
    CameraFacility cameras{nullptr};
    HomeScreen *home = nullptr;

    explicit Desk(int port)
    {
        // Filled before the home screen is created, so the store already leads to the private
        // server.
        storage.values = {{QStringLiteral("hospcode"), QStringLiteral("10999")},
                          {QStringLiteral("hospname"), QStringLiteral("โรงพยาบาลเวลโมราสาธิต")},
                          {QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                          {QStringLiteral("port"), QString::number(port)},
                          {QStringLiteral("userName"), QStringLiteral("desk")},
                          {QStringLiteral("password"), QStringLiteral("demo-desk")},
                          {QStringLiteral("databaseName"), QStringLiteral("velmora_demo")}};
        HomeScreenDependencies deps;
        deps.settingsStore = &store;
        deps.alerts = &alerts;
        deps.cameraFacility = &cameras;
        deps.navigator = &navigator;
        home = new HomeScreen(deps);
        navigator.setRoot(home);
        window.resize(1300, 750);
        window.show();
        // Lets the events of the first show run before anything is timed.
        QTest::qWait(50);
    }
};

// Benchmark functions receive just their State, so main lends them the desk through this pointer
// while the benchmarks run.
Desk *desk = nullptr;

void BM_KeystrokeToName(benchmark::State &state)
{
    HomeScreenState *s = desk->home->state();
    QLineEdit *edit = desk->home->view()->hnInput()->lineEdit();
    auto *nameLine = desk->home->findChild<QLabel *>(QStringLiteral("patientName"));
    edit->setFocus();
    std::vector<double> samples;
    int i = 0;
    for (auto _ : state) {
        // Nine digits, padded with zeros, in steps of 7: 000100001, 000100008, 000100015. The
        // sequence repeats after 1000 values, so the 300 iterations use different numbers.
        const QString hn = QStringLiteral("%1").arg(100001 + (i++ % 1000) * 7, 9, 10, QLatin1Char('0'));
        s->hnController->setText(hn.left(8)); // a program edit: no lookup
        // Without the reset, the name from the previous iteration would end the wait below at
        // once.
        s->setState([&] { s->fname.reset(); });
        const QString before = nameLine->text();

        QElapsedTimer timer;
        timer.start();
        // Sent as a real key event, so the edit counts as the operator's typing. The wait also
        // ends when an alert opens, so a lookup that reports an error that way does not leave the
        // loop waiting for a name.
        QTest::keyClick(edit, hn.back().toLatin1());
        // Event-driven wait: sleeps until the next event, checks after each.
        while (!s->fname.has_value() && AlertDialog::openAlerts(&desk->window).isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // repaint draws at once instead of queuing an update, which puts the painting inside the
        // measured time.
        nameLine->repaint();
        const double seconds = timer.nsecsElapsed() / 1e9;
        // Catches both a wait ended by an alert and a name that reached the state but did not
        // change the label.
        if (!s->fname || nameLine->text() == before) {
            state.SkipWithError("the lookup failed");
            break;
        }
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
    }
    if (!samples.empty()) {
        std::sort(samples.begin(), samples.end());
        // With 300 sorted samples these are indexes 150 and 270. Both indexes stay in range down
        // to a single sample.
        state.counters["median_ms"] = samples[samples.size() / 2] * 1000;
        state.counters["p90_ms"] = samples[samples.size() * 9 / 10] * 1000;
    }
}
BENCHMARK(BM_KeystrokeToName)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed. A platform
    // set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!runServer({QStringLiteral("start"), dbDir, QStringLiteral(VELMORA_SOURCE_DIR "/demo/hospital.sql"),
                    QStringLiteral(VELMORA_SOURCE_DIR "/demo/patients.sql")})) {
        std::fprintf(stderr, "could not start the benchmark's MariaDB\n");
        return 1;
    }
    // Read after a successful start. A file that cannot be opened or holds no number leaves the
    // port at 0.
    QFile portFile(dbDir + QStringLiteral("/port"));
    int port = 0;
    if (portFile.open(QIODevice::ReadOnly))
        port = QString::fromLatin1(portFile.readAll()).trimmed().toInt();
    int rc = 0;
    {
        // The inner scope destroys the desk while the QApplication and the database server are
        // still running.
        Desk d(port);
        desk = &d;
        benchmark::RunSpecifiedBenchmarks();
        desk = nullptr;
    }
    benchmark::Shutdown();
    runServer({QStringLiteral("stop"), dbDir});
    return rc;
}
