#include "datewatch.h"

DateWatch::DateWatch(SequencerClock *clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock ? clock : SequencerClock::system())
    , m_timer(m_clock, [this] { check(); })
{
}

void DateWatch::start()
{
    const QDateTime wall = m_clock->wallNow();
    m_today = wall.date();
    arm(wall);
}

void DateWatch::stop()
{
    m_timer.stop();
}

void DateWatch::check()
{
    const QDateTime wall = m_clock->wallNow();
    // Armed again first: what the signal runs may take a while, and may
    // stop the watch.
    arm(wall);
    const QDate today = wall.date();
    if (today == m_today)
        return;
    const QDate previous = m_today;
    m_today = today;
    emit dateChanged(previous, today);
}

void DateWatch::arm(const QDateTime &wall)
{
    // The next midnight in local time: a day of 23 or 25 hours counts as it
    // is. A zone whose clocks skip midnight has no such instant that day:
    // the look each PollMs sees the date change.
    const QDateTime midnight(wall.date().addDays(1), QTime(0, 0));
    const qint64 toMidnight = midnight.isValid() ? wall.msecsTo(midnight) : 0;
    m_timer.start(toMidnight > 0 ? int(qMin(toMidnight, qint64(PollMs))) : PollMs);
}
