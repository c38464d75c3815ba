/*
 * Checks the FileUtils helpers for digests, version texts, update times, tree copies and folder
 * emptying against results obtained another way. Digests are held against the md5sum program,
 * version numbers and times against fixed tables, and copied trees against a map of relative paths
 * to digests taken from both sides. One helper writes a tree from a map and another reads a tree
 * back into one, so a single comparison shows missing, extra and changed entries. The data root is
 * built anew before each test row and dropped after it, so no row sees another's files.
 */
#include "fileutils.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtTest>

#include <memory>

namespace {

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    // The array starts uninitialised, so this loop has to write every byte. bounded(256) excludes
    // its upper end and gives 0 to 255; with size 0 the loop does not run and the array stays
    // empty.
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

// The oracle: md5sum's digest, upper case.
QString md5sumOf(const QString &path)
{
    const auto result = TestSupport::run(QStringLiteral("md5sum"), {path});
    if (!result.finished || result.exitCode != 0)
        return QStringLiteral("md5sum failed");
    return QString::fromLatin1(result.out.left(32)).toUpper();
}

// Relative path -> md5sum of every plain file under `folder`, links
// included as "link", so that a followed link shows.
QMap<QString, QString> treeDigests(const QString &folder)
{
    QMap<QString, QString> out;
    // Without Hidden and System, dot files and dangling links would be missing from the map.
    // FollowSymlinks is not given, so the walk lists a linked folder but does not enter it, and a
    // loop ends.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = QDir(folder).relativeFilePath(path);
        // The link test has to come first: isDir() looks through a link, so a link to a folder
        // would otherwise be recorded as a plain folder.
        if (info.isSymLink())
            out.insert(relative, QStringLiteral("link"));
        else if (info.isDir())
            out.insert(relative + "/", QStringLiteral("dir"));
        else
            out.insert(relative, md5sumOf(path));
    }
    return out;
}

// `folder` must end with a slash, as the key is appended directly. A failed write leaves only this
// helper: the failure is recorded, but the calling test runs on.
void writeTree(const QString &folder, const QMap<QString, QByteArray> &files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = folder + it.key();
        QDir().mkpath(QFileInfo(path).path());
        QVERIFY2(TestSupport::writeFile(path, it.value()), qPrintable(path));
    }
}

} // namespace

class TestFileUtils : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::DataRoot> m_root;

private slots:
    void init() { m_root = std::make_unique<TestSupport::DataRoot>(); }
    // Dropping the root here ends the old one before init() builds the next; the assignment there
    // would otherwise construct the new root while the old one still lived.
    void cleanup() { m_root.reset(); }

    void fileMd5MatchesMd5sum_data()
    {
        QTest::addColumn<qint64>("size");
        // Empty, around the read block of the old readers and of ours, odd.
        for (qint64 size : {0LL, 1LL, 16383LL, 16384LL, 16385LL, (1LL << 20) - 1, 1LL << 20,
                            (1LL << 20) + 1, 3 * (1LL << 20) + 4097})
            QTest::addRow("%lld bytes", size) << size;
    }

    void fileMd5MatchesMd5sum()
    {
        QFETCH(qint64, size);
        const QString path = m_root->file(QStringLiteral("f.bin"));
        QVERIFY(TestSupport::writeFile(path, randomBytes(size, quint32(size))));
        const QString digest = FileUtils::fileMd5(path);
        QCOMPARE(digest.size(), 32);
        QCOMPARE(digest, md5sumOf(path));
    }

    // No digest of a file that was not read whole: missing, a folder, or a
    // read that fails after the file opened (/proc/self/mem answers EIO at
    // offset 0).
    void fileMd5FailuresAreEmpty()
    {
        QCOMPARE(FileUtils::fileMd5(m_root->file(QStringLiteral("missing"))), QString());
        QCOMPARE(FileUtils::fileMd5(m_root->path()), QString());
        QFile mem(QStringLiteral("/proc/self/mem"));
        if (!mem.open(QIODevice::ReadOnly))
            QSKIP("/proc/self/mem cannot be opened here");
        char byte;
        // read() gives -1 on an error. Zero or more means this system does not fail the read, so
        // the case under test would not arise and the test is skipped.
        if (mem.read(&byte, 1) >= 0)
            QSKIP("/proc/self/mem reads at offset 0 here");
        mem.close();
        QCOMPARE(FileUtils::fileMd5(QStringLiteral("/proc/self/mem")), QString());
    }

    void versionToNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("expected");
        QTest::newRow("V2.06") << "V2.06" << 3 << 2.06;
        QTest::newRow("digits cut") << "2.0567" << 3 << 2.056;
        // The rows agree with a cut at the dot's index + 1 + decimals, once a leading V is gone:
        // "2.10.5" with 3 keeps "2.10.", which is no number, hence 0. Without a dot the index is
        // -1, so "12345" keeps -1 + 1 + 3 = 3 characters, 123.
        QTest::newRow("two dots") << "2.10.5" << 3 << 0.0;
        QTest::newRow("no dot") << "12" << 3 << 12.0;
        QTest::newRow("no dot, long") << "12345" << 3 << 123.0;
        QTest::newRow("V8.251 with 2") << "V8.251" << 2 << 8.25;
        QTest::newRow("V1.2.3 with 2") << "V1.2.3" << 2 << 0.0;
        QTest::newRow("lower-case v stays") << "v2.0" << 3 << 0.0;
        QTest::newRow("not a number") << "abc" << 3 << 0.0;
        QTest::newRow("empty") << "" << 3 << 0.0;
        QTest::newRow("nan") << "nan" << 3 << 0.0;
        QTest::newRow("inf") << "inf" << 3 << 0.0;
        QTest::newRow("1 MiB") << QString(1 << 20, QLatin1Char('9')) << 3 << 999.0;
    }

    void versionToNumber()
    {
        QFETCH(QString, text);
        QFETCH(int, decimals);
        QFETCH(double, expected);
        // Doubles are compared with a relative tolerance, so 2.056 need not match to the last bit;
        // an expected 0.0 is met only by zero.
        QCOMPARE(FileUtils::versionToNumber(text, decimals), expected);
    }

    void nextUpdateSearchTime_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<int>("draw");
        QTest::addColumn<QTime>("expected");
        // offset = ((draw + serial) % 480 + minutes of the day) % 120
        QTest::newRow("past midnight") << "2350" << "0" << 60 << QTime(0, 40);
        // Text that is no number counts as serial 0: 10:00 is minute 600, and (0 + 600) % 120 = 0,
        // so the start itself comes back.
        QTest::newRow("serial not a number") << "1000" << "abc" << 0 << QTime(10, 0);
        QTest::newRow("serial spreads") << "1000" << "479" << 1 << QTime(10, 0);
        QTest::newRow("quarter") << "0815" << "100" << 20 << QTime(8, 30);
        QTest::newRow("latest") << "0000" << "119" << 0 << QTime(1, 59);
        // The serial exceeds 32 bits and must still count: 99999999999 % 480 = 159 and 159 % 120 =
        // 39. Taken as 0 after an overflow it would give 00:00.
        QTest::newRow("huge serial") << "0000" << "99999999999" << 0 << QTime(0, 39);
        QTest::newRow("invalid start") << "25xx" << "1" << 0 << QTime();
    }

    void nextUpdateSearchTime()
    {
        QFETCH(QString, start);
        QFETCH(QString, serial);
        QFETCH(int, draw);
        QFETCH(QTime, expected);
        QCOMPARE(FileUtils::nextUpdateSearchTime(start, serial, draw), expected);
    }

    // The drawn time always falls within two hours after the start.
    void nextUpdateSearchTimeDrawn()
    {
        for (int i = 0; i < 200; ++i) {
            const QTime next = FileUtils::nextUpdateSearchTime(QStringLiteral("2350"),
                                                               QStringLiteral("123"));
            // Past midnight secsTo() is negative: for 00:40 it is 2400 - 85800 = -83400, and
            // adding 86400 gives 3000 seconds, the 50 minutes meant. The modulo brings a later
            // time on the same day back below 86400.
            const int after = (QTime(23, 50).secsTo(next) + 86400) % 86400;
            QVERIFY2(after >= 0 && after < 120 * 60, qPrintable(next.toString()));
        }
    }

    // A nested tree with binary, empty and UTF-8 named files arrives whole in
    // a destination that did not exist; a second copy without replacing
    // keeps what is there, with replacing it takes the source's bytes.
    void copyTreeArrivesWhole()
    {
        const QString src = m_root->file(QStringLiteral("SRC/"));
        const QString dst = m_root->file(QStringLiteral("NEW/DEST/"));
        writeTree(src, {{"top.bin", randomBytes(70000, 1)},
                        {"empty", QByteArray()},
                        {"a b/c d.txt", "blank names"},
                        {QStringLiteral("été/ü €.bin"), randomBytes(5000, 2)},
                        {"deep/er/still/x", "x"}});
        QDir().mkpath(src + "void/inner");
        QVERIFY(FileUtils::copyDirectoryRecursive(src, dst, false, false));
        QCOMPARE(treeDigests(dst), treeDigests(src));

        QVERIFY(TestSupport::writeFile(dst + "a b/c d.txt", "changed"));
        QVERIFY(FileUtils::copyDirectoryRecursive(src, dst, false, false));
        QCOMPARE(TestSupport::readFile(dst + "a b/c d.txt"), QByteArray("changed"));
        QVERIFY(FileUtils::copyDirectoryRecursive(src, dst, false, true));
        QCOMPARE(treeDigests(dst), treeDigests(src));

        // The third argument asks for the source files to go once copied, the fourth for existing
        // files to be replaced. Folders stay, void/inner included.
        QVERIFY(FileUtils::copyDirectoryRecursive(src, dst, true, true));
        QCOMPARE(treeDigests(src).values().count(QStringLiteral("dir")),
                 treeDigests(src).size()); // only folders left in the source
    }

    // Links are copied as nothing: a loop does not recurse, a link to /etc
    // carries nothing of it, and a destination folder that is a link is not
    // written through.
    void linksAreNotFollowed()
    {
        const QString src = m_root->file(QStringLiteral("SRC/"));
        const QString dst = m_root->file(QStringLiteral("DST/"));
        const QString outside = m_root->file(QStringLiteral("OUTSIDE"));
        writeTree(src, {{"sub/f", "f"}, {"keep", "k"}});
        QVERIFY(QFile::link(src, src + "sub/loop"));
        QVERIFY(QFile::link(QStringLiteral("/etc"), src + "etc"));
        QVERIFY(QFile::link(QStringLiteral("/etc/hostname"), src + "hostname"));
        QVERIFY(FileUtils::copyDirectoryRecursive(src, dst, false, true));
        // The skipped links leave no entry at all, and the copy still counts as a success. The
        // parentheses keep the macro from splitting the initialiser at its commas.
        QCOMPARE(treeDigests(dst), (QMap<QString, QString>{{"keep", md5sumOf(src + "keep")},
                                                           {"sub/", "dir"},
                                                           {"sub/f", md5sumOf(src + "sub/f")}}));

        QVERIFY(QDir().mkpath(outside));
        const QString dst2 = m_root->file(QStringLiteral("DST2/"));
        QVERIFY(QDir().mkpath(dst2));
        // The source's sub/f would land in OUTSIDE if this link were taken for the folder sub.
        QVERIFY(QFile::link(outside, dst2 + "sub"));
        QVERIFY(!FileUtils::copyDirectoryRecursive(src, dst2, false, true));
        QVERIFY(QDir(outside).isEmpty());
        QCOMPARE(TestSupport::readFile(dst2 + "keep"), QByteArray("k"));
    }

    // A file where a folder goes, or a folder where a file goes: false, the
    // rest copied, what stood there intact.
    void blockedPlacesFail()
    {
        const QString src = m_root->file(QStringLiteral("SRC/"));
        const QString dst = m_root->file(QStringLiteral("DST/"));
        writeTree(src, {{"sub/f", "f"}, {"file", "new"}, {"other", "o"}});
        writeTree(dst, {{"sub", "a file"}, {"file/inside", "kept"}});
        QVERIFY(!FileUtils::copyDirectoryRecursive(src, dst, true, true));
        QCOMPARE(TestSupport::readFile(dst + "sub"), QByteArray("a file"));
        QCOMPARE(TestSupport::readFile(dst + "file/inside"), QByteArray("kept"));
        QCOMPARE(TestSupport::readFile(dst + "other"), QByteArray("o"));
        // What did not arrive stays in the source, even when asked to go.
        QCOMPARE(TestSupport::readFile(src + "sub/f"), QByteArray("f"));
        QCOMPARE(TestSupport::readFile(src + "file"), QByteArray("new"));
        QVERIFY(!QFileInfo::exists(src + "other"));
    }

    void copyEdgeCases()
    {
        const QString src = m_root->file(QStringLiteral("SRC/"));
        writeTree(src, {{"f", "f"}});
        // Source and destination are the same, with removal asked for: deleting after the copy
        // would destroy the only file.
        QVERIFY(FileUtils::copyDirectoryRecursive(src, src, true, true));
        QCOMPARE(TestSupport::readFile(src + "f"), QByteArray("f"));
        QVERIFY(!FileUtils::copyDirectoryRecursive(m_root->file("MISSING/"), m_root->file("D/"),
                                                   false, true));
        // Outside the data tree nothing is copied.
        QTemporaryDir outside;
        QVERIFY(!FileUtils::copyDirectoryRecursive(src, outside.path() + "/", false, true));
        QVERIFY(!QFileInfo::exists(outside.path() + "/f"));
    }

    void emptyDirectory()
    {
        const QString folder = m_root->file(QStringLiteral("F/"));
        writeTree(folder, {{"a", "a"}, {"b c", "b"}, {".hidden", "h"}, {"sub/x", "x"}});
        // Without the trailing slash the call returns true but must leave the files alone; `a`
        // stands for them in the next check.
        QVERIFY(FileUtils::emptyDirectory(m_root->file(QStringLiteral("F"))));
        QVERIFY(QFileInfo::exists(folder + "a"));
        QVERIFY(FileUtils::emptyDirectory(folder));
        // Only the visible plain files directly inside go; the hidden one and the subfolder with
        // its content stay. QMap returns its keys sorted, so the list has a fixed order.
        QCOMPARE(treeDigests(folder).keys(),
                 (QStringList{".hidden", "sub/", "sub/x"}));
        QVERIFY(FileUtils::emptyDirectory(m_root->file(QStringLiteral("MISSING/"))));
    }
};

QTEST_GUILESS_MAIN(TestFileUtils)
#include "tst_fileutils.moc"
