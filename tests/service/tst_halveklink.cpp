/*
 * Drives the service window's link against a scripted peer, a python process on a loopback port,
 * and checks what its replies do to the window, the global settings and the mailbox file. A test
 * builds a Box, then as a rule the peer, then the window, sets port and time divisor and calls
 * startLink. From there the event loop inside the waits drives the link. The peer gets its orders
 * on its input and reports connections and requests on its output, where the tests count them.
 * GlobalSettings is shared by the whole process, so Box resets it before and after.
 */
#include "globalsettings.h"
#include "halvek.h"
#include "mailbox.h"
#include "messagelog.h"
#include "standins.h"
#include "testsupport.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace TestSupport;

namespace {

// Every wait of the link a twentieth: "F" every 300 ms, 6 s without reply.
constexpr int kDivisor = 20;

// The system picks the port, as port 0 is asked for, and it is released when probe goes out of
// scope. A test can then hand it to the peer, or leave it unused so that connections are refused.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Members are built in the order they are declared, so sysroot must stay above env, which takes
// its path. Brand and model are set to other values than the peer reports, so a changed value
// shows that the reply arrived.
struct Box
{
    Box()
        : env({{"KELVO_SYSROOT", sysroot.path()}})
    {
        GlobalSettings::reset();
        GlobalSettings::systemBoard = QStringLiteral("ubuntu");
        GlobalSettings::MARQUE = QStringLiteral("ORVEL");
        GlobalSettings::MODEL = QStringLiteral("Dumaro");
        GlobalSettings::VERSIONNAME = QStringLiteral("ORVEL");
        standIns.provide({QStringLiteral("killall")});
        standIns.allowSudo({QStringLiteral("killall")});
    }
    ~Box() { GlobalSettings::reset(); }

    // The mailbox as its lines.
    QStringList mailbox() const
    {
        // The file is not opened in text mode, so a carriage return stays at the end of its line.
        // A file that cannot be opened gives an empty list.
        QFile file(root.file(QStringLiteral("DATA/HALVEK.txt")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir sysroot;
    DataRoot root{QStringLiteral("ubuntu")};
    EnvScope env;
    StandIns standIns;
    MessageLog log;
};

// The python main program, driven through its input, watched on its output.
class FakeDumaro
{
public:
    explicit FakeDumaro(quint16 port)
    {
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {sourceDir() + QStringLiteral("/tests/support/fake_dumaro.py"), QString::number(port)});
        QVERIFY(m_process.waitForStarted());
        // Without this wait the window could try to connect before the peer is ready, which would
        // upset the counts of connections and requests.
        QTRY_VERIFY(seen().contains(QStringLiteral("READY")));
    }
    ~FakeDumaro()
    {
        m_process.closeWriteChannel();
        m_process.kill();
        m_process.waitForFinished();
    }
    // The fake takes the line in its own time and acknowledges nothing:
    // callers leave it a moment, then count several polls after it.
    void tell(const QByteArray &line) { m_process.write(line + '\n'); }
    // Reading empties the process's buffer, so the text is gathered in m_out and split anew from
    // its start on each call. A line that had arrived by half is whole the next time.
    QStringList seen()
    {
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Requests with this letter so far, on any connection.
    int requests(const QString &letter)
    {
        int n = 0;
        for (const QString &line : seen())
            n += line.startsWith(QStringLiteral("REQ ")) && line.endsWith(QLatin1Char(' ') + letter);
        return n;
    }
    int connections() { return int(seen().filter(QRegularExpression(QStringLiteral("^CONN "))).size()); }
    // Waits until `more` further "F" requests arrived: the reply to the first
    // of them has then been read, as the next goes out only after it.
    bool polls(int more)
    {
        // The goal is fixed from the count at the call: with 7 requests seen and more = 3 it waits
        // for the 10th, 15 s at most. The wait turns the event loop, without which the window in
        // this same process would send nothing.
        const int until = requests(QStringLiteral("F")) + more;
        return QTest::qWaitFor([&] { return requests(QStringLiteral("F")) >= until; }, 15000);
    }

private:
    QProcess m_process;
    QString m_out;
};

QByteArray hex(const QByteArray &bytes)
{
    return bytes.toHex();
}

// A frame built here from the layout, for replies the fake sends as they are.
QByteArray frame(char letter, const QByteArray &payload, int checksumDelta = 0)
{
    // The checksum brings the sum of all bytes from 0x02 on to zero in eight bits. For 'G' and
    // "AB" the bytes 02 47 30 32 41 42 add up to 302, which leaves 46; 256 - 46 = 210, so "D2"
    // follows the payload.
    QByteArray head;
    head += char(0x02);
    head += letter;
    head += QByteArray::number(payload.size(), 16).rightJustified(2, '0').toUpper();
    head += payload;
    quint8 sum = 0;
    for (char c : head)
        sum = quint8(sum + quint8(c));
    // A checksumDelta of 1 would turn that "D2" into "D3": the frame keeps its form and only its
    // sum is off.
    const quint8 check = quint8(quint8(-sum) + checksumDelta);
    return head + QByteArray::number(check, 16).rightJustified(2, '0').toUpper() + char(0x03) + '\n';
}

} // namespace

// The slots share no objects. The locals of a slot are destroyed in reverse order, the window
// before the peer and the Box last, so the link ends before its peer does and the settings are
// reset at the very end.
class TestHalvekLink : public QObject
{
    Q_OBJECT

private slots:
    void identityOnceThenPolls();
    void serviceRequests();
    void silentPeerRestartsMainProgram();
    void refusedPortRestartsMainProgram();
    void closingPeerGetsNewClient();
    void peerHangingAfterIdentity();
    void outsideInput_data();
    void outsideInput();
};

void TestHalvekLink::identityOnceThenPolls()
{
    Box box;
    const quint16 port = freePort();
    FakeDumaro fake(port);
    Halvek window;
    window.setLinkPort(port);
    window.setLinkTimeDivisor(kDivisor);
    window.startLink();

    QVERIFY(fake.polls(4));
    // Four polls on one connection with a single "G" show that the identity is not asked for again
    // with each poll.
    QCOMPARE(fake.requests(QStringLiteral("G")), 1);
    QCOMPARE(fake.connections(), 1);
    QVERIFY(window.linkConnected());
    QCOMPARE(window.serial(), QStringLiteral("SN12345678"));
    QCOMPARE(window.account(), QStringLiteral("ACCOUNT-7"));
    QCOMPARE(GlobalSettings::getMarque(), QStringLiteral("BRAND-B"));
    QCOMPARE(GlobalSettings::getModel(), QStringLiteral("BOX-X"));
    QCOMPARE(GlobalSettings::getNomDeDomaine(), QStringLiteral("https://manager.orvel.invalid/"));
    QCOMPARE(window.uploadBase(), QStringLiteral("https://manager.orvel.invalid/kelvo/"));
    QVERIFY(box.log.count(QStringLiteral("Connecté avec 127.0.0.1")) == 1);
    QVERIFY(!window.restartRunning());
}

void TestHalvekLink::serviceRequests()
{
    Box box;
    const quint16 port = freePort();
    FakeDumaro fake(port);
    Halvek window;
    window.setLinkPort(port);
    window.setLinkTimeDivisor(kDivisor);
    // The word starts as "0", the idle value, so a row can tell an untouched mailbox from a
    // written one.
    QVERIFY(window.writeMailbox(QStringLiteral("#200#"), QStringLiteral("0")));
    window.startLink();
    QVERIFY(fake.polls(2));

    struct Row
    {
        QByteArray code;
        QByteArray url;
        QString word;    // "#200#" afterwards
        QString link;    // "#201#" afterwards
        bool connected;
    };
    const QString url1 = QStringLiteral("https://manager.orvel.invalid/maj/a.tar");
    const QString url2 = QStringLiteral("https://manager.orvel.invalid/maj/b.tar");
    // The rows build on each other and must keep their order. Taking the mailbox resets the word
    // but not the link, so after the second "5" the word is "0" while "#201#" still holds url1.
    // Code "-1" turns linkConnected off and the next "0" turns it on again, on the same
    // connection. Codes "3" and "12" leave the mailbox as it is.
    const QList<Row> rows = {
        {"5", url1.toUtf8(), QStringLiteral("MAJ"), url1, true},
        // The same code again writes nothing (the word was taken).
        {"5", url1.toUtf8(), QStringLiteral("0"), url1, true},
        {"0", {}, QStringLiteral("0"), url1, true},
        {"5", url2.toUtf8(), QStringLiteral("MAJ"), url2, true},
        {"6", {}, QStringLiteral("STARTVPN"), url2, true},
        {"7", {}, QStringLiteral("STARTTEAMVIEWER"), url2, true},
        {"8", {}, QStringLiteral("STOPTEAMVIEWER"), url2, true},
        {"9", {}, QStringLiteral("REBOOT"), url2, true},
        {"-1", {}, QStringLiteral("0"), url2, false},
        {"0", {}, QStringLiteral("0"), url2, true},
        {"3", {}, QStringLiteral("0"), url2, true},
        {"12", {}, QStringLiteral("0"), url2, true},
    };
    for (const Row &row : rows) {
        fake.tell("F " + row.code + (row.url.isEmpty() ? QByteArray() : " " + hex(row.url)));
        QTest::qWait(50);
        QVERIFY2(fake.polls(3), row.code.constData());
        QCOMPARE(window.readMailbox(QStringLiteral("#200#")), row.word);
        QCOMPARE(window.readMailbox(QStringLiteral("#201#")), row.link);
        QCOMPARE(window.linkConnected(), row.connected);
        // Taken, as the maintenance machine's read does.
        Mailbox::take(Mailbox::kServiceMailbox);
    }
    // A request written while another still waits is queued behind it.
    for (const QByteArray code : {"6", "7"}) {
        fake.tell("F " + code);
        QTest::qWait(50);
        QVERIFY(fake.polls(3));
    }
    // The last row's take left "0" in the mailbox. The first request replaces it instead of
    // joining it, and the second follows behind a ";".
    QCOMPARE(window.readMailbox(QStringLiteral("#200#")), QStringLiteral("STARTVPN;STARTTEAMVIEWER"));
    QCOMPARE(fake.requests(QStringLiteral("G")), 1);
}

void TestHalvekLink::silentPeerRestartsMainProgram()
{
    Box box;
    const quint16 port = freePort();
    FakeDumaro fake(port);
    fake.tell("silent on");
    Halvek window;
    window.setLinkPort(port);
    window.setLinkTimeDivisor(kDivisor);
    window.startLink();

    QTRY_VERIFY_WITH_TIMEOUT(window.restartRunning(), 10000);
    QCOMPARE(window.countLinkRestart(), 1);
    // Three unanswered "G" bring the restart. No "F" has gone out, as polling waits for the
    // identity.
    QCOMPARE(fake.requests(QStringLiteral("G")), 3);
    QCOMPARE(fake.requests(QStringLiteral("F")), 0);
    QVERIFY(!window.linkRunning());
    // At its end the restart opens the link again.
    QTRY_VERIFY_WITH_TIMEOUT(window.linkRunning(), 10000);
}

void TestHalvekLink::refusedPortRestartsMainProgram()
{
    Box box;
    Halvek window;
    window.setLinkPort(freePort());
    window.setLinkTimeDivisor(kDivisor);
    window.startLink();

    QTRY_VERIFY_WITH_TIMEOUT(window.restartRunning(), 10000);
    // Nothing listens on this port, so each attempt logs one start and one error, and the sixth
    // failure brings the restart.
    QCOMPARE(box.log.count(QStringLiteral("Start client à l'adresse:127.0.0.1")), 6);
    QCOMPARE(box.log.count(QStringLiteral("ERR003")), 6);
    QCOMPARE(window.countLinkRestart(), 1);
}

void TestHalvekLink::closingPeerGetsNewClient()
{
    Box box;
    const quint16 port = freePort();
    FakeDumaro fake(port);
    Halvek window;
    window.setLinkPort(port);
    window.setLinkTimeDivisor(kDivisor);
    window.startLink();
    QVERIFY(fake.polls(2));

    fake.tell("close");
    QTRY_COMPARE_WITH_TIMEOUT(fake.connections(), 2, 5000);
    QVERIFY(fake.polls(2));
    // Each of the two connections asks for the identity once. A peer that closes costs a new
    // client, not a restart.
    QCOMPARE(fake.requests(QStringLiteral("G")), 2);
    QVERIFY(box.log.count(QStringLiteral("Client disconnected!!!")) >= 1);
    QCOMPARE(window.countLinkRestart(), 0);
    QVERIFY(!window.restartRunning());
    // The closed client was released: only the new one is a child.
    const auto clients = [&window] {
        // The client is recognised by its class name among the direct children. The check is
        // retried because the closed client may be deleted a little later, from the event loop.
        const QList<QObject *> children = window.findChildren<QObject *>(Qt::FindDirectChildrenOnly);
        return std::count_if(children.begin(), children.end(),
                             [](QObject *o) { return o->inherits("tcpSocketClient"); });
    };
    QTRY_COMPARE(clients(), 1);
}

void TestHalvekLink::peerHangingAfterIdentity()
{
    Box box;
    const quint16 port = freePort();
    FakeDumaro fake(port);
    Halvek window;
    window.setLinkPort(port);
    window.setLinkTimeDivisor(kDivisor);
    window.startLink();
    QVERIFY(fake.polls(2));

    // No "F" reply for the poll's delay: a new client, no restart yet.
    fake.tell("silent on");
    QTRY_COMPARE_WITH_TIMEOUT(fake.connections(), 2, 15000);
    QCOMPARE(window.countLinkRestart(), 0);
    // The new client's "G" goes unanswered too: now the restart.
    QTRY_VERIFY_WITH_TIMEOUT(window.restartRunning(), 10000);
    QCOMPARE(window.countLinkRestart(), 1);
    // One "G" came from the first connection, the other three from the second, where they stayed
    // unanswered.
    QCOMPARE(fake.requests(QStringLiteral("G")), 4);
}

void TestHalvekLink::outsideInput_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("link");   // "#201#" afterwards
    QTest::addColumn<bool>("newClient"); // the line ends the connection

    QTest::newRow("1 MiB without line feed") << QByteArray("flood 1048576") << QString() << true;
    // The checksum is one too high, so the connection is given up and the URL never reaches the
    // mailbox.
    QTest::newRow("bad checksum")
        << "raw " + hex(frame('F', " 5https://manager.orvel.invalid/x", 1)) << QString() << true;
    // This frame and the next are intact, but their payload is too short or its code is no number.
    // They are passed over and the connection goes on.
    QTest::newRow("short G") << "raw " + hex(frame('G', "AB")) << QString() << false;
    QTest::newRow("code ab") << "raw " + hex(frame('F', "ab")) << QString() << false;
    // The CRs are removed and the text behind them stays part of the link, so it cannot open a
    // "#200#" line of its own. The word becomes MAJ, not REBOOT.
    QTest::newRow("URL with CR")
        << "raw " + hex(frame('F', " 5https://manager.orvel.invalid/a\r#200#=REBOOT\r"))
        << QStringLiteral("https://manager.orvel.invalid/a#200#=REBOOT") << false;
    QTest::newRow("URL with quotes")
        << "raw " + hex(frame('F', " 5https://manager.orvel.invalid/\"; touch x \"'"))
        << QStringLiteral("https://manager.orvel.invalid/\"; touch x \"'") << false;
}

void TestHalvekLink::outsideInput()
{
    QFETCH(QByteArray, command);
    QFETCH(QString, link);
    QFETCH(bool, newClient);

    Box box;
    const quint16 port = freePort();
    FakeDumaro fake(port);
    Halvek window;
    window.setLinkPort(port);
    window.setLinkTimeDivisor(kDivisor);
    QVERIFY(window.writeMailbox(QStringLiteral("#200#"), QStringLiteral("0")));
    window.startLink();
    QVERIFY(fake.polls(2));

    fake.tell(command);
    QTest::qWait(50);
    QVERIFY(fake.polls(3));
    QCOMPARE(fake.connections(), newClient ? 2 : 1);
    QCOMPARE(window.countLinkRestart(), 0);
    QVERIFY(!window.restartRunning());
    QVERIFY(window.linkRunning());
    // The identity read from the first, whole answer stays.
    QCOMPARE(window.serial(), QStringLiteral("SN12345678"));
    QCOMPARE(GlobalSettings::getNomDeDomaine(), QStringLiteral("https://manager.orvel.invalid/"));

    // Comparing the keys of all lines catches an entry too many. The part before the first "=" is
    // taken, so a link that holds "#200#=REBOOT" still counts as "#201#".
    QStringList keys;
    for (const QString &line : box.mailbox())
        keys << line.section(QLatin1Char('='), 0, 0);
    QStringList expected{QStringLiteral("#200#")};
    if (!link.isEmpty())
        expected << QStringLiteral("#201#");
    // The store's own fingerprint line closes the file.
    expected << QStringLiteral("EMPREINTE");
    QCOMPARE(keys.join(QLatin1Char(',')), expected.join(QLatin1Char(',')));
    // A row with a link carries code 5 and so leaves MAJ; in the other rows the "0" written at the
    // start must still stand.
    QCOMPARE(window.readMailbox(QStringLiteral("#200#")), link.isEmpty() ? QStringLiteral("0") : QStringLiteral("MAJ"));
    QCOMPARE(window.readMailbox(QStringLiteral("#201#")), link);
}

QTEST_MAIN(TestHalvekLink)
#include "tst_halveklink.moc"
