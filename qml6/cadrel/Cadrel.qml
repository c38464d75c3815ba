import QtQuick 2.5
import QtQuick.Controls 2.0
import QtQuick.Layouts 1.0
import CadrelInfo 1.0

// Point-of-sale ticket panel shown above the screens: the articles of the
// customer's ticket and its totals, or a thank-you block with the ticket's
// QR code.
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
    // Without savings the articles take the panel above a single red band.
    property bool bandLayout: cadrel.economics === ""
    property int economicsTitleSize: 13

    function init() { cadrel.guideFinish() }

    API_CADREL {
        id: cadrel
        jsonpath: root.jsonPath
        ticketMode: root.ticketTypeMode
        onReadyChanged: {
            root.ready = ready
            root.readyJson++
        }
        onArticlesChanged: scrollToEnd.restart()
        onEconomicsChanged: root.bandLayout = (economics === "")
        onTitreEconomicsChanged: {
            const length = titreEconomics.length
            root.economicsTitleSize = length > 50 ? 11 : (length >= 46 ? 12 : 13)
        }
    }

    Timer {
        id: scrollToEnd
        interval: 500
        onTriggered: articlesView.contentY = Math.max(0, articlesView.contentHeight - articlesView.height)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8

        Image {
            Layout.fillWidth: true
            Layout.preferredHeight: cadrel.pathLogo !== "" ? root.height / 8 : 0
            visible: cadrel.pathLogo !== ""
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            sourceSize.height: root.height / 4
            source: cadrel.pathLogo
        }

        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "MES ACHATS"
            font.bold: true
            font.pointSize: 16
        }

        // Articles, one per line as the till wrote them.
        Flickable {
            id: articlesView
            objectName: "articles"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: cadrel.pathQrCode === ""
            clip: true
            contentWidth: width
            contentHeight: articlesText.paintedHeight
            ScrollBar.vertical: ScrollBar {}
            Text {
                id: articlesText
                width: articlesView.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: cadrel.articles
                font.pointSize: 11
            }
        }

        // Shown in place of the articles when the page gives a QR code.
        Column {
            objectName: "thanks"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: cadrel.pathQrCode !== ""
            spacing: 10
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "MERCI ET A BIENTOT"
                font.bold: true
                font.pointSize: 14
            }
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, 200)
                height: width
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                sourceSize.width: 400
                source: cadrel.pathQrCode
            }
        }

        // Full totals: public price, savings and the club price.
        GridLayout {
            objectName: "totals"
            Layout.fillWidth: true
            visible: !root.bandLayout
            columns: 2
            rowSpacing: 4
            Text { Layout.fillWidth: true; text: cadrel.titreTotal; textFormat: Text.PlainText; font.pointSize: 13 }
            Text { text: cadrel.total; textFormat: Text.RichText }
            Text {
                Layout.fillWidth: true
                text: cadrel.titreEconomics
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: root.economicsTitleSize
            }
            Text { text: cadrel.economics; textFormat: Text.RichText }
            RowLayout {
                Layout.fillWidth: true
                Text { text: cadrel.titreTotalClub; textFormat: Text.PlainText; font.pointSize: 13; font.bold: true }
                Image { source: "qrc:/images/Distributeur/Club_100x50.png"; sourceSize.height: 25 }
            }
            Text { text: cadrel.totalClub; textFormat: Text.RichText }
        }

        // The amount to pay alone, on a red band (the same band with or
        // without a loyalty card).
        Repeater {
            model: 2
            delegate: Rectangle {
                required property int index
                objectName: index === 0 ? "bandNoCard" : "bandCard"
                Layout.fillWidth: true
                Layout.preferredHeight: 60
                visible: root.bandLayout && ((index === 0) === (cadrel.cardNumber === ""))
                color: "#d13b40"
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 8
                    Text {
                        Layout.fillWidth: true
                        text: cadrel.titreTotalClub
                        textFormat: Text.PlainText
                        color: "white"
                        font.pointSize: 13
                        font.bold: true
                    }
                    Image { source: "qrc:/images/Distributeur/Club_100x50.png"; sourceSize.height: 25 }
                    Text { text: cadrel.totalClub; textFormat: Text.RichText; color: "white" }
                }
            }
        }
    }
}
