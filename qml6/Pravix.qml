import QtQuick
import QtQuick.Controls

// Synchronisation page: shown while the box pairs with its account and
// brings its content up to date. Everything it shows comes from the
// synchronisation engine (`syncBackend`); its buttons open the factory page
// (padlock and password), the network page (numeric code) and the quit
// confirmation. A remote control drives it with the arrow keys.
Item {
    id: page

    property var syncBackend: null
    // The root back end: the time stamps of the keys (see QuitDialog).
    property var keyClock: null

    // The back end's page requests, relayed. The root back end also hears the
    // back end directly, so the main window forwards only what the page asks
    // for itself: `relaying` tells the two apart, and no page switch or
    // reload runs twice.
    signal signalButton(int button)
    signal signalStatus(int status)
    property bool relaying: false

    // One unit per pixel of a 1920 × 1080 page.
    readonly property real u: Math.max(0.25, Math.min(width / 1920, height / 1080))

    readonly property bool ready: syncBackend !== null && syncBackend !== undefined
    // "NULL" is the stores' word for a value that is not there: shown empty.
    function text(name) {
        const value = ready ? syncBackend[name] : ""
        return value === undefined || value === null || value === "NULL" ? "" : value
    }
    function flag(name) { return ready ? syncBackend[name] : false }

    // The buttons the arrow keys walk, in order; the selection is empty until
    // an arrow key picks one, and typed text (a scanned code) clears it, so
    // that a scanner's Return never presses a button.
    property string selectedButton: ""
    readonly property var buttonOrder: ["padlock", "config", "quit"]
    function buttonShown(name) {
        if (name === "padlock")
            return true
        if (name === "config")
            return flag("configButtonVisible")
        if (name === "quit")
            return flag("quitButtonVisible")
        return false
    }
    function moveSelection(step) {
        const shown = buttonOrder.filter(page.buttonShown)
        if (shown.length === 0)
            return
        const at = shown.indexOf(selectedButton)
        if (at < 0)
            selectedButton = step > 0 ? shown[0] : shown[shown.length - 1]
        else
            selectedButton = shown[(at + step + shown.length) % shown.length]
    }
    function press(name) {
        if (!buttonShown(name))
            return
        if (name === "padlock") {
            passwordDialog.inputText = ""
            passwordDialog.open()
        } else if (name === "config") {
            codeDialog.inputText = ""
            codeDialog.open()
        } else if (name === "quit") {
            quitDialog.open()
        }
    }

    // After one of the page's dialogs: the keys come back here unless what
    // the dialog opened (a settings page) has taken them.
    function takeKeysBack() {
        const holder = page.Window.activeFocusItem
        if (!holder || holder === page.Window.contentItem || holder.objectName === "keyReceiver")
            page.forceActiveFocus()
    }

    // The date-time line. The engine renews its clock text at each tick of
    // its machine, but the machine stands still while the pairing machines
    // wait on the server (up to their time-outs): between the engine's
    // texts the line goes on by itself from the engine's last time.
    property string clockText: ""
    property real clockOffsetMs: 0
    function takeEngineTime() {
        const shown = text("dateTime")
        const parts = /^(\d\d)\/(\d\d)\/(\d{4}) (\d\d):(\d\d):(\d\d)$/.exec(shown)
        if (parts) {
            const engine = new Date(+parts[3], +parts[2] - 1, +parts[1], +parts[4], +parts[5], +parts[6])
            const offset = engine.getTime() - Date.now()
            // Up to a second and a half behind, it is this clock, cut to the
            // second (and read a little late).
            clockOffsetMs = offset > -1500 && offset <= 50 ? 0 : offset
        }
        clockText = shown
    }
    function tickClock() {
        if (clockText === "")
            return
        const next = Qt.formatDateTime(new Date(Date.now() + clockOffsetMs), "dd/MM/yyyy hh:mm:ss")
        if (next !== clockText)
            clockText = next
    }
    onReadyChanged: takeEngineTime()
    Timer {
        objectName: "syncClockTimer"
        interval: 200
        repeat: true
        running: true
        onTriggered: page.tickClock()
    }

    // The last characters typed: "QUITTER" quits.
    property string typed: ""
    function remember(character) {
        typed = (typed + character).slice(-7)
        if (typed === "QUITTER" && ready) {
            typed = ""
            syncBackend.slotQuitButton()
        }
    }

    Connections {
        target: page.syncBackend
        function onSignalButton(button) {
            page.relaying = true
            page.signalButton(button)
            page.relaying = false
        }
        function onSignalStatus(status) {
            page.relaying = true
            page.signalStatus(status)
            page.relaying = false
        }
        function onDateTimeChanged() { page.takeEngineTime() }
        // The engine asks for the keyboard back (a settings page closed).
        function onWindowFocusChanged() { page.forceActiveFocus() }
    }

    focus: true
    // Keys the page does not use (digits, letters, and Return or Enter with
    // no button selected) go on to the main window, which hands them to the
    // barcode reader.
    Keys.onPressed: (event) => {
        if (event.text.length === 1 && event.text >= " ")
            page.remember(event.text)
        switch (event.key) {
        case Qt.Key_Left: case Qt.Key_Up: case Qt.Key_A: case Qt.Key_W:
            page.moveSelection(-1)
            event.accepted = true
            return
        case Qt.Key_Right: case Qt.Key_Down: case Qt.Key_D: case Qt.Key_S:
            page.moveSelection(1)
            event.accepted = true
            return
        case Qt.Key_Back: case Qt.Key_Escape:
            quitDialog.open()
            event.accepted = true
            return
        case Qt.Key_Return: case Qt.Key_Enter: case Qt.Key_Space:
            if (page.selectedButton !== "") {
                page.press(page.selectedButton)
                // A key that pressed a button is spent: passed on, the
                // keypad's Enter would quit the program. A scanned code never
                // gets here (typed text clears the selection).
                event.accepted = true
                return
            }
            break
        case Qt.Key_2:
            if (page.buttonShown("config")) {
                page.press("config")
                event.accepted = true
                return
            }
            break
        case Qt.Key_3:
            if (page.buttonShown("quit")) {
                page.press("quit")
                event.accepted = true
                return
            }
            break
        default:
            break
        }
        if (event.text !== "")
            page.selectedButton = ""
        event.accepted = false
    }

    // ---- Background and logo ----

    Rectangle {
        anchors.fill: parent
        color: "#04080f"
    }
    Image {
        objectName: "syncBackground"
        anchors.fill: parent
        source: page.text("backgroundImage")
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
    }

    // The logo shows centred (fade in 500 ms, 3000 ms in all), then fades
    // out over 3500 ms while the header with the clock comes in.
    Image {
        id: centreLogo
        objectName: "syncLogo"
        anchors.centerIn: parent
        width: 700 * page.u
        height: 300 * page.u
        fillMode: Image.PreserveAspectFit
        source: page.text("logoImage")
        opacity: 0
    }
    SequentialAnimation {
        id: logoIntro
        objectName: "logoAnimation"
        running: true
        NumberAnimation { target: centreLogo; property: "opacity"; from: 0; to: 1; duration: 500 }
        PauseAnimation { duration: 2500 }
        ParallelAnimation {
            NumberAnimation { target: centreLogo; property: "opacity"; to: 0; duration: 3500 }
            NumberAnimation { target: header; property: "opacity"; to: 1; duration: 3500 }
        }
    }

    Item {
        id: header
        objectName: "syncHeader"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 110 * page.u
        opacity: 0
        Image {
            anchors.left: parent.left
            anchors.leftMargin: 40 * page.u
            anchors.verticalCenter: parent.verticalCenter
            height: 80 * page.u
            width: 300 * page.u
            fillMode: Image.PreserveAspectFit
            horizontalAlignment: Image.AlignLeft
            source: page.text("logoImage")
        }
        Text {
            objectName: "syncDateTime"
            anchors.right: parent.right
            anchors.rightMargin: 40 * page.u
            anchors.verticalCenter: parent.verticalCenter
            text: page.clockText
            color: "white"
            font.pixelSize: 34 * page.u
        }
    }

    // ---- Identity, progress and messages ----

    Row {
        id: serialRow
        anchors.top: header.bottom
        anchors.topMargin: 30 * page.u
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 14 * page.u
        Text {
            text: "Dumaro n°"
            color: "#c8d6e5"
            font.pixelSize: 44 * page.u
        }
        Text {
            objectName: "syncSerial"
            text: page.text("serialNumber")
            color: "white"
            font.pixelSize: 44 * page.u
            font.bold: true
        }
    }

    // Start-up progress, a ring filled clockwise with the percentage inside.
    Canvas {
        id: ring
        objectName: "syncProgress"
        property int value: page.ready ? page.syncBackend.loadingProgress : 0
        visible: page.flag("loadingVisible") && !page.flag("shortCodeViewVisible")
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: serialRow.bottom
        anchors.topMargin: 40 * page.u
        width: 220 * page.u
        height: width
        onValueChanged: requestPaint()
        onWidthChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            const r = width / 2 - 12 * page.u
            ctx.reset()
            ctx.lineWidth = 16 * page.u
            ctx.strokeStyle = "#33ffffff"
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI)
            ctx.stroke()
            const v = Math.max(0, Math.min(100, value))
            if (v > 0) {
                ctx.strokeStyle = "#31bad0"
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * v / 100)
                ctx.stroke()
            }
        }
        Text {
            anchors.centerIn: parent
            text: ring.value + " %"
            color: "white"
            font.pixelSize: 40 * page.u
        }
    }

    // The engine's messages. Its own words (the server that does not
    // answer) are French source texts, shown in the chosen language; any
    // other text shows as it is. An unpaired box shows them under its code.
    function message(name) { return qsTranslate("Pravix", text(name)) }
    Column {
        id: messages
        anchors.top: shortCodeView.visible ? shortCodeView.bottom : ring.visible ? ring.bottom : serialRow.bottom
        anchors.topMargin: 30 * page.u
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width * 0.8
        spacing: 10 * page.u
        Text {
            objectName: "syncMessage1"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: page.message("message1")
            color: "white"
            font.pixelSize: 36 * page.u
            visible: text !== ""
        }
        Text {
            objectName: "syncMessage2"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: page.message("message2")
            color: "#c8d6e5"
            font.pixelSize: 30 * page.u
            visible: text !== ""
        }
        Rectangle {
            width: parent.width
            height: message.implicitHeight + 24 * page.u
            radius: 12 * page.u
            color: "#99000000"
            visible: page.flag("messageVisible")
            Text {
                id: message
                objectName: "syncMessage"
                anchors.fill: parent
                anchors.margins: 12 * page.u
                textFormat: Text.RichText
                wrapMode: Text.Wrap
                text: page.text("debugMessage")
                color: "white"
                font.pixelSize: 24 * page.u
            }
        }
    }

    // What an unpaired box shows: the code to pair it with.
    Rectangle {
        id: shortCodeView
        objectName: "syncShortCodeView"
        visible: page.flag("shortCodeViewVisible")
        anchors.top: serialRow.bottom
        anchors.topMargin: 30 * page.u
        anchors.horizontalCenter: parent.horizontalCenter
        width: 1100 * page.u
        height: 420 * page.u
        radius: 20 * page.u
        color: "#cc10243e"
        border.color: "#31bad0"
        border.width: 2
        Image {
            id: qr
            objectName: "syncQrCode"
            anchors.left: parent.left
            anchors.leftMargin: 30 * page.u
            anchors.verticalCenter: parent.verticalCenter
            width: 360 * page.u
            height: width
            source: page.text("qrcodeImage")
            fillMode: Image.PreserveAspectFit
            smooth: false
            visible: source != ""
        }
        Column {
            anchors.left: qr.visible ? qr.right : parent.left
            anchors.leftMargin: 40 * page.u
            anchors.right: parent.right
            anchors.rightMargin: 30 * page.u
            anchors.verticalCenter: parent.verticalCenter
            spacing: 16 * page.u
            Text {
                text: qsTr("Code d'association:")
                color: "#c8d6e5"
                font.pixelSize: 34 * page.u
            }
            Text {
                objectName: "syncShortCode"
                // The server chooses the code's length: a long one is drawn
                // smaller, whole, inside the view.
                width: parent.width
                text: page.text("shortCode")
                color: "white"
                font.pixelSize: 110 * page.u
                font.bold: true
                font.letterSpacing: 8 * page.u
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 10
            }
            Text {
                objectName: "syncShortCodeSerial"
                text: "Dumaro n° " + page.text("serialNumber")
                color: "#c8d6e5"
                font.pixelSize: 30 * page.u
            }
            Text {
                objectName: "syncIpAddress"
                text: page.text("ipAddress")
                color: "#c8d6e5"
                font.pixelSize: 30 * page.u
            }
        }
    }

    // ---- Diagnostic ----

    component DiagnosticTile: Rectangle {
        id: tile
        property string caption: ""
        property string value: ""
        property alias valueText: valueLabel
        width: 220 * page.u
        height: 96 * page.u
        radius: 10 * page.u
        color: "#aa1b2631"
        border.color: "#5fb4ff"
        border.width: 1
        Column {
            anchors.fill: parent
            anchors.margins: 8 * page.u
            spacing: 4 * page.u
            Text {
                width: parent.width
                text: tile.caption
                color: "#8fa6bd"
                font.pixelSize: 18 * page.u
                elide: Text.ElideRight
            }
            Text {
                id: valueLabel
                width: parent.width
                text: tile.value
                color: "white"
                font.pixelSize: 22 * page.u
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }

    Row {
        id: diagnostic
        objectName: "syncDiagnostic"
        // Shown while the engine is not there yet: nothing hides it then.
        visible: page.ready ? page.syncBackend.diagnosticVisible : true
        anchors.bottom: buttons.top
        anchors.bottomMargin: 30 * page.u
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12 * page.u
        DiagnosticTile { objectName: "diagAccount"; caption: qsTr("Compte"); value: page.text("accountButtonText") }
        DiagnosticTile { objectName: "diagResolution"; caption: qsTr("Résolution"); value: page.text("resolutionButtonText") }
        DiagnosticTile { objectName: "diagWeb"; caption: qsTr("Serveur"); value: page.text("webButtonText") }
        DiagnosticTile {
            id: speedTile
            objectName: "diagSpeed"
            caption: qsTr("Débit")
            value: page.text("speedButtonText")
            // The speed text pulses while the speed test runs.
            readonly property real baseSize: 22 * page.u
            SequentialAnimation {
                objectName: "speedAnimation"
                running: page.flag("animSpeedText")
                loops: Animation.Infinite
                NumberAnimation { target: speedTile.valueText; property: "font.pixelSize"; to: speedTile.baseSize * 1.4; duration: 400 }
                NumberAnimation { target: speedTile.valueText; property: "font.pixelSize"; to: speedTile.baseSize; duration: 400 }
                onRunningChanged: if (!running) speedTile.valueText.font.pixelSize = speedTile.baseSize
            }
        }
        DiagnosticTile { objectName: "diagPower"; caption: qsTr("Veille"); value: page.text("powerButtonText") }
        DiagnosticTile { objectName: "diagIp"; caption: qsTr("Adresse IP"); value: page.text("ipButtonText") }
        DiagnosticTile { objectName: "diagCamera"; caption: qsTr("Caméra"); value: page.text("cameraButtonText") }
        DiagnosticTile { objectName: "diagCec"; caption: qsTr("CEC"); value: page.text("cecButtonText") }
    }

    // ---- Buttons ----

    component PageButton: Rectangle {
        id: button
        property string name: ""
        property alias icon: iconImage.source
        readonly property bool selected: page.selectedButton === name
        visible: page.buttonShown(name)
        width: 110 * page.u
        height: width
        radius: width / 2
        color: selected ? "#31bad0" : "#aa1b2631"
        border.color: selected ? "#00FF00" : "#5fb4ff"
        border.width: selected ? 5 : 2
        Image {
            id: iconImage
            anchors.centerIn: parent
            width: parent.width * 0.7
            height: width
            fillMode: Image.PreserveAspectFit
            visible: source != ""
        }
        MouseArea {
            anchors.fill: parent
            onClicked: {
                page.selectedButton = button.name
                page.press(button.name)
            }
        }
    }

    Row {
        id: buttons
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 40 * page.u
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 60 * page.u
        PageButton {
            id: padlock
            objectName: "syncPadlock"
            name: "padlock"
            // A padlock drawn in place: shackle over a body.
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                y: parent.height * 0.18
                width: parent.width * 0.34
                height: parent.height * 0.4
                radius: width / 2
                color: "transparent"
                border.color: "white"
                border.width: Math.max(3, parent.width * 0.07)
            }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                y: parent.height * 0.42
                width: parent.width * 0.5
                height: parent.height * 0.36
                radius: 4
                color: "white"
                Rectangle {
                    anchors.centerIn: parent
                    width: parent.width * 0.16
                    height: parent.height * 0.4
                    radius: width / 2
                    color: padlock.color
                }
            }
        }
        PageButton { objectName: "syncConfigButton"; name: "config"; icon: "qrc:/images/Settings.png" }
        PageButton { objectName: "syncQuitButton"; name: "quit"; icon: "qrc:/images/Quit.png" }
    }

    Text {
        objectName: "syncVersion"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20 * page.u
        text: page.text("version")
        color: "#8fa6bd"
        font.pixelSize: 24 * page.u
    }

    // ---- Dialogs ----

    VirtualKeyboardDialog {
        id: passwordDialog
        objectName: "syncPasswordDialog"
        dialogTitle: qsTr("Entrer le mot de passe")
        keyboardMode: VirtualKeyboardDialog.Password
        onAccepted: (text) => { if (page.ready) page.syncBackend.slotUsineButton(text) }
        onClosed: page.takeKeysBack()
    }

    VirtualKeyboardDialog {
        id: codeDialog
        objectName: "syncCodeDialog"
        dialogTitle: qsTr("Entrer le code")
        keyboardMode: VirtualKeyboardDialog.Numeric
        onAccepted: (text) => {
            if (page.ready && text.length >= 4)
                page.syncBackend.slotConfigurationButton()
        }
        onClosed: page.takeKeysBack()
    }

    QuitDialog {
        id: quitDialog
        objectName: "syncQuitDialog"
        keyClock: page.keyClock
        onConfirmed: if (page.ready) page.syncBackend.slotQuitButton()
        onClosed: page.takeKeysBack()
    }

    // Black over the whole page while the engine blanks the screen.
    Rectangle {
        objectName: "syncEcranNoir"
        anchors.fill: parent
        z: 1000
        color: "black"
        visible: page.flag("ecranNoirVisible")
        MouseArea { anchors.fill: parent }
    }
}
