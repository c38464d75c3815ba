// Local checksum phase of the content check (what the check runs before it
// decides what to fetch) against md5sum over the same files, warm cache,
// best of 3; and the longest stall of a 5 ms timer on the GUI thread while
// the phase runs. On disk: 1,000 files of 100 KB and two of 500 MB.

#include "pravix.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <future>

namespace {

// Writes the file from one 1 MiB buffer, so a 500 MiB file needs no more memory than a small one.
// A failed open or write returns false, and main() then ends with status 1.
bool writeFile(const QString &path, qint64 size, char fill)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(1 << 20, fill);
    // Stamps the first byte of the 256 blocks of 4096 bytes with i / 4096 + size, cut to a char,
    // so the blocks of one chunk differ although the rest is the same fill byte.
    for (int i = 0; i < chunk.size(); i += 4096)
        chunk[i] = char(i / 4096 + size);
    // left may end below zero: for 100,000 bytes the single write takes 100,000 and left becomes
    // -948,576, which ends the loop.
    for (qint64 left = size; left > 0; left -= chunk.size())
        if (file.write(chunk.constData(), std::min<qint64>(left, chunk.size())) < 0)
            return false;
    return true;
}

// The phase as the check runs it: off the GUI thread, polled every 10 ms.
qint64 runPhase(const QStringList &files, qint64 *stall)
{
    QElapsedTimer clock;
    clock.start();
    // The async policy is needed: a deferred task would not start before get(), and the poll below
    // would never see it ready.
    auto future = std::async(std::launch::async, [files] {
        QStringList sums;
        for (const QString &f : files)
            sums << Pravix::fileMd5(f);
        return sums;
    });
    QElapsedTimer gap;
    gap.start();
    qint64 worst = 0;
    QTimer probe;
    probe.setInterval(5);
    // restart() returns the time since the previous firing, so worst includes the 5 ms interval
    // itself: a figure near 5 means no stall.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        worst = std::max(worst, gap.restart());
    });
    probe.start();
    // The probe fires from processEvents(), so the loop must keep coming back to it. The 1 ms
    // sleep keeps the loop from spinning on a core beside the checksum thread.
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    const QStringList sums = future.get();
    if (sums.size() != files.size() || sums.contains(QString()))
        std::fprintf(stderr, "checksum failed\n");
    *stall = worst;
    return clock.elapsed();
}

qint64 runMd5sum(const QStringList &files)
{
    QElapsedTimer clock;
    clock.start();
    QProcess md5sum;
    md5sum.start(QStringLiteral("md5sum"), files);
    md5sum.waitForFinished(-1);
    md5sum.readAllStandardOutput();
    return clock.elapsed();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString base = qEnvironmentVariable("KELVO_BENCH_DIR", QStringLiteral("/var/tmp"));
    QTemporaryDir dir(base + QStringLiteral("/bench_content-XXXXXX"));
    QStringList small, large;
    for (int i = 0; i < 1000; ++i) {
        small << dir.filePath(QStringLiteral("img%1.png").arg(i));
        if (!writeFile(small.last(), 100 * 1000, char('a' + i % 26)))
            return 1;
    }
    // The shift is done in qint64, since 2048 << 20 would overflow an int. An unset, zero or
    // non-numeric value gives 500 << 20, which is 524,288,000 bytes.
    const qint64 bigSize = qEnvironmentVariableIntValue("KELVO_BENCH_BIG_MB") > 0
        ? qint64(qEnvironmentVariableIntValue("KELVO_BENCH_BIG_MB")) << 20 : qint64(500) << 20;
    for (int i = 0; i < 2; ++i) {
        large << dir.filePath(QStringLiteral("video%1.mp4").arg(i));
        if (!writeFile(large.last(), bigSize, char('v' + i)))
            return 1;
    }
    const QStringList all = small + large;
    std::printf("cores: %d\n", QThread::idealThreadCount());
    std::printf("files: 1000 x 100 KB, 2 x %lld MB in %s\n", bigSize >> 20, qPrintable(base));
    runMd5sum(all); // warm the cache
    for (const auto &[name, files] : {std::pair{"1000 small", small}, std::pair{"all", all}}) {
        qint64 best = -1, bestRef = -1, worstStall = 0;
        // Phase and md5sum take turns, so a change in the machine's load touches both. The lowest
        // time is kept, but the highest stall.
        for (int round = 0; round < 3; ++round) {
            qint64 stall = 0;
            const qint64 phase = runPhase(files, &stall);
            const qint64 ref = runMd5sum(files);
            best = best < 0 ? phase : std::min(best, phase);
            bestRef = bestRef < 0 ? ref : std::min(bestRef, ref);
            worstStall = std::max(worstStall, stall);
        }
        std::printf("%s: local checksum phase %lld ms, md5sum %lld ms, md5sum/phase %.2f; longest GUI stall %lld ms\n",
                    name, best, bestRef, best > 0 ? double(bestRef) / double(best) : 0.0, worstStall);
    }
    return 0;
}
