#include "commandrunner.h"
#include "globalsettings.h"
#include "halvek.h"
#include "mailbox.h"
#include "messagelog.h"
#include "standins.h"
#include "testsupport.h"

#include <QApplication>
#include <QDate>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QtTest>

using namespace TestSupport;

namespace {

// The name is relative to the data root. The Mailbox functions take it as it stands, while direct
// file access has to go through box.root.file().
const QString kMailbox = QStringLiteral("DATA/HALVEK.txt");
const QString kKey = QStringLiteral("#200#");

// A box of the test's own: data root, system root and stand-ins first on PATH.
struct Box
{
    // The platform goes into systemBoard, which decides which commands may run, and must be set
    // before a window is built. Below, env takes its value from sysroot, so sysroot has to stay
    // declared first.
    explicit Box(const QString &platform)
        : env({{"KELVO_SYSROOT", sysroot.path()}})
    {
        GlobalSettings::reset();
        GlobalSettings::systemBoard = platform;
        GlobalSettings::NOMDEDOMAINE = QStringLiteral("https://manager.orvel.invalid/");
        StandIns::installAt(root.file(QStringLiteral("DATA/OpenVpnOrvel")));
    }
    ~Box() { GlobalSettings::reset(); }

    // The calls the stand-ins saw, refusals of the sudo stand-in left out.
    QList<QStringList> calls() const
    {
        QList<QStringList> seen = standIns.calls();
        // value(0) gives an empty string for an empty call, so the test of the first entry needs
        // no check of the size.
        seen.removeIf([](const QStringList &call) { return call.value(0) == QLatin1String("sudo-refused"); });
        return seen;
    }

    // The texts of the event log, without their time stamps.
    QStringList events() const
    {
        QStringList texts;
        const QList<QByteArray> lines = readFile(root.file(QStringLiteral("DATA/LOG/Events.tarvo"))).split('\n');
        for (QByteArray line : lines) {
            if (line.endsWith('\r'))
                line.chop(1);
            // The text starts 6 characters on, the length of " [ui] ". The line "2026-01-01 |
            // 00:00:00 [ui] earlier" gives "earlier". Lines without the marker are left out, among
            // them the empty piece behind the last line feed.
            const qsizetype at = line.indexOf(" [ui] ");
            if (at >= 0)
                texts << QString::fromUtf8(line.mid(at + 6));
        }
        return texts;
    }

    QTemporaryDir sysroot;
    DataRoot root{QStringLiteral("ubuntu")};
    EnvScope env;
    StandIns standIns;
    QuietMessages quiet;
};

// A window whose machine is stepped by the test, not by its timer.
struct Machine
{
    // The timer is stopped before the state is set, so no step can come between the two and the
    // steps counted by a test are all there are. Tests that want the real pace call
    // startMaintenance() afterwards.
    explicit Machine(int state)
    {
        window.maintenanceTimer()->stop();
        window.setGuideState(state);
    }
    // One hub read: the hub reads on every third step.
    void readOnce()
    {
        for (int i = 0; i < 3; ++i)
            window.GuideUpdate();
    }
    // Both parts are needed: the command being run is not counted in waiting(), and a queue may
    // still hold lines when the runner is between two of them.
    bool runnerIdle() const { return !window.commandRunner()->isBusy() && window.commandRunner()->waiting() == 0; }

    Halvek window;
};

// The timer is found by its interval of 600000 ms, ten minutes. A test that shortens the interval
// has to ask vpnStopTimer() instead, as this would then give false.
bool vpnTimerActive(const Halvek &window)
{
    for (QTimer *timer : window.findChildren<QTimer *>())
        if (timer->interval() == 600000 && timer->isActive())
            return true;
    return false;
}

// Second process: appends "marker <i>" command lines to the service mailbox,
// as the main program hands over its command lines.
int appendLines(int count)
{
    // The pauses differ so that the appends fall at changing moments of the reader's steps. 7919
    // leaves 4 when divided by 5, so i = 1, 2, 3, 4, 5 waits 4.5, 3.5, 2.5, 1.5 and 0.5 ms, and
    // then the row repeats. The first append that fails ends the process with exit code 1.
    for (int i = 1; i <= count; ++i) {
        if (!Mailbox::appendCommandLine(kMailbox, QStringLiteral("marker %1").arg(i)))
            return 1;
        QThread::usleep(500 + (i * 7919 % 5) * 1000);
    }
    return 0;
}

} // namespace

// Each slot that touches the mailbox builds its Box before its Machine. The window is thus created
// with platform and data root in place, and is destroyed before they are taken down.
class TestHalvekMailbox : public QObject
{
    Q_OBJECT

private slots:
    void words_data();
    void words();
    void packageLink_data();
    void packageLink();
    void majEmptiesLinkWithLinkDown();
    void states_data();
    void states();
    void startUpCommands_data();
    void startUpCommands();
    void appendedLinesRunOnce();
    void linesBehindWord_data();
    void linesBehindWord();
    void urgentLinesPassALongCommand_data();
    void urgentLinesPassALongCommand();
    void wordWrittenAfterReadStays();
    void hugeWord();
    void clockLineRunsWhole();
    void rebootBehindManyLines();
    void vpnStopFollowsItsStart();
    void linesBehindProcedureSurviveRestart();
    void linesBeyondFullQueueWait();
};

// Each row gives one mailbox text and all that may come of it: the recorded calls, the event
// texts, the state after the read and the word left behind. A word that is taken leaves "0"; the
// idle value "NULL" is not taken and stays as it is.
void TestHalvekMailbox::words_data()
{
    using Calls = QList<QStringList>;
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("word");
    QTest::addColumn<Calls>("calls"); // "@" stands for the data root
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("after"); // "#200#" once handled

    const QString u = QStringLiteral("ubuntu");
    const QString research = QStringLiteral("Déclenchement manuel recherche MAJ");
    QTest::newRow("idle 0") << u << "0" << Calls() << QStringList() << 91 << "0";
    QTest::newRow("idle NULL") << u << "NULL" << Calls() << QStringList() << 91 << "NULL";
    QTest::newRow("RESEARCHSYST") << u << "RESEARCHSYST" << Calls() << QStringList{research} << 310 << "0";
    QTest::newRow("RESEARCHSYST and a blank is a command line")
        << u << "RESEARCHSYST " << Calls() << QStringList{"COMMANDLINE-->RESEARCHSYST "} << 91 << "0";
    QTest::newRow("BACKUPSYST") << u << "BACKUPSYST" << Calls() << QStringList{"Déclenchement manuel BACKUPSYST"} << 70
                                << "0";
    QTest::newRow("UPDATE") << u << "UPDATE" << Calls() << QStringList{research} << 42 << "0";
    // BACKUP is looked for anywhere in the text, unlike BACKUPSYST above. Both lead to state 70,
    // but this one logs the text of the update search.
    QTest::newRow("BACKUP inside") << u << "xBACKUPx" << Calls() << QStringList{research} << 70 << "0";
    QTest::newRow("REBOOT") << u << "REBOOT" << Calls{{"sudo", "reboot"}}
                            << QStringList{"Déclenchement manuel REBOOT", "REDEMARRAGE BOITIER"} << 90 << "0";
    // Words are compared with their case. In lower case this is a plain command line, run without
    // sudo, and the machine stays at the hub instead of going to 90.
    QTest::newRow("reboot, lower case") << u << "reboot" << Calls{{"reboot"}} << QStringList{"COMMANDLINE-->reboot"}
                                        << 91 << "0";
    QTest::newRow("STARTVPN") << u << "STARTVPN" << Calls{{"OpenVpnOrvel"}}
                              << QStringList{"Déclenchement manuel STARTVPN"} << 91 << "0";
    QTest::newRow("STARTTEAMVIEWER") << u << "STARTTEAMVIEWER" << Calls()
                                     << QStringList{"Déclenchement manuel STARTTEAMVIEWER"} << 91 << "0";
    QTest::newRow("STOPTEAMVIEWER") << u << "STOPTEAMVIEWER" << Calls{{"sudo", "systemctl", "stop", "teamviewerd.service"}}
                                    << QStringList{"Déclenchement manuel STOPTEAMVIEWER"} << 91 << "0";
    QTest::newRow("STARTSCREENSHOT") << u << "STARTSCREENSHOT" << Calls() << QStringList{"Déclenchement du screenshot"}
                                     << 91 << "0";
    QTest::newRow("ACTIVEDEBUG") << u << "ACTIVEDEBUG" << Calls() << QStringList{"Déclenchement manuel ACTIVEDEBUG"}
                                 << 91 << "0";
    // Of these four rows this one alone holds a full, valid date, and words() expects it in
    // debugLogDate(). The other three are taken from the mailbox as well, but set no date and log
    // nothing.
    QTest::newRow("RECUPDEBUG day") << u << "RECUPDEBUG-26-12-01" << Calls() << QStringList() << 91 << "0";
    QTest::newRow("RECUPDEBUG alone") << u << "RECUPDEBUG-" << Calls() << QStringList() << 91 << "0";
    QTest::newRow("RECUPDEBUG path") << u << "RECUPDEBUG-../../etc/passwd" << Calls() << QStringList() << 91 << "0";
    QTest::newRow("RECUPDEBUG bad month") << u << "RECUPDEBUG-26-13-01" << Calls() << QStringList() << 91 << "0";
    QTest::newRow("fatal HDMI") << u << "ERRORMESSAGE: Fatal Error HDMI" << Calls{{"sudo", "killall", "Dumaro"}}
                                << QStringList{"Fatal Error HDMI DUMARO-->ERRORMESSAGE: Fatal Error HDMI"} << 91 << "0";
    QTest::newRow("other error message is a command line")
        << u << "ERRORMESSAGE: Network access is disabled." << Calls()
        << QStringList{"COMMANDLINE-->ERRORMESSAGE: Network access is disabled."} << 91 << "0";
    QTest::newRow("START ACCESSPOINT") << u << "START ACCESSPOINT"
                                       << Calls{{"sudo", "@/ACCESSPT/access-point/START-ACCESSPOINT.sh"}}
                                       << QStringList() << 91 << "0";
    QTest::newRow("STOP ACCESSPOINT") << u << "STOP ACCESSPOINT"
                                      << Calls{{"sudo", "@/ACCESSPT/access-point/STOP-ACCESSPOINT.sh"}} << QStringList()
                                      << 91 << "0";
    QTest::newRow("MAJ") << u << "MAJ" << Calls() << QStringList() << 91 << "0";
    // MAJ also counts inside a longer text, so "echo MAJ" is not run as a command and no
    // COMMANDLINE event is logged.
    QTest::newRow("a line holding a word is that word") << u << "echo MAJ" << Calls() << QStringList() << 91 << "0";
    QTest::newRow("forced reboot on ubuntu") << u << "sudo reboot -f" << Calls{{"sudo", "reboot", "-f"}}
                                             << QStringList{"COMMANDLINE-->sudo reboot -f"} << 91 << "0";
    // On this platform the forced reboot is replaced by a restart of the display manager. The
    // event still shows the line as it was written.
    QTest::newRow("forced reboot on a Pi 4")
        << "raspberry4" << "sudo reboot -f" << Calls{{"sudo", "systemctl", "restart", "display-manager"}}
        << QStringList{"COMMANDLINE-->sudo reboot -f"} << 91 << "0";
    QTest::newRow("nothing runs on windows") << "windows" << "sudo reboot -f" << Calls()
                                             << QStringList{"COMMANDLINE-->sudo reboot -f"} << 91 << "0";
    // One read takes every line; they run one after another.
    QTest::newRow("lines of one read") << u << "sudo a;;sudo b" << Calls{{"sudo", "a"}, {"sudo", "b"}}
                                       << QStringList{"COMMANDLINE-->sudo a", "COMMANDLINE-->sudo b"} << 91 << "0";
    QTest::newRow(";;") << u << ";;" << Calls() << QStringList() << 91 << "0";
}

void TestHalvekMailbox::words()
{
    using Calls = QList<QStringList>;
    QFETCH(QString, platform);
    QFETCH(QString, word);
    QFETCH(Calls, calls);
    QFETCH(QStringList, events);
    QFETCH(int, state);
    QFETCH(QString, after);
    Box box(platform);
    for (QStringList &call : calls)
        call.replaceInStrings(QStringLiteral("@"), box.root.path());

    Machine machine(91);
    // Written as the plain writer of the other program does, line ends and all.
    QVERIFY(writeFile(box.root.file(kMailbox),
                      "#201#=\"\"\r\n#200#=\"" + word.toUtf8() + "\"\r\nEMPREINTE="));
    // Two steps must leave the mailbox and the event log untouched; the third reads. Its tick is
    // back at 0 afterwards, so the next read is again three steps away.
    machine.window.GuideUpdate();
    machine.window.GuideUpdate();
    QCOMPARE(Mailbox::read(kMailbox), word); // nothing taken before the third step
    QVERIFY(!box.events().size());
    machine.window.GuideUpdate();

    QCOMPARE(machine.window.guideState(), state);
    QCOMPARE(machine.window.guideTick(), 0);
    QCOMPARE(Mailbox::read(kMailbox), after);
    QCOMPARE(box.events(), events);
    // An idle runner with nothing queued has run all it was given, and a
    // stand-in records its call before it answers: nothing more can come.
    QVERIFY(waitFor([&] { return machine.runnerIdle() && box.calls().size() >= calls.size(); }, 10000));
    QCOMPARE(box.calls(), calls);

    // What the words leave beside the mailbox.
    QCOMPARE(vpnTimerActive(machine.window), word == QLatin1String("STARTVPN"));
    QCOMPARE(Mailbox::read(QStringLiteral("DATA/COMMAND.txt")) == QLatin1String("STARTSCREENSHOT"),
             word == QLatin1String("STARTSCREENSHOT"));
    // The switch file must hold today's date and one line feed, for example "05/03/2026" for the
    // fifth of March.
    const QByteArray debugSwitch = readFile(box.root.file(QStringLiteral("DebugActif.txt")));
    QCOMPARE(debugSwitch == QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")).toUtf8() + '\n',
             word == QLatin1String("ACTIVEDEBUG"));
    QCOMPARE(machine.window.debugLogDate(),
             word == QLatin1String("RECUPDEBUG-26-12-01") ? QStringLiteral("26-12-01") : QString());
}

// An accepted link uses http or https, names exactly the given host in any case and without
// another port, and has a path that starts with /Download/Logiciels/ and goes on to a file name. A
// query behind the name is allowed. Each refused row breaks one of these points, or holds no link
// at all.
void TestHalvekMailbox::packageLink_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("https package") << "https://manager.orvel.invalid/Download/Logiciels/Dumaro-2.1.tar.gz" << true;
    QTest::newRow("http, host in capitals") << "http://MANAGER.orvel.invalid/Download/Logiciels/a.zip" << true;
    QTest::newRow("with a query") << "https://manager.orvel.invalid/Download/Logiciels/a.zip?v=2" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("NULL") << "NULL" << false;
    QTest::newRow("PB_OPEN") << "PB_OPEN" << false;
    QTest::newRow("folder only") << "https://manager.orvel.invalid/Download/Logiciels/" << false;
    QTest::newRow("ends in a slash") << "https://manager.orvel.invalid/Download/Logiciels/x/" << false;
    QTest::newRow("foreign host holding the text")
        << "https://evil.test/manager.orvel.invalid/Download/Logiciels/a.zip" << false;
    // All that stands before the "@" is a user name, so the host of this URL is evil.test. In the
    // next row the known name is just the beginning of a longer host. Comparing the start of the
    // text would accept both.
    QTest::newRow("host as user name") << "https://manager.orvel.invalid@evil.test/Download/Logiciels/a.zip" << false;
    QTest::newRow("host as prefix") << "https://manager.orvel.invalid.evil.test/Download/Logiciels/a.zip" << false;
    QTest::newRow("other port") << "https://manager.orvel.invalid:8443/Download/Logiciels/a.zip" << false;
    QTest::newRow("ftp") << "ftp://manager.orvel.invalid/Download/Logiciels/a.zip" << false;
    QTest::newRow("file") << "file:///Download/Logiciels/a.zip" << false;
    QTest::newRow("other folder") << "https://manager.orvel.invalid/Upload/Download/Logiciels/a.zip" << false;
    QTest::newRow("climbs out") << "https://manager.orvel.invalid/Download/Logiciels/../../etc/a" << false;
    // "%2e%2e" is ".." once decoded, so this path leaves the folder just as the plain form above
    // does.
    QTest::newRow("climbs out, encoded") << "https://manager.orvel.invalid/Download/Logiciels/%2e%2e/a" << false;
    QTest::newRow("quote and blank") << "https://manager.orvel.invalid/Download/Logiciels/a\" b" << false;
}

void TestHalvekMailbox::packageLink()
{
    QFETCH(QString, link);
    QFETCH(bool, accepted);
    // The function is static and gets the domain as an argument, so this test needs neither Box
    // nor window.
    QCOMPARE(Halvek::isPackageLink(link, QStringLiteral("https://manager.orvel.invalid/")), accepted);
}

void TestHalvekMailbox::majEmptiesLinkWithLinkDown()
{
    Box box(QStringLiteral("ubuntu"));
    Machine machine(91);
    // This link has a form that isPackageLink accepts, so it is turned down for the link being
    // down and not for its text. startLink is never called here.
    QVERIFY(Mailbox::write(kMailbox, QStringLiteral("#201#"),
                           QStringLiteral("https://manager.orvel.invalid/Download/Logiciels/a.zip")));
    QVERIFY(Mailbox::write(kMailbox, kKey, QStringLiteral("MAJ")));
    MessageLog log;
    machine.readOnce();
    // The link is down: the link read is not taken, and "#201#" is emptied all the same.
    QCOMPARE(machine.window.packageLink(), QString());
    QCOMPARE(Mailbox::read(kMailbox, QStringLiteral("#201#")), QString());
    // The bytes of the file show that the entry is kept with an empty value in quotes, not
    // removed.
    QVERIFY(readFile(box.root.file(kMailbox)).contains("#201#=\"\"\r\n"));
    QCOMPARE(Mailbox::read(kMailbox), QStringLiteral("0"));
    QCOMPARE(MessageLog::count(QStringLiteral("Mauvais lien de mise à jour détecté")), 1);
    QCOMPARE(machine.window.guideState(), 91);
}

void TestHalvekMailbox::states_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QList<int>>("states"); // after each step
    // The start-up runs 0, 1, 2, 90 and reaches the hub with the fourth step. Steps 5, 6 and 7 are
    // the hub's three, so REBOOT is read on step 7, which gives 90, and step 8 is back at 91.
    QTest::newRow("from start") << 0 << "REBOOT" << QList<int>{1, 2, 90, 91, 91, 91, 90, 91};
    QTest::newRow("pause") << 100 << "" << QList<int>{101, 90, 91};
    QTest::newRow("UPDATE restarts at 0") << 42 << "" << QList<int>{0, 1, 2};
    // A state the machine does not know sends it back to the beginning, so it cannot get stuck on
    // such a value.
    QTest::newRow("a value never set") << 315 << "" << QList<int>{0, 1};
    QTest::newRow("research asks for its manifest") << 310 << "" << QList<int>{311, 312, 313};
    // State 70 repeats itself as long as its folder is not there, and no test step creates one.
    QTest::newRow("backup waits for its folder") << 70 << "" << QList<int>{70, 70, 70, 70};
    QTest::newRow("hub reads every third step") << 91 << "BACKUP" << QList<int>{91, 91, 70, 70};
    QTest::newRow("idle hub stays") << 91 << "0" << QList<int>{91, 91, 91, 91, 91, 91};
}

void TestHalvekMailbox::states()
{
    QFETCH(int, start);
    QFETCH(QString, word);
    QFETCH(QList<int>, states);
    // REBOOT leads through state 90, which would give a reboot command to the runner. On this
    // platform the states are passed through and no process is started.
    Box box(QStringLiteral("windows")); // no command runs
    Machine machine(start);
    if (!word.isEmpty())
        QVERIFY(Mailbox::write(kMailbox, kKey, word));
    MessageLog log;
    QList<int> seen;
    for (qsizetype i = 0; i < states.size(); ++i) {
        machine.window.GuideUpdate();
        seen << machine.window.guideState();
    }
    QCOMPARE(seen, states);
    // Each new state is logged once, on the step that runs it.
    QCOMPARE(MessageLog::count(QStringLiteral("Halvek-->Indice_guide=%1").arg(start)), 1);
}

// The order of the calls is part of what is expected. The display platform runs the first command
// but not the chmod, and windows runs neither.
void TestHalvekMailbox::startUpCommands_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QList<QStringList>>("calls");
    const QStringList sivrak{"sudo", "@/Sivrak"};
    const QStringList chmod{"sudo", "chmod", "777", "-R", "@/"};
    QTest::newRow("ubuntu") << "ubuntu" << QList<QStringList>{sivrak, chmod};
    QTest::newRow("raspberry4") << "raspberry4" << QList<QStringList>{sivrak, chmod};
    QTest::newRow("display platform") << "zadizuvuv-erur-uvur" << QList<QStringList>{sivrak};
    QTest::newRow("windows") << "windows" << QList<QStringList>();
}

void TestHalvekMailbox::startUpCommands()
{
    QFETCH(QString, platform);
    QFETCH(QList<QStringList>, calls);
    Box box(platform);
    for (QStringList &call : calls)
        call.replaceInStrings(QStringLiteral("@"), box.root.path());
    // The window's own timer steps the machine: 0, 1, 2, 90 and the hub.
    Halvek window;
    window.startMaintenance();
    // The state is still 0 right after the start, because the first step needs the timer and so
    // the event loop, which first runs in the wait below.
    QCOMPARE(window.guideState(), 0);
    QVERIFY(waitFor([&] { return window.guideState() == 91; }, 8000));
    // Once its runner is idle with nothing queued, every start-up command
    // has run and been recorded.
    QVERIFY(waitFor([&] {
        return box.calls().size() >= calls.size() && !window.commandRunner()->isBusy()
               && window.commandRunner()->waiting() == 0;
    }, 5000));
    QCOMPARE(box.calls(), calls);
    QVERIFY(!window.macAddress().isEmpty());
}

void TestHalvekMailbox::appendedLinesRunOnce()
{
    Box box(QStringLiteral("ubuntu"));
    QVERIFY(box.standIns.provide({QStringLiteral("marker")}));
    Machine machine(91);
    QVERIFY(Mailbox::write(kMailbox, kKey, QStringLiteral("0")));

    // Two processes change the same file here, one appending while the other takes. A line lost
    // between them would leave a gap in the numbers, and one read twice would show up double.
    constexpr int kLines = 150;
    QProcess appender;
    appender.setProcessChannelMode(QProcess::ForwardedChannels);
    // The child inherits environment and working directory, so the relative mailbox name leads it
    // to the same file. Its output is forwarded to that of the test, where a failure can be read.
    appender.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--append"), QString::number(kLines)});
    QVERIFY(appender.waitForStarted());
    // The hub as fast as the test can step it: reads fall anywhere between appends.
    QVERIFY(waitFor([&] {
        // The steps are made inside the condition, so the machine runs on for as long as the
        // appender does.
        machine.window.GuideUpdate();
        return appender.state() == QProcess::NotRunning;
    }, 60000, 1));
    QCOMPARE(appender.exitCode(), 0);
    // One line per read: what is left is read in as many reads.
    for (int i = 0; i <= kLines && Mailbox::read(kMailbox) != QLatin1String("0"); ++i)
        machine.readOnce();
    QCOMPARE(Mailbox::read(kMailbox), QStringLiteral("0"));
    QVERIFY(waitFor([&] { return machine.runnerIdle() && box.standIns.calls("marker").size() >= kLines; }, 60000));

    QList<QStringList> expected;
    for (int i = 1; i <= kLines; ++i)
        expected << QStringList{QStringLiteral("marker"), QString::number(i)};
    QCOMPARE(box.standIns.calls(QStringLiteral("marker")), expected);
}

// The main program appends its lines behind a word the service has not read
// yet; every line runs once, in order, the word included. A ";" in quotes
// stays in its line, a line break never splits or adds one.
void TestHalvekMailbox::linesBehindWord_data()
{
    QTest::addColumn<QString>("word");       // waiting in the mailbox
    QTest::addColumn<QStringList>("lines");  // appended behind it
    QTest::addColumn<QStringList>("calls");  // "marker" calls, arguments joined by "|"

    QTest::newRow("screenshot then lines") << "STARTSCREENSHOT" << QStringList{"marker 1", "marker 2"}
                                           << QStringList{"1", "2"};
    QTest::newRow("line with CR LF") << "STARTSCREENSHOT" << QStringList{"marker 1\r\n", "marker\r\n 2"}
                                     << QStringList{"1", "2"};
    // The first line stays whole because its ";" is in quotes, and marker gets the arguments "a;b"
    // and "c". In the second the quoted text goes to bash as one argument, and bash itself splits
    // it into two marker calls.
    QTest::newRow("quoted semicolon") << "STARTSCREENSHOT"
                                      << QStringList{"marker \"a;b\" c", "bash -c \"marker x; marker y\""}
                                      << QStringList{"a;b|c", "x", "y"};
    // The open quote ends with its own line. If it reached further, the ";" that joins the next
    // line would count as quoted and "marker c" would never run on its own.
    QTest::newRow("quote left open") << "STARTSCREENSHOT" << QStringList{"marker \"a;b", "marker c"}
                                     << QStringList{"a;b", "c"};
    // Three quotes in a row stand for one literal quote and leave quoting off, so the ";" behind
    // the q does split. The first piece passes "q with its quote to marker, and the single quote
    // left over runs nothing.
    QTest::newRow("tripled quote") << "STARTSCREENSHOT" << QStringList{"marker \"\"\"q;\"", "marker z"}
                                   << QStringList{"\"q", "z"};
    QTest::newRow("command line then word") << "marker 0" << QStringList{"STARTSCREENSHOT", "marker 3"}
                                            << QStringList{"0", "3"};
}

void TestHalvekMailbox::linesBehindWord()
{
    QFETCH(QString, word);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, calls);

    Box box(QStringLiteral("ubuntu"));
    QVERIFY(box.standIns.provide({QStringLiteral("marker")}));
    Machine machine(91);
    QVERIFY(Mailbox::write(kMailbox, kKey, word));
    // Written by a second process, as the main program does.
    QProcess appender;
    appender.setProcessChannelMode(QProcess::ForwardedChannels);
    appender.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--lines")} + lines);
    // The machine is not stepped while the child runs, so the word is still unread when all lines
    // stand behind it.
    QVERIFY(appender.waitForFinished(10000));
    QCOMPARE(appender.exitCode(), 0);

    // The loop stops at "0" or after three reads for each line and three more, so a mailbox that
    // is never emptied fails the test instead of hanging it.
    for (int i = 0; i < 3 * lines.size() + 3 && Mailbox::read(kMailbox) != QLatin1String("0"); ++i)
        machine.readOnce();
    QCOMPARE(Mailbox::read(kMailbox), QStringLiteral("0"));
    QVERIFY(waitFor([&] { return machine.runnerIdle() && box.standIns.calls("marker").size() >= calls.size(); }, 10000));
    QStringList seen;
    for (const QStringList &call : box.standIns.calls(QStringLiteral("marker")))
        seen << call.mid(1).join(QLatin1Char('|'));
    QCOMPARE(seen, calls);
    // Each row has the screenshot word in front or between its lines, and handling it means
    // passing it on to the command mailbox.
    QCOMPARE(Mailbox::read(Mailbox::kCommandMailbox), QStringLiteral("STARTSCREENSHOT"));
}

// Reboots and kills never wait behind a command that holds the runner, and
// the long command keeps running.
void TestHalvekMailbox::urgentLinesPassALongCommand_data()
{
    QTest::addColumn<QString>("word"); // "" the VPN stop of its timer
    QTest::addColumn<QStringList>("call");

    QTest::newRow("REBOOT") << "REBOOT" << QStringList{"sudo", "reboot"};
    QTest::newRow("fatal display error") << "ERRORMESSAGE: Fatal Error HDMI" << QStringList{"sudo", "killall", "Dumaro"};
    QTest::newRow("forced reboot line") << "sudo reboot -f" << QStringList{"sudo", "reboot", "-f"};
    QTest::newRow("reboot line") << "reboot" << QStringList{"reboot"};
    QTest::newRow("VPN stop") << "" << QStringList{"sudo", "killall", "openvpn"};
}

void TestHalvekMailbox::urgentLinesPassALongCommand()
{
    QFETCH(QString, word);
    QFETCH(QStringList, call);

    Box box(QStringLiteral("ubuntu"));
    QVERIFY(box.standIns.provide({QStringLiteral("stall")}));
    QVERIFY(box.standIns.answer(QStringLiteral("stall"), QByteArray(), 0, 120000));
    Machine machine(91);
    machine.window.SendSystemCommand(QStringLiteral("stall"));
    // The long command must really have begun, or the urgent one might find the runner still free.
    QVERIFY(waitFor([&] { return box.standIns.calls(QStringLiteral("stall")).size() == 1; }, 10000));
    if (word.isEmpty()) {
        // An interval of 1 ms makes the timer fire almost at once, in place of the ten minutes it
        // normally counts.
        machine.window.vpnStopTimer()->setInterval(1);
        machine.window.vpnStopTimer()->start();
    } else {
        QVERIFY(Mailbox::write(kMailbox, kKey, word));
        machine.readOnce();
    }
    QVERIFY2(waitFor([&] { return box.calls().contains(call); }, 10000), qPrintable(call.join(' ')));
    // The runner is still busy with the long command: the urgent one went past it and did not end
    // it.
    QVERIFY(machine.window.commandRunner()->isBusy());
}

void TestHalvekMailbox::wordWrittenAfterReadStays()
{
    Box box(QStringLiteral("ubuntu"));
    // The script takes 300 ms, so it can still be running when the reboot is read.
    QVERIFY(box.standIns.answer(QStringLiteral("OpenVpnOrvel"), QByteArray(), 0, 300));
    Machine machine(91);
    QVERIFY(Mailbox::write(kMailbox, kKey, QStringLiteral("STARTVPN")));
    machine.readOnce();
    // The main program writes while the word read is still being handled.
    QVERIFY(Mailbox::append(kMailbox, kKey, QStringLiteral("REBOOT")));
    // The read left "0", and the append replaces it: the mailbox holds "REBOOT", not "0;REBOOT".
    // Had the first word been cleared only after its handling, this one would be wiped out with
    // it.
    QCOMPARE(Mailbox::read(kMailbox), QStringLiteral("REBOOT"));
    machine.readOnce();
    QCOMPARE(machine.window.guideState(), 90);
    QVERIFY(waitFor([&] { return machine.runnerIdle() && box.calls().size() >= 2; }, 10000));
    // The reboot does not wait for the script: both ran, in either order.
    QList<QStringList> calls = box.calls();
    // Sorting gives both calls a fixed order, as either may have been recorded first.
    std::sort(calls.begin(), calls.end());
    QCOMPARE(calls, (QList<QStringList>{{"OpenVpnOrvel"}, {"sudo", "reboot"}}));
}

void TestHalvekMailbox::hugeWord()
{
    Box box(QStringLiteral("ubuntu"));
    Machine machine(91);
    const QString word = QStringLiteral("x").repeated(100 * 1024);
    QVERIFY(Mailbox::write(kMailbox, kKey, word));
    // The log gets a line before the read, so that the test can tell whether logging the long word
    // cuts away older entries.
    QVERIFY(writeFile(box.root.file(QStringLiteral("DATA/LOG/Events.tarvo")), "2026-01-01 | 00:00:00 [ui] earlier\r\n"));
    machine.readOnce();
    QCOMPARE(Mailbox::read(kMailbox), QStringLiteral("0"));
    // The event log keeps its earlier lines and a bounded head of the word.
    const QStringList events = box.events();
    QCOMPARE(events.size(), 2);
    QCOMPARE(events.at(0), QStringLiteral("earlier"));
    QVERIFY(events.at(1).startsWith(QStringLiteral("COMMANDLINE-->xxxx")));
    QVERIFY(events.at(1).size() < 4096);
    QVERIFY(waitFor([&] { return machine.runnerIdle(); }, 10000));
    QVERIFY(box.calls().isEmpty());
}

// The main program's clock line: its two parts run back to back from one
// read, so the clock never shows the new date at midnight for a read's wait.
void TestHalvekMailbox::clockLineRunsWhole()
{
    Box box(QStringLiteral("ubuntu"));
    Machine machine(91);
    // The window's own timer drives this test, since the time between the two parts has to be that
    // of real use.
    machine.window.startMaintenance();
    QVERIFY(Mailbox::appendCommandLine(kMailbox, QStringLiteral("sudo date -s 2026-03-02;sudo date -s 10:11:12")));
    QVERIFY(waitFor([&] { return box.standIns.calls(QStringLiteral("sudo")).size() >= 2; }, 15000));
    QCOMPARE(box.standIns.calls(QStringLiteral("sudo")),
             (QList<QStringList>{{"sudo", "date", "-s", "2026-03-02"}, {"sudo", "date", "-s", "10:11:12"}}));
    const QList<double> times = box.standIns.callTimes(QStringLiteral("sudo"));
    std::fprintf(stderr, "clock line: second part %.0f ms after the first\n", times.at(1) - times.at(0));
    // If each part needed a read of its own, three timer steps would lie between them.
    QVERIFY(times.at(1) - times.at(0) < 1000);
    QCOMPARE(Mailbox::read(kMailbox), QStringLiteral("0"));
}

// A reboot appended behind many lines is not held by them: one read takes
// the whole text, the reboot runs at once and the lines all run, in order.
void TestHalvekMailbox::rebootBehindManyLines()
{
    Box box(QStringLiteral("ubuntu"));
    QVERIFY(box.standIns.provide({QStringLiteral("marker")}));
    Machine machine(91);
    machine.window.startMaintenance();
    constexpr int kLines = 30;
    for (int i = 1; i <= kLines; ++i)
        QVERIFY(Mailbox::appendCommandLine(kMailbox, QStringLiteral("marker %1").arg(i)));
    const double written = double(QDateTime::currentMSecsSinceEpoch());
    QVERIFY(Mailbox::appendCommandLine(kMailbox, QStringLiteral("REBOOT")));
    const QStringList reboot{QStringLiteral("sudo"), QStringLiteral("reboot")};
    QVERIFY(waitFor([&] { return box.standIns.calls(QStringLiteral("sudo")).contains(reboot); }, 15000));
    // Calls and call times are listed in the same order, so the index of the reboot among the
    // calls also finds its time.
    const double rebooted = box.standIns.callTimes(QStringLiteral("sudo")).value(
        box.standIns.calls(QStringLiteral("sudo")).indexOf(reboot));
    std::fprintf(stderr, "reboot behind %d lines: run %.0f ms after its line\n", kLines, rebooted - written);
    QVERIFY(rebooted - written < 5000);
    QVERIFY(waitFor([&] { return box.standIns.calls(QStringLiteral("marker")).size() >= kLines; }, 30000));
    QList<QStringList> expected;
    for (int i = 1; i <= kLines; ++i)
        expected << QStringList{QStringLiteral("marker"), QString::number(i)};
    QCOMPARE(box.standIns.calls(QStringLiteral("marker")), expected);
    // The reboot was taken out of its place in the line order, so it must not run a second time
    // when the lines before it are done.
    QCOMPARE(box.standIns.calls(QStringLiteral("sudo")).count(reboot), 1);
}

// STARTVPN behind two long commands: the VPN is stopped its time (shortened
// here) after its script really started, never before.
void TestHalvekMailbox::vpnStopFollowsItsStart()
{
    Box box(QStringLiteral("ubuntu"));
    QVERIFY(box.standIns.provide({QStringLiteral("stall"), QStringLiteral("killall")}));
    box.standIns.allowSudo({QStringLiteral("killall")});
    // Two commands of 1500 ms hold the script back for about 3 s. A stop timer of 1 s counted from
    // the read would fire about 2 s before the script starts, so the difference below would be
    // negative.
    QVERIFY(box.standIns.answer(QStringLiteral("stall"), QByteArray(), 0, 1500));
    Machine machine(91);
    constexpr int kVpnMs = 1000;
    machine.window.vpnStopTimer()->setInterval(kVpnMs);
    machine.window.SendSystemCommand(QStringLiteral("stall"));
    machine.window.SendSystemCommand(QStringLiteral("stall"));
    QVERIFY(Mailbox::write(kMailbox, kKey, QStringLiteral("STARTVPN")));
    machine.readOnce();

    QVERIFY(waitFor([&] { return !box.standIns.calls(QStringLiteral("killall")).isEmpty(); }, 20000));
    QCOMPARE(box.standIns.calls(QStringLiteral("killall")), (QList<QStringList>{{"killall", "openvpn"}}));
    const QList<double> started = box.standIns.callTimes(QStringLiteral("OpenVpnOrvel"));
    const QList<double> stopped = box.standIns.callTimes(QStringLiteral("killall"));
    QCOMPARE(started.size(), 1);
    std::fprintf(stderr, "VPN stopped %.0f ms after it started\n", stopped.first() - started.first());
    // The stand-in notes its start a moment after the process began.
    QVERIFY(stopped.first() - started.first() > kVpnMs - 200);
    // Both long commands ran to their turn; the script did not push either of them out of the
    // queue.
    QCOMPARE(box.standIns.calls(QStringLiteral("stall")).size(), 2);
    // No second stop can come: the stop timer is off and the runner has
    // nothing left to run.
    QVERIFY(waitFor([&] { return machine.runnerIdle(); }, 10000));
    QVERIFY(!machine.window.vpnStopTimer()->isActive());
    QCOMPARE(box.standIns.calls(QStringLiteral("killall")).size(), 1);
}

// The lines read behind a procedure's word wait in the mailbox, not only in
// memory: a service program restarted while the procedure runs still runs them.
void TestHalvekMailbox::linesBehindProcedureSurviveRestart()
{
    Box box(QStringLiteral("ubuntu"));
    QVERIFY(box.standIns.provide({QStringLiteral("marker")}));
    {
        Machine machine(91);
        // BACKUPSYST moves the machine to state 70, where the hub no longer reads. The two lines
        // behind it are therefore left in the mailbox and not handed to the runner.
        QVERIFY(Mailbox::write(kMailbox, kKey, QStringLiteral("BACKUPSYST;marker 1;marker 2")));
        machine.readOnce();
        QCOMPARE(machine.window.guideState(), 70);
        QCOMPARE(Mailbox::read(kMailbox), QStringLiteral("marker 1;marker 2"));
    }
    QVERIFY(box.standIns.calls(QStringLiteral("marker")).isEmpty());
    // The first window is gone by now, and with it all it held in memory. The second starts
    // directly at the hub, so a single read is enough to fetch both lines.
    Machine restarted(91);
    restarted.readOnce();
    QVERIFY(waitFor([&] { return box.standIns.calls(QStringLiteral("marker")).size() >= 2; }, 10000));
    QCOMPARE(box.standIns.calls(QStringLiteral("marker")), (QList<QStringList>{{"marker", "1"}, {"marker", "2"}}));
    QCOMPARE(Mailbox::read(kMailbox), QStringLiteral("0"));
}

// More lines than the runner can queue: those beyond wait in the mailbox for
// the next reads, none is dropped.
void TestHalvekMailbox::linesBeyondFullQueueWait()
{
    Box box(QStringLiteral("ubuntu"));
    QVERIFY(box.standIns.provide({QStringLiteral("marker")}));
    // The first marker holds the runner for 60 s, so the queue behind it fills and does not drain
    // while the test counts.
    QVERIFY(box.standIns.answer(QStringLiteral("marker"), QByteArray(), 0, 60000));
    MessageLog log;
    Machine machine(91);
    constexpr int kLines = CommandRunner::kMaxWaiting + 50;
    QStringList lines;
    for (int i = 1; i <= kLines; ++i)
        lines << QStringLiteral("marker %1").arg(i);
    QVERIFY(Mailbox::write(kMailbox, kKey, lines.join(QLatin1Char(';'))));
    machine.readOnce();
    QCOMPARE(MessageLog::count(QStringLiteral("queue full")), 0);
    const QStringList left = Mailbox::splitCommandLines(Mailbox::read(kMailbox));
    // The lines left, those queued and the one running must add up to all of them. With a full
    // queue that is kMaxWaiting + 1 taken and 49 left in the mailbox.
    QCOMPARE(left.size() + machine.window.commandRunner()->waiting() + 1, qsizetype(kLines));
    // The last line is still last, so what did not fit went back in its old order.
    QCOMPARE(left.constLast(), lines.constLast());
}

// This main stands in place of QTEST_MAIN because the program has two helper modes. They are
// checked first, before Qt Test sees the arguments and before a QApplication is built, and need no
// more than a QCoreApplication.
int main(int argc, char **argv)
{
    if (argc >= 2 && qstrcmp(argv[1], "--lines") == 0) {
        QCoreApplication app(argc, argv);
        // The first two arguments are the program and the switch; the rest are the lines, one for
        // each argument, so blanks, quotes and line breaks arrive unchanged.
        const QStringList lines = app.arguments().mid(2);
        for (const QString &line : lines)
            if (!Mailbox::appendCommandLine(kMailbox, line))
                return 1;
        return 0;
    }
    if (argc == 3 && qstrcmp(argv[1], "--append") == 0) {
        QCoreApplication app(argc, argv);
        // toInt() gives 0 for a text that is no number; then nothing is appended and the exit code
        // is 0.
        return appendLines(QByteArray(argv[2]).toInt());
    }
    QApplication app(argc, argv);
    TestHalvekMailbox test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_halvekmailbox.moc"
