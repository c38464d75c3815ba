import QtQuick

// One forecast slot: time, icon and temperature range.
Column {
    id: root
    property string topText: "??"
    property string bottomText: "??/??"
    property string weatherIcon: "01d"
    spacing: 4

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: root.topText
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 20
    }
    WeatherIcon {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 72
        height: 72
        weatherIcon: root.weatherIcon
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: root.bottomText
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 22
    }
}
