#include "sequencerclock.h"

#include "slideclock.h"

#include <QHash>
#include <QTimer>

namespace {

class SystemClock : public SequencerClock
{
public:
    qint64 now() const override { return SlideClock::nowMs(); }

    int singleShot(int ms, std::function<void()> fn) override
    {
        const int id = ++m_next > 0 ? m_next : (m_next = 1);
        auto *timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, fn = std::move(fn)]() {
            m_timers.remove(id);
            timer->deleteLater();
            fn();
        });
        m_timers.insert(id, timer);
        timer->start(qMax(0, ms));
        return id;
    }

    void cancel(int id) override
    {
        if (QTimer *timer = m_timers.take(id)) {
            timer->stop();
            timer->deleteLater();
        }
    }

private:
    int m_next = 0;
    QHash<int, QTimer *> m_timers;
};

} // namespace

SequencerClock *SequencerClock::system()
{
    static SystemClock clock;
    return &clock;
}
