// The engine's start-up traffic against the loopback management server: the
// configuration upload before the supervision starts, and the connectivity
// and speed check of state 84 (veth interfaces of the test's own network
// namespace, faults per path, the CEC scan, the Windows height check).

#include "globalsettings.h"
#include "kvfile.h"
#include "messagelog.h"
#include "paramstore.h"
#include "pravix.h"
#include "pravixprobe.h"
#include "pythonserver.h"
#include "standins.h"
#include "testsupport.h"

#include <QDir>
#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using TestSupport::EnvScope;
using TestSupport::MessageLog;

namespace {

const QString kSpeedFile = QStringLiteral("kelvo/TESTVITESSE/OrvelPaysage-TestVitesse.png");

void settings(const QString &board, quint16 port)
{
    GlobalSettings::reset();
    GlobalSettings::systemBoard = board;
    GlobalSettings::MARQUE = QStringLiteral("BRANDX");
    GlobalSettings::MODEL = QStringLiteral("MODELX");
    GlobalSettings::NOMDEDOMAINE = QStringLiteral("http://127.0.0.1:%1/").arg(port);
}

QString md5sum(const QString &path)
{
    return QString::fromLatin1(TestSupport::run(QStringLiteral("md5sum"), {path}).out.left(32)).toUpper();
}

QString sha1sum(const QString &path)
{
    return QString::fromLatin1(TestSupport::run(QStringLiteral("sha1sum"), {path}).out.left(40));
}

QList<QJsonObject> posts(PythonServer &server)
{
    QList<QJsonObject> result;
    for (const QJsonObject &record : server.records())
        if (record.value(QStringLiteral("method")).toString() == QLatin1String("POST"))
            result << record;
    return result;
}

QString uploadedName(const QJsonObject &post)
{
    return post.value(QStringLiteral("parts")).toArray().first().toObject().value(QStringLiteral("filename")).toString();
}

// A Raspberry Pi 4 data tree with its configuration files, the system ones
// under a sysroot of its own.
struct ConfigBox
{
    ConfigBox()
    {
        QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA"))));
        QVERIFY(QDir().mkpath(sysroot.filePath(QStringLiteral("etc/wpa_supplicant"))));
        QVERIFY(TestSupport::writeFile(root.file(QStringLiteral("DATA/NETWORK.txt")), "#000#=\"dhcp\"\r\nEMPREINTE="));
        QVERIFY(TestSupport::writeFile(root.file(QStringLiteral("MAKER.tarvo")), "maker"));
        QVERIFY(TestSupport::writeFile(root.file(QStringLiteral("DATA/SCREEN.txt")), "#300#=\"0\"\r\nEMPREINTE="));
        QVERIFY(TestSupport::writeFile(sysroot.filePath(QStringLiteral("etc/wpa_supplicant/wpa_supplicant.conf")),
                                       "network={ssid=\"x\"}\n"));
        QVERIFY(TestSupport::writeFile(sysroot.filePath(QStringLiteral("etc/dhcpcd.conf")), "interface eth0\n"));
        serial(QStringLiteral("123456"));
    }
    void serial(const QString &number)
    {
        QVERIFY(writeParamsCrypt(QStringList{QStringLiteral("ACCOUNT"), QStringLiteral("NUMEROSERIE")},
                                 QStringList{QStringLiteral("ACC"), number}, QStringLiteral("DATA/BOX.tarvo")));
    }
    // The six files in upload order, as the box names them and where they lie.
    QList<std::pair<QString, QString>> files() const
    {
        QList<std::pair<QString, QString>> list;
        for (const char *name : {"DATA/BOX.tarvo", "DATA/NETWORK.txt", "MAKER.tarvo", "DATA/SCREEN.txt"}) {
            QString upload = root.file(QLatin1String(name));
            upload.replace(QLatin1Char('/'), QLatin1Char('-'));
            list.append({upload, root.file(QLatin1String(name))});
        }
        list.append({QStringLiteral("--etc-wpa_supplicant-wpa_supplicant.conf"),
                     sysroot.filePath(QStringLiteral("etc/wpa_supplicant/wpa_supplicant.conf"))});
        list.append({QStringLiteral("--etc-dhcpcd.conf"), sysroot.filePath(QStringLiteral("etc/dhcpcd.conf"))});
        return list;
    }

    // One program start: the engine runs its configuration upload until it
    // hands over to the supervision. The number of upload ticks it took.
    int start(PythonServer &server)
    {
        settings(QStringLiteral("raspberry4"), server.port());
        MessageLog log;
        Pravix engine;
        PravixProbe probe(engine);
        const bool ended = QTest::qWaitFor([&] { return !probe.configTimer()->isActive(); }, 60000);
        [&] { QVERIFY(ended); }();
        [&] { QVERIFY(probe.guideTimer()->isActive()); }();
        probe.stopTimers();
        return MessageLog::count(QStringLiteral("indice_EnvoiConfig="));
    }

    TestSupport::DataRoot root;
    QTemporaryDir sysroot;
    EnvScope env{{"KELVO_SYSROOT", sysroot.path()}};
    StandIns standIns;
};

// A box stepped in state 84 against the server.
struct CheckBox
{
    // The transfer service reports a speed for images above 500 000 bytes.
    explicit CheckBox(const QStringList &faults = {}, const QString &board = QStringLiteral("ubuntu"),
                      int imageBytes = 600000)
        : server(QStringLiteral("management_server.py"), QStringList{QStringLiteral("0"), files.path()} + faults)
    {
        QVERIFY(QDir().mkpath(files.filePath(QStringLiteral("kelvo/TESTVITESSE"))));
        QVERIFY(TestSupport::writeFile(files.filePath(kSpeedFile), QByteArray(imageBytes, 'p')));
        settings(board, server.port());
        standIns.provide({QStringLiteral("cec-client"), QStringLiteral("taskkill"), QStringLiteral("iwlist")});
        engine = std::make_unique<Pravix>();
        probe = std::make_unique<PravixProbe>(*engine);
        probe->stopTimers();
        probe->state = 84;
        probe->verifStep = 0;
        probe->ipAddress = QStringLiteral("192.0.2.10");
    }
    // Ticks every `ms` of real time (the transfers are real) until the check
    // has left state 84; false when it has not within `limit` ticks.
    bool run(int ms = 20, int limit = 3000)
    {
        for (int i = 0; i < limit && probe->state == 84; ++i) {
            probe->tick();
            QTest::qWait(ms);
        }
        return probe->state != 84;
    }

    TestSupport::DataRoot root;
    QTemporaryDir files;
    StandIns standIns;
    TestClock clock{QDateTime(QDate(2026, 3, 4), QTime(10, 0))};
    PythonServer server;
    std::unique_ptr<Pravix> engine;
    std::unique_ptr<PravixProbe> probe;
};

} // namespace

class tst_PravixNetwork : public QObject
{
    Q_OBJECT

private slots:
    void configFirstStartUnchangedChanged();
    void configFailureMidwayRetriedNextStart_data();
    void configFailureMidwayRetriedNextStart();
    void configWithoutSerialSendsNothing();

    void identityFromVeth();
    void speedCheck();
    void speedCheckFailures_data();
    void speedCheckFailures();
    void slowProgressPasses();
    void noAddressRestarts_data();
    void noAddressRestarts();
    void cecScan_data();
    void cecScan();
    void windowsHeightQuits();
};

void tst_PravixNetwork::configFirstStartUnchangedChanged()
{
    ConfigBox box;
    QTemporaryDir folder;
    PythonServer server(QStringLiteral("management_server.py"), {QStringLiteral("0"), folder.path()});
    QVERIFY(server.port());

    // First start: the six files, in order, to the box's folder.
    box.start(server);
    const auto files = box.files();
    QList<QJsonObject> sent = posts(server);
    QCOMPARE(sent.size(), 6);
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(uploadedName(sent.at(i)), files.at(i).first);
        const QJsonObject part = sent.at(i).value(QStringLiteral("parts")).toArray().first().toObject();
        QCOMPARE(part.value(QStringLiteral("sha1")).toString(), sha1sum(files.at(i).second));
        QCOMPARE(sent.at(i).value(QStringLiteral("path")).toString(), QStringLiteral("/kelvo/upload.php"));
        QCOMPARE(sent.at(i).value(QStringLiteral("query")).toObject().value(QStringLiteral("Upload_Path")).toString(),
                 QStringLiteral("vx_ACC/123456/"));
        QVERIFY(sent.at(i).value(QStringLiteral("chk_ok")).toBool());
        QCOMPARE(getParamCrypt(QStringLiteral("CHECKSUM_") + QString::number(i), QStringLiteral("CHEKSUM.tarvo")),
                 md5sum(files.at(i).second));
    }

    // Second start, nothing changed: three ticks, nothing sent.
    QCOMPARE(box.start(server), 3);
    QCOMPARE(posts(server).size(), 6);

    // One file changed: all six again, and the new checksum kept.
    QVERIFY(setParam(QStringLiteral("#300#"), QStringLiteral("1"), QStringLiteral("DATA/SCREEN.txt")));
    box.start(server);
    QCOMPARE(posts(server).size(), 12);
    QCOMPARE(getParamCrypt(QStringLiteral("CHECKSUM_3"), QStringLiteral("CHEKSUM.tarvo")),
             md5sum(box.root.file(QStringLiteral("DATA/SCREEN.txt"))));
}

void tst_PravixNetwork::configFailureMidwayRetriedNextStart_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("third upload fails") << "/kelvo/upload.php=status:500@3";
    QTest::newRow("third upload never answered") << "/kelvo/upload.php=silent@3";
}

// A failed upload ends the sequence, the supervision starts, and the next
// start sends everything again (the checksums were not kept).
void tst_PravixNetwork::configFailureMidwayRetriedNextStart()
{
    QFETCH(QString, fault);
    ConfigBox box;
    QTemporaryDir folder;
    {
        PythonServer failing(QStringLiteral("management_server.py"),
                             {QStringLiteral("0"), folder.path(), QStringLiteral("--fault"), fault});
        box.start(failing);
        QCOMPARE(posts(failing).size(), 3);
    }
    QVERIFY(!QFile::exists(box.root.file(QStringLiteral("CHEKSUM.tarvo")))
            || getParamCrypt(QStringLiteral("CHECKSUM_0"), QStringLiteral("CHEKSUM.tarvo")) == QLatin1String("NULL"));
    PythonServer server(QStringLiteral("management_server.py"), {QStringLiteral("0"), folder.path()});
    box.start(server);
    QCOMPARE(posts(server).size(), 6);
    QCOMPARE(box.start(server), 3);
}

void tst_PravixNetwork::configWithoutSerialSendsNothing()
{
    ConfigBox box;
    box.serial(QStringLiteral("NULL"));
    QTemporaryDir folder;
    PythonServer server(QStringLiteral("management_server.py"), {QStringLiteral("0"), folder.path()});
    // The engine is gone once start() returns, and it waits for each
    // upload's answer: what it sent is on the server's record already.
    box.start(server);
    QCOMPARE(posts(server).size(), 0);
    // The checksums are kept all the same.
    QCOMPARE(getParamCrypt(QStringLiteral("CHECKSUM_5"), QStringLiteral("CHEKSUM.tarvo")),
             md5sum(box.sysroot.filePath(QStringLiteral("etc/dhcpcd.conf"))));
}

// State 80 reads the address of a veth "eth0" of this namespace.
void tst_PravixNetwork::identityFromVeth()
{
    const auto add = TestSupport::run(QStringLiteral("ip"), {"link", "add", "eth0", "type", "veth", "peer", "name", "peer0"});
    if (add.exitCode != 0)
        QSKIP(qPrintable("no veth here: " + QString::fromLocal8Bit(add.err)));
    const auto cleanup = qScopeGuard([] { TestSupport::run(QStringLiteral("ip"), {"link", "del", "eth0"}); });
    QCOMPARE(TestSupport::run(QStringLiteral("ip"), {"addr", "add", "192.0.2.10/24", "dev", "eth0"}).exitCode, 0);
    QCOMPARE(TestSupport::run(QStringLiteral("ip"), {"link", "set", "peer0", "up"}).exitCode, 0);
    QCOMPARE(TestSupport::run(QStringLiteral("ip"), {"link", "set", "eth0", "up"}).exitCode, 0);
    // /sys shows the host's interfaces here; ip shows this namespace's.
    const QByteArray link = TestSupport::run(QStringLiteral("ip"), {"-o", "link", "show", "eth0"}).out;
    const qsizetype at = link.indexOf("link/ether ");
    QVERIFY(at >= 0);
    const QString mac = QString::fromLatin1(link.mid(at + 11, 17)).toUpper();
    QVERIFY(QTest::qWaitFor([] {
        return TestSupport::run(QStringLiteral("ip"), {"-o", "link", "show", "eth0"}).out.contains("LOWER_UP");
    }, 5000));

    CheckBox box;
    box.probe->ipAddress.clear();
    box.probe->state = 80;
    box.probe->tick();
    QCOMPARE(box.engine->ipAddress(), QStringLiteral("192.0.2.10"));
    QCOMPARE(box.probe->macAddress, mac);
    box.probe->state = 84;
    QVERIFY(box.run());
    QCOMPARE(box.engine->ipButtonText(), QStringLiteral("192.0.2.10"));
}

// The speed the transfer service reports for the test image: 2500 bytes a
// second reads "2 ko/s"; connected.
void tst_PravixNetwork::speedCheck()
{
    CheckBox box;
    QSignalSpy bluetooth(box.engine.get(), &Pravix::signalMessageBluetooth);
    for (int i = 0; i < 3000 && box.probe->verifStep != 6; ++i) {
        box.probe->tick();
        QTest::qWait(5);
    }
    QCOMPARE(box.probe->verifStep, 6);
    QVERIFY(box.engine->animSpeedText());
    QVERIFY(box.probe->speed > 0); // measured on the real transfer
    box.engine->slotSetHTTPStatus(QStringLiteral("m_FLAG_VitesseFichier"), 2500);
    box.probe->tick();
    QCOMPARE(box.engine->speedButtonText(), QStringLiteral("2 ko/s"));
    QVERIFY(!box.engine->animSpeedText());
    QVERIFY(box.run());
    QCOMPARE(box.probe->state, 85);
    QCOMPARE(box.engine->webButtonText(), GlobalSettings::NOMDEDOMAINE);
    QCOMPARE(box.probe->indicConnect, 2);
    QCOMPARE(box.engine->cameraButtonText(), QStringLiteral("OFF")); // no DATA/ECAM.txt
    QCOMPARE(bluetooth.count(), 1);
    QCOMPARE(TestSupport::readFile(box.root.file("PRAVIX/OrvelPaysage-TestVitesse.png")).size(), 600000);
    QVERIFY(!box.probe->reconnectTimer()->isActive());
}

void tst_PravixNetwork::speedCheckFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("404") << "status:404";
    QTest::newRow("silent") << "silent";
    QTest::newRow("cut") << "cut:1000";
    QTest::newRow("no speed reported") << "small";
}

// Each ends through 110: not connected, the reconnect timer armed, the
// speed text left as it was.
void tst_PravixNetwork::speedCheckFailures()
{
    QFETCH(QString, fault);
    const bool small = fault == QLatin1String("small");
    CheckBox box(small ? QStringList() : QStringList{QStringLiteral("--fault"), "/" + kSpeedFile + "=" + fault},
                 QStringLiteral("ubuntu"), small ? 5000 : 600000);
    QVERIFY(box.run());
    QCOMPARE(box.probe->state, 85);
    QCOMPARE(box.probe->indicConnect, 1);
    QCOMPARE(box.engine->speedButtonText(), QString());
    QVERIFY(box.probe->reconnectTimer()->isActive());
    QCOMPARE(box.probe->reconnectTimer()->interval(), 60000);
}

// Ten seconds of steady progress at a tick every 20 ms (over 400 ticks):
// the 300-tick limit counts ticks without progress only.
void tst_PravixNetwork::slowProgressPasses()
{
    CheckBox box({QStringLiteral("--fault"), "/" + kSpeedFile + "=throttle:60000"});
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(box.run(20, 5000));
    QVERIFY(elapsed.elapsed() > 300 * 20);
    QCOMPARE(box.probe->indicConnect, 2);
    QVERIFY2(box.engine->speedButtonText().endsWith(QStringLiteral(" ko/s")), qPrintable(box.engine->speedButtonText()));
    const int kilo = box.engine->speedButtonText().section(QLatin1Char(' '), 0, 0).toInt();
    QVERIFY2(kilo >= 40 && kilo <= 90, qPrintable(box.engine->speedButtonText()));
}

void tst_PravixNetwork::noAddressRestarts_data()
{
    QTest::addColumn<QString>("brand");
    QTest::addColumn<int>("waitMs");
    QTest::newRow("10 s") << "BRANDX" << 10000;
    QTest::newRow("2 s for LUMBRA") << "LUMBRA" << 2000;
}

// No IP address: the start-up begins again twice, `waitMs` apart on the
// machine's clock, then the check ends as failed.
void tst_PravixNetwork::noAddressRestarts()
{
    QFETCH(QString, brand);
    QFETCH(int, waitMs);
    CheckBox box;
    GlobalSettings::MARQUE = brand;
    for (int restart = 0; restart < 3; ++restart) {
        box.probe->state = 84;
        box.probe->ipAddress = QStringLiteral("NULL");
        for (int i = 0; i < 50 && box.probe->verifStep != 201; ++i)
            box.probe->tick(); // 0, 1 (the scan), 200, 201
        box.probe->tick();
        QCOMPARE(box.probe->verifStep, 201);
        TestClock::advanceMs(waitMs - 1);
        box.probe->tick();
        QCOMPARE(box.probe->state, 84);
        TestClock::advanceMs(1);
        box.probe->tick();
        if (restart < 2) {
            QCOMPARE(box.probe->state, 80);
            QCOMPARE(box.probe->verifRetries, restart + 1);
        }
    }
    QCOMPARE(box.probe->verifStep, 110);
    box.probe->tick(2);
    QCOMPARE(box.probe->state, 85);
    QCOMPARE(box.probe->indicConnect, 1);
    QVERIFY(box.server.records().isEmpty());
}

void tst_PravixNetwork::cecScan_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QString>("text");
    QTest::newRow("TV found") << QByteArray("device #0: TV\naddress:       0.0.0.0\n") << 0 << "ON";
    QTest::newRow("no TV") << QByteArray("no devices found\n") << 0 << "OFF";
    QTest::newRow("silent") << QByteArray("0.0.0.0\n") << 30000 << "OFF";
}

void tst_PravixNetwork::cecScan()
{
    QFETCH(QByteArray, output);
    QFETCH(int, delayMs);
    QFETCH(QString, text);
    CheckBox box;
    QVERIFY(box.standIns.answer(QStringLiteral("cec-client"), output, 0, delayMs));
    QVERIFY(box.engine->cecButtonText().isEmpty());
    // Up to the scan, then wait for it (or for 10 s of the machine's clock).
    for (int i = 0; i < 2000 && box.probe->verifStep != 11; ++i) {
        box.probe->tick();
        QTest::qWait(5);
    }
    QCOMPARE(box.probe->verifStep, 11);
    if (delayMs) {
        // The scan is given up only once the stand-in runs (a loaded machine
        // may take seconds to start it): a scan killed before could not be
        // seen at all.
        QVERIFY(QTest::qWaitFor([&] { return !box.standIns.calls(QStringLiteral("cec-client")).isEmpty(); }, 60000));
        box.probe->tick();
        QCOMPARE(box.probe->verifStep, 11);
        TestClock::advanceMs(10000);
    } else {
        QVERIFY(QTest::qWaitFor([&] { return box.probe->tick(), box.probe->verifStep != 11; }, 60000));
    }
    box.probe->tick(2);
    QCOMPARE(box.engine->cecButtonText(), text);
    QCOMPARE(box.probe->state, 85);
    const auto calls = box.standIns.calls(QStringLiteral("cec-client"));
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().mid(1), (QStringList{"-s", "-d", "1"}));
}

// A page that is not the configured screen's height: after 5 s the service
// program is stopped, then the program quits.
void tst_PravixNetwork::windowsHeightQuits()
{
    CheckBox box({}, QStringLiteral("windows"));
    GlobalSettings::MOVEX = QStringLiteral("0");
    GlobalSettings::MOVEY = QStringLiteral("0");
    GlobalSettings::SCREENW = QStringLiteral("1920");
    GlobalSettings::SCREENH = QStringLiteral("1080");
    box.engine->setHauteurPage(720);
    for (int i = 0; i < 2000 && box.probe->verifStep != 301; ++i) {
        box.probe->tick();
        QTest::qWait(5);
    }
    QCOMPARE(box.probe->verifStep, 301);
    box.probe->tick();
    QVERIFY(box.standIns.calls(QStringLiteral("taskkill")).isEmpty());
    TestClock::advanceMs(5000);
    box.probe->tick();
    // The stand-in is a program of its own: a busy machine may take seconds to run it.
    QVERIFY(QTest::qWaitFor([&] { return !box.standIns.calls(QStringLiteral("taskkill")).isEmpty(); }, 30000));
    QCOMPARE(box.standIns.calls(QStringLiteral("taskkill")).first().mid(1), (QStringList{"/f", "/im", "Halvek.exe"}));

    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, QCoreApplication::instance(), [] { QCoreApplication::exit(1); });
    guard.start(5000);
    QTimer::singleShot(0, box.engine.get(), [&] { box.probe->tick(); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(box.probe->state, 84);
}

QTEST_GUILESS_MAIN(tst_PravixNetwork)
#include "tst_pravixnetwork.moc"
