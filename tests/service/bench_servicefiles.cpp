// scripts/bench service-files: the service program's file work against the
// system's own tools, on this machine.
//   - the MD5 of a 512 MiB file against md5sum (throughput ratio, goal >= 0.9)
//   - the restore of a 2,000-file, 300 MiB backup against cp -r (time ratio,
//     goal <= 1.5)
//   - the longest gap between two ticks of the maintenance machine while a
//     package of 512 MiB is hashed (goal <= 1.2 s)

#include "datapath.h"
#include "fileutils.h"
#include "procedurebox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

using namespace Procedures;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// Fills one 4 MiB block from the seeded generator and writes it over and over, so the same seed
// and size give the same file. False means the file could not be opened or a write came up short.
bool writePattern(const QString &path, qint64 size, quint32 seed)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(4 * kMiB, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    // fillRange counts 32-bit words, hence the byte size divided by 4.
    generator.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
    for (qint64 left = size; left > 0;) {
        const qint64 n = qMin<qint64>(left, block.size());
        if (file.write(block.constData(), n) != n)
            return false;
        // Changing one byte per block keeps neighbouring blocks different at almost no cost; a 512
        // MiB file is 128 blocks, too few for the byte to wrap round to an earlier value.
        block[0] = char(block[0] + 1);
        left -= n;
    }
    return true;
}

// Takes the fastest run, as other load on the machine can only add time. The result is at least 1,
// so callers may divide by it.
template <typename F>
qint64 bestMs(int runs, F &&work)
{
    qint64 best = -1;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        const qint64 ms = clock.elapsed();
        best = best < 0 ? ms : qMin(best, ms);
    }
    return qMax<qint64>(best, 1);
}

void md5Figures(const QString &path)
{
    QString ours;
    const qint64 oursMs = bestMs(3, [&] { ours = FileUtils::fileMd5(path); });
    QString theirs;
    const qint64 md5sumMs = bestMs(3, [&] { theirs = md5sumOf(path); });
    // 512 MiB in 800 ms gives 640 MiB/s. The md5sum time includes starting its process.
    const double oursRate = 512.0 * 1000 / oursMs;
    const double md5sumRate = 512.0 * 1000 / md5sumMs;
    // md5sumOf returns upper-case hex, or an empty string on failure, so a failed md5sum also
    // shows up here as a difference from a real digest.
    std::printf("fileMd5 512 MiB: %.0f MiB/s; md5sum: %.0f MiB/s; throughput ratio %.2f (goal >= 0.9)%s\n", oursRate,
                md5sumRate, oursRate / md5sumRate, ours == theirs ? "" : "  DIGESTS DIFFER");
}

void restoreFigures(const QString &root)
{
    const QString backup = root + QStringLiteral("/PRAVIX/BACKUP/");
    // Integer division: 157,286 bytes a file, spread below over 20 folders of 100 files; file 45
    // lands in F5/sub.
    const qint64 each = 300 * kMiB / 2000;
    for (int i = 0; i < 2000; ++i)
        writePattern(backup + QStringLiteral("ZELMAR/F%1/sub/file %2.bin").arg(i % 20).arg(i), each, quint32(i));
    // Flushes the files just written, so that their write-back does not slow the timed copies.
    run(QStringLiteral("sync"), {});
    int round = 0;
    const qint64 oursMs = bestMs(3, [&] {
        // A fresh target for each run; copying onto an earlier result would be different work.
        const QString target = root + QStringLiteral("/OURS%1/").arg(++round);
        if (!FileUtils::copyDirectoryRecursive(backup, target, false, true))
            std::printf("restore failed\n");
    });
    round = 0;
    const qint64 cpMs = bestMs(3, [&] {
        run(QStringLiteral("cp"), {QStringLiteral("-r"), backup, root + QStringLiteral("/CP%1").arg(++round)});
    });
    std::printf("restore 2000 files, 300 MiB: %lld ms; cp -r: %lld ms; time ratio %.2f (goal <= 1.5)\n",
                static_cast<long long>(oursMs), static_cast<long long>(cpMs), double(oursMs) / cpMs);
}

void tickFigures(Box &box)
{
    const QString package = dataPath(QStringLiteral("PRAVIX/UPDATE/package.exe"));
    writePattern(package, 512 * kMiB, 99);
    Halvek &halvek = box.halvek();
    QList<qint64> ticks;
    QElapsedTimer clock;
    clock.start();
    // The lambda refers to locals of this function, so the timer has to be stopped before they go
    // out of scope.
    QObject::connect(halvek.maintenanceTimer(), &QTimer::timeout, [&] { ticks << clock.elapsed(); });
    halvek.maintenanceTimer()->setInterval(1000);
    halvek.setGuideState(342);
    halvek.startMaintenance();
    while (clock.elapsed() < 60000 && halvek.guideState() >= 342)
        QTest::qWait(5);
    // Longer than one interval, so the tick that closes the last gap is recorded too.
    QTest::qWait(1100);
    halvek.maintenanceTimer()->stop();
    qint64 longest = 0;
    for (qsizetype i = 1; i < ticks.size(); ++i)
        longest = qMax(longest, ticks[i] - ticks[i - 1]);

    // Reference: the same digest taken on the GUI thread between ticks.
    QTimer reference;
    QList<qint64> refTicks;
    QElapsedTimer refClock;
    refClock.start();
    QObject::connect(&reference, &QTimer::timeout, [&] {
        refTicks << refClock.elapsed();
        // Hashing inside the second tick blocks the event loop, which delays the third tick and
        // puts the whole hash into one gap.
        if (refTicks.size() == 2)
            FileUtils::fileMd5(package);
    });
    reference.start(1000);
    while (refTicks.size() < 4)
        QTest::qWait(5);
    qint64 refLongest = 0;
    for (qsizetype i = 1; i < refTicks.size(); ++i)
        refLongest = qMax(refLongest, refTicks[i] - refTicks[i - 1]);
    std::printf("longest tick gap while a 512 MiB package is hashed: %.2f s (goal <= 1.2 s); "
                "hashed on the GUI thread instead: %.2f s\n",
                longest / 1000.0, refLongest / 1000.0);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::printf("cores: %d\n", QThread::idealThreadCount());
    Box box;
    const QString big = box.root.file(QStringLiteral("big.bin"));
    writePattern(big, 512 * kMiB, 1);
    md5Figures(big);
    // Gives back 512 MiB before the restore writes its backup and six copies.
    QFile::remove(big);
    restoreFigures(box.root.path());
    tickFigures(box);
    return 0;
}
