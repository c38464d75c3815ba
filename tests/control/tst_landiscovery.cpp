// LAN discovery on a LAN of the test's own: the class runs in the sandbox
// namespace at 10.77.0.1/24 on a bridge, the peer boxes are python3
// stand-ins in namespaces of their own, and the box's own maintenance
// server answers for itself.

#include "classtcpserver.h"
#include "globalsettings.h"
#include "lanfixture.h"
#include "listnetworkdevices.h"
#include "messagelog.h"
#include "testsupport.h"

#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <ctime>
#include <memory>

using TestSupport::MessageLog;

namespace {

const QString kProbeLog = QStringLiteral("ListNetworkDevices->connectClicked()[adresse IP]=");

QTimer *stepTimer(const ListNetworkDevices &devices)
{
    for (QTimer *t : devices.findChildren<QTimer *>()) {
        if (!t->isSingleShot())
            return t;
    }
    return nullptr;
}

QTimer *delayedStart(const ListNetworkDevices &devices)
{
    for (QTimer *t : devices.findChildren<QTimer *>()) {
        if (t->isSingleShot() && t->parent() == &devices)
            return t;
    }
    return nullptr;
}

// The addresses probed by the last discovery, from its log.
QStringList probed()
{
    QStringList addresses;
    for (const QString &line : MessageLog::all()) {
        if (line.startsWith(kProbeLog))
            addresses << line.mid(kProbeLog.size());
    }
    return addresses;
}

// CPU time of the whole test process, in ms.
qint64 cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Runs one discovery to its end: step 7 in mode "4", "Recherche terminée"
// in mode "6", or step 110.
bool discover(ListNetworkDevices &devices, int timeoutMs = 20000)
{
    devices.slotUpdateTcpDevicesDiscoverExecute();
    return QTest::qWaitFor([&] {
        const int step = devices.getIndiceRecherche();
        const bool looping = GlobalSettings::getTelecommande() == QLatin1String("4") && step >= 7 && step <= 13;
        return looping || devices.getMessage() == QStringLiteral("Recherche terminée")
               || devices.getMessage() == QStringLiteral("Aucun appareil compatible trouvé");
    }, timeoutMs);
}

QStringList box(int host, const QString &mode, const QString &name, const QStringList &more = {})
{
    return QStringList{"--mode", mode, "--name", name, "--serial", QStringLiteral("SN%1").arg(host), "--version",
                       QStringLiteral("V%1").arg(host), "--model", QStringLiteral("MODEL-%1").arg(host)}
           + more;
}

} // namespace

class tst_LanDiscovery : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSupport::DataRoot> m_root;
    std::unique_ptr<classTcpServer> m_ownServer;
    std::unique_ptr<LanFixture> m_lan;
    QMap<int, PeerBox *> m_peers;

private slots:
    void initTestCase();
    void cleanupTestCase();

    void discoverTimer_data();
    void discoverTimer();
    void loopbackOnlyFindsNothing();
    void compatibleBoxesAndTheirAddresses();
    void interfaces();
    void untrustedIdentities();
};

void tst_LanDiscovery::initTestCase()
{
    m_root = std::make_unique<TestSupport::DataRoot>();
    QVERIFY(TestSupport::writeFile(m_root->file(QStringLiteral("DATA/BOX.tarvo")),
                                   "NUMEROSERIE=\"SELF01\"\r\nMODELE=\"MASTER-M\"\r\nVERSION=\"V9\"\r\nEMPREINTE="));
    GlobalSettings::NOMPLAYER = QStringLiteral("Master box");
}

void tst_LanDiscovery::cleanupTestCase()
{
    qDeleteAll(m_peers);
    m_peers.clear();
    m_lan.reset();
    m_ownServer.reset();
}

void tst_LanDiscovery::discoverTimer_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("interval");
    QTest::newRow("discovery only") << "6" << 60000;
    QTest::newRow("master") << "4" << 180000;
}

// The discovery waits a minute in mode 6 and three in mode 4; nothing else
// runs until then, and the invokable starts the wait again.
void tst_LanDiscovery::discoverTimer()
{
    QFETCH(QString, mode);
    QFETCH(int, interval);
    GlobalSettings::TELECOMMANDE = mode;
    ListNetworkDevices devices;
    QTimer *discovery = delayedStart(devices);
    QVERIFY(discovery);
    QVERIFY(discovery->isActive());
    QCOMPARE(discovery->interval(), interval);
    QVERIFY(stepTimer(devices) && !stepTimer(devices)->isActive());

    discovery->stop();
    devices.slotUpdateTcpDevicesDiscover();
    QVERIFY(discovery->isActive());
    QCOMPARE(discovery->interval(), interval);
}

// Before the LAN exists the sandbox has loopback only: nothing to probe.
void tst_LanDiscovery::loopbackOnlyFindsNothing()
{
    MessageLog log;
    GlobalSettings::TELECOMMANDE = QStringLiteral("4");
    ListNetworkDevices devices;
    QVERIFY(discover(devices));
    QCOMPARE(devices.getIndiceRecherche(), 110);
    QCOMPARE(devices.getMessage(), QStringLiteral("Aucun appareil compatible trouvé"));
    QVERIFY(!stepTimer(devices)->isActive());
    QVERIFY(probed().isEmpty());
    QVERIFY(devices.getNameList().isEmpty());
}

// One discovery over the whole /24: every mode of the compatibility table,
// peers whose lines do not hold one frame each, and the box itself.
void tst_LanDiscovery::compatibleBoxesAndTheirAddresses()
{
    QString failure;
    m_lan = std::make_unique<LanFixture>(77);
    QVERIFY2(m_lan->start(&failure), qPrintable(failure));

    GlobalSettings::TELECOMMANDE = QStringLiteral("4");
    m_ownServer = std::make_unique<classTcpServer>();
    m_ownServer->startServer(1234);

    const QMap<int, QStringList> peers{
        {2, box(2, "4", "Hall")},
        {3, box(3, "5", "")},                      // listed under its model
        {4, box(4, "7", "Nfc desk")},              // NFC slave
        {5, box(5, "6", "Discovery only")},
        {6, box(6, "1", "Mode one")},
        {7, box(7, "", "No mode")},
        {8, box(8, "5", "Banner", {"--fault", "banner"})},
        {9, box(9, "5", "Two frames", {"--fault", "double"})},
        {10, box(10, "5", "Silent", {"--fault", "silent"})},
        {11, box(11, "5", "Endless", {"--fault", "endless"})},
        {12, box(12, "5", "Flood", {"--fault", "flood"})}, // bad lines on its lasting connection
    };
    for (auto it = peers.begin(); it != peers.end(); ++it) {
        QVERIFY2(m_lan->addBox(it.key(), &failure), qPrintable(failure));
        m_peers.insert(it.key(), new PeerBox(*m_lan, it.key(), it.value()));
    }
    for (PeerBox *peer : std::as_const(m_peers))
        QVERIFY(peer->ready());

    MessageLog log;
    ListNetworkDevices devices;
    QVERIFY(discover(devices));
    QCOMPARE(devices.getIndiceRecherche(), 7);
    QCOMPARE(devices.getMessage(), QStringLiteral("Recherche en cours..."));

    // 255 probes, the box's own address among them, each asked "G" once.
    const QStringList addresses = probed();
    QCOMPARE(addresses.size(), 255);
    QCOMPARE(addresses.first(), m_lan->address(1));
    QCOMPARE(addresses.last(), m_lan->address(255));
    QCOMPARE(MessageLog::count(QStringLiteral("Nbre d'adresse IP=255")), 1);
    for (PeerBox *peer : std::as_const(m_peers))
        QCOMPARE(peer->requests("G").size(), 1);
    QCOMPARE(MessageLog::count(QStringLiteral("       Nom: Master box")), 1);

    // Modes 4, 5 and 7 are compatible, each under the address of its own
    // line: a banner line or two frames in one line shift nothing.
    const QString lan = QStringLiteral("10.77.0.");
    QCOMPARE(sorted(devices.getNameList()),
             sorted({"Master box;SELF01;V9;" + lan + "1", "Hall;SN2;V2;" + lan + "2", "MODEL-3;SN3;V3;" + lan + "3",
                     "Nfc desk;SN4;V4;" + lan + "4", "Banner;SN8;V8;" + lan + "8",
                     "Two frames;SN9;V9;" + lan + "9", "Flood;SN12;V12;" + lan + "12"}));
    QCOMPARE(MessageLog::count(QStringLiteral("Adresse IP *NFC_SLAVE*: ") + lan + "4"), 1);
    // Every "G" reply is read: the box's own and those of 2 to 9 and 12.
    QCOMPARE(MessageLog::count(QStringLiteral("----------------------------")), 10);

    // The compatible boxes get their lasting connection, the others none.
    const QMap<int, int> connections{{2, 2}, {3, 2}, {4, 2}, {5, 1}, {6, 1}, {7, 1}, {8, 2}, {9, 2}, {10, 1}, {12, 2}};
    for (auto it = connections.begin(); it != connections.end(); ++it)
        QTRY_COMPARE_WITH_TIMEOUT(m_peers[it.key()]->connections(), it.value(), 5000);
    // Quiet window: no further connection comes.
    QTest::qWait(300);
    for (auto it = connections.begin(); it != connections.end(); ++it)
        QCOMPARE(m_peers[it.key()]->connections(), it.value());

    // The flood of bad lines from box 12 costs the master little and leaves
    // a few lines in its log; the peer is dropped and the other boxes are
    // still polled.
    const qsizetype logBefore = MessageLog::all().size();
    const qint64 cpuBefore = cpuMs();
    QElapsedTimer window;
    window.start();
    const auto polled = [&] { return m_peers[2]->requests("D").size() >= 1 && m_peers[3]->requests("D").size() >= 1; };
    const bool wasPolled = QTest::qWaitFor(polled, 12000);
    // A real second more of flood: the CPU spent in it is what is measured.
    QTest::qWait(1000);
    const qint64 spentMs = cpuMs() - cpuBefore;
    const qint64 elapsedMs = window.elapsed();
    const qsizetype lines = MessageLog::all().size() - logBefore;
    std::fprintf(stderr, "flood of bad lines: %lld ms of CPU in %lld ms, %lld log lines\n", qlonglong(spentMs), qlonglong(elapsedMs),
          qlonglong(lines));
    QVERIFY2(wasPolled, "the other boxes are no longer polled");
    QVERIFY2(spentMs < elapsedMs / 4, "the flood keeps the master busy");
    QVERIFY2(lines < 200, "the flood fills the log");
    QCOMPARE(MessageLog::count(QStringLiteral("10.77.0.12 n'envoie que des trames invalides")), 1);
    QTRY_COMPARE_WITH_TIMEOUT(int(m_peers[12]->records().count(QJsonObject{{"ev", "gone"}, {"n", 2}})), 1, 5000);
    QVERIFY(m_peers[12]->requests("D").isEmpty());
}

// Interfaces named like a tunnel add nothing (the name test is
// case-sensitive); two interfaces on one /24 probe it twice, and each
// compatible box gets one lasting connection and one line of the name list.
void tst_LanDiscovery::interfaces()
{
    QVERIFY2(m_lan, "needs the LAN of the test before");
    QString failure;
    QVERIFY2(m_lan->addOwnInterface("ipsec0", "10.78.0.1/24", false, &failure), qPrintable(failure));
    QVERIFY2(m_lan->addOwnInterface("pdp_ip0", "10.79.0.1/24", false, &failure), qPrintable(failure));
    QVERIFY2(m_lan->addOwnInterface("IPSEC0", "10.80.0.1/24", false, &failure), qPrintable(failure));
    QVERIFY2(m_lan->addOwnInterface("lan2", "10.77.0.250/24", true, &failure), qPrintable(failure));

    MessageLog log;
    GlobalSettings::TELECOMMANDE = QStringLiteral("6");
    const int before = m_peers[2]->connections();
    const int floodBefore = m_peers[12]->connections();
    QMap<int, int> statusRequests;
    for (auto it = m_peers.begin(); it != m_peers.end(); ++it)
        statusRequests[it.key()] = int(it.value()->requests("D").size());
    ListNetworkDevices devices;
    QVERIFY(discover(devices));
    QCOMPARE(devices.getMessage(), QStringLiteral("Recherche terminée"));
    QCOMPARE(devices.getIndiceRecherche(), 0);

    const QStringList addresses = probed();
    QMap<QString, int> perNetwork;
    for (const QString &a : addresses)
        ++perNetwork[a.section(QLatin1Char('.'), 0, 2)];
    QCOMPARE(perNetwork, (QMap<QString, int>{{"10.77.0", 510}, {"10.80.0", 255}}));
    QCOMPARE(MessageLog::count(QStringLiteral("Exclusion de l'interface ipsec ou pdp_ip0")), 2);

    QCOMPARE(devices.getNameList().filter(QStringLiteral("Hall;")).size(), 1);
    QCOMPARE(MessageLog::count(QStringLiteral("Adresse IP à controler=10.77.0.2")), 1);
    QVERIFY(QTest::qWaitFor([&] { return m_peers[2]->connections() == before + 3; }, 5000));
    // Quiet window: no fourth connection comes.
    QTest::qWait(200);
    QCOMPARE(m_peers[2]->connections(), before + 3); // two probes, one lasting
    // The peer dropped for its flood is probed again by a new discovery.
    QVERIFY(m_peers[12]->connections() >= floodBefore + 2);

    // Mode 6 stops after the discovery: no status request (quiet window
    // longer than the polling period).
    QTest::qWait(5500);
    for (auto it = m_peers.begin(); it != m_peers.end(); ++it)
        QCOMPARE(int(it.value()->requests("D").size()), statusRequests[it.key()]);
}

// Identity fields from outside: quotes, CR LF, "..", ";" and invalid UTF-8
// stay inside their column and line; a 255-byte payload is read whole.
void tst_LanDiscovery::untrustedIdentities()
{
    QVERIFY2(m_lan, "needs the LAN of the test before");
    auto identity = [](const QByteArray &name, const QByteArray &serial, const QByteArray &mode,
                       const QByteArray &account = QByteArray(20, 'A')) {
        QByteArray p = serial.leftJustified(10, ' ') + account.leftJustified(20, ' ') + QByteArray(20, 'B')
                       + QByteArray("MODEL").leftJustified(20, ' ') + QByteArray("V1").leftJustified(10, ' ')
                       + QByteArray(60, ' ') + QByteArray(40, 'D') + name.leftJustified(40, ' ') + mode;
        return QString::fromLatin1(p.toHex());
    };
    QString failure;
    const QMap<int, QString> peers{
        {20, identity("Bad\rNAME=\"x\";..;/etc", "\"..\"", "5")},
        {21, identity("\xff\xfe\xc3(", "SN21", "4")},
        {22, identity(QByteArray(40, 'N'), "SN22", "5" + QByteArray(34, '5'))}, // 255 bytes
        // Fields are counted in bytes: a non-ASCII account (20 bytes, 10
        // characters) and name leave every later column where it is.
        {23, identity(QStringLiteral("店の画面").toUtf8(), "SN23", "5", QStringLiteral("éééééééééé").toUtf8())},
    };
    QList<PeerBox *> started;
    for (auto it = peers.begin(); it != peers.end(); ++it) {
        QVERIFY2(m_lan->addBox(it.key(), &failure), qPrintable(failure));
        started << new PeerBox(*m_lan, it.key(), {"--identity-hex", it.value()});
        m_peers.insert(it.key(), started.last());
    }
    for (PeerBox *peer : std::as_const(started))
        QVERIFY(peer->ready());

    MessageLog log;
    GlobalSettings::TELECOMMANDE = QStringLiteral("6");
    ListNetworkDevices devices;
    QVERIFY(discover(devices));
    const QStringList names = devices.getNameList();
    const QStringList forged = names.filter(QStringLiteral("10.77.0.20"));
    QCOMPARE(forged, QStringList{QStringLiteral("Bad NAME=\"x\" .. /etc;\"..\";V1;10.77.0.20")});
    // Invalid UTF-8 never reaches the list: the line is read as text, so the
    // frame no longer matches its length field and is refused.
    QVERIFY(names.filter(QStringLiteral("10.77.0.21")).isEmpty());
    QVERIFY(MessageLog::count(QStringLiteral("ERREUR010")) >= 1);
    QCOMPARE(names.filter(QStringLiteral("10.77.0.23")),
             QStringList{QStringLiteral("店の画面;SN23;V1;10.77.0.23")});
    QCOMPARE(names.filter(QStringLiteral("10.77.0.22")),
             QStringList{QString(40, QLatin1Char('N')) + QStringLiteral(";SN22;V1;10.77.0.22")});
    for (const QString &line : names)
        QCOMPARE(line.count(QLatin1Char(';')), 3);
}

QTEST_GUILESS_MAIN(tst_LanDiscovery)
#include "tst_landiscovery.moc"
