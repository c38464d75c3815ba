/*
 * Keeps one record per screen of where its slide was at a known moment, and works out positions,
 * starts and remaining times from it on request. set writes the record when a slide timer starts
 * or stops; drawn adds the lag between that start and the first visible frame. One mutex guards
 * the records, the early frames and the pending correction.
 */
#include "slideclock.h"

#include <QMutex>

#include <chrono>
#include <limits>

namespace {

struct Record
{
    bool known = false;
    bool running = false;
    qint64 atMs = 0;
    int positionMs = 0;
    const void *owner = nullptr;
    qint64 dueMs = -1;
    int drawnLagMs = 0;
};

QMutex &lock()
{
    static QMutex mutex;
    return mutex;
}

// Indexed by screen - 1. The early-frame list below spells out one -1 per screen and must grow
// with kScreens: a missing entry would be 0, which counts as a time.
Record records[SlideClock::kScreens];
// A frame told before its slide's timer started (the picture came first),
// per screen; -1 none.
qint64 drawnEarly[SlideClock::kScreens] = {-1, -1, -1, -1};
// How long before its timer's start a slide's first frame may come.
constexpr qint64 kEarlyFrameMs = 2000;
qint64 correctionAtMs = -1;

bool valid(int screen)
{
    return screen >= 1 && screen <= SlideClock::kScreens;
}

} // namespace

namespace SlideClock {

qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void set(int screen, qint64 atMs, int positionMs, bool running, const void *owner, qint64 dueMs, bool keepDrawn)
{
    if (!valid(screen))
        return;
    QMutexLocker guard(&lock());
    Record &r = records[screen - 1];
    // A seek keeps the lag only if the same timer wrote the record; otherwise it belongs to
    // another slide.
    int lag = keepDrawn && r.owner == owner ? r.drawnLagMs : 0;
    qint64 &early = drawnEarly[screen - 1];
    if (running && !keepDrawn && early >= 0) {
        // The moment the slide stood at 0. With a start at 10000 and an early frame at 9700 the
        // lag is -300, so the position at 10000 is already 300.
        const qint64 start = atMs - qMax(0, positionMs);
        if (early <= start && start - early <= kEarlyFrameMs)
            lag = int(early - start);
        // Used up even when too old, so it cannot be credited to a later slide.
        early = -1;
    }
    r = Record{true, running, atMs, qMax(0, positionMs), owner, running ? dueMs : -1, lag};
}

void drawn(int screen, qint64 atMs)
{
    if (!valid(screen))
        return;
    QMutexLocker guard(&lock());
    Record &r = records[screen - 1];
    if (!r.known || !r.running) {
        // Between two slides: the frame is the next one's, which starts soon.
        drawnEarly[screen - 1] = atMs;
        return;
    }
    const qint64 start = r.atMs - r.positionMs;
    if (atMs < start || (r.dueMs >= 0 && atMs > r.dueMs))
        return;
    r.drawnLagMs = int(atMs - start);
}

int drawnLag(int screen)
{
    if (!valid(screen))
        return 0;
    QMutexLocker guard(&lock());
    const Record &r = records[screen - 1];
    return r.known && r.running ? r.drawnLagMs : 0;
}

void clear(int screen, const void *owner)
{
    if (!valid(screen))
        return;
    QMutexLocker guard(&lock());
    // A timer that goes away late must not wipe the record its successor has already written.
    if (records[screen - 1].owner == owner)
        records[screen - 1] = Record();
}

int positionAt(int screen, qint64 atMs)
{
    if (!valid(screen))
        return -1;
    QMutexLocker guard(&lock());
    const Record &r = records[screen - 1];
    if (!r.known)
        return -1;
    if (!r.running)
        return r.positionMs;
    // A slide does not run on past its end while its timer's shot is held
    // up (a busy thread): a status read then would place the box a slide
    // ahead of where it is.
    const qint64 until = r.dueMs >= 0 ? qMin(atMs, r.dueMs) : atMs;
    // Started at 10000 from position 0 and drawn at 10400, the slide is at 1600 at time 12000.
    // With its end due at 15000 it stops at 4600.
    const qint64 position = qint64(r.positionMs) + qMax<qint64>(0, until - r.atMs) - r.drawnLagMs;
    return int(qBound<qint64>(0, position, qint64(std::numeric_limits<int>::max())));
}

qint64 startedAt(int screen)
{
    if (!valid(screen))
        return -1;
    QMutexLocker guard(&lock());
    const Record &r = records[screen - 1];
    return r.known && r.running ? r.atMs - r.positionMs + r.drawnLagMs : -1;
}

int stillForAt(int screen, qint64 atMs)
{
    if (!valid(screen))
        return -1;
    QMutexLocker guard(&lock());
    const Record &r = records[screen - 1];
    if (!r.known || r.running)
        return -1;
    // While stopped, the record's time is the moment of the stop. The bounds keep an earlier atMs
    // from going negative and a long wait from overflowing int.
    return int(qBound<qint64>(0, atMs - r.atMs, qint64(std::numeric_limits<int>::max())));
}

int remainingAt(int screen, qint64 atMs)
{
    if (!valid(screen))
        return -1;
    QMutexLocker guard(&lock());
    const Record &r = records[screen - 1];
    if (!r.known || !r.running || r.dueMs < 0)
        return -1;
    return int(qBound<qint64>(0, r.dueMs - atMs, qint64(std::numeric_limits<int>::max())));
}

void noteCorrection(qint64 atMs)
{
    QMutexLocker guard(&lock());
    correctionAtMs = atMs;
}

qint64 takeCorrection(qint64 atMs, qint64 maxAgeMs)
{
    QMutexLocker guard(&lock());
    const qint64 at = correctionAtMs;
    // Cleared under the same lock as the read and before the age test, so one caller at most gets
    // a correction and a stale one is dropped.
    correctionAtMs = -1;
    if (at < 0 || atMs < at || atMs - at > maxAgeMs)
        return -1;
    return atMs - at;
}

} // namespace SlideClock
