#include "lantimeline.h"

#include <algorithm>
#include <cmath>

namespace {
// Enough starts for a few loops of a long playlist; older ones say nothing
// of where the master stands now.
constexpr int kKeptStarts = 400;
// No slide is shown for less than this: a start of the same slide closer to
// the last one moves that one.
constexpr qint64 kSameShowingMs = 1000;
} // namespace

void LanTimeline::record(int playlist, int slide, qint64 startMs)
{
    while (!m_shown.isEmpty() && m_shown.constLast().startMs >= startMs)
        m_shown.removeLast();
    // The same slide again within a moment is the same showing, its start
    // better known (its first frame on the screen came later than its timer).
    if (!m_shown.isEmpty() && m_shown.constLast().playlist == playlist && m_shown.constLast().slide == slide
        && startMs - m_shown.constLast().startMs < kSameShowingMs)
        m_shown.removeLast();
    m_shown.append({playlist, slide, startMs});
    if (m_shown.size() > kKeptStarts)
        m_shown.remove(0, m_shown.size() - kKeptStarts);
}

bool LanTimeline::sameContent(int playlist, int slide) const
{
    if (playlist < 0 || slide < 0)
        return false;
    if (m_slidesPerPlaylist.isEmpty())
        return true;
    if (playlist >= m_slidesPerPlaylist.size())
        return false;
    const int slides = m_slidesPerPlaylist.at(playlist);
    return slides == 0 || slide < slides;
}

LanTimeline::Offset LanTimeline::offsetOf(int playlist, int slide, qint64 elapsedMs, qint64 readAtMs) const
{
    Offset result;
    if (!sameContent(playlist, slide)) {
        result.place = Place::Different;
        return result;
    }
    // The last time the master began that slide places the box; the loop as
    // it stands now is the span between the last two showings of that slide,
    // or else of the master's own slide (the box's may have been shown once
    // only so far, a loop ago).
    const qint64 last = lastStart(playlist, slide, -1);
    if (last < 0)
        return result;
    qint64 loop = -1;
    if (const qint64 before = lastStart(playlist, slide, last); before >= 0)
        loop = last - before;
    else if (const Shown &now = m_shown.constLast(); (now.playlist != playlist || now.slide != slide))
        if (const qint64 before = lastStart(now.playlist, now.slide, now.startMs); before >= 0)
            loop = now.startMs - before;
    result.place = Place::Placed;
    result.loopMs = loop;
    result.ms = nearest(last + elapsedMs - readAtMs, loop);
    return result;
}

qint64 LanTimeline::lastStart(int playlist, int slide, qint64 beforeMs) const
{
    for (qsizetype i = m_shown.size() - 1; i >= 0; --i) {
        const Shown &s = m_shown.at(i);
        if (s.playlist == playlist && s.slide == slide && (beforeMs < 0 || s.startMs < beforeMs))
            return s.startMs;
    }
    return -1;
}

qint64 LanTimeline::nearest(qint64 raw, qint64 loopMs)
{
    if (loopMs <= 0)
        return raw;
    qint64 r = raw % loopMs;
    if (r < 0)
        r += loopMs;
    return r > loopMs / 2 ? r - loopMs : r;
}

bool LanTimeline::onSameSlide(qint64 positionMs, qint64 leftMs, qint64 offsetMs, qint64 marginMs, qint64 lateMs)
{
    if (positionMs < marginMs || positionMs + offsetMs < marginMs)
        return false;
    const qint64 endMargin = marginMs + qMax<qint64>(0, lateMs);
    return leftMs < 0 || (leftMs >= endMargin && leftMs - offsetMs >= endMargin);
}

qint64 LanTimeline::loopLength() const
{
    if (m_shown.isEmpty())
        return -1;
    const Shown &now = m_shown.constLast();
    const qint64 before = lastStart(now.playlist, now.slide, now.startMs);
    return before < 0 ? -1 : now.startMs - before;
}

bool LanTimeline::slideAt(qint64 atMs, qint64 lastLengthMs, qint64 *positionMs, qint64 *leftMs) const
{
    if (m_shown.isEmpty())
        return false;
    const Shown &last = m_shown.constLast();
    if (lastLengthMs > 0 && atMs >= last.startMs + lastLengthMs) {
        const qint64 loop = loopLength();
        if (loop <= 0)
            return false;
        atMs -= ((atMs - last.startMs - lastLengthMs) / loop + 1) * loop;
    }
    for (qsizetype i = m_shown.size() - 1; i >= 0; --i) {
        const qint64 start = m_shown.at(i).startMs;
        if (start > atMs)
            continue;
        *positionMs = atMs - start;
        if (i + 1 < m_shown.size())
            *leftMs = m_shown.at(i + 1).startMs - atMs;
        else
            *leftMs = lastLengthMs > 0 ? start + lastLengthMs - atMs : -1;
        return true;
    }
    return false;
}

void LanOffsetEstimate::add(qint64 offsetMs, qint64 tripMs)
{
    m_samples.append({offsetMs, qMax<qint64>(0, tripMs)});
    const qsizetype n = m_samples.size();
    if (n >= 3) {
        // The last two against the ones before: both beyond what the doubt
        // and their own longer trips allow, on one side, and close to each
        // other, the box has moved.
        const QList<Sample> older = m_samples.first(n - 2);
        qint64 before = 0, doubt = 0;
        judge(older, &before, &doubt);
        qint64 shortest = older.constFirst().tripMs;
        for (const Sample &s : older)
            shortest = qMin(shortest, s.tripMs);
        const Sample &a = m_samples.at(n - 2);
        const Sample &b = m_samples.at(n - 1);
        const auto slack = [&](const Sample &s) { return doubt + qMax<qint64>(0, s.tripMs - shortest) / 2 + kToleranceMs; };
        const qint64 da = a.offsetMs - before;
        const qint64 db = b.offsetMs - before;
        if (qAbs(da) > slack(a) && qAbs(db) > slack(b) && (da > 0) == (db > 0)
            && qAbs(a.offsetMs - b.offsetMs) <= kToleranceMs + qAbs(a.tripMs - b.tripMs) / 2)
            m_samples.remove(0, n - 2);
    }
    if (m_samples.size() > kKept)
        m_samples.remove(0, m_samples.size() - kKept);
    judge(m_samples, &m_offset, &m_doubt);
}

void LanOffsetEstimate::judge(const QList<Sample> &samples, qint64 *offsetMs, qint64 *doubtMs)
{
    *offsetMs = 0;
    *doubtMs = 0;
    if (samples.isEmpty())
        return;
    // The shorter half of the round trips (the shortest of one or two).
    QList<Sample> trusted = samples;
    std::stable_sort(trusted.begin(), trusted.end(), [](const Sample &a, const Sample &b) { return a.tripMs < b.tripMs; });
    trusted.resize(qMax<qsizetype>(1, (trusted.size() + 1) / 2));
    QList<qint64> offsets;
    for (const Sample &s : std::as_const(trusted))
        offsets << s.offsetMs;
    std::sort(offsets.begin(), offsets.end());
    const qsizetype middle = offsets.size() / 2;
    *offsetMs = offsets.size() % 2 ? offsets.at(middle) : (offsets.at(middle - 1) + offsets.at(middle)) / 2;
    *doubtMs = qMax((offsets.constLast() - offsets.constFirst()) / 2,
                    (trusted.constLast().tripMs - trusted.constFirst().tripMs) / 2);
}
