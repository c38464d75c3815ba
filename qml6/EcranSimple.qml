import QtQuick
import "ecran"
import PlayerInfo 1.0

// One screen area of the player page: shows the slides of its lists one after
// another, each for its own time, checks their date, time and weekday windows,
// preloads the next web page or video and reports the end of each loop.
Rectangle {
    id: screen

    color: "black"
    // Drawn as the sequencer decides; never read back as state.
    opacity: seq.shown ? 1 : 0
    clip: true

    // ---- inputs, written by the main page -------------------------------
    // The engine: evenementLoop, afficheEvenementActive, slotAffichePlaylistEvent.
    property var playerBackend: null

    // The slide lists live in the sequencer: the engine hands them over
    // through its group of screens (ScreenGroup), which this screen's
    // sequencer joins. The news widget's orientation comes with the layout.
    property int playlistRssOrientation: 0

    // The screen's flow lives in the sequencer: the slide on show, the
    // jump asked, the timers, the video start, the loop end. The page
    // keeps the items and shows what the sequencer decides.
    property alias index: seq.index
    property alias indexManual: seq.indexManual
    property alias indexCommand: seq.indexCommand
    property alias setpositionVideo: seq.setpositionVideo
    property alias settempsEcoule: seq.settempsEcoule
    property int commandManuel: 1
    property alias durationOpacity: seq.durationOpacity
    property alias mediaEcranPresent: seq.mediaEcranPresent
    // The screen shows (drawn at opacity 1).
    property alias shown: seq.shown
    // The screen's sequencer, for the engine's group of screens.
    readonly property alias sequencer: seq
    property string currentdayOfWeek
    property alias systemProduct: seq.systemProduct
    property string orientation: ""
    property string largeurEcran: ""
    property string hauteurEcran: ""
    property alias screenNumber: seq.screenNumber
    property int timeRefresh: 0
    property alias activeRadio: seq.activeRadio
    property alias pasNessaireDeTerminerLaBoucle: seq.pasNessaireDeTerminerLaBoucle
    property alias activeBacheImage: seq.activeBacheImage
    // The lists were given while an event was on: they are the event's.
    property alias listsOfEvent: seq.listsOfEvent
    // The screen waits at its loop end for the hand-over of the next lists.
    property alias awaitingHandOver: seq.awaitingHandOver
    // Volume (0 to 100) of the video back ends and the single-player flag,
    // handed down by the main page from the engine's commands.
    property int volume: 100
    property bool singlePlayer: false
    // A box kept in step with the other boxes of its LAN keeps the cadence
    // with every video.
    property alias lanSynchro: seq.lanSynchro
    // How long a slide without its own time waits for its video's length.
    property alias lengthWaitMs: seq.lengthWaitMs

    // The sequencer's timers, under the names the main page reads.
    readonly property SequencerTimer startTimer: seq.startTimer
    readonly property SequencerTimer timerPreload: seq.preloadTimer
    readonly property SequencerTimer videoStartTimer: seq.videoStartTimer
    readonly property SequencerTimer lengthWaitTimer: seq.lengthWaitTimer
    readonly property SequencerTimer lengthVerdict: seq.lengthVerdictTimer
    readonly property alias slideCount: seq.slideCount

    // ---- outputs, read by the main page ---------------------------------
    property alias boucleTerminee: seq.boucleTerminee
    readonly property alias mediaJoue: seq.mediaJoue
    readonly property alias tempsEcoule: seq.tempsEcoule
    property int positionVideo: 0
    readonly property alias nomAfficheEnCours: seq.nomAfficheEnCours
    readonly property alias nomVideoEnCours: seq.nomVideoEnCours
    readonly property alias siteWebVisible: seq.siteWebVisible
    property alias validOpacity: seq.validOpacity

    // ---- internal state, as the sequencer holds it ------------------------
    readonly property alias count: seq.count
    readonly property alias videoBoucle: seq.videoBoucle
    readonly property alias videoStage: seq.videoStage
    readonly property alias useDateTime: seq.useDateTime
    readonly property alias validationDate: seq.validationDate
    readonly property alias validationTime: seq.validationTime
    property alias timeout: videoLayer.timeout
    property alias animVideo: videoLayer.animVideo
    readonly property alias videoSeulement: seq.videoSeulement
    property alias saveUrl: seq.saveUrl
    property alias scriptJs: seq.scriptJs
    property alias mpvplayerBackLoading: videoLayer.mpvplayerBackLoading
    property alias videoInprogress: videoLayer.videoInprogress
    // A slide picture is on screen (kept over the change of loop).
    property alias pictureShown: imageLayer.pictureShown
    property bool sizeVLCPlayerToZero: false
    readonly property alias slideTimerActive: seq.slideTimerActive
    readonly property alias slideTime: seq.slideTime
    readonly property alias waitingDuration: seq.waitingDuration
    readonly property alias slideTimeOnFrame: seq.slideTimeOnFrame
    // Which mpv instance plays the current video: 1 (A) or 2 (B).
    property alias mpvPlaying: videoLayer.mpvPlaying

    readonly property alias omxBoard: seq.omxBoard
    readonly property alias androidBoard: seq.androidBoard
    readonly property alias mpvBoard: seq.mpvBoard
    readonly property alias qtBoard: seq.qtBoard
    readonly property alias pairBoard: seq.pairBoard

    // ---- the flow's operations, by the names the main page calls ------------

    function goToNextMedia() { seq.goToNextMedia() }
    function goToNextMediaTime() { seq.goToNextMediaTime() }
    function initStop(handOver, keepPicture) { seq.initStop(handOver === true, keepPicture === true) }
    function holdForHandOver() { seq.holdForHandOver() }
    function releaseHandOverHold(resume) { seq.releaseHandOverHold(resume === true) }
    function setSeekSynchro(position) { seq.setSeekSynchro(position) }
    function playVideoMedia() { seq.playVideoMedia() }
    function checkDateTime(i) { return seq.checkDateTime(i) }
    function gotoZeroOpacity() { seq.gotoZeroOpacity() }
    function windowOpen(i, at) { return at ? seq.windowOpenAt(i, at) : seq.windowOpen(i) }

    function entry(list, i) {
        if (!list || i < 0 || i >= list.length || list[i] === undefined || list[i] === null)
            return ""
        return String(list[i])
    }

    SlideSequencer {
        id: seq

        Component.onCompleted: setViewFunctions({
            videoDurationMs: function () { return videoLayer.durationMs() },
            videoHoldsFrame: function (url) { return videoLayer.holdsFrame(url) },
            slideLateBy: function (setUp) { return timerSlide.lateBy(setUp) },
            engineEventNoLoop: function () {
                const engine = screen.playerBackend
                return engine !== null && engine !== undefined && engine.afficheEvenementActive === true
                        && engine.evenementLoop === false
            }
        })

        onEndEventWanted: if (screen.playerBackend) screen.playerBackend.slotAffichePlaylistEvent(0, "", false)

        onSlideTimerStart: function (ms, position, cadence, setUp) {
            timerSlide.interval = ms
            timerSlide.startPosition = position
            timerSlide.keepCadence = cadence
            timerSlide.setUpMs = setUp
            timerSlide.start()
        }
        onSlideTimerStop: timerSlide.stop()
        onSlideTimerSeek: function (position, left) { timerSlide.seek(position, left) }
        onSlideTimerResetCadence: timerSlide.resetCadence()

        onVideoReleasePlayers: videoLayer.releasePlayers()
        onVideoResetArea: function (keepVideo) { videoLayer.resetArea(keepVideo) }
        onVideoOmxInit: videoLayer.omxInit()
        onVideoStop: videoLayer.stop()
        onVideoStopKeepingFrame: videoLayer.stopKeepingFrame()
        onVideoHalt: videoLayer.halt()
        onVideoUnload: videoLayer.unload()
        onVideoLoad: function (url, info) { videoLayer.load(url, info) }
        onVideoFadeIn: function (duration) { videoLayer.fadeIn(duration) }
        onVideoClear: videoLayer.clear()
        onVideoStart: function (seekMs, slideMs, lateMs) { videoLayer.start(seekMs, slideMs, lateMs) }
        onVideoHideCurrent: videoLayer.hideCurrent()
        onVideoHidePlayers: videoLayer.hidePlayers()
        onVideoPreloadFirst: function (url, info) { videoLayer.preloadFirst(url, info) }
        onVideoKeepPlaying: videoLayer.keepPlaying()
        onVideoPreload: function (url) { videoLayer.preload(url) }
        onVideoSeek: function (position) { videoLayer.seek(position) }
        onVideoSlideEnded: videoLayer.slideEnded()

        onPictureLeave: function (hasImage, previousHasImage, first, fadeMs) {
            imageLayer.leaveSlide(hasImage, previousHasImage, first, fadeMs)
        }
        onPictureShow: function (source, target, fadeMs, lateMs) { imageLayer.showImage(source, target, fadeMs, lateMs) }
        onPicturePreload: function (source) { imageLayer.preload(source) }
        onTarpaulinSet: function (tarpaulin) { imageLayer.setupBache(tarpaulin) }
        onTxtShow: function (source) { imageLayer.showTxt(source) }
        onVisualsFadeOut: fadeOutVisuals.restart()

        onWebStopRefresh: webLayer.stopRefresh()
        onWebHide: webLayer.hide()
        onWebCovered: function (covered) { webLayer.setCovered(covered) }
        onWebLoad: function (address) { webLayer.load(address) }
        onWebShow: webLayer.show()
        onWebStartRefresh: function (ms) { webLayer.startRefresh(ms) }
        onWebShowBriefly: webLayer.showBriefly()

        onWidgetsBackground: function (value) { widgetLayer.setBackgroundOpacity(value) }
        onWidgetsHideAll: widgetLayer.hideAll()
        onClockShow: widgetLayer.showClock()
        onCountdownShow: function (dateStart, timeStart, dateEnd, timeEnd) {
            widgetLayer.showCountdown(dateStart, timeStart, dateEnd, timeEnd)
        }
        onWeatherShow: function (city, zipLanguage) { widgetLayer.showWeather(city, zipLanguage) }
        onRssShow: function (i, address, delay) {
            // The engine hands over a feed's cache file when its download
            // pass ends, after the lists were handed over: read them live.
            const engine = screen.playerBackend
            const live = engine && engine.rssManager ? engine.rssManager["ecran" + screen.screenNumber] : null
            widgetLayer.showRss(live ? screen.entry(live.adress, i) : address,
                                parseInt(live ? screen.entry(live.delay, i) : delay, 10) || 0,
                                screen.playlistRssOrientation === 1)
        }
        onAffluenceShow: function (group) { widgetLayer.showAffluence(group) }
        onTextShow: function (color, background, text) { widgetLayer.showText(color, background, text) }
    }

    // ---- the slide timer and the fade of the visuals --------------------------

    Etimer {
        id: timerSlide
        objectName: "slideTimer"
        width: 0
        height: 0
        slideScreen: screen.screenNumber
        onTriggered: seq.slideEnd()
    }

    NumberAnimation {
        id: fadeOutVisuals
        targets: [imageLayer.imageMain, imageLayer.imageBack, imageLayer.txtImage].concat(widgetLayer.fadeTargets)
        property: "opacity"
        to: 0
        duration: 300
    }

    // ---- layers, stacked by their items' z among the screen's children --------

    WebLayer {
        id: webLayer
        screenNumber: screen.screenNumber
        saveUrl: seq.saveUrl
        scriptJs: seq.scriptJs
    }

    VideoLayer {
        id: videoLayer
        systemProduct: screen.systemProduct
        omxBoard: screen.omxBoard
        mpvBoard: screen.mpvBoard
        androidBoard: screen.androidBoard
        qtBoard: screen.qtBoard
        externalPair: seq.externalPairBoard
        coverAtLoad: seq.coverAtLoad
        stopsPlayerAtSlideEnd: seq.stopsPlayerAtSlideEnd
        screenNumber: screen.screenNumber
        volume: screen.volume
        orientation: screen.orientation
        largeurEcran: screen.largeurEcran
        hauteurEcran: screen.hauteurEcran
        commandManuel: screen.commandManuel
        videoBoucle: screen.videoBoucle
        slideTime: screen.slideTime

        onPositionUpdated: function (ms) { screen.positionVideo = ms }
        onDurationUpdated: seq.durationKnown(videoLayer.durationMs())
        onStarted: seq.videoFrameShown()
        onLoading: seq.videoStillLoading()
        onFailed: function (url, reason) { seq.videoFailed(reason) }
        onExternalPosition: function (position) { seq.externalPosition(position) }
    }

    ImageLayer {
        id: imageLayer
        activeBacheImage: screen.activeBacheImage
        onPictureDrawn: function (agoMs) {
            videoLayer.slidePictureDrawn()
            // The slide's time, as reported and as set from the LAN master,
            // counts from what the viewer sees.
            timerSlide.slideDrawn(agoMs)
        }
    }

    WidgetLayer {
        id: widgetLayer
        screenNumber: screen.screenNumber
        timeRefresh: screen.timeRefresh
    }
}
