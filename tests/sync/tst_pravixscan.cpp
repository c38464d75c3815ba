// Wi-Fi scan and access point: the scan through bash, the sudo stand-in and
// iwlist (a stand-in, or the real one on a veth "wlan0" of the test's own
// network namespace); waits stepped by a test clock.

#include "globalsettings.h"
#include "kvfile.h"
#include "messagelog.h"
#include "pravix.h"
#include "pravixprobe.h"
#include "programlauncher.h"
#include "quietengine.h"
#include "standins.h"
#include "testsupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

using TestSupport::waitFor;

namespace {

// Calls `step` once a tick until it returns true; the number of calls, or
// -1 when it never did. Each tick moves the test clock by `tickMs`: 0 lets
// real programs finish however slow the machine is.
int runMachine(TestClock &clock, const std::function<bool()> &step, int tickMs, int most = 1000)
{
    // The step runs before the clock moves, so a result of n means that n - 1 ticks have passed:
    // with ticks of 1000 ms, a step that ends ten seconds after its first call returns 11.
    for (int calls = 1; calls <= most; ++calls) {
        if (step())
            return calls;
        clock.advanceMs(tickMs);
        // The wait runs the event loop, which is how a QProcess reports its output and its end.
        // With a still clock it is longer, so 1000 calls leave a real program about 20 s.
        QTest::qWait(tickMs ? 10 : 20);
    }
    return -1;
}

const QString kMailbox = QStringLiteral("DATA/HALVEK.txt");

} // namespace

// Qt Test calls init() before each row of a test, and the slot named after a test with "_data"
// fills its table.
class tst_PravixScan : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void ssidList_data();
    void ssidList();
    void otherPlatformsEndAtOnce();
    void scanPublishesNames();
    void scanGivesUpAfterTenSeconds();
    void unsupportedInterfaceRetriedOnce();
    void accessPoint_data();
    void accessPoint();
    void accessPointNotNeeded_data();
    void accessPointNotNeeded();
    void accessPointEndedByMessage();
};

void tst_PravixScan::init()
{
    // The board and the brand are static, so without the reset a value set by one test or row
    // would still hold in the next.
    GlobalSettings::reset();
}

void tst_PravixScan::ssidList_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("names");

    // The same indentation as in the full listing of scanPublishesNames().
    const QString tag = QStringLiteral("                    ESSID:");
    QTest::newRow("same name twice and an empty line")
        << tag + "\"Box\"\n" + tag + "\"Box\"\n\n" << QStringList{"Box"};
    QTest::newRow("order kept") << tag + "\"B\"\n" + tag + "\"A\"\n" + tag + "\"C\"\n" << QStringList{"B", "A", "C"};
    // Quotes go wherever they stand, also inside the name, and the CR before the line end goes
    // too. The second line has nothing left between its quotes and adds no entry.
    QTest::newRow("quotes and CR removed") << tag + "\"Caf\"\"é\"\r\n" + tag + "\"\"\n" << QStringList{"Café"};
    // The tab and the 0x01 vanish without leaving a space: "a", tab, "b", 0x01 becomes "ab".
    QTest::newRow("control characters removed") << tag + "\"a\tb\x01\"\n" << QStringList{"ab"};
    QTest::newRow("nothing") << QString() << QStringList{};
    QString many;
    QStringList first;
    // All the names differ, so the list is cut by its limit and not by the removal of duplicates:
    // net0 to net255 stay, net256 to net9999 are dropped.
    for (int i = 0; i < 10000; ++i) {
        many += tag + QStringLiteral("\"net%1\"\n").arg(i);
        if (i < 256)
            first << QStringLiteral("net%1").arg(i);
    }
    QTest::newRow("10 000 names: the first 256") << many << first;
}

void tst_PravixScan::ssidList()
{
    QFETCH(QString, output);
    QFETCH(QStringList, names);
    QCOMPARE(Pravix::ssidListFromScan(output), names);
}

void tst_PravixScan::otherPlatformsEndAtOnce()
{
    StandIns standIns;
    QVERIFY(standIns.provide({"iwlist"}));
    TestSupport::DataRoot root;
    TestSupport::MessageLog log;
    // Each board gets a new engine, and both machines must return true on their very first call.
    for (const char *board : {"windows", "ubuntu", "raspbian"}) {
        GlobalSettings::systemBoard = QString::fromLatin1(board);
        Pravix pravix;
        stopEngineTimers(pravix);
        QVERIFY(pravix.verificationListSSID());
        QVERIFY(pravix.GuideAccessPoint());
    }
    QTest::qWait(100); // quiet window: no program runs
    QVERIFY(standIns.calls().isEmpty());
    // The launcher logs each start as it makes it: a quiet window past which
    // a stand-in's late record could still come is no proof on its own.
    QCOMPARE(log.count(QStringLiteral("Program started")), 0);
    QVERIFY(!QFile::exists(root.file(kMailbox)));
}

void tst_PravixScan::scanPublishesNames()
{
    StandIns standIns;
    QVERIFY(standIns.provide({"iwlist"}));
    standIns.allowSudo({"iwlist"});
    // Four ESSID lines give two names: the repeated one counts once and the empty one is left out.
    // The last holds é as two UTF-8 bytes and quotes escaped by backslashes; the quotes are
    // removed, the backslashes stay.
    const QByteArray listing = "wlan0     Scan completed :\n"
                               "          Cell 01 - Address: 02:00:00:00:00:01\n"
                               "                    ESSID:\"Magasin\"\n"
                               "          Cell 02 - Address: 02:00:00:00:00:02\n"
                               "                    ESSID:\"Magasin\"\n"
                               "                    ESSID:\"\"\n"
                               "                    ESSID:\"Caf\xc3\xa9 \\\"x\\\"\"\n";
    QVERIFY(standIns.answer(QStringLiteral("iwlist"), listing));
    TestSupport::DataRoot root;
    GlobalSettings::systemBoard = QStringLiteral("raspberry4");
    TestClock clock(QDateTime(QDate(2024, 6, 3), QTime(12, 0)));
    Pravix pravix;
    stopEngineTimers(pravix);
    QSignalSpy lists(&pravix, &Pravix::signalListSsid);

    // With a tick of 0 the test clock stands still, so the ten-second limit cannot end the scan
    // while the real processes are still working.
    QVERIFY(runMachine(clock, [&] { return pravix.verificationListSSID(); }, 0) > 0);
    QCOMPARE(lists.size(), 1);
    QCOMPARE(lists.first().first().toStringList(), (QStringList{"Magasin", "Café \\x\\"}));
    // One call only, with these exact arguments: a retry would show up here as a second entry.
    QCOMPARE(standIns.calls(QStringLiteral("sudo")), (QList<QStringList>{{"sudo", "iwlist", "wlan0", "scan"}}));
    QCOMPARE(pravix.indice_listSSID, 0);
}

void tst_PravixScan::scanGivesUpAfterTenSeconds()
{
    StandIns standIns;
    QVERIFY(standIns.provide({"iwlist"}));
    standIns.allowSudo({"iwlist"});
    // The answer does hold a usable name, so the empty spy below shows that giving up publishes
    // nothing, not that there was nothing to publish.
    QVERIFY(standIns.answer(QStringLiteral("iwlist"), "                    ESSID:\"late\"\n", 0, 120000));
    TestSupport::DataRoot root;
    GlobalSettings::systemBoard = QStringLiteral("raspberry5");
    TestClock clock(QDateTime(QDate(2024, 6, 3), QTime(12, 0)));
    Pravix pravix;
    stopEngineTimers(pravix);
    QSignalSpy lists(&pravix, &Pravix::signalListSsid);

    // Step 0 starts, then ten seconds of ticks, then the give-up.
    QCOMPARE(runMachine(clock, [&] { return pravix.verificationListSSID(); }, 1000), 11);
    QVERIFY(lists.isEmpty());
    // The scan that never ended is not left running.
    QVERIFY(waitFor([&] { return pravix.CmdListSSID->state() == QProcess::NotRunning; }, 5000));
}

void tst_PravixScan::unsupportedInterfaceRetriedOnce()
{
    // The real iwlist on a veth named "wlan0" of this test's own namespace.
    const auto made = TestSupport::run(QStringLiteral("ip"), {"link", "add", "wlan0", "type", "veth", "peer", "name", "wlan0p"});
    // Creating a link needs rights that a machine may refuse; the test is then skipped, not
    // failed.
    if (made.exitCode != 0)
        QSKIP(qPrintable(QStringLiteral("no veth here: ") + QString::fromLocal8Bit(made.err)));
    TestSupport::run(QStringLiteral("ip"), {"link", "set", "wlan0", "up"});
    if (ProgramLauncher::find(QStringLiteral("iwlist")).isEmpty()) {
        // QSKIP leaves the function, so the link has to go first. Deleting one end of a veth pair
        // removes its peer too.
        TestSupport::run(QStringLiteral("ip"), {"link", "del", "wlan0"});
        QSKIP("iwlist is not installed");
    }

    StandIns standIns;
    standIns.allowSudo({"iwlist"});
    TestSupport::DataRoot root;
    GlobalSettings::systemBoard = QStringLiteral("raspberry4");
    TestClock clock(QDateTime(QDate(2024, 6, 3), QTime(12, 0)));
    Pravix pravix;
    stopEngineTimers(pravix);
    QSignalSpy lists(&pravix, &Pravix::signalListSsid);

    // First run: the scan, the unsupported answer, one more scan, the end.
    QVERIFY(runMachine(clock, [&] { return pravix.verificationListSSID(); }, 0) > 0);
    QCOMPARE(standIns.calls(QStringLiteral("sudo")).size(), 2);
    QVERIFY(pravix.m_messageListSSID.contains(QLatin1String("Interface doesn't support scanning")));
    // The count of retries is not cleared at the end of the run, which is why the next run gets no
    // second try.
    QCOMPARE(pravix.indice_TentativesSSID, 1);
    // A later run stops at its first unsupported answer.
    QVERIFY(runMachine(clock, [&] { return pravix.verificationListSSID(); }, 0) > 0);
    // The record covers both runs: 2 calls from the first and 1 from the second.
    QCOMPARE(standIns.calls(QStringLiteral("sudo")).size(), 3);
    QVERIFY(lists.isEmpty());
    TestSupport::run(QStringLiteral("ip"), {"link", "del", "wlan0"});
}

void tst_PravixScan::accessPoint_data()
{
    QTest::addColumn<QString>("brand");
    QTest::addColumn<int>("endSecond");     // test-clock second of the end
    QTest::addColumn<int>("stopSecond");    // of "STOP ACCESSPOINT", -1 none

    // Both times lie two ticks above the plain waits: 240 + 2 = 242 for the stop, then 242 + 15 =
    // 257 for the end.
    QTest::newRow("other brands: 240 s open, closed, 15 s more") << "KELVO" << 257 << 242;
    // Here 5 + 2 = 7, and the stop word is never written.
    QTest::newRow("LUMBRA: 5 s, left open") << "LUMBRA" << 7 << -1;
}

void tst_PravixScan::accessPoint()
{
    QFETCH(QString, brand);
    QFETCH(int, endSecond);
    QFETCH(int, stopSecond);

    TestSupport::DataRoot root;
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA"))));
    GlobalSettings::systemBoard = QStringLiteral("raspberry3");
    GlobalSettings::MARQUE = brand;
    TestClock clock(QDateTime(QDate(2024, 6, 3), QTime(12, 0)));
    Pravix pravix;
    stopEngineTimers(pravix);

    // No address yet: the access point is asked for at once.
    QVERIFY(!pravix.GuideAccessPoint());
    QCOMPARE(getParam(QStringLiteral("#200#"), kMailbox), QStringLiteral("START ACCESSPOINT"));
    // The service program takes the word.
    setParam(QStringLiteral("#200#"), QStringLiteral("0"), kMailbox);

    int second = 0;
    int stopAt = -1;
    bool done = false;
    // The bound lies above the longest row (257), so a machine that never ends fails the check on
    // `done` and does not hang the test.
    while (!done && second < 400) {
        // The clock moves before the call, so `second` is the time since the access point was
        // asked for. The waits follow the test clock alone, so no event loop is needed.
        clock.advanceMs(1000);
        ++second;
        done = pravix.GuideAccessPoint();
        // Only the first sighting counts, as the word stays in the mailbox during the ticks that
        // follow.
        if (stopAt < 0 && getParam(QStringLiteral("#200#"), kMailbox) == QLatin1String("STOP ACCESSPOINT"))
            stopAt = second;
    }
    QVERIFY(done);
    QCOMPARE(second, endSecond);
    QCOMPARE(stopAt, stopSecond);
    QCOMPARE(pravix.indice_accesspoint, 0);
}

void tst_PravixScan::accessPointNotNeeded_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<bool>("asked");

    QTest::newRow("an address") << "10.1.2.3" << false;
    QTest::newRow("none") << "" << true;
    QTest::newRow("NULL") << "NULL" << true;
    // The address the box has as an access point does not count as a connection, so it is treated
    // like no address.
    QTest::newRow("its own access-point address") << "192.168.4.1" << true;
}

void tst_PravixScan::accessPointNotNeeded()
{
    QFETCH(QString, ip);
    QFETCH(bool, asked);

    TestSupport::DataRoot root;
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA"))));
    GlobalSettings::systemBoard = QStringLiteral("raspberry5");
    TestClock clock(QDateTime(QDate(2024, 6, 3), QTime(12, 0)));
    Pravix pravix;
    stopEngineTimers(pravix);
    PravixProbe(pravix).ipAddress = ip;

    // True on the first call means that there is nothing to do, hence the opposite of `asked`.
    QCOMPARE(pravix.GuideAccessPoint(), !asked);
    QCOMPARE(getParam(QStringLiteral("#200#"), kMailbox), asked ? QStringLiteral("START ACCESSPOINT") : QString());
}

void tst_PravixScan::accessPointEndedByMessage()
{
    TestSupport::DataRoot root;
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA"))));
    GlobalSettings::systemBoard = QStringLiteral("raspberry4");
    TestClock clock(QDateTime(QDate(2024, 6, 3), QTime(12, 0)));
    Pravix pravix;
    stopEngineTimers(pravix);

    QVERIFY(!pravix.GuideAccessPoint());
    clock.advanceMs(30000);
    QVERIFY(!pravix.GuideAccessPoint());
    // The clock does not move between the call before and the one after, so the message alone ends
    // the wait.
    pravix.slotNewMessage();
    QVERIFY(pravix.GuideAccessPoint());
    // Nothing took the first word and this end writes no "STOP ACCESSPOINT", so the mailbox is
    // unchanged.
    QCOMPARE(getParam(QStringLiteral("#200#"), kMailbox), QStringLiteral("START ACCESSPOINT"));
}

// No display is needed, but the application object is: the scans wait for processes in its event
// loop.
QTEST_GUILESS_MAIN(tst_PravixScan)
#include "tst_pravixscan.moc"
