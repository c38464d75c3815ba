import QtQuick
import ".."

// The pictures of one screen area: the slide image with its cross-fade, the
// banner of images, and the text image laid over the slide. Its items stack
// among the screen's other layers, so they are children of the screen itself.
Item {
    id: layer

    property bool activeBacheImage: false
    // A slide picture is on screen (kept over the change of loop).
    property bool pictureShown: false
    // The new picture's opacity and fade, applied once it is loaded: until
    // then the previous picture stays, so a slow load never fades to black.
    property real pendingOpacity: 1
    property int pendingFadeMs: 0
    property bool revealPending: false
    // When the slide's change should have started (Date.now()): its fade
    // counts from there, however late the picture comes to be shown.
    property double changeAt: 0
    readonly property url backdrop: "qrc:/images/NewBackground.jpg"

    // The slide's picture is loaded and on its way in (at once, or at the
    // start of its fade): what covered the area before may go now.
    signal pictureDrawn()

    property alias imageMain: imageMain
    property alias imageBack: imageBack
    property alias txtImage: txtImage

    // A fitted picture is decoded at the width it is drawn at, full HD at
    // most: decoding a smaller screen's picture at 1920 only costs memory
    // (twice over: the picture and its texture).
    function loadWidth() {
        const pixels = Math.ceil(imageMain.width * Screen.devicePixelRatio)
        return pixels > 0 ? Math.min(1920, pixels) : 1920
    }

    // Shows `source` at `target` opacity, cross-faded over `fadeMs` from the
    // previous picture when there is one. The fade starts once the picture
    // is loaded; a picture that cannot be loaded leaves the previous one up.
    // `lateMs`: how late the change comes on its slide clock; its fade is
    // that far along already, as on a box that was not late.
    function showImage(source, target, fadeMs, lateMs) {
        // A clear pending from a slide without image must not take this one.
        imageClearTimer.stop()
        clearHeld = false
        revealPending = false
        fadeInMain.stop()
        imageMain.opacity = 0
        imageMain.sourceSize.width = loadWidth()
        imageMain.source = ""
        // The picture behind holds this file's decoded picture when the same
        // file comes again: read it anew, the file may have been replaced.
        imageMain.cache = String(Qt.resolvedUrl(source)) !== String(imageBack.source)
        imageMain.source = source
        // A picture loaded ahead is in the cache now, held by imageMain:
        // the loader lets it go.
        imageNext.source = ""
        imageMain.visible = true
        pictureShown = true
        pendingOpacity = target
        pendingFadeMs = fadeMs
        changeAt = Date.now() - Math.max(0, lateMs || 0)
        revealPending = true
        if (imageMain.status !== Image.Loading)
            revealImage()
    }

    // Loads the next slide's picture while this slide runs, with the same
    // size and options as imageMain: when that slide comes, imageMain finds
    // it decoded and shows it at once, on every box of a group alike.
    function preload(source) {
        imageNext.sourceSize.width = loadWidth()
        imageNext.source = source
    }

    function revealImage() {
        if (!revealPending)
            return
        revealPending = false
        if (imageMain.status !== Image.Ready) {
            // A missing, empty or unreadable file: the slide keeps its time
            // and the last picture stays up. Before any picture was drawn,
            // the backdrop stands in for it rather than black.
            console.warn("slide picture not shown, the last picture stays: " + imageMain.source)
            imageMain.opacity = 0
            if (imageBack.opacity === 0 || String(imageBack.source) === "" || imageBack.status === Image.Error)
                showBackdrop()
            return
        }
        if (pendingFadeMs !== 0 && imageBack.opacity !== 0) {
            const ago = Date.now() - changeAt
            fadeInMain.to = pendingOpacity
            fadeInMain.duration = pendingFadeMs
            fadeInMain.begin(ago)
            fadeOutBack.duration = pendingFadeMs
            fadeOutBack.begin(ago)
        } else {
            takeBackPicture()
            imageMain.opacity = pendingOpacity
        }
        pictureDrawn()
    }

    function showBackdrop() {
        fadeOutBack.stop()
        imageBack.cache = true
        imageBack.sourceSize.width = loadWidth()
        imageBack.source = backdrop
        imageBack.opacity = 1
    }

    // The picture behind takes over the slide's: at the same size it shares
    // the decoded picture instead of decoding the file again. A slide picture
    // read anew (its file may have been replaced) is read anew behind too:
    // the copy behind would otherwise stay the old picture for good.
    function takeBackPicture() {
        if (!imageMain.cache || imageBack.cache !== imageMain.cache)
            imageBack.source = ""
        imageBack.cache = imageMain.cache
        imageBack.sourceSize = imageMain.sourceSize
        imageBack.source = imageMain.source
    }

    // The banner cycles through the given images with their delays; none: hidden.
    function setupBache(images, delays) {
        if (!activeBacheImage || images.length === 0) {
            bache.opacity = 0
            return
        }
        bache.opacity = 1
        // Called at every slide of the playlist: the same list goes on.
        bache.show(images, delays)
    }

    function showTxt(source) {
        txtImage.source = source
        txtImage.opacity = 1
    }

    function clearImages() {
        revealPending = false
        pictureShown = false
        imageMain.opacity = 0
        imageBack.opacity = 0
        imageMain.source = ""
        imageBack.source = ""
        imageNext.source = ""
    }

    // Before a slide is drawn. `hasImage`: the new slide has a picture;
    // `previousHasImage`: the slide before had one; `first`: the very first
    // slide of a loop.
    function leaveSlide(hasImage, previousHasImage, first, fadeMs) {
        txtImage.opacity = 0
        // At the loop end the last slide's picture stays until the first
        // one is drawn; only the very first start has nothing to keep. A
        // picture held for a video that never showed a frame of its slide
        // (a sound whose player had not told yet that it has no picture,
        // on a loaded box) is on screen too.
        // A video's picture that covered the last slide's picture stands in
        // for it: the new picture shows as after a video, not in a
        // cross-fade run under the video's frame and seen only at its end.
        const previousShown = (previousHasImage && !pictureCovered) || pictureKept || clearHeld
        pictureKept = false
        pictureCovered = false
        if (hasImage && (!first || pictureShown)) {
            if (previousShown && !activeBacheImage) {
                // The previous picture stays until the next one is loaded
                // (showImage starts the fade).
                fadeOutBack.stop()
                imageBack.opacity = 1
            }
            imageMain.visible = false
        } else if (hasImage) {
            clearImages()
        } else {
            imageClearTimer.restart()
        }
        clearHeld = false
        if (!activeBacheImage)
            bache.opacity = 0
    }

    // The slide's video turned out to be sound only: nothing covers the
    // area, so the last picture stays over the slide instead of going.
    function keepPicture() {
        imageClearTimer.stop()
        clearHeld = false
        pictureKept = true
    }

    // A video waits for its first frame: the picture due to go stays until
    // the video covers it (releasePicture), however late.
    property bool clearHeld: false
    function holdPicture() {
        if (!imageClearTimer.running)
            return
        imageClearTimer.stop()
        clearHeld = true
    }
    function releasePicture() {
        // A video's picture covers it: it is no longer the picture on
        // screen that the next slide's fades from.
        pictureKept = false
        pictureCovered = true
        if (!clearHeld)
            return
        clearHeld = false
        imageClearTimer.restart()
    }
    // The last picture stayed over a slide of sound only: the next slide
    // takes it as its previous picture.
    property bool pictureKept: false
    // A video's picture covered the slide's picture.
    property bool pictureCovered: false

    Timer {
        id: imageClearTimer
        interval: 2000
        onTriggered: layer.clearImages()
    }

    ClockFade {
        id: fadeInMain
        target: imageMain
        from: 0
    }

    ClockFade {
        id: fadeOutBack
        target: imageBack
        from: 1
        to: 0
        onFinished: layer.takeBackPicture()
    }

    // The stacking among the widgets (z 3 and 4) is kept by the fractions.
    Image {
        id: imageMain
        objectName: "imageMain"
        parent: layer.parent
        z: 3.1
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        autoTransform: true
        asynchronous: true
        source: "qrc:/images/NewBackground.jpg"
        opacity: 0
        onStatusChanged: if (status !== Image.Loading) layer.revealImage()
    }

    // Never drawn: it only keeps the next picture decoded.
    Image {
        id: imageNext
        objectName: "imageNext"
        parent: layer.parent
        anchors.fill: parent
        visible: false
        fillMode: Image.PreserveAspectFit
        autoTransform: true
        asynchronous: true
    }

    Image {
        id: imageBack
        objectName: "imageBack"
        parent: layer.parent
        z: 4
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        autoTransform: true
        asynchronous: true
        source: "qrc:/images/NewBackground.jpg"
        opacity: 0
    }

    BacheImage {
        id: bache
        objectName: "bache"
        parent: layer.parent
        z: 4.1
        anchors.fill: parent
        opacity: 0
    }

    Image {
        id: txtImage
        objectName: "txtImage"
        parent: layer.parent
        z: 4.7
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        autoTransform: true
        asynchronous: true
        opacity: 0
    }
}
