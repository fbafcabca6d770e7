// Upload of a 5 MB picture to the demo receiver on loopback, side by side with curl posting
// the same form to the same receiver in the same run. Both are timed from the start of the
// request to the answer received: curl by its own time_total (not its process start), ours
// from the call of post() (which encodes the form) to the status. The picture is read from
// the file before that, as the screen holds it in memory. The receiver is left idle between
// uploads, so that each one finds it waiting. The two run in pairs, in alternating order;
// prints both medians and the median of the ratios pair by pair (ours / curl); the goal is
// at most 1.2.

#include "desk/upload_client.h"

#include "qcoro_test.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using velmora::Api;

namespace {

constexpr char kKey[] = "BenchKey0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJK";
constexpr qsizetype kPictureSize = 5 * 1024 * 1024;

struct Fixture {
    QTemporaryDir dir{QStringLiteral(VELMORA_BENCH_OUTPUT_DIR "/upload-bench-XXXXXX")};
    QProcess receiver;
    quint16 port = 0;
    QString picturePath;
    QByteArray picture;
    QString id = QStringLiteral("00012_345_20260311140309");

    QList<std::pair<QString, QString>> fields() const
    {
        return {{QStringLiteral("id"), id},
                {QStringLiteral("hospcode"), QStringLiteral("00012")},
                {QStringLiteral("hn"), QStringLiteral("345")},
                {QStringLiteral("cid"), QStringLiteral("A1234567")},
                {QStringLiteral("pname"), QStringLiteral("นาย")},
                {QStringLiteral("fname"), QStringLiteral("สมชาย")},
                {QStringLiteral("lname"), QStringLiteral("ใจดี")},
                {QStringLiteral("file_name"), id + QStringLiteral(".jpg")},
                {QStringLiteral("file_size"), QString::number(kPictureSize / 1024)},
                {QStringLiteral("token"), QString()},
                {QStringLiteral("API_KEY"), QString::fromLatin1(kKey)}};
    }
    QString url() const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(Api::kUploadPath));
    }

    bool start()
    {
        picture.resize(kPictureSize);
        for (qsizetype i = 0; i < picture.size(); ++i)
            picture[i] = char((i * 7919) >> 3);
        picturePath = dir.filePath(id + QStringLiteral(".jpg"));
        QFile f(picturePath);
        if (!f.open(QIODevice::WriteOnly) || f.write(picture) != picture.size())
            return false;
        f.close();

        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELMORA_DEMO_API_KEY"), QString::fromLatin1(kKey));
        receiver.setProcessEnvironment(env);
        receiver.setStandardOutputFile(dir.filePath(QStringLiteral("receiver.log")));
        receiver.setStandardErrorFile(dir.filePath(QStringLiteral("receiver.log")), QIODevice::Append);
        receiver.start(QStringLiteral(VELMORA_DEMO_UPLOAD_SERVE),
                       {QString::number(port), dir.filePath(QStringLiteral("uploads"))});
        if (!receiver.waitForStarted(5000))
            return false;
        for (int attempt = 0; attempt < 100; ++attempt) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            if (probe.waitForConnected(100))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    ~Fixture()
    {
        receiver.terminate();
        receiver.waitForFinished(5000);
    }
};

Fixture *fixture = nullptr;

// Time for the receiver to store the previous upload before the next one starts.
void idleReceiver()
{
    QThread::msleep(150);
}

// One upload by our client, in milliseconds; negative when it was not accepted.
double oursOnce(velmora::HttpClient &client)
{
    // The form is built from the file on every round, as the screen does.
    QFile f(fixture->picturePath);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    velmora::MultipartForm form;
    for (const auto &[name, value] : fixture->fields())
        form.addField(name, value);
    form.addFile(QStringLiteral("file"), fixture->id + QStringLiteral(".jpg"), "image/jpeg", f.readAll());
    QElapsedTimer timer;
    timer.start();
    const int status = velmora::test::runTask(client.post(QString::fromLatin1(Api::kUploadPath), std::move(form), {}));
    return status == 200 ? timer.nsecsElapsed() / 1e6 : -1;
}

// One upload by curl, by its own time_total (without its process start), in milliseconds.
double curlOnce()
{
    QStringList args{QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                     QStringLiteral("%{http_code} %{time_total}"),
                     // No "Expect: 100-continue" round trip, which our client does not make either.
                     QStringLiteral("-H"), QStringLiteral("Expect:")};
    for (const auto &[name, value] : fixture->fields())
        args << QStringLiteral("--form-string") << name + QLatin1Char('=') + value;
    args << QStringLiteral("-F")
         << QStringLiteral("file=@%1;type=image/jpeg;filename=%2.jpg").arg(fixture->picturePath, fixture->id);
    args << fixture->url();
    QProcess curl;
    curl.start(QStringLiteral("curl"), args);
    const bool finished = curl.waitForFinished(60000);
    const QList<QByteArray> out = curl.readAllStandardOutput().split(' ');
    if (!finished || out.size() != 2 || out[0] != "200")
        return -1;
    return out[1].toDouble() * 1e3;
}

std::vector<double> oursMs, curlMs, ratios;

// Ours and curl in pairs, the order alternating, so that a drift of the machine's speed
// weighs on both alike; the ratio is taken pair by pair.
void pairedUpload(benchmark::State &state)
{
    velmora::HttpClient client(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(fixture->port)), {});
    bool oursFirst = true;
    for (auto _ : state) {
        double ours = -1, curl = -1;
        for (int turn = 0; turn < 2; ++turn) {
            idleReceiver();
            if ((turn == 0) == oursFirst)
                ours = oursOnce(client);
            else
                curl = curlOnce();
        }
        oursFirst = !oursFirst;
        if (ours < 0 || curl < 0) {
            state.SkipWithError("the receiver did not accept an upload");
            break;
        }
        state.SetIterationTime(ours / 1e3);
        oursMs.push_back(ours);
        curlMs.push_back(curl);
        ratios.push_back(ours / curl);
    }
    state.SetBytesProcessed(state.iterations() * kPictureSize);
}

} // namespace

BENCHMARK(pairedUpload)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (QStandardPaths::findExecutable(QStringLiteral("php")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty()) {
        std::fprintf(stderr, "upload_bench needs php and curl (scripts/setup installs them)\n");
        return 1;
    }
    Fixture f;
    fixture = &f;
    if (!f.start()) {
        std::fprintf(stderr, "the demo upload receiver did not start\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    if (!ratios.empty())
        std::printf("upload of 5 MB in %zu pairs, medians: velmora %.1f ms, curl time_total %.1f ms, "
                    "ratio pair by pair %.3f (range %.3f to %.3f; goal <= 1.2)\n",
                    ratios.size(), median(oursMs), median(curlMs), median(ratios),
                    *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    fixture = nullptr;
    return 0;
}
