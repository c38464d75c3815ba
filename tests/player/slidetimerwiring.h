#pragma once

#include "api_timer.h"
#include "slidesequencer.h"

#include <functional>

// The screen page's wiring of its slide timer to its sequencer, for tests
// that run the two without QML; `started` hears each start's length.
inline void wireSlideTimer(SlideSequencer &seq, API_TIMER &slideTimer, std::function<void(int)> started = {})
{
    QObject::connect(&seq, &SlideSequencer::slideTimerStart, &slideTimer,
                     [&slideTimer, started](int ms, int position, bool cadence, int setUp) {
                         if (started)
                             started(ms);
                         slideTimer.settimeInterval(ms);
                         slideTimer.setStartPosition(position);
                         slideTimer.setKeepCadence(cadence);
                         slideTimer.setSetUpMs(setUp);
                         slideTimer.start();
                     });
    QObject::connect(&seq, &SlideSequencer::slideTimerStop, &slideTimer, &API_TIMER::stop);
    QObject::connect(&seq, &SlideSequencer::slideTimerSeek, &slideTimer, &API_TIMER::seek);
    QObject::connect(&seq, &SlideSequencer::slideTimerResetCadence, &slideTimer, &API_TIMER::resetCadence);
    QObject::connect(&slideTimer, &API_TIMER::timerFinishChanged, &seq, &SlideSequencer::slideEnd);
}
