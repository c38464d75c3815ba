import QtQuick

// Factory settings page: placeholder until its back end is part of the program.
Item {
    property var usineBackend: null

    Rectangle {
        anchors.fill: parent
        color: "black"
    }
}
