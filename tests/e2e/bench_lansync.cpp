// How closely two real boxes of one LAN change slides: a master ("4") and a
// follower ("5"), each in its own namespace, data tree and X server, play the
// same playlist of solid-colour image slides; the follower is switched on N s
// after the master. Pixel pollers (one clock) time every slide change on both
// screens from the master's discovery on. Per case: when the two screens
// first change within 40 ms of each other ("converged"), then the median and
// the worst offset over the next 30 changes. Reference in the same run: two
// pollers watching one screen (the floor of the measurement).
//
//   KELVO_LANSYNC_SLIDES   slide lengths in s, "6,8" by default
//   KELVO_LANSYNC_DELAYS   follower delays in s, "0.7,2.5,4.2" by default
//   KELVO_LANSYNC_SOAK     minutes of a long run instead (6 s slides, 2.5 s)
//
// All cases run at the same time, each on a LAN of its own (one discovery
// wait for all); KELVO_LANSYNC_SERIAL=1 runs one slide length after the other.

#include "lanboxes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr double kInStepMs = 40;
constexpr int kChanges = 30;
// The goal: converged within this long after the master's discovery.
constexpr int kConvergeGoalS = 60;
// Longer than that is reported as never converged.
constexpr int kConvergeLimitS = 100;

using SlideChange = LanBoxes::SlideChange;

// For each change of `a`, the distance (ms) to the change of `b` to the same
// slide nearest in time; -1 when `b` has none within half a slide (or
// `windowMs`).
QList<double> offsets(const QList<SlideChange> &a, const QList<SlideChange> &b, int slideMs, double windowMs = -1)
{
    QList<double> result;
    for (const SlideChange &m : a) {
        double best = -1;
        for (const SlideChange &f : b) {
            if (f.slide != m.slide)
                continue;
            const double d = qAbs(f.atNs - m.atNs) / 1e6;
            if (d < (windowMs < 0 ? slideMs / 2.0 : windowMs) && (best < 0 || d < best))
                best = d;
        }
        result << best;
    }
    return result;
}

struct Figures
{
    QList<double> ms;
    double median() const
    {
        QList<double> s = ms;
        std::sort(s.begin(), s.end());
        return s.isEmpty() ? -1 : s[s.size() / 2];
    }
    double worst() const { return ms.isEmpty() ? -1 : *std::max_element(ms.begin(), ms.end()); }
};

// A missing change counts as a whole slide apart.
Figures figures(const QList<double> &list, int slideMs)
{
    Figures f;
    for (double d : list)
        f.ms << (d < 0 ? slideMs : d);
    return f;
}

struct Case
{
    int slideSeconds;
    double delaySeconds;
    std::unique_ptr<LanBoxes> boxes;
    std::unique_ptr<PixelPoller> master;
    std::unique_ptr<PixelPoller> follower;
    qint64 discoveredNs = 0;

    int slideMs() const { return slideSeconds * 1000; }

    // Index of the master's first change (after the discovery) that the
    // follower makes within 40 ms, -1 while there is none.
    int convergedAt() const
    {
        const QList<SlideChange> m = LanBoxes::slideChanges(*master, discoveredNs);
        const QList<double> d = offsets(m, LanBoxes::slideChanges(*follower, discoveredNs), slideMs());
        for (int i = 0; i < d.size(); ++i) {
            if (d[i] >= 0 && d[i] <= kInStepMs)
                return i;
        }
        return -1;
    }
    bool done() const
    {
        const int at = convergedAt();
        const qint64 now = PixelPoller::now();
        if (at < 0)
            return now - discoveredNs > qint64(kConvergeLimitS) * 1000000000;
        return LanBoxes::slideChanges(*master, discoveredNs).size() > at + kChanges + 1;
    }
};

QList<double> numbers(const QString &text)
{
    QList<double> list;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        list << part.toDouble();
    return list;
}

QString numbersText(const QList<double> &list)
{
    QStringList parts;
    for (double d : list)
        parts << QString::number(d, 'f', 0);
    return parts.join(QLatin1Char(' '));
}

// Runs the cases together and prints one line each.
bool runCases(std::vector<Case> &cases, int net)
{
    for (Case &c : cases) {
        c.boxes = std::make_unique<LanBoxes>(c.slideSeconds, net++);
        QString failure;
        if (!c.boxes->start(&failure, int(c.delaySeconds * 1000))) {
            std::printf("lansync: %s\n", qPrintable(failure));
            return false;
        }
    }
    std::printf("lansync: %lld pairs started; waiting for the masters' discovery (180 s)\n", qlonglong(cases.size()));
    std::fflush(stdout);
    const QRect pixel(LanBoxes::kScreen.width() / 2, LanBoxes::kScreen.height() / 2, 1, 1);
    for (Case &c : cases) {
        if (!c.boxes->waitDiscovery(240000)) {
            std::printf("lansync: no discovery%s\n", qPrintable(c.boxes->tails()));
            return false;
        }
        c.discoveredNs = PixelPoller::now();
        c.master = std::make_unique<PixelPoller>(c.boxes->display(LanBoxes::kMaster), pixel);
        c.follower = std::make_unique<PixelPoller>(c.boxes->display(LanBoxes::kFollower), pixel);
        QString failure;
        if (!c.master->start(&failure) || !c.follower->start(&failure)) {
            std::printf("lansync: %s\n", qPrintable(failure));
            return false;
        }
    }
    // The floor: a second poller on the first master's screen.
    auto second = std::make_unique<PixelPoller>(cases.front().boxes->display(LanBoxes::kMaster), pixel);
    const qint64 secondFromNs = PixelPoller::now();
    if (!second->start())
        second.reset();
    int longestMs = 0;
    for (const Case &c : cases)
        longestMs = qMax(longestMs, c.slideMs());
    (void)QTest::qWaitFor([&] { return std::all_of(cases.begin(), cases.end(), [](const Case &c) { return c.done(); }); },
                          kConvergeLimitS * 1000 + (kChanges + 6) * (longestMs + 1500));
    for (Case &c : cases) {
        c.master->stop();
        c.follower->stop();
        const int slideMs = c.slideMs();
        const QList<SlideChange> m = LanBoxes::slideChanges(*c.master, c.discoveredNs);
        const QList<SlideChange> f = LanBoxes::slideChanges(*c.follower, c.discoveredNs);
        const int at = c.convergedAt();
        const double sinceStart = (c.discoveredNs - c.boxes->followerStartedNs()) / 1e9;
        if (at < 0) {
            // Apart by more than half a slide, maybe: the nearest change to the same slide.
            const Figures all = figures(offsets(m.mid(0, kChanges), f, slideMs, 4.0 * slideMs), slideMs);
            std::printf("lansync: %d s slides, follower +%.1f s: never converged (%d s after the discovery, %.0f s after "
                        "the follower's start); offsets over %lld changes: median %.1f ms, worst %.1f ms\n",
                        c.slideSeconds, c.delaySeconds, kConvergeLimitS, sinceStart + kConvergeLimitS,
                        qlonglong(all.ms.size()), all.median(), all.worst());
            continue;
        }
        const double after = (m[at].atNs - c.boxes->followerStartedNs()) / 1e9;
        const double afterDiscovery = (m[at].atNs - c.discoveredNs) / 1e9;
        const Figures next = figures(offsets(m.mid(at + 1, kChanges), f, slideMs), slideMs);
        std::printf("lansync: %d s slides, follower +%.1f s: converged after %.1f s (%.1f s after the discovery, goal "
                    "%d s); next %lld changes: median %.1f ms, worst %.1f ms (goal: <= 20 and <= 40)\n",
                    c.slideSeconds, c.delaySeconds, after, afterDiscovery, kConvergeGoalS, qlonglong(next.ms.size()),
                    next.median(), next.worst());
        std::printf("lansync:   the master sent %lld time corrections in all; offsets: %s\n",
                    qlonglong(c.boxes->log(LanBoxes::kMaster).count(QStringLiteral("Nous synchronisons l'affiche"))),
                    qPrintable(numbersText(next.ms)));
        if (qEnvironmentVariableIsSet("KELVO_LANSYNC_KEEPLOGS")) {
            // Both programs' logs go to the artifacts folder; the wall-clock
            // time of each change over 40 ms apart finds it there.
            (void)c.boxes->tails();
            const qint64 wallNowMs = QDateTime::currentMSecsSinceEpoch();
            const qint64 monoNowNs = PixelPoller::now();
            const QList<SlideChange> tail = m.mid(at + 1, kChanges);
            for (int i = 0; i < tail.size() && i < next.ms.size(); ++i) {
                if (next.ms[i] > kInStepMs)
                    std::printf("lansync:   %.0f ms apart at %s (slide %d)\n", next.ms[i],
                                qPrintable(QDateTime::fromMSecsSinceEpoch(wallNowMs - (monoNowNs - tail[i].atNs) / 1000000)
                                               .toString(QStringLiteral("hh:mm:ss.zzz"))),
                                tail[i].slide);
            }
        }
    }
    if (second) {
        second->stop();
        const Case &c = cases.front();
        // Only the changes both pollers were there for: the second one
        // started later, and the first one stopped earlier.
        QList<SlideChange> a = LanBoxes::slideChanges(*c.master, secondFromNs + 1000000000);
        if (!a.isEmpty())
            a.removeLast();
        const Figures floor = figures(offsets(a, LanBoxes::slideChanges(*second, secondFromNs), c.slideMs()), c.slideMs());
        std::printf("lansync: reference (two pollers on one screen, %.0f and %.0f samples/s): %lld changes, median "
                    "%.1f ms, worst %.1f ms\n",
                    c.master->rate(), second->rate(), qlonglong(floor.ms.size()), floor.median(), floor.worst());
    }
    std::fflush(stdout);
    return true;
}

// One pair for `minutes` after its convergence: the offsets per 5 minutes.
bool soak(int minutes)
{
    Case c{6, 2.5, nullptr, nullptr, nullptr, 0};
    c.boxes = std::make_unique<LanBoxes>(c.slideSeconds, 90);
    QString failure;
    if (!c.boxes->start(&failure, 2500) || !c.boxes->waitDiscovery(240000)) {
        std::printf("lansync: soak: %s%s\n", qPrintable(failure), qPrintable(c.boxes->tails()));
        return false;
    }
    c.discoveredNs = PixelPoller::now();
    const QRect pixel(LanBoxes::kScreen.width() / 2, LanBoxes::kScreen.height() / 2, 1, 1);
    c.master = std::make_unique<PixelPoller>(c.boxes->display(LanBoxes::kMaster), pixel);
    c.follower = std::make_unique<PixelPoller>(c.boxes->display(LanBoxes::kFollower), pixel);
    if (!c.master->start(&failure) || !c.follower->start(&failure))
        return false;
    if (!QTest::qWaitFor([&] { return c.convergedAt() >= 0; }, kConvergeLimitS * 1000)) {
        std::printf("lansync: soak: never converged\n");
        return false;
    }
    const qint64 from = PixelPoller::now();
    QTest::qWait(minutes * 60000);
    c.master->stop();
    c.follower->stop();
    const QList<SlideChange> m = LanBoxes::slideChanges(*c.master, from);
    const QList<SlideChange> f = LanBoxes::slideChanges(*c.follower, from - 1000000000);
    const QList<double> d = offsets(m, f, c.slideMs());
    for (int window = 0; window * 5 < minutes; ++window) {
        QList<double> part;
        for (int i = 0; i < m.size(); ++i) {
            if ((m[i].atNs - from) / 60000000000LL / 5 == window)
                part << d[i];
        }
        const Figures w = figures(part, c.slideMs());
        std::printf("lansync: soak minutes %d-%d: %lld changes, median %.1f ms, worst %.1f ms\n", window * 5,
                    window * 5 + 5, qlonglong(w.ms.size()), w.median(), w.worst());
    }
    std::printf("lansync: soak: the master sent %lld time corrections\n",
                qlonglong(c.boxes->log(LanBoxes::kMaster).count(QStringLiteral("Nous synchronisons l'affiche"))));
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

    const QList<double> slides = numbers(qEnvironmentVariable("KELVO_LANSYNC_SLIDES", QStringLiteral("6,8")));
    const QList<double> delays = numbers(qEnvironmentVariable("KELVO_LANSYNC_DELAYS", QStringLiteral("0.7,2.5,4.2")));
    const bool serial = qEnvironmentVariableIntValue("KELVO_LANSYNC_SERIAL") == 1;
    int net = 81;
    bool ok = true;
    std::vector<Case> cases;
    for (double slide : slides) {
        for (double delay : delays)
            cases.push_back(Case{int(slide), delay, nullptr, nullptr, nullptr, 0});
        if (serial) {
            ok = runCases(cases, net) && ok;
            net += int(cases.size());
            cases.clear();
        }
    }
    if (!cases.empty())
        ok = runCases(cases, net) && ok;
    return ok ? 0 : 1;
}
