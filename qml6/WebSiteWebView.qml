import QtQuick
import QtMultimedia

// Touch web site shown over the player: opened by a touch or at once, closed
// by its inactivity time-out or by its exit page. Its web view is loaded with
// the first site, so that a box without touch site never starts a web engine.
Item {
    id: view

    visible: false

    property string webSiteTactileUrl: ""
    property string webSiteTimeout: ""
    property int mouseX: 0
    property int mouseY: 0
    property int touchEvent: 0
    property int mouseClick: 0
    property int siteWebVisible: 0
    property string systemProduct: ""
    property string fileMusique: ""
    property string urlCmd: ""
    property string urlNavigator: ""
    // The browser of the page, hidden whenever the site takes the screen.
    property var browser: null
    // Path of the page that closes the site.
    property string exitPath: "/kelvo/exitTablette.html"

    // Address on show, and the last one the URL watch saw.
    readonly property string url: pageLoader.item ? pageLoader.item.url.toString() : ""
    property string lastUrl: ""
    property string pendingUrl: ""

    signal qmlSignalExit()
    signal qmlSignalStopExecuteMouse()
    signal qmlSignalUrl(string url)

    onVisibleChanged: siteWebVisible++
    onMouseXChanged: activity()
    onMouseYChanged: activity()
    onTouchEventChanged: activity()
    onMouseClickChanged: activity()

    function isExitPage(address) {
        const text = String(address)
        const query = text.indexOf("?")
        const bare = query === -1 ? text : text.substring(0, query)
        return bare.endsWith(exitPath)
    }

    function hideBrowser() {
        if (browser)
            browser.visible = false
    }

    // Any input keeps the site open.
    function activity() {
        if (webSiteTimeout !== "OFF" && inactivity.running)
            inactivity.restart()
    }

    function init() {
        if (webSiteTactileUrl === "")
            return
        view.visible = false
        pageLoader.active = true
        if (pageLoader.item)
            pageLoader.item.url = webSiteTactileUrl
        if (fileMusique !== "") {
            musicLoader.active = true
            if (musicLoader.item) {
                musicLoader.item.player.source = fileMusique
                musicLoader.item.player.play()
            }
        }
        displayTimer.restart()
        hideBrowser()
        urlNavigator = ""
        if (webSiteTimeout !== "OFF") {
            const ms = parseInt(webSiteTimeout, 10)
            if (ms > 0)
                inactivity.interval = ms
            inactivity.restart()
        }
    }

    function stopMusic() {
        if (musicLoader.item)
            musicLoader.item.player.stop()
    }

    function stopWebTactile() {
        inactivity.stop()
        displayTimer.stop()
        view.visible = false
        stopMusic()
        view.qmlSignalExit()
    }

    // Reads a new address of the site: command pages become `urlCmd`, a
    // "navigator" query opens the browser on its (encoded) address.
    function examineUrl(address) {
        const text = String(address)
        if (text.indexOf("?ticket=") !== -1 || text.indexOf("?image=") !== -1) {
            urlCmd = text
        } else if (text.indexOf("?color=") !== -1) {
            urlCmd = text
            colorClear.restart()
        }
        const marker = text.indexOf("?navigator=")
        if (marker !== -1) {
            const pairs = text.substring(marker + 1).split("&")
            for (const pair of pairs) {
                const parts = pair.split("=")
                if (parts.length < 2)
                    continue
                const key = safeDecode(parts[0])
                const value = safeDecode(parts.slice(1).join("="))
                if (key === "navigator")
                    urlNavigator = safeDecode(value)
            }
        }
    }

    function safeDecode(text) {
        try {
            return decodeURIComponent(text)
        } catch (e) {
            return text
        }
    }

    function urlSeen(address) {
        if (address === "" || address === lastUrl)
            return
        lastUrl = address
        pendingUrl = address
        examineTimer.restart()
    }

    Timer {
        id: displayTimer
        interval: 2000
        onTriggered: {
            if (view.webSiteTactileUrl === "")
                return
            view.visible = true
            view.hideBrowser()
            view.qmlSignalStopExecuteMouse()
        }
    }

    Timer {
        id: inactivity
        objectName: "inactivityTimer"
        interval: 10000
        onTriggered: {
            if (view.webSiteTactileUrl === "")
                return
            view.visible = false
            stopMusic()
            view.qmlSignalExit()
            view.hideBrowser()
        }
    }

    Timer {
        id: urlWatch
        interval: 500
        repeat: true
        running: pageLoader.item !== null
        onTriggered: view.urlSeen(view.url)
    }

    Timer {
        id: examineTimer
        interval: 200
        onTriggered: view.examineUrl(view.pendingUrl)
    }

    Timer {
        id: colorClear
        interval: 10000
        onTriggered: view.urlCmd = ""
    }

    // The site's music, made on the first site that has one.
    Loader {
        id: musicLoader
        active: false
        sourceComponent: Item {
            property alias player: music
            MediaPlayer {
                id: music
                audioOutput: AudioOutput {}
            }
        }
    }

    Loader {
        id: pageLoader
        anchors.fill: parent
        active: false
        source: "PageWebView.qml"
    }

    Connections {
        target: pageLoader.item
        ignoreUnknownSignals: true
        function onPageLoaded(address) {
            if (view.isExitPage(address)) {
                inactivity.stop()
                view.visible = false
                stopMusic()
                view.qmlSignalExit()
            } else if (view.webSiteTimeout !== "OFF" && inactivity.running) {
                inactivity.restart()
            }
            view.qmlSignalUrl(address)
        }
        function onLoadProgressChanged() {
            pageLoader.item.runJavaScript("window.location.href", function (href) {
                if (href)
                    view.urlSeen(String(href))
            })
        }
    }
}
