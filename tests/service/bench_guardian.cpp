// How fast the service program brings the main program back: the real
// programs on "ubuntu" in one sandbox. The main program's cold start to its
// first identity answer is the reference; a kill -9 and a stop (SIGSTOP) are
// each timed to an identity answer from a new process, and compared with
// what the service's own waits allow after each.

#include "guardianbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>

using namespace Guardian;

namespace {

constexpr int kRuns = 3;
// What the waits of the link and the restart add up to, at most: after a
// kill (refused openings, then the restart's delay) and after a hang (an
// unanswered poll, three identity tries, then the restart's delay).
constexpr double kKillBoundS = 44.0;
constexpr double kHangBoundS = 150.0;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

void report(const char *what, const QList<double> &seconds, double boundS)
{
    const double worst = *std::max_element(seconds.begin(), seconds.end());
    std::printf("%-13s runs %lld, median %.1f s, max %.1f s; bound %.1f s; max/bound %.2f (goal <= 1.0)\n", what,
                qlonglong(seconds.size()), median(seconds), worst, boundS, worst / boundS);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("cores: %d\n", QThread::idealThreadCount());
    Box box;
    if (!box.programsFound()) {
        std::printf("guardian: programs not built\n");
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    box.startMain();
    if (!QTest::qWaitFor([&] { return answersIdentity(QString::fromLatin1(Box::kSerial)); }, 120000)) {
        std::printf("guardian: the main program never answered\n");
        return 1;
    }
    const double coldS = clock.elapsed() / 1000.0;
    std::printf("cold start to the first identity answer: %.2f s (reference)\n", coldS);
    std::fflush(stdout);

    box.startService();
    if (!QTest::qWaitFor([&] { return box.serviceLog().contains(QStringLiteral("Numéro de série:")); }, 60000)) {
        std::printf("guardian: the service program never linked\n");
        return 1;
    }

    QList<double> killed;
    QList<double> stopped;
    QList<double> killedWaits;
    QList<double> stoppedWaits;
    for (int sig : {SIGKILL, SIGSTOP}) {
        for (int run = 0; run < kRuns; ++run) {
            const qint64 pid = mainPrograms(box.dumaro()).value(0).first;
            clock.restart();
            ::kill(pid_t(pid), sig);
            // Where the time goes: the service's waits up to the new
            // process, then that process's start up to its answer.
            double seenS = 0;
            const qint64 next = box.waitNewAnswer(pid, 600000, [&] { seenS = clock.elapsed() / 1000.0; });
            if (next == 0) {
                std::printf("guardian: no new main program after %s\n", sig == SIGKILL ? "kill -9" : "SIGSTOP");
                return 1;
            }
            const double totalS = clock.elapsed() / 1000.0;
            (sig == SIGKILL ? killed : stopped) << totalS;
            (sig == SIGKILL ? killedWaits : stoppedWaits) << seenS;
            std::printf("  %s run %d: %.1f s (new process after %.1f s, its answer %.1f s later)\n",
                        sig == SIGKILL ? "kill -9" : "SIGSTOP", run + 1, totalS, seenS, totalS - seenS);
            std::fflush(stdout);
            // The restart's own delay ends and the link takes the new
            // program before the next run.
            QTest::qWait(30000);
        }
    }
    report("kill -9", killed, kKillBoundS + coldS);
    report("SIGSTOP", stopped, kHangBoundS + coldS);
    // The service's own share against the waits alone, without a cold start.
    report("kill -9 waits", killedWaits, kKillBoundS);
    report("SIGSTOP waits", stoppedWaits, kHangBoundS);
    std::printf("player data kept: %s\n", box.playerDataKept() ? "yes" : "NO");
    return 0;
}
