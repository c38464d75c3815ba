import QtQuick
import "ecam"
import "cadrel"

// Player page: four screen areas laid out by percentages inside one rotatable
// rectangle, with the clock, status icon, brand logo, camera and ticket
// widgets and the touch web site. The engine hands the screens their lists
// and tells their common loop end through its group of screens
// (ScreenGroup), which the screens' sequencers join; the page lays them out
// and reports their progress back.
Rectangle {
    id: page

    width: 960
    height: 540
    color: "black"
    clip: true

    property var playerBackend: null

    property var degre
    property var marque
    property var managerplaying
    property var intouchmanagement
    property var ecranLED
    property var listPourcentEcran
    property int memHauteur: 0
    property int memLargeur: 0
    property int nbreTouch: 0

    property int indexEcran1: 0
    property int indexEcran2: 0
    property int indexEcran3: 0
    property int indexEcran4: 0
    property int positionVideoEcran1: 0
    property int positionVideoEcran2: 0
    property int positionVideoEcran3: 0
    property int positionVideoEcran4: 0
    property int tempsEcouleEcran1: 0
    property int tempsEcouleEcran2: 0
    property int tempsEcouleEcran3: 0
    property int tempsEcouleEcran4: 0

    property string systemProduct: ""
    // The boxes of the LAN keep their slides in step (see EcranSimple).
    property bool lanSynchro: false
    property string urlSiteWeb: ""
    // Brand, ticket folder and mode, ticket visibility and widget refresh
    // follow what the engine publishes.
    property string systemMarque: settings ? settings.systemMarque : ""
    property string jsonpath: settings ? settings.jsonPath : ""
    property string ticketMode: settings ? settings.ticketMode : ""
    property bool ticketVisible: settings ? settings.ticketVisible : false
    property int intervalTimeRefresh: playerBackend ? playerBackend.intervalTimeRefresh : 0
    property bool pageWebPermanentActive: false

    // The status icon's opacity: hidden (0), update under way (0.8), the
    // finished icon up (1) until the status timer hides it (0.99 once a
    // further status came meanwhile).
    property real statusLevel: 0

    property int memOpacityEcran1: 0
    property int memOpacityEcran2: 0
    property int memOpacityEcran3: 0
    property int memOpacityEcran4: 0

    readonly property var settings: playerBackend ? playerBackend.systemSettings : null
    readonly property var screens: [ecran1, ecran2, ecran3, ecran4]
    readonly property var group: playerBackend ? playerBackend.screenGroup : null

    // The engine, for its typed calls; null (with a warning) when absent.
    function engine() {
        if (!playerBackend)
            console.warn("⚠️ PlayerBackend est NULL!")
        return playerBackend
    }

    function transparentBoard() {
        return systemProduct === "ubuntu" || systemProduct === "zadizuvuv-erur-uvur"
    }

    function finishedIcon() {
        statusIcon.source = "qrc:/img/Finish.png"
        statusLevel = 0
        statusTimer.start()
    }

    function saveOpacities() {
        memOpacityEcran1 = ecran1.shown ? 1 : 0
        memOpacityEcran2 = ecran2.shown ? 1 : 0
        memOpacityEcran3 = ecran3.shown ? 1 : 0
        memOpacityEcran4 = ecran4.shown ? 1 : 0
    }

    function restoreOpacities() {
        ecran1.shown = memOpacityEcran1 === 1
        ecran2.shown = memOpacityEcran2 === 1
        ecran3.shown = memOpacityEcran3 === 1
        ecran4.shown = memOpacityEcran4 === 1
    }

    // The screens' sequencers join the engine's group.
    function attachScreens() {
        if (!group)
            return
        for (let n = 1; n <= 4; ++n)
            group.attach(n, screens[n - 1].sequencer)
    }

    // ---- page operations ------------------------------------------------------

    function init() {
        finishedIcon()
        for (const s of screens) {
            s.shown = false
            s.mediaEcranPresent = false
        }
        digitalClock.shown = false
        if (transparentBoard())
            page.color = "transparent"
        for (const s of screens) {
            s.systemProduct = page.systemProduct
            s.lanSynchro = page.lanSynchro
        }
        webtactile.systemProduct = page.systemProduct
        // The screens stop; the slide each one starts at comes with its
        // lists, after this layout (an interrupted playlist resumes where the
        // engine saved it). At a loop end the new lists go on in the cadence.
        // Each keeps its last picture until its next slide draws; a screen
        // the layout leaves out stops there.
        const handOver = playerBackend ? playerBackend.handingOverLoopEnd() : false
        for (const s of screens)
            s.initStop(handOver, true)
        // The engine still holds the slide screen 1 showed before: a list
        // that now starts at its first slide changes no index and would
        // never tell it, and the box's status named the old slide until the
        // next change (a LAN master took a box put on slide 0 for one that
        // stayed behind). It hears of the reset alone, apart from the slides
        // the screens report.
        if (playerBackend)
            playerBackend.slotEcransRemisAuDebut()
        webtactile.visible = false
        for (const s of screens)
            s.pasNessaireDeTerminerLaBoucle = false
        noDisplay.visible = true
        noDisplay.opacity = 1
    }

    function initStop() {
        finishedIcon()
        saveOpacities()
        for (const s of screens)
            s.shown = false
        digitalClock.shown = false
        if (transparentBoard())
            page.color = "transparent"
        for (const s of screens)
            s.initStop()
    }

    function playStop() {
        finishedIcon()
        if (transparentBoard())
            page.color = "transparent"
        saveOpacities()
        for (const s of screens)
            s.initStop()
    }

    function restart() {
        if (group)
            group.restart()
    }

    function resetCopies() {
        indexEcran1 = indexEcran2 = indexEcran3 = indexEcran4 = 0
        positionVideoEcran1 = positionVideoEcran2 = positionVideoEcran3 = positionVideoEcran4 = 0
        tempsEcouleEcran1 = tempsEcouleEcran2 = tempsEcouleEcran3 = tempsEcouleEcran4 = 0
    }

    // ---- loop end and lists: the engine's group of screens decides ------------

    function boucleUpdate(reporter) {
        if (group)
            group.loopFinished(reporter ? reporter.sequencer : null)
    }

    function updateScreen(n, h) {
        if (group)
            group.handOverMap(n, h)
    }

    // ---- layout -----------------------------------------------------------------

    function placeFromPercent(item, parts) {
        item.x = Math.floor(rectanglePrincipal.width * parseFloat(parts[0]) / 100)
        item.y = Math.floor(rectanglePrincipal.height * parseFloat(parts[1]) / 100)
        item.width = Math.floor(rectanglePrincipal.width * parseFloat(parts[2]) / 100)
        item.height = Math.floor(rectanglePrincipal.height * parseFloat(parts[3]) / 100)
    }

    function applyLayout(deg, W, H, P, M, L) {
        const received = String(deg)
        degre = deg
        marque = playerBackend ? playerBackend.marque : ""
        managerplaying = M
        intouchmanagement = playerBackend ? playerBackend.inTouchManagement : ""
        ecranLED = L
        init()
        nbreTouch = 0
        let w = parseInt(W, 10)
        let h = parseInt(H, 10)
        if (w > 0 && h > 0) {
            page.width = w
            page.height = h
            rectanglePrincipal.width = w
            rectanglePrincipal.height = h
        }

        if (M === "PLAYER") {
            rectanglePrincipal.state = L === "OUI" ? "ECRANLED" : "NORMAL"
            let rotation = received
            // A system that already runs in portrait is not turned again.
            if ((rotation === "90" || rotation === "-90") && page.height > page.width)
                rotation = "0"
            if (rotation !== "NULL") {
                for (const s of screens)
                    s.orientation = rotation
                if (rotation === "90" || rotation === "-90") {
                    rectanglePrincipal.rotation = parseInt(rotation, 10)
                    memLargeur = w
                    memHauteur = h
                    const swap = W
                    W = H
                    H = swap
                } else {
                    rectanglePrincipal.rotation = 0
                }
            }
        }
        if (String(W) !== "-1" && String(H) !== "-1") {
            rectanglePrincipal.width = parseInt(W, 10)
            rectanglePrincipal.height = parseInt(H, 10)
        }

        for (const s of screens)
            s.shown = false
        const placed = []
        const list = P || []
        for (let i = 0; i < list.length && i < 4; ++i) {
            const parts = String(list[i]).split("-")
            listPourcentEcran = parts
            if (parts.length < 4)
                continue
            if (i === 3 && parts[0] === "0" && parts[1] === "80" && parts[2] === "20" && parts[3] === "20") {
                placeFromPercent(digitalClock, parts)
                digitalClock.shown = true
                continue
            }
            const s = screens[i]
            s.screenNumber = i + 1
            s.shown = true
            placed.push(s)
            s.boucleTerminee = false
            placeFromPercent(s, parts)
            s.largeurEcran = String(rectanglePrincipal.width)
            s.hauteurEcran = String(rectanglePrincipal.height)
            if (i === 0) {
                placeFromPercent(ticket, parts)
                ticket.opacity = 1
            }
            if (i < 2)
                s.playlistRssOrientation = received === "0" ? 0 : 1
            else if (received === "0")
                s.playlistRssOrientation = s.width > 6 * s.height ? 1 : 0
            else
                s.playlistRssOrientation = 1
        }
        // A screen with no place in this layout keeps nothing up.
        for (const s of screens)
            if (placed.indexOf(s) < 0)
                s.initStop()
    }

    function sizeReady() {
        const b = playerBackend
        systemProduct = b.systemProduct
        lanSynchro = b.lanSynchro === true
        applyLayout(b.mediaDegre, b.ecranLargeur, b.ecranHauteur, b.ecranPourcentageList,
                    b.managerPlaying, b.ecranLED)
    }

    // ---- status, clicks, touch site -----------------------------------------------

    function showStatus(value) {
        if (value === "1") {
            // The update icon stays while the update runs: a status timer
            // started before must not hide it.
            statusTimer.stop()
            statusIcon.source = "../img/Update.png"
            statusLevel = 0.8
        } else if (value === "2") {
            statusIcon.source = "qrc:/img/Finish.png"
            statusLevel = 1
            statusTimer.start()
        } else if (value === "8") {
            init()
        } else if (value === "9") {
            restart()
        } else {
            // The finished icon stays until the status timer hides it.
            statusLevel = statusLevel === 1 ? 0.99 : 0
        }
    }

    function countClick() {
        webtactile.mouseClick++
        if (pageWebPermanentActive)
            return
        nbreTouch++
        if (nbreTouch > 100) {
            touchValidation.stop()
            nbreTouch = 0
            if (engine())
                playerBackend.slotPassword()
        } else if (urlSiteWeb !== "" && !browser.visible) {
            touchValidation.restart()
        }
    }

    function setupTouchSite(url, timeout) {
        urlSiteWeb = url
        if (webtactile.isExitPage(url)) {
            webtactile.stopWebTactile()
        } else if (url !== "" && url !== "NULL") {
            webtactile.webSiteTactileUrl = url
            webtactile.webSiteTimeout = timeout
            if (timeout === "OFF" || timeout === "") {
                webtactile.init()
                initStop()
            }
        } else {
            webtactile.webSiteTactileUrl = ""
            webtactile.webSiteTimeout = ""
        }
    }

    // The reports every screen makes: its slide (past the last one the loop
    // ends, which names no slide), its loop end and what it shows; screen 1
    // also reports its time for the status.
    function wireScreen(s, n) {
        s.indexChanged.connect(function () {
            if (s.index < s.slideCount && page.engine())
                page.playerBackend.slotIndexEcran(n, s.index)
        })
        s.mediaJoueChanged.connect(function () {
            if (s.mediaJoue && page.engine())
                page.playerBackend.slotMediaJoue()
        })
        s.nomAfficheEnCoursChanged.connect(function () {
            if (page.engine())
                page.playerBackend.slotNomAffiche(s.nomAfficheEnCours)
        })
        s.nomVideoEnCoursChanged.connect(function () {
            if (page.engine())
                page.playerBackend.slotNomVideo(s.nomVideoEnCours)
        })
        s.siteWebVisibleChanged.connect(function () {
            if (page.engine())
                page.playerBackend.slotSiteWebVisible()
        })
    }

    onPlayerBackendChanged: if (!playerBackend) console.warn("⚠️ PlayerBackend est NULL!")
    onGroupChanged: attachScreens()
    Component.onCompleted: {
        for (let n = 1; n <= 4; ++n)
            wireScreen(screens[n - 1], n)
        attachScreens()
        Qt.callLater(function () {
            if (!page.playerBackend)
                console.warn("⚠️ PlayerBackend est NULL!")
        })
    }

    Connections {
        target: page.playerBackend
        ignoreUnknownSignals: true
        function onSizeEcranReady() { page.sizeReady() }
        function onInitializedChanged() { page.init() }
        function onMouseClickChanged() { page.countClick() }
        // An event begins or ends: the lists on the screens are no longer
        // the event's; only the lists given after this are (a second event
        // must not be ended by the end of the first one's list).
        function onSignalPlaylistEventChange() {
            for (const s of page.screens)
                s.listsOfEvent = false
        }
    }

    Connections {
        target: page.group
        ignoreUnknownSignals: true
        function onLoopEnd() { page.resetCopies() }
        function onListsHandedOver(screen) {
            if (screen === 1 && page.settings)
                for (const s of page.screens)
                    s.currentdayOfWeek = page.settings.currentDayOfWeek
        }
    }

    // No loop end while the ticket widget holds a ticket to show.
    Binding {
        target: page.group
        when: page.group !== null
        property: "ticketReady"
        value: ticket.ready === true
    }

    Connections {
        target: page.settings
        ignoreUnknownSignals: true
        function onCurrentStatusChanged() { page.showStatus(page.settings.currentStatus) }
        function onMouseXChanged() { webtactile.mouseX = page.settings.mouseX }
        function onMouseYChanged() { webtactile.mouseY = page.settings.mouseY }
        function onMusiqueFileChanged() { webtactile.fileMusique = page.settings.musiqueFile }
        function onCommandPlayeurChanged() {
            for (const s of page.screens)
                s.commandManuel = page.settings.commandPlayeur
        }
        function onCommandVolumeChanged() {
            for (const s of page.screens)
                s.volume = Math.max(0, Math.min(100, page.settings.commandVolume))
        }
        function onSinglePlayeurChanged() {
            for (const s of page.screens)
                s.singlePlayer = page.settings.singlePlayeur
        }
        function onSiteWebTactileUrlChanged() {
            page.setupTouchSite(page.settings.siteWebTactileUrl, page.settings.siteWebTactileTimeout)
        }
        function onVideoSynchroPositionChanged() { ecran1.setSeekSynchro(page.settings.videoSynchroPosition) }
        function onPlaylistSlideChanged() {
            ecran1.indexCommand = page.settings.playlistCommand
            ecran1.indexManual = page.settings.playlistSlide
            if (page.settings.playlistNextMedia)
                ecran1.goToNextMedia()
        }
        function onBacheImageActiveChanged() {
            for (const s of page.screens)
                s.activeBacheImage = page.settings.bacheImageActive
        }
        function onRequestRestart() { page.restart() }
        function onRequestShowTouchEcran() {
            page.nbreTouch = 0
            console.log("touch screen requested")
        }
        function onRequestInitStop() { page.initStop() }
        function onRequestBoucleUnique() {
            for (const s of page.screens)
                s.pasNessaireDeTerminerLaBoucle = true
        }
        function onRequestActiveTactile() { touchValidation.restart() }
    }

    Timer {
        id: statusTimer
        objectName: "statusTimer"
        interval: 3000
        // Once per start: a repeating timer hid the "update in progress"
        // icon within three seconds of its showing.
        repeat: false
        onTriggered: {
            statusLevel = 0
            if (page.systemMarque === "ORVEL")
                brandLogo.source = "qrc:/img/MarqueLogo/LogoORVEL.png"
            else if (page.systemMarque === "HELMSTAD")
                brandLogo.source = "qrc:/img/MarqueLogo/LogoHELMSTAD.png"
        }
    }

    Timer {
        id: touchValidation
        objectName: "touchValidationTimer"
        interval: 500
        onTriggered: {
            page.nbreTouch = 0
            if (!webtactile.visible && !browser.visible) {
                webtactile.init()
                page.playStop()
            }
        }
    }

    // ---- the rotatable area -------------------------------------------------------

    Rectangle {
        id: rectanglePrincipal
        objectName: "rectanglePrincipal"
        width: 960
        height: 540
        x: 0
        y: 0
        color: "transparent"
        transformOrigin: Item.Center

        states: [
            State {
                name: "ECRANLED"
                AnchorChanges {
                    target: rectanglePrincipal
                    anchors.left: page.left
                    anchors.top: page.top
                    anchors.horizontalCenter: undefined
                    anchors.verticalCenter: undefined
                }
                PropertyChanges { target: rectanglePrincipal; x: 0; y: 0 }
            },
            State {
                name: "NORMAL"
                AnchorChanges {
                    target: rectanglePrincipal
                    anchors.left: undefined
                    anchors.top: undefined
                    anchors.horizontalCenter: page.horizontalCenter
                    anchors.verticalCenter: page.verticalCenter
                }
            }
        ]

        Image {
            id: noDisplay
            objectName: "noDisplay"
            z: 0
            anchors.fill: parent
            fillMode: Image.PreserveAspectCrop
            // Decoded at the size it fills, at most its own (1920 x 1080).
            sourceSize: Qt.size(Math.min(1920, Math.max(1, Math.ceil(width * Screen.devicePixelRatio))),
                                Math.min(1080, Math.max(1, Math.ceil(height * Screen.devicePixelRatio))))
            source: "qrc:/images/NoDislpay.jpg"
            visible: false
        }

        EcranSimple {
            id: ecran1
            objectName: "ecran1"
            z: 1
            playerBackend: page.playerBackend
            timeRefresh: page.intervalTimeRefresh
            onTempsEcouleChanged: if (page.engine()) page.playerBackend.slotTempsEcouleEcran1(tempsEcoule)
        }
        EcranSimple {
            id: ecran2
            objectName: "ecran2"
            z: 1
            playerBackend: page.playerBackend
            timeRefresh: page.intervalTimeRefresh
        }
        EcranSimple {
            id: ecran3
            objectName: "ecran3"
            z: 1
            playerBackend: page.playerBackend
            timeRefresh: page.intervalTimeRefresh
        }
        EcranSimple {
            id: ecran4
            objectName: "ecran4"
            z: 1
            playerBackend: page.playerBackend
            timeRefresh: page.intervalTimeRefresh
        }

        Rectangle {
            id: digitalClock
            objectName: "digitalClock"
            z: 1
            // The layout gives the clock a region of its own.
            property bool shown: false
            opacity: shown ? 1 : 0
            color: "#000000"
            property var now: new Date()
            readonly property real textBase: width < height ? width / 1.2 : height / 1.8
            readonly property var days: [qsTr("Dimanche"), qsTr("Lundi"), qsTr("Mardi"), qsTr("Mercredi"),
                                         qsTr("Jeudi"), qsTr("Vendredi"), qsTr("Samedi")]
            readonly property var months: [qsTr("Janvier"), qsTr("Février"), qsTr("Mars"), qsTr("Avril"),
                                           qsTr("Mai"), qsTr("Juin"), qsTr("Juillet"), qsTr("Août"),
                                           qsTr("Septembre"), qsTr("Octobre"), qsTr("Novembre"), qsTr("Décembre")]

            Timer {
                interval: 1000
                repeat: true
                triggeredOnStart: true
                running: digitalClock.shown
                onTriggered: digitalClock.now = new Date()
            }

            Column {
                anchors.centerIn: parent
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    color: "white"
                    font.family: "Arial"
                    font.bold: true
                    font.pixelSize: Math.max(1, digitalClock.textBase / 3)
                    text: Qt.formatTime(digitalClock.now, "hh:mm:ss")
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    color: "white"
                    font.family: "Arial"
                    font.bold: true
                    font.pixelSize: Math.max(1, digitalClock.textBase / 8)
                    text: {
                        const d = digitalClock.now
                        return digitalClock.days[d.getDay()] + " " + Qt.formatDate(d, "dd") + " "
                                + digitalClock.months[d.getMonth()] + " " + d.getFullYear()
                    }
                }
            }
        }

        Image {
            id: statusIcon
            objectName: "statusIcon"
            z: 2
            width: 50
            height: 50
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: 5
            fillMode: Image.PreserveAspectFit
            opacity: page.statusLevel
        }

        Rectangle {
            z: 2
            width: 100
            height: 70
            anchors.right: parent.right
            anchors.rightMargin: 5
            anchors.bottom: parent.bottom
            radius: 20
            color: "transparent"
            clip: true

            Image {
                id: brandLogo
                anchors.fill: parent
                fillMode: Image.PreserveAspectFit
                opacity: 0
                onSourceChanged: logoFade.restart()
            }

            NumberAnimation {
                id: logoFade
                target: brandLogo
                property: "opacity"
                from: 0
                to: 1
                duration: 1000
            }
        }

        Rectangle {
            id: blackOverlay
            objectName: "blackOverlay"
            z: 100
            anchors.fill: parent
            color: "black"
            visible: page.playerBackend ? page.playerBackend.ecranNoirVisible === true : false
        }

        WebSiteWebView {
            id: webtactile
            objectName: "webtactile"
            z: 100
            anchors.fill: parent
            browser: browser
            touchEvent: page.playerBackend ? page.playerBackend.touchEvent : 0
            onQmlSignalUrl: function (url) { if (page.engine()) page.playerBackend.signalUrlTactile(url) }
            onUrlCmdChanged: if (urlCmd !== "" && page.engine()) page.playerBackend.signalUrlTactile(urlCmd)
            onQmlSignalExit: {
                page.restoreOpacities()
                page.restart()
                if (page.engine())
                    page.playerBackend.slotExit()
            }
            onQmlSignalStopExecuteMouse: if (page.engine()) page.playerBackend.slotStopExecuteMouse()
            onSiteWebVisibleChanged: if (page.engine()) page.playerBackend.slotSiteWebVisible()
            onUrlNavigatorChanged: {
                browser.initialUrl = urlNavigator
                if (urlNavigator !== "") {
                    webtactile.visible = false
                    browser.visible = true
                    touchValidation.stop()
                }
            }
        }

        ECamControl {
            id: camera
            portEcam: "1234"
            onGenderListChanged: {
                if (!genderList || genderList.length === 0)
                    return
                if (!page.engine())
                    return
                if (genderList[0] === "F")
                    page.playerBackend.slotDetectionCamera("Femme")
                else if (genderList[0] === "H")
                    page.playerBackend.slotDetectionCamera("Homme")
            }
            onReadyChanged: if (ready && page.engine()) page.playerBackend.signalConnexionCameraOK()
        }

        Cadrel {
            id: ticket
            objectName: "ticket"
            z: 200
            visible: page.ticketVisible
            jsonPath: page.jsonpath
            ticketTypeMode: page.ticketMode
            onReadyJsonChanged: {
                if (!page.engine())
                    return
                if (ready) {
                    page.playerBackend.requestTicketPlaylist()
                    return
                }
                page.resetCopies()
                if (page.group)
                    page.group.clearLoopEnds()
                console.log("-------------->qmlSignalTimeBoucle-myCadrel")
                page.playerBackend.requestNextPlaylist(false)
            }
        }

        WebBrowser {
            id: browser
            objectName: "browser"
            z: 200
            anchors.fill: parent
            visible: false
            onCloseChanged: {
                webtactile.visible = true
                browser.visible = false
                webtactile.urlNavigator = ""
            }
        }
    }
}
