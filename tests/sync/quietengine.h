#pragma once

// The supervision engine without its machine: every timer of the engine and
// of its children stops, so that a test steps the pieces it checks itself
// and no tick, probe or upload runs beside them.

#include <QObject>
#include <QTimer>

inline void stopEngineTimers(QObject &engine)
{
    const auto timers = engine.findChildren<QTimer *>();
    for (QTimer *timer : timers)
        timer->stop();
}
