import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Network and screen settings page: addressing, Wi-Fi, rotation, sound
// output and touch device. Every text is entered with the on-screen keyboard.
// A remote control walks its controls with the arrow keys, as on the factory
// page: the selected one has a green frame, Return, Enter and Space use it.
Item {
    id: page
    property var networkBackend: null

    // What the open keyboard edits: its text goes to this slot name.
    property string keyboardTarget: ""

    // One unit per pixel of a 1280 × 720 page, within reason: the page fits
    // 800 × 480 as well as portrait screens.
    readonly property real u: Math.max(0.75, Math.min(1.5, Math.min(width / 1280, height / 720)))
    readonly property real rowHeight: Math.round(46 * u)
    readonly property real fontSize: Math.round(18 * u)

    // The selected control (one of `ring`).
    property Item selected: null
    readonly property var ring: [networkCombo, refreshButton, hiddenCheck, ssidButton, passwordButton,
                                 rotationCombo, panelButton, ipAutoCheck, ipButton, maskButton, gatewayButton,
                                 dnsButton, soundCombo, touchCombo, rebootButton, cancelButton, validateButton]
    property Item cancelButton: null
    property Item validateButton: null
    // The combo box whose list is open: it takes the keys.
    property Item openCombo: null

    function move(step) {
        const shown = ring.filter((item) => item && item.visible)
        if (shown.length === 0)
            return
        const at = shown.indexOf(selected)
        selected = at < 0 ? shown[0] : shown[(at + step + shown.length) % shown.length]
    }
    // A small screen shows part of the panel: the selection scrolls into view.
    function showSelected() {
        if (!selected || !selected.visible || selected === cancelButton || selected === validateButton)
            return
        const view = scroller.contentItem
        const top = selected.mapToItem(grid, 0, 0).y
        const bottom = top + selected.height
        if (top < view.contentY)
            view.contentY = Math.max(0, top - 8)
        else if (bottom > view.contentY + view.height)
            view.contentY = Math.min(Math.max(0, grid.height - view.height), bottom - view.height + 8)
    }
    onSelectedChanged: showSelected()

    component RowLabel: Label {
        color: "white"
        font.pixelSize: Math.round(20 * page.u)
        horizontalAlignment: Text.AlignRight
        elide: Text.ElideRight
        Layout.alignment: Qt.AlignVCenter | Qt.AlignRight
        Layout.preferredWidth: Math.round(170 * page.u)
        Layout.maximumWidth: Math.round(170 * page.u)
    }
    component Frame: Rectangle {
        property bool selected: false
        property bool down: false
        color: down ? "#2C3E50" : "#34495E"
        radius: 6
        border.width: selected ? 3 : 1
        border.color: selected ? "#00FF00" : "#7F8C8D"
    }
    component PageButton: Button {
        id: button
        property color tint: "#34495E"
        function press() { clicked() }
        Layout.fillWidth: true
        Layout.preferredHeight: page.rowHeight
        implicitHeight: page.rowHeight
        font.pixelSize: page.fontSize
        background: Frame {
            selected: page.selected === button
            down: button.down
            color: button.down ? Qt.darker(button.tint, 1.3) : button.tint
        }
        contentItem: Text {
            text: button.text
            color: "white"
            font.pixelSize: page.fontSize
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            leftPadding: 6
        }
    }
    component IconButton: Button {
        id: iconButton
        property url image
        function press() { clicked() }
        Layout.preferredWidth: page.rowHeight
        Layout.preferredHeight: page.rowHeight
        implicitWidth: page.rowHeight
        implicitHeight: page.rowHeight
        background: Frame { selected: page.selected === iconButton; down: iconButton.down }
        contentItem: Image {
            source: iconButton.image
            fillMode: Image.PreserveAspectFit
            sourceSize.width: 64
            sourceSize.height: 64
        }
        padding: Math.round(6 * page.u)
    }
    component PageCombo: ComboBox {
        id: combo
        function press() {
            popup.open()
            page.openCombo = combo
        }
        Layout.fillWidth: true
        Layout.preferredHeight: page.rowHeight
        implicitHeight: page.rowHeight
        font.pixelSize: page.fontSize
        background: Frame { selected: page.selected === combo }
        contentItem: Text {
            leftPadding: 10
            rightPadding: combo.indicator.width
            text: combo.displayText
            color: "white"
            font.pixelSize: page.fontSize
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        delegate: ItemDelegate {
            required property var modelData
            required property int index
            width: combo.width
            height: page.rowHeight
            text: modelData
            font.pixelSize: page.fontSize
            highlighted: combo.highlightedIndex === index
            // The pointer resting over the list (a box's mouse is left where it
            // was) must not move the remote control's highlight.
            hoverEnabled: false
        }
        // The page keeps the keys while the list is open: it walks it.
        popup.onOpened: page.forceActiveFocus()
        popup.onClosed: {
            if (page.openCombo === combo)
                page.openCombo = null
            page.forceActiveFocus()
        }
    }
    component PageCheck: CheckBox {
        id: check
        function press() {
            toggle()
            toggled()
        }
        Layout.preferredHeight: page.rowHeight
        font.pixelSize: page.fontSize
        background: Rectangle {
            color: "transparent"
            radius: 6
            border.width: page.selected === check ? 3 : 0
            border.color: "#00FF00"
        }
        contentItem: Text {
            text: check.text
            color: "white"
            font.pixelSize: page.fontSize
            verticalAlignment: Text.AlignVCenter
            leftPadding: check.indicator.width + check.spacing
        }
    }

    function openKeyboard(target, title, mode, qwerty, text) {
        keyboardTarget = target
        keyboard.dialogTitle = title
        keyboard.keyboardMode = mode
        keyboard.useQwertyLayout = qwerty
        keyboard.inputText = text
        keyboard.open()
    }

    function iconFor(type) {
        switch (type) {
        case "error": return "qrc:/img/error.png"
        case "success": return "qrc:/img/valider.png"
        case "warning": return "qrc:/img/warning.png"
        case "info": return "qrc:/img/information.png"
        case "network": return "qrc:/images/earth.svg"
        default: return "qrc:/img/Update.png"
        }
    }

    // The message shown stays until the back end ends it; one that ends a
    // step (a failure, a warning) is also put away by the next key.
    property string messageType: ""
    Connections {
        target: page.networkBackend
        function onCloseRequested() { page.visible = false }
        function onShowMessage(message, type) {
            messageText.text = message
            messageIcon.source = page.iconFor(type)
            page.messageType = type
            messageOverlay.visible = message !== ""
        }
    }

    // The page takes the keys while it shows; Back and Escape leave it
    // without saving, as the cancel button does.
    focus: true
    Component.onCompleted: {
        selected = networkCombo
        forceActiveFocus()
    }
    Keys.onPressed: (event) => {
        event.accepted = true
        if (messageOverlay.visible && page.messageType !== "" && page.messageType !== "network") {
            messageOverlay.visible = false
            return
        }
        if (page.openCombo) {
            const combo = page.openCombo
            switch (event.key) {
            case Qt.Key_Down: case Qt.Key_S:
                combo.incrementCurrentIndex()
                break
            case Qt.Key_Up: case Qt.Key_W:
                combo.decrementCurrentIndex()
                break
            case Qt.Key_Return: case Qt.Key_Enter: case Qt.Key_Space: {
                const chosen = combo.highlightedIndex
                combo.popup.close()
                if (chosen >= 0) {
                    combo.currentIndex = chosen
                    combo.activated(chosen)
                }
                break
            }
            case Qt.Key_Back: case Qt.Key_Escape:
                combo.popup.close()
                break
            default:
                break
            }
            return
        }
        switch (event.key) {
        // Tab walks the ring too: left to the controls' own focus chain, it
        // would give the keys to a control other than the one framed, and
        // the next arrow would change that list unseen.
        case Qt.Key_Right: case Qt.Key_D: case Qt.Key_Down: case Qt.Key_S: case Qt.Key_Tab:
            page.move(1)
            break
        case Qt.Key_Left: case Qt.Key_A: case Qt.Key_Up: case Qt.Key_W: case Qt.Key_Backtab:
            page.move(-1)
            break
        case Qt.Key_Return: case Qt.Key_Enter: case Qt.Key_Space:
            if (page.selected && page.selected.visible)
                page.selected.press()
            break
        case Qt.Key_Escape: case Qt.Key_Back:
            if (page.networkBackend)
                page.networkBackend.cancel()
            break
        default:
            event.accepted = false
            break
        }
    }

    // A tap on an empty part of the page gives the keys back to it.
    MouseArea {
        anchors.fill: parent
        onClicked: page.forceActiveFocus()
    }

    Rectangle {
        anchors.fill: parent
        color: "#CC000000"
    }

    Rectangle {
        id: panel
        objectName: "networkPanel"
        width: parent.width * 0.85
        height: parent.height * 0.85
        anchors.centerIn: parent
        radius: 20
        color: "#1e1e28"
        border.color: "#31bad0"
        border.width: 2

        ScrollView {
            id: scroller
            objectName: "networkScroller"
            anchors.fill: parent
            anchors.margins: Math.round(20 * page.u)
            anchors.bottomMargin: Math.round(20 * page.u) + bottomRow.height + Math.round(16 * page.u)
            clip: true
            contentWidth: availableWidth

            // Three columns: the label, the value, and what goes with it.
            GridLayout {
                id: grid
                width: scroller.availableWidth
                columns: 3
                columnSpacing: Math.round(14 * page.u)
                rowSpacing: Math.round(10 * page.u)

                RowLabel { text: qsTr("Réseau:") }
                PageCombo {
                    id: networkCombo
                    objectName: "networkCombo"
                    model: page.networkBackend ? page.networkBackend.availableNetworks : []
                    currentIndex: page.networkBackend ? page.networkBackend.networkIndex : 0
                    onActivated: (index) => page.networkBackend.updateNetworkIndex(index)
                }
                RowLayout {
                    spacing: Math.round(10 * page.u)
                    IconButton {
                        id: refreshButton
                        objectName: "refreshButton"
                        image: "qrc:/img/Update.png"
                        enabled: page.networkBackend ? page.networkBackend.refreshButtonEnabled : true
                        onClicked: page.networkBackend.refreshNetworks()
                    }
                    PageCheck {
                        id: hiddenCheck
                        objectName: "hiddenCheck"
                        text: qsTr("Le réseau est caché")
                        checked: page.networkBackend ? page.networkBackend.ssidHidden : false
                        onToggled: page.networkBackend.updateSsidHidden(checked)
                    }
                }

                RowLabel { text: qsTr("Réseau Wi-Fi:") }
                PageButton {
                    id: ssidButton
                    objectName: "ssidButton"
                    Layout.columnSpan: 2
                    text: page.networkBackend ? page.networkBackend.ssidName : ""
                    onClicked: page.openKeyboard("updateSsidName", qsTr("Nom du réseau wifi (SSID)"),
                                                 VirtualKeyboardDialog.Alphanumeric, true,
                                                 page.networkBackend.ssidName)
                }

                RowLabel { text: qsTr("Mot de passe:") }
                PageButton {
                    id: passwordButton
                    objectName: "passwordButton"
                    Layout.columnSpan: 2
                    text: page.networkBackend ? page.networkBackend.wifiPassword : ""
                    onClicked: page.openKeyboard("updateWifiPassword", qsTr("Mot de passe WiFi"),
                                                 VirtualKeyboardDialog.Password, true,
                                                 page.networkBackend.wifiPasswordReal)
                }

                RowLabel { text: qsTr("Rotation:") }
                PageCombo {
                    id: rotationCombo
                    objectName: "rotationCombo"
                    model: page.networkBackend ? page.networkBackend.rotationList : []
                    currentIndex: page.networkBackend ? page.networkBackend.rotationIndex : 0
                    onActivated: (index) => page.networkBackend.updateRotationIndex(index)
                }
                RowLayout {
                    spacing: Math.round(10 * page.u)
                    IconButton {
                        id: panelButton
                        objectName: "panelButton"
                        image: "qrc:/images/size-light.svg"
                        onClicked: page.networkBackend.callRaindrop()
                    }
                    PageCheck {
                        id: ipAutoCheck
                        objectName: "ipAutoCheck"
                        text: qsTr("IP Automatique")
                        checked: page.networkBackend ? page.networkBackend.ipAuto : true
                        onToggled: page.networkBackend.updateIpAuto(checked)
                    }
                }

                // The addresses, in line with the rows above; only for a
                // fixed address.
                RowLabel { text: qsTr("Adresse IP:"); visible: !ipAutoCheck.checked }
                PageButton {
                    id: ipButton
                    objectName: "ipButton"
                    Layout.columnSpan: 2
                    visible: !ipAutoCheck.checked
                    text: page.networkBackend ? page.networkBackend.ipAddress : ""
                    onClicked: page.openKeyboard("updateIpAddress", qsTr("Adresse IP"), VirtualKeyboardDialog.Numeric,
                                                 false, page.networkBackend.ipAddress)
                }
                RowLabel { text: qsTr("Masque:"); visible: !ipAutoCheck.checked }
                PageButton {
                    id: maskButton
                    objectName: "maskButton"
                    Layout.columnSpan: 2
                    visible: !ipAutoCheck.checked
                    text: page.networkBackend ? page.networkBackend.maskAddress : ""
                    onClicked: page.openKeyboard("updateMaskAddress", qsTr("Entrer le masque de sous-réseau"),
                                                 VirtualKeyboardDialog.Numeric, false, page.networkBackend.maskAddress)
                }
                RowLabel { text: qsTr("Passerelle:"); visible: !ipAutoCheck.checked }
                PageButton {
                    id: gatewayButton
                    objectName: "gatewayButton"
                    Layout.columnSpan: 2
                    visible: !ipAutoCheck.checked
                    text: page.networkBackend ? page.networkBackend.gatewayAddress : ""
                    onClicked: page.openKeyboard("updateGatewayAddress", qsTr("Entrez la passerelle"),
                                                 VirtualKeyboardDialog.Numeric, false,
                                                 page.networkBackend.gatewayAddress)
                }
                RowLabel { text: qsTr("Dns:"); visible: !ipAutoCheck.checked }
                PageButton {
                    id: dnsButton
                    objectName: "dnsButton"
                    Layout.columnSpan: 2
                    visible: !ipAutoCheck.checked
                    text: page.networkBackend ? page.networkBackend.dnsAddress : ""
                    onClicked: page.openKeyboard("updateDnsAddress", qsTr("Entrez le DNS"), VirtualKeyboardDialog.Numeric,
                                                 false, page.networkBackend.dnsAddress)
                }

                RowLabel { text: qsTr("Sortie son:") }
                PageCombo {
                    id: soundCombo
                    objectName: "soundCombo"
                    Layout.columnSpan: 2
                    model: page.networkBackend ? page.networkBackend.soundOutputList : []
                    currentIndex: page.networkBackend ? page.networkBackend.soundIndex : 0
                    onActivated: (index) => page.networkBackend.updateSoundIndex(index)
                }

                RowLabel { text: qsTr("Tactile:") }
                PageCombo {
                    id: touchCombo
                    objectName: "touchCombo"
                    Layout.columnSpan: 2
                    model: page.networkBackend ? page.networkBackend.touchInputList : []
                    currentIndex: page.networkBackend ? page.networkBackend.touchIndex : 0
                    onActivated: (index) => page.networkBackend.updateTouchIndex(index)
                }

                Item { Layout.preferredHeight: 1 }
                PageButton {
                    id: rebootButton
                    objectName: "rebootButton"
                    Layout.columnSpan: 2
                    Layout.fillWidth: false
                    Layout.preferredWidth: Math.round(260 * page.u)
                    tint: "#C0392B"
                    text: qsTr("Redémarrer")
                    onClicked: page.networkBackend.rebootSystem()
                }
            }
        }

        Row {
            id: bottomRow
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Math.round(12 * page.u)
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Math.round(60 * page.u)
            Repeater {
                model: [
                    { name: "cancelButton", source: "qrc:/img/annuler.png" },
                    { name: "validateButton", source: "qrc:/img/valider.png" }
                ]
                delegate: Rectangle {
                    id: imageButton
                    required property var modelData
                    required property int index
                    function press() {
                        if (!page.networkBackend)
                            return
                        if (index === 0)
                            page.networkBackend.cancel()
                        else
                            page.networkBackend.saveConfiguration()
                    }
                    objectName: modelData.name + "Frame"
                    width: Math.round(72 * page.u)
                    height: width
                    radius: 10
                    color: "transparent"
                    border.width: page.selected === imageButton ? 3 : 0
                    border.color: "#00FF00"
                    Component.onCompleted: {
                        if (index === 0)
                            page.cancelButton = imageButton
                        else
                            page.validateButton = imageButton
                    }
                    Image {
                        objectName: parent.modelData.name
                        anchors.centerIn: parent
                        source: parent.modelData.source
                        width: Math.round(64 * page.u)
                        height: width
                        MouseArea {
                            anchors.fill: parent
                            onClicked: imageButton.press()
                        }
                    }
                }
            }
        }

        // Above every control, but clicks go through to them.
        Item {
            id: messageOverlay
            objectName: "messageOverlay"
            anchors.fill: parent
            visible: false
            z: 100

            Rectangle {
                anchors.fill: parent
                radius: panel.radius
                color: "black"
                opacity: 0.75
            }
            Rectangle {
                anchors.centerIn: parent
                width: Math.min(parent.width * 0.8, 600)
                height: 160
                radius: 12
                color: "#2c3e50"
                border.color: "#31bad0"
                Row {
                    anchors.centerIn: parent
                    spacing: 16
                    Image {
                        id: messageIcon
                        objectName: "messageIcon"
                        width: 64
                        height: 64
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        id: messageText
                        objectName: "messageText"
                        color: "white"
                        font.pixelSize: 22
                        wrapMode: Text.Wrap
                        width: Math.min(panel.width * 0.8, 600) - 120
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }

    VirtualKeyboardDialog {
        id: keyboard
        objectName: "keyboard"
        onClosed: page.forceActiveFocus()
        onAccepted: (text) => {
            if (page.networkBackend && page.keyboardTarget !== "")
                page.networkBackend[page.keyboardTarget](text)
        }
    }
}
