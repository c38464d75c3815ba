import QtQuick
import QtQuick.Controls

// "Voulez-vous quitter?" with Oui and Non, for a remote control as much as
// for a touch screen: Left and Right choose, Return, Enter and Space answer,
// Back and Escape say no. Oui is chosen when it opens.
Popup {
    id: root

    signal confirmed()

    // 0 Oui, 1 Non.
    property int choice: 0

    // A barcode scanner types a whole code and its Return within a few
    // milliseconds: a code holding the quit key would open the question and
    // answer it at once. An answer that follows another key that fast is
    // taken for a scanner's, and means no.
    readonly property int humanGapMs: 250
    property real lastKeyAt: 0
    // Gives the gap between the last two key presses by the window
    // system's time stamps (`keyGapMs()`): a loaded box may read a
    // scanner's keys long after they came. Without it, the time they are
    // read here is used.
    property var keyClock: null

    modal: true
    dim: true
    closePolicy: Popup.NoAutoClose
    readonly property Item host: parent ? parent : null
    readonly property real u: host ? Math.max(0.5, Math.min(host.width / 1920, host.height / 1080)) : 1
    width: 700 * u
    height: 320 * u
    x: host ? (host.width - width) / 2 : 0
    y: host ? (host.height - height) / 2 : 0

    function answer(yes) {
        close()
        if (yes)
            confirmed()
    }

    onAboutToShow: {
        choice = 0
        lastKeyAt = Date.now()
    }
    onOpened: keys.forceActiveFocus()

    background: Rectangle {
        color: "#1b0016"
        border.color: "#31bad0"
        border.width: 2
        radius: 15
    }

    contentItem: Item {
        id: keys
        focus: true
        Keys.onPressed: (event) => {
            const now = Date.now()
            const stamped = root.keyClock ? root.keyClock.keyGapMs() : -1
            const typedFast = stamped >= 0 ? stamped < root.humanGapMs
                                           : now - root.lastKeyAt < root.humanGapMs
            root.lastKeyAt = now
            switch (event.key) {
            case Qt.Key_Left: case Qt.Key_Right: case Qt.Key_Up: case Qt.Key_Down:
            case Qt.Key_A: case Qt.Key_D: case Qt.Key_W: case Qt.Key_S:
                root.choice = 1 - root.choice
                break
            case Qt.Key_Return: case Qt.Key_Enter: case Qt.Key_Space: case Qt.Key_Select:
                root.answer(root.choice === 0 && !typedFast)
                break
            case Qt.Key_Back: case Qt.Key_Escape:
                root.answer(false)
                break
            default:
                break
            }
            // Nothing typed here reaches the page behind.
            event.accepted = true
        }

        Text {
            objectName: "quitQuestion"
            anchors.top: parent.top
            anchors.topMargin: 30 * root.u
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Voulez-vous quitter?")
            color: "white"
            font.pixelSize: 40 * root.u
        }

        Row {
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 30 * root.u
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 60 * root.u
            Repeater {
                model: [qsTr("Oui"), qsTr("Non")]
                delegate: Rectangle {
                    required property int index
                    required property string modelData
                    objectName: index === 0 ? "quitYes" : "quitNo"
                    width: 220 * root.u
                    height: 90 * root.u
                    radius: 10 * root.u
                    color: root.choice === index ? (index === 0 ? "#E74C3C" : "#27AE60") : "#AA555555"
                    border.color: root.choice === index ? "#00FF00" : "#7F8C8D"
                    border.width: root.choice === index ? 4 : 1
                    Text {
                        anchors.centerIn: parent
                        text: parent.modelData
                        color: "white"
                        font.pixelSize: 36 * root.u
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: root.answer(parent.index === 0)
                    }
                }
            }
        }
    }
}
