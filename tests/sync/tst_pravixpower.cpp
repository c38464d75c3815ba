// Screen power and command lines per platform, product type, service
// program and pending mailbox word, with stand-in tools; the TV's REST
// service through a python3 stand-in on 127.0.0.1:80.

#include "globalsettings.h"
#include "datapath.h"
#include "kvfile.h"
#include "messagelog.h"
#include "pravix.h"
#include "quietengine.h"
#include "pythonserver.h"
#include "seams.h"
#include "standins.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QtTest>

using TestSupport::waitFor;

namespace {

// Relative to the data root, so it names a different file in each Box. Box writes the pending word
// here through setParam() and the tests read the result back through getParam(), both under the
// key "#200#".
const QString kMailbox = QStringLiteral("DATA/HALVEK.txt");

// The calls of the given stand-ins, each as one line "name arg arg".
QStringList callLines(const StandIns &tools, const QStringList &programs)
{
    // The name must match exactly, case included, so "sudo" and "SUDO" count as two programs.
    // value(0) gives an empty string for an empty call instead of asserting. Calls keep the order
    // in which they were recorded, which need not be the order in which they were started.
    QStringList lines;
    for (const QStringList &call : tools.calls()) {
        if (programs.contains(call.value(0)))
            lines << call.join(QLatin1Char(' '));
    }
    return lines;
}

// A data tree for one platform and product type, with or without the
// service program's folder and a pending word.
struct Box
{
    // The data root is built in the initialiser list, before the body writes anything below it. In
    // the body reset() comes first, since it would undo the board and account set after it. Tests
    // that set further GlobalSettings must do so after making the Box, for the same reason.
    Box(const QString &board, const QString &type, bool serviceProgram, const QString &pending,
        const QString &account = QString())
        : root(type)
    {
        GlobalSettings::reset();
        GlobalSettings::systemBoard = board;
        GlobalSettings::NOMCOMPTEASSOCIATION = account;
        QDir().mkpath(dataPath(QStringLiteral("DATA/LOG")));
        // An empty folder is enough to stand for the service program; no file is put into it.
        if (serviceProgram)
            QDir().mkpath(root.file(QStringLiteral("HALVEK")));
        if (pending != QLatin1String("<none>"))
            setParam(QStringLiteral("#200#"), pending, kMailbox);
    }
    // Ties the data tree to the life of the Box. Tests declare the Box before the engine, so the
    // engine is destroyed first and the tree is still there while it shuts down.
    TestSupport::DataRoot root;
};

} // namespace

class tst_PravixPower : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and again before each data row.
    void init();

    void sendSystemCommand_data();
    void sendSystemCommand();
    void hdmi_data();
    void hdmi();
    void cecRunsAreWholeAndNeverStuck();
    void twoProgramsAppendingLoseNothing();
    void killAndStartProgram();
    void tvRequests();
    void tvSilentOrEndless_data();
    void tvSilentOrEndless();
};

void tst_PravixPower::init()
{
    // GlobalSettings is static and outlives a test, so board, account or brand of one row would
    // otherwise reach the next.
    GlobalSettings::reset();
}

void tst_PravixPower::sendSystemCommand_data()
{
    // QFETCH finds a column by name and type, while the rows fill them by position. A new column
    // therefore needs a value at the same place in each row.
    QTest::addColumn<QString>("board");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("serviceProgram");
    QTest::addColumn<QString>("pending");     // "<none>": no mailbox file
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("calls");   // stand-in calls
    QTest::addColumn<QString>("mailbox");     // "#200#" afterwards
    QTest::addColumn<bool>("clockFile");
    // The value SendSystemCommand() has to return. It is true for a line handed to the mailbox as
    // well as for one started directly.
    QTest::addColumn<bool>("ran");

    const QString reboot = QStringLiteral("sudo reboot -f");
    const QString none = QStringLiteral("<none>");

    QTest::newRow("Pi 4, service program, nothing pending: handed over")
        << "raspberry4" << "raspbian" << true << "0" << "" << reboot << QStringList{} << reboot << true << true;
    // The new line goes behind the pending one with a semicolon between them, so the earlier line
    // keeps its place. twoProgramsAppendingLoseNothing() splits on the same character.
    QTest::newRow("Pi 4, a line pending: chained")
        << "raspberry4" << "raspbian" << true << "sudo date -s 2024/05/01" << "" << reboot << QStringList{}
        << "sudo date -s 2024/05/01;sudo reboot -f" << true << true;
    // With this row and the next two, four states count as nothing pending: "0", a missing file,
    // "NULL" and an empty value. In each the new line replaces the content, with no leading
    // semicolon.
    QTest::newRow("Pi 4, no mailbox file") << "raspberry4" << "raspbian" << true << none << "" << reboot << QStringList{}
                                           << reboot << true << true;
    QTest::newRow("Pi 4, NULL pending") << "raspberry4" << "raspbian" << true << "NULL" << "" << reboot << QStringList{}
                                        << reboot << true << true;
    // Uses the raspberry3 board, so it also covers the handing over there.
    QTest::newRow("Pi 4, empty pending") << "raspberry3" << "raspbian" << true << "" << "" << reboot << QStringList{}
                                         << reboot << true << true;
    // The service program is present and the line holds "sudo", yet the mailbox keeps its "0". The
    // clock file is written all the same, which sets this case apart from the other directly
    // started lines.
    QTest::newRow("Pi 5, reboot started directly")
        << "raspberry5" << "debian" << true << "0" << "" << reboot << QStringList{"sudo reboot -f"} << "0" << true << true;
    // Shows that the service program's folder alone does not send a line to the mailbox.
    QTest::newRow("ubuntu, no sudo: bash runs it")
        << "ubuntu" << "ubuntu" << true << "0" << "" << "xrandr --output HDMI-1 --off"
        << QStringList{"xrandr --output HDMI-1 --off"} << "0" << false << true;
    QTest::newRow("display platform: never handed over")
        << "zadizuvuv-erur-uvur" << "zadizuvuv-erur-uvur" << true << "0" << "" << reboot << QStringList{"sudo reboot -f"}
        << "0" << false << true;
    // Without the folder the line is run at once. The mailbox was not created beforehand and stays
    // unwritten, so reading it back gives an empty string.
    QTest::newRow("Pi 4 without the service program: bash")
        << "raspberry4" << "raspbian" << false << none << "" << reboot << QStringList{"sudo reboot -f"} << "" << false << true;
    QTest::newRow("Pi 5 without the service program: bash as on raspbian")
        << "raspberry5" << "debian" << false << none << "" << "vcgencmd display_power 0"
        << QStringList{"vcgencmd display_power 0"} << "" << false << true;
    QTest::newRow("case matters: SUDO is not handed over")
        << "raspberry4" << "raspbian" << true << "0" << "" << "SUDO reboot -f" << QStringList{"SUDO reboot -f"} << "0" << false << true;
    // The Linux reboot line is translated here: "sudo reboot -f" goes in and "shutdown /r" comes
    // out. The next row shows the exception, where the account makes the same line pass through
    // cmd untranslated.
    QTest::newRow("windows reboot") << "windows" << "windows" << false << none << "" << reboot << QStringList{"shutdown /r"}
                                    << "" << false << true;
    QTest::newRow("windows reboot, account without restarts")
        << "windows" << "windows" << false << none << "53914_SWNLDJ" << reboot << QStringList{"cmd /C sudo reboot -f"} << ""
        << false << true;
    QTest::newRow("windows other line") << "windows" << "windows" << false << none << "" << "ipconfig /renew"
                                        << QStringList{"cmd /C ipconfig /renew"} << "" << false << true;
    // The return value is false and no program starts, but the line still holds "sudo reboot", so
    // the test expects its event in the log.
    QTest::newRow("android: nothing runs") << "android" << "android" << false << none << "" << reboot << QStringList{} << ""
                                           << false << false;
}

void tst_PravixPower::sendSystemCommand()
{
    QFETCH(QString, board);
    QFETCH(QString, type);
    QFETCH(bool, serviceProgram);
    QFETCH(QString, pending);
    QFETCH(QString, account);
    QFETCH(QString, command);
    QFETCH(QStringList, calls);
    QFETCH(QString, mailbox);
    QFETCH(bool, clockFile);
    QFETCH(bool, ran);

    // The names to watch, wider than what a single row expects, so that a call of the wrong tool
    // also breaks the comparison. sudo and shutdown are recorded without being asked for in
    // provide().
    const QStringList tools{"sudo", "shutdown", "cmd", "xrandr", "vcgencmd", "SUDO"};
    StandIns standIns;
    QVERIFY(standIns.provide({"cmd", "xrandr", "vcgencmd", "SUDO"}));
    // Made before the engine, so whatever the engine reads while it is built belongs to this row.
    Box box(board, type, serviceProgram, pending, account);
    Pravix pravix;
    stopEngineTimers(pravix);

    QCOMPARE(pravix.SendSystemCommand(command), ran);
    // The condition is "at least", so a surplus call ends the wait too and is then reported by the
    // exact comparison below. With no expected calls there is nothing to wait for, and the quiet
    // window alone has to catch a stray one.
    if (!calls.isEmpty())
        QVERIFY2(waitFor([&] { return callLines(standIns, tools).size() >= calls.size(); }, TestSupport::kProgramWaitMs),
                 qPrintable(standIns.log()));
    QTest::qWait(150); // quiet window: no further call
    QCOMPARE(callLines(standIns, tools), calls);
    // A reboot line never reaches the real program through sudo.
    for (const QStringList &refused : standIns.refused())
        QCOMPARE(refused.value(1), QStringLiteral("reboot"));

    QCOMPARE(getParam(QStringLiteral("#200#"), kMailbox), mailbox);
    QCOMPARE(QFile::exists(Pravix::dateTimeFilePath()), clockFile);
    // A successful parse is enough, as the time itself depends on when the test runs. Text that is
    // cut short or written in another format gives an invalid QDateTime; the message then shows
    // the content.
    if (clockFile) {
        const QByteArray clock = TestSupport::readFile(Pravix::dateTimeFilePath());
        QVERIFY2(QDateTime::fromString(QString::fromLatin1(clock), QStringLiteral("yyyy/MM/dd hh:mm:ss")).isValid(),
                 clock.constData());
    }
    // The reboot line leaves its event, whether anything ran or not.
    const QByteArray events = TestSupport::readFile(dataPath(QStringLiteral("DATA/LOG/Events.tarvo")));
    // Both searches respect case. "sudo reboot -f" expects the event on each platform, including
    // android where nothing runs; "SUDO reboot -f" and the xrandr line expect none.
    QCOMPARE(events.contains("REDEMARRAGE BOITIER"), command.contains(QLatin1String("sudo reboot")));
}

void tst_PravixPower::hdmi_data()
{
    QTest::addColumn<QString>("board");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("brand");
    QTest::addColumn<QString>("model");
    // Selects StartHdmi() or StopHdmi() and thereby also the expected black screen value, which is
    // the opposite of it.
    QTest::addColumn<bool>("on");
    QTest::addColumn<QStringList>("calls");

    // The board decides the tool, not the product type: this row and the Pi 4 row below share the
    // type "raspbian", but one uses tvservice and the other vcgencmd with cec-client.
    QTest::newRow("raspbian on") << "raspbian" << "raspbian" << "" << "" << true << QStringList{"tvservice -p"};
    QTest::newRow("raspbian off") << "raspbian" << "raspbian" << "" << "" << false << QStringList{"tvservice -o"};
    // One xrandr run per output, so an output missing on the box cannot make the command for
    // another one fail.
    QTest::newRow("ubuntu on") << "ubuntu" << "ubuntu" << "KELVO" << "Box" << true
                               << QStringList{"xrandr --output DP-1 --auto", "xrandr --output HDMI-1 --auto",
                                              "xrandr --output HDMI-2 --auto"};
    // The mirroring needs brand and model together and touches HDMI-1 alone. The next row has the
    // brand with another model and gets the plain commands.
    QTest::newRow("mirrored display on") << "ubuntu" << "ubuntu" << "LUMBRA" << "Spectrel" << true
                                         << QStringList{"xrandr --output DP-1 --auto",
                                                        "xrandr --output HDMI-1 --auto --reflect x",
                                                        "xrandr --output HDMI-2 --auto"};
    // Also shows that a Pi 5 with the "debian" type takes the xrandr way, not the vcgencmd way of
    // the Pi 3 and Pi 4.
    QTest::newRow("same brand, other model") << "raspberry5" << "debian" << "LUMBRA" << "Other" << true
                                             << QStringList{"xrandr --output DP-1 --auto", "xrandr --output HDMI-1 --auto",
                                                            "xrandr --output HDMI-2 --auto"};
    // The board name carries a suffix here and still leads to the xrandr commands.
    QTest::newRow("ubuntu off") << "ubuntu-20.04" << "ubuntu" << "" << "" << false
                                << QStringList{"xrandr --output DP-1 --off", "xrandr --output HDMI-1 --off",
                                               "xrandr --output HDMI-2 --off"};
    QTest::newRow("Pi 4 on") << "raspberry4" << "raspbian" << "" << "" << true
                             << QStringList{"vcgencmd display_power 1", "cec-client -s"};
    QTest::newRow("Pi 3 off") << "raspberry3" << "raspbian" << "" << "" << false
                              << QStringList{"vcgencmd display_power 0", "cec-client -s"};
    // No tool is started on windows, yet the call has to succeed and the black screen signals have
    // to come as on the other platforms.
    QTest::newRow("windows on") << "windows" << "windows" << "" << "" << true << QStringList{};
    QTest::newRow("windows off") << "windows" << "windows" << "" << "" << false << QStringList{};
}

void tst_PravixPower::hdmi()
{
    QFETCH(QString, board);
    QFETCH(QString, type);
    QFETCH(QString, brand);
    QFETCH(QString, model);
    QFETCH(bool, on);
    QFETCH(QStringList, calls);

    const QStringList tools{"tvservice", "xrandr", "vcgencmd", "cec-client"};
    StandIns standIns;
    // tvservice is left out because the engine starts it by its full path; it is installed below
    // the sysroot instead.
    QVERIFY(standIns.provide({"xrandr", "vcgencmd", "cec-client"}));
    standIns.setStaying({"cec-client"});
    QTemporaryDir sysroot;
    // Has to be set before the engine starts tvservice, since it moves that program's absolute
    // path into the temporary folder. Being declared after the folder, it is undone before the
    // folder is removed.
    TestSupport::EnvScope env({{"KELVO_SYSROOT", sysroot.path()}});
    QVERIFY(StandIns::installAt(sysroot.path() + QStringLiteral("/opt/vc/bin/tvservice")));
    // The stand-in installed at a path logs under its own name.
    Box box(board, type, true, QStringLiteral("0"));
    // After the Box, whose constructor resets GlobalSettings.
    GlobalSettings::MARQUE = brand;
    GlobalSettings::MODEL = model;

    Pravix pravix;

    stopEngineTimers(pravix);
    // Starts from the value opposite to the expected one, so that the switch is a real change.
    // With on = true the black screen goes from true to false and the property signal fires once.
    // It comes before the spies so that this preparation is not counted.
    pravix.setEcranNoirVisible(on);
    QSignalSpy blackScreen(&pravix, &Pravix::signalEcranNoir);
    QSignalSpy property(&pravix, &Pravix::ecranNoirVisibleChanged);

    QVERIFY(on ? pravix.StartHdmi() : pravix.StopHdmi());
    if (!calls.isEmpty())
        QVERIFY2(waitFor([&] { return callLines(standIns, tools).size() >= calls.size(); }, TestSupport::kProgramWaitMs),
                 qPrintable(standIns.log()));
    QTest::qWait(150); // quiet window: no further call
    QStringList got = callLines(standIns, tools);
    // Lines started one after the other may be recorded in any order.
    got.sort();
    // The expected list is sorted like the recorded one, so the rows can list the commands in
    // their natural order.
    calls.sort();
    QCOMPARE(got, calls);
    // cec-client -s takes its command from standard input, so the recorded arguments do not tell
    // on from off. The input may arrive after the call has been recorded and therefore has a wait
    // of its own.
    if (calls.contains(QStringLiteral("cec-client -s"))) {
        QVERIFY(waitFor([&] { return !standIns.input(QStringLiteral("cec-client")).isEmpty(); }, TestSupport::kProgramWaitMs));
        QCOMPARE(standIns.input(QStringLiteral("cec-client")),
                 on ? QByteArray("on 0.0.0.0\n") : QByteArray("standby 0.0.0.0\n"));
    }
    // Nothing of it goes through the mailbox: no line holds "sudo".
    QCOMPARE(getParam(QStringLiteral("#200#"), kMailbox), QStringLiteral("0"));

    // The property and the signal's argument have to agree: both are false after StartHdmi() and
    // true after StopHdmi().
    QCOMPARE(pravix.ecranNoirVisible(), !on);
    QCOMPARE(blackScreen.size(), 1);
    QCOMPARE(blackScreen.first().first().toBool(), !on);
    QCOMPARE(property.size(), 1);
    // Switching again: the signal always, the property change not.
    QVERIFY(on ? pravix.StartHdmi() : pravix.StopHdmi());
    // The property already holds the value, so its count stays at 1 while signalEcranNoir is sent
    // a second time.
    QCOMPARE(blackScreen.size(), 2);
    QCOMPARE(property.size(), 1);
    // The second switch has to run its tools again: three xrandr calls become six. For windows the
    // target is 0 and the wait ends at once.
    QVERIFY(waitFor([&] { return callLines(standIns, tools).size() >= 2 * calls.size(); }, TestSupport::kProgramWaitMs));

    const QByteArray events = TestSupport::readFile(dataPath(QStringLiteral("DATA/LOG/Events.tarvo")));
    // Expected after StopHdmi() on each platform, windows included, and absent after StartHdmi().
    QCOMPARE(events.contains("Déclenchement STOPHDMI"), !on);
    // The tvservice runs are freed once they end.
    QVERIFY(waitFor([&] {
        // Looks at the engine's child processes and compares the end of the path, as tvservice is
        // started by its full path. Other tools' processes may stay. In rows without tvservice the
        // condition holds at the first look.
        const auto processes = pravix.findChildren<QProcess *>();
        return std::none_of(processes.begin(), processes.end(),
                            [](QProcess *p) { return p->program().endsWith(QLatin1String("tvservice")); });
    }, 5000));
}

void tst_PravixPower::cecRunsAreWholeAndNeverStuck()
{
    StandIns standIns;
    QVERIFY(standIns.provide({"vcgencmd", "cec-client"}));
    Box box(QStringLiteral("raspberry4"), QStringLiteral("raspbian"), false, QStringLiteral("<none>"));
    Pravix pravix;
    stopEngineTimers(pravix);
    pravix.createToolProcesses();

    // A silent cec-client does not keep the next line from running.
    QVERIFY(standIns.answer(QStringLiteral("cec-client"), QByteArray(), 0, 60000));
    pravix.StopHdmi();
    QVERIFY(waitFor([&] { return standIns.calls(QStringLiteral("cec-client")).size() == 1; }, TestSupport::kProgramWaitMs));
    QVERIFY(!pravix.m_finishedCEC);

    // Output in many pieces is kept whole; the run's flag rises at its end.
    QByteArray answer;
    // These 1000 lines and the closing one make 40923 bytes: long enough to arrive in several
    // reads, and below the cap of 65536 tested further down, so nothing may be missing.
    for (int i = 0; i < 1000; ++i)
        answer += "TRAFFIC: [ " + QByteArray::number(i) + "] << 10:04 line of the bus\n";
    answer += "power status: on, device 0.0.0.0\n";
    QVERIFY(standIns.answer(QStringLiteral("cec-client"), answer, 0, 0));
    pravix.StartHdmi();
    QVERIFY(waitFor([&] { return pravix.m_finishedCEC; }, TestSupport::kProgramWaitMs));
    QVERIFY(pravix.m_messageCEC.startsWith(QLatin1String("TRAFFIC: [ 0]")));
    QVERIFY(pravix.m_messageCEC.contains(QLatin1String("0.0.0.0")));
    // Compares the whole text, so a lost or doubled piece, or a remainder of the earlier run,
    // shows up here even if the two checks above pass.
    QCOMPARE(pravix.m_messageCEC.toUtf8(), answer);

    // Endless output is capped.
    QByteArray flood(300 * 1024, 'x');
    // 300 * 1024 = 307200 bytes, more than four times the cap.
    QVERIFY(standIns.answer(QStringLiteral("cec-client"), flood, 0, 0));
    pravix.StartHdmi();
    // This wait relies on StartHdmi() lowering the flag which the previous run raised. If the flag
    // stayed up, the wait would end at once and the size would be that of the previous answer.
    QVERIFY(waitFor([&] { return pravix.m_finishedCEC; }, TestSupport::kProgramWaitMs));
    // The flood is plain ASCII, so characters and bytes are the same number here: 65536.
    QCOMPARE(pravix.m_messageCEC.size(), 64 * 1024);
}

// A child mode of this test: appends lines through the engine, as the
// service program's other writer would.
static int appendChild(int count)
{
    // Makes no Box of its own, as its lines have to land in the mailbox the parent test has
    // prepared.
    Pravix pravix;
    stopEngineTimers(pravix);
    for (int i = 0; i < count; ++i)
        pravix.SendSystemCommand(QStringLiteral("sudo child %1").arg(i));
    return 0;
}

void tst_PravixPower::twoProgramsAppendingLoseNothing()
{
    // Comes before the child is started, so the child finds the tree ready. The mailbox starts at
    // "0", which the first line replaces; it therefore does not count among the lines at the end.
    Box box(QStringLiteral("raspberry4"), QStringLiteral("raspbian"), true, QStringLiteral("0"));
    // The order check at the end names the last child line, 149, in plain text; a change of this
    // number has to be made there too.
    constexpr int count = 150;

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable does two things: its presence makes main() take the child mode, and its value
    // is the number of lines to append. The rest of the environment is copied so that the child
    // runs under the same conditions.
    env.insert(QStringLiteral("APPEND_CHILD"), QString::number(count));
    child.setProcessEnvironment(env);
    // Starts this same test program again, without arguments.
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());

    Pravix pravix;

    stopEngineTimers(pravix);
    // Appends while the child does the same, so both processes read, extend and write back one
    // mailbox. An update without a lock between them would overwrite lines of the other.
    for (int i = 0; i < count; ++i)
        pravix.SendSystemCommand(QStringLiteral("sudo parent %1").arg(i));
    // The mailbox may be read only after the child has ended, as lines could still be added before
    // that.
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);

    const QStringList lines = getParam(QStringLiteral("#200#"), kMailbox).split(QLatin1Char(';'));
    // 2 * 150 = 300 lines exactly: fewer means a lost line, more means a doubled one or a leftover
    // of the starting value.
    QCOMPARE(lines.size(), 2 * count);
    for (int i = 0; i < count; ++i) {
        QVERIFY(lines.contains(QStringLiteral("sudo parent %1").arg(i)));
        QVERIFY(lines.contains(QStringLiteral("sudo child %1").arg(i)));
    }
    // Each writer's lines keep their order.
    QVERIFY(lines.indexOf(QStringLiteral("sudo child 0")) < lines.indexOf(QStringLiteral("sudo child 149")));
}

void tst_PravixPower::killAndStartProgram()
{
    StandIns standIns;
    QVERIFY(standIns.provide({"taskkill", "killall"}));
    {
        Box box(QStringLiteral("windows"), QStringLiteral("windows"), false, QStringLiteral("<none>"));
        Pravix pravix;
        stopEngineTimers(pravix);
        QVERIFY(pravix.KillProgram(QStringLiteral("Halvek")));
        QVERIFY(waitFor([&] { return !standIns.calls(QStringLiteral("taskkill")).isEmpty(); }, TestSupport::kProgramWaitMs));
        // The engine adds ".exe" to the name on windows: "Halvek" becomes "Halvek.exe". On
        // raspbian the name is passed to killall unchanged.
        QCOMPARE(standIns.calls(QStringLiteral("taskkill")).first(),
                 (QStringList{"taskkill", "/f", "/im", "Halvek.exe"}));
    }
    {
        Box box(QStringLiteral("raspbian"), QStringLiteral("raspbian"), false, QStringLiteral("<none>"));
        Pravix pravix;
        stopEngineTimers(pravix);
        QVERIFY(pravix.KillProgram(QStringLiteral("omxplayer")));
        QVERIFY(waitFor([&] { return !standIns.calls(QStringLiteral("killall")).isEmpty(); }, TestSupport::kProgramWaitMs));
        QCOMPARE(standIns.calls(QStringLiteral("killall")).first(), (QStringList{"killall", "omxplayer"}));
    }
    {
        // Elsewhere nothing is stopped, and it says so.
        Box box(QStringLiteral("ubuntu"), QStringLiteral("ubuntu"), false, QStringLiteral("<none>"));
        Pravix pravix;
        stopEngineTimers(pravix);
        QVERIFY(!pravix.KillProgram(QStringLiteral("x")));
    }
}

void tst_PravixPower::tvRequests()
{
    PythonServer tv(QStringLiteral("tv_server.py"), {QStringLiteral("80")});
    // The engine sends its requests to port 80 without a setting to change it, so a server on
    // another port would not be reached. Checking the port here makes that visible before any
    // request is sent.
    QCOMPARE(tv.port(), quint16(80));
    TestSupport::DataRoot root;
    Pravix pravix;
    stopEngineTimers(pravix);
    TestSupport::MessageLog log;

    pravix.sendSonySetPlayContent(true);
    pravix.sendSonySetPlayContent(false);
    pravix.sendSonyReboot();
    // Two waits for two sides: first the server has seen the three requests, then the engine has
    // logged the three answers.
    QVERIFY(tv.waitRecords(3, 15000));
    QVERIFY(waitFor([] { return TestSupport::MessageLog::count(QStringLiteral("Réponse:")) == 3; }, 10000));

    QList<QJsonObject> records = tv.records();
    // The three requests may arrive in any order over parallel connections.
    std::sort(records.begin(), records.end(), [](const QJsonObject &a, const QJsonObject &b) {
        // Sorted by the body text, which gives the records a fixed order regardless of their
        // arrival.
        return a.value("raw").toString() < b.value("raw").toString();
    });
    QStringList summary;
    for (const QJsonObject &r : std::as_const(records)) {
        QCOMPARE(r.value("path").toString(), QStringLiteral("/sony/system"));
        QCOMPARE(r.value("content_type").toString(), QStringLiteral("application/json"));
        QCOMPARE(r.value("psk").toString(), QStringLiteral("8305162947vordi3"));
        const QJsonObject body = r.value("body").toObject();
        QCOMPARE(body.value("version").toString(), QStringLiteral("1.0"));
        // Condenses a request into "method id params", for example "requestReboot 10 [{}]". The
        // parameters are written compactly again so that the indentation of the body does not
        // matter; a missing id would show as 0.
        summary << body.value("method").toString() + QLatin1Char(' ') + QString::number(body.value("id").toInt()) + QLatin1Char(' ')
                       + QString::fromUtf8(QJsonDocument(body.value("params").toArray()).toJson(QJsonDocument::Compact));
        // Indented, as the TV's examples are.
        QVERIFY(r.value("raw").toString().contains(QLatin1Char('\n')));
    }
    // The order by body text need not be that of the summaries, so they are sorted once more to
    // match the expected list.
    summary.sort();
    QCOMPARE(summary, (QStringList{"requestReboot 10 [{}]", "setPowerSavingMode 52 [{\"mode\":\"off\"}]",
                                   "setPowerSavingMode 52 [{\"mode\":\"pictureOff\"}]"}));
}

void tst_PravixPower::tvSilentOrEndless_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("silent") << "silent";
    QTest::newRow("endless answer") << "huge";
}

void tst_PravixPower::tvSilentOrEndless()
{
    QFETCH(QString, mode);
    PythonServer tv(QStringLiteral("tv_server.py"), {QStringLiteral("80"), mode});
    QCOMPARE(tv.port(), quint16(80));
    TestSupport::DataRoot root;
    Pravix pravix;
    stopEngineTimers(pravix);
    TestSupport::MessageLog log;

    // The engine's own requests (the start-up date) have a manager of their own.
    const qsizetype managers = pravix.findChildren<QNetworkAccessManager *>().size();
    QElapsedTimer timer;
    timer.start();
    pravix.sendSonyReboot();
    QVERIFY(waitFor([] { return TestSupport::MessageLog::count(QStringLiteral("Erreur:"), QtWarningMsg) == 1; }, 20000));
    // A silent TV is given up after its 10 s; an endless answer at its cap.
    if (mode == QLatin1String("silent"))
        QVERIFY(timer.elapsed() >= 9000);
    // Holds for both modes. The wait above allows 20 s, so a request that is given up too late is
    // still measured and fails here.
    QVERIFY(timer.elapsed() < 15000);
    // One manager for every request.
    pravix.sendSonyReboot();
    // The first request adds one manager to those counted before; the second has to reuse it.
    QCOMPARE(pravix.findChildren<QNetworkAccessManager *>().size(), managers + 1);
}

// Written out instead of using QTEST_MAIN, because the child mode has to be chosen before any test
// runs. Otherwise the child would run the whole test again and start children of its own.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("APPEND_CHILD")) {
        QCoreApplication app(argc, argv);
        // The result becomes the exit code, which twoProgramsAppendingLoseNothing() expects to be
        // 0.
        return appendChild(qEnvironmentVariableIntValue("APPEND_CHILD"));
    }
    QCoreApplication app(argc, argv);
    tst_PravixPower test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pravixpower.moc"
