import QtQuick
import QtMultimedia
import VLCPlayerHard 1.0
import VideoHandoverInfo 1.0
import "../omxPlayer"

// The video of one screen area: the items of every back end (external
// players, the embedded pair, the hardware player, Qt Multimedia) and the
// cover laid over the other layers while a video starts. Which player shows
// what and when is the hand-over's (VideoHandover); this layer shows what it
// decides. Its items stack among the screen's other layers, so they are
// children of the screen itself.
Item {
    // Not "layer": in the components below, an item's own `layer` group
    // property would hide that name.
    id: videoRoot

    // ---- inputs, bound by the screen ------------------------------------------
    property string systemProduct: ""
    property bool omxBoard: false
    property bool mpvBoard: false
    property bool androidBoard: false
    property bool qtBoard: false
    // The board's policy (core/boardpolicy), as the screen's sequencer reads it.
    property bool externalPair: false
    property bool coverAtLoad: true
    property bool stopsPlayerAtSlideEnd: false
    property int screenNumber: 0
    property int volume: 100
    property string orientation: ""
    property string largeurEcran: ""
    property string hauteurEcran: ""
    property int commandManuel: 1
    // The slide's video state (0: none, 2: playing) and display time, for the
    // replay of a video shorter than its slide.
    property int videoBoucle: 0
    property int slideTime: 0

    // ---- the hand-over's state, under the names the screen knows --------------
    property alias animVideo: handover.animVideo
    property alias videoInprogress: handover.videoInProgress
    property alias mpvplayerBackLoading: handover.backLoading
    property alias timeout: handover.timeout
    // Which mpv instance plays the current video: 1 (A) or 2 (B).
    readonly property alias mpvPlaying: handover.playing
    readonly property alias awaitingFrame: handover.awaitingFrame

    signal positionUpdated(int ms)
    signal durationUpdated()
    signal ended()
    // The embedded player or the external pair shows the slide's first
    // frame: the slide's time runs from here.
    signal started()
    signal failed(string url, string reason)
    // The player awaiting its first frame is still at work (opening its
    // file, probing its output on a loaded machine).
    signal loading()
    // The external players' position, for the screen's early fade of its visuals.
    signal externalPosition(int ms)
    signal externalStopped()

    function omx() { return omxLoader.item }
    function omxInit() { if (omx()) omx().init() }
    function mpv(which) { return which === 1 ? mpvLoaderA.item : mpvLoaderB.item }
    function mpvBox(which) { return which === 1 ? mpvLoaderA : mpvLoaderB }
    function hardware() { return hardwareLoader.item }
    function player() { return videoArea.item ? videoArea.item.player : null }

    // The player the next video goes to holds `url` loaded, its first
    // frame drawn.
    function holdsFrame(url) {
        if (externalPair)
            return omx() ? omx().holdsFrame(url) : false
        return handover.holdsFrame(url)
    }
    // No slide of the playlist has a video: the players go.
    function releasePlayers() { handover.releasePlayers() }

    // Stops whatever plays the video of this screen.
    function stop() {
        if (omxBoard) {
            omxInit()
        } else if (androidBoard) {
            if (videoInprogress && hardware()) {
                hardware().stop()
                videoInprogress = false
            }
        } else if (mpvBoard) {
            handover.stop()
        } else {
            if (player())
                player().stop()
        }
    }

    // Stops for new lists: the embedded pair keeps the video's frame up,
    // silent, until the next slide draws; the other back ends stop.
    function stopKeepingFrame() {
        if (mpvBoard)
            handover.stopKeepingFrame()
        else
            stop()
    }

    // Stops the players a new slide replaces before it starts its own.
    function halt() {
        if (omxBoard) {
            if (omx())
                omx().stop()
        } else if (qtBoard && player()) {
            player().stop()
        }
    }

    // Length of the playing file in ms, 0 while unknown.
    function durationMs() {
        if (omxBoard)
            return omx() ? omx().omx_duration : 0
        if (androidBoard)
            return hardware() ? hardware().duration : 0
        if (mpvBoard)
            return mpv(mpvPlaying) ? Math.round(mpv(mpvPlaying).duration * 1000) : 0
        return player() ? player().duration : 0
    }

    function positionMs() {
        if (omxBoard)
            return omx() ? omx().omx_position : 0
        if (androidBoard)
            return hardware() ? hardware().position : 0
        if (mpvBoard)
            return mpv(mpvPlaying) ? Math.round(mpv(mpvPlaying).position * 1000) : 0
        return player() ? player().position : 0
    }

    function seek(position) {
        if (omxBoard) {
            if (omx())
                omx().omx_seek = position
        } else if (androidBoard) {
            // the hardware player keeps its own position
        } else if (mpvBoard) {
            if (mpv(mpvPlaying))
                mpv(mpvPlaying).seek(position / 1000)
        } else {
            if (player())
                player().position = position
        }
    }

    // The slide's area goes dark unless the same video plays on.
    function resetArea(keepVideo) {
        if (!keepVideo)
            videoArea.opacity = 0
        if (videoArea.item)
            videoArea.item.background.opacity = 0
    }

    // A slide without video.
    function unload() {
        handover.unload()
        videoArea.opacity = 0
        videoCover.visible = false
        if (androidBoard && videoInprogress && hardware()) {
            hardware().stop()
            videoInprogress = false
        }
    }

    // Hands the slide's video to its back end. `info` carries, for the external
    // players, the slide index, its display time and the video and text lists
    // with the next slide blanked when it will not show.
    function load(url, info) {
        handover.load(url, info.image === true)
        if (omxBoard) {
            if (omx()) {
                omx().setIndice(info.index)
                omx().setTempsAffiche(info.delay)
                omx().omx_playlist = info.videos
                omx().omx_playlistText = info.texts
                omx().setSource(url)
                omx().omx_activeRadio = info.activeRadio
                omx().omx_slidePicture = info.image === true
            }
        } else if (androidBoard) {
            if (hardware())
                hardware().source = url
            animVideo = true
        } else if (!mpvBoard) {
            if (player())
                player().source = url
            animVideo = true
        }
        // The embedded players lay the cover with their first frame: until
        // then the last picture stays.
        if (coverAtLoad) {
            videoCover.visible = true
            videoCover.opacity = 1
        }
    }

    // Second stage of the start: the fade-in of the video, if any.
    function fadeIn(duration) {
        if (duration !== 0 && animVideo) {
            fadeInVideo.target = androidBoard ? hardwareLoader : videoArea
            fadeInVideo.duration = duration
            fadeInVideo.restart()
        }
    }

    // Nothing plays on a slide without video.
    function clear() {
        if (omxBoard && externalPair) {
            handover.leaveExternal()
        } else if (omxBoard) {
            omxInit()
        } else if (androidBoard) {
            // nothing plays
        } else {
            videoArea.opacity = 0
            if (mpvBoard)
                handover.clear()
            else if (player())
                player().stop()
        }
    }

    // `slideMs`: the slide's time from the first frame on (0 when the file's
    // length decides); `lateMs`: how late the start comes on the slide
    // clock (a player holding its first frame shows it with the start).
    function start(seekMs, slideMs, lateMs) {
        if (omxBoard) {
            if (omx()) {
                if (externalPair) {
                    omx().omx_seek = seekMs
                    handover.startExternal()
                }
                omx().omx_seek = 0
                omx().activeLoop = true
                omx().play()
            }
        } else if (androidBoard) {
            if (hardware()) {
                hardware().play()
                videoInprogress = true
                handover.armGeometry()
            }
        } else if (mpvBoard) {
            handover.start(slideMs, lateMs || 0)
        } else {
            videoArea.opacity = 1
            // The cover hides the other layers while the video starts; the video
            // output lies under it here, so it goes once the video shows.
            videoCover.visible = false
            if (player())
                player().play()
        }
    }

    // The current video cannot play: its player and the cover leave the
    // screen, so the slide's image (or the next slide) shows.
    function hideCurrent() {
        fadeInMpv.stop()
        fadeInVideo.stop()
        handover.hideCurrent()
    }

    function playerAtWork() { handover.atWork() }
    // The slide that follows has no video: the last one stays until its picture is drawn.
    function hidePlayers() { handover.hidePlayers() }
    function slidePictureDrawn() { handover.slidePictureDrawn() }
    // The next slide's video while this one has none: the idle player
    // loads it (`info` as for load).
    function preloadFirst(url, info) {
        handover.preloadFirst(mpvBoard ? url : "")
        if (url !== "" && externalPair && omx() && info) {
            omx().omx_activeRadio = info.activeRadio
            omx().preload(info.index, info.videos, info.texts)
        }
        if (url !== "" && androidBoard && hardware() && hardware().source !== url)
            hardware().source = url
    }
    function keepPlaying() { handover.keepPlaying() }
    function preload(url) { handover.preload(url) }

    // Drawn once it stands at the opacity it is shown at: a translucent
    // slide never reaches 1.
    function pictureDrawn(picture) {
        if (picture === null || !picture.visible || picture.status !== Image.Ready)
            return false
        const layer = videoRoot.pictureLayerItem
        const target = layer !== null && layer.state ? layer.state.shownOpacity : 1
        return picture.opacity > Math.min(0.98, target - 0.02)
    }
    // The image layer, a sibling of this one.
    function pictureLayer() {
        const items = videoRoot.parent ? videoRoot.parent.children : []
        for (let i = 0; i < items.length; ++i)
            if (typeof items[i].keepPicture === "function")
                return items[i]
        return null
    }
    // The image layer's slide picture, a sibling of the players.
    function slidePicture() {
        const items = videoRoot.parent ? videoRoot.parent.children : []
        for (let i = 0; i < items.length; ++i)
            if (items[i].objectName === "imageMain")
                return items[i]
        return null
    }
    readonly property Item slidePictureItem: slidePicture()
    readonly property Item pictureLayerItem: pictureLayer()

    // Slide end on the boards whose external player stops with its slide.
    function slideEnded() {
        if (stopsPlayerAtSlideEnd && omx())
            omx().stop()
    }

    VideoHandover {
        id: handover
        embedded: videoRoot.mpvBoard
        externalPair: videoRoot.externalPair
        playerA: mpvLoaderA.item ? mpvLoaderA.item.handoverPlayer : null
        playerB: mpvLoaderB.item ? mpvLoaderB.item.handoverPlayer : null
        pictureExists: videoRoot.slidePictureItem !== null
        pictureVisible: videoRoot.slidePictureItem !== null && videoRoot.slidePictureItem.visible
        pictureSet: videoRoot.slidePictureItem !== null && String(videoRoot.slidePictureItem.source) !== ""
        pictureDrawn: videoRoot.pictureDrawn(videoRoot.slidePictureItem)
        pictureClearHeld: videoRoot.pictureLayerItem !== null && videoRoot.pictureLayerItem.clearHeld === true

        onShowPlayer: function (which) {
            fadeInMpv.stop()
            videoRoot.mpvBox(which).opacity = fadeInMpv.from
        }
        onFadeInPlayer: function (which, lateMs) {
            fadeInMpv.target = videoRoot.mpvBox(which)
            fadeInMpv.begin(lateMs)
        }
        onHidePlayer: function (which) {
            // A hidden player is not faded back in.
            if (fadeInMpv.running && fadeInMpv.target === videoRoot.mpvBox(which))
                fadeInMpv.stop()
            videoRoot.mpvBox(which).opacity = 0
        }
        onCoverWanted: function (visible) {
            // A video fading in over the slide's picture has the cover come
            // under it once it stands at its level: the fade runs over the
            // picture, never over black. Over another video (or its frame
            // copy) the cover comes at once, as that goes now.
            const other = videoRoot.mpvBox(videoRoot.mpvPlaying === 1 ? 2 : 1)
            videoRoot.coverDue = visible && fadeInMpv.running && other.opacity === 0 && !frameHold.visible
            videoCover.visible = visible && !videoRoot.coverDue
            videoCover.opacity = 1
        }
        onKeepPicture: if (videoRoot.pictureLayerItem) videoRoot.pictureLayerItem.keepPicture()
        onReleasePicture: if (videoRoot.pictureLayerItem) videoRoot.pictureLayerItem.releasePicture()
        onHoldPicture: if (videoRoot.pictureLayerItem) videoRoot.pictureLayerItem.holdPicture()
        onUncoverPicture: if (videoRoot.pictureLayerItem) videoRoot.pictureLayerItem.pictureCovered = false
        onCaptureFrame: function (which) {
            fadeInMpv.stop()
            frameHold.sourceItem = videoRoot.mpvBox(which)
            frameHold.visible = true
            frameHold.scheduleUpdate()
        }
        onDropFrame: {
            frameHold.visible = false
            frameHold.sourceItem = null
        }
        // A player loaded ahead for the next slide stays.
        onReleaseExternal: if (videoRoot.omx()) videoRoot.omx().leave()
        onReplay: if (videoRoot.player()) videoRoot.player().play()
        onGeometryDue: {
            const player = videoRoot.hardware()
            if (!player)
                return
            const area = videoRoot.parent
            const ratio = Screen.devicePixelRatio
            const origin = area.mapToItem(null, 0, 0)
            player.videoX = Math.round(origin.x * ratio)
            player.videoY = Math.round(origin.y * ratio)
            player.videoWidth = Math.round(area.width * ratio)
            player.videoHeight = Math.round(area.height * ratio)
            player.updateContainerGeometry()
        }
        onStarted: videoRoot.started()
        onFailed: function (url, reason) { videoRoot.failed(url, reason) }
        onLoading: videoRoot.loading()
        onEnded: videoRoot.ended()
    }

    // The last video held over the next slide until its picture is drawn,
    // under the name the screen's tests look for.
    QtObject {
        objectName: "playerHold"
        readonly property bool running: handover.holding
    }

    NumberAnimation {
        id: fadeInVideo
        property: "opacity"
        from: 0
        to: 1
    }

    // The cover waits for the embedded video's fade-in to end.
    property bool coverDue: false

    ClockFade {
        id: fadeInMpv
        from: 0.5
        to: 1
        duration: 1000
        onFinished: {
            if (videoRoot.coverDue)
                videoCover.visible = true
            videoRoot.coverDue = false
        }
        // Stopped short of its end: the video it was for went.
        onRunningChanged: if (!running && target && target.opacity < to) videoRoot.coverDue = false
    }

    // Qt Multimedia video, only on the boards that play with it.
    Loader {
        id: videoArea
        parent: videoRoot.parent
        z: 2
        anchors.fill: parent
        opacity: 0
        active: videoRoot.qtBoard
        sourceComponent: Item {
            property alias player: mediaPlayer
            property alias background: videoBackground

            Image {
                id: videoBackground
                anchors.fill: parent
                fillMode: Image.PreserveAspectFit
                source: "qrc:/images/NewBackground.jpg"
                opacity: 0
            }

            VideoOutput {
                id: videoOutput
                anchors.fill: parent
                fillMode: VideoOutput.PreserveAspectFit
            }

            MediaPlayer {
                id: mediaPlayer
                videoOutput: videoOutput
                audioOutput: AudioOutput {
                    volume: videoRoot.volume / 100
                }
                onPositionChanged: videoRoot.positionUpdated(mediaPlayer.position)
                onDurationChanged: videoRoot.durationUpdated()
                onErrorOccurred: function (error, errorString) {
                    console.log("****PlayVideo ERROR: " + errorString)
                    mediaPlayer.stop()
                }
                onMediaStatusChanged: {
                    if (mediaPlayer.mediaStatus !== MediaPlayer.EndOfMedia)
                        return
                    videoRoot.ended()
                    if (videoRoot.videoBoucle === 0) {
                        mediaPlayer.stop()
                    } else if (videoRoot.videoBoucle === 2 && handover.replayAllowed()) {
                        // The slide outlasts its video: the video starts again.
                        const source = mediaPlayer.source
                        const reached = mediaPlayer.position
                        mediaPlayer.source = ""
                        if (videoRoot.slideTime > reached + 1000) {
                            mediaPlayer.source = source
                            handover.armReplay()
                        }
                    }
                }
            }
        }
    }

    Loader {
        id: omxLoader
        parent: videoRoot.parent
        z: 2.1
        anchors.fill: parent
        active: videoRoot.omxBoard
        sourceComponent: OmxPlayer {
            id: omxPlayer
            omx_x: String(videoRoot.parent ? videoRoot.parent.x : 0)
            omx_y: String(videoRoot.parent ? videoRoot.parent.y : 0)
            omx_largeur: String(videoRoot.parent ? videoRoot.parent.width : 0)
            omx_hauteur: String(videoRoot.parent ? videoRoot.parent.height : 0)
            omx_orientation: videoRoot.orientation
            omx_largeurEcran: videoRoot.largeurEcran
            omx_hauteurEcran: videoRoot.hauteurEcran
            omx_screen: videoRoot.screenNumber
            omx_command_manuel: videoRoot.commandManuel
            onOmx_positionChanged: {
                videoRoot.positionUpdated(omxPlayer.omx_position)
                videoRoot.externalPosition(omxPlayer.omx_position)
            }
            // A slide of its file's length is timed once the player tells it.
            onOmx_durationChanged: videoRoot.durationUpdated()
            onStopVideo: videoRoot.externalStopped()
            onVideoShown: function (pictureStays) { handover.externalShown(pictureStays) }
            onVideoLoading: handover.atWork()
            onVideoFailed: function (reason) { handover.externalFailed(reason) }
        }
    }

    Rectangle {
        id: hardwareBands
        parent: videoRoot.parent
        z: 0
        anchors.fill: parent
        color: "black"
        visible: videoRoot.androidBoard
    }

    Loader {
        id: hardwareLoader
        parent: videoRoot.parent
        z: 0.1
        anchors.fill: parent
        active: videoRoot.androidBoard
        sourceComponent: VideoPlayerHardware {
            id: hardwarePlayer
            loop: true
            onStateChanged: {
                if (hardwarePlayer.state === "paused") {
                    console.log("[" + videoRoot.screenNumber + "] hardware player paused: play again")
                    hardwarePlayer.play()
                }
            }
            onPositionChanged: videoRoot.positionUpdated(hardwarePlayer.position)
            onDurationChanged: videoRoot.durationUpdated()
        }
    }

    // Embedded players, loaded by address so that the screen never names
    // their module on boards that do not have it. Made by the first slide
    // that needs one (a player costs tens of megabytes and threads of its
    // own); they go when the screen's playlist has no video left.
    Loader {
        id: mpvLoaderA
        parent: videoRoot.parent
        z: 10
        anchors.fill: parent
        opacity: 0
        active: videoRoot.mpvBoard && handover.wantedA
        source: "../MpvPlayer.qml"
        onLoaded: {
            item.instanceName = "1"
            item.volume = Qt.binding(function () { return videoRoot.volume })
        }
    }

    Loader {
        id: mpvLoaderB
        parent: videoRoot.parent
        z: 999
        anchors.fill: parent
        opacity: 0
        active: videoRoot.mpvBoard && handover.wantedB
        source: "../MpvPlayer.qml"
        onLoaded: {
            item.instanceName = "2"
            item.volume = Qt.binding(function () { return videoRoot.volume })
        }
    }

    // What the page reads of the playing embedded player.
    Connections {
        target: videoRoot.mpv(videoRoot.mpvPlaying) || null
        ignoreUnknownSignals: true
        function onPositionChanged() { videoRoot.positionUpdated(Math.round(videoRoot.mpv(videoRoot.mpvPlaying).position * 1000)) }
        function onDurationChanged() { videoRoot.durationUpdated() }
    }

    // Above the pictures and the cover, under both embedded players.
    ShaderEffectSource {
        id: frameHold
        objectName: "frameHold"
        parent: videoRoot.parent
        z: 9
        anchors.fill: parent
        live: false
        hideSource: false
        visible: false
    }
    Connections {
        target: handover.capturing ? videoRoot.Window.window : null
        function onFrameSwapped() { handover.frameCaptured() }
    }

    Rectangle {
        id: videoCover
        parent: videoRoot.parent
        z: 5
        anchors.fill: parent
        color: "black"
        visible: false
    }
}
