// The real program under an X server of its own with its clock moved by
// faketime: a box whose schedule has no screen window ("--:--|--:--|0")
// restarts itself once a day, in the minute after 03:00. Started at 02:59:55,
// it asks the system for "reboot -f" in that minute, once (its restart
// sequence asks twice), says so in its event log, and when the reboot does
// not come it does not ask again in the rest of the minute; where the day
// cannot be written down, it does so once it has run for a minute, and a
// program started within the minute does not. (The uploads, the
// picture and the "STOPHDMI" word are in the sync end-to-end test; the
// changes of the clocks in the schedule test.)

#include "kvfile.h"
#include "paramstore.h"
#include "playlistfixture.h"
#include "pythonserver.h"
#include "standins.h"
#include "testsupport.h"
#include "xvfbserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QSize kScreen(1280, 720);
const QDate kDay(2026, 12, 14);
const QString kStart = QStringLiteral("2026-12-14 02:59:55");

QString libFaketime()
{
    for (const char *path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                             "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                             "/usr/lib/faketime/libfaketime.so.1"}) {
        if (QFileInfo::exists(QString::fromLatin1(path)))
            return QString::fromLatin1(path);
    }
    return QString();
}

// Why the program cannot run on a faked clock here; nullptr when it can.
const char *noFakedClock(const QString &faketime)
{
#ifdef KELVO_SANITIZE
    Q_UNUSED(faketime)
    return "libfaketime deadlocks the start of a program built with the address sanitizer";
#else
    return faketime.isEmpty() ? "libfaketime is not installed (scripts/setup installs it)" : nullptr;
#endif
}

PlaylistContent scheduledPlaylist(const QString &image, const QString &powerTime)
{
    PlaylistContent::Slide tags{{"SLIDEENABLE", "ON"},   {"SLIDETYPE", ""},    {"SLIDEDELAY", "30"},
                                {"SLIDEOPACITY", "100"}, {"NUMEROECRAN", "1"}, {"SLIDENAMEIMAGE", "IMAGE/" + image},
                                {"SLIDENAMEVIDEO", ""},  {"SLIDENAMETXT", ""}, {"NOMAFFICHE", image}};
    for (const char *tag : {"DATEDEBUT", "DATEFIN", "HEUREDEBUT", "HEUREFIN", "DATEDEBUT1", "DATEFIN1",
                            "HEUREDEBUT1", "HEUREFIN1", "JOURSSEMAINE", "JOURSSEMAINE1"})
        tags.insert(QString::fromLatin1(tag), QStringLiteral("NULL"));
    PlaylistContent content;
    content.type(QStringLiteral("Normale")).name(image);
    content.set(QStringLiteral("CONFIGECRAN"), QStringLiteral("0-0-100-100"));
    content.set(QStringLiteral("ROTATION2"), QStringLiteral("0"));
    content.set(QStringLiteral("POWERTIME"), powerTime);
    content.slide(tags);
    return content;
}

// A paired box playing one blue picture with the schedule `powerTime`, its
// server at `server`, its debug log switched on for `day`.
void prepareTree(const TestSupport::DataRoot &root, const QString &server, const QString &powerTime, const QDate &day)
{
    QImage picture(kScreen, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 255));
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("ZELMAR/IMAGE"))));
    QVERIFY(picture.save(root.file(QStringLiteral("ZELMAR/IMAGE/blue.png")), "PNG"));
    QVERIFY(PlaylistTree(root.path()).writeMain(scheduledPlaylist(QStringLiteral("blue.png"), powerTime)));
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA"))));
    QVERIFY(writeParamsCrypt(QStringList{"ACCOUNT", "NUMEROSERIE"}, QStringList{"ACC", "123456"},
                             QStringLiteral("DATA/BOX.tarvo")));
    QVERIFY(writeParamsCrypt(QStringList{"NOMDEDOMAINE"}, QStringList{server}, QStringLiteral("MAKER.tarvo")));
    QVERIFY(setParam(QStringLiteral("#000#"), QStringLiteral("dhcp"), QStringLiteral("DATA/NETWORK.txt")));
    QVERIFY(setParam(QStringLiteral("#300#"), QStringLiteral("0"), QStringLiteral("DATA/SCREEN.txt")));
    // The debug log (of the faked day) shows when the machine changed state.
    QVERIFY(TestSupport::writeFile(root.file(QStringLiteral("DebugActif.txt")),
                                   day.toString(QStringLiteral("dd/MM/yyyy")).toUtf8()));
}

int sudoCalls(const StandIns &standIns, const QStringList &arguments)
{
    int n = 0;
    for (const QStringList &call : standIns.calls(QStringLiteral("sudo")))
        n += call.mid(1) == arguments;
    return n;
}

// The real program on a paired box's tree (platform "debian") under an X
// server of its own, its wall clock faked by libfaketime while Qt's timers
// run on the real monotonic clock. The program stops with the object; the
// tail of its debug log is printed when the test failed.
struct FakedBox
{
    FakedBox(const QString &server, const QString &powerTime, const QDate &day)
        : root(QStringLiteral("debian"))
        , env{{"KELVO_SYSROOT", sysroot.path()}}
        , xserver({kScreen, 24, false})
        , debugLog(root.file("Qdebug-" + day.toString(QStringLiteral("yy-MM-dd")) + ".txt"))
        , events(root.file(QStringLiteral("DATA/LOG/Events.tarvo")))
    {
        QVERIFY(standIns.provide({QStringLiteral("xrandr"), QStringLiteral("iwlist"), QStringLiteral("cec-client")}));
        prepareTree(root, server, powerTime, day);
    }
    ~FakedBox()
    {
        TestSupport::stopProcess(dumaro);
        if (QTest::currentTestFailed())
            qWarning().noquote() << "debug log (tail):\n"
                                 << QString::fromUtf8(TestSupport::readFile(debugLog).right(4000));
    }
    // `clock`: how libfaketime fakes the time ("FAKETIME" or
    // "FAKETIME_TIMESTAMP_FILE" and its value).
    void start(const QString &program, const QString &faketime, const char *clockVariable, const QString &clock)
    {
        QString failure;
        QVERIFY2(xserver.start(&failure), qPrintable(failure));
        launch(program, faketime, clockVariable, clock);
    }
    // The program once more on the same tree and X server (after a reboot
    // that never came), its clock faked the same way.
    void restart(const QString &program, const QString &faketime, const char *clockVariable, const QString &clock)
    {
        TestSupport::stopProcess(dumaro);
        launch(program, faketime, clockVariable, clock);
    }
    void launch(const QString &program, const QString &faketime, const char *clockVariable, const QString &clock)
    {
        // Only the program runs on the faked clock (its children inherit it).
        TestSupport::EnvScope faked{{"LD_PRELOAD", faketime},
                                    {clockVariable, clock},
                                    {"FAKETIME_DONT_FAKE_MONOTONIC", QStringLiteral("1")},
                                    {"FAKETIME_NO_CACHE", QStringLiteral("1")}};
        QString failure;
        QVERIFY2(xserver.startProgram(dumaro, program, root.path(), root.file(QStringLiteral("program-output.txt")),
                                      &failure),
                 qPrintable(failure));
    }
    int rebootCalls() const { return sudoCalls(standIns, {QStringLiteral("reboot"), QStringLiteral("-f")}); }

    TestSupport::DataRoot root;
    QTemporaryDir sysroot;
    TestSupport::EnvScope env;
    StandIns standIns;
    XvfbServer xserver; // before the program: it outlives it
    QProcess dumaro;
    const QString debugLog;
    const QString events;
};

} // namespace

class tst_SupervisionEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void dailyRebootAtThree();
    void dailyRebootWithReadOnlyTemp();
    void clockSetForwardWithoutServer();
};

void tst_SupervisionEndToEnd::dailyRebootAtThree()
{
    const QString program = qEnvironmentVariable("KELVO_DUMARO");
    QVERIFY2(QFileInfo(program).isExecutable(), "KELVO_DUMARO names no program");
    const QString faketime = libFaketime();
    if (const char *why = noFakedClock(faketime))
        QSKIP(why);

    QTemporaryDir served;
    PythonServer server(QStringLiteral("management_server.py"), {QStringLiteral("0"), served.path()});
    QVERIFY(server.port());
    FakedBox box(QStringLiteral("http://127.0.0.1:%1/").arg(server.port()), QStringLiteral("--:--|--:--|0"), kDay);
    if (QTest::currentTestFailed())
        return;
    box.start(program, faketime, "FAKETIME", "@" + kStart);
    if (QTest::currentTestFailed())
        return;

    QElapsedTimer started;
    started.start();
    // Five faked seconds to 03:00, the minute after it, and room for a loaded machine.
    QVERIFY2(TestSupport::waitFor([&] { return box.rebootCalls() > 0; }, 150000, 200), "no reboot was asked for");
    QVERIFY2(TestSupport::readFile(box.events).contains("REDEMARRAGE BOITIER"),
             TestSupport::readFile(box.events).constData());
    // The rest of the minute on the faked clock, which runs at the real pace.
    QTest::qWait(int(qMax<qint64>(0, 75000 - started.elapsed())));

    // The machine went to its restart sequence once, inside the minute after
    // 03:00, never before.
    const QString log = QString::fromUtf8(TestSupport::readFile(box.debugLog));
    QList<QTime> restarts;
    for (const QRegularExpressionMatch &m :
         QRegularExpression(QStringLiteral("(\\d\\d:\\d\\d:\\d\\d)-->Indice_guide:528 ")).globalMatch(log))
        restarts << QTime::fromString(m.captured(1), QStringLiteral("hh:mm:ss"));
    QVERIFY2(!restarts.isEmpty(), "the restart sequence is not in the debug log");
    const QTime at = restarts.first();
    QVERIFY2(at >= QTime(3, 0) && at < QTime(3, 1, 1), qPrintable(at.toString()));
    QCOMPARE(restarts.size(), 1);
    QCOMPARE(box.rebootCalls(), 2);
}

// The times at which the machine entered `state`, from the debug log `log`.
QList<QTime> stateTimes(const QByteArray &log, int state)
{
    QList<QTime> times;
    const QRegularExpression line(QStringLiteral("(\\d\\d:\\d\\d:\\d\\d)-->Indice_guide:%1 ").arg(state));
    for (const QRegularExpressionMatch &m : line.globalMatch(QString::fromUtf8(log)))
        times << QTime::fromString(m.captured(1), QStringLiteral("hh:mm:ss"));
    return times;
}

// The same box on a tree whose "TEMP" is read-only, so the day of the
// nightly reboot cannot be written down. Started 30 s before 03:00, it
// reboots once in the minute after 03:00 (only a program started inside the
// minute may be one that such a reboot just started). Started again at
// 03:00:02, as after that reboot, it does not reboot again (started early
// in the minute: a busy machine takes up to a minute to bring the program to
// its idle hub, which must come inside the minute for the run to prove
// anything).
void tst_SupervisionEndToEnd::dailyRebootWithReadOnlyTemp()
{
    const QString program = qEnvironmentVariable("KELVO_DUMARO");
    QVERIFY2(QFileInfo(program).isExecutable(), "KELVO_DUMARO names no program");
    const QString faketime = libFaketime();
    if (const char *why = noFakedClock(faketime))
        QSKIP(why);

    QTemporaryDir served;
    PythonServer server(QStringLiteral("management_server.py"), {QStringLiteral("0"), served.path()});
    QVERIFY(server.port());
    FakedBox box(QStringLiteral("http://127.0.0.1:%1/").arg(server.port()), QStringLiteral("--:--|--:--|0"), kDay);
    if (QTest::currentTestFailed())
        return;
    // Read-only in the sandbox's own mount namespace.
    const QString temp = box.root.file(QStringLiteral("TEMP"));
    QVERIFY(QDir().mkpath(temp));
    QCOMPARE(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), temp, temp}), 0);
    const auto unmount = qScopeGuard([&] {
        TestSupport::stopProcess(box.dumaro);
        QProcess::execute(QStringLiteral("umount"), {temp});
    });
    QCOMPARE(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), temp}), 0);
    QVERIFY(!QFile(temp + QStringLiteral("/probe")).open(QIODevice::WriteOnly));

    box.start(program, faketime, "FAKETIME", QStringLiteral("@2026-12-14 02:59:30"));
    if (QTest::currentTestFailed())
        return;
    QElapsedTimer started;
    started.start();
    // Thirty faked seconds to 03:00, the minute after it, and room for a loaded machine.
    QVERIFY2(TestSupport::waitFor([&] { return box.rebootCalls() > 0; }, 150000, 200), "no reboot was asked for");
    // The rest of the minute on the faked clock, which runs at the real pace.
    QTest::qWait(int(qMax<qint64>(0, 95000 - started.elapsed())));
    const QList<QTime> restarts = stateTimes(TestSupport::readFile(box.debugLog), 528);
    QCOMPARE(restarts.size(), 1);
    QVERIFY2(restarts.first() >= QTime(3, 0) && restarts.first() < QTime(3, 1), qPrintable(restarts.first().toString()));
    QCOMPARE(box.rebootCalls(), 2);

    // Started again inside the minute: it reaches its idle hub there and
    // leaves the minute without a reboot.
    const qsizetype logged = TestSupport::readFile(box.debugLog).size();
    box.restart(program, faketime, "FAKETIME", QStringLiteral("@2026-12-14 03:00:02"));
    if (QTest::currentTestFailed())
        return;
    started.restart();
    QVERIFY2(TestSupport::waitFor([&] { return !stateTimes(TestSupport::readFile(box.debugLog).mid(logged), 91).isEmpty(); },
                                  120000, 200),
             "the program started again never reached its idle hub");
    const QList<QTime> idle = stateTimes(TestSupport::readFile(box.debugLog).mid(logged), 91);
    QVERIFY2(idle.first() < QTime(3, 1), qPrintable("the idle hub came at " + idle.first().toString()
                                                    + ", after the minute: the test proves nothing"));
    // Until 03:01:05 on the faked clock: out of the minute.
    QTest::qWait(int(qMax<qint64>(0, 63000 - started.elapsed())));
    QCOMPARE(stateTimes(TestSupport::readFile(box.debugLog).mid(logged), 528).size(), 0);
    QCOMPARE(box.rebootCalls(), 2);
}

// A box that cannot reach its server, whose clock is set a week forward
// after its start (as its clock file does on a box without a battery clock):
// the 24-hour rule counts from the start on the monotonic clock, so the box
// does not reboot (it did, at the next tick, again after every start).
void tst_SupervisionEndToEnd::clockSetForwardWithoutServer()
{
    const QString program = qEnvironmentVariable("KELVO_DUMARO");
    QVERIFY2(QFileInfo(program).isExecutable(), "KELVO_DUMARO names no program");
    const QString faketime = libFaketime();
    if (const char *why = noFakedClock(faketime))
        QSKIP(why);

    QTemporaryDir clockDir;
    const QString clockFile = clockDir.filePath(QStringLiteral("faketime.rc"));
    QVERIFY(TestSupport::writeFile(clockFile, "@2026-12-14 10:00:00\n"));
    // Nothing listens there: the server's time never comes. A screen window
    // from 08:00 to 20:00 every day: only the 24-hour rule can reboot.
    FakedBox box(QStringLiteral("http://127.0.0.1:9/"), QStringLiteral("08:00|20:00|0"), QDate(2026, 12, 14));
    if (QTest::currentTestFailed())
        return;
    box.start(program, faketime, "FAKETIME_TIMESTAMP_FILE", clockFile);
    if (QTest::currentTestFailed())
        return;

    // Once the machine runs its idle hub, the clock goes a week forward.
    QVERIFY2(TestSupport::waitFor([&] { return TestSupport::readFile(box.debugLog).contains("Indice_guide:90 "); },
                                  120000, 200),
             "the machine never reached its idle hub");
    QVERIFY(TestSupport::writeFile(clockFile, "@2026-12-21 10:00:00\n"));
    // The program's clock moved: its debug lines go to the new day's log.
    const QString movedLog = box.root.file(QStringLiteral("Qdebug-26-12-21.txt"));
    QVERIFY2(TestSupport::waitFor([&] { return TestSupport::readFile(movedLog).contains("Indice_guide"); }, 30000, 200),
             "the program's clock did not move");
    // The hub ticks every second (every 5 s in its pauses): a minute of them.
    QTest::qWait(60000);
    QCOMPARE(box.dumaro.state(), QProcess::Running);
    QCOMPARE(box.rebootCalls(), 0);
    QVERIFY2(!TestSupport::readFile(box.events).contains("REDEMARRAGE 24H"), TestSupport::readFile(box.events).constData());
}

QTEST_GUILESS_MAIN(tst_SupervisionEndToEnd)
#include "tst_supervisionendtoend.moc"
