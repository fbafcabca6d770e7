// The live preview of the test-pattern camera, through the camera plugin as the screen uses it:
// open at a level, show the preview at the screen's size (280 high), and let frames flow for a
// while. Reported per painted frame: the time from the frame's birth in the camera to the end
// of its paint (latency_ms, mean and worst) and the UI thread's CPU time (ui_cpu_ms). Frames
// that were never painted (dropped for a newer one) count in `dropped`.

#include "qt_camera_plugin.h"
#include "test_pattern_session.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QTest>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <ctime>

namespace {

using velmora::camera::QtCameraPlugin;

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Paints the preview itself so that the clock stops after the frame is drawn.
class PaintClock : public QObject {
public:
    QList<double> latenciesMs;
    qint64 lastFrame = -1;
    qint64 firstFrame = -1;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || m_inside)
            return false;
        m_inside = true;
        watched->event(event);
        m_inside = false;
        const QImage frame = watched->property("currentFrame").value<QImage>();
        const qint64 born = velmora::camera::TestPatternSession::birthOf(frame);
        const qint64 number = velmora::camera::TestPatternSession::numberOf(frame);
        if (born > 0 && number != lastFrame) {
            latenciesMs.append((velmora::camera::TestPatternSession::now() - born) / 1e6);
            if (firstFrame < 0)
                firstFrame = number;
            lastFrame = number;
        }
        return true;
    }

private:
    bool m_inside = false;
};

// Runs the event loop for `ms`. (QTest::qWait sleeps between its rounds, which would hold
// frames that come from other threads.)
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

template<typename T>
T runTask(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

void BM_PreviewFrames(benchmark::State &state)
{
    const int level = int(state.range(0));
    QtCameraPlugin plugin(QtCameraPlugin::Options{true, QString(), false});
    const auto devices = runTask(plugin.availableCameras());
    velmora::plugins::CameraOpenSettings settings;
    settings.resolutionLevel = level;

    double latencySum = 0, latencyWorst = 0, cpuPerFrame = 0, painted = 0, dropped = 0;
    for (auto _ : state) {
        const int id = runTask(plugin.createCamera(devices.front(), settings));
        QWidget window;
        window.resize(560, 320);
        QWidget *preview = plugin.createPreview(id, &window);
        const QSize size = velmora::camera::TestPatternSession::resolutionForLevel(level);
        preview->setGeometry(10, 20, 280 * size.width() / size.height(), 280);
        PaintClock clock;
        preview->installEventFilter(&clock);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            state.SkipWithError("the preview window was never exposed");
            break;
        }
        QCoro::waitFor(plugin.initializeCamera(id));
        spin(300); // settle
        clock.latenciesMs.clear();
        clock.firstFrame = -1;
        const qint64 cpu0 = threadCpuNs();
        spin(3000);
        const qint64 cpu = threadCpuNs() - cpu0;
        runTask(plugin.disposeCamera(id));
        const auto &l = clock.latenciesMs;
        if (l.isEmpty()) {
            state.SkipWithError("no frame was painted");
            break;
        }
        double sum = 0;
        for (double v : l)
            sum += v;
        latencySum += sum / l.size();
        latencyWorst = std::max(latencyWorst, *std::max_element(l.begin(), l.end()));
        cpuPerFrame += cpu / 1e6 / l.size();
        painted += l.size();
        dropped += double(clock.lastFrame - clock.firstFrame + 1 - l.size());
        state.SetIterationTime(3.0);
    }
    const double n = double(state.iterations());
    state.counters["latency_ms"] = latencySum / n;
    state.counters["latency_worst_ms"] = latencyWorst;
    state.counters["ui_cpu_ms"] = cpuPerFrame / n;
    state.counters["painted"] = painted / n;
    state.counters["dropped"] = dropped / n;
}
// Levels 3 and 4 of the test pattern: 1280x720 and 1920x1080.
BENCHMARK(BM_PreviewFrames)->Arg(3)->Arg(4)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
