#include "commandrunner.h"
#include "globalsettings.h"
#include "halvek.h"
#include "messagelog.h"
#include "standins.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

#include <signal.h>

using namespace TestSupport;

namespace {

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct Box
{
    // `realKillall`: the sudo stand-in runs the system's killall (inside
    // the sandbox's own process namespace).
    explicit Box(const QString &platform, bool realKillall = false)
        : env({{"KELVO_SYSROOT", sysroot.path()}})
    {
        GlobalSettings::reset();
        GlobalSettings::systemBoard = platform;
        GlobalSettings::MARQUE = QStringLiteral("ORVEL");
        GlobalSettings::MODEL = QStringLiteral("Dumaro");
        GlobalSettings::VERSIONNAME = QStringLiteral("ORVEL");
        standIns.provide({QStringLiteral("taskkill")});
        if (!realKillall)
            standIns.provide({QStringLiteral("killall")});
        standIns.allowSudo({QStringLiteral("killall")});
    }
    ~Box() { GlobalSettings::reset(); }

    // Every recorded call as one line, sorted: the runner's lines and the
    // detached start overlap in time.
    QStringList calls() const
    {
        QStringList lines;
        for (const QStringList &call : standIns.calls())
            lines << call.join(QLatin1Char(' '));
        lines.sort();
        return lines;
    }

    QTemporaryDir sysroot;
    DataRoot root{QStringLiteral("ubuntu")};
    EnvScope env;
    StandIns standIns;
    MessageLog log;
};

QToolButton *dumaroButton(const Halvek &window)
{
    for (QToolButton *button : window.findChildren<QToolButton *>())
        if (button->text() == QStringLiteral("Dumaro"))
            return button;
    return nullptr;
}

bool makeFile(const QString &path, const QByteArray &content = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The python main program on `port`, answering "G" and "F".
struct FakeDumaro
{
    explicit FakeDumaro(quint16 port)
    {
        process.start(QStringLiteral("/usr/bin/python3"),
                      {sourceDir() + QStringLiteral("/tests/support/fake_dumaro.py"), QString::number(port)});
        process.waitForReadyRead(5000);
    }
    ~FakeDumaro()
    {
        process.kill();
        process.waitForFinished();
    }
    QProcess process;
};

} // namespace

class TestHalvekRestart : public QObject
{
    Q_OBJECT

private slots:
    void perPlatform_data();
    void perPlatform();
    void stoppedMainProgramIsKilled();
    void portHolder_data();
    void portHolder();
    void consecutiveLostLinksWipePlayerData();
    void removePathKeepsLinkTargets();
};

void TestHalvekRestart::perPlatform_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QStringList>("calls");

    const QStringList kills = {
        QStringLiteral("killall -s KILL Dumaro"),
        QStringLiteral("killall Dumaro"),
        QStringLiteral("sudo killall -s KILL Dumaro"),
        QStringLiteral("sudo killall Dumaro"),
    };
    auto with = [&kills](QStringList more) {
        more << kills;
        more.sort();
        return more;
    };
    QTest::newRow("ubuntu") << "ubuntu" << with({QStringLiteral("Dumaro.sh")});
    QTest::newRow("display platform") << "zadizuvuv-erur-uvur" << with({QStringLiteral("Dumaro.sh")});
    const QStringList displayManager = {QStringLiteral("sudo systemctl restart display-manager"),
                                        QStringLiteral("sudo-refused systemctl restart display-manager")};
    QTest::newRow("raspberry3") << "raspberry3" << with(displayManager);
    QTest::newRow("raspberry4") << "raspberry4" << with(displayManager);
    QTest::newRow("raspberry5") << "raspberry5"
                                << with({QStringLiteral("sudo /bin/systemctl restart display-manager"),
                                         QStringLiteral("sudo-refused /bin/systemctl restart display-manager")});
    QTest::newRow("windows") << "windows" << QStringList{QStringLiteral("taskkill /f /im Dumaro.exe")};
    for (const char *name : {"raspbian", "ubuntu-20.04", "macos", "android", "Ubuntu"})
        QTest::newRow(name) << name << QStringList();
}

void TestHalvekRestart::perPlatform()
{
    QFETCH(QString, platform);
    QFETCH(QStringList, calls);

    Box box(platform);
    QVERIFY(StandIns::installAt(CommandRunner::splitCommand(QStringLiteral("/home/KELVO/Dumaro.sh")).first()));
    QVERIFY(StandIns::installAt(
        CommandRunner::splitCommand(QStringLiteral("/mnt/hos-data/KELVO/Dumaro.sh")).first()));
    Halvek window;
    window.setLinkPort(freePort());
    window.setLinkTimeDivisor(20);
    window.startRestart();
    QVERIFY(!dumaroButton(window)->isEnabled());
    QVERIFY(!window.linkRunning());

    QTRY_VERIFY_WITH_TIMEOUT(!window.restartRunning(), 10000);
    QVERIFY(dumaroButton(window)->isEnabled());
    QCOMPARE(window.restartStep(), 0);
    // The link starts over; its timer may already have taken a step.
    QVERIFY(window.linkRunning());
    // The kills run in processes of their own: a loaded machine may log
    // the last of them after the sequence has moved on, and the link,
    // finding no main program, may restart it again meanwhile.
    const auto distinct = [&box] {
        QStringList lines = box.calls();
        lines.removeDuplicates();
        return lines;
    };
    QTRY_COMPARE_WITH_TIMEOUT(distinct(), calls, 20000);
}

void TestHalvekRestart::stoppedMainProgramIsKilled()
{
    Box box(QStringLiteral("ubuntu"), true);
    // A hung main program: a process named Dumaro, stopped.
    QTemporaryDir bin;
    const QString program = bin.filePath(QStringLiteral("Dumaro"));
    QVERIFY(QFile::copy(QStringLiteral("/usr/bin/sleep"), program));
    QProcess dumaro;
    dumaro.start(program, {QStringLiteral("600")});
    QVERIFY(dumaro.waitForStarted());
    QCOMPARE(::kill(pid_t(dumaro.processId()), SIGSTOP), 0);

    Halvek window;
    window.setLinkPort(freePort());
    window.setLinkTimeDivisor(20);
    // A long command holds the command runner: the kills do not wait for it.
    QVERIFY(box.standIns.provide({QStringLiteral("stall")}));
    QVERIFY(box.standIns.answer(QStringLiteral("stall"), QByteArray(), 0, 120000));
    window.SendSystemCommand(QStringLiteral("stall"));
    window.startRestart();
    // Step 0 sends TERM, which a stopped process never acts on.
    QTRY_VERIFY_WITH_TIMEOUT(dumaro.state() == QProcess::NotRunning, 10000);
    QCOMPARE(dumaro.exitStatus(), QProcess::CrashExit);
    QTRY_VERIFY_WITH_TIMEOUT(!window.restartRunning(), 10000);
    QVERIFY(window.commandRunner()->isBusy());
}

// The port is held but no process named Dumaro runs. A holder that answers
// "G" is the main program under another name: no second one is started
// beside it. A holder that does not answer is another program: it is
// logged, and the main program is started within the same restart.
void TestHalvekRestart::portHolder_data()
{
    QTest::addColumn<bool>("answers");
    QTest::addColumn<bool>("echoes");
    QTest::newRow("silent listener") << false << false;
    QTest::newRow("listener answering G") << true << false;
    // Its own empty "G" frame sent back is no identity.
    QTest::newRow("listener echoing") << false << true;
}

void TestHalvekRestart::portHolder()
{
    QFETCH(bool, answers);
    QFETCH(bool, echoes);

    Box box(QStringLiteral("ubuntu"));
    QVERIFY(StandIns::installAt(CommandRunner::splitCommand(QStringLiteral("/home/KELVO/Dumaro.sh")).first()));
    const quint16 port = freePort();
    QTcpServer silent;
    std::unique_ptr<FakeDumaro> fake;
    if (answers)
        fake = std::make_unique<FakeDumaro>(port);
    else
        QVERIFY(silent.listen(QHostAddress::LocalHost, port));
    if (echoes) {
        QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&silent] {
            while (QTcpSocket *peer = silent.nextPendingConnection())
                QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] { peer->write(peer->readAll()); });
        });
    }
    Halvek window;
    window.setLinkPort(port);
    window.setLinkTimeDivisor(20);
    window.startRestart();
    QTRY_VERIFY_WITH_TIMEOUT(!window.restartRunning(), 20000);
    const QStringList holderLines = box.log.all().filter(QStringLiteral("held by another program"));
    if (answers) {
        QVERIFY(box.standIns.calls(QStringLiteral("Dumaro.sh")).isEmpty());
        QVERIFY(!box.log.all().filter(QStringLiteral("Dumaro still runs, not started again")).isEmpty());
        QVERIFY(holderLines.isEmpty());
    } else {
        // Started detached: its call is logged by a process of its own.
        QTRY_VERIFY_WITH_TIMEOUT(!box.standIns.calls(QStringLiteral("Dumaro.sh")).isEmpty(), 20000);
        QCOMPARE(holderLines.size(), 1);
        // The holder is named: this test's own process.
        QVERIFY2(holderLines.first().contains(QStringLiteral("(pid %1)").arg(QCoreApplication::applicationPid())),
                 qPrintable(holderLines.first()));
        QVERIFY(box.log.all().filter(QStringLiteral("Dumaro still runs")).isEmpty());
    }
}

void TestHalvekRestart::consecutiveLostLinksWipePlayerData()
{
    Box box(QStringLiteral("ubuntu"));
    const QString data = box.root.file(QStringLiteral("ZELMAR/DATA"));
    QVERIFY(makeFile(data + QStringLiteral("/PLAYLIST/a.txt")));
    const quint16 port = freePort();
    Halvek window;
    window.setLinkPort(port);
    window.setLinkTimeDivisor(50);
    window.startLink();

    // Six lost links in a row, then the main program answers "G".
    QTRY_VERIFY_WITH_TIMEOUT(window.countLinkRestart() == 6, 30000);
    auto fake = std::make_unique<FakeDumaro>(port);
    QTRY_VERIFY_WITH_TIMEOUT(window.countLinkRestart() == 0 && window.linkConnected(), 10000);
    QVERIFY(QFileInfo::exists(data + QStringLiteral("/PLAYLIST/a.txt")));

    // Gone again: the count starts afresh, the seventh in a row wipes.
    fake.reset();
    QTRY_VERIFY_WITH_TIMEOUT(window.countLinkRestart() == 6, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(window.linkRunning(), 10000);
    QVERIFY(QFileInfo::exists(data + QStringLiteral("/PLAYLIST/a.txt")));
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(data), 10000);
    QCOMPARE(window.countLinkRestart(), 0);
    QVERIFY(QFileInfo::exists(box.root.file(QStringLiteral("ZELMAR"))));
    QCOMPARE(box.log.all().count(QStringLiteral("Répertoire supprimé : ") + data), 1);
}

void TestHalvekRestart::removePathKeepsLinkTargets()
{
    Box box(QStringLiteral("ubuntu"));
    Halvek window;
    QTemporaryDir outside;
    QVERIFY(makeFile(outside.filePath(QStringLiteral("kept/content.txt")), "keep"));
    QVERIFY(makeFile(outside.filePath(QStringLiteral("kept.txt")), "keep"));

    // Links inside the folder: the links go, their targets stay.
    const QString data = box.root.file(QStringLiteral("ZELMAR/DATA"));
    QVERIFY(makeFile(data + QStringLiteral("/sub/file.txt")));
    QVERIFY(QFile::link(outside.filePath(QStringLiteral("kept")), data + QStringLiteral("/folderlink")));
    QVERIFY(QFile::link(outside.filePath(QStringLiteral("kept.txt")), data + QStringLiteral("/sub/filelink")));
    QVERIFY(QFile::link(outside.filePath(QStringLiteral("missing")), data + QStringLiteral("/broken")));
    window.removePath(data);
    QVERIFY(!QFileInfo::exists(data));
    QVERIFY(!QFileInfo(data + QStringLiteral("/broken")).isSymLink());
    QCOMPARE(readFile(outside.filePath(QStringLiteral("kept/content.txt"))), QByteArray("keep"));
    QCOMPARE(readFile(outside.filePath(QStringLiteral("kept.txt"))), QByteArray("keep"));

    // The folder itself a link.
    QVERIFY(QFile::link(outside.filePath(QStringLiteral("kept")), data));
    window.removePath(data);
    QVERIFY(!QFileInfo(data).isSymLink());
    QCOMPARE(readFile(outside.filePath(QStringLiteral("kept/content.txt"))), QByteArray("keep"));

    // Missing: only a log line.
    window.removePath(data);
    QCOMPARE(box.log.count(QStringLiteral("Le répertoire n'existe pas : ") + data), 1);

    // A hidden file keeps the folder, the visible entries go.
    QVERIFY(makeFile(data + QStringLiteral("/.hidden")));
    QVERIFY(makeFile(data + QStringLiteral("/visible")));
    window.removePath(data);
    QVERIFY(QFileInfo::exists(data + QStringLiteral("/.hidden")));
    QVERIFY(!QFileInfo::exists(data + QStringLiteral("/visible")));
    QCOMPARE(box.log.count(QStringLiteral("Impossible de supprimer le répertoire : ") + data), 1);
}

QTEST_MAIN(TestHalvekRestart)
#include "tst_halvekrestart.moc"
