/*
 * Runs a restartable one-shot timer on an exchangeable clock. m_shot identifies the pending shot
 * and is 0 when none is pending.
 */
#include "sequencertimer.h"

#include "sequencerclock.h"

SequencerTimer::SequencerTimer(int intervalMs, QObject *parent)
    : QObject(parent)
    , m_clock(SequencerClock::system())
    , m_interval(qMax(0, intervalMs))
{
}

SequencerTimer::~SequencerTimer()
{
    // The pending callback captures `this` and must not outlive it.
    if (m_shot != 0)
        m_clock->cancel(m_shot);
}

void SequencerTimer::setClock(SequencerClock *clock)
{
    const bool wasRunning = running();
    // The shot belongs to the old clock, so it is cancelled there before the switch; the new clock
    // then waits the full interval again.
    if (wasRunning)
        m_clock->cancel(m_shot);
    m_shot = 0;
    m_clock = clock ? clock : SequencerClock::system();
    if (wasRunning)
        arm();
}

void SequencerTimer::setInterval(int ms)
{
    ms = qMax(0, ms);
    if (ms == m_interval)
        return;
    m_interval = ms;
    emit intervalChanged();
    if (running()) {
        m_clock->cancel(m_shot);
        arm();
    }
}

void SequencerTimer::arm()
{
    m_shot = m_clock->singleShot(m_interval, [this]() {
        // Cleared before the signals, so a slot may call start() from either of them.
        m_shot = 0;
        emit runningChanged();
        emit triggered();
    });
}

void SequencerTimer::start()
{
    if (running())
        return;
    arm();
    emit runningChanged();
}

void SequencerTimer::restart()
{
    if (running()) {
        m_clock->cancel(m_shot);
        // No runningChanged here: the timer was running and still is.
        arm();
        return;
    }
    start();
}

void SequencerTimer::stop()
{
    if (!running())
        return;
    m_clock->cancel(m_shot);
    m_shot = 0;
    emit runningChanged();
}
