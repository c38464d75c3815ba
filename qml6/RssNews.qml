import QtQuick
import QtQuick.Layouts
import QtQml.XmlListModel

// The news page of a "WIDGETRSS" slide: reads the feed that the engine keeps
// in its cache and shows its items one after the other. Only local files
// are read: the feed file and its pictures never come from the network
// here, and the feed's texts are shown as plain text.
Item {
    id: news
    objectName: "rssNews"

    property string playSourceRss: ""
    property int playDelayRss: 0
    property bool playOrientationHorizontal: false
    property bool runningTime: false
    property int imageBackgroundOpacity: 1

    readonly property string localSource: isLocal(playSourceRss) ? playSourceRss : ""
    property int current: 0
    // Seconds per item: the slide's feed delay, else 8.
    readonly property int itemDelayMs: (playDelayRss > 0 ? playDelayRss : 8) * 1000
    readonly property alias itemCount: items.count
    readonly property string channelLogo: channelRows.count > 0 && channelRows.itemAt(0) ? channelRows.itemAt(0).url : ""

    function isLocal(url) {
        const text = String(url)
        return text.startsWith("file:") && !text.endsWith("/")
    }

    function reload() {
        current = 0
        if (localSource === "")
            return
        // The cache file keeps its name when a refresh rewrites it.
        items.reload()
        channel.reload()
    }

    onRunningTimeChanged: if (runningTime) reload()
    onLocalSourceChanged: current = 0

    XmlListModel {
        id: items
        source: news.localSource
        query: "/rss/channel/item"
        XmlListModelRole { name: "title"; elementName: "title" }
        XmlListModelRole { name: "description"; elementName: "description" }
        XmlListModelRole { name: "picture"; elementName: "enclosure"; attributeName: "url" }
        XmlListModelRole { name: "pubDate"; elementName: "pubDate" }
        onCountChanged: if (news.current >= count) news.current = 0
    }

    XmlListModel {
        id: channel
        source: news.localSource
        query: "/rss/channel"
        XmlListModelRole { name: "logo"; elementName: "image/url" }
    }

    Timer {
        interval: news.itemDelayMs
        repeat: true
        running: news.runningTime && items.count > 1
        onTriggered: news.current = (news.current + 1) % items.count
    }

    Rectangle {
        anchors.fill: parent
        color: "#101018"
        opacity: news.imageBackgroundOpacity
    }

    Image {
        id: logoImage
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: parent.height * 0.02
        width: parent.width * 0.15
        height: parent.height * 0.12
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        cache: false
        sourceSize.width: 512
        sourceSize.height: 512
        source: news.isLocal(news.channelLogo) ? news.channelLogo : ""
        visible: status === Image.Ready
    }
    Repeater {
        id: channelRows
        model: channel
        delegate: Item {
            required property string logo
            readonly property string url: logo
        }
    }

    Repeater {
        id: pages
        model: items
        delegate: GridLayout {
            required property int index
            required property string title
            required property string description
            required property string picture
            x: news.width * 0.04
            y: news.height * 0.05
            width: news.width * 0.92
            height: news.height * 0.9
            visible: index === news.current
            columns: news.playOrientationHorizontal ? 2 : 1
            columnSpacing: news.width * 0.03
            rowSpacing: news.height * 0.02

            Image {
                id: picture
                objectName: "newsPicture"
                Layout.fillWidth: !news.playOrientationHorizontal
                Layout.preferredWidth: news.playOrientationHorizontal ? parent.width * 0.4 : parent.width
                Layout.preferredHeight: news.playOrientationHorizontal ? parent.height : parent.height * 0.45
                Layout.rowSpan: news.playOrientationHorizontal ? 2 : 1
                visible: status === Image.Ready
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                cache: false
                sourceSize.width: 1280
                sourceSize.height: 1280
                source: news.isLocal(parent.picture) ? parent.picture : ""
            }
            Text {
                objectName: "newsTitle"
                Layout.fillWidth: true
                Layout.preferredHeight: parent.height * 0.2
                text: parent.title
                textFormat: Text.PlainText
                color: "white"
                font.bold: true
                font.pixelSize: Math.max(12, news.height * 0.07)
                fontSizeMode: Text.Fit
                minimumPixelSize: 10
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 2
            }
            Text {
                objectName: "newsDescription"
                Layout.fillWidth: true
                Layout.fillHeight: true
                text: parent.description
                textFormat: Text.PlainText
                color: "#e0e0e0"
                font.pixelSize: Math.max(10, news.height * 0.045)
                fontSizeMode: Text.Fit
                minimumPixelSize: 8
                wrapMode: Text.Wrap
                elide: Text.ElideRight
            }
        }
    }
}
