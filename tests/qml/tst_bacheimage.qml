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

    function column(bache) { return findChild(bache, "bacheColumn") }

    function test_firstPictureKeepsItsSecond_data() {
        return [
            { tag: "loaded at once", first: "image://slow/0/red/a" },
            { tag: "loaded after 1.5 s", first: "image://slow/1500/red/b" },
        ]
    }

    function test_firstPictureKeepsItsSecond(data) {
        compare(bacheComponent.status, Component.Ready, bacheComponent.errorString())
        const bache = createTemporaryObject(bacheComponent, testCase, { width: 64, height: 36 })
        verify(bache)
        bache.show([data.first, "image://slow/0/blue/" + data.tag], ["1", "1"])
        const picture = column(bache).children[0]
        tryVerify(function () { return picture.status === Image.Ready }, 10000, "the first picture never loaded")
        const drawn = Date.now()
        // The same list handed again by the next slide changes nothing.
        bache.show([data.first, "image://slow/0/blue/" + data.tag], ["1", "1"])
        compare(bache.current, 0, "scrolled on before the first picture was drawn")
        tryCompare(bache, "current", 1, 10000)
        const shown = Date.now() - drawn
        verify(shown >= 900, "the first picture was up " + shown + " ms")
    }
}
