import QtQuick
import WeatherInfo 1.0
import "components"

// Weather slide: current weather and four forecast slots of one place.
Rectangle {
    id: root
    width: 960
    height: 540
    color: "#2b3a4a"

    property string villeMeteo: ""
    property string codePostaleMeteo: ""
    property int intervalTimeRefresh: 0
    property int imageBackgroundOpacity: 1

    state: appModel.ready ? "ready" : "loading"
    states: [
        State { name: "loading"; PropertyChanges { target: loadingText; visible: true } },
        State { name: "ready"; PropertyChanges { target: loadingText; visible: false } }
    ]

    AppModel {
        id: appModel
        city: root.villeMeteo
        zip: root.codePostaleMeteo
        timeRefresh: root.intervalTimeRefresh
    }

    Image {
        anchors.fill: parent
        source: "icons/BackgroundWeather.jpg"
        fillMode: Image.PreserveAspectCrop
        opacity: root.imageBackgroundOpacity
    }

    Text {
        id: loadingText
        anchors.centerIn: parent
        text: "Loading weather data..."
        color: "white"
        font.pixelSize: 28
    }

    Column {
        anchors.centerIn: parent
        spacing: 24
        visible: !loadingText.visible

        BigForecastIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            readonly property bool valid: appModel.hasValidWeather
            weatherIcon: valid ? appModel.weather.weatherIcon : "01d"
            temperature: valid ? appModel.weather.temperature : "??"
            description: valid ? appModel.weather.weatherDescription : "No weather data"
            sunrise: valid ? appModel.weather.sunrise : "No data"
            sunset: valid ? appModel.weather.sunset : "No data"
            humidity: valid ? appModel.weather.humidite : "-- %"
            pressure: valid ? appModel.weather.pression : "---- hPa"
            wind: valid ? appModel.weather.vent : "-.- m/s"
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 48
            Repeater {
                model: 4
                ForecastIcon {
                    required property int index
                    readonly property var slot: root.forecastSlot(index)
                    topText: slot ? slot.dayOfWeek : "??"
                    bottomText: slot ? slot.temperature : "??/??"
                    weatherIcon: slot ? slot.weatherIcon : "01d"
                }
            }
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            color: "white"
            font.pixelSize: 24
            textFormat: Text.PlainText
            text: appModel.hasValidCity ? appModel.city : "Unknown location"
        }
    }

    // Read again with every forecast answer (the list itself is not a
    // notifying value).
    function forecastSlot(i) {
        return appModel.hasValidWeather && i < appModel.forecast.length ? appModel.forecast[i] : null
    }
}
