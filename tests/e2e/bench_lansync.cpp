// How closely real boxes of one LAN change slides: a master ("4") and its
// followers ("5"), each in its own namespace, data tree and X server, play
// the same solid-colour slides; the followers are switched on a little after
// the master. Pixel pollers (one clock) time every slide change on every
// screen from the master's discovery on. Per case and per stretch of it
// (the discovery, then each event: a follower's jump to the master's next
// slide, a 30 s link cut, a follower's restart): how long until the screens
// are in step (three changes of the master in a row within 60 ms), then the
// median and the worst offset of the following changes. The table: one LAN
// per picture time, one follower per start offset, each measured alone.
// Reference in the same run: two pollers watching one screen (the floor of
// the measurement).
//
//   KELVO_LANSYNC_SLIDES   picture times in s of the table, "3,6" by default (4.3 and 7.3 s on the screen)
//   KELVO_LANSYNC_DELAYS   follower start offsets in s of the table, "0.3,1.4,2.8,3.6,5.8" by default
//   KELVO_LANSYNC_CASES    which cases: "table" by default; also "events", "playlists"
//   KELVO_LANSYNC_KEEPLOGS keep every box's log in the build's artifacts folder
//   KELVO_LANSYNC_SOAK     minutes of a long run of one pair instead
//
// All cases run at the same time, each on a LAN of its own and a thread of
// its own (one discovery wait for all).

#include "lanboxes.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Case
{
    QString name;
    LanBoxes::Options options;
    int steadyChanges = 20;
    QList<LanEvent> events;
    bool floor = false;
    // Each follower measured alone from the discovery (the table).
    bool perFollower = false;
    // Results.
    QList<LanPhase> phases;
    QString failure;
    qlonglong corrections = 0;
    QString floorText;
};

QMutex startLock;

QList<double> numbers(const QString &text)
{
    QList<double> list;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        list << part.toDouble();
    return list;
}

// One case from the boxes' start to its last event, on the calling thread.
void runCase(Case &c)
{
    LanBoxes boxes(c.options);
    {
        // One LAN and its X servers set up at a time.
        QMutexLocker guard(&startLock);
        if (!boxes.start(&c.failure))
            return;
    }
    LanSession session(boxes);
    if (!session.begin(&c.failure))
        return;
    std::unique_ptr<PixelPoller> second;
    qint64 secondFromNs = 0;
    if (c.floor) {
        second = std::make_unique<PixelPoller>(boxes.display(LanBoxes::kMaster),
                                               QRect(LanBoxes::kScreen.width() / 2, LanBoxes::kScreen.height() / 2, 1, 1));
        second->setInterval(LanSession::kPollIntervalUs);
        secondFromNs = PixelPoller::now();
        if (!second->start())
            second.reset();
    }
    if (c.perFollower) {
        const QList<int> followers = boxes.followers();
        for (qsizetype i = 0; i < followers.size(); ++i)
            c.phases << session.settle(QStringLiteral("follower +%1 s").arg(c.options.followerDelaysMs[i] / 1000.0, 0, 'f', 1),
                                       session.discoveredNs(), 30, c.steadyChanges, {followers[i]});
    } else {
        c.phases << session.run(30, c.steadyChanges, c.events);
    }
    session.end();
    c.corrections = boxes.log(LanBoxes::kMaster).count(QStringLiteral("Nous synchronisons l'affiche"));
    if (second) {
        second->stop();
        // Only the changes both pollers were there for: the second one
        // started later, and the first one stopped earlier.
        QList<LanBoxes::SlideChange> a = LanBoxes::slideChanges(session.poller(LanBoxes::kMaster), secondFromNs + 1000000000);
        if (!a.isEmpty())
            a.removeLast();
        const QList<LanBoxes::SlideChange> b = LanBoxes::slideChanges(*second, secondFromNs);
        LanPhase floor;
        for (const LanBoxes::SlideChange &m : a) {
            double best = boxes.slideMs();
            for (const LanBoxes::SlideChange &s : b) {
                if (s.slide == m.slide)
                    best = std::min(best, qAbs(s.atNs - m.atNs) / 1e6);
            }
            floor.offsets << best;
        }
        c.floorText = QStringLiteral("reference (two pollers on one screen, %1 and %2 samples/s): %3 changes, median "
                                     "%4 ms, worst %5 ms")
                          .arg(session.poller(LanBoxes::kMaster).rate(), 0, 'f', 0)
                          .arg(second->rate(), 0, 'f', 0)
                          .arg(floor.offsets.size())
                          .arg(floor.median(), 0, 'f', 1)
                          .arg(floor.worst(), 0, 'f', 1);
    }
    if (qEnvironmentVariableIsSet("KELVO_LANSYNC_KEEPLOGS"))
        (void)boxes.tails();
}

// One pair for `minutes` after its convergence: the offsets per 5 minutes.
bool soak(int minutes)
{
    LanBoxes boxes({6, {2500}, LanBoxes::Content::Images, 90});
    LanSession session(boxes);
    QString failure;
    if (!boxes.start(&failure) || !session.begin(&failure)) {
        std::printf("lansync: soak: %s\n", qPrintable(failure));
        return false;
    }
    const LanPhase first = session.converge(60, 1);
    if (first.toStepS < 0) {
        std::printf("lansync: soak: never converged\n");
        return false;
    }
    const qint64 from = PixelPoller::now();
    QTest::qWait(minutes * 60000);
    session.end();
    const QList<LanBoxes::SlideChange> m = LanBoxes::slideChanges(session.poller(LanBoxes::kMaster), from);
    const QList<LanBoxes::SlideChange> f = LanBoxes::slideChanges(session.poller(LanBoxes::kFollower), from - 1000000000);
    for (int window = 0; window * 5 < minutes; ++window) {
        LanPhase w;
        for (const LanBoxes::SlideChange &c : m) {
            if ((c.atNs - from) / 60000000000LL / 5 != window)
                continue;
            double best = boxes.slideMs();
            for (const LanBoxes::SlideChange &s : f) {
                if (s.slide == c.slide)
                    best = std::min(best, qAbs(s.atNs - c.atNs) / 1e6);
            }
            w.offsets << (best >= boxes.slideMs() / 2.0 ? boxes.slideMs() : best);
        }
        std::printf("lansync: soak minutes %d-%d: %lld changes, median %.1f ms, worst %.1f ms\n", window * 5,
                    window * 5 + 5, qlonglong(w.offsets.size()), w.median(), w.worst());
    }
    std::printf("lansync: soak: the master sent %lld time corrections\n",
                qlonglong(boxes.log(LanBoxes::kMaster).count(QStringLiteral("Nous synchronisons l'affiche"))));
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("KELVO_DUMARO"))
        qputenv("KELVO_DUMARO", (TestSupport::binaryDir() + QStringLiteral("/shell/Dumaro")).toLocal8Bit());
    std::printf("lansync: %d cores; program %s\n", QThread::idealThreadCount(), qgetenv("KELVO_DUMARO").constData());

    const int soakMinutes = qEnvironmentVariableIntValue("KELVO_LANSYNC_SOAK");
    if (soakMinutes > 0)
        return soak(soakMinutes) ? 0 : 1;

    const QStringList which = qEnvironmentVariable("KELVO_LANSYNC_CASES", QStringLiteral("table"))
                                  .split(QLatin1Char(','), Qt::SkipEmptyParts);
    std::vector<std::unique_ptr<Case>> cases;
    int net = 81;
    const auto add = [&](const QString &name, QList<int> delays, LanBoxes::Content content, int seconds, int steady,
                         QList<LanEvent> events) {
        auto c = std::make_unique<Case>();
        c->name = name;
        c->options = {seconds, delays, content, net++};
        c->steadyChanges = steady;
        c->events = events;
        cases.push_back(std::move(c));
    };
    if (which.contains(QStringLiteral("table"))) {
        QList<int> delays;
        for (double delay : numbers(qEnvironmentVariable("KELVO_LANSYNC_DELAYS", QStringLiteral("0.3,1.4,2.8,3.6,5.8"))))
            delays << int(delay * 1000);
        for (double slide : numbers(qEnvironmentVariable("KELVO_LANSYNC_SLIDES", QStringLiteral("3,6")))) {
            add(QStringLiteral("%1 s pictures (%2 s on the screen), one follower per start offset")
                    .arg(slide)
                    .arg(slide + 1.3),
                delays, LanBoxes::Content::Images, int(slide), 10, {});
            cases.back()->perFollower = true;
        }
    }
    if (which.contains(QStringLiteral("events")))
        add(QStringLiteral("three boxes (+0.7 s, +4.2 s), 6 s slides"), {700, 4200}, LanBoxes::Content::Images, 6, 10,
            {LanEvent::Jump, LanEvent::LinkCut, LanEvent::Restart});
    if (which.contains(QStringLiteral("playlists")))
        add(QStringLiteral("two playlists with a video, follower +2.5 s"), {2500},
            LanBoxes::Content::TwoPlaylistsWithVideo, 6, 15, {});
    if (cases.empty()) {
        std::printf("lansync: no case chosen\n");
        return 2;
    }
    cases.front()->floor = true;
    std::printf("lansync: %lld cases at once; waiting for the masters' discovery (180 s)\n", qlonglong(cases.size()));
    std::fflush(stdout);

    std::vector<std::unique_ptr<QThread>> threads;
    for (auto &c : cases) {
        Case *one = c.get();
        threads.emplace_back(QThread::create([one] { runCase(*one); }));
        threads.back()->start();
    }
    for (auto &t : threads)
        t->wait();

    bool ok = true;
    for (const auto &c : cases) {
        std::printf("lansync: %s\n", qPrintable(c->name));
        if (!c->failure.isEmpty()) {
            std::printf("lansync:   failed: %s\n", qPrintable(c->failure.left(2000)));
            ok = false;
            continue;
        }
        for (const LanPhase &p : c->phases)
            std::printf("lansync:   %s\n", qPrintable(p.summary()));
        std::printf("lansync:   the master sent %lld time corrections in all\n", c->corrections);
        if (!c->floorText.isEmpty())
            std::printf("lansync: %s\n", qPrintable(c->floorText));
    }
    std::printf("lansync: goals: in step within 30 s (three changes within 60 ms), then median <= 20 ms, worst <= 60 ms; "
                "%d cores\n",
                QThread::idealThreadCount());
    std::fflush(stdout);
    return ok ? 0 : 1;
}
