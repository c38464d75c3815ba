import QtQuick
import CountDownInfo 1.0

// Countdown slide: the time left until the slide's end moment.
Rectangle {
    id: root
    width: 960
    height: 540
    color: "transparent"

    property string countdown_dateDebut: ""
    property string countdown_heureDebut: ""
    property string countdown_dateFin: ""
    property string countdown_heureFin: ""
    property int imageBackgroundOpacity: 1

    function start() { countdown.start() }

    API_COUNTDOWN {
        id: countdown
        dateDebut: root.countdown_dateDebut
        heureDebut: root.countdown_heureDebut
        dateFin: root.countdown_dateFin
        heureFin: root.countdown_heureFin
        onReadyChanged: console.log("CountDown Change ready")
    }

    Image {
        anchors.fill: parent
        source: "qrc:/qml/horloge/backgroundClock.jpg"
        fillMode: Image.PreserveAspectCrop
        opacity: root.imageBackgroundOpacity
    }

    Text {
        anchors.fill: parent
        anchors.leftMargin: 50
        anchors.rightMargin: 50
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        fontSizeMode: Text.Fit
        // As large as the area holds: a least size of 100 points ran the
        // digits off both sides of a half or a quarter of the screen.
        minimumPointSize: 8
        font.pointSize: 400
        color: "white"
        textFormat: Text.PlainText
        text: countdown.countDown
    }
}
