// The server channel against the python3 WebSocket peer, which deciphers and
// enciphers with its own code: the token, commands both ways, error and
// state reports, files, and a server that refuses, stalls, closes, freezes
// or sends garbage.

#include "channelpeer.h"
#include "channelsocket.h"
#include "pythonserver.h"
#include "datapath.h"
#include "globalsettings.h"
#include "pravix.h"
#include "quietengine.h"
#include "standins.h"
#include "testsupport.h"
#include "threadcpu.h"
#include "xvfbserver.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using TestSupport::DataRoot;

namespace {

void settings(const QString &webSocket)
{
    GlobalSettings::reset();
    GlobalSettings::systemBoard = QStringLiteral("ubuntu");
    GlobalSettings::MARQUE = QStringLiteral("BRANDX");
    GlobalSettings::MODEL = QStringLiteral("MODELX");
    GlobalSettings::WEBSOCKET = webSocket;
}

// One engine with its machine stopped and the channel's waits shortened.
struct Box
{
    explicit Box(const QString &webSocket)
    {
        settings(webSocket);
        engine = std::make_unique<Pravix>();
        stopEngineTimers(*engine);
        probe = std::make_unique<ChannelProbe>(*engine);
        probe->setIdentity(QStringLiteral("ACME"), QStringLiteral("00041"));
        probe->setPage(1280, 720, 1.5);
        probe->timer("webSocketReconnectTimer")->setInterval(300);
    }
    bool connect()
    {
        QMetaObject::invokeMethod(engine.get(), "connectWebSocket");
        return QTest::qWaitFor([this] { return probe->connected() == 1; }, 10000);
    }
    std::unique_ptr<Pravix> engine;
    std::unique_ptr<ChannelProbe> probe;
};

QJsonObject cmd(int n, QJsonObject extra = {})
{
    extra.insert("CMD", n);
    return extra;
}

QJsonObject sav(int n, const QString &date = QString())
{
    QJsonObject o{{"SAV", n}, {"URL", "http://u/" + QString::number(n)}};
    if (!date.isNull())
        o.insert("DATE", date);
    return o;
}

QString todaysEvents()
{
    return dataPath(QStringLiteral("QEvents-") + QDate::currentDate().toString("yy-MM-dd") + ".txt");
}

} // namespace

class tst_PravixChannel : public QObject
{
    Q_OBJECT

private slots:
    void noAttemptWithoutIdentity_data();
    void noAttemptWithoutIdentity();
    void token();
    void addressWithFinalSlash();
    void playerCommands();
    void reconnectionAsksForACheck();
    void serviceCommands();
    void logFiles_data();
    void logFiles();
    void stateOncePerChange();
    void screenshotOverChannel();
    void wrappedBase64_data();
    void wrappedBase64();
    void hostileServer();
    void floodsNeverStall_data();
    void floodsNeverStall();
    void halfOpenServer();
    void pingFloodFromNonReader();
    void failedAttemptsRetry_data();
    void failedAttemptsRetry();
};

void tst_PravixChannel::noAttemptWithoutIdentity_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("address");
    QTest::newRow("account NULL") << "NULL" << "00041" << "ws://127.0.0.1:1";
    QTest::newRow("account empty") << "" << "00041" << "ws://127.0.0.1:1";
    QTest::newRow("serial NULL") << "ACME" << "NULL" << "ws://127.0.0.1:1";
    QTest::newRow("serial empty") << "ACME" << "" << "ws://127.0.0.1:1";
    QTest::newRow("no address") << "ACME" << "00041" << "";
}

void tst_PravixChannel::noAttemptWithoutIdentity()
{
    QFETCH(QString, account);
    QFETCH(QString, serial);
    QFETCH(QString, address);
    DataRoot root;
    StandIns standIns;
    Box box(address);
    box.probe->setIdentity(account, serial);
    // An attempt writes its event line and starts its handshake timer in
    // the call itself: nothing can show up later.
    QMetaObject::invokeMethod(box.engine.get(), "connectWebSocket");
    QVERIFY(!box.probe->timer("webSocketReconnectTimer")->isActive());
    QVERIFY(!box.probe->timer("webSocketHandshakeTimer")->isActive());
    QVERIFY(!TestSupport::readFile(todaysEvents()).contains("[WEBSOCKET AUTH]"));
}

void tst_PravixChannel::token()
{
    DataRoot root;
    StandIns standIns;
    ChannelPeer peer;
    QVERIFY(peer.port());
    Box box(peer.url());
    box.probe->setStates(1, 1);
    QSignalSpy up(box.engine.get(), &Pravix::signalWebSocket);
    QVERIFY(box.connect());
    QCOMPARE(up.size(), 1);
    QCOMPARE(up.at(0).at(0).toInt(), 1);
    QVERIFY(peer.waitFor("auth", 1));
    const QJsonObject auth = peer.records("auth").first();
    QVERIFY(auth.value("token_ok").toBool());
    const QString text = auth.value("json").toString();
    // Indented, and every key in ascending order.
    QVERIFY(text.contains("\n    \"command\": \"AUTH\""));
    const QJsonObject data = QJsonDocument::fromJson(text.toUtf8()).object().value("data").toObject();
    const QStringList expected = {"BOX", "CONNECTIONSPEED", "CONNECTIONTYPE", "DSK", "IP", "MAC", "NOMCOMPTE",
                                  "NUMEROSERIE", "RAM", "RES", "SCREEN", "SHORTLINK", "STATE", "SYS", "TMP",
                                  "TYPE", "USB", "VER"};
    QCOMPARE(data.keys(), expected);
    qsizetype last = -1;
    for (const QString &key : expected) {
        const qsizetype at = text.indexOf("\"" + key + "\"");
        QVERIFY2(at > last, qPrintable(key));
        last = at;
    }
    QCOMPARE(data.value("NOMCOMPTE").toString(), QStringLiteral("ACME"));
    QCOMPARE(data.value("NUMEROSERIE").toString(), QStringLiteral("00041"));
    QCOMPARE(data.value("RES").toString(), QStringLiteral("1920x1080"));
    QCOMPARE(data.value("TYPE").toString(), QStringLiteral("ubuntu"));
    QVERIFY(data.value("STATE").isDouble());
    QCOMPARE(data.value("STATE").toInt(), 1);
    QVERIFY(data.value("SCREEN").isDouble());
    QCOMPARE(data.value("SCREEN").toInt(), 1);
    QVERIFY(data.value("CONNECTIONSPEED").isString());
    // A second open while connected is not made. A state sent after it
    // comes back on the channel: a second open would have carried it on a
    // new connection, whose "auth" the peer records first.
    QMetaObject::invokeMethod(box.engine.get(), "connectWebSocket");
    box.probe->setStates(2, 1);
    box.probe->sendState();
    QVERIFY(peer.waitMessages("STATE", 1));
    QCOMPARE(peer.records("auth").size(), 1);
    QCOMPARE(box.probe->connected(), 1);
}

void tst_PravixChannel::addressWithFinalSlash()
{
    // The factory page stores the address with a final "/": the channel
    // still asks for "/?token=", not "//?token=".
    DataRoot root;
    StandIns standIns;
    ChannelPeer peer;
    QVERIFY(peer.port());
    const QStringList addresses = {peer.url(), peer.url() + "/"};
    for (int i = 0; i < addresses.size(); ++i) {
        Box box(addresses.at(i));
        box.probe->setStates(1, 1);
        QVERIFY2(box.connect(), qPrintable(addresses.at(i)));
        QVERIFY(peer.waitFor("auth", i + 1));
        const QJsonObject auth = peer.records("auth").at(i);
        QVERIFY(auth.value("token_ok").toBool());
        QCOMPARE(auth.value("path").toString(), QStringLiteral("/"));
    }
}

void tst_PravixChannel::playerCommands()
{
    DataRoot root;
    StandIns standIns;
    ChannelPeer peer;
    Box box(peer.url());
    QVERIFY(box.connect());
    Pravix &p = *box.engine;
    QSignalSpy launch(&p, &Pravix::signalLaunchUrl);
    QSignalSpy event(&p, &Pravix::signalAffichePlaylistEvent);
    QSignalSpy code(&p, &Pravix::signalAfficheParCode);

    box.probe->setContentCheckRequest(false);
    peer.send("CMD", cmd(1));
    QTRY_VERIFY(box.probe->contentCheckRequest());

    // SYSTEM with and without the remote-access identifier.
    peer.send("CMD", cmd(2));
    QVERIFY(peer.waitMessages("SYSTEM", 1));
    QCOMPARE(peer.messages("SYSTEM").at(0).value("IDTEAMVIEWER").toString(), QString());
    QCOMPARE(peer.messages("SYSTEM").at(0).value("RES").toString(), QStringLiteral("1280x720"));
    QVERIFY(TestSupport::writeFile(dataPath("DATA/IDTEAMVIEWER.tarvo"), "123 456 789"));
    peer.send("CMD", cmd(2));
    QVERIFY(peer.waitMessages("SYSTEM", 2));
    QCOMPARE(peer.messages("SYSTEM").at(1).value("IDTEAMVIEWER").toString(), QStringLiteral("123 456 789"));

    peer.send("CMD", cmd(3));
    QVERIFY(peer.waitMessages("HARDWARE", 1));
    QCOMPARE(peer.messages("HARDWARE").at(0).keys(), (QStringList{"CONNECTIONSPEED", "DSK", "RAM", "TMP"}));

    // Screen on without a previous screen off changes nothing.
    p.setState(91);
    peer.send("CMD", cmd(5));
    peer.send("CMD", cmd(3));
    QVERIFY(peer.waitMessages("HARDWARE", 2));
    QCOMPARE(p.state(), 91);
    peer.send("CMD", cmd(4));
    QTRY_COMPARE(p.state(), 527);
    peer.send("CMD", cmd(5));
    QTRY_COMPARE(p.state(), 528);

    peer.send("CMD", cmd(6, {{"URL", "http://example.invalid/page"}, {"TPS", 30}}));
    QTRY_COMPARE(launch.size(), 1);
    QCOMPARE(launch.at(0), (QList<QVariant>{"http://example.invalid/page", 30}));
    peer.send("CMD", cmd(7, {{"PLAYLIST", "Event1"}, {"LOOP", true}}));
    QTRY_COMPARE(event.size(), 1);
    QCOMPARE(event.at(0), (QList<QVariant>{1, "Event1", true}));
    peer.send("CMD", cmd(8));
    QTRY_COMPARE(event.size(), 2);
    QCOMPARE(event.at(1), (QList<QVariant>{0, "", false}));
    peer.send("CMD", cmd(9, {{"SLIDE", "A12"}}));
    QTRY_COMPARE(code.size(), 1);
    QCOMPARE(code.at(0), (QList<QVariant>{"A12", 0}));

    // The command name compares exactly.
    peer.send("cmd", cmd(6, {{"URL", "http://x.invalid"}}));
    peer.send("CMD", cmd(3));
    QVERIFY(peer.waitMessages("HARDWARE", 3));
    QCOMPARE(launch.size(), 1);
}

// While the channel is up the box checks its content only on request; a
// CMD 1 the server sent while the channel was down never arrives. Each
// (re)connection therefore asks for one check, whether the server closed
// the channel or went away and came back.
void tst_PravixChannel::reconnectionAsksForACheck()
{
    DataRoot root;
    StandIns standIns;
    auto peer = std::make_unique<ChannelPeer>();
    const quint16 port = peer->port();
    QVERIFY(port);
    Box box(peer->url());
    QVERIFY(box.connect());
    QVERIFY(box.probe->contentCheckRequest());

    // The server closes the channel: the reconnection asks again.
    box.probe->setContentCheckRequest(false);
    peer->command({{"close", true}});
    QTRY_COMPARE(box.probe->connected(), 0);
    QCOMPARE(box.probe->contentCheckRequest(), false);
    QTRY_COMPARE_WITH_TIMEOUT(box.probe->connected(), 1, 10000);
    QVERIFY(box.probe->contentCheckRequest());

    // The server is gone for a while and comes back on the same port.
    box.probe->setContentCheckRequest(false);
    peer.reset();
    QTRY_COMPARE(box.probe->connected(), 0);
    // Attempts fail while nobody listens.
    const auto attempts = [] { return TestSupport::readFile(todaysEvents()).count("[WEBSOCKET AUTH]"); };
    const qsizetype before = attempts();
    QVERIFY(QTest::qWaitFor([&] { return attempts() >= before + 2; }, 10000));
    QCOMPARE(box.probe->contentCheckRequest(), false);
    peer = std::make_unique<ChannelPeer>(QStringLiteral("accept"), QStringLiteral("/tmp"), port);
    QCOMPARE(peer->port(), port);
    QTRY_COMPARE_WITH_TIMEOUT(box.probe->connected(), 1, 10000);
    QVERIFY(box.probe->contentCheckRequest());
}

void tst_PravixChannel::serviceCommands()
{
    DataRoot root;
    StandIns standIns;
    ChannelPeer peer;
    Box box(peer.url());
    QVERIFY(box.connect());
    Pravix &p = *box.engine;
    QSignalSpy forwarded(&p, &Pravix::signalSavToTcpSocket);
    QSignalSpy debugOn(&p, &Pravix::signalActiveDebug);
    QSignalSpy liveOn(&p, &Pravix::signalActiveDebugLive);
    QSignalSpy liveOff(&p, &Pravix::signaldesActiveDebugLive);

    // Error reports follow the switch.
    p.sendError("first");
    peer.send("SAV", sav(1));
    QTRY_COMPARE(forwarded.size(), 1);
    p.sendError("dropped");
    peer.send("SAV", sav(0));
    QTRY_COMPARE(forwarded.size(), 2);
    p.sendError("second");
    // Sent in order on one channel: "dropped", had it gone, would be second.
    QVERIFY(peer.waitMessages("ERROR", 2));
    const auto errors = peer.messages("ERROR");
    QCOMPARE(errors.size(), 2);
    QCOMPARE(errors.at(0), (QJsonObject{{"ERROR", 1}, {"MESSAGE", "first"}}));
    QCOMPARE(errors.at(1).value("MESSAGE").toString(), QStringLiteral("second"));

    // Debug on: today's date, older debug logs gone.
    QVERIFY(TestSupport::writeFile(dataPath("Qdebug-24-01-01.txt"), "old"));
    QVERIFY(TestSupport::writeFile(dataPath("QdebugX"), "old"));
    QVERIFY(TestSupport::writeFile(dataPath("Keep.txt"), "keep"));
    peer.send("SAV", sav(3));
    QTRY_COMPARE(debugOn.size(), 1);
    QCOMPARE(TestSupport::readFile(dataPath("DebugActif.txt")),
             QDate::currentDate().toString("dd/MM/yyyy").toUtf8() + "\n");
    QVERIFY(!QFile::exists(dataPath("Qdebug-24-01-01.txt")));
    QVERIFY(!QFile::exists(dataPath("QdebugX")));
    QVERIFY(QFile::exists(dataPath("Keep.txt")));

    peer.send("SAV", sav(9));
    QTRY_COMPARE(p.state(), 535);

    // Live log: the buffer drains into DEBUG 0 messages until stopped.
    QString buffer = "line one\nline two\n";
    Pravix::setLiveLogSource([&buffer] { return std::exchange(buffer, QString()); });
    peer.send("SAV", sav(10));
    QVERIFY(peer.waitMessages("DEBUG", 1));
    QCOMPARE(peer.messages("DEBUG").at(0), (QJsonObject{{"DEBUG", 0}, {"MESSAGE", "line one\\nline two\\n"}}));
    QCOMPARE(liveOn.size(), 1);
    peer.send("SAV", sav(11));
    QTRY_COMPARE(liveOff.size(), 1);
    buffer = "after";
    // Only its timer drains the buffer; it is off, and stays so for more
    // than two of its periods.
    QVERIFY(!box.probe->timer("webSocketLiveLogTimer")->isActive());
    QTest::qWait(250); // quiet window
    QCOMPARE(peer.messages("DEBUG").size(), 1);
    QCOMPARE(buffer, QStringLiteral("after"));
    Pravix::setLiveLogSource({});

    // The service program's requests are only forwarded; every code reaches it.
    for (int n : {5, 6, 7, 8, 42})
        peer.send("SAV", sav(n));
    QTRY_COMPARE(forwarded.size(), 11);
    QCOMPARE(forwarded.at(6), (QList<QVariant>{5, "http://u/5"}));
    QCOMPARE(forwarded.at(10), (QList<QVariant>{42, "http://u/42"}));
    QCOMPARE(p.state(), 535);
}

void tst_PravixChannel::logFiles_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("message");
    // The files each row may find are written by the test below.
    QTest::newRow("debug file") << 4 << "24-03-01" << "a\\nb c\\nend";
    QTest::newRow("event file, CR LF") << 12 << "24-03-02" << "ev1\\nev2\\n";
    QTest::newRow("missing") << 4 << "24-03-09" << "ERROR READ FILE: @";
    QTest::newRow("traversal") << 4 << "../../etc/passwd" << "ERROR READ FILE: Qdebug-../../etc/passwd.txt";
    QTest::newRow("line end") << 12 << "24-03-02\r\n" << "ERROR READ FILE: QEvents-24-03-02\r\n.txt";
    QTest::newRow("not a date") << 4 << "24-13-45" << "ERROR READ FILE: Qdebug-24-13-45.txt";
}

void tst_PravixChannel::logFiles()
{
    QFETCH(int, code);
    QFETCH(QString, date);
    QFETCH(QString, message);
    DataRoot root;
    StandIns standIns;
    ChannelPeer peer;
    Box box(peer.url());
    QVERIFY(TestSupport::writeFile(dataPath("Qdebug-24-03-01.txt"), "a\n\"b\" c\nend"));
    QVERIFY(TestSupport::writeFile(dataPath("QEvents-24-03-02.txt"), "ev1\r\nev2\r\n"));
    // A stale copy from an earlier run does not empty the send.
    QVERIFY(TestSupport::writeFile(dataPath("Qdebug-24-03-01.txt.tmp"), "stale"));
    QVERIFY(box.connect());
    peer.send("SAV", sav(code, date));
    QVERIFY(peer.waitMessages("DEBUG", 1));
    const QJsonObject data = peer.messages("DEBUG").at(0);
    QCOMPARE(data.value("DEBUG").toInt(), code == 4 ? 1 : 2);
    QCOMPARE(data.value("MESSAGE").toString(), QString(message).replace("@", dataPath("Qdebug-24-03-09.txt")));
}

void tst_PravixChannel::stateOncePerChange()
{
    DataRoot root;
    StandIns standIns;
    ChannelPeer peer;
    Box box(peer.url());
    box.probe->setStates(2, 0);
    QVERIFY(box.connect());
    box.probe->sendState();
    box.probe->sendState();
    box.probe->setStates(2, 1);
    box.probe->sendState();
    QVERIFY(peer.waitMessages("STATE", 2));
    // A reconnection without a change sends nothing new.
    peer.command({{"close", true}});
    QTRY_COMPARE(box.probe->connected(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(box.probe->connected(), 1, 10000);
    box.probe->sendState();
    box.probe->setStates(0, 1);
    box.probe->sendState();
    // One more change, sent last: a repeat of the third state, had one gone
    // out, would arrive before it.
    box.probe->setStates(1, 1);
    box.probe->sendState();
    QVERIFY(peer.waitMessages("STATE", 4));
    const auto states = peer.messages("STATE");
    QCOMPARE(states.size(), 4);
    QCOMPARE(states.at(3), (QJsonObject{{"SCREEN", 1}, {"STATE", 1}}));
    QCOMPARE(states.at(0), (QJsonObject{{"SCREEN", 0}, {"STATE", 2}}));
    QCOMPARE(states.at(1), (QJsonObject{{"SCREEN", 1}, {"STATE", 2}}));
    QCOMPARE(states.at(2), (QJsonObject{{"SCREEN", 1}, {"STATE", 0}}));
}

void tst_PravixChannel::screenshotOverChannel()
{
    XvfbServer::Options options;
    options.size = QSize(640, 360);
    options.noReset = true;
    XvfbServer x(options);
    QString failure;
    QVERIFY2(x.start(&failure), qPrintable(failure));
    x.exportDisplay();
    QCOMPARE(TestSupport::run("xsetroot", {"-solid", "#ff0000"}).exitCode, 0);
    DataRoot root;
    StandIns standIns;
    QTemporaryDir out;
    ChannelPeer peer(QStringLiteral("accept"), out.path());
    Box box(peer.url());
    box.probe->setPage(640, 360, 1);
    QSignalSpy forwarded(box.engine.get(), &Pravix::signalSavToTcpSocket);
    QVERIFY(box.connect());
    peer.send("SAV", sav(2));
    QVERIFY(peer.waitMessages("DEBUG", 1, 20000));
    QCOMPARE(forwarded.size(), 1);
    QJsonObject data = peer.messages("DEBUG").at(0);
    QCOMPARE(data.value("DEBUG").toInt(), 3);
    QByteArray base64 = data.value("MESSAGE").toString().toLatin1();
    if (data.contains("messageFile"))
        base64 = TestSupport::readFile(data.value("messageFile").toString());
    const QByteArray jpeg = QByteArray::fromBase64(base64);
    QVERIFY(jpeg.startsWith("\xff\xd8"));
    const QImage image = QImage::fromData(jpeg, "JPEG");
    QCOMPARE(image.size(), QSize(320, 180));
    const QColor c = image.pixelColor(160, 90);
    QVERIFY2(c.red() > 230 && c.green() < 30 && c.blue() < 30, qPrintable(c.name()));
}

void tst_PravixChannel::wrappedBase64_data()
{
    QTest::addColumn<int>("wrap");
    QTest::addColumn<QString>("eol");
    QTest::newRow("76, LF") << 76 << "\n";
    QTest::newRow("76, CR LF") << 76 << "\r\n";
    QTest::newRow("64, LF") << 64 << "\n";
}

// A server whose encoder breaks its base64 into lines, as mail encoders do:
// its commands run as the unbroken ones do.
void tst_PravixChannel::wrappedBase64()
{
    QFETCH(int, wrap);
    QFETCH(QString, eol);
    DataRoot root;
    StandIns standIns;
    ChannelPeer peer;
    Box box(peer.url());
    QVERIFY(box.connect());
    QSignalSpy launch(box.engine.get(), &Pravix::signalLaunchUrl);
    auto sendWrapped = [&](const QJsonObject &data) {
        peer.command({{"send", QJsonObject{{"command", "CMD"}, {"data", data}}}, {"wrap", wrap}, {"eol", eol}});
    };

    // Long enough for several lines.
    const QString url = QStringLiteral("http://example.invalid/") + QString(300, u'p');
    sendWrapped(cmd(6, {{"URL", url}, {"TPS", 12}}));
    QTRY_COMPARE(launch.size(), 1);
    QCOMPARE(launch.at(0), (QList<QVariant>{url, 12}));
    sendWrapped(cmd(3));
    QVERIFY(peer.waitMessages("HARDWARE", 1));
}

void tst_PravixChannel::hostileServer()
{
    DataRoot root;
    StandIns standIns;
    ChannelPeer peer;
    Box box(peer.url());
    QVERIFY(box.connect());
    QSignalSpy launch(box.engine.get(), &Pravix::signalLaunchUrl);
    auto stillWorks = [&](int n) {
        peer.send("CMD", cmd(6, {{"URL", "u"}}));
        return QTest::qWaitFor([&] { return launch.size() >= n; }, 10000);
    };

    peer.command({{"garbage", 1000}});
    QVERIFY(stillWorks(1));
    // Bad padding: whole blocks whose last byte is no padding.
    peer.command({{"raw", QString::fromLatin1(QByteArray(32, 'Z').toBase64())}});
    // A JSON array and a non-JSON text, both correctly enciphered, are refused too.
    for (const QByteArray &plain : {QByteArray(R"([{"command":"CMD","data":{"CMD":6}}])"), QByteArray("CMD 6")}) {
        const QByteArray wire = QByteArray::fromPercentEncoding(Pravix::encodeChannelText(plain));
        peer.command({{"raw", QString::fromLatin1(wire)}});
    }
    QVERIFY(stillWorks(2));
    QCOMPARE(launch.size(), 2);

    // 10 MB: refused by the socket, which drops the connection; the box comes back.
    peer.command({{"big", 10 * 1024 * 1024}});
    QTRY_COMPARE_WITH_TIMEOUT(box.probe->connected(), 0, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(box.probe->connected(), 1, 10000);
    QVERIFY(stillWorks(3));
}

void tst_PravixChannel::floodsNeverStall_data()
{
    QTest::addColumn<QJsonObject>("flood");
    QTest::newRow("20 wrong-key messages of 600 KB") << QJsonObject{{"wrongkey", 20}, {"size", 600000}};
    QTest::newRow("2000 garbage frames") << QJsonObject{{"garbage", 2000}};
}

// Whatever the server sends, the GUI thread is never held long: a timer of
// its own keeps ticking through the flood (its gaps less the time spent
// waiting for a core), and the channel still serves the next command.
void tst_PravixChannel::floodsNeverStall()
{
    QFETCH(QJsonObject, flood);
    DataRoot root;
    StandIns standIns;
    ChannelPeer peer;
    Box box(peer.url());
    QVERIFY(box.connect());
    QSignalSpy launch(box.engine.get(), &Pravix::signalLaunchUrl);

    TestSupport::HeldEventLoop held(10);
    const int done = peer.records(QStringLiteral("done")).size();
    held.start();
    peer.command(flood);
    QVERIFY(peer.waitFor(QStringLiteral("done"), done + 1, 60000));
    peer.send("CMD", cmd(6, {{"URL", "u"}}));
    QVERIFY(QTest::qWaitFor([&] { return launch.size() >= 1; }, 60000));
    held.stop();
    const qint64 longest = held.longestMs();
    std::printf("%s: longest GUI stall %lld ms\n", QTest::currentDataTag(), longest);
    QCOMPARE(box.probe->connected(), 1);
    QVERIFY2(longest < 100, qPrintable(QString::number(longest)));
}

// A server that floods pings and never reads: the pongs the socket owes it
// do not pile up in memory; the connection is dropped instead.
void tst_PravixChannel::pingFloodFromNonReader()
{
    PythonServer server(QStringLiteral("ping_flood_server.py"), {});
    QVERIFY(server.port() != 0);
    const auto resident = [] {
        const QByteArray status = TestSupport::readFile(QStringLiteral("/proc/self/status"));
        for (const QByteArray &line : status.split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        return qint64(-1);
    };
    ChannelSocket socket(1 << 20);
    QSignalSpy disconnected(&socket, &ChannelSocket::disconnected);
    const qint64 before = resident();
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server.port())));
    qint64 peak = before;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 8000 && disconnected.isEmpty()) {
        QTest::qWait(50); // a sample of the memory every 50 ms
        peak = std::max(peak, resident());
    }
    std::printf("ping flood, no read: resident %lld kB before, peak %lld kB (%+lld kB), %s\n", before, peak,
                peak - before, disconnected.isEmpty() ? "still connected" : "dropped");
    QVERIFY2(peak - before < 40 * 1024, qPrintable(QString::number(peak - before)));
    QVERIFY(!disconnected.isEmpty());
}

void tst_PravixChannel::halfOpenServer()
{
    DataRoot root;
    StandIns standIns;
    ChannelPeer peer;
    Box box(peer.url());
    QVERIFY(box.connect());
    QSignalSpy link(box.engine.get(), &Pravix::signalWebSocket);
    // The pong wait is long enough for a peer on a starved machine to answer
    // every ping: only a peer that answers nothing drops the channel.
    box.probe->timer("webSocketPingTimer")->setInterval(200);
    box.probe->timer("webSocketPongTimer")->setInterval(3000);
    // Pongs keep the channel up: past the pong wait, over many pings.
    auto *socket = box.engine->findChild<ChannelSocket *>();
    QVERIFY(socket);
    QSignalSpy pongs(socket, &ChannelSocket::pong);
    QTRY_VERIFY_WITH_TIMEOUT(pongs.size() >= 20, 60000);
    QCOMPARE(box.probe->connected(), 1);
    QVERIFY(link.isEmpty());
    peer.freeze();
    QTRY_COMPARE_WITH_TIMEOUT(box.probe->connected(), 0, 30000);
    QCOMPARE(link.last().at(0).toInt(), 0);
    peer.thaw();
    QTRY_COMPARE_WITH_TIMEOUT(box.probe->connected(), 1, 30000);
    QSignalSpy launch(box.engine.get(), &Pravix::signalLaunchUrl);
    peer.send("CMD", cmd(6, {{"URL", "again"}}));
    QTRY_COMPARE(launch.size(), 1);
    QVERIFY(peer.records("auth").size() >= 2);
}

void tst_PravixChannel::failedAttemptsRetry_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("refused") << "refuse";
    QTest::newRow("handshake never finished") << "silent";
    QTest::newRow("closed at once") << "close";
    QTest::newRow("nobody listening") << "";
}

void tst_PravixChannel::failedAttemptsRetry()
{
    QFETCH(QString, mode);
    DataRoot root;
    StandIns standIns;
    std::unique_ptr<ChannelPeer> peer;
    QString url = QStringLiteral("ws://127.0.0.1:9");
    if (!mode.isEmpty()) {
        peer = std::make_unique<ChannelPeer>(mode);
        QVERIFY(peer->port());
        url = peer->url();
    }
    Box box(url);
    box.probe->timer("webSocketHandshakeTimer")->setInterval(500);
    int attempts = 0;
    QMetaObject::invokeMethod(box.engine.get(), "connectWebSocket");
    // Each retry is a new AUTH line in the event log.
    const QString events = todaysEvents();
    QVERIFY(QTest::qWaitFor([&] {
        attempts = int(TestSupport::readFile(events).count("[WEBSOCKET AUTH]"));
        return attempts >= 3;
    }, 15000));
    QCOMPARE(box.probe->connected() == 1 && mode != "close", false);
    if (mode == "refuse")
        QVERIFY(peer->records("refused").size() >= 2);
    if (mode == "close")
        QVERIFY(peer->records("auth").size() >= 2);
}

QTEST_MAIN(tst_PravixChannel)
#include "tst_pravixchannel.moc"
