// Real boxes in network namespaces playing 6 s pictures (7.3 s on the
// screen), switched on a little apart: the master (mode "4") finds its
// followers three minutes after its start and keeps their screens changing
// slides with its own, through the events a LAN sees. Each case (a data
// row) is a LAN of its own and a ctest entry of its own, so that they run
// side by side:
//   jumps      two boxes; the follower sent to the master's next slide by a
//              maintenance client, four times
//   link-cut   three boxes; the last follower's link cut for 30 s (the other
//              one must stay in step meanwhile)
//   restart    two boxes; the follower killed and started again
//   playlists  two boxes on two "Normale" playlists, across their loop ends
//              with a video slide among the images
// What counts is read on the screens with pixel pollers: how soon they are
// in step after each event, then the median and the worst offset of the
// following changes, within LanBounds' bounds; `scripts/bench lansync`
// measures the same figures on a quiet machine.
// The start offsets and a loaded box are tst_lanstarts'.

#include "lanevents.h"

#include <QThread>
#include <QtTest>

namespace {

// Three minutes to the discovery, then the events: more than the test
// library's five minutes a function (within the ctest time-out).
[[maybe_unused]] const bool kLongFunction = qputenv("QTEST_FUNCTION_TIMEOUT", "1440000");

constexpr int kSlideSeconds = 6;
// In step after the discovery.
constexpr double kDiscoveryS = 30;

} // namespace

class tst_LanBoxes : public QObject
{
    Q_OBJECT

private slots:
    void screensInStep_data();
    void screensInStep();
};

void tst_LanBoxes::screensInStep_data()
{
    QTest::addColumn<QList<int>>("followerDelaysMs");
    QTest::addColumn<bool>("twoPlaylists");
    QTest::addColumn<int>("net");
    QTest::addColumn<int>("steadyChanges");
    QTest::addColumn<QList<LanEvent>>("events");
    QTest::newRow("jumps") << QList<int>{700} << false << 77 << 5
                           << QList<LanEvent>{LanEvent::Jump, LanEvent::Jump, LanEvent::Jump, LanEvent::Jump};
    QTest::newRow("link-cut") << QList<int>{700, 4200} << false << 79 << 5 << QList<LanEvent>{LanEvent::LinkCut};
    QTest::newRow("restart") << QList<int>{700} << false << 80 << 5 << QList<LanEvent>{LanEvent::Restart};
    // Two loops of the pair of playlists: four loop ends, two videos.
    QTest::newRow("playlists") << QList<int>{2500} << true << 78 << 12 << QList<LanEvent>{};
}

void tst_LanBoxes::screensInStep()
{
    QFETCH(QList<int>, followerDelaysMs);
    QFETCH(bool, twoPlaylists);
    QFETCH(int, net);
    QFETCH(int, steadyChanges);
    QFETCH(QList<LanEvent>, events);

    const LanBoxes::Content content = twoPlaylists ? LanBoxes::Content::TwoPlaylistsWithVideo : LanBoxes::Content::Images;
    LanBoxes boxes({kSlideSeconds, followerDelaysMs, content, net});
    QString failure;
    QVERIFY2(boxes.start(&failure), qPrintable(failure + boxes.tails()));
    LanSession session(boxes, LanBounds::kMedianMs);
    QVERIFY2(session.begin(&failure), qPrintable(failure));
    const QList<LanPhase> phases = LanEvents(session, boxes).run(kDiscoveryS, steadyChanges, events);
    session.end();

    qInfo("machine: %d cores", QThread::idealThreadCount());
    for (const LanPhase &p : phases)
        qInfo("%s", qPrintable(p.summary()));
    QStringList missed = LanBounds::judge(phases, boxes.slideMs());
    if (twoPlaylists) {
        // Both playlists and the video were on screen in the measured stretch.
        QSet<int> shown;
        for (const LanScreens::SlideChange &c :
             LanScreens::slideChanges(session.poller(LanBoxes::kMaster), session.discoveredNs()))
            shown << c.slide;
        if (shown.size() < 5)
            missed << QStringLiteral("only %1 of the five slides showed").arg(shown.size());
    }
    QVERIFY2(missed.isEmpty(), qPrintable(missed.join(QLatin1Char('\n')) + boxes.tails()));
}

QTEST_GUILESS_MAIN(tst_LanBoxes)
#include "tst_lanboxes.moc"
