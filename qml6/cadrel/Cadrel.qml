import QtQuick
import CadrelInfo 1.0

// Point-of-sale ticket panel shown above the screens.
Rectangle {
    id: root
    width: 317
    height: 600
    color: "white"

    property string jsonPath: ""
    property string ticketTypeMode: ""
    property bool ready: false
    // Changes with every ticket read or closed, even when `ready` does not.
    property int readyJson: 0

    function init() { cadrel.guideFinish() }

    API_CADREL {
        id: cadrel
        jsonpath: root.jsonPath
        ticketMode: root.ticketTypeMode
        onReadyChanged: {
            root.ready = ready
            root.readyJson++
        }
    }

    Column {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8

        Image {
            width: parent.width
            height: cadrel.pathLogo !== "" ? root.height / 8 : 0
            fillMode: Image.PreserveAspectFit
            source: cadrel.pathLogo
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "MES ACHATS"
            font.bold: true
            font.pointSize: 16
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: cadrel.articles
        }
        Grid {
            columns: 2
            spacing: 6
            Text { text: cadrel.titreTotal }
            Text { text: cadrel.total; textFormat: Text.RichText }
            Text { text: cadrel.titreEconomics }
            Text { text: cadrel.economics; textFormat: Text.RichText }
            Text { text: cadrel.titreTotalClub }
            Text { text: cadrel.totalClub; textFormat: Text.RichText }
        }
    }
}
