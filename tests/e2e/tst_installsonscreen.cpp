// The real program under an X server of its own, playing a picture and a
// video with the embedded player, its management server on loopback: ten
// new versions in a row, each with files of its own, each asked for through
// the mailbox as soon as the last one shows. The old version's files stay
// until the screen holds the new lists (no player ever opens a file that
// was removed), the slide on screen at each installation runs its whole time
// before the new lists start, and once the last version shows, only its
// files are left.

#include "mailbox.h"
#include "pixelpoller.h"
#include "playlistfixture.h"
#include "programonscreen.h"
#include "pythonserver.h"
#include "standins.h"
#include "testsupport.h"
#include "videobox.h"
#include "xvfbserver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QtTest>

namespace {

const QSize kScreen(1280, 720);
const QPoint kProbe(640, 360);
constexpr int kVersions = 10;
// Each slide's time: above the three seconds before its end at which the
// next slide's video is preloaded, so every slide preloads.
constexpr int kSlideSeconds = 4;

// Two palettes, taken by turns: a version's colours never match the last one's.
const QColor kPictureColour[2] = {QColor(200, 40, 40), QColor(40, 40, 200)};
const QColor kVideoColour[2] = {QColor(40, 200, 40), QColor(200, 200, 40)};

// Which of the four colours a sample is (a video fading in over black keeps
// its hue), or -1 for black and anything else: 0 and 1 the pictures, 2 and
// 3 the videos of the palettes 0 and 1.
int classOf(QRgb rgb)
{
    const int top = qMax(qRed(rgb), qMax(qGreen(rgb), qBlue(rgb)));
    if (top < 60)
        return -1;
    const QColor references[4] = {kPictureColour[0], kPictureColour[1], kVideoColour[0], kVideoColour[1]};
    int best = -1;
    double bestDistance = 0.15;
    for (int i = 0; i < 4; ++i) {
        const QColor &c = references[i];
        const int refTop = qMax(c.red(), qMax(c.green(), c.blue()));
        const double dr = double(qRed(rgb)) / top - double(c.red()) / refTop;
        const double dg = double(qGreen(rgb)) / top - double(c.green()) / refTop;
        const double db = double(qBlue(rgb)) / top - double(c.blue()) / refTop;
        const double distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

QString md5Of(const QString &path)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(TestSupport::readFile(path), QCryptographicHash::Md5).toHex().toUpper());
}

QString pictureName(int version) { return QStringLiteral("IMAGE/picture-%1.png").arg(version); }
QString videoName(int version) { return QStringLiteral("VIDEO/clip-%1.mp4").arg(version); }

// Version `version`'s playlist: its picture, then its video, each for
// kSlideSeconds, naming the files of `media` with their checksums.
PlaylistContent versionPlaylist(int version, const QString &media)
{
    // A slide without a medium leaves its entry empty, as the server writes it.
    PlaylistContent::Slide picture = VideoBox::slide(pictureName(version), QString(), kSlideSeconds, QStringLiteral("picture"));
    picture.insert(QStringLiteral("SLIDENAMEIMAGECHK"), md5Of(media + pictureName(version)));
    picture.insert(QStringLiteral("SLIDENAMEVIDEOCHK"), QString());
    picture.insert(QStringLiteral("SLIDENAMETXT"), QString());
    PlaylistContent::Slide video = VideoBox::slide(QString(), videoName(version), kSlideSeconds, QStringLiteral("video"));
    video.insert(QStringLiteral("SLIDENAMEIMAGECHK"), QString());
    video.insert(QStringLiteral("SLIDENAMEVIDEOCHK"), md5Of(media + videoName(version)));
    video.insert(QStringLiteral("SLIDENAMETXT"), QString());
    PlaylistContent content = VideoBox::playlist({picture, video});
    content.name(QStringLiteral("v%1").arg(version));
    return content;
}

} // namespace

class tst_InstallsOnScreen : public QObject
{
    Q_OBJECT

private slots:
    void tenInstallsWhileVideosPlay();
};

void tst_InstallsOnScreen::tenInstallsWhileVideosPlay()
{
    if (TestSupport::kSanitized)
        QSKIP("times on screen: the sanitized program runs several times slower");
    const QString program = qEnvironmentVariable("KELVO_DUMARO");
    QVERIFY2(QFileInfo(program).isExecutable(), "KELVO_DUMARO names no program");
    OnScreen::BoxTree box; // a Raspberry Pi 5: the embedded player
    QVERIFY(box.ready());
    const TestSupport::DataRoot &root = box.root;
    const QTemporaryDir &sysroot = box.sysroot;

    // Every version's files, made once; version 0 is on the box at start.
    QTemporaryDir made;
    const QString media = made.path() + QLatin1Char('/');
    for (int version = 0; version <= kVersions; ++version) {
        QVERIFY(VideoBox::makeImage(media + pictureName(version), kPictureColour[version % 2], kScreen));
        QVERIFY(QDir().mkpath(media + QStringLiteral("VIDEO")));
        QVERIFY(VideoBox::makeClip(media + videoName(version), kVideoColour[version % 2], QStringLiteral("6"), 25,
                                   QSize(320, 180)));
    }
    QTemporaryDir served;
    const QString account = served.filePath(QStringLiteral("kelvo/vx_ACC/"));
    auto publish = [&](int version) {
        for (const QString &name : {pictureName(version), videoName(version)})
            if (!PlaylistFixture::writeBytes(account + name, TestSupport::readFile(media + name)))
                return false;
        return versionPlaylist(version, media).write(account + QStringLiteral("123456/PLAYER.tarvo"));
    };
    QVERIFY(publish(0));
    for (const QString &name : {pictureName(0), videoName(0)})
        QVERIFY(PlaylistFixture::writeBytes(root.file(QStringLiteral("ZELMAR/") + name), TestSupport::readFile(media + name)));
    QVERIFY(PlaylistTree(root.path()).writeMain(versionPlaylist(0, media)));
    PythonServer server(QStringLiteral("management_server.py"), {QStringLiteral("0"), served.path()});
    QVERIFY(server.port());
    QVERIFY(PlaylistTree(root.path()).writePairedBox(server.port(), sysroot.path()));

    XvfbServer xserver({kScreen, 24, false}); // declared first: it outlives the program
    QString failure;
    QVERIFY2(xserver.start(&failure), qPrintable(failure));
    QProcess dumaro;
    const QString output = root.file(QStringLiteral("program-output.txt"));
    QVERIFY2(xserver.startProgram(dumaro, program, root.path(), output, &failure), qPrintable(failure));
    bool passed = false;
    const auto debugLog = [&] { return TestSupport::readDailyLogs(root.path()); };
    const auto report = qScopeGuard([&] {
        TestSupport::stopProcess(dumaro);
        if (passed)
            return;
        QByteArray trace;
        for (const QByteArray &line : debugLog().split('\n')) {
            if (line.contains("Reload") || line.contains("Installation") || line.contains("Old media")
                || line.contains("UpdateZelmar") || line.contains("Cannot open") || line.contains("slotIndexEcran1"))
                trace += line.left(200) + '\n';
        }
        qWarning().noquote() << "debug log (trace):\n" << QString::fromUtf8(trace.right(12000));
    });
    PixelPoller poller(xserver.display(), QRect(kProbe, QSize(1, 1)));
    poller.setInterval(2000); // the program and its player need the cores
    QVERIFY2(poller.start(&failure), qPrintable(failure));

    auto shows = [&](int cls, qint64 since) {
        for (const PixelPoller::Change &change : poller.changes())
            if (change.atNs >= since && classOf(change.colour) == cls)
                return true;
        return false;
    };
    // Version 0 plays its whole loop once before the first installation.
    QVERIFY2(TestSupport::waitFor([&] { return shows(2, 0); }, 90000, 100), "version 0's video never showed");
    QVERIFY2(TestSupport::waitFor([&] { return debugLog().count("Indice_guide:91") >= 2; }, 60000, 100),
             "the machine never reached its idle hub");

    // Each version is asked for once the last one shows.
    QList<qint64> asked;
    for (int version = 1; version <= kVersions; ++version) {
        QVERIFY(publish(version));
        asked << PixelPoller::now();
        QVERIFY(Mailbox::write(Mailbox::kCommandMailbox, Mailbox::kCommandKey, QStringLiteral("RESEARCH")));
        QVERIFY2(TestSupport::waitFor([&] { return shows(version % 2, asked.last()); }, 120000, 100),
                 qPrintable(QStringLiteral("version %1 never showed").arg(version)));
    }
    // The last version's loop, with the old files' removal after it.
    QVERIFY2(TestSupport::waitFor([&] { return shows(2 + kVersions % 2, asked.last()); }, 60000, 100),
             "the last version's video never showed");
    // Only the last version's files are left in the player folder.
    auto left = [&] {
        QStringList files;
        for (const QString &folder : {QStringLiteral("IMAGE"), QStringLiteral("VIDEO")})
            for (const QString &name : QDir(root.file(QStringLiteral("ZELMAR/") + folder)).entryList(QDir::Files, QDir::Name))
                files << folder + QLatin1Char('/') + name;
        return files;
    };
    const QStringList lastOnly{pictureName(kVersions), videoName(kVersions)};
    QVERIFY2(TestSupport::waitFor([&] { return left() == lastOnly; }, 60000, 200),
             qPrintable(left().join(QStringLiteral(", "))));

    // No player ever tried to open a file of the player folder that was gone.
    const QByteArray words = debugLog() + TestSupport::readFile(output);
    for (const QByteArray &line : words.split('\n')) {
        const bool failed = line.contains("Cannot open") || line.contains("cannot open") || line.contains("Failed to open")
            || line.contains("No such file");
        QVERIFY2(!failed || !line.contains("ZELMAR/"), line.constData());
    }

    // At each installation the slide on screen when the new version came
    // (the last spell of an old colour before the first new one) is an old
    // one, and no slide's time was cut short: each slide clock of the screen
    // starts no earlier than the last one was due. Judged on the program's
    // own clock, which the load cannot move: a late slide start has its
    // lateness taken off that slide to keep the cadence, so the time a
    // picture stays on a loaded screen says nothing of the installation.
    const QList<PixelPoller::Change> changes = poller.changes();
    QStringList onScreen;
    for (int version = 1; version <= kVersions; ++version) {
        const int newPicture = version % 2;
        qsizetype first = 0;
        while (first < changes.size()
               && (changes.at(first).atNs < asked.at(version - 1) || classOf(changes.at(first).colour) != newPicture))
            ++first;
        QVERIFY(first < changes.size());
        qsizetype last = first - 1;
        while (last >= 0 && classOf(changes.at(last).colour) < 0)
            --last;
        QVERIFY2(last >= 0, qPrintable(QStringLiteral("version %1: nothing showed before it").arg(version)));
        const int old = classOf(changes.at(last).colour);
        QVERIFY2(old == 1 - newPicture || old == 3 - newPicture,
                 qPrintable(QStringLiteral("version %1 came after colour class %2").arg(version).arg(old)));
        qsizetype begin = last;
        while (begin > 0 && classOf(changes.at(begin - 1).colour) == old)
            --begin;
        onScreen << QStringLiteral("%1 ms").arg((changes.at(last + 1).seenNs - changes.at(begin).beforeNs) / 1000000);
    }
    qInfo().noquote() << "on screen at each installation:" << onScreen.join(QStringLiteral(", "));
    static const QRegularExpression clockStart(QStringLiteral("Slide clock 1: start at (\\d+), -?\\d+ ms in, due at (\\d+)"));
    qint64 lastDue = -1;
    int starts = 0;
    for (const QByteArray &line : debugLog().split('\n')) {
        const QRegularExpressionMatch m = clockStart.match(QString::fromUtf8(line));
        if (!m.hasMatch())
            continue;
        ++starts;
        const qint64 at = m.captured(1).toLongLong();
        // A shot never fires before its due time: a start before it is a
        // slide cut short.
        QVERIFY2(lastDue < 0 || at >= lastDue,
                 qPrintable(QStringLiteral("a slide due at %1 was cut short by a start at %2").arg(lastDue).arg(at)));
        lastDue = m.captured(2).toLongLong();
    }
    QVERIFY2(starts > 2 * kVersions, qPrintable(QStringLiteral("%1 slide starts logged").arg(starts)));
    passed = true;
}

QTEST_GUILESS_MAIN(tst_InstallsOnScreen)
#include "tst_installsonscreen.moc"
