#include "timerprocess.h"

#include <QTimer>

TimerProcess::TimerProcess(QObject *parent)
    : QObject(parent), m_Timer(new QTimer(this))
{
    // A precise timer never reports the wait as over before its duration;
    // QTimer measures on the monotonic clock, so clock changes do not matter.
    m_Timer->setTimerType(Qt::PreciseTimer);
    connect(m_Timer, &QTimer::timeout, this, &TimerProcess::Valid);
}

TimerProcess::~TimerProcess() = default;

void TimerProcess::start(int ms)
{
    m_Timer->stop();
    // A negative interval would never fire and leave the waiting machine stuck.
    m_Timer->setInterval(ms < 0 ? 0 : ms);
    m_Timer->start();
    m_Expired = 0;
}

int TimerProcess::status() const
{
    return m_Expired != 0 ? 1 : -1;
}

void TimerProcess::Valid()
{
    m_Timer->stop();
    m_Expired = 1;
}
