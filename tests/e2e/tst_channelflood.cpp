// The real program, its server channel open on a WebSocket peer of loopback
// (as in the channel end-to-end test), under floods from that server:
// messages of 600 KB enciphered with another key and frames of garbage. The
// screen is watched from outside, by the maintenance "G" round trip every
// 20 ms: no round trip holds 100 ms of the GUI thread's own CPU time (the
// part of a stall that is the program's work, which no load stretches), and
// the next command is served.

#include "channelbox.h"
#include "guiroundtrip.h"

#include <QtTest>

class tst_ChannelFlood : public QObject
{
    Q_OBJECT

private slots:
    void floodsNeverStallTheScreen();
};

void tst_ChannelFlood::floodsNeverStallTheScreen()
{
    ChannelBox box;
    QString failure;
    QVERIFY2(box.start(&failure), qPrintable(failure));
    ChannelPeer &peer = box.peer;
    const auto idleHubs = [&] { return box.debugLog().count("Indice_guide:91"); };
    GuiRoundTrip screen;
    screen.watch(box.dumaro.processId());
    QVERIFY(screen.start());

    const QList<QPair<QString, QJsonObject>> floods{
        {QStringLiteral("20 wrong-key messages of 600 KB"), QJsonObject{{"wrongkey", 20}, {"size", 600000}}},
        {QStringLiteral("2000 garbage frames"), QJsonObject{{"garbage", 2000}}},
    };
    QStringList held;
    for (const auto &[name, flood] : floods) {
        const int done = peer.records(QStringLiteral("done")).size();
        const int before = box.checksumRequests();
        screen.reset();
        peer.command(flood);
        QVERIFY(peer.waitFor(QStringLiteral("done"), done + 1, 60000));
        // The next command is still served, after the whole flood.
        const int hubs = idleHubs();
        peer.send(QStringLiteral("CMD"), QJsonObject{{"CMD", 1}});
        QVERIFY2(TestSupport::waitFor([&] { return box.checksumRequests() > before; }, 60000, 100),
                 qPrintable(name + QStringLiteral(": the next CMD 1 started no content check")));
        std::printf("%s: longest \"G\" round trip %lld ms, of which the GUI thread ran %lld ms (%d answers)\n",
                    qPrintable(name), screen.longest(), screen.longestCpu(), screen.answers());
        QVERIFY2(screen.answers() > 0, qPrintable(name + QStringLiteral(": no \"G\" answered")));
        if (screen.longestCpu() >= 100)
            held << QStringLiteral("%1: %2 ms").arg(name).arg(screen.longestCpu());
        // The content check it started ends (the hub idles again) before the next flood.
        QVERIFY2(TestSupport::waitFor([&] { return idleHubs() > hubs; }, 60000, 100),
                 qPrintable(name + QStringLiteral(": the content check never ended")));
    }
    QVERIFY2(held.isEmpty(), qPrintable(QStringLiteral("the GUI thread ran this long during one round trip: ")
                                            + held.join(QStringLiteral("; "))));
    box.passed = true;
}

QTEST_GUILESS_MAIN(tst_ChannelFlood)
#include "tst_channelflood.moc"
