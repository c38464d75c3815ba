import QtQuick

// A fade of one property by the machine's clock: each frame sets the value
// that the time since the fade's start gives, and the start may lie a little
// in the past (the change it belongs to came late). The scene graph's own
// animations count from their first frame, and by frames: two boxes that
// began the same cross-fade together ended it tens of milliseconds apart on
// a loaded machine, and a change drawn late stayed late by all of it.
FrameAnimation {
    id: fade

    property QtObject target: null
    property string propertyName: "opacity"
    property real from: 0
    property real to: 1
    property int duration: 250
    // When the fade began, on `now`.
    property double startedAt: 0
    // The clock read at the last step: a clock set back meanwhile (the
    // box's time is set at its start) moves the start back with it, so the
    // fade neither stands still for the time set back nor starts over.
    property double lastNow: 0
    property var now: function () { return Date.now() }

    // The fade reached its end (not sent when it is stopped before).
    signal finished()

    // Starts the fade as if it had begun `agoMs` ago.
    function begin(agoMs) {
        lastNow = now()
        startedAt = lastNow - Math.max(0, agoMs || 0)
        if (!step() && !running)
            start()
    }

    // Sets the value for now; true once the fade is over.
    function step() {
        if (!target) {
            stop()
            return true
        }
        const at = now()
        if (at < lastNow)
            startedAt -= lastNow - at
        lastNow = at
        const progress = duration > 0 ? Math.min(1, Math.max(0, (at - startedAt) / duration)) : 1
        target[propertyName] = from + (to - from) * progress
        if (progress < 1)
            return false
        if (running)
            stop()
        finished()
        return true
    }

    onTriggered: step()
}
