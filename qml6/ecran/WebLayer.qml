import QtQuick
import QtMultimedia

// The web page of one screen area, its cover while it loads, its refresh,
// the page script and the call sound. Its items stack among the screen's
// other layers, so they are children of the screen itself.
Item {
    id: layer

    property int screenNumber: 0
    // The address last handed to the page, and the script run once it loads.
    property string saveUrl: ""
    property string scriptJs: ""

    function load(address) {
        webLoader.active = true
        if (webLoader.item)
            webLoader.item.url = address
    }

    function show() { webRect.visible = true }
    function hide() {
        webRect.visible = false
        webLoader.active = false
    }
    // Covered while the page is not the slide's.
    function setCovered(covered) { webCover.opacity = covered ? 1 : 0 }

    function startRefresh(ms) {
        timerWebRefresh.interval = ms
        timerWebRefresh.restart()
    }
    function stopRefresh() { timerWebRefresh.stop() }
    // Shown for a moment so that the page lays out, then hidden again.
    function showBriefly() {
        webRect.visible = true
        webHideTimer.restart()
    }

    Timer {
        id: timerWebRefresh
        repeat: true
        onTriggered: if (webLoader.item) webLoader.item.reload()
    }

    Timer {
        id: webRetryTimer
        interval: 60000
        onTriggered: if (webLoader.item) webLoader.item.reload()
    }

    Timer {
        id: scriptTimer
        interval: 5000
        onTriggered: {
            if (layer.scriptJs !== "" && webLoader.item)
                webLoader.item.runScript(layer.scriptJs)
        }
    }

    Timer {
        id: webHideTimer
        interval: 10
        onTriggered: webRect.visible = false
    }

    Rectangle {
        id: webRect
        parent: layer.parent
        z: 1
        anchors.fill: parent
        color: "black"
        visible: false

        Loader {
            id: webLoader
            anchors.fill: parent
            active: false
            source: "../PageWebView.qml"
        }

        Rectangle {
            id: webCover
            anchors.fill: parent
            color: "black"
            opacity: 1
        }
    }

    Connections {
        target: webLoader.item
        ignoreUnknownSignals: true
        function onPageLoaded(address) {
            scriptTimer.restart()
            if (address.indexOf("--appel") !== -1) {
                callSound.active = true
                if (callSound.item)
                    callSound.item.player.play()
            }
        }
        function onPageFailed(address, message) {
            console.log("[" + layer.screenNumber + "] web page error " + address + ": " + message)
            webRetryTimer.restart()
        }
    }

    // The call sound, made on the first page that asks for it.
    Loader {
        id: callSound
        active: false
        sourceComponent: Item {
            property alias player: sound
            MediaPlayer {
                id: sound
                source: "qrc:/images/son_pret_au_depart.mp3"
                audioOutput: AudioOutput {}
            }
        }
    }
}
