// Download throughput of the transfer worker against curl, both fetching the
// same generated body from a loopback server into a tmpfs, in the same run.
// Prints MiB/s of both, the ratio, the peak memory and the core count.

#include "controller.h"
#include "globalsettings.h"
#include "loopbackhttp.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Runs five rounds, each timing one download by the worker and then one by curl, so both meet much
// the same machine load. A download counts only if the file has exactly the expected size, and is
// then deleted before the next one starts. If either side fails, the run ends with exit code 1 and
// no summary; otherwise the collected times become median and best figures. Logging, settings and
// the temporary folder are set up before the first download.
constexpr qint64 bodyBytes = 200LL * 1024 * 1024;
constexpr int rounds = 5;
constexpr int timeoutMs = 300000;

// A line of /proc/self/status in kB ("VmHWM", "VmRSS").
qint64 statusKb(const char *key)
{
    const QByteArray status = TestSupport::readFile(QStringLiteral("/proc/self/status"));
    // The key may be given with or without its colon, since one more character is skipped after
    // it. With "VmHWM:", a line "VmHWM:\t  51200 kB" loses seven characters, is trimmed to "51200
    // kB" and gives 51200.
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key) + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Seconds the worker takes for one download into `folder` of the data
// root; negative when it failed.
double workerDownload(const QString &url, const QString &target)
{
    Controller controller;
    int end = 0;
    // Values below 2 are ignored as not final. 2 means success, and any higher value ends the wait
    // as a failure.
    QObject::connect(&controller, &Controller::signalHTTPStatus, [&end](const QString &name, int value) {
        if (name == QLatin1String("m_FLAG_FichierTelecharge") && value >= 2)
            end = value;
    });
    // Started after the controller is built, so its construction is not timed, whereas curl's time
    // includes starting its process.
    QElapsedTimer clock;
    clock.start();
    emit controller.signalurltodownload(url, QStringLiteral("DL/"), 0);
    if (!QTest::qWaitFor([&end] { return end != 0; }, timeoutMs) || end != 2)
        return -1;
    const double seconds = clock.nsecsElapsed() / 1e9;
    // A missing file has size 0, so this catches an absent body as well as a truncated one.
    const bool complete = QFileInfo(target).size() == bodyBytes;
    QFile::remove(target);
    return complete ? seconds : -1;
}

double curlDownload(const QString &url, const QString &target)
{
    QElapsedTimer clock;
    clock.start();
    const auto result = TestSupport::run(QStringLiteral("curl"), {"-s", "-o", target, url},
                                         QByteArray(), timeoutMs);
    const double seconds = clock.nsecsElapsed() / 1e9;
    // Without -f, curl exits with 0 even on an HTTP error reply, so the size has to be checked
    // too.
    const bool complete = result.exitCode == 0 && QFileInfo(target).size() == bodyBytes;
    QFile::remove(target);
    return complete ? seconds : -1;
}

double median(QList<double> values)
{
    // Sorts a copy, leaving the caller's round order alone. Five values give the third; the list
    // must not be empty.
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The worker's progress lines would drown the figures.
void quiet(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    GlobalSettings::reset();
    GlobalSettings::systemBoard = QStringLiteral("ubuntu");

    // The sandbox's tmpfs, so that the disk does not decide the figures.
    const QString scratch = qEnvironmentVariable("KELVO_SANDBOX_TMP");
    // Declared before the data root, so TMPDIR is already set when that is created.
    const TestSupport::EnvScope tmp(
        {{"TMPDIR", scratch.isEmpty() ? qEnvironmentVariable("TMPDIR") : scratch}});
    TestSupport::DataRoot root;
    // Must match the "DL/" folder passed to the worker plus the file name in the URL, or the size
    // check fails.
    const QString workerTarget = root.file(QStringLiteral("DL/bench.bin"));
    const QString curlTarget = root.file(QStringLiteral("curl.bin"));

    LoopbackHttp server;
    LoopbackHttp::Route route;
    route.generatedSize = bodyBytes;
    server.setRoute("/bench.bin", route);
    const QString url = server.baseUrl() + QStringLiteral("/bench.bin");

    // VmHWM is this process's peak, so curl's own memory is not in it.
    const qint64 hwmBefore = statusKb("VmHWM:");
    QList<double> workerTimes;
    QList<double> curlTimes;
    for (int i = 0; i < rounds; ++i) {
        const double worker = workerDownload(url, workerTarget);
        const double curl = curlDownload(url, curlTarget);
        if (worker < 0 || curl < 0) {
            std::fprintf(stderr, "bench download: round %d failed (worker %.2f s, curl %.2f s)\n",
                         i + 1, worker, curl);
            return 1;
        }
        std::printf("round %d: worker %.2f s, curl %.2f s\n", i + 1, worker, curl);
        workerTimes << worker;
        curlTimes << curl;
    }
    const qint64 hwmAfter = statusKb("VmHWM:");

    const double mib = bodyBytes / 1048576.0;
    std::printf("download of %.0f MiB over loopback into %s, %d rounds alternating\n", mib,
                scratch.isEmpty() ? "the temporary folder" : "a tmpfs", rounds);
    const double worker = median(workerTimes);
    const double curl = median(curlTimes);
    const double bestWorker = *std::min_element(workerTimes.begin(), workerTimes.end());
    const double bestCurl = *std::min_element(curlTimes.begin(), curlTimes.end());
    // Speed is the inverse of time, hence curl's time over the worker's: 0.50 s against 0.45 s
    // gives 400 and 444 MiB/s, ratio 0.90. The goal is only printed and does not affect the exit
    // code.
    std::printf("median  worker: %.0f MiB/s  curl: %.0f MiB/s  ratio: %.2fx curl (goal >= 0.9x)\n",
                mib / worker, mib / curl, curl / worker);
    std::printf("best    worker: %.0f MiB/s  curl: %.0f MiB/s  ratio: %.2fx curl\n",
                mib / bestWorker, mib / bestCurl, bestCurl / bestWorker);
    std::printf("peak resident memory: %lld kB before, %lld kB after (%+lld kB; the server's "
                "send-ahead included)\n",
                hwmBefore, hwmAfter, hwmAfter - hwmBefore);
    std::printf("cores: %d\n", QThread::idealThreadCount());
    return 0;
}
