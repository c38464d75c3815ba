// The network page's back end: reading the settings files, the four files a
// save writes (byte for byte), what a save refuses, the Wi-Fi scan tables,
// and the connection check that ends a save, against stand-in programs.

#include "globalsettings.h"
#include "kvfile.h"
#include "messagelog.h"
#include "networkbackend.h"
#include "standins.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

using TestSupport::MessageLog;

namespace {

// A data tree, a system root with /etc/wpa_supplicant, the stand-ins and the
// board, for one test.
struct NetEnv
{
    // Members are built in this order and destroyed in reverse, so both temporary trees exist
    // before anything refers to them and outlive the settings made from their paths.
    TestSupport::DataRoot root;
    QTemporaryDir sysroot;
    // The initialiser reads sysroot.path(), so sysroot has to stay declared above this member;
    // swapped, the variable would be built from an object that does not exist yet.
    TestSupport::EnvScope seams{{"KELVO_SYSROOT", sysroot.path()}};
    StandIns standins;

    explicit NetEnv(const QString &board)
    {
        // The board is static state shared by the whole test program. It is set after the reset,
        // and the destructor resets again, so that one test's board does not carry over to the
        // next.
        GlobalSettings::reset();
        GlobalSettings::systemBoard = board;
        // mkpath creates the parents too, so this also gives the /etc in which dhcpcd.conf is
        // written.
        QDir().mkpath(sysroot.path() + QStringLiteral("/etc/wpa_supplicant"));
        QDir().mkpath(sysroot.path() + QStringLiteral("/tmp"));
        QDir().mkpath(root.file(QStringLiteral("DATA")));
        // The scan script ssid_Search is not among these. scanTables installs it itself, and
        // scanBoundedAndFailing relies on its absence for its first case.
        standins.provide({QStringLiteral("nmcli"), QStringLiteral("xrandr"), QStringLiteral("xinput"),
                          QStringLiteral("wlr-randr"), QStringLiteral("rpcc")});
        // Only nmcli is let through sudo. A reboot is therefore found in the calls of sudo and
        // never in those of reboot, which is what the reboot tests compare.
        standins.allowSudo({QStringLiteral("nmcli")});
    }
    ~NetEnv() { GlobalSettings::reset(); }

    QByteArray etc(const QString &name) const
    {
        return TestSupport::readFile(sysroot.path() + QStringLiteral("/etc/") + name);
    }
    // Tells a file that was never written from one with unexpected contents; the refusal tests
    // need the first.
    bool etcExists(const QString &name) const
    {
        return QFile::exists(sysroot.path() + QStringLiteral("/etc/") + name);
    }
    QByteArray data(const QString &name) const { return TestSupport::readFile(root.file(name)); }
    // The name is relative to the data root and includes the DATA/ part, the same form that
    // getParam takes in the tests below.
    bool writeData(const QString &name, const QByteArray &bytes) const
    {
        return TestSupport::writeFile(root.file(name), bytes);
    }
};

// The part of dhcpcd.conf that does not depend on the settings. Automatic addressing gives exactly
// these bytes; fixed addressing puts its interface blocks in front of them. Lines end in LF here,
// unlike the supplicant file.
const QByteArray kDhcpBlock = "# DHCP configuration\n"
                              "hostname\n"
                              "clientid\n"
                              "persistent\n"
                              "option rapid_commit\n"
                              "option domain_name_servers, domain_name, domain_search, host_name\n"
                              "option classless_static_routes\n"
                              "option ntp_servers\n"
                              "require dhcp_server_identifier\n"
                              "slaac private\n"
                              "nohook lookup-hostname\n";

// Ends inside the open network block: each test appends the name, the optional scan_ssid line, the
// key line and the closing brace. Every line ends in CR LF, so the appended text must as well.
const QByteArray kWpaHead = "ctrl_interface=DIR=/var/run/wpa_supplicant GROUP=netdev\r\n"
                            "update_config=1\r\n"
                            "country=FR\r\n"
                            "\r\n"
                            "network={\r\n";

} // namespace

// Qt Test runs the slots in the order declared and calls a slot with a matching _data function
// once for each row. There is no shared fixture: tests that need a backend build their own NetEnv
// first, then the backend.
class TestNetworkBackend : public QObject
{
    Q_OBJECT

private slots:
    void readingRules_data();
    void readingRules();
    void updateSlots();
    void rotationListFollowsLanguage_data();
    void rotationListFollowsLanguage();
    void saveStaticHiddenNetwork();
    void saveAutomaticOpenNetwork();
    void systemFileUnwritableKeepsStoredValues_data();
    void systemFileUnwritableKeepsStoredValues();
    void saveChecksValues_data();
    void saveChecksValues();
    void storedValuesChecked_data();
    void storedValuesChecked();
    void scanTables_data();
    void scanTables();
    void scanBoundedAndFailing();
    void decodeHexEscapes_data();
    void decodeHexEscapes();
    void connectionCheck_data();
    void connectionCheck();
    void otherBoardRebootsThroughStandIn();
    void saveWithoutNetworkSkipsWifi();
    void validMaskTakesWarningAway();
    void wpaSupplicantAcceptsFile_data();
    void wpaSupplicantAcceptsFile();
};

void TestNetworkBackend::readingRules_data()
{
    QTest::addColumn<QByteArray>("network");
    QTest::addColumn<QByteArray>("screen");
    QTest::addColumn<bool>("ipAuto");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("ssid");
    QTest::addColumn<QString>("masked");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<int>("rotation");
    QTest::addColumn<int>("sound");

    // The same four lines go into a FIXE row and a DHCP row, so a difference in the address read
    // can come only from the mode.
    const QByteArray addresses = "ADRESS_IP=\"10.0.0.7\"\r\nADRESS_MASK=\"255.255.255.0\"\r\n"
                                 "ADRESS_GATEWAY=\"10.0.0.1\"\r\nADRESS_DNS=\"10.0.0.2\"\r\n";
    // An empty byte array stands for a file that is not created, as readingRules skips the write.
    // The expected values are thus the defaults: automatic addressing and index 0 for rotation and
    // sound.
    QTest::newRow("no files") << QByteArray() << QByteArray() << true << QString() << QString() << QString()
                              << false << 0 << 0;
    // With every value set: the three letters abc show as three stars, SSIDCACHE TRUE means
    // hidden, and rotation 2 must later reach xrandr as "inverted".
    QTest::newRow("FIXE reads the addresses")
        << "IP_MODE=\"FIXE\"\r\n" + addresses + "#011#=\"Box\"\r\n#012#=\"abc\"\r\nSSIDCACHE=\"TRUE\"\r\nEMPREINTE="
        << QByteArray("#300#=\"2\"\r\n#400#=\"1\"\r\nEMPREINTE=") << false << QStringLiteral("10.0.0.7")
        << QStringLiteral("Box") << QStringLiteral("***") << true << 2 << 1;
    QTest::newRow("DHCP keeps the addresses out")
        << "IP_MODE=\"DHCP\"\r\n" + addresses + "EMPREINTE=" << QByteArray() << true << QString() << QString()
        << QString() << false << 0 << 0;
    // Case matters for one key and not for the outcome of the other: "true" does not make the
    // network hidden, while "dhcp" still gives automatic addressing.
    QTest::newRow("lower-case dhcp and true")
        << QByteArray("IP_MODE=\"dhcp\"\r\nSSIDCACHE=\"true\"\r\nEMPREINTE=") << QByteArray() << true << QString()
        << QString() << QString() << false << 0 << 0;
    // Text that is not a number is covered as well: the sound value x reads as index 0, like the
    // NULL rotation.
    QTest::newRow("NULL reads as empty, NULL rotation keeps 0")
        << QByteArray("#011#=\"NULL\"\r\n#012#=\"NULL\"\r\nEMPREINTE=")
        << QByteArray("#300#=\"NULL\"\r\n#400#=\"x\"\r\nEMPREINTE=") << true << QString() << QString() << QString()
        << false << 0 << 0;
}

void TestNetworkBackend::readingRules()
{
    QFETCH(QByteArray, network);
    QFETCH(QByteArray, screen);
    NetEnv env(QStringLiteral("raspberry4"));
    if (!network.isEmpty())
        QVERIFY(env.writeData(QStringLiteral("DATA/NETWORK.txt"), network));
    if (!screen.isEmpty())
        QVERIFY(env.writeData(QStringLiteral("DATA/SCREEN.txt"), screen));

    // The files have to be written before this line. Nothing below asks for a load, so the getters
    // show what construction read.
    NetworkBackend backend;
    // QTEST compares with the named column of the current row, which is why most of the columns
    // are not fetched into variables.
    QTEST(backend.ipAuto(), "ipAuto");
    QCOMPARE(backend.ipFieldsEnabled(), !backend.ipAuto());
    QTEST(backend.ipAddress(), "ip");
    QTEST(backend.ssidName(), "ssid");
    QTEST(backend.wifiPassword(), "masked");
    QTEST(backend.ssidHidden(), "hidden");
    QTEST(backend.rotationIndex(), "rotation");
    QTEST(backend.soundIndex(), "sound");
    QVERIFY(backend.resolutionVisible());

    // The stored rotation is applied at once on this board; "NULL" applies
    // nothing.
    QFETCH(int, rotation);
    // xrandr is started without the test waiting on it, so its absence can only be shown over a
    // span of time. The row is recognised by its text because its expected rotation, 0, is the
    // same as in rows that do call xrandr.
    if (screen.contains("\"NULL\"")) {
        QTest::qWait(300); // quiet window: no xrandr call follows
        QVERIFY(env.standins.calls(QStringLiteral("xrandr")).isEmpty());
        return;
    }
    // The position in this array is the stored index: 0 gives normal, 2 gives inverted. Rows
    // without a screen file expect a call too, with normal.
    const char *names[] = {"normal", "right", "inverted", "left"};
    QVERIFY(TestSupport::waitFor([&] { return !env.standins.calls(QStringLiteral("xrandr")).isEmpty(); }));
    QCOMPARE(env.standins.calls(QStringLiteral("xrandr")).first(),
             (QStringList{QStringLiteral("xrandr"), QStringLiteral("--output"), QStringLiteral("HDMI-1"),
                          QStringLiteral("--rotate"), QLatin1String(names[rotation])}));
}

void TestNetworkBackend::updateSlots()
{
    NetEnv env(QStringLiteral("ubuntu"));
    NetworkBackend backend;
    QSignalSpy messages(&backend, &NetworkBackend::showMessage);

    backend.updateMaskAddress(QStringLiteral("255.255.255.0"));
    QCOMPARE(backend.maskAddress(), QStringLiteral("255.255.255.0"));
    backend.updateMaskAddress(QStringLiteral("255.255.0.1"));
    QCOMPARE(backend.maskAddress(), QStringLiteral("255.255.255.0"));
    // The count is taken after both calls, so it also proves that the valid mask gave no message.
    QCOMPARE(messages.size(), 1);
    QCOMPARE(TestSupport::argumentTexts(messages.first()),
             (QStringList{QStringLiteral("Format de masque invalide"), QStringLiteral("warning")}));

    // Three characters are accepted here although a save refuses so short a password: the length
    // is checked in saveConfiguration, not while typing. The getter for the page gives stars, one
    // for each character, and wifiPasswordReal gives the text.
    backend.updateWifiPassword(QStringLiteral("abc"));
    QCOMPARE(backend.wifiPassword(), QStringLiteral("***"));
    QCOMPARE(backend.wifiPasswordReal(), QStringLiteral("abc"));

    // The sound output is written at once, and only when it changes.
    QVERIFY(env.writeData(QStringLiteral("DATA/SCREEN.txt"), "#400#=\"1\"\r\nEMPREINTE="));
    // The file already holds 1, so its bytes must stay as they were. The call with 0 that follows
    // must then be readable in the file without any saveConfiguration.
    backend.updateSoundIndex(1);
    QCOMPARE(env.data(QStringLiteral("DATA/SCREEN.txt")), QByteArray("#400#=\"1\"\r\nEMPREINTE="));
    backend.updateSoundIndex(0);
    QCOMPARE(getParam(QStringLiteral("#400#"), QStringLiteral("DATA/SCREEN.txt")), QStringLiteral("0"));

    // The resolution reaches xrandr: digits only.
    backend.updateWidthResolution(QStringLiteral("1920"));
    backend.updateWidthResolution(QStringLiteral("19;20"));
    QCOMPARE(backend.widthResolution(), QStringLiteral("1920"));

    // A scanned entry chosen becomes the name; the initial entry too.
    backend.updateNetworkIndex(0);
    // Before a scan the list holds this single row of dashes. It is treated like any other entry,
    // so choosing it makes the dashes the network name.
    QCOMPARE(backend.ssidName(), QStringLiteral("------"));

    QSignalSpy closes(&backend, &NetworkBackend::closeRequested);
    // Passing false asks for the page to be closed, once for each call.
    backend.updateValidationMessage(false);
    QCOMPARE(closes.size(), 1);
}

// The back end lives from the start; the language is chosen later on the
// factory page, and the page built after that shows its rotation choices in
// that language, as its labels.
void TestNetworkBackend::rotationListFollowsLanguage_data()
{
    // The code is the base name of the translation resource, so GER loads :/translations/GER.qm.
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("choices");
    QTest::newRow("German") << "GER"
                            << QStringList{QStringLiteral("Automatisch"), QStringLiteral("90° im Uhrzeigersinn"),
                                           QStringLiteral("180°"), QStringLiteral("90° gegen den Uhrzeigersinn")};
    QTest::newRow("English") << "US"
                             << QStringList{QStringLiteral("Automatic"), QStringLiteral("90° clockwise"),
                                            QStringLiteral("180°"), QStringLiteral("90° anticlockwise")};
}

void TestNetworkBackend::rotationListFollowsLanguage()
{
    QFETCH(QString, language);
    QFETCH(QStringList, choices);
    NetEnv env(QStringLiteral("ubuntu"));
    NetworkBackend backend;
    // The source texts are French, so this is what the list gives with no translator installed. It
    // also shows that the backend existed, and had been asked for its list, before the language
    // changed.
    QCOMPARE(backend.rotationList().first(), QStringLiteral("Automatique"));
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/translations/%1.qm").arg(language)));
    QCoreApplication::installTranslator(&translator);
    // The list is fetched while the translator is installed: the texts must be translated at the
    // time of the call, and a list kept from construction would still be French.
    const QStringList shown = backend.rotationList();
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(shown, choices);
}

void TestNetworkBackend::saveStaticHiddenNetwork()
{
    NetEnv env(QStringLiteral("raspberry4"));
    NetworkBackend backend;
    // Fixed addressing makes the save use the four addresses below, so all of them are filled with
    // valid values.
    backend.updateIpAuto(false);
    backend.updateIpAddress(QStringLiteral("192.168.1.50"));
    backend.updateMaskAddress(QStringLiteral("255.255.255.192"));
    backend.updateGatewayAddress(QStringLiteral("192.168.1.1"));
    backend.updateDnsAddress(QStringLiteral("192.168.1.2"));
    // The name has a blank, an accent and characters that a shell or a settings parser could treat
    // specially. All must reach the files unchanged, with the accented letter as the UTF-8 bytes
    // C3 A9.
    backend.updateSsidName(QStringLiteral("Caf\u00e9 $x;#1"));
    backend.updateWifiPassword(QStringLiteral("secret$;#pw"));
    backend.updateSsidHidden(true);
    backend.updateRotationIndex(3);
    backend.updateWidthResolution(QStringLiteral("1280"));
    backend.updateHeightResolution(QStringLiteral("720"));
    backend.saveConfiguration();

    // The password is stored as typed, not as stars. The file ends with a bare EMPREINTE= and no
    // line end, so the comparison would notice even an extra CR LF.
    QCOMPARE(env.data(QStringLiteral("DATA/NETWORK.txt")),
             QByteArray("SSIDCACHE=\"TRUE\"\r\n#011#=\"Caf\xc3\xa9 $x;#1\"\r\n#012#=\"secret$;#pw\"\r\n"
                        "IP_MODE=\"FIXE\"\r\nADRESS_IP=\"192.168.1.50\"\r\nADRESS_MASK=\"255.255.255.192\"\r\n"
                        "ADRESS_GATEWAY=\"192.168.1.1\"\r\nADRESS_DNS=\"192.168.1.2\"\r\nEMPREINTE="));
    // The width and height keys are written on this board; saveAutomaticOpenNetwork checks that
    // they are absent on ubuntu.
    QCOMPARE(env.data(QStringLiteral("DATA/SCREEN.txt")),
             QByteArray("#300#=\"3\"\r\n#400#=\"0\"\r\n#LARGEUR#=\"1280\"\r\n#HAUTEUR#=\"720\"\r\nEMPREINTE="));
    QByteArray staticBlocks;
    for (const char *interface : {"eth0", "wlan0"})
        staticBlocks += QByteArray("interface ") + interface
                        + "\nstatic ip_address=192.168.1.50/26\nstatic routers=192.168.1.1\n"
                          "static domain_name_servers=192.168.1.2 8.8.8.8\n\n";
    QCOMPARE(env.etc(QStringLiteral("dhcpcd.conf")), staticBlocks + kDhcpBlock);
    // scan_ssid=1 is present because the network is hidden and comes between the name and the key.
    // The password has a # but no double quote, so it is written as a quoted passphrase.
    QCOMPARE(env.etc(QStringLiteral("wpa_supplicant/wpa_supplicant.conf")),
             kWpaHead + "ssid=\"Caf\xc3\xa9 $x;#1\"\r\nscan_ssid=1\r\npsk=\"secret$;#pw\"\r\n}\r\n");
}

// A system file that cannot be written leaves the box's own copies as they
// were: they never hold values the system did not take.
void TestNetworkBackend::systemFileUnwritableKeepsStoredValues_data()
{
    // Each row blocks one of the two system files. Since both must leave DATA unchanged, the
    // stored copies may be written only after both system files have succeeded.
    QTest::addColumn<QString>("blocked");
    QTest::newRow("dhcpcd.conf") << QStringLiteral("dhcpcd.conf");
    QTest::newRow("wpa_supplicant.conf") << QStringLiteral("wpa_supplicant/wpa_supplicant.conf");
}

void TestNetworkBackend::systemFileUnwritableKeepsStoredValues()
{
    QFETCH(QString, blocked);
    NetEnv env(QStringLiteral("raspberry5"));
    // A folder in the file's place: not even root can write it.
    QVERIFY(QDir().mkpath(env.sysroot.path() + QStringLiteral("/etc/") + blocked));
    // These contents differ from what is entered below in mode, name and rotation, so a partial
    // write of either file would change its bytes.
    const QByteArray network = "IP_MODE=\"DHCP\"\r\n#011#=\"Old\"\r\nEMPREINTE=";
    const QByteArray screen = "#300#=\"0\"\r\n#400#=\"0\"\r\nEMPREINTE=";
    QVERIFY(env.writeData(QStringLiteral("DATA/NETWORK.txt"), network));
    QVERIFY(env.writeData(QStringLiteral("DATA/SCREEN.txt"), screen));
    NetworkBackend backend;
    QSignalSpy messages(&backend, &NetworkBackend::showMessage);
    // All the values entered are valid. The error therefore has to come from the failed write and
    // not from the checks that precede it.
    backend.updateSsidName(QStringLiteral("New"));
    backend.updateWifiPassword(QStringLiteral("password1"));
    backend.updateIpAuto(false);
    backend.updateIpAddress(QStringLiteral("10.0.0.5"));
    backend.updateMaskAddress(QStringLiteral("255.255.255.0"));
    backend.updateGatewayAddress(QStringLiteral("10.0.0.1"));
    backend.updateDnsAddress(QStringLiteral("10.0.0.1"));
    backend.updateRotationIndex(2);
    backend.saveConfiguration();
    QVERIFY(!messages.isEmpty());
    // The second argument of showMessage is its kind: "error" or "warning" in the failing cases,
    // empty for progress. The last message is read because others may come before the failure.
    QCOMPARE(messages.last().at(1).toString(), QStringLiteral("error"));
    QCOMPARE(env.data(QStringLiteral("DATA/NETWORK.txt")), network);
    QCOMPARE(env.data(QStringLiteral("DATA/SCREEN.txt")), screen);
    // No connection attempt, no reboot (quiet window).
    QTest::qWait(1300);
    // On this board both the connection and the reboot would go through sudo, so its record is
    // enough to find either. Other calls are allowed.
    for (const QStringList &call : env.standins.calls(QStringLiteral("sudo")))
        QVERIFY2(!call.contains(QStringLiteral("reboot")) && !call.contains(QStringLiteral("connect")),
                 qPrintable(call.join(QLatin1Char(' '))));
}

void TestNetworkBackend::saveAutomaticOpenNetwork()
{
    NetEnv env(QStringLiteral("ubuntu"));
    // Stored addresses stay when automatic addressing is saved.
    QVERIFY(env.writeData(QStringLiteral("DATA/NETWORK.txt"),
                          "IP_MODE=\"FIXE\"\r\nADRESS_IP=\"10.1.1.1\"\r\nEMPREINTE="));
    NetworkBackend backend;
    // The stored mode is FIXE, so this call is what makes the save automatic.
    backend.updateIpAuto(true);
    backend.updateSsidName(QStringLiteral("Open"));
    backend.saveConfiguration();
    // No interface block comes before the common part, although an address is still stored.
    QCOMPARE(env.etc(QStringLiteral("dhcpcd.conf")), kDhcpBlock);
    // An empty password means an open network: key_mgmt=NONE takes the place of the psk line.
    // There is no scan_ssid line, as the network is not hidden.
    QCOMPARE(env.etc(QStringLiteral("wpa_supplicant/wpa_supplicant.conf")),
             kWpaHead + "ssid=\"Open\"\r\nkey_mgmt=NONE\r\n}\r\n");
    QCOMPARE(getParam(QStringLiteral("ADRESS_IP"), QStringLiteral("DATA/NETWORK.txt")), QStringLiteral("10.1.1.1"));
    QCOMPARE(getParam(QStringLiteral("IP_MODE"), QStringLiteral("DATA/NETWORK.txt")), QStringLiteral("DHCP"));
    // Not a Raspberry Pi: no resolution keys.
    QCOMPARE(getParam(QStringLiteral("#LARGEUR#"), QStringLiteral("DATA/SCREEN.txt")), QString());

    // An empty name writes no supplicant file but an empty #011#.
    QVERIFY(QFile::remove(env.sysroot.path() + QStringLiteral("/etc/wpa_supplicant/wpa_supplicant.conf")));
    // The first save wrote the supplicant file, so it was removed just above; without that, the
    // check that it does not exist would fail on the old copy.
    backend.updateSsidName(QString());
    backend.saveConfiguration();
    QVERIFY(!env.etcExists(QStringLiteral("wpa_supplicant/wpa_supplicant.conf")));
    QVERIFY(env.data(QStringLiteral("DATA/NETWORK.txt")).contains("#011#=\"\"\r\n"));
}

void TestNetworkBackend::saveChecksValues_data()
{
    // saved is the outcome for all files at once: either every file is written or none is.
    QTest::addColumn<QString>("ssid");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<bool>("saved");

    const QString ok = QStringLiteral("password1");
    // Quotes and shell syntax are accepted, not refused. They must be carried as plain text, and
    // only length, line breaks and the key format lead to refusal.
    QTest::newRow("quote in name") << QStringLiteral("a\"b") << ok << QString() << true;
    QTest::newRow("command in name") << QStringLiteral("$(touch /tmp/p)") << ok << QString() << true;
    QTest::newRow("backquote in password") << QStringLiteral("Box") << QStringLiteral("`touch /tmp/p`") << QString()
                                           << true;
    // The limit is 32 bytes, so 32 letters pass and the 33 of the next row do not.
    QTest::newRow("32 bytes") << QString(32, QLatin1Char('s')) << ok << QString() << true;
    QTest::newRow("33 bytes") << QString(33, QLatin1Char('s')) << ok << QString() << false;
    // The limit counts UTF-8 bytes and not characters: 17 letters of two bytes make 34, which is
    // over 32.
    QTest::newRow("17 two-byte letters") << QString(17, QChar(0xe9)) << ok << QString() << false;
    // A line break would end the ssid line in the supplicant file and let the rest be read as
    // configuration of its own, so it is refused in names and passwords alike.
    QTest::newRow("CR LF in name") << QStringLiteral("Box\r\nnetwork={") << ok << QString() << false;
    QTest::newRow("LF in password") << QStringLiteral("Box") << QStringLiteral("password\n1") << QString() << false;
    // A WPA passphrase has 8 to 63 characters, so 5 are too few. The length 64 is kept for a raw
    // key and is valid only when all of it is hexadecimal, as the rows below show.
    QTest::newRow("5 characters") << QStringLiteral("Box") << QStringLiteral("abcde") << QString() << false;
    QTest::newRow("64 characters not hex") << QStringLiteral("Box") << QString(64, QLatin1Char('g')) << QString()
                                           << false;
    QTest::newRow("64 hex digits") << QStringLiteral("Box") << QString(64, QLatin1Char('a')) << QString() << true;
    QTest::newRow("open network") << QStringLiteral("Box") << QString() << QString() << true;
    // The last part may be at most 255, so 256 is refused even though the text has the shape of an
    // address.
    QTest::newRow("bad fixed address") << QStringLiteral("Box") << ok << QStringLiteral("10.0.0.256") << false;
    QTest::newRow("address with text") << QStringLiteral("Box") << ok << QStringLiteral("10.0.0.1;reboot") << false;
    QTest::newRow("good fixed address") << QStringLiteral("Box") << ok << QStringLiteral("10.0.0.9") << true;
}

void TestNetworkBackend::saveChecksValues()
{
    QFETCH(QString, ssid);
    QFETCH(QString, password);
    QFETCH(QString, ip);
    QFETCH(bool, saved);
    NetEnv env(QStringLiteral("raspberry5"));
    NetworkBackend backend;
    QSignalSpy messages(&backend, &NetworkBackend::showMessage);
    backend.updateSsidName(ssid);
    backend.updateWifiPassword(password);
    // An empty ip column leaves addressing automatic. Otherwise the mask, gateway and name server
    // are all valid, so the ip column alone decides the result.
    if (!ip.isEmpty()) {
        backend.updateIpAuto(false);
        backend.updateIpAddress(ip);
        backend.updateMaskAddress(QStringLiteral("255.255.255.0"));
        backend.updateGatewayAddress(QStringLiteral("10.0.0.1"));
        backend.updateDnsAddress(QStringLiteral("10.0.0.1"));
    }
    backend.saveConfiguration();

    // Checking all three files shows that a refusal comes before the first write, so a bad name
    // also keeps dhcpcd.conf from being written.
    QCOMPARE(env.etcExists(QStringLiteral("wpa_supplicant/wpa_supplicant.conf")), saved);
    QCOMPARE(env.etcExists(QStringLiteral("dhcpcd.conf")), saved);
    QCOMPARE(QFile::exists(env.root.file(QStringLiteral("DATA/NETWORK.txt"))), saved);
    QVERIFY(!messages.isEmpty());
    // The first message is read, not the last: a refusal must be the first thing shown, while an
    // accepted save begins with a progress message of empty kind.
    QCOMPARE(messages.first().at(1).toString(), saved ? QString() : QStringLiteral("error"));
    // A 64-digit key is written without quotes, since the supplicant takes quoted text as a
    // passphrase. Latin-1 is enough because the digits are ASCII.
    if (saved && password.size() == 64)
        QVERIFY(env.etc(QStringLiteral("wpa_supplicant/wpa_supplicant.conf")).contains("psk=" + password.toLatin1() + "\r\n"));
    if (!saved) {
        // No check runs, so no connection and no reboot follow (quiet window).
        QTest::qWait(1300);
        QVERIFY(env.standins.calls(QStringLiteral("nmcli")).isEmpty());
        QVERIFY(env.standins.calls(QStringLiteral("reboot")).isEmpty());
    }
}

// Values read from DATA/NETWORK.txt meet the same checks as typed ones.
void TestNetworkBackend::storedValuesChecked_data()
{
    QTest::addColumn<QByteArray>("network");
    QTest::addColumn<bool>("saved");
    // The password has the minimum 8 characters, so the name of 33 bytes is the only reason for
    // refusal.
    QTest::newRow("33-byte name") << QByteArray("#011#=\"" + QByteArray(33, 'n') + "\"\r\n#012#=\"password\"\r\nEMPREINTE=")
                                  << false;
    QTest::newRow("5-character password") << QByteArray("#011#=\"Box\"\r\n#012#=\"abcde\"\r\nEMPREINTE=") << false;
    QTest::newRow("fixed address not IPv4")
        << QByteArray("IP_MODE=\"FIXE\"\r\nADRESS_IP=\"$(reboot)\"\r\nADRESS_GATEWAY=\"10.0.0.1\"\r\n"
                      "ADRESS_DNS=\"10.0.0.1\"\r\nEMPREINTE=")
        << false;
    // The counterpart of the refused rows: shell syntax in the file is valid text, and both the
    // name and the password must come through unchanged.
    QTest::newRow("shell text kept verbatim")
        << QByteArray("#011#=\"$(touch /tmp/p)\"\r\n#012#=\"`touch /tmp/p`\"\r\nEMPREINTE=") << true;
}

void TestNetworkBackend::storedValuesChecked()
{
    QFETCH(QByteArray, network);
    QFETCH(bool, saved);
    NetEnv env(QStringLiteral("raspberry4"));
    // Written before the backend is built, because nothing is typed in this test and the values
    // have to come from the file.
    QVERIFY(env.writeData(QStringLiteral("DATA/NETWORK.txt"), network));
    NetworkBackend backend;
    QSignalSpy messages(&backend, &NetworkBackend::showMessage);
    backend.saveConfiguration();
    QCOMPARE(env.etcExists(QStringLiteral("dhcpcd.conf")), saved);
    QCOMPARE(messages.first().at(1).toString(), saved ? QString() : QStringLiteral("error"));
    if (saved)
        QCOMPARE(env.etc(QStringLiteral("wpa_supplicant/wpa_supplicant.conf")),
                 kWpaHead + "ssid=\"$(touch /tmp/p)\"\r\npsk=\"`touch /tmp/p`\"\r\n}\r\n");
    else
        QCOMPARE(env.data(QStringLiteral("DATA/NETWORK.txt")), network);
    // This file would appear if a shell had run the stored text. The path lies outside the
    // temporary trees, so a file of that name left by something else fails the test as well.
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/p")));
}

void TestNetworkBackend::scanTables_data()
{
    // The board decides where the networks come from: raspberry5 asks nmcli, raspberry3 and
    // raspberry4 run DATA/ssid_Search. The two outputs have different formats.
    QTest::addColumn<QString>("board");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("choose");
    QTest::addColumn<QString>("chosen");

    // The heading line is skipped, trailing blanks are cut and empty lines give no entry. Choosing
    // "Box (Signal:70%)" must give the bare name Box, without the signal added for display.
    QTest::newRow("nmcli") << QStringLiteral("raspberry5")
                           << QByteArray("SSID      SIGNAL\nBox       70\nCafe      41  \n\n")
                           << QStringList{QStringLiteral("Box (Signal:70%)"), QStringLiteral("Cafe (Signal:41%)")} << 0
                           << QStringLiteral("Box");
    // The signal is the last number on the line and everything before it is the name: the line
    // ending in "2 55" gives a name ending in 2 with signal 55. A line with no number at the end
    // is dropped.
    QTest::newRow("nmcli names with blanks and quotes")
        << QStringLiteral("raspberry5") << QByteArray("SSID SIGNAL\nMy \"Net\" 2 55\nno signal here\n")
        << QStringList{QStringLiteral("My \"Net\" 2 (Signal:55%)")} << 0 << QStringLiteral("My \"Net\" 2");
    QTest::newRow("iwlist") << QStringLiteral("raspberry4")
                            << QByteArray("wlan0  Scan completed :\n    ESSID:\"a\"\n    ESSID:\"b\"\n")
                            << QStringList{QStringLiteral("a"), QStringLiteral("b")} << 1 << QStringLiteral("b");
    // The two escaped bytes become one accented letter, and the repeated name is listed once. The
    // shell text is therefore at index 1, though it is the third line found.
    QTest::newRow("escapes and duplicates")
        << QStringLiteral("raspberry3")
        << QByteArray("x\n ESSID:\"Caf\\xC3\\xA9\"\n ESSID:\"Caf\\xC3\\xA9\"\n ESSID:\"$(touch /tmp/p)\"\n")
        << QStringList{QStringLiteral("Caf\u00e9"), QStringLiteral("$(touch /tmp/p)")} << 1
        << QStringLiteral("$(touch /tmp/p)");
    // Here the list is emptied, unlike a scan that fails or is cut off, which leaves the old list.
    // The -1 means that there is nothing to choose.
    QTest::newRow("text but no name empties the list")
        << QStringLiteral("raspberry4") << QByteArray("wlan0 Interface doesn't support scanning\n") << QStringList()
        << -1 << QString();
}

void TestNetworkBackend::scanTables()
{
    QFETCH(QString, board);
    QFETCH(QByteArray, output);
    QFETCH(QStringList, entries);
    NetEnv env(board);
    const QString script = env.root.file(QStringLiteral("DATA/ssid_Search"));
    QVERIFY(StandIns::installAt(script));
    env.standins.answer(QStringLiteral("ssid_Search"), output);
    // Both programs get the same answer, so the board alone decides which one is read.
    env.standins.answer(QStringLiteral("nmcli"), output);

    NetworkBackend backend;
    // The spy must exist before the scan starts, or an early signal would be missed and the wait
    // below would time out.
    QSignalSpy changed(&backend, &NetworkBackend::availableNetworksChanged);
    backend.refreshNetworks();
    // The scan runs in the background: the button is off as soon as refreshNetworks returns and
    // must be on again once the list has changed.
    QVERIFY(!backend.refreshButtonEnabled());
    QVERIFY(changed.wait(5000));
    QCOMPARE(backend.availableNetworks(), entries);
    QVERIFY(backend.refreshButtonEnabled());

    // The whole argument list is compared, because the two columns asked for are what the parsing
    // of name and signal depends on.
    if (board == QLatin1String("raspberry5"))
        QCOMPARE(env.standins.calls(QStringLiteral("sudo")).first(),
                 (QStringList{QStringLiteral("sudo"), QStringLiteral("nmcli"), QStringLiteral("-f"),
                              QStringLiteral("SSID,SIGNAL"), QStringLiteral("dev"), QStringLiteral("wifi")}));
    QFETCH(int, choose);
    if (choose >= 0) {
        backend.updateNetworkIndex(choose);
        QTEST(backend.ssidName(), "chosen");
    }
}

void TestNetworkBackend::scanBoundedAndFailing()
{
    NetEnv env(QStringLiteral("raspberry4"));
    NetworkBackend backend;
    QSignalSpy changed(&backend, &NetworkBackend::availableNetworksChanged);

    // No script: the list stays.
    backend.refreshNetworks();
    // Checked with no wait: without a script there is no scan to end, so nothing later would turn
    // the button on again.
    QVERIFY(backend.refreshButtonEnabled());

    // Endless output: read up to the cap, then dropped as a whole.
    const QString script = env.root.file(QStringLiteral("DATA/ssid_Search"));
    // Each line is a valid entry, so a backend that kept what it had read before the cap would
    // list "flood" and fail the last check.
    QVERIFY(TestSupport::writeFile(script, "#!/bin/sh\nwhile :; do echo ' ESSID:\"flood\"'; done\n"));
    // The script is written as plain data and needs the execute permission; without it the start
    // would fail and the output cap would never be reached.
    QFile(script).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    backend.refreshNetworks();
    // No list signal is expected, so the button is what tells that the scan is over. The 35
    // seconds are an upper bound, not a fixed wait.
    QVERIFY(TestSupport::waitFor([&] { return backend.refreshButtonEnabled(); }, 35000));
    QCOMPARE(changed.size(), 0);
    QCOMPARE(backend.availableNetworks(), QStringList{QStringLiteral("------")});
}

void TestNetworkBackend::decodeHexEscapes_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // The doubled backslashes put the literal text \xC3\xA9 in the input. The two bytes have to be
    // joined before they are read as UTF-8, as neither is a letter alone.
    QTest::newRow("pair at the end") << QStringLiteral("Caf\\xC3\\xA9") << QStringLiteral("Caf\u00e9");
    QTest::newRow("pair inside") << QStringLiteral("\\xC3\\xA9t\\xC3\\xA9") << QStringLiteral("\u00e9t\u00e9");
    // A sequence cut short leaves the whole text as it was, including the complete \xC3 before the
    // cut.
    QTest::newRow("cut pair") << QStringLiteral("a\\xC3\\xA") << QStringLiteral("a\\xC3\\xA");
    // The first backslash decides. As \b starts no hexadecimal pair, the valid pair after it stays
    // undecoded.
    QTest::newRow("first backslash no pair stops")
        << QStringLiteral("a\\b\\xC3\\xA9") << QStringLiteral("a\\b\\xC3\\xA9");
    QTest::newRow("not hex") << QStringLiteral("\\xZZ\\xA9") << QStringLiteral("\\xZZ\\xA9");
}

void TestNetworkBackend::decodeHexEscapes()
{
    QFETCH(QString, in);
    // A static function that works on its argument alone, so neither NetEnv nor a backend is
    // needed.
    QTEST(NetworkBackend::decodeHexEscapes(in), "out");
}

void TestNetworkBackend::connectionCheck_data()
{
    // messages holds every text shown, in order, and reboots tells whether the save goes on to the
    // close request and the reboot order.
    QTest::addColumn<QByteArray>("nmcliOutput");
    QTest::addColumn<int>("nmcliDelay");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("reboots");

    QTest::newRow("success") << QByteArray("Device 'wlan0' successfully activated with 'x'.\n") << 0
                             << QStringList{QStringLiteral("Sauvegarde en cours..."),
                                            QStringLiteral("Connexion au wifi en cours... "),
                                            QStringLiteral("Connexion au wifi réussi "),
                                            QStringLiteral("Configuration sauvegardée.")}
                             << true;
    // A failure stays on the page: no empty message takes it away.
    const QStringList failed{QStringLiteral("Sauvegarde en cours..."), QStringLiteral("Connexion au wifi en cours... "),
                             QStringLiteral("Problème de connexion au wifi ")};
    // The text contains both "activation" and wlan0, as the success line does in its own way, so
    // finding the interface name must not be enough to count as connected.
    QTest::newRow("failure, wlan0 named too")
        << QByteArray("Error: Connection activation failed: (7) wlan0 secrets were required.\n") << 0 << failed
        << false;
    // A machine without Wi-Fi: nmcli ends at once with an error of its own.
    QTest::newRow("no Wi-Fi device") << QByteArray("Error: No Wi-Fi device found.\n") << 0 << failed << false;
    // nmcli stays silent for 60 seconds, longer than the 26 the test waits. The failure message
    // must therefore come from the backend's own time limit.
    QTest::newRow("silent nmcli") << QByteArray() << 60000 << failed << false;
}

void TestNetworkBackend::connectionCheck()
{
    QFETCH(QByteArray, nmcliOutput);
    QFETCH(int, nmcliDelay);
    QFETCH(QStringList, messages);
    QFETCH(bool, reboots);
    NetEnv env(QStringLiteral("raspberry5"));
    // With this folder present a reboot is ordered through DATA/HALVEK.txt. Without it the backend
    // calls sudo reboot, as otherBoardRebootsThroughStandIn shows.
    QVERIFY(QDir().mkpath(env.root.file(QStringLiteral("HALVEK"))));
    // Answers that begin with "Error" also end with exit code 10; the success row and the silent
    // row use 0.
    env.standins.answer(QStringLiteral("nmcli"), nmcliOutput, nmcliOutput.startsWith("Error") ? 10 : 0, nmcliDelay);

    NetworkBackend backend;
    QSignalSpy shown(&backend, &NetworkBackend::showMessage);
    QSignalSpy closes(&backend, &NetworkBackend::closeRequested);
    // Quotes, blanks, backquotes and $( ) would each be changed or split by a shell. The name is
    // 23 bytes long and the password 14 characters, so both pass the checks of the save.
    const QString ssid = QStringLiteral("$(touch /tmp/p) a\"b `x`");
    const QString password = QStringLiteral("pa\"ss w$(id);#");
    backend.updateSsidName(ssid);
    backend.updateWifiPassword(password);
    // Opened before the save so that it covers the writing of the files and the connection
    // attempt, where the password is in use.
    MessageLog log;
    backend.saveConfiguration();

    // The silent row needs time for the backend to give up; the others get their answer at once.
    const int waitMs = nmcliDelay > 0 ? 26000 : 9000;
    // Waits for at least the expected number. The full comparison below then finds an extra or
    // misplaced message, including one shown during the wait for the close.
    QVERIFY(TestSupport::waitFor([&] { return shown.size() >= messages.size(); }, waitMs));
    if (reboots)
        QVERIFY(TestSupport::waitFor([&] { return closes.size() == 1; }, 6000));
    else
        QTest::qWait(2500); // quiet window: no close request follows
    QStringList texts;
    for (const auto &args : shown)
        texts << args.at(0).toString();
    QCOMPARE(texts, messages);
    QCOMPARE(closes.size(), reboots ? 1 : 0);

    // The name and password arrive as one argument each, no shell between.
    QList<QStringList> nmcli = env.standins.calls(QStringLiteral("nmcli"));
    // Other nmcli calls are allowed and left out, so the count of one covers connection attempts
    // alone and rules out a second try.
    nmcli.removeIf([](const QStringList &call) { return !call.contains(QStringLiteral("connect")); });
    QCOMPARE(nmcli.size(), 1);
    QCOMPARE(nmcli.last(), (QStringList{QStringLiteral("nmcli"), QStringLiteral("dev"), QStringLiteral("wifi"),
                                        QStringLiteral("connect"), ssid, QStringLiteral("password"), password}));
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/p")));
    // The password must not appear in any logged message.
    QCOMPARE(log.count(password), 0);

    // On failure the key must not be there, and getParam then gives an empty string.
    QCOMPARE(getParam(QStringLiteral("#200#"), QStringLiteral("DATA/HALVEK.txt")),
             reboots ? QStringLiteral("reboot") : QString());
    QVERIFY(env.standins.calls(QStringLiteral("reboot")).isEmpty());
}

// A raspberry5 saved with no network chosen (on its cable, or a machine
// without Wi-Fi) joins nothing: the save ends as on the other boards.
void TestNetworkBackend::saveWithoutNetworkSkipsWifi()
{
    NetEnv env(QStringLiteral("raspberry5"));
    QVERIFY(QDir().mkpath(env.root.file(QStringLiteral("HALVEK"))));
    // If an attempt were made after all, it would end in an error and the final message awaited
    // below would not come.
    env.standins.answer(QStringLiteral("nmcli"), "Error: No Wi-Fi device found.\n", 10);
    NetworkBackend backend;
    QSignalSpy shown(&backend, &NetworkBackend::showMessage);
    QSignalSpy closes(&backend, &NetworkBackend::closeRequested);
    // Used for the information line only; the limit that counts is the one given to waitFor.
    QElapsedTimer clock;
    clock.start();
    backend.saveConfiguration();
    // Today's ticks give it in one to two seconds; the connection attempt
    // it no longer makes took twenty.
    QVERIFY(TestSupport::waitFor([&] { return !shown.isEmpty()
                                              && shown.last().at(0).toString() == QStringLiteral("Configuration sauvegardée."); },
                                 8000));
    qInfo() << "outcome shown after" << clock.elapsed() << "ms";
    QVERIFY(TestSupport::waitFor([&] { return closes.size() == 1; }, 8000));
    QCOMPARE(getParam(QStringLiteral("#200#"), QStringLiteral("DATA/HALVEK.txt")), QStringLiteral("reboot"));
    // Other uses of nmcli are fine; only joining a network is ruled out.
    for (const QStringList &call : env.standins.calls(QStringLiteral("nmcli")))
        QVERIFY2(!call.contains(QStringLiteral("connect")), qPrintable(call.join(QLatin1Char(' '))));
    for (const auto &args : shown)
        QVERIFY(args.at(0).toString() != QStringLiteral("Connexion au wifi en cours... "));
}

// The mask warning goes once a valid mask is typed.
void TestNetworkBackend::validMaskTakesWarningAway()
{
    NetEnv env(QStringLiteral("raspberry4"));
    NetworkBackend backend;
    QSignalSpy shown(&backend, &NetworkBackend::showMessage);
    // Nothing is shown when there is no warning to take away, so the first valid mask must not
    // send an empty message.
    backend.updateMaskAddress(QStringLiteral("255.255.255.0"));
    QCOMPARE(shown.size(), 0);
    // Zeros in the second byte are followed by ones in the third, so this is not a mask.
    backend.updateMaskAddress(QStringLiteral("255.0.255.0"));
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.last().at(0).toString(), QStringLiteral("Format de masque invalide"));
    // The warning is cleared by a message with empty text, which makes this the second message and
    // not a silent change.
    backend.updateMaskAddress(QStringLiteral("255.255.0.0"));
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.last().at(0).toString(), QString());
    QCOMPARE(backend.maskAddress(), QStringLiteral("255.255.0.0"));
}

void TestNetworkBackend::otherBoardRebootsThroughStandIn()
{
    NetEnv env(QStringLiteral("ubuntu"));
    // Created before the save so that the line logged at the end of the reboot, awaited further
    // down, is caught.
    MessageLog log;
    NetworkBackend backend;
    QSignalSpy shown(&backend, &NetworkBackend::showMessage);
    QSignalSpy closes(&backend, &NetworkBackend::closeRequested);
    backend.saveConfiguration();
    // Step 0 goes straight to the end: saved, closed, rebooted through
    // sudo (which records it and runs nothing), no nmcli.
    QVERIFY(TestSupport::waitFor([&] { return !env.standins.calls(QStringLiteral("sudo")).isEmpty(); }, 9000));
    // The comparison of the whole list also shows that sudo was called once and for nothing else.
    QCOMPARE(env.standins.calls(QStringLiteral("sudo")),
             (QList<QStringList>{{QStringLiteral("sudo"), QStringLiteral("reboot")}}));
    QVERIFY(env.standins.calls(QStringLiteral("reboot")).isEmpty());
    QCOMPARE(shown.last().at(0).toString(), QStringLiteral("Configuration sauvegardée."));
    QVERIFY(TestSupport::waitFor([&] { return closes.size() == 1; }, 3000));
    QVERIFY(env.standins.calls(QStringLiteral("nmcli")).isEmpty());
    // The stand-in records its call before it exits; a reboot still under
    // way takes no second one, so the buttons below wait for its end.
    QVERIFY(TestSupport::waitFor([&] { return log.count(QStringLiteral("finishedReboot: ")) == 1; }, 9000));

    // The reboot button alone: the mailbox when the service program is there.
    QVERIFY(QDir().mkpath(env.root.file(QStringLiteral("HALVEK"))));
    // The order is readable as soon as the call returns, so no wait is needed. The sudo count must
    // stay at the one call left by the save.
    backend.rebootSystem();
    QCOMPARE(getParam(QStringLiteral("#200#"), QStringLiteral("DATA/HALVEK.txt")), QStringLiteral("reboot"));
    QCOMPARE(env.standins.calls(QStringLiteral("sudo")).size(), 1);

    // Without the service program, the button reboots through sudo too.
    QVERIFY(QDir(env.root.file(QStringLiteral("HALVEK"))).removeRecursively());
    // The folder is looked for at each call: the same backend used the mailbox a moment ago and
    // must now choose sudo.
    backend.rebootSystem();
    QVERIFY(TestSupport::waitFor([&] { return env.standins.calls(QStringLiteral("sudo")).size() == 2; }, 9000));
    QCOMPARE(env.standins.calls(QStringLiteral("sudo")).last(),
             (QStringList{QStringLiteral("sudo"), QStringLiteral("reboot")}));
    QVERIFY(env.standins.calls(QStringLiteral("reboot")).isEmpty());
}

void TestNetworkBackend::wpaSupplicantAcceptsFile_data()
{
    QTest::addColumn<QString>("ssid");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("hidden");

    QTest::newRow("quote") << QStringLiteral("a\"b") << QStringLiteral("password1") << false;
    QTest::newRow("shell text") << QStringLiteral("$(touch /tmp/p) `id`;") << QStringLiteral("x$(id)`y`;z") << true;
    // The only row whose password has both a # and a double quote, the case in which the file must
    // hold the derived key and not the passphrase.
    QTest::newRow("quote and hash") << QStringLiteral("#x\"y") << QStringLiteral("pa\"ss w#rd") << false;
    // The name is not plain ASCII, which leads to the hexadecimal form in the comparison below.
    QTest::newRow("accented, open") << QStringLiteral("Caf\u00e9 \u00e9t\u00e9") << QString() << false;
    // Upper and lower case are mixed on purpose: the supplicant saves the key in lower case, so
    // the comparison converts it first. The name is at the 32-byte limit.
    QTest::newRow("hexadecimal key") << QString(32, QLatin1Char('s'))
                                     << QStringLiteral("0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef")
                                     << true;
}

// The real supplicant reads the written file on a veth of a private mount
// namespace; it must give back the name's bytes, and save the key that
// wpa_passphrase derives (or the passphrase itself).
void TestNetworkBackend::wpaSupplicantAcceptsFile()
{
    QFETCH(QString, ssid);
    QFETCH(QString, password);
    QFETCH(bool, hidden);
    // Only a missing supplicant skips the test. If the namespace, the mount or the interface
    // cannot be made, the script ends with an error and the test fails.
    if (TestSupport::run(QStringLiteral("which"), {QStringLiteral("wpa_supplicant")}).exitCode != 0)
        QSKIP("wpa_supplicant is not installed");
    NetEnv env(QStringLiteral("raspberry4"));
    NetworkBackend backend;
    backend.updateSsidName(ssid);
    backend.updateWifiPassword(password);
    backend.updateSsidHidden(hidden);
    backend.saveConfiguration();
    const QString conf = env.sysroot.path() + QStringLiteral("/etc/wpa_supplicant/wpa_supplicant.conf");
    // Read before the script runs, because save_config makes the supplicant rewrite this same
    // file.
    const QByteArray written = TestSupport::readFile(conf);
    QVERIFY(!written.isEmpty());
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/p")));

    // The tmpfs gives this run its own empty /run for the control socket. The wired driver needs
    // no radio. -B returns early, so the loop waits up to 50 times 0.1 second for the socket. "||
    // true" keeps set -e from ending the script on a failed request. update_config=1 in the
    // written file is what permits save_config, whose result the final cat prints.
    const QString script = QStringLiteral(
        "set -e; conf=$1; dir=$(dirname \"$conf\")\n"
        "mount -t tmpfs none /run\n"
        "ip link add wv0 type veth peer name wv1 && ip link set wv0 up && ip link set wv1 up\n"
        "wpa_supplicant -B -i wv0 -D wired -c \"$conf\" -P \"$dir/pid\" > \"$dir/log\" 2>&1 || { cat \"$dir/log\"; exit 3; }\n"
        "for i in $(seq 50); do [ -S /run/wpa_supplicant/wv0 ] && break; sleep 0.1; done\n"
        // A supplicant slowed by a loaded machine can let a request time out.
        "ask() { for i in 1 2 3 4 5; do r=$(wpa_cli -p /run/wpa_supplicant -i wv0 \"$@\") || true\n"
        "  case \"$r\" in *'timed out'*) sleep 1 ;; *) break ;; esac; done; printf '%s' \"$r\"; }\n"
        "echo \"SSID $(ask get_network 0 ssid)\"\n"
        "echo \"SCAN $(ask get_network 0 scan_ssid)\"\n"
        "ask save_config > /dev/null\n"
        "kill $(cat \"$dir/pid\")\n"
        "cat \"$conf\"\n");
    // After -c and the script, bash takes the next argument as $0, so "oracle" fills that place
    // and the path becomes $1.
    const auto result = TestSupport::run(QStringLiteral("unshare"),
                                         {QStringLiteral("-m"), QStringLiteral("bash"), QStringLiteral("-c"), script,
                                          QStringLiteral("oracle"), conf});
    // Both streams are joined so that a failed check shows the supplicant's log or the error of
    // the command that stopped the script.
    const QString out = QString::fromUtf8(result.out + result.err);
    QVERIFY2(result.exitCode == 0, qPrintable(out));

    // wpa_cli shows a printable name quoted, any other as hexadecimal.
    const QByteArray bytes = ssid.toUtf8();
    // Bytes above 0x7f fail this test whether char is signed, where they are negative, or
    // unsigned, where they are too large.
    bool printable = true;
    for (const char c : bytes)
        printable = printable && c >= 0x20 && c < 0x7f;
    // For the accented row this is 436166c3a920c3a974c3a9, the UTF-8 bytes of the name; a plain
    // name such as a"b is shown between quotes with its inner quote left as it is.
    const QString shown = printable ? QLatin1Char('"') + ssid + QLatin1Char('"') : QString::fromLatin1(bytes.toHex());
    QVERIFY2(out.contains(QStringLiteral("SSID ") + shown + QLatin1Char('\n')), qPrintable(out));
    QVERIFY2(out.contains(hidden ? QStringLiteral("SCAN 1\n") : QStringLiteral("SCAN 0\n")), qPrintable(out));

    if (password.isEmpty()) {
        QVERIFY2(out.contains(QStringLiteral("key_mgmt=NONE")), qPrintable(out));
    } else if (password.size() == 64) {
        QVERIFY2(out.contains(QStringLiteral("psk=") + password.toLower() + QLatin1Char('\n')), qPrintable(out));
    } else {
        const auto phrase = TestSupport::run(QStringLiteral("wpa_passphrase"), {ssid, password});
        // wpa_passphrase also prints the clear passphrase on a commented line, with # between the
        // tab and psk. Searching for the tab followed directly by psk= skips it and finds the
        // derived key, which is then cut at the line end.
        const QString key = QString::fromUtf8(phrase.out).section(QStringLiteral("\tpsk="), 1).section(QLatin1Char('\n'), 0, 0);
        // Stops here if wpa_passphrase failed: with an empty key the search below would look for a
        // bare psk= and prove nothing.
        QCOMPARE(key.size(), 64);
        // Either form shows that the file was read correctly, since the derived key depends on
        // both the exact name and the exact passphrase.
        const bool quoted = out.contains(QStringLiteral("psk=\"") + password + QStringLiteral("\"\n"));
        QVERIFY2(quoted || out.contains(QStringLiteral("psk=") + key + QLatin1Char('\n')), qPrintable(out));
        // A passphrase the supplicant would misread goes as its key.
        if (password.contains(QLatin1Char('#')) && password.contains(QLatin1Char('"')))
            QVERIFY(written.contains("psk=" + key.toLatin1() + "\r\n"));
    }
}

// Starts a QCoreApplication, so no display is needed. All tests run one after another in this
// process.
QTEST_GUILESS_MAIN(TestNetworkBackend)
#include "tst_networkbackend.moc"
