// Real boxes in network namespaces playing 6 s slides, switched on a little
// apart: the master (mode "4") finds its followers three minutes after its
// start and keeps their screens changing slides with its own. Each case goes
// from the discovery through the events a LAN sees: a follower sent two
// slides away, a follower whose link is cut for 30 s, a follower killed and
// started again; and a content of two "Normale" playlists across their loop
// ends with a video slide among the images. What counts is read on the
// screens with pixel pollers: how soon they are in step after each event,
// then the median and the worst offset of the following changes.

#include "lanboxes.h"

#include <QtTest>

namespace {

// Three minutes to the discovery, then the events: more than the test
// library's five minutes a function.
[[maybe_unused]] const bool kLongFunction = qputenv("QTEST_FUNCTION_TIMEOUT", "1500000");

constexpr int kSlideSeconds = 6;
// Once in step, the changes of every follower against the master's.
constexpr double kMedianMs = 20;
constexpr double kWorstMs = 60;
// In step after the discovery (no bound of the boxes' own: a loaded
// machine's allowance).
constexpr double kDiscoveryS = 90;

enum Event { Jump, LinkCut, Restart };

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
    QTest::addColumn<QList<int>>("delaysMs");
    QTest::addColumn<int>("content");
    QTest::addColumn<int>("steadyChanges");
    QTest::addColumn<QList<int>>("events");
    // Events on the first follower, the link cut on the second (the other
    // follower meanwhile must stay in step).
    QTest::newRow("three boxes, jump, link cut, restart")
        << QList<int>{700, 4200} << int(LanBoxes::Content::Images) << 10 << QList<int>{Jump, LinkCut, Restart};
    // Two loops of the pair of playlists: four loop ends, two videos.
    QTest::newRow("two playlists with a video") << QList<int>{2500} << int(LanBoxes::Content::TwoPlaylistsWithVideo)
                                                << 12 << QList<int>{};
}

void tst_LanBoxes::screensInStep()
{
    QFETCH(QList<int>, delaysMs);
    QFETCH(int, content);
    QFETCH(int, steadyChanges);
    QFETCH(QList<int>, events);

    LanBoxes boxes({kSlideSeconds, delaysMs, LanBoxes::Content(content), 77});
    QString failure;
    QVERIFY2(boxes.start(&failure), qPrintable(failure));
    LanSession session(boxes);
    QVERIFY2(session.begin(&failure), qPrintable(failure));

    QList<LanPhase> phases{session.converge(kDiscoveryS, steadyChanges)};
    const QList<int> followers = boxes.followers();
    for (int event : events) {
        switch (event) {
        case Jump: phases << session.jump(followers.first(), 20, 5); break;
        case LinkCut: phases << session.cutLink(followers.last(), 30, 20, 5); break;
        case Restart: phases << session.restart(followers.first(), 30, 5); break;
        }
    }
    session.end();

    QStringList failed;
    for (const LanPhase &p : std::as_const(phases)) {
        qInfo("%s", qPrintable(p.summary()));
        if (p.toStepS < 0 || p.toStepS > p.limitS || p.median() > kMedianMs || p.worst() > kWorstMs || !p.problems.isEmpty())
            failed << p.summary();
    }
    if (LanBoxes::Content(content) == LanBoxes::Content::TwoPlaylistsWithVideo) {
        // Both playlists and the video were on screen in the measured stretch.
        QSet<int> shown;
        for (const LanBoxes::SlideChange &c : LanBoxes::slideChanges(session.poller(LanBoxes::kMaster), session.discoveredNs()))
            shown << c.slide;
        if (shown.size() < 5)
            failed << QStringLiteral("only %1 of the five slides showed").arg(shown.size());
    }
    QVERIFY2(failed.isEmpty(), qPrintable(failed.join(QLatin1Char('\n')) + boxes.tails()));
}

QTEST_GUILESS_MAIN(tst_LanBoxes)
#include "tst_lanboxes.moc"
