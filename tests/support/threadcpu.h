#pragma once

// The CPU time a thread of another process has run, from the scheduler's own
// account (/proc/<pid>/task/<tid>/schedstat, in ns). The load of the machine
// stretches how long a program takes to answer, not how long its thread runs:
// a GUI thread held by its own work shows that work here, a thread that only
// waited for a core does not. HeldEventLoop does the same for the test's own
// event loop.

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <unistd.h>

namespace TestSupport {

// CPU time of thread `tid` of process `pid` (its main thread when `tid` is
// 0), in ns; -1 when unreadable (the thread or process is gone).
inline qint64 threadCpuNs(qint64 pid, qint64 tid = 0)
{
    QFile file(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(tid ? tid : pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const qint64 ns = file.readLine(64).split(' ').value(0).toLongLong(&ok);
    return ok ? ns : -1;
}

// What one thread ran between start() and ms(), in ms: the GUI thread's
// share of a request to the program, whatever else the machine runs.
class ThreadCpuSpan
{
public:
    // Watches the main thread of `pid`; 0 watches nothing (ms() is 0).
    void watch(qint64 pid) { m_pid = pid; }
    void start() { m_startNs = m_pid ? threadCpuNs(m_pid) : -1; }
    qint64 ms() const
    {
        if (m_startNs < 0)
            return 0;
        const qint64 now = threadCpuNs(m_pid);
        return now < m_startNs ? 0 : (now - m_startNs) / 1000000;
    }

private:
    qint64 m_pid = 0;
    qint64 m_startNs = -1;
};

// The scheduler's account of the calling thread, in ns: field 0 the CPU time
// it ran, field 1 how long it waited for a core while runnable (the run
// delay); -1 when unreadable.
inline qint64 ownThreadSchedNs(int field)
{
    QFile file(QStringLiteral("/proc/self/task/%1/schedstat").arg(::gettid()));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const qint64 ns = file.readLine(64).split(' ').value(field).toLongLong(&ok);
    return ok ? ns : -1;
}
inline qint64 ownThreadCpuNs() { return ownThreadSchedNs(0); }
inline qint64 ownThreadRunDelayNs() { return ownThreadSchedNs(1); }

// CPU time all threads of process `pid` have run, those that ended
// included, in ns (user and system time, to the kernel's clock tick); -1
// when the process is gone.
inline qint64 processCpuNs(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // Fields after the command's closing parenthesis: state is the first,
    // utime and stime the 12th and 13th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const qint64 ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
    return ticks * (1000000000LL / ::sysconf(_SC_CLK_TCK));
}

// The longest time the calling thread's event loop was held, whatever else
// the machine runs: a timer of this thread ticks every `intervalMs`, and
// each gap between two ticks counts less the time the thread only waited
// for a core. Work done on the thread and blocking waits both show; a busy
// machine does not.
class HeldEventLoop
{
public:
    explicit HeldEventLoop(int intervalMs = 5)
    {
        m_ticks.setTimerType(Qt::PreciseTimer);
        m_ticks.setInterval(intervalMs);
        QObject::connect(&m_ticks, &QTimer::timeout, &m_ticks, [this] { tick(); });
    }
    void start()
    {
        m_longestNs = 0;
        m_wall.start();
        m_lastWallNs = 0;
        m_lastDelayNs = ownThreadRunDelayNs();
        m_ticks.start();
    }
    void stop()
    {
        tick();
        m_ticks.stop();
    }
    qint64 longestMs() const { return m_longestNs / 1000000; }

private:
    void tick()
    {
        const qint64 wallNs = m_wall.nsecsElapsed();
        const qint64 delayNs = ownThreadRunDelayNs();
        const qint64 waited = m_lastDelayNs >= 0 && delayNs >= m_lastDelayNs ? delayNs - m_lastDelayNs : 0;
        m_longestNs = std::max(m_longestNs, wallNs - m_lastWallNs - waited);
        m_lastWallNs = wallNs;
        m_lastDelayNs = delayNs;
    }

    QTimer m_ticks;
    QElapsedTimer m_wall;
    qint64 m_lastWallNs = 0;
    qint64 m_lastDelayNs = -1;
    qint64 m_longestNs = 0;
};

} // namespace TestSupport
