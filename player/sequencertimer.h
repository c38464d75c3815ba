#pragma once

#include <QObject>

class SequencerClock;

// A single-shot timer of the screen's sequencing on a SequencerClock, with
// the calls the page's timers answer (interval, running, start, restart,
// stop, triggered): the page arms it, the clock a test sets runs it.
class SequencerTimer : public QObject
{
    Q_OBJECT
    // A new interval restarts a running timer, as the page's timers did.
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    explicit SequencerTimer(int intervalMs, QObject *parent = nullptr);
    ~SequencerTimer() override;

    void setClock(SequencerClock *clock);

    int interval() const { return m_interval; }
    void setInterval(int ms);
    bool running() const { return m_shot != 0; }

    // Starts the timer; no effect while it runs.
    Q_INVOKABLE void start();
    Q_INVOKABLE void restart();
    Q_INVOKABLE void stop();

signals:
    void triggered();
    void intervalChanged();
    void runningChanged();

private:
    void arm();

    SequencerClock *m_clock;
    int m_interval;
    int m_shot = 0;
};
