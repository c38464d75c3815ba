#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Slide timer of one screen: one shot after `timeInterval` ms, plus a 10 ms
// sampler of the time elapsed since `start`. The sampler runs only while
// something listens to its signal: an idle box showing one picture would
// otherwise wake a hundred times a second for nobody; a read of the value
// always gives the clock's reading.
class API_TIMER : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(int timeInterval READ timeInterval WRITE settimeInterval NOTIFY timeIntervalChanged)
    Q_PROPERTY(bool timerFinish READ timerFinish NOTIFY timerFinishChanged)
    Q_PROPERTY(int elapsedTimeValue READ elapsedTimeValue NOTIFY timerFinishElapsedChanged)

public:
    explicit API_TIMER(QObject *parent = nullptr);
    ~API_TIMER() override;

    bool ready() const { return true; }
    int timeInterval() const { return m_timeInterval; }
    bool timerFinish() const { return true; }
    int elapsedTimeValue() const;

    void settimeInterval(int value);

public slots:
    void start();
    void stop();
    void finishTimer();
    void timerFinishElapsed();

signals:
    void readyChanged();
    void timeIntervalChanged();
    void timerFinishChanged();
    void timerFinishElapsedChanged();
    void startChanged();
    void stopChanged();

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    bool sampleWanted() const;

    QTimer m_slideTimer;
    QTimer m_sampler;
    QElapsedTimer m_elapsed;
    int m_timeInterval = 0;
    int m_elapsedTimeValue = 0;
    bool m_running = false; // between start() and stop()
};
