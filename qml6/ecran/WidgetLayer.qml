import QtQuick
import ".."
import "../affluence"
import "../countdown"
import "../horloge"

// The widgets of one screen area: weather, news feeds, clock, countdown,
// scrolling text and crowd level. Its items stack among the screen's other
// layers, so they are children of the screen itself.
Item {
    id: layer

    property int screenNumber: 0
    property int timeRefresh: 0

    // Everything the screen fades out early when a video alone shows.
    readonly property var fadeTargets: [weather, clock, countdown, textDefilement, affluence]

    function showClock() { clock.opacity = 1 }

    function showCountdown(dateDebut, heureDebut, dateFin, heureFin) {
        countdown.countdown_dateDebut = dateDebut
        countdown.countdown_heureDebut = heureDebut
        countdown.countdown_dateFin = dateFin
        countdown.countdown_heureFin = heureFin
        countdown.start()
        countdown.opacity = 1
    }

    function showWeather(city, zipAndLanguage) {
        weather.villeMeteo = city
        weather.codePostaleMeteo = zipAndLanguage
        weather.opacity = 1
        rssBox.runningTime = false
    }

    function showRss(address, delay, horizontal) {
        rssBox.active = true
        rssBox.opacity = 1
        rssBox.runningTime = true
        rssBox.playSourceRss = address
        rssBox.playDelayRss = delay
        rssBox.playOrientationHorizontal = horizontal
    }

    function showAffluence(idGroup) {
        affluence.affluence_idgroup = idGroup
        affluence.opacity = 1
    }

    // A colour the colour type cannot read ("NULL", "#12") draws black, so
    // that the text vanished on a black background: the default serves.
    function readableColour(value, fallback) {
        return value !== "" && Qt.lighter(value, 1.0) !== null ? value : fallback
    }

    function showText(color, background, text) {
        textDefilement.textColor = readableColour(color, "#FFFFFF")
        textDefilement.textBackgroundColor = readableColour(background, "#000000")
        textDefilement.textDefilement = text
        textDefilement.opacity = 1
    }

    // 1: the widgets draw their own background; 0: a slide picture is theirs.
    // The countdown only ever loses it.
    function setBackgroundOpacity(value) {
        weather.imageBackgroundOpacity = value
        rssBox.imageBackgroundOpacity = value
        clock.imageBackgroundOpacity = value
        if (value === 0)
            countdown.imageBackgroundOpacity = 0
    }

    function hideAll() {
        weather.opacity = 0
        rssBox.opacity = 0
        rssBox.runningTime = false
        clock.opacity = 0
        countdown.opacity = 0
        textDefilement.opacity = 0
        affluence.opacity = 0
    }

    // The stacking among the pictures (z 3 and 4) is kept by the fractions.
    Affluence {
        id: affluence
        parent: layer.parent
        z: 3
        anchors.fill: parent
        opacity: 0
    }

    WeatherInfo {
        id: weather
        parent: layer.parent
        z: 4.2
        anchors.fill: parent
        opacity: 0
        intervalTimeRefresh: layer.timeRefresh
    }

    // Given no zip: the weather slide's own model makes the requests, so
    // each place is asked once.
    WeatherControl {
        id: weatherControl
        onDataReadyChanged: console.log("[" + layer.screenNumber + "] weather data ready, humidity " + humiditeMeteo)
    }

    // The news page, loaded on the first news slide.
    Loader {
        id: rssBox
        parent: layer.parent
        z: 4.3
        anchors.fill: parent
        opacity: 0
        active: false
        source: "../RssNews.qml"

        property string playSourceRss: ""
        property int playDelayRss: 0
        property bool playOrientationHorizontal: false
        property bool runningTime: false
        property int imageBackgroundOpacity: 1

        Binding { target: rssBox.item; property: "playSourceRss"; value: rssBox.playSourceRss; when: rssBox.item !== null }
        Binding { target: rssBox.item; property: "playDelayRss"; value: rssBox.playDelayRss; when: rssBox.item !== null }
        Binding { target: rssBox.item; property: "playOrientationHorizontal"; value: rssBox.playOrientationHorizontal; when: rssBox.item !== null }
        Binding { target: rssBox.item; property: "runningTime"; value: rssBox.runningTime; when: rssBox.item !== null }
        Binding { target: rssBox.item; property: "imageBackgroundOpacity"; value: rssBox.imageBackgroundOpacity; when: rssBox.item !== null }
    }

    Clock {
        id: clock
        parent: layer.parent
        z: 4.4
        anchors.fill: parent
        opacity: 0
    }

    Countdown {
        id: countdown
        parent: layer.parent
        z: 4.5
        anchors.fill: parent
        opacity: 0
    }

    TextDefilement {
        id: textDefilement
        objectName: "textDefilement"
        parent: layer.parent
        z: 4.6
        anchors.fill: parent
        opacity: 0
    }
}
