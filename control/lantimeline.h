#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>

// The master's own screen as a timeline: which slide began when, on the
// monotonic clock. Every box of the LAN plays the same content, so a box's
// status (its playlist, its slide, how long it has shown it) is a point of
// that timeline, and its offset is one number: where it stands minus where
// the master stands, in ms, taken modulo the loop's length to the nearest.
// Slide lengths, loop ends, interruptions, videos and reloads need no rule
// of their own: the timeline holds what the master showed.
class LanTimeline
{
public:
    // What a status says of a box.
    enum class Place {
        Placed,    // its offset is known
        Unplaced,  // a slide of the content the master has not shown lately
        Different, // a playlist or slide this box does not have
    };

    struct Offset
    {
        Place place = Place::Unplaced;
        qint64 ms = 0;      // positive when the box is ahead
        qint64 loopMs = -1; // the loop length it was taken modulo, -1 none
    };

    // A slide of the master began at `startMs`. A start at or before the last
    // one recorded replaces it, and so does one of the same slide less than a
    // second after it (its first frame told later than its timer's start).
    void record(int playlist, int slide, qint64 startMs);
    void clear() { m_shown.clear(); }
    int size() const { return int(m_shown.size()); }

    // The number of slides of each playlist the master plays; empty: not
    // known, every index is taken as the same content.
    void setContent(const QList<int> &slidesPerPlaylist) { m_slidesPerPlaylist = slidesPerPlaylist; }
    bool sameContent(int playlist, int slide) const;

    // The offset of a box that was `elapsedMs` into `slide` of `playlist` at
    // `readAtMs` (the master's clock: the middle of the status round trip).
    Offset offsetOf(int playlist, int slide, qint64 elapsedMs, qint64 readAtMs) const;

    // When a box read the position it answered, on the master's clock. A
    // box reads its position as it writes its answer: whatever it waited
    // before (a busy screen thread) came before the reading, not around it,
    // so the middle of the round trip would place a slow box ahead of where
    // it is by half its wait, and a correction aimed half a round trip ahead
    // would leave it behind by as much, two errors that cancel in the
    // master's eyes. What comes after the reading is the way back (a
    // fraction of a millisecond on a LAN) and the master's own wait before
    // it read the answer, `ownWaitMs` (half the master's round trip to its
    // own server in the same cycle).
    static qint64 readAt(qint64 askedMs, qint64 answeredMs, qint64 ownWaitMs)
    {
        const qint64 trip = qMax<qint64>(0, answeredMs - askedMs);
        return askedMs + trip - qBound<qint64>(0, ownWaitMs, trip);
    }
    // How long after a frame leaves the master the box acts on it: the part
    // of the round trip that was not the master's own wait (the box's wait
    // before it read the request, and the way there and back).
    static qint64 leadOf(qint64 askedMs, qint64 answeredMs, qint64 ownWaitMs)
    {
        return readAt(askedMs, answeredMs, ownWaitMs) - askedMs;
    }

    // `raw` brought into (-loop/2, loop/2]; unchanged without a loop length.
    static qint64 nearest(qint64 raw, qint64 loopMs);

    // Whether a box `offsetMs` off the master, on the master's slide, is
    // still on it, away from both its ends by `marginMs`, when the master
    // is `positionMs` into it with `leftMs` left (-1: not known). A box that
    // may act up to `lateMs` after that moment must still be on it then.
    static bool onSameSlide(qint64 positionMs, qint64 leftMs, qint64 offsetMs, qint64 marginMs,
                            qint64 lateMs = 0);

private:
    // When the master last began that slide (before `beforeMs` when it is
    // not negative), -1 never.
    qint64 lastStart(int playlist, int slide, qint64 beforeMs) const;

    struct Shown
    {
        int playlist;
        int slide;
        qint64 startMs;
    };
    QList<Shown> m_shown; // oldest first
    QList<int> m_slidesPerPlaylist;
};

// Two cycles in a row: a box more than the tolerance off in two cycles in a
// row is due for a correction. A cycle that could not place a box (no reply,
// between two slides, a round trip too long to tell) neither confirms nor
// clears what the last one found.
class LanOffRule
{
public:
    static constexpr qint64 kToleranceMs = 40;
    static constexpr int kCycles = 2;

    // Takes the cycle's verdict on `box`: true when it is now due.
    bool off(const QString &box, bool off);
    void corrected(const QString &box) { m_count.remove(box); }
    void clear() { m_count.clear(); }
    int count(const QString &box) const { return m_count.value(box); }
    int highest() const;

private:
    QHash<QString, int> m_count;
};
