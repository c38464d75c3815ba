// The real main program answers the maintenance protocol on port 1234; the
// python3 client written from the wire layout stands for the service program.

#include "standins.h"
#include "testsupport.h"

#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

namespace {

// Builds a store as one KEY="value" line per pair, ended by CRLF, then a bare EMPREINTE= with no
// line end. {{"MARQUE", "ORVEL"}} gives MARQUE="ORVEL", CRLF, EMPREINTE=. Values go in unescaped,
// so they must hold no quote or line break.
QByteArray plainStore(const QList<QPair<QByteArray, QByteArray>> &pairs)
{
    QByteArray text;
    for (const auto &p : pairs)
        text += p.first + "=\"" + p.second + "\"\r\n";
    return text + "EMPREINTE=";
}

QString dailyLog(const QString &root)
{
    return QString::fromUtf8(TestSupport::readDailyLogs(root));
}

QString script()
{
    return TestSupport::sourceDir() + QStringLiteral("/tests/support/tcpframe_client.py");
}

// One JSON object per line of the python client's output.
QList<QJsonObject> objects(const QByteArray &out)
{
    QList<QJsonObject> list;
    // Output that ends in a newline splits into a last empty piece, which the check below drops. A
    // line that is not JSON still adds an empty object, so it counts in size() and fails later on
    // its missing values.
    for (const QByteArray &line : out.split('\n')) {
        if (!line.trimmed().isEmpty())
            list << QJsonDocument::fromJson(line).object();
    }
    return list;
}

// Makes a fresh connection for each call and drops it on return. Whatever listens on the port
// satisfies it, so callers check the state of their own process as well.
bool portAnswers(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    return probe.waitForConnected(200);
}

} // namespace

class tst_MaintenanceProtocol : public QObject
{
    Q_OBJECT

    QString m_program;

    // A box of Ubuntu in remote-control mode 4 on its own data tree.
    void startBox(QProcess &process, const QString &root, const QString &sysroot)
    {
        // Copied at the time of the call: changes made to this process's environment before
        // startBox reach the box, later ones do not.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KELVO_DATA_ROOT"), root);
        env.insert(QStringLiteral("KELVO_PRODUCT_TYPE"), QStringLiteral("debian"));
        env.insert(QStringLiteral("KELVO_PLATFORM"), QStringLiteral("ubuntu"));
        env.insert(QStringLiteral("KELVO_SYSROOT"), sysroot);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Chromium refuses to run as root with its sandbox on, and test machines often run as
        // root.
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        // Error output joins standard output, so the one readAll() in the failure message shows
        // both.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(m_program, {});
    }

    // Asks first and kills after five seconds. Returns at once for a process that has already
    // ended, so it may be called on any path.
    static void stop(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    static TestSupport::ProcessResult client(const QStringList &args)
    {
        return TestSupport::run(QStringLiteral("/usr/bin/python3"), QStringList{script()} + args);
    }

private slots:
    void initTestCase()
    {
        // An unset variable gives an empty path, which fails the check below; a failure here keeps
        // the test functions from running.
        m_program = qEnvironmentVariable("KELVO_DUMARO");
        QVERIFY2(QFileInfo(m_program).isExecutable(), "KELVO_DUMARO names no program");
    }

    void boxAnswers();
};

void tst_MaintenanceProtocol::boxAnswers()
{
    QTemporaryDir root;
    QTemporaryDir sysroot;
    QVERIFY(TestSupport::writeFile(root.filePath("MAKER.tarvo"),
                                   plainStore({{"MARQUE", "ORVEL"}, {"TELECOMMANDE", "4"},
                                               {"NOMDEDOMAINE", "https://kelvo.invalid/"}})));
    QVERIFY(TestSupport::writeFile(root.filePath("DATA/BOX.tarvo"),
                                   plainStore({{"NUMEROSERIE", "SN0042"}, {"ACCOUNT", "ACC-E2E"},
                                               {"MARQUE", "ORVEL"}, {"MODELE", "Dumaro"}})));
    StandIns standIns;

    QProcess box;
    startBox(box, root.path(), sysroot.path());
    QVERIFY(box.waitForStarted(5000));
    const bool up = QTest::qWaitFor([&] { return box.state() == QProcess::Running && portAnswers(1234); }, 30000);
    if (!up) {
        // Stopping first lets the box finish writing, so the tail below includes its last words.
        stop(box);
        QFAIL(qPrintable(QStringLiteral("no server on 1234; output:\n") + QString::fromLocal8Bit(box.readAll().right(3000))));
    }
    QVERIFY(dailyLog(root.path()).contains(QStringLiteral("Le serveur a été démarré sur le port <strong>1234</strong>.")));

    // Identity, status and service request, as the service program asks them.
    const TestSupport::ProcessResult asked = client({"ask", "127.0.0.1", "1234", "G", "D", "F", "F"});
    QCOMPARE(asked.exitCode, 0);
    const QList<QJsonObject> replies = objects(asked.out);
    QCOMPARE(replies.size(), 4);
    // The identity is a run of fixed-width fields found by offset: 10 characters from 0, then 20
    // each from 10, 30 and 50, and so on. The size check above has to pass before replies is
    // indexed.
    const QString identity = replies[0].value("payload").toString();
    QCOMPARE(replies[0].value("letter").toString(), QStringLiteral("G"));
    // Compared untrimmed to pin the padding: the six characters of SN0042 are followed by four
    // spaces.
    QCOMPARE(identity.mid(0, 10), QStringLiteral("SN0042    "));
    QCOMPARE(identity.mid(10, 20).trimmed(), QStringLiteral("ACC-E2E"));
    QCOMPARE(identity.mid(30, 20).trimmed(), QStringLiteral("ORVEL"));
    QCOMPARE(identity.mid(50, 20).trimmed(), QStringLiteral("Dumaro"));
    QCOMPARE(identity.mid(90, 10).trimmed(), QStringLiteral("NULL"));
    QCOMPARE(identity.mid(140, 40).trimmed(), QStringLiteral("https://kelvo.invalid/"));
    // mid(220) runs to the end, so this also fixes the whole length at 221 characters.
    QCOMPARE(identity.mid(220), QStringLiteral("4"));
    QCOMPARE(replies[1].value("letter").toString(), QStringLiteral("D"));
    // Checks just the length of the status, not its content.
    QCOMPARE(replies[1].value("payload").toString().size(), 38);
    // The server channel never came up: the code stays -1.
    QCOMPARE(replies[2].value("payload").toString(), QStringLiteral("-1"));
    QCOMPARE(replies[3].value("payload").toString(), QStringLiteral("-1"));

    const TestSupport::ProcessResult dump = client({"lines", "127.0.0.1", "1234", "BOX"});
    // The four names come first, then the four values in the same order, each in quotes. EMPREINTE
    // is not among them.
    QCOMPARE(QString::fromUtf8(dump.out).split('\n', Qt::SkipEmptyParts),
             (QStringList{"\"NUMEROSERIE\"", "\"ACCOUNT\"", "\"MARQUE\"", "\"MODELE\"", "\"SN0042\"", "\"ACC-E2E\"",
                          "\"ORVEL\"", "\"Dumaro\""}));

    // A second instance finds the port taken, says so and runs on; the first answers on.
    QTemporaryDir root2;
    // This tree gets no BOX.tarvo, so SN0042 can later be traced to the first box.
    QVERIFY(TestSupport::writeFile(root2.filePath("MAKER.tarvo"),
                                   plainStore({{"MARQUE", "ORVEL"}, {"TELECOMMANDE", "4"}})));
    QProcess second;
    startBox(second, root2.path(), sysroot.path());
    QVERIFY(second.waitForStarted(5000));
    const QString warning = QStringLiteral("ATTENTION: Une autre execution est déjà en cours-> Nous devons terminer cette execution!!!");
    // Waits on the second tree's own log, as port 1234 is already answered by the first box and
    // would tell nothing.
    const bool warned = QTest::qWaitFor([&] { return dailyLog(root2.path()).contains(warning); }, 30000);
    // Taken before stop(), which would make it false. The checks follow stop() so that a failing
    // one leaves no second box running.
    const bool secondRunning = second.state() == QProcess::Running;
    stop(second);
    QVERIFY2(warned, qPrintable(dailyLog(root2.path()).right(3000)));
    QVERIFY(secondRunning);
    // Qt's own error text for an address in use: the bind itself failed.
    QVERIFY(dailyLog(root2.path()).contains(QStringLiteral("The bound address is already in use")));
    const QList<QJsonObject> again = objects(client({"ask", "127.0.0.1", "1234", "G"}).out);
    QCOMPARE(again.size(), 1);
    // The serial number is in the first box's tree alone, so it shows which instance replied.
    QCOMPARE(again[0].value("payload").toString().left(6), QStringLiteral("SN0042"));

    // "X" answers, then reboots through sudo: no service program is installed.
    const QList<QJsonObject> rebooted = objects(client({"ask", "127.0.0.1", "1234", "X"}).out);
    QCOMPARE(rebooted.size(), 1);
    QCOMPARE(rebooted[0].value("letter").toString(), QStringLiteral("X"));
    QCOMPARE(rebooted[0].value("payload").toString(), QString());
    // Polled, since the reboot comes after the reply. The whole argument list must match, so sudo
    // with further arguments would not count.
    const bool recorded = QTest::qWaitFor([&] { return standIns.calls("sudo").contains(QStringList{"sudo", "reboot"}); }, 30000);
    // Stopped before the last check, whose message lists the calls recorded.
    stop(box);
    QVERIFY2(recorded, qPrintable(TestSupport::readFile(standIns.log())));
}

// A core application is enough here: the boxes bring their own offscreen platform, and qWaitFor
// needs just an event loop.
QTEST_GUILESS_MAIN(tst_MaintenanceProtocol)
#include "tst_maintenanceprotocol.moc"
