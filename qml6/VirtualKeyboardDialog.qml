import QtQuick
import QtQuick.Controls

// On-screen keyboard of the settings pages: the box has a touch screen or a
// remote control that sends arrow keys, rarely a keyboard. Modal; it never
// closes on an outside tap. A Popup rather than a Dialog: the accepted signal
// carries the text, which a Dialog's own accepted() would not allow.
Popup {
    id: root

    enum KeyboardMode { Alphanumeric, Numeric, Password }

    property string dialogTitle: qsTr("Saisie")
    property string inputText: ""
    property int keyboardMode: VirtualKeyboardDialog.Alphanumeric
    property bool passwordVisible: false
    property bool shiftEnabled: false
    property bool specialCharsMode: false
    property bool useQwertyLayout: false
    property int currentKeyIndex: 0

    signal accepted(string text)
    signal rejected()

    readonly property bool numeric: keyboardMode === VirtualKeyboardDialog.Numeric
    readonly property bool password: keyboardMode === VirtualKeyboardDialog.Password
    readonly property int columns: numeric ? 3 : 10
    readonly property int keyCount: numeric ? 12 : 40

    readonly property var azertyRows: ["1234567890", "azertyuiop", "qsdfghjklm", "wxcvbn.@_"]
    readonly property var qwertyRows: ["1234567890", "qwertyuiop", "asdfghjklm", "zxcvbn.@_"]
    readonly property var symbolKeys: ["!", "\"", "#", "$", "%", "&", "'", "(", ")", "*",
                                       "+", ",", "-", ".", "/", ":", ";", "<", "=", ">",
                                       "?", "@", "[", "\\", "]", "^", "_", "`", "{", "|",
                                       "}", "~", "€", "£", "¥", "§", "°", "±", "×", "←"]
    readonly property var numericKeys: ["1", "2", "3", "4", "5", "6", "7", "8", "9", ".", "0", "←"]

    // Caption of the key at `index` in the layout shown now.
    function keyCaption(index) {
        if (numeric)
            return numericKeys[index]
        if (specialCharsMode)
            return symbolKeys[index]
        if (index === 39)
            return "←"
        const rows = useQwertyLayout ? qwertyRows : azertyRows
        const c = rows[Math.floor(index / 10)].charAt(index % 10)
        return shiftEnabled ? c.toUpperCase() : c
    }

    function applyKey(caption) {
        if (caption === "←") {
            if (inputText.length > 0)
                inputText = inputText.substring(0, inputText.length - 1)
        } else {
            inputText = inputText + caption
        }
    }

    function validate() {
        const text = inputText
        close()
        accepted(text)
    }

    function cancel() {
        close()
        rejected()
    }

    function activate(index) {
        if (index === 998)
            specialCharsMode = !specialCharsMode
        else if (index === 999)
            shiftEnabled = !shiftEnabled
        else if (index === 1000)
            cancel()
        else if (index === 1001)
            validate()
        else if (index >= 0 && index < keyCount)
            applyKey(keyCaption(index))
    }

    // The arrow-key moves between keys and control buttons.
    function move(key) {
        const i = currentKeyIndex
        const lastRowStart = Math.floor((keyCount - 1) / columns) * columns
        const lower = numeric ? 1000 : (specialCharsMode ? 998 : 999)
        const isControl = i >= 998
        let next = i
        if (key === Qt.Key_Up) {
            if (isControl)
                next = lastRowStart
            else if (i >= columns)
                next = i - columns
        } else if (key === Qt.Key_Down) {
            if (!isControl)
                next = i < lastRowStart ? (i + columns < keyCount ? i + columns : lower) : lower
        } else if (key === Qt.Key_Left) {
            if (i === 1001)
                next = 1000
            else if (i === 1000)
                next = specialCharsMode ? 998 : (numeric ? keyCount - 1 : 999)
            else if (i === 999)
                next = 998
            else if (i === 998)
                next = keyCount - 1
            else if (i % columns !== 0)
                next = i - 1
        } else if (key === Qt.Key_Right) {
            if (i === 998)
                next = specialCharsMode ? 1000 : 999
            else if (i === 999)
                next = 1000
            else if (i === 1000)
                next = 1001
            else if (!isControl && i % columns !== columns - 1 && i !== keyCount - 1)
                next = i + 1
        }
        currentKeyIndex = next
    }

    // Sizes follow the smaller side of the parent, in device-independent pixels.
    readonly property Item host: parent ? parent : null
    readonly property bool isPortrait: host ? host.height > host.width : false
    property real scaleFactor: 1
    property real targetWidth: 700
    property real targetHeight: 380

    function scaleFor(side) {
        if (side < 320) return 0.65
        if (side < 360) return 0.75
        if (side < 400) return 0.85
        if (side < 480) return 0.95
        if (side < 600) return 1.5
        if (side < 800) return 1.8
        return 2
    }

    function recompute() {
        if (!host)
            return
        const ratio = Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
        scaleFactor = scaleFor(Math.min(host.width, host.height) / ratio)
        const baseW = isPortrait ? 360 : 700
        const baseH = isPortrait ? 580 : 380
        targetWidth = Math.min(host.width * 0.95, baseW * scaleFactor)
        targetHeight = Math.min(host.height * 0.9, baseH * scaleFactor)
        console.log("VirtualKeyboardDialog: scale", scaleFactor, "size", targetWidth, "x", targetHeight)
    }

    function scaled(value) { return Math.round(value * scaleFactor) }

    Timer {
        id: resizeTimer
        interval: 500
        onTriggered: root.recompute()
    }
    Connections {
        target: root.host
        function onWidthChanged() { resizeTimer.restart() }
        function onHeightChanged() { resizeTimer.restart() }
    }
    Component.onCompleted: recompute()

    modal: true
    dim: true
    closePolicy: Popup.NoAutoClose
    width: targetWidth
    height: targetHeight
    x: host ? (host.width - width) / 2 : 0
    y: host ? (host.height - height) / 2 : 0
    padding: scaled(12)

    onAboutToShow: {
        // The size is taken again at each opening: the page may have got its
        // own after this dialog was built, and less than half a second ago
        // (or before its changes were heard), which left it drawn at 0 x 0.
        resizeTimer.stop()
        recompute()
        passwordVisible = false
        shiftEnabled = false
        specialCharsMode = false
        currentKeyIndex = 0
    }
    onOpened: keyArea.forceActiveFocus()

    background: Rectangle {
        color: "#1b0016"
        border.color: "#31bad0"
        border.width: 2
        radius: 15
    }

    contentItem: Item {
        id: keyArea
        objectName: "keyboardKeys"
        focus: true

        Keys.onPressed: (event) => {
            switch (event.key) {
            case Qt.Key_Up:
            case Qt.Key_Down:
            case Qt.Key_Left:
            case Qt.Key_Right:
                root.move(event.key)
                break
            case Qt.Key_Return:
            case Qt.Key_Enter:
            case Qt.Key_Select:
                root.activate(root.currentKeyIndex)
                break
            case Qt.Key_Back:
            case Qt.Key_Escape:
                root.cancel()
                break
            default:
                return
            }
            event.accepted = true
        }

        Column {
            anchors.fill: parent
            spacing: root.scaled(8)

            Text {
                id: title
                width: parent.width
                text: root.dialogTitle
                color: "white"
                font.pixelSize: root.scaled(16)
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
            }

            Row {
                width: parent.width
                height: root.scaled(45)
                spacing: root.scaled(8)

                Rectangle {
                    width: parent.width - (root.password ? eye.width + parent.spacing : 0)
                    height: parent.height
                    color: "white"
                    radius: 4
                    TextField {
                        id: field
                        objectName: "keyboardField"
                        anchors.fill: parent
                        readOnly: true
                        activeFocusOnPress: false
                        text: root.inputText
                        echoMode: root.password && !root.passwordVisible ? TextInput.Password : TextInput.Normal
                        font.pixelSize: root.scaled(20)
                        color: "black"
                        background: null
                    }
                }

                Image {
                    id: eye
                    objectName: "keyboardEye"
                    visible: root.password
                    width: root.scaled(32)
                    height: root.scaled(32)
                    anchors.verticalCenter: parent.verticalCenter
                    source: root.passwordVisible ? "qrc:/images/PasswordON.png" : "qrc:/images/PasswordOFF.png"
                    MouseArea {
                        anchors.fill: parent
                        onClicked: root.passwordVisible = !root.passwordVisible
                    }
                }
            }

            Grid {
                id: grid
                objectName: "keyboardGrid"
                width: parent.width
                height: parent.height - title.height - root.scaled(45) - root.scaled(40) - 3 * parent.spacing
                columns: root.columns
                spacing: root.scaled(3)

                Repeater {
                    model: root.keyCount
                    delegate: Rectangle {
                        required property int index
                        readonly property bool selected: root.currentKeyIndex === index
                        readonly property string caption: root.keyCaption(index)
                        objectName: "key" + index
                        width: (grid.width - (root.columns - 1) * grid.spacing) / root.columns
                        height: (grid.height - (Math.ceil(root.keyCount / root.columns) - 1) * grid.spacing)
                                / Math.ceil(root.keyCount / root.columns)
                        radius: 4
                        color: selected ? "#31bad0" : "#34495E"
                        border.color: selected ? "#2980B9" : "#7F8C8D"
                        border.width: selected ? 3 : 1
                        Text {
                            anchors.centerIn: parent
                            text: parent.caption
                            color: "white"
                            font.bold: parent.selected
                            font.pixelSize: root.scaled(root.numeric ? 24 : 15)
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: {
                                root.currentKeyIndex = parent.index
                                root.applyKey(parent.caption)
                            }
                        }
                    }
                }
            }

            Row {
                height: root.scaled(40)
                spacing: root.scaled(8)
                anchors.horizontalCenter: parent.horizontalCenter

                Repeater {
                    model: [
                        { index: 998, name: "keySymbols", caption: root.specialCharsMode ? "ABC" : "#+=?", icon: "",
                          shown: !root.numeric, active: root.specialCharsMode, selectedColor: "#E67E22" },
                        { index: 999, name: "keyShift", caption: "⇧", icon: "",
                          shown: !root.numeric && !root.specialCharsMode, active: root.shiftEnabled, selectedColor: "#E67E22" },
                        { index: 1000, name: "keyCancel", caption: "", icon: "qrc:/img/annuler.png",
                          shown: true, active: false, selectedColor: "#E74C3C" },
                        { index: 1001, name: "keyValidate", caption: "", icon: "qrc:/img/valider.png",
                          shown: true, active: false, selectedColor: "#27AE60" }
                    ]
                    delegate: Rectangle {
                        required property var modelData
                        readonly property bool selected: root.currentKeyIndex === modelData.index
                        objectName: modelData.name
                        visible: modelData.shown
                        // Four buttons fit the dialog's width on a narrow
                        // (portrait) screen too.
                        width: Math.min(root.scaled(90), (keyArea.width - 3 * root.scaled(8)) / 4)
                        height: root.scaled(40)
                        radius: 6
                        color: selected ? modelData.selectedColor : (modelData.active ? "#E67E22" : "#AA555555")
                        border.color: selected ? "#2980B9" : "#7F8C8D"
                        border.width: selected ? 3 : 1
                        Text {
                            anchors.centerIn: parent
                            visible: text !== ""
                            text: parent.modelData.caption
                            color: "white"
                            font.pixelSize: root.scaled(20)
                        }
                        Image {
                            anchors.centerIn: parent
                            visible: parent.modelData.icon !== ""
                            source: parent.modelData.icon
                            height: parent.height * 0.8
                            fillMode: Image.PreserveAspectFit
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: {
                                root.currentKeyIndex = parent.modelData.index
                                root.activate(parent.modelData.index)
                            }
                        }
                    }
                }
            }
        }
    }
}
