import QtQuick
import QtTest

// The image tarpaulin on its own: its first picture, slow to load, keeps its
// time on screen before the column scrolls on; it draws on black whatever
// lies beneath, steps over a picture it cannot decode, waits for one still
// being decoded, and holds three items whatever the length of its list.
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
        // The next one is let load too: a step waits for it.
        loaded(bache.comingItem)
        // The same list handed again by the next slide changes nothing.
        bache.show([data.first, "image://slow/0/blue/" + data.tag], ["1", "1"])
        pageClock.advance(999)
        compare(bache.current, 0, "scrolled on before the first picture had its second")
        pageClock.advance(1)
        compare(bache.current, 1)
    }

    // A strip picture is decoded on the loader's thread, which no clock
    // drives: the time-out only keeps a lost load from hanging the test.
    function loaded(picture) {
        tryVerify(function () { return picture.status !== Image.Loading }, 5000, "never loaded: " + picture.source)
    }

    function loadStrip(bache) {
        for (const item of [bache.shownItem, bache.comingItem, bache.leavingItem])
            loaded(item)
    }

    function make(properties) {
        compare(bacheComponent.status, Component.Ready, bacheComponent.errorString())
        const bache = createTemporaryObject(bacheComponent, testCase, Object.assign({ width: 64, height: 36 },
                                                                                     properties || {}))
        verify(bache)
        return bache
    }

    // The picture in sight, once the strip stands still.
    function inSight(bache) {
        const strip = column(bache)
        for (let i = 0; i < strip.children.length; ++i) {
            const item = strip.children[i]
            if (item.opacity > 0 && item.y + strip.y === 0 && String(item.source) !== "")
                return String(item.source)
        }
        return ""
    }

    // A picture that cannot be decoded is stepped over: the last picture
    // stays for its time, one line names it, and the tarpaulin goes on to
    // the next one, there and back.
    function test_undecodablePictureSteppedOver() {
        const bad = fixtures.corruptUrl
        const red = fixtures.colourUrls[0]
        const blue = fixtures.colourUrls[2]
        ignoreWarning(new RegExp("tarpaulin picture not shown, the last picture stays: .*corrupt\\.png"))
        ignoreWarning(new RegExp("tarpaulin picture not shown, the last picture stays: .*corrupt\\.png"))
        failOnWarning(/tarpaulin picture/)
        const bache = make()
        bache.show([red, bad, blue], ["0", "0", "0"])
        loadStrip(bache)
        const seen = []
        const look = function () { seen.push(bache.current + ":" + inSight(bache).replace(/.*\//, "")) }
        // Each picture's time is 5 s (the first one's a second); a step
        // that scrolls does so over 1.5 s: each is looked at 1.6 s after it.
        for (const ms of [1000, 3400, 3400, 3400]) {
            pageClock.advance(ms)
            loadStrip(bache)
            pageClock.advance(1600)
            look()
        }
        compare(seen, ["1:colour0.png", "2:colour2.png", "1:colour2.png", "0:colour0.png"])
    }

    // The coming picture still being decoded when its time comes: the shown
    // one stays, one line says so, and the coming one's time counts from
    // when it is there.
    function test_pictureNotReadyIsWaitedFor() {
        ignoreWarning(/tarpaulin picture not decoded in time, the last picture stays until it is: image:\/\/slow\/2000\//)
        failOnWarning(/tarpaulin picture/)
        const bache = make()
        bache.show(["image://slow/0/red/w", "image://slow/0/green/w", "image://slow/2000/blue/w"], ["0", "0", "0"])
        loadStrip(bache)
        pageClock.advance(1000)
        compare(bache.current, 1)
        // Its load takes two seconds of the machine's time; the clock moves
        // eight seconds meanwhile.
        verify(bache.comingItem.status === Image.Loading)
        pageClock.advance(5000)
        pageClock.advance(3000)
        compare(bache.current, 1)
        compare(bache.awaitingNext, true)
        loaded(bache.comingItem)
        compare(bache.current, 2)
        loadStrip(bache)
        pageClock.advance(4999)
        compare(bache.current, 2)
        pageClock.advance(1)
        compare(bache.current, 1)
    }

    // A new list: the picture on show stays until the new list's first one
    // is drawn, which then has its second.
    function test_newListKeepsPictureUntilDrawn() {
        const bache = make()
        bache.show(["image://slow/0/red/k", "image://slow/0/green/k"], ["0", "0"])
        loadStrip(bache)
        const before = bache.shownItem
        bache.show(["image://slow/300/blue/k", "image://slow/0/white/k"], ["0", "0"])
        compare(inSight(bache), "image://slow/0/red/k")
        pageClock.advance(2000)
        compare(inSight(bache), "image://slow/0/red/k")
        tryVerify(function () { return inSight(bache) === "image://slow/300/blue/k" }, 5000, "the new list never showed")
        verify(bache.shownItem !== before)
        loadStrip(bache)
        pageClock.advance(999)
        compare(bache.current, 0)
        pageClock.advance(1)
        compare(bache.current, 1)
    }

    // Three items, whatever the length of the list, and they step on.
    function test_stripHoldsThreeItems_data() {
        return [{ tag: "3 pictures", count: 3 }, { tag: "20,000 pictures", count: 20000 }]
    }

    function test_stripHoldsThreeItems(data) {
        const urls = []
        const delays = []
        for (let i = 0; i < data.count; ++i) {
            urls.push(fixtures.colourUrls[i % fixtures.colourUrls.length])
            delays.push("0")
        }
        const bache = make()
        bache.show(urls, delays)
        compare(column(bache).children.length, 3)
        loadStrip(bache)
        pageClock.advance(1000)
        for (let i = 0; i < 4; ++i) {
            loadStrip(bache)
            pageClock.advance(5000)
        }
        compare(bache.current, data.count === 3 ? 1 : 5)
        compare(column(bache).children.length, 3)
    }
}
