import QtQuick

// Scrolling text: each new text runs from the right edge until it has left
// by the left edge, over and over.
Rectangle {
    id: banner

    property string textDefilement: "BIENVENUE CHEZ ORVEL"
    property string textColor: "#FFFFFF"
    property string textBackgroundColor: "#000000"

    color: textBackgroundColor
    clip: true

    onTextDefilementChanged: run.restart()

    Text {
        id: label
        anchors.verticalCenter: parent.verticalCenter
        x: banner.width
        text: banner.textDefilement
        color: banner.textColor
        font.family: "Arial"
        font.bold: true
        style: Text.Sunken
        font.pixelSize: Math.max(1, banner.width > 2 * banner.height ? banner.height / 2 : banner.height / 4)
        // The run takes the text's width when it starts: a new text may be
        // measured only after the run restarted for it, and would then run
        // at the pace (and to the end) of the text before it.
        onWidthChanged: if (run.running) run.restart()
    }

    NumberAnimation {
        id: run
        target: label
        property: "x"
        from: banner.width
        to: -label.width
        duration: 25000
        loops: Animation.Infinite
        // Only while it can be seen: a hidden banner would keep the window
        // redrawing for nothing.
        running: banner.visible && banner.opacity > 0
    }
}
