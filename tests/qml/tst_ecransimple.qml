import QtQuick
import QtQuick.Window
import QtTest
import PlayerInfo 1.0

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

    // The page's sequencing, its fades and Qt Quick's animations run on the
    // page clock (tst_pages gives it): time passes only by advance().
    function init() {
        pageClock.install()
        compare(screenComponent.status, Component.Ready, screenComponent.errorString())
        screen = makeScreen(testCase, {})
    }

    function cleanup() {
        pageClock.uninstall()
    }

    function makeScreen(parentItem, properties) {
        const made = createTemporaryObject(screenComponent, parentItem, Object.assign({
            playerBackend: backend, width: 320, height: 180, shown: true, screenNumber: 1
        }, properties))
        verify(made)
        fadesOnTheClock(made)
        return made
    }

    // The fades (the picture's cross-fade, the video's) read the page clock
    // instead of the machine's.
    function fadesOnTheClock(item) {
        let fades = 0
        const visit = function (o) {
            if (!o)
                return
            if (o.startedAt !== undefined && o.lastNow !== undefined && typeof o.begin === "function") {
                o.now = function () { return pageClock.now }
                ++fades
            }
            for (const list of [o.children, o.resources])
                for (let i = 0; list && i < list.length; ++i)
                    visit(list[i])
        }
        visit(item)
        verify(fades >= 3, fades + " fades found")
    }

    function advance(ms) {
        pageClock.advance(ms)
    }

    // A picture is decoded on the loader's thread, which no clock drives:
    // the time-out only keeps a lost load from hanging the test.
    function loaded(img) {
        tryVerify(function () { return img.status !== Image.Loading }, 5000, "never loaded: " + img.source)
    }

    // Moves the clock `ms` in steps of `step`, letting the pictures that
    // were asked for load at each step (a step is long next to a decode);
    // `check` looks at every step, before and after the loads.
    function play(ms, step, check) {
        const pictures = ["imageMain", "imageBack", "imageNext"].map(function (name) { return findChild(screen, name) })
        for (let t = 0; t < ms; t += step) {
            advance(Math.min(step, ms - t))
            if (check)
                check()
            let waited = false
            for (const picture of pictures) {
                if (picture.status === Image.Loading) {
                    loaded(picture)
                    waited = true
                }
            }
            if (waited && check)
                check()
        }
    }

    // Gives the screen one list entry per slide; a slide is an object with any
    // of enable, type, delay, image, txt, video, nom and the window fields.
    function feed(slides, settempsEcoule) {
        const field = function (key, fallback) {
            return slides.map(function (s) { return s[key] !== undefined ? s[key] : fallback })
        }
        screen.sequencer.setList(SlideSequencer.Enable, field("enable", "ON"))
        screen.sequencer.setList(SlideSequencer.Type, field("type", "IMAGE"))
        screen.sequencer.setList(SlideSequencer.Delay, field("delay", "5"))
        screen.sequencer.setList(SlideSequencer.Image, field("image", ""))
        screen.sequencer.setList(SlideSequencer.Txt, field("txt", ""))
        screen.sequencer.setList(SlideSequencer.Video, field("video", ""))
        screen.sequencer.setList(SlideSequencer.Opacity, field("opacity", "100"))
        screen.sequencer.setList(SlideSequencer.NomAffiche, field("nom", ""))
        screen.sequencer.setList(SlideSequencer.DateDebut, field("dateDebut", "NULL"))
        screen.sequencer.setList(SlideSequencer.DateFin, field("dateFin", "NULL"))
        screen.sequencer.setList(SlideSequencer.DateDebut2, field("dateDebut2", "NULL"))
        screen.sequencer.setList(SlideSequencer.DateFin2, field("dateFin2", "NULL"))
        screen.sequencer.setList(SlideSequencer.TimeDebut, field("timeDebut", "NULL"))
        screen.sequencer.setList(SlideSequencer.TimeFin, field("timeFin", "NULL"))
        screen.sequencer.setList(SlideSequencer.TimeDebut2, field("timeDebut2", "NULL"))
        screen.sequencer.setList(SlideSequencer.TimeFin2, field("timeFin2", "NULL"))
        screen.sequencer.setList(SlideSequencer.DayOfWeek, field("days", "NULL"))
        screen.sequencer.setList(SlideSequencer.DayOfWeek2, field("days2", "NULL"))
        screen.settempsEcoule = settempsEcoule || 0
        screen.index = 0
        screen.mediaEcranPresent = true
        screen.goToNextMedia()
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
        screen.sequencer.setList(SlideSequencer.Text, ["BONJOUR"])
        screen.sequencer.setList(SlideSequencer.TextColor, [data.color])
        screen.sequencer.setList(SlideSequencer.TextBackgroundColor, [data.background])
        feed([{ nom: "T", type: "WIDGETTEXT", delay: "10" }])
        const banner = findChild(screen, "textDefilement")
        advance(10)
        compare(banner.opacity, 1)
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
        screen.sequencer.setList(SlideSequencer.Text, [data.first, data.second])
        screen.sequencer.setList(SlideSequencer.TextColor, ["#FFFFFF", "#FFFFFF"])
        screen.sequencer.setList(SlideSequencer.TextBackgroundColor, ["#000000", "#000000"])
        feed([{ nom: "A", type: "WIDGETTEXT", delay: "0.5" }, { nom: "B", type: "WIDGETTEXT", delay: "30" }])
        const banner = findChild(screen, "textDefilement")
        // A widget slide runs its own time from its start: B comes 10 ms
        // after A's 500.
        advance(10 + 500 + 10)
        compare(screen.nomAfficheEnCours, "B")
        compare(banner.textDefilement, data.second)
        const label = banner.children[0]
        const startX = label.x
        // Over 25 s the text travels the banner's width and its own.
        const pace = (banner.width + label.width) / 25000
        advance(500)
        const moved = startX - label.x
        verify(Math.abs(moved - 500 * pace) < 1, "moved " + moved + " px in 500 ms, " + 500 * pace + " expected")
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
        advance(10)
        compare(image.source.toString(), fixtures.imageUrl)
        loaded(image)
        compare(image.status, Image.Ready)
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
        advance(10)
        loaded(main)
        // The preload comes while A runs (A ends at 10 + 500 + 4800).
        play(5300, 10)
        compare(screen.nomAfficheEnCours, "A")
        compare(next.source.toString(), other)
        loaded(next)
        compare(next.status, Image.Ready)
        const seen = []
        const note = function () { seen.push(main.source.toString() + " " + main.status) }
        main.statusChanged.connect(note)
        advance(20)
        main.statusChanged.disconnect(note)
        compare(screen.nomAfficheEnCours, "B")
        compare(main.source.toString(), other)
        compare(main.status, Image.Ready)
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
        advance(10)
        loaded(main)
        advance(data.fade)
        compare(screen.nomAfficheEnCours, "A")
        compare([main.opacity, back.opacity], [0.5, 0])
        let highest = 0
        const note = function () { highest = Math.max(highest, back.opacity) }
        back.opacityChanged.connect(note)
        // B comes at 10 + 500 + 1800 + 10.
        play(2310 - data.fade, 10)
        compare(screen.nomAfficheEnCours, "B")
        loaded(main)
        advance(data.fade)
        back.opacityChanged.disconnect(note)
        compare(String(main.source), fixtures.textUrl)
        compare([main.opacity, back.opacity], [0.5, 0])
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
        play(2320, 10)
        compare(screen.nomAfficheEnCours, "B")
        loaded(main)
        // B's fade, a tenth along.
        advance(300)
        compare(main.opacity, 0.1)
        // C comes 500 + 1300 + 10 after B.
        advance(1810 - 300 - 1)
        compare(screen.nomAfficheEnCours, "B")
        const fadingIn = main.opacity
        advance(1)
        compare(screen.nomAfficheEnCours, "C")
        compare(String(back.source), fixtures.textUrl)
        verify(fadingIn > 0.5 && fadingIn < 1, "B's fade at " + fadingIn)
        // C fades in over it from full opacity.
        compare(back.opacity, 1)
        loaded(main)
        advance(300)
        compare([main.opacity, back.opacity], [0.1, 0.9])
    }

    // The picture behind a fade takes over the slide's decoded picture at
    // its size, as the slide is drawn: kept for the next fade without a
    // load of its own.
    function test_backPictureSharesTheSlidePicture() {
        const first = fixtures.imageUrl
        feed([{ nom: "A", delay: "4", image: first }, { nom: "B", delay: "4", image: fixtures.textUrl }])
        const main = findChild(screen, "imageMain")
        const back = findChild(screen, "imageBack")
        const seen = []
        const note = function () { seen.push(back.source.toString() + " " + back.status) }
        back.statusChanged.connect(note)
        advance(10)
        loaded(main)
        back.statusChanged.disconnect(note)
        compare(back.source.toString(), first)
        compare(back.status, Image.Ready)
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
        const main = findChild(screen, "imageMain")
        const back = findChild(screen, "imageBack")
        const pictureUp = function () {
            return (main.opacity > 0.9 && main.status === Image.Ready)
                || (back.opacity > 0.9 && back.status === Image.Ready)
        }
        feed([{ nom: "P", delay: "1", image: fixtures.imageUrl },
              { nom: "V", delay: "4", video: video },
              { nom: "W", delay: "30", image: fixtures.imageUrl }])
        play(2320, 10)
        compare(screen.nomAfficheEnCours, "V")
        compare(screen.nomVideoEnCours, video)
        const since = pageClock.now
        const blank = []
        let wAt = -1
        play(8000, 10, function () {
            if (screen.nomAfficheEnCours === "V" && !pictureUp())
                blank.push(pageClock.now - since)
            if (screen.nomAfficheEnCours === "W" && wAt < 0)
                wAt = pageClock.now - since
        })
        compare(blank, [])
        // The 500 ms to the video's start, its 4 s, the 2 s given to a
        // player that never speaks and the steps around them; never later.
        compare(wAt, 6910)
        verify(pictureUp())
    }

    // On the embedded players the last video stays over the next slide
    // until that slide's picture is drawn. A picture loaded ahead is drawn
    // with the change: the video goes at the same instant, not at the
    // hold's next look a timer's wake-up later (the picture after a video
    // showed late on a loaded box).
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
        screen = makeScreen(window.contentItem, {})
        screen.systemProduct = "raspberry5"
        const main = findChild(screen, "imageMain")
        const hold = findChild(screen, "playerHold")
        let drawnAt = -1
        let goneAt = -1
        let held = false
        const onPicture = function () {
            if (drawnAt < 0 && String(main.source) === fixtures.textUrl && main.opacity === 1)
                drawnAt = pageClock.now
        }
        const onHold = function () {
            if (hold.running && screen.index === 1)
                held = true
            else if (held && goneAt < 0)
                goneAt = pageClock.now
        }
        main.opacityChanged.connect(onPicture)
        hold.runningChanged.connect(onHold)
        // The first slide is long enough for the second one's preload.
        feed([{ nom: "A", delay: "3.2", image: fixtures.imageUrl },
              { nom: "B", delay: "30", image: fixtures.textUrl }])
        play(10 + 500 + 4000 + 10 + 1000, 10)
        main.opacityChanged.disconnect(onPicture)
        hold.runningChanged.disconnect(onHold)
        verify(held, "the players were never held")
        verify(drawnAt >= 0, "the picture was not drawn")
        compare(goneAt, drawnAt)
    }

    // A cross-fade counts from the change's moment on the slide clock: a
    // change drawn late (the GUI thread held 250 ms at the slide's end
    // here) ends its fade when a box that was not late ends it, not 250 ms
    // later.
    function test_lateChangeFadesOnTheClock() {
        screen.durationOpacity = 600
        const holdMs = 250
        const main = findChild(screen, "imageMain")
        const next = findChild(screen, "imageNext")
        let shotAt = -1
        let fadedAt = -1
        const hold = function () {
            if (screen.count !== 1 || shotAt >= 0)
                return
            shotAt = pageClock.now
            pageClock.hold(holdMs)
        }
        const onOpacity = function () {
            if (shotAt >= 0 && fadedAt < 0 && String(main.source) === fixtures.textUrl && main.opacity === 1)
                fadedAt = pageClock.now
        }
        screen.countChanged.connect(hold)
        main.opacityChanged.connect(onOpacity)
        feed([{ nom: "A", delay: "0.5", image: fixtures.imageUrl },
              { nom: "B", delay: "30", image: fixtures.textUrl }])
        advance(10)
        loaded(main)
        loaded(next)
        play(3000, 1)
        screen.countChanged.disconnect(hold)
        main.opacityChanged.disconnect(onOpacity)
        verify(shotAt >= 0)
        compare(screen.nomAfficheEnCours, "B")
        // The page's 10 ms to the change and the fade's 600 ms, as on a box
        // that was not held; the hold added on top would make 860 ms.
        compare(fadedAt - shotAt, 10 + 600)
    }

    // A fade goes by the clock: the clock set back while it runs (as at a
    // box's start) neither holds it for the time set back nor starts it over.
    function test_fadeThroughAClockSetBack() {
        const component = Qt.createComponent("qrc:/qml6/ecran/ClockFade.qml")
        compare(component.status, Component.Ready, component.errorString())
        const item = createTemporaryQmlObject("import QtQuick; Item { opacity: 0 }", testCase)
        const fade = createTemporaryObject(component, testCase, { target: item, duration: 400 })
        let offset = 0
        fade.now = function () { return pageClock.now + offset }
        fade.begin(0)
        advance(100)
        compare(item.opacity, 0.25)
        // The frame that sees the clock set back counts no time; the fade
        // goes on from there, 300 ms to its end.
        offset = -3600000
        advance(1)
        compare(item.opacity, 0.25)
        advance(299)
        compare(item.opacity, 0.9975)
        advance(1)
        compare(item.opacity, 1)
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
        const main = findChild(screen, "imageMain")
        advance(10)
        compare(screen.nomAfficheEnCours, "A")
        compare(screen.nomVideoEnCours, "")
        loaded(main)
        // The one-slide loop goes round in its own time (300 ms, 800 and the
        // 510 of its start) and reloads its picture each turn (the picture
        // behind covers the load): the slide's own picture comes up.
        const count = screen.count
        play(1610, 10)
        compare(screen.count, count + 1)
        compare(screen.nomVideoEnCours, "")
        verify(screen.pictureShown)
        verify(main.opacity > 0)
        compare(String(main.source), fixtures.imageUrl)
    }

    // Over the change of loop the last picture stays until the first slide's
    // is drawn: some picture is on screen at every millisecond.
    function test_loopEndKeepsThePicture() {
        const main = findChild(screen, "imageMain")
        const back = findChild(screen, "imageBack")
        // The test window is not shown on screen: opacity, source and status
        // tell what would be drawn.
        const drawn = function (img) {
            return img.opacity > 0 && img.status === Image.Ready && String(img.source) !== ""
        }
        feed([{ nom: "A", delay: "0.2", image: fixtures.imageUrl }])
        advance(10)
        loaded(main)
        verify(drawn(main) || drawn(back))
        let blank = []
        play(3 * 1510, 1, function () {
            if (!drawn(main) && !drawn(back))
                blank.push(pageClock.now + " main " + main.opacity + "/" + main.status + "/" + main.visible + " " + main.source + " back " + back.opacity + "/" + back.status + "/" + back.visible + " " + back.source)
        })
        compare(screen.count, 3)
        compare(blank, [])
    }

    // A sound slide that ends before its player told it has no picture (a
    // loaded box; here no player says anything): the picture before it
    // stayed up over it, and the next slide's picture fades in over that
    // one. It went at the change and the next picture came over black once
    // loaded (424 ms on a loaded box).
    function test_pictureHeldOverAnUnconfirmedSound() {
        const window = createTemporaryObject(windowComponent, testCase)
        screen = makeScreen(window.contentItem, {})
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
        play(2320, 10)
        compare(screen.nomAfficheEnCours, "S")
        verify(drawn(main) || drawn(back), "no picture as the sound starts: " + main.visible + "/" + main.opacity + "/" + main.status + " " + back.visible + "/" + back.opacity + "/" + back.status)
        const blanks = []
        let faded = false
        play(6000, 1, function () {
            if (!drawn(main) && !drawn(back))
                blanks.push(screen.nomAfficheEnCours + " " + main.visible + "/" + main.opacity + " " + back.opacity)
            if (String(main.source) === fixtures.textUrl && main.opacity > 0.2 && main.opacity < 0.8 && drawn(back))
                faded = true
        })
        compare(screen.nomAfficheEnCours, "Y")
        compare(String(main.source), fixtures.textUrl)
        compare(main.opacity, 1)
        compare(blanks, [])
        verify(faded, "the next picture did not fade in over the last one")
    }

    // Each slide change starts from the slide clock: a GUI thread held at
    // every change (80 ms here) delays that change, never the later ones.
    // The changes keep one cadence (the slide's time, its 800 ms and the
    // 510 ms of its set-up) instead of slipping by the hold.
    function test_heldGuiThreadDoesNotAddUp() {
        const holdMs = 80
        const period = 2000 + 800 + 510
        const shots = []
        const hold = function () {
            shots.push(pageClock.now)
            pageClock.hold(holdMs)
        }
        screen.countChanged.connect(hold)
        feed([{ nom: "A", delay: "2", image: fixtures.imageUrl },
              { nom: "B", delay: "2", image: fixtures.imageUrl },
              { nom: "C", delay: "2", image: fixtures.imageUrl }])
        play(10 + 7 * period, 10)
        screen.countChanged.disconnect(hold)
        const spacing = []
        for (let i = 1; i < 7; ++i)
            spacing.push(shots[i] - shots[i - 1])
        compare(spacing, [period, period, period, period, period, period])
    }

    // A missing, an empty and an undecodable picture before the first good
    // one: each slide keeps its time, names its file in the log, and the
    // screen never shows nothing while they play, first loop included (the
    // first slide of all has nothing before it to keep: the backdrop comes
    // with its load error).
    function test_unreadablePicturesNeverBlack() {
        for (const name of ["missing", "empty", "corrupt"])
            ignoreWarning(new RegExp("slide picture not shown.*" + name + "\\.png"))
        const main = findChild(screen, "imageMain")
        const back = findChild(screen, "imageBack")
        const drawn = function (img) {
            return img.opacity > 0 && img.status === Image.Ready && String(img.source) !== ""
        }
        feed([{ nom: "missing", delay: "1", image: fixtures.missingUrl },
              { nom: "empty", delay: "1", image: fixtures.emptyUrl },
              { nom: "corrupt", delay: "1", image: fixtures.corruptUrl },
              { nom: "good", delay: "30", image: fixtures.textUrl }])
        advance(10)
        loaded(main)
        loaded(back)
        const blank = []
        // Each keeps its 2310 ms.
        play(3 * 2310 - 1, 10, function () {
            if (!drawn(main) && !drawn(back))
                blank.push(screen.nomAfficheEnCours + " at " + pageClock.now)
        })
        compare(screen.nomAfficheEnCours, "corrupt")
        compare(blank, [])
        advance(1)
        compare(screen.nomAfficheEnCours, "good")
        loaded(main)
        compare(String(main.source), fixtures.textUrl)
        verify(drawn(main))
    }

    // A tarpaulin of five pictures shows them in turn (the first a second
    // from when it is drawn, then each its slide's delay and five seconds),
    // keeps its pictures across the slides (no rebuild at each one) and
    // is a strip of three items (leaving, shown, coming), each decoded at
    // the size it is drawn.
    function test_tarpaulinCyclesAllPictures() {
        screen.activeBacheImage = true
        const urls = fixtures.colourUrls
        feed(urls.map(function (url, i) { return { nom: "p" + i, delay: "1", image: url } }))
        const bache = findChild(screen, "bache")
        advance(10)
        compare(bache.opacity, 1)
        const column = findChild(bache, "bacheColumn")
        const pictures = function () {
            const items = []
            for (let i = 0; i < column.children.length; ++i)
                if (column.children[i].sourceSize !== undefined)
                    items.push(column.children[i])
            return items
        }
        compare(pictures().length, 3)
        const delegates = pictures()
        // The strip's pictures are decoded on the loader's thread, which no
        // clock drives: each is let load when asked for.
        const loadStrip = function () {
            for (const picture of delegates)
                if (picture.status === Image.Loading)
                    loaded(picture)
        }
        loadStrip()
        const steps = []
        bache.currentChanged.connect(function () { steps.push(bache.current) })
        advance(999)
        compare(bache.current, 0)
        advance(1)
        compare(bache.current, 1)
        play(2 * 6000, 10, loadStrip)
        compare(steps, [1, 2, 3])
        compare(pictures(), delegates)
        for (const picture of delegates)
            compare(picture.sourceSize, Qt.size(picture.width, picture.height))
    }

    // Beside a portrait picture the tarpaulin shows its own black ground,
    // not the slide running beneath it: an opaque black layer over the
    // whole area, above the slide pictures.
    function test_tarpaulinGroundIsBlack() {
        screen.activeBacheImage = true
        feed([{ nom: "portrait", delay: "1", image: fixtures.portraitUrl },
              { nom: "other", delay: "1", image: fixtures.colourUrls[4] }])
        const bache = findChild(screen, "bache")
        const main = findChild(screen, "imageMain")
        const back = findChild(screen, "imageBack")
        advance(10)
        loaded(bache.shownItem)
        loaded(main)
        compare(String(bache.shownItem.source), fixtures.portraitUrl)
        verify(bache.shownItem.paintedWidth < bache.width / 2, "no band beside the picture")
        compare(bache.opacity, 1)
        verify(Qt.colorEqual(bache.color, "black"), String(bache.color))
        compare([bache.x, bache.y, bache.width, bache.height], [0, 0, screen.width, screen.height])
        verify(bache.z > main.z && bache.z > back.z)
    }

    // A slide picture not decoded when its slide starts (here the very
    // first one, which nothing decoded ahead; at a size no other test
    // draws) says so in one line naming it; the next one, decoded while the
    // first showed, says nothing.
    function test_pictureNotDecodedAtItsStartSaysSo() {
        ignoreWarning(new RegExp("slide picture not decoded at its slide's start, the last picture stays until it is: "
                                 + fixtures.imageUrl))
        failOnWarning(/not decoded at its slide's start/)
        screen.width = 330
        screen.height = 186
        feed([{ nom: "A", delay: "4", image: fixtures.imageUrl }, { nom: "B", delay: "4", image: fixtures.textUrl }])
        advance(10)
        loaded(findChild(screen, "imageMain"))
        play(5320, 10)
        compare(screen.nomAfficheEnCours, "B")
        compare(findChild(screen, "imageMain").status, Image.Ready)
    }
}
