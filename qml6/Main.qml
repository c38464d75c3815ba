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
        // What the page leaves of the keys (digits, letters, Return, Enter)
        // is a scanner's or the keyboard's: the back end gets it.
        Keys.onPressed: (event) => mainWindow.keyToBackEnd(event)

        Loader {
            id: synchLoader
            anchors.fill: parent
            source: synchPage.visible ? "/qml6/Pravix.qml" : ""
            onLoaded: {
                console.log("=== Pravix Loader onLoaded ===")
                item.syncBackend = mainWindow.kelvo.syncInstance || null
                item.keyClock = mainWindow.kelvo
                console.log(item.syncBackend)
                // The root back end hears the engine directly: only the
                // page's own requests go on from here, not its relays of the
                // engine's, which would run every page switch and reload twice.
                const page = item
                page.signalButton.connect(function (button) {
                    if (mainWindow.kelvo && !page.relaying)
                        mainWindow.kelvo.slotButtons(button)
                })
                page.signalStatus.connect(function (status) {
                    if (mainWindow.kelvo && !page.relaying)
                        mainWindow.kelvo.slotStatus(status)
                })
                mainWindow.restoreKeys()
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
            id: usineLoader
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
            id: networkLoader
            anchors.fill: parent
            source: networkPage.visible ? "Network.qml" : ""
            onLoaded: item.networkBackend = mainWindow.kelvo.networkInstance || null
        }
    }

    // Barcode scanners type like a keyboard: every key press no page takes
    // goes to the back end.
    function keyToBackEnd(event) {
        if (mainWindow.kelvo)
            mainWindow.kelvo.handleKeyPress(event.key, event.text)
    }

    Item {
        id: keyReceiver
        objectName: "keyReceiver"
        width: 0
        height: 0
        focus: true
        Keys.onPressed: (event) => mainWindow.keyToBackEnd(event)
    }

    // Where the keyboard belongs when nothing holds it: the topmost settings
    // page, else the synchronisation page while it shows, else the receiver.
    function keyHome() {
        if (networkPage.visible && networkLoader.item && networkLoader.item.visible)
            return networkLoader.item
        if (usinePage.visible && usineLoader.item && usineLoader.item.visible)
            return usineLoader.item
        if (synchPage.visible && synchLoader.item)
            return synchLoader.item
        return keyReceiver
    }
    function restoreKeys() {
        // An inactive window has no key holder to judge by; activation
        // brings the question back.
        if (!mainWindow.active)
            return
        const holder = mainWindow.activeFocusItem
        // The receiver holds the keys only for want of a page, and a loader
        // (a focus scope) only because the page it held is gone.
        const nobody = [null, mainWindow.contentItem, keyReceiver, synchLoader, usineLoader, networkLoader]
        if (nobody.indexOf(holder) < 0)
            return
        const home = mainWindow.keyHome()
        if (home !== holder)
            home.forceActiveFocus()
    }
    // A page, dialog or keyboard that closes leaves the keyboard to nobody;
    // it goes back home once the change is over.
    onActiveFocusItemChanged: Qt.callLater(mainWindow.restoreKeys)
    onActiveChanged: Qt.callLater(mainWindow.restoreKeys)
    Connections {
        target: mainWindow.kelvo
        function onUsineVisibleChanged() { Qt.callLater(mainWindow.restoreKeys) }
        function onNetworkVisibleChanged() { Qt.callLater(mainWindow.restoreKeys) }
        function onSynchVisibleChanged() { Qt.callLater(mainWindow.restoreKeys) }
        function onPlayerVisibleChanged() { Qt.callLater(mainWindow.restoreKeys) }
    }
}
