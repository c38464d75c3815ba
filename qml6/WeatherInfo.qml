import QtQuick
import WeatherInfo 1.0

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

    Text {
        id: loadingText
        anchors.centerIn: parent
        text: "Loading weather data..."
        color: "white"
        font.pixelSize: 28
    }

    Column {
        anchors.centerIn: parent
        spacing: 8
        visible: !loadingText.visible

        Text {
            color: "white"
            font.pixelSize: 40
            text: appModel.hasValidWeather
                  ? appModel.weather.temperature + "  " + appModel.weather.weatherDescription
                  : "??  No weather data"
        }
        Text {
            color: "white"
            font.pixelSize: 20
            text: appModel.hasValidWeather
                  ? appModel.weather.sunrise + "  " + appModel.weather.sunset + "  " + appModel.weather.humidite
                    + "  " + appModel.weather.pression + "  " + appModel.weather.vent
                  : "No data  No data  -- %  ---- hPa  -.- m/s"
        }
        Row {
            spacing: 24
            Repeater {
                model: 4
                Text {
                    required property int index
                    color: "white"
                    font.pixelSize: 18
                    text: {
                        const slot = root.forecastSlot(index)
                        return slot ? slot.dayOfWeek + " " + slot.temperature : "?? ??/??"
                    }
                }
            }
        }
        Text {
            color: "white"
            font.pixelSize: 24
            text: appModel.hasValidCity ? appModel.city : "Unknown location"
        }
    }

    function forecastSlot(i) {
        return appModel.hasValidWeather && i < appModel.forecast.length ? appModel.forecast[i] : null
    }
}
