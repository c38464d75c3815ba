// What playback costs: CPU (the whole process and its GUI thread) and
// resident memory of the real program, against a plain mpv playing the same
// two clips in the same X server. One Xvfb (1280x720x24) for the whole run;
// two 720p H.264 clips of 10 s and 12 s with moving content, each with a
// marker square of its own hue in the top left corner that a pixel poller
// watches to time each clip on screen. Configurations, one after the other:
//   mpv     plain mpv --loop-playlist=inf, default video output (reference)
//   video   the program on a two-slide playlist of the two clips
//   images  the program on an images-only playlist of 10 s slides
//   demo    the program on the demo playlist (images and a scrolling text)
// and, asked for with `--only colour`, the video playlist on each way of
// drawing video (sw: the embedded player's frames converted on the CPU,
// gl: its OpenGL renderer, ext: the external mpv pair), with the two clips
// as made (H.264, SDR), in HEVC 10 bit SDR, and in HEVC 10 bit HLG (BT.2020,
// as phones record HDR): the CPU of the program and its player processes;
// the last two differ by the HDR conversion alone.
// Each is measured over `--minutes` (5) after `--warmup` (1) minutes.
// `--soak N` runs only the video playlist for N minutes and prints the
// resident memory every 5 minutes. Not a CTest test:
//   scripts/bench playback [--soak 30] [--only mpv,video,colour] [--minutes M] [--warmup W]
#include "pixelpoller.h"
#include "videobox.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QMap>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

// Shared by the X server, the clips, the images and the program's runs. The mpv command line
// spells the same size out as 1280x720+0+0, so the two have to change together.
const QSize kScreen(1280, 720);
const QPoint kProbe(40, 40); // inside the marker square of both clips
// Side of the square makeClip draws from the corner (0,0). It has to stay above the coordinates of
// kProbe: 40 lies well inside 0 to 159, clear of the edge that video compression blurs.
constexpr int kMarker = 160;
// Red and blue as far apart as classify needs: 220 against 30 leaves a distance of 190 where 40 is
// asked for, so the shifts of YUV conversion and lossy coding do not change the answer.
const QColor kHueA(220, 30, 30);
const QColor kHueB(30, 30, 220);
// Used three times over: as the length of the generated clips, as the duration of their slides,
// and as the length subtracted from the time on screen. Both must be whole seconds, since makeClip
// and the slides take int(ms / 1000). The printed texts name 10 s and 12 s literally.
constexpr double kClipAMs = 10000, kClipBMs = 12000;

// The times are in minutes; warm-up and window may be fractions, such as 0.5. A soakMin above 0
// makes main run the soak alone, and then `only`, `minutes` and `warmupMin` are not used.
struct Options
{
    double warmupMin = 1;
    double minutes = 5;
    int soakMin = 0;
    // Compared as whole strings in main, so a name outside the known ones selects nothing and is
    // not reported.
    QStringList only{"mpv", "video", "images", "demo"};
    QString platform = QStringLiteral("raspberry5");
};

// ---- what /proc says of a process ------------------------------------------

struct ThreadTicks
{
    // The kernel's short name of the thread, which playerThreads matches by its beginning.
    QString name;
    // CPU time since the thread or process began, in clock ticks; percent turns a difference of
    // two readings into a share of a core.
    qint64 ticks = 0;
};

// utime + stime of one /proc/.../stat, and the name between the parentheses.
bool readStat(const QString &path, ThreadTicks *out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = f.readAll();
    // The name may itself hold spaces and parentheses, so it ends at the last ')' of the line, and
    // the fields are split only after it.
    const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    out->name = QString::fromUtf8(line.mid(open + 1, close - open - 1));
    // Skips ") ", so that index 0 is the state, field 3 of the line. An index is therefore the
    // field number minus 3: utime 14 is at 11, stime 15 at 12, and at least 13 fields are needed.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // After the name: state is field 3 of the whole line, utime 14, stime 15.
    if (fields.size() < 13)
        return false;
    out->ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
    return true;
}

// One reading of the counters. They are totals since the start, so a figure for a window is the
// difference of two samples divided by the difference of their atNs.
struct Sample
{
    // From PixelPoller::now(), so that it can be compared with the times of the poller's changes
    // in screenTimes.
    qint64 atNs = 0;
    // The process with its threads, plus its children as childTicks counts them.
    qint64 processTicks = 0;
    // The main thread alone, whose thread id equals the process id.
    qint64 guiTicks = 0;
    // Keyed by id and not by name, because several threads can carry the same name.
    QMap<qint64, ThreadTicks> threads; // by thread id
    double rssMb = 0;
};

// Reads the VmRSS line, which the kernel gives in kB: "VmRSS: 204800 kB" becomes 200. Returns 0
// when the process is gone or has no such line, which the summary in main takes as "not measured".
double residentMb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

// The CPU of the process's children: those it waited for (cutime and
// cstime of its own stat) and those alive (the external players).
qint64 childTicks(qint64 pid)
{
    qint64 ticks = 0;
    QFile own(QStringLiteral("/proc/%1/stat").arg(pid));
    if (own.open(QIODevice::ReadOnly)) {
        // Same split as in readStat, index = field number minus 3: cutime is field 16 and cstime
        // field 17, so 13 and 14.
        const QByteArray line = own.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 14)
            ticks += fields.at(13).toLongLong() + fields.at(14).toLongLong();
    }
    // Children still alive are not in cutime yet, so they are looked for by their parent's id,
    // field 4 and thus index 1. When one ends and is waited for, its ticks move to cutime, and the
    // sum does not drop between two samples. Grandchildren are not matched here.
    const QStringList all = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : all) {
        bool number = false;
        entry.toLongLong(&number);
        QFile f(QStringLiteral("/proc/%1/stat").arg(entry));
        // /proc also holds folders that are no process, such as /proc/sys, and a process may end
        // between the listing and the open; both are passed over.
        if (!number || !f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = f.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12 && fields.at(1).toLongLong() == pid)
            ticks += fields.at(11).toLongLong() + fields.at(12).toLongLong();
    }
    return ticks;
}

// Reads the counters one file after another, so they are taken slightly after atNs. Both ends of a
// window are read the same way, and the delay nearly cancels out in the difference. A file that
// cannot be read leaves its figure at 0.
Sample sample(qint64 pid)
{
    Sample s;
    s.atNs = PixelPoller::now();
    ThreadTicks t;
    // /proc/PID/stat sums up the threads of the process, while task/PID/stat below is the main
    // thread by itself.
    if (readStat(QStringLiteral("/proc/%1/stat").arg(pid), &t))
        s.processTicks = t.ticks + childTicks(pid);
    if (readStat(QStringLiteral("/proc/%1/task/%1/stat").arg(pid), &t))
        s.guiTicks = t.ticks;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    const QStringList tids = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &tid : tids)
        if (readStat(tasks + QLatin1Char('/') + tid + QStringLiteral("/stat"), &t))
            s.threads.insert(tid.toLongLong(), t);
    s.rssMb = residentMb(pid);
    return s;
}

// Share of one core: 3000 ticks at 100 per second are 30 s of CPU, and over 60 s that makes 50 %.
// Several busy threads can go beyond 100. An empty window gives 0 instead of a division by zero,
// which the first line of the soak relies on.
double percent(qint64 ticks, qint64 ns)
{
    static const double hz = double(sysconf(_SC_CLK_TCK));
    return ns > 0 ? 100.0 * ticks / hz / (ns / 1e9) : 0;
}

// The first three fields of /proc/loadavg, the averages over 1, 5 and 15 minutes. Printed beside
// the figures to show whether other work on the machine disturbed them.
QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll().split(' ').mid(0, 3).join(' '));
}

// Threads of the process by CPU over the window, grouped by name
// ("llvmpipe-3" and "llvmpipe-5" stay apart: names are short already).
QString busiestThreads(const Sample &from, const Sample &to, int count)
{
    QList<std::pair<double, QString>> list;
    for (auto it = to.threads.cbegin(); it != to.threads.cend(); ++it) {
        // A thread started inside the window has no entry in `from`; value() then gives 0 ticks,
        // and all of its CPU counts. A thread that ended before the second sample is absent from
        // `to` and so from the list.
        const qint64 before = from.threads.value(it.key()).ticks;
        const double p = percent(it.value().ticks - before, to.atNs - from.atNs);
        // Leaves out threads below half a percent of a core, which would crowd the line without
        // explaining the load.
        if (p >= 0.5)
            list.append({p, it.value().name});
    }
    std::sort(list.begin(), list.end(), [](auto &a, auto &b) { return a.first > b.first; });
    QStringList parts;
    for (qsizetype i = 0; i < list.size() && i < count; ++i)
        parts << QStringLiteral("%1 %2%").arg(list.at(i).second).arg(list.at(i).first, 0, 'f', 1);
    return parts.join(QStringLiteral(", "));
}

// Threads whose name says they belong to a libmpv player (its core thread
// and the threads it starts).
int playerThreads(const Sample &s)
{
    // Looks at threads inside the sampled process; those of external players belong to other
    // processes and are not in s.threads.
    int n = 0;
    for (const ThreadTicks &t : s.threads)
        if (t.name.startsWith(QLatin1String("mpv")))
            ++n;
    return n;
}

// ---- the clips on screen -----------------------------------------------------

char classify(QRgb c)
{
    // Asks for a channel of at least 60 that leads both others by more than 40. (220,30,30) is 'A'
    // and (30,30,220) is 'B', while black, grey and white have no leading channel and give 0,
    // neither clip.
    const int r = qRed(c), b = qBlue(c);
    if (r >= 60 && r > b + 40 && r > qGreen(c) + 40)
        return 'A';
    if (b >= 60 && b > r + 40 && b > qGreen(c) + 40)
        return 'B';
    return 0;
}

// An empty list means that no showing of that clip lay wholly inside the window.
struct ScreenTimes
{
    QList<double> offA, offB; // a clip's time on screen minus its length, ms
    double gapMaxMs = 0;      // longest spell of neither clip between two clips
};

// Turns the poller's colour changes into spells of one clip each, then compares every whole spell
// with the length of its clip. The changes must be in order of time and may reach back before
// fromNs, as the poller also runs during the warm-up.
ScreenTimes screenTimes(const QList<PixelPoller::Change> &changes, qint64 fromNs, qint64 toNs)
{
    struct Spell
    {
        char hue;
        qint64 start, end;
    };
    QList<Spell> list;
    for (qsizetype i = 0; i < changes.size(); ++i) {
        // A colour holds until the next change, and the last one until the end of the window.
        const qint64 until = i + 1 < changes.size() ? changes.at(i + 1).atNs : toNs;
        const char hue = classify(changes.at(i).colour);
        if (!hue)
            continue;
        // Joins spells of the same hue, including what lay between them: red for 3 s, black for
        // 0.1 s and red for 6.9 s make one spell of 10 s. A blank inside a clip thus counts as its
        // time on screen, and gaps are measured just between different clips.
        if (!list.isEmpty() && list.last().hue == hue)
            list.last().end = until;
        else
            list.append({hue, changes.at(i).atNs, until});
    }
    ScreenTimes t;
    // Whole spells only: begun inside the window, followed by another.
    for (qsizetype i = 1; i + 1 < list.size(); ++i) {
        const Spell &s = list.at(i);
        // Spells that began during the warm-up or ended after the second sample are dropped, so
        // the figures cover the same window as the CPU.
        if (s.start < fromNs || s.end > toNs)
            continue;
        // Above zero the clip stayed too long, below zero it was cut short: A on screen for 10.04
        // s gives +40 ms.
        const double ms = (s.end - s.start) / 1e6;
        (s.hue == 'A' ? t.offA : t.offB) << ms - (s.hue == 'A' ? kClipAMs : kClipBMs);
        // From the end of the other clip to the start of this one. If A ends at 10.00 s and B
        // appears at 10.02 s, the gap is 20 ms; a direct change gives 0.
        t.gapMaxMs = std::max(t.gapMaxMs, (s.start - list.at(i - 1).end) / 1e6);
    }
    return t;
}

QString describeOff(const QList<double> &off)
{
    if (off.isEmpty())
        return QStringLiteral("none whole");
    // Sorted in a copy to find the median. With an even count it is the upper of the two middle
    // values: for -30, 5, 12 and 20 the index is 4 / 2 = 2, so 12, and the worst is 30, taken
    // without its sign.
    QList<double> v = off;
    std::sort(v.begin(), v.end());
    double worst = 0;
    for (double x : v)
        worst = std::max(worst, std::abs(x));
    return QStringLiteral("%1 shown, median %2 ms, worst |%3| ms")
        .arg(v.size())
        .arg(v.at(v.size() / 2), 0, 'f', 1)
        .arg(worst, 0, 'f', 1);
}

// ---- one configuration -------------------------------------------------------

struct Result
{
    // Empty when the run succeeded. The figures are then valid; otherwise they may still be 0.
    QString failure;
    double cpu = 0, gui = 0;
    // Named after the default times: minute 1 is the end of the warm-up, minute 6 the end of the 5
    // minute window. With other options they still hold the two ends of the window.
    double rss1 = 0, rss6 = 0;
    int players = 0;
};

// Waits while still handling events, because QProcess learns through the event loop that its
// process has ended; after a plain sleep, state() could still say Running.
void sleepEventLoop(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        // Sleeps at most 200 ms between rounds, to keep the benchmark's own load low. The lower
        // bound of 1 matters: msleep takes an unsigned number, and a negative rest would become an
        // enormous wait. The overshoot does no harm, as rates are computed from the samples' own
        // times.
        QThread::msleep(std::min<qint64>(200, std::max<qint64>(1, ms - t.elapsed())));
    }
}

// Runs `process` (already started) through warm-up and window and prints
// its figures; with `poller`, also the clips' screen times.
Result measure(const char *label, QProcess &process, PixelPoller *poller, const Options &o)
{
    Result r;
    const qint64 pid = process.processId();
    const QString loadBefore = loadAverage();
    sleepEventLoop(int(o.warmupMin * 60000));
    // Checked before each sample, since a process that has ended would be read as zeros and look
    // like a very cheap one.
    if (process.state() != QProcess::Running) {
        r.failure = QStringLiteral("ended during the warm-up");
        return r;
    }
    const Sample first = sample(pid);
    sleepEventLoop(int(o.minutes * 60000));
    if (process.state() != QProcess::Running) {
        r.failure = QStringLiteral("ended during the measurement");
        return r;
    }
    const Sample last = sample(pid);
    // The time that really passed between the samples, not the minutes asked for.
    const qint64 ns = last.atNs - first.atNs;
    r.cpu = percent(last.processTicks - first.processTicks, ns);
    r.gui = percent(last.guiTicks - first.guiTicks, ns);
    r.rss1 = first.rssMb;
    r.rss6 = last.rssMb;
    r.players = playerThreads(last);
    std::printf("%-7s CPU %6.1f %% of a core (children included), GUI thread %5.1f %% | resident %6.1f MB at minute %g, %6.1f MB at"
                " minute %g | %d threads, %d named mpv* | load %s -> %s\n",
                label, r.cpu, r.gui, r.rss1, o.warmupMin, r.rss6, o.warmupMin + o.minutes,
                int(last.threads.size()), r.players, qPrintable(loadBefore), qPrintable(loadAverage()));
    std::printf("%-7s busiest threads: %s\n", "", qPrintable(busiestThreads(first, last, 8)));
    if (poller) {
        // The poller is still running here, so its list may hold changes later than last.atNs; the
        // bounds passed along keep those out.
        const ScreenTimes t = screenTimes(poller->changes(), first.atNs, last.atNs);
        std::printf("%-7s screen time - length: clip A (10 s) %s; clip B (12 s) %s; longest gap %.1f ms;"
                    " poller %.0f samples/s\n",
                    "", qPrintable(describeOff(t.offA)), qPrintable(describeOff(t.offB)), t.gapMaxMs,
                    poller->rate());
    }
    std::fflush(stdout);
    return r;
}

Result runMpv(const XvfbServer &server, const QString &a, const QString &b, const Options &o)
{
    QProcess mpv;
    mpv.setProcessEnvironment(server.environment());
    // Nobody reads the output, and QProcess would otherwise collect it in memory.
    mpv.setStandardOutputFile(QProcess::nullDevice());
    mpv.setStandardErrorFile(QProcess::nullDevice());
    PixelPoller poller(server.display(), QRect(kProbe, QSize(1, 1)));
    mpv.start(QStringLiteral("/usr/bin/mpv"), {"--no-config", "--loop-playlist=inf", "--no-border",
                                               "--geometry=1280x720+0+0", "--really-quiet", a, b});
    Result r;
    // A poller that fails fills r.failure, while an mpv that does not start leaves it empty and is
    // described by errorString(). Either way the process is stopped before returning.
    if (!mpv.waitForStarted(5000) || !poller.start(&r.failure)) {
        r.failure = r.failure.isEmpty() ? mpv.errorString() : r.failure;
        TestSupport::stopProcess(mpv);
        return r;
    }
    r = measure("mpv", mpv, &poller, o);
    poller.stop();
    TestSupport::stopProcess(mpv);
    return r;
}

// KELVO_BENCH_LOGS names a folder that keeps the program's logs of each
// configuration.
void keepLogs(const TestSupport::DataRoot &root, const QString &label)
{
    const QString into = qEnvironmentVariable("KELVO_BENCH_LOGS");
    if (into.isEmpty() || !QDir().mkpath(into + QLatin1Char('/') + label))
        return;
    const QStringList logs = QDir(root.path()).entryList({QStringLiteral("*.txt")}, QDir::Files);
    for (const QString &log : logs) {
        const QString target = into + QLatin1Char('/') + label + QLatin1Char('/') + log;
        // QFile::copy refuses to overwrite, so a log left by an earlier run has to go first.
        QFile::remove(target);
        QFile::copy(root.file(log), target);
    }
}

bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Keeps the path below `from`, with its leading slash: "/src/demo/IMAGE/x.png" gives
        // "/IMAGE/x.png" for "/src/demo". `from` must therefore not end in a slash. An existing
        // target makes the copy fail, and the function stops at the first failure.
        const QString target = to + file.mid(from.size());
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(file, target))
            return false;
    }
    return true;
}

// The program on one playlist. `prepare` fills the data tree.
template<typename Prepare>
Result runProgram(const char *label, const XvfbServer &server, const Options &o, bool watch, Prepare prepare,
                  const std::function<Result(QProcess &, PixelPoller *)> &body = {})
{
    Result r;
    // Locals are destroyed in reverse order, so the data tree declared here outlives the box, the
    // process and the poller that follow.
    TestSupport::DataRoot root(QStringLiteral("debian"));
    // The tree has to be complete before the program starts on it. `prepare` reports a problem by
    // returning false and filling in the failure.
    if (!prepare(root, &r.failure))
        return r;
    VideoBox::Box box;
    QProcess dumaro;
    if (!box.start(dumaro, server, root.path(), o.platform, root.file("program-output.txt"), &r.failure))
        return r;
    // Built in each case but started only with `watch`; without it, the measuring code gets a null
    // pointer and prints no screen times.
    PixelPoller poller(server.display(), QRect(kProbe, QSize(1, 1)));
    if (watch && !poller.start(&r.failure)) {
        TestSupport::stopProcess(dumaro);
        return r;
    }
    // `body` replaces the usual warm-up and window; soak uses it to take its own samples. A
    // failure it returns still goes through the stopping and log keeping below.
    r = body ? body(dumaro, watch ? &poller : nullptr) : measure(label, dumaro, watch ? &poller : nullptr, o);
    poller.stop();
    TestSupport::stopProcess(dumaro);
    // After the process has ended, so the logs no longer grow, and before `root` goes out of
    // scope.
    keepLogs(root, QString::fromLatin1(label));
    return r;
}

bool prepareVideos(const TestSupport::DataRoot &root, const QString &a, const QString &b, QString *failure)
{
    const QString media = root.file(QStringLiteral("ZELMAR/VIDEO"));
    QDir().mkpath(media);
    // The names in the tree are fixed, whatever the source files are called, so the H.264, HEVC
    // and HLG clips run on the same playlist. A folder that could not be made shows up here as a
    // failed copy.
    if (!QFile::copy(a, media + "/a.mp4") || !QFile::copy(b, media + "/b.mp4")) {
        *failure = QStringLiteral("cannot copy the clips");
        return false;
    }
    // The slides last exactly as long as their clips, 10 s and 12 s, so a difference in screen
    // time comes from the playback and not from the playlist. Paths in the playlist are relative
    // to ZELMAR.
    const PlaylistContent content = VideoBox::playlist(
        {VideoBox::slide("", "VIDEO/a.mp4", int(kClipAMs / 1000), "a"),
         VideoBox::slide("", "VIDEO/b.mp4", int(kClipBMs / 1000), "b")});
    if (!PlaylistTree(root.path()).writeMain(content)) {
        *failure = QStringLiteral("cannot write the playlist");
        return false;
    }
    return true;
}

bool prepareImages(const TestSupport::DataRoot &root, QString *failure)
{
    const QColor colours[] = {QColor(200, 120, 40), QColor(40, 160, 120), QColor(90, 60, 200)};
    QList<PlaylistContent::Slide> slides;
    for (int i = 0; i < 3; ++i) {
        // Without the ZELMAR folder, as the playlist wants it; the folder is put in front when the
        // file is written.
        const QString name = QStringLiteral("IMAGE/image%1.png").arg(i + 1);
        if (!VideoBox::makeImage(root.file(QStringLiteral("ZELMAR/") + name), colours[i], kScreen)) {
            *failure = QStringLiteral("cannot write the images");
            return false;
        }
        slides << VideoBox::slide(name, "", 10, name);
    }
    if (!PlaylistTree(root.path()).writeMain(VideoBox::playlist(slides))) {
        *failure = QStringLiteral("cannot write the playlist");
        return false;
    }
    return true;
}

// The clip at `sdr` made again in HEVC 10 bit: as phones record HDR (HLG,
// BT.2020) when `hlg`, else in SDR BT.709 (the same decoding work without
// the conversion).
bool makeHevc(const QString &sdr, const QString &path, bool hlg)
{
    // These names go into the conversion, the x265 parameters and the stream's colour tags. The
    // three must agree: the conversion changes the pixels, and the tags tell a player how to read
    // them. Mind the order too, as the filter takes transfer first and x265 takes primaries first.
    const QString transfer = hlg ? QStringLiteral("arib-std-b67") : QStringLiteral("bt709");
    const QString primaries = hlg ? QStringLiteral("bt2020") : QStringLiteral("bt709");
    const QString matrix = hlg ? QStringLiteral("bt2020nc") : QStringLiteral("bt709");
    // Waits for ffmpeg to finish. A program that cannot be started or crashes gives a negative
    // number and not 0, so it counts as a failure as well.
    return QProcess::execute(QStringLiteral("ffmpeg"),
                             {"-v", "error", "-y", "-i", sdr, "-vf",
                              QStringLiteral("format=gbrp,zscale=rin=full:min=gbr:tin=bt709:pin=bt709:t=%1:p=%2:"
                                             "m=%3:r=tv:npl=203,format=yuv420p10le")
                                  .arg(transfer, primaries, matrix),
                              "-c:v", "libx265", "-preset", "veryfast", "-x265-params",
                              QStringLiteral("log-level=error:colorprim=%1:transfer=%2:colormatrix=%3")
                                  .arg(primaries, transfer, matrix),
                              "-color_primaries", primaries, "-color_trc", transfer, "-colorspace", matrix, path})
           == 0;
}

bool makeClip(const QString &path, const QColor &marker, int seconds)
{
    // For clip A this gives testsrc2=s=1280x720:r=25:d=10 followed by a box of 160x160 in
    // 0xdc1e1e. %4 stands twice, for width and height, and t=fill paints the whole square, so the
    // probe always meets the marker over the moving picture.
    const QString filter = QStringLiteral("testsrc2=s=%1x%2:r=25:d=%3,drawbox=x=0:y=0:w=%4:h=%4:color=%5:t=fill")
                               .arg(kScreen.width())
                               .arg(kScreen.height())
                               .arg(seconds)
                               .arg(kMarker)
                               .arg(marker.name().replace(QLatin1Char('#'), QLatin1String("0x")));
    return QProcess::execute(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", filter, "-c:v",
                                                        "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                                                        path})
           == 0;
}

Options parse(const QStringList &args)
{
    Options o;
    // Reads options in pairs, hence the bound i + 1: a last option without a value is ignored. An
    // unknown word is skipped by itself, and the next one is tried as an option. Numbers that
    // cannot be read become 0.
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        const QString &a = args.at(i), &v = args.at(i + 1);
        if (a == QLatin1String("--soak"))
            o.soakMin = v.toInt();
        else if (a == QLatin1String("--minutes"))
            o.minutes = v.toDouble();
        else if (a == QLatin1String("--warmup"))
            o.warmupMin = v.toDouble();
        else if (a == QLatin1String("--only"))
            o.only = v.split(QLatin1Char(','));
        else if (a == QLatin1String("--platform"))
            o.platform = v;
        else
            continue;
        // Steps over the value just used; the loop's own increment then reaches the next option.
        ++i;
    }
    return o;
}

// The video playlist for `minutes`, resident memory at minute 1 and every 5.
int soak(const XvfbServer &server, const QString &a, const QString &b, const Options &o)
{
    std::printf("soak: the video playlist for %d minutes, platform %s, load %s\n", o.soakMin,
                qPrintable(o.platform), qPrintable(loadAverage()));
    std::fflush(stdout);
    // Filled by the body below, which captures them by reference, and read after runProgram has
    // returned.
    double first = 0, last = 0;
    QList<double> series;
    const Result r = runProgram(
        "soak", server, o, false,
        [&](const TestSupport::DataRoot &root, QString *failure) { return prepareVideos(root, a, b, failure); },
        [&](QProcess &dumaro, PixelPoller *) {
            Result out;
            const qint64 pid = dumaro.processId();
            QElapsedTimer clock;
            clock.start();
            Sample start;
            for (int minute = 1; minute <= o.soakMin; ++minute) {
                // Waits for a point counted from the start, not for another 60 s, so the time
                // spent on sampling does not add up over a long soak.
                sleepEventLoop(int(std::max<qint64>(0, minute * 60000 - clock.elapsed())));
                if (dumaro.state() != QProcess::Running) {
                    out.failure = QStringLiteral("ended at minute %1").arg(minute);
                    return out;
                }
                // The process is checked each minute but sampled at minute 1, at multiples of 5
                // and at the end: a soak of 12 minutes prints 1, 5, 10 and 12.
                if (minute != 1 && minute % 5 != 0 && minute != o.soakMin)
                    continue;
                const Sample s = sample(pid);
                if (minute == 1) {
                    // Minute 1 is the baseline, which keeps the memory and CPU of starting up out
                    // of the growth. Its own line shows 0 % because both ends of the window are
                    // the same sample.
                    start = s;
                    first = s.rssMb;
                }
                last = s.rssMb;
                series << s.rssMb;
                std::printf("soak minute %2d: resident %6.1f MB, CPU since minute 1 %5.1f %%, GUI thread %5.1f %%,"
                            " load %s\n",
                            minute, s.rssMb, percent(s.processTicks - start.processTicks, s.atNs - start.atNs),
                            percent(s.guiTicks - start.guiTicks, s.atNs - start.atNs), qPrintable(loadAverage()));
                std::fflush(stdout);
            }
            return out;
        });
    if (!r.failure.isEmpty()) {
        std::printf("soak failed: %s\n", qPrintable(r.failure));
        return 1;
    }
    // The goal is printed for the reader and does not affect the exit status; a failed run does.
    std::printf("resident growth, minutes 1-%d: %.1f MB (goal < 10 MB)\n", o.soakMin, last - first);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Options o = parse(app.arguments());
    // A program named by the caller wins over the one in the build tree.
    if (qEnvironmentVariableIsEmpty("KELVO_DUMARO"))
        qputenv("KELVO_DUMARO", (TestSupport::binaryDir() + QStringLiteral("/shell/Dumaro")).toLocal8Bit());
    // Holds the clips until main returns; each run copies them into its own data tree.
    QTemporaryDir clips;
    const QString a = clips.filePath("a.mp4"), b = clips.filePath("b.mp4");
    // Encoded before the server starts and before any measurement, so that ffmpeg's load does not
    // fall into a window.
    if (!makeClip(a, kHueA, int(kClipAMs / 1000)) || !makeClip(b, kHueB, int(kClipBMs / 1000))) {
        std::fprintf(stderr, "bench_playback: ffmpeg could not make the clips\n");
        return 1;
    }
    XvfbServer server({kScreen, 24, false});
    QString failure;
    // A busy machine may take a while to bring the server up.
    if (!server.start(&failure, 60000)) {
        std::fprintf(stderr, "bench_playback: %s\n", qPrintable(failure));
        return 1;
    }
    std::printf("playback: %d cores, Xvfb %dx%dx24, clips 1280x720 H.264 25 fps of 10 s and 12 s, program %s\n",
                QThread::idealThreadCount(), kScreen.width(), kScreen.height(),
                qPrintable(qEnvironmentVariable("KELVO_DUMARO")));
    std::fflush(stdout);
    if (o.soakMin > 0)
        return soak(server, a, b, o);

    std::printf("each: %g min warm-up, then %g min measured; platform %s\n", o.warmupMin, o.minutes,
                qPrintable(o.platform));
    std::fflush(stdout);
    int status = 0;
    QMap<QString, Result> results;
    // Stores a result under its label for the summary. A failure sets the exit status but does not
    // stop the configurations that follow.
    auto note = [&](const char *label, const Result &r) {
        results.insert(QString::fromLatin1(label), r);
        if (!r.failure.isEmpty()) {
            std::printf("%-7s failed: %s\n", label, qPrintable(r.failure));
            std::fflush(stdout);
            status = 1;
        }
    };
    if (o.only.contains(QLatin1String("mpv")))
        note("mpv", runMpv(server, a, b, o));
    if (o.only.contains(QLatin1String("video")))
        note("video", runProgram("video", server, o, true, [&](const TestSupport::DataRoot &root, QString *f) {
                 return prepareVideos(root, a, b, f);
             }));
    if (o.only.contains(QLatin1String("images")))
        note("images", runProgram("images", server, o, false, prepareImages));
    if (o.only.contains(QLatin1String("demo")))
        note("demo", runProgram("demo", server, o, false, [](const TestSupport::DataRoot &root, QString *f) {
                 if (copyTree(TestSupport::sourceDir() + QStringLiteral("/demo"), root.path()))
                     return true;
                 *f = QStringLiteral("cannot copy the demo playlist");
                 return false;
             }));

    if (o.only.contains(QLatin1String("colour"))) {
        // Made from the H.264 clips, so the picture is the same in each kind and the runs differ
        // in coding and colour.
        const QString hlgA = clips.filePath("a-hlg.mp4"), hlgB = clips.filePath("b-hlg.mp4");
        const QString hevcA = clips.filePath("a-hevc.mp4"), hevcB = clips.filePath("b-hevc.mp4");
        if (!makeHevc(a, hlgA, true) || !makeHevc(b, hlgB, true) || !makeHevc(a, hevcA, false)
            || !makeHevc(b, hevcB, false)) {
            std::fprintf(stderr, "bench_playback: ffmpeg could not make the HEVC clips\n");
            return 1;
        }
        struct Way
        {
            const char *name, *platform, *render;
        };
        const Way ways[] = {{"sw", "ubuntu", "software"}, {"gl", "ubuntu", "opengl"},
                            {"ext", "zadizuvuv-erur-uvur", ""}};
        for (const Way &way : ways) {
            // A copy, so that the platform of this way replaces --platform here without touching
            // the other options.
            Options per = o;
            per.platform = QString::fromLatin1(way.platform);
            // Lives until the end of this pass of the loop, so the three runs below take place
            // under it.
            TestSupport::EnvScope env{{"KELVO_MPV_RENDER", QString::fromLatin1(way.render)}};
            // The order is fixed by the line printed below, which takes index 0 as H.264, 1 as
            // HEVC SDR and 2 as HLG.
            const std::pair<const char *, std::pair<QString, QString>> kinds[] = {
                {"-sdr", {a, b}}, {"-hevc", {hevcA, hevcB}}, {"-hlg", {hlgA, hlgB}}};
            QList<Result> got;
            for (const auto &[suffix, files] : kinds) {
                // Labels such as "sw-hlg", which also name the log folder. The array must outlive
                // runProgram and note, which get a pointer into it.
                const QByteArray label = QByteArray(way.name) + suffix;
                const Result r = runProgram(label.constData(), server, per, false,
                                            [&](const TestSupport::DataRoot &root, QString *f) {
                                                return prepareVideos(root, files.first, files.second, f);
                                            });
                note(label.constData(), r);
                got << r;
            }
            // Compares the kinds only when all three were measured. With 55 % for HEVC SDR and 80
            // % for HLG, the conversion is given as 25.
            if (std::all_of(got.cbegin(), got.cend(), [](const Result &r) { return r.failure.isEmpty() && r.cpu > 0; }))
                std::printf("%-7s CPU with the players, %% of a core: H.264 SDR %.1f, HEVC 10 bit SDR %.1f, HEVC 10 bit"
                            " HLG %.1f (the conversion: HLG - HEVC SDR = %.1f)\n",
                            way.name, got.at(0).cpu, got.at(1).cpu, got.at(2).cpu, got.at(2).cpu - got.at(1).cpu);
            std::fflush(stdout);
        }
    }

    // A configuration that was not run yields a default Result with an empty failure and zeros.
    // That is why the conditions below ask for figures above 0 as well; for the ratio this also
    // rules out a division by zero.
    const Result mpv = results.value("mpv"), video = results.value("video"), images = results.value("images");
    // Both figures include child processes and come from the same clips and server: 45 % against
    // 30 % gives 1.50.
    if (mpv.failure.isEmpty() && video.failure.isEmpty() && mpv.cpu > 0 && video.cpu > 0)
        std::printf("CPU ratio (Dumaro / mpv): %.2f (goal <= 1.5)\n", video.cpu / mpv.cpu);
    if (video.failure.isEmpty() && video.rss1 > 0) {
        std::printf("GUI thread of the video playlist: %.1f %% of a core (goal <= 60 %%)\n", video.gui);
        std::printf("resident growth, minutes 1-6: %.1f MB (goal < 5 MB)\n", video.rss6 - video.rss1);
    }
    if (images.failure.isEmpty() && images.rss6 > 0)
        std::printf("images-only playlist: %.1f MB resident, %d threads named mpv* (goal <= 250 MB, no player)\n",
                    images.rss6, images.players);
    return status;
}
