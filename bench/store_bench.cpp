// The time the UI thread is blocked by one save of the seven connection settings (sealed file
// in a temporary folder, key file as the key source, key already fetched).
//
// BM_Save_Plugin_*: the plugin's writeMany, awaited in the UI thread's event loop.
// BM_Save_OnUiThread: the same save done by the store's core on the calling thread, as the
// plugin did before: the whole load, seal, write, flush and rename block the thread (wall
// clock, since the flush waits for the disk).

#include "posix_file_access.h"
#include "qcoro_test.h"
#include "secure_storage.h"
#include "sealed_protector.h"
#include "settings_core.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

using namespace velmora;

namespace {

std::vector<plugins::SecureStorageChange> sevenSettings(int i)
{
    return {{QStringLiteral("hospcode"), QStringLiteral("10999")},
            {QStringLiteral("hospname"), QStringLiteral("โรงพยาบาลเวลโมราสาธิต")},
            {QStringLiteral("host"), QStringLiteral("db-%1.hospital.local").arg(i)},
            {QStringLiteral("port"), QStringLiteral("3306")},
            {QStringLiteral("userName"), QStringLiteral("desk")},
            {QStringLiteral("password"), QStringLiteral("s3cret-%1").arg(i)},
            {QStringLiteral("databaseName"), QStringLiteral("hos")}};
}

struct PluginStore {
    QTemporaryDir tmp;
    std::unique_ptr<secure_storage::SecureStorage> storage;

    PluginStore()
    {
        secure_storage::LinuxStoragePlatform::Options options;
        options.useSecretService = false;
        storage = std::make_unique<secure_storage::SecureStorage>(
            std::make_unique<secure_storage::LinuxStoragePlatform>(
                tmp.path() + QStringLiteral("/config/secure_storage.dat"), tmp.path() + QStringLiteral("/key"),
                QStringLiteral("bench"), options));
        test::runTask(storage->writeMany(sevenSettings(0))); // makes the key and the file
    }
};

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The work the save puts on the UI thread: its CPU time from the call to the end of the await
// (the UI thread sleeps in its event loop while the worker writes). Not disturbed by other
// processes taking the CPU, unlike a wall clock on a busy machine.
void BM_Save_Plugin_UiThreadWork(benchmark::State &state)
{
    PluginStore store;
    int i = 0;
    for (auto _ : state) {
        const qint64 start = threadCpuNs();
        test::runTask(store.storage->writeMany(sevenSettings(++i)));
        state.SetIterationTime(double(threadCpuNs() - start) / 1e9);
    }
}
BENCHMARK(BM_Save_Plugin_UiThreadWork)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The longest wall-clock stretch in which the UI thread did not get back to its event loop
// during the save (a zero-interval timer ticks on it). On a loaded machine this includes the
// time the system gave the thread no CPU.
void BM_Save_Plugin_LongestStall(benchmark::State &state)
{
    PluginStore store;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    int i = 0;
    for (auto _ : state) {
        ticker.start();
        const qint64 start = clock.nsecsElapsed();
        QCoro::Task<> save = store.storage->writeMany(sevenSettings(++i));
        last = clock.nsecsElapsed();
        longest = last - start; // the call itself, up to its first wait
        test::runTask(std::move(save));
        ticker.stop();
        state.SetIterationTime(double(longest) / 1e9);
    }
}
BENCHMARK(BM_Save_Plugin_LongestStall)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_Save_OnUiThread(benchmark::State &state)
{
    QTemporaryDir tmp;
    store::PosixFileAccess file(
        QFile::encodeName(tmp.path() + QStringLiteral("/config/secure_storage.dat")).toStdString());
    store::SealedProtector protector({{store::KeySource::KeyFile, store::SealedProtector::generateKey()}},
                                     store::KeySource::KeyFile);
    store::SettingsFile settings(file, protector);
    int i = 0;
    for (auto _ : state) {
        std::vector<store::Change> changes;
        for (const auto &[key, value] : sevenSettings(++i))
            changes.emplace_back(key.toStdU16String(), value->toStdU16String());
        QElapsedTimer clock;
        clock.start();
        settings.write(changes);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_Save_OnUiThread)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
