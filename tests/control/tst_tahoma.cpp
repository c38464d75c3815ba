// The TaHoma link: its files, and its requests against a python HTTPS
// gateway (tests/support/tahoma_server.py) with a self-signed certificate
// made by openssl for the run.

#include "classtahoma.h"

#include "kvfile.h"
#include "messagelog.h"
#include "pythonserver.h"
#include "testsupport.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <memory>

using TestSupport::MessageLog;

namespace {

// Both paths are relative to the data root: the tests open them through root.file(), while
// getParam() is given kInfo as it stands.
const char kConfig[] = "DATA/TAHOMA_CONFIG.txt";
const char kInfo[] = "DATA/TAHOMA_INFO.txt";

// The three members depend on each other in declaration order: m_dir must exist before prepare()
// writes the certificate, key and plan into it, and prepare() must have run before m_server gets
// those paths. Moving m_ready below m_server would start the server before its files are there.
class Gateway
{
public:
    explicit Gateway(const QJsonObject &plan = {})
        : m_ready(prepare(plan))
        , m_server(QStringLiteral("tahoma_server.py"),
                   {file("plan.json"), file("cert.pem"), file("key.pem")})
    {
    }
    // Reads 0 when openssl or the plan file failed, so the QVERIFY(gateway.port()) at the head of
    // a test also covers the preparation.
    quint16 port() const { return m_ready ? m_server.port() : 0; }
    // Replaces the plan file of a server that may already be running: commandRequest() uses it to
    // turn later answers into a 500.
    bool setPlan(const QJsonObject &plan) const
    {
        return TestSupport::writeFile(file("plan.json"), QJsonDocument(plan).toJson());
    }
    // Matching on the end of the path spares callers the API prefix. The list is built from
    // m_server.records() on each call, so a QTRY_ macro can poll it until a request has arrived.
    QList<QJsonObject> requests(const QString &pathEnd)
    {
        QList<QJsonObject> out;
        for (const QJsonObject &r : m_server.records())
            if (r.value("path").toString().endsWith(pathEnd))
                out << r;
        return out;
    }
    // The command names of the exec requests, in order.
    QStringList commands()
    {
        QStringList out;
        for (const QJsonObject &r : requests(QStringLiteral("/exec/apply"))) {
            // The recorded body is itself JSON text and has to be parsed again. Only the first
            // command of the first action is read, so one request for two pilots counts as one
            // name. A body without that structure gives an empty string instead of dropping out of
            // the list, which keeps the count equal to the number of requests.
            const QJsonObject body = QJsonDocument::fromJson(r.value("body").toString().toUtf8()).object();
            out << body.value("actions").toArray().at(0).toObject().value("commands").toArray().at(0).toObject()
                       .value("name").toString();
        }
        return out;
    }

private:
    QString file(const char *name) const { return m_dir.filePath(QLatin1String(name)); }
    // Called from the constructor's initializer list, when only m_dir is built; it must not touch
    // m_server. The plan is written only once openssl has succeeded.
    bool prepare(const QJsonObject &plan) const
    {
        // With -nodes the key is stored without a passphrase, so that nothing has to be typed when
        // it is loaded.
        const auto made = TestSupport::run(
            QStringLiteral("openssl"),
            {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=gateway",
             "-keyout", file("key.pem"), "-out", file("cert.pem")});
        return made.finished && made.exitCode == 0 && setPlan(plan);
    }

    QTemporaryDir m_dir;
    bool m_ready;
    PythonServer m_server;
};

// Call it before building the classTahoma that shall see the text, since the configuration is read
// during construction. A failing QVERIFY returns from this helper only: the test is marked as
// failed, but its next lines still run.
void writeConfig(const TestSupport::DataRoot &root, const QByteArray &text)
{
    // A file cannot be created in a directory that does not exist, and a new data root may lack
    // DATA. mkpath() also succeeds when the directory is there, so a test may write its
    // configuration twice.
    QDir().mkpath(root.file(QStringLiteral("DATA")));
    QVERIFY(TestSupport::writeFile(root.file(QLatin1String(kConfig)), text));
}

// `more` is appended as it is and must bring its own CRLF line ends. The token written here is the
// one the request tests expect back as "Bearer tok-123".
QByteArray gatewayConfig(quint16 port, const QByteArray &more)
{
    return "IP=\"127.0.0.1\"\r\nPORT=\"" + QByteArray::number(port) + "\"\r\nTOKEN=\"tok-123\"\r\n" + more;
}

// It carries its own PILOTE_COUNT line, so text that sets another count has to stand before it;
// see pilotCountTypo().
const QByteArray kTwoPilots = "PILOTE_COUNT=\"2\"\r\nPILOTE_1_URL=\"rts://1111-2222-3333/16\"\r\nPILOTE_1_LABEL=\"Cuisine\"\r\n"
                              "PILOTE_2_URL=\"io://1111-2222-3333/99\"\r\nPILOTE_2_LABEL=\"Salon\"\r\n";

} // namespace

// The tests share no state: each builds its own data root and then the link, whose constructor
// reads the configuration and, given an address and token, starts discovery. Where the log is
// checked, MessageLog is created before the link, or the messages of the constructor would be
// missed.
class tst_Tahoma : public QObject
{
    Q_OBJECT

private slots:
    void defaultConfigFile();
    void keyRules_data();
    void keyRules();
    void pilotCountTypo_data();
    void pilotCountTypo();
    void discoveryWritesInfoFile();
    void discoveryFailures_data();
    void discoveryFailures();
    void commandRequest();
    void eventTable_data();
    void eventTable();
    void hugeDelayFitsTheTimer();
};

// Without a configuration file the constructor writes a commented default, then stays inactive
// because the address and token in it are empty.
void tst_Tahoma::defaultConfigFile()
{
    TestSupport::DataRoot root;
    MessageLog log;
    classTahoma tahoma;
    const QByteArray expected =
        "# -----------------------------------------------------------\r\n"
        "# Configuration du module Somfy TaHoma pour kelvo\r\n"
        "# Format : BALISE=\"valeur\" (une par ligne)\r\n"
        "# Renseigner IP, TOKEN, et la liste des volets a piloter\r\n"
        "# -----------------------------------------------------------\r\n"
        "IP=\"\"\r\n"
        "PORT=\"8443\"\r\n"
        "TOKEN=\"\"\r\n"
        "GATEWAY_PIN=\"\"\r\n"
        "# Delai en secondes avant ouverture lorsqu'une playlist normale est detectee\r\n"
        "# apres une playlist evenement. 0 ou vide = pas d'ouverture automatique.\r\n"
        "DELAI_OUVERTURE_SECONDES=\"0\"\r\n"
        "# Commandes envoyees (cf. ELEMENT_x_COMMANDS dans TAHOMA_INFO.txt)\r\n"
        "COMMANDE_FERMETURE=\"close\"\r\n"
        "COMMANDE_OUVERTURE=\"open\"\r\n"
        "# Liste des volets a piloter : PILOTE_COUNT puis PILOTE_n_URL / PILOTE_n_LABEL\r\n"
        "PILOTE_COUNT=\"0\"\r\n"
        "# Exemple :\r\n";
    const QByteArray written = TestSupport::readFile(root.file(QLatin1String(kConfig)));
    QVERIFY(written.startsWith(expected));
    // What follows the fixed head is two lines, each ended by CRLF. Splitting at the line feed
    // therefore gives three parts: two that still end in a carriage return, and an empty one after
    // the last line feed.
    const QList<QByteArray> tail = written.mid(expected.size()).split('\n');
    QCOMPARE(tail.size(), 3); // two lines and the end
    // The digits of the example address are matched by shape only, so the test does not depend on
    // their values.
    QVERIFY(QRegularExpression(QStringLiteral("^# PILOTE_1_URL=\"rts://\\d{4}-\\d{4}-\\d{4}/\\d+\"\r$"))
                .match(QString::fromLatin1(tail.at(0))).hasMatch());
    QCOMPARE(tail.at(1), QByteArray("# PILOTE_1_LABEL=\"Cuisine\"\r"));
    QCOMPARE(tail.at(2), QByteArray());
    QCOMPARE(log.count(QStringLiteral("[Tahoma] Configuration absente ou incomplete -- module inactif")), 1);
    // The information file comes from discovery alone, and an inactive module asks for none.
    QVERIFY(!QFile::exists(root.file(QLatin1String(kInfo))));

    // An active value of 1 asks for closing. With no pilot configured the request ends in a log
    // message.
    tahoma.slotPlaylistEvent(1, QStringLiteral("E"), false);
    QCOMPARE(log.count(QStringLiteral("[Tahoma] Aucun volet pilote configure -- fermeture ignoree")), 1);
    // A file already there is left alone.
    TestSupport::writeFile(root.file(QLatin1String(kConfig)), "IP=\"x\"\r\n");
    // A second object on the same data root finds the short file and must not replace it with the
    // default text.
    classTahoma again;
    QCOMPARE(TestSupport::readFile(root.file(QLatin1String(kConfig))), QByteArray("IP=\"x\"\r\n"));
}

// configLine is a fragment of the logged configuration line, cut to the key under test, so that a
// row does not break when another value in that line changes.
void tst_Tahoma::keyRules_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("configLine");

    QTest::newRow("all defaults") << QByteArray("# nothing\r\n") << " : 8443 token= <vide> delai= 0 pilotes= 0";
    // Text, zero and a negative number all fall back to 8443. There is no upper limit, though: the
    // 70000 further down is kept as written.
    QTest::newRow("port abc") << QByteArray("PORT=\"abc\"\r\n") << " : 8443 token=";
    QTest::newRow("port 0") << QByteArray("PORT=\"0\"\r\n") << " : 8443 token=";
    QTest::newRow("port -5") << QByteArray("PORT=\"-5\"\r\n") << " : 8443 token=";
    QTest::newRow("port 70000 kept") << QByteArray("PORT=\"70000\"\r\n") << " : 70000 token=";
    QTest::newRow("delay -3") << QByteArray("DELAI_OUVERTURE_SECONDES=\"-3\"\r\n") << "delai= 0 pilotes";
    QTest::newRow("delay 12") << QByteArray("DELAI_OUVERTURE_SECONDES=\"12\"\r\n") << "delai= 12 pilotes";
    QTest::newRow("token set") << QByteArray("TOKEN=\"t=x\"\r\n") << "token= <defini>";
    // The equals sign must follow the key directly. With a space between them the key is not found
    // and the token counts as empty.
    QTest::newRow("key with space before =") << QByteArray("TOKEN =\"t\"\r\n") << "token= <vide>";
    // An empty address skips that pilot without ending the list: of 1, 2 and 3, the first and
    // third remain, which makes 2.
    QTest::newRow("pilot 2 empty")
        << QByteArray("PILOTE_COUNT=\"3\"\r\nPILOTE_1_URL=\"a://1\"\r\nPILOTE_2_URL=\"\"\r\nPILOTE_3_URL=\"c://3\"\r\n")
        << "pilotes= 2";
    // An unreadable count is taken as 0, so the pilot listed below it is not used.
    QTest::newRow("pilot count not a number") << QByteArray("PILOTE_COUNT=\"x\"\r\nPILOTE_1_URL=\"a://1\"\r\n")
                                              << "pilotes= 0";
}

void tst_Tahoma::keyRules()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, configLine);
    TestSupport::DataRoot root;
    writeConfig(root, config);
    MessageLog log;
    classTahoma tahoma;
    // The first filter keeps the configuration lines, the second those containing the expected
    // fragment. A size of 1 thus also shows that the line was logged once.
    QCOMPARE(log.all().filter(QStringLiteral("[Tahoma] Config:")).filter(configLine).size(), 1);
    // Without an address, nothing is asked of any gateway.
    QCOMPARE(log.count(QStringLiteral("[Tahoma] Configuration absente ou incomplete -- module inactif")), 1);
}

void tst_Tahoma::pilotCountTypo_data()
{
    QTest::addColumn<QByteArray>("count");
    QTest::addColumn<QByteArray>("more"); // further lines
    QTest::addColumn<int>("pilots");
    // Three pilots are expected because the file names numbers 1, 2 and 7. A count of 7 just
    // reaches the last of them, and larger counts find nothing more.
    QTest::newRow("100000") << QByteArray("100000") << QByteArray() << 3;
    QTest::newRow("2147483647") << QByteArray("2147483647") << QByteArray() << 3;
    QTest::newRow("7") << QByteArray("7") << QByteArray() << 3;
    // One line with a huge number, the count high enough to reach it.
    QTest::newRow("PILOTE_999999_URL") << QByteArray("2147483647") << QByteArray("PILOTE_999999_URL=\"z://9\"\r\n") << 4;
    // The count still bounds the list: number 999999 lies above 7 and is left out, so 3 remain,
    // where the row before gets 4.
    QTest::newRow("PILOTE_999999_URL beyond the count") << QByteArray("7")
                                                        << QByteArray("PILOTE_999999_URL=\"z://9\"\r\n") << 3;
}

// A count far beyond the entries of the file (a typo) costs nothing: the
// object is built, and the box starts, at once. Beyond a few seconds the
// run is ended here rather than left hanging.
void tst_Tahoma::pilotCountTypo()
{
    QFETCH(QByteArray, count);
    QFETCH(QByteArray, more);
    QFETCH(int, pilots);
    TestSupport::DataRoot root;
    // The file now holds two PILOTE_COUNT lines, this one and the "2" inside kTwoPilots. The first
    // must win: with a count of 2, pilot 7 would be out of reach and the result would be 2 instead
    // of 3.
    writeConfig(root, "PILOTE_COUNT=\"" + count + "\"\r\n" + kTwoPilots + "PILOTE_7_URL=\"c://7\"\r\n" + more);
    MessageLog log;

    std::atomic<bool> built{false};
    // Constructing the link blocks the main thread, so the limit has to be kept by another one. It
    // looks 200 times at 50 ms intervals, 10 s in all, and ends within about 50 ms once `built` is
    // set.
    std::thread watchdog([&built] {
        for (int i = 0; i < 200 && !built; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!built) {
            std::fprintf(stderr, "FAIL! pilotCountTypo: the constructor still runs after 10 s\n");
            // Ends the process at once, without running destructors or waiting for the main
            // thread, which is still inside the constructor.
            std::_Exit(1);
        }
    });
    QElapsedTimer clock;
    clock.start();
    {
        // The inner block destroys the link before the clock is read, so the measured time covers
        // construction and destruction. No address is configured, so no network request adds to
        // it.
        classTahoma tahoma;
    }
    const qint64 ms = clock.elapsed();
    built = true;
    // Joined before the first check: a failing QCOMPARE returns from the function, and destroying
    // a thread that is still joinable would terminate the program.
    watchdog.join();
    std::printf("PILOTE_COUNT %s: constructed in %lld ms\n", count.constData(), ms);
    QCOMPARE(log.all().filter(QStringLiteral("[Tahoma] Config:")).filter(QStringLiteral("pilotes= %1").arg(pilots)).size(), 1);
    QVERIFY2(ms < 2000, qPrintable(QString::number(ms)));
}

// Discovery writes what the gateway says, one key a line, with control
// characters of the gateway's texts turned into spaces.
void tst_Tahoma::discoveryWritesInfoFile()
{
    // Four entries of different quality: the box itself, a shutter whose label contains control
    // characters and a forged key line, a bare number, and an address without a scheme. All four
    // must be counted and numbered.
    const QJsonArray devices{
        QJsonObject{{"deviceURL", "internal://1111-2222-3333/pod/0"},
                    {"label", "Box"},
                    {"controllableName", "internal:PodV3Component"},
                    {"definition", QJsonObject{{"widgetName", "Pod"},
                                               {"commands", QJsonArray{QJsonObject{{"commandName", "refresh"}},
                                                                       QJsonObject{{"commandName", "update"}}}}}},
                    {"states", QJsonArray{QJsonObject{{"name", "core:NameState"}, {"value", "Maison\r\nNOM=\"x\""}},
                                          QJsonObject{{"name", "core:LocalIPv4AddressState"}, {"value", "10.0.0.7"}},
                                          QJsonObject{{"name", "core:CountryCodeState"}, {"value", "FR"}},
                                          QJsonObject{{"name", "internal:LightingLedPodModeState"}, {"value", 1}},
                                          QJsonObject{{"name", "core:Other"}, {"value", "ignored"}}}}},
        QJsonObject{{"deviceURL", "rts://1111-2222-3333/16"},
                    {"label", "Volet\tcuisine\r\nELEMENT_COUNT=\"99\""},
                    {"definition", QJsonObject{{"widgetName", "UpDownRollerShutter"},
                                               {"commands", QJsonArray{QJsonObject{{"commandName", "close"}},
                                                                       QJsonObject{{"commandName", "open"}},
                                                                       QJsonObject{{"commandName", "my"}}}}}}},
        QJsonValue(42),
        QJsonObject{{"deviceURL", "noscheme"}, {"label", "x"}},
    };
    // The device list travels as text inside the plan, which lets discoveryFailures_data() send
    // bodies that are not JSON in the same way.
    Gateway gateway(QJsonObject{{"devices", QString::fromUtf8(QJsonDocument(devices).toJson())}});
    QVERIFY(gateway.port());
    TestSupport::DataRoot root;
    writeConfig(root, gatewayConfig(gateway.port(), "GATEWAY_PIN=\"1111-2222-3333\"\r\n"));
    MessageLog log;
    classTahoma tahoma;
    // The spies may be attached after construction, because the answer is only handled once the
    // event loop runs, inside the QTRY_ macro below.
    QSignalSpy connected(&tahoma, &classTahoma::signalConnected);
    QSignalSpy updated(&tahoma, &classTahoma::signalDevicesUpdated);
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, 10000);
    QCOMPARE(connected.count(), 1);
    QCOMPARE(connected.at(0).at(0).toBool(), true);
    QCOMPARE(updated.at(0).at(0).toInt(), 4);
    QCOMPARE(log.count(QStringLiteral("[Tahoma] Decouverte OK : 4 elements")), 1);

    const QJsonObject request = gateway.requests(QStringLiteral("/setup/devices")).at(0);
    QCOMPARE(request.value("method").toString(), QStringLiteral("GET"));
    QCOMPARE(request.value("path").toString(), QStringLiteral("/enduser-mobile-web/1/enduserAPI/setup/devices"));
    QCOMPARE(request.value("headers").toObject().value("authorization").toString(), QStringLiteral("Bearer tok-123"));

    // Each control character becomes one space, so CR LF leaves two, and the ELEMENT_COUNT="99" in
    // the second label stays inside its line. Inner quotes are kept. States the box does not
    // report, such as the buttons, give empty values. The number 42 still takes element 3, with
    // empty fields, so the numbering agrees with ELEMENT_COUNT. Without "://" the whole address
    // serves as the protocol.
    const QByteArray expected =
        "# -----------------------------------------------------------\r\n"
        "# Informations Somfy TaHoma decouvertes (fichier auto-genere)\r\n"
        "# Ne pas editer manuellement : ecrase a chaque demarrage\r\n"
        "# -----------------------------------------------------------\r\n"
        "NOM=\"Maison  NOM=\"x\"\"\r\n"
        "IP_LOCALE=\"10.0.0.7\"\r\n"
        "MODELE=\"internal:PodV3Component\"\r\n"
        "PAYS=\"FR\"\r\n"
        "GATEWAY_PIN=\"1111-2222-3333\"\r\n"
        "LED_MODE=\"1\"\r\n"
        "BOUTON_1=\"\"\r\n"
        "BOUTON_2=\"\"\r\n"
        "BOUTON_3=\"\"\r\n"
        "ELEMENT_COUNT=\"4\"\r\n"
        "\r\n"
        "# --- Element 1 ---\r\n"
        "ELEMENT_1_LABEL=\"Box\"\r\n"
        "ELEMENT_1_URL=\"internal://1111-2222-3333/pod/0\"\r\n"
        "ELEMENT_1_PROTOCOL=\"internal\"\r\n"
        "ELEMENT_1_WIDGET=\"Pod\"\r\n"
        "ELEMENT_1_COMMANDS=\"refresh,update\"\r\n"
        "# --- Element 2 ---\r\n"
        "ELEMENT_2_LABEL=\"Volet cuisine  ELEMENT_COUNT=\"99\"\"\r\n"
        "ELEMENT_2_URL=\"rts://1111-2222-3333/16\"\r\n"
        "ELEMENT_2_PROTOCOL=\"rts\"\r\n"
        "ELEMENT_2_WIDGET=\"UpDownRollerShutter\"\r\n"
        "ELEMENT_2_COMMANDS=\"close,open,my\"\r\n"
        "# --- Element 3 ---\r\n"
        "ELEMENT_3_LABEL=\"\"\r\n"
        "ELEMENT_3_URL=\"\"\r\n"
        "ELEMENT_3_PROTOCOL=\"\"\r\n"
        "ELEMENT_3_WIDGET=\"\"\r\n"
        "ELEMENT_3_COMMANDS=\"\"\r\n"
        "# --- Element 4 ---\r\n"
        "ELEMENT_4_LABEL=\"x\"\r\n"
        "ELEMENT_4_URL=\"noscheme\"\r\n"
        "ELEMENT_4_PROTOCOL=\"noscheme\"\r\n"
        "ELEMENT_4_WIDGET=\"\"\r\n"
        "ELEMENT_4_COMMANDS=\"\"\r\n";
    QCOMPARE(TestSupport::readFile(root.file(QLatin1String(kInfo))), expected);
    // What an installer reads back is what the gateway said, nothing more.
    QCOMPARE(getParam(QStringLiteral("ELEMENT_COUNT"), QLatin1String(kInfo)), QStringLiteral("4"));
}

// An empty error column means that the text is not checked, only that one error is signalled.
// timeoutMs bounds the wait for it; for the silent gateway it has to exceed kTransferTimeoutMs,
// because the error is not due earlier.
void tst_Tahoma::discoveryFailures_data()
{
    QTest::addColumn<QJsonObject>("plan");
    QTest::addColumn<bool>("closedPort");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("timeoutMs");

    QTest::newRow("object instead of array") << QJsonObject{{"devices", "{}"}} << false
                                             << "Reponse JSON inattendue" << 10000;
    QTest::newRow("not JSON") << QJsonObject{{"devices", "<html>"}} << false << "Reponse JSON inattendue" << 10000;
    QTest::newRow("HTTP 401") << QJsonObject{{"status", 401}} << false << "" << 10000;
    QTest::newRow("nobody listens") << QJsonObject{} << true << "" << 10000;
    // "Operation canceled" is Qt's text for an aborted reply: the link itself must stop reading a
    // body that does not end.
    QTest::newRow("endless body") << QJsonObject{{"mode", "endless"}} << false << "Operation canceled" << 20000;
    QTest::newRow("silent gateway") << QJsonObject{{"mode", "silent"}} << false << "" << 15000;
}

// A failed discovery leaves the old information file alone and says why.
void tst_Tahoma::discoveryFailures()
{
    QFETCH(QJsonObject, plan);
    QFETCH(bool, closedPort);
    QFETCH(QString, error);
    QFETCH(int, timeoutMs);
    Gateway gateway(plan);
    QVERIFY(gateway.port());
    quint16 port = gateway.port();
    if (closedPort) {
        // Port 0 lets the system pick a free port. The probe closes at the end of this block,
        // which leaves a port number where nobody is listening.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    TestSupport::DataRoot root;
    writeConfig(root, gatewayConfig(port, kTwoPilots));
    TestSupport::writeFile(root.file(QLatin1String(kInfo)), "old");
    // Started before the link is built, since the constructor sends the request whose timeout is
    // measured.
    QElapsedTimer clock;
    clock.start();
    classTahoma tahoma;
    QSignalSpy errors(&tahoma, &classTahoma::signalError);
    QSignalSpy connected(&tahoma, &classTahoma::signalConnected);
    QSignalSpy updated(&tahoma, &classTahoma::signalDevicesUpdated);
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, timeoutMs);
    if (!error.isEmpty())
        QVERIFY2(errors.at(0).at(0).toString().contains(error), qPrintable(errors.at(0).at(0).toString()));
    // The 500 ms are slack for a timer that fires a little early. The check tells a real timeout
    // from an error that came for another reason.
    if (plan.value("mode") == QLatin1String("silent"))
        QVERIFY(clock.elapsed() >= classTahoma::kTransferTimeoutMs - 500);
    // An unusable body still means that the gateway answered, so no connection signal is expected
    // for it. In every other row, HTTP 401 included, signalConnected(false) must come once.
    const bool networkError = error != QLatin1String("Reponse JSON inattendue");
    QCOMPARE(connected.count(), networkError ? 1 : 0);
    if (networkError)
        QCOMPARE(connected.at(0).at(0).toBool(), false);
    QCOMPARE(updated.count(), 0);
    QCOMPARE(TestSupport::readFile(root.file(QLatin1String(kInfo))), QByteArray("old"));
}

// One request for all pilots: compact JSON with sorted keys, the bearer
// token, one signal per pilot on success.
void tst_Tahoma::commandRequest()
{
    Gateway gateway(QJsonObject{{"exec", R"({"execId":"abc-1"})"}});
    QVERIFY(gateway.port());
    TestSupport::DataRoot root;
    // "down" differs from the default "close", so the request shows that the configured command is
    // used.
    writeConfig(root, gatewayConfig(gateway.port(), kTwoPilots + "COMMANDE_FERMETURE=\"down\"\r\n"));
    MessageLog log;
    classTahoma tahoma;
    QSignalSpy sent(&tahoma, &classTahoma::signalCommandSent);
    QSignalSpy errors(&tahoma, &classTahoma::signalError);
    // Waiting for the discovery request first keeps it from overlapping with the command below.
    QTRY_COMPARE_WITH_TIMEOUT(gateway.requests(QStringLiteral("/setup/devices")).size(), 1, 10000);

    tahoma.closeShutters();
    QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 2, 10000);
    QCOMPARE(TestSupport::argumentTexts(sent.at(0)), (QStringList{"Cuisine", "down"}));
    QCOMPARE(TestSupport::argumentTexts(sent.at(1)), (QStringList{"Salon", "down"}));
    QCOMPARE(log.count(QStringLiteral("[Tahoma] commande down envoyee, execId= abc-1")), 1);
    const QJsonObject request = gateway.requests(QStringLiteral("/exec/apply")).at(0);
    QCOMPARE(request.value("method").toString(), QStringLiteral("POST"));
    QCOMPARE(request.value("path").toString(), QStringLiteral("/enduser-mobile-web/1/enduserAPI/exec/apply"));
    QCOMPARE(request.value("headers").toObject().value("authorization").toString(), QStringLiteral("Bearer tok-123"));
    QCOMPARE(request.value("headers").toObject().value("content-type").toString(), QStringLiteral("application/json"));
    // QJsonObject stores its keys sorted, which makes a comparison of the whole text possible. The
    // actions follow the order of the pilots in the configuration, and the label ends with the
    // command name.
    QCOMPARE(request.value("body").toString(),
             QStringLiteral(R"({"actions":[{"commands":[{"name":"down","parameters":[]}],"deviceURL":"rts://1111-2222-3333/16"},)"
                            R"({"commands":[{"name":"down","parameters":[]}],"deviceURL":"io://1111-2222-3333/99"}],)"
                            R"("label":"kelvo - down"})"));

    // A refused command is reported, no pilot is announced.
    gateway.setPlan(QJsonObject{{"status", 500}});
    // The configuration has no COMMANDE_OUVERTURE, so the default "open" is sent. The gateway
    // records the request although it answers 500, which is why it appears in commands() while the
    // number of sent signals stays at 2.
    tahoma.openShutters();
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 10000);
    QCOMPARE(sent.count(), 2);
    QCOMPARE(gateway.commands(), (QStringList{"down", "open"}));
}

void tst_Tahoma::eventTable_data()
{
    // Steps: "E<n>" an event change with active n, "W<ms>" a wait.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("commands");

    QTest::newRow("start closes") << QStringList{"E1", "W1500"} << QStringList{"close"};
    QTest::newRow("end opens after the delay") << QStringList{"E0", "W500", "C", "W1200"} << QStringList{"open"};
    // The end starts the 1 s delay, and the new start after 500 ms stops it and closes again. The
    // 1500 ms that follow would be enough for an opening that had not been cancelled.
    QTest::newRow("start again while waiting cancels")
        << QStringList{"E1", "E0", "W500", "E1", "W1500"} << QStringList{"close", "close"};
    // The second end at 600 ms moves the opening from 1000 to 1600 ms. The check at 1200 ms lies
    // between the two and fails if the first deadline still counts; at 2000 ms the opening has
    // happened.
    QTest::newRow("second end restarts the delay")
        << QStringList{"E0", "W600", "E0", "W600", "C", "W800"} << QStringList{"open"};
    QTest::newRow("start twice closes twice") << QStringList{"E1", "E1", "W1500"} << QStringList{"close", "close"};
    // Only the value 1 is a start. 2 and -1 both act as an end, and each wait of 1500 ms outlasts
    // the delay, so every close is followed by an open.
    QTest::newRow("2 and -1 are ends")
        << QStringList{"E1", "E2", "W1500", "E1", "E-1", "W1500"} << QStringList{"close", "open", "close", "open"};
}

// The state table with a 1 s opening delay. "C" checks that nothing was
// opened yet at that point.
void tst_Tahoma::eventTable()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, commands);
    Gateway gateway;
    QVERIFY(gateway.port());
    TestSupport::DataRoot root;
    writeConfig(root, gatewayConfig(gateway.port(), kTwoPilots + "DELAI_OUVERTURE_SECONDES=\"1\"\r\n"));
    classTahoma tahoma;
    QSignalSpy sent(&tahoma, &classTahoma::signalCommandSent);
    QTRY_COMPARE_WITH_TIMEOUT(gateway.requests(QStringLiteral("/setup/devices")).size(), 1, 10000);

    for (const QString &step : steps) {
        // The number follows the letter, so "E-1" gives -1. A step that begins with neither E nor
        // W, here "C", goes to the check at the end.
        if (step.startsWith(QLatin1Char('E')))
            tahoma.slotPlaylistEvent(step.mid(1).toInt(), QStringLiteral("P"), false);
        else if (step.startsWith(QLatin1Char('W'))) // real time against the opening delay
            QTest::qWait(step.mid(1).toInt());
        else
            QVERIFY2(!gateway.commands().contains(QStringLiteral("open")), "opened too early");
    }
    QTRY_COMPARE_WITH_TIMEOUT(gateway.commands().size(), commands.size(), 5000);
    // Quiet window: no further command follows.
    QTest::qWait(300);
    QCOMPARE(gateway.commands(), commands);
    // Each command is announced once per pilot, so four commands give eight signals. They follow
    // the gateway's answers, which can arrive after the requests were recorded, hence the repeated
    // check.
    QTRY_COMPARE(sent.count(), 2 * commands.size());
}

// Seconds beyond what a timer holds in milliseconds wait the longest a
// timer can, instead of wrapping round to a short or negative time.
void tst_Tahoma::hugeDelayFitsTheTimer()
{
    TestSupport::DataRoot root;
    writeConfig(root, "DELAI_OUVERTURE_SECONDES=\"2147484\"\r\n" + kTwoPilots);
    MessageLog log;
    classTahoma tahoma;
    // 2147484 s are 2147484000 ms, 353 more than INT_MAX, and one second less would still fit. The
    // log keeps the configured seconds; only the interval of the timer is limited.
    tahoma.slotPlaylistEvent(0, QString(), true);
    QCOMPARE(log.count(QStringLiteral("[Tahoma] Playlist normale detectee, ouverture programmee dans 2147484 s")), 1);
    // Searching direct children only leaves out timers that belong to objects further down, so the
    // single hit is the opening timer.
    const auto timers = tahoma.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(timers.size(), 1);
    QVERIFY(timers.at(0)->isActive());
    QCOMPARE(timers.at(0)->interval(), INT_MAX);

    // An end without delay opens nothing.
    writeConfig(root, "DELAI_OUVERTURE_SECONDES=\"-3\"\r\n" + kTwoPilots);
    // The file was rewritten above, so it takes a new object to read the negative delay. Its timer
    // exists as well but must not be running.
    classTahoma noDelay;
    noDelay.slotPlaylistEvent(0, QString(), false);
    QCOMPARE(log.count(QStringLiteral("[Tahoma] DELAI_OUVERTURE_SECONDES non configure -- aucune ouverture automatique")), 1);
    QVERIFY(!noDelay.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly).at(0)->isActive());
}

// The timers and network replies need an event loop but no display, so a QCoreApplication is
// enough.
QTEST_GUILESS_MAIN(tst_Tahoma)
#include "tst_tahoma.moc"
