// The engine's data tree set-up, heartbeat, guarded reboot, video process
// stop, transfer results and small helpers, on a real data tree with
// stand-ins first on PATH.

#include "datapath.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "messagelog.h"
#include "pravix.h"
#include "pravixprobe.h"
#include "quietengine.h"
#include "standins.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(Pravix::NetworkInterface)

using TestSupport::EnvScope;
using TestSupport::MessageLog;

namespace {

// Paths are relative to the data root, with parents listed before their children. A folder the
// engine creates has to be added here to be covered by freshTree.
const QStringList kFolders = {
    "DATA", "TEMP", "DATA/LOG", "ZELMAR", "ZELMAR/DATA", "ZELMAR/VIDEO", "ZELMAR/TEXT", "ZELMAR/IMAGE",
    "PRAVIX", "PRAVIX/UPDATE", "PRAVIX/DOWNLOAD", "PRAVIX/DOWNLOAD/DATA", "PRAVIX/DOWNLOAD/VIDEO",
    "PRAVIX/DOWNLOAD/TEXT", "PRAVIX/DOWNLOAD/IMAGE", "PRAVIX/DATA"};

// Global settings outlive a single test, so they are reset first and a value left by an earlier
// test cannot leak in. The board picks the platform behaviour under test. BRANDX and MODELX also
// appear in the seed paths of identitySeeds, so changing them here means changing those paths too.
void settings(const QString &board)
{
    GlobalSettings::reset();
    GlobalSettings::systemBoard = board;
    GlobalSettings::MARQUE = QStringLiteral("BRANDX");
    GlobalSettings::MODEL = QStringLiteral("MODELX");
}

// Calls the slot by name through the meta-object system, with a direct return value. The result
// starts as false, so a call that could not be made also reads as false; a test expecting false
// therefore needs a second check that the slot really worked.
bool createFolder(Pravix &engine)
{
    bool result = false;
    QMetaObject::invokeMethod(&engine, "createFolder", Q_RETURN_ARG(bool, result));
    return result;
}

} // namespace

// QtTest runs the private slots one by one and feeds a slot from the _data slot of the same name
// when there is one. A new test has to be declared under private slots to run at all. Fixtures are
// locals of the tests, so there is no shared init or cleanup step.
class tst_PravixSlots : public QObject
{
    Q_OBJECT

private slots:
    void freshTree();
    void partialTree();
    void identitySeeds_data();
    void identitySeeds();
    void defaultStores();

    void heartbeatBytes();
    void heartbeatNotOnAndroid();
    void rebootGuard_data();
    void rebootGuard();
    void videoProcessStop_data();
    void videoProcessStop();
    void fastRestart();
    void waitHandlesEvents();
    void mouseMoveStopsVideoOnDiffuser_data();
    void mouseMoveStopsVideoOnDiffuser();
    void asynchronousChecksum();

    void transferResults();
    void playerInformationName();
    void fileChecksum();
    void newestLogsKept_data();
    void newestLogsKept();
    void nextSearchTime_data();
    void nextSearchTime();
    void networkIdentity_data();
    void networkIdentity();
};

// The first loop checks the tree made by the constructor alone. The root is then deleted with
// everything in it, so the second loop can be satisfied only by the direct createFolder call.
void tst_PravixSlots::freshTree()
{
    TestSupport::DataRoot root;
    StandIns standIns;
    settings(QStringLiteral("ubuntu"));
    Pravix engine;
    for (const QString &folder : kFolders)
        QVERIFY2(QFileInfo(root.file(folder)).isDir(), qPrintable(folder));

    // The data root itself is made too, and a new tree reports true.
    QVERIFY(QDir(root.path()).removeRecursively());
    QVERIFY(createFolder(engine));
    for (const QString &folder : kFolders)
        QVERIFY2(QFileInfo(root.file(folder)).isDir(), qPrintable(folder));
}

// The constructor makes the full tree, then one leaf folder is taken away. createFolder must put
// it back yet return false, since true is kept for a tree that is new. The directory check
// afterwards shows that the false came from a call that did its work.
void tst_PravixSlots::partialTree()
{
    TestSupport::DataRoot root;
    StandIns standIns;
    settings(QStringLiteral("ubuntu"));
    Pravix engine;
    QVERIFY(QDir(root.file(QStringLiteral("PRAVIX/DOWNLOAD/IMAGE"))).removeRecursively());
    QVERIFY(!createFolder(engine));
    QVERIFY(QFileInfo(root.file(QStringLiteral("PRAVIX/DOWNLOAD/IMAGE"))).isDir());
}

void tst_PravixSlots::identitySeeds_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QStringList>("seeds");  // relative to the seam's root (or sysroot for /sdcard)
    QTest::addColumn<int>("copied");         // index of the seed that lands, -1 none
    QTest::addColumn<bool>("present");       // a store already in place

    // This account value selects the ProgramData source; the next row uses another account and is
    // served from the Users folders instead.
    QTest::newRow("windows preset account")
        << "windows" << "53914_SWNLDJ" << QStringList{"ProgramData/BRANDX/MODELX/DATA/BOX.tarvo"} << 0 << false;
    // Both users have a store and index 0 is expected, so the content must be alice's "seed0" and
    // not bob's "seed1".
    QTest::newRow("windows users, first listed")
        << "windows" << "OTHER"
        << QStringList{"Users/alice/Documents/BRANDX/MODELX/DATA/BOX.tarvo",
                       "Users/bob/Documents/BRANDX/MODELX/DATA/BOX.tarvo"}
        << 0 << false;
    QTest::newRow("android first source")
        << "android" << "" << QStringList{"sdcard/Tarvo/Kelvo/DATA/BOX.tarvo", "sdcard/Download/BRANDX/MODELX/DATA/BOX.tarvo"}
        << 0 << false;
    // The index counts the seeds of this row, not the engine's list of sources. The Download path
    // is the lone seed here, so it is number 0 although it is a later source than the Tarvo one.
    QTest::newRow("android third source")
        << "android" << "" << QStringList{"sdcard/Download/BRANDX/MODELX/DATA/BOX.tarvo"} << 0 << false;
    // A usable seed exists, but the store already in place must win, hence -1.
    QTest::newRow("store present") << "android" << "" << QStringList{"sdcard/Tarvo/Kelvo/DATA/BOX.tarvo"} << -1
                                   << true;
    // The same seed lies in the sysroot, yet a debian system must leave the store absent.
    QTest::newRow("linux has none") << "debian" << "" << QStringList{"sdcard/Tarvo/Kelvo/DATA/BOX.tarvo"} << -1
                                    << false;
}

void tst_PravixSlots::identitySeeds()
{
    QFETCH(QString, type);
    QFETCH(QString, account);
    QFETCH(QStringList, seeds);
    QFETCH(int, copied);
    QFETCH(bool, present);

    TestSupport::DataRoot root(type);
    QTemporaryDir sysroot;
    // Sends the engine's absolute paths such as /sdcard into the temporary folder for as long as
    // this object lives, so the machine's real folders are not touched.
    EnvScope env{{"KELVO_SYSROOT", sysroot.path()}};
    StandIns standIns;
    // The debian row needs a board name of its own, ubuntu; for windows and android the type
    // doubles as the board.
    settings(type == QLatin1String("debian") ? QStringLiteral("ubuntu") : type);
    GlobalSettings::NOMCOMPTEASSOCIATION = account;

    // Each seed's content carries its index, so reading the target back tells which source was
    // copied: index 1 is written as "seed1".
    for (int i = 0; i < seeds.size(); ++i) {
        const QString base = seeds.at(i).startsWith(QLatin1String("sdcard")) ? sysroot.path() : root.path();
        const QString path = base + QLatin1Char('/') + seeds.at(i);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(TestSupport::writeFile(path, "seed" + QByteArray::number(i)));
    }
    const QString target = dataPath(QStringLiteral("DATA/BOX.tarvo"));
    if (present) {
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        QVERIFY(TestSupport::writeFile(target, "mine"));
    }
    Pravix engine;
    // With copied 0 the target must read "seed0". With -1 it must read "mine" when a store was
    // present, and otherwise come back empty because nothing was written.
    const QByteArray expected = copied >= 0 ? "seed" + QByteArray::number(copied) : (present ? "mine" : QByteArray());
    QCOMPARE(TestSupport::readFile(target), expected);
    if (copied >= 0) {
        // Copied over a tree it had to build: not reported as new.
        QFile::remove(target);
        // Removing a folder as well as the store gives the next call both something to build and
        // something to copy.
        QVERIFY(QDir(dataPath(QStringLiteral("ZELMAR"))).removeRecursively());
        QVERIFY(!createFolder(engine));
    }
}

// Default stores wait in BOX/DATA and the constructor copies them into DATA where a store is
// missing. Three of the four are missing and take the default text; STATUS.tarvo is already there
// and must keep its own content.
void tst_PravixSlots::defaultStores()
{
    TestSupport::DataRoot root;
    StandIns standIns;
    settings(QStringLiteral("ubuntu"));
    const QStringList names{"BOX.tarvo", "SERIAL.tarvo", "STATUS.tarvo", "WATCHDOG_PRAVIX.tarvo"};
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("BOX/DATA"))));
    // The engine would make this folder itself, but the existing STATUS.tarvo has to be written
    // before the engine is constructed.
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA"))));
    for (const QString &name : names)
        QVERIFY(TestSupport::writeFile(root.file("BOX/DATA/" + name), "default " + name.toUtf8()));
    QVERIFY(TestSupport::writeFile(root.file(QStringLiteral("DATA/STATUS.tarvo")), "kept"));

    Pravix engine;
    QCOMPARE(TestSupport::readFile(root.file(QStringLiteral("DATA/BOX.tarvo"))), QByteArray("default BOX.tarvo"));
    QCOMPARE(TestSupport::readFile(root.file(QStringLiteral("DATA/SERIAL.tarvo"))), QByteArray("default SERIAL.tarvo"));
    QCOMPARE(TestSupport::readFile(root.file(QStringLiteral("DATA/STATUS.tarvo"))), QByteArray("kept"));
    QCOMPARE(TestSupport::readFile(root.file(QStringLiteral("DATA/WATCHDOG_PRAVIX.tarvo"))),
             QByteArray("default WATCHDOG_PRAVIX.tarvo"));
    // With the defaults checked the configuration upload starts.
    PravixProbe probe(engine);
    QVERIFY(probe.configTimer()->isActive());
    QCOMPARE(probe.configTimer()->interval(), 200);
}

void tst_PravixSlots::heartbeatBytes()
{
    TestSupport::DataRoot root;
    StandIns standIns;
    settings(QStringLiteral("raspberry4"));
    Pravix engine;
    PravixProbe probe(engine);
    // Limiting the search to direct children leaves out timers owned by objects below the engine,
    // so a match is a timer of the engine itself.
    const auto watchdog = engine.findChildren<QTimer *>(Qt::FindDirectChildrenOnly);
    QVERIFY(std::any_of(watchdog.begin(), watchdog.end(),
                        [](QTimer *t) { return t->isActive() && t->interval() == 10000; }));
    // Two direct calls should give a count of 2. The engine's own timer ticks after ten seconds,
    // while the retrying compare gives up after five by default, so a tick is not expected to
    // raise the count to 3 meanwhile. The comparison is on exact bytes: CR LF after the first line
    // and no line end after the second.
    engine.setWatchDog();
    engine.setWatchDog();
    // Written off the GUI thread: the latest count shows soon after.
    QTRY_COMPARE(TestSupport::readFile(root.file(QStringLiteral("TEMP/WATCHDOG_DUMARO.tarvo"))),
                 QByteArray("WATCHDOG=\"2\"\r\nEMPREINTE="));
}

void tst_PravixSlots::heartbeatNotOnAndroid()
{
    TestSupport::DataRoot root(QStringLiteral("android"));
    StandIns standIns;
    settings(QStringLiteral("android"));
    Pravix engine;
    engine.setWatchDog();
    QVERIFY(!QFile::exists(dataPath(QStringLiteral("TEMP/WATCHDOG_DUMARO.tarvo"))));
}

void tst_PravixSlots::rebootGuard_data()
{
    QTest::addColumn<int>("seconds"); // uptime, on the monotonic clock
    QTest::addColumn<int>("wall");    // seconds the box's clock moved meanwhile
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QString>("line");
    // 3599 seconds is cut down to 59 full minutes, not rounded to 60, so the request is refused
    // one second before the limit.
    QTest::newRow("59:59") << 3599 << 3599 << false << "⏳ Reboot refusé — uptime: 59min (minimum 60 min requis)";
    // The limit is inclusive: exactly 3600 seconds is enough.
    QTest::newRow("60:00") << 3600 << 3600 << true << "✅ Reboot autorisé — uptime: 60min";
    // The box sets its own clock (clock file, server time) after start.
    QTest::newRow("clock set a day ahead, 2 min up")
        << 120 << 86400 + 120 << false << "⏳ Reboot refusé — uptime: 2min (minimum 60 min requis)";
    // Here the wall clock ends 82740 seconds before the start, which would give a negative uptime.
    // The 3660 monotonic seconds count instead and allow the reboot.
    QTest::newRow("clock set a day back, 61 min up") << 3660 << -86400 + 3660 << true
                                                     << "✅ Reboot autorisé — uptime: 61min";
}

void tst_PravixSlots::rebootGuard()
{
    QFETCH(int, seconds);
    QFETCH(int, wall);
    QFETCH(bool, allowed);
    QFETCH(QString, line);
    TestSupport::DataRoot root;
    StandIns standIns;
    settings(QStringLiteral("ubuntu"));
    TestClock clock(QDateTime(QDate(2026, 5, 1), QTime(8, 0)));
    // Starting at one second instead of zero shows that uptime is a difference from the engine's
    // start. Taken as an absolute value, 3599 seconds would become 3600 and the 59:59 row would be
    // allowed.
    qint64 monotonic = 1000;
    Pravix::setMonotonicClock([&monotonic] { return monotonic; });
    // The injected clock refers to a local variable, so it must be taken out again before that
    // variable dies. The guard does this even when a failing check returns early; without it a
    // later test would read through a dangling reference.
    const auto restore = qScopeGuard([] { Pravix::setMonotonicClock({}); });
    Pravix engine;
    TestClock::advanceMs(wall * 1000LL);
    monotonic += seconds * 1000LL;
    MessageLog log;
    QCOMPARE(engine.slotForceReboot(), allowed);
    QVERIFY2(MessageLog::all().contains(line), qPrintable(MessageLog::all().join('\n')));
    if (allowed)
        QVERIFY(QTest::qWaitFor([&] { return standIns.refused().size() == 1; }, 5000));
    else
        QTest::qWait(200); // quiet window: no reboot
    QCOMPARE(standIns.refused().size(), allowed ? 1 : 0);
}

// A blocking sleep would satisfy the duration check but not the delivery check: the 20 ms single
// shot can fire inside the 300 ms wait only if wait keeps processing events.
void tst_PravixSlots::waitHandlesEvents()
{
    TestSupport::DataRoot root;
    StandIns standIns;
    settings(QStringLiteral("ubuntu"));
    Pravix engine;
    // Keeps the engine's own periodic work from running inside the wait and disturbing the
    // measurement.
    stopEngineTimers(engine);
    int delivered = 0;
    QTimer::singleShot(20, &engine, [&delivered] { ++delivered; });
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(QMetaObject::invokeMethod(&engine, "wait", Q_ARG(int, 300)));
    // One millisecond of slack, because the elapsed time is cut to whole milliseconds.
    QVERIFY2(elapsed.elapsed() >= 299, qPrintable(QString::number(elapsed.elapsed())));
    QCOMPARE(delivered, 1); // events kept flowing during the wait
    elapsed.restart();
    // Zero and negative durations must return without waiting long. The one-second bound is loose
    // so that a busy machine does not fail the test.
    engine.wait(0);
    engine.wait(-5);
    QVERIFY(elapsed.elapsed() < 1000);
}

void tst_PravixSlots::videoProcessStop_data()
{
    QTest::addColumn<QString>("board");
    QTest::addColumn<QByteArray>("file"); // "-": no file
    // The expected arguments after the first one recorded for sudo. An empty list means that sudo
    // must not be run at all.
    QTest::addColumn<QStringList>("kill");

    // The number must reach kill without its line end, and the next row asks the same for CR LF.
    QTest::newRow("pid") << "raspberry4" << QByteArray("1234\n") << QStringList{"kill", "1234"};
    QTest::newRow("pi 5, CR LF") << "raspberry5" << QByteArray("77\r\n") << QStringList{"kill", "77"};
    QTest::newRow("-1 would hit all") << "raspberry4" << QByteArray("-1\n") << QStringList();
    QTest::newRow("0 would hit the group") << "raspberry4" << QByteArray("0\n") << QStringList();
    QTest::newRow("1 is init") << "raspberry4" << QByteArray("1\n") << QStringList();
    // The content must be a process number as a whole. Neither this text nor "12; reboot" may be
    // cut down to a leading number or split into further arguments.
    QTest::newRow("options") << "raspberry4" << QByteArray("-9 1\n") << QStringList();
    QTest::newRow("words") << "raspberry4" << QByteArray("12; reboot\n") << QStringList();
    QTest::newRow("empty") << "raspberry4" << QByteArray("\n") << QStringList();
    QTest::newRow("missing") << "raspberry4" << QByteArray("-") << QStringList();
    // The file is as valid as in the first row, so the board alone explains why nothing is killed.
    QTest::newRow("pi 3 does nothing") << "raspberry3" << QByteArray("1234\n") << QStringList();
}

void tst_PravixSlots::videoProcessStop()
{
    QFETCH(QString, board);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, kill);
    TestSupport::DataRoot root;
    QTemporaryDir sysroot;
    EnvScope env{{"KELVO_SYSROOT", sysroot.path()}};
    StandIns standIns;
    settings(board);
    QVERIFY(QDir().mkpath(sysroot.filePath(QStringLiteral("tmp"))));
    // The dash is a marker in the data, which keeps a missing file apart from the row whose file
    // holds just a line end.
    if (file != "-")
        QVERIFY(TestSupport::writeFile(sysroot.filePath(QStringLiteral("tmp/video_pid")), file));
    Pravix engine;
    engine.stopVideoProcess();
    if (!kill.isEmpty())
        QVERIFY(QTest::qWaitFor([&] { return !standIns.calls(QStringLiteral("sudo")).isEmpty(); }, 5000));
    else
        QTest::qWait(200); // quiet window: nothing killed
    // The calls are read again after the wait, and the count must match exactly, so a second kill
    // fails the test as well.
    const auto calls = standIns.calls(QStringLiteral("sudo"));
    QCOMPARE(calls.size(), kill.isEmpty() ? 0 : 1);
    if (!kill.isEmpty())
        QCOMPARE(calls.first().mid(1), kill);
}

// slotFastRestartDumaro is a step function: the first call starts the new instance through the
// script, and later calls count up until the old one quits. The test makes all six calls by hand
// to check both ends without waiting for real ticks.
void tst_PravixSlots::fastRestart()
{
    TestSupport::DataRoot root;
    StandIns standIns;
    settings(QStringLiteral("ubuntu"));
    // The start script records its arguments.
    const QString script = root.file(QStringLiteral("Dumaro.sh"));
    QVERIFY(TestSupport::writeFile(script, "#!/bin/bash\necho \"$@\" > \"$(dirname \"$0\")/started.txt\"\n"));
    Pravix engine;
    PravixProbe probe(engine);
    engine.slotFastRestartDumaro();
    // The test steps it instead of its timer.
    probe.stopTimers();
    // The shell creates the file before echo fills it, so waiting for its mere existence could
    // read it empty. The content "2" is the argument the script was given.
    QVERIFY(QTest::qWaitFor([&] { return !TestSupport::readFile(root.file(QStringLiteral("started.txt"))).isEmpty(); },
                            5000));
    QCOMPARE(TestSupport::readFile(root.file(QStringLiteral("started.txt"))), QByteArray("2\n"));
    // Calls two to five, which must not end the application yet.
    for (int step = 1; step < 5; ++step)
        engine.slotFastRestartDumaro();
    // The old instance quits at the sixth call, five ticks after the start.
    QTimer guard;
    guard.setSingleShot(true);
    // If the sixth call does not quit, this ends the event loop with code 1 after five seconds, so
    // the test fails instead of hanging.
    connect(&guard, &QTimer::timeout, QCoreApplication::instance(), [] { QCoreApplication::exit(1); });
    guard.start(5000);
    // Quitting has an effect only while the event loop runs, so the sixth call is queued here and
    // made from inside exec. A normal quit gives exit code 0.
    QTimer::singleShot(0, &engine, &Pravix::slotFastRestartDumaro);
    QCOMPARE(QCoreApplication::exec(), 0);
}

void tst_PravixSlots::mouseMoveStopsVideoOnDiffuser_data()
{
    QTest::addColumn<QString>("brand");
    QTest::addColumn<int>("kills");
    // Two moves are sent and both must lead to a kill; another brand must ignore them although the
    // same process file is present.
    QTest::newRow("LUMBRA") << "LUMBRA" << 2;
    QTest::newRow("other brand") << "BRANDX" << 0;
}

void tst_PravixSlots::mouseMoveStopsVideoOnDiffuser()
{
    QFETCH(QString, brand);
    QFETCH(int, kills);
    TestSupport::DataRoot root;
    QTemporaryDir sysroot;
    EnvScope env{{"KELVO_SYSROOT", sysroot.path()}};
    StandIns standIns;
    settings(QStringLiteral("raspberry4"));
    GlobalSettings::MARQUE = brand;
    QVERIFY(QDir().mkpath(sysroot.filePath(QStringLiteral("tmp"))));
    QVERIFY(TestSupport::writeFile(sysroot.filePath(QStringLiteral("tmp/video_pid")), "4321\n"));
    Pravix engine;
    // The two positions differ by one pixel in x, so the second call is a real move as well.
    engine.slotMousePosition(10, 10);
    engine.slotMousePosition(11, 10);
    // With no kills expected the condition below holds at once, so this fixed wait is what gives
    // an unwanted kill time to appear.
    QTest::qWait(kills ? 0 : 300); // quiet window where nothing is to be killed
    QVERIFY(QTest::qWaitFor([&] { return standIns.calls(QStringLiteral("sudo")).size() >= kills; }, 5000));
    QCOMPARE(standIns.calls(QStringLiteral("sudo")).size(), kills);
}

// md5sum runs beside the machine: false while it runs, true once after.
void tst_PravixSlots::asynchronousChecksum()
{
    TestSupport::DataRoot root;
    StandIns standIns;
    settings(QStringLiteral("ubuntu"));
    Pravix engine;
    PravixProbe probe(engine);
    const QString file = root.file(QStringLiteral("media.bin"));
    QVERIFY(TestSupport::writeFile(file, QByteArray(300000, 'm')));
    QVERIFY(!probe.md5Step(file));
    int trues = 0;
    // Polling ends at the first true. It could not go on past it, because a further call begins
    // another run and answers false again.
    QVERIFY(QTest::qWaitFor([&] { return probe.md5Step(file) ? ++trues : false; }, 10000));
    QCOMPARE(trues, 1);
    QCOMPARE(probe.checksumResult(), Pravix::fileMd5(file));
    // md5sum prints the digest in lower case followed by the file name. The first 32 characters
    // are the digest, raised to upper case to match the engine's form.
    QCOMPARE(probe.checksumResult(),
             QString::fromLatin1(TestSupport::run(QStringLiteral("md5sum"), {file}).out.left(32)).toUpper());
    // The next call starts a new run.
    QVERIFY(!probe.md5Step(file));
}

void tst_PravixSlots::transferResults()
{
    TestSupport::DataRoot root;
    StandIns standIns;
    settings(QStringLiteral("ubuntu"));
    Pravix engine;
    PravixProbe probe(engine);
    // The flag name decides which member takes the value. The values are chosen so that most
    // mix-ups between members show, and the 9 sent under unknown names would stand out in any of
    // them.
    engine.slotSetHTTPStatus(QStringLiteral("m_FLAG_FichierTelecharge"), 2);
    engine.slotSetHTTPStatus(QStringLiteral("m_FLAG_FichierEnvoye"), 3);
    engine.slotSetHTTPStatus(QStringLiteral("m_FLAG_Copy"), 1);
    engine.slotSetHTTPStatus(QStringLiteral("m_FLAG_VitesseFichier"), 2500);
    engine.slotSetHTTPStatus(QStringLiteral("m_FLAG_IndicConnect"), 2);
    // Names are exact: another case or another flag changes nothing.
    engine.slotSetHTTPStatus(QStringLiteral("m_flag_fichiertelecharge"), 9);
    engine.slotSetHTTPStatus(QStringLiteral("m_FLAG_Other"), 9);
    // The extra parentheses keep the commas inside the braces from being read by the preprocessor
    // as further macro arguments.
    QCOMPARE((QList<int>{probe.statusDownload, probe.statusUpload, probe.statusCopy, probe.speed, probe.indicConnect}),
             (QList<int>{2, 3, 1, 2500, 2}));
    engine.slotActivityDownload(0);
    QCOMPARE(probe.timerDownload, 0);
}

void tst_PravixSlots::playerInformationName()
{
    TestSupport::DataRoot root;
    StandIns standIns;
    settings(QStringLiteral("ubuntu"));
    Pravix engine;
    // The store holds KEY="value" lines, so a quote or line break inside the name would end the
    // value and begin a line of its own. Quotes, CR and LF are dropped and the remaining text
    // closes up: Hall "A", a line break and EVIL="1" become Hall AEVIL=1, which stays one value.
    engine.slotInfoPlayerRetourPost(QString(), QStringLiteral("ACC"), QStringLiteral("75001"), QStringLiteral("Paris"),
                                    QStringLiteral("Hall \"A\"\r\nEVIL=\"1\""), QStringLiteral("G1"),
                                    QStringLiteral("48.8"), QStringLiteral("2.3"));
    const QByteArray maker = TestSupport::readFile(root.file(QStringLiteral("MAKER.txt")));
    QCOMPARE(maker, QByteArray("NOMPLAYER=\"Hall AEVIL=1\"\r\nEMPREINTE="));
    // The settings must hold the same cleaned name as the file, not the text as received.
    QCOMPARE(GlobalSettings::getNomPlayer(), QStringLiteral("Hall AEVIL=1"));
    QCOMPARE(GlobalSettings::getNomGroupe(), QStringLiteral("G1"));
}

// Against md5sum, for an empty, a small and a multi-block file.
void tst_PravixSlots::fileChecksum()
{
    QTemporaryDir dir;
    const QList<QByteArray> contents{QByteArray(), QByteArray("abc"), QByteArray(100000, 'z') + "tail"};
    for (int i = 0; i < contents.size(); ++i) {
        const QString path = dir.filePath(QString::number(i));
        QVERIFY(TestSupport::writeFile(path, contents.at(i)));
        const auto md5sum = TestSupport::run(QStringLiteral("md5sum"), {path});
        QCOMPARE(Pravix::fileMd5(path), QString::fromLatin1(md5sum.out.left(32)).toUpper());
    }
    // A missing file gives an empty string, while an empty file has a real 32-digit digest, so a
    // caller can tell the two apart.
    QCOMPARE(Pravix::fileMd5(dir.filePath(QStringLiteral("missing"))), QString());
}

void tst_PravixSlots::newestLogsKept_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("kept");
    QTest::newRow("25 keep 20") << 25 << 20;
    // Exactly at the limit nothing is removed.
    QTest::newRow("20 untouched") << 20 << 20;
    QTest::newRow("3 untouched") << 3 << 3;
}

void tst_PravixSlots::newestLogsKept()
{
    QFETCH(int, files);
    QFETCH(int, kept);
    TestSupport::DataRoot root;
    StandIns standIns;
    settings(QStringLiteral("ubuntu"));
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA/LOG"))));
    // Starting a day back and stepping by a minute keeps all file times in the past and clearly
    // apart: the last of 25 files is 24 minutes after the first.
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    for (int i = 0; i < files; ++i) {
        // Two padded digits make name order equal to age order, so the sorted listing below can be
        // read as oldest to newest.
        QFile f(root.file(QStringLiteral("DATA/LOG/log%1.txt").arg(i, 2, 10, QLatin1Char('0'))));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        // Buffered data written later, on closing, would set the modification time back to now, so
        // it has to go out before the time is set.
        f.flush();
        f.setFileTime(base.addSecs(60 * i), QFileDevice::FileModificationTime);
    }
    Pravix engine;
    const QStringList left = QDir(root.file(QStringLiteral("DATA/LOG"))).entryList(QDir::Files, QDir::Name);
    QCOMPARE(left.size(), kept);
    // The newest stay.
    QCOMPARE(left.last(), QStringLiteral("log%1.txt").arg(files - 1, 2, 10, QLatin1Char('0')));
    // For 25 files with 20 kept the first must be log05 and the last log24. Twenty names between
    // those two leave no gap, so the three checks together fix the whole set.
    QCOMPARE(left.first(), QStringLiteral("log%1.txt").arg(files - kept, 2, 10, QLatin1Char('0')));
}

void tst_PravixSlots::nextSearchTime_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("draw");
    QTest::addColumn<QTime>("next");

    // offset = ((draw mod 501 + number) mod 480 + minutes of the day) mod 120
    QTest::newRow("23:50 wraps") << "2350" << "0" << 100 << QTime(1, 20); // (100 + 1430) mod 120 = 90
    QTest::newRow("23:50 latest") << "2350" << "0" << 9 << QTime(1, 49);  // (9 + 1430) mod 120 = 119
    QTest::newRow("serial counts") << "1000" << "123456" << 7 << QTime(11, 43); // (7+123456)%480=103; (103+600)%120=103
    // The text counts as 0, so 500 mod 480 leaves 20, and (20 + 600) mod 120 is again 20 minutes
    // after 10:00.
    QTest::newRow("serial NULL counts 0") << "1000" << "NULL" << 500 << QTime(10, 20);
    // In C++ the remainder of -5 stays negative, so it has to be brought back into 0 to 119: -5
    // becomes 115 minutes, or 01:55. Left negative, it would land at 23:55, before the start.
    QTest::newRow("negative number") << "0000" << "-5" << 0 << QTime(1, 55);
    // A start that cannot be read as a time gives an invalid QTime, not a guess based on the
    // number or the draw.
    QTest::newRow("not a time") << "25xx" << "0" << 1 << QTime();
}

void tst_PravixSlots::nextSearchTime()
{
    QFETCH(QString, start);
    QFETCH(QString, number);
    QFETCH(int, draw);
    QFETCH(QTime, next);
    QCOMPARE(Pravix::nextUpdateSearchTime(start, number, draw), next);
}

void tst_PravixSlots::networkIdentity_data()
{
    using NIC = Pravix::NetworkInterface;
    // The list can serve as a column because NetworkInterface is declared as a metatype at the
    // top; Qt derives the list's type from it.
    QTest::addColumn<QList<NIC>>("nics");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("identity"); // ip, netmask, macOfIp, connection type, reported mac

    const NIC lo{QStringLiteral("lo"), QStringLiteral("00:00:00:00:00:00"), true, true,
                 {{QStringLiteral("127.0.0.1"), QStringLiteral("255.0.0.0")}}};
    const NIC eth{QStringLiteral("eth0"), QStringLiteral("AA:00:00:00:00:01"), true, false,
                  {{QStringLiteral("169.254.3.3"), QStringLiteral("255.255.0.0")},
                   {QStringLiteral("192.168.1.20"), QStringLiteral("255.255.255.0")}}};
    const NIC wlan{QStringLiteral("wlan0"), QStringLiteral("BB:00:00:00:00:02"), true, false,
                   {{QStringLiteral("10.0.0.7"), QStringLiteral("255.0.0.0")}}};
    // A copy that keeps its address and differs only in not running, so a changed result comes
    // from that flag alone.
    NIC wlanDown = wlan;
    wlanDown.running = false;
    const NIC docker{QStringLiteral("docker0"), QStringLiteral("00:00:00:00:00:00"), false, false, {}};

    QTest::newRow("wired only") << QList<NIC>{lo, eth, docker} << "debian"
                                << QStringList{"192.168.1.20", "255.255.255.0", "AA:00:00:00:00:01", "CONNEXION FILAIRE",
                                               "AA:00:00:00:00:01"};
    QTest::newRow("last running interface wins, wireless reported")
        << QList<NIC>{lo, eth, wlan} << "debian"
        << QStringList{"10.0.0.7", "255.0.0.0", "BB:00:00:00:00:02", "CONNEXION WIFI", "BB:00:00:00:00:02"};
    // The address and connection type come from the running wired interface, but the reported
    // hardware address is still the wireless one. macOfIp and macAddress can therefore differ.
    QTest::newRow("wireless down: wired IP, wireless address")
        << QList<NIC>{lo, eth, wlanDown} << "debian"
        << QStringList{"192.168.1.20", "255.255.255.0", "AA:00:00:00:00:01", "CONNEXION FILAIRE", "BB:00:00:00:00:02"};
    // The same wired interface that counts as FILAIRE on debian is reported as WIFI here, so the
    // system type overrides the interface name.
    QTest::newRow("ios counts as wireless")
        << QList<NIC>{eth} << "ios"
        << QStringList{"192.168.1.20", "255.255.255.0", "AA:00:00:00:00:01", "CONNEXION WIFI", "AA:00:00:00:00:01"};
    // The loopback has an address and is running, yet it must not supply any part of the identity;
    // all five values stay empty.
    QTest::newRow("no address at all") << QList<NIC>{lo, docker} << "debian" << QStringList{"", "", "", "", ""};
}

void tst_PravixSlots::networkIdentity()
{
    QFETCH(QList<Pravix::NetworkInterface>, nics);
    QFETCH(QString, type);
    QFETCH(QStringList, identity);
    const Pravix::NetworkIdentity id = Pravix::networkIdentity(nics, type);
    QCOMPARE((QStringList{id.ip, id.netmask, id.macOfIp, id.connectionType, id.macAddress}), identity);
}

// Sets up a QCoreApplication without a GUI, so the tests need no display; fastRestart runs and
// quits that same application object.
QTEST_GUILESS_MAIN(tst_PravixSlots)
#include "tst_pravixslots.moc"
