#include "pixelpoller.h"
#include "programonscreen.h"
#include "videobox.h"

#include <QtTest>

// The embedded video players of the real program ("raspberry5") are made
// when a slide needs one: a playlist of images makes none, and a video that
// comes after a long run of images still has its player ready when its
// slide starts (the screen goes from the last image to the video without
// black). A pixel poller watches the middle of the screen.
namespace {

const QSize kScreen(640, 360);
const QPoint kProbe(320, 180);
const QColor kImageA(40, 200, 40);
const QColor kImageB(200, 200, 40);
const QColor kVideo(220, 40, 220);

QString classify(QRgb c)
{
    const int top = qMax(qRed(c), qMax(qGreen(c), qBlue(c)));
    if (top < 30)
        return QStringLiteral("black");
    // By hue: the video fades in from half its level.
    const auto near = [&](const QColor &h) {
        const double scale = double(qMax(h.red(), qMax(h.green(), h.blue()))) / top;
        return qAbs(qRed(c) * scale - h.red()) < 50 && qAbs(qGreen(c) * scale - h.green()) < 50
               && qAbs(qBlue(c) * scale - h.blue()) < 50;
    };
    if (near(kImageA))
        return QStringLiteral("A");
    if (near(kImageB))
        return QStringLiteral("B");
    if (near(kVideo))
        return QStringLiteral("video");
    // The video faded in over the last image: a mix of the two.
    const QColor from = kImageB, to = kVideo;
    const double d[3] = {double(to.red() - from.red()), double(to.green() - from.green()), double(to.blue() - from.blue())};
    const double v[3] = {double(qRed(c) - from.red()), double(qGreen(c) - from.green()), double(qBlue(c) - from.blue())};
    const double t = (v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (t > 0 && t < 1 && qAbs(v[0] - t * d[0]) < 30 && qAbs(v[1] - t * d[1]) < 30 && qAbs(v[2] - t * d[2]) < 30)
        return QStringLiteral("B+video");
    return QStringLiteral("other");
}

struct Spell
{
    QString name;
    qint64 startNs = 0;
    qint64 endNs = 0;
    // The answer of the first sample that showed it: it was on the screen
    // by then, however late a busy machine drew it.
    qint64 seenNs = 0;
    double ms() const { return (endNs - startNs) / 1e6; }
};

QList<Spell> spells(const QList<PixelPoller::Change> &changes, qint64 endNs)
{
    QList<Spell> out;
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const qint64 until = i + 1 < changes.size() ? changes.at(i + 1).atNs : endNs;
        const QString name = classify(changes.at(i).colour);
        if (!out.isEmpty() && out.last().name == name)
            out.last().endNs = until;
        else
            out.append({name, changes.at(i).atNs, until, changes.at(i).seenNs});
    }
    return out;
}

QString describe(const QList<Spell> &list)
{
    QStringList parts;
    for (const Spell &s : list)
        parts << QStringLiteral("%1 %2ms").arg(s.name).arg(qRound(s.ms()));
    return parts.join(QStringLiteral(", "));
}

// Players the program made: each item logs its construction.
int playersMade(const QString &dataRoot)
{
    return int(TestSupport::readDailyLogs(dataRoot).count("initMpv terminé"));
}

// Threads of the process that belong to a libmpv player.
int playerThreads(qint64 pid)
{
    int n = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (TestSupport::readFile(tasks + QLatin1Char('/') + tid + QStringLiteral("/comm")).startsWith("mpv"))
            ++n;
    return n;
}

// Heaps of the C library's extra allocator arenas in the process: each is a
// readable part at a 64 MiB boundary followed by the unused rest of its
// 64 MiB reservation (thread stacks begin with their guard instead).
int allocatorArenaHeaps(qint64 pid)
{
    struct Mapping
    {
        quint64 start, end;
        QByteArray perms, name;
    };
    QList<Mapping> maps;
    for (const QByteArray &line : TestSupport::readFile(QStringLiteral("/proc/%1/maps").arg(pid)).split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 5)
            continue;
        const QList<QByteArray> range = f.at(0).split('-');
        maps.append({range.value(0).toULongLong(nullptr, 16), range.value(1).toULongLong(nullptr, 16), f.at(1),
                     f.size() > 5 ? f.at(5) : QByteArray()});
    }
    constexpr quint64 heapMax = 64ull << 20;
    int n = 0;
    for (qsizetype i = 0; i + 1 < maps.size(); ++i) {
        const Mapping &m = maps.at(i), &rest = maps.at(i + 1);
        if (m.start % heapMax == 0 && m.perms == "rw-p" && m.name.isEmpty() && rest.start == m.end
            && rest.perms == "---p" && rest.name.isEmpty() && rest.end == m.start + heapMax)
            ++n;
    }
    return n;
}

} // namespace

class TestVideoPlayers : public QObject
{
    Q_OBJECT

    QTemporaryDir m_clips;

    // Starts the program on `content`; the poller runs once it returns true.
    static void reportLogs(const TestSupport::DataRoot &root)
    {
        qWarning().noquote() << "log (tail):\n"
                             << QString::fromUtf8(TestSupport::readDailyLogs(root.path()).right(5000));
    }

    // The real program on a Pi 5 tree under an X server of its own; stopped
    // when the object goes, with the log's tail unless the test passed.
    struct RunningBox
    {
        explicit RunningBox(const TestSupport::DataRoot &tree) : root(tree) {}
        ~RunningBox()
        {
            TestSupport::stopProcess(dumaro);
            if (!passed)
                reportLogs(root);
        }
        bool start(const PlaylistContent &content, QString *failure,
                   const QString &platform = QStringLiteral("raspberry5"))
        {
            return PlaylistTree(root.path()).writeMain(content) && server.start(failure)
                   && box.start(dumaro, server, root.path(), platform,
                                root.file(QStringLiteral("program-output.txt")), failure);
        }

        const TestSupport::DataRoot &root;
        XvfbServer server{XvfbServer::Options{kScreen, 24, false}};
        VideoBox::Box box;
        QProcess dumaro;
        bool passed = false;
    };

private slots:
    void initTestCase()
    {
        QVERIFY(VideoBox::makeClip(m_clips.filePath("clip.mp4"), kVideo, "2", 25, QSize(320, 180)));
    }

    void imagesOnlyPlaylistMakesNoPlayer()
    {
        TestSupport::DataRoot root(QStringLiteral("debian"));
        const QString media = root.file(QStringLiteral("ZELMAR"));
        QVERIFY(VideoBox::makeImage(media + "/IMAGE/a.png", kImageA, kScreen));
        QVERIFY(VideoBox::makeImage(media + "/IMAGE/b.png", kImageB, kScreen));
        // An image slide whose video entry is "NULL" has no video either.
        const PlaylistContent content = VideoBox::playlist(
            {VideoBox::slide("IMAGE/a.png", "", 1, "a"), VideoBox::slide("IMAGE/b.png", "NULL", 1, "b")});
        RunningBox running(root);
        QString failure;
        QVERIFY2(running.start(content, &failure), qPrintable(failure));
        QProcess &dumaro = running.dumaro;
        PixelPoller poller(running.server.display(), QRect(kProbe, QSize(1, 1)));
        QVERIFY2(poller.start(&failure), qPrintable(failure));
        // Two loops: a, b, a, b.
        QList<Spell> seen;
        const auto loops = [&] {
            QStringList names;
            for (const Spell &s : spells(poller.changes(), PixelPoller::now()))
                if (s.name != QLatin1String("black") && s.ms() > 300)
                    names << s.name;
            names.removeIf([](const QString &n) { return n == QLatin1String("other"); });
            return names.join(QString()).contains(QLatin1String("ABAB"));
        };
        QVERIFY2(TestSupport::waitFor([&] { return loops() || dumaro.state() != QProcess::Running; }, 60000, 100),
                 qPrintable(describe(spells(poller.changes(), PixelPoller::now()))));
        QVERIFY2(dumaro.state() == QProcess::Running, "the program ended");
        QCOMPARE(playerThreads(dumaro.processId()), 0);
        QCOMPARE(playersMade(root.path()), 0);
        running.passed = true;
    }

    // Every file a player opens starts decoder threads; were each of them
    // to get an allocator arena of its own, the pictures freed in each would
    // stay with the process, which grows all day. The program keeps to two
    // arenas whatever its threads (the second one spreads over a few heaps
    // as it grows).
    void playingVideosKeepsFewAllocatorArenas()
    {
        TestSupport::DataRoot root(QStringLiteral("debian"));
        const QString media = root.file(QStringLiteral("ZELMAR/VIDEO"));
        QVERIFY(QDir().mkpath(media));
        QVERIFY(QFile::copy(m_clips.filePath("clip.mp4"), media + "/a.mp4"));
        QVERIFY(QFile::copy(m_clips.filePath("clip.mp4"), media + "/b.mp4"));
        const PlaylistContent content = VideoBox::playlist(
            {VideoBox::slide("", "VIDEO/a.mp4", 2, "a"), VideoBox::slide("", "VIDEO/b.mp4", 2, "b")});
        RunningBox running(root);
        QString failure;
        QVERIFY2(running.start(content, &failure), qPrintable(failure));
        QProcess &dumaro = running.dumaro;
        // Both players through several files each.
        const auto filesEnded = [&] {
            return TestSupport::readDailyLogs(root.path()).count(QByteArrayLiteral("END_FILE reason"));
        };
        QVERIFY2(TestSupport::waitFor([&] { return filesEnded() >= 6 || dumaro.state() != QProcess::Running; },
                                      90000, 200),
                 qPrintable(QStringLiteral("%1 files ended").arg(filesEnded())));
        QVERIFY2(dumaro.state() == QProcess::Running, "the program ended");
        QVERIFY(playerThreads(dumaro.processId()) > 0);
        const int heaps = allocatorArenaHeaps(dumaro.processId());
        QVERIFY2(heaps <= 6, qPrintable(QStringLiteral("%1 allocator arena heaps").arg(heaps)));
        running.passed = true;
    }

    // Nineteen short image slides, a 4 s one whose end preloads the video,
    // then the video: the screen goes from the last image straight to the
    // video (which may fade in from half its level over that image), and
    // the video shows for its slide.
    void videoAfterTwentyImagesStartsWithoutBlack_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::newRow("embedded libmpv") << QStringLiteral("raspberry5");
        QTest::newRow("external mpv pair") << QStringLiteral("zadizuvuv-erur-uvur");
    }
    void videoAfterTwentyImagesStartsWithoutBlack()
    {
        if (TestSupport::kSanitized)
            QSKIP("times on screen: the sanitized program runs several times slower");
        QFETCH(QString, platform);
        TestSupport::DataRoot root(QStringLiteral("debian"));
        const QString media = root.file(QStringLiteral("ZELMAR"));
        QVERIFY(VideoBox::makeImage(media + "/IMAGE/a.png", kImageA, kScreen));
        QVERIFY(VideoBox::makeImage(media + "/IMAGE/b.png", kImageB, kScreen));
        QVERIFY(QDir().mkpath(media + "/VIDEO"));
        QVERIFY(QFile::copy(m_clips.filePath("clip.mp4"), media + "/VIDEO/clip.mp4"));
        QList<PlaylistContent::Slide> slides;
        for (int i = 0; i < 20; ++i) {
            PlaylistContent::Slide s = VideoBox::slide(i % 2 ? "IMAGE/b.png" : "IMAGE/a.png", "", 4,
                                                       QStringLiteral("image-%1").arg(i));
            if (i < 19)
                s.insert(QStringLiteral("SLIDEDELAY"), QStringLiteral("0.5"));
            slides << s;
        }
        slides << VideoBox::slide("", "VIDEO/clip.mp4", 2, "video");
        RunningBox running(root);
        QString failure;
        QVERIFY2(running.start(VideoBox::playlist(slides), &failure, platform), qPrintable(failure));
        QProcess &dumaro = running.dumaro;
        PixelPoller poller(running.server.display(), QRect(kProbe, QSize(1, 1)));
        QVERIFY2(poller.start(&failure), qPrintable(failure));
        QVERIFY2(TestSupport::waitFor([&] { return classify(poller.current()) == "A"; }, 60000, 20),
                 "the first image never showed");
        QVERIFY2(TestSupport::waitFor([&] {
                     return classify(poller.current()) == "video" || dumaro.state() != QProcess::Running;
                 }, 90000, 20),
                 qPrintable(describe(spells(poller.changes(), PixelPoller::now()))));
        // The video's whole slide, and the first image of the next loop.
        TestSupport::waitFor([&] { return classify(poller.current()) == "A"; }, 10000, 20);
        poller.stop();
        QVERIFY2(dumaro.state() == QProcess::Running, "the program ended");

        const QList<Spell> list = spells(poller.changes(), PixelPoller::now());
        qsizetype video = -1;
        for (qsizetype i = 0; i < list.size() && video < 0; ++i)
            if (list.at(i).name == QLatin1String("video"))
                video = i;
        QVERIFY(video > 0);
        const QString around = describe(list.mid(qMax<qsizetype>(0, video - 4), 8));
        qInfo().noquote() << "around the video:" << around;
        // From the last image to the video nothing else shows, not even for
        // a frame: after the last "A" only the blend into the last image,
        // that image, its blend into the video, then the video. A busy
        // machine draws each of them late but draws nothing else, so every
        // sample counts.
        qsizetype lastA = video - 1;
        while (lastA >= 0 && list.at(lastA).name != QLatin1String("A"))
            --lastA;
        QStringList between;
        for (qsizetype i = lastA + 1; i < video; ++i)
            if (!between.isEmpty() || list.at(i).name != QLatin1String("other"))
                between << list.at(i).name;
        between.removeAll(QStringLiteral("B+video"));
        QVERIFY2(lastA >= 0 && between == QStringList{QStringLiteral("B")}, qPrintable(around));

        // When the program ended the last image's slide and the video's, on
        // its own clock (the next slide's start may reach the log after its
        // picture).
        QList<OnScreen::ArmedSlide> armed;
        qsizetype videoSlide = -1;
        TestSupport::waitFor([&] {
            armed = OnScreen::armedSlides(OnScreen::programLog(root.path()));
            videoSlide = -1;
            for (qsizetype i = 1; i + 1 < armed.size() && videoSlide < 0; ++i)
                if (armed.at(i).name == QLatin1String("video"))
                    videoSlide = i;
            return videoSlide > 0;
        }, 10000, 100);
        QVERIFY2(videoSlide > 0, "the program logged no slide after the video's");
        const OnScreen::ArmedSlide &lastImage = armed.at(videoSlide - 1), &clip = armed.at(videoSlide);
        QCOMPARE(lastImage.name, QStringLiteral("image-19"));
        // The video comes once the last image's slide is over, and stays
        // until its own slide is over: a busy machine shows either change
        // later, never sooner.
        QVERIFY2(list.at(video).seenNs / 1000000 >= lastImage.dueMs,
                 qPrintable(QStringLiteral("the video was up %1 ms before the last image's slide ended; %2")
                                .arg(lastImage.dueMs - list.at(video).seenNs / 1000000)
                                .arg(around)));
        QVERIFY2(video + 1 < list.size(), qPrintable(around));
        QVERIFY2(list.at(video + 1).seenNs / 1000000 >= clip.dueMs,
                 qPrintable(QStringLiteral("the video left %1 ms before its slide ended; %2")
                                .arg(clip.dueMs - list.at(video + 1).seenNs / 1000000)
                                .arg(around)));
        // The video's slide lasts its clip (2 s), as the program timed it:
        // from where its time counted to where the next slide's did, which a
        // late start of either does not move.
        const qint64 length = armed.at(videoSlide + 1).startMs - clip.startMs;
        qInfo().noquote() << "the video's slide by the program's clock:" << length << "ms; from when it got to it:"
                          << armed.at(videoSlide + 1).armedMs - clip.armedMs << "ms";
        QVERIFY2(length > 1500 && length < 3000,
                 qPrintable(QStringLiteral("the video's slide by the program's clock: %1 ms").arg(length)));
        running.passed = true;
    }
};

QTEST_GUILESS_MAIN(TestVideoPlayers)
#include "tst_videoplayers.moc"
