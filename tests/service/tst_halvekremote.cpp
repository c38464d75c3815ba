#include "controller.h"
#include "datapath.h"
#include "procedurebox.h"

using namespace Procedures;

namespace {

const QString kEula = QStringLiteral("[int32] EulaAccepted = 1");

// The remote-access tool: "passwd" answers as the file "passwd" says, "info"
// as the file "info" says (an ID line, none, a line without end, a hang, 1 MiB).
struct Tool
{
    // Must run after the Box exists and before the set-up starts, since it changes the box's PATH,
    // its sudo rules and its system root. The default answers are an accepted password and a
    // normal ID line.
    explicit Tool(Box &box)
    {
        // The script reads its two answer files at each call, so set() changes its behaviour
        // without rewriting it. "hang" uses exec so that the sleep takes over the shell's own
        // process and ending that process leaves no sleeping child behind.
        const QString script = QStringLiteral(R"SH(#!/bin/sh
dir='%1'
case "$1" in
passwd) if [ "$(cat "$dir/passwd")" = ok ]; then echo ok; else echo "rejected"; fi ;;
info) case "$(cat "$dir/info")" in
  line) printf 'TeamViewer 15.1\n TeamViewer ID:      123 456 789\n' ;;
  crlf) printf 'TeamViewer ID:   987654321\r\n' ;;
  none) echo "daemon not running" ;;
  noeol) printf 'TeamViewer ID:      123456789' ;;
  hang) exec sleep 1000 ;;
  huge) head -c 1048576 /dev/zero | tr '\0' 'x' ; printf '\nTeamViewer ID:  555666777\n' ;;
  esac ;;
esac
)SH")
                                   .arg(folder.path());
        QVERIFY(writeFile(folder.path() + QStringLiteral("/teamviewer"), script.toUtf8()));
        QFile::setPermissions(folder.path() + QStringLiteral("/teamviewer"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The folder goes in front of the inherited PATH, so this script is found before a tool
        // installed on the test machine, while sh, cat and the like still resolve.
        box.env.set("PATH", folder.path() + QLatin1Char(':') + qEnvironmentVariable("PATH"));
        box.standIns.allowSudo({QStringLiteral("teamviewer")});
        set("ok", "line");
        QDir().mkpath(box.sysroot.path() + QStringLiteral("/etc/teamviewer"));
        conf = box.sysroot.path() + QStringLiteral("/etc/teamviewer/global.conf");
        // The line has no line feed at its end on purpose: setup() expects the licence on a line
        // of its own, so the set-up has to end this one first.
        QVERIFY(writeFile(conf, "[int32] Other = 2"));
    }
    void set(const QByteArray &passwd, const QByteArray &info)
    {
        writeFile(folder.path() + QStringLiteral("/passwd"), passwd);
        writeFile(folder.path() + QStringLiteral("/info"), info);
    }
    QTemporaryDir folder;
    QString conf;
};

// The sudo calls, without the refused ones, "<sysroot>" for the system root.
QList<QStringList> sudoCalls(Box &box)
{
    // The system root is a temporary folder with a new path in each run. Replacing it with a fixed
    // word lets the tests compare whole calls with literal lists.
    QList<QStringList> calls = box.standIns.calls(QStringLiteral("sudo"));
    for (QStringList &call : calls)
        call.replaceInStrings(box.sysroot.path(), QStringLiteral("<sysroot>"));
    return calls;
}

Halvek &remoteBox(Box &box)
{
    // The set-up pings this host before it goes on, so it has to be one that answers without a
    // network. A test that wants another server sets it after this call.
    GlobalSettings::NOMDEDOMAINE = QStringLiteral("http://127.0.0.1:9/");
    Halvek &halvek = box.halvek();
    halvek.setRemoteAccessTiming(5, 3000);
    return halvek;
}

// Due at state 90: the machine checks the MAC file and starts the set-up.
void startSetup(Halvek &halvek)
{
    halvek.setGuideState(Halvek::kStateLinkStart);
    halvek.GuideUpdate();
}

} // namespace

class TestHalvekRemote : public QObject
{
    Q_OBJECT

private slots:
    void setup_data();
    void setup();
    void setupStops_data();
    void setupStops();
    void macFile_data();
    void macFile();
    void startWaitsForSetup();
};

void TestHalvekRemote::setup_data()
{
    QTest::addColumn<QString>("brand");
    QTest::addColumn<QByteArray>("passwd");
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QString>("id"); // stored, empty: no file

    // The tool prints the ID in groups, "123 456 789"; it is stored without the spaces.
    QTest::newRow("good") << "ORVEL" << QByteArray("ok") << QByteArray("line") << "123456789";
    QTest::newRow("brand VERDAMO") << "VERDAMO" << QByteArray("ok") << QByteArray("line") << "123456789";
    // A refused password does not end the set-up: the ID is still asked for and stored.
    QTest::newRow("password rejected") << "ORVEL" << QByteArray("no") << QByteArray("line") << "123456789";
    QTest::newRow("CR before the line end") << "ORVEL" << QByteArray("ok") << QByteArray("crlf") << "987654321";
    QTest::newRow("no ID") << "ORVEL" << QByteArray("ok") << QByteArray("none") << "";
    // The ID is there but its line is not finished, so it could be a part of a longer number and
    // is not taken.
    QTest::newRow("no line end") << "ORVEL" << QByteArray("ok") << QByteArray("noeol") << "";
    QTest::newRow("tool never ends") << "ORVEL" << QByteArray("ok") << QByteArray("hang") << "";
    // An ID line does follow the 1 MiB of filler, yet nothing may be stored from it.
    QTest::newRow("1 MiB output") << "ORVEL" << QByteArray("ok") << QByteArray("huge") << "";
}

// The set-up's commands reach the tool in order, the licence line is written
// once, the ID is stored and its upload asked for.
void TestHalvekRemote::setup()
{
    QFETCH(QString, brand);
    QFETCH(QByteArray, passwd);
    QFETCH(QByteArray, info);
    QFETCH(QString, id);
    Box box;
    GlobalSettings::MARQUE = brand;
    Tool tool(box);
    tool.set(passwd, info);
    Halvek &halvek = remoteBox(box);
    // Removing the address file makes the set-up due again, so the second run meets a
    // configuration that already has the licence line and must not add another.
    for (int run = 0; run < 2; ++run) {
        startSetup(halvek);
        QVERIFY(halvek.remoteAccessRunning());
        QVERIFY(waitFor([&] { return !halvek.remoteAccessRunning(); }, 30000));
        QFile::remove(dataPath(QStringLiteral("MACADRESSE.txt")));
    }

    const QString password = brand == QLatin1String("VERDAMO") ? "kelmarT42q" : "OvesK73m";
    // The same eight calls are expected for each row, also when the tool refuses, hangs or gives
    // no ID: a failing step does not cut the sequence short. Two runs give sixteen calls.
    const QList<QStringList> once = {
        {"sudo", "systemctl", "stop", "teamviewerd.service"},
        {"sudo", "rm", "<sysroot>/etc/teamviewer/global.conf"},
        {"sudo", "systemctl", "start", "teamviewerd.service"},
        {"sudo", "systemctl", "stop", "teamviewerd.service"},
        {"sudo", "teamviewer", "passwd", password},
        {"sudo", "systemctl", "start", "teamviewerd.service"},
        {"sudo", "teamviewer", "info"},
        {"sudo", "systemctl", "stop", "teamviewerd.service"},
    };
    QCOMPARE(sudoCalls(box), once + once);
    QCOMPARE(QString::fromUtf8(readFile(tool.conf)).count(kEula), 1);
    // The first line survives although both runs call rm on this file, so the recorded rm does not
    // take effect in the box.
    QCOMPARE(readFile(tool.conf), "[int32] Other = 2\n" + kEula.toUtf8() + "\n");
    const QString idFile = dataPath(QStringLiteral("DATA/IDTEAMVIEWER.tarvo"));
    QCOMPARE(QString::fromUtf8(readFile(idFile)), id);
    // Reading a file that does not exist also gives an empty text, so this tells "no file" from
    // "empty file".
    QCOMPARE(QFileInfo::exists(idFile), !id.isEmpty());
    // The password never reaches the log.
    QCOMPARE(MessageLog::count(password), 0);

    // The upload request goes to the command-file cycle, which sends the file.
    QTemporaryDir served;
    PythonServer server(QStringLiteral("update_server.py"), {served.path()});
    if (id.isEmpty())
        return;
    QVERIFY(server.port());
    halvek.setGuideState(Halvek::kStateHub);
    GlobalSettings::NOMDEDOMAINE = QStringLiteral("http://127.0.0.1:%1/").arg(server.port());
    emit halvek.controller()->signalInfo(GlobalSettings::NOMDEDOMAINE + "kelvo/", "PRAVIX/DOWNLOAD/", "ORVEL", "Dumaro",
                                         "ACME", "1500");
    // The slot is called again at each poll, because the upload takes more than one pass of the
    // cycle to show up at the server.
    QVERIFY(waitFor([&] {
        halvek.slotGetHttpCommandRemote();
        return reportNames(server).contains(QStringLiteral("IDTEAMVIEWER.tarvo"));
    }, 10000, 50));
    QCOMPARE(server.records().last().value("parts").toArray().first().toObject().value("md5").toString(),
             md5sumOf(idFile));
}

void TestHalvekRemote::setupStops_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("pings"); // -1: at least two
    QTest::addColumn<bool>("running");
    QTest::newRow("no tool folder") << "nofolder" << 0 << false;
    QTest::newRow("no account") << "noaccount" << 0 << true;
    QTest::newRow("server does not answer a ping") << "noping" << -1 << true;
    // The set-up gives up here after four pings, whereas without an account or a ping answer it
    // stays running and keeps trying.
    QTest::newRow("licence cannot be written") << "eula" << 4 << false;
}

// Without the tool, an account, the server or a writable licence the set-up
// goes no further than its first steps.
void TestHalvekRemote::setupStops()
{
    QFETCH(QString, fault);
    QFETCH(int, pings);
    QFETCH(bool, running);
    Box box;
    Tool tool(box);
    if (fault == QLatin1String("nofolder"))
        QDir(box.sysroot.path() + QStringLiteral("/etc/teamviewer")).removeRecursively();
    if (fault == QLatin1String("noaccount"))
        writeParamsCrypt(QStringList{QStringLiteral("NUMEROSERIE")}, QStringList{QStringLiteral("1500")},
                         QStringLiteral("DATA/BOX.tarvo"));
    if (fault == QLatin1String("eula")) {
        QFile::remove(tool.conf);
        QDir().mkpath(tool.conf); // a folder: nothing can be read or appended
    }
    Halvek &halvek = remoteBox(box);
    // Comes after remoteBox(), which would overwrite the name. Names under ".invalid" are reserved
    // and never resolve.
    if (fault == QLatin1String("noping"))
        GlobalSettings::NOMDEDOMAINE = QStringLiteral("http://no-such-host.invalid/");
    startSetup(halvek);
    // The result is ignored on purpose: rows that keep running use up the whole wait, and the
    // checks below judge both kinds.
    waitFor([&] { return !halvek.remoteAccessRunning(); }, 4000);
    const int pinged = int(MessageLog::all().filter(QStringLiteral("InitTeamViewer-->ping -c 1")).size());
    QCOMPARE(halvek.remoteAccessRunning(), running);
    if (pings >= 0)
        QCOMPARE(pinged, pings);
    else
        QVERIFY(pinged >= 2);
    if (running) // it keeps trying, and runs nothing else
        QVERIFY(halvek.remoteAccessStep() <= 1);
    if (fault != QLatin1String("eula"))
        QVERIFY(sudoCalls(box).isEmpty());
    QVERIFY(!QFileInfo::exists(dataPath(QStringLiteral("DATA/IDTEAMVIEWER.tarvo"))));
}

void TestHalvekRemote::macFile_data()
{
    QTest::addColumn<QString>("stored"); // "@" the box's address; null: no file
    QTest::addColumn<bool>("idFile");
    QTest::addColumn<bool>("due");
    QTest::addColumn<QString>("after");
    QTest::newRow("first start") << QString() << true << true << "@";
    QTest::newRow("same address, ID stored") << "@" << true << false << "@";
    QTest::newRow("same address, no ID") << "@" << false << true << "@";
    QTest::newRow("other address") << "11:22:33:44:55:66" << true << true << "@";
    // The stored text is compared as it stands, so a line feed alone makes it another address; the
    // file is then rewritten without it.
    QTest::newRow("trailing line feed") << "@\n" << true << true << "@";
}

void TestHalvekRemote::macFile()
{
    QFETCH(QString, stored);
    QFETCH(bool, idFile);
    QFETCH(bool, due);
    QFETCH(QString, after);
    Box box;
    Tool tool(box);
    Halvek &halvek = remoteBox(box);
    // The address is known only after this step, and the rows need it to fill in their "@".
    halvek.setGuideState(2);
    halvek.GuideUpdate(); // the box's address
    const QString mac = halvek.macAddress();
    const QString file = dataPath(QStringLiteral("MACADRESSE.txt"));
    // Null means no file at all, which differs from an empty one, hence isNull() and not
    // isEmpty().
    if (!stored.isNull())
        QVERIFY(writeFile(file, QString(stored).replace(QLatin1Char('@'), mac).toUtf8()));
    if (idFile)
        QVERIFY(writeFile(dataPath(QStringLiteral("DATA/IDTEAMVIEWER.tarvo")), "1"));
    startSetup(halvek);
    // No wait is needed: one step decides whether the set-up is due and also brings the address
    // file up to date, before the set-up has ended.
    QCOMPARE(halvek.remoteAccessRunning(), due);
    QCOMPARE(QString::fromUtf8(readFile(file)), QString(after).replace(QLatin1Char('@'), mac));
}

// STARTTEAMVIEWER during the set-up waits for its end, then starts the tool
// and leaves it running; the two never step together.
void TestHalvekRemote::startWaitsForSetup()
{
    Box box;
    Tool tool(box);
    Halvek &halvek = remoteBox(box);
    startSetup(halvek);
    // Waiting for step 3 makes sure that the set-up is well under way and not still at its first
    // steps when the command arrives.
    QVERIFY(waitFor([&] { return halvek.remoteAccessStep() >= 3; }, 10000));
    halvek.dispatchMailboxCommand(QStringLiteral("STARTTEAMVIEWER"));
    QVERIFY(waitFor([&] { return !halvek.remoteAccessRunning(); }, 30000));
    const QList<QStringList> calls = sudoCalls(box);
    QCOMPARE(calls.size(), 8 + 2);
    // The set-up's eight calls end with a stop. The two after them have none, which is how the
    // daemon stays up.
    QCOMPARE(calls.mid(8), (QList<QStringList>{{"sudo", "systemctl", "start", "teamviewerd.service"},
                                               {"sudo", "teamviewer", "info"}}));
    QCOMPARE(halvek.remoteAccessId(), QStringLiteral("123456789"));
}

// The class is declared in a source file, so its generated moc code has to be included below it.
QTEST_MAIN(TestHalvekRemote)
#include "tst_halvekremote.moc"
