#pragma once

#include <QtGlobal>

// Where the slide of each screen is now. The slide timers of the player page
// write it when they start or stop; the maintenance status and the LAN
// synchronisation read it when they build their frames, so that they send
// the live position of the slide rather than the one it started with.
// GUI thread writers; readers on any thread see a whole record.
namespace SlideClock {

constexpr int kScreens = 4;

// The monotonic clock of the whole machine, in milliseconds.
qint64 nowMs();

// Screen `screen` (1 to kScreens) shows a slide that was at `positionMs` at
// `atMs` (nowMs()); `running` says whether it goes on from there. `owner`
// is the timer that writes; `dueMs` (nowMs()) is when the slide ends, -1
// when not known.
// `keepDrawn`: the same slide goes on from another position (a seek), so
// what `drawn` said of it still holds.
void set(int screen, qint64 atMs, int positionMs, bool running, const void *owner = nullptr, qint64 dueMs = -1,
         bool keepDrawn = false);

// The slide now running on screen `screen` was drawn (its first frame on
// the screen) at `atMs` (nowMs()). The page calls it once per slide, when
// the slide's picture or video frame is first shown; from then on the
// positions read and set here count from that frame, not from the slide
// timer's start, so that boxes whose pictures take unequal times to draw
// show their slides at the same moment. Without it they count from the
// timer's start. Told between two slides (the picture came before the
// timer), it is the next slide's, when that starts within 2 s; a time past
// the running slide's end is ignored.
void drawn(int screen, qint64 atMs);
// How long after its timer's start the running slide was drawn (ms, 0 when
// not reported, negative when the frame came first): a seek to a position
// counted from the frame adds it.
int drawnLag(int screen);
// Forgets the screen when `owner` wrote it last: its slide timer is gone.
void clear(int screen, const void *owner = nullptr);

// The position (ms) of the screen's slide at `atMs`, counted from its first
// frame (see `drawn`), -1 when no slide timer has reported; never past the
// slide's end when that is known.
int positionAt(int screen, qint64 atMs);
inline int position(int screen)
{
    return positionAt(screen, nowMs());
}

// The moment (nowMs()) the running slide of the screen counts from (its
// first frame when reported), one value for the whole slide; -1 while
// stopped or when no timer reported.
qint64 startedAt(int screen);

// How long the slide timer of the screen has stood still at `atMs`, in ms;
// -1 while it runs or when no timer has reported. A timer stops between two
// slides, and while a slide is held.
int stillForAt(int screen, qint64 atMs);
inline int stillFor(int screen)
{
    return stillForAt(screen, nowMs());
}

// What is left of the running slide of the screen at `atMs`, in ms; -1 when
// not known (no slide timer, a stopped one, or no end given).
int remainingAt(int screen, qint64 atMs);
inline int remaining(int screen)
{
    return remainingAt(screen, nowMs());
}

// A time correction for the slides was taken off the wire at `atMs`
// (nowMs()). The slide timer that applies it takes the note (once, and only
// while it is recent) so that the time the box spent handling the frame is
// counted in the position it sets.
void noteCorrection(qint64 atMs);
inline void noteCorrection()
{
    noteCorrection(nowMs());
}
// How long ago (ms) at `atMs` the last correction arrived, and forgets it;
// -1 when none is waiting or the one waiting is older than `maxAgeMs`.
qint64 takeCorrection(qint64 atMs, qint64 maxAgeMs);

} // namespace SlideClock
