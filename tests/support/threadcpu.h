#pragma once

// The CPU time a thread of another process has run, from the scheduler's own
// account (/proc/<pid>/task/<tid>/schedstat, in ns). The load of the machine
// stretches how long a program takes to answer, not how long its thread runs:
// a GUI thread held by its own work shows that work here, a thread that only
// waited for a core does not.

#include <QFile>
#include <QString>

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

} // namespace TestSupport
