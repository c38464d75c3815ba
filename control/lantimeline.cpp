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

bool LanOffRule::off(const QString &box, bool off)
{
    if (!off) {
        m_count.remove(box);
        return false;
    }
    return ++m_count[box] >= kCycles;
}

int LanOffRule::highest() const
{
    int most = 0;
    for (int c : m_count)
        most = std::max(most, c);
    return most;
}
