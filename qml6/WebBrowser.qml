import QtQuick

// Small browser opened from the touch site: a navigation bar over a web view.
// PDF links open in an online document viewer, the web view cannot show them.
Item {
    id: browser

    visible: false

    property string initialUrl: ""
    // Counts the presses on the close button.
    property int close: 0
    // Online document viewer; "/gview" in embedded mode.
    property string documentViewer: "https://docs.orvel.invalid/gview"

    property string statusText: ""
    property bool pdfLoading: false
    property double lastPdfCheck: 0
    property double pdfGuardUntil: 0

    readonly property var page: pageLoader.item

    function isViewer(address) { return String(address).indexOf(documentViewer) === 0 }

    // Leaves a PDF load that did not succeed: the page comes back, so a
    // failed document never leaves the browser blank for its next uses.
    function endPdfLoading() {
        pdfLoading = false
        pdfFailTimer.stop()
        pageLoader.visible = true
        statusText = ""
    }

    onInitialUrlChanged: {
        endPdfLoading()
        if (initialUrl === "")
            return
        pageLoader.active = true
        if (page)
            page.url = initialUrl
    }

    // Records, on each click, the last link to a PDF file.
    readonly property string pdfWatchScript:
        "(function(){if(window.__pdfWatch)return;window.__pdfWatch=true;"
        + "document.addEventListener('click',function(e){var a=e.target&&e.target.closest?e.target.closest('a'):null;"
        + "if(a&&a.href&&/\\.pdf$/i.test(a.href.split(/[?#]/)[0]))window.lastClickedPdf=a.href;},true);})();"

    function checkPdf() {
        const now = Date.now()
        if (!page || pdfLoading || now - lastPdfCheck < 1000 || now < pdfGuardUntil)
            return
        lastPdfCheck = now
        page.runJavaScript("window.lastClickedPdf || ''", function (pdf) {
            if (!pdf || browser.pdfLoading)
                return
            browser.pdfGuardUntil = Date.now() + 3000
            browser.pdfLoading = true
            page.runJavaScript("window.lastClickedPdf = ''", function () {})
            pageLoader.visible = false
            browser.statusText = "Loading PDF in progress..."
            pdfTimer.address = browser.documentViewer + "?embedded=true&url=" + encodeURIComponent(String(pdf))
            pdfTimer.restart()
            pdfFailTimer.restart()
        })
    }

    Timer {
        id: pdfTimer
        property string address: ""
        interval: 100
        onTriggered: if (browser.page) browser.page.url = address
    }

    Rectangle {
        id: bar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 50
        color: "#333333"

        component BarButton: Rectangle {
            id: button
            property string label: ""
            property bool usable: true
            signal clicked()
            width: 50
            height: 40
            radius: 6
            color: mouse.pressed ? "#555555" : "#444444"
            opacity: usable ? 1 : 0.4
            Text {
                anchors.centerIn: parent
                text: button.label
                color: "white"
                font.pixelSize: 22
            }
            MouseArea {
                id: mouse
                anchors.fill: parent
                enabled: button.usable
                onClicked: button.clicked()
            }
        }

        Row {
            anchors.left: parent.left
            anchors.leftMargin: 5
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5
            BarButton {
                label: "◀"
                usable: browser.page !== null && browser.page.canGoBack
                onClicked: browser.page.goBack()
            }
            BarButton {
                label: "▶"
                usable: browser.page !== null && browser.page.canGoForward
                onClicked: browser.page.goForward()
            }
        }

        Text {
            anchors.centerIn: parent
            width: parent.width - 240
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            color: "white"
            font.pixelSize: 16
            text: browser.statusText !== "" ? browser.statusText
                                            : (browser.page ? browser.page.title : "")
        }

        BarButton {
            anchors.right: parent.right
            anchors.rightMargin: 5
            anchors.verticalCenter: parent.verticalCenter
            label: "✕"
            onClicked: browser.close++
        }
    }

    Loader {
        id: pageLoader
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        active: false
        source: "PageWebView.qml"
        onLoaded: if (browser.initialUrl !== "") item.url = browser.initialUrl
    }

    Connections {
        target: pageLoader.item
        ignoreUnknownSignals: true
        function onPageLoaded(address) {
            if (browser.isViewer(address)) {
                browser.endPdfLoading()
            } else {
                browser.page.runJavaScript(browser.pdfWatchScript, function () {})
            }
        }
        function onLoadProgressChanged() { browser.checkPdf() }
        function onPageFailed(address, message) {
            if (browser.pdfLoading && browser.isViewer(address))
                browser.endPdfLoading()
        }
    }

    // A document viewer that never answers ends the PDF load too.
    Timer {
        id: pdfFailTimer
        interval: 30000
        onTriggered: browser.endPdfLoading()
    }

    Rectangle {
        anchors { left: parent.left; bottom: parent.bottom }
        height: 3
        color: "#3c9a5f"
        width: browser.page ? parent.width * browser.page.loadProgress / 100 : 0
        visible: browser.page !== null && browser.page.loading
    }
}
