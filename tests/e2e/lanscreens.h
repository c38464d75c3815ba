#pragma once

// What the screens of a LAN of real boxes show, read with pixel pollers (one
// clock for every screen): the slide changes of each screen, the offset of
// each follower's change to the master's, and what a stretch of a run comes
// to (how soon in step, then the median and the worst offset), with the
// bounds the tests hold it to. The boxes themselves are lanboxes.h's; what
// is done to them after the discovery, lanevents.h's.

#include "lanboxes.h"
#include "pixelpoller.h"

#include <QtTest>

#include <algorithm>
#include <map>
#include <memory>

namespace LanScreens {

struct SlideChange
{
    qint64 atNs;
    int slide;
};

// Index of `rgb` among the slide colours, -1 for any other colour (a
// video frame's colour may be a few steps off).
inline int slideOf(QRgb rgb)
{
    const QList<QColor> list = LanBoxes::colours();
    for (int i = 0; i < list.size(); ++i) {
        const QColor &c = list[i];
        if (qAbs(qRed(rgb) - c.red()) <= 12 && qAbs(qGreen(rgb) - c.green()) <= 12
            && qAbs(qBlue(rgb) - c.blue()) <= 12)
            return i;
    }
    return -1;
}

// The slide changes a poller saw at or after `sinceNs` (the colour found
// at the poller's start is no change).
inline QList<SlideChange> slideChanges(const PixelPoller &poller, qint64 sinceNs)
{
    QList<SlideChange> changes;
    const QList<PixelPoller::Change> all = poller.changes();
    int last = all.isEmpty() ? -2 : slideOf(all.first().colour);
    for (qsizetype i = 1; i < all.size(); ++i) {
        const PixelPoller::Change &c = all[i];
        const int slide = slideOf(c.colour);
        if (slide < 0 || slide == last)
            continue;
        last = slide;
        if (c.atNs >= sinceNs)
            changes.append({c.atNs, slide});
    }
    return changes;
}

} // namespace LanScreens

// What one stretch of a LAN run came to: how long after its start (the
// discovery, the jumped slide on screen, the link's return, the restarted
// box's first slide) the screens first changed slides together, and the
// offsets of the changes after that.
struct LanPhase
{
    QString name;
    // The bound on `toStepS` this stretch is held to.
    double limitS = 0;
    // -1 when the screens never changed together.
    double toStepS = -1;
    // Per change of the master after the first one in step, the offset (ms)
    // of each follower; a change a follower did not make within half a
    // slide counts as a whole slide.
    QList<double> offsets;
    // The slide of each of those changes.
    QList<int> slides;
    // Whatever else went wrong (the master disturbed, a box not found again).
    QStringList problems{};

    double median() const
    {
        QList<double> s = offsets;
        std::sort(s.begin(), s.end());
        return s.isEmpty() ? -1 : s[s.size() / 2];
    }
    double worst() const { return offsets.isEmpty() ? -1 : *std::max_element(offsets.begin(), offsets.end()); }
    // The changes (their slides) that a follower did not make within half a
    // slide of the master: a slide off, or none at all.
    QList<int> slidesOff(int slideMs) const
    {
        QList<int> off;
        for (qsizetype i = 0; i < offsets.size(); ++i) {
            if (offsets[i] >= slideMs)
                off << (i < slides.size() ? slides[i] : -1);
        }
        return off;
    }
    QString offsetsText() const
    {
        QStringList text;
        for (qsizetype i = 0; i < offsets.size(); ++i)
            text << (i < slides.size() ? QStringLiteral("%1:").arg(slides[i]) : QString()) + QString::number(offsets[i], 'f', 0);
        return text.join(QLatin1Char(' '));
    }
    QString summary() const
    {
        QString text = toStepS < 0 ? QStringLiteral("%1: never in step").arg(name)
                                   : QStringLiteral("%1: in step after %2 s (bound %3 s); %4 offsets: median %5 ms, worst %6 ms")
                                         .arg(name)
                                         .arg(toStepS, 0, 'f', 1)
                                         .arg(limitS, 0, 'f', 0)
                                         .arg(offsets.size())
                                         .arg(median(), 0, 'f', 1)
                                         .arg(worst(), 0, 'f', 1);
        if (!offsets.isEmpty())
            text += QStringLiteral(" [") + offsetsText() + QLatin1Char(']');
        if (!problems.isEmpty())
            text += QStringLiteral("; ") + problems.join(QStringLiteral("; "));
        return text;
    }
};
// What the tests hold a LAN run to, on every machine whatever its load:
// each stretch comes in step (kInStepChanges changes in a row within
// kMedianMs) within its bound plus kSlowStepS; then every follower makes
// every change of the master, to the same slide, within half a slide of it
// (never a slide off); and the median of those offsets is within kMedianMs.
// The boxes left uncorrected were 0.3 s to several seconds apart at every
// change. A single change may come later on one screen than on the others
// by as long as a loaded machine holds that box's drawing up (the boxes
// count their slides from their first frames on the screen, so the next
// change comes on time again): 0.4 and 1 s at two changes of five, in step
// before and after, on a machine of two cores running two CI runs at once.
// So the worst offset is a figure, of a quiet machine only, as is how close
// the screens come there (a median of 20 ms, a worst of 60 ms):
// `scripts/bench lansync` measures them, with the floor of the measurement
// in the same run.
struct LanBounds
{
    static constexpr double kMedianMs = 100;
    static constexpr double kSlowStepS = 60;

    static QStringList judge(const QList<LanPhase> &phases, int slideMs)
    {
        QStringList failed{};
        for (const LanPhase &p : phases) {
            const QList<int> off = p.slidesOff(slideMs);
            QStringList why;
            if (p.toStepS < 0 || p.toStepS > p.limitS + kSlowStepS)
                why << QStringLiteral("not in step in time");
            if (!off.isEmpty()) {
                QStringList named;
                for (int slide : off)
                    named << QString::number(slide);
                why << QStringLiteral("a slide off at the changes to slides ") + named.join(QLatin1Char(' '));
            }
            if (p.median() > kMedianMs)
                why << QStringLiteral("median over %1 ms").arg(kMedianMs, 0, 'f', 0);
            if (!why.isEmpty() || !p.problems.isEmpty())
                failed << p.summary() + QStringLiteral(" (") + why.join(QStringLiteral("; ")) + QLatin1Char(')');
        }
        return failed;
    }
};

// The screens of one LAN watched from the master's discovery on.
class LanSession
{
public:
    // The screens are in step from the first of three changes of the
    // master in a row that every follower watched makes within this (the
    // figure's; the tests give LanBounds::kMedianMs).
    static constexpr double kInStepMs = 60;
    static constexpr int kInStepChanges = 3;
    // A sample every 2 ms is fine enough for offsets of tens of ms; pollers
    // sampling without rest (with their X servers) took 90 % of a core from
    // the boxes on a machine of two cores.
    static constexpr int kPollIntervalUs = 2000;

    explicit LanSession(LanBoxes &boxes, double inStepMs = kInStepMs)
        : m_boxes(boxes)
        , m_inStepMs(inStepMs)
    {
    }

    // Waits for the discovery, then starts a poller on every screen. A
    // discovery that missed only followers not yet serving when the master
    // searched sets `late` (see LanBoxes::discoveryMiss).
    bool begin(QString *failure, bool *late = nullptr)
    {
        if (late)
            *late = false;
        // The master searches three minutes after its start; on a loaded
        // machine its search of the network takes a minute or more.
        if (!m_boxes.waitDiscovery(360000)) {
            bool missedLate = false;
            *failure = QStringLiteral("no discovery: ") + m_boxes.discoveryMiss(&missedLate) + m_boxes.tails();
            if (late)
                *late = missedLate;
            return false;
        }
        m_discoveredNs = PixelPoller::now();
        const QRect pixel(LanBoxes::kScreen.width() / 2, LanBoxes::kScreen.height() / 2, 1, 1);
        for (int host : m_boxes.hosts()) {
            m_pollers[host] = std::make_unique<PixelPoller>(m_boxes.display(host), pixel);
            m_pollers[host]->setInterval(kPollIntervalUs);
            if (!m_pollers[host]->start(failure))
                return false;
        }
        return true;
    }
    void end()
    {
        for (auto &p : m_pollers)
            p.second->stop();
    }
    qint64 discoveredNs() const { return m_discoveredNs; }
    PixelPoller &poller(int host) { return *m_pollers.at(host); }

    // The screens from the discovery: in step within `limitS`, then `changes`.
    LanPhase converge(double limitS, int changes)
    {
        return settle(QStringLiteral("discovery"), m_discoveredNs, limitS, changes);
    }

private:
    // The offset (ms) of `follower`'s change to `m`'s slide nearest in time,
    // a whole slide when there is none within half a slide.
    double offset(const LanScreens::SlideChange &m, const QList<LanScreens::SlideChange> &follower) const
    {
        const int slideMs = m_boxes.slideMs();
        double best = slideMs;
        for (const LanScreens::SlideChange &f : follower) {
            if (f.slide == m.slide)
                best = std::min(best, qAbs(f.atNs - m.atNs) / 1e6);
        }
        return best >= slideMs / 2.0 ? slideMs : best;
    }

    // Per master change since `sinceNs`, the worst offset of `hosts`.
    QList<std::pair<qint64, double>> worstOffsets(qint64 sinceNs, const QList<int> &hosts)
    {
        const QList<LanScreens::SlideChange> m = LanScreens::slideChanges(poller(LanBoxes::kMaster), sinceNs);
        QList<QList<LanScreens::SlideChange>> followers;
        for (int host : hosts)
            followers << LanScreens::slideChanges(poller(host), sinceNs - 1000000000);
        QList<std::pair<qint64, double>> result;
        for (const LanScreens::SlideChange &c : m) {
            double worst = 0;
            for (const QList<LanScreens::SlideChange> &f : std::as_const(followers))
                worst = std::max(worst, offset(c, f));
            result.append({c.atNs, worst});
        }
        return result;
    }

public:
    // From `sinceNs`, the first of kInStepChanges changes of the master in a
    // row that every one of `hosts` (the followers by default) makes within
    // the session's in-step bound (waited for up to `limitS` and 90 s more, so that a late one
    // is measured), then the offsets of the next `changes`.
    LanPhase settle(const QString &name, qint64 sinceNs, double limitS, int changes, QList<int> hosts = {})
    {
        if (hosts.isEmpty())
            hosts = m_boxes.followers();
        LanPhase phase{name, limitS, -1, {}, {}};
        qint64 at = -1;
        qint64 third = -1;
        auto find = [&] {
            const auto worst = worstOffsets(sinceNs, hosts);
            for (qsizetype i = 0; i + kInStepChanges <= worst.size(); ++i) {
                bool run = true;
                for (int k = 0; k < kInStepChanges && run; ++k)
                    run = worst[i + k].second <= m_inStepMs;
                if (run) {
                    at = worst[i].first;
                    third = worst[i + kInStepChanges - 1].first;
                    return true;
                }
            }
            return false;
        };
        (void)QTest::qWaitFor(find, int(limitS * 1000) + 90000);
        if (at < 0) {
            QStringList seen;
            for (const auto &c : worstOffsets(sinceNs, hosts))
                seen << QString::number(c.second, 'f', 0);
            phase.problems << QStringLiteral("offsets since: ") + seen.join(QLatin1Char(' '));
            return phase;
        }
        phase.toStepS = (at - sinceNs) / 1e9;
        // One change more than measured, so that the followers' last one
        // has come (a loaded machine takes its time to start the next).
        const qint64 from = third + 1000000;
        (void)QTest::qWaitFor([&] {
            return LanScreens::slideChanges(poller(LanBoxes::kMaster), from).size() > changes;
        }, (changes + 2) * (m_boxes.periodMs() + 4000));
        const QList<LanScreens::SlideChange> m = LanScreens::slideChanges(poller(LanBoxes::kMaster), from).mid(0, changes);
        // A follower's change counts within half a slide of the master's:
        // its poller, held up by a busy machine, must have looked that far.
        const qint64 lookedTo = m.isEmpty() ? 0 : m.last().atNs + qint64(m_boxes.slideMs()) * 500000;
        (void)QTest::qWaitFor([&] {
            for (int host : hosts) {
                if (poller(host).lastSampleNs() <= lookedTo)
                    return false;
            }
            return true;
        }, 30000);
        for (const LanScreens::SlideChange &c : m) {
            for (int host : hosts) {
                phase.offsets << offset(c, LanScreens::slideChanges(poller(host), from - 1000000000));
                phase.slides << c.slide;
            }
        }
        if (m.size() < changes)
            phase.problems << QStringLiteral("only %1 changes of the master").arg(m.size());
        return phase;
    }

private:
    LanBoxes &m_boxes;
    double m_inStepMs;
    qint64 m_discoveredNs = 0;
    std::map<int, std::unique_ptr<PixelPoller>> m_pollers;
};
