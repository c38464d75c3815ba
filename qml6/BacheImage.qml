import QtQuick
import "ecran"

// Image tarpaulin: the playlist's images one below the other, scrolled one
// image at a time, each staying its slide's delay plus five seconds, back
// and forth, on a black ground (beside a picture of other proportions).
//
// Only three pictures are items, whatever the length of the list: the one
// shown, the one coming (decoded while the shown one stands) and the one
// leaving (while it scrolls out). A step costs the same for 3 or 20,000
// pictures. A picture that cannot be decoded is stepped over: the shown
// one stays for its time. One still being decoded when its time comes is
// waited for, the shown one staying meanwhile.
Rectangle {
    id: bache

    color: "black"

    property var images: []
    property var delays: []
    // The picture whose time runs (the one shown, or one stepped over).
    property int current: 0
    property int direction: 1
    // Each picture is decoded at the size it is drawn at.
    readonly property size pictureSize: Qt.size(Math.max(1, Math.ceil(width * Screen.devicePixelRatio)),
                                                Math.max(1, Math.ceil(height * Screen.devicePixelRatio)))

    // The first picture of a new list is still loading: its time has not
    // started yet.
    property bool awaitingFirst: false
    // The step is due and the coming picture is still being decoded.
    property bool awaitingNext: false
    // A new list's first picture is being decoded in the coming item while
    // the last list's picture stays on show.
    property bool replacing: false

    // The three items by role; the list index each one shows.
    property Item shownItem: first
    property Item comingItem: second
    property Item leavingItem: third
    property int shownIndex: -1
    property int comingIndex: -1
    property int comingDirection: 1

    clip: true

    // Hidden, it has nothing to scroll.
    onOpacityChanged: if (opacity === 0) { tick.stop(); awaitingNext = false }

    // The first picture's second counts from when it is drawn: a machine
    // slow to decode it (a full-HD picture on a busy box) scrolled past it
    // before it ever showed, and the column came back to it minutes later.
    // A new list's first picture is decoded beside the one on show, which
    // stays until it is drawn.
    function startTimer() {
        scroll.stop()
        tick.stop()
        awaitingNext = false
        current = 0
        direction = 1
        settle()
        replacing = shownItem.status === Image.Ready && String(shownItem.source) !== "" && images.length > 0
        for (const item of [first, second, third]) {
            if (replacing && item === shownItem)
                continue
            item.source = ""
            item.y = shownItem.y
            item.opacity = 1
        }
        if (replacing) {
            comingItem.opacity = 0
            comingItem.source = images[0]
        } else {
            shownIndex = images.length > 0 ? 0 : -1
            shownItem.source = images.length > 0 ? images[0] : ""
            prepareComing()
        }
        awaitingFirst = true
        firstPictureCheck()
    }

    function firstPictureCheck() {
        if (!awaitingFirst || opacity === 0)
            return
        const incoming = replacing ? comingItem : shownItem
        if (incoming.status === Image.Loading)
            return
        awaitingFirst = false
        if (incoming.status !== Image.Ready && images.length > 0)
            console.warn("tarpaulin picture not shown: " + images[0])
        if (replacing) {
            replacing = false
            // The old list's picture stays when the new first one cannot
            // be drawn: it is then no picture of the list.
            shownIndex = -1
            incoming.opacity = 1
            if (incoming.status === Image.Ready) {
                const old = shownItem
                shownItem = incoming
                shownIndex = 0
                comingItem = leavingItem
                leavingItem = old
                old.source = ""
            }
            prepareComing()
        }
        tick.interval = 1000
        tick.restart()
    }

    function pictureStatusChanged(item) {
        if (item === shownItem || (replacing && item === comingItem))
            firstPictureCheck()
        else if (item === comingItem && awaitingNext && item.status !== Image.Loading)
            step()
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
        else if (!tick.running && !awaitingNext)
            tick.restart()
    }

    function delayMs(i) {
        const seconds = parseFloat(i < delays.length ? delays[i] : "5")
        // Within what the timer's 32-bit milliseconds hold.
        return Math.min(2147000000, Math.max(0, (isNaN(seconds) ? 5 : seconds) * 1000)) + 5000
    }

    // The coming item takes the picture after `current` in the scrolling
    // direction, placed where it lies in the column: below the shown one
    // when it comes later in the list, above when earlier.
    function prepareComing() {
        if (images.length < 2) {
            comingIndex = -1
            comingItem.source = ""
            return
        }
        let d = direction
        let next = current + d
        if (next < 0 || next >= images.length) {
            d = -d
            next = current + d
        }
        comingIndex = next
        comingDirection = d
        comingItem.y = shownItem.y + (next > shownIndex ? 1 : -1) * height
        comingItem.source = next === shownIndex ? "" : images[next]
    }

    function step() {
        if (images.length < 2 || comingIndex < 0)
            return
        const again = comingIndex === shownIndex
        if (!again && comingItem.status === Image.Loading) {
            if (!awaitingNext)
                console.warn("tarpaulin picture not decoded in time, the last picture stays until it is: "
                             + images[comingIndex])
            awaitingNext = true
            return
        }
        awaitingNext = false
        current = comingIndex
        direction = comingDirection
        tick.interval = delayMs(current)
        tick.restart()
        if (again) {
            // Back to the picture on show after one stepped over: it stays.
            prepareComing()
            return
        }
        if (comingItem.status !== Image.Ready) {
            console.warn("tarpaulin picture not shown, the last picture stays: " + images[current])
            prepareComing()
            return
        }
        scroll.stop()
        settle()
        const distance = comingItem.y - shownItem.y
        partway.to = -(shownItem.y + 0.7 * distance)
        rest.to = -comingItem.y
        const leaving = shownItem
        shownItem = comingItem
        shownIndex = current
        comingItem = leavingItem
        leavingItem = leaving
        scroll.start()
        prepareComing()
    }

    // Once still, the shown item stands at 0 again: the items' places stay
    // small however long the tarpaulin runs.
    function settle() {
        const offset = shownItem.y
        for (const item of [first, second, third])
            item.y -= offset
        strip.y = -shownItem.y
    }

    Timer {
        id: tick
        objectName: "bacheTimer"
        onTriggered: bache.step()
    }

    SequentialAnimation {
        id: scroll
        NumberAnimation { id: partway; target: strip; property: "y"; duration: 500 }
        NumberAnimation { id: rest; target: strip; property: "y"; duration: 1000 }
        ScriptAction { script: bache.settle() }
    }

    component StripPicture: SlidePicture {
        id: stripPicture
        width: bache.width
        height: bache.height
        fillMode: Image.PreserveAspectFit
        // Phone photos stand as their EXIF orientation says.
        autoTransform: true
        sourceSize: bache.pictureSize
        // The one leaving plays on while it scrolls out.
        playing: bache.opacity > 0
                 && (stripPicture === bache.shownItem || (scroll.running && stripPicture === bache.leavingItem))
        onStatusChanged: bache.pictureStatusChanged(stripPicture)
    }

    Item {
        id: strip
        objectName: "bacheColumn"
        width: bache.width
        StripPicture { id: first }
        StripPicture { id: second }
        StripPicture { id: third }
    }
}
