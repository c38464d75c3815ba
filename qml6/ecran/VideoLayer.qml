import QtQuick
import QtMultimedia
import VLCPlayerHard 1.0
import "../omxPlayer"

// The video of one screen area: every back end (external players, the
// embedded pair, the hardware player, Qt Multimedia), the A/B hand-over of
// the embedded pair and the cover laid over the other layers while a video
// starts. Its items stack among the screen's other layers, so they are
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

    // ---- state ------------------------------------------------------------------
    property bool animVideo: false
    property bool videoInprogress: false
    property bool mpvplayerBackLoading: false
    property int timeout: 0
    // Which mpv instance plays the current video: 1 (A) or 2 (B).
    property int mpvPlaying: 1
    property string currentUrl: ""
    // The embedded players are made by the first slide that needs one (a
    // player costs tens of megabytes and threads of its own) and go when
    // the screen's playlist has no video left.
    property bool mpvWantedA: false
    property bool mpvWantedB: false
    // The embedded player or the external pair was told to play and its
    // first frame is not up yet.
    property bool awaitingFrame: false
    // What each embedded player could not play, while it still holds that
    // source: a video that failed while it waited for its slide is passed
    // over at its turn.
    property var failedSources: ({})
    readonly property bool externalPair: systemProduct === "zadizuvuv-erur-uvur"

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
    // The embedded player, made now if it does not exist yet.
    function makeMpv(which) {
        if (!mpvBoard)
            return null
        if (which === 1)
            mpvWantedA = true
        else
            mpvWantedB = true
        return mpv(which)
    }
    // The player the next video goes to holds `url` loaded, its first
    // frame drawn.
    function holdsFrame(url) {
        const player = mpvBoard ? mpv(mpvplayerBackLoading ? 2 : 1) : null
        return player !== null && player.source === url && player.videoReady
    }

    // The embedded player draws a picture on the screen.
    function picturedOnScreen(which) {
        return mpv(which) !== null && mpv(which).pictureShown && mpvBox(which).opacity > 0
    }

    // No slide of the playlist has a video: the players go.
    function releasePlayers() {
        if (!mpvWantedA && !mpvWantedB)
            return
        stopMpv()
        mpvWantedA = false
        mpvWantedB = false
    }
    function mpvBox(which) { return which === 1 ? mpvLoaderA : mpvLoaderB }
    function hardware() { return hardwareLoader.item }
    function player() { return videoArea.item ? videoArea.item.player : null }
    function onBoard(list) { return list.indexOf(systemProduct) !== -1 }

    // A stopped player forgets its source, so that the same file given to it
    // again is loaded again instead of leaving it idle.
    function stopPlayer(which) {
        if (mpv(which)) {
            mpv(which).stop()
            mpv(which).source = ""
        }
        mpvBox(which).opacity = 0
    }

    function stopMpv() {
        dropFrameHold()
        retiringPlayer = 0
        playerHold.stop()
        playerHold.stopPlayers = false
        awaitingFrame = false
        for (const which of [1, 2])
            stopPlayer(which)
    }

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
            stopMpv()
        } else {
            if (player())
                player().stop()
        }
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

    // The wait for a video's first frame ends with its slide: its verdict
    // came on the next slide's video, and failed that one.
    function endFrameWait() {
        awaitingFrame = false
        firstFrameGuard.stop()
        frameVerdict.stop()
    }

    // A slide without video.
    function unload() {
        endFrameWait()
        currentUrl = ""
        videoArea.opacity = 0
        videoCover.visible = false
        // The external players' windows lie above the page: the slide's
        // own visuals show only once they are gone.
        if (externalPair)
            leaveExternal()
        if (androidBoard && videoInprogress && hardware()) {
            hardware().stop()
            videoInprogress = false
        }
    }

    // Hands the slide's video to its back end. `info` carries, for the external
    // players, the slide index, its display time and the video and text lists
    // with the next slide blanked when it will not show.
    function load(url, info) {
        endFrameWait()
        currentUrl = url
        slideHasPicture = info.image === true
        // The last video held for a picture is this slide's to replace now.
        if (playerHold.external) {
            playerHold.external = false
            if (!playerHold.stopPlayers)
                playerHold.stop()
        }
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
        } else if (mpvBoard) {
            let which = mpvplayerBackLoading ? 2 : 1
            // Not loaded ahead (a slide too short for the preload), or
            // played to its end on the slide before: the video goes to the
            // player that is not on screen, so that the last frame stays up
            // until this one's first frame is drawn.
            const other = which === 1 ? 2 : 1
            const stale = mpv(which) && (mpv(which).source !== url || mpv(which).ended)
            if (stale && picturedOnScreen(which) && !picturedOnScreen(other)) {
                which = other
                mpvplayerBackLoading = which === 2
            }
            mpvPlaying = which
            const player = makeMpv(mpvPlaying)
            // The same file on the slide before, played to its end (a
            // sound timed by its length): it is loaded again, or the idle
            // player would stay silent and the slide wait for its length.
            if (player && player.source === url && player.ended)
                player.source = ""
            if (player && player.source !== url)
                player.source = url
        } else {
            if (player())
                player().source = url
            animVideo = true
        }
        // The embedded players lay the cover with their first frame: until
        // then the last picture stays.
        if (!onBoard(["android", "zadizuvuv-erur-uvur", "macos"]) && !mpvBoard) {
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
            leaveExternal()
        } else if (omxBoard) {
            omxInit()
        } else if (androidBoard) {
            // nothing plays
        } else {
            videoArea.opacity = 0
            if (mpvBoard && playerHold.running)
                playerHold.stopPlayers = true
            else if (mpvBoard)
                stopMpv()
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
                    // A hand-over shows at once; a player started now
                    // tells when its first frame is up.
                    awaitingFrame = true
                    firstFrameGuard.interval = 11000
                    firstFrameGuard.restart()
                    frameVerdict.stop()
                    frameWaitLimit.restart()
                }
                omx().omx_seek = 0
                omx().activeLoop = true
                omx().play()
            }
        } else if (androidBoard) {
            if (hardware()) {
                hardware().play()
                videoInprogress = true
                geometryTimer.restart()
            }
        } else if (mpvBoard) {
            const other = mpvPlaying === 1 ? 2 : 1
            playerHold.stop()
            const failure = failedSources[mpvPlaying]
            if (failure && mpv(mpvPlaying) && failure.url === currentUrl && mpv(mpvPlaying).source === currentUrl) {
                // It failed while preloaded: the picture on screen stays
                // (the other player's too) and the slide is passed over.
                mpvBox(mpvPlaying).opacity = 0
                videoCover.visible = false
                failed(currentUrl, failure.reason)
                return
            }
            // The other player keeps its last frame up until this one's
            // first frame is drawn.
            retiringPlayer = other
            retiringUrl = mpv(other) ? mpv(other).source : ""
            // The player is shown at the fade's start level: a player kept
            // hidden would never get its renderer, nor load.
            fadeInMpv.stop()
            mpvBox(mpvPlaying).opacity = fadeInMpv.from
            awaitingFrame = true
            if (mpv(mpvPlaying))
                mpv(mpvPlaying).play()
            // A preloaded player already holds its first frame; a player
            // that loads now shows it later, and its fade waits for it.
            if (mpv(mpvPlaying) && mpv(mpvPlaying).videoReady) {
                frameShown(lateMs)
            } else {
                // Meanwhile the last picture stays, however long it takes;
                // under the last video's frame, kept up meanwhile, it goes
                // as under the video.
                if (pictureLayer() && !frameHold.visible && !picturedOnScreen(other))
                    pictureLayer().holdPicture()
                firstFrameGuard.interval = frameWaitMs(slideMs)
                firstFrameGuard.restart()
                frameVerdict.stop()
                frameWaitLimit.restart()
            }
        } else {
            videoArea.opacity = 1
            // The cover hides the other layers while the video starts; the video
            // output lies under it here, so it goes once the video shows.
            videoCover.visible = false
            if (player())
                player().play()
        }
    }

    // `lateMs`: the frame came with a start that was late on the slide clock;
    // its fade is that far along already.
    function frameShown(lateMs) {
        if (!awaitingFrame)
            return
        awaitingFrame = false
        firstFrameGuard.stop()
        frameVerdict.stop()
        if (mpvBoard) {
            fadeInMpv.target = mpvBox(mpvPlaying)
            fadeInMpv.begin(lateMs || 0)
            // Sound only: the slide's own visuals show, not the cover.
            const soundOnly = mpv(mpvPlaying) && mpv(mpvPlaying).audioOnly
            videoCover.visible = !soundOnly
            videoCover.opacity = 1
            // The last video's frame stays over a sound without a picture:
            // what lies under it goes as under the video, and the next
            // picture shows as after the video itself, not in a cross-fade
            // run under the frame.
            const videoFrameKept = soundOnly && !slideHasPicture
                && (frameHold.visible || (retiringPlayer !== 0 && picturedOnScreen(retiringPlayer)))
            if (soundOnly && !videoFrameKept && pictureLayer())
                pictureLayer().keepPicture()
            else if (pictureLayer())
                pictureLayer().releasePicture()
            if (soundOnly && slideHasPicture) {
                // The slide's own picture shows under its sound: the last
                // video and any frame kept of it leave it.
                if (retiringPlayer !== 0)
                    mpvBox(retiringPlayer).opacity = 0
                dropFrameHold()
                releaseRetiring()
            } else if (soundOnly && retiringPlayer !== 0 && picturedOnScreen(retiringPlayer)) {
                // The last video's frame stays over the sound: copied first,
                // its player goes once the copy is drawn.
                holdFrame(retiringPlayer)
            } else {
                if (!soundOnly)
                    dropFrameHold()
                releaseRetiring()
            }
        }
        started()
    }

    // The external player of the slide is on screen, or plays a file of
    // sound only. Under a sound the last picture stays up, as on the
    // embedded players, and the next picture cross-fades from it; a video,
    // or a video's last frame kept over the sound, covers it, and the next
    // picture shows as after a video.
    function externalShown(pictureStays) {
        if (awaitingFrame && pictureLayer()) {
            if (pictureStays)
                pictureLayer().keepPicture()
            else
                pictureLayer().releasePicture()
        }
        frameShown()
    }

    // The current video cannot play: its player and the cover leave the
    // screen, so the slide's image (or the next slide) shows.
    function hideCurrent() {
        awaitingFrame = false
        firstFrameGuard.stop()
        frameVerdict.stop()
        fadeInMpv.stop()
        fadeInVideo.stop()
        // The slide's picture shows again: the next one fades from it.
        if (pictureLayer())
            pictureLayer().pictureCovered = false
        if (mpvBoard) {
            mpvBox(mpvPlaying).opacity = 0
            releaseRetiring()
            // The picture on screen stays for the slide after, unless this
            // slide has its own, which shows once drawn.
            if (pictureLayer() && pictureLayer().clearHeld)
                pictureLayer().keepPicture()
            if (frameHold.visible && slideHasPicture)
                hidePlayers()
        } else if (externalPair && slideHasPicture) {
            // A video's last frame kept over the page goes once the
            // slide's own picture is drawn.
            leaveExternal()
        }
        videoCover.visible = false
    }

    // Alive and still loading: the page's wait starts again, for 31 s from
    // the start (the embedded player gives up by itself before that).
    function playerAtWork() {
        if (awaitingFrame && firstFrameGuard.running && frameWaitLimit.running) {
            firstFrameGuard.restart()
            loading()
        }
    }
    Timer {
        id: frameWaitLimit
        interval: 31000
    }

    // The slide given to load() has a picture of its own.
    property bool slideHasPicture: false

    // How long the page waits for the first frame of an embedded player
    // that says nothing: the slide's time and a little more (a stream, the
    // player's own 10 s and a little more). Every answer of a player still
    // loading starts the wait again: a busy player is left to its own
    // limits (no progress, 30 s at most).
    function frameWaitMs(slideMs) {
        if (/^[a-z]+:\/\//i.test(currentUrl) && !/^file:/i.test(currentUrl))
            return 11000
        if (!(slideMs > 0))
            return 11000
        return Math.min(31000, Math.max(6000, slideMs + 2000))
    }

    // The last frame of a video followed by sound only, copied: it stays up
    // while the players go on to other files, until the next picture (a
    // video's first frame, the slide's picture) is drawn over it.
    function holdFrame(which) {
        fadeInMpv.stop()
        frameHold.sourceItem = mpvBox(which)
        frameHold.visible = true
        frameHold.capturing = true
        frameHold.scheduleUpdate()
        frameCaptureGuard.restart()
    }
    function frameCaptured() {
        if (!frameHold.capturing)
            return
        frameHold.capturing = false
        frameCaptureGuard.stop()
        releaseRetiring()
    }
    function dropFrameHold() {
        frameHold.capturing = false
        frameCaptureGuard.stop()
        frameHold.visible = false
        frameHold.sourceItem = null
    }

    // The player of the last video, kept up while the next one loads.
    property int retiringPlayer: 0
    property string retiringUrl: ""
    function releaseRetiring() {
        const which = retiringPlayer
        retiringPlayer = 0
        // Given another video meanwhile (the preload), it is not stopped.
        if (which !== 0 && which !== mpvPlaying && mpv(which) && mpv(which).source === retiringUrl)
            stopPlayer(which)
    }

    // The slide that follows has no video. When its picture is on its way
    // (the image layer's picture is hidden until it is loaded), the video's
    // last frame stays over it until the picture is drawn in full: no black
    // between the two.
    function hidePlayers() {
        if (!mpvBoard)
            return
        const picture = slidePicture()
        if (picture && !picture.visible) {
            playerHold.waited = 0
            playerHold.stopPlayers = false
            playerHold.restart()
            return
        }
        hidePlayersNow()
    }
    function hidePlayersNow() {
        const stopThem = playerHold.stopPlayers
        const external = playerHold.external
        playerHold.stop()
        playerHold.stopPlayers = false
        playerHold.external = false
        mpvLoaderA.opacity = 0
        mpvLoaderB.opacity = 0
        dropFrameHold()
        if (stopThem)
            stopMpv()
        if (external)
            omxInit()
    }
    // The external players leave a slide without video: their windows hide
    // what the page draws, so the last video stays up until the slide's
    // picture is drawn in full under it, then they go.
    function leaveExternal() {
        if (playerHold.external)
            return
        const picture = slidePicture()
        if (picture && picture.visible && String(picture.source) !== "" && !pictureDrawn(picture)) {
            playerHold.waited = 0
            playerHold.external = true
            playerHold.restart()
            return
        }
        omxInit()
    }
    // The image layer drew the slide's picture: a video held over it until
    // then goes now, in the frame that shows the picture, not at the hold's
    // next look (a timer's wake-up later, more on a loaded box).
    function slidePictureDrawn() {
        if (playerHold.running && pictureDrawn(slidePicture()))
            hidePlayersNow()
    }
    function pictureDrawn(picture) {
        return picture && picture.visible && picture.status === Image.Ready && picture.opacity > 0.98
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

    Timer {
        id: playerHold
        objectName: "playerHold"
        property int waited: 0
        // The slide asked for the players to stop meanwhile.
        property bool stopPlayers: false
        // The external players wait for the picture (they stop once it is drawn).
        property bool external: false
        interval: 20
        repeat: true
        onTriggered: {
            waited += interval
            const drawn = videoRoot.pictureDrawn(videoRoot.slidePicture())
            // A picture that never comes (or a faded one) does not keep the video for good.
            if (drawn || waited >= 2000)
                videoRoot.hidePlayersNow()
        }
    }

    // A slide without a video of its own: the next slide's video is loaded
    // in the first embedded player.
    function preloadFirst(url) {
        mpvplayerBackLoading = false
        if (url === "")
            return
        if (mpvBoard && makeMpv(1)) {
            mpv(1).source = url
        } else if (androidBoard && hardware() && hardware().source !== url) {
            hardware().source = url
        }
    }

    // The same video plays on in the next slide: it loops.
    function keepPlaying() {
        if (mpvBoard) {
            if (mpv(mpvPlaying) && !mpv(mpvPlaying).loop)
                mpv(mpvPlaying).loop = true
            if (mpvplayerBackLoading && mpvPlaying !== 2 && mpv(2))
                mpv(2).stop()
        }
    }

    // The next slide's video goes to the idle embedded player; "" for none.
    function preload(url) {
        if (mpvBoard && mpv(mpvPlaying) && mpv(mpvPlaying).loop)
            mpv(mpvPlaying).loop = false
        if (url !== "" && mpvBoard) {
            if (!mpvplayerBackLoading) {
                if (makeMpv(2))
                    mpv(2).source = url
                mpvplayerBackLoading = true
            } else {
                if (makeMpv(1))
                    mpv(1).source = url
                mpvplayerBackLoading = false
            }
        }
    }

    // Slide end on the boards whose external player stops with its slide.
    function slideEnded() {
        if (onBoard(["raspbian", "raspberry4", "raspberry3", "raspberry5", "windows", "osx"]) && omx())
            omx().stop()
    }

    Timer {
        id: timeoutTimer
        interval: 2000
        onTriggered: videoRoot.timeout = 0
    }

    Timer {
        id: replayTimer
        interval: 500
        onTriggered: if (videoRoot.player()) videoRoot.player().play()
    }

    Timer {
        id: geometryTimer
        interval: 500
        onTriggered: {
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
    }

    NumberAnimation {
        id: fadeInVideo
        property: "opacity"
        from: 0
        to: 1
    }

    // Bounds the wait for the first frame should the player say nothing
    // (the embedded player itself gives up on a stream after 10 s, on a
    // file without progress after 5 s, 10 s before it is open, and on any
    // file after 30 s); a player at work makes it start again (playerAtWork).
    Timer {
        id: firstFrameGuard
        interval: 11000
        onTriggered: if (videoRoot.awaitingFrame) frameVerdict.restart()
    }
    // The verdict waits for what the players said by the wait's end: a
    // program held up past it (a starved machine, a frozen disk) finds the
    // wait run out and the first frame unread at once, and took the video
    // for failed while its player played it.
    Timer {
        id: frameVerdict
        interval: 300
        onTriggered: {
            if (!videoRoot.awaitingFrame)
                return
            // An external player that says nothing would stay over the slide.
            if (videoRoot.externalPair)
                videoRoot.omxInit()
            videoRoot.failed(videoRoot.currentUrl, "no first frame")
        }
    }

    ClockFade {
        id: fadeInMpv
        from: 0.5
        to: 1
        duration: 1000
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
                    } else if (videoRoot.videoBoucle === 2 && videoRoot.timeout === 0) {
                        // The slide outlasts its video: the video starts again.
                        const source = mediaPlayer.source
                        const reached = mediaPlayer.position
                        mediaPlayer.source = ""
                        if (videoRoot.slideTime > reached + 1000) {
                            videoRoot.timeout = 1
                            timeoutTimer.restart()
                            mediaPlayer.source = source
                            videoRoot.animVideo = false
                            replayTimer.restart()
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
            onVideoShown: function (pictureStays) { videoRoot.externalShown(pictureStays) }
            onVideoLoading: videoRoot.playerAtWork()
            onVideoFailed: function (reason) {
                if (videoRoot.awaitingFrame)
                    videoRoot.failed(videoRoot.currentUrl, reason)
            }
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
    // their module on boards that do not have it.
    Loader {
        id: mpvLoaderA
        parent: videoRoot.parent
        z: 10
        anchors.fill: parent
        opacity: 0
        active: videoRoot.mpvBoard && videoRoot.mpvWantedA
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
        active: videoRoot.mpvBoard && videoRoot.mpvWantedB
        source: "../MpvPlayer.qml"
        onLoaded: {
            item.instanceName = "2"
            item.volume = Qt.binding(function () { return videoRoot.volume })
        }
    }

    Connections {
        target: videoRoot.mpv(videoRoot.mpvPlaying) || null
        ignoreUnknownSignals: true
        function onPositionChanged() { videoRoot.positionUpdated(Math.round(videoRoot.mpv(videoRoot.mpvPlaying).position * 1000)) }
        function onDurationChanged() { videoRoot.durationUpdated() }
        function onVideoReadyChanged() {
            const player = videoRoot.mpv(videoRoot.mpvPlaying)
            if (player && player.videoReady)
                videoRoot.frameShown()
        }
        function onFinished() { videoRoot.ended() }
        function onStillLoading() { videoRoot.playerAtWork() }
    }

    // Errors of either player, the one preloading included.
    function playerFailed(which, reason) {
        const player = mpv(which)
        if (!player)
            return
        if (which === mpvPlaying && player.source === currentUrl) {
            failed(currentUrl, reason)
            return
        }
        const failures = failedSources
        failures[which] = { url: player.source, reason: reason }
        failedSources = failures
    }
    function forgetFailure(which) {
        if (!failedSources[which])
            return
        const failures = failedSources
        delete failures[which]
        failedSources = failures
    }

    Connections {
        target: videoRoot.mpv(1) || null
        ignoreUnknownSignals: true
        function onFailed(reason) { videoRoot.playerFailed(1, reason) }
        function onSourceChanged() { videoRoot.forgetFailure(1) }
    }
    Connections {
        target: videoRoot.mpv(2) || null
        ignoreUnknownSignals: true
        function onFailed(reason) { videoRoot.playerFailed(2, reason) }
        function onSourceChanged() { videoRoot.forgetFailure(2) }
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
        property bool capturing: false
    }
    Connections {
        target: frameHold.capturing ? videoRoot.Window.window : null
        function onFrameSwapped() { videoRoot.frameCaptured() }
    }
    // A window that draws no frame meanwhile does not keep the player.
    Timer {
        id: frameCaptureGuard
        interval: 500
        onTriggered: videoRoot.frameCaptured()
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
