import QtQuick

// The current weather: a large icon, the temperature and description, and
// the day's figures.
Row {
    id: root
    property string weatherIcon: "01d"
    property string temperature: "??"
    property string description: "No weather data"
    property string sunrise: "No data"
    property string sunset: "No data"
    property string humidity: "-- %"
    property string pressure: "---- hPa"
    property string wind: "-.- m/s"
    spacing: 24

    WeatherIcon {
        width: 180
        height: 180
        weatherIcon: root.weatherIcon
    }
    Column {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Text {
            text: root.temperature
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 64
            font.bold: true
        }
        Text {
            objectName: "description"
            // One line beside the icon; longer words of the service are cut.
            width: Math.min(implicitWidth, 460)
            elide: Text.ElideRight
            text: root.description
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 26
        }
    }
    Column {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Repeater {
            model: [root.sunrise, root.sunset, root.humidity, root.pressure, root.wind]
            delegate: Text {
                required property var modelData
                text: modelData
                textFormat: Text.PlainText
                color: "#cfe0ff"
                font.pixelSize: 20
            }
        }
    }
}
