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

    // When a box read the position it answered, on the master's clock: the
    // middle of the round trip, once the master's own wait before it read the
    // answer (`ownWaitMs`, half its round trip to its own server in the same
    // cycle) is taken off its end. A steady slow link then places a box as a
    // fast one does; what the way there and the way back differ by is the
    // doubt, and the shortest round trips, where they differ least, are the
    // ones trusted (LanOffsetEstimate).
    static qint64 readAt(qint64 askedMs, qint64 answeredMs, qint64 ownWaitMs)
    {
        return askedMs + tripOf(askedMs, answeredMs, ownWaitMs) / 2;
    }
    // The round trip of a status, the master's own wait taken off.
    static qint64 tripOf(qint64 askedMs, qint64 answeredMs, qint64 ownWaitMs)
    {
        const qint64 trip = qMax<qint64>(0, answeredMs - askedMs);
        return trip - qBound<qint64>(0, ownWaitMs, trip);
    }
    // How long after a frame leaves the master the box acts on it: the way
    // there, half the round trip.
    static qint64 leadOf(qint64 askedMs, qint64 answeredMs, qint64 ownWaitMs)
    {
        return readAt(askedMs, answeredMs, ownWaitMs) - askedMs;
    }

    // The span between the last two showings of the master's last slide,
    // -1 not known.
    qint64 loopLength() const;
    // Where the master's screen stood at `atMs` (a time of the past, or
    // beyond its last slide's end a loop ago): how far into its slide and
    // how much of it was left (-1 not known). The last slide lasts
    // `lastLengthMs` (-1 not known). False when the timeline does not tell.
    bool slideAt(qint64 atMs, qint64 lastLengthMs, qint64 *positionMs, qint64 *leftMs) const;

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

// Where a box stands against the master, from its last few statuses, as
// clocks are compared over a network: each status is one sample (its offset
// and its round trip); the samples of the shortest round trips are trusted,
// the offset is their median and its doubt their spread (of offsets and of
// round trips), not the length of the round trip. Jitter and a lost frame
// (a long round trip) neither make an offset nor hide one, and a steady slow
// link is judged as a fast one. Two samples in a row that agree with each
// other and not with the others show that the box moved: the older ones go.
class LanOffsetEstimate
{
public:
    static constexpr qint64 kToleranceMs = 40;
    // Samples kept, and needed before the box is judged.
    static constexpr int kKept = 8;
    static constexpr int kEnough = 3;

    struct Sample
    {
        qint64 offsetMs = 0;
        qint64 tripMs = 0;
    };

    void add(qint64 offsetMs, qint64 tripMs);
    void clear() { m_samples.clear(); }
    int count() const { return int(m_samples.size()); }
    bool known() const { return count() >= kEnough; }
    qint64 offset() const { return m_offset; }
    qint64 doubt() const { return m_doubt; }
    // Whether the box is off by more than `toleranceMs` whatever its doubt.
    bool clearlyOff(qint64 toleranceMs = kToleranceMs) const
    {
        return known() && qAbs(m_offset) - m_doubt > toleranceMs;
    }

    // The offset and doubt of `samples` (none: 0 and 0).
    static void judge(const QList<Sample> &samples, qint64 *offsetMs, qint64 *doubtMs);

private:
    QList<Sample> m_samples; // oldest first
    qint64 m_offset = 0;
    qint64 m_doubt = 0;
};
