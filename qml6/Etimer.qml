import QtQuick
import TimerInfo 1.1

// Slide timer of one screen: `triggered` once `interval` ms after start().
Rectangle {
    id: root
    width: 192
    height: 128
    color: "transparent"

    property int interval: 1
    property int elapseSlideTime: 0
    // The screen whose slide this is (1 to 4, 0 for none) and where the
    // slide is when start() is called, in ms.
    property int slideScreen: 0
    property int startPosition: 0
    // The next slide of a chain takes its set-up time off its own time.
    property bool keepCadence: false

    signal triggered()

    function start() {
        console.log("Etimer start, interval=" + interval)
        timer.start()
    }

    function stop() {
        console.log("Etimer stop")
        timer.stop()
    }

    API_TIMER {
        id: timer
        timeInterval: root.interval
        screen: root.slideScreen
        startPosition: root.startPosition
        keepCadence: root.keepCadence
        onTimerFinishChanged: {
            console.log("Etimer triggered")
            root.triggered()
        }
    }
}
