import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Network and screen settings page: addressing, Wi-Fi, rotation, sound
// output and touch device. Every text is entered with the on-screen keyboard.
Item {
    id: page
    property var networkBackend: null

    // What the open keyboard edits: its text goes to this slot name.
    property string keyboardTarget: ""

    component RowLabel: Label {
        color: "white"
        font.pixelSize: 20
        Layout.alignment: Qt.AlignVCenter | Qt.AlignRight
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

    Connections {
        target: page.networkBackend
        function onCloseRequested() { page.visible = false }
        function onShowMessage(message, type) {
            messageText.text = message
            messageIcon.source = page.iconFor(type)
            messageOverlay.visible = message !== ""
        }
    }

    // The page takes the keys while it shows; Back and Escape leave it
    // without saving, as the cancel button does.
    focus: true
    Component.onCompleted: forceActiveFocus()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
            if (page.networkBackend)
                page.networkBackend.cancel()
            event.accepted = true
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
            anchors.fill: parent
            anchors.margins: 20
            anchors.bottomMargin: 90
            clip: true
            contentWidth: availableWidth

            GridLayout {
                id: grid
                width: scroller.availableWidth
                columns: 3
                columnSpacing: 16
                rowSpacing: 12

                RowLabel { text: qsTr("Réseau:") }
                ComboBox {
                    id: networkCombo
                    objectName: "networkCombo"
                    Layout.fillWidth: true
                    model: page.networkBackend ? page.networkBackend.availableNetworks : []
                    currentIndex: page.networkBackend ? page.networkBackend.networkIndex : 0
                    onActivated: (index) => page.networkBackend.updateNetworkIndex(index)
                }
                RowLayout {
                    Button {
                        objectName: "refreshButton"
                        icon.source: "qrc:/img/Update.png"
                        icon.color: "transparent"
                        onClicked: page.networkBackend.refreshNetworks()
                    }
                    CheckBox {
                        objectName: "hiddenCheck"
                        text: qsTr("Le réseau est caché")
                        checked: page.networkBackend ? page.networkBackend.ssidHidden : false
                        onToggled: page.networkBackend.updateSsidHidden(checked)
                        palette.windowText: "white"
                    }
                }

                RowLabel { text: qsTr("Réseau Wi-Fi:") }
                Button {
                    objectName: "ssidButton"
                    Layout.fillWidth: true
                    Layout.columnSpan: 2
                    text: page.networkBackend ? page.networkBackend.ssidName : ""
                    onClicked: page.openKeyboard("updateSsidName", qsTr("Nom du réseau wifi (SSID)"),
                                                 VirtualKeyboardDialog.Alphanumeric, true,
                                                 page.networkBackend.ssidName)
                }

                RowLabel { text: qsTr("Mot de passe:") }
                Button {
                    objectName: "passwordButton"
                    Layout.fillWidth: true
                    Layout.columnSpan: 2
                    text: page.networkBackend ? page.networkBackend.wifiPassword : ""
                    onClicked: page.openKeyboard("updateWifiPassword", qsTr("Mot de passe WiFi"),
                                                 VirtualKeyboardDialog.Password, true,
                                                 page.networkBackend.wifiPasswordReal)
                }

                RowLabel { text: qsTr("Rotation:") }
                ComboBox {
                    objectName: "rotationCombo"
                    Layout.fillWidth: true
                    model: page.networkBackend ? page.networkBackend.rotationList : []
                    currentIndex: page.networkBackend ? page.networkBackend.rotationIndex : 0
                    onActivated: (index) => page.networkBackend.updateRotationIndex(index)
                }
                RowLayout {
                    Button {
                        id: panelButton
                        objectName: "panelButton"
                        icon.source: "qrc:/images/size-light.svg"
                        icon.color: "transparent"
                        icon.width: 40
                        icon.height: 40
                        // The icon is drawn light for dark buttons: on the
                        // style's light grey it would not show.
                        background: Rectangle {
                            implicitWidth: 56
                            implicitHeight: 48
                            radius: 6
                            color: panelButton.down ? "#2C3E50" : "#34495E"
                            border.color: "#7F8C8D"
                        }
                        onClicked: page.networkBackend.callRaindrop()
                    }
                    CheckBox {
                        id: ipAutoCheck
                        objectName: "ipAutoCheck"
                        text: qsTr("IP Automatique")
                        checked: page.networkBackend ? page.networkBackend.ipAuto : true
                        onToggled: page.networkBackend.updateIpAuto(checked)
                        palette.windowText: "white"
                    }
                }

                Repeater {
                    model: [
                        { label: qsTr("Adresse IP:"), name: "ipButton", slot: "updateIpAddress",
                          title: qsTr("Adresse IP"), property: "ipAddress" },
                        { label: qsTr("Masque:"), name: "maskButton", slot: "updateMaskAddress",
                          title: qsTr("Entrer le masque de sous-réseau"), property: "maskAddress" },
                        { label: qsTr("Passerelle:"), name: "gatewayButton", slot: "updateGatewayAddress",
                          title: qsTr("Entrez la passerelle"), property: "gatewayAddress" },
                        { label: qsTr("Dns:"), name: "dnsButton", slot: "updateDnsAddress",
                          title: qsTr("Entrez le DNS"), property: "dnsAddress" }
                    ]
                    delegate: RowLayout {
                        required property var modelData
                        Layout.columnSpan: 3
                        Layout.fillWidth: true
                        visible: !ipAutoCheck.checked
                        spacing: 16
                        Label {
                            text: parent.modelData.label
                            color: "white"
                            font.pixelSize: 20
                            Layout.preferredWidth: 200
                            horizontalAlignment: Text.AlignRight
                        }
                        Button {
                            objectName: parent.modelData.name
                            Layout.fillWidth: true
                            readonly property var spec: parent.modelData
                            text: page.networkBackend ? page.networkBackend[spec.property] : ""
                            onClicked: page.openKeyboard(spec.slot, spec.title, VirtualKeyboardDialog.Numeric,
                                                         false, page.networkBackend[spec.property])
                        }
                    }
                }

                RowLabel { text: qsTr("Sortie son:") }
                ComboBox {
                    objectName: "soundCombo"
                    Layout.fillWidth: true
                    Layout.columnSpan: 2
                    model: page.networkBackend ? page.networkBackend.soundOutputList : []
                    currentIndex: page.networkBackend ? page.networkBackend.soundIndex : 0
                    onActivated: (index) => page.networkBackend.updateSoundIndex(index)
                }

                RowLabel { text: qsTr("Tactile:") }
                ComboBox {
                    objectName: "touchCombo"
                    Layout.fillWidth: true
                    Layout.columnSpan: 2
                    model: page.networkBackend ? page.networkBackend.touchInputList : []
                    currentIndex: page.networkBackend ? page.networkBackend.touchIndex : 0
                    onActivated: (index) => page.networkBackend.updateTouchIndex(index)
                }

                Button {
                    objectName: "rebootButton"
                    Layout.columnSpan: 3
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Redémarrer")
                    palette.button: "#C0392B"
                    palette.buttonText: "white"
                    onClicked: page.networkBackend.rebootSystem()
                }
            }
        }

        Row {
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 60
            Image {
                objectName: "cancelButton"
                source: "qrc:/img/annuler.png"
                width: 64
                height: 64
                MouseArea {
                    anchors.fill: parent
                    onClicked: page.networkBackend.cancel()
                }
            }
            Image {
                objectName: "validateButton"
                source: "qrc:/img/valider.png"
                width: 64
                height: 64
                MouseArea {
                    anchors.fill: parent
                    onClicked: page.networkBackend.saveConfiguration()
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
