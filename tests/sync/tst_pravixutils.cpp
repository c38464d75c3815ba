// Folder operations, playlist-set comparison, small conversions, the clock
// file and the tool processes' slots of the supervision engine.

#include "datapath.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "messagelog.h"
#include "pravix.h"
#include "quietengine.h"
#include "standins.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QtTest>

using TestSupport::waitFor;

namespace {

// Creates the parent folders first, because opening a file for writing does not make them. QVERIFY
// returns only from this helper, so a failed write marks the test as failed while the calling test
// runs on.
void touch(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVERIFY(TestSupport::writeFile(path, bytes));
}

} // namespace

// Qt Test runs the private slots as tests in the order declared. A slot ending in _data is not a
// test itself: it fills the table for the slot of the same name, which then runs once per row.
class tst_PravixUtils : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void listAndRemoveDir();
    void folderOperationsStayInTheDataTree();
    void diffPlaylistSets_data();
    void diffPlaylistSets();
    void conversions();
    void clockFile_data();
    void clockFile();
    void clockFileOnWindows();
    void toolOutputIsWholePerRun();
    void checksum_data();
    void checksum();
};

// Qt Test calls this before each test and before each data row, so a board set by one row is reset
// before the next one starts.
void tst_PravixUtils::init()
{
    GlobalSettings::reset();
}

void tst_PravixUtils::listAndRemoveDir()
{
    // Declared before the Pravix object in each test, so it is destroyed after it: the engine does
    // not outlive its data folder.
    TestSupport::DataRoot root;
    const QString top = root.file(QStringLiteral("PRAVIX/DOWNLOAD/"));
    // Three cases side by side: x holds only files, one of them hidden, y holds only a subfolder,
    // and top.txt lies directly in the folder that is passed in.
    touch(top + QStringLiteral("x/a.png"));
    touch(top + QStringLiteral("x/.hidden"));
    touch(top + QStringLiteral("y/z/b.png"));
    touch(top + QStringLiteral("top.txt"));

    Pravix pravix;

    stopEngineTimers(pravix);
    QVERIFY(pravix.listAndRemoveDir(top));
    // The folder can only go if .hidden went too. QDir leaves hidden entries out of a listing
    // unless asked for them, and a folder that still holds one cannot be removed by a plain rmdir.
    QVERIFY(!QFileInfo::exists(top + QStringLiteral("x")));
    // The clearing goes one level down and no further: a file two levels below, and one directly
    // in the top folder, both survive.
    QVERIFY(QFileInfo::exists(top + QStringLiteral("y/z/b.png")));
    QVERIFY(QFileInfo::exists(top + QStringLiteral("top.txt")));
}

void tst_PravixUtils::folderOperationsStayInTheDataTree()
{
    TestSupport::DataRoot root;
    QTemporaryDir work;
    // The working folder belongs to the whole process, so it is remembered here and put back at
    // the end. Otherwise later tests would run in a temporary folder that is gone.
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(work.path());
    // The same folder name TEMP exists under the working folder and under the data root. If the
    // relative path were resolved against the wrong one, keep.txt would vanish instead of
    // gone.txt.
    touch(work.path() + QStringLiteral("/TEMP/keep.txt"));
    touch(root.file(QStringLiteral("TEMP/gone.txt")));
    touch(root.file(QStringLiteral("PRAVIX/DOWNLOAD/VIDEO/sub/v.mp4")), "video");
    touch(root.file(QStringLiteral("PRAVIX/DOWNLOAD/VIDEO/top.mp4")), "top");

    Pravix pravix;

    stopEngineTimers(pravix);
    // Relative paths are folders of the data tree, never of the working folder.
    QVERIFY(pravix.emptyDirectory(QStringLiteral("TEMP/")));
    QVERIFY(!QFileInfo::exists(root.file(QStringLiteral("TEMP/gone.txt"))));
    QVERIFY(QFileInfo::exists(work.path() + QStringLiteral("/TEMP/keep.txt")));

    // A missing destination is made; sources go once copied.
    QVERIFY(pravix.copyDirectoryRecursive(QStringLiteral("PRAVIX/DOWNLOAD/VIDEO/"), QStringLiteral("ZELMAR/VIDEO/"), true,
                                          true));
    // Comparing contents rather than mere existence also catches a copy that creates the file but
    // leaves it empty or cut short, here one level down as well as at the top.
    QCOMPARE(TestSupport::readFile(root.file(QStringLiteral("ZELMAR/VIDEO/sub/v.mp4"))), QByteArray("video"));
    QCOMPARE(TestSupport::readFile(root.file(QStringLiteral("ZELMAR/VIDEO/top.mp4"))), QByteArray("top"));
    QVERIFY(!QFileInfo::exists(root.file(QStringLiteral("PRAVIX/DOWNLOAD/VIDEO/top.mp4"))));
    QVERIFY(!QFileInfo::exists(work.path() + QStringLiteral("/ZELMAR")));

    // Equal texts: nothing to do.
    QVERIFY(pravix.copyDirectoryRecursive(QStringLiteral("ZELMAR/VIDEO/"), QStringLiteral("ZELMAR/VIDEO/"), true, true));
    // With source and destination the same, a copy followed by removal of the sources would delete
    // the only copy, so the call has to return true before touching any file.
    QVERIFY(QFileInfo::exists(root.file(QStringLiteral("ZELMAR/VIDEO/top.mp4"))));
    // A name climbing out of the tree is refused and touches nothing.
    QVERIFY(!pravix.copyDirectoryRecursive(QStringLiteral("../"), QStringLiteral("ZELMAR/x/"), false, true));
    // Seen from the data root, "../" is its parent folder. Were it accepted, emptying it would
    // take the data tree and everything beside it.
    QVERIFY(!pravix.emptyDirectory(QStringLiteral("../")));
    QDir::setCurrent(oldCwd);
}

// The lists are not aligned alike. Entry 0 of current is never reported and has its checksum at
// index 0. Offered has no such leading name, but its checksums do have the leading slot, so
// offered name i goes with offered checksum i + 1.
void tst_PravixUtils::diffPlaylistSets_data()
{
    QTest::addColumn<QStringList>("current");
    QTest::addColumn<QStringList>("currentSums");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QStringList>("offeredSums");
    QTest::addColumn<QString>("report");

    // Alpha is entry 0 and is skipped although it is not offered. Gamma is not offered, so it is
    // removed; Delta is new, so it is added. Beta has "2" now and offered checksum 1, "5", so it
    // is updated. Removals come first, then additions, then updates.
    QTest::newRow("remove, add, update") << QStringList{"Alpha", "Beta", "Gamma"} << QStringList{"1", "2", "3"}
                                         << QStringList{"Beta", "Delta"} << QStringList{"1", "5", "4"}
                                         << "REMOVE Playlist: Gamma\nADD Playlist: Delta\nUPDATE Playlist: Beta\n";
    // Beside empty current lists every offered name is new. B is offered twice but added once, and
    // the order is that of the first appearance, not the alphabet.
    QTest::newRow("nothing installed") << QStringList{} << QStringList{} << QStringList{"B", "A", "B"} << QStringList{}
                                       << "ADD Playlist: B\nADD Playlist: A\n";
    // S is entry 0 and stays out of the report. The others keep their list order Z, A, M, where
    // sorting would have given A, M, Z.
    QTest::newRow("removals in list order") << QStringList{"S", "Z", "A", "M"} << QStringList{} << QStringList{}
                                            << QStringList{} << "REMOVE Playlist: Z\nREMOVE Playlist: A\nREMOVE Playlist: M\n";
    // A compares "2" with "9" and is updated. B sits at index 2, where the current sums have no
    // entry, so it gives no update and no read past the end of the list.
    QTest::newRow("fewer checksums than names") << QStringList{"S", "A", "B"} << QStringList{"1", "2"}
                                                << QStringList{"A", "B"} << QStringList{"1", "9", "9"}
                                                << "UPDATE Playlist: A\n";
    QTest::newRow("same") << QStringList{"S", "A"} << QStringList{"1", "2"} << QStringList{"A"} << QStringList{"1", "2"}
                          << "";
}

void tst_PravixUtils::diffPlaylistSets()
{
    QFETCH(QStringList, current);
    QFETCH(QStringList, currentSums);
    QFETCH(QStringList, offered);
    QFETCH(QStringList, offeredSums);
    QFETCH(QString, report);

    TestSupport::DataRoot root;

    Pravix pravix;

    stopEngineTimers(pravix);
    // The four lists are filled directly, so the comparison runs without any playlist being
    // installed or downloaded.
    pravix.m_CurrentNamePlayList2 = current;
    pravix.m_md5CurrentParam2 = currentSums;
    pravix.m_DownloadNamePlayList = offered;
    pravix.m_ChecksumPlayer = offeredSums;
    QCOMPARE(pravix.diffPlaylistSets(), report);
    // The same sets give the same text every time.
    QCOMPARE(pravix.diffPlaylistSets(), report);
}

void tst_PravixUtils::conversions()
{
    TestSupport::DataRoot root;
    Pravix pravix;
    stopEngineTimers(pravix);
    // The leading V is dropped and two decimals are kept, so 8.251 becomes 8.25. In the next line
    // "1.2.3" is no number, which gives 0.0.
    QCOMPARE(Pravix::versionToNumber(QStringLiteral("V8.251"), 2), 8.25);
    QCOMPARE(Pravix::versionToNumber(QStringLiteral("V1.2.3"), 2), 0.0);
    // 1366 * 0.75 keeps its fraction and 1920 * 0.5 shows none. The text has six significant
    // digits, so the seven-digit 1234567 comes out in exponent form.
    QCOMPARE(pravix.calculResolution(1366, 0.75), QStringLiteral("1024.5"));
    QCOMPARE(pravix.calculResolution(1920, 0.5), QStringLiteral("960"));
    QCOMPARE(pravix.calculResolution(1234567, 1.0), QStringLiteral("1.23457e+06"));

    // An empty range gives its low end; no range overflows.
    QCOMPARE(pravix.randInt(10, 3), 10);
    QCOMPARE(pravix.randInt(7, 7), 7);
    for (int i = 0; i < 50; ++i) {
        // Both ends belong to the range, so -3 and 3 are allowed results.
        const int r = pravix.randInt(-3, 3);
        QVERIFY(r >= -3 && r <= 3);
        // This range has 2^32 values, more than an int can count, so high - low + 1 must not be
        // computed in int. Each int is a valid result, which leaves nothing to compare.
        const int wide = pravix.randInt(INT_MIN, INT_MAX);
        Q_UNUSED(wide)
    }
    pravix.relanceUpdate();
    // Calling by name works only while the method is a slot or otherwise invokable. A rename or a
    // move out of the slots would still compile here, but invokeMethod would return false.
    QVERIFY(QMetaObject::invokeMethod(&pravix, "relanceUpdate"));
}

void tst_PravixUtils::clockFile_data()
{
    QTest::addColumn<QString>("board");
    // A null array and an empty one differ: QByteArray() leaves the file out, while QByteArray("")
    // writes a file of zero bytes.
    QTest::addColumn<QByteArray>("content");  // null: no file
    QTest::addColumn<QString>("mailbox");     // what reaches the service program

    const QString none = QStringLiteral("0");
    // The text is split at the space into a date and a time, and each gets its own command, joined
    // by a semicolon.
    QTest::newRow("Pi 4") << "raspberry4" << QByteArray("2024/05/01 10:00:00")
                          << "sudo date -s 2024/05/01;sudo date -s 10:00:00";
    QTest::newRow("line end tolerated") << "ubuntu" << QByteArray("2024/05/01 10:00:00\n")
                                        << "sudo date -s 2024/05/01;sudo date -s 10:00:00";
    // In zones two hours ahead of UTC that follow the European rule, clocks jumped from 03:00 to
    // 04:00 on this day, so 03:30 does not exist as local time there. Checking the text must not
    // depend on the zone of the machine.
    QTest::newRow("inside a spring-forward gap") << "raspberry5" << QByteArray("2024/03/31 03:30:00")
                                                 << "sudo date -s 2024/03/31;sudo date -s 03:30:00";
    // Accepted text becomes part of a sudo command line, so the whole content has to fit the date
    // and time pattern. A match at the start or at the end is not enough.
    QTest::newRow("a command hidden in the file") << "raspberry4" << QByteArray("2024/05/01;rm -rf /;x 10:00:00") << none;
    QTest::newRow("quotes") << "raspberry4" << QByteArray("2024/05/01 10:00:0'") << none;
    QTest::newRow("CR LF inside") << "raspberry4" << QByteArray("2024/05/01\r\n10:00:00") << none;
    QTest::newRow("short") << "raspberry4" << QByteArray("2024/05/01") << none;
    // The digits and separators are all in place here, so a check of the shape alone would let it
    // through; the date has to exist in the calendar too.
    QTest::newRow("no such date") << "raspberry4" << QByteArray("2024/02/30 10:00:00") << none;
    QTest::newRow("huge") << "raspberry4" << QByteArray(10 * 1024 * 1024, '9') << none;
    QTest::newRow("empty") << "raspberry4" << QByteArray("") << none;
    QTest::newRow("missing") << "raspberry4" << QByteArray() << none;
    // The content is valid, so it is the board alone that stops the hand-over in this row.
    QTest::newRow("platform without clock setting") << "macos" << QByteArray("2024/05/01 10:00:00") << none;
}

void tst_PravixUtils::clockFile()
{
    QFETCH(QString, board);
    QFETCH(QByteArray, content);
    QFETCH(QString, mailbox);

    StandIns standIns;
    TestSupport::DataRoot root(QStringLiteral("raspbian"));
    GlobalSettings::systemBoard = board;
    QDir().mkpath(root.file(QStringLiteral("HALVEK")));
    QDir().mkpath(root.file(QStringLiteral("DATA/LOG")));
    // The mailbox starts at "0", which is also what the refused rows expect: an unchanged value
    // means nothing was handed over.
    setParam(QStringLiteral("#200#"), QStringLiteral("0"), QStringLiteral("DATA/HALVEK.txt"));
    const QString path = Pravix::dateTimeFilePath();
    QCOMPARE(path, root.file(QStringLiteral("DateTime.txt")));
    if (!content.isNull())
        QVERIFY(TestSupport::writeFile(path, content));

    Pravix pravix;

    stopEngineTimers(pravix);
    // The file keeps whole seconds, so a time saved at 10:00:00.7 reads back as 10:00:00 and would
    // seem older than the call. The extra second makes up for that.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    TestSupport::MessageLog log;
    pravix.setClockFromDateTimeFile();
    // Read straight after the call with no event loop in between, so the line must be in the
    // mailbox by the time the method returns.
    QCOMPARE(getParam(QStringLiteral("#200#"), QStringLiteral("DATA/HALVEK.txt")), mailbox);
    QTest::qWait(100); // quiet window: no program runs
    QVERIFY(standIns.calls().isEmpty());
    // The launcher logs each start as it makes it: a quiet window past which
    // a stand-in's late record could still come is no proof on its own.
    QCOMPARE(log.count(QStringLiteral("Program started")), 0);

    if (mailbox != QLatin1String("0")) {
        // Handing the line over saved the clock first: 19 characters, no line end.
        const QByteArray saved = TestSupport::readFile(path);
        QCOMPARE(saved.size(), 19);
        const QDateTime written = QDateTime::fromString(QString::fromLatin1(saved), QStringLiteral("yyyy/MM/dd hh:mm:ss"));
        // The rows hold times from 2024, so a time within this window shows the file was
        // rewritten. The mailbox still carries the old time, so reading comes before saving.
        QVERIFY(written >= before.addSecs(-1) && written <= QDateTime::currentDateTime().addSecs(1));
    } else if (!content.isNull()) {
        // When nothing is handed over the file stays byte for byte as it was, also for the board
        // that cannot set its clock.
        QCOMPARE(TestSupport::readFile(path), content);
    }
}

void tst_PravixUtils::clockFileOnWindows()
{
    StandIns standIns;
    QVERIFY(standIns.provide({"cmd"}));
    TestSupport::DataRoot root(QStringLiteral("windows"));
    GlobalSettings::systemBoard = QStringLiteral("windows");
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("bin"))));

    Pravix pravix;

    stopEngineTimers(pravix);
    QCOMPARE(Pravix::dateTimeFilePath(), root.file(QStringLiteral("bin/DateTime.txt")));
    // A valid file is written first, so the absence of any program start below cannot be put down
    // to missing or refused content.
    pravix.writeDateTimeFile();
    QCOMPARE(TestSupport::readFile(Pravix::dateTimeFilePath()).size(), 19);
    TestSupport::MessageLog log;
    pravix.setClockFromDateTimeFile();
    QTest::qWait(150); // quiet window: no program runs
    QVERIFY(standIns.calls().isEmpty());
    // The launcher logs each start as it makes it: a quiet window past which
    // a stand-in's late record could still come is no proof on its own.
    QCOMPARE(log.count(QStringLiteral("Program started")), 0);
    // No temporary file is left beside it.
    QCOMPARE(QDir(root.file(QStringLiteral("bin"))).entryList(QDir::Files), QStringList{"DateTime.txt"});
}

void tst_PravixUtils::toolOutputIsWholePerRun()
{
    TestSupport::DataRoot root;
    Pravix pravix;
    stopEngineTimers(pravix);
    pravix.createToolProcesses();
    // The second call must not build a second set: the processes are children of the engine, so
    // findChildren would then count ten.
    pravix.createToolProcesses();
    QCOMPARE(pravix.findChildren<QProcess *>().size(), 5);

    // Output written in pieces is kept whole; the next run starts empty.
    pravix.m_finishedXrandr = false;
    // The second piece comes 0.3 s later and on standard error. The expected text joins both, so
    // chunks are appended as they arrive and the two channels end up in one message.
    pravix.CmdXrandr->start(QStringLiteral("bash"),
                            {QStringLiteral("-c"), QStringLiteral("printf 'HDMI-1 connected'; sleep 0.3; printf ' 1920x1080\\n' >&2")});
    QVERIFY(waitFor([&] { return pravix.m_finishedXrandr; }, 10000));
    QCOMPARE(pravix.m_messageXrandr, QStringLiteral("HDMI-1 connected 1920x1080\n"));

    pravix.m_finishedListSSID = false;
    // The é takes two bytes in UTF-8, so the output has to be decoded as UTF-8 and not byte by
    // byte.
    pravix.CmdListSSID->start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("printf 'ESSID:\"é\"'")});
    QVERIFY(waitFor([&] { return pravix.m_finishedListSSID; }, 10000));
    QCOMPARE(pravix.m_messageListSSID, QStringLiteral("ESSID:\"é\""));

    pravix.m_finishedTovand = false;
    // Of the 300000 characters printed, the first 65536 are all that is kept. Exit code 3 still
    // sets the finished flag, so a failing tool does not leave its caller waiting.
    pravix.CmdTovand->start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("head -c 300000 /dev/zero | tr '\\0' 'a'; exit 3")});
    QVERIFY(waitFor([&] { return pravix.m_finishedTovand; }, 10000));
    QCOMPARE(pravix.m_messageTovand.size(), 64 * 1024);

    // The flag is cleared by hand before each start. Left at true from the run before, it would
    // end the wait at once and the old message would be read.
    pravix.m_finishedXrandr = false;
    pravix.CmdXrandr->start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("true")});
    QVERIFY(waitFor([&] { return pravix.m_finishedXrandr; }, 10000));
    QVERIFY(pravix.m_messageXrandr.isEmpty());
}

void tst_PravixUtils::checksum_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QByteArray>("answer");   // for the stand-in
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("expectSum");

    QTest::newRow("md5sum of a file") << "md5sum" << true << QByteArray() << 0 << true;
    QTest::newRow("md5sum of a missing file") << "md5sum" << false << QByteArray() << 0 << false;
    // A program that exits with 0 is not believed on that alone: the answer has to be made of hex
    // digits.
    QTest::newRow("not hex") << "fakesum" << true << QByteArray("zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz  f\n") << 0 << false;
    // These are 31 hex digits, one fewer than an MD5 sum has.
    QTest::newRow("short") << "fakesum" << true << QByteArray("d41d8cd98f00b204e9800998ecf8427\n") << 0 << false;
    // The sum is well formed, but exit code 1 makes it void.
    QTest::newRow("hex but failed") << "fakesum" << true << QByteArray("d41d8cd98f00b204e9800998ecf8427e  f\n") << 1
                                    << false;
    QTest::newRow("nothing") << "fakesum" << true << QByteArray() << 0 << false;
    // A QProcess that cannot start reports an error and never emits finished, so the state has to
    // reach 2 by that path as well.
    QTest::newRow("not found") << "no-such-sum-program" << true << QByteArray() << 0 << false;
}

void tst_PravixUtils::checksum()
{
    QFETCH(QString, program);
    QFETCH(bool, existing);
    QFETCH(QByteArray, answer);
    QFETCH(int, exitCode);
    QFETCH(bool, expectSum);

    StandIns standIns;
    QVERIFY(standIns.provide({"fakesum"}));
    QVERIFY(standIns.answer(QStringLiteral("fakesum"), answer, exitCode));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("video.mp4"));
    QByteArray bytes;
    // The numbers 0 to 99999 written one after another make 488890 bytes, so the sum covers far
    // more than a few short reads.
    for (int i = 0; i < 100000; ++i)
        bytes += QByteArray::number(i);
    if (existing)
        QVERIFY(TestSupport::writeFile(file, bytes));

    TestSupport::DataRoot root;

    Pravix pravix;

    stopEngineTimers(pravix);
    pravix.createToolProcesses();
    // Without this old value, the check for an empty sum in the failing rows would pass even if
    // the run had written nothing.
    pravix.m_checksumMd5 = QStringLiteral("stale");
    // The process is started directly, so the test first sets the state to 1 and starts the timer
    // itself. The end of the run moves the state to 2, whether or not there is a sum.
    pravix.m_checksumState = 1;
    pravix.m_checksumTimer.start();
    pravix._checksum->start(program, {file});
    QVERIFY(waitFor([&] { return pravix.m_checksumState == 2; }, 10000));
    // md5sum prints lower-case digits while the stored sum is upper case, so the expected text is
    // converted to match.
    if (expectSum)
        QCOMPARE(pravix.m_checksumMd5, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper()));
    else
        QVERIFY(pravix.m_checksumMd5.isEmpty());
}

// Creates a QCoreApplication only, so these tests need no display.
QTEST_GUILESS_MAIN(tst_PravixUtils)
#include "tst_pravixutils.moc"
