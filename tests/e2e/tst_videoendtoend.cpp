#include "pixelpoller.h"
#include "videobox.h"

#include <QtTest>

// The real program playing a playlist of videos and images, as a new box
// would, on both video paths: the embedded libmpv items ("raspberry5") and
// the pair of external mpv players ("zadizuvuv-erur-uvur"). A pixel poller
// watches the middle of the screen for three loops: every slide in order,
// the bad videos skipped without stopping the loop, no black spell.
namespace {

// Two platforms, three loops each and a stale-video run: a loaded machine
// needs more than the test library's five minutes for the whole.
[[maybe_unused]] const bool kLongRun = qputenv("QTEST_FUNCTION_TIMEOUT", "570000");

const QSize kScreen(640, 360);
const QPoint kProbe(320, 180);

struct Hue
{
    const char *name;
    QColor colour;
};
// One hue per slide that shows something.
const Hue kHues[] = {
    {"video-1", QColor(220, 40, 40)},     // first video
    {"image", QColor(40, 200, 40)},       // image slide
    {"untagged", QColor(40, 40, 220)},    // image slide whose video entry is "NULL"
    {"missing", QColor(220, 220, 40)},    // image of the slide whose video is missing
    // Not on the way of any cross-fade between two other slides.
    {"video-2", QColor(200, 40, 200)},    // second video
};

// By hue, not level: a slide faded over black is still that slide (the
// embedded players fade a video in from half its level).
QString classify(QRgb c)
{
    const int top = qMax(qRed(c), qMax(qGreen(c), qBlue(c)));
    if (top < 30)
        return QStringLiteral("black");
    for (const Hue &h : kHues) {
        const double scale = double(qMax(h.colour.red(), qMax(h.colour.green(), h.colour.blue()))) / top;
        if (qAbs(qRed(c) * scale - h.colour.red()) < 50 && qAbs(qGreen(c) * scale - h.colour.green()) < 50
            && qAbs(qBlue(c) * scale - h.colour.blue()) < 50)
            return QString::fromLatin1(h.name);
    }
    return QString();
}

struct Token
{
    QString name;
    qint64 ms = 0;
};

// What the screen showed, slide by slide: spells of a known hue of at least
// 200 ms (shorter ones are cross-fades), black spells of at least `blackMs`
// (500 by default); the same hue on both sides of a short spell is one token.
// A fade changes the colour every frame: its steps of one hue are one spell.
QList<Token> tokens(const QList<PixelPoller::Change> &changes, qint64 endNs, qint64 blackMs = 500)
{
    QList<Token> spells;
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const qint64 until = i + 1 < changes.size() ? changes.at(i + 1).atNs : endNs;
        const qint64 ms = (until - changes.at(i).atNs) / 1000000;
        const QString name = classify(changes.at(i).colour);
        if (!spells.isEmpty() && spells.last().name == name)
            spells.last().ms += ms;
        else
            spells.append({name, ms});
    }
    QList<Token> out;
    for (const Token &spell : std::as_const(spells)) {
        if (spell.name.isEmpty() || spell.ms < (spell.name == QLatin1String("black") ? blackMs : 200))
            continue;
        if (!out.isEmpty() && out.last().name == spell.name)
            out.last().ms += spell.ms;
        else
            out.append(spell);
    }
    return out;
}

QString describe(const QList<Token> &list)
{
    QStringList parts;
    for (const Token &t : list)
        parts << QStringLiteral("%1 %2ms").arg(t.name).arg(t.ms);
    return parts.join(QStringLiteral(", "));
}

// Three loops in order from the first video's first showing on.
bool threeLoops(const QList<Token> &list)
{
    QStringList names;
    for (const Token &t : list)
        names << t.name;
    const qsizetype first = names.indexOf(QStringLiteral("video-1"));
    if (first < 0)
        return false;
    QStringList expected;
    for (int loop = 0; loop < 3; ++loop)
        for (const Hue &h : kHues)
            expected << QString::fromLatin1(h.name);
    return names.mid(first, expected.size()) == expected;
}

// The video spells of those loops that miss their clip's 2 s by more than a
// quarter: a video cut short, started late or held too long. A video after a
// failed one rises from black (the player's own 300 ms fade), and a loaded
// machine shows a hand-over a few frames late: up to 500 ms go to those.
QString videoTimesOff(const QList<Token> &list)
{
    qsizetype first = -1;
    for (qsizetype i = 0; i < list.size() && first < 0; ++i)
        if (list.at(i).name == QLatin1String("video-1"))
            first = i;
    QStringList off;
    const qsizetype count = 3 * qsizetype(std::size(kHues));
    // The last spell may still be running.
    for (qsizetype i = first; first >= 0 && i < qMin(list.size() - 1, first + count); ++i) {
        const Token &t = list.at(i);
        if (!t.name.startsWith(QLatin1String("video-")))
            continue;
        // A video is never cut short. Its last frame stays up until the
        // next video has its first frame: a loaded machine's late player
        // start holds it longer, by design.
        const bool nextIsVideo = list.at(i + 1).name.startsWith(QLatin1String("video-"));
        if (t.ms < 1500 || t.ms > (nextIsVideo ? 8000 : 2500))
            off << QStringLiteral("%1 %2ms").arg(t.name).arg(t.ms);
    }
    return off.join(QStringLiteral(", "));
}

// Black frames at the change between two slides that both show a picture
// (the slide with a missing video shows its picture): the last picture stays
// up until the next one is loaded, so none is black for a single frame.
QString blackBetweenPictures(const QList<Token> &fine)
{
    const auto picture = [](const QString &name) {
        return name == QLatin1String("image") || name == QLatin1String("untagged") || name == QLatin1String("missing");
    };
    QStringList found;
    for (qsizetype i = 1; i + 1 < fine.size(); ++i) {
        if (fine.at(i).name == QLatin1String("black") && picture(fine.at(i - 1).name) && picture(fine.at(i + 1).name)
            && fine.at(i - 1).name != fine.at(i + 1).name)
            found << QStringLiteral("%1 -> black %2ms -> %3").arg(fine.at(i - 1).name).arg(fine.at(i).ms).arg(fine.at(i + 1).name);
    }
    return found.join(QStringLiteral(", "));
}

} // namespace

class TestVideoEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_clips;

private slots:
    void initTestCase()
    {
        QVERIFY(VideoBox::makeClip(m_clips.filePath("v1.mp4"), kHues[0].colour, "2", 25, QSize(320, 180)));
        QVERIFY(VideoBox::makeClip(m_clips.filePath("v2.mp4"), kHues[4].colour, "2", 25, QSize(320, 180)));
    }

    void playlistLoopsInOrder_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::newRow("embedded libmpv") << "raspberry5";
        QTest::newRow("external mpv pair") << "zadizuvuv-erur-uvur";
    }
    void playlistLoopsInOrder()
    {
        if (TestSupport::kSanitized)
            QSKIP("times on screen: the sanitized program runs several times slower");
        QFETCH(QString, platform);
        TestSupport::DataRoot root(QStringLiteral("debian"));
        const QString media = root.file(QStringLiteral("ZELMAR"));
        QVERIFY(QDir().mkpath(media + "/VIDEO"));
        QVERIFY(QFile::copy(m_clips.filePath("v1.mp4"), media + "/VIDEO/first clip.mp4"));
        QVERIFY(QFile::copy(m_clips.filePath("v2.mp4"), media + "/VIDEO/second#2.mp4"));
        QVERIFY(TestSupport::writeFile(media + "/VIDEO/empty.mp4", QByteArray()));
        QVERIFY(VideoBox::makeImage(media + "/IMAGE/image.png", kHues[1].colour, kScreen));
        QVERIFY(VideoBox::makeImage(media + "/IMAGE/untagged.png", kHues[2].colour, kScreen));
        QVERIFY(VideoBox::makeImage(media + "/IMAGE/missing.png", kHues[3].colour, kScreen));
        using VideoBox::slide;
        const PlaylistContent content = VideoBox::playlist({
            slide("", "VIDEO/first clip.mp4", 2, "video-1"),
            slide("IMAGE/image.png", "", 2, "image"),
            slide("IMAGE/untagged.png", "NULL", 2, "untagged"),
            slide("IMAGE/missing.png", "VIDEO/not-there.mp4", 2, "missing"),
            slide("", "VIDEO/empty.mp4", 2, "empty"),
            slide("", "VIDEO/second#2.mp4", 2, "video-2"),
        });
        QVERIFY(PlaylistTree(root.path()).writeMain(content));

        XvfbServer server({kScreen, 24, false}); // declared first: it outlives the program
        QString failure;
        QVERIFY2(server.start(&failure), qPrintable(failure));
        VideoBox::Box box;
        QProcess dumaro;
        const QString output = root.file(QStringLiteral("program-output.txt"));
        QVERIFY2(box.start(dumaro, server, root.path(), platform, output, &failure), qPrintable(failure));
        bool passed = false;
        const auto report = qScopeGuard([&] {
            TestSupport::stopProcess(dumaro);
            if (passed)
                return;
            const QStringList logs = QDir(root.path()).entryList({QStringLiteral("Qdebug-*.txt")}, QDir::Files);
            for (const QString &log : logs)
                qWarning().noquote() << log << "(tail):\n"
                                     << QString::fromUtf8(TestSupport::readFile(root.file(log)).right(6000));
            qWarning().noquote() << "program output (tail):\n"
                                 << QString::fromLocal8Bit(TestSupport::readFile(output).right(3000));
        });

        PixelPoller poller(server.display(), QRect(kProbe, QSize(1, 1)));
        QVERIFY2(poller.start(&failure), qPrintable(failure));
        QVERIFY2(TestSupport::waitFor([&] { return classify(poller.current()) == "video-1"; }, 60000, 20),
                 "the first video never showed");
        QList<Token> seen;
        TestSupport::waitFor([&] {
            seen = tokens(poller.changes(), PixelPoller::now());
            return threeLoops(seen) || dumaro.state() != QProcess::Running;
        }, 100000, 250);
        poller.stop();
        QVERIFY2(dumaro.state() == QProcess::Running, "the program ended");
        qInfo().noquote() << platform << "screen:" << describe(seen);
        QVERIFY2(threeLoops(seen), qPrintable(describe(seen)));
        // Each video shows for its own length.
        const QString off = videoTimesOff(seen);
        QVERIFY2(off.isEmpty(), qPrintable(off + QStringLiteral(" in ") + describe(seen)));
        // Black of a frame or more (the poller reads about every 10 ms).
        const QString flash = blackBetweenPictures(tokens(poller.changes(), PixelPoller::now(), 20));
        QVERIFY2(flash.isEmpty(), qPrintable(flash));
        passed = true;
    }

    // A red clip, a corrupt video, an image and a full-HD blue clip that
    // goes to the player that showed red: the corrupt video, failed while it
    // waited for its slide, is passed over without a long black; the blue
    // clip never starts with red up. Two loops in order.
    void staleAndFailedVideos_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QByteArray>("render");
        QTest::newRow("embedded converted") << "raspberry5" << QByteArray("software");
        QTest::newRow("embedded OpenGL") << "raspberry5" << QByteArray("opengl");
        QTest::newRow("external mpv pair") << "zadizuvuv-erur-uvur" << QByteArray();
    }
    void staleAndFailedVideos()
    {
        if (TestSupport::kSanitized)
            QSKIP("times on screen: the sanitized program runs several times slower");
        QFETCH(QString, platform);
        QFETCH(QByteArray, render);
        TestSupport::DataRoot root(QStringLiteral("debian"));
        const QString media = root.file(QStringLiteral("ZELMAR"));
        QVERIFY(QDir().mkpath(media + "/VIDEO"));
        const QString large = m_clips.filePath("large.mp4");
        if (!QFileInfo::exists(large))
            QVERIFY(VideoBox::makeClip(large, QColor(40, 40, 220), "3", 25, QSize(1920, 1080)));
        QVERIFY(QFile::copy(m_clips.filePath("v1.mp4"), media + "/VIDEO/red.mp4"));
        QVERIFY(QFile::copy(large, media + "/VIDEO/large.mp4"));
        QByteArray junk(256 * 1024, '\0');
        for (qsizetype i = 0; i < junk.size(); ++i)
            junk[i] = char((i * 7919) >> 3);
        QVERIFY(TestSupport::writeFile(media + "/VIDEO/corrupt.mp4", junk));
        QVERIFY(VideoBox::makeImage(media + "/IMAGE/image.png", QColor(40, 200, 40), kScreen));
        using VideoBox::slide;
        QVERIFY(PlaylistTree(root.path()).writeMain(VideoBox::playlist({
            slide("", "VIDEO/red.mp4", 2, "red"),
            slide("", "VIDEO/corrupt.mp4", 4, "corrupt"),
            slide("IMAGE/image.png", "", 2, "image"),
            slide("", "VIDEO/large.mp4", 3, "large"),
        })));

        if (render.isEmpty())
            qunsetenv("KELVO_MPV_RENDER");
        else
            qputenv("KELVO_MPV_RENDER", render);
        const auto restore = qScopeGuard([] { qunsetenv("KELVO_MPV_RENDER"); });
        XvfbServer server({kScreen, 24, false});
        QString failure;
        QVERIFY2(server.start(&failure), qPrintable(failure));
        VideoBox::Box box;
        QProcess dumaro;
        const QString output = root.file(QStringLiteral("program-output.txt"));
        QVERIFY2(box.start(dumaro, server, root.path(), platform, output, &failure), qPrintable(failure));
        const auto stop = qScopeGuard([&] { TestSupport::stopProcess(dumaro); });

        // Red, green, blue by the leading channel; black below 30.
        const auto hue = [](QRgb c) {
            const int top = qMax(qRed(c), qMax(qGreen(c), qBlue(c)));
            if (top < 30)
                return QStringLiteral("black");
            if (qRed(c) == top && qRed(c) > 2 * qMax(qGreen(c), qBlue(c)))
                return QStringLiteral("red");
            if (qGreen(c) == top && qGreen(c) > 2 * qMax(qRed(c), qBlue(c)))
                return QStringLiteral("image");
            if (qBlue(c) == top && qBlue(c) > 2 * qMax(qRed(c), qGreen(c)))
                return QStringLiteral("large");
            return QString();
        };
        PixelPoller poller(server.display(), QRect(kProbe, QSize(1, 1)));
        QVERIFY2(poller.start(&failure), qPrintable(failure));
        QVERIFY2(TestSupport::waitFor([&] { return hue(poller.current()) == "red"; }, 60000, 20),
                 "the first video never showed");
        const qint64 since = PixelPoller::now();
        // Spells of one hue; `shown` keeps those of 200 ms or more that are not black.
        struct Spell { QString name; qint64 ms; };
        QList<Spell> spells, shown;
        const QStringList cycle{"red", "image", "large"};
        const auto analyse = [&] {
            spells.clear();
            shown.clear();
            const QList<PixelPoller::Change> changes = poller.changes();
            const qint64 end = PixelPoller::now();
            for (qsizetype i = 0; i < changes.size(); ++i) {
                const qint64 from = qMax(changes.at(i).atNs, since);
                const qint64 until = i + 1 < changes.size() ? changes.at(i + 1).atNs : end;
                if (until <= since)
                    continue;
                const QString name = hue(changes.at(i).colour);
                const qint64 ms = (until - from) / 1000000;
                if (!spells.isEmpty() && spells.last().name == name)
                    spells.last().ms += ms;
                else
                    spells.append({name, ms});
            }
            for (const Spell &s : std::as_const(spells)) {
                if (s.name.isEmpty() || s.name == QLatin1String("black") || s.ms < 200)
                    continue;
                if (!shown.isEmpty() && shown.last().name == s.name)
                    shown.last().ms += s.ms;
                else
                    shown.append(s);
            }
            return shown.size() > 2 * cycle.size() || dumaro.state() != QProcess::Running;
        };
        TestSupport::waitFor(analyse, 120000, 250);
        poller.stop();
        analyse();
        QStringList seen, blacks;
        qint64 longestBlack = 0;
        for (const Spell &s : std::as_const(shown))
            seen << QStringLiteral("%1 %2ms").arg(s.name).arg(s.ms);
        for (const Spell &s : std::as_const(spells))
            if (s.name == QLatin1String("black") && s.ms >= 20) {
                blacks << QString::number(s.ms);
                longestBlack = qMax(longestBlack, s.ms);
            }
        qInfo().noquote() << QTest::currentDataTag() << "screen:" << seen.join(", ") << "| black spells (ms):"
                          << blacks.join(' ');
        QVERIFY2(dumaro.state() == QProcess::Running, "the program ended");
        // Two loops in order: red never comes back on the blue slide.
        for (qsizetype i = 0; i <= 2 * cycle.size(); ++i)
            QVERIFY2(i < shown.size() && shown.at(i).name == cycle.at(i % cycle.size()), qPrintable(seen.join(", ")));
        // The corrupt video costs no wait in black (11 s before); a loaded
        // machine still takes its time to show the next first frame.
        QVERIFY2(longestBlack < 3000, qPrintable(blacks.join(' ')));
    }

    // One video on the only slide: it loops through every slide change
    // without a frame of anything else.
    void singleVideoLoopsSeamlessly_data() { playlistLoopsInOrder_data(); }
    void singleVideoLoopsSeamlessly()
    {
        if (TestSupport::kSanitized)
            QSKIP("times on screen: the sanitized program runs several times slower");
        QFETCH(QString, platform);
        TestSupport::DataRoot root(QStringLiteral("debian"));
        const QString media = root.file(QStringLiteral("ZELMAR"));
        QVERIFY(QDir().mkpath(media + "/VIDEO"));
        QVERIFY(QFile::copy(m_clips.filePath("v1.mp4"), media + "/VIDEO/only.mp4"));
        const PlaylistContent content = VideoBox::playlist({VideoBox::slide("", "VIDEO/only.mp4", 2, "only")});
        QVERIFY(PlaylistTree(root.path()).writeMain(content));

        XvfbServer server({kScreen, 24, false});
        QString failure;
        QVERIFY2(server.start(&failure), qPrintable(failure));
        VideoBox::Box box;
        QProcess dumaro;
        QVERIFY2(box.start(dumaro, server, root.path(), platform, root.file("program-output.txt"), &failure),
                 qPrintable(failure));
        const auto stop = qScopeGuard([&] { TestSupport::stopProcess(dumaro); });
        PixelPoller poller(server.display(), QRect(kProbe, QSize(1, 1)));
        QVERIFY2(poller.start(&failure), qPrintable(failure));
        QVERIFY2(TestSupport::waitFor([&] { return classify(poller.current()) == "video-1"; }, 60000, 20),
                 "the video never showed");
        const qint64 since = PixelPoller::now();
        QTest::qWait(7000); // three slide changes and more
        poller.stop();
        QVERIFY2(dumaro.state() == QProcess::Running, "the program ended");
        for (const PixelPoller::Change &c : poller.changes())
            if (c.atNs > since)
                QVERIFY2(classify(c.colour) == "video-1",
                         qPrintable(QStringLiteral("%1 at %2 ms").arg(QString::number(c.colour, 16))
                                        .arg((c.atNs - since) / 1000000)));
    }
};

QTEST_GUILESS_MAIN(TestVideoEndToEnd)
#include "tst_videoendtoend.moc"
