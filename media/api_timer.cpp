#include "api_timer.h"

#include <QDebug>

namespace {
constexpr int SamplerIntervalMs = 10;
}

API_TIMER::API_TIMER(QObject *parent)
    : QObject(parent)
{
    m_slideTimer.setSingleShot(true);
    // Slides are timed to the millisecond against the other screens; a
    // coarse timer may fire up to 5 % early.
    m_slideTimer.setTimerType(Qt::PreciseTimer);
    m_sampler.setInterval(SamplerIntervalMs);
    connect(&m_slideTimer, SIGNAL(timeout()), this, SLOT(finishTimer()));
    connect(&m_sampler, SIGNAL(timeout()), this, SLOT(timerFinishElapsed()));
}

API_TIMER::~API_TIMER() = default;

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
    m_slideTimer.start(m_timeInterval);
    m_elapsed.restart();
    m_sampler.start(SamplerIntervalMs);
}

void API_TIMER::stop()
{
    qDebug() << "StopTimer";
    m_slideTimer.stop();
    m_sampler.stop();
}

void API_TIMER::finishTimer()
{
    emit timerFinishChanged();
}

void API_TIMER::timerFinishElapsed()
{
    m_elapsedTimeValue = int(m_elapsed.elapsed());
    emit timerFinishElapsedChanged();
}
