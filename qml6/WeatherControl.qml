import QtQuick
import WeatherInfo 1.0

// Current weather of one place as plain values; `dataReady` counts updates.
Item {
    id: root

    property string codePostaleMeteo: ""
    property string temperatureMeteo: "NULL"
    property string iconMeteo: "NULL"
    property string descriptionMeteo: "NULL"
    property string leverSoleilMeteo: "NULL"
    property string coucherSoleilMeteo: "NULL"
    property string humiditeMeteo: "NULL"
    property string pressionMeteo: "NULL"
    property string ventMeteo: "NULL"
    property int dataReady: 0

    function copyWeather() {
        temperatureMeteo = appModel.weather.temperature
        iconMeteo = appModel.weather.weatherIcon
        descriptionMeteo = appModel.weather.weatherDescription
        leverSoleilMeteo = appModel.weather.sunrise
        coucherSoleilMeteo = appModel.weather.sunset
        humiditeMeteo = appModel.weather.humidite
        pressionMeteo = appModel.weather.pression
        ventMeteo = appModel.weather.vent
        dataReady++
    }

    AppModel {
        id: appModel
        zip: root.codePostaleMeteo
        onReadyChanged: root.copyWeather()
        onWeatherChanged: root.copyWeather()
    }
}
