#pragma once

#include <QObject>
#include <QTimer>

class SequencerClock;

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
    // The screen (1 to 4) whose slide this timer times, 0 for none: its
    // position is published for the status and the LAN synchronisation.
    Q_PROPERTY(int screen READ screen WRITE setScreen NOTIFY screenChanged)
    // Where the slide is when the timer starts (ms): a slide taken up in
    // its middle, as after a synchronisation.
    Q_PROPERTY(int startPosition READ startPosition WRITE setStartPosition NOTIFY startPositionChanged)
    // The next slide of a chain counts from the last shot's due time, not
    // from when its start comes: whatever made it late (a busy GUI thread,
    // a late page timer) is taken off that slide, so lateness never adds up
    // from slide to slide and boxes in step stay in step.
    Q_PROPERTY(bool keepCadence READ keepCadence WRITE setKeepCadence NOTIFY keepCadenceChanged)
    // How long (ms) the page's own steps take, when nothing is late, from the
    // last shot to this start; -1: this start is no next slide of a chain
    // (it counts from itself and ends the chain).
    Q_PROPERTY(int setUpMs READ setUpMs WRITE setSetUpMs NOTIFY setUpMsChanged)

public:
    explicit API_TIMER(QObject *parent = nullptr);
    ~API_TIMER() override;

    // The clock the slide is timed on: the machine's monotonic clock unless
    // a test sets its own. Set before the first start.
    void setClock(SequencerClock *clock);

    bool ready() const { return true; }
    int timeInterval() const { return m_timeInterval; }
    bool timerFinish() const { return true; }
    int elapsedTimeValue() const;
    int screen() const { return m_screen; }
    int startPosition() const { return m_startPosition; }
    bool keepCadence() const { return m_keepCadence; }
    void setKeepCadence(bool value);
    int setUpMs() const { return m_setUpMs; }
    void setSetUpMs(int value);

    // Takes the slide to `positionMs` with `intervalMs` left from there, as a
    // correction from the LAN master asks: the time since the correction came
    // off the wire (when one is waiting) is counted in, and the slides after
    // this one count from its new end.
    Q_INVOKABLE void seek(int positionMs, int intervalMs);
    // The running slide's first frame is on the screen now: its position
    // counts from here (see SlideClock::drawn). The page calls it once per
    // slide, when the picture or the video's first frame is shown; a
    // cross-fade that starts `agoMs` along (a picture loaded late, its fade
    // caught up as on a box that was on time) began that long ago for the
    // viewer.
    Q_INVOKABLE void slideDrawn(int agoMs = 0);
    // How late (ms) the page is now on the chain: against the moment
    // `setUpMs` after the last shot's due time. 0 outside a chain (nothing
    // to be late on) and past the lateness a chain keeps.
    Q_INVOKABLE int lateBy(int setUpMs) const;
    // The next start counts from itself: the slides were stopped or changed
    // from outside, not by the last shot.
    Q_INVOKABLE void resetCadence() { m_lastDueMs = -1; }

    void settimeInterval(int value);
    void setScreen(int screen);
    void setStartPosition(int value);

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
    void screenChanged();
    void startPositionChanged();
    void keepCadenceChanged();
    void setUpMsChanged();

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    bool sampleWanted() const;
    void publish(qint64 atMs, int positionMs, bool running);
    void arm(qint64 now, int positionMs, int intervalMs);

    bool shotPending() const { return m_shot != 0; }
    void cancelShot();

    SequencerClock *m_clock;
    int m_shot = 0; // the slide's single shot on the clock, 0 none
    QTimer m_sampler;
    qint64 m_startedAt = 0; // on the clock, at the last arm
    int m_timeInterval = 0;
    int m_elapsedTimeValue = 0;
    bool m_running = false; // between start() and stop()
    bool m_shotFired = false; // the running slide has ended
    int m_screen = 0;
    int m_startPosition = 0;
    // Where the slide stood when the running shot was armed (a start or a
    // correction).
    int m_armedPosition = 0;
    bool m_keepCadence = false;
    int m_setUpMs = 0;
    qint64 m_dueMs = -1;     // when the running shot is due (on the clock)
    qint64 m_lastDueMs = -1; // when the last shot of the chain was due, -1 none
    bool m_keepDrawn = false; // the next publish goes on with the same slide (a seek)
};
