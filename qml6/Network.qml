import QtQuick

// Network and screen settings page: placeholder until its back end is part of the program.
Item {
    property var networkBackend: null

    Rectangle {
        anchors.fill: parent
        color: "black"
    }
}
