// The local JSON WebSocket of the box's web pages, against a python page
// (python3-websockets) that speaks the protocol from its own code.

#include "classwebsockethardwareserver.h"

#include "buildconfig.h"

#include "globalsettings.h"
#include "messagelog.h"
#include "pythonserver.h"
#include "testsupport.h"
#include "wspage.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtTest>

#include <cstdio>

using TestSupport::MessageLog;

namespace {

// Every test serves on its own port: a test's server may still be closing.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString url(quint16 port)
{
    return QStringLiteral("ws://127.0.0.1:%1").arg(port);
}

QJsonObject parse(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A box store in the plain form every store reader accepts.
void writeBoxStore(const TestSupport::DataRoot &root, const QByteArray &lines)
{
    QDir().mkpath(root.file(QStringLiteral("DATA")));
    QVERIFY(TestSupport::writeFile(root.file(QStringLiteral("DATA/BOX.tarvo")), lines + "EMPREINTE="));
}

} // namespace

class tst_WebSocketHardware : public QObject
{
    Q_OBJECT

private slots:
    void greeting_data();
    void greeting();
    void requests();
    void volumeBroadcast();
    void oversizedMessageClosesOnlyThatClient();
    void clientCap();
    void unreadRepliesBounded();
    void pingFloodUnreadBounded();
    void origins_data();
    void origins();
    void badMessageFloodLogsLittle();
    void silentHandshakeTimesOut();
    void portInUse();
};

void tst_WebSocketHardware::greeting_data()
{
    QTest::addColumn<QByteArray>("store");
    QTest::addColumn<QString>("expected");

    QTest::newRow("serial trimmed") << QByteArray("A=\"1\"\r\nNUMEROSERIE=\"  SN-0042 \"\r\n")
                                    << R"({"data":{"serial_numbers":["SN-0042"]},"type":"SCREENS_DETECTED"})";
    QTest::newRow("empty serial") << QByteArray("NUMEROSERIE=\"\"\r\n")
                                  << R"({"data":{"serial_numbers":[]},"type":"SCREENS_DETECTED"})";
    QTest::newRow("missing key") << QByteArray("A=\"1\"\r\n")
                                 << R"({"data":{"serial_numbers":["NULL"]},"type":"SCREENS_DETECTED"})";
    QTest::newRow("no store") << QByteArray()
                              << R"({"data":{"serial_numbers":["NULL"]},"type":"SCREENS_DETECTED"})";
}

// One greeting, compact, at once; the peer text names the page.
void tst_WebSocketHardware::greeting()
{
    QFETCH(QByteArray, store);
    QFETCH(QString, expected);
    TestSupport::DataRoot root;
    if (!store.isEmpty())
        writeBoxStore(root, store);

    const quint16 port = freePort();
    classWebSocketHardwareServer server(port);
    QSignalSpy connected(&server, &classWebSocketHardwareServer::clientConnected);
    WsPage page(url(port));
    QVERIFY(page.waitOpen());
    QVERIFY(page.waitReceived(1));
    QCOMPARE(page.received(), QStringList{expected});
    QCOMPARE(connected.count(), 1);
    QVERIFY(connected.at(0).at(0).toString().startsWith(QLatin1String("127.0.0.1:")));
}

// Every request of the protocol over one connection: an error reply per bad
// message with its reason (in order, so a success that answered would show
// up as a shifted reply), the signals of the good ones, and the connection
// stays open throughout.
void tst_WebSocketHardware::requests()
{
    TestSupport::DataRoot root;
    MessageLog log;
    const quint16 port = freePort();
    classWebSocketHardwareServer server(port);
    QSignalSpy set(&server, &classWebSocketHardwareServer::signalVolumeSet);
    QSignalSpy up(&server, &classWebSocketHardwareServer::signalVolumeUp);
    QSignalSpy down(&server, &classWebSocketHardwareServer::signalVolumeDown);
    QSignalSpy ticket(&server, &classWebSocketHardwareServer::signalPrintTicket);
    QSignalSpy image(&server, &classWebSocketHardwareServer::signalPrintImage);
    QSignalSpy open(&server, &classWebSocketHardwareServer::signalNavigatorOpen);
    QSignalSpy close(&server, &classWebSocketHardwareServer::signalNavigatorClose);
    QSignalSpy errors(&server, &classWebSocketHardwareServer::signalProtocolError);
    QSignalSpy received(&server, &classWebSocketHardwareServer::messageReceived);

    WsPage page(url(port));
    QVERIFY(page.waitOpen());
    QVERIFY(page.waitReceived(1)); // the greeting

    const QString deep = QStringLiteral("{\"type\":\"VOLUME\",\"data\":") + QString(2000, QLatin1Char('['))
                         + QString(2000, QLatin1Char(']')) + QLatin1Char('}');
    const QString device = QStringLiteral(
        R"("device":{"brand":"Denon","model":"AVR","ip":"10.0.0.9","port":8080})");

    struct Row
    {
        QString message;
        QString reason;      // the error reply; empty for a request that succeeds
        QSignalSpy *spy;     // the signal a good request emits
        QVariantList args;   // its arguments
        bool binary = false;
    };
    const QList<Row> rows{
        // Document and envelope.
        {"[1,2]", "Invalid JSON: no error occurred", nullptr, {}},
        {"{\"type\":", "Invalid JSON: ", nullptr, {}},
        {deep, "Invalid JSON: ", nullptr, {}},
        {R"({"type":"PRINT"})", "Missing 'type' or 'data' field", nullptr, {}},
        {R"({"data":{}})", "Missing 'type' or 'data' field", nullptr, {}},
        {R"({"type":"PRINT","data":"x"})", "'data' must be a JSON object", nullptr, {}},
        {R"({"type":"volume","data":{}})", "Unknown type: volume", nullptr, {}},
        {R"({"type":5,"data":{}})", "Unknown type: ", nullptr, {}},
        {"{\"type\":\"A\\r\\n\\\"ERROR\\\"\",\"data\":{}}", "Unknown type: A\r\n\"ERROR\"", nullptr, {}},
        {R"({"type":")" + QString(5000, QLatin1Char('t')) + R"(","data":{}})",
         "Unknown type: " + QString(100, QLatin1Char('t')) + "... (5000 caractères)", nullptr, {}},
        // VOLUME.
        {R"({"type":"VOLUME","data":{"action":"set","value":50}})", "", &set, {50, QVariantMap()}},
        {R"({"type":"VOLUME","data":{"action":"set","value":100}})", "", &set, {100, QVariantMap()}},
        {R"({"type":"VOLUME","data":{"action":"set","value":0,)" + device + "}}", "", &set,
         {0, QVariantMap{{"brand", "Denon"}, {"model", "AVR"}, {"ip", "10.0.0.9"}, {"port", 8080}}}},
        {R"({"type":"VOLUME","data":{"action":"set"}})", "VOLUME 'set' requires 'value'", nullptr, {}},
        {R"({"type":"VOLUME","data":{"action":"set","value":101}})", "VOLUME 'value' must be between 0 and 100", nullptr, {}},
        {R"({"type":"VOLUME","data":{"action":"set","value":-1}})", "VOLUME 'value' must be between 0 and 100", nullptr, {}},
        {R"({"type":"VOLUME","data":{"action":"set","value":50.5}})", "VOLUME 'value' must be between 0 and 100", nullptr, {}},
        {R"({"type":"VOLUME","data":{"action":"set","value":"50"}})", "VOLUME 'value' must be between 0 and 100", nullptr, {}},
        {R"({"type":"VOLUME","data":{"action":"set","value":4294967346}})", "VOLUME 'value' must be between 0 and 100", nullptr, {}},
        {R"({"type":"VOLUME","data":{"action":"up"}})", "", &up, {5, QVariantMap()}},
        {R"({"type":"VOLUME","data":{"action":"up","step":2.5}})", "", &up, {5, QVariantMap()}},
        {R"({"type":"VOLUME","data":{"action":"down","step":0}})", "", &down, {0, QVariantMap()}},
        {R"({"type":"VOLUME","data":{"action":"down","step":-3}})", "", &down, {-3, QVariantMap()}},
        {R"({"type":"VOLUME","data":{"action":"mute"}})", "VOLUME unknown action: mute", nullptr, {}},
        {R"({"type":"VOLUME","data":{"device":"Denon"}})", "VOLUME unknown action: ", nullptr, {}},
        // PRINT.
        {R"({"type":"PRINT","data":{"format":"ticket","content":{"line":"A"}}})", "", &ticket,
         {QVariantMap{{"line", "A"}}}},
        {R"({"type":"PRINT","data":{"format":"ticket","content":"A"}})", "PRINT 'ticket' requires object 'content'", nullptr, {}},
        {R"({"type":"PRINT","data":{"format":"image","content":"not base64!"}})", "", &image, {"not base64!"}},
        {R"({"type":"PRINT","data":{"format":"image","content":""}})", "PRINT 'image' requires base64 'content'", nullptr, {}},
        {R"({"type":"PRINT","data":{"format":"image","content":7}})", "PRINT 'image' requires base64 'content'", nullptr, {}},
        {R"({"type":"PRINT","data":{"format":"pdf"}})", "PRINT unknown format: pdf", nullptr, {}},
        // NAVIGATOR.
        {R"({"type":"NAVIGATOR","data":{"action":"open","url":"http://127.0.0.1/a"}})", "", &open, {"http://127.0.0.1/a"}},
        {R"({"type":"NAVIGATOR","data":{"action":"open"}})", "NAVIGATOR 'open' requires 'url'", nullptr, {}},
        {R"({"type":"NAVIGATOR","data":{"action":"close"}})", "", &close, {}},
        {R"({"type":"NAVIGATOR","data":{"action":"CLOSE"}})", "NAVIGATOR unknown action: CLOSE", nullptr, {}},
        // Binary frames are refused, the connection stays.
        {"\x01\x02\x03", "Binary frames not supported, JSON text expected", nullptr, {}, true},
        {R"({"type":"VOLUME","data":{"action":"down"}})", "", &down, {5, QVariantMap()}},
    };

    int replies = 1;
    int errorCount = 0;
    for (const Row &row : rows) {
        const QByteArray label = row.message.left(80).toUtf8();
        const int before = row.spy ? int(row.spy->count()) : 0;
        if (row.binary)
            page.sendBinary(row.message.toLatin1());
        else
            page.sendText(row.message);
        if (row.reason.isEmpty()) {
            QTRY_VERIFY2(row.spy->count() == before + 1, label.constData());
            QCOMPARE(row.spy->last(), row.args);
            continue;
        }
        ++replies;
        ++errorCount;
        QVERIFY2(page.waitReceived(replies), label.constData());
        const QJsonObject reply = parse(page.received().at(replies - 1));
        QCOMPARE(reply.value("type").toString(), QStringLiteral("ERROR"));
        const QString reason = reply.value("data").toObject().value("reason").toString();
        if (row.reason.endsWith(QLatin1String(": ")))
            QVERIFY2(reason.startsWith(row.reason), qPrintable(reason));
        else
            QCOMPARE(reason, row.reason);
        QCOMPARE(errors.count(), errorCount);
        QCOMPARE(errors.last().at(1).toString(), reason);
    }
    QCOMPARE(page.received().size(), replies);
    QVERIFY(page.closed().isEmpty());
    // Text messages are announced, binary ones not.
    QCOMPARE(received.count(), rows.size() - 1);
    // This page's many requests were logged a few a second; another page's
    // binary frame is logged as it comes.
    const QString binaryLine = QStringLiteral("[WSHardware] Trame binaire ignorée (3 octets)");
    const int binaryLogged = log.count(binaryLine);
    WsPage other(url(port));
    QVERIFY(other.waitOpen());
    other.sendBinary("\x01\x02\x03");
    QTRY_COMPARE(log.count(binaryLine), binaryLogged + 1);
}

// Volume changes go to every page; a page that left is forgotten.
void tst_WebSocketHardware::volumeBroadcast()
{
    TestSupport::DataRoot root;
    MessageLog log;
    const quint16 port = freePort();
    classWebSocketHardwareServer server(port);
    QSignalSpy gone(&server, &classWebSocketHardwareServer::clientDisconnected);
    WsPage first(url(port));
    WsPage second(url(port));
    QVERIFY(first.waitOpen() && second.waitOpen());
    QVERIFY(first.waitReceived(1) && second.waitReceived(1));

    server.notifyVolume(42);
    QVERIFY(first.waitReceived(2) && second.waitReceived(2));
    QCOMPARE(first.received().at(1), QStringLiteral(R"({"data":{"value":42},"type":"VOLUME"})"));
    QCOMPARE(second.received().at(1), first.received().at(1));
    QCOMPARE(log.count(QStringLiteral("[WSHardware] notifyVolume = 42 -> 2 client(s)")), 1);

    second.close();
    QTRY_COMPARE(gone.count(), 1);
    QVERIFY(gone.at(0).at(0).toString().startsWith(QLatin1String("127.0.0.1:")));
    server.notifyVolume(7);
    QVERIFY(first.waitReceived(3));
    QCOMPARE(log.count(QStringLiteral("[WSHardware] notifyVolume = 7 -> 1 client(s)")), 1);
}

// A message up to 1 MiB is handled; a bigger one closes that page alone.
void tst_WebSocketHardware::oversizedMessageClosesOnlyThatClient()
{
    TestSupport::DataRoot root;
    const quint16 port = freePort();
    classWebSocketHardwareServer server(port);
    QSignalSpy open(&server, &classWebSocketHardwareServer::signalNavigatorOpen);
    WsPage big(url(port));
    WsPage other(url(port));
    QVERIFY(big.waitOpen() && other.waitOpen());
    QVERIFY(big.waitReceived(1) && other.waitReceived(1));

    const QString head = QStringLiteral(R"({"type":"NAVIGATOR","data":{"action":"open","url":")");
    const QString tail = QStringLiteral("\"}}");
    const qint64 fill = classWebSocketHardwareServer::kMaxMessageBytes - head.size() - tail.size();
    big.sendText(head + QString(fill, QLatin1Char('a')) + tail);
    QTRY_COMPARE_WITH_TIMEOUT(open.count(), 1, 10000);
    QCOMPARE(open.at(0).at(0).toString().size(), fill);

    big.sendRepeated(QStringLiteral("x"), 2 * classWebSocketHardwareServer::kMaxMessageBytes);
    QVERIFY(big.waitClosed(10000));
    QCOMPARE(big.closed().value("closed").toInt(), 1009);

    server.notifyVolume(3);
    QVERIFY(other.waitReceived(2));
    QVERIFY(other.closed().isEmpty());
}

// The 33rd page is turned away; a place freed is taken again.
void tst_WebSocketHardware::clientCap()
{
    TestSupport::DataRoot root;
    const quint16 port = freePort();
    classWebSocketHardwareServer server(port);
    QSignalSpy connected(&server, &classWebSocketHardwareServer::clientConnected);

    std::vector<std::unique_ptr<QWebSocket>> pages;
    for (int i = 0; i < classWebSocketHardwareServer::kMaxClients; ++i) {
        pages.push_back(std::make_unique<QWebSocket>());
        pages.back()->open(QUrl(url(port)));
    }
    QTRY_COMPARE(connected.count(), classWebSocketHardwareServer::kMaxClients);

    QWebSocket extra;
    QSignalSpy extraGone(&extra, &QWebSocket::disconnected);
    extra.open(QUrl(url(port)));
    QTRY_COMPARE(extraGone.count(), 1);
    QCOMPARE(connected.count(), classWebSocketHardwareServer::kMaxClients);

    pages.front()->close();
    QSignalSpy disconnected(&server, &classWebSocketHardwareServer::clientDisconnected);
    QTRY_COMPARE(disconnected.count(), 1);
    QWebSocket late;
    QSignalSpy greeting(&late, &QWebSocket::textMessageReceived);
    late.open(QUrl(url(port)));
    QTRY_COMPARE(greeting.count(), 1);
    QCOMPARE(connected.count(), classWebSocketHardwareServer::kMaxClients + 1);
}

// A connection that never completes its handshake does not stay.
void tst_WebSocketHardware::silentHandshakeTimesOut()
{
    TestSupport::DataRoot root;
    const quint16 port = freePort();
    classWebSocketHardwareServer server(port);
    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(silent.waitForConnected(3000));
    QSignalSpy gone(&silent, &QTcpSocket::disconnected);
    // Quiet window: the handshake time-out does not fire early.
    QTest::qWait(8000);
    QCOMPARE(gone.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, 6000);
}

namespace {

qint64 rssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

// A page that sends 600 messages of a 1 MB unknown type and never reads:
// the echo in each reply is cut and the box's memory stays where it was; as
// its replies go on piling up (small messages after the big ones, past what
// the system buffers), the page is closed.
void tst_WebSocketHardware::unreadRepliesBounded()
{
    TestSupport::DataRoot root;
    MessageLog log;
    const quint16 port = freePort();
    classWebSocketHardwareServer server(port);
    QSignalSpy gone(&server, &classWebSocketHardwareServer::clientDisconnected);
    QSignalSpy errors(&server, &classWebSocketHardwareServer::signalProtocolError);
    const qint64 before = rssKiB();
    qint64 after600 = -1;

    WsPage flood(url(port), {QStringLiteral("--flood-unread"), QStringLiteral("600"), QStringLiteral("1000000"),
                             QStringLiteral("30000")});
    QVERIFY(QTest::qWaitFor([&] { return !flood.record("handshake").isEmpty() || !flood.record("error").isEmpty(); },
                            10000));
    QCOMPARE(flood.record("handshake").value("handshake").toString(), QStringLiteral("HTTP/1.1 101 Switching Protocols"));
    QVERIFY(QTest::qWaitFor([&] {
        if (after600 < 0 && errors.count() >= 600)
            after600 = rssKiB();
        return !flood.record("sent").isEmpty();
    }, 120000));
    const qint64 after = rssKiB();
    const QJsonObject sent = flood.record("sent");
    std::printf("RSS %lld KiB before, %lld KiB after 600 messages of 1 MB, %lld KiB at the end (%d sent, %s)\n",
                before, after600, after, sent.value("sent").toInt(), qPrintable(sent.value("stop").toString()));
    QVERIFY(after600 > 0);
    // 600 MB came in: replies or messages kept would grow by hundreds of
    // MB. What the bound leaves room for is the socket's buffers and what
    // the allocator keeps of freed messages, which grow when the server is
    // held up by a busy machine (76 MB seen on two busy cores).
    if (!TestSupport::kSanitized) {
        QVERIFY2(after600 - before < 160 * 1024, qPrintable(QString::number(after600 - before)));
        QVERIFY2(after - before < 160 * 1024, qPrintable(QString::number(after - before)));
    }
    QTRY_COMPARE(gone.count(), 1);
    QCOMPARE(log.count(QStringLiteral("[WSHardware] Client fermé (plus de 16384 octets non lus)"), QtWarningMsg), 1);
    // No message was logged whole.
    for (const QString &line : log.all())
        QVERIFY(line.size() < 1000);
}

// A page that floods pings and reads none of the pongs: they do not pile up
// in memory; the page is closed as one that reads no replies.
void tst_WebSocketHardware::pingFloodUnreadBounded()
{
    TestSupport::DataRoot root;
    MessageLog log;
    const quint16 port = freePort();
    classWebSocketHardwareServer server(port);
    QSignalSpy gone(&server, &classWebSocketHardwareServer::clientDisconnected);
    const qint64 before = rssKiB();
    PythonServer flood(QStringLiteral("ping_flood_server.py"), {QStringLiteral("--connect"), QString::number(port)});
    qint64 peak = before;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 8000 && gone.isEmpty()) {
        QTest::qWait(50);
        peak = std::max(peak, rssKiB());
    }
    std::printf("ping flood, no read: RSS %lld KiB before, peak %lld KiB (%+lld KiB), %s\n", before, peak,
                peak - before, gone.isEmpty() ? "still connected" : "closed");
    if (!TestSupport::kSanitized)
        QVERIFY2(peak - before < 40 * 1024, qPrintable(QString::number(peak - before)));
    QCOMPARE(gone.count(), 1);
}

void tst_WebSocketHardware::origins_data()
{
    QTest::addColumn<QString>("origin"); // null: no Origin header
    QTest::addColumn<bool>("allowed");
    const QString maker = QString::fromLatin1(BuildConfig::makerDomain);

    QTest::newRow("none") << QString() << true;
    // What a sandboxed frame or a data: page of any site sends.
    QTest::newRow("null") << "null" << false;
    QTest::newRow("NULL") << "NULL" << false;
    QTest::newRow("foreign site with a final dot") << "https://evil.example." << false;
    QTest::newRow("localhost.evil") << "http://localhost.:8080" << false;
    QTest::newRow("file") << "file://" << true;
    QTest::newRow("localhost") << "http://localhost:8080" << true;
    QTest::newRow("127.0.0.1") << "http://127.0.0.1" << true;
    QTest::newRow("[::1]") << "http://[::1]:3000" << true;
    QTest::newRow("a web slide") << "https://slides.example.com" << true;
    QTest::newRow("the kiosk page") << "http://kiosk.example.net:8080" << true;
    QTest::newRow("the server") << "https://server.example.org" << true;
    QTest::newRow("maker domain") << "https://" + maker << true;
    QTest::newRow("maker sub-domain") << "https://shop." + maker << true;
    QTest::newRow("foreign site") << "https://evil.example" << false;
    QTest::newRow("slide host as a prefix") << "https://slides.example.com.evil.example" << false;
    QTest::newRow("localhost as a prefix") << "http://localhost.evil.example" << false;
    QTest::newRow("maker domain inside") << "https://" + maker + ".evil.example" << false;
    QTest::newRow("other scheme") << "chrome-extension://slides.example.com" << false;
}

// Only programs and pages of the box may use the server: a page of any
// other site, shown by the box's browser, is refused at the handshake.
void tst_WebSocketHardware::origins()
{
    QFETCH(QString, origin);
    QFETCH(bool, allowed);
    TestSupport::DataRoot root;
    MessageLog log;
    GlobalSettings::NOMDEDOMAINE = QStringLiteral("https://server.example.org/");
    const quint16 port = freePort();
    classWebSocketHardwareServer server(port);
    server.setPageSource([] {
        return QStringList{QStringLiteral("https://slides.example.com/page?x=1"), QStringLiteral("NULL"),
                           QStringLiteral("http://kiosk.example.net:8080/start.html")};
    });
    QSignalSpy connected(&server, &classWebSocketHardwareServer::clientConnected);
    QSignalSpy volume(&server, &classWebSocketHardwareServer::signalVolumeSet);

    WsPage page(url(port), origin.isNull() ? QStringList() : QStringList{QStringLiteral("--origin"), origin});
    // The handshake's outcome, with room for a loaded machine.
    QVERIFY(QTest::qWaitFor([&] { return !page.record("open").isEmpty() || !page.record("error").isEmpty(); }, 30000));
    QCOMPARE(!page.record("open").isEmpty(), allowed);
    page.sendText(QStringLiteral(R"({"type":"VOLUME","data":{"action":"set","value":30}})"));
    if (allowed) {
        QTRY_COMPARE_WITH_TIMEOUT(volume.count(), 1, 10000);
        QCOMPARE(connected.count(), 1);
    } else {
        // Quiet window: the refused page's message goes nowhere.
        QTest::qWait(200);
        QCOMPARE(volume.count(), 0);
        QCOMPARE(connected.count(), 0);
        QCOMPARE(log.count(QStringLiteral("[WSHardware] Origine refusée: ") + origin, QtWarningMsg), 1);
    }
    GlobalSettings::reset();
}

// A page that floods the server with bad messages: each gets its error
// reply, but the log takes a few lines a second of it and a summary; a
// good page afterwards is logged and served at once.
void tst_WebSocketHardware::badMessageFloodLogsLittle()
{
    constexpr int count = 50000;
    TestSupport::DataRoot root;
    MessageLog log;
    const quint16 port = freePort();
    classWebSocketHardwareServer server(port);
    QSignalSpy errors(&server, &classWebSocketHardwareServer::signalProtocolError);
    QSignalSpy volume(&server, &classWebSocketHardwareServer::signalVolumeSet);

    WsPage flood(url(port));
    QVERIFY(flood.waitOpen(30000));
    flood.flood(QStringLiteral("x"), count);
    QVERIFY(QTest::qWaitFor([&] { return errors.count() >= count; }, 120000));
    // What was held back is told at the latest when the page leaves.
    flood.close();
    QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("more like this")) >= 1, 30000);
    qint64 loggedBytes = 0;
    for (const QString &line : log.all())
        loggedBytes += line.toUtf8().size() + 1;
    const int summaries = log.all().filter(QStringLiteral("more like this")).size();
    log.clear();

    QElapsedTimer clock;
    clock.start();
    WsPage good(url(port));
    QVERIFY(good.waitOpen(30000));
    QVERIFY(good.waitReceived(1, 30000));
    const qint64 greeted = clock.elapsed();
    good.sendText(QStringLiteral(R"({"type":"VOLUME","data":{"action":"set","value":30}})"));
    QTRY_COMPARE_WITH_TIMEOUT(volume.count(), 1, 30000);
    const qint64 served = clock.elapsed();
    std::printf("%d bad messages: %lld bytes logged (%d summaries); a new page greeted after %lld ms, "
                "its message handled after %lld ms\n",
                count, loggedBytes, summaries, greeted, served);
    QVERIFY2(loggedBytes < 1024 * 1024, qPrintable(QString::number(loggedBytes)));
    QVERIFY(summaries >= 1);
    QCOMPARE(log.all().filter(QStringLiteral("[WSHardware] VOLUME set = 30")).size(), 1);
    QCOMPARE(log.all().filter(QStringLiteral("[WSHardware] Message reçu de")).size(), 1);
}

void tst_WebSocketHardware::portInUse()
{
    MessageLog log;
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::LocalHost, 0));
    classWebSocketHardwareServer server(other.serverPort());
    QCOMPARE(log.count(QStringLiteral("[WSHardware] Impossible de démarrer le serveur sur le port %1")
                           .arg(other.serverPort()),
                       QtWarningMsg),
             1);
    server.notifyVolume(5);
    QCOMPARE(log.count(QStringLiteral("-> 0 client(s)")), 1);
}

QTEST_GUILESS_MAIN(tst_WebSocketHardware)
#include "tst_websockethardware.moc"
