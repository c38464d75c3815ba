#include "api_timer.h"

#include "sequencerclock.h"
#include "slideclock.h"

#include <QDebug>
#include <QMetaMethod>

namespace {
constexpr int SamplerIntervalMs = 10;
// A start later than this behind its due time, or so late that less than
// a quarter of its slide would be left, is no next slide of a chain (a
// pause, a held slide) or not worth a slide hardly shown: it counts from
// itself, and the LAN master's correction sets it right.
constexpr qint64 CadenceLateMaxMs = 5000;
// Page timers fire a little early at times (a coarse 500 ms one by up to
// 25 ms); a start much earlier than the chain says belongs to another
// chain (a jump during the set-up) and counts from itself.
constexpr qint64 CadenceEarlyMaxMs = 100;
// A correction noted longer ago than this is not the one being applied.
constexpr qint64 CorrectionMaxAgeMs = 2000;
}

API_TIMER::API_TIMER(QObject *parent)
    : QObject(parent)
    // Slides are timed to the millisecond against the other screens: the
    // machine's clock shoots with precise timers (a coarse one may fire up
    // to 5 % early).
    , m_clock(SequencerClock::system())
{
    m_sampler.setParent(this);
    m_sampler.setObjectName(QStringLiteral("sampler"));
    m_sampler.setInterval(SamplerIntervalMs);
    connect(&m_sampler, SIGNAL(timeout()), this, SLOT(timerFinishElapsed()));
}

API_TIMER::~API_TIMER()
{
    cancelShot();
    SlideClock::clear(m_screen, this);
}

void API_TIMER::setClock(SequencerClock *clock)
{
    cancelShot();
    m_clock = clock ? clock : SequencerClock::system();
}

void API_TIMER::cancelShot()
{
    if (m_shot != 0)
        m_clock->cancel(m_shot);
    m_shot = 0;
}

void API_TIMER::setScreen(int screen)
{
    if (screen == m_screen)
        return;
    SlideClock::clear(m_screen, this);
    m_screen = screen;
    emit screenChanged();
}

void API_TIMER::setStartPosition(int value)
{
    value = qMax(0, value);
    if (value == m_startPosition)
        return;
    // Taken by the next start(), as the interval.
    m_startPosition = value;
    emit startPositionChanged();
}

void API_TIMER::setKeepCadence(bool value)
{
    if (value == m_keepCadence)
        return;
    m_keepCadence = value;
    emit keepCadenceChanged();
}

void API_TIMER::setSetUpMs(int value)
{
    value = qMax(-1, value);
    if (value == m_setUpMs)
        return;
    m_setUpMs = value;
    emit setUpMsChanged();
}

void API_TIMER::publish(qint64 atMs, int positionMs, bool running)
{
    if (m_screen > 0)
        SlideClock::set(m_screen, atMs, positionMs, running, this, running ? m_dueMs : -1, m_keepDrawn);
    m_keepDrawn = false;
}

void API_TIMER::settimeInterval(int value)
{
    // A zero or negative duration keeps the previous one.
    if (value <= 0)
        return;
    qDebug().noquote() << QStringLiteral("settimeInterval-->%1ms").arg(value);
    // Taken by the next start(): QTimer::setInterval would restart a shot
    // under way, and the slide being shown keeps its own duration.
    m_timeInterval = value;
    emit timeIntervalChanged();
}

void API_TIMER::start()
{
    qDebug() << "StartTimer";
    // The clock is read before the shot is armed: the published position
    // and the end of the slide count from the same instant.
    const qint64 now = m_clock->now();
    qint64 late = 0;
    if (m_keepCadence && m_setUpMs >= 0 && m_lastDueMs >= 0) {
        // Where the chain says this start should be: a timer of the page
        // that fired early gives its time back, one that fired late (or a
        // held GUI thread) has its lateness taken off this slide.
        const qint64 behind = now - (m_lastDueMs + m_setUpMs);
        if (behind >= -qMin<qint64>(m_setUpMs, CadenceEarlyMaxMs) && behind <= CadenceLateMaxMs
            && behind <= m_timeInterval - m_timeInterval / 4)
            late = behind;
        else
            m_lastDueMs = -1;
    } else {
        // Not a chain: the next slides count from this one's end.
        m_lastDueMs = -1;
    }
    arm(now, m_startPosition + int(late), int(qMax<qint64>(1, m_timeInterval - late)));
    if (m_screen > 0)
        qDebug().noquote() << QStringLiteral("Slide clock %1: start at %2, %3 ms in, due at %4 (chain: %5)")
                                  .arg(m_screen)
                                  .arg(now)
                                  .arg(m_startPosition + late)
                                  .arg(m_dueMs)
                                  .arg(m_lastDueMs >= 0 ? QString::number(m_lastDueMs) + QLatin1Char('+') + QString::number(m_setUpMs)
                                                        : QStringLiteral("none"));
}

void API_TIMER::seek(int positionMs, int intervalMs)
{
    qDebug().noquote() << QStringLiteral("SeekTimer %1ms, %2ms left").arg(positionMs).arg(intervalMs);
    const qint64 now = m_clock->now();
    // The master aimed its position at the frame's arrival: the time taken
    // here since then has gone by on the slide too.
    const qint64 handling = qMax<qint64>(0, SlideClock::takeCorrection(now, CorrectionMaxAgeMs));
    if (handling > 0)
        qDebug().noquote() << QStringLiteral("SeekTimer: correction applied %1 ms after its arrival").arg(handling);
    m_lastDueMs = -1;
    // The position asked counts from the slide's first frame on the screen,
    // the timer from its own start.
    // The page's start position stays its own: it is for the next start,
    // and the page writes it again only when it changes.
    const int lag = SlideClock::drawnLag(m_screen);
    const int from = qMax(0, positionMs) + lag;
    m_keepDrawn = true;
    // What is left of this slide only: the next slides keep the length the
    // page armed, which it does not set again while it stays the same.
    const int left = intervalMs > 0 ? intervalMs - lag : m_timeInterval - from;
    arm(now, from + int(handling), int(qMax<qint64>(1, left - handling)));
    if (m_screen > 0)
        qDebug().noquote() << QStringLiteral("Slide clock %1: seek at %2, due at %3").arg(m_screen).arg(now).arg(m_dueMs);
}

void API_TIMER::slideDrawn(int agoMs)
{
    if (m_running && !m_shotFired && m_screen > 0)
        SlideClock::drawn(m_screen, SlideClock::nowMs() - qMax(0, agoMs));
}

int API_TIMER::lateBy(int setUpMs) const
{
    // Only for the change the last shot made: nothing armed since.
    if (m_lastDueMs < 0 || !m_shotFired)
        return 0;
    const qint64 behind = m_clock->now() - (m_lastDueMs + qMax(0, setUpMs));
    return behind > 0 && behind <= CadenceLateMaxMs ? int(behind) : 0;
}

void API_TIMER::arm(qint64 now, int positionMs, int intervalMs)
{
    m_dueMs = now + intervalMs;
    m_shotFired = false;
    publish(now, qMax(0, positionMs), true);
    cancelShot();
    m_shot = m_clock->singleShot(intervalMs, [this]() {
        m_shot = 0;
        finishTimer();
    });
    m_startedAt = now;
    m_armedPosition = qMax(0, positionMs);
    m_running = true;
    m_elapsedTimeValue = 0;
    if (sampleWanted())
        m_sampler.start(SamplerIntervalMs);
}

void API_TIMER::stop()
{
    qDebug() << "StopTimer";
    // Stopped before its end: whatever starts next starts afresh.
    if (shotPending())
        m_lastDueMs = -1;
    cancelShot();
    if (m_running) {
        const qint64 now = m_clock->now();
        m_elapsedTimeValue = int(now - m_startedAt);
        // A slide held before its end stays where it is; after its end the
        // screen stays between two slides.
        if (!m_shotFired)
            publish(now, m_armedPosition + m_elapsedTimeValue, false);
    }
    m_running = false;
    m_sampler.stop();
}

int API_TIMER::elapsedTimeValue() const
{
    return m_running ? int(m_clock->now() - m_startedAt) : m_elapsedTimeValue;
}

bool API_TIMER::sampleWanted() const
{
    static const QMetaMethod sample = QMetaMethod::fromSignal(&API_TIMER::timerFinishElapsedChanged);
    return isSignalConnected(sample);
}

void API_TIMER::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&API_TIMER::timerFinishElapsedChanged) && m_running
        && !m_sampler.isActive())
        m_sampler.start(SamplerIntervalMs);
}

void API_TIMER::disconnectNotify(const QMetaMethod &signal)
{
    // An invalid method: a disconnect of everything at once.
    if ((!signal.isValid() || signal == QMetaMethod::fromSignal(&API_TIMER::timerFinishElapsedChanged))
        && !sampleWanted())
        m_sampler.stop();
}

void API_TIMER::finishTimer()
{
    m_lastDueMs = m_dueMs;
    // The slide is over: until the next one is armed the screen is between
    // two slides, and the status (which already names the next slide) must
    // not read the old slide's time running on past its end.
    m_shotFired = true;
    publish(m_dueMs, 0, false);
    if (m_screen > 0)
        qDebug().noquote() << QStringLiteral("Slide clock %1: shot at %2, due at %3").arg(m_screen).arg(m_clock->now()).arg(m_dueMs);
    emit timerFinishChanged();
}

void API_TIMER::timerFinishElapsed()
{
    // A listener that went away with its object says nothing: the next tick
    // finds no one and the sampler sleeps again.
    if (!sampleWanted()) {
        m_sampler.stop();
        return;
    }
    m_elapsedTimeValue = int(m_clock->now() - m_startedAt);
    emit timerFinishElapsedChanged();
}
