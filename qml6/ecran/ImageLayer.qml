import QtQuick
import ".."
import PlayerInfo 1.0

// The pictures of one screen area: the slide image with its cross-fade, the
// banner of images, and the text image laid over the slide. Its items stack
// among the screen's other layers, so they are children of the screen itself.
Item {
    id: layer

    property bool activeBacheImage: false
    // What is drawn and kept: the decisions live in the picture state, the
    // items below only apply them.
    readonly property PictureState state: PictureState {
        onClearImages: layer.clearImages()
    }
    // A slide picture is on screen (kept over the change of loop).
    readonly property alias pictureShown: layer.state.pictureShown
    // Read and written by the video layer beside this one.
    property alias pictureCovered: layer.state.pictureCovered
    readonly property alias clearHeld: layer.state.clearHeld
    readonly property alias pictureKept: layer.state.pictureKept
    readonly property url backdrop: "qrc:/images/NewBackground.jpg"

    // The slide's picture is loaded and on its way in (at once, or at the
    // start of its fade): what covered the area before may go now.
    // agoMs: how long ago the picture began to show (a late fade starts part way).
    signal pictureDrawn(int agoMs)

    property alias imageMain: imageMain
    property alias imageBack: imageBack
    property alias txtImage: txtImage

    // A fitted picture is decoded at the size it is drawn at, full HD wide
    // at most: decoding a smaller screen's picture at 1920 only costs memory
    // (twice over: the picture and its texture), and a portrait picture
    // fits the area's height.
    function loadSize() {
        const w = Math.ceil(imageMain.width * Screen.devicePixelRatio)
        const h = Math.ceil(imageMain.height * Screen.devicePixelRatio)
        if (w <= 0 || h <= 0)
            return Qt.size(1920, 0)
        const width = Math.min(1920, w)
        return Qt.size(width, Math.max(1, Math.round(h * width / w)))
    }

    // Shows `source` at `target` opacity, cross-faded over `fadeMs` from the
    // previous picture when there is one. The fade starts once the picture
    // is loaded; a picture that cannot be loaded leaves the previous one up.
    // `lateMs`: how late the change comes on its slide clock; its fade is
    // that far along already, as on a box that was not late.
    function showImage(source, target, fadeMs, lateMs) {
        // The last picture's load, if still under way, reveals nothing now.
        state.cancelReveal()
        fadeInMain.stop()
        imageMain.opacity = 0
        imageMain.sourceSize = loadSize()
        imageMain.source = ""
        // The picture behind holds this file's decoded picture when the same
        // file comes again: read it anew, the file may have been replaced.
        imageMain.cache = String(Qt.resolvedUrl(source)) !== String(imageBack.source)
        imageMain.source = source
        if (imageMain.status === Image.Loading && imageMain.kind !== PictureProbe.Animated
                && decoder.pending(source, imageMain.sourceSize))
            console.warn("slide picture not decoded at its slide's start, the last picture stays until it is: "
                         + source)
        // A picture loaded ahead is in the cache now, held by imageMain:
        // the loader lets it go.
        imageNext.source = ""
        imageMain.visible = true
        state.show(target, fadeMs, lateMs || 0)
        if (imageMain.status !== Image.Loading)
            revealImage()
    }

    // Loads the next slide's picture while this slide runs, with the same
    // size and options as imageMain: when that slide comes, imageMain finds
    // it decoded and shows it at once, on every box of a group alike.
    function preload(source) {
        imageNext.sourceSize = loadSize()
        imageNext.source = source
    }

    function revealImage() {
        if (!state.revealPending)
            return
        const ready = imageMain.status === Image.Ready
        const plan = state.reveal(ready, imageBack.opacity,
                                  String(imageBack.source) !== "" && imageBack.status !== Image.Error,
                                  String(imageBack.source) === String(imageMain.source))
        if (plan.action === "failed") {
            console.warn("slide picture not shown, the last picture stays: " + imageMain.source)
            imageMain.opacity = 0
            if (plan.backdrop)
                showBackdrop()
            return
        }
        if (plan.action === "fade") {
            fadeInMain.to = plan.to
            fadeInMain.duration = plan.fadeMs
            fadeInMain.begin(plan.ago)
            fadeOutBack.from = plan.backFrom
            fadeOutBack.duration = plan.fadeMs
            fadeOutBack.begin(plan.ago)
        } else {
            // Drawn once: the copy behind is kept for the next fade, not shown.
            fadeOutBack.stop()
            takeBackPicture()
            imageBack.opacity = 0
            imageMain.opacity = plan.to
        }
        pictureDrawn(plan.action === "fade" ? plan.ago : 0)
    }

    function showBackdrop() {
        fadeOutBack.stop()
        imageBack.cache = true
        imageBack.sourceSize = loadSize()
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

    // The banner cycles through the screen's pictures; none: hidden. `list`
    // is the sequencer's answer: the pictures cross over only when they
    // changed, the banner goes on with the same list otherwise.
    function setupBache(list) {
        if (!activeBacheImage || !list || list.count === 0) {
            bache.opacity = 0
            return
        }
        bache.opacity = 1
        if (list.changed)
            bache.show(list.images, list.delays)
        else
            bache.goOn()
    }

    // The text image laid over the slide, decoded as the slide's picture is.
    function showTxt(source) {
        txtImage.sourceSize = loadSize()
        txtImage.source = decoder.imageSource(source)
        txtImage.opacity = 1
    }

    function clearImages() {
        state.cleared()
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
        // A fade cut short by a short slide: the picture behind becomes the
        // one that was fading in, as it is seen now.
        if (hasImage && fadeOutBack.running) {
            fadeOutBack.stop()
            fadeInMain.stop()
            takeBackPicture()
        }
        const plan = state.leave(hasImage, previousHasImage, first, activeBacheImage)
        if (plan.keepBack) {
            // An animation behind goes on from the frame it was seen at.
            imageBack.followFrame(imageMain)
            imageBack.opacity = plan.backOpacity
        }
        if (plan.hideMain)
            imageMain.visible = false
        if (plan.clear)
            clearImages()
        if (!activeBacheImage)
            bache.opacity = 0
    }

    function keepPicture() { state.keepPicture() }
    function holdPicture() { state.holdPicture() }
    function releasePicture() { state.releasePicture() }

    PictureDecoder {
        id: decoder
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
    SlidePicture {
        id: imageMain
        objectName: "imageMain"
        parent: layer.parent
        z: 3.1
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        autoTransform: true
        source: "qrc:/images/NewBackground.jpg"
        opacity: 0
        onStatusChanged: if (status !== Image.Loading) layer.revealImage()
    }

    // Never drawn: it only keeps the next picture decoded.
    SlidePicture {
        id: imageNext
        objectName: "imageNext"
        parent: layer.parent
        anchors.fill: parent
        visible: false
        preloadOnly: true
        fillMode: Image.PreserveAspectFit
        autoTransform: true
    }

    SlidePicture {
        id: imageBack
        objectName: "imageBack"
        parent: layer.parent
        z: 4
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        autoTransform: true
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
