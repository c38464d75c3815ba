import QtQuick
import QtTest
import KelvoTest 1.0

// The player page driven through the real per-screen models of a stand-in engine.
TestCase {
    id: testCase
    name: "EcranPrincipal"
    width: 480
    height: 270
    when: windowShown

    property var backend: null
    property var page: null
    readonly property var pageComponent: Qt.createComponent("qrc:/qml6/EcranPrincipal.qml")

    Component {
        id: backendComponent
        StandInPlayer {}
    }

    function init() {
        compare(pageComponent.status, Component.Ready, pageComponent.errorString())
        backend = createTemporaryObject(backendComponent, testCase)
        page = createTemporaryObject(pageComponent, testCase, { playerBackend: backend })
        verify(page)
    }

    function screen(n) { return findChild(page, "ecran" + n) }

    function layout(rotation, width, height, percents) {
        backend.mediaDegre = rotation
        backend.ecranLargeur = width
        backend.ecranHauteur = height
        backend.ecranPourcentageList = percents
        backend.managerPlaying = "PLAYER"
        backend.ecranLED = "NON"
        backend.sizeEcranReady()
    }

    // Writes screen n's media lists as the engine does, then its one signal.
    function feedScreen(n, slides) {
        const data = backend["screen" + n + "Data"]
        const field = function (key, fallback) {
            return slides.map(function (s) { return s[key] !== undefined ? s[key] : fallback })
        }
        data.enableList = field("enable", "ON")
        data.typeList = field("type", "IMAGE")
        data.delayList = field("delay", "5")
        data.videoList = field("video", "")
        data.imageList = field("image", "")
        data.opacityList = field("opacity", "100")
        data.txtList = field("txt", "")
        data.nomList = field("nom", "")
        data.dataUpdated()
    }

    function geometry(item) { return [item.x, item.y, item.width, item.height] }

    function test_layout_data() {
        const two = ["0-0-50-100", "50-0-50-100"]
        const four = ["0-0-50-50", "50-0-50-50", "0-50-50-50", "50-50-50-50"]
        return [
            { tag: "two screens", rotation: "0", w: "1920", h: "1080", percents: two,
              rect: [1920, 1080, 0], shown: [1, 1, 0, 0], clock: 0, orientation: "0",
              geometry: [[0, 0, 960, 1080], [960, 0, 960, 1080]] },
            { tag: "four screens", rotation: "0", w: "1920", h: "1080", percents: four,
              rect: [1920, 1080, 0], shown: [1, 1, 1, 1], clock: 0, orientation: "0",
              geometry: [[0, 0, 960, 540], [960, 0, 960, 540], [0, 540, 960, 540], [960, 540, 960, 540]] },
            { tag: "clock in the fourth region", rotation: "0", w: "1920", h: "1080",
              percents: ["0-0-100-80", "0-80-40-20", "40-80-60-20", "0-80-20-20"],
              rect: [1920, 1080, 0], shown: [1, 1, 1, 0], clock: 1, orientation: "0",
              geometry: [[0, 0, 1920, 864], [0, 864, 768, 216], [768, 864, 1152, 216]],
              clockGeometry: [0, 864, 384, 216] },
            { tag: "two screens turned 90", rotation: "90", w: "1920", h: "1080", percents: ["0-0-100-50", "0-50-100-50"],
              rect: [1080, 1920, 90], shown: [1, 1, 0, 0], clock: 0, orientation: "90",
              geometry: [[0, 0, 1080, 960], [0, 960, 1080, 960]] },
            { tag: "four screens turned -90", rotation: "-90", w: "1920", h: "1080", percents: four,
              rect: [1080, 1920, -90], shown: [1, 1, 1, 1], clock: 0, orientation: "-90",
              geometry: [[0, 0, 540, 960], [540, 0, 540, 960], [0, 960, 540, 960], [540, 960, 540, 960]] },
            { tag: "portrait system not turned again", rotation: "90", w: "1080", h: "1920", percents: two,
              rect: [1080, 1920, 0], shown: [1, 1, 0, 0], clock: 0, orientation: "0",
              geometry: [[0, 0, 540, 1920], [540, 0, 540, 1920]] }
        ]
    }

    function test_layout(data) {
        layout(data.rotation, data.w, data.h, data.percents)
        const rect = findChild(page, "rectanglePrincipal")
        compare([rect.width, rect.height, rect.rotation], data.rect)
        compare([page.width, page.height], [parseInt(data.w), parseInt(data.h)])
        // Centred in the page, whatever its turn.
        compare([rect.x + rect.width / 2, rect.y + rect.height / 2], [page.width / 2, page.height / 2])
        for (let n = 1; n <= 4; ++n) {
            compare(screen(n).opacity, data.shown[n - 1], "opacity of screen " + n)
            compare(screen(n).orientation, data.orientation, "orientation of screen " + n)
            if (n <= data.geometry.length) {
                compare(geometry(screen(n)), data.geometry[n - 1], "geometry of screen " + n)
                compare(screen(n).screenNumber, n)
            }
        }
        const clock = findChild(page, "digitalClock")
        compare(clock.opacity, data.clock)
        if (data.clockGeometry)
            compare(geometry(clock), data.clockGeometry)
        compare(geometry(findChild(page, "ticket")), data.geometry[0])
    }

    // The no-display picture behind the screens is decoded at the size it
    // fills, never beyond its own full HD.
    function test_noDisplayPictureDecodedAtItsSize_data() {
        return [
            { tag: "720p page", w: "1280", h: "720", decoded: [1280, 720] },
            { tag: "page beyond full HD", w: "3840", h: "2160", decoded: [1920, 1080] },
        ]
    }

    function test_noDisplayPictureDecodedAtItsSize(data) {
        layout("0", data.w, data.h, ["0-0-100-100"])
        const picture = findChild(page, "noDisplay")
        compare([picture.width, picture.height], [parseInt(data.w), parseInt(data.h)])
        tryCompare(picture, "status", Image.Ready)
        tryVerify(function () {
            return picture.implicitWidth === data.decoded[0] && picture.implicitHeight === data.decoded[1]
        }, 2000, "decoded " + picture.implicitWidth + "x" + picture.implicitHeight)
    }

    // Screens 1 and 2 have nothing to play, screen 3 plays a long slide: the
    // loop ends at once when screen 3 is not part of the layout, and waits for
    // it when it is. Screens without data never hold the loop.
    function test_loopEndWaitsForShownScreens_data() {
        return [
            { tag: "two screens", percents: ["0-0-50-100", "50-0-50-100"], loopEnds: true },
            { tag: "four screens", percents: ["0-0-50-50", "50-0-50-50", "0-50-50-50", "50-50-50-50"], loopEnds: false }
        ]
    }

    function test_loopEndWaitsForShownScreens(data) {
        layout("0", "1920", "1080", data.percents)
        backend.clearCalls()
        page.indexEcran2 = 3
        page.tempsEcouleEcran1 = 1200
        feedScreen(1, [{ enable: "OFF", nom: "A" }])
        feedScreen(2, [{ enable: "OFF", nom: "B" }, { enable: "OFF", nom: "C" }])
        feedScreen(3, [{ nom: "long", delay: "60", image: fixtures.imageUrl }])
        if (data.loopEnds) {
            tryVerify(function () { return backend.callCount("slotTempsBoucle") === 1 }, 500)
            compare([page.indexEcran2, page.tempsEcouleEcran1], [0, 0])
            verify(!screen(1).boucleTerminee && !screen(2).boucleTerminee, "a new loop starts")
            wait(300)
            compare(backend.callCount("slotTempsBoucle"), 1)
        } else {
            tryCompare(screen(1), "boucleTerminee", true, 500)
            tryCompare(screen(2), "boucleTerminee", true, 500)
            tryCompare(screen(3), "nomAfficheEnCours", "long", 500)
            wait(300)
            compare(backend.callCount("slotTempsBoucle"), 0)
        }
    }

    // Screen 1 resumes where the player controller says it stood, and reports
    // its slide and elapsed time back to the controller and the engine. The
    // engine's order: the resume point, then the layout, then the lists.
    function test_screenOneResumesAndReports() {
        screen(1).index = 3 // where the interrupting playlist stood
        backend.playerController.updateScreen(0, 1, 0, 4000)
        layout("0", "1920", "1080", ["0-0-100-100"])
        compare(backend.playerController.getIndexEcran(0), 1)
        backend.clearCalls()
        feedScreen(1, [{ nom: "A", delay: "10", image: fixtures.imageUrl },
                       { nom: "B", delay: "10", image: fixtures.imageUrl }])
        tryCompare(screen(1), "nomAfficheEnCours", "B", 300)
        const slideTimer = findChild(screen(1), "slideTimer")
        tryVerify(function () { return screen(1).slideTimerActive }, 1500)
        compare(slideTimer.interval, 6800)
        compare(backend.argumentsOf("slotTempsEcouleEcran1"), ["4000"])
        compare(backend.playerController.getTempsEcoule(0), 4000)
        compare(backend.argumentsOf("slotNomAffiche"), ["B"])
        compare(backend.callCount("slotMediaJoue"), 1)
    }

    // Screen 1 tells the engine each slide it reaches, never the index past
    // its last slide that a loop end passes: the box's status would name a
    // slide the list does not have.
    function test_loopEndNamesNoSlidePastTheEnd() {
        layout("0", "1920", "1080", ["0-0-100-100"])
        backend.clearCalls()
        feedScreen(1, [{ nom: "A", delay: "1", image: fixtures.imageUrl },
                       { nom: "B", delay: "1", image: fixtures.imageUrl }])
        tryVerify(function () { return backend.callCount("slotTempsBoucle") === 1 }, 5000)
        const reported = backend.argumentsOf("slotIndexEcran1")
        verify(reported.indexOf("1") >= 0 && reported.indexOf("2") < 0, reported.join(" "))
    }

    function test_clickCounter() {
        layout("0", "1920", "1080", ["0-0-100-100"])
        for (let i = 0; i < 100; ++i)
            backend.mouseClickChanged()
        compare(page.nbreTouch, 100)
        compare(backend.callCount("slotPassword"), 0)
        backend.mouseClickChanged()
        compare(backend.callCount("slotPassword"), 1)
        compare(page.nbreTouch, 0)
        for (let i = 0; i < 100; ++i)
            backend.mouseClickChanged()
        compare(backend.callCount("slotPassword"), 1)

        // A permanent web page takes the clicks for itself.
        page.pageWebPermanentActive = true
        backend.mouseClickChanged()
        compare(page.nbreTouch, 100)
        compare(backend.callCount("slotPassword"), 1)
    }

    function test_statusIcon() {
        const icon = findChild(page, "statusIcon")
        backend.systemSettings.currentStatus = "1"
        compare(icon.opacity, 0.8)
        backend.systemSettings.currentStatus = "2"
        compare(icon.opacity, 1)
        compare(icon.source.toString(), "qrc:/img/Finish.png")
        // The finished icon stays until the status timer hides it.
        backend.systemSettings.currentStatus = "0"
        compare(icon.opacity, 0.99)
        const statusTimer = findChild(page, "statusTimer")
        verify(statusTimer.running)
        compare(statusTimer.interval, 3000)
        statusTimer.triggered()
        compare(icon.opacity, 0)

        // The update icon stays while the update runs.
        statusTimer.start()
        backend.systemSettings.currentStatus = "1"
        verify(!statusTimer.running)
        wait(3300)
        compare(icon.opacity, 0.8)
    }
}
