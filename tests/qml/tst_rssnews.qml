import QtQuick
import QtTest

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
            playerBackend: backend, width: 320, height: 180, opacity: 1, screenNumber: 1
        })
        verify(screen)
    }

    function showNewsSlide() {
        screen.playlistEnable = ["ON"]
        screen.playlistType = ["WIDGETRSS"]
        screen.playlistDelay = ["5"]
        screen.playlistImage = [""]
        screen.playlistTxt = [""]
        screen.playlistVideo = [""]
        screen.playlistOpacity = ["100"]
        screen.playlistNomAffiche = ["news"]
        for (const key of ["playlistDateDebut", "playlistDateFin", "playlistDateDebut2", "playlistDateFin2",
                           "playlistTimeDebut", "playlistTimeFin", "playlistTimeDebut2", "playlistTimeFin2",
                           "playlistDayOfWeek", "playlistDayOfWeek2"])
            screen[key] = ["NULL"]
        // The lists the page copied when the playlist was shown were empty:
        // the feed came later, through the engine's news lists.
        screen.playlistRssAdress = [""]
        screen.playlistRssDelay = [""]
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
