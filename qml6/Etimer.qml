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
    // The next slide of a chain counts from the last slide's end: its
    // set-up time, and any lateness, come off its own time.
    property bool keepCadence: false
    // The page's own time, when nothing is late, from the last slide's end
    // to this start; -1 when this start is no next slide.
    property int setUpMs: 0

    signal triggered()

    function start() {
        console.log("Etimer start, interval=" + interval)
        timer.start()
    }

    // A correction: the slide stands at `position` with `left` ms to go.
    function seek(position, left) {
        console.log("Etimer seek, position=" + position + " left=" + left)
        timer.seek(position, left)
    }

    // How late the page is on the chain, `setUp` ms after the last slide's end.
    function lateBy(setUp) {
        return timer.lateBy(setUp)
    }

    // The slide's first frame is on the screen now (agoMs: it began to show
    // that long ago): its position counts from there.
    function slideDrawn(agoMs) {
        timer.slideDrawn(agoMs || 0)
    }

    function resetCadence() {
        timer.resetCadence()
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
        setUpMs: root.setUpMs
        onTimerFinishChanged: {
            console.log("Etimer triggered")
            root.triggered()
        }
    }
}
