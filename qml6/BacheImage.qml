import QtQuick

// Image tarpaulin: a column of the playlist's images that scrolls one image at
// a time, each staying its slide's delay plus five seconds, back and forth.
Item {
    id: bache

    property var images: []
    property var delays: []
    property int current: 0
    property int direction: 1

    clip: true

    // Hidden, it has nothing to scroll.
    onOpacityChanged: if (opacity === 0) tick.stop()

    function startTimer() {
        current = 0
        direction = 1
        column.y = 0
        scroll.stop()
        tick.interval = 1000
        tick.restart()
    }

    function delayMs(i) {
        const seconds = parseFloat(i < delays.length ? delays[i] : "5")
        return (isNaN(seconds) ? 5 : seconds) * 1000 + 5000
    }

    function step() {
        if (images.length < 2)
            return
        let next = current + direction
        if (next < 0 || next >= images.length) {
            direction = -direction
            next = current + direction
        }
        const h = bache.height
        partway.to = -(current + 0.7 * (next - current)) * h
        rest.to = -next * h
        current = next
        scroll.restart()
        tick.interval = delayMs(next)
    }

    Timer {
        id: tick
        repeat: true
        onTriggered: bache.step()
    }

    SequentialAnimation {
        id: scroll
        NumberAnimation { id: partway; target: column; property: "y"; duration: 500 }
        NumberAnimation { id: rest; target: column; property: "y"; duration: 1000 }
    }

    Column {
        id: column
        width: bache.width
        Repeater {
            model: bache.images
            Image {
                required property var modelData
                width: bache.width
                height: bache.height
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                source: modelData
            }
        }
    }
}
