// Upload of a 5 MB picture to the demo receiver on loopback, side by side with curl posting
// the same form to the same receiver in the same run. Both are timed from the start of the
// request to the answer received: curl by its own time_total (not its process start), ours
// from the call of post() (which encodes the form) to the status. The picture is read from
// the file before that, as the screen holds it in memory. The receiver is left idle between
// uploads, so that each one finds it waiting. Prints the ratio of the two median times
// (ours / curl); the goal is at most 1.2.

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
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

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
        receiver.start(QStringLiteral(VELMORA_DEMO_UPLOAD_SERVE), {QString::number(port), dir.filePath(QStringLiteral("uploads"))});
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

std::map<std::string, std::vector<double>> timesMs;

void velmoraClient(benchmark::State &state)
{
    velmora::HttpClient client(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(fixture->port)), {});
    for (auto _ : state) {
        idleReceiver();
        // The form is built from the file on every round, as the screen does.
        QFile f(fixture->picturePath);
        if (!f.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot read the picture");
            break;
        }
        velmora::MultipartForm form;
        for (const auto &[name, value] : fixture->fields())
            form.addField(name, value);
        form.addFile(QStringLiteral("file"), fixture->id + QStringLiteral(".jpg"), "image/jpeg", f.readAll());
        QElapsedTimer timer;
        timer.start();
        const int status = velmora::test::runTask(client.post(QString::fromLatin1(Api::kUploadPath), std::move(form), {}));
        if (status != 200) {
            state.SkipWithError("the receiver did not accept the upload");
            break;
        }
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        timesMs["velmoraClient"].push_back(seconds * 1e3);
    }
    state.SetBytesProcessed(state.iterations() * kPictureSize);
}

void curlForm(benchmark::State &state)
{
    QStringList args{QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                     QStringLiteral("-w"), QStringLiteral("%{http_code} %{time_total}"),
                     // No "Expect: 100-continue" round trip, which our client does not make either.
                     QStringLiteral("-H"), QStringLiteral("Expect:")};
    for (const auto &[name, value] : fixture->fields())
        args << QStringLiteral("--form-string") << name + QLatin1Char('=') + value;
    args << QStringLiteral("-F")
         << QStringLiteral("file=@%1;type=image/jpeg;filename=%2.jpg").arg(fixture->picturePath, fixture->id);
    args << fixture->url();
    for (auto _ : state) {
        idleReceiver();
        QProcess curl;
        curl.start(QStringLiteral("curl"), args);
        const bool finished = curl.waitForFinished(60000);
        const QList<QByteArray> out = curl.readAllStandardOutput().split(' ');
        if (!finished || out.size() != 2 || out[0] != "200") {
            state.SkipWithError("curl's upload was not accepted");
            break;
        }
        // curl's own transfer time, without its process start.
        const double seconds = out[1].toDouble();
        state.SetIterationTime(seconds);
        timesMs["curlForm"].push_back(seconds * 1e3);
    }
    state.SetBytesProcessed(state.iterations() * kPictureSize);
}

// Keeps the mean time of each benchmark to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular)
    {
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                seconds[run.run_name.function_name] += run.GetAdjustedRealTime(), counts[run.run_name.function_name]++;
        }
    }
    std::map<std::string, double> seconds;
    std::map<std::string, int> counts;
};

} // namespace

BENCHMARK(velmoraClient)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(curlForm)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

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
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto median = [&](const std::string &name) {
        std::vector<double> v = timesMs[name];
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double ours = median("velmoraClient"), curl = median("curlForm");
    if (ours > 0 && curl > 0)
        std::printf("upload of 5 MB, medians: velmora %.1f ms, curl time_total %.1f ms, ratio %.3f (goal <= 1.2)\n",
                    ours, curl, ours / curl);
    fixture = nullptr;
    return 0;
}
