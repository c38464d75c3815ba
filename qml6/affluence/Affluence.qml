import QtQuick
import AffluenceInfo 1.0

// Crowd-level slide: the occupancy of one group as a fill and a count.
Rectangle {
    id: root
    width: 1080
    height: 1920
    color: "transparent"

    property string affluence_idgroup: ""
    property real fill: 0

    API_AFFLUENCE {
        id: affluence
        idGroup: root.affluence_idgroup
        onReadyChanged: console.log("Affluence Change ready")
        onPourcentAffluenceChanged: root.fill = Number(pourcentAffluence) || 0
    }

    // Occupancy from 0 to 1 fills the widget from the left.
    Rectangle {
        anchors.fill: parent
        color: "#404040"
        Rectangle {
            anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
            width: parent.width * Math.max(0, Math.min(1, root.fill))
            color: "#3c9a5f"
        }
    }

    Rectangle {
        width: 500
        height: 300
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 90
        color: "black"
        Text {
            anchors.centerIn: parent
            text: affluence.textAffluence
            color: "white"
            font.pointSize: 100
        }
    }
}
