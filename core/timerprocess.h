#pragma once

#include <QObject>

class QTimer;

// One-shot time-out polled by the state machines: start() arms it, status()
// answers 1 once the duration has run out since the last start, -1 before
// (and before the first start). Expiry is delivered by the event loop of the
// owning thread.
class TimerProcess : public QObject
{
    Q_OBJECT

public:
    explicit TimerProcess(QObject *parent = nullptr);
    ~TimerProcess() override;

    // Restarts the wait from zero with `ms` milliseconds, clearing any expiry.
    void start(int ms);
    // 1 when expired, -1 otherwise; never changes the state.
    int status() const;

public slots:
    // Called by the timer: marks the wait as run out.
    void Valid();

private:
    QTimer *m_Timer;
    qint32 m_Expired = 0;
};
