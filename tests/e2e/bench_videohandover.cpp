// The hand-over from one video slide to the next, seen on screen. Two clips
// of 4.000 s at 60 fps, one hue each, every frame a level of its own; a
// playlist of the two with a slide delay of 4 s; the centre pixel sampled by
// the pixel poller through ten hand-overs. Measured on the embedded pair
// ("raspberry5"), the external pair ("zadizuvuv-erur-uvur") and, as the
// reference, one plain mpv playing the same files one after the other at
// the same geometry. Not a CTest test:
//   scripts/bench video-handover
#include "pixelpoller.h"
#include "videobox.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

const QSize kScreen(640, 360);
const QPoint kProbe(320, 180);
constexpr int kHandOvers = 10;
constexpr double kClipMs = 4000;
const QColor kHueA(200, 20, 20); // red leads: the red channel carries the level
const QColor kHueB(20, 20, 200); // blue leads: the blue channel carries the level

// 'A', 'B' or 0 (neither). B fades in from half its level: the leading
// channel only has to lead clearly.
char classify(QRgb c)
{
    const int r = qRed(c), b = qBlue(c);
    if (r >= 40 && r > b + 25)
        return 'A';
    if (b >= 40 && b > r + 25)
        return 'B';
    return 0;
}

struct Spell
{
    char hue = 0;
    qint64 startNs = 0;
    qint64 endNs = 0;
    qint64 longestFrameNs = 0; // longest single colour within the spell
};

// Spells of one hue in screen order (spells of neither hue left out).
QList<Spell> spells(const QList<PixelPoller::Change> &changes, qint64 endNs)
{
    QList<Spell> out;
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const qint64 until = i + 1 < changes.size() ? changes.at(i + 1).atNs : endNs;
        const char hue = classify(changes.at(i).colour);
        if (!hue)
            continue;
        if (out.isEmpty() || out.last().hue != hue)
            out.append({hue, changes.at(i).atNs, until, 0});
        Spell &s = out.last();
        s.endNs = until;
        s.longestFrameNs = std::max(s.longestFrameNs, until - changes.at(i).atNs);
    }
    // The playlist begins with clip A: what the program showed before it
    // (its start-up page can read as a hue) is no hand-over.
    while (!out.isEmpty() && out.first().hue != 'A')
        out.removeFirst();
    return out;
}

struct Figures
{
    QList<double> gapsMs;      // neither hue between one clip's last frame and the next one's first
    QList<double> screenMs;    // a whole clip's time on screen minus its length
    double longestFrameMs = 0; // inside whole clips
    double rate = 0;           // poller samples per second
    QString failure;
};

double median(QList<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v.at(v.size() / 2) : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2;
}

double maxAbs(const QList<double> &v)
{
    double m = 0;
    for (double x : v)
        m = std::max(m, std::abs(x));
    return m;
}

Figures measure(PixelPoller &poller, const std::function<bool()> &alive, int timeoutMs)
{
    Figures f;
    QList<Spell> list;
    // Ten hand-overs after the first clip: twelve spells, the last one begun.
    const bool done = TestSupport::waitFor([&] {
        list = spells(poller.changes(), PixelPoller::now());
        return list.size() >= kHandOvers + 2 || !alive();
    }, timeoutMs, 200);
    poller.stop();
    f.rate = poller.rate();
    list = spells(poller.changes(), PixelPoller::now());
    if (!done || list.size() < kHandOvers + 2) {
        f.failure = QStringLiteral("%1 hand-overs seen").arg(std::max<qsizetype>(0, list.size() - 1));
        return f;
    }
    // The first spell is clip A's first showing; the hand-overs follow it.
    for (int i = 1; i <= kHandOvers; ++i) {
        f.gapsMs << (list.at(i).startNs - list.at(i - 1).endNs) / 1e6;
        // Spell i is whole: spell i + 1 has begun.
        f.screenMs << (list.at(i).endNs - list.at(i).startNs) / 1e6 - kClipMs;
        f.longestFrameMs = std::max(f.longestFrameMs, list.at(i).longestFrameNs / 1e6);
    }
    return f;
}

void print(const char *path, const Figures &f, const Figures &plain)
{
    if (!f.failure.isEmpty()) {
        std::printf("%-22s failed: %s\n", path, qPrintable(f.failure));
        return;
    }
    const double gap = median(f.gapsMs), gapMax = *std::max_element(f.gapsMs.cbegin(), f.gapsMs.cend());
    std::printf("%-22s gap median %6.1f ms, max %6.1f ms | clip on screen - length: median %+7.1f ms, worst %6.1f ms"
                " | longest held frame %5.1f ms | poller %.0f samples/s\n",
                path, gap, gapMax, median(f.screenMs), maxAbs(f.screenMs), f.longestFrameMs, f.rate);
    QStringList gaps;
    for (double g : f.gapsMs)
        gaps << QString::number(g, 'f', 1);
    std::printf("%-22s gaps in order, ms: %s\n", "", qPrintable(gaps.join(QLatin1Char(' '))));
    if (&f == &plain || !plain.failure.isEmpty())
        return;
    const double plainGap = median(plain.gapsMs);
    std::printf("%-22s vs plain mpv: gap median %s, longest held frame x%.2f\n", "",
                plainGap > 0 ? qPrintable(QStringLiteral("x%1").arg(gap / plainGap, 0, 'f', 2))
                             : qPrintable(QStringLiteral("%1 ms more (plain 0 ms)").arg(gap - plainGap, 0, 'f', 1)),
                plain.longestFrameMs > 0 ? f.longestFrameMs / plain.longestFrameMs : 0.0);
}

// KELVO_BENCH_LOGS names a folder that keeps the program's logs and
// output of each path (its data folder goes with the run).
void keepLogs(const TestSupport::DataRoot &root, const QString &platform)
{
    const QString into = qEnvironmentVariable("KELVO_BENCH_LOGS");
    if (into.isEmpty() || !QDir().mkpath(into + QLatin1Char('/') + platform))
        return;
    const QStringList logs = QDir(root.path()).entryList({QStringLiteral("*.txt")}, QDir::Files);
    for (const QString &log : logs) {
        const QString target = into + QLatin1Char('/') + platform + QLatin1Char('/') + log;
        QFile::remove(target);
        QFile::copy(root.file(log), target);
    }
}

Figures runProgram(const QString &platform, const QString &clipA, const QString &clipB)
{
    Figures f;
    TestSupport::DataRoot root(QStringLiteral("debian"));
    const QString media = root.file(QStringLiteral("ZELMAR/VIDEO"));
    QDir().mkpath(media);
    if (!QFile::copy(clipA, media + "/a.mp4") || !QFile::copy(clipB, media + "/b.mp4")) {
        f.failure = QStringLiteral("cannot copy the clips");
        return f;
    }
    const PlaylistContent content = VideoBox::playlist(
        {VideoBox::slide("", "VIDEO/a.mp4", 4, "a"), VideoBox::slide("", "VIDEO/b.mp4", 4, "b")});
    XvfbServer server({kScreen, 24, false});
    if (!PlaylistTree(root.path()).writeMain(content) || !server.start(&f.failure))
        return f;
    VideoBox::Box box;
    QProcess dumaro;
    if (!box.start(dumaro, server, root.path(), platform, root.file("program-output.txt"), &f.failure))
        return f;
    PixelPoller poller(server.display(), QRect(kProbe, QSize(1, 1)));
    if (!poller.start(&f.failure)) {
        TestSupport::stopProcess(dumaro);
        return f;
    }
    f = measure(poller, [&] { return dumaro.state() == QProcess::Running; }, 120000);
    TestSupport::stopProcess(dumaro);
    keepLogs(root, platform);
    return f;
}

Figures runPlainMpv(const QString &clipA, const QString &clipB)
{
    Figures f;
    XvfbServer server({kScreen, 24, false});
    if (!server.start(&f.failure))
        return f;
    QStringList args{"--vo=x11", "--profile=sw-fast", "--geometry=640x360+0+0", "--no-border", "--no-osc",
                     "--no-input-cursor", "--really-quiet"};
    for (int i = 0; i <= kHandOvers + 1; ++i)
        args << (i % 2 ? clipB : clipA);
    QProcess mpv;
    mpv.setProcessEnvironment(server.environment());
    mpv.setStandardOutputFile(QProcess::nullDevice());
    mpv.setStandardErrorFile(QProcess::nullDevice());
    PixelPoller poller(server.display(), QRect(kProbe, QSize(1, 1)));
    mpv.start(QStringLiteral("/usr/bin/mpv"), args);
    if (!mpv.waitForStarted(5000) || !poller.start(&f.failure)) {
        f.failure = f.failure.isEmpty() ? mpv.errorString() : f.failure;
        TestSupport::stopProcess(mpv);
        return f;
    }
    f = measure(poller, [&] { return mpv.state() == QProcess::Running; }, 120000);
    TestSupport::stopProcess(mpv);
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("KELVO_DUMARO"))
        qputenv("KELVO_DUMARO", (TestSupport::binaryDir() + QStringLiteral("/shell/Dumaro")).toLocal8Bit());
    QTemporaryDir clips;
    const QString a = clips.filePath("a.mp4"), b = clips.filePath("b.mp4");
    if (!VideoBox::makeClip(a, kHueA, "4", 60, kScreen, true) || !VideoBox::makeClip(b, kHueB, "4", 60, kScreen, true)) {
        std::fprintf(stderr, "bench_videohandover: ffmpeg could not make the clips\n");
        return 1;
    }
    std::printf("video hand-over: %d hand-overs of two %.0f ms 60 fps clips, %dx%d, %d cores\n", kHandOvers, kClipMs,
                kScreen.width(), kScreen.height(), QThread::idealThreadCount());
    std::fflush(stdout);
    const Figures plain = runPlainMpv(a, b);
    print("plain mpv", plain, plain);
    std::fflush(stdout);
    const Figures embedded = runProgram(QStringLiteral("raspberry5"), a, b);
    print("embedded (raspberry5)", embedded, plain);
    std::fflush(stdout);
    const Figures external = runProgram(QStringLiteral("zadizuvuv-erur-uvur"), a, b);
    print("external pair", external, plain);
    std::printf("goal: gap <= 17 ms and no worse than plain mpv; |clip on screen - length| <= 17 ms\n");
    return embedded.failure.isEmpty() && external.failure.isEmpty() && plain.failure.isEmpty() ? 0 : 1;
}
