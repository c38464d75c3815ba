import QtQuick
import MpvQmlPlayer 1.0

// One embedded video player filling its parent.
Item {
    id: root

    property alias source: mpv.source
    property alias playing: mpv.playing
    property alias paused: mpv.paused
    property alias position: mpv.position
    property alias duration: mpv.duration
    property alias volume: mpv.volume
    property alias muted: mpv.mute
    property alias loop: mpv.loop
    property alias hwdec: mpv.hwdecActive
    property alias videoReady: mpv.videoReady
    property alias audioOnly: mpv.audioOnly
    property alias pictureShown: mpv.pictureShown
    property alias instanceName: mpv.instanceName
    // The item itself, for the screen's video hand-over.
    readonly property alias handoverPlayer: mpv

    // The source played to its end: its player is idle, and the same
    // file plays again only once loaded again.
    property bool ended: false

    signal finished()
    // The current source cannot play (missing, empty or corrupt file, dead
    // stream, no first frame in time).
    signal failed(string reason)
    // The player answered while its first frame is awaited (alive, loading).
    signal stillLoading()

    function togglePlayPause() {
        if (mpv.paused || !mpv.playing)
            mpv.play()
        else
            mpv.pause()
    }
    function play() { mpv.play() }
    function stop() { mpv.stop() }
    function seek(pos) { mpv.seek(pos) }
    function seekRelative(seconds) { mpv.seekRelative(seconds) }
    function setPlaylist(files, loop) { mpv.setPlaylist(files, loop) }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
    }

    MpvObject {
        id: mpv
        anchors.fill: parent
        // The item draws a source only from its first frame on and keeps
        // the last frame at the end: the page decides when it shows.
        onFinished: {
            root.ended = true
            root.finished()
        }
        onSourceChanged: root.ended = false
        onStillLoading: root.stillLoading()
        onError: function(message) {
            errorText.text = "Erreur : " + message
            root.failed(message)
        }
    }

    Rectangle {
        id: errorOverlay
        anchors.fill: parent
        color: "#CC000000"
        visible: false

        Column {
            anchors.centerIn: parent
            spacing: 12
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "⚠"
                color: "white"
                font.pixelSize: 48
            }
            Text {
                id: errorText
                anchors.horizontalCenter: parent.horizontalCenter
                color: "white"
                font.pixelSize: 20
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Cliquer pour fermer"
                color: "white"
                font.pixelSize: 14
            }
        }
    }
}
