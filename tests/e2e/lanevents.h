#pragma once

// What a LAN of real boxes goes through after the master's discovery, and
// the maintenance client that does part of it: a follower sent to the
// master's next slide by a maintenance tool's "Y", a follower's link cut,
// a follower killed and started again. Each event gives a phase of
// lanscreens.h: how soon the screens are in step again, then the offsets.

#include "lanscreens.h"
#include "maintenanceclient.h"

#include <QJsonObject>
#include <QtTest>

enum class LanEvent { Jump, LinkCut, Restart };
Q_DECLARE_METATYPE(LanEvent)

// The maintenance protocol of a box, from the test's namespace.
namespace LanMaintenance {

// Requests to box `host`; the replies that came.
inline QList<QJsonObject> ask(LanBoxes &boxes, int host, const QStringList &requests)
{
    return TestSupport::askMaintenance(boxes.lan().address(host), requests);
}

// Gives a box the jump that a program only stores when it is the first
// after its start, so that later jumps act.
inline bool prime(LanBoxes &boxes, int host, int timeoutMs)
{
    const QString stored = QStringLiteral("uneFoisAuDemarrage=false");
    if (!boxes.log(host).contains(stored))
        ask(boxes, host, {"Y:10000"});
    return QTest::qWaitFor([&] { return boxes.log(host).contains(stored); }, timeoutMs);
}

} // namespace LanMaintenance

class LanEvents
{
public:
    explicit LanEvents(LanSession &session, LanBoxes &boxes)
        : m_session(session)
        , m_boxes(boxes)
    {
    }

    // From the discovery (in step within `discoveryLimitS`, then
    // `steadyChanges`) through `events`, each followed by `eventChanges`:
    // the jump and the restart on the first follower, the link cut on the
    // last one (so that with three boxes the other follower must stay in
    // step meanwhile).
    QList<LanPhase> run(double discoveryLimitS, int steadyChanges, const QList<LanEvent> &events, int eventChanges = 5)
    {
        QList<LanPhase> phases{m_session.converge(discoveryLimitS, steadyChanges)};
        const QList<int> followers = m_boxes.followers();
        for (LanEvent event : events) {
            switch (event) {
            case LanEvent::Jump: phases << jump(followers.first(), 20, eventChanges); break;
            case LanEvent::LinkCut: phases << cutLink(followers.last(), 30, 20, eventChanges); break;
            case LanEvent::Restart: phases << restart(followers.first(), 30, eventChanges); break;
            }
        }
        return phases;
    }

    // Follower `host` sent to the master's next slide 2 s after the master
    // began its own, by a maintenance client: half a slide or so ahead, on
    // another slide than the master's. The master sets it right alone (and
    // goes on undisturbed itself).
    LanPhase jump(int host, double limitS, int changes)
    {
        LanPhase failed{QStringLiteral("jump of box %1 to the master's next slide").arg(host), limitS, -1, {}, {}};
        if (!LanMaintenance::prime(m_boxes, host, 20000)) {
            failed.problems << QStringLiteral("box %1 never took its first jump").arg(host);
            return failed;
        }
        const qsizetype masterLog = m_boxes.log(LanBoxes::kMaster).size();
        // The master's next change, then 2 s into its slide.
        const qint64 from = PixelPoller::now();
        LanScreens::SlideChange change{-1, -1};
        (void)QTest::qWaitFor([&] {
            const QList<LanScreens::SlideChange> m = LanScreens::slideChanges(m_session.poller(LanBoxes::kMaster), from);
            if (!m.isEmpty())
                change = m.first();
            return !m.isEmpty();
        }, 2 * m_boxes.periodMs() + 20000);
        if (change.slide < 0) {
            failed.problems << QStringLiteral("the master never changed slides");
            return failed;
        }
        const qint64 sendAt = change.atNs + 2000000000LL;
        (void)QTest::qWaitFor([&] { return PixelPoller::now() >= sendAt; }, 5000);
        const int next = (change.slide + 1) % 4;
        const qint64 sent = PixelPoller::now();
        LanMaintenance::ask(m_boxes, host, {QStringLiteral("Y:100%1").arg(next, 2, 10, QLatin1Char('0'))});
        qint64 shownAt = -1;
        (void)QTest::qWaitFor([&] {
            for (const LanScreens::SlideChange &c : LanScreens::slideChanges(m_session.poller(host), sent)) {
                if (c.slide == next) {
                    shownAt = c.atNs;
                    return true;
                }
            }
            return false;
        }, 20000);
        if (shownAt < 0) {
            failed.problems << QStringLiteral("box %1 never showed slide %2").arg(host).arg(next);
            return failed;
        }
        LanPhase phase = m_session.settle(failed.name, shownAt, limitS, changes);
        if (m_boxes.log(LanBoxes::kMaster).indexOf(QStringLiteral("classTcpServer-->   SlideNumber="), masterLog) >= 0)
            phase.problems << QStringLiteral("the master jumped too");
        return phase;
    }

    // Follower `host`'s link down for `seconds` (the outage itself), and
    // until the master has seen a status cycle without it; then up.
    LanPhase cutLink(int host, int seconds, double limitS, int changes)
    {
        const QString name = QStringLiteral("%1 s link cut of box %2").arg(seconds).arg(host);
        const qsizetype masterLog = m_boxes.log(LanBoxes::kMaster).size();
        if (!m_boxes.setLink(host, false))
            return LanPhase{name, limitS, -1, {}, {}, {QStringLiteral("the link did not go down")}};
        const qint64 upAt = PixelPoller::now() + qint64(seconds) * 1000000000;
        const QString address = m_boxes.lan().address(host) + QLatin1Char(' ');
        const bool missed = QTest::qWaitFor([&] {
            if (PixelPoller::now() < upAt)
                return false;
            const QStringList cycles = m_boxes.log(LanBoxes::kMaster).mid(masterLog).split(QLatin1Char('\n')).filter(
                QStringLiteral("ListNetworkDevices: états "));
            return std::any_of(cycles.begin(), cycles.end(), [&](const QString &c) { return !c.contains(address); });
        }, seconds * 1000 + 60000);
        if (!m_boxes.setLink(host, true))
            return LanPhase{name, limitS, -1, {}, {}, {QStringLiteral("the link did not come back")}};
        LanPhase phase = m_session.settle(name, PixelPoller::now(), limitS, changes);
        if (!missed)
            phase.problems << QStringLiteral("the master never ran a cycle without box %1").arg(host);
        return phase;
    }

    // Follower `host` killed and started again: from its first slide on.
    LanPhase restart(int host, double limitS, int changes)
    {
        LanPhase failed{QStringLiteral("restart of box %1").arg(host), limitS, -1, {}, {}};
        const qint64 killed = PixelPoller::now();
        QString failure;
        if (!m_boxes.restart(host, &failure)) {
            failed.problems << failure;
            return failed;
        }
        // Its first slide: the first slide colour after the kill (the screen
        // shows none while no program draws).
        qint64 first = -1;
        (void)QTest::qWaitFor([&] {
            bool gone = false;
            for (const PixelPoller::Change &c : m_session.poller(host).changes()) {
                if (c.atNs < killed)
                    continue;
                const bool slide = LanScreens::slideOf(c.colour) >= 0;
                if (!slide)
                    gone = true;
                else if (gone) {
                    first = c.atNs;
                    return true;
                }
            }
            return false;
        }, 120000);
        if (first < 0) {
            failed.problems << QStringLiteral("box %1 never showed a slide again").arg(host);
            return failed;
        }
        return m_session.settle(failed.name, first, limitS, changes);
    }

private:
    LanSession &m_session;
    LanBoxes &m_boxes;
};
