import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Factory settings page: identity and platform data; account, serial
// number, servers and camera behind access codes; remote-control mode,
// factory reset and interface language.
Item {
    id: page
    property var usineBackend: null

    component FieldLabel: Label {
        color: "white"
        font.pixelSize: 20
        Layout.alignment: Qt.AlignVCenter | Qt.AlignRight
    }
    component FieldButton: Button {
        property int ringIndex: -1
        property int current: -1
        Layout.fillWidth: true
        background: Rectangle {
            color: "#34495E"
            radius: 6
            border.width: parent.ringIndex === parent.current ? 3 : 1
            border.color: parent.ringIndex === parent.current ? "#00FF00" : "#7F8C8D"
        }
        contentItem: Text {
            text: parent.text
            color: "white"
            font.pixelSize: 18
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
    }
    component InfoValue: Label {
        color: "#bdc3c7"
        font.pixelSize: 18
        Layout.fillWidth: true
        elide: Text.ElideRight
    }


    // The ring the arrow keys walk: account, serial, remote control, server,
    // WebSocket, camera, reset, language, cancel, validate.
    property int currentItem: 0
    readonly property int itemCount: 10

    // A value of the back end as shown: "NULL", the stores' word for a value
    // that is not there, shows empty.
    function value(name) {
        const text = page.usineBackend ? page.usineBackend[name] : ""
        return text === undefined || text === null || text === "NULL" ? "" : text
    }

    // The field whose code the password keyboard asks for.
    property var pendingField: null

    readonly property var fields: [
        { name: "account", code: "531970", slot: "onAccountButtonClicked", title: qsTr("Entrer le nom du Compte"),
          mode: VirtualKeyboardDialog.Alphanumeric, property: "accountValue", update: "updateAccountValue" },
        { name: "serial", code: "295806", slot: "onSerialButtonClicked", title: qsTr("Entrer le numéro de série"),
          mode: VirtualKeyboardDialog.Numeric, property: "serialValue", update: "updateSerialValue" },
        { name: "synch" },
        { name: "serveur", code: "9381", slot: "onServeurButtonClicked", title: qsTr("Entrez le chemin du serveur"),
          mode: VirtualKeyboardDialog.Alphanumeric, property: "serveurValue", update: "updateServeurValue" },
        { name: "websocket", code: "9381", slot: "onWebSocketButtonClicked",
          title: qsTr("Entrez le chemin du WebSocket"), mode: VirtualKeyboardDialog.Alphanumeric,
          property: "webSocketValue", update: "updateWebSocketValue" },
        { name: "camera", code: "9381", slot: "onIpCameraButtonClicked",
          title: qsTr("Entrez l'adresse IP de la Caméra"), mode: VirtualKeyboardDialog.Numeric,
          property: "ipCameraValue", update: "updateIpCameraValue" },
        { name: "reset", code: "40391857", slot: "onResetButtonClicked", title: "", property: "", update: "" }
    ]

    readonly property var languages: [
        { name: "Deutsch", code: "de", flag: "qrc:/img/Pays/de.png" },
        { name: "Ελληνικά", code: "el", flag: "qrc:/img/Pays/el.png" },
        { name: "Español", code: "es", flag: "qrc:/img/Pays/es.png" },
        { name: "Français", code: "fr", flag: "qrc:/img/Pays/fr.png" },
        { name: "Italiano", code: "it", flag: "qrc:/img/Pays/it.png" },
        { name: "Nederlands", code: "nl", flag: "qrc:/img/Pays/nl.png" },
        { name: "English", code: "en", flag: "qrc:/img/Pays/en.png" }
    ]

    // The ring's item in the scrolled part of the panel, or null (hidden
    // ones, and cancel and validate, which always show).
    function ringItem(index) {
        const items = [accountField, serialField, synchField, serveurField, webSocketField, null, resetButton,
                       languageCombo]
        const item = index < items.length ? items[index] : null
        return item && item.visible ? item : null
    }
    // A small screen shows part of the panel: the selection scrolls into view.
    function showCurrent() {
        const item = ringItem(currentItem)
        if (!item)
            return
        const view = scroller.contentItem
        const top = item.mapToItem(fieldGrid, 0, 0).y
        const bottom = top + item.height
        if (top < view.contentY)
            view.contentY = Math.max(0, top - 8)
        else if (bottom > view.contentY + view.height)
            view.contentY = Math.min(Math.max(0, fieldGrid.height - view.height), bottom - view.height + 8)
    }
    onCurrentItemChanged: showCurrent()

    function activateItem(index) {
        if (index <= 6) {
            const field = fields[index]
            if (field.name === "synch") {
                valueKeyboard.pendingUpdate = "updateSynchValue"
                valueKeyboard.pendingProperty = ""
                valueKeyboard.dialogTitle = qsTr("Entrer le numéro de la télécommande")
                valueKeyboard.keyboardMode = VirtualKeyboardDialog.Numeric
                valueKeyboard.useQwertyLayout = false
                valueKeyboard.inputText = ""
                valueKeyboard.open()
                return
            }
            pendingField = field
            passwordKeyboard.inputText = ""
            passwordKeyboard.open()
        } else if (index === 7) {
            languageCombo.popup.open()
        } else if (index === 8) {
            page.usineBackend.onCancelButtonClicked()
        } else if (index === 9) {
            page.usineBackend.saveConfiguration()
        }
    }

    function passwordTyped(text) {
        const field = pendingField
        pendingField = null
        if (!field)
            return
        if (text === field.code && field.update !== "") {
            valueKeyboard.pendingUpdate = field.update
            valueKeyboard.pendingProperty = field.property
            valueKeyboard.dialogTitle = field.title
            valueKeyboard.keyboardMode = field.mode
            valueKeyboard.useQwertyLayout = false
            valueKeyboard.open()
            // The text as the field shows it: a value the store lacks
            // ("NULL") starts empty, not as a word typed before the value.
            valueKeyboard.inputText = page.value(field.property)
        }
        page.usineBackend[field.slot](text)
    }

    // The list's highlighted entry becomes the language; the list closes.
    function chooseLanguage(index) {
        languageCombo.popup.close()
        if (index < 0 || index >= languages.length || !page.usineBackend)
            return
        languageCombo.currentIndex = index
        page.usineBackend.currentLanguage = languages[index].code
    }

    function selectLanguage() {
        if (!page.usineBackend)
            return
        let found = 3
        for (let i = 0; i < languages.length; ++i)
            if (languages[i].code === page.usineBackend.currentLanguage)
                found = i
        languageCombo.currentIndex = found
    }

    // Re-evaluates the translated texts on screen (every page's). Only a
    // change of the language name does: the name may already be the one
    // chosen (an English-speaking system starts with "en", and a fresh
    // box's first switch to French comes before the page exists).
    function relabel() {
        const code = page.usineBackend.currentLanguage
        if (Qt.uiLanguage === code)
            Qt.uiLanguage = ""
        Qt.uiLanguage = code
    }

    // The back end may have switched its language before the page was
    // built: the list starts on the language in force, not its first entry.
    onUsineBackendChanged: selectLanguage()

    Connections {
        target: page.usineBackend
        function onCloseRequested() { page.visible = false }
        function onShowMessage(message, type) {
            messageDialog.text = message
            messageDialog.open()
        }
        function onCurrentLanguageChanged() {
            page.selectLanguage()
            page.relabel()
        }
    }

    focus: true
    Component.onCompleted: forceActiveFocus()
    Keys.onPressed: (event) => {
        // An open language list takes every key: none moves the ring behind it.
        if (languageCombo.popup.visible) {
            switch (event.key) {
            case Qt.Key_Down: case Qt.Key_S:
                languageCombo.incrementCurrentIndex()
                break
            case Qt.Key_Up: case Qt.Key_W:
                languageCombo.decrementCurrentIndex()
                break
            case Qt.Key_Return: case Qt.Key_Enter: case Qt.Key_Space:
                page.chooseLanguage(languageCombo.highlightedIndex)
                break
            case Qt.Key_Back: case Qt.Key_Escape:
                languageCombo.popup.close()
                break
            default:
                break
            }
            event.accepted = true
            return
        }
        switch (event.key) {
        // Tab walks the ring too: left to the controls' own focus chain, it
        // would give the keys to a control other than the one framed, and
        // the next arrow would change the language unseen.
        case Qt.Key_Right: case Qt.Key_D: case Qt.Key_Down: case Qt.Key_S: case Qt.Key_Tab:
            currentItem = (currentItem + 1) % itemCount
            break
        case Qt.Key_Left: case Qt.Key_A: case Qt.Key_Up: case Qt.Key_W: case Qt.Key_Backtab:
            currentItem = (currentItem + itemCount - 1) % itemCount
            break
        case Qt.Key_Return: case Qt.Key_Enter: case Qt.Key_Space:
            activateItem(currentItem)
            break
        default:
            return
        }
        event.accepted = true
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
        objectName: "usinePanel"
        width: parent.width * 0.85
        height: parent.height * 0.85
        anchors.centerIn: parent
        radius: 20
        color: "#1e1e28"
        border.color: "#31bad0"
        border.width: 2
        scale: 0.5
        opacity: 0
        Component.onCompleted: {
            growIn.start()
            fadeIn.start()
        }
        NumberAnimation { id: growIn; target: panel; property: "scale"; to: 1; duration: 600; easing.type: Easing.OutBack }
        NumberAnimation { id: fadeIn; target: panel; property: "opacity"; to: 1; duration: 400 }

        ScrollView {
            id: scroller
            objectName: "usineScroller"
            anchors.fill: parent
            anchors.margins: 20
            anchors.bottomMargin: 90
            clip: true
            contentWidth: availableWidth

            GridLayout {
                id: fieldGrid
                width: scroller.availableWidth
                columns: 2
                columnSpacing: 16
                rowSpacing: 10

                FieldLabel { text: qsTr("Compte:") }
                FieldButton {
                    id: accountField; objectName: "accountButton"; ringIndex: 0; current: page.currentItem
                    text: page.value("accountValue")
                    onClicked: { page.currentItem = 0; page.activateItem(0) }
                }
                FieldLabel { text: qsTr("Numéro de série:") }
                FieldButton {
                    id: serialField; objectName: "serialButton"; ringIndex: 1; current: page.currentItem
                    text: page.value("serialValue")
                    onClicked: { page.currentItem = 1; page.activateItem(1) }
                }
                FieldLabel { text: qsTr("Télécommande:") }
                FieldButton {
                    id: synchField; objectName: "synchButton"; ringIndex: 2; current: page.currentItem
                    text: page.value("synchValue")
                    onClicked: { page.currentItem = 2; page.activateItem(2) }
                }
                FieldLabel {
                    text: qsTr("Serveur:")
                    visible: page.usineBackend ? page.usineBackend.serveurVisible : true
                }
                FieldButton {
                    id: serveurField; objectName: "serveurButton"; ringIndex: 3; current: page.currentItem
                    visible: page.usineBackend ? page.usineBackend.serveurVisible : true
                    text: page.value("serveurValue")
                    onClicked: { page.currentItem = 3; page.activateItem(3) }
                }
                FieldLabel {
                    text: qsTr("Websocket:")
                    visible: page.usineBackend ? page.usineBackend.webSocketVisible : true
                }
                FieldButton {
                    id: webSocketField; objectName: "webSocketButton"; ringIndex: 4; current: page.currentItem
                    visible: page.usineBackend ? page.usineBackend.webSocketVisible : true
                    text: page.value("webSocketValue")
                    onClicked: { page.currentItem = 4; page.activateItem(4) }
                }

                FieldLabel { text: qsTr("Marque:") }
                InfoValue { text: page.value("marqueValue") }
                FieldLabel { text: qsTr("Modèle:") }
                InfoValue { text: page.value("modeleValue") }
                FieldLabel { text: qsTr("Version:") }
                InfoValue { text: page.value("versionValue") }
                FieldLabel { text: qsTr("Chemin:") }
                InfoValue { text: page.value("cheminValue") }
                FieldLabel { text: qsTr("Code:") }
                InfoValue { text: page.value("codeValue") }
                FieldLabel { text: qsTr("Système:") }
                InfoValue { text: page.value("systemValue") }
                FieldLabel { text: qsTr("Produit:") }
                InfoValue { text: page.value("produitValue") }
                FieldLabel { text: qsTr("Version produit:") }
                InfoValue { text: page.value("versionProduitValue") }
                FieldLabel { text: qsTr("Kernel:") }
                InfoValue { text: page.value("kernelValue") }

                // Always hidden; still reachable with the arrow keys.
                FieldLabel { text: qsTr("Caméra:"); visible: false }
                FieldButton {
                    objectName: "cameraButton"; ringIndex: 5; current: page.currentItem
                    visible: false
                    text: page.value("ipCameraValue")
                }

                Rectangle {
                    id: resetButton
                    objectName: "resetButton"
                    Layout.columnSpan: 2
                    Layout.alignment: Qt.AlignHCenter
                    width: 260
                    height: 50
                    Layout.preferredWidth: 260
                    Layout.preferredHeight: 50
                    radius: 8
                    color: "#C0392B"
                    border.width: page.currentItem === 6 ? 4 : 2
                    border.color: page.currentItem === 6 ? "#00FF00" : "#FF7F7F"
                    SequentialAnimation on border.width {
                        running: page.currentItem !== 6
                        loops: Animation.Infinite
                        NumberAnimation { from: 1; to: 4; duration: 700 }
                        NumberAnimation { from: 4; to: 1; duration: 700 }
                    }
                    Text {
                        anchors.centerIn: parent
                        text: page.usineBackend ? page.usineBackend.resetButtonText : "RESET"
                        color: "white"
                        font.pixelSize: 20
                        font.bold: true
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: { page.currentItem = 6; page.activateItem(6) }
                    }
                }

                FieldLabel { text: qsTr("Langue:") }
                ComboBox {
                    id: languageCombo
                    objectName: "languageCombo"
                    Layout.fillWidth: true
                    model: page.languages
                    textRole: "name"
                    currentIndex: 0
                    onActivated: (index) => page.chooseLanguage(index)
                    background: Rectangle {
                        color: "#34495E"
                        radius: 6
                        border.width: page.currentItem === 7 ? 3 : 1
                        border.color: page.currentItem === 7 ? "#00FF00" : "#7F8C8D"
                    }
                    contentItem: Row {
                        spacing: 10
                        leftPadding: 8
                        Image {
                            source: page.languages[languageCombo.currentIndex].flag
                            height: 28
                            width: 42
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            text: page.languages[languageCombo.currentIndex].name
                            color: "white"
                            font.pixelSize: 18
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    delegate: ItemDelegate {
                        required property var modelData
                        required property int index
                        width: languageCombo.width
                        highlighted: languageCombo.highlightedIndex === index
                        // The pointer resting over the list (a box's mouse is left where it
                        // was) must not move the remote control's highlight.
                        hoverEnabled: false
                        contentItem: Row {
                            spacing: 10
                            Image { source: modelData.flag; height: 28; width: 42 }
                            Text { text: modelData.name; font.pixelSize: 18; anchors.verticalCenter: parent.verticalCenter }
                        }
                    }
                    // The page keeps the keys while the list is open: it
                    // walks the list itself.
                    popup.onOpened: page.forceActiveFocus()
                    popup.onClosed: page.forceActiveFocus()
                }
            }
        }

        Row {
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 60
            Rectangle {
                width: 72; height: 72; radius: 10; color: "transparent"
                border.width: page.currentItem === 8 ? 3 : 0
                border.color: "#00FF00"
                Image {
                    objectName: "cancelButton"
                    anchors.centerIn: parent
                    source: "qrc:/img/annuler.png"
                    width: 64; height: 64
                    MouseArea {
                        anchors.fill: parent
                        onClicked: page.usineBackend.onCancelButtonClicked()
                    }
                }
            }
            Rectangle {
                width: 72; height: 72; radius: 10; color: "transparent"
                border.width: page.currentItem === 9 ? 3 : 0
                border.color: "#00FF00"
                Image {
                    objectName: "validateButton"
                    anchors.centerIn: parent
                    source: "qrc:/img/valider.png"
                    width: 64; height: 64
                    MouseArea {
                        anchors.fill: parent
                        onClicked: page.usineBackend.saveConfiguration()
                    }
                }
            }
        }
    }

    VirtualKeyboardDialog {
        id: passwordKeyboard
        objectName: "passwordKeyboard"
        dialogTitle: qsTr("Entrer le mot de passe")
        keyboardMode: VirtualKeyboardDialog.Password
        useQwertyLayout: false
        onAccepted: (text) => page.passwordTyped(text)
        onRejected: page.pendingField = null
        onClosed: if (!valueKeyboard.opened) page.forceActiveFocus()
    }

    VirtualKeyboardDialog {
        id: valueKeyboard
        objectName: "valueKeyboard"
        property string pendingUpdate: ""
        property string pendingProperty: ""
        onAccepted: (text) => {
            // Validated as it was shown: the value stays as stored (an
            // absent one is not turned into an empty one).
            const unchanged = pendingProperty !== "" && text === page.value(pendingProperty)
            if (pendingUpdate !== "" && !unchanged)
                page.usineBackend[pendingUpdate](text)
            pendingUpdate = ""
            pendingProperty = ""
        }
        onClosed: page.forceActiveFocus()
    }

    Dialog {
        id: messageDialog
        objectName: "messageDialog"
        property alias text: messageLabel.text
        title: qsTr("Information")
        anchors.centerIn: parent
        modal: true
        standardButtons: Dialog.Ok
        Label { id: messageLabel; wrapMode: Text.Wrap }
    }
}
