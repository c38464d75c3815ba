#pragma once

#include <QFile>
#include <QThread>

// Shared helpers of the test executables.
namespace TestSupport {

// The machine's one-minute load average (a huge value when unreadable).
inline double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    bool ok = false;
    const double load = file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble(&ok) : 0.0;
    return ok ? load : 1e9;
}

// A load over half the machine's cores: figures of time that only a quiet
// machine can hold are printed, not judged, on a busy one.
inline bool machineBusy()
{
    return loadAverage() >= QThread::idealThreadCount() / 2.0;
}

} // namespace TestSupport
