import QtQuick
import "ecran"
import PlayerInfo 1.0

// One screen area of the player page: shows the slides of its lists one after
// another, each for its own time, checks their date, time and weekday windows,
// preloads the next web page or video and reports the end of each loop.
Rectangle {
    id: screen

    color: "black"
    opacity: 0
    clip: true

    // ---- inputs, written by the main page -------------------------------
    // The engine: evenementLoop, afficheEvenementActive, slotAffichePlaylistEvent.
    property var playerBackend: null

    property var playlistEnable: []
    property var playlistType: []
    property var playlistDelay: []
    property var playlistVideo: []
    property var playlistImage: []
    property var playlistOpacity: []
    property var playlistTxt: []
    property var playlistNomAffiche: []

    property var playlistDateDebut: []
    property var playlistDateFin: []
    property var playlistTimeDebut: []
    property var playlistTimeFin: []
    property var playlistDateDebut2: []
    property var playlistDateFin2: []
    property var playlistTimeDebut2: []
    property var playlistTimeFin2: []
    property var playlistDayOfWeek: []
    property var playlistDayOfWeek2: []

    property var playlistMeteoCity: []
    property var playlistMeteoLangue: []
    property var playlistMeteoZip: []
    property var playlistRssAdress: []
    property var playlistRssDelay: []
    property var playlistWebAdress: []
    property var playlistWebRefresh: []
    property var playlistWebJs: []
    property var playlistText: []
    property var playlistTextColor: []
    property var playlistTextBackgroundColor: []
    property var playlistUrlFlashCode: []
    property var playlistUrlPelvaro: []
    property var playlistIdAffluence: []
    property int playlistRssOrientation: 0

    // The slide on show and the jump asked: the sequencer holds them.
    property alias index: seq.index
    property alias indexManual: seq.indexManual
    property int indexCommand: 1
    property int setpositionVideo: 0
    property int settempsEcoule: 0
    property int commandManuel: 1
    property int durationOpacity: 0
    property bool mediaEcranPresent: false
    property string currentdayOfWeek
    property string systemProduct: ""
    property string orientation: ""
    property string largeurEcran: ""
    property string hauteurEcran: ""
    property int screenNumber: 0
    property int timeRefresh: 0
    property bool activeRadio: false
    property bool pasNessaireDeTerminerLaBoucle: false
    property bool activeBacheImage: false
    // The lists were given while an event was on: they are the event's.
    property bool listsOfEvent: false
    // The screen reports the end of its loop from its first slide's step
    // (atLoopEnd, for that report only), and the page asked it to wait
    // there for the hand-over of the next lists (awaitingHandOver).
    property bool atLoopEnd: false
    property bool awaitingHandOver: false
    // Volume (0 to 100) of the video back ends and the single-player flag,
    // handed down by the main page from the engine's commands.
    property int volume: 100
    property bool singlePlayer: false

    // The lists as the sequencer holds them: each one crosses over once
    // per change, not at each slide.
    SlideSequencer {
        id: seq
        onSlideStartDue: screen.goToNextMediaTime()
        onPreloadDue: screen.preload()
        onVideoStartDue: screen.playVideoMedia()
        // The longest a slide without its own time waits for its video's length.
        onLengthWaitOver: if (screen.waitingDuration) lengthVerdict.restart()
        // The verdict waits for what the player said by the wait's end: a
        // program held up past it found the wait run out and the length
        // unread at once, and cut the video's slide short.
        onLengthVerdictDue: {
            if (!screen.waitingDuration)
                return
            console.warn("[" + screen.screenNumber + "] no length for " + screen.nomVideoEnCours + ": the slide moves on")
            screen.waitingDuration = false
            screen.armTimers(100, -1)
        }
    }
    // The sequencer's timers, under the names the steps use.
    readonly property SequencerTimer startTimer: seq.startTimer
    readonly property SequencerTimer timerPreload: seq.preloadTimer
    readonly property SequencerTimer videoStartTimer: seq.videoStartTimer
    readonly property SequencerTimer lengthWaitTimer: seq.lengthWaitTimer
    readonly property SequencerTimer lengthVerdict: seq.lengthVerdictTimer
    Binding { target: seq.lengthWaitTimer; property: "interval"; value: screen.lengthWaitMs }
    readonly property alias slideCount: seq.slideCount
    onPlaylistEnableChanged: seq.setList(SlideSequencer.Enable, playlistEnable)
    onPlaylistTypeChanged: seq.setList(SlideSequencer.Type, playlistType)
    onPlaylistDelayChanged: seq.setList(SlideSequencer.Delay, playlistDelay)
    onPlaylistVideoChanged: seq.setList(SlideSequencer.Video, playlistVideo)
    onPlaylistImageChanged: seq.setList(SlideSequencer.Image, playlistImage)
    onPlaylistOpacityChanged: seq.setList(SlideSequencer.Opacity, playlistOpacity)
    onPlaylistTxtChanged: seq.setList(SlideSequencer.Txt, playlistTxt)
    onPlaylistNomAfficheChanged: seq.setList(SlideSequencer.NomAffiche, playlistNomAffiche)
    onPlaylistDateDebutChanged: seq.setList(SlideSequencer.DateDebut, playlistDateDebut)
    onPlaylistDateFinChanged: seq.setList(SlideSequencer.DateFin, playlistDateFin)
    onPlaylistTimeDebutChanged: seq.setList(SlideSequencer.TimeDebut, playlistTimeDebut)
    onPlaylistTimeFinChanged: seq.setList(SlideSequencer.TimeFin, playlistTimeFin)
    onPlaylistDateDebut2Changed: seq.setList(SlideSequencer.DateDebut2, playlistDateDebut2)
    onPlaylistDateFin2Changed: seq.setList(SlideSequencer.DateFin2, playlistDateFin2)
    onPlaylistTimeDebut2Changed: seq.setList(SlideSequencer.TimeDebut2, playlistTimeDebut2)
    onPlaylistTimeFin2Changed: seq.setList(SlideSequencer.TimeFin2, playlistTimeFin2)
    onPlaylistDayOfWeekChanged: seq.setList(SlideSequencer.DayOfWeek, playlistDayOfWeek)
    onPlaylistDayOfWeek2Changed: seq.setList(SlideSequencer.DayOfWeek2, playlistDayOfWeek2)
    onPlaylistMeteoCityChanged: seq.setList(SlideSequencer.MeteoCity, playlistMeteoCity)
    onPlaylistMeteoLangueChanged: seq.setList(SlideSequencer.MeteoLangue, playlistMeteoLangue)
    onPlaylistMeteoZipChanged: seq.setList(SlideSequencer.MeteoZip, playlistMeteoZip)
    onPlaylistRssAdressChanged: seq.setList(SlideSequencer.RssAdress, playlistRssAdress)
    onPlaylistRssDelayChanged: seq.setList(SlideSequencer.RssDelay, playlistRssDelay)
    onPlaylistWebAdressChanged: seq.setList(SlideSequencer.WebAdress, playlistWebAdress)
    onPlaylistWebRefreshChanged: seq.setList(SlideSequencer.WebRefresh, playlistWebRefresh)
    onPlaylistWebJsChanged: seq.setList(SlideSequencer.WebJs, playlistWebJs)
    onPlaylistTextChanged: seq.setList(SlideSequencer.Text, playlistText)
    onPlaylistTextColorChanged: seq.setList(SlideSequencer.TextColor, playlistTextColor)
    onPlaylistTextBackgroundColorChanged: seq.setList(SlideSequencer.TextBackgroundColor, playlistTextBackgroundColor)
    onPlaylistUrlFlashCodeChanged: seq.setList(SlideSequencer.UrlFlashCode, playlistUrlFlashCode)
    onPlaylistUrlPelvaroChanged: seq.setList(SlideSequencer.UrlPelvaro, playlistUrlPelvaro)
    onPlaylistIdAffluenceChanged: seq.setList(SlideSequencer.IdAffluence, playlistIdAffluence)

    // ---- outputs, read by the main page ---------------------------------
    property bool boucleTerminee: false
    property bool mediaJoue: false
    property int tempsEcoule: 0
    property int positionVideo: 0
    property string nomAfficheEnCours: ""
    property string nomVideoEnCours: ""
    property int siteWebVisible: 0
    property bool validOpacity: true

    // ---- internal state ---------------------------------------------------
    property int count: 0
    property int videoBoucle: 0
    property int videoStage: 0
    property bool useDateTime: false
    property bool validationDate: true
    property bool validationTime: true
    property alias timeout: videoLayer.timeout
    property alias animVideo: videoLayer.animVideo
    property bool videoSeulement: false
    property alias saveUrl: webLayer.saveUrl
    property alias scriptJs: webLayer.scriptJs
    property alias mpvplayerBackLoading: videoLayer.mpvplayerBackLoading
    property alias videoInprogress: videoLayer.videoInprogress
    // A slide picture is on screen (kept over the change of loop).
    property alias pictureShown: imageLayer.pictureShown
    property bool sizeVLCPlayerToZero: false
    // Whether the slide timer runs, and the display time it was armed with.
    property bool slideTimerActive: false
    property int slideTime: 0
    // Set while a video slide whose length comes from the file waits for it.
    property bool waitingDuration: false
    // Slide time (ms) held back until the video's first frame shows (the
    // embedded players, the external pair), -1 when none is held.
    property int slideTimeOnFrame: -1
    // Why the slide's video failed before its slide started, if it did.
    property string earlyVideoFailure: ""
    // How long such a slide waits for the length before it moves on, from
    // its player's first frame (the length comes with playback) or its
    // last sign of work while it loads.
    property int lengthWaitMs: 10000
    // Which mpv instance plays the current video: 1 (A) or 2 (B).
    property alias mpvPlaying: videoLayer.mpvPlaying

    readonly property var omxBoards: ["raspbian", "raspberry4", "raspberry3", "zadizuvuv-erur-uvur"]
    readonly property var mpvBoards: ["macos", "raspberry5", "ubuntu-20.04", "ubuntu", "windows"]
    readonly property var fourBoards: ["raspbian", "raspberry4", "raspberry3", "zadizuvuv-erur-uvur"]
    readonly property var fiveBoards: ["raspbian", "raspberry4", "raspberry3", "zadizuvuv-erur-uvur", "raspberry5"]
    readonly property bool omxBoard: omxBoards.indexOf(systemProduct) !== -1
    readonly property bool androidBoard: systemProduct === "android"
    readonly property bool mpvBoard: mpvBoards.indexOf(systemProduct) !== -1
    // No back end is made before the board is known.
    readonly property bool qtBoard: systemProduct !== "" && !omxBoard && !androidBoard && !mpvBoard
    // Boards whose videos hand over between two pre-started players: the
    // next video takes over at the end of the playing one, not later.
    readonly property bool pairBoard: mpvBoard || systemProduct === "zadizuvuv-erur-uvur"

    // ---- list helpers -------------------------------------------------------

    function onBoard(list) { return list.indexOf(systemProduct) !== -1 }

    function entry(list, i) {
        if (!list || i < 0 || i >= list.length || list[i] === undefined || list[i] === null)
            return ""
        return String(list[i])
    }

    // The slide's lists live in the sequencer, handed over once per change:
    // a slide change reads single entries, never a whole list.
    function hasVideo(i) { return seq.hasVideo(i) }
    function hasImage(i) { return seq.hasImage(i) }
    function hasTxt(i) { return seq.hasTxt(i) }
    function enabled(i) { return seq.enabled(i) }
    function delayMs(i) { return seq.delayMs(i) }
    // The slide wrapped to 0 past the end.
    function wrapped(i) { return seq.wrapped(i) }
    function playlistHasVideo() { return seq.hasVideos }
    function hasSomethingToPlay() { return seq.hasSomethingToPlay() }

    // An active event playlist that must not loop ends at the end of the list.
    // Only the event's own lists end it: the lists it replaces may still run
    // to their end while the jump to the event is under way.
    function eventMustEnd() {
        return listsOfEvent && playerBackend !== null && playerBackend !== undefined
                && playerBackend.afficheEvenementActive === true
                && playerBackend.evenementLoop === false
    }

    function callEngine(name, args) {
        if (!playerBackend || typeof playerBackend[name] !== "function") {
            console.warn("[" + screenNumber + "] engine call not available: " + name)
            return
        }
        playerBackend[name].apply(playerBackend, args || [])
    }

    // ---- date, time and weekday windows -------------------------------------

    // The window test of slide i, now or at a given date-time.
    function windowOpen(i, at) { return at ? seq.windowOpenAt(i, at) : seq.windowOpen(i) }

    function checkDateTime(i) {
        const result = seq.windowTestNow(i)
        useDateTime = result.used
        validationDate = result.date
        validationTime = result.time
        return result.shown
    }

    // ---- timers -----------------------------------------------------------

    // What the page's own timers add, when nothing is late, between the last
    // slide end and the slide timer's start: the slide clock counts the next
    // slide from that end, whatever the GUI thread's lateness on the way.
    property int chainSetUpMs: 0

    function goToNextMedia() {
        chainSetUpMs += startTimer.interval
        startTimer.restart()
    }

    // Passes over a slide that shows nothing: on to the next one, or, after
    // the last, a short rest before the loop ends (never a busy loop).
    function passOver() {
        count++
        index++
        if (index < seq.slideCount) {
            goToNextMedia()
        } else {
            armTimers(500, -1)
            tempsEcoule = 0
        }
    }

    function stopSlideTimers() {
        timerSlide.stop()
        timerPreload.stop()
        slideTimerActive = false
    }

    // Arms the slide timer and the preload timer; both stay off while the
    // manual command holds the slide.
    // How long before the slide's end the preload comes.
    property int preloadLeadMs: 3000

    // On a LAN kept in step, the next slide's video loads this long into a
    // slide without a video of its own, not three seconds before its end: a
    // video that comes late on one box shows late there alone.
    readonly property int lanVideoPreloadMs: 1500

    function armTimers(slideMs, preloadMs) {
        slideTime = slideMs
        if (lanSynchro && preloadMs > lanVideoPreloadMs && !hasVideo(index) && hasVideo(wrapped(index + 1)))
            preloadMs = lanVideoPreloadMs
        timerSlide.interval = Math.min(2147483647, Math.max(1, slideMs))
        if (indexCommand === 0) {
            stopSlideTimers()
            return
        }
        timerSlide.start()
        slideTimerActive = true
        preloadLeadMs = slideMs - preloadMs
        if (preloadMs > 0) {
            timerPreload.interval = Math.min(2147483647, preloadMs)
            timerPreload.restart()
        } else {
            timerPreload.stop()
        }
    }

    function standardTime() {
        const ms = delayMs(index) - settempsEcoule
        armTimers(ms, ms - 3000)
        tempsEcoule = settempsEcoule
    }

    // ---- public operations ---------------------------------------------------

    // `handOver`: the screen stops only to take the next playlist at its loop
    // end; that list's first slide counts on from the last slide's end, as
    // the next slide of the same list would, however long the engine took
    // to hand it over (boxes in step must not drift apart at every loop end).
    // Any other stop starts afresh.
    function initStop(handOver) {
        stopSlideTimers()
        if (!handOver)
            timerSlide.resetCadence()
        webLayer.stopRefresh()
        startTimer.stop()
        videoStartTimer.stop()
        videoStage = 0
        waitingDuration = false
        lengthWaitTimer.stop()
        lengthVerdict.stop()
        slideTimeOnFrame = -1
        videoBoucle = 0
        nomAfficheEnCours = ""
        nomVideoEnCours = ""
        videoLayer.stop()
        webLayer.hide()
        mediaJoue = false
        boucleTerminee = false
    }

    function setSeekSynchro(position) {
        // The slide keeps the whole length it was armed with (an image
        // slide's 800 ms included): only where it stands changes. A video
        // slide still waiting for its first frame has the length it is to be
        // armed with (the last slide's is still in slideTime); the correction
        // times it from now on, and the frame no longer starts it over.
        const awaitingFrame = slideTimeOnFrame >= 0
        const length = awaitingFrame ? slideTimeOnFrame + settempsEcoule
                                     : slideTime > 0 ? slideTime + settempsEcoule : delayMs(index)
        slideTimeOnFrame = -1
        if (awaitingFrame)
            preloadLeadMs = 3000
        settempsEcoule = position
        slideTime = Math.max(1, length - position)
        // The slide clock itself moves: the next slides count from this
        // slide's new end.
        timerSlide.seek(position, slideTime)
        slideTimerActive = true
        // The preload keeps its time before the slide's new end: a slide
        // moved on would otherwise end before its next video is loaded.
        if (timerPreload.running || awaitingFrame) {
            timerPreload.interval = Math.max(1, slideTime - preloadLeadMs)
            timerPreload.restart()
        }
        videoLayer.seek(position)
    }

    // ---- slide start --------------------------------------------------------

    function goToNextMediaTime() {
        startTimer.interval = 10
        awaitingHandOver = false
        boucleTerminee = false
        if (seq.takeJump(eventMustEnd()) === SlideSequencer.EndEvent) {
            callEngine("slotAffichePlaylistEvent", [0, "", false])
            return
        }
        console.log("## Lancement de l'affiche n°" + index + " sur l'écran [" + screenNumber + "]")
        const step = seq.wrap(eventMustEnd())
        if (step === SlideSequencer.EndEvent) {
            callEngine("slotAffichePlaylistEvent", [0, "", false])
            return
        }
        if (step === SlideSequencer.LoopEnd) {
            screen.opacity = 1
            atLoopEnd = true
            if (!pasNessaireDeTerminerLaBoucle)
                boucleTerminee = true
            atLoopEnd = false
            // The loop end may bring new lists: the page asks the engine once
            // this step is over, and this screen waits for them, or to go on
            // with its own list when none come.
            if (startTimer.running || awaitingHandOver)
                return
        }
        if (index < seq.size(SlideSequencer.NomAffiche))
            nomAfficheEnCours = seq.entry(SlideSequencer.NomAffiche, index)
        // Each loop start: players kept for videos no longer in the playlist go.
        if (index === 0 && mpvBoard && !playlistHasVideo())
            videoLayer.releasePlayers()

        if (!hasSomethingToPlay() || screen.opacity !== 1) {
            boucleTerminee = true
            return
        }

        stopSlideTimers()
        // The second stage of the last slide's video is not this slide's
        // first: a video that failed within it took the slide after it for
        // its second stage, and that slide never set its time (the loop
        // stood still on it).
        videoStartTimer.stop()
        videoStage = 0
        const previous = index > 0 ? index - 1 : seq.slideCount - 1
        videoLayer.resetArea(hasVideo(index) && seq.entry(SlideSequencer.Video, previous) === seq.entry(SlideSequencer.Video, index))

        if (!checkDateTime(index)) {
            count++
            index++
            if (index < seq.slideCount) {
                if (omxBoard)
                    videoLayer.omxInit()
                goToNextMedia()
            } else if (!mediaJoue) {
                // Nothing of this loop is inside its windows: the screen rests.
                initStop()
                boucleTerminee = true
            } else {
                mediaJoue = false
                goToNextMedia()
            }
            return
        }

        mediaJoue = true
        const type = seq.entry(SlideSequencer.Type, index)
        const on = enabled(index)
        if (!(hasVideo(index) && on
              && onBoard(["raspberry4", "raspberry3", "raspbian", "ubuntu", "windows", "zadizuvuv-erur-uvur"])))
            gotoZeroOpacity()
        else if (hasImage(index))
            // The visuals stay for the video to cover, but the picture still
            // changes: the last one stays up while the slide's own loads.
            imageLayer.leaveSlide(true, hasImage(previous), index === 0, durationOpacity)
        widgetLayer.setBackgroundOpacity(1)
        if (type !== "WIDGETSITEWEB")
            webLayer.setCovered(true)
        siteWebVisible++

        if (!on) {
            count++
            index++
            goToNextMedia()
            return
        }

        const programmed = applyType(type)
        const image = showImage(index)
        const txt = showTxt(index)
        const video = showVideo(index)

        if (!programmed && !image && !txt && !video) {
            passOver()
            return
        }
        if (image || txt || video) {
            chainSetUpMs += videoStartTimer.interval
            videoStartTimer.restart()
        }
        else
            videoLayer.halt()
        if (image || video)
            widgetLayer.setBackgroundOpacity(0)
        if (seq.entry(SlideSequencer.Delay, index) === "") {
            // No time of its own: the slide is passed over. The widget may
            // have armed the slide timer already; it must not step again.
            videoStartTimer.stop()
            stopSlideTimers()
            passOver()
        }
    }

    function widgetShown() {
        screen.opacity = 1
        validOpacity = true
    }

    // Shows the widget of a slide type; false for a type without one.
    function applyType(type) {
        const i = index
        switch (type) {
        case "WIDGETSITEWEB": {
            if (onBoard(["raspbian", "raspberry4", "raspberry3", "raspberry5", "windows", "osx", "zadizuvuv-erur-uvur"]))
                videoLayer.omxInit()
            const address = seq.entry(SlideSequencer.WebAdress, i)
            if (address === "") {
                armTimers(1000, -1)
                tempsEcoule = settempsEcoule
            } else {
                if (address !== saveUrl) {
                    saveUrl = address
                    webLayer.load(address)
                }
                webLayer.show()
                webLayer.setCovered(false)
                screen.opacity = 1
                if (seq.entry(SlideSequencer.WebJs, i) !== "")
                    scriptJs = seq.entry(SlideSequencer.WebJs, i)
                const refresh = parseInt(seq.entry(SlideSequencer.WebRefresh, i), 10)
                if (refresh > 0)
                    webLayer.startRefresh(refresh)
                standardTime()
            }
            widgetShown()
            return true
        }
        case "WIDGETHEURE":
            if (onBoard(fourBoards))
                videoLayer.omxInit()
            widgetLayer.showClock()
            standardTime()
            widgetShown()
            return true
        case "WIDGETCOUNT":
            if (onBoard(fourBoards))
                videoLayer.omxInit()
            widgetLayer.showCountdown(seq.entry(SlideSequencer.DateDebut, i), seq.entry(SlideSequencer.TimeDebut, i),
                                      seq.entry(SlideSequencer.DateFin, i), seq.entry(SlideSequencer.TimeFin, i))
            standardTime()
            widgetShown()
            return true
        case "WIDGETMETEO":
            if (onBoard(fiveBoards))
                videoLayer.omxInit()
            widgetLayer.showWeather(seq.entry(SlideSequencer.MeteoCity, i),
                                    seq.entry(SlideSequencer.MeteoZip, i) + "," + seq.entry(SlideSequencer.MeteoLangue, i))
            standardTime()
            widgetShown()
            return true
        case "WIDGETRSS": {
            if (onBoard(fiveBoards))
                videoLayer.omxInit()
            // The engine hands over a feed's cache file when its download
            // pass ends, after the page copied the lists: read them live.
            const live = playerBackend && playerBackend.rssManager
                    ? playerBackend.rssManager["ecran" + screenNumber] : null
            widgetLayer.showRss(live ? entry(live.adress, i) : seq.entry(SlideSequencer.RssAdress, i),
                                parseInt(live ? entry(live.delay, i) : seq.entry(SlideSequencer.RssDelay, i), 10) || 0,
                                playlistRssOrientation === 1)
            if (seq.entry(SlideSequencer.Delay, i) !== "")
                standardTime()
            widgetShown()
            return true
        }
        case "WIDGETFLASHCODE":
        case "WIDGETPELVARO":
            // Their widgets are not part of the screen: the slide only takes its time.
            if (onBoard(fiveBoards))
                videoLayer.omxInit()
            standardTime()
            widgetShown()
            return true
        case "WIDGETAFFLUENCE":
            if (onBoard(fiveBoards))
                videoLayer.omxInit()
            widgetLayer.showAffluence(seq.entry(SlideSequencer.IdAffluence, i))
            standardTime()
            widgetShown()
            return true
        case "WIDGETTEXT": {
            if (onBoard(fourBoards))
                videoLayer.omxInit()
            widgetLayer.showText(seq.entry(SlideSequencer.TextColor, i) || "#FFFFFF",
                                 seq.entry(SlideSequencer.TextBackgroundColor, i) || "#000000",
                                 seq.entry(SlideSequencer.Text, i))
            armTimers(delayMs(i), delayMs(i) - settempsEcoule - 3000)
            tempsEcoule = settempsEcoule
            widgetShown()
            return true
        }
        }
        return false
    }

    function showImage(i) {
        if (!hasImage(i))
            return false
        // A cross-fade counts from the change's moment on the slide clock,
        // so that it ends when it does on the other boxes of a LAN.
        imageLayer.showImage(seq.entry(SlideSequencer.Image, i), seq.imageOpacity(i), durationOpacity,
                             timerSlide.lateBy(chainSetUpMs))
        screen.opacity = 1
        validOpacity = true
        setupBache()
        return true
    }

    // The tarpaulin's list comes whole only when it changed.
    function setupBache() {
        imageLayer.setupBache(activeBacheImage ? seq.tarpaulin() : null)
    }

    function showTxt(i) {
        if (!hasTxt(i))
            return false
        imageLayer.showTxt(seq.entry(SlideSequencer.Txt, i))
        screen.opacity = 1
        return true
    }

    function showVideo(i) {
        if (!hasVideo(i)) {
            nomVideoEnCours = ""
            videoLayer.unload()
            return false
        }
        const video = seq.entry(SlideSequencer.Video, i)
        nomVideoEnCours = video
        screen.opacity = 1
        videoBoucle = 0
        earlyVideoFailure = ""
        const info = { index: i, delay: delayMs(i), videos: [], texts: [], activeRadio: activeRadio,
                       image: hasImage(i) }
        if (omxBoard) {
            const next = wrapped(i + 1)
            const nextShown = windowOpen(next) && enabled(next)
            info.videos = playlistVideo.slice()
            info.texts = playlistTxt.slice()
            if (!nextShown) {
                if (next < info.videos.length)
                    info.videos[next] = ""
                if (next < info.texts.length)
                    info.texts[next] = ""
            }
        }
        videoLayer.load(video, info)
        videoSeulement = true
        return true
    }

    // ---- video start, two stages 500 ms apart -----------------------------------

    function playVideoMedia() {
        const i = index
        if (videoStage !== 0) {
            videoStage = 0
            if (hasVideo(i))
                videoLayer.fadeIn(durationOpacity)
            return
        }
        if (!hasVideo(i)) {
            videoLayer.clear()
            const ms = Math.max(0, delayMs(i) - settempsEcoule)
            armTimers(ms + 800, ms - 3000)
            tempsEcoule = settempsEcoule
            return
        }

        videoLayer.halt()
        const delay = seq.entry(SlideSequencer.Delay, i)
        waitingDuration = false
        slideTimeOnFrame = -1
        // A single player starts its next video from nothing and gets a
        // little more time; a pair hands over at the end of the video.
        const late = pairBoard ? 0 : 100
        if (delay === "0" || delay === "") {
            const length = videoLayer.durationMs()
            if (length > 0) {
                armVideoTimers(Math.max(0, length - setpositionVideo), late)
            } else {
                // The file's length is not known yet: the slide is timed when
                // it is, and moves on if the player never tells it.
                stopSlideTimers()
                waitingDuration = true
                lengthWaitTimer.restart()
                lengthVerdict.stop()
            }
        } else {
            armVideoTimers(Math.max(0, delayMs(i) - settempsEcoule), late)
        }
        videoBoucle = 2
        tempsEcoule = settempsEcoule
        startingVideo = true
        videoLayer.start(settempsEcoule, Math.max(0, slideTimeOnFrame), timerSlide.lateBy(chainSetUpMs))
        startingVideo = false
        videoStage = 1
        videoStartTimer.restart()
        if (earlyVideoFailure !== "") {
            const reason = earlyVideoFailure
            earlyVideoFailure = ""
            videoFailed(reason)
        }
    }

    // The embedded players and the external pair time a video slide from
    // its first frame on the screen, so that the video keeps its whole time
    // however long it loads.
    function armVideoTimers(ms, late) {
        if (mpvBoard || systemProduct === "zadizuvuv-erur-uvur") {
            stopSlideTimers()
            slideTimeOnFrame = ms + late
        } else {
            armTimers(ms + late, ms - 3000)
        }
    }

    // Set while the video start runs: a player that held the video ready
    // shows its first frame within it.
    property bool startingVideo: false
    // The video slide's first frame came with its start (a preloaded
    // player): the slide keeps the cadence of the slides before it, as an
    // image slide does, so that the GUI thread's lateness at the change is
    // not added to it. A video that had to load keeps its whole time.
    property bool videoOnCadence: false
    // A box kept in step with the other boxes of its LAN keeps the cadence
    // with every video: one that came late on this box alone (a slow disk, a
    // busy moment) loses the time it took to load, where keeping its whole
    // time would leave the box behind the others until the master corrects
    // it, several slides later.
    property bool lanSynchro: false

    // A player that is still loading, or has just shown its first frame,
    // tells its length soon: the wait for it starts again. A player that
    // never starts is given up by the first-frame guard, which fails the
    // slide's video.
    function videoStillLoading() {
        if (waitingDuration) {
            lengthWaitTimer.restart()
            lengthVerdict.stop()
        }
    }

    function videoFrameShown() {
        videoStillLoading()
        if (slideTimeOnFrame < 0)
            return
        const ms = slideTimeOnFrame
        slideTimeOnFrame = -1
        videoOnCadence = startingVideo
        armTimers(ms, ms - 3000)
        videoOnCadence = false
    }

    // A video that cannot play never stops the loop: the slide keeps its
    // image for its time, or moves on at once without one.
    function videoFailed(reason) {
        if (!hasVideo(index))
            return
        if (videoBoucle === 0) {
            // Failed as it loaded: the cover goes now, the slide's timing
            // is dealt with when the slide starts.
            earlyVideoFailure = reason
            videoLayer.hideCurrent()
            return
        }
        console.warn("[" + screenNumber + "] video " + nomVideoEnCours + " not played: " + reason)
        videoLayer.hideCurrent()
        // The image shows for the time the video would have had.
        if (hasImage(index) && slideTimeOnFrame >= 0) {
            videoFrameShown()
            return
        }
        slideTimeOnFrame = -1
        if (hasImage(index) && !waitingDuration)
            return
        waitingDuration = false
        lengthWaitTimer.stop()
        lengthVerdict.stop()
        armTimers(100, -1)
    }

    // Times a slide of a file-length video once its length is known.
    function durationKnown() {
        if (!waitingDuration)
            return
        const length = videoLayer.durationMs()
        if (length <= 0)
            return
        waitingDuration = false
        lengthWaitTimer.stop()
        lengthVerdict.stop()
        const ms = Math.max(0, length - setpositionVideo)
        armTimers(ms + 100, ms - 3000)
    }

    // ---- slide end ------------------------------------------------------------

    function slideEnd() {
        slideTimerActive = false
        if (seq.slideCount === 1 && /^http/i.test(seq.entry(SlideSequencer.Video, index))) {
            // A single stream plays on until the engine ends its event. The
            // loop flag outlives the event it came with: outside a
            // non-looping event of its own, the stream plays on.
            if (eventMustEnd())
                callEngine("slotAffichePlaylistEvent", [0, "", false])
            return
        }
        if (index < 0)
            return
        count++
        const previous = index
        index++
        tempsEcoule = 0
        settempsEcoule = 0
        setpositionVideo = 0
        videoBoucle = 0
        screen.color = "black"
        chainSetUpMs = 0
        if (hasVideo(previous) && hasVideo(wrapped(index)) && !onBoard(["raspbian", "raspberry3"])) {
            videoStartTimer.interval = 10
            // The next video is ready in the other player: no wait.
            if (pairBoard) {
                videoStartTimer.interval = 0
                startTimer.interval = 0
            }
        } else if (mpvBoard && hasVideo(wrapped(index))
                   && videoLayer.holdsFrame(seq.entry(SlideSequencer.Video, wrapped(index)))) {
            // After a slide without video the next video waits, loaded, in
            // its player: it starts at once, so its cover never shows alone.
            videoStartTimer.interval = 0
            startTimer.interval = 0
        }
        goToNextMedia()
        videoLayer.slideEnded()
    }

    // ---- preload, three seconds before the end ----------------------------------

    function preload() {
        const next = wrapped(index + 1)
        imageLayer.preload(next !== index && hasImage(next) && enabled(next) ? seq.entry(SlideSequencer.Image, next) : "")
        let nextWeb = index + 1 >= seq.size(SlideSequencer.WebAdress) ? 0 : index + 1
        if (index + 1 < seq.size(SlideSequencer.WebAdress)) {
            const web = seq.nextWebSlide(index)
            if (web >= 0)
                nextWeb = web
        }

        if (seq.entry(SlideSequencer.Type, nextWeb) === "WIDGETSITEWEB" && seq.entry(SlideSequencer.Type, index) !== "WIDGETSITEWEB"
                && onBoard(["raspberry4", "raspberry3", "ubuntu-20.04", "ubuntu", "raspberry5", "android",
                            "windows", "osx", "macos", "zadizuvuv-erur-uvur"])) {
            const address = seq.entry(SlideSequencer.WebAdress, nextWeb)
            if (address !== "" && address !== saveUrl && enabled(nextWeb)) {
                webLayer.stopRefresh()
                saveUrl = address
                webLayer.load(address)
                if (androidBoard)
                    webLayer.showBriefly()
                if (seq.entry(SlideSequencer.WebJs, nextWeb) !== "")
                    scriptJs = seq.entry(SlideSequencer.WebJs, nextWeb)
            }
        }

        const nextVideo = seq.entry(SlideSequencer.Video, next)
        if (!hasVideo(index)) {
            videoLayer.preloadFirst(hasVideo(next) ? nextVideo : "")
            return
        }
        if (seq.slideCount === 1 || next === index || nextVideo === seq.entry(SlideSequencer.Video, index)) {
            videoLayer.keepPlaying()
            return
        }
        videoLayer.preload(hasVideo(next) ? nextVideo : "")
    }

    // ---- fade-out of the previous visuals -----------------------------------------

    function gotoZeroOpacity() {
        const previous = index > 0 ? index - 1 : seq.slideCount - 1
        imageLayer.leaveSlide(hasImage(index), hasImage(previous), index === 0, durationOpacity)
        widgetLayer.hideAll()
        if (onBoard(["ubuntu-20.04", "ubuntu", "raspberry5", "android", "windows", "zadizuvuv-erur-uvur", "macos"])
                && seq.entry(SlideSequencer.Type, index) !== "WIDGETSITEWEB") {
            webLayer.hide()
            saveUrl = ""
        }
        // The playing embedded player stays until the next one starts.
        if (!(hasVideo(index) && enabled(index)))
            videoLayer.hidePlayers()
    }

    // ---- timers and animations ----------------------------------------------------

    Etimer {
        id: timerSlide
        objectName: "slideTimer"
        width: 0
        height: 0
        slideScreen: screen.screenNumber
        startPosition: screen.settempsEcoule
        keepCadence: !screen.hasVideo(screen.index) || screen.videoOnCadence || screen.lanSynchro
        setUpMs: screen.chainSetUpMs
        onTriggered: screen.slideEnd()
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
    }

    VideoLayer {
        id: videoLayer
        systemProduct: screen.systemProduct
        omxBoard: screen.omxBoard
        mpvBoard: screen.mpvBoard
        androidBoard: screen.androidBoard
        qtBoard: screen.qtBoard
        screenNumber: screen.screenNumber
        volume: screen.volume
        orientation: screen.orientation
        largeurEcran: screen.largeurEcran
        hauteurEcran: screen.hauteurEcran
        commandManuel: screen.commandManuel
        videoBoucle: screen.videoBoucle
        slideTime: screen.slideTime

        onPositionUpdated: function (ms) { screen.positionVideo = ms }
        onDurationUpdated: screen.durationKnown()
        onStarted: screen.videoFrameShown()
        onLoading: screen.videoStillLoading()
        onFailed: function (url, reason) { screen.videoFailed(reason) }
        onExternalStopped: screen.color = "black"
        onExternalPosition: function (position) {
            // A video alone on its slide: the visuals go once it shows.
            const videoOnly = screen.hasVideo(screen.index) && !screen.hasImage(screen.index)
                    && !screen.hasTxt(screen.index)
            if (position > 100 && position < 1000 && videoOnly && screen.validOpacity) {
                screen.validOpacity = false
                fadeOutVisuals.restart()
            }
        }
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
