import QtQuick

// Synchronisation page: shown while the box pairs with its account and
// brings its content up to date.
Item {
    id: page

    property var syncBackend: null
    property string brand: ""

    // Requests of the page's own controls. The back end's signals of the
    // same names are not relayed here: the root back end receives them
    // directly, and a relay would run every page switch and reload twice.
    signal signalButton(int button)
    signal signalStatus(int status)

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#10243e" }
            GradientStop { position: 1.0; color: "#04080f" }
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: page.height * 0.04

        Text {
            objectName: "brandText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.brand
            color: "white"
            font.pixelSize: Math.max(24, page.height * 0.09)
            font.bold: true
            font.letterSpacing: 4
        }

        Row {
            id: dots
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: page.height * 0.015
            // One dot lit at a time, stepped a few times a second: a smooth
            // fade redrew the whole window at every frame, which costs a
            // large share of a core where the scene is drawn in software.
            property int litDot: 0
            Timer {
                objectName: "dotsTimer"
                interval: 400
                repeat: true
                running: page.visible
                onTriggered: dots.litDot = (dots.litDot + 1) % 3
            }
            Repeater {
                model: 3
                Rectangle {
                    required property int index
                    width: Math.max(8, page.height * 0.015)
                    height: width
                    radius: width / 2
                    color: "#5fb4ff"
                    opacity: dots.litDot === index ? 1.0 : 0.3
                }
            }
        }

        Text {
            objectName: "statusText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Synchronisation"
            color: "#c8d6e5"
            font.pixelSize: Math.max(14, page.height * 0.035)
        }
    }
}
