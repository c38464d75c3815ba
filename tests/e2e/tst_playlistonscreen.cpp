// The real program under an X server of its own, playing playlists as the
// engine chooses them: a playlist interrupted by a "Haute" playlist goes on
// from the slide it stood at, and a box with one playlist loops it without
// reporting loop ends.

#include "pixelpoller.h"
#include "playlistfixture.h"
#include "testsupport.h"
#include "xvfbserver.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QtTest>

namespace {

const QSize kScreen(640, 360);
const QPoint kProbe(320, 180);
const QList<QRgb> kOrdinary{qRgb(220, 40, 40), qRgb(40, 220, 40), qRgb(40, 40, 220), qRgb(220, 220, 40)};
const QRgb kHaute = qRgb(220, 40, 220);

PlaylistContent::Slide imageSlide(const QString &image, int seconds)
{
    PlaylistContent::Slide tags{{"SLIDEENABLE", "ON"},   {"SLIDETYPE", ""},    {"SLIDEDELAY", QString::number(seconds)},
                                {"SLIDEOPACITY", "100"}, {"NUMEROECRAN", "1"}, {"SLIDENAMEIMAGE", "IMAGE/" + image},
                                {"SLIDENAMEVIDEO", ""},  {"SLIDENAMETXT", ""}, {"NOMAFFICHE", image}};
    for (const char *tag : {"DATEDEBUT", "DATEFIN", "HEUREDEBUT", "HEUREFIN", "DATEDEBUT1", "DATEFIN1",
                            "HEUREDEBUT1", "HEUREFIN1", "JOURSSEMAINE", "JOURSSEMAINE1"})
        tags.insert(QString::fromLatin1(tag), QStringLiteral("NULL"));
    return tags;
}

PlaylistContent playlist(const QString &type, const QStringList &images, int seconds)
{
    PlaylistContent content;
    content.type(type).name(type);
    content.set(QStringLiteral("CONFIGECRAN"), QStringLiteral("0-0-100-100"));
    content.set(QStringLiteral("ROTATION2"), QStringLiteral("0"));
    for (const QString &image : images)
        content.slide(imageSlide(image, seconds));
    return content;
}

bool savePicture(const QString &path, QRgb colour)
{
    QImage picture(kScreen, QImage::Format_RGB32);
    picture.fill(colour);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && picture.save(path, "PNG");
}

// The program on its own X server, its output kept for the report.
class Box
{
public:
    explicit Box(QSize size = kScreen) : server({size, 24, false}) {}

    TestSupport::DataRoot root{QStringLiteral("debian")};
    XvfbServer server; // declared before the program: it outlives it
    QProcess dumaro;

    QString output() const { return root.file(QStringLiteral("program-output.txt")); }
    // What the program said: its output and its daily debug log.
    QString log() const
    {
        QString text = QString::fromLocal8Bit(TestSupport::readFile(output()));
        for (const QString &name : QDir(root.path()).entryList({QStringLiteral("Qdebug*")}, QDir::Files))
            text += QString::fromUtf8(TestSupport::readFile(root.file(name)));
        return text;
    }

    bool start(QString *failure)
    {
        const QString program = qEnvironmentVariable("KELVO_DUMARO");
        if (!QFileInfo(program).isExecutable()) {
            *failure = QStringLiteral("KELVO_DUMARO names no program");
            return false;
        }
        return server.start(failure) && server.startProgram(dumaro, program, root.path(), output(), failure);
    }
    ~Box() { TestSupport::stopProcess(dumaro); }
};

} // namespace

class TestPlaylistOnScreen : public QObject
{
    Q_OBJECT

private slots:
    void interruptedPlaylistResumes();
    void singlePlaylistReportsNoLoopEnd();
    void unreadablePicturesNeverBlack();
    void tarpaulinMemoryBounded();
};

// Four slides of 3 s and a "Haute" playlist every 10 s: a whole loop never
// fits between two interruptions, so only resuming ever shows the fourth
// slide. Every slide shows, in order, across the interruptions.
void TestPlaylistOnScreen::interruptedPlaylistResumes()
{
    Box box;
    QStringList names;
    for (int i = 0; i < kOrdinary.size(); ++i) {
        names << QStringLiteral("slide%1.png").arg(i);
        QVERIFY(savePicture(box.root.file("ZELMAR/IMAGE/" + names.last()), kOrdinary[i]));
    }
    QVERIFY(savePicture(box.root.file("ZELMAR/IMAGE/haute.png"), kHaute));
    PlaylistTree tree(box.root.path());
    // Loaded in reverse name order: B (0) ordinary, A (1) Haute.
    QVERIFY(tree.writeFolder(QStringLiteral("B_PLAYLIST"), playlist("Normale", names, 3)));
    QVERIFY(tree.writeFolder(QStringLiteral("A_PLAYLIST"),
                             playlist("Haute", {"haute.png"}, 2).set("FREQUENCE", "00:00:10")));
    QString failure;
    QVERIFY2(box.start(&failure), qPrintable(failure));
    bool passed = false;
    const auto report = qScopeGuard([&] {
        if (!passed)
            qWarning().noquote() << "program output (tail):\n" << box.log().right(4000);
    });
    PixelPoller poller(box.server.display(), QRect(kProbe, QSize(1, 1)));
    QVERIFY2(poller.start(&failure), qPrintable(failure));

    const qint64 first = poller.waitFor(kOrdinary[0], 60000);
    QVERIFY2(first >= 0, "the playlist never showed");
    // Three interruptions at least.
    QTest::qWait(45000);
    poller.stop();

    // The ordinary slides in the order they showed, a repeat (the slide
    // coming back after an interruption) counted once.
    QList<int> order;
    int interruptions = 0;
    QRgb last = 0;
    for (const PixelPoller::Change &change : poller.changes()) {
        if (change.atNs < first || change.colour == last)
            continue;
        if (change.colour == kHaute) {
            ++interruptions;
            last = change.colour;
            continue;
        }
        const int slide = int(kOrdinary.indexOf(change.colour));
        if (slide < 0)
            continue; // a frame of a cross-fade
        last = change.colour;
        if (order.isEmpty() || order.last() != slide)
            order << slide;
    }
    QStringList text;
    for (int slide : order)
        text << QString::number(slide);
    QVERIFY2(interruptions >= 3, qPrintable(QStringLiteral("interruptions: %1").arg(interruptions)));
    QVERIFY2(order.contains(3), qPrintable(QStringLiteral("the fourth slide never showed: ") + text.join(' ')));
    for (qsizetype i = 1; i < order.size(); ++i)
        QVERIFY2(order.at(i) == (order.at(i - 1) + 1) % 4,
                 qPrintable(QStringLiteral("out of order: ") + text.join(' ')));
    passed = true;
}

// One playlist: the screens loop it on their own, loop after loop, and the
// engine never hears of a loop end.
void TestPlaylistOnScreen::singlePlaylistReportsNoLoopEnd()
{
    Box box;
    QVERIFY(savePicture(box.root.file("ZELMAR/IMAGE/one.png"), kOrdinary[0]));
    QVERIFY(savePicture(box.root.file("ZELMAR/IMAGE/two.png"), kOrdinary[1]));
    QVERIFY(PlaylistTree(box.root.path()).writeFolder(QStringLiteral("A_PLAYLIST"),
                                                       playlist("Normale", {"one.png", "two.png"}, 1)));
    QString failure;
    QVERIFY2(box.start(&failure), qPrintable(failure));
    bool passed = false;
    const auto report = qScopeGuard([&] {
        if (!passed)
            qWarning().noquote() << "program output (tail):\n" << box.log().right(4000);
    });
    PixelPoller poller(box.server.display(), QRect(kProbe, QSize(1, 1)));
    QVERIFY2(poller.start(&failure), qPrintable(failure));
    QVERIFY2(poller.waitFor(kOrdinary[0], 60000) >= 0, "the playlist never showed");
    // Three loops of two slides.
    QVERIFY2(TestSupport::waitFor([&] { return box.log().count(QStringLiteral("slotNomAffiche= \"one.png\"")) >= 3; },
                                  30000, 200),
             "the playlist did not loop");
    const QString log = box.log();
    QVERIFY2(log.contains(QStringLiteral("setBoucleUnique")), "the engine never asked for one loop");
    QCOMPARE(log.count(QStringLiteral("qmlSignalTimeBoucle")), 0);
    QCOMPARE(log.count(QStringLiteral("Nous passons au player suivant")), 0);
    passed = true;
}

// The first playlist shown starts with a missing, an empty and an
// undecodable picture: in its first loop the screen is never black while
// they play (each keeps its 3 s), up to the first good picture.
void TestPlaylistOnScreen::unreadablePicturesNeverBlack()
{
    Box box;
    QVERIFY(savePicture(box.root.file("ZELMAR/IMAGE/good.png"), kOrdinary[1]));
    QVERIFY(PlaylistFixture::writeBytes(box.root.file("ZELMAR/IMAGE/empty.png"), QByteArray()));
    QVERIFY(PlaylistFixture::writeBytes(box.root.file("ZELMAR/IMAGE/corrupt.png"),
                                        QByteArray("\x89PNG\r\n\x1a\nnot a picture")));
    QVERIFY(PlaylistTree(box.root.path()).writeFolder(
        QStringLiteral("A_PLAYLIST"), playlist("Normale", {"missing.png", "empty.png", "corrupt.png", "good.png"}, 3)));
    QString failure;
    QVERIFY2(box.start(&failure), qPrintable(failure));
    bool passed = false;
    const auto report = qScopeGuard([&] {
        if (!passed)
            qWarning().noquote() << "program output (tail):\n" << box.log().right(4000);
    });
    PixelPoller poller(box.server.display(), QRect(kProbe, QSize(1, 1)));
    QVERIFY2(poller.start(&failure), qPrintable(failure));
    const qint64 good = poller.waitFor(kOrdinary[1], 90000);
    QVERIFY2(good >= 0, "the good picture never showed");
    poller.stop();

    // The three slides take about 11 s before the good picture; the program's
    // own start, before them, may be black.
    const qint64 from = good - 8'000'000'000LL;
    QStringList spells;
    const QList<PixelPoller::Change> changes = poller.changes();
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const qint64 start = qMax(from, changes.at(i).atNs);
        const qint64 end = i + 1 < changes.size() ? changes.at(i + 1).atNs : good;
        const QRgb c = changes.at(i).colour;
        if (end <= from || start >= good || qMax(qRed(c), qMax(qGreen(c), qBlue(c))) >= 24)
            continue;
        spells << QStringLiteral("%1 ms before the good picture for %2 ms")
                      .arg((good - start) / 1000000)
                      .arg((qMin(end, good) - start) / 1000000);
    }
    QVERIFY2(spells.isEmpty(), qPrintable(QStringLiteral("black: ") + spells.join(QStringLiteral("; "))));
    const QStringList named = box.log().split(QLatin1Char('\n')).filter(QStringLiteral("the last picture stays: "));
    for (const char *name : {"missing.png", "empty.png", "corrupt.png"})
        QVERIFY2(!named.filter(QLatin1String(name)).isEmpty(), name);
    passed = true;
}

// Resident memory of the program, in MiB; 0 when unreadable.
static double residentMiB(qint64 pid)
{
    const QByteArray status = TestSupport::readFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// The most the program holds while it plays forty full-HD pictures as a
// playlist of type `type` for 25 s.
static double peakWithForty(const QString &type, QString *failure)
{
    const QSize fullHd(1920, 1080);
    Box box(fullHd);
    QStringList names;
    for (int i = 0; i < 40; ++i) {
        names << QStringLiteral("p%1.png").arg(i);
        QImage picture(fullHd, QImage::Format_RGB32);
        picture.fill(qRgb(40 + i * 5, 200 - i * 4, 100));
        const QString path = box.root.file("ZELMAR/IMAGE/" + names.last());
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !picture.save(path, "PNG")) {
            *failure = QStringLiteral("cannot write the pictures");
            return -1;
        }
    }
    if (!PlaylistTree(box.root.path()).writeFolder(QStringLiteral("A_PLAYLIST"), playlist(type, names, 2))
        || !box.start(failure))
        return -1;
    PixelPoller poller(box.server.display(), QRect(QPoint(960, 540), QSize(1, 1)));
    if (!poller.start(failure))
        return -1;
    if (poller.waitFor(qRgb(40, 200, 100), 90000) < 0) {
        *failure = type + QStringLiteral(": the first picture never showed");
        return -1;
    }
    double peak = 0;
    for (int i = 0; i < 25; ++i) {
        QTest::qWait(1000);
        peak = qMax(peak, residentMiB(box.dumaro.processId()));
    }
    return peak;
}

// Forty full-HD pictures as a tarpaulin hold no more than the same playlist
// shown picture by picture, within a fifth.
void TestPlaylistOnScreen::tarpaulinMemoryBounded()
{
    QString failure;
    const double normale = peakWithForty(QStringLiteral("Normale"), &failure);
    QVERIFY2(normale > 0, qPrintable(failure));
    const double tarpaulin = peakWithForty(QStringLiteral("Deroulante"), &failure);
    QVERIFY2(tarpaulin > 0, qPrintable(failure));
    qInfo("resident memory, 40 full-HD pictures: Normale %.0f MiB, Deroulante %.0f MiB", normale, tarpaulin);
    QVERIFY2(tarpaulin <= 1.2 * normale,
             qPrintable(QStringLiteral("tarpaulin %1 MiB against %2 MiB").arg(tarpaulin).arg(normale)));
}

QTEST_GUILESS_MAIN(TestPlaylistOnScreen)
#include "tst_playlistonscreen.moc"
