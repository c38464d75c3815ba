// A box left running against a server that keeps changing and now and then
// fails: the real main program (a box with two playlists, fast start) and
// the real service program in one sandbox, the management server on
// loopback, for 20 minutes (KELVO_SOAK_MINUTES). The server changes one
// picture every 2 minutes and, once the box has its set, answers one request
// in ten with 500. Content checks run as the box runs them: the hub's own
// (every 150 ticks, every second one of the player files alone) and, in the
// first minute of every 6, a "RESEARCH" word in the command mailbox every
// 20 s. Watched the whole time: what is
// installed (never a set without its playlists), the screen's centre pixel
// (never black), the main programs running (always one). Each black spell is
// printed with its time of day and the slide the program's debug log says
// was shown then. Not a CTest test:
//   scripts/bench soak              (KELVO_SOAK_MINUTES=5 scripts/bench soak)

#include "kvfile.h"
#include "mailbox.h"
#include "paramstore.h"
#include "pixelpoller.h"
#include "programonscreen.h"
#include "pythonserver.h"
#include "testsupport.h"
#include "xvfbserver.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <cstdio>

#include <signal.h>

namespace {

// Sets up a sandboxed box with its own served account, runs the main and service programs against
// it for the chosen time, then judges what was recorded. The account is published and the server
// started before the box's settings are written, because those need the server's port. Once the
// box has installed both playlists, one polling loop changes pictures, posts command words and
// samples processes and files, while the pixel poller records the screen's colours. After the
// loop, the poller's changes, the program's log and the server's records are matched on a common
// start time and summed into one set of figures. The exit code is 0 when the goal is met and 1
// when it is missed or the set-up fails.
const QSize kScreen(640, 360);
const QPoint kProbe(320, 180);
// Doubles as the folder of the box's own picture on the server and as the first name in the
// installed list, so the literal paths and the "123456|" prefix further down have to change with
// it.
const QString kSerial = QStringLiteral("123456");
const QStringList kPlaylists{QStringLiteral("PLAYLIST1"), QStringLiteral("PLAYLIST2")};
const QRgb kBlack = qRgb(0, 0, 0);

QByteArray png(QRgb colour)
{
    return OnScreen::png(kScreen, colour);
}

// One full-screen picture slide, its checksum as the server gives it.
PlaylistContent onePicture(const QString &name, const QString &picture, const QString &checksum)
{
    return OnScreen::playlist(name, {OnScreen::pictureSlide(QStringLiteral("IMAGE/") + picture, checksum, 5, picture)});
}

// Main-program processes of the sandbox (zombies left out).
QList<qint64> mainPrograms(const QString &program)
{
    // Finds processes by the file their exe link resolves to, so a program started again by the
    // script is found as well as the one started here. The program has to exist: a missing one
    // gives an empty target, which would equal the empty path of each process whose link can't be
    // read.
    QList<qint64> found;
    const QString target = QFileInfo(program).canonicalFilePath();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() != target)
            continue;
        // The state letter stands two characters after the bracket that closes the command name.
        // The last bracket is searched for because the name may hold brackets itself: in "12 (a)
        // b) S 1" the first one would lead to 'b' instead of 'S'.
        const QByteArray stat = TestSupport::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(')');
        if (close > 0 && close + 2 < stat.size() && stat.at(close + 2) != 'Z')
            found << pid;
    }
    return found;
}

// The server's account: the box's own picture and one per playlist, each
// picture changed in turn to the next colour.
struct Account
{
    QString served;
    QMap<QString, QRgb> colour; // folder -> colour of its picture
    int generation = 0;

    QString picture(const QString &folder) const { return folder.toLower() + QStringLiteral(".png"); }
    // Encodes the picture again instead of reading the served file, so it gives the published
    // checksum only while the colour is unchanged since publish() and equal colours encode to
    // equal bytes.
    QString pictureMd5(const QString &folder) const { return OnScreen::md5Of(png(colour.value(folder))); }
    bool publish(const QString &folder)
    {
        // The picture goes out before the playlist that carries its checksum, and a failed picture
        // write leaves the old playlist in place. In the other order the playlist could name a
        // checksum that no served file has yet.
        const QByteArray bytes = png(colour.value(folder));
        const QString base = served + QStringLiteral("/kelvo/vx_ACC/");
        return PlaylistFixture::writeBytes(base + QStringLiteral("IMAGE/") + picture(folder), bytes)
               && onePicture(folder, picture(folder), OnScreen::md5Of(bytes)).write(base + folder + QStringLiteral("/PLAYER.tarvo"));
    }
};

// The two process counts start at 1, the value wanted, and can only move apart from there. Both
// still being 1 at the end means that each sample found exactly one main program.
struct Figures
{
    int checksSet = 0, checksFiles = 0, installs = 0, installsWithoutPlaylists = 0;
    int changesMade = 0, changesSeen = 0;
    qint64 longestChangeMs = 0;
    int researchWords = 0;
    int requests = 0, failedRequests = 0;
    int mainProgramsMin = 1, mainProgramsMax = 1;
    QList<qint64> mainProgramPids;
    qint64 blackNs = 0, longestBlackNs = 0;
    int blackSpells = 0, otherColours = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // A value that is not a whole number reads as 0, and the watching loop then makes no pass.
    const int minutes = qEnvironmentVariableIsEmpty("KELVO_SOAK_MINUTES")
                            ? 20
                            : qEnvironmentVariableIntValue("KELVO_SOAK_MINUTES");
    // An override has to name the program file itself. With an interpreted wrapper script the exe
    // link of the process would point to the interpreter, and mainPrograms() would not count it.
    const QString dumaro = qEnvironmentVariableIsEmpty("KELVO_DUMARO")
                               ? TestSupport::binaryDir() + QStringLiteral("/shell/Dumaro")
                               : qEnvironmentVariable("KELVO_DUMARO");
    const QString halvek = TestSupport::binaryDir() + QStringLiteral("/service/Halvek");
    if (!QFileInfo(dumaro).isExecutable() || !QFileInfo(halvek).isExecutable()) {
        std::fprintf(stderr, "bench_soak: Dumaro or Halvek is not built\n");
        return 1;
    }
    std::printf("soak: %d min, main and service programs, two playlists, %d cores\n", minutes,
                QThread::idealThreadCount());
    std::fflush(stdout);

    OnScreen::BoxTree tree(QStringLiteral("ubuntu"));
    const TestSupport::DataRoot &root = tree.root;
    tree.ready();
    // The service program's kills act inside the sandbox.
    tree.standIns.allowSudo({QStringLiteral("killall")});

    // The server: the box's own picture and two playlists.
    QTemporaryDir served;
    Account account{served.path(), {{kSerial, qRgb(200, 40, 40)}, {kPlaylists.at(0), qRgb(40, 200, 80)},
                                    {kPlaylists.at(1), qRgb(40, 80, 220)}}};
    for (const QString &folder : QStringList{kSerial} + kPlaylists)
        account.publish(folder);
    PlaylistFixture::writeBytes(served.filePath(QStringLiteral("kelvo/vx_ACC/123456/PLAYLIST.tarvo")),
                                PlaylistFixture::storeFile({{"PLAYLIST", kPlaylists.join(QLatin1Char('|'))}}));
    PythonServer server(QStringLiteral("management_server.py"), {QStringLiteral("0"), served.path()});
    if (!server.port()) {
        std::fprintf(stderr, "bench_soak: the management server did not start\n");
        return 1;
    }

    // The box: paired, on its own picture until its first check.
    const QString data = root.path();
    // The same bytes give both the picture on the box and the checksum in its playlist, so the two
    // agree from the start.
    const QByteArray own = png(account.colour.value(kSerial));
    PlaylistFixture::writeBytes(root.file(QStringLiteral("ZELMAR/IMAGE/") + account.picture(kSerial)), own);
    PlaylistTree(data).writeMain(onePicture(kSerial, account.picture(kSerial), OnScreen::md5Of(own)));
    QDir().mkpath(root.file(QStringLiteral("DATA")));
    QDir().mkpath(root.file(QStringLiteral("HALVEK")));
    writeParamsCrypt(QStringList{"ACCOUNT", "NUMEROSERIE"}, QStringList{"ACC", kSerial}, QStringLiteral("DATA/BOX.tarvo"));
    writeParamsCrypt(QStringList{"NOMDEDOMAINE", "NOMDEDOMAINEPRODUCTION"},
                     QStringList{QStringLiteral("http://127.0.0.1:%1/").arg(server.port()),
                                 QStringLiteral("http://127.0.0.1:%1/").arg(server.port())},
                     QStringLiteral("MAKER.tarvo"));
    setParam(QStringLiteral("#000#"), QStringLiteral("dhcp"), QStringLiteral("DATA/NETWORK.txt"));
    setParam(QStringLiteral("#300#"), QStringLiteral("0"), QStringLiteral("DATA/SCREEN.txt"));
    TestSupport::writeFile(root.file(QStringLiteral("DebugActif.txt")),
                           QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")).toUtf8());

    XvfbServer xserver({kScreen, 24, false}); // declared first: it outlives the programs
    QString failure;
    if (!xserver.start(&failure)) {
        std::fprintf(stderr, "bench_soak: %s\n", qPrintable(failure));
        return 1;
    }
    // The start script the service program runs after its kills: the main
    // program again, on this X server, with the same seams.
    const QString script = root.file(QStringLiteral("Dumaro.sh"));
    // The lone "2" is the program's argument, as at the first start: the space before ">>" keeps
    // the shell from reading it as a descriptor number. Output is then appended to the file and
    // stderr follows it. The platform is set here because the service program runs with
    // "offscreen", which its children would inherit; the KELVO_ variables do come down by
    // inheritance. Through exec the program takes over the shell's process.
    TestSupport::writeFile(script, "#!/bin/sh\nQT_QPA_PLATFORM=xcb DISPLAY='" + xserver.display().toUtf8() + "' exec '"
                                       + dumaro.toUtf8() + "' 2 >> '" + data.toUtf8() + "/dumaro-restarted.out' 2>&1\n");
    QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner);

    // A true result means that the process was launched within 5 s, not that the program is ready;
    // for that the wait for the installed playlists follows.
    auto start = [&](QProcess &process, const QString &program, const QStringList &args, const QString &platform,
                     const QString &output) {
        QProcessEnvironment penv = xserver.environment();
        penv.insert(QStringLiteral("KELVO_DATA_ROOT"), data);
        penv.insert(QStringLiteral("KELVO_PRODUCT_TYPE"), QStringLiteral("ubuntu"));
        penv.insert(QStringLiteral("KELVO_PLATFORM"), QStringLiteral("ubuntu"));
        penv.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        penv.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        process.setProcessEnvironment(penv);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardOutputFile(root.file(output));
        process.start(program, args);
        return process.waitForStarted(5000);
    };
    QProcess main, service;
    if (!start(main, dumaro, {QStringLiteral("2")}, QStringLiteral("xcb"), QStringLiteral("dumaro.out"))
        || !start(service, halvek, {}, QStringLiteral("offscreen"), QStringLiteral("halvek.out"))) {
        std::fprintf(stderr, "bench_soak: a program did not start\n");
        return 1;
    }
    // Runs on each return from here on, before the process objects and the X server are destroyed.
    // The service program stops first, since it could otherwise start the main program again. The
    // main program is then signalled by process id, because one started by the script is no child
    // of this process and the QProcess object doesn't know it. SIGKILL takes what is left after
    // SIGTERM and the wait of up to 5 s.
    const auto stopAll = qScopeGuard([&] {
        service.terminate();
        service.waitForFinished(5000);
        for (const qint64 pid : mainPrograms(dumaro))
            ::kill(pid_t(pid), SIGTERM);
        main.waitForFinished(5000);
        for (const qint64 pid : mainPrograms(dumaro))
            ::kill(pid_t(pid), SIGKILL);
    });

    PixelPoller poller(xserver.display(), QRect(kProbe, QSize(1, 1)));
    if (!poller.start(&failure)) {
        std::fprintf(stderr, "bench_soak: %s\n", qPrintable(failure));
        return 1;
    }

    const QString installedNames = QStringLiteral("123456|") + kPlaylists.join(QLatin1Char('|'));
    // Needs both the list of names, in the order "123456|PLAYLIST1|PLAYLIST2", and the player file
    // of each playlist. The list alone would not show a set whose playlist files are absent.
    auto playlistsInstalled = [&] {
        return getParamCrypt(QStringLiteral("PLAYLISTNAME"), QStringLiteral("ZELMAR/DATA/PLAYER.tarvo")) == installedNames
               && QFileInfo::exists(root.file(QStringLiteral("ZELMAR/DATA/") + kPlaylists.at(0) + "/PLAYER.tarvo"))
               && QFileInfo::exists(root.file(QStringLiteral("ZELMAR/DATA/") + kPlaylists.at(1) + "/PLAYER.tarvo"));
    };
    QElapsedTimer clock;
    clock.start();
    while (!playlistsInstalled() && clock.elapsed() < 240000)
        QTest::qWait(200);
    if (!playlistsInstalled()) {
        std::fprintf(stderr, "bench_soak: the box never installed its playlists\n%s\n",
                     TestSupport::readDailyLogs(data).right(3000).constData());
        return 1;
    }
    std::printf("set installed after %.1f s; faults on: one request in ten answers 500\n", clock.elapsed() / 1000.0);
    std::fflush(stdout);
    TestSupport::writeFile(served.filePath(QStringLiteral(".faults")), "*=every:10\n");

    Figures f;
    // The poller's clock, the wall clock and the soak timer are read close together, so that a
    // time on one can be turned into a time on another: pixel changes come in nanoseconds, log
    // lines in time of day, installs in soak milliseconds. The log's size is noted too, so that
    // only what is written after this point is counted.
    const qint64 soakStartNs = PixelPoller::now();
    const QDateTime soakStartWall = QDateTime::currentDateTime();
    const int logStart = TestSupport::readDailyLogs(data).size();
    const qint64 durationMs = qint64(minutes) * 60000;
    QElapsedTimer soak;
    soak.start();
    // The set already installed is the baseline and does not count as an install.
    QByteArray lastPlayer = TestSupport::readFile(root.file(QStringLiteral("ZELMAR/DATA/PLAYER.tarvo")));
    struct Change { QString folder; QString md5; qint64 atMs; bool seen = false; };
    QList<Change> changes;
    // Three folders and six colours: PLAYLIST1 gets colours 0 and 3 by turns, the box's own
    // picture 1 and 4, PLAYLIST2 2 and 5. So a change gives a folder a new colour, and no two
    // folders share one. The first change, at 120 s, gives PLAYLIST1 colour 0; the fourth, at 480
    // s, gives it colour 3.
    const QStringList order{kPlaylists.at(0), kSerial, kPlaylists.at(1)};
    qint64 nextChangeMs = 120000, nextWordMs = 0;
    QList<qint64> installTimes;
    const QList<QRgb> palette{qRgb(230, 160, 30), qRgb(30, 200, 200), qRgb(200, 60, 200), qRgb(120, 200, 40),
                              qRgb(240, 240, 90), qRgb(90, 40, 160)};
    f.mainProgramPids = mainPrograms(dumaro);
    while (soak.elapsed() < durationMs) {
        QTest::qWait(250);
        const qint64 at = soak.elapsed();
        if (at >= nextChangeMs) {
            const QString folder = order.at(f.changesMade % order.size());
            account.colour[folder] = palette.at(f.changesMade % palette.size());
            account.publish(folder);
            changes.append({folder, account.pictureMd5(folder), at});
            ++f.changesMade;
            // Counted on from the planned time and not from now, so late passes don't add up.
            nextChangeMs += 120000;
        }
        // "RESEARCH" in the first minute of every 6; the hub's own checks
        // (every second one of the player files alone) in the rest.
        if (at >= nextWordMs) {
            // With a step of 20 s, words fall due at 0, 20 and 40 s, then at 360, 380 and 400 s. A
            // word that finds the mailbox still occupied is dropped, not put off, so an unread
            // command is not overwritten and the count holds only words really written.
            if (at % 360000 < 60000 && Mailbox::isEmptyWord(Mailbox::read(Mailbox::kCommandMailbox))) {
                Mailbox::write(Mailbox::kCommandMailbox, Mailbox::kCommandKey, QStringLiteral("RESEARCH"));
                ++f.researchWords;
            }
            nextWordMs += 20000;
        }
        // A sample is taken about every 250 ms, so a quick restart can fall between two of them
        // and leave the count at 1. The new process id still gives it away, which is why the ids
        // are collected as well.
        const QList<qint64> programs = mainPrograms(dumaro);
        f.mainProgramsMin = qMin(f.mainProgramsMin, int(programs.size()));
        f.mainProgramsMax = qMax(f.mainProgramsMax, int(programs.size()));
        for (const qint64 pid : programs)
            if (!f.mainProgramPids.contains(pid))
                f.mainProgramPids << pid;
        // An install is recognised by changed content. An empty read is passed over and not
        // remembered, so a file caught while absent or empty doesn't count as an install, nor does
        // the same content coming back after it.
        const QByteArray player = TestSupport::readFile(root.file(QStringLiteral("ZELMAR/DATA/PLAYER.tarvo")));
        if (!player.isEmpty() && player != lastPlayer) {
            lastPlayer = player;
            ++f.installs;
            installTimes << at;
            if (!playlistsInstalled()) {
                ++f.installsWithoutPlaylists;
                std::printf("  %6.1f s: a set without its playlists is installed\n", at / 1000.0);
                std::fflush(stdout);
            }
        }
        // A change counts as seen when the box's copy of the picture has the new checksum. Both
        // sides are compared in upper case. The time is that of the pass, so the delay is only as
        // fine as the polling. The same folder is changed again 6 minutes later, and a change not
        // on the box by then is overtaken.
        for (Change &change : changes) {
            if (change.seen)
                continue;
            const QString installed = QString::fromLatin1(
                TestSupport::run(QStringLiteral("md5sum"), {root.file(QStringLiteral("ZELMAR/IMAGE/") + account.picture(change.folder))})
                    .out.left(32)).toUpper();
            if (installed == change.md5) {
                change.seen = true;
                ++f.changesSeen;
                f.longestChangeMs = qMax(f.longestChangeMs, at - change.atMs);
            }
        }
    }
    poller.stop();

    const QByteArray log = TestSupport::readDailyLogs(data).mid(logStart);
    // What the page showed, from its debug log (to the second): each slide
    // start names its picture, each playlist start its playlist.
    struct Shown { QString at, what; };
    QList<Shown> shownLog;
    {
        // Group 1 is the time, group 2 a picture, group 3 a playlist. A line has either group 2 or
        // group 3, so a non-empty group 3 marks a playlist start; its name is kept and put before
        // the pictures that follow, as in "PLAYLIST1/a.png".
        static const QRegularExpression line(
            QStringLiteral("^\\*\\*(\\d\\d:\\d\\d:\\d\\d)\\*\\* Debug: (?:slotNomAffiche= \"([^\"]+)\"|.*======== Playlist \\d+ [^\n]*nom=(\\S+))"),
            QRegularExpression::MultilineOption);
        QString playlist;
        for (const QRegularExpressionMatch &m : line.globalMatch(QString::fromUtf8(log))) {
            if (!m.captured(3).isEmpty())
                playlist = m.captured(3);
            else
                shownLog.append({m.captured(1), playlist + QLatin1Char('/') + m.captured(2)});
        }
    }
    // Gives the last slide logged at or before the time. Times as "hh:mm:ss" sort as text in the
    // order of the clock within one day: with slides at 12:00:05 and 12:00:10, asking for 12:00:09
    // gives the first. Before any slide the answer is "?".
    auto shownAt = [&](const QString &at) {
        QString what = QStringLiteral("?");
        for (const Shown &entry : shownLog)
            if (entry.at <= at)
                what = entry.what;
        return what;
    };

    // The screen: black spells and colours of no picture since the soak began.
    const QList<PixelPoller::Change> seen = poller.changes();
    QList<QRgb> pictures;
    for (const QRgb c : account.colour)
        pictures << c;
    // Holds the starting colours as well as the later ones, since a picture shown early in the
    // soak may have been replaced since. The comparison is exact, alpha included, so a shade
    // between two pictures counts as another colour.
    pictures << qRgb(200, 40, 40) << qRgb(40, 200, 80) << qRgb(40, 80, 220) << palette;
    const qint64 endNs = PixelPoller::now();
    for (qsizetype i = 0; i < seen.size(); ++i) {
        // A colour lasts until the next change, the last one until now. The poller started before
        // the soak, so a spell under way at its start is cut there: one from 10 s to 14 s with the
        // soak starting at 12 s counts for 2 s.
        const qint64 from = qMax(seen.at(i).atNs, soakStartNs);
        const qint64 until = i + 1 < seen.size() ? seen.at(i + 1).atNs : endNs;
        if (until <= soakStartNs)
            continue;
        const QRgb c = seen.at(i).colour;
        // Black, or as good as black (a fade through it counts too).
        if (c == kBlack || qMax(qRed(c), qMax(qGreen(c), qBlue(c))) < 24) {
            // Limits the printed lines to the first 40 spells; the totals below take in the later
            // ones too.
            if (f.blackSpells < 40) {
                const qint64 atMs = (from - soakStartNs) / 1000000;
                qint64 install = -1;
                // Takes the latest install up to 1 s after the spell began, because the loop
                // notices an install a little late. A spell at 100.0 s with an install noticed at
                // 100.4 s is therefore printed as "-0.4 s after an install". One noticed 15 s or
                // more before the spell is not mentioned.
                for (const qint64 t : installTimes)
                    if (t <= atMs + 1000)
                        install = t;
                const QString wall = soakStartWall.addMSecs(atMs).toString(QStringLiteral("hh:mm:ss.zzz"));
                std::printf("  black at %7.1f s (%s, showing %s) for %.3f s (#%06x)%s\n", atMs / 1000.0,
                            qPrintable(wall), qPrintable(shownAt(wall.left(8))), (until - from) / 1e9,
                            unsigned(c & 0xffffff),
                            install >= 0 && atMs - install < 15000
                                ? qPrintable(QStringLiteral(", %1 s after an install").arg((atMs - install) / 1000.0))
                                : "");
            }
            ++f.blackSpells;
            f.blackNs += until - from;
            f.longestBlackNs = qMax(f.longestBlackNs, until - from);
        } else if (!pictures.contains(c)) {
            ++f.otherColours;
        }
    }

    // Each check logs "m_PlaylistChecked:" as it begins, then the state it
    // begins with.
    static const QRegularExpression entry(QStringLiteral("m_PlaylistChecked:[^\n]*\n(?:[^\n]*\n){0,8}?[^\n]*-->Indice_guide:(\\d+) "));
    for (const QRegularExpressionMatch &m : entry.globalMatch(QString::fromUtf8(log))) {
        f.checksSet += m.captured(1) == QLatin1String("600");
        f.checksFiles += m.captured(1) == QLatin1String("10");
    }
    // The records are not cut to the soak as the log is, so requests made before the faults were
    // switched on count too, and the share of 500s can lie below one in ten.
    for (const QJsonObject &record : server.records()) {
        ++f.requests;
        f.failedRequests += record.value(QStringLiteral("status")).toInt() == 500;
    }

    std::printf("checks run: %d of the playlist set (600), %d of the player files alone (10); %d \"RESEARCH\" words\n",
                f.checksSet, f.checksFiles, f.researchWords);
    std::printf("server: %d requests, %d answered 500\n", f.requests, f.failedRequests);
    QStringList at;
    for (const qint64 t : installTimes)
        at << QString::number(t / 1000.0, 'f', 1);
    std::printf("installs: %d (at %s s), of which without the playlists: %d\n", f.installs,
                qPrintable(at.join(QStringLiteral(", "))), f.installsWithoutPlaylists);
    // For information only, not part of the goal. A change made close to the end may have no time
    // to reach the box: in a run of 20 minutes the tenth falls due at 1200 s, just as the loop
    // ends.
    std::printf("changes: %d made, %d seen on the box, the slowest after %.1f s\n", f.changesMade, f.changesSeen,
                f.longestChangeMs / 1000.0);
    std::printf("screen: %lld colour changes, %d black spells (%.3f s in all, longest %.3f s), %d changes to a "
                "colour between two pictures (slide fades); %.0f samples/s\n",
                static_cast<long long>(seen.size()), f.blackSpells, f.blackNs / 1e9, f.longestBlackNs / 1e9,
                f.otherColours, poller.rate());
    std::printf("main programs: %d to %d at once, %lld seen in all\n", f.mainProgramsMin, f.mainProgramsMax,
                static_cast<long long>(f.mainProgramPids.size()));
    // The single process id is asked for besides the two counts because it also rules out a
    // restart that fell between two samples.
    const bool ok = f.installsWithoutPlaylists == 0 && f.blackSpells == 0 && f.mainProgramsMin == 1
                    && f.mainProgramsMax == 1 && f.mainProgramPids.size() == 1;
    std::printf("goal: no set without its playlists, never black, one main program throughout: %s\n",
                ok ? "met" : "NOT met");
    return ok ? 0 : 1;
}
