import QtQuick
import QtTest

// The player page as a view: its layout and its own widgets.
TestCase {
    id: testCase
    name: "EcranPrincipal"
    width: 480
    height: 270
    when: windowShown

    property var page: null
    readonly property var pageComponent: Qt.createComponent("qrc:/qml6/EcranPrincipal.qml")

    // The page alone: the engine's part is tested in C++ against the real
    // engine (tests/player/tst_pagehandover); here the page's own layout,
    // status icon, click counter and the names it shows.
    function init() {
        compare(pageComponent.status, Component.Ready, pageComponent.errorString())
        page = createTemporaryObject(pageComponent, testCase)
        verify(page)
    }

    function screen(n) { return findChild(page, "ecran" + n) }

    function layout(rotation, width, height, percents) {
        page.applyLayout(rotation, width, height, percents, "PLAYER", "NON")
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

    // The names the rest of the program and the settings pages use.
    function test_contractNames() {
        for (const name of ["init", "initStop", "playStop", "restart", "boucleUpdate", "updateScreen",
                            "applyLayout", "sizeReady", "showStatus", "countClick", "setupTouchSite"])
            compare(typeof page[name], "function", name)
        for (const name of ["degre", "marque", "managerplaying", "intouchmanagement", "ecranLED",
                            "listPourcentEcran", "memHauteur", "memLargeur", "nbreTouch", "systemProduct",
                            "urlSiteWeb", "systemMarque", "jsonpath", "ticketMode", "ticketVisible",
                            "intervalTimeRefresh", "pageWebPermanentActive", "playerBackend"])
            verify(name in page, name)
        for (let n = 1; n <= 4; ++n)
            for (const name of ["indexEcran", "positionVideoEcran", "tempsEcouleEcran", "memOpacityEcran"])
                verify((name + n) in page, name + n)
    }

    // The hundred and first click in a row asks for the password (the
    // counter starts again); a permanent web page takes the clicks itself.
    function test_clickCounter() {
        layout("0", "1920", "1080", ["0-0-100-100"])
        for (let i = 0; i < 100; ++i)
            page.countClick()
        compare(page.nbreTouch, 100)
        page.countClick()
        compare(page.nbreTouch, 0)
        page.pageWebPermanentActive = true
        page.countClick()
        compare(page.nbreTouch, 0)
    }

    function test_statusIcon() {
        const icon = findChild(page, "statusIcon")
        page.showStatus("1")
        compare(icon.opacity, 0.8)
        page.showStatus("2")
        compare(icon.opacity, 1)
        compare(icon.source.toString(), "qrc:/img/Finish.png")
        // The finished icon stays until the status timer hides it.
        page.showStatus("0")
        compare(icon.opacity, 0.99)
        const statusTimer = findChild(page, "statusTimer")
        verify(statusTimer.running)
        compare(statusTimer.interval, 3000)
        statusTimer.triggered()
        compare(icon.opacity, 0)

        // The update icon stays while the update runs.
        statusTimer.start()
        page.showStatus("1")
        verify(!statusTimer.running)
        compare(icon.opacity, 0.8)
    }
}
