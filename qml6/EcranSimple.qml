import QtQuick
import QtMultimedia
import VLCPlayerHard 1.0
import "omxPlayer"
import "affluence"
import "countdown"
import "horloge"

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

    property int index: 0
    property int indexManual: -1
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
    // Volume (0 to 100) of the video back ends and the single-player flag,
    // handed down by the main page from the engine's commands.
    property int volume: 100
    property bool singlePlayer: false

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
    property int timeout: 0
    property bool animVideo: false
    property bool videoSeulement: false
    property string saveUrl: ""
    property string scriptJs: ""
    property bool mpvplayerBackLoading: false
    property bool videoInprogress: false
    // A slide picture is on screen (kept over the change of loop).
    property bool pictureShown: false
    property bool sizeVLCPlayerToZero: false
    // Whether the slide timer runs, and the display time it was armed with.
    property bool slideTimerActive: false
    property int slideTime: 0
    // Set while a video slide whose length comes from the file waits for it.
    property bool waitingDuration: false
    // How long such a slide waits for the length before it moves on.
    property int lengthWaitMs: 10000
    // Which mpv instance plays the current video: 1 (A) or 2 (B).
    property int mpvPlaying: 1

    readonly property var omxBoards: ["raspbian", "raspberry4", "raspberry3", "zadizuvuv-erur-uvur"]
    readonly property var mpvBoards: ["macos", "raspberry5", "ubuntu-20.04", "ubuntu", "windows"]
    readonly property var fourBoards: ["raspbian", "raspberry4", "raspberry3", "zadizuvuv-erur-uvur"]
    readonly property var fiveBoards: ["raspbian", "raspberry4", "raspberry3", "zadizuvuv-erur-uvur", "raspberry5"]
    readonly property bool omxBoard: omxBoards.indexOf(systemProduct) !== -1
    readonly property bool androidBoard: systemProduct === "android"
    readonly property bool mpvBoard: mpvBoards.indexOf(systemProduct) !== -1
    // No back end is made before the board is known.
    readonly property bool qtBoard: systemProduct !== "" && !omxBoard && !androidBoard && !mpvBoard

    // ---- list helpers -------------------------------------------------------

    function onBoard(list) { return list.indexOf(systemProduct) !== -1 }

    function entry(list, i) {
        if (!list || i < 0 || i >= list.length || list[i] === undefined || list[i] === null)
            return ""
        return String(list[i])
    }

    // The stores give "NULL" for a slide without that medium.
    function isMedia(text) { return text !== "" && text !== "OFF" && text !== "NULL" }
    function hasVideo(i) { return isMedia(entry(playlistVideo, i)) }
    function hasImage(i) { return isMedia(entry(playlistImage, i)) }
    function hasTxt(i) { return isMedia(entry(playlistTxt, i)) }
    function enabled(i) { return entry(playlistEnable, i) !== "OFF" }

    function delayMs(i) {
        const seconds = parseFloat(entry(playlistDelay, i))
        return isNaN(seconds) ? 0 : Math.round(seconds * 1000)
    }

    // The slide wrapped to 0 past the end.
    function wrapped(i) { return i >= playlistType.length ? 0 : i }

    function hasSomethingToPlay() {
        if (playlistDelay.length === 0)
            return false
        for (let i = 0; i < playlistEnable.length; ++i)
            if (String(playlistEnable[i]) !== "OFF")
                return true
        return false
    }

    // An active event playlist that must not loop ends at the end of the list.
    function eventMustEnd() {
        return playerBackend !== null && playerBackend !== undefined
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

    function notSet(text) { return text === "" || text === "NULL" }

    // "yyyy,MM,dd" at 00:00:00, or at 23:59:00 for an end; null when unreadable.
    function parseDay(text, end) {
        const parts = String(text).split(",")
        if (parts.length !== 3)
            return null
        const y = parseInt(parts[0], 10), m = parseInt(parts[1], 10), d = parseInt(parts[2], 10)
        if (isNaN(y) || isNaN(m) || isNaN(d))
            return null
        const day = end ? new Date(y, m - 1, d, 23, 59, 0) : new Date(y, m - 1, d, 0, 0, 0)
        if (day.getFullYear() !== y || day.getMonth() !== m - 1 || day.getDate() !== d)
            return null
        return day
    }

    // "hh,mm" on the day of `now`, `plusDays` later; null when unreadable.
    function parseClock(text, now, plusDays) {
        const parts = String(text).split(",")
        if (parts.length !== 2)
            return null
        const h = parseInt(parts[0], 10), m = parseInt(parts[1], 10)
        if (isNaN(h) || isNaN(m) || h < 0 || h > 23 || m < 0 || m > 59)
            return null
        return new Date(now.getFullYear(), now.getMonth(), now.getDate() + plusDays, h, m, 0)
    }

    function inDates(startText, endText, now) {
        const start = parseDay(startText, false)
        const end = parseDay(endText, true)
        return start !== null && end !== null && now >= start && now <= end
    }

    // A window whose start is later than its end crosses midnight: once its end
    // has passed today, it ends tomorrow.
    function inTimes(startText, endText, now) {
        const start = parseClock(startText, now, 0)
        let end = parseClock(endText, now, 0)
        if (start === null || end === null)
            return false
        if (start > end && now > end)
            end = parseClock(endText, now, 1)
        const crossing = start > end
        return (now >= start || crossing) && now < end
    }

    function dayMatches(list, i, now) {
        const days = entry(list, i)
        if (notSet(days))
            return true
        const today = now.getDay() === 0 ? 7 : now.getDay()
        return days.indexOf(String(today)) !== -1
    }

    // Window test of slide i at `now`: {date, time, shown}. A slide past the
    // end of the date lists has no windows.
    function windowTest(i, now) {
        const result = { used: false, date: true, time: true, shown: true }
        if (i >= playlistDateDebut.length)
            return result
        result.used = true
        if (!notSet(entry(playlistDateDebut, i)))
            result.date = inDates(entry(playlistDateDebut, i), entry(playlistDateFin, i), now)
                    || inDates(entry(playlistDateDebut2, i), entry(playlistDateFin2, i), now)
        if (!notSet(entry(playlistTimeDebut, i))) {
            const w1 = inTimes(entry(playlistTimeDebut, i), entry(playlistTimeFin, i), now)
            const w2 = inTimes(entry(playlistTimeDebut2, i), entry(playlistTimeFin2, i), now)
            result.time = (w1 && dayMatches(playlistDayOfWeek, i, now))
                    || (w2 && dayMatches(playlistDayOfWeek, i, now))
                    || (w2 && dayMatches(playlistDayOfWeek2, i, now))
        }
        // A countdown's times are its own, not a window.
        if (entry(playlistType, i) === "WIDGETCOUNT" && result.date)
            result.shown = true
        else
            result.shown = result.date && result.time
        return result
    }

    function windowOpen(i, now) { return windowTest(i, now).shown }

    function checkDateTime(i) {
        const result = windowTest(i, new Date())
        useDateTime = result.used
        validationDate = result.date
        validationTime = result.time
        return result.shown
    }

    // ---- timers -----------------------------------------------------------

    function goToNextMedia() { startTimer.restart() }

    // Passes over a slide that shows nothing: on to the next one, or, after
    // the last, a short rest before the loop ends (never a busy loop).
    function passOver() {
        count++
        index++
        if (index < playlistType.length) {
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
    function armTimers(slideMs, preloadMs) {
        slideTime = slideMs
        timerSlide.interval = Math.max(1, slideMs)
        if (indexCommand === 0) {
            stopSlideTimers()
            return
        }
        timerSlide.start()
        slideTimerActive = true
        if (preloadMs > 0) {
            timerPreload.interval = preloadMs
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

    // ---- video back ends ------------------------------------------------------

    function omx() { return omxLoader.item }
    function omxInit() { if (omx()) omx().init() }
    function mpv(which) { return which === 1 ? mpvLoaderA.item : mpvLoaderB.item }
    function mpvBox(which) { return which === 1 ? mpvLoaderA : mpvLoaderB }
    function hardware() { return hardwareLoader.item }
    function player() { return videoArea.item ? videoArea.item.player : null }

    function stopMpv() {
        for (const which of [1, 2]) {
            if (mpv(which))
                mpv(which).stop()
            mpvBox(which).opacity = 0
        }
    }

    // Stops whatever plays the video of this screen.
    function stopVideoBackend() {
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

    // Length of the playing file in ms, 0 while unknown.
    function mediaDuration() {
        if (omxBoard)
            return omx() ? omx().omx_duration : 0
        if (androidBoard)
            return hardware() ? hardware().duration : 0
        if (mpvBoard)
            return mpv(mpvPlaying) ? Math.round(mpv(mpvPlaying).duration * 1000) : 0
        return player() ? player().duration : 0
    }

    // ---- public operations ---------------------------------------------------

    function initStop() {
        stopSlideTimers()
        timerWebRefresh.stop()
        startTimer.stop()
        videoStartTimer.stop()
        videoStage = 0
        waitingDuration = false
        lengthWaitTimer.stop()
        videoBoucle = 0
        nomAfficheEnCours = ""
        nomVideoEnCours = ""
        stopVideoBackend()
        webRect.visible = false
        webLoader.active = false
        mediaJoue = false
        boucleTerminee = false
    }

    function setSeekSynchro(position) {
        settempsEcoule = position
        timerSlide.interval = Math.max(1, delayMs(index) - position)
        timerSlide.start()
        slideTimerActive = true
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

    // ---- slide start --------------------------------------------------------

    function goToNextMediaTime() {
        boucleTerminee = false
        if (index >= playlistType.length && eventMustEnd()) {
            callEngine("slotAffichePlaylistEvent", [0, "", false])
            return
        }
        if (indexManual !== -1) {
            index = indexManual
            indexManual = -1
        }
        console.log("## Lancement de l'affiche n°" + index + " sur l'écran [" + screenNumber + "]")
        if (index >= playlistType.length) {
            if (eventMustEnd()) {
                callEngine("slotAffichePlaylistEvent", [0, "", false])
                return
            }
            index = 0
            screen.opacity = 1
            if (!pasNessaireDeTerminerLaBoucle)
                boucleTerminee = true
            // The loop end may bring new lists at once; they start on their own.
            if (startTimer.running)
                return
        }
        if (index < playlistNomAffiche.length)
            nomAfficheEnCours = entry(playlistNomAffiche, index)

        if (!hasSomethingToPlay() || screen.opacity !== 1) {
            boucleTerminee = true
            return
        }

        stopSlideTimers()
        const previous = index > 0 ? index - 1 : playlistType.length - 1
        if (!(hasVideo(index) && entry(playlistVideo, previous) === entry(playlistVideo, index)))
            videoArea.opacity = 0
        if (videoArea.item)
            videoArea.item.background.opacity = 0

        if (!checkDateTime(index)) {
            count++
            index++
            if (index < playlistType.length) {
                if (omxBoard)
                    omxInit()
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
        const type = entry(playlistType, index)
        const on = enabled(index)
        if (!(hasVideo(index) && on
              && onBoard(["raspberry4", "raspberry3", "raspbian", "ubuntu", "windows", "zadizuvuv-erur-uvur"])))
            gotoZeroOpacity()
        weather.imageBackgroundOpacity = 1
        rssBox.imageBackgroundOpacity = 1
        clock.imageBackgroundOpacity = 1
        if (type !== "WIDGETSITEWEB")
            webCover.opacity = 1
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
            videoStartTimer.restart()
        } else if (omxBoard) {
            if (omx())
                omx().stop()
        } else if (qtBoard && player()) {
            player().stop()
        }
        if (image || video) {
            weather.imageBackgroundOpacity = 0
            rssBox.imageBackgroundOpacity = 0
            clock.imageBackgroundOpacity = 0
            countdown.imageBackgroundOpacity = 0
        }
        if (entry(playlistDelay, index) === "") {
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
                omxInit()
            const address = entry(playlistWebAdress, i)
            if (address === "") {
                armTimers(1000, -1)
                tempsEcoule = settempsEcoule
            } else {
                if (address !== saveUrl) {
                    saveUrl = address
                    loadWeb(address)
                }
                webRect.visible = true
                webCover.opacity = 0
                screen.opacity = 1
                if (entry(playlistWebJs, i) !== "")
                    scriptJs = entry(playlistWebJs, i)
                const refresh = parseInt(entry(playlistWebRefresh, i), 10)
                if (refresh > 0) {
                    timerWebRefresh.interval = refresh
                    timerWebRefresh.restart()
                }
                standardTime()
            }
            widgetShown()
            return true
        }
        case "WIDGETHEURE":
            if (onBoard(fourBoards))
                omxInit()
            clock.opacity = 1
            standardTime()
            widgetShown()
            return true
        case "WIDGETCOUNT":
            if (onBoard(fourBoards))
                omxInit()
            countdown.countdown_dateDebut = entry(playlistDateDebut, i)
            countdown.countdown_heureDebut = entry(playlistTimeDebut, i)
            countdown.countdown_dateFin = entry(playlistDateFin, i)
            countdown.countdown_heureFin = entry(playlistTimeFin, i)
            countdown.start()
            countdown.opacity = 1
            standardTime()
            widgetShown()
            return true
        case "WIDGETMETEO":
            if (onBoard(fiveBoards))
                omxInit()
            weather.villeMeteo = entry(playlistMeteoCity, i)
            weather.codePostaleMeteo = entry(playlistMeteoZip, i) + "," + entry(playlistMeteoLangue, i)
            weather.opacity = 1
            rssBox.runningTime = false
            standardTime()
            widgetShown()
            return true
        case "WIDGETRSS": {
            if (onBoard(fiveBoards))
                omxInit()
            rssBox.active = true
            rssBox.opacity = 1
            rssBox.runningTime = true
            // The engine hands over a feed's cache file when its download
            // pass ends, after the page copied the lists: read them live.
            const live = playerBackend && playerBackend.rssManager
                    ? playerBackend.rssManager["ecran" + screenNumber] : null
            rssBox.playSourceRss = entry(live ? live.adress : playlistRssAdress, i)
            rssBox.playDelayRss = parseInt(entry(live ? live.delay : playlistRssDelay, i), 10) || 0
            rssBox.playOrientationHorizontal = playlistRssOrientation === 1
            if (entry(playlistDelay, i) !== "")
                standardTime()
            widgetShown()
            return true
        }
        case "WIDGETFLASHCODE":
        case "WIDGETPELVARO":
            // Their widgets are not part of the screen: the slide only takes its time.
            if (onBoard(fiveBoards))
                omxInit()
            standardTime()
            widgetShown()
            return true
        case "WIDGETAFFLUENCE":
            if (onBoard(fiveBoards))
                omxInit()
            affluence.affluence_idgroup = entry(playlistIdAffluence, i)
            affluence.opacity = 1
            standardTime()
            widgetShown()
            return true
        case "WIDGETTEXT": {
            if (onBoard(fourBoards))
                omxInit()
            textDefilement.textColor = entry(playlistTextColor, i) || "#FFFFFF"
            textDefilement.textBackgroundColor = entry(playlistTextBackgroundColor, i) || "#000000"
            textDefilement.textDefilement = entry(playlistText, i)
            textDefilement.opacity = 1
            armTimers(delayMs(i), delayMs(i) - settempsEcoule - 3000)
            tempsEcoule = settempsEcoule
            widgetShown()
            return true
        }
        }
        return false
    }

    // Opacity of slide i's image, 0 to 1 (a missing value shows it fully).
    function imageOpacity(i) {
        const percent = parseInt(entry(playlistOpacity, i), 10)
        return isNaN(percent) ? 1 : Math.max(0, Math.min(100, percent)) / 100
    }

    function showImage(i) {
        if (!hasImage(i))
            return false
        const source = entry(playlistImage, i)
        // A clear pending from a slide without image must not take this one.
        imageClearTimer.stop()
        imageMain.sourceSize.width = 1920
        imageMain.source = ""
        imageMain.source = source
        imageMain.visible = true
        pictureShown = true
        const target = imageOpacity(i)
        if (durationOpacity !== 0 && imageBack.opacity !== 0) {
            fadeInMain.to = target
            fadeInMain.duration = durationOpacity
            fadeInMain.restart()
        } else {
            imageBack.source = source
            imageMain.opacity = target
        }
        screen.opacity = 1
        validOpacity = true
        setupBache()
        return true
    }

    function setupBache() {
        if (!activeBacheImage) {
            bache.opacity = 0
            return
        }
        const now = new Date()
        const images = []
        const delays = []
        for (let i = 0; i < playlistImage.length; ++i) {
            if (!hasImage(i) || !enabled(i) || !windowOpen(i, now))
                continue
            images.push(entry(playlistImage, i))
            delays.push(i < playlistDelay.length ? entry(playlistDelay, i) : "5")
        }
        if (images.length === 0) {
            bache.opacity = 0
            return
        }
        bache.images = images
        bache.delays = delays
        bache.opacity = 1
        bache.startTimer()
    }

    function showTxt(i) {
        if (!hasTxt(i))
            return false
        txtImage.source = entry(playlistTxt, i)
        txtImage.opacity = 1
        screen.opacity = 1
        return true
    }

    function showVideo(i) {
        if (!hasVideo(i)) {
            nomVideoEnCours = ""
            videoArea.opacity = 0
            videoCover.visible = false
            if (androidBoard && videoInprogress && hardware()) {
                hardware().stop()
                videoInprogress = false
            }
            return false
        }
        const video = entry(playlistVideo, i)
        nomVideoEnCours = video
        screen.opacity = 1
        videoBoucle = 0
        if (omxBoard) {
            if (omx()) {
                const next = wrapped(i + 1)
                const nextShown = windowOpen(next, new Date()) && enabled(next)
                const videos = playlistVideo.slice()
                const texts = playlistTxt.slice()
                if (!nextShown) {
                    if (next < videos.length)
                        videos[next] = ""
                    if (next < texts.length)
                        texts[next] = ""
                }
                omx().setIndice(i)
                omx().setTempsAffiche(delayMs(i))
                omx().omx_playlist = videos
                omx().omx_playlistText = texts
                omx().setSource(video)
                omx().omx_activeRadio = activeRadio
            }
        } else if (androidBoard) {
            if (hardware())
                hardware().source = video
            animVideo = true
        } else if (mpvBoard) {
            mpvPlaying = mpvplayerBackLoading ? 2 : 1
            if (mpv(mpvPlaying) && mpv(mpvPlaying).source !== video)
                mpv(mpvPlaying).source = video
        } else {
            if (player())
                player().source = video
            animVideo = true
        }
        videoSeulement = true
        if (!onBoard(["android", "zadizuvuv-erur-uvur", "macos"])) {
            videoCover.visible = true
            videoCover.opacity = 1
        }
        return true
    }

    // ---- video start, two stages 500 ms apart -----------------------------------

    function playVideoMedia() {
        const i = index
        if (videoStage !== 0) {
            videoStage = 0
            if (hasVideo(i) && durationOpacity !== 0 && animVideo) {
                fadeInVideo.target = androidBoard ? hardwareLoader : videoArea
                fadeInVideo.duration = durationOpacity
                fadeInVideo.restart()
            }
            return
        }
        if (!hasVideo(i)) {
            if (omxBoard) {
                omxInit()
            } else if (androidBoard) {
                // nothing plays
            } else {
                videoArea.opacity = 0
                if (mpvBoard)
                    stopMpv()
                else if (player())
                    player().stop()
            }
            const ms = Math.max(0, delayMs(i) - settempsEcoule)
            armTimers(ms + 800, ms - 3000)
            tempsEcoule = settempsEcoule
            return
        }

        if (omxBoard) {
            if (omx())
                omx().stop()
        } else if (qtBoard && player()) {
            player().stop()
        }
        const delay = entry(playlistDelay, i)
        waitingDuration = false
        if (delay === "0" || delay === "") {
            const length = mediaDuration()
            if (length > 0) {
                const ms = Math.max(0, length - setpositionVideo)
                armTimers(ms + 100, ms - 3000)
            } else {
                // The file's length is not known yet: the slide is timed when
                // it is, and moves on if the player never tells it.
                stopSlideTimers()
                waitingDuration = true
                lengthWaitTimer.restart()
            }
        } else {
            const ms = Math.max(0, delayMs(i) - settempsEcoule)
            armTimers(ms + 100, ms - 3000)
        }
        videoBoucle = 2
        tempsEcoule = settempsEcoule

        if (omxBoard) {
            if (omx()) {
                if (systemProduct === "zadizuvuv-erur-uvur")
                    omx().omx_seek = settempsEcoule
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
            if (mpv(other))
                mpv(other).stop()
            mpvBox(other).opacity = 0
            if (mpv(mpvPlaying))
                mpv(mpvPlaying).play()
            fadeInMpv.target = mpvBox(mpvPlaying)
            fadeInMpv.restart()
        } else {
            videoArea.opacity = 1
            // The cover hides the other layers while the video starts; the video
            // output lies under it here, so it goes once the video shows.
            videoCover.visible = false
            if (player())
                player().play()
        }
        videoStage = 1
        videoStartTimer.restart()
    }

    // A video that cannot play never stops the loop: the slide keeps its
    // image for its time, or moves on at once without one.
    function videoFailed(reason) {
        if (!hasVideo(index) || videoBoucle === 0)
            return
        console.warn("[" + screenNumber + "] video " + nomVideoEnCours + " not played: " + reason)
        mpvBox(mpvPlaying).opacity = 0
        if (hasImage(index) && !waitingDuration)
            return
        waitingDuration = false
        lengthWaitTimer.stop()
        armTimers(100, -1)
    }

    // Times a slide of a file-length video once its length is known.
    function durationKnown() {
        if (!waitingDuration)
            return
        const length = mediaDuration()
        if (length <= 0)
            return
        waitingDuration = false
        lengthWaitTimer.stop()
        const ms = Math.max(0, length - setpositionVideo)
        armTimers(ms + 100, ms - 3000)
    }

    // ---- slide end ------------------------------------------------------------

    function slideEnd() {
        slideTimerActive = false
        if (playlistType.length === 1 && /^http/i.test(entry(playlistVideo, index))) {
            // A single stream plays on until the engine ends its event.
            const loop = playerBackend ? playerBackend.evenementLoop !== false : true
            if (!loop)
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
        if (hasVideo(previous) && hasVideo(wrapped(index)) && !onBoard(["raspbian", "raspberry3"]))
            videoStartTimer.interval = 10
        goToNextMedia()
        if (onBoard(["raspbian", "raspberry4", "raspberry3", "raspberry5", "windows", "osx"]) && omx())
            omx().stop()
    }

    // ---- preload, three seconds before the end ----------------------------------

    function preload() {
        const next = wrapped(index + 1)
        let nextWeb = index + 1 >= playlistWebAdress.length ? 0 : index + 1
        if (index + 1 < playlistWebAdress.length) {
            for (let j = index + 1; j < playlistType.length; ++j) {
                if (entry(playlistType, j) === "WIDGETSITEWEB") {
                    nextWeb = j
                    break
                }
            }
        }

        if (entry(playlistType, nextWeb) === "WIDGETSITEWEB" && entry(playlistType, index) !== "WIDGETSITEWEB"
                && onBoard(["raspberry4", "raspberry3", "ubuntu-20.04", "ubuntu", "raspberry5", "android",
                            "windows", "osx", "macos", "zadizuvuv-erur-uvur"])) {
            const address = entry(playlistWebAdress, nextWeb)
            if (address !== "" && address !== saveUrl && enabled(nextWeb)) {
                timerWebRefresh.stop()
                saveUrl = address
                loadWeb(address)
                if (androidBoard) {
                    webRect.visible = true
                    webHideTimer.restart()
                }
                if (entry(playlistWebJs, nextWeb) !== "")
                    scriptJs = entry(playlistWebJs, nextWeb)
            }
        }

        const nextVideo = entry(playlistVideo, next)
        if (!hasVideo(index)) {
            mpvplayerBackLoading = false
            if (hasVideo(next)) {
                if (mpvBoard && mpv(1)) {
                    mpv(1).source = nextVideo
                } else if (androidBoard && hardware() && hardware().source !== nextVideo) {
                    hardware().source = nextVideo
                }
            }
            return
        }
        if (playlistType.length === 1 || next === index || nextVideo === entry(playlistVideo, index)) {
            if (mpvBoard) {
                if (mpv(mpvPlaying) && !mpv(mpvPlaying).loop)
                    mpv(mpvPlaying).loop = true
                if (mpvplayerBackLoading && mpvPlaying !== 2 && mpv(2))
                    mpv(2).stop()
            }
            return
        }
        if (mpvBoard && mpv(mpvPlaying) && mpv(mpvPlaying).loop)
            mpv(mpvPlaying).loop = false
        if (hasVideo(next) && mpvBoard) {
            if (!mpvplayerBackLoading) {
                if (mpv(2))
                    mpv(2).source = nextVideo
                mpvplayerBackLoading = true
            } else {
                if (mpv(1))
                    mpv(1).source = nextVideo
                mpvplayerBackLoading = false
            }
        }
    }

    // ---- fade-out of the previous visuals -----------------------------------------

    function clearImages() {
        pictureShown = false
        imageMain.opacity = 0
        imageBack.opacity = 0
        imageMain.source = ""
        imageBack.source = ""
    }

    function gotoZeroOpacity() {
        txtImage.opacity = 0
        const previous = index > 0 ? index - 1 : playlistType.length - 1
        // At the loop end the last slide's picture stays until the first
        // one is drawn; only the very first start has nothing to keep.
        if (hasImage(index) && (index !== 0 || pictureShown)) {
            if (hasImage(previous) && !activeBacheImage) {
                imageBack.opacity = 1
                if (durationOpacity !== 0) {
                    fadeOutBack.duration = durationOpacity
                    fadeOutBack.restart()
                }
            }
            imageMain.visible = false
        } else if (hasImage(index)) {
            clearImages()
        } else {
            imageClearTimer.restart()
        }
        weather.opacity = 0
        rssBox.opacity = 0
        rssBox.runningTime = false
        clock.opacity = 0
        countdown.opacity = 0
        textDefilement.opacity = 0
        affluence.opacity = 0
        if (!activeBacheImage)
            bache.opacity = 0
        if (onBoard(["ubuntu-20.04", "ubuntu", "raspberry5", "android", "windows", "zadizuvuv-erur-uvur", "macos"])
                && entry(playlistType, index) !== "WIDGETSITEWEB") {
            webRect.visible = false
            webLoader.active = false
            saveUrl = ""
        }
        if (mpvBoard) {
            mpvLoaderA.opacity = 0
            mpvLoaderB.opacity = 0
        }
    }

    // ---- web pages ---------------------------------------------------------------

    function loadWeb(address) {
        webLoader.active = true
        if (webLoader.item)
            webLoader.item.url = address
    }

    // ---- timers and animations ----------------------------------------------------

    Timer {
        id: startTimer
        interval: 10
        onTriggered: screen.goToNextMediaTime()
    }

    Etimer {
        id: timerSlide
        objectName: "slideTimer"
        width: 0
        height: 0
        onTriggered: screen.slideEnd()
    }

    Timer {
        id: timerPreload
        onTriggered: screen.preload()
    }

    Timer {
        id: videoStartTimer
        objectName: "videoStartTimer"
        interval: 500
        onTriggered: screen.playVideoMedia()
    }

    Timer {
        id: imageClearTimer
        interval: 2000
        onTriggered: screen.clearImages()
    }

    Timer {
        id: timerWebRefresh
        repeat: true
        onTriggered: if (webLoader.item) webLoader.item.reload()
    }

    Timer {
        id: webRetryTimer
        interval: 60000
        onTriggered: if (webLoader.item) webLoader.item.reload()
    }

    Timer {
        id: scriptTimer
        interval: 5000
        onTriggered: {
            if (screen.scriptJs !== "" && webLoader.item)
                webLoader.item.runScript(screen.scriptJs)
        }
    }

    Timer {
        id: webHideTimer
        interval: 10
        onTriggered: webRect.visible = false
    }

    Timer {
        id: timeoutTimer
        interval: 2000
        onTriggered: screen.timeout = 0
    }

    Timer {
        id: replayTimer
        interval: 500
        onTriggered: if (screen.player()) screen.player().play()
    }

    Timer {
        id: geometryTimer
        interval: 500
        onTriggered: {
            const player = screen.hardware()
            if (!player)
                return
            const ratio = Screen.devicePixelRatio
            const origin = screen.mapToItem(null, 0, 0)
            player.videoX = Math.round(origin.x * ratio)
            player.videoY = Math.round(origin.y * ratio)
            player.videoWidth = Math.round(screen.width * ratio)
            player.videoHeight = Math.round(screen.height * ratio)
            player.updateContainerGeometry()
        }
    }

    NumberAnimation {
        id: fadeInMain
        target: imageMain
        property: "opacity"
        from: 0
    }

    NumberAnimation {
        id: fadeOutBack
        target: imageBack
        property: "opacity"
        from: 1
        to: 0
        onFinished: imageBack.source = imageMain.source
    }

    NumberAnimation {
        id: fadeInVideo
        property: "opacity"
        from: 0
        to: 1
    }

    NumberAnimation {
        id: fadeInMpv
        property: "opacity"
        from: 0.5
        to: 1
        duration: 1000
    }

    NumberAnimation {
        id: fadeOutVisuals
        targets: [imageMain, imageBack, txtImage, weather, clock, countdown, textDefilement, affluence]
        property: "opacity"
        to: 0
        duration: 300
    }

    // ---- visual layers ------------------------------------------------------------

    Rectangle {
        id: webRect
        z: 1
        anchors.fill: parent
        color: "black"
        visible: false

        Loader {
            id: webLoader
            anchors.fill: parent
            active: false
            source: "PageWebView.qml"
        }

        Rectangle {
            id: webCover
            anchors.fill: parent
            color: "black"
            opacity: 1
        }
    }

    Connections {
        target: webLoader.item
        ignoreUnknownSignals: true
        function onPageLoaded(address) {
            scriptTimer.restart()
            if (address.indexOf("--appel") !== -1) {
                callSound.active = true
                if (callSound.item)
                    callSound.item.player.play()
            }
        }
        function onPageFailed(address, message) {
            console.log("[" + screen.screenNumber + "] web page error " + address + ": " + message)
            webRetryTimer.restart()
        }
    }

    // The call sound, made on the first page that asks for it.
    Loader {
        id: callSound
        active: false
        sourceComponent: Item {
            property alias player: sound
            MediaPlayer {
                id: sound
                source: "qrc:/images/son_pret_au_depart.mp3"
                audioOutput: AudioOutput {}
            }
        }
    }

    // Qt Multimedia video, only on the boards that play with it.
    Loader {
        id: videoArea
        z: 2
        anchors.fill: parent
        opacity: 0
        active: screen.qtBoard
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
                    volume: screen.volume / 100
                }
                onPositionChanged: screen.positionVideo = mediaPlayer.position
                onDurationChanged: screen.durationKnown()
                onErrorOccurred: function (error, errorString) {
                    console.log("****PlayVideo ERROR: " + errorString)
                    mediaPlayer.stop()
                }
                onMediaStatusChanged: {
                    if (mediaPlayer.mediaStatus !== MediaPlayer.EndOfMedia)
                        return
                    if (screen.videoBoucle === 0) {
                        mediaPlayer.stop()
                    } else if (screen.videoBoucle === 2 && screen.timeout === 0) {
                        // The slide outlasts its video: the video starts again.
                        const source = mediaPlayer.source
                        const reached = mediaPlayer.position
                        mediaPlayer.source = ""
                        if (screen.slideTime > reached + 1000) {
                            screen.timeout = 1
                            timeoutTimer.restart()
                            mediaPlayer.source = source
                            screen.animVideo = false
                            replayTimer.restart()
                        }
                    }
                }
            }
        }
    }

    Loader {
        id: omxLoader
        z: 2
        anchors.fill: parent
        active: screen.omxBoard
        sourceComponent: OmxPlayer {
            id: omxPlayer
            omx_x: String(screen.x)
            omx_y: String(screen.y)
            omx_largeur: String(screen.width)
            omx_hauteur: String(screen.height)
            omx_orientation: screen.orientation
            omx_largeurEcran: screen.largeurEcran
            omx_hauteurEcran: screen.hauteurEcran
            omx_screen: screen.screenNumber
            omx_command_manuel: screen.commandManuel
            onOmx_positionChanged: {
                screen.positionVideo = omxPlayer.omx_position
                const videoOnly = screen.hasVideo(screen.index) && !screen.hasImage(screen.index)
                        && !screen.hasTxt(screen.index)
                const position = omxPlayer.omx_position
                if (position > 100 && position < 1000 && videoOnly && screen.validOpacity) {
                    screen.validOpacity = false
                    fadeOutVisuals.restart()
                }
            }
            onStopVideo: screen.color = "black"
        }
    }

    Rectangle {
        id: hardwareBands
        anchors.fill: parent
        color: "black"
        visible: screen.androidBoard
    }

    Loader {
        id: hardwareLoader
        anchors.fill: parent
        active: screen.androidBoard
        sourceComponent: VideoPlayerHardware {
            id: hardwarePlayer
            loop: true
            onStateChanged: {
                if (hardwarePlayer.state === "paused") {
                    console.log("[" + screen.screenNumber + "] hardware player paused: play again")
                    hardwarePlayer.play()
                }
            }
            onPositionChanged: screen.positionVideo = hardwarePlayer.position
            onDurationChanged: screen.durationKnown()
        }
    }

    // Embedded players, loaded by address so that the screen never names
    // their module on boards that do not have it.
    Loader {
        id: mpvLoaderA
        z: 10
        anchors.fill: parent
        opacity: 0
        active: screen.mpvBoard
        source: "MpvPlayer.qml"
        onLoaded: {
            item.instanceName = "1"
            item.volume = Qt.binding(function () { return screen.volume })
        }
    }

    Loader {
        id: mpvLoaderB
        z: 999
        anchors.fill: parent
        opacity: 0
        active: screen.mpvBoard
        source: "MpvPlayer.qml"
        onLoaded: {
            item.instanceName = "2"
            item.volume = Qt.binding(function () { return screen.volume })
        }
    }

    Connections {
        target: screen.mpv(screen.mpvPlaying) || null
        ignoreUnknownSignals: true
        function onPositionChanged() { screen.positionVideo = Math.round(screen.mpv(screen.mpvPlaying).position * 1000) }
        function onDurationChanged() { screen.durationKnown() }
        function onFailed(reason) { screen.videoFailed(reason) }
    }

    // The longest a slide without its own time waits for its video's length.
    Timer {
        id: lengthWaitTimer
        interval: screen.lengthWaitMs
        onTriggered: {
            if (!screen.waitingDuration)
                return
            console.warn("[" + screen.screenNumber + "] no length for " + screen.nomVideoEnCours + ": the slide moves on")
            screen.waitingDuration = false
            screen.armTimers(100, -1)
        }
    }

    Rectangle {
        id: videoCover
        z: 5
        anchors.fill: parent
        color: "black"
        visible: false
    }

    Affluence {
        id: affluence
        z: 3
        anchors.fill: parent
        opacity: 0
    }

    Image {
        id: imageMain
        objectName: "imageMain"
        z: 3
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        autoTransform: true
        asynchronous: true
        source: "qrc:/images/NewBackground.jpg"
        opacity: 0
    }

    Image {
        id: imageBack
        objectName: "imageBack"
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
        z: 4
        anchors.fill: parent
        opacity: 0
    }

    WeatherInfo {
        id: weather
        z: 4
        anchors.fill: parent
        opacity: 0
        intervalTimeRefresh: screen.timeRefresh
    }

    // Given no zip: the weather slide's own model makes the requests, so
    // each place is asked once.
    WeatherControl {
        id: weatherControl
        onDataReadyChanged: console.log("[" + screen.screenNumber + "] weather data ready, humidity " + humiditeMeteo)
    }

    // The news page, loaded on the first news slide.
    Loader {
        id: rssBox
        z: 4
        anchors.fill: parent
        opacity: 0
        active: false
        source: "RssNews.qml"

        property string playSourceRss: ""
        property int playDelayRss: 0
        property bool playOrientationHorizontal: false
        property bool runningTime: false
        property int imageBackgroundOpacity: 1

        Binding { target: rssBox.item; property: "playSourceRss"; value: rssBox.playSourceRss; when: rssBox.item !== null }
        Binding { target: rssBox.item; property: "playDelayRss"; value: rssBox.playDelayRss; when: rssBox.item !== null }
        Binding { target: rssBox.item; property: "playOrientationHorizontal"; value: rssBox.playOrientationHorizontal; when: rssBox.item !== null }
        Binding { target: rssBox.item; property: "runningTime"; value: rssBox.runningTime; when: rssBox.item !== null }
        Binding { target: rssBox.item; property: "imageBackgroundOpacity"; value: rssBox.imageBackgroundOpacity; when: rssBox.item !== null }
    }

    Clock {
        id: clock
        z: 4
        anchors.fill: parent
        opacity: 0
    }

    Countdown {
        id: countdown
        z: 4
        anchors.fill: parent
        opacity: 0
    }

    TextDefilement {
        id: textDefilement
        z: 4
        anchors.fill: parent
        opacity: 0
    }

    Image {
        id: txtImage
        objectName: "txtImage"
        z: 4
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        autoTransform: true
        asynchronous: true
        opacity: 0
    }
}
