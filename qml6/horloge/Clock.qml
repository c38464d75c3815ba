import QtQuick

// Analogue clock with the time and the date under it.
Item {
    id: clock

    property int imageBackgroundOpacity: 1
    property var now: new Date()

    readonly property real dial: width < height ? width / 1.6 : height / 1.8

    Rectangle {
        anchors.fill: parent
        opacity: clock.imageBackgroundOpacity
        gradient: Gradient {
            GradientStop { position: 0; color: "#1c2a38" }
            GradientStop { position: 1; color: "#05080b" }
        }
    }

    Timer {
        interval: 100
        repeat: true
        running: clock.opacity > 0 && clock.visible
        triggeredOnStart: true
        onTriggered: clock.now = new Date()
    }

    Item {
        id: face
        width: clock.dial
        height: clock.dial
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: (clock.height - clock.dial) / 4

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.color: "white"
            border.width: Math.max(2, width / 60)
        }

        component Hand: Rectangle {
            id: hand
            property real angle: 0
            property real length: 0.4
            readonly property real dialSize: parent ? parent.width : 0
            width: Math.max(2, dialSize / 40)
            height: dialSize * length
            radius: width / 2
            color: "white"
            antialiasing: true
            x: (dialSize - width) / 2
            y: dialSize / 2 - height
            transform: Rotation {
                origin.x: hand.width / 2
                origin.y: hand.height
                angle: hand.angle
                Behavior on angle {
                    SpringAnimation { spring: 2; damping: 0.2; modulus: 360 }
                }
            }
        }

        Hand {
            length: 0.28
            width: Math.max(3, face.width / 25)
            angle: clock.now.getHours() * 30 + clock.now.getMinutes() * 0.5
        }
        Hand {
            length: 0.4
            angle: clock.now.getMinutes() * 6
        }
        Hand {
            length: 0.44
            width: Math.max(1, face.width / 120)
            color: "#d03030"
            angle: clock.now.getSeconds() * 6
        }
    }

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: face.bottom
        anchors.topMargin: clock.dial / 20
        color: "white"
        font.family: "Helvetica"
        font.bold: true
        font.pixelSize: Math.max(8, clock.dial / 6)
        text: Qt.formatTime(clock.now, "hh:mm:ss")
    }

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: clock.dial / 20
        color: "white"
        font.family: "Helvetica"
        font.bold: true
        font.pixelSize: Math.max(8, clock.dial / 10)
        text: Qt.formatDate(clock.now, "dddd dd MMMM yyyy")
    }
}
