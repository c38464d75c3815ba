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

#include "lanevents.h"

#include <QCoreApplication>
#include <QFile>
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
    double floorMedianMs = -1;
};

// The machine's load averages, as /proc/loadavg gives them.
QString loadAverages()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readLine()).section(QLatin1Char(' '), 0, 2);
}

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
        c.phases << LanEvents(session, boxes).run(30, c.steadyChanges, c.events);
    }
    session.end();
    c.corrections = boxes.log(LanBoxes::kMaster).count(QStringLiteral("Nous synchronisons l'affiche"));
    if (second) {
        second->stop();
        // Only the changes both pollers were there for: the second one
        // started later, and the first one stopped earlier.
        QList<LanScreens::SlideChange> a = LanScreens::slideChanges(session.poller(LanBoxes::kMaster), secondFromNs + 1000000000);
        if (!a.isEmpty())
            a.removeLast();
        const QList<LanScreens::SlideChange> b = LanScreens::slideChanges(*second, secondFromNs);
        LanPhase floor;
        for (const LanScreens::SlideChange &m : a) {
            double best = boxes.slideMs();
            for (const LanScreens::SlideChange &s : b) {
                if (s.slide == m.slide)
                    best = std::min(best, qAbs(s.atNs - m.atNs) / 1e6);
            }
            floor.offsets << best;
        }
        c.floorMedianMs = floor.median();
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
    // As many changes of the master as the minutes hold.
    const int wanted = minutes * 60000 / boxes.periodMs();
    (void)QTest::qWaitFor([&] { return LanScreens::slideChanges(session.poller(LanBoxes::kMaster), from).size() >= wanted; },
                          minutes * 60000 + 60000);
    session.end();
    const QList<LanScreens::SlideChange> m = LanScreens::slideChanges(session.poller(LanBoxes::kMaster), from);
    const QList<LanScreens::SlideChange> f = LanScreens::slideChanges(session.poller(LanBoxes::kFollower), from - 1000000000);
    for (int window = 0; window * 5 < minutes; ++window) {
        LanPhase w;
        for (const LanScreens::SlideChange &c : m) {
            if ((c.atNs - from) / 60000000000LL / 5 != window)
                continue;
            double best = boxes.slideMs();
            for (const LanScreens::SlideChange &s : f) {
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
    std::printf("lansync: %d cores, load %s; program %s\n", QThread::idealThreadCount(), qPrintable(loadAverages()),
                qgetenv("KELVO_DUMARO").constData());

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
    double reference = -1;
    for (const auto &c : cases) {
        std::printf("lansync: %s\n", qPrintable(c->name));
        if (!c->failure.isEmpty()) {
            std::printf("lansync:   failed: %s\n", qPrintable(c->failure.left(2000)));
            ok = false;
            continue;
        }
        std::printf("lansync:   %-44s %10s %11s %10s\n", "stretch", "to step s", "median ms", "worst ms");
        for (const LanPhase &p : c->phases)
            std::printf("lansync:   %-44s %10.1f %11.1f %10.1f\n", qPrintable(p.name.left(44)), p.toStepS, p.median(),
                        p.worst());
        for (const LanPhase &p : c->phases)
            std::printf("lansync:   %s\n", qPrintable(p.summary()));
        std::printf("lansync:   the master sent %lld time corrections in all\n", c->corrections);
        if (!c->floorText.isEmpty())
            std::printf("lansync: %s\n", qPrintable(c->floorText));
        if (c->floorMedianMs > 0)
            reference = c->floorMedianMs;
    }
    // The boxes' offsets against what the measurement itself gives on one
    // screen, in the same run: a ratio that a busy machine moves less than
    // the figures themselves.
    if (reference > 0) {
        for (const auto &c : cases) {
            for (const LanPhase &p : c->phases) {
                if (p.toStepS >= 0)
                    std::printf("lansync: ratio to the reference median (%.1f ms): %s: median x%.1f, worst x%.1f\n",
                                reference, qPrintable(p.name), p.median() / reference, p.worst() / reference);
            }
        }
    }
    std::printf("lansync: goals: in step within 30 s (three changes within 60 ms), then median <= 20 ms, worst <= 60 ms; "
                "%d cores, load %s\n",
                QThread::idealThreadCount(), qPrintable(loadAverages()));
    std::fflush(stdout);
    return ok ? 0 : 1;
}
