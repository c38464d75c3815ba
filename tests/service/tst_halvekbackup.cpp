/*
 * Restores a backup tree through the service window and checks the files left on the box, the
 * window's visibility and the report word that reaches a local server. Each test makes a Box and a
 * Reports, lays out files under PRAVIX/BACKUP/ and on the box, then sets guide state 70 to start
 * the restore. stepUntil turns the states until 100, the end of a run whether it worked or failed.
 * The report is waited for separately, and its word tells the two outcomes apart.
 */
#include "datapath.h"
#include "procedurebox.h"

#include <QRandomGenerator>

using namespace Procedures;

namespace {

// The tests give each file its own seed, so contents restored under the wrong name would show in
// the comparison.
QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    // fillRange counts 32-bit words, not bytes: a size of 4096 asks for 1024 words.
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// Ends a backup run: BackUpOK or BackUpBad reaches the server.
struct Reports
{
    Reports()
    {
        QVERIFY(http.port());
        // The server's port is only known at run time, so this global address must be set before a
        // restore starts.
        GlobalSettings::NOMDEDOMAINE = QStringLiteral("http://127.0.0.1:%1/").arg(http.port());
    }
    // Declared before the server because members are built in this order: the server needs the
    // folder's path, and it ends before the folder is removed.
    QTemporaryDir folder;
    PythonServer http{QStringLiteral("update_server.py"), {folder.path()}};
};

} // namespace

class TestHalvekBackup : public QObject
{
    Q_OBJECT

private slots:
    void restoresSameBytes();
    void blockedPlaceFails();
    void fullDiskKeepsOldFiles();
    void missingFolderGivesUp();
};

// A nested tree with binary, empty and large files and odd names comes back
// byte for byte over older copies; the window shows; BackUpOK is sent.
void TestHalvekBackup::restoresSameBytes()
{
    Box box;
    Reports reports;
    const QString backup = dataPath(QStringLiteral("PRAVIX/BACKUP/"));
    const QMap<QString, QByteArray> files = {
        {"ZELMAR/DATA/PLAYER.tarvo", randomBytes(4096, 1)},
        {"ZELMAR/DATA/empty", QByteArray()},
        {"ZELMAR/MEDIA/big video.mp4", randomBytes(50 << 20, 2)},
        {QStringLiteral("ZELMAR/MEDIA/été ü/€ name.png"), randomBytes(70001, 3)},
        {"DATA/settings.txt", "new"},
    };
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QDir().mkpath(QFileInfo(backup + it.key()).path());
        QVERIFY(writeFile(backup + it.key(), it.value()));
    }
    QDir().mkpath(backup + QStringLiteral("ZELMAR/EMPTYDIR"));
    QVERIFY(QFile::link(QStringLiteral("/etc"), backup + QStringLiteral("ZELMAR/etc")));
    // This link points to the folder that holds it, so a copy that followed links would enter the
    // same tree again and again.
    QVERIFY(QFile::link(backup + QStringLiteral("ZELMAR"), backup + QStringLiteral("ZELMAR/loop")));
    QDir().mkpath(box.root.file(QStringLiteral("ZELMAR/DATA")));
    QVERIFY(writeFile(box.root.file(QStringLiteral("ZELMAR/DATA/PLAYER.tarvo")), "old player"));
    QVERIFY(writeFile(box.root.file(QStringLiteral("DATA/settings.txt")), "old"));
    // The backup has no such file: a restore adds and replaces, but must not remove what it does
    // not know.
    QVERIFY(writeFile(box.root.file(QStringLiteral("ZELMAR/DATA/kept")), "kept"));

    box.halvek().setGuideState(70);
    QVERIFY(!box.halvek().isVisible());
    QCOMPARE(box.stepUntil([](int state) { return state == 100; }).last(), 100);
    QVERIFY(waitFor([&] { return reportCount(reports.http, QStringLiteral("BackUpOK")) == 1; }, 10000));
    QVERIFY(box.halvek().isVisible());

    const auto restored = treeDigests(box.root.file(QStringLiteral("ZELMAR")));
    auto expected = treeDigests(backup + QStringLiteral("ZELMAR"));
    expected.remove(QStringLiteral("etc"));
    expected.remove(QStringLiteral("loop"));
    // The expected tree is the backup without its two links, plus the box's own file; keys are
    // relative to ZELMAR.
    expected.insert(QStringLiteral("DATA/kept"), md5sumOf(box.root.file(QStringLiteral("ZELMAR/DATA/kept"))));
    QCOMPARE(restored, expected);
    QCOMPARE(readFile(box.root.file(QStringLiteral("DATA/settings.txt"))), QByteArray("new"));
}

// A folder in the backup where the box has a file: the failure report, the
// file as it was, the rest restored.
void TestHalvekBackup::blockedPlaceFails()
{
    Box box;
    Reports reports;
    const QString backup = dataPath(QStringLiteral("PRAVIX/BACKUP/"));
    // The same path is a folder in the backup and a file on the box, so this one entry cannot be
    // restored.
    QDir().mkpath(backup + QStringLiteral("ZELMAR/DATA/name"));
    QVERIFY(writeFile(backup + QStringLiteral("ZELMAR/DATA/name/inner"), "inner"));
    QVERIFY(writeFile(backup + QStringLiteral("ZELMAR/DATA/other"), "other"));
    QDir().mkpath(box.root.file(QStringLiteral("ZELMAR/DATA")));
    QVERIFY(writeFile(box.root.file(QStringLiteral("ZELMAR/DATA/name")), "a file"));

    box.halvek().setGuideState(70);
    box.stepUntil([](int state) { return state == 100; });
    QVERIFY(waitFor([&] { return reportCount(reports.http, QStringLiteral("BackUpBad")) == 1; }, 10000));
    QCOMPARE(reportCount(reports.http, QStringLiteral("BackUpOK")), 0);
    QVERIFY(!box.halvek().isVisible());
    QCOMPARE(readFile(box.root.file(QStringLiteral("ZELMAR/DATA/name"))), QByteArray("a file"));
    QCOMPARE(readFile(box.root.file(QStringLiteral("ZELMAR/DATA/other"))), QByteArray("other"));
}

// A disk too small for the new copy: the old file stays whole.
void TestHalvekBackup::fullDiskKeepsOldFiles()
{
    Box box;
    Reports reports;
    const QString media = box.root.file(QStringLiteral("ZELMAR/MEDIA"));
    QDir().mkpath(media);
    // Mounted before the old clip is written, as a mount hides what its folder already holds. Old
    // and new clip need 300 + 900 = 1200 KiB, more than the 1024 KiB there, although either fits
    // alone.
    const auto mounted = run(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=1m", "tmpfs", media});
    if (mounted.exitCode != 0)
        QSKIP("no tmpfs can be mounted here");
    const QByteArray old = randomBytes(300 * 1024, 4);
    QVERIFY(writeFile(media + QStringLiteral("/clip.mp4"), old));
    const QString backup = dataPath(QStringLiteral("PRAVIX/BACKUP/"));
    QDir().mkpath(backup + QStringLiteral("ZELMAR/MEDIA"));
    QVERIFY(writeFile(backup + QStringLiteral("ZELMAR/MEDIA/clip.mp4"), randomBytes(900 * 1024, 5)));

    box.halvek().setGuideState(70);
    box.stepUntil([](int state) { return state == 100; });
    QVERIFY(waitFor([&] { return reportCount(reports.http, QStringLiteral("BackUpBad")) == 1; }, 10000));
    QCOMPARE(readFile(media + QStringLiteral("/clip.mp4")), old);
    run(QStringLiteral("umount"), {media});
}

// With no backup folder at all, state 70 waits a fixed number of ticks, then goes straight to 100
// and reports failure.
void TestHalvekBackup::missingFolderGivesUp()
{
    Box box;
    Reports reports;
    box.halvek().setGuideState(70);
    int ticks = 0;
    // The comma expression counts each call and then tells whether state 70 was left, so the call
    // that sees the change is counted too.
    box.stepUntil([&](int state) { return ++ticks, state != 70; }, 30000, 1);
    QCOMPARE(box.halvek().guideState(), 100);
    QCOMPARE(ticks, Halvek::kBackupWaitTicks + 1);
    QVERIFY(waitFor([&] { return reportCount(reports.http, QStringLiteral("BackUpBad")) == 1; }, 10000));
}

QTEST_MAIN(TestHalvekBackup)
#include "tst_halvekbackup.moc"
