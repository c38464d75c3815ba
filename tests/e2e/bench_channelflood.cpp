// How long the real program's screen is held while its server floods the
// channel (20 wrong-key messages of 600 KB, 2000 garbage frames), against the
// same program idle in the same run: the longest maintenance "G" round trip
// of each, their ratio, and the GUI thread's own CPU time in the longest
// round trip (what e2e/tst_channelflood judges). The wall figures hold only
// on a quiet machine. Not a CTest test:
//   scripts/bench channel-flood
#include "channelbox.h"
#include "guiroundtrip.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("KELVO_DUMARO"))
        qputenv("KELVO_DUMARO", (TestSupport::binaryDir() + QStringLiteral("/shell/Dumaro")).toLocal8Bit());
    ChannelBox box;
    QString failure;
    if (!box.start(&failure)) {
        std::fprintf(stderr, "bench_channelflood: %s\n", qPrintable(failure));
        return 1;
    }
    GuiRoundTrip screen;
    screen.watch(box.dumaro.processId());
    if (!screen.start()) {
        std::fprintf(stderr, "bench_channelflood: no maintenance port\n");
        return 1;
    }
    std::printf("channel flood: %d cores\n", QThread::idealThreadCount());
    // The idle program, as long as a flood lasts.
    TestSupport::waitFor([] { return false; }, 10000, 100);
    const qint64 idle = std::max<qint64>(1, screen.longest());
    std::printf("%-34s longest round trip %5lld ms (GUI thread %4lld ms), %d answers\n", "idle",
                screen.longest(), screen.longestCpu(), screen.answers());
    const QList<QPair<QString, QJsonObject>> floods{
        {QStringLiteral("20 wrong-key messages of 600 KB"), QJsonObject{{"wrongkey", 20}, {"size", 600000}}},
        {QStringLiteral("2000 garbage frames"), QJsonObject{{"garbage", 2000}}},
    };
    int status = 0;
    for (const auto &[name, flood] : floods) {
        const int done = box.peer.records(QStringLiteral("done")).size();
        screen.reset();
        box.peer.command(flood);
        if (!box.peer.waitFor(QStringLiteral("done"), done + 1, 60000)) {
            std::printf("%-34s the peer never ended its flood\n", qPrintable(name));
            status = 1;
            continue;
        }
        std::printf("%-34s longest round trip %5lld ms (GUI thread %4lld ms), %d answers; x%.2f idle\n",
                    qPrintable(name), screen.longest(), screen.longestCpu(), screen.answers(),
                    double(screen.longest()) / idle);
    }
    std::printf("goal: under 100 ms on a quiet machine, GUI thread under 100 ms anywhere\n");
    box.passed = status == 0;
    return status;
}
