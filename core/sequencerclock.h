#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <functional>

// The program's clock: the monotonic time, the local wall-clock time and
// single-shot timers. The screens' sequencing and the playlist engine read
// time only here. The box uses the machine's clocks and Qt's timers; tests
// replace it with a clock they move by hand.
class SequencerClock
{
public:
    virtual ~SequencerClock() = default;
    // Monotonic milliseconds.
    virtual qint64 now() const = 0;
    // The local wall-clock time: the hour of day and dates, never durations
    // (the box sets its wall clock from the server).
    virtual QDateTime wallNow() const = 0;
    // Calls `fn` once, `ms` from now, unless cancelled; returns its id (> 0).
    virtual int singleShot(int ms, std::function<void()> fn) = 0;
    virtual void cancel(int id) = 0;

    // The machine's clock, shared by every sequencer of the program.
    static SequencerClock *system();
    // Tests put a clock of their own in its place for the objects made
    // after the call (nullptr: the machine's again).
    static void setSystemForTests(SequencerClock *clock);
};

// A single-shot timer on a SequencerClock for classes that keep several:
// started again it counts anew, and it cancels itself when it goes.
class ClockTimer
{
public:
    ClockTimer(SequencerClock *clock, std::function<void()> fire);
    ~ClockTimer();
    ClockTimer(const ClockTimer &) = delete;
    ClockTimer &operator=(const ClockTimer &) = delete;

    // Runs `fire` `ms` from now (a running timer starts over).
    void start(int ms);
    void stop();
    bool isActive() const { return m_shot != 0; }

private:
    SequencerClock *m_clock;
    std::function<void()> m_fire;
    int m_shot = 0;
};

// Elapsed monotonic time on a SequencerClock, as QElapsedTimer counts it.
class ClockElapsed
{
public:
    explicit ClockElapsed(SequencerClock *clock = nullptr)
        : m_clock(clock ? clock : SequencerClock::system())
    {
    }
    void start() { m_start = m_clock->now(); }
    void invalidate() { m_start = -1; }
    bool isValid() const { return m_start >= 0; }
    // Milliseconds since start(); -1 when not started.
    qint64 elapsed() const { return isValid() ? m_clock->now() - m_start : -1; }

private:
    SequencerClock *m_clock;
    qint64 m_start = -1;
};
