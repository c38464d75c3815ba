// The Extron link: its configuration file, and its TCP server against
// python units (tests/support/extron_client.py).

#include "classextron.h"

#include "messagelog.h"
#include "testsupport.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <vector>

using TestSupport::MessageLog;

namespace {

const char kConfig[] = "DATA/EXTRON_CONFIG.txt";

// An Extron unit: the python client, driven over its standard input.
class Unit
{
public:
    explicit Unit(quint16 port, const QStringList &options = {})
    {
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        m_process.setArguments(QStringList{TestSupport::sourceDir() + QStringLiteral("/tests/support/extron_client.py"),
                                           QString::number(port)}
                               + options);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~Unit() { TestSupport::stopProcess(m_process, 1000); }

    bool waitConnected() { return QTest::qWaitFor([this] { return has("connected") || has("error"); }, 10000) && has("connected"); }
    void send(const QByteArray &bytes) { command({{"send_hex", QString::fromLatin1(bytes.toHex())}}); }
    void flood(const QByteArray &unit, int count)
    {
        command({{"flood_hex", QString::fromLatin1(unit.toHex())}, {"count", count}});
    }
    // Every byte received so far.
    QByteArray received()
    {
        QByteArray all;
        for (const QJsonObject &r : records())
            if (r.contains("recv"))
                all += QByteArray::fromHex(r.value("recv").toString().toLatin1());
        return all;
    }
    bool waitReceived(const QByteArray &bytes, int timeoutMs = 5000)
    {
        return QTest::qWaitFor([&] { return received() == bytes; }, timeoutMs);
    }
    bool closed() { return has("closed"); }
    void close() { command({{"close", true}}); }
    bool has(const char *key)
    {
        for (const QJsonObject &r : records())
            if (r.contains(QLatin1String(key)))
                return true;
        return false;
    }
    QJsonObject record(const char *key)
    {
        for (const QJsonObject &r : records())
            if (r.contains(QLatin1String(key)))
                return r;
        return {};
    }

private:
    QList<QJsonObject> records()
    {
        m_buffer += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            m_records << QJsonDocument::fromJson(m_buffer.left(end)).object();
            m_buffer.remove(0, end + 1);
        }
        return m_records;
    }
    void command(const QJsonObject &object)
    {
        m_process.write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
        m_process.waitForBytesWritten(5000);
    }

    QProcess m_process;
    QByteArray m_buffer;
    QList<QJsonObject> m_records;
};

void writeConfig(const TestSupport::DataRoot &root, const QByteArray &text)
{
    QDir().mkpath(root.file(QStringLiteral("DATA")));
    QVERIFY(TestSupport::writeFile(root.file(QLatin1String(kConfig)), text));
}

// An active module on `port`.
QByteArray activeConfig(quint16 port, const QByteArray &more = {})
{
    return "ACTIF=\"1\"\r\nPORT=\"" + QByteArray::number(port) + "\"\r\n" + more;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

} // namespace

class tst_Extron : public QObject
{
    Q_OBJECT

private slots:
    void defaultConfigFile();
    void keyTable_data();
    void keyTable();
    void statusLines_data();
    void statusLines();
    void commands();
    void clientCap();
    void fullServerRefusesNewcomers();
    void lineFloodLogsLittle();
    void longLinesLogLittle();
    void statusFloodFromNonReader();
    void busyPortIsRetried();
};

// A missing file is created with the default text; the module stays off.
void tst_Extron::defaultConfigFile()
{
    TestSupport::DataRoot root;
    MessageLog log;
    classExtron extron;
    const QByteArray expected =
        "# -----------------------------------------------------------\r\n"
        "# Configuration du module Extron pour kelvo (mode SERVEUR TCP)\r\n"
        "# Format : BALISE=\"valeur\" (une par ligne)\r\n"
        "# kelvo ECOUTE sur le PORT ci-dessous et attend qu'un client\r\n"
        "# Extron vienne s'y connecter.\r\n"
        "# -----------------------------------------------------------\r\n"
        "# Activation du module : \"1\" = actif, \"0\" = inactif (defaut).\r\n"
        "# Tant que ACTIF n'est pas \"1\", kelvo n'ouvre AUCUN serveur Extron.\r\n"
        "ACTIF=\"0\"\r\n"
        "# Port d'ecoute (>= 1024 sur Android ; les ports < 1024 sont interdits).\r\n"
        "PORT=\"4000\"\r\n"
        "# Commandes envoyees lors d'une playlist evenement\r\n"
        "COMMANDE_ON=\"VIDEO_ON\"\r\n"
        "COMMANDE_OFF=\"VIDEO_OFF\"\r\n";
    QCOMPARE(TestSupport::readFile(root.file(QLatin1String(kConfig))), expected);
    QCOMPARE(log.count(QStringLiteral("[Extron] Module desactive (ACTIF!=1) -- aucune ecoute.")), 1);
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::Any, 4000));
    QVERIFY(!extron.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly).at(0)->isActive());

    // An event with the module off is only remembered.
    extron.slotPlaylistEvent(1, QStringLiteral("E"), false);
    QCOMPARE(log.count(QStringLiteral("[Extron] Aucun client connecte -- commande VIDEO_ON memorisee")), 1);
}

void tst_Extron::keyTable_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("configLine");
    QTest::addColumn<int>("listensOn");  // 0: no listening
    QTest::addColumn<bool>("warning");

    const auto row = [](const char *name, const QByteArray &config, const char *line, int port, bool warning) {
        QTest::newRow(name) << config << QString::fromUtf8(line) << port << warning;
    };
    row("ACTIF 1", "ACTIF=\"1\"\r\n", "ACTIF= true PORT= 4000 ON= VIDEO_ON OFF= VIDEO_OFF", 4000, false);
    row("ACTIF oui mixed case", "ACTIF=\"OuI\"\r\n", "ACTIF= true PORT= 4000", 4000, false);
    row("ACTIF TRUE", "ACTIF=\"TRUE\"\r\n", "ACTIF= true", 4000, false);
    row("ACTIF 2", "ACTIF=\"2\"\r\n", "ACTIF= false", 0, false);
    row("ACTIF yes", "ACTIF=\"yes\"\r\n", "ACTIF= false", 0, false);
    row("ACTIF empty", "ACTIF=\"\"\r\n", "ACTIF= false", 0, false);
    row("ACTIF with spaces before =", "ACTIF =\"1\"\r\n", "ACTIF= false", 0, false);
    row("PORT 0", "ACTIF=\"1\"\r\nPORT=\"0\"\r\n", "PORT= 4000", 4000, false);
    row("PORT 70000", "ACTIF=\"1\"\r\nPORT=\"70000\"\r\n", "PORT= 4000", 4000, false);
    row("PORT abc", "ACTIF=\"1\"\r\nPORT=\"abc\"\r\n", "PORT= 4000", 4000, false);
    row("PORT 4711", "ACTIF=\"1\"\r\nPORT=\"4711\"\r\n", "PORT= 4711", 4711, false);
    row("PORT 80 warns and listens", "ACTIF=\"1\"\r\nPORT=\"80\"\r\n", "PORT= 80", 80, true);
    row("commands", "ACTIF=\"0\"\r\nCOMMANDE_ON=\"PLAY 1\"\r\nCOMMANDE_OFF=\"\"\r\n",
        "ON= PLAY 1 OFF= VIDEO_OFF", 0, false);
}

void tst_Extron::keyTable()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, configLine);
    QFETCH(int, listensOn);
    QFETCH(bool, warning);
    TestSupport::DataRoot root;
    writeConfig(root, config);
    MessageLog log;
    classExtron extron;

    QCOMPARE(log.all().filter(QStringLiteral("[Extron] Config: ACTIF=")).filter(configLine).size(), 1);
    QCOMPARE(log.count(QStringLiteral("[Extron] ATTENTION : port 80 < 1024 (privilegie) -- non liable sur Android. "
                                      "Utilisez un port >= 1024 (defaut 4000 )."),
                       QtWarningMsg),
             warning ? 1 : 0);
    if (listensOn) {
        QCOMPARE(log.count(QStringLiteral("[Extron] Serveur TCP en ecoute sur le port %1 -- en attente d'un client Extron")
                               .arg(listensOn)),
                 1);
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(listensOn));
        QVERIFY(probe.waitForConnected(3000));
    } else {
        QCOMPARE(log.count(QStringLiteral("[Extron] Module desactive (ACTIF!=1) -- aucune ecoute.")), 1);
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::Any, 4000));
    }
}

void tst_Extron::statusLines_data()
{
    QTest::addColumn<QList<QByteArray>>("segments");
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<QStringList>("logged");

    QTest::newRow("status CR LF: one OK")
        << QList<QByteArray>{"status\r\n"} << QByteArray("OK\r") << QStringList{"[Extron] Recu : status"};
    QTest::newRow("no line end yet")
        << QList<QByteArray>{"STATUS"} << QByteArray() << QStringList{};
    QTest::newRow("line end comes later")
        << QList<QByteArray>{"STAT", "US", "\n"} << QByteArray("OK\r") << QStringList{"[Extron] Recu : STATUS"};
    QTest::newRow("several lines in order")
        << QList<QByteArray>{"hello\r\nwörld\n  Status \rSTATUSX\r"} << QByteArray("OK\r")
        << QStringList{"[Extron] Recu : hello", "[Extron] Recu : wörld", "[Extron] Recu : Status",
                       "[Extron] Reponse STATUS -> OK", "[Extron] Recu : STATUSX"};
    QTest::newRow("1024 bytes stay")
        << QList<QByteArray>{QByteArray(1024, 'a'), "\r", "STATUS\r"} << QByteArray("OK\r")
        << QStringList{"[Extron] Recu : " + QString(1024, QLatin1Char('a'))};
    QTest::newRow("1025 bytes are purged")
        << QList<QByteArray>{QByteArray(1025, 'a'), "STATUS\r"} << QByteArray("OK\r")
        << QStringList{"[Extron] Buffer reception purge (1025 octets sans delimiteur)", "[Extron] Recu : STATUS"};
    QTest::newRow("invalid UTF-8 and controls")
        << QList<QByteArray>{QByteArray("\xff\xfe\x01 status \x7f\r")} << QByteArray() << QStringList{};
}

// Replies to each unit's lines: "OK" and CR for STATUS in any case, nothing
// else; long unterminated input is dropped.
void tst_Extron::statusLines()
{
    QFETCH(QList<QByteArray>, segments);
    QFETCH(QByteArray, replies);
    QFETCH(QStringList, logged);
    TestSupport::DataRoot root;
    const quint16 port = freePort();
    writeConfig(root, activeConfig(port));
    classExtron extron;
    MessageLog log;

    Unit unit(port);
    QVERIFY(unit.waitConnected());
    for (const QByteArray &segment : segments) {
        unit.send(segment);
        // Spacing so that each segment tends to arrive in a read of its own.
        QTest::qWait(100);
    }
    // A loaded machine may take its time with the unit's bytes.
    if (replies.isEmpty()) {
        // Quiet window: no reply comes (nothing the unit can see proves the
        // bytes were read, so a slow machine only makes this check weaker).
        QTest::qWait(300);
        QCOMPARE(unit.received(), replies);
    } else {
        QVERIFY2(unit.waitReceived(replies), unit.received().constData());
    }
    const QStringList lines = log.all().filter(QStringLiteral("[Extron] R"))
                              + log.all().filter(QStringLiteral("[Extron] Buffer"));
    for (const QString &line : logged)
        QVERIFY2(lines.contains(line), qPrintable(line.left(60)));
    // In order where it matters.
    const QStringList all = log.all();
    for (int i = 1; i < logged.size(); ++i)
        QVERIFY(all.indexOf(logged.at(i - 1)) < all.indexOf(logged.at(i)));
    QVERIFY(!unit.closed());
}

// Commands go to every unit, and the last one to every unit that comes
// later.
void tst_Extron::commands()
{
    TestSupport::DataRoot root;
    const quint16 port = freePort();
    writeConfig(root, activeConfig(port, "COMMANDE_ON=\"IN1 ON\"\r\n"));
    MessageLog log;
    classExtron extron;
    QSignalSpy sent(&extron, &classExtron::signalCommandSent);
    QSignalSpy clients(&extron, &classExtron::signalClientConnected);

    // A unit that comes while nothing was said gets nothing.
    {
        Unit early(port);
        QVERIFY(early.waitConnected());
        QTRY_COMPARE(clients.count(), 1);
        // Quiet window: the connection was handled, no command follows.
        QTest::qWait(300);
        QCOMPARE(early.received(), QByteArray());
    }
    QTRY_COMPARE(clients.count(), 2);
    QCOMPARE(clients.at(1).at(0).toBool(), false);

    // Start and end with nobody there: both remembered, the last one sent.
    extron.slotPlaylistEvent(1, QStringLiteral("E"), true);
    extron.slotPlaylistEvent(0, QStringLiteral("N"), false);
    QCOMPARE(log.count(QStringLiteral("[Extron] Aucun client connecte -- commande IN1 ON memorisee, envoyee a la prochaine connexion")), 1);
    QCOMPARE(log.count(QStringLiteral("[Extron] Aucun client connecte -- commande VIDEO_OFF memorisee")), 1);
    QCOMPARE(log.count(QStringLiteral("[Extron] slotPlaylistEvent active= 1  loop= true")), 1);
    QCOMPARE(sent.count(), 0);
    Unit first(port);
    QVERIFY(first.waitConnected());
    QVERIFY(first.waitReceived("VIDEO_OFF\r\n"));
    QCOMPARE(sent.count(), 1);
    QCOMPARE(log.count(QStringLiteral("[Extron] Etat courant envoye au nouveau client : VIDEO_OFF")), 1);

    // Two units, one event: both, one signal.
    Unit second(port);
    QVERIFY(second.waitConnected());
    QVERIFY(second.waitReceived("VIDEO_OFF\r\n"));
    extron.slotPlaylistEvent(2, QString(), false); // any value but 1 ends the event
    extron.slotPlaylistEvent(1, QString(), false);
    QVERIFY(first.waitReceived("VIDEO_OFF\r\nVIDEO_OFF\r\nIN1 ON\r\n"));
    QVERIFY(second.waitReceived("VIDEO_OFF\r\nVIDEO_OFF\r\nIN1 ON\r\n"));
    QCOMPARE(log.count(QStringLiteral("[Extron] Commande IN1 ON envoyee a 2 client(s)")), 1);
    QCOMPARE(sent.count(), 4);
}

namespace {

// A unit connecting from one of the loopback addresses (127.0.0.0/8 is all
// local on Linux), so that the server sees several LAN hosts.
std::unique_ptr<QTcpSocket> connectFrom(const QString &address, quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    if (!socket->bind(QHostAddress(address)))
        return nullptr;
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(3000))
        return nullptr;
    return socket;
}

int stillConnected(const std::vector<std::unique_ptr<QTcpSocket>> &sockets)
{
    int n = 0;
    for (const auto &s : sockets)
        n += s->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return n;
}

} // namespace

// One LAN host opening link after link holds a few of them at most and
// cannot push the real unit out, however long that unit has been idle.
void tst_Extron::clientCap()
{
    TestSupport::DataRoot root;
    const quint16 port = freePort();
    writeConfig(root, activeConfig(port));
    classExtron extron;
    extron.sendVideoOn();
    QSignalSpy clients(&extron, &classExtron::signalClientConnected);

    const auto unit = connectFrom(QStringLiteral("127.0.0.3"), port);
    QVERIFY(unit);
    QTRY_COMPARE(clients.count(), 1);
    std::vector<std::unique_ptr<QTcpSocket>> intruder;
    for (int i = 0; i < 20; ++i) {
        intruder.push_back(connectFrom(QStringLiteral("127.0.0.2"), port));
        QVERIFY(intruder.back());
        // One at a time, so that "longest idle" is well defined.
        QTRY_VERIFY(clients.count() >= 2 + i);
    }
    QTRY_COMPARE(stillConnected(intruder), classExtron::kMaxPerAddress);
    // The newest links of the host are the ones kept.
    for (size_t i = intruder.size() - classExtron::kMaxPerAddress; i < intruder.size(); ++i)
        QCOMPARE(intruder[i]->state(), QAbstractSocket::ConnectedState);

    extron.sendVideoOff();
    QTRY_VERIFY(unit->peek(64) == "VIDEO_ON\r\nVIDEO_OFF\r\n");
    QCOMPARE(unit->state(), QAbstractSocket::ConnectedState);
}

// A switcher that connects and only listens keeps its link however many
// hosts come after it: past the cap the newcomers are refused, and the
// switcher still gets the next command.
void tst_Extron::fullServerRefusesNewcomers()
{
    TestSupport::DataRoot root;
    const quint16 port = freePort();
    writeConfig(root, activeConfig(port));
    classExtron extron;
    QSignalSpy clients(&extron, &classExtron::signalClientConnected);

    const auto switcher = connectFrom(QStringLiteral("127.0.0.3"), port);
    QVERIFY(switcher);
    QTRY_COMPARE(clients.count(), 1);
    std::vector<std::unique_ptr<QTcpSocket>> others;
    for (int i = 0; i < 18; ++i) {
        others.push_back(connectFrom(QStringLiteral("127.0.0.%1").arg(10 + i), port));
        QVERIFY(others.back());
        if (i < classExtron::kMaxClients - 1)
            QTRY_COMPARE(clients.count(), 2 + i);
        else
            QTRY_COMPARE(others.back()->state(), QAbstractSocket::UnconnectedState);
    }
    QCOMPARE(stillConnected(others), classExtron::kMaxClients - 1);
    QCOMPARE(switcher->state(), QAbstractSocket::ConnectedState);
    extron.sendVideoOn();
    QTRY_VERIFY(switcher->peek(64) == "VIDEO_ON\r\n");
}

// One LAN host sending short lines without end: each is read and answered,
// but the log takes a few lines a second and a summary.
void tst_Extron::lineFloodLogsLittle()
{
    TestSupport::DataRoot root;
    const quint16 port = freePort();
    writeConfig(root, activeConfig(port));
    classExtron extron;
    MessageLog log;

    Unit flooder(port);
    Unit other(port);
    QVERIFY(flooder.waitConnected() && other.waitConnected());
    const int count = 500000;
    flooder.flood("x\n", count);
    QVERIFY(QTest::qWaitFor([&] { return flooder.has("sent"); }, 60000));
    // The lines already sent are all read once a later line comes back.
    flooder.send("STATUS\n");
    QVERIFY(flooder.waitReceived("OK\r", 60000));
    // What was held back is told at the latest when the unit leaves.
    flooder.close();
    QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("more like this")) >= 1, 30000);
    qint64 loggedBytes = 0;
    for (const QString &line : log.all())
        loggedBytes += line.toUtf8().size() + 1;
    const int summaries = log.all().filter(QStringLiteral("more like this")).size();
    std::printf("%d lines from one unit: %lld bytes logged, %d summaries\n", count, loggedBytes, summaries);
    QVERIFY2(loggedBytes < 1024 * 1024, qPrintable(QString::number(loggedBytes)));
    QVERIFY(summaries >= 1);

    // Another unit is logged as before.
    log.clear();
    other.send("status\n");
    QVERIFY(other.waitReceived("OK\r"));
    QCOMPARE(log.count(QStringLiteral("[Extron] Recu : status")), 1);
}

// Lines of a megabyte each: none of them reaches the log whole, so that a
// few a second cannot fill the day's log; a short line after them is read.
void tst_Extron::longLinesLogLittle()
{
    TestSupport::DataRoot root;
    const quint16 port = freePort();
    writeConfig(root, activeConfig(port));
    classExtron extron;
    MessageLog log;

    Unit flooder(port);
    QVERIFY(flooder.waitConnected());
    const int count = 20;
    flooder.flood(QByteArray(1024 * 1024, 'a') + '\n', count);
    QVERIFY(QTest::qWaitFor([&] { return flooder.has("sent"); }, 60000));
    flooder.send("STATUS\n");
    QVERIFY(flooder.waitReceived("OK\r", 60000));
    qint64 loggedBytes = 0;
    qsizetype longest = 0;
    for (const QString &line : log.all()) {
        loggedBytes += line.toUtf8().size() + 1;
        longest = qMax(longest, line.size());
    }
    std::printf("%d lines of 1 MiB: %lld bytes logged, longest line %lld\n", count, loggedBytes, qint64(longest));
    QVERIFY2(longest < 2 * classExtron::kMaxLineBytes, qPrintable(QString::number(longest)));
    QVERIFY2(loggedBytes < 64 * 1024, qPrintable(QString::number(loggedBytes)));
}

// A unit that floods STATUS and never reads its replies is dropped once
// 64 KiB wait unsent; the others are served all along.
void tst_Extron::statusFloodFromNonReader()
{
    TestSupport::DataRoot root;
    const quint16 port = freePort();
    writeConfig(root, activeConfig(port));
    classExtron extron;
    MessageLog log;

    Unit flooder(port, {QStringLiteral("--rcvbuf"), QStringLiteral("4096"), QStringLiteral("--noread")});
    Unit other(port);
    QVERIFY(flooder.waitConnected() && other.waitConnected());
    // Far more than a loaded box can answer into its buffers: the flood must
    // end by the box dropping the unit, never by its running out.
    const int count = 12000000;
    flooder.flood("STATUS\r", count);
    QVERIFY(QTest::qWaitFor([&] { return flooder.has("sent"); }, 180000));
    // Cut off by the box, not by the unit's own time-out (150 s: a starved
    // box reads the flood slowly).
    const QString stop = flooder.record("sent").value("stop").toString();
    QVERIFY2(stop == QLatin1String("ConnectionResetError") || stop == QLatin1String("BrokenPipeError"),
             qPrintable(stop));
    QCOMPARE(log.count(QStringLiteral("[Extron] Client ferme (plus de 65536 octets non lus)")), 1);

    other.send("status\n");
    QVERIFY(other.waitReceived("OK\r"));
    extron.sendVideoOn();
    QVERIFY(other.waitReceived("OK\rVIDEO_ON\r\n"));
}

// A port in use is tried again every 5 s until it is free.
void tst_Extron::busyPortIsRetried()
{
    TestSupport::DataRoot root;
    auto holder = std::make_unique<QTcpServer>();
    QVERIFY(holder->listen(QHostAddress::Any, 0));
    const quint16 port = holder->serverPort();
    writeConfig(root, activeConfig(port));
    MessageLog log;
    QElapsedTimer clock;
    clock.start();
    classExtron extron;
    QSignalSpy errors(&extron, &classExtron::signalError);
    QCOMPARE(log.count(QStringLiteral("[Extron] Mise en ecoute impossible -- nouvelle tentative dans 5 s")), 1);
    QCOMPARE(log.count(QStringLiteral("[Extron] Echec mise en ecoute sur le port %1 :").arg(port)), 1);

    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 7000);
    QVERIFY(clock.elapsed() >= 4500);
    holder.reset();
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("[Extron] Serveur TCP en ecoute sur le port %1").arg(port)), 1, 7000);
    QVERIFY(clock.elapsed() >= 9000);
    QTcpSocket unit;
    unit.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(unit.waitForConnected(3000));
    // Quiet window longer than the retry period: no further attempt fails.
    QTest::qWait(5500);
    QCOMPARE(errors.count(), 1);
}

QTEST_GUILESS_MAIN(tst_Extron)
#include "tst_extron.moc"
