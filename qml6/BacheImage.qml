import QtQuick
import "ecran"

// Image tarpaulin: a column of the playlist's images that scrolls one image at
// a time, each staying its slide's delay plus five seconds, back and forth.
Item {
    id: bache

    property var images: []
    property var delays: []
    property int current: 0
    property int direction: 1
    // Each picture is decoded at the size it is drawn at, and only the one
    // on screen and its two neighbours are held: a long list costs no more
    // than three pictures.
    readonly property size pictureSize: Qt.size(Math.max(1, Math.ceil(width * Screen.devicePixelRatio)),
                                                Math.max(1, Math.ceil(height * Screen.devicePixelRatio)))

    // The first picture of a new list is still loading: its time has not
    // started yet.
    property bool awaitingFirst: false

    clip: true

    // Hidden, it has nothing to scroll.
    onOpacityChanged: if (opacity === 0) tick.stop()

    // The first picture's second counts from when it is drawn: a machine
    // slow to decode it (a full-HD picture on a busy box) scrolled past it
    // before it ever showed, and the column came back to it minutes later.
    function startTimer() {
        current = 0
        direction = 1
        column.y = 0
        scroll.stop()
        tick.stop()
        tick.interval = 1000
        awaitingFirst = true
        firstPictureCheck()
    }

    function firstPictureCheck() {
        if (!awaitingFirst || opacity === 0)
            return
        const picture = pictures.itemAt(current)
        if (picture && picture.status === Image.Loading)
            return
        awaitingFirst = false
        tick.restart()
    }

    function sameList(a, b) {
        if (!a || !b || a.length !== b.length)
            return false
        for (let i = 0; i < a.length; ++i)
            if (String(a[i]) !== String(b[i]))
                return false
        return true
    }

    // Shows the list: the same list as before goes on where it stands (the
    // playlist's slides call this one after another), a new one starts over.
    function show(newImages, newDelays) {
        delays = newDelays
        if (sameList(images, newImages)) {
            goOn()
            return
        }
        images = newImages
        startTimer()
    }

    // The same list goes on where it stands.
    function goOn() {
        if (awaitingFirst)
            firstPictureCheck()
        else if (!tick.running)
            tick.restart()
    }

    function delayMs(i) {
        const seconds = parseFloat(i < delays.length ? delays[i] : "5")
        // Within what the timer's 32-bit milliseconds hold.
        return Math.min(2147000000, Math.max(0, (isNaN(seconds) ? 5 : seconds) * 1000)) + 5000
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
        objectName: "bacheTimer"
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
        objectName: "bacheColumn"
        width: bache.width
        Repeater {
            id: pictures
            model: bache.images
            // An animated picture plays here as on a slide.
            SlidePicture {
                required property var modelData
                required property int index
                width: bache.width
                height: bache.height
                fillMode: Image.PreserveAspectFit
                // Phone photos stand as their EXIF orientation says.
                autoTransform: true
                sourceSize: bache.pictureSize
                // The one leaving and the one coming stay while they scroll;
                // only what is in sight plays.
                source: Math.abs(index - bache.current) <= 1 ? modelData : ""
                playing: bache.opacity > 0 && (index === bache.current || scroll.running)
                onStatusChanged: if (index === bache.current) bache.firstPictureCheck()
            }
        }
    }
}
