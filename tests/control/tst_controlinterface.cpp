// The local control servers and device links as the root back end wires
// them: every connected signature exists, the maintenance server and the
// pages' WebSocket listen, the unconfigured device links stay quiet, and
// the amplifier volume and the LAN relays hold.

#include "classdenonamplifier.h"
#include "classextron.h"
#include "classtahoma.h"
#include "classtcpserver.h"
#include "classwebsockethardwareserver.h"
#include "listnetworkdevices.h"

#include <QHostAddress>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include "messagelog.h"
#include "testsupport.h"

#include <QtTest>

#include <climits>

namespace {

// Collects the lines logged while it lives.
const QMetaObject *metaOf(const QString &className)
{
    // Built at the first call and then kept; the pointers stay valid because static meta-objects
    // live as long as the program. A class named in a wiring row must be entered here too.
    static const QHash<QString, const QMetaObject *> classes = {
        {QStringLiteral("classTcpServer"), &classTcpServer::staticMetaObject},
        {QStringLiteral("ListNetworkDevices"), &ListNetworkDevices::staticMetaObject},
        {QStringLiteral("classWebSocketHardwareServer"), &classWebSocketHardwareServer::staticMetaObject},
        {QStringLiteral("classDenonAmplifier"), &classDenonAmplifier::staticMetaObject},
        {QStringLiteral("classTahoma"), &classTahoma::staticMetaObject},
        {QStringLiteral("classExtron"), &classExtron::staticMetaObject},
    };
    // An unknown name gives a null pointer, which wiringSignature() reports as a failure before
    // using it.
    return classes.value(className);
}

// findChildren() searches the whole tree below the object, so a timer owned by a nested helper
// counts as well. Only QTimer objects are seen, not timers started with QObject::startTimer().
bool anyTimerActive(const QObject &object)
{
    const auto timers = object.findChildren<QTimer *>();
    return std::any_of(timers.begin(), timers.end(), [](const QTimer *t) { return t->isActive(); });
}

// True when nothing else listens on the loopback port.
bool portFree(quint16 port)
{
    // The probe really binds the port, and its destructor releases it on return, so a check does
    // not occupy the port for the code that follows.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

} // namespace

// Each "_data" slot fills the table for the test of the same name, which then runs once per row
// with fresh local objects. No state passes from one test to the next through members.
class tst_ControlInterface : public QObject
{
    Q_OBJECT

private slots:
    void wiringSignature_data();
    void wiringSignature();
    void constructionIsQuiet();

    void denonVolume_data();
    void denonVolume();
    void denonSendsOnce();
    void lanRelays_data();
    void lanRelays();
};

void tst_ControlInterface::wiringSignature_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QMetaMethod::MethodType>("kind");
    QTest::addColumn<QString>("signature");

    // The tag is "class::signature", so a failing row names the broken connection by itself. The
    // values must be streamed in the order of the columns above.
    const auto row = [](const char *className, QMetaMethod::MethodType kind, const char *signature) {
        QTest::addRow("%s::%s", className, signature)
            << QString::fromLatin1(className) << kind << QString::fromLatin1(signature);
    };
    // The kind is part of what is tested: a slot turned into a plain invokable method, or the
    // reverse, fails its row even if the signature still exists.
    const auto sig = QMetaMethod::Signal;
    const auto slot = QMetaMethod::Slot;
    const auto method = QMetaMethod::Method;

    // Maintenance server towards the shell and the player engine.
    for (const char *s : {"signalSaveNetworkConfig()", "signalCloseApps()", "signalPlaylistSlide(int,int,int)",
                          "signalPlaylistSlideMusic(int,int,int)", "signalActions(int,int,int,int,int)",
                          "signalSynchro()", "signalVideoSynchro(int)", "signalActionsMusicVolume(int)",
                          "signalActionsMusicPosition(long)", "signalStatusOlfactif()",
                          "signalNfcCode(QString,int)", "SignalMessage(QString)",
                          "clientDisconnected(QString)"})
        row("classTcpServer", sig, s);
    // ... and what the engines push into it.
    for (const char *s : {"slotMessageBluetooth(QStringList)", "slotSavFromWebSocket(int,QString)",
                          "slotWebSocket(int)", "slotPlaylistName(QStringList,QStringList,QList<QStringList>)",
                          "slotStatus(bool,int,int,int,int,int,int,int,int,int)",
                          "slotStatusMusic(int,int,int,int)",
                          "slotInfoStatusOlfactif(QString,QString,QString,QString,QString,QString)",
                          "slotListSsid(QStringList)", "slotReboot()", "sendMessage(QString)"})
        row("classTcpServer", slot, s);

    row("ListNetworkDevices", slot, "slotSynchroTime(int)");
    row("ListNetworkDevices", slot, "slotSendMessage(char,QString)");
    row("ListNetworkDevices", sig, "sendMessage(char,QString)");
    row("ListNetworkDevices", method, "getNameList()");
    // Expected as an invokable method and not as a slot, despite its name.
    row("ListNetworkDevices", method, "slotUpdateTcpDevicesDiscover()");

    row("classTahoma", slot, "slotPlaylistEvent(int,QString,bool)");
    row("classExtron", slot, "slotPlaylistEvent(int,QString,bool)");

    row("classWebSocketHardwareServer", sig, "signalVolumeSet(int,QVariantMap)");
    row("classWebSocketHardwareServer", sig, "signalVolumeUp(int,QVariantMap)");
    row("classWebSocketHardwareServer", sig, "signalVolumeDown(int,QVariantMap)");
    row("classWebSocketHardwareServer", sig, "signalNavigatorClose()");
    row("classWebSocketHardwareServer", slot, "notifyVolume(int)");

    row("classDenonAmplifier", sig, "volumeChanged(int)");
    // The meta-object lists a form with fewer arguments as an entry of its own, so "stepUp()" and
    // "stepUp(int)" each need a row.
    for (const char *s : {"setVolume(int)", "stepUp(int)", "stepUp()", "stepDown(int)", "stepDown()",
                          "startPolling(int)", "startPolling()"})
        row("classDenonAmplifier", slot, s);
}

void tst_ControlInterface::wiringSignature()
{
    QFETCH(QString, className);
    QFETCH(QMetaMethod::MethodType, kind);
    QFETCH(QString, signature);

    const QMetaObject *meta = metaOf(className);
    QVERIFY(meta);
    // The lookups below compare text exactly, against signatures stored in normalized form; spaces
    // or a "const QString &" in a row would otherwise find nothing.
    const QByteArray normalized = QMetaObject::normalizedSignature(signature.toLatin1().constData());
    // indexOfSignal() and indexOfSlot() find only their own kind, but indexOfMethod() finds all
    // kinds. The type comparison further down is therefore what tells an invokable method from a
    // slot.
    const int index = kind == QMetaMethod::Signal ? meta->indexOfSignal(normalized.constData())
                      : kind == QMetaMethod::Slot ? meta->indexOfSlot(normalized.constData())
                                                  : meta->indexOfMethod(normalized.constData());
    QVERIFY2(index >= 0, normalized.constData());
    QCOMPARE(meta->method(index).methodType(), kind);
    QCOMPARE(meta->method(index).access(), QMetaMethod::Public);
}

// Created as the root back end creates them on a fresh box, the maintenance
// server (on 1234, with its idle-connection sweep) and the pages' WebSocket
// (on 3300) listen; the device links, unconfigured, neither listen, connect
// nor run a timer.
void tst_ControlInterface::constructionIsQuiet()
{
    // The order of these locals matters: the data root and the log exist before the first object
    // is built, so its construction lines are caught, and both outlive "root", which deletes its
    // children when it goes.
    TestSupport::DataRoot dataRoot;
    TestSupport::MessageLog log;
    QObject root;
    auto *tcp = new classTcpServer(&root);
    tcp->startServer(1234);
    new ListNetworkDevices(&root);
    new classWebSocketHardwareServer(3300, &root);
    new classDenonAmplifier(&root);
    new classTahoma(&root);
    new classExtron(&root);

    QVERIFY(!portFree(1234));
    QCOMPARE(tcp->serverPort(), quint16(1234));
    QVERIFY(!portFree(3300));
    // The children are checked one by one so that a failure names the class that left a timer
    // running. The server is exempt because its sweep is meant to run.
    for (QObject *child : root.children()) {
        // The LAN discovery only arms its delayed start.
        if (child != tcp && !qobject_cast<ListNetworkDevices *>(child))
            QVERIFY2(!anyTimerActive(*child), child->metaObject()->className());
    }
    // The whole list is compared, so an extra line, a missing one or another construction order
    // fails. ListNetworkDevices must log nothing here.
    QCOMPARE(log.all(),
             (QStringList{QStringLiteral("Le serveur a été démarré sur le port <strong>1234</strong>."),
                          QStringLiteral("[WSHardware] Serveur WebSocket Hardware en écoute sur ws://127.0.0.1:3300"),
                          QStringLiteral("[Denon] Contrôleur créé pour http://%1:11080").arg(g_denonDefaultHost),
                          QStringLiteral("[Tahoma] Configuration absente ou incomplete -- module inactif"),
                          QStringLiteral("[Extron] Module desactive (ACTIF!=1) -- aucune ecoute.")}));

    // Gone with its parent, the port is free again.
    delete tcp;
    QVERIFY(portFree(1234));
}

void tst_ControlInterface::denonVolume_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("argument");
    QTest::addColumn<int>("expected");

    // The expected values keep the volume within 0 to 97, whichever operation leads there.
    QTest::newRow("set above the ceiling") << 30 << "set" << 150 << 97;
    QTest::newRow("set below zero") << 30 << "set" << -5 << 0;
    QTest::newRow("set 100 stops at 97") << 30 << "set" << 100 << 97;
    QTest::newRow("set in range") << 30 << "set" << 55 << 55;
    QTest::newRow("set unchanged") << 30 << "set" << 30 << 30;
    QTest::newRow("step up past the ceiling") << 95 << "up" << 5 << 97;
    QTest::newRow("step down past zero") << 2 << "down" << 3 << 0;
    // A negative step moves the other way instead of being ignored: 40 + (-10) = 30.
    QTest::newRow("negative step up lowers") << 40 << "up" << -10 << 30;
    // 30 + INT_MAX does not fit an int, so a plain addition before the limit is applied would
    // overflow; the result must still be the ceiling.
    QTest::newRow("huge step up") << 30 << "up" << INT_MAX << 97;
    QTest::newRow("huge step down") << 30 << "down" << INT_MAX << 0;
    // Stepping down by a negative amount raises the volume, here to the ceiling. INT_MIN has no
    // positive counterpart in an int, so turning the step round by negating it would overflow.
    QTest::newRow("most negative step down") << 30 << "down" << INT_MIN << 97;
}

void tst_ControlInterface::denonVolume()
{
    QFETCH(int, start);
    QFETCH(QString, operation);
    QFETCH(int, argument);
    QFETCH(int, expected);

    classDenonAmplifier denon;
    // Set before the spy is attached, so that the signal for the starting value is not counted.
    denon.setVolume(start);
    QSignalSpy changed(&denon, &classDenonAmplifier::volumeChanged);

    if (operation == QLatin1String("set"))
        denon.setVolume(argument);
    else if (operation == QLatin1String("up"))
        denon.stepUp(argument);
    else
        denon.stepDown(argument);

    QCOMPARE(denon.volumePercent(), expected);
    // The property is read as well as the getter, since code that goes through the meta-object
    // sees only the property.
    QCOMPARE(denon.property("volumePercent").toInt(), expected);
    // A change that ends where it began must stay silent, as with 30 set to 30. The counts are
    // read without running the event loop, so the signal has to be emitted within the call.
    if (expected == start) {
        QCOMPARE(changed.count(), 0);
    } else {
        QCOMPARE(changed.count(), 1);
        // The signal carries the limited value, not the requested one: setting 150 announces 97.
        QCOMPARE(changed.at(0).at(0).toInt(), expected);
    }
}

// A burst of changes ends in one request to the amplifier, with the last
// value.
void tst_ControlInterface::denonSendsOnce()
{
    QTcpServer amplifier;
    // Port 0 lets the system pick a free port, which is then handed to the controller, so the test
    // needs no fixed port.
    QVERIFY(amplifier.listen(QHostAddress::LocalHost, 0));
    classDenonAmplifier denon(QStringLiteral("127.0.0.1"), amplifier.serverPort());
    QSignalSpy changed(&denon, &classDenonAmplifier::volumeChanged);

    denon.setVolume(10);
    denon.stepUp(5);
    denon.setVolume(40);
    // One signal for each step, 10, then 10 + 5 = 15, then 40: listeners follow every change at
    // once, and only the network request is merged.
    QCOMPARE(changed.count(), 3);

    QTRY_VERIFY(amplifier.hasPendingConnections());
    QTcpSocket *request = amplifier.nextPendingConnection();
    // Waits for a complete line, because the request may arrive in pieces and readLine() would
    // return a part of it.
    QTRY_VERIFY(request->canReadLine());
    const QByteArray line = request->readLine();
    // The final volume 40 must appear as "400" in the request line; 10 or 15 there would mean that
    // an earlier value of the burst was sent.
    QVERIFY2(line.startsWith("GET /ajax/globals/set_config?type=12&data=") && line.contains("400"), line.constData());
    // Allows 300 ms for a second connection; one that arrives fails the test.
    QVERIFY(!amplifier.waitForNewConnection(300));
}

void tst_ControlInterface::lanRelays_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("argument");
    // The column type is a plain char, so rows must stream a character literal; a string here
    // would not match the column.
    QTest::addColumn<char>("command");
    QTest::addColumn<QString>("payload");

    QTest::newRow("any command unchanged") << "message" << "10000" << 'Y' << "10000";
    // The four characters of "AB12" are followed by 16 spaces to make 20.
    QTest::newRow("nfc padded to 20") << "nfc" << "AB12" << 'Q' << "AB12                ";
    // The width is a minimum only: these 22 characters pass whole.
    QTest::newRow("long nfc not cut") << "nfc" << "0123456789ABCDEFGHIJKL" << 'Q' << "0123456789ABCDEFGHIJKL";
    // The argument is unused in this row. The request is the position "-1" padded to four
    // characters, under the same command as a real video position.
    QTest::newRow("synchro request") << "synchro" << "" << 'K' << "-1  ";
    QTest::newRow("video position padded") << "video" << "0" << 'K' << "0   ";
    QTest::newRow("video position not cut") << "video" << "12345" << 'K' << "12345";
}

void tst_ControlInterface::lanRelays()
{
    QFETCH(QString, slot);
    QFETCH(QString, argument);
    QFETCH(char, command);
    QFETCH(QString, payload);

    ListNetworkDevices devices;
    QSignalSpy sent(&devices, &ListNetworkDevices::sendMessage);
    // The 5 given with the code appears nowhere in the expected message: the payload is the padded
    // code alone.
    if (slot == QLatin1String("message"))
        devices.slotSendMessage('Y', argument);
    else if (slot == QLatin1String("nfc"))
        devices.slotSendNfcCode(argument, 5);
    else if (slot == QLatin1String("synchro"))
        devices.slotSendSynchro();
    else
        devices.slotSendVideoSynchro(argument);

    // Each call must relay exactly one message, and do so before it returns, since no event loop
    // runs in between.
    QCOMPARE(sent.count(), 1);
    // The spy stores the command as a QVariant holding a char, so it is taken out as that type and
    // not as text.
    QCOMPARE(sent.at(0).at(0).value<char>(), command);
    QCOMPARE(sent.at(0).at(1).toString(), payload);
}

// Runs with a QCoreApplication, which gives the sockets and timers their event loop without
// needing a display.
QTEST_GUILESS_MAIN(tst_ControlInterface)
#include "tst_controlinterface.moc"
