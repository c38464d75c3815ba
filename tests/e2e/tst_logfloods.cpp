// The real main program under floods from a page of the box (bad messages
// on the local hardware WebSocket) and from a LAN host on the Extron link
// (one short line without end): the day's log on disk grows by little, and
// a good message afterwards is still logged and served at once.

#include "guiroundtrip.h"
#include "standins.h"
#include "testsupport.h"
#include "wspage.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <functional>

namespace {

constexpr quint16 kHardwarePort = 3300;
// How many maintenance "G" questions, asked one after another once a peer's
// bytes are sent, may be answered before the peer is: see answersBefore().
constexpr int kPromptAnswers = 2;
// How many are asked before a peer is taken as held up.
constexpr int kAsks = 20;

QByteArray plainStore(const QList<QPair<QByteArray, QByteArray>> &pairs)
{
    QByteArray text;
    for (const auto &p : pairs)
        text += p.first + "=\"" + p.second + "\"\r\n";
    return text + "EMPREINTE=";
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

bool portAnswers(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    return probe.waitForConnected(200);
}

// Every log the program writes on disk: the daily logs at the root and
// whatever lies under DATA/LOG.
qint64 logBytes(const QString &root)
{
    qint64 total = 0;
    const QFileInfoList daily = QDir(root).entryInfoList({QStringLiteral("*-\?\?-\?\?-\?\?.txt")}, QDir::Files);
    for (const QFileInfo &file : daily)
        total += file.size();
    QDirIterator it(root + QStringLiteral("/DATA/LOG"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        total += QFileInfo(it.next()).size();
    return total;
}

// Asks the program's maintenance "G" on `maintenance` (connected), one
// question after the other's answer, until `came` holds; returns how many
// answers came before it held, -1 if it did not within `asks` answers.
// The program serves that port, the hardware WebSocket and the Extron link on
// its GUI thread: what a peer sent before the first question is dealt with in
// the same turn of its event loop as that question at the latest, so its
// result is there once the second answer has come, however loaded the
// machine (load slows the answers and the peer's alike). A program that
// works through a backlog first, or holds the peer on a timer of its own,
// lets the answers through before it.
int answersBefore(QTcpSocket &maintenance, const std::function<bool()> &came, int asks = kAsks)
{
    static const QByteArray question = [] {
        QByteArray head("\x02G00");
        int sum = 0;
        for (char c : head)
            sum += quint8(c);
        return head + QByteArray::number((256 - sum % 256) % 256, 16).rightJustified(2, '0').toUpper() + "\x03\n";
    }();
    for (int answered = 0; answered < asks; ++answered) {
        if (came())
            return answered;
        maintenance.write(question);
        QByteArray reply;
        // A generous wait for one answer: whether it comes at all.
        while (!reply.contains('\n') && maintenance.waitForReadyRead(30000))
            reply += maintenance.readAll();
        if (!reply.contains('\n'))
            return -1;
    }
    return came() ? asks : -1;
}

// An answersBefore() count as a failure names it.
QString answersText(int answers)
{
    return answers < 0 ? QStringLiteral("over %1").arg(kAsks) : QString::number(answers);
}

bool connectMaintenance(QTcpSocket &socket)
{
    socket.connectToHost(QHostAddress::LocalHost, 1234);
    return socket.waitForConnected(30000);
}

// A page of the box on the hardware WebSocket, spoken to from the test's own
// socket so that the test knows when its message has left.
class RawPage
{
public:
    bool open(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        if (!m_socket.waitForConnected(30000))
            return false;
        m_socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        return QTest::qWaitFor([this] { return poll().contains("\r\n\r\n"); }, 30000)
               && m_in.startsWith("HTTP/1.1 101");
    }
    // Bytes received after the handshake's answer (the frames, unparsed).
    QByteArray frames()
    {
        const QByteArray in = poll();
        const qsizetype end = in.indexOf("\r\n\r\n");
        return end < 0 ? QByteArray() : in.mid(end + 4);
    }
    // One masked text frame (a zero mask: the text goes as it is), written
    // to the system before this returns.
    bool sendText(const QByteArray &text)
    {
        if (text.size() >= 126)
            return false;
        QByteArray frame("\x81");
        frame += char(0x80 | text.size());
        frame += QByteArray(4, '\0') + text;
        m_socket.write(frame);
        while (m_socket.bytesToWrite() > 0)
            if (!m_socket.waitForBytesWritten(30000))
                return false;
        return true;
    }

private:
    const QByteArray &poll()
    {
        m_socket.waitForReadyRead(0);
        m_in += m_socket.readAll();
        return m_in;
    }

    QTcpSocket m_socket;
    QByteArray m_in;
};

// An Extron unit: the python client, driven over its standard input.
class Unit
{
public:
    explicit Unit(quint16 port)
    {
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        m_process.setArguments({TestSupport::sourceDir() + QStringLiteral("/tests/support/extron_client.py"),
                                QString::number(port)});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~Unit() { TestSupport::stopProcess(m_process, 1000); }

    bool waitFor(const char *key, int timeoutMs)
    {
        return QTest::qWaitFor([&] { return has(key); }, timeoutMs);
    }
    bool has(const char *key)
    {
        m_out += m_process.readAllStandardOutput();
        for (const QByteArray &line : m_out.split('\n'))
            if (QJsonDocument::fromJson(line).object().contains(QLatin1String(key)))
                return true;
        return false;
    }
    QByteArray received()
    {
        has("recv");
        QByteArray all;
        for (const QByteArray &line : m_out.split('\n')) {
            const QJsonObject r = QJsonDocument::fromJson(line).object();
            if (r.contains(QLatin1String("recv")))
                all += QByteArray::fromHex(r.value(QLatin1String("recv")).toString().toLatin1());
        }
        return all;
    }
    // What the unit told besides the bytes it received (its connection,
    // the end of a flood and why, a close or an error).
    QStringList events()
    {
        has("recv");
        QStringList out;
        for (const QByteArray &line : m_out.split('\n'))
            if (!line.isEmpty() && !QJsonDocument::fromJson(line).object().contains(QLatin1String("recv")))
                out << QString::fromUtf8(line);
        return out;
    }
    void command(const QJsonObject &object)
    {
        m_process.write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
    }

private:
    QProcess m_process;
    QByteArray m_out;
};

} // namespace

class tst_LogFloods : public QObject
{
    Q_OBJECT

    QString m_program;
    QTemporaryDir m_root;
    QTemporaryDir m_sysroot;
    QProcess m_box;
    quint16 m_extronPort = 0;
    std::unique_ptr<StandIns> m_standIns;

    QString dailyLog() const { return QString::fromUtf8(TestSupport::readDailyLogs(m_root.path())); }
    // The last `count` lines of `log` that hold `text`.
    static QString lastLines(const QString &log, const QString &text, qsizetype count)
    {
        const QStringList lines = log.split(QLatin1Char('\n')).filter(text);
        return lines.mid(qMax<qsizetype>(0, lines.size() - count)).join(QLatin1Char('\n'));
    }

    // Waits for `line` in the daily log; its wait in ms, -1 if it never came.
    qint64 waitLogged(const QString &line, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        if (!QTest::qWaitFor([&] { return dailyLog().contains(line); }, timeoutMs))
            return -1;
        return clock.elapsed();
    }

private slots:
    void initTestCase()
    {
        m_program = qEnvironmentVariable("KELVO_DUMARO");
        QVERIFY2(QFileInfo(m_program).isExecutable(), "KELVO_DUMARO names no program");
        const QString root = m_root.path();
        QVERIFY(TestSupport::writeFile(root + "/MAKER.tarvo",
                                       plainStore({{"MARQUE", "ORVEL"}, {"NOMDEDOMAINE", "https://kelvo.invalid/"}})));
        QVERIFY(TestSupport::writeFile(root + "/DATA/BOX.tarvo",
                                       plainStore({{"NUMEROSERIE", "SN0042"}, {"ACCOUNT", "ACC-E2E"},
                                                   {"MARQUE", "ORVEL"}, {"MODELE", "Dumaro"}})));
        m_extronPort = freePort();
        QVERIFY(TestSupport::writeFile(root + "/DATA/EXTRON_CONFIG.txt",
                                       "ACTIF=\"1\"\r\nPORT=\"" + QByteArray::number(m_extronPort) + "\"\r\n"));
        // Debug lines on, as on a box being looked after: the worst case.
        QVERIFY(TestSupport::writeFile(root + "/DebugActif.txt",
                                       QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")).toUtf8()));
        m_standIns = std::make_unique<StandIns>();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KELVO_DATA_ROOT"), root);
        env.insert(QStringLiteral("KELVO_PRODUCT_TYPE"), QStringLiteral("debian"));
        env.insert(QStringLiteral("KELVO_PLATFORM"), QStringLiteral("ubuntu"));
        env.insert(QStringLiteral("KELVO_SYSROOT"), m_sysroot.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        m_box.setProcessEnvironment(env);
        m_box.setProcessChannelMode(QProcess::MergedChannels);
        m_box.setStandardOutputFile(QProcess::nullDevice());
        m_box.start(m_program, {});
        QVERIFY(m_box.waitForStarted(5000));
        const bool up = QTest::qWaitFor([&] {
            return m_box.state() == QProcess::Running && portAnswers(1234) && portAnswers(kHardwarePort)
                   && portAnswers(m_extronPort);
        }, 60000);
        QVERIFY2(up, qPrintable(dailyLog().right(3000)));
        // Let the start-up's own lines settle.
        QTest::qWait(3000);
    }

    void cleanupTestCase()
    {
        if (m_box.state() != QProcess::NotRunning) {
            m_box.terminate();
            if (!m_box.waitForFinished(5000)) {
                m_box.kill();
                m_box.waitForFinished(3000);
            }
        }
    }

    void webSocketBadMessages();
    void extronLineFlood();
};

void tst_LogFloods::webSocketBadMessages()
{
    constexpr int count = 107500;
    const QString url = QStringLiteral("ws://127.0.0.1:%1").arg(kHardwarePort);
    const qint64 before = logBytes(m_root.path());
    GuiRoundTrip screen;
    QVERIFY(screen.start());
    {
        WsPage flood(url);
        QVERIFY(flood.waitOpen(30000));
        flood.flood(QStringLiteral("x"), count);
        // Sent whole, or the page dropped for the replies it left unread.
        QVERIFY2(QTest::qWaitFor([&] { return !flood.record("flooded").isEmpty() || !flood.closed().isEmpty(); },
                                 240000),
                 qPrintable(dailyLog().right(2000)));
        if (!flood.closed().isEmpty())
            std::printf("the flooding page was closed by the box (code %d)\n",
                        flood.closed().value(QStringLiteral("closed")).toInt());
        flood.close();
    }
    // What was held back is told at the latest when the page leaves.
    QVERIFY2(waitLogged(QStringLiteral("more like this"), 60000) >= 0, qPrintable(dailyLog().right(3000)));
    const qint64 grown = logBytes(m_root.path()) - before;

    // A new page, greeted once its handshake is answered, and its message.
    QTcpSocket maintenance;
    QVERIFY(connectMaintenance(maintenance));
    RawPage good;
    QElapsedTimer clock;
    clock.start();
    const qint64 cpuBefore = TestSupport::processCpuNs(m_box.processId());
    QVERIFY(good.open(kHardwarePort));
    const int greetedAfter = answersBefore(maintenance, [&] { return !good.frames().isEmpty(); });
    const qint64 greeted = clock.elapsed();
    clock.restart();
    QVERIFY(good.sendText(R"({"type":"VOLUME","data":{"action":"set","value":30}})"));
    const QString volume = QStringLiteral("[WSHardware] VOLUME set = 30");
    const int loggedAfter = answersBefore(maintenance, [&] { return dailyLog().contains(volume); });
    const qint64 logged = clock.elapsed();
    const qint64 cpuMs = (TestSupport::processCpuNs(m_box.processId()) - cpuBefore) / 1000000;
    std::printf("%d bad messages: the logs on disk grew by %lld bytes; a new page greeted after %lld ms (%d \"G\" "
                "answers before), its message logged after %lld ms (%d before; %lld ms of the box's CPU); longest "
                "\"G\" round trip %lld ms\n",
                count, grown, greeted, greetedAfter, logged, loggedAfter, cpuMs, screen.longest());
    QVERIFY2(grown < 1024 * 1024, qPrintable(QString::number(grown)));
    // Nothing of the flood is left to work through: the box spends little
    // CPU on the new page, and no wait of its own holds the page up.
    QVERIFY2(greetedAfter >= 0 || QTest::qWaitFor([&] { return !good.frames().isEmpty(); }, 30000),
             "the new page was never greeted");
    QVERIFY2(loggedAfter >= 0 || QTest::qWaitFor([&] { return dailyLog().contains(volume); }, 30000),
             "the new page's message was never logged");
    QVERIFY2(cpuMs < 1000, qPrintable(QString::number(cpuMs)));
    QVERIFY2(greetedAfter >= 0 && greetedAfter <= kPromptAnswers && loggedAfter >= 0 && loggedAfter <= kPromptAnswers,
             qPrintable(QStringLiteral("\"G\" answers before the greeting: %1, before the message: %2")
                            .arg(answersText(greetedAfter), answersText(loggedAfter))));
}

void tst_LogFloods::extronLineFlood()
{
    constexpr int count = 944716;
    const qint64 before = logBytes(m_root.path());
    GuiRoundTrip screen;
    QVERIFY(screen.start());
    {
        Unit flooder(m_extronPort);
        QVERIFY(flooder.waitFor("connected", 10000));
        flooder.command({{"flood_hex", QString::fromLatin1(QByteArray("x\n").toHex())}, {"count", count}});
        QVERIFY(flooder.waitFor("sent", 120000));
        // The lines already sent are all read once a later line comes back.
        // A flood the unit gave up (a box held for 20 s on a loaded machine)
        // may end within a line: the status starts a line of its own.
        flooder.command({{"send_hex", QString::fromLatin1(QByteArray("\nSTATUS\n").toHex())}});
        QVERIFY2(QTest::qWaitFor([&] { return flooder.received().contains("OK\r"); }, 120000),
                 qPrintable(QStringLiteral("no OK to the unit's STATUS; it received %1 bytes and told %2; the box's "
                                           "Extron lines end:\n%3")
                                .arg(flooder.received().size())
                                .arg(flooder.events().join(QStringLiteral(", ")))
                                .arg(lastLines(dailyLog(), QStringLiteral("[Extron]"), 30))));
        flooder.command({{"close", true}});
    }
    QVERIFY2(waitLogged(QStringLiteral("more like this"), 60000) >= 0, qPrintable(dailyLog().right(3000)));
    // The summary of the unit that left is the last word of the flood.
    QTest::qWait(1500);
    const qint64 grown = logBytes(m_root.path()) - before;

    // Another unit, spoken to from the test's own socket: its line has left
    // when the questions start.
    QTcpSocket maintenance;
    QVERIFY(connectMaintenance(maintenance));
    const QString connected = QStringLiteral("[Extron] Client connecte");
    const qsizetype units = dailyLog().count(connected);
    QTcpSocket other;
    other.connectToHost(QHostAddress::LocalHost, m_extronPort);
    QVERIFY(other.waitForConnected(10000));
    // Taken in by the box (the line comes once it listens to the link).
    QVERIFY(QTest::qWaitFor([&] { return dailyLog().count(connected) > units; }, 30000));
    QByteArray reply;
    const auto okCame = [&] {
        other.waitForReadyRead(0);
        reply += other.readAll();
        return reply.contains("OK\r");
    };
    QElapsedTimer clock;
    clock.start();
    const qint64 cpuBefore = TestSupport::processCpuNs(m_box.processId());
    other.write("status\n");
    QVERIFY(other.waitForBytesWritten(10000));
    const int answeredAfter = answersBefore(maintenance, okCame);
    const qint64 answered = clock.elapsed();
    const qint64 cpuMs = (TestSupport::processCpuNs(m_box.processId()) - cpuBefore) / 1000000;
    const qint64 logged = waitLogged(QStringLiteral("[Extron] Recu : status"), 30000);
    std::printf("%d lines from one LAN host: the logs on disk grew by %lld bytes; another unit answered after "
                "%lld ms (%d \"G\" answers before; %lld ms of the box's CPU), logged %lld ms after that; longest "
                "\"G\" round trip %lld ms\n",
                count, grown, answered, answeredAfter, cpuMs, logged, screen.longest());
    QVERIFY2(grown < 1024 * 1024, qPrintable(QString::number(grown)));
    QVERIFY2(answeredAfter >= 0 || QTest::qWaitFor(okCame, 30000), "the other unit's STATUS was never answered");
    QVERIFY2(cpuMs < 1000, qPrintable(QString::number(cpuMs)));
    QVERIFY2(answeredAfter >= 0 && answeredAfter <= kPromptAnswers,
             qPrintable(QStringLiteral("%1 \"G\" answers before the other unit's")
                            .arg(answersText(answeredAfter))));
    QVERIFY(logged >= 0);
}

QTEST_GUILESS_MAIN(tst_LogFloods)
#include "tst_logfloods.moc"
