import QtQuick
import OmxPlayerInfo 1.0

// Video of one screen played by external player processes; the item itself
// only holds the area the players draw over.
Rectangle {
    id: main
    color: "black"

    property string omx_source: ""
    property int omx_position: 0
    property int omx_duration: 0
    property string omx_x: ""
    property string omx_y: ""
    property string omx_largeur: ""
    property string omx_hauteur: ""
    property string omx_largeurEcran: ""
    property string omx_hauteurEcran: ""
    property string omx_orientation: ""
    property int omx_screen: 0
    property int omx_command_manuel: 1
    property var omx_playlist: []
    property var omx_playlistText: []
    property int omx_seek: 0
    property bool activeLoop: false
    property bool omx_activeRadio: false
    // The slide has a picture of its own, shown under a sound.
    property bool omx_slidePicture: false
    property int omx_indice: 0

    signal stopVideo()
    signal pauseVideo()
    // The slide's video shows, or cannot play (mpv pair).
    signal videoShown(bool pictureStays)
    signal videoFailed(string reason)
    // The player awaiting its first frame is at work.
    signal videoLoading()

    function play() {
        console.log("[" + omx_screen + "]" + "myOmxPlayer.play()")
        modelOmxplayer.play(activeLoop)
    }
    function pause() { modelOmxplayer.pause() }
    function stop() { modelOmxplayer.stop() }
    function init() { modelOmxplayer.init() }
    // The players go but one loaded ahead for the next slide.
    function leave() { modelOmxplayer.leave() }
    // Slide `index` of the list comes next: the idle player loads its video.
    function preload(index, videos, texts) { modelOmxplayer.preloadNext(index, videos, texts, true) }
    // A player holds `url` paused at its first frame.
    function holdsFrame(url) { return modelOmxplayer.holdsFrame(url) }
    function setIndice(id) { modelOmxplayer.indice = id }
    function setTempsAffiche(id) { modelOmxplayer.tempsAffiche = id }
    function setSource(source) { modelOmxplayer.source = source }

    API_OMXPLAYER {
        id: modelOmxplayer
        window: main.omx_x + "," + main.omx_y + "," + main.omx_largeur + "," + main.omx_hauteur + ","
                + main.omx_orientation + "," + main.omx_largeurEcran + "," + main.omx_hauteurEcran
        screen: main.omx_screen
        seek: main.omx_seek
        commandPlayeur: main.omx_command_manuel
        playlist: main.omx_playlist
        playlistText: main.omx_playlistText
        activeRadio: main.omx_activeRadio
        slidePicture: main.omx_slidePicture
        // The mpv players draw in windows of the page's window.
        hostWindow: main.Window.window

        onReadyChanged: console.log("OmxPlayer Change...")
        onPositionChanged: main.omx_position = position
        onDurationChanged: main.omx_duration = parseInt(duration) || 0
        onStopped: main.stopVideo()
        onPaused: main.pauseVideo()
        onStarted: function (pictureStays) { main.videoShown(pictureStays) }
        onFailed: function (reason) { main.videoFailed(reason) }
        onStillLoading: main.videoLoading()
    }
}
