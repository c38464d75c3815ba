// Playback synchronisation of the LAN boxes: after a discovery on a LAN of
// the test's own, python3 peer boxes answer the status requests from a
// script, one cycle after the other, and record what the master sends them.
// The box's own maintenance server is a peer box of the test's namespace.

#include "classtcpserver.h"
#include "frameoracle.h"
#include "globalsettings.h"
#include "lanfixture.h"
#include "listnetworkdevices.h"
#include "messagelog.h"
#include "slideclock.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <ctime>

using TestSupport::MessageLog;

namespace {

// The cycles of the master take minutes in all: more than the test
// library's five minutes.
[[maybe_unused]] const bool kLongRun = qputenv("QTEST_FUNCTION_TIMEOUT", "840000");

// A status payload as a box writes it: update flag, playlist (two digits or
// "-1"), slide, elapsed time on 8 digits, then the other fields.
QString status(int playlist, int slide, int elapsedMs)
{
    const QString list = playlist < 0 ? QStringLiteral("-1") : QString::number(playlist).rightJustified(2, '0');
    return QStringLiteral("0") + list + QString::number(slide).rightJustified(2, '0')
           + QString::number(elapsedMs).rightJustified(8, '0') + QStringLiteral("311100000100000000000001");
}

QList<int> loggedCounters()
{
    QList<int> counters;
    for (const QString &line : MessageLog::all()) {
        if (line.startsWith(QStringLiteral("  validSynchro: ")))
            counters << line.mid(16).toInt();
    }
    return counters;
}

// The corrections a peer received, in order, as "letter payload".
QStringList corrections(PeerBox &peer)
{
    QStringList sent;
    for (const QJsonObject &r : peer.records()) {
        const QString letter = r.value(QStringLiteral("letter")).toString();
        if (letter == QLatin1String("Y") || letter == QLatin1String("K"))
            sent << letter + QLatin1Char(' ') + r.value(QStringLiteral("payload")).toString();
    }
    return sent;
}

} // namespace

class tst_LanSync : public QObject
{
    Q_OBJECT

private slots:
    // Every function starts without a slide clock of the master's.
    void init() { SlideClock::clear(1); }
    void correctionRestartsTheShownSlide_data();
    void correctionRestartsTheShownSlide();
    void cyclesAndCorrections();
    void slideChangesAndCorrections();
    void lostBoxComesBack();
    void queuedRepliesCountOnce();
    void hostilePeers();
    void fiftyBoxesOneCycle();
};

void tst_LanSync::correctionRestartsTheShownSlide_data()
{
    QTest::addColumn<int>("shownSlide");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("jumps");

    QTest::newRow("shown slide, playing: paused form first") << 0 << QByteArray("10000")
                                                             << QStringList{"0 0 0", "1 0 0"};
    QTest::newRow("shown slide, video bit kept") << 0 << QByteArray("30000") << QStringList{"2 0 0", "3 0 0"};
    QTest::newRow("other slide: one jump") << 3 << QByteArray("10000") << QStringList{"1 0 0"};
    QTest::newRow("paused jump: one") << 0 << QByteArray("00000") << QStringList{"0 0 0"};
}

// A correction naming the slide a box already shows must restart it: the
// player carries out a paused jump always, a playing one only to another
// slide, so the server sends the paused form first.
void tst_LanSync::correctionRestartsTheShownSlide()
{
    QFETCH(int, shownSlide);
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, jumps);

    GlobalSettings::TELECOMMANDE = QStringLiteral("5");
    TestSupport::DataRoot root;
    classTcpServer server;
    server.startServer(0);
    server.slotStatus(false, 0, shownSlide, 1200, 3, 1, 1, 100, 0, 100);
    QSignalSpy spy(&server, &classTcpServer::signalPlaylistSlide);

    // The server answers from this thread's event loop: the client runs beside it.
    QProcess client;
    client.start(QStringLiteral("/usr/bin/python3"),
                 {FrameOracle::script(), "ask", "127.0.0.1", QString::number(server.serverPort()),
                  QStringLiteral("Y:") + QString::fromLatin1(payload)});
    QVERIFY(QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, 10000));
    const QByteArray out = client.readAllStandardOutput();
    QVERIFY2(out.contains("\"letter\": \"Y\""), out.constData());
    QStringList seen;
    for (const QList<QVariant> &args : std::as_const(spy))
        seen << TestSupport::argumentTexts(args).join(QLatin1Char(' '));
    QCOMPARE(seen, jumps);
}

// One discovery, then cycles whose replies the peers take from their script;
// after each cycle the counter and the corrections sent are checked.
void tst_LanSync::cyclesAndCorrections()
{
    QString failure;
    LanFixture lan(77);
    QVERIFY2(lan.start(&failure), qPrintable(failure));
    for (int host : {2, 3})
        QVERIFY2(lan.addBox(host, &failure), qPrintable(failure));

    // Cycles in order: the status of the master (its own server) and of the
    // two followers; "-" answers nothing. The counter is the one the cycle
    // logs before its comparison.
    struct Cycle
    {
        const char *what;
        QString own, a, b;
        int counter;
        // What A and B receive at the end of the cycle, or "".
        const char *toA, *toB;
    };
    const QString same = status(2, 5, 1000);
    // Positions "K" carries: the master's slide clock where it publishes
    // one (held here so that the value is exact), else the last one the
    // player gave. Only the boxes off the master's slide or time are
    // moved; the master itself never is.
    const QList<Cycle> cycles{
        {"in step", same, same, same, 0, "", ""},
        {"500 ms apart: under the rule, corrected at once", same, status(2, 5, 1500), same, 0, "K 0   ", ""},
        {"1000 ms apart: under the rule, corrected at once", same, same, status(2, 5, 2000), 0, "", "K 0   "},
        {"1001 ms apart", same, status(2, 5, 2001), same, 0, "", ""},
        {"agreement resets", same, same, same, 1, "", ""},
        {"slide mismatch 1", same, same, status(2, 6, 1000), 0, "", ""},
        {"slide mismatch 2", same, same, status(2, 6, 1000), 1, "", ""},
        {"slide mismatch 3: B alone put on the master's slide", same, same, status(2, 6, 1000), 2, "", "Y 10205"},
        {"B back in step", same, same, same, 0, "", ""},
        {"elapsed only 1", same, status(2, 5, 4000), same, 0, "", ""},
        {"elapsed only 2", same, status(2, 5, 4000), same, 1, "", ""},
        {"elapsed only 3", same, status(2, 5, 4000), same, 2, "K 0   ", ""},
        {"position set, elapsed 1", same, same, status(2, 5, 9000), 0, "", ""},
        {"elapsed 2", same, same, status(2, 5, 9000), 1, "", ""},
        {"elapsed 3", same, same, status(2, 5, 9000), 2, "", "K 12345"},
        {"2.5 s apart on the same slide 1", same, status(2, 5, 3500), same, 0, "", ""},
        {"2.5 s apart 2", same, status(2, 5, 3500), same, 1, "", ""},
        {"2.5 s apart 3: the master's live position", same, status(2, 5, 3500), same, 2, "K 7000", ""},
        // The master's clock (7000) is behind what it answered: it has
        // moved to its next slide since, and "K" would misplace the others.
        {"the master left the compared slide", status(2, 5, 7500), status(2, 5, 7000), status(2, 5, 7000), 0, "", ""},
        // No playlist is "-1": that status is no status, not a mismatch.
        {"playlist -1 is no status", status(0, 5, 1000), status(-1, 5, 1000), status(0, 5, 1000), 0, "", ""},
        {"mismatch before the empty cycle", same, status(3, 5, 1000), same, 0, "", ""},
        {"no reply at all", "-", "-", "-", -1, "", ""},
        {"mismatch after the empty cycle", same, status(3, 5, 1000), same, 1, "", ""},
        {"third mismatch counts the one before", same, status(3, 5, 1000), same, 2, "Y 10205", ""},
    };
    QStringList own, a, b;
    for (const Cycle &c : cycles)
        own << c.own, a << c.a, b << c.b;

    PeerBox master(lan, 0, {"--host", lan.ownAddress(), "--mode", "4", "--name", "Master", "--script", own.join(',')});
    PeerBox followerA(lan, 2, {"--mode", "5", "--name", "A", "--script", a.join(',')});
    PeerBox followerB(lan, 3, {"--mode", "5", "--name", "B", "--script", b.join(',')});
    for (PeerBox *peer : {&master, &followerA, &followerB})
        QVERIFY(peer->ready());

    MessageLog log;
    GlobalSettings::TELECOMMANDE = QStringLiteral("4");
    ListNetworkDevices devices;
    devices.slotUpdateTcpDevicesDiscoverExecute();
    QVERIFY(QTest::qWaitFor([&] { return devices.getIndiceRecherche() >= 7; }, 20000));
    QCOMPARE(devices.getNameList().size(), 3);

    QStringList expectedA, expectedB;
    QList<int> counters;
    int cycle = 0;
    for (const Cycle &c : cycles) {
        ++cycle;
        if (QLatin1String(c.what).startsWith(QLatin1String("2.5 s apart 3")))
            SlideClock::set(1, SlideClock::nowMs(), 7000, false);
        // Every box has been asked once more, then the cycle ends with its
        // comparison (a cycle without replies waits out its 5 s).
        QVERIFY2(QTest::qWaitFor([&] {
            return master.requests("D").size() == cycle && followerA.requests("D").size() == cycle
                   && followerB.requests("D").size() == cycle;
        }, 15000), c.what);
        QVERIFY2(QTest::qWaitFor([&] { return devices.getIndiceRecherche() == 8; }, 8000), c.what);
        if (c.counter >= 0)
            counters << c.counter;
        QVERIFY2(loggedCounters() == counters, c.what);
        if (*c.toA)
            expectedA << QString::fromLatin1(c.toA);
        if (*c.toB)
            expectedB << QString::fromLatin1(c.toB);
        QVERIFY2(QTest::qWaitFor([&] { return corrections(followerA) == expectedA && corrections(followerB) == expectedB; },
                                 2000),
                 qPrintable(QString::fromLatin1(c.what) + ": " + corrections(followerA).join(" | ") + " / "
                            + corrections(followerB).join(" | ")));
        QTest::qWait(50);
        QVERIFY2(corrections(followerA) == expectedA && corrections(followerB) == expectedB,
                 qPrintable(QString::fromLatin1(c.what) + ": " + corrections(followerA).join(" | ") + " / "
                            + corrections(followerB).join(" | ")));
        QVERIFY2(corrections(master).isEmpty(), qPrintable(QString::fromLatin1(c.what) + ": " + corrections(master).join(" | ")));
        if (QLatin1String(c.what) == QLatin1String("position set, elapsed 1"))
            devices.slotSynchroTime(12345);
    }
    QCOMPARE(MessageLog::count(QStringLiteral("ListNetworkDevices: état de ") + lan.address(2)
                               + QStringLiteral(" ignoré")),
             1);
    QCOMPARE(MessageLog::count(QStringLiteral("Nous ne synchronisons pas: l'affiche a changé")), 1);

    // No new discovery in the middle of what follows (the first waits
    // three minutes).
    devices.slotUpdateTcpDevicesDiscover();

    // A running slide clock: "K" carries where the slide is when it leaves.
    const qint64 from = SlideClock::nowMs();
    SlideClock::set(1, from, 3000, true);
    // (after their scripts the peers answer slide 5 of playlist 2 at 1000 ms)
    followerA.command("script " + status(2, 5, 1000 + 600).toUtf8());
    QVERIFY(QTest::qWaitFor([&] { return corrections(followerA).size() == expectedA.size() + 1; }, 15000));
    const qint64 to = SlideClock::nowMs();
    const QString sent = corrections(followerA).last();
    QVERIFY2(sent.startsWith(QLatin1String("K ")), qPrintable(sent));
    const int position = sent.mid(2).trimmed().toInt();
    // The cycle waits 5 s before it asks; the position is where the master
    // will be when the frame lands, by the half round trip of the last
    // status (a loaded machine makes that some hundreds of ms).
    QVERIFY2(position >= 3000 + 4500 && position <= 3000 + (to - from) + 500, qPrintable(sent));

    // The master's slide ends now: a box 600 ms ahead is on the next slide
    // already, and "K" would put it back near the end of that one.
    const qsizetype sentBefore = corrections(followerA).size();
    SlideClock::set(1, SlideClock::nowMs(), 3000, true, nullptr, SlideClock::nowMs());
    followerA.command("script " + (QStringList(3, status(2, 5, 1000 + 600))).join(',').toUtf8());
    QVERIFY(QTest::qWaitFor([&] {
        return MessageLog::count(QStringLiteral("Nous ne synchronisons pas: l'affiche est à 0ms d'un changement")) == 1;
    }, 30000));
    QTest::qWait(200);
    QCOMPARE(corrections(followerA).size(), sentBefore);

    // Between two slides: the timer stopped at the end of the last one and
    // the next is not armed yet. The position is the old slide's end.
    followerA.command("script " + (QStringList(3, status(2, 5, 1000 + 600))).join(',').toUtf8());
    QVERIFY(QTest::qWaitFor([&] {
        SlideClock::set(1, SlideClock::nowMs(), 6000, false);
        return MessageLog::count(QStringLiteral("Nous ne synchronisons pas: l'affiche change")) == 1;
    }, 30000));
    QTest::qWait(200);
    QCOMPARE(corrections(followerA).size(), sentBefore);

    // The clock is set anew each time a cycle starts its wait.
    int lastStep = -1;
    auto onEachCycle = [&](void (*arm)()) {
        const int step = devices.getIndiceRecherche();
        if (step == 8 && lastStep != 8)
            arm();
        lastStep = step;
    };

    devices.slotUpdateTcpDevicesDiscover();
    // A correction that cannot go out keeps the count: the next
    // mismatching cycle tries again at once rather than three cycles on.
    // (A is 2.5 s ahead; the master's slide is always at its end.)
    const qsizetype countersBefore = loggedCounters().size();
    followerA.command("script " + (QStringList(8, status(2, 5, 3500))).join(',').toUtf8());
    auto atItsEnd = [] { SlideClock::set(1, SlideClock::nowMs(), 3000, true, nullptr, SlideClock::nowMs()); };
    auto twiceTwo = [&] {
        const QList<int> seen = loggedCounters().mid(countersBefore);
        for (qsizetype i = 1; i < seen.size(); ++i) {
            if (seen[i - 1] == 2 && seen[i] == 2)
                return true;
        }
        return false;
    };
    QVERIFY2(QTest::qWaitFor([&] { return onEachCycle(atItsEnd), twiceTwo(); }, 90000),
             qPrintable(QString("counters %1").arg(QStringList([&] {
                 QStringList t;
                 for (int c : loggedCounters().mid(countersBefore))
                     t << QString::number(c);
                 return t;
             }()).join(' '))));
    QCOMPARE(corrections(followerA).size(), sentBefore);
    // Once it can go out it does, and the count starts again.
    SlideClock::clear(1);
    QVERIFY2(QTest::qWaitFor([&] { return corrections(followerA).size() == sentBefore + 1; }, 20000),
             qPrintable(MessageLog::all().filter(QStringLiteral("Nous ")).join('\n')));
    QCOMPARE(corrections(followerA).last(), QStringLiteral("K 12345"));

    // A box 3.4 s behind on slides of 6.8 s: no moment of the slide is
    // 3.4 s away from both its ends, yet from 3.4 s on the box shows the
    // master's slide: it is moved then.
    QVERIFY(QTest::qWaitFor([&] { return devices.getIndiceRecherche() == 8; }, 20000));
    followerA.command("script " + (QStringList(6, status(2, 5, 600))).join(',').toUtf8());
    followerB.command("script " + (QStringList(6, status(2, 5, 4000))).join(',').toUtf8());
    master.command("script " + (QStringList(6, status(2, 5, 4000))).join(',').toUtf8());
    auto midSlide = [] { SlideClock::set(1, SlideClock::nowMs(), 0, true, nullptr, SlideClock::nowMs() + 6800); };
    QVERIFY2(QTest::qWaitFor([&] { return onEachCycle(midSlide), corrections(followerA).size() == sentBefore + 2; }, 60000),
             qPrintable(corrections(followerA).join(" | ")));
    const int aimed = corrections(followerA).last().mid(2).trimmed().toInt();
    QVERIFY2(corrections(followerA).last().startsWith(QLatin1String("K ")) && aimed >= 3400 && aimed <= 6800,
             qPrintable(corrections(followerA).last()));
    QCOMPARE(corrections(followerB).size(), expectedB.size());
    SlideClock::clear(1);
}

// Boxes in step change slides a few hundred ms apart: a status asked then
// may name the next or the previous slide. That is no mismatch, and moving
// them would put them a slide off. A box really on another slide is put on
// the master's only while the master's slide lasts until it has its time,
// else on the master's next slide when that is sure; a time correction is
// for the slide it was measured on.
void tst_LanSync::slideChangesAndCorrections()
{
    QString failure;
    LanFixture lan(82);
    QVERIFY2(lan.start(&failure), qPrintable(failure));
    for (int host : {2, 3})
        QVERIFY2(lan.addBox(host, &failure), qPrintable(failure));

    // The master's slide clock, set as each cycle starts its 5 s wait: at
    // the request the slide is at `at` ms with `left` ms to go. `then`: the
    // lengths of the slides the master goes on to once that one ends (by
    // default it stays at its end until the next cycle sets the clock).
    // What A receives in the cycle: "|" apart, "K" for a "K" of any
    // position, "K<n" for one under n ms.
    struct Cycle
    {
        const char *what;
        QString own, a, b;
        int at, left;
        const char *toA;
        QList<int> then = {};
        // The player has not said how many slides its lists have.
        bool countUnknown = false;
    };
    const QList<Cycle> cycles{
        // A began slide 6 210 ms ago, the master leaves slide 5 in 900 ms.
        {"A ahead across the change 1", status(2, 5, 5900), status(2, 6, 210), status(2, 5, 5900), 5900, 900, ""},
        {"A ahead across the change 2", status(2, 5, 5900), status(2, 6, 210), status(2, 5, 5900), 5900, 900, ""},
        {"A ahead across the change 3", status(2, 5, 5900), status(2, 6, 210), status(2, 5, 5900), 5900, 900, ""},
        // Across a loop end: A began the first slide of the list again.
        {"A ahead across the loop end", status(2, 7, 6500), status(2, 0, 100), status(2, 7, 6500), 6500, 300, ""},
        // The master began slide 6 300 ms ago, B is still on slide 5.
        {"B behind across the change", status(2, 6, 300), status(2, 6, 300), status(2, 5, 6500), 300, 6500, ""},
        {"A on slide 7 mid-slide 1", status(2, 5, 3000), status(2, 7, 3000), status(2, 5, 3000), 3000, 3800, ""},
        {"A on slide 7 mid-slide 2", status(2, 5, 3000), status(2, 7, 3000), status(2, 5, 3000), 3000, 3800, ""},
        // A cycle where A only seems to cross the change neither agrees nor
        // mismatches: the count of the cycles before stays.
        {"A seen across a change between the mismatches", status(2, 5, 6500), status(2, 6, 100), status(2, 5, 6500), 6500, 300, ""},
        // Third mismatch, but the master's slide ends in 3.1 s, too soon
        // for a box to set it up and have its time: A goes at once to the
        // master's next slide, B already on it stays, and A has its time
        // once the master shows that slide too.
        {"A on slide 7, the master's slide ends in 3.1 s", status(2, 5, 3700), status(2, 7, 3700), status(2, 6, 3700), 3700, 3100, "Y 10206|K<1500", {6800}},
        {"A in step on the master's next slide", status(2, 6, 2000), status(2, 6, 2000), status(2, 6, 2000), 2000, 4800, ""},
        // The master began its list again a second ago: only a box on the
        // list's last slide is behind across the loop end, one two slides
        // on (sent there, say) is really off.
        {"A two slides on after the master's loop end 1", status(2, 0, 1000), status(2, 2, 4500), status(2, 0, 1000), 1000, 5800, ""},
        {"A two slides on after the master's loop end 2", status(2, 0, 1000), status(2, 2, 4500), status(2, 0, 1000), 1000, 5800, ""},
        {"A two slides on after the master's loop end 3", status(2, 0, 1000), status(2, 2, 4500), status(2, 0, 1000), 1000, 5800, "Y 10200|K"},
        // A box that has played and stands at 0 ms is between two slides:
        // two slides from the master's it is off all the same, next to the
        // master's it may be changing slides with it.
        {"A at 0 ms two slides on 1", status(2, 5, 3000), status(2, 7, 0), status(2, 5, 3000), 3000, 3800, ""},
        {"A at 0 ms on the slide after the master's", status(2, 5, 3000), status(2, 6, 0), status(2, 5, 3000), 3000, 3800, ""},
        {"A at 0 ms two slides on 2", status(2, 5, 3000), status(2, 7, 0), status(2, 5, 3000), 3000, 3800, ""},
        {"A at 0 ms two slides on 3", status(2, 5, 3000), status(2, 7, 0), status(2, 5, 3000), 3000, 3800, "Y 10205|K"},
        // The master's timer stands between two slides (`left` -1, for `at`
        // ms) at the third mismatch: the slide it answers is the one it
        // leaves, and the box is put on the master's slide after the change.
        {"A two slides on 1", status(2, 5, 4000), status(2, 7, 4000), status(2, 5, 4000), 4000, 2800, ""},
        {"A two slides on 2", status(2, 5, 4000), status(2, 7, 4000), status(2, 5, 4000), 4000, 2800, ""},
        {"A two slides on 3, the master between two slides", status(2, 5, 0), status(2, 7, 4000), status(2, 5, 0), 300, -1, ""},
        {"A on slide 7, the master at the start of slide 6 again", status(2, 6, 900), status(2, 7, 4000), status(2, 6, 900), 2500, 5900, "Y 10206|K"},
        // The same 3.1 s before the change where the master's next slide
        // is not sure: no "Y" then, the next cycle asks after the change
        // and corrects at once. At the list's last slide (a loop end may go
        // on with another list) ...
        {"A on slide 5, the master on the list's last 1", status(2, 7, 3000), status(2, 5, 3000), status(2, 7, 3000), 3000, 3800, ""},
        {"A on slide 5, the master on the list's last 2", status(2, 7, 3000), status(2, 5, 3000), status(2, 7, 3000), 3000, 3800, ""},
        {"A on slide 5, the list's last ends in 3.1 s", status(2, 7, 3700), status(2, 5, 3700), status(2, 7, 3700), 3700, 3100, ""},
        {"A on slide 5, the master at the start of the list", status(2, 0, 1900), status(2, 5, 1900), status(2, 0, 1900), 1900, 4900, "Y 10200|K"},
        // ... and while the player has not said how many slides there are.
        {"A on slide 6, slide count unknown 1", status(2, 3, 3000), status(2, 6, 3000), status(2, 3, 3000), 3000, 3800, "", {}, true},
        {"A on slide 6, slide count unknown 2", status(2, 3, 3000), status(2, 6, 3000), status(2, 3, 3000), 3000, 3800, "", {}, true},
        {"A on slide 6, slide count unknown, ends in 3.1 s", status(2, 3, 3700), status(2, 6, 3700), status(2, 3, 3700), 3700, 3100, "", {}, true},
        {"A on slide 6, the master at the start of slide 4", status(2, 4, 1900), status(2, 6, 1900), status(2, 4, 1900), 1900, 4900, "Y 10204|K", {}, true},
        // A put on the master's next slide, but the master shows a short
        // slide there and changes again before A had its time: the "K"
        // (for a slide the master has left) is not sent.
        {"A on slide 7, two changes ahead 1", status(2, 5, 3000), status(2, 7, 3000), status(2, 5, 3000), 3000, 3800, ""},
        {"A on slide 7, two changes ahead 2", status(2, 5, 3000), status(2, 7, 3000), status(2, 5, 3000), 3000, 3800, ""},
        {"A on slide 7, the master changes twice in 1.8 s", status(2, 5, 6000), status(2, 7, 6000), status(2, 5, 6000), 6000, 800, "Y 10206", {1000, 6800}},
        {"all in step on slide 7", status(2, 7, 2500), status(2, 7, 2500), status(2, 7, 2500), 2500, 4300, ""},
    };
    QStringList own, a, b;
    for (const Cycle &c : cycles)
        own << c.own, a << c.a, b << c.b;
    PeerBox master(lan, 0, {"--host", lan.ownAddress(), "--mode", "4", "--name", "Master", "--script", own.join(',')});
    PeerBox followerA(lan, 2, {"--mode", "5", "--name", "A", "--script", a.join(',')});
    PeerBox followerB(lan, 3, {"--mode", "5", "--name", "B", "--script", b.join(',')});
    for (PeerBox *peer : {&master, &followerA, &followerB})
        QVERIFY(peer->ready());

    MessageLog log;
    GlobalSettings::TELECOMMANDE = QStringLiteral("4");
    ListNetworkDevices devices;
    // The player's lists: the boxes play the third one, of eight slides.
    devices.slotPlaylistName({}, {}, {QStringList(1), QStringList(1), QStringList(8)});
    devices.slotUpdateTcpDevicesDiscoverExecute();
    QVERIFY(QTest::qWaitFor([&] { return devices.getIndiceRecherche() >= 7; }, 20000));
    QCOMPARE(devices.getNameList().size(), 3);

    // Each cycle's clock is set when its wait starts, so that it reads
    // `at` and `left` when the status is asked at the end of the wait; the
    // slides that follow start at their due times.
    int lastStep = -1;
    QList<QPair<qint64, int>> changes;
    auto clock = [&](int index) {
        const int step = devices.getIndiceRecherche();
        const qint64 now = SlideClock::nowMs();
        if (step == 8 && lastStep != 8 && index < cycles.size()) {
            const Cycle &c = cycles.at(index);
            changes.clear();
            const qint64 ask = devices.statusAskDueMs();
            if (c.left < 0) {
                SlideClock::set(1, ask - c.at, 6800, false);
            } else {
                SlideClock::set(1, ask - c.at, 0, true, nullptr, ask + c.left);
                qint64 start = ask + c.left;
                for (int length : c.then) {
                    changes << qMakePair(start, length);
                    start += length;
                }
            }
        }
        while (!changes.isEmpty() && changes.first().first <= now) {
            const auto [start, length] = changes.takeFirst();
            SlideClock::set(1, start, 0, true, nullptr, start + length);
        }
        lastStep = step;
    };
    auto received = [&](const QStringList &expected) {
        const QStringList sent = corrections(followerA);
        if (sent.size() != expected.size())
            return false;
        for (qsizetype i = 0; i < sent.size(); ++i) {
            const QString &want = expected.at(i);
            if (!want.startsWith(QLatin1Char('K'))) {
                if (sent.at(i) != want)
                    return false;
                continue;
            }
            bool number = false;
            const int position = sent.at(i).mid(2).trimmed().toInt(&number);
            if (!sent.at(i).startsWith(QLatin1String("K ")) || !number || position < 0
                || (want.startsWith(QLatin1String("K<")) && position >= want.mid(2).toInt()))
                return false;
        }
        return true;
    };
    QStringList expectedA;
    int cycle = 0;
    bool countUnknown = false;
    for (const Cycle &c : cycles) {
        // The table takes longer than the three minutes before the next
        // discovery, which would start the count over.
        devices.slotUpdateTcpDevicesDiscover();
        if (c.countUnknown != countUnknown) {
            countUnknown = c.countUnknown;
            devices.slotPlaylistName({}, {}, countUnknown ? QList<QStringList>{} : QList<QStringList>{QStringList(1), QStringList(1), QStringList(8)});
        }
        QVERIFY2(QTest::qWaitFor([&] { return clock(cycle), master.requests("D").size() > cycle; }, 15000), c.what);
        ++cycle;
        // (a box put on a slide gets its time before the next cycle starts)
        QVERIFY2(QTest::qWaitFor([&] { return clock(cycle), devices.getIndiceRecherche() == 8; }, 12000), c.what);
        if (*c.toA)
            expectedA << QString::fromLatin1(c.toA).split(QLatin1Char('|'));
        QVERIFY2(QTest::qWaitFor([&] { return received(expectedA); }, 1000),
                 qPrintable(QString::fromLatin1(c.what) + ": " + corrections(followerA).join(" | ")));
        for (PeerBox *peer : {&master, &followerB})
            QVERIFY2(corrections(*peer).isEmpty(), qPrintable(QString::fromLatin1(c.what) + ": " + corrections(*peer).join(" | ")));
    }
    QTest::qWait(500);
    QVERIFY2(received(expectedA), qPrintable(corrections(followerA).join(" | ")));
    QCOMPARE(MessageLog::count(QStringLiteral("Nous ne replaçons pas les autres: notre affiche change dans ")), 2);
    QCOMPARE(MessageLog::count(QStringLiteral("Nous ne replaçons pas les autres: notre affiche était entre deux affiches")), 1);
    QCOMPARE(MessageLog::count(QStringLiteral("Nous replaçons %1 sur l'affiche suivante 6 de la playlist 2").arg(lan.address(2))), 2);
    QCOMPARE(MessageLog::count(QStringLiteral("Nous replaçons %1 sur l'affiche suivante").arg(lan.address(3))), 0);
    // The one move whose time was not sent says so.
    QCOMPARE(MessageLog::count(QStringLiteral("Nous ne synchronisons pas les boîtiers replacés: notre affiche n'est pas passée")), 1);
    QCOMPARE(MessageLog::count(QStringLiteral("Nous ne synchronisons pas les boîtiers replacés")), 1);
    QCOMPARE(MessageLog::all().filter(QRegularExpression("^differenceSlide: [1-9]")).size(), 24);
    QCOMPARE(loggedCounters().mid(loggedCounters().size() - 28),
             (QList<int>{0, 1, 2, 2, 0, 0, 1, 2, 0, 1, 1, 2, 0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 0}));
    SlideClock::clear(1);
}

// A box that restarts (a reboot, a power cut) is connected again: first
// after 1 s, then after 2, 4 ... s while it stays away, and its status is
// compared again once it is back.
void tst_LanSync::lostBoxComesBack()
{
    QString failure;
    LanFixture lan(79);
    QVERIFY2(lan.start(&failure), qPrintable(failure));
    QVERIFY2(lan.addBox(2, &failure), qPrintable(failure));
    const QStringList options{"--mode", "5", "--name", "A"};
    PeerBox master(lan, 0, {"--host", lan.ownAddress(), "--mode", "4", "--name", "Master"});
    auto follower = std::make_unique<PeerBox>(lan, 2, options);
    QVERIFY(master.ready());
    QVERIFY(follower->ready());

    MessageLog log;
    GlobalSettings::TELECOMMANDE = QStringLiteral("4");
    ListNetworkDevices devices;
    // The boxes play the third list, of eight slides: slide 0 is not next
    // to the master's slide 5.
    devices.slotPlaylistName({}, {}, {QStringList(1), QStringList(1), QStringList(8)});
    devices.slotUpdateTcpDevicesDiscoverExecute();
    QVERIFY(QTest::qWaitFor([&] { return devices.getIndiceRecherche() >= 7; }, 20000));
    QVERIFY(QTest::qWaitFor([&] { return MessageLog::count(QStringLiteral("  Nbre synchro: 2")) >= 1; }, 20000));

    follower.reset();
    const QString lost = QStringLiteral("ListNetworkDevices: liaison avec %1 perdue, nouvelle connexion dans ").arg(lan.address(2));
    QVERIFY(QTest::qWaitFor([&] { return MessageLog::count(lost + QStringLiteral("4000 ms")) == 1; }, 20000));
    QCOMPARE(MessageLog::count(lost + QStringLiteral("1000 ms")), 1);
    QCOMPARE(MessageLog::count(lost + QStringLiteral("2000 ms")), 1);
    // Meanwhile the master goes on with the boxes it has.
    QVERIFY(QTest::qWaitFor([&] { return MessageLog::count(QStringLiteral("  Nbre synchro: 1")) >= 1; }, 20000));
    const int comparedBefore = MessageLog::count(QStringLiteral("  Nbre synchro: 2"));

    // A box that restarts is tried again every few seconds, not after
    // waits that double up to half a minute.
    QVERIFY(QTest::qWaitFor([&] { return MessageLog::count(lost) >= 5; }, 30000));
    QCOMPARE(MessageLog::count(lost + QStringLiteral("5000 ms")), MessageLog::count(lost) - 3);

    // It comes back on another slide: it is asked soon and put on the
    // master's slide at its first mismatch, not after three cycles.
    QStringList back = options;
    back << "--status" << status(2, 6, 1000);
    QElapsedTimer away;
    away.start();
    follower = std::make_unique<PeerBox>(lan, 2, back);
    QVERIFY(follower->ready());
    QVERIFY(QTest::qWaitFor([&] { return follower->requests("D").size() >= 1; }, 20000));
    const qint64 asked = away.elapsed();
    QVERIFY(QTest::qWaitFor([&] { return !corrections(*follower).isEmpty(); }, 30000));
    qInfo("restarted box asked %lld ms and set right %lld ms after it listened again", asked, away.elapsed());
    QCOMPARE(corrections(*follower).first(), QStringLiteral("Y 10205"));
    QCOMPARE(follower->requests("D").size(), 1);
    QVERIFY(QTest::qWaitFor([&] { return MessageLog::count(QStringLiteral("  Nbre synchro: 2")) > comparedBefore; }, 20000));
    // Back: a later loss waits 1 s again.
    follower.reset();
    QVERIFY(QTest::qWaitFor([&] { return MessageLog::count(lost + QStringLiteral("1000 ms")) == 2; }, 20000));

    // It comes back still starting up (its status stands at 0 ms until its
    // first slide plays, half a minute on a loaded box): nothing is sent to
    // it meanwhile, which it would drop, and it is set right at its first
    // status on another slide once it plays.
    QStringList starting = options;
    starting << "--script" << QStringList(4, status(2, 0, 0)).join(',') << "--status" << status(2, 6, 1000);
    follower = std::make_unique<PeerBox>(lan, 2, starting);
    QVERIFY(follower->ready());
    qsizetype askedAtFirst = -1;
    QVERIFY2(QTest::qWaitFor([&] {
        if (!corrections(*follower).isEmpty())
            askedAtFirst = follower->requests("D").size();
        return askedAtFirst >= 0;
    }, 60000), qPrintable(MessageLog::all().filter(QStringLiteral("Nous ")).join('\n')));
    QCOMPARE(corrections(*follower).first(), QStringLiteral("Y 10205"));
    QCOMPARE(askedAtFirst, 5);
    // Four cycles without a position make one line (a box stuck there
    // would make one every five seconds), and one more when it plays.
    const QString box = QStringLiteral("ListNetworkDevices: ") + lan.address(2);
    QCOMPARE(MessageLog::count(box + QStringLiteral(" sans position (affiche 0 à 0ms)")), 1);
    QCOMPARE(MessageLog::count(box + QStringLiteral(" donne de nouveau sa position (affiche 6 à 1000ms) après 4 cycles")), 1);

    // It comes back while the master, loaded, leaves two requests of its
    // own unanswered: those cycles compare the box with nothing, and it is
    // still set right at the first mismatch after them, not three on.
    follower.reset();
    QVERIFY(QTest::qWaitFor([&] { return MessageLog::count(lost + QStringLiteral("1000 ms")) == 3; }, 20000));
    const QString rejoinedLine = QStringLiteral("ListNetworkDevices: liaison avec %1 rétablie").arg(lan.address(2));
    const int rejoinedBefore = MessageLog::count(rejoinedLine);
    follower = std::make_unique<PeerBox>(lan, 2, back);
    QVERIFY(follower->ready());
    QVERIFY(QTest::qWaitFor([&] { return MessageLog::count(rejoinedLine) > rejoinedBefore; }, 20000));
    master.command("script -,-");
    QVERIFY(QTest::qWaitFor([&] { return !corrections(*follower).isEmpty(); }, 60000));
    QCOMPARE(corrections(*follower).first(), QStringLiteral("Y 10205"));
    QVERIFY2(follower->requests("D").size() <= 3, qPrintable(QString::number(follower->requests("D").size())));
}

// Status requests queued behind a cut link are answered in a row when it
// comes back: one status per box counts, the last, and the earlier ones
// (another slide by then) make no mismatch.
void tst_LanSync::queuedRepliesCountOnce()
{
    QString failure;
    LanFixture lan(80);
    QVERIFY2(lan.start(&failure), qPrintable(failure));
    QVERIFY2(lan.addBox(2, &failure), qPrintable(failure));
    const QString held = QStringLiteral("hold:") + status(2, 7, 4000);
    PeerBox master(lan, 0, {"--host", lan.ownAddress(), "--mode", "4", "--name", "Master"});
    PeerBox follower(lan, 2, {"--mode", "5", "--name", "A", "--script", QStringList(3, held).join(',')});
    QVERIFY(master.ready());
    QVERIFY(follower.ready());

    MessageLog log;
    GlobalSettings::TELECOMMANDE = QStringLiteral("4");
    ListNetworkDevices devices;
    devices.slotUpdateTcpDevicesDiscoverExecute();
    QVERIFY(QTest::qWaitFor([&] { return devices.getIndiceRecherche() >= 7; }, 20000));
    QVERIFY(QTest::qWaitFor([&] { return MessageLog::count(QStringLiteral("  Nbre synchro: 2")) >= 2; }, 60000));
    QStringList counts, slides;
    for (const QString &line : MessageLog::all()) {
        if (line.startsWith(QStringLiteral("  Nbre synchro: ")))
            counts << line;
        if (line.startsWith(QStringLiteral("differenceSlide: ")))
            slides << line;
    }
    QCOMPARE(counts.filter(QRegularExpression("^  Nbre synchro: [12]$")).size(), counts.size());
    QCOMPARE(slides.filter(QStringLiteral("differenceSlide: 0")).size(), slides.size());
    QCOMPARE(MessageLog::count(QStringLiteral("  validSynchro: 1")), 0);
}

// Hostile peers on the LAN: one floods bad lines with a good status now
// and then, one reports a playlist and a slide that do not exist. The
// first is dropped and costs the master's thread little; the second is
// not compared, and no box is told to restart for it.
void tst_LanSync::hostilePeers()
{
    QString failure;
    LanFixture lan(81);
    QVERIFY2(lan.start(&failure), qPrintable(failure));
    for (int host : {2, 4, 5})
        QVERIFY2(lan.addBox(host, &failure), qPrintable(failure));
    PeerBox master(lan, 0, {"--host", lan.ownAddress(), "--mode", "4", "--name", "Master"});
    PeerBox follower(lan, 2, {"--mode", "5", "--name", "A"});
    // Playlist "-1", slide 999: the columns behind it shift.
    PeerBox liar(lan, 4, {"--mode", "5", "--name", "Liar", "--status", "0-1999000010003111000001000000000000001"});
    PeerBox flood(lan, 5, {"--mode", "5", "--name", "Flood", "--fault", "mixed"});
    for (PeerBox *peer : {&master, &follower, &liar, &flood})
        QVERIFY(peer->ready());

    MessageLog log;
    GlobalSettings::TELECOMMANDE = QStringLiteral("4");
    ListNetworkDevices devices;
    devices.slotUpdateTcpDevicesDiscoverExecute();
    QVERIFY(QTest::qWaitFor([&] { return devices.getIndiceRecherche() >= 7; }, 20000));
    QCOMPARE(devices.getNameList().size(), 4);
    QVERIFY(QTest::qWaitFor([&] {
        return MessageLog::count(lan.address(5) + QStringLiteral(" n'envoie que des trames invalides")) == 1;
    }, 20000));

    auto threadCpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1000 + t.tv_nsec / 1e6;
    };
    const double cpuFrom = threadCpuMs();
    QElapsedTimer wall;
    wall.start();
    // Four cycles with the liar's status among the replies.
    const int asked = liar.requests("D").size();
    QVERIFY(QTest::qWaitFor([&] { return liar.requests("D").size() >= asked + 4; }, 60000));
    QVERIFY(QTest::qWaitFor([&] { return devices.getIndiceRecherche() == 8; }, 10000));
    const double share = (threadCpuMs() - cpuFrom) / double(wall.elapsed());
    std::fprintf(stderr, "master's thread with hostile peers: %.1f %% of a core\n", share * 100);
    QVERIFY2(share < 0.10, qPrintable(QString::number(share)));

    QCOMPARE(MessageLog::count(QStringLiteral("ListNetworkDevices: état de ") + lan.address(4)
                               + QStringLiteral(" ignoré")),
             1);
    QVERIFY(MessageLog::count(QStringLiteral("validSynchro: 1")) == 0);
    for (PeerBox *peer : {&master, &follower})
        QVERIFY2(corrections(*peer).isEmpty(), qPrintable(corrections(*peer).join(" | ")));
}

// A LAN of 50 compatible boxes (one stand-in answering on 50 addresses): a
// cycle reads them all, and no step holds the master's thread long.
void tst_LanSync::fiftyBoxesOneCycle()
{
    QString failure;
    LanFixture lan(78);
    QVERIFY2(lan.start(&failure), qPrintable(failure));
    QVERIFY2(lan.addBox(2, &failure), qPrintable(failure));
    for (int host = 3; host <= 51; ++host) {
        const QStringList ip = lan.inBox(2, QStringLiteral("ip"), {"addr", "add", lan.address(host) + "/24", "dev", "eth0"});
        QCOMPARE(TestSupport::run(ip.first(), ip.mid(1)).exitCode, 0);
    }
    PeerBox boxes(lan, 2, {"--mode", "5", "--name", "Shop"});
    QVERIFY(boxes.ready());

    MessageLog log;
    GlobalSettings::TELECOMMANDE = QStringLiteral("4");
    ListNetworkDevices devices;
    devices.slotUpdateTcpDevicesDiscoverExecute();
    QVERIFY(QTest::qWaitFor([&] { return devices.getIndiceRecherche() >= 7; }, 20000));
    QCOMPARE(devices.getNameList().size(), 50);

    // The longest stretch of work on this thread between two ticks of a
    // 2 ms probe, as thread CPU time (a loaded machine delays the probe,
    // it does not make the work longer).
    auto threadCpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1000 + t.tv_nsec / 1e6;
    };
    double last = threadCpuMs(), longest = 0;
    QTimer probe;
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double now = threadCpuMs();
        longest = qMax(longest, now - last);
        last = now;
    });
    probe.start();
    QVERIFY(QTest::qWaitFor([&] { return MessageLog::count(QStringLiteral("  Nbre synchro: 50")) >= 1; }, 15000));
    QVERIFY(QTest::qWaitFor([&] { return devices.getIndiceRecherche() == 8; }, 5000));
    probe.stop();
    std::fprintf(stderr, "50 boxes: longest stretch of work in the cycle %.1f ms\n", longest);
    QVERIFY2(longest < 50, qPrintable(QString::number(longest)));
    QCOMPARE(boxes.requests("D").size(), 50);
}

QTEST_GUILESS_MAIN(tst_LanSync)
#include "tst_lansync.moc"
