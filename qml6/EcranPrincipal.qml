import QtQuick

// Player page: placeholder until its back end is part of the program.
Item {
    property var playerBackend: null

    Rectangle {
        anchors.fill: parent
        color: "black"
    }
}
