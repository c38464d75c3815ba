/*
 * Checks the connections that the root back end makes while it is constructed, and what travels
 * along them. Parts looks up the components of a finished Kelvo, kelvoConnections() lists the
 * expected connections with the condition for each, and connectionTable() proves a row by
 * disconnecting it. That probe destroys the wiring, so the tests of behaviour build their own
 * Kelvo and emit signals at one end to observe the other. Platform, remote-control mode and tray
 * time are handed to KelvoEnv before Kelvo is built, since they decide what construction creates.
 */
#include "kelvoenv.h"

#include "classdenonamplifier.h"
#include "classextron.h"
#include "classtahoma.h"
#include "classtcpserver.h"
#include "classwebsockethardwareserver.h"
#include "kelvo.h"
#include "listnetworkdevices.h"
#include "standins.h"
#include "networkbackend.h"
#include "pravix.h"
#include "usinebackend.h"
#include "zelmar.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using TestSupport::MessageLog;

namespace {

// The components of one root back end, found the way QML and a reader of
// the object tree find them.
struct Parts
{
    // Borrowed pointers that Parts does not delete; they are valid as long as the Kelvo they were
    // taken from. Members stay null when the component was not created, which the tests use as the
    // sign that it is absent.
    Kelvo *k = nullptr;
    Pravix *pravix = nullptr;
    Zelmar *zelmar = nullptr;
    UsineBackend *usine = nullptr;
    NetworkBackend *network = nullptr;
    classTcpServer *tcp = nullptr;
    ListNetworkDevices *devices = nullptr;
    classWebSocketHardwareServer *ws = nullptr;
    classDenonAmplifier *denon = nullptr;
    classTahoma *tahoma = nullptr;
    classExtron *extron = nullptr;

    // Must be given a fully constructed Kelvo, because the lookup happens once, here. Four
    // components come from the accessors that return instances, the others from a search by type.
    explicit Parts(Kelvo *kelvo)
        : k(kelvo)
    {
        pravix = qobject_cast<Pravix *>(k->syncInstance());
        zelmar = qobject_cast<Zelmar *>(k->playerInstance());
        usine = qobject_cast<UsineBackend *>(k->usineInstance());
        network = qobject_cast<NetworkBackend *>(k->networkInstance());
        // Null on platforms without the control servers, so rows that use it must cope with a null
        // end.
        tcp = child<classTcpServer>();
        // Depends on the remote-control mode as well as the platform: present in modes 4 and 6 of
        // the table below, absent in modes 1 and 7.
        devices = child<ListNetworkDevices>();
        ws = child<classWebSocketHardwareServer>();
        denon = child<classDenonAmplifier>();
        tahoma = child<classTahoma>();
        extron = child<classExtron>();
    }
    // The empty name matches an object of any name. Restricting the search to direct children
    // keeps an object of the same type nested inside another component from being taken for the
    // back end's own.
    template <typename T>
    T *child() const { return k->findChild<T *>(QString(), Qt::FindDirectChildrenOnly); }
    // Found by object name, so renaming such a timer makes this return null and its row or check
    // fail. Unlike child(), this search also descends below the direct children.
    QTimer *timer(const char *name) const { return k->findChild<QTimer *>(QLatin1String(name)); }
    QProcess *process(const char *name) const { return k->findChild<QProcess *>(QLatin1String(name)); }
};

// When a row exists: always, on the platforms with the control servers, or
// with one "TELECOMMANDE" mode.
enum class When { Always, ControlPlatform, Telecommande4, Telecommande7 };

// One connection of the table: `cut` disconnects exactly that sender,
// signal, receiver and slot, and says whether there was one to cut.
struct Row
{
    QString name;
    // The condition under which connectionTable() expects the connection; outside it, finding the
    // connection is an error.
    When when;
    // Takes Parts as an argument instead of storing pointers, so the table can be built without a
    // Kelvo. A true result means the connection existed and is now gone.
    std::function<bool(const Parts &)> cut;
};

// Rows made with signature strings are cut the same way.
bool cutByName(const QObject *sender, const char *signal, const QObject *receiver, const char *method,
               bool relay = false)
{
    // A component that was not created has no connections, so a null end answers "nothing to cut".
    // On the display platform this is what happens to the rows that use tcp.
    if (!sender || !receiver)
        return false;
    // String-based connections identify a member by a leading digit, as the SIGNAL() macro adds
    // "2" and SLOT() adds "1". The digit is added here so the table can hold bare signatures.
    const QByteArray s = QByteArray("2") + signal;
    // In a relay the receiving member is itself a signal, so it needs the signal digit; with "1"
    // Qt would look for a slot of that name.
    const QByteArray m = QByteArray(relay ? "2" : "1") + method;
    // The signature is looked up at run time. A misspelt one compiles, but yields false here and
    // shows as missing on platforms that want the row.
    return QObject::disconnect(sender, s.constData(), receiver, m.constData());
}

// Sender and receiver are bare member names of Parts, since the macro puts "p." in front of them.
// The lambda therefore reads them when the row is cut, not when the table is built.
#define BY_NAME(name, when, sender, signal, receiver, slot) \
    Row{name, when, [](const Parts &p) { return cutByName(p.sender, signal, p.receiver, slot); }}
// A signal forwarded to the signal of the same signature on Kelvo, so one signature serves both
// ends.
#define RELAY(name, when, sender, signal) \
    Row{name, when, [](const Parts &p) { return cutByName(p.sender, signal, p.k, signal, true); }}
// Here the ends are full expressions with their own "p.", because some are lookups such as
// p.timer("timerApps"). Signal and slot are member pointers, so a wrong name fails to compile.
#define MEMBER(name, when, sender, signal, receiver, slot) \
    Row{name, when, [](const Parts &p) { return QObject::disconnect(sender, signal, receiver, slot); }}

// The connections the root back end makes at construction.
QList<Row> kelvoConnections()
{
    const When A = When::Always;
    const When C = When::ControlPlatform;
    // Rows T1 to T4, P1 to P4, 1 to 26 and 62 are wanted everywhere, 27 to 55 with the control
    // servers, 56 to 57c in mode 4 and 58 in mode 7. Some rows share a signal, such as 51 and 52
    // or 40 and 57b, so the receiver is part of what identifies a row. The names appear in the
    // failure message and are the numbers other comments refer to.
    return {
        MEMBER("T1 click timer", A, p.timer("m_timerClick"), &QTimer::timeout, p.k, &Kelvo::signalMouseClick),
        MEMBER("T2 kiosk timer", A, p.timer("timerApps"), &QTimer::timeout, p.k, &Kelvo::slotApps),
        MEMBER("T3 mouse timer", A, p.timer("m_timerMouse"), &QTimer::timeout, p.k, &Kelvo::slotMouse),
        MEMBER("T4 maximize timer", A, p.timer("m_timerShowMaximize"), &QTimer::timeout, p.k, &Kelvo::slotShowMaximize),
        MEMBER("P1 kiosk output", A, p.process("m_execute"), &QProcess::readyReadStandardOutput, p.k,
               &Kelvo::readResultCommandExecute),
        MEMBER("P2 kiosk end", A, p.process("m_execute"), &QProcess::finished, p.k, &Kelvo::finishedExecute),
        MEMBER("P3 pointer output", A, p.process("m_executeMouse"), &QProcess::readyReadStandardOutput, p.k,
               &Kelvo::readResultCommandExecuteMouse),
        MEMBER("P4 pointer end", A, p.process("m_executeMouse"), &QProcess::finished, p.k, &Kelvo::finishedExecuteMouse),
        MEMBER("1 factory close", A, p.usine, &UsineBackend::closeRequested, p.k, &Kelvo::hideUsine),
        MEMBER("2 resize to engine", A, p.k, &Kelvo::signalResize, p.pravix, &Pravix::slotResize),
        MEMBER("3 fast pass", A, p.k, &Kelvo::signalFastPass, p.pravix, &Pravix::slotFastPass),
        MEMBER("4 mouse to engine", A, p.k, &Kelvo::signalMousePosition, p.pravix, &Pravix::slotMousePosition),
        MEMBER("5 engine pages", A, p.pravix, &Pravix::signalButton, p.k, &Kelvo::slotButtons),
        MEMBER("6 engine status", A, p.pravix, &Pravix::signalStatus, p.k, &Kelvo::slotStatus),
        MEMBER("7 resize to player", A, p.k, &Kelvo::signalResize, p.zelmar, &Zelmar::slotResize),
        MEMBER("8 mouse to player", A, p.k, &Kelvo::signalMousePosition, p.zelmar, &Zelmar::slotMousePosition),
        MEMBER("9 player stop", A, p.k, &Kelvo::signalPlayerStop, p.zelmar, &Zelmar::slotPlayerStop),
        MEMBER("10 player restart", A, p.k, &Kelvo::signalPlayerRestart, p.zelmar, &Zelmar::slotPlayerRestart),
        MEMBER("11 player pages", A, p.zelmar, &Zelmar::signalButton, p.k, &Kelvo::slotButtons),
        MEMBER("12 quit player", A, p.pravix, &Pravix::signalQuitZelmar, p.zelmar, &Zelmar::slotQuitter),
        MEMBER("13 power status", A, p.pravix, &Pravix::signalPowerStatus, p.zelmar, &Zelmar::slotPowerStatus),
        BY_NAME("14 location", A, pravix, "signalInfoPlayer(QString,QString,QString,QString)", zelmar,
                "slotInfoPlayer(QString,QString,QString,QString)"),
        BY_NAME("15 camera", A, zelmar, "signalConnexionCameraOK()", pravix, "slotCameraConnexionOK()"),
        BY_NAME("16 mouse watch on", A, zelmar, "signalStartExecuteMouse()", k, "slotStartExecuteMouse()"),
        BY_NAME("17 mouse watch off", A, zelmar, "signalStopExecuteMouse()", k, "slotStopExecuteMouse()"),
        BY_NAME("18 force update", A, zelmar, "signalForcePlayerToUpdate()", pravix, "slotForcePlayerToUpdate()"),
        BY_NAME("19 engine stop", A, k, "signalPlayerStop()", pravix, "slotPlayerStop()"),
        BY_NAME("20 engine restart", A, k, "signalPlayerRestart()", pravix, "slotPlayerRestart()"),
        BY_NAME("21 bluetooth", A, k, "signalDefaultBluetoothAddress(QString)", pravix,
                "slotDefaultBluetoothAddress(QString)"),
        BY_NAME("22 exit tablet", A, k, "signalExitTablette()", zelmar, "slotExitTablette()"),
        BY_NAME("23 barcode", A, k, "signalBarCode(QString,QString)", pravix, "slotBarCode(QString,QString)"),
        BY_NAME("24 forced reboot", A, k, "signalForceReboot()", pravix, "slotForceReboot()"),
        BY_NAME("25 black screen", A, pravix, "signalEcranNoir(bool)", zelmar, "slotEcranNoir(bool)"),
        MEMBER("26 network close", A, p.network, &NetworkBackend::closeRequested, p.k, &Kelvo::hideNetwork),
        BY_NAME("27 save network", C, tcp, "signalSaveNetworkConfig()", k, "slotSaveConfig()"),
        BY_NAME("28 close apps", C, tcp, "signalCloseApps()", k, "slotCloseApps()"),
        BY_NAME("29 slide jump", C, tcp, "signalPlaylistSlide(int,int,int)", zelmar, "slotPlaylistSlide(int,int,int)"),
        BY_NAME("30 music jump", C, tcp, "signalPlaylistSlideMusic(int,int,int)", zelmar,
                "slotPlaylistSlideMusic(int,int,int)"),
        BY_NAME("31 actions", C, tcp, "signalActions(int,int,int,int,int)", zelmar, "slotActions(int,int,int,int,int)"),
        BY_NAME("32 visual sync", C, tcp, "signalSynchro()", zelmar, "synchroVisuel()"),
        BY_NAME("33 video sync", C, tcp, "signalVideoSynchro(int)", zelmar, "synchroVideo(int)"),
        BY_NAME("34 music volume", C, tcp, "signalActionsMusicVolume(int)", zelmar,
                "slotActionsActionsMusicVolume(int)"),
        BY_NAME("35 music position", C, tcp, "signalActionsMusicPosition(long)", zelmar,
                "slotActionsActionsMusicPosition(long)"),
        BY_NAME("36 diffuser status", C, tcp, "signalStatusOlfactif()", zelmar, "slotStatusOlfactif()"),
        BY_NAME("37 bluetooth message", C, pravix, "signalMessageBluetooth(QStringList)", tcp,
                "slotMessageBluetooth(QStringList)"),
        BY_NAME("38 service request", C, pravix, "signalSavToTcpSocket(int,QString)", tcp,
                "slotSavFromWebSocket(int,QString)"),
        BY_NAME("39 server channel", C, pravix, "signalWebSocket(int)", tcp, "slotWebSocket(int)"),
        BY_NAME("40 playlist names", C, zelmar, "signalPlaylistName(QStringList,QStringList,QList<QStringList>)", tcp,
                "slotPlaylistName(QStringList,QStringList,QList<QStringList>)"),
        BY_NAME("41 player status", C, zelmar, "signalStatus(bool,int,int,int,int,int,int,int,int,int)", tcp,
                "slotStatus(bool,int,int,int,int,int,int,int,int,int)"),
        BY_NAME("42 music status", C, zelmar, "signalStatusMusic(int,int,int,int)", tcp,
                "slotStatusMusic(int,int,int,int)"),
        BY_NAME("43 diffuser info", C, zelmar, "signalInfoStatusOlfactif(QString,QString,QString,QString,QString,QString)",
                tcp, "slotInfoStatusOlfactif(QString,QString,QString,QString,QString,QString)"),
        BY_NAME("44 ssid list", C, pravix, "signalListSsid(QStringList)", tcp, "slotListSsid(QStringList)"),
        RELAY("45 debug on", C, pravix, "signalActiveDebug()"),
        RELAY("46 debug off", C, pravix, "signaldesActiveDebug()"),
        RELAY("47 live debug on", C, pravix, "signalActiveDebugLive()"),
        RELAY("48 live debug off", C, pravix, "signaldesActiveDebugLive()"),
        BY_NAME("49 launch url", C, pravix, "signalLaunchUrl(QString,int)", zelmar, "slotLaunchUrl(QString,int)"),
        BY_NAME("50 event playlist", C, pravix, "signalAffichePlaylistEvent(int,QString,bool)", zelmar,
                "slotAffichePlaylistEvent(int,QString,bool)"),
        BY_NAME("51 shutters", C, zelmar, "signalPlaylistEventChange(int,QString,bool)", tahoma,
                "slotPlaylistEvent(int,QString,bool)"),
        BY_NAME("52 av switcher", C, zelmar, "signalPlaylistEventChange(int,QString,bool)", extron,
                "slotPlaylistEvent(int,QString,bool)"),
        BY_NAME("53 qrcode status", C, pravix, "signalInfoStatusQrcode(QString,QString)", k,
                "slotInfoStatusQRcode(QString,QString)"),
        BY_NAME("54 touch url", C, zelmar, "signalUrlTactile(QString)", k, "slotUrlTactile(QString)"),
        BY_NAME("55 code from server", C, pravix, "signalAfficheParCode(QString,int)", zelmar, "slotNumeroNfc(QString,int)"),
        BY_NAME("56 master position", When::Telecommande4, zelmar, "signalSyncroMaster(int)", devices,
                "slotSynchroTime(int)"),
        BY_NAME("57 peer message", When::Telecommande4, zelmar, "signalTcpMessage(char,QString)", devices,
                "slotSendMessage(char,QString)"),
        BY_NAME("57b playlists to master", When::Telecommande4, zelmar,
                "signalPlaylistName(QStringList,QStringList,QList<QStringList>)", devices,
                "slotPlaylistName(QStringList,QStringList,QList<QStringList>)"),
        BY_NAME("57c slide shown to master", When::Telecommande4, zelmar,
                "signalStatus(bool,int,int,int,int,int,int,int,int,int)", devices,
                "slotStatus(bool,int,int,int,int,int,int,int,int,int)"),
        BY_NAME("58 nfc code", When::Telecommande7, tcp, "signalNfcCode(QString,int)", zelmar, "slotNumeroNfc(QString,int)"),
        MEMBER("62 amplifier volume", A, p.denon, &classDenonAmplifier::volumeChanged, p.ws,
               &classWebSocketHardwareServer::notifyVolume),
    };
}

} // namespace

class TestKelvoWiring : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageLog> m_log;

private slots:
    void initTestCase() { m_log = std::make_unique<MessageLog>(); }
    // Runs before construction in each test or data row, so messages logged while Kelvo is built
    // are counted from zero.
    void init() { MessageLog::clear(); }

    // Every row of the table that the platform and the remote-control mode
    // call for exists exactly once; the others do not exist.
    void connectionTable_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("telecommande");
        // Whether the TCP server exists, and with it whether the ControlPlatform rows are wanted.
        QTest::addColumn<bool>("controlServers");
        // Kept apart from the next column because the device list can exist without its rows: mode
        // 6 creates it but connects none of the rows 56 to 57c.
        QTest::addColumn<bool>("lanPeers");
        QTest::addColumn<bool>("peerRows");
        QTest::addColumn<bool>("nfcRow");

        // Mode 1 wants the 35 unconditional rows and the 29 of the control platforms, 64 of the 69
        // in the table.
        QTest::newRow("ubuntu, mode 1") << "ubuntu" << "1" << true << false << false << false;
        // Adds the four rows of mode 4, which makes 68; the NFC row is the one left out.
        QTest::newRow("raspberry4, mode 4") << "raspberry4" << "4" << true << true << true << false;
        QTest::newRow("windows, mode 6") << "windows" << "6" << true << true << false << false;
        // Mode 7 adds row 58 alone, giving 65, and creates no device list.
        QTest::newRow("android, mode 7") << "android" << "7" << true << false << false << true;
        // The platform outweighs the mode: without the control servers mode 4 adds nothing, and
        // the 35 unconditional rows remain.
        QTest::newRow("display platform, mode 4") << "zadizuvuv-erur-uvur" << "4" << false << false << false << false;
        // An unrecognised platform name gets the same reduced set as the display platform.
        QTest::newRow("unknown platform, mode 7") << "linux-other" << "7" << false << false << false << false;
    }
    void connectionTable()
    {
        QFETCH(QString, platform);
        QFETCH(QString, telecommande);
        QFETCH(bool, controlServers);
        QFETCH(bool, lanPeers);
        QFETCH(bool, peerRows);
        QFETCH(bool, nfcRow);
        KelvoEnv env(platform, telecommande);
        Kelvo kelvo;
        const Parts p(&kelvo);

        // These components must exist on every platform of the table. The check comes first
        // because the lines below dereference ws, and the unconditional rows use the others.
        QVERIFY(p.pravix && p.zelmar && p.usine && p.network && p.ws && p.denon && p.tahoma && p.extron);
        QCOMPARE(p.ws->port(), quint16(3300));
        QCOMPARE(p.tcp != nullptr, controlServers);
        QCOMPARE(p.devices != nullptr, lanPeers);
        // The remote-control mode is logged during construction where the control servers exist,
        // and not on the other platforms.
        QCOMPARE(TestSupport::MessageLog::count(QStringLiteral("classVersion::Telecommande()=")), controlServers ? 1 : 0);
        // The components were created in order, each before the next.
        const QList<QObject *> order{p.pravix, p.zelmar, p.usine, p.tahoma, p.extron, p.network};
        // QObject::children() lists children in the order they were added, so filtering it by the
        // expected components gives their order of creation. Other children, such as timers, are
        // skipped.
        QList<QObject *> created;
        for (QObject *child : kelvo.children())
            if (order.contains(child))
                created << child;
        QCOMPARE(created, order);

        // Failures are collected so that one run names all wrong rows instead of stopping at the
        // first.
        QStringList wrong;
        for (const Row &row : kelvoConnections()) {
            bool wanted = false;
            // Turns the row's condition into a yes or no for this platform and mode, using the
            // expected columns and not the state of the Kelvo under test.
            switch (row.when) {
            case When::Always: wanted = true; break;
            case When::ControlPlatform: wanted = controlServers; break;
            case When::Telecommande4: wanted = peerRows; break;
            case When::Telecommande7: wanted = nfcRow; break;
            }
            // Cutting is the probe: the result says whether the connection was there. Afterwards
            // it is gone, so nothing following this loop may count on the wiring.
            const bool made = row.cut(p);
            const bool madeTwice = made && row.cut(p);
            if (made != wanted || madeTwice)
                wrong << row.name + (madeTwice ? " (twice)" : made ? " (unexpected)" : " (missing)");
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
    }

    // The server's debug commands reach start-up's handlers through the
    // relays, only where those exist.
    void debugRelays_data()
    {
        QTest::addColumn<QString>("platform");
        // The number of emissions expected on each of the four spies, 1 where the relays of rows
        // 45 to 48 exist and 0 elsewhere.
        QTest::addColumn<int>("relayed");
        QTest::newRow("raspberry5") << "raspberry5" << 1;
        QTest::newRow("display platform") << "zadizuvuv-erur-uvur" << 0;
    }
    void debugRelays()
    {
        QFETCH(QString, platform);
        QFETCH(int, relayed);
        KelvoEnv env(platform);
        Kelvo kelvo;
        const Parts p(&kelvo);
        // The spies sit on Kelvo's own signals while the emissions below come from the engine, so
        // a count can only come from a relay. One spy per signal also exposes two relays that were
        // swapped.
        QSignalSpy on(&kelvo, &Kelvo::signalActiveDebug);
        QSignalSpy off(&kelvo, &Kelvo::signaldesActiveDebug);
        QSignalSpy liveOn(&kelvo, &Kelvo::signalActiveDebugLive);
        QSignalSpy liveOff(&kelvo, &Kelvo::signaldesActiveDebugLive);
        emit p.pravix->signalActiveDebug();
        emit p.pravix->signaldesActiveDebug();
        emit p.pravix->signalActiveDebugLive();
        emit p.pravix->signaldesActiveDebugLive();
        // No event loop runs between the emissions and these checks, so the relays have to deliver
        // directly.
        QCOMPARE(on.count(), relayed);
        QCOMPARE(off.count(), relayed);
        QCOMPARE(liveOn.count(), relayed);
        QCOMPARE(liveOff.count(), relayed);
    }

    // Signals that travel through the table reach their receivers.
    void deliveries()
    {
        KelvoEnv env;
        Kelvo kelvo;
        const Parts p(&kelvo);

        // Goes out as signalResize and reaches the engine through row 2.
        kelvo.updateScreens(1280, 720, 0);
        QCOMPARE(p.pravix->largeurPage(), 1280);
        QCOMPARE(p.pravix->hauteurPage(), 720);

        // Row 6 takes the code to Kelvo, which passes it on to the player's settings as text.
        emit p.pravix->signalStatus(8);
        QCOMPARE(p.zelmar->systemSettings()->currentStatus(), QStringLiteral("8"));
        // Page 4 is the usine page and page 3, used below, the network page. The first request
        // comes from the engine through row 5, the second from the player through row 11.
        emit p.pravix->signalButton(4);
        QVERIFY(kelvo.usineVisible());
        // Emitting the signal directly bypasses the engine's button slot, which would have set
        // this flag. It is set here so that the close has something to clear.
        p.pravix->settingsPageOpen = true;
        // The page does not hide itself: its close request travels through row 1 to
        // Kelvo::hideUsine(). Row 26 does the same for the network page.
        p.usine->onCancelButtonClicked();
        QVERIFY(!kelvo.usineVisible());
        QVERIFY(!p.pravix->settingsPageOpen);
        emit p.zelmar->signalButton(3);
        QVERIFY(kelvo.networkVisible());
        p.network->cancel();
        QVERIFY(!kelvo.networkVisible());

        // Two different values, so an exchange of x and y on the way through row 8 would be
        // noticed.
        emit kelvo.signalMousePosition(33, 44);
        QCOMPARE(p.zelmar->systemSettings()->mouseX(), 33);
        QCOMPARE(p.zelmar->systemSettings()->mouseY(), 44);

        // The message handler's request goes on to the engine's reboot (row 24).
        QSignalSpy reboot(&kelvo, &Kelvo::signalForceReboot);
        // The spy shows that the handler's request leaves Kelvo as signalForceReboot, the signal
        // that row 24 connects to the engine.
        kelvo.onStopServer();
        QCOMPARE(reboot.count(), 1);
    }

    // Volume requests of a web page may point the amplifier driver elsewhere.
    void volumeRequests_data()
    {
        QTest::addColumn<QVariantMap>("device");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");

        // Rows that must not move the driver expect its default host together with port 11080.
        const QString home = g_denonDefaultHost;
        auto denon = [](const QVariant &brand, const QVariant &ip, const QVariant &port) {
            QVariantMap map{{"brand", brand}, {"ip", ip}};
            // An invalid QVariant leaves the key out of the map altogether, so a missing port is
            // tested apart from port 0 and from a port that is not a number.
            if (port.isValid())
                map.insert("port", port);
            return map;
        };
        QTest::newRow("no device") << QVariantMap() << home << 11080;
        // The brand is compared without regard to case.
        QTest::newRow("brand in capitals") << denon("DENON", "127.0.0.1", 8080) << "127.0.0.1" << 8080;
        // A port sent as text is accepted when it converts to a number: "9090" becomes 9090.
        QTest::newRow("port as text") << denon("denon", "127.0.0.2", "9090") << "127.0.0.2" << 9090;
        QTest::newRow("other brand") << denon("Yamaha", "127.0.0.1", 8080) << home << 11080;
        QTest::newRow("port 0") << denon("Denon", "127.0.0.1", 0) << home << 11080;
        // Above 65535, the highest port. Cut down to 16 bits it would turn into 4464, so the range
        // has to be checked before the value is stored.
        QTest::newRow("port 70000") << denon("Denon", "127.0.0.1", 70000) << home << 11080;
        QTest::newRow("port missing") << denon("Denon", "127.0.0.1", QVariant()) << home << 11080;
        QTest::newRow("port not a number") << denon("Denon", "127.0.0.1", "http") << home << 11080;
        // A valid brand and port are not enough; with an empty address the driver keeps its whole
        // default target.
        QTest::newRow("no address") << denon("Denon", "", 8080) << home << 11080;
    }
    void volumeRequests()
    {
        QFETCH(QVariantMap, device);
        QFETCH(QString, host);
        QFETCH(int, port);
        KelvoEnv env;
        Kelvo kelvo;
        const Parts p(&kelvo);
        // Derived from the host alone, so a row that is meant to move the driver must name a host
        // other than the default.
        const bool retargeted = host != g_denonDefaultHost;
        QSignalSpy volume(p.denon, &classDenonAmplifier::volumeChanged);

        // Emitted on the server object in place of a real page, so the test needs no socket
        // client.
        emit p.ws->signalVolumeSet(50, device);
        QCOMPARE(p.denon->m_host, host);
        QCOMPARE(int(p.denon->m_port), port);
        // One message per actual change of target, and none when the device data was refused.
        QCOMPARE(TestSupport::MessageLog::count(QStringLiteral("[Kelvo] Denon reciblé via WebSocket ->")), retargeted ? 1 : 0);
        // The volume follows in every case.
        QCOMPARE(p.denon->volumePercent(), 50);

        // The same target again only changes the volume.
        emit p.ws->signalVolumeUp(5, device);
        emit p.ws->signalVolumeDown(2, device);
        // 50 from the set, plus 5, minus 2.
        QCOMPARE(p.denon->volumePercent(), 53);
        // One notification each for 50, 55 and 53. Moving the driver to another host adds none.
        QCOMPARE(volume.count(), 3);
        // The two later requests named the same device, so the count has not grown since the
        // first.
        QCOMPARE(TestSupport::MessageLog::count(QStringLiteral("[Kelvo] Denon reciblé via WebSocket ->")), retargeted ? 1 : 0);
    }

    // The mouse watch is wanted from construction on Windows with a tray
    // time; it is not part of this build, which says so instead of starting.
    void mouseWatchAtConstruction_data()
    {
        QTest::addColumn<QString>("platform");
        // Held as text because the setting may contain something that is not a number.
        QTest::addColumn<QString>("trayTime");
        QTest::addColumn<bool>("wanted");
        QTest::newRow("windows 30") << "windows" << "30" << true;
        // Text that is not a number counts as no tray time, with the same outcome as 0 and -1
        // below.
        QTest::newRow("windows not a number") << "windows" << "abc" << false;
        QTest::newRow("windows 0") << "windows" << "0" << false;
        QTest::newRow("windows -1") << "windows" << "-1" << false;
        QTest::newRow("ubuntu 30") << "ubuntu" << "30" << false;
    }
    void mouseWatchAtConstruction()
    {
        QFETCH(QString, platform);
        QFETCH(QString, trayTime);
        QFETCH(bool, wanted);
        KelvoEnv env(platform, QStringLiteral("0"), trayTime);
        Kelvo kelvo;
        // The running timer is the sign that the watch is wanted.
        QCOMPARE(Parts(&kelvo).timer("m_timerMouse")->isActive(), wanted);
    }

    // The kiosk shell and the mouse watch start through the launcher: by
    // name on PATH, arguments verbatim, one run at a time, and their end
    // reaches the slots of the table above.
    void kioskProgramsStart()
    {
        KelvoEnv env;
        StandIns standIns({QStringLiteral("kiosk-shell"), QStringLiteral("mouse-watch")});
        QVERIFY(standIns.provide({QStringLiteral("kiosk-shell"), QStringLiteral("mouse-watch")}));
        Kelvo kelvo;
        const Parts p(&kelvo);
        // A space, a semicolon and "$(id)" would be split or expanded by a shell. Arriving
        // unchanged as three arguments shows that none is involved.
        const QStringList args{QStringLiteral("--app"), QStringLiteral("a b; touch x"), QStringLiteral("$(id)")};

        QVERIFY(kelvo.startExecute(QStringLiteral("kiosk-shell"), args));
        QVERIFY(kelvo.startExecuteMouse(QStringLiteral("mouse-watch"), {}));
        // A successful start does not mean the program has run yet, so the record of its call is
        // waited for.
        QTRY_COMPARE_WITH_TIMEOUT(standIns.calls(QStringLiteral("kiosk-shell")).size(), 1, 20000);
        // The first entry of a recorded call is skipped; the arguments follow it.
        QCOMPARE(standIns.calls(QStringLiteral("kiosk-shell")).first().mid(1), args);
        QTRY_COMPARE_WITH_TIMEOUT(standIns.calls(QStringLiteral("mouse-watch")).size(), 1, 20000);

        // The first run is still alive, so a second start is refused and logged. The shell and the
        // mouse watch are separate processes, and running one did not block the other above.
        QVERIFY(!kelvo.startExecute(QStringLiteral("kiosk-shell"), {}));
        QVERIFY(!kelvo.startExecuteMouse(QStringLiteral("mouse-watch"), {}));
        QCOMPARE(TestSupport::MessageLog::count(QStringLiteral("Program still running, not started: kiosk-shell")), 1);
        QCOMPARE(TestSupport::MessageLog::count(QStringLiteral("Program still running, not started: mouse-watch")), 1);

        p.process("m_execute")->closeWriteChannel();
        p.process("m_executeMouse")->closeWriteChannel();
        // The end of the kiosk program arrives through row P2.
        QTRY_COMPARE(TestSupport::MessageLog::count(QStringLiteral("Execute->Finished")), 1);
        // The end of the pointer program arrives through row P4 and shows as mouse state 100.
        QTRY_COMPARE(kelvo.mouseState(), 100);

        // The earlier run is over, so this refusal comes from the failed lookup and not from the
        // one-run rule.
        QVERIFY(!kelvo.startExecute(QStringLiteral("kelvo-no-such-shell"), {}));
        QCOMPARE(TestSupport::MessageLog::count(QStringLiteral("Program not found: kelvo-no-such-shell")), 1);
        QCOMPARE(p.process("m_execute")->state(), QProcess::NotRunning);
        QCOMPARE(standIns.calls().size(), 2);
    }
};

QTEST_MAIN(TestKelvoWiring)
#include "tst_kelvowiring.moc"
