import QtQuick
import QtTest

// The image tarpaulin on its own: its first picture, slow to load, keeps its
// time on screen before the column scrolls on.
TestCase {
    id: testCase
    name: "BacheImage"
    width: 200
    height: 120
    when: windowShown

    readonly property var bacheComponent: Qt.createComponent("qrc:/qml6/BacheImage.qml")

    // Its timer and scroll run on the page clock (tst_pages gives it).
    function init() { pageClock.install() }
    function cleanup() { pageClock.uninstall() }

    function column(bache) { return findChild(bache, "bacheColumn") }

    function test_firstPictureKeepsItsSecond_data() {
        return [
            { tag: "loaded at once", first: "image://slow/0/red/a", late: 0 },
            { tag: "loaded 1.5 s late", first: "image://slow/0/red/b", late: 1500 },
        ]
    }

    function test_firstPictureKeepsItsSecond(data) {
        compare(bacheComponent.status, Component.Ready, bacheComponent.errorString())
        const bache = createTemporaryObject(bacheComponent, testCase, { width: 64, height: 36 })
        verify(bache)
        bache.show([data.first, "image://slow/0/blue/" + data.tag], ["1", "1"])
        const picture = column(bache).children[0]
        // The picture is decoded on the loader's thread, which no clock
        // drives: it stays loading while the clock moves, as on a machine
        // slow to decode it.
        compare(picture.status, Image.Loading)
        pageClock.advance(data.late)
        compare(bache.current, 0, "scrolled on before the first picture was drawn")
        tryVerify(function () { return picture.status === Image.Ready }, 10000, "the first picture never loaded")
        // The same list handed again by the next slide changes nothing.
        bache.show([data.first, "image://slow/0/blue/" + data.tag], ["1", "1"])
        pageClock.advance(999)
        compare(bache.current, 0, "scrolled on before the first picture had its second")
        pageClock.advance(1)
        compare(bache.current, 1)
    }
}
