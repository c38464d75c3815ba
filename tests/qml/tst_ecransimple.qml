import QtQuick
import QtQuick.Window
import QtTest

// One screen area on its own, fed slide lists the way the main page feeds it.
TestCase {
    id: testCase
    name: "EcranSimple"
    width: 400
    height: 300
    when: windowShown

    // The real engine (tst_pages gives it).
    readonly property var backend: playerEngine
    property var screen: null
    readonly property var screenComponent: Qt.createComponent("qrc:/qml6/EcranSimple.qml")

    function init() {
        compare(screenComponent.status, Component.Ready, screenComponent.errorString())
        screen = createTemporaryObject(screenComponent, testCase, {
            playerBackend: backend, width: 320, height: 180, opacity: 1, screenNumber: 1
        })
        verify(screen)
    }

    // Gives the screen one list entry per slide; a slide is an object with any
    // of enable, type, delay, image, txt, video, nom and the window fields.
    function feed(slides, settempsEcoule) {
        const field = function (key, fallback) {
            return slides.map(function (s) { return s[key] !== undefined ? s[key] : fallback })
        }
        screen.playlistEnable = field("enable", "ON")
        screen.playlistType = field("type", "IMAGE")
        screen.playlistDelay = field("delay", "5")
        screen.playlistImage = field("image", "")
        screen.playlistTxt = field("txt", "")
        screen.playlistVideo = field("video", "")
        screen.playlistOpacity = field("opacity", "100")
        screen.playlistNomAffiche = field("nom", "")
        screen.playlistDateDebut = field("dateDebut", "NULL")
        screen.playlistDateFin = field("dateFin", "NULL")
        screen.playlistDateDebut2 = field("dateDebut2", "NULL")
        screen.playlistDateFin2 = field("dateFin2", "NULL")
        screen.playlistTimeDebut = field("timeDebut", "NULL")
        screen.playlistTimeFin = field("timeFin", "NULL")
        screen.playlistTimeDebut2 = field("timeDebut2", "NULL")
        screen.playlistTimeFin2 = field("timeFin2", "NULL")
        screen.playlistDayOfWeek = field("days", "NULL")
        screen.playlistDayOfWeek2 = field("days2", "NULL")
        screen.settempsEcoule = settempsEcoule || 0
        screen.index = 0
        screen.mediaEcranPresent = true
        screen.goToNextMedia()
    }

    function hhmm(date) {
        return String(date.getHours()).padStart(2, "0") + "," + String(date.getMinutes()).padStart(2, "0")
    }

    function test_slideOutsideItsWindowIsSkipped_data() {
        const now = new Date()
        const soon = new Date(now.getTime() + 3600000)
        const later = new Date(now.getTime() + 3660000)
        const today = now.getDay() === 0 ? 7 : now.getDay()
        const otherDay = String(today % 7 + 1)
        return [
            { tag: "date window past", closed: { dateDebut: "2000,01,01", dateFin: "2000,12,31" } },
            { tag: "both date windows ahead",
              closed: { dateDebut: "2090,01,01", dateFin: "2090,01,31", dateDebut2: "2091,01,01", dateFin2: "2091,01,31" } },
            { tag: "time window ahead", closed: { timeDebut: hhmm(soon), timeFin: hhmm(later) } },
            { tag: "other weekday", closed: { timeDebut: "00,00", timeFin: "23,59", days: otherDay } }
        ]
    }

    function test_slideOutsideItsWindowIsSkipped(data) {
        const closed = Object.assign({ nom: "closed", image: fixtures.imageUrl, delay: "30" }, data.closed)
        feed([closed, { nom: "open", image: fixtures.imageUrl, delay: "30" }])
        tryCompare(screen, "nomAfficheEnCours", "open", 500)
        compare(screen.index, 1)
        verify(screen.mediaJoue)
        verify(!screen.boucleTerminee)
        tryVerify(function () { return screen.slideTimerActive }, 1000)
    }

    // The scrolling text's colours as the server gives them; one the
    // colour type cannot read gives way to the default, so that the text
    // never draws black on black.
    function test_scrollingTextColours_data() {
        return [
            { tag: "as given", color: "#FFD24A", background: "#102040", shownColor: "#ffd24a", shownBackground: "#102040" },
            { tag: "named", color: "yellow", background: "navy", shownColor: "#ffff00", shownBackground: "#000080" },
            { tag: "empty", color: "", background: "", shownColor: "#ffffff", shownBackground: "#000000" },
            { tag: "NULL", color: "NULL", background: "NULL", shownColor: "#ffffff", shownBackground: "#000000" },
            { tag: "malformed", color: "not-a-colour", background: "#12", shownColor: "#ffffff", shownBackground: "#000000" }
        ]
    }

    function test_scrollingTextColours(data) {
        screen.playlistText = ["BONJOUR"]
        screen.playlistTextColor = [data.color]
        screen.playlistTextBackgroundColor = [data.background]
        feed([{ nom: "T", type: "WIDGETTEXT", delay: "10" }])
        const banner = findChild(screen, "textDefilement")
        tryCompare(banner, "opacity", 1)
        compare(banner.textDefilement, "BONJOUR")
        verify(Qt.colorEqual(banner.color, data.shownBackground), String(banner.color))
        verify(Qt.colorEqual(banner.textColor, data.shownColor), banner.textColor)
    }

    // Two text slides in a row: the second text runs at its own pace from
    // the right edge, whatever the length of the one before it. A long text
    // after a short one showed only its first words; a short one after a
    // long one crossed the screen in a few milliseconds.
    function test_nextScrollingTextRunsAtItsOwnPace_data() {
        const longText = "BIENVENUE ".repeat(400)
        return [
            { tag: "short after long", first: longText, second: "SALUT" },
            { tag: "long after short", first: "SALUT", second: longText }
        ]
    }

    function test_nextScrollingTextRunsAtItsOwnPace(data) {
        screen.playlistText = [data.first, data.second]
        screen.playlistTextColor = ["#FFFFFF", "#FFFFFF"]
        screen.playlistTextBackgroundColor = ["#000000", "#000000"]
        feed([{ nom: "A", type: "WIDGETTEXT", delay: "0.5" }, { nom: "B", type: "WIDGETTEXT", delay: "30" }])
        const banner = findChild(screen, "textDefilement")
        tryCompare(banner, "textDefilement", data.second, 3000)
        const label = banner.children[0]
        const startX = label.x
        // Over 25 s the text travels the banner's width and its own.
        const pace = (banner.width + label.width) / 25000
        wait(500)
        const moved = startX - label.x
        verify(moved > 0 && Math.abs(moved / 500 - pace) < pace * 0.5,
               "moved " + moved + " px in 500 ms at " + pace + " px/ms expected")
    }

    // A slide meant to stay for weeks (a delay past the timers' 32-bit
    // milliseconds) stays as long as a timer can run, about 24.8 days; it
    // once took the time of the slide before it.
    function test_slideOfWeeksStays_data() {
        return [
            { tag: "49.7 days", delay: "4294968" },
            { tag: "115 days", delay: "9999999" },
            { tag: "beyond any number", delay: "1e999" },
            { tag: "widget of 49.7 days", delay: "4294968", type: "WIDGETHEURE" }
        ]
    }

    function test_slideOfWeeksStays(data) {
        feed([{ nom: "A", delay: data.delay, type: data.type || "IMAGE", image: data.type ? "" : fixtures.imageUrl },
              { nom: "B", delay: "10", image: fixtures.imageUrl }])
        const slideTimer = findChild(screen, "slideTimer")
        tryVerify(function () { return screen.slideTimerActive }, 1500)
        const longest = 2147483647, weeks = 24 * 86400 * 1000
        verify(slideTimer.interval >= weeks && slideTimer.interval <= longest, "slide timer " + slideTimer.interval)
        compare(screen.index, 0)
    }

    // A slide picture is decoded at the width the area draws it, full HD at
    // most: a picture decoded larger than it is drawn only costs memory.
    function test_slidePictureDecodedAtItsDrawnWidth_data() {
        return [
            { tag: "small area", width: 320, height: 180, decoded: 320 },
            { tag: "area beyond full HD", width: 2400, height: 1350, decoded: 1920 },
        ]
    }

    function test_slidePictureDecodedAtItsDrawnWidth(data) {
        screen.width = data.width
        screen.height = data.height
        feed([{ nom: "A", delay: "10", image: fixtures.imageUrl }])
        const image = findChild(screen, "imageMain")
        tryVerify(function () { return image.source.toString() === fixtures.imageUrl }, 2000)
        tryCompare(image, "status", Image.Ready)
        compare([image.width, image.height], [data.width, data.height])
        compare(image.implicitWidth, data.decoded)
        compare(image.paintedWidth, data.width)
    }

    // The next slide's picture is decoded while a slide runs: the next
    // slide shows it from the picture cache at once, never through a load
    // of its own (every box of a group then changes alike).
    function test_nextPictureDecodedAhead() {
        const other = fixtures.textUrl
        feed([{ nom: "A", delay: "4", image: fixtures.imageUrl }, { nom: "B", delay: "4", image: other }])
        const main = findChild(screen, "imageMain")
        const next = findChild(screen, "imageNext")
        const seen = []
        const note = function () { seen.push(main.source.toString() + " " + main.status) }
        main.statusChanged.connect(note)
        tryVerify(function () { return next.source.toString() === other && next.status === Image.Ready }, 6000)
        tryVerify(function () { return main.source.toString() === other && main.status === Image.Ready }, 6000)
        main.statusChanged.disconnect(note)
        compare(seen.filter(function (s) { return s.indexOf(other + " ") === 0 }), [other + " " + Image.Ready])
        compare(next.source.toString(), "")
    }

    // A slide at half opacity is drawn once, at half: the picture behind
    // never lies over it at full opacity (it showed at 100 % without a fade),
    // and the last picture stays at its own opacity while the next loads or
    // fades in (a 50 % slide jumped to 100 % as the next one started).
    function test_translucentSlideDrawnOnce_data() {
        return [
            { tag: "cut", fade: 0 },
            { tag: "cross-fade", fade: 300 }
        ]
    }

    function test_translucentSlideDrawnOnce(data) {
        screen.durationOpacity = data.fade
        const main = findChild(screen, "imageMain")
        const back = findChild(screen, "imageBack")
        feed([{ nom: "A", delay: "1", image: fixtures.imageUrl, opacity: "50" },
              { nom: "B", delay: "30", image: fixtures.textUrl, opacity: "50" }])
        const settled = function (name) {
            return screen.nomAfficheEnCours === name && main.status === Image.Ready
                && Math.abs(main.opacity - 0.5) < 0.001 && back.opacity === 0
        }
        tryVerify(function () { return settled("A") }, 3000, "A at " + main.opacity + " over " + back.opacity)
        let highest = 0
        const note = function () { highest = Math.max(highest, back.opacity) }
        back.opacityChanged.connect(note)
        tryVerify(function () { return settled("B") }, 5000, "B at " + main.opacity + " over " + back.opacity)
        back.opacityChanged.disconnect(note)
        compare(highest, 0.5)
    }

    // A slide shorter than its cross-fade: the next slide keeps, behind its
    // own, the picture that was fading in, not the one from before it.
    function test_fadeCutShortKeepsThePictureFadingIn() {
        screen.durationOpacity = 3000
        const main = findChild(screen, "imageMain")
        const back = findChild(screen, "imageBack")
        feed([{ nom: "A", delay: "1", image: fixtures.imageUrl },
              { nom: "B", delay: "0.5", image: fixtures.textUrl },
              { nom: "C", delay: "30", image: fixtures.imageUrl }])
        tryCompare(screen, "nomAfficheEnCours", "B", 3000)
        tryVerify(function () { return main.opacity > 0 && main.opacity < 1 }, 2000, "B's fade never started")
        tryCompare(screen, "nomAfficheEnCours", "C", 3000)
        compare(String(back.source), fixtures.textUrl)
        // C fades in over it from full opacity (3 s): a look within the
        // first tenth of that finds it well above 0.9.
        verify(back.opacity > 0.9, "B's picture behind C at " + back.opacity)
    }

    // The picture behind a fade takes over the slide's decoded picture at
    // its size: shown without a load of its own.
    function test_backPictureSharesTheSlidePicture() {
        const first = fixtures.imageUrl
        feed([{ nom: "A", delay: "4", image: first }, { nom: "B", delay: "4", image: fixtures.textUrl }])
        const main = findChild(screen, "imageMain")
        const back = findChild(screen, "imageBack")
        const seen = []
        const note = function () { seen.push(back.source.toString() + " " + back.status) }
        back.statusChanged.connect(note)
        tryVerify(function () { return back.source.toString() === first && back.status === Image.Ready }, 6000)
        back.statusChanged.disconnect(note)
        compare(back.sourceSize.width, main.sourceSize.width)
        compare(seen.filter(function (s) { return s === first + " " + Image.Loading }), [])
    }

    // An embedded player that never says anything (none is made here): the
    // picture before the video stays up while the page waits for the first
    // frame (a slide without picture clears it after 2 s otherwise), and
    // the page gives up on the player 2 s after the slide's own time.
    function test_silentEmbeddedPlayerKeepsLastPicture() {
        screen.systemProduct = "raspberry5"
        const video = "file:///nowhere/clip.mp4"
        feed([{ nom: "P", delay: "1", image: fixtures.imageUrl },
              { nom: "V", delay: "4", video: video },
              { nom: "W", delay: "30", image: fixtures.imageUrl }])
        tryCompare(screen, "nomVideoEnCours", video, 3000)
        const since = Date.now()
        const main = findChild(screen, "imageMain")
        const back = findChild(screen, "imageBack")
        const pictureUp = function () {
            return (main.opacity > 0.9 && main.status === Image.Ready)
                || (back.opacity > 0.9 && back.status === Image.Ready)
        }
        for (let waited = 0; waited < 4500; waited += 250) {
            verify(pictureUp(), "no picture " + (Date.now() - since) + " ms into the video slide")
            wait(250)
        }
        tryCompare(screen, "nomAfficheEnCours", "W", 5000)
        const took = Date.now() - since
        verify(took < 8000, "the video slide of 4 s lasted " + took + " ms")
        verify(pictureUp())
    }

    // On the embedded players the last video stays over the next slide
    // until that slide's picture is drawn. A picture loaded ahead is drawn
    // with the change: the video goes in the same turn, not at the hold's
    // next look a timer's wake-up later (the picture after a video showed
    // late on a loaded box).
    Component {
        id: windowComponent
        Window {
            width: 320
            height: 180
            visible: true
        }
    }

    function test_heldVideoGoesWithThePicture() {
        // The hold looks at what is visible: this screen lies in a shown window.
        const window = createTemporaryObject(windowComponent, testCase)
        screen = createTemporaryObject(screenComponent, window.contentItem, {
            playerBackend: backend, width: 320, height: 180, opacity: 1, screenNumber: 1
        })
        screen.systemProduct = "raspberry5"
        const main = findChild(screen, "imageMain")
        const hold = findChild(screen, "playerHold")
        let drawnAt = -1
        let goneAt = -1
        let held = false
        const onPicture = function () {
            if (drawnAt < 0 && String(main.source) === fixtures.textUrl && main.opacity > 0.98)
                drawnAt = Date.now()
        }
        const onHold = function () {
            if (hold.running && screen.index === 1)
                held = true
            else if (held && goneAt < 0)
                goneAt = Date.now()
        }
        main.opacityChanged.connect(onPicture)
        hold.runningChanged.connect(onHold)
        // The first slide is long enough for the second one's preload.
        feed([{ nom: "A", delay: "3.2", image: fixtures.imageUrl },
              { nom: "B", delay: "30", image: fixtures.textUrl }])
        tryVerify(function () { return goneAt >= 0 }, 8000)
        main.opacityChanged.disconnect(onPicture)
        hold.runningChanged.disconnect(onHold)
        verify(drawnAt >= 0, "the picture was not drawn")
        verify(goneAt - drawnAt < 10, "the players went " + (goneAt - drawnAt) + " ms after the picture was drawn")
    }

    // A cross-fade counts from the change's moment on the slide clock: a
    // change drawn late (the GUI thread held 250 ms at the slide's end
    // here) ends its fade when a box that was not late ends it, not 250 ms
    // later.
    function test_lateChangeFadesOnTheClock() {
        const window = createTemporaryObject(windowComponent, testCase)
        screen = createTemporaryObject(screenComponent, window.contentItem, {
            playerBackend: backend, width: 320, height: 180, opacity: 1, screenNumber: 1, durationOpacity: 600
        })
        const holdMs = 250
        const main = findChild(screen, "imageMain")
        let shotAt = -1
        let fadedAt = -1
        const hold = function () {
            if (screen.count !== 1 || shotAt >= 0)
                return
            shotAt = Date.now()
            while (Date.now() < shotAt + holdMs) {}
        }
        const onOpacity = function () {
            if (shotAt >= 0 && fadedAt < 0 && String(main.source) === fixtures.textUrl && main.opacity > 0.99)
                fadedAt = Date.now()
        }
        screen.countChanged.connect(hold)
        main.opacityChanged.connect(onOpacity)
        feed([{ nom: "A", delay: "0.5", image: fixtures.imageUrl },
              { nom: "B", delay: "30", image: fixtures.textUrl }])
        tryVerify(function () { return fadedAt >= 0 }, 10000)
        screen.countChanged.disconnect(hold)
        main.opacityChanged.disconnect(onOpacity)
        // The page's 10 ms to the change and the fade's 600 ms, a frame or
        // two more; the hold added on top would make 860 ms at least.
        const took = fadedAt - shotAt
        verify(took < 10 + 600 + holdMs / 2, "the fade ended " + took + " ms after the slide's end")
    }

    // A fade goes by the clock: the clock set back while it runs (as at a
    // box's start) neither holds it for the time set back nor starts it over.
    function test_fadeThroughAClockSetBack() {
        const component = Qt.createComponent("qrc:/qml6/ecran/ClockFade.qml")
        compare(component.status, Component.Ready, component.errorString())
        const item = createTemporaryQmlObject("import QtQuick; Item { opacity: 0 }", testCase)
        const fade = createTemporaryObject(component, testCase, { target: item, duration: 400 })
        let offset = 0
        fade.now = function () { return Date.now() + offset }
        fade.begin(0)
        wait(100)
        verify(item.opacity > 0 && item.opacity < 1, "opacity " + item.opacity)
        offset = -3600000
        tryCompare(item, "opacity", 1, 2000)
    }

    // An entry "NULL" is a slide without that medium: the image slide plays
    // instead of waiting for a file named NULL.
    function test_nullEntriesAreNotMedia_data() {
        return [
            { tag: "embedded players", board: "raspberry5" },
            { tag: "external players", board: "zadizuvuv-erur-uvur" }
        ]
    }

    function test_nullEntriesAreNotMedia(data) {
        screen.systemProduct = data.board
        feed([{ nom: "A", delay: "0.3", image: fixtures.imageUrl, video: "NULL", txt: "NULL" }])
        tryCompare(screen, "nomAfficheEnCours", "A", 1000)
        tryVerify(function () { return screen.count >= 1 }, 3000)
        compare(screen.nomVideoEnCours, "")
        // The one-slide loop reloads its picture each turn (the picture behind
        // covers the load): the slide's own picture comes up between loads.
        const main = findChild(screen, "imageMain")
        tryVerify(function () {
            return screen.pictureShown && main.opacity > 0 && String(main.source) === fixtures.imageUrl
        }, 3000)
    }

    // Over the change of loop the last picture stays until the first slide's
    // is drawn: some picture is on screen at every sample.
    function test_loopEndKeepsThePicture() {
        const main = findChild(screen, "imageMain")
        const back = findChild(screen, "imageBack")
        // The test window is not shown on screen: opacity, source and status
        // tell what would be drawn.
        const drawn = function (img) {
            return img.opacity > 0 && img.status === Image.Ready && String(img.source) !== ""
        }
        feed([{ nom: "A", delay: "0.2", image: fixtures.imageUrl }])
        tryVerify(function () { return drawn(main) || drawn(back) }, 2000)
        let blank = 0
        const start = screen.count
        const deadline = Date.now() + 20000
        while (screen.count < start + 3) {
            wait(1)
            if (!drawn(main) && !drawn(back))
                ++blank
            verify(Date.now() < deadline, "the slide does not loop")
        }
        compare(blank, 0)
    }

    // A sound slide that ends before its player told it has no picture (a
    // loaded box; here no player says anything): the picture before it
    // stayed up over it, and the next slide's picture fades in over that
    // one. It went at the change and the next picture came over black once
    // loaded (424 ms on a loaded box).
    function test_pictureHeldOverAnUnconfirmedSound() {
        const window = createTemporaryObject(windowComponent, testCase)
        screen = createTemporaryObject(screenComponent, window.contentItem, {
            playerBackend: backend, width: 320, height: 180, opacity: 1, screenNumber: 1
        })
        screen.systemProduct = "raspberry5"
        screen.lengthWaitMs = 800
        screen.durationOpacity = 600
        feed([{ nom: "P", delay: "1", image: fixtures.imageUrl },
              { nom: "S", delay: "0", video: "file:///nowhere/hum.mp3" },
              { nom: "Y", delay: "30", image: fixtures.textUrl }])
        const main = findChild(screen, "imageMain")
        const back = findChild(screen, "imageBack")
        const drawn = function (img) {
            return img.visible && img.opacity > 0 && img.status === Image.Ready && String(img.source) !== ""
        }
        tryCompare(screen, "nomAfficheEnCours", "S", 3000)
        verify(drawn(main) || drawn(back), "no picture as the sound starts: " + main.visible + "/" + main.opacity + "/" + main.status + " " + back.visible + "/" + back.opacity + "/" + back.status)
        const blanks = []
        let faded = false
        const look = function () {
            if (!drawn(main) && !drawn(back))
                blanks.push(screen.nomAfficheEnCours + " " + main.visible + "/" + main.opacity + " " + back.opacity)
            if (String(main.source) === fixtures.textUrl && main.opacity > 0.2 && main.opacity < 0.8 && drawn(back))
                faded = true
        }
        const items = [main, back]
        for (const img of items) {
            img.opacityChanged.connect(look)
            img.visibleChanged.connect(look)
            img.statusChanged.connect(look)
        }
        tryVerify(function () { return String(main.source) === fixtures.textUrl && main.opacity > 0.98 }, 6000)
        for (const img of items) {
            img.opacityChanged.disconnect(look)
            img.visibleChanged.disconnect(look)
            img.statusChanged.disconnect(look)
        }
        compare(blanks, [])
        verify(faded, "the next picture did not fade in over the last one")
    }

    // Each slide change starts from the slide clock: a GUI thread held at
    // every change (80 ms here) delays that change, never the later ones.
    // The shots of the slide timer keep one cadence (the slide's time, its
    // 800 ms and the 510 ms of its set-up) instead of slipping by the hold.
    function test_heldGuiThreadDoesNotAddUp() {
        const holdMs = 80
        const changes = 6
        const period = 2000 + 800 + 510
        const shots = []
        const hold = function () {
            shots.push(Date.now())
            const until = Date.now() + holdMs
            while (Date.now() < until) {}
        }
        screen.countChanged.connect(hold)
        feed([{ nom: "A", delay: "2", image: fixtures.imageUrl },
              { nom: "B", delay: "2", image: fixtures.imageUrl },
              { nom: "C", delay: "2", image: fixtures.imageUrl }])
        tryVerify(function () { return shots.length > changes }, 60000)
        screen.countChanged.disconnect(hold)
        const drift = (shots[changes] - shots[0]) - changes * period
        const spacing = []
        for (let i = 1; i <= changes; ++i)
            spacing.push(shots[i] - shots[i - 1])
        // Slipping by the hold alone would make at least 6 x 80 ms.
        verify(drift < 3 * holdMs, "drift " + drift + " ms over " + changes + " changes: " + spacing.join(" "))
    }
}
