import QtQuick
import QtQuick.Window
import QtQuick.Controls

// The one window of the box: four full-screen pages, each built while its
// flag on the root back end is up and destroyed when it goes down.
Window {
    id: mainWindow

    // Set by start-up once the window exists; null while it is being built.
    property var kelvo: null

    visible: true
    width: 1920
    height: 1080
    title: "Kelvo"
    color: "transparent"
    flags: Qt.Window | Qt.FramelessWindowHint

    function reportSize() {
        if (kelvo)
            kelvo.updateScreens(width, height, 0)
    }

    Component.onCompleted: {
        const os = Qt.platform.os
        if (os === "android" || os === "linux" || os === "windows")
            visibility = Window.FullScreen
        else
            visibility = Window.Maximized
        reportSize()
    }
    onWidthChanged: reportSize()
    onHeightChanged: reportSize()
    onClosing: {
        if (kelvo)
            kelvo.slotCloseEvent()
    }

    Connections {
        target: mainWindow.kelvo
        function onCloseRequested() { Qt.quit() }
        function onShowMaximizeRequested() { mainWindow.showMaximized() }
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    Item {
        id: synchPage
        objectName: "synchPage"
        anchors.fill: parent
        visible: mainWindow.kelvo ? mainWindow.kelvo.synchVisible : false

        Loader {
            anchors.fill: parent
            source: synchPage.visible ? "/qml6/Pravix.qml" : ""
            // Only the page's own requests are forwarded: the back end's
            // signals reach the root back end directly, once.
            onLoaded: {
                console.log("=== Pravix Loader onLoaded ===")
                item.syncBackend = mainWindow.kelvo.syncInstance || null
                item.brand = mainWindow.kelvo.marque
                console.log(item.syncBackend)
                item.signalButton.connect(function (button) {
                    if (mainWindow.kelvo)
                        mainWindow.kelvo.slotButtons(button)
                })
                item.signalStatus.connect(function (status) {
                    if (mainWindow.kelvo)
                        mainWindow.kelvo.slotStatus(status)
                })
            }
        }
    }

    Item {
        id: playerPage
        objectName: "playerPage"
        anchors.fill: parent
        visible: mainWindow.kelvo ? mainWindow.kelvo.playerVisible : false

        Loader {
            anchors.fill: parent
            source: playerPage.visible ? "/qml6/EcranPrincipal.qml" : ""
            onLoaded: {
                console.log("=== Zelmar Loader onLoaded ===")
                item.playerBackend = mainWindow.kelvo.playerInstance || null
                console.log(item.playerBackend)
            }
        }
    }

    Item {
        id: usinePage
        objectName: "usinePage"
        anchors.fill: parent
        z: 1000
        visible: mainWindow.kelvo ? mainWindow.kelvo.usineVisible : false

        Loader {
            anchors.fill: parent
            source: usinePage.visible ? "Usine.qml" : ""
            onLoaded: {
                console.log("=== Usine Loader onLoaded ===")
                item.usineBackend = mainWindow.kelvo.usineInstance || null
                console.log(item.usineBackend)
            }
        }
    }

    Item {
        id: networkPage
        objectName: "networkPage"
        anchors.fill: parent
        z: 1001
        visible: mainWindow.kelvo ? mainWindow.kelvo.networkVisible : false

        Loader {
            anchors.fill: parent
            source: networkPage.visible ? "Network.qml" : ""
            onLoaded: item.networkBackend = mainWindow.kelvo.networkInstance || null
        }
    }

    // Barcode scanners type like a keyboard: every key press goes to the back end.
    Item {
        id: keyReceiver
        width: 0
        height: 0
        focus: true
        Keys.onPressed: (event) => {
            if (mainWindow.kelvo)
                mainWindow.kelvo.handleKeyPress(event.key, event.text)
        }
    }
}
