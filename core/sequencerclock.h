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
};
