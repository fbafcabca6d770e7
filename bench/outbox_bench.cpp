// Keeping a 5 MB authentication request in the outbox: the time the UI thread is blocked by
// the call itself, the longest the UI thread's event loop waits while the request is
// encoded and written durably on the worker, and the whole time until it is on the disk.
// Prints the medians; the goal for the UI thread is under 2 ms.

#include "desk/authentication_upload.h"
#include "desk/upload_outbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace velmora;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    QTemporaryDir dir(QStringLiteral(VELMORA_BENCH_OUTPUT_DIR "/outbox-bench-XXXXXX"));
    UploadOutbox outbox(dir.filePath(QStringLiteral("outbox")));

    QByteArray picture(5 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < picture.size(); ++i)
        picture[i] = char((i * 7919) >> 3);

    std::vector<double> callMs, longestWaitMs, totalMs;
    for (int round = 0; round < rounds; ++round) {
        UploadRequest request = AuthenticationUpload::makeRequest(QStringLiteral("00012_345_%1").arg(round),
                                                                  {{QStringLiteral("hn"), QStringLiteral("345")}},
                                                                  QStringLiteral("00012_345.jpg"), picture);

        // A 1 ms ticker stands for the screen: the longest gap between its ticks is the
        // longest the UI thread could not paint or take a key.
        QElapsedTimer sinceTick;
        qint64 longestGapNs = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });

        bool done = false;
        QEventLoop loop;
        QElapsedTimer total;
        total.start();
        ticker.start(1);
        sinceTick.start();
        QElapsedTimer call;
        call.start();
        // The coroutine runs on this thread up to its first wait; that part is what blocks.
        auto keeping = [&]() -> QCoro::Task<> {
            QCoro::Task<QString> putting = outbox.put(std::move(request));
            const QString entry = co_await std::move(putting);
            Q_UNUSED(entry);
            done = true;
            loop.quit();
        }();
        callMs.push_back(call.nsecsElapsed() / 1e6);
        if (!done)
            loop.exec();
        totalMs.push_back(total.nsecsElapsed() / 1e6);
        ticker.stop();
        longestWaitMs.push_back(std::max(longestGapNs, sinceTick.nsecsElapsed()) / 1e6);
        for (const QString &entry : outbox.entries())
            outbox.remove(entry);
    }
    // The same ticker with nothing else to do, for how late the machine delivers a timer anyway.
    std::vector<double> idleGapMs;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer sinceTick;
        qint64 longestGapNs = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
        QEventLoop loop;
        QTimer::singleShot(int(median(totalMs)) + 1, &loop, &QEventLoop::quit);
        ticker.start(1);
        sinceTick.start();
        loop.exec();
        idleGapMs.push_back(longestGapNs / 1e6);
    }
    std::printf("outbox write of a 5 MB picture, %d rounds (medians):\n", rounds);
    std::printf("  UI thread blocked by the call:         %.3f ms (goal < 2 ms)\n", median(callMs));
    std::printf("  longest UI event-loop gap meanwhile:   %.3f ms (1 ms ticker)\n", median(longestWaitMs));
    std::printf("  the same ticker's longest gap, idle:   %.3f ms\n", median(idleGapMs));
    std::printf("  until the request is on the disk:      %.1f ms\n", median(totalMs));
    return 0;
}
