import QtQuick
import QtTest
import PlayerInfo 1.0

// A news slide on one screen: the screen loads the news page with the feed
// file the engine handed over, and the feed's markup is shown as text.
TestCase {
    id: testCase
    name: "RssNews"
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
            playerBackend: backend, width: 320, height: 180, shown: true, screenNumber: 1
        })
        verify(screen)
    }

    function showNewsSlide() {
        screen.sequencer.setList(SlideSequencer.Enable, ["ON"])
        screen.sequencer.setList(SlideSequencer.Type, ["WIDGETRSS"])
        screen.sequencer.setList(SlideSequencer.Delay, ["5"])
        screen.sequencer.setList(SlideSequencer.Image, [""])
        screen.sequencer.setList(SlideSequencer.Txt, [""])
        screen.sequencer.setList(SlideSequencer.Video, [""])
        screen.sequencer.setList(SlideSequencer.Opacity, ["100"])
        screen.sequencer.setList(SlideSequencer.NomAffiche, ["news"])
        for (const list of [SlideSequencer.DateDebut, SlideSequencer.DateFin, SlideSequencer.DateDebut2,
                            SlideSequencer.DateFin2, SlideSequencer.TimeDebut, SlideSequencer.TimeFin,
                            SlideSequencer.TimeDebut2, SlideSequencer.TimeFin2, SlideSequencer.DayOfWeek,
                            SlideSequencer.DayOfWeek2])
            screen.sequencer.setList(list, ["NULL"])
        // The lists handed over when the playlist was shown were empty: the
        // feed came later, through the engine's news lists.
        screen.sequencer.setList(SlideSequencer.RssAdress, [""])
        screen.sequencer.setList(SlideSequencer.RssDelay, [""])
        screen.index = 0
        screen.mediaEcranPresent = true
        screen.goToNextMedia()
        tryVerify(function () { return findChild(screen, "rssNews") !== null }, 3000, "news page loaded")
        return findChild(screen, "rssNews")
    }

    function test_newsSlideShowsTheHandedOverFileAsText() {
        backend.rssManager.ecran1.adress = [fixtures.newsUrl]
        backend.rssManager.ecran1.delay = ["4"]
        const news = showNewsSlide()
        compare(news.playSourceRss, fixtures.newsUrl)
        compare(news.playDelayRss, 4)
        tryCompare(news, "itemCount", 2, 3000)
        verify(news.runningTime)
        tryVerify(function () { return news.opacity > 0 })
        const title = findChild(news, "newsTitle")
        verify(title)
        tryCompare(title, "text", "<img src=\"" + fixtures.probeUrl + "\">")
        compare(title.textFormat, Text.PlainText)
        compare(findChild(news, "newsDescription").text, "<script>x()</script>")
        tryCompare(findChild(news, "newsPicture"), "status", Image.Ready, 3000)
        tryCompare(news, "channelLogo", fixtures.probeUrl)
        // Neither the title, the remote logo nor the remote picture of the
        // second item is fetched.
        news.current = 1
        wait(500)
        compare(fixtures.probeHits, 0)
    }

    function test_remoteAddressIsNeverRead() {
        backend.rssManager.ecran1.adress = [fixtures.probeUrl]
        const news = showNewsSlide()
        compare(news.localSource, "")
        wait(500)
        compare(news.itemCount, 0)
        compare(fixtures.probeHits, 0)
    }
}
