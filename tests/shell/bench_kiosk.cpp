// Kiosk machine figures: polls a second against a responsive endpoint (the
// machine's nominal rate is 10 a second), and the GUI thread's longest stall
// while the endpoint accepts but never answers.

#include "kelvoenv.h"

#include "browserstandin.h"
#include "kelvo.h"
#include "messagelog.h"
#include "pythonserver.h"
#include "standins.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <thread>

namespace {

struct Run
{
    double pollsPerSecond = 0;
    qint64 longestStallMs = 0;
    bool ok = false;
};

// Starts the browser machine against an endpoint in `mode`, measures for
// `measureMs` once the first request arrived (or from the start when
// `fromStart`), watching the event loop with a 1 ms timer.
Run measure(const QString &mode, int measureMs, bool fromStart)
{
    Run run;
    KelvoEnv env(QStringLiteral("ubuntu"));
    StandIns standIns;
    BrowserStandIn browser;
    PythonServer endpoint(QStringLiteral("devtools_endpoint.py"),
                          {QStringLiteral("--port"), QStringLiteral("9222"), QStringLiteral("--mode"), mode});
    if (endpoint.port() != 9222)
        return run;
    Kelvo kelvo;
    kelvo.checkIfApp(QStringLiteral("http://127.0.0.1:8/app.html"));

    qint64 longest = 0;
    QElapsedTimer gap;
    QTimer watch;
    watch.setInterval(1);
    watch.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watch, &QTimer::timeout, [&] { longest = qMax(longest, gap.restart()); });

    kelvo.slotStopExecuteMouse();
    if (fromStart) {
        gap.start();
        watch.start();
    }
    if (!endpoint.waitRecords(1, 20000))
        return run;
    if (!fromStart) {
        gap.start();
        watch.start();
    }
    const qsizetype first = endpoint.records().size();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(measureMs);
    const double seconds = clock.elapsed() / 1000.0;
    run.pollsPerSecond = (endpoint.records().size() - first) / seconds;
    run.longestStallMs = longest;
    run.ok = true;
    return run;
}

} // namespace

// The same watch on an idle event loop: what the machine's load alone costs.
qint64 idleStall(int measureMs)
{
    qint64 longest = 0;
    QElapsedTimer gap;
    QTimer watch;
    watch.setInterval(1);
    watch.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watch, &QTimer::timeout, [&] { longest = qMax(longest, gap.restart()); });
    gap.start();
    watch.start();
    QTest::qWait(measureMs);
    return longest;
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestSupport::QuietMessages quiet;
    const unsigned cores = std::thread::hardware_concurrency();

    const Run responsive = measure(QStringLiteral("normal"), 5000, false);
    if (!responsive.ok) {
        std::printf("kiosk: the responsive endpoint run failed\n");
        return 1;
    }
    std::printf("kiosk: %.1f polls/s against the stand-in endpoint, nominal 10/s: ratio %.2f (goal >= 0.9), %u cores\n",
                responsive.pollsPerSecond, responsive.pollsPerSecond / 10.0, cores);
    std::printf("kiosk: longest GUI stall while polling: %lld ms\n", static_cast<long long>(responsive.longestStallMs));

    // From the start: the browser start, the connection and a poll that
    // never gets its answer (the machine allows 30 s for it).
    const Run silent = measure(QStringLiteral("silent"), 5000, true);
    if (!silent.ok) {
        std::printf("kiosk: the silent endpoint run failed\n");
        return 1;
    }
    const qint64 idle = idleStall(15000);
    std::printf("kiosk: longest GUI stall with a silent endpoint: %lld ms (goal < 50 ms; the blocking design allowed 30000 ms), "
                "idle event loop in the same run: %lld ms, load %s, %u cores\n",
                static_cast<long long>(silent.longestStallMs), static_cast<long long>(idle),
                TestSupport::readFile(QStringLiteral("/proc/loadavg")).left(14).constData(), cores);
    return 0;
}
