#pragma once

#include "sequencerclock.h"

#include <QDateTime>

#include <map>
#include <utility>

// A sequencer clock that moves only when the test says: advance() runs the
// timers that fall due, in the order of their due times. Its wall clock
// starts at the machine's time (or where setWall() puts it) and moves with
// the monotonic time.
class ManualClock : public SequencerClock
{
public:
    qint64 now() const override { return m_now; }
    QDateTime wallNow() const override { return m_wall.addMSecs(m_now - m_wallAt); }

    // Sets the wall clock, as a clock set does: the monotonic time stands.
    // Nothing runs: the next advance() runs what falls due.
    void setWall(const QDateTime &wall)
    {
        m_wall = wall;
        m_wallAt = m_now;
    }

    int singleShot(int ms, std::function<void()> fn) override
    {
        const int id = ++m_next;
        m_timers.emplace(std::make_pair(m_now + qMax(0, ms), id), std::move(fn));
        return id;
    }

    void cancel(int id) override
    {
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
            if (it->first.second == id) {
                m_timers.erase(it);
                return;
            }
    }

    void advance(qint64 ms)
    {
        const qint64 until = m_now + ms;
        while (!m_timers.empty() && m_timers.begin()->first.first <= until) {
            auto first = m_timers.begin();
            // Late after a skip(): it runs now, the clock never goes back.
            m_now = qMax(m_now, first->first.first);
            auto fn = std::move(first->second);
            m_timers.erase(first);
            fn();
        }
        m_now = qMax(m_now, until);
    }

    // Moves the clock without running what falls due: a thread held
    // meanwhile runs it late, at the next advance().
    void skip(qint64 ms) { m_now += qMax<qint64>(0, ms); }

    int pending() const { return int(m_timers.size()); }
    // When the first timer falls due, -1 when none runs.
    qint64 nextDue() const { return m_timers.empty() ? -1 : m_timers.begin()->first.first; }

private:
    qint64 m_now = 1000000;
    QDateTime m_wall = QDateTime::currentDateTime();
    qint64 m_wallAt = 1000000;
    int m_next = 0;
    std::map<std::pair<qint64, int>, std::function<void()>> m_timers;
};
