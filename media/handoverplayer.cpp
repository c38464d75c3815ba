// The box's clock for the video hand-over: the monotonic clock and QTimer.
#include "handoverplayer.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {

class SteadyTimer : public HandoverTimer
{
public:
    explicit SteadyTimer(std::function<void()> fire)
    {
        m_timer.setSingleShot(true);
        // A coarse timer may be off by 5 %, which is 50 ms on a wait of 1000 ms.
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [fire = std::move(fire)] { fire(); });
    }
    // A delay already past, say -5, becomes 0 and fires on the next pass of the event loop; a
    // running timer starts over.
    void start(int ms) override { m_timer.start(qMax(0, ms)); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

class SteadyClock : public HandoverClock
{
public:
    // now() counts from this moment, so readings of two clocks do not compare.
    SteadyClock() { m_clock.start(); }
    qint64 now() const override { return m_clock.elapsed(); }
    std::unique_ptr<HandoverTimer> createTimer(std::function<void()> fire) override
    {
        return std::make_unique<SteadyTimer>(std::move(fire));
    }

private:
    QElapsedTimer m_clock;
};

} // namespace

std::unique_ptr<HandoverClock> makeSteadyHandoverClock()
{
    return std::make_unique<SteadyClock>();
}
