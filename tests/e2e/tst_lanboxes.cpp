// Real boxes in network namespaces playing 6 s pictures (7.3 s on the
// screen), switched on a little apart: the master (mode "4") finds its
// followers three minutes after its start and keeps their screens changing
// slides with its own. Two LANs run at once (one wait for the discovery):
// three boxes that go through the events a LAN sees (a follower sent to the
// master's next slide by a maintenance client, four times; a follower whose
// link is cut for 30 s; a follower killed and started again), and two boxes
// on a content of two "Normale" playlists across their loop ends with a
// video slide among the images. What counts is read on the screens with
// pixel pollers: how soon they are in step after each event (three changes
// of the master in a row within 60 ms), then the median and the worst
// offset of the following changes. The start offsets and a loaded box are
// tst_lanstarts'.

#include "lanboxes.h"
#include "machineload.h"

#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Three minutes to the discovery, then the events: more than the test
// library's five minutes a function (within the ctest time-out).
[[maybe_unused]] const bool kLongFunction = qputenv("QTEST_FUNCTION_TIMEOUT", "1440000");

constexpr int kSlideSeconds = 6;
// In step after the discovery.
constexpr double kDiscoveryS = 30;

struct Lan
{
    LanBoxes::Options options;
    int steadyChanges = 0;
    QList<LanEvent> events;
    // Results.
    QList<LanPhase> phases{};
    QStringList failed{};
    QStringList summaries{};
    QString tails{};
};

QMutex startLock;

// One LAN from its boxes' start to its last event, on the calling thread.
void runLan(Lan &lan)
{
    LanBoxes boxes(lan.options);
    QString failure;
    bool started;
    {
        // One LAN and its X servers set up at a time, so that the delays
        // between the boxes of each are kept.
        QMutexLocker guard(&startLock);
        started = boxes.start(&failure);
    }
    LanSession session(boxes);
    if (!started || !session.begin(&failure)) {
        lan.failed << failure;
        lan.tails = boxes.tails();
        return;
    }
    const QList<LanPhase> phases = session.run(kDiscoveryS, lan.steadyChanges, lan.events);
    session.end();

    lan.phases = phases;
    for (const LanPhase &p : phases)
        lan.summaries << p.summary();
    if (lan.options.content == LanBoxes::Content::TwoPlaylistsWithVideo) {
        // Both playlists and the video were on screen in the measured stretch.
        QSet<int> shown;
        for (const LanBoxes::SlideChange &c :
             LanBoxes::slideChanges(session.poller(LanBoxes::kMaster), session.discoveredNs()))
            shown << c.slide;
        if (shown.size() < 5)
            lan.failed << QStringLiteral("only %1 of the five slides showed").arg(shown.size());
    }
    lan.tails = boxes.tails();
}

} // namespace

class tst_LanBoxes : public QObject
{
    Q_OBJECT

private slots:
    void screensInStep();
};

void tst_LanBoxes::screensInStep()
{
    std::vector<std::unique_ptr<Lan>> lans;
    // Three boxes, the followers 0.7 and 4.2 s after the master; the jumps
    // and the restart on the first follower, the link cut on the second (the
    // other follower meanwhile must stay in step).
    lans.push_back(std::make_unique<Lan>(Lan{{kSlideSeconds, {700, 4200}, LanBoxes::Content::Images, 77},
                                             5,
                                             {LanEvent::Jump, LanEvent::Jump, LanEvent::Jump, LanEvent::Jump,
                                              LanEvent::LinkCut, LanEvent::Restart}}));
    // Two boxes 2.5 s apart; two loops of the pair of playlists: four loop
    // ends, two videos.
    lans.push_back(std::make_unique<Lan>(
        Lan{{kSlideSeconds, {2500}, LanBoxes::Content::TwoPlaylistsWithVideo, 78}, 12, {}}));

    bool busy = TestSupport::machineBusy();
    std::vector<std::unique_ptr<QThread>> threads;
    for (auto &lan : lans) {
        Lan *one = lan.get();
        threads.emplace_back(QThread::create([one] { runLan(*one); }));
        threads.back()->start();
    }
    for (auto &t : threads)
        t->wait();

    busy = busy || TestSupport::machineBusy();
    if (busy)
        qInfo("machine load %.1f on %d cores: the boxes are held to in step within %.0f s more, median %.0f ms, "
              "worst %.0f ms",
              TestSupport::loadAverage(), QThread::idealThreadCount(), LanBounds::kBusyExtraS, LanBounds::kBusyMedianMs,
              LanBounds::kBusyWorstMs);
    QStringList failed{};
    for (const auto &lan : lans) {
        for (const QString &s : std::as_const(lan->summaries))
            qInfo("net %d: %s", lan->options.net, qPrintable(s));
        QStringList missed = lan->failed + LanBounds::judge(lan->phases, int(lan->options.followerDelaysMs.size()), busy);
        if (!missed.isEmpty())
            failed << missed << lan->tails;
    }
    QVERIFY2(failed.isEmpty(), qPrintable(failed.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(tst_LanBoxes)
#include "tst_lanboxes.moc"
