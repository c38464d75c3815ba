import QtQuick
import PlayerInfo 1.0

// One picture of a slide, with the properties of an Image: an animated
// file (GIF, WebP) plays its frames with their timing and loops as the file
// says, decoded off the GUI thread at the size it is drawn; a still is
// decoded off the GUI thread too (PictureDecoder). Both come in the
// screen's colours (sRGB) whatever profile the file carries. Which of the
// two a file is
// comes from the probe (off the GUI thread too, once per file); until then
// the picture is Loading, as a still being decoded would be.
Item {
    id: picture

    property url source
    property bool cache: true
    property size sourceSize
    property int fillMode: Image.PreserveAspectFit
    property bool autoTransform: true
    // Only keeps the next picture decoded, never drawn: an animation, read
    // when it is shown, is not loaded for it.
    property bool preloadOnly: false
    // An animation out of sight (a tarpaulin's next picture) waits on its
    // frame and reads no further one.
    property bool playing: true

    // -1 while the probe decides, else a PictureProbe verdict.
    property int kind: 0
    readonly property bool animated: kind === PictureProbe.Animated
    readonly property int status: kind === PictureProbe.Unknown ? Image.Loading
                                  : animated ? moving.status : still.status
    implicitWidth: animated ? moving.implicitWidth : still.implicitWidth
    implicitHeight: animated ? moving.implicitHeight : still.implicitHeight
    readonly property real paintedWidth: animated ? moving.paintedWidth : still.paintedWidth
    readonly property real paintedHeight: animated ? moving.paintedHeight : still.paintedHeight

    // The animation item, for followFrame of another picture.
    readonly property Item animation: moving

    // The frame the animation stands at, so that a copy of the same file
    // (the picture behind) can take over without a jump.
    function followFrame(other) {
        if (animated && other && other.animated && String(other.source) === String(source))
            moving.follow(other.animation)
    }
    function currentFrameOf() { return animated ? moving.currentFrame : 0 }

    // The child that will draw takes the source before `kind` changes, so
    // the status goes from Loading straight to the new picture's own.
    function load() {
        const verdict = String(source) === "" ? PictureProbe.Still : probe.verdict(source)
        if (verdict === PictureProbe.Animated) {
            moving.source = preloadOnly ? "" : source
            kind = verdict
            still.source = ""
        } else if (verdict === PictureProbe.Still) {
            still.source = decoder.imageSource(source)
            kind = verdict
            moving.source = ""
        } else {
            kind = verdict
            still.source = ""
            moving.source = ""
        }
    }

    onSourceChanged: load()
    Component.onCompleted: load()

    // Stills are decoded by the program's own decoder: at the size they are
    // drawn, in the screen's colours, and found decoded when loaded ahead.
    PictureDecoder {
        id: decoder
    }

    PictureProbe {
        id: probe
        onDecided: (decidedSource) => {
            if (picture.kind === PictureProbe.Unknown && String(decidedSource) === String(picture.source))
                picture.load()
        }
    }

    Image {
        id: still
        anchors.fill: parent
        fillMode: picture.fillMode
        autoTransform: picture.autoTransform
        asynchronous: true
        cache: picture.cache
        sourceSize: picture.sourceSize
    }

    AnimatedPicture {
        id: moving
        anchors.fill: parent
        fillMode: picture.fillMode
        autoTransform: picture.autoTransform
        sourceSize: picture.sourceSize
        // Not drawn, it needs no frames.
        paused: picture.opacity === 0 || !picture.visible || !picture.playing
    }
}
