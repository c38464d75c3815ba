#pragma once

#include <QtGlobal>

#include <functional>

// The clock the screen's sequencing runs on: the monotonic time and
// single-shot timers. The box uses the machine's monotonic clock and Qt's
// timers; tests replace it with a clock they move by hand.
class SequencerClock
{
public:
    virtual ~SequencerClock() = default;
    // Monotonic milliseconds.
    virtual qint64 now() const = 0;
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
