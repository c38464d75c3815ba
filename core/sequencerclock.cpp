/*
 * Supplies the machine's clock, built on SlideClock and QTimer, and ClockTimer, which keeps at
 * most one pending shot on a clock. Ids start at 1, so ClockTimer can use 0 for "nothing pending".
 */
#include "sequencerclock.h"

#include "slideclock.h"

#include <QHash>
#include <QTimer>

#include <utility>

namespace {

class SystemClock : public SequencerClock
{
public:
    qint64 now() const override { return SlideClock::nowMs(); }
    QDateTime wallNow() const override { return QDateTime::currentDateTime(); }

    int singleShot(int ms, std::function<void()> fn) override
    {
        const int id = ++m_next > 0 ? m_next : (m_next = 1);
        auto *timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, fn = std::move(fn)]() {
            // The id goes first, so a cancel from within fn finds nothing. The timer is still
            // emitting its signal here, so it is deleted later, not at once.
            m_timers.remove(id);
            timer->deleteLater();
            fn();
        });
        m_timers.insert(id, timer);
        timer->start(qMax(0, ms));
        return id;
    }

    void cancel(int id) override
    {
        // An id that has fired or was never given out yields null and is ignored.
        if (QTimer *timer = m_timers.take(id)) {
            timer->stop();
            timer->deleteLater();
        }
    }

private:
    int m_next = 0;
    QHash<int, QTimer *> m_timers;
};

SequencerClock *g_testClock = nullptr;

} // namespace

SequencerClock *SequencerClock::system()
{
    static SystemClock clock;
    return g_testClock ? g_testClock : &clock;
}

void SequencerClock::setSystemForTests(SequencerClock *clock)
{
    g_testClock = clock;
}

ClockTimer::ClockTimer(SequencerClock *clock, std::function<void()> fire)
    : m_clock(clock ? clock : SequencerClock::system())
    , m_fire(std::move(fire))
{
}

ClockTimer::~ClockTimer()
{
    stop();
}

void ClockTimer::start(int ms)
{
    stop();
    // The shot captures this, which is why the destructor must cancel it.
    m_shot = m_clock->singleShot(ms, [this]() {
        // Cleared before the call, so that fire sees the timer as inactive and may start it again.
        m_shot = 0;
        // A copy: what it runs may destroy this timer's owner.
        const std::function<void()> fire = m_fire;
        fire();
    });
}

void ClockTimer::stop()
{
    if (m_shot != 0)
        m_clock->cancel(std::exchange(m_shot, 0));
}
