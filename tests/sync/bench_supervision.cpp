// What the supervised main program costs while it idles: the real program
// under an X server of its own, one still image slide, the supervision
// machine in its idle hub, for ten minutes (KELVO_BENCH_MINUTES), once as an
// "ubuntu" box and once as a "raspberry4" box (stand-in tools, a mailbox word
// every 10 s). A plain mpv showing the same image runs beside it, on another
// X server, as the reference. Not a CTest test:
//   scripts/bench supervision
// KELVO_BENCH_PLATFORMS (space-separated) runs only the boxes named.

#include "mailbox.h"
#include "paramstore.h"
#include "playlistfixture.h"
#include "standins.h"
#include "testsupport.h"
#include "xvfbserver.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

// The picture and both X servers share this size, so the two programs have the same screen to fill
// with the same image.
const QSize kScreen(1280, 720);

// One reading of a process. CPU time and faults count up from its start, so they mean something as
// the difference of two samples; memory, descriptors and threads are the values of the moment. A
// figure that is not found in /proc stays 0.
struct Sample
{
    QStringList fdTargets; // what each descriptor names, for a difference in count
    double cpuSeconds = 0;   // user + system since the start
    qint64 minorFaults = 0;  // a fork leaves every page to fault once more
    qint64 rssKiB = 0;
    int fds = 0;
    int threads = 0;
};

// The machine is shared: its load says how far the figures can be trusted.
QByteArray loadAverage()
{
    return TestSupport::readFile(QStringLiteral("/proc/loadavg")).split(' ').mid(0, 3).join(' ');
}

// Reads stat, status and the fd directory one after the other, so the figures are close in time
// but not one atomic picture. The process must still be there: its /proc directory goes with it.
Sample sample(qint64 pid)
{
    Sample s;
    const QString base = QStringLiteral("/proc/%1/").arg(pid);
    // The command name may hold spaces and brackets, so counting starts after its closing bracket
    // and the space that follows. Index 0 is then the process state, the third column of stat.
    const QByteArray stat = TestSupport::readFile(base + QStringLiteral("stat"));
    // Fields after the command name, which ends with the last ")".
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // Index 7 is column 10, the minor faults of the process itself without those of its children.
    if (fields.size() > 7)
        s.minorFaults = fields.at(7).toLongLong();
    // Indexes 11 and 12 are user and system time in clock ticks. At 100 ticks a second, 150 + 100
    // ticks give 2.5 seconds.
    if (fields.size() > 13)
        s.cpuSeconds = double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / sysconf(_SC_CLK_TCK);
    for (const QByteArray &line : TestSupport::readFile(base + QStringLiteral("status")).split('\n')) {
        if (line.startsWith("VmRSS:"))
            s.rssKiB = line.mid(6).trimmed().split(' ').first().toLongLong();
        else if (line.startsWith("Threads:"))
            s.threads = line.mid(8).trimmed().toInt();
    }
    // The System filter is needed: links to sockets and pipes name no existing path, and QDir
    // would leave such links out without it.
    const QDir fdDir(base + QStringLiteral("fd"));
    const QStringList fds = fdDir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    s.fds = int(fds.size());
    for (const QString &fd : fds)
        s.fdTargets << QFile::symLinkTarget(fdDir.filePath(fd));
    s.fdTargets.sort();
    return s;
}

// The slide names an image and leaves video and text empty. The ten date, hour and weekday tags
// are filled with the word NULL rather than left out.
PlaylistContent::Slide imageSlide()
{
    PlaylistContent::Slide tags{
        {QStringLiteral("SLIDEENABLE"), QStringLiteral("ON")},
        {QStringLiteral("SLIDETYPE"), QString()},
        {QStringLiteral("SLIDEDELAY"), QStringLiteral("3600")},
        {QStringLiteral("SLIDEOPACITY"), QStringLiteral("100")},
        {QStringLiteral("NUMEROECRAN"), QStringLiteral("1")},
        {QStringLiteral("SLIDENAMEIMAGE"), QStringLiteral("IMAGE/still.png")},
        {QStringLiteral("SLIDENAMEVIDEO"), QString()},
        {QStringLiteral("SLIDENAMETXT"), QString()},
        {QStringLiteral("NOMAFFICHE"), QStringLiteral("still")},
    };
    for (const char *tag : {"DATEDEBUT", "DATEFIN", "HEUREDEBUT", "HEUREFIN", "DATEDEBUT1", "DATEFIN1",
                            "HEUREDEBUT1", "HEUREFIN1", "JOURSSEMAINE", "JOURSSEMAINE1"})
        tags.insert(QString::fromLatin1(tag), QStringLiteral("NULL"));
    return tags;
}

// Waits while events go on being handled, so the mailbox timer fires and the state of the QProcess
// objects stays current. The sleep keeps the benchmark's own load low; it also means a pause can
// overrun by some 50 ms. Zero or less returns at once.
void pause(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
}

// The last machine state the program logged in its debug files.
QString lastState(const QString &root)
{
    QString state = QStringLiteral("?");
    for (const QString &log : QDir(root).entryList({QStringLiteral("Qdebug-*.txt")}, QDir::Files)) {
        const QByteArray text = TestSupport::readFile(root + QLatin1Char('/') + log);
        // The search runs from the end of the text, so the last entry of a file counts, and a
        // later file in the listing replaces the result of an earlier one. Without an entry the
        // answer stays "?".
        const qsizetype at = text.lastIndexOf("Indice_guide:");
        if (at >= 0) {
            QByteArray digits;
            // The marker is 13 characters long. The eight after it are trimmed and read up to the
            // first non-digit, so " 91 abc" gives 91.
            for (char c : text.mid(at + 13, 8).trimmed()) {
                if (c < '0' || c > '9')
                    break;
                digits += c;
            }
            state = QString::fromLatin1(digits);
        }
    }
    return state;
}

// How often the machine entered each state, in the order first seen: an
// idle box enters 90/91 after each content check and stays in 91.
QString statesEntered(const QString &root)
{
    // QHash keeps no order, so the list remembers which state came first and the hash how often it
    // came.
    QStringList order;
    QHash<QString, int> counts;
    for (const QString &log : QDir(root).entryList({QStringLiteral("Qdebug-*.txt")}, QDir::Files, QDir::Name)) {
        const QByteArray text = TestSupport::readFile(root + QLatin1Char('/') + log);
        // Digits must follow the colon directly here, and an entry without them is not counted.
        // Entries 90, 91, 90, 91, 91 come out as "90x2 91x3".
        for (qsizetype at = text.indexOf("Indice_guide:"); at >= 0; at = text.indexOf("Indice_guide:", at + 1)) {
            QByteArray digits;
            for (qsizetype i = at + 13; i < text.size() && text.at(i) >= '0' && text.at(i) <= '9'; ++i)
                digits += text.at(i);
            const QString state = QString::fromLatin1(digits);
            if (state.isEmpty())
                continue;
            if (!counts.contains(state))
                order << state;
            ++counts[state];
        }
    }
    QStringList parts;
    for (const QString &state : std::as_const(order))
        parts << state + QStringLiteral("x") + QString::number(counts.value(state));
    return parts.join(QLatin1Char(' '));
}

// Builds one box, runs it beside the reference and prints the figures. The result is false when
// the set-up fails or the program has ended by the last sample; a missed goal is printed but does
// not change it.
bool runOnce(const QString &platform, int minutes)
{
    // The data tree is declared first and so destroyed last: on an early return too, the QProcess
    // objects go before the X servers, and those before the files the program uses.
    TestSupport::DataRoot root(platform == QLatin1String("raspberry4") ? QStringLiteral("raspbian")
                                                                      : QStringLiteral("ubuntu"));
    QImage picture(kScreen, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 120));
    const QString image = root.file(QStringLiteral("ZELMAR/IMAGE/still.png"));
    // QImage::save() creates no directories, so the path must exist before the picture is written.
    QDir().mkpath(QFileInfo(image).absolutePath());
    picture.save(image, "PNG");
    PlaylistContent playlist;
    playlist.type(QStringLiteral("Normale")).name(QStringLiteral("bench"));
    playlist.set(QStringLiteral("CONFIGECRAN"), QStringLiteral("0-0-100-100"));
    playlist.slide(imageSlide());
    if (!PlaylistTree(root.path()).writeMain(playlist)) {
        std::printf("  cannot write the playlist\n");
        return false;
    }

    // A paired box: one without an account waits on its pairing page and
    // never reaches the idle hub.
    QDir().mkpath(root.file(QStringLiteral("DATA")));
    if (!writeParamsCrypt(QStringList{QStringLiteral("ACCOUNT"), QStringLiteral("NUMEROSERIE")},
                          QStringList{QStringLiteral("ACC"), QStringLiteral("123456")}, QStringLiteral("DATA/BOX.tarvo"))) {
        std::printf("  cannot write the box identity\n");
        return false;
    }

    // Stand-ins for the Pi tools; the real df, free and lsof run.
    StandIns standIns;
    standIns.provide({"vcgencmd", "cec-client", "tvservice", "lsusb", "xrandr"});
    standIns.allowSudo({"vcgencmd"});
    QTemporaryDir sysroot;

    XvfbServer server({kScreen, 24, false});
    XvfbServer referenceServer({kScreen, 24, false});
    QString failure;
    // The second server is not tried when the first one fails, so the message printed belongs to
    // the one that failed.
    if (!server.start(&failure) || !referenceServer.start(&failure)) {
        std::printf("  no X server: %s\n", qPrintable(failure));
        return false;
    }

    // Each program gets the environment of its own X server. The settings added here go to the
    // supervised program alone.
    QProcessEnvironment env = server.environment();
    env.insert(QStringLiteral("KELVO_DATA_ROOT"), root.path());
    env.insert(QStringLiteral("KELVO_PRODUCT_TYPE"), platform == QLatin1String("raspberry4") ? QStringLiteral("raspbian")
                                                                                            : QStringLiteral("ubuntu"));
    env.insert(QStringLiteral("KELVO_PLATFORM"), platform);
    env.insert(QStringLiteral("KELVO_SYSROOT"), sysroot.path());
    // Makes Qt use its X11 plugin, so the program draws on this server even when the caller's
    // session names another platform.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    // The file lies in the data tree but does not match Qdebug-*.txt, so lastState() and
    // statesEntered() do not read it. Sent to a file, the output does not pile up in this process
    // either.
    program.setStandardOutputFile(root.file(QStringLiteral("program-output.txt")));
    program.start(TestSupport::binaryDir() + QStringLiteral("/shell/Dumaro"), {QStringLiteral("2")});

    QProcess reference;
    reference.setProcessEnvironment(referenceServer.environment());
    reference.setProcessChannelMode(QProcess::MergedChannels);
    reference.setStandardOutputFile(QProcess::nullDevice());
    // The infinite display time keeps mpv from ending with its one image, and --no-config keeps
    // the user's own mpv settings out of the reference.
    reference.start(QStringLiteral("/usr/bin/mpv"),
                    {QStringLiteral("--no-config"), QStringLiteral("--really-quiet"), QStringLiteral("--vo=x11"),
                     QStringLiteral("--fs"), QStringLiteral("--image-display-duration=inf"),
                     QStringLiteral("--loop-file=inf"), QStringLiteral("--no-audio"), image});
    // This tells that both processes exist, not that they show the picture; the settling time
    // below covers their start-up.
    if (!program.waitForStarted(5000) || !reference.waitForStarted(5000)) {
        std::printf("  a program did not start\n");
        return false;
    }

    // A word for the idle hub every 10 s on the Pi.
    QTimer words;
    QObject::connect(&words, &QTimer::timeout, [] {
        Mailbox::write(Mailbox::kCommandMailbox, Mailbox::kCommandKey, QStringLiteral("STOPHDMI"));
    });
    // On other platforms the timer is connected but not started, so no word is sent.
    if (platform == QLatin1String("raspberry4"))
        words.start(10000);

    // Settle for a minute, then measure.
    const int settleMs = qMin(60000, minutes * 60000 / 5);
    pause(settleMs);
    const Sample start = sample(program.processId());
    const Sample refStart = sample(reference.processId());
    const QByteArray loadStart = loadAverage();
    QElapsedTimer window;
    window.start();
    Sample atFive;
    // The middle sample falls at half of the whole run, settling included: after 240 s more for
    // ten minutes, after 18 s for one.
    const qint64 fiveMs = qint64(minutes) * 60000 / 2 - settleMs;
    pause(int(qMax<qint64>(0, fiveMs)));
    atFive = sample(program.processId());
    const qint64 atFiveMs = window.elapsed();
    // Subtracts the time really spent so far, so the overrun of the first pause is not added to
    // the second. For ten minutes about 300 s remain.
    pause(int(qint64(minutes) * 60000 - settleMs - atFiveMs));
    const Sample end = sample(program.processId());
    const Sample refEnd = sample(reference.processId());
    const double seconds = window.elapsed() / 1000.0;
    const bool alive = program.state() == QProcess::Running;

    // The rates divide by the measured window, not the nominal one: 2.7 CPU seconds over 540 s are
    // 0.5 % of one core. Threads on several cores add up, so the figure can pass 100.
    const double cpu = 100.0 * (end.cpuSeconds - start.cpuSeconds) / seconds;
    const double refCpu = 100.0 * (refEnd.cpuSeconds - refStart.cpuSeconds) / seconds;
    const double hours = (window.elapsed() - atFiveMs) / 3600000.0;
    // Growth is taken over the second half alone, so memory filled early does not count. In a
    // ten-minute run that half is a twelfth of an hour: 512 KiB more there read as 6144 KiB/h, and
    // the goal leaves about 85 KiB.
    const double growthKiBh = hours > 0 ? (end.rssKiB - atFive.rssKiB) / hours : 0;

    std::printf("  %s, %d min (measured %.0f s after %d s), %d cores, program %s, last state %s\n",
                qPrintable(platform), minutes, seconds, settleMs / 1000, QThread::idealThreadCount(),
                alive ? "running" : "ended", qPrintable(lastState(root.path())));
    std::printf("  CPU of one core: Dumaro %.3f %%, plain mpv %.3f %%, ratio %.2f (goal < 1 %%: %s)\n", cpu, refCpu,
                refCpu > 0 ? cpu / refCpu : 0.0, cpu < 1.0 ? "met" : "NOT met");
    std::printf("  minor page faults of Dumaro: %.1f per second\n", (end.minorFaults - start.minorFaults) / seconds);
    std::printf("  RSS: %lld KiB at mid-run, %lld KiB at the end, growth %.0f KiB/h (goal < 1024: %s)\n",
                atFive.rssKiB, end.rssKiB, growthKiBh, growthKiBh < 1024 ? "met" : "NOT met");
    std::printf("  states entered (state x times): %s\n", qPrintable(statesEntered(root.path())));
    std::printf("  load average (1, 5, 15 min): %s at the start, %s at the end\n", loadStart.constData(),
                loadAverage().constData());
    std::printf("  fds: %d then %d (%s); threads: %d then %d\n", start.fds, end.fds,
                start.fds == end.fds ? "equal" : "NOT equal", start.threads, end.threads);
    if (start.fds != end.fds) {
        // removeOne() takes out one entry per descriptor held at the start, so repeated targets
        // count: from a, b to a, a, b leaves one a.
        QStringList added = end.fdTargets;
        for (const QString &target : start.fdTargets)
            added.removeOne(target);
        std::printf("  fds added: %s\n", qPrintable(added.join(QStringLiteral(", "))));
    }
    if (platform == QLatin1String("raspberry4"))
        std::printf("  stand-in calls: %lld (words answered: %lld)\n", qlonglong(standIns.calls().size()),
                    qlonglong(standIns.calls(QStringLiteral("cec-client")).size()));
    // Shows this box's figures before the next one starts its long run, even when the output goes
    // to a pipe and is buffered.
    std::fflush(stdout);

    // The words stop first, so that none goes out while the programs are being ended.
    words.stop();
    TestSupport::stopProcess(program);
    TestSupport::stopProcess(reference);
    return alive;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // At least one minute: a value that is not a number reads as 0 and becomes 1, while an unset
    // variable gives 10.
    const int minutes = qMax(1, qEnvironmentVariableIsSet("KELVO_BENCH_MINUTES")
                                    ? qEnvironmentVariableIntValue("KELVO_BENCH_MINUTES")
                                    : 10);
    QStringList platforms{QStringLiteral("ubuntu"), QStringLiteral("raspberry4")};
    if (qEnvironmentVariableIsSet("KELVO_BENCH_PLATFORMS"))
        platforms = qEnvironmentVariable("KELVO_BENCH_PLATFORMS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool ok = true;
    // runOnce() stands before ok in the condition, so a box that failed does not keep the next
    // from running. One failure is enough for exit status 1.
    for (const QString &platform : std::as_const(platforms))
        ok = runOnce(platform, minutes) && ok;
    return ok ? 0 : 1;
}
