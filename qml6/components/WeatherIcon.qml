import QtQuick

// The picture of a weather icon code; codes the service does not use show
// the unknown-weather picture.
Item {
    id: root
    property string weatherIcon: "01d"

    readonly property var knownCodes: ["01d", "01n", "02d", "02n", "03d", "03n", "04d", "04n",
        "09d", "09n", "10d", "10n", "11d", "11n", "13d", "13n", "50d", "50n"]

    Image {
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        smooth: true
        source: root.knownCodes.indexOf(root.weatherIcon) >= 0
                ? "../icons/" + root.weatherIcon + ".png"
                : "../icons/weather-unknown.png"
    }
}
