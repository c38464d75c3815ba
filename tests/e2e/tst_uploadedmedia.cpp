// What people upload, played by the real program under an X server of its
// own and judged on the screen: phone clips with a display rotation on the
// embedded player's two ways of drawing (frames converted in memory, the
// player's own OpenGL) and on the external player pair, EXIF photos in
// slides and in a tarpaulin, WebP, TIFF, animations, translucency, and
// names with apostrophes, accents, spaces, '#' and '%'; a 4K animation
// that leaves the program's GUI thread free. Each picture is one
// colour with a yellow "UP" block in its top-left corner (MediaCorpus): a
// grab of the screen tells which picture shows and which way up. One
// program start serves every row of its session; the program must never
// end by itself. Last, a content set with such names comes from the
// management server and plays, while a name made to leave the player folder
// or holding a CR is refused alone.

#include "mediacorpus.h"
#include "pixelpoller.h"
#include "pythonserver.h"
#include "threadcpu.h"
#include "videobox.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QImageReader>
#include <QtTest>

#include <memory>

namespace {

// One function starts the program five times (one session a way of
// drawing); on a loaded machine each takes minutes: the test's own
// time-out bounds the whole.
[[maybe_unused]] const bool kLongFunction = qputenv("QTEST_FUNCTION_TIMEOUT", "1140000");

const QSize kScreen(640, 360);

// An sRGB card made into an Adobe RGB photo: a reader that ignores the
// profile shows #5aa064.
const QColor kAdobeCard(0x00, 0xa0, 0x60);
// How far (the largest channel difference) a profiled photo's colour on the
// screen may lie from the sRGB colour it was made from.
constexpr int kColourDistance = 8;

// The corpus: file (under the player folder) -> how it is made. Hues stay
// 25 degrees from the marker's yellow and 30 from each other.
struct Media
{
    QString file;
    QList<int> hues; // the picture's hue, or each frame's
    std::function<bool(const QString &path, QString *failure)> make;
};

QList<Media> corpus()
{
    using namespace MediaCorpus;
    const auto clip = [](int h, int rotation, QSize size = QSize(180, 320)) {
        return [=](const QString &p, QString *f) { return phoneClip(p, hue(h), rotation, 3, size, f); };
    };
    const auto exif = [](int h, int orientation) {
        return [=](const QString &p, QString *f) { return exifPhoto(p, hue(h), orientation, QSize(320, 180), f); };
    };
    const auto still = [](int h) {
        return [=](const QString &p, QString *f) { return picture(p, hue(h), QSize(320, 180), f); };
    };
    const auto card = [](const char *corner, const char *kind) {
        return [=](const QString &p, QString *f) {
            return colourClip(p, cardColour(), QString::fromLatin1(corner), QString::fromLatin1(kind), 3,
                              QSize(320, 180), f);
        };
    };
    const auto frames = [](QList<int> hs) {
        return [=](const QString &p, QString *f) {
            QList<QColor> colours;
            for (int h : hs)
                colours << hue(h);
            return animation(p, colours, 500, QSize(320, 180), f);
        };
    };
    return {
        {"VIDEO/phone 90.mp4", {0}, clip(0, 90)},
        {"VIDEO/phone 180.mp4", {100}, clip(100, 180)},
        {"VIDEO/phone 270.mp4", {190}, clip(190, 270)},
        {"VIDEO/Vidéo d'été #1 100%.mp4", {310}, clip(310, 0, QSize(320, 180))},
        // One card as SDR, HLG and PQ (phones' HDR), and with a subtitle
        // track flagged default; the white block's corner tells them apart.
        {"VIDEO/card sdr.mp4", {30}, card("TL", "sdr")},
        {"VIDEO/card hlg.mp4", {30}, card("TR", "hlg")},
        {"VIDEO/card pq.mp4", {30}, card("BL", "pq")},
        {"VIDEO/card subtitled.mkv", {30}, [](const QString &p, QString *f) {
             return subtitledClip(p, cardColour(), "BR", 3, QSize(320, 180), f);
         }},
        {"IMAGE/exif 3.jpg", {30}, exif(30, 3)},
        {"IMAGE/exif 6.jpg", {130}, exif(130, 6)},
        {"IMAGE/exif 8.jpg", {220}, exif(220, 8)},
        {"IMAGE/still.webp", {160}, still(160)},
        {"IMAGE/scan.tiff", {250}, still(250)},
        {"IMAGE/Carte d'été #2 50%.jpg", {280}, still(280)},
        // Pictures whose drawing the page owns (translucency, animation).
        {"IMAGE/reference.png", {250}, [](const QString &p, QString *f) {
             return picture(p, hue(250), QSize(640, 360), f);
         }},
        {"IMAGE/glass.png", {0}, [](const QString &p, QString *f) {
             return translucentPng(p, hue(0), 60, QSize(640, 360), f);
         }},
        {"IMAGE/half.png", {160}, [](const QString &p, QString *f) {
             return picture(p, hue(160), QSize(640, 360), f);
         }},
        {"IMAGE/moving.gif", {100, 190, 280}, frames({100, 190, 280})},
        {"IMAGE/moving.webp", {130, 220, 310}, frames({130, 220, 310})},
        // Photos carrying a colour profile (a designer's Adobe RGB, a phone's
        // Display P3), and a portrait photo for the tarpaulin's ground.
        {"IMAGE/adobe rgb.jpg", {kAdobeCard.hue()}, [](const QString &p, QString *f) {
             return profiledPhoto(p, kAdobeCard, QStringLiteral("adobe-rgb"), QSize(320, 180), f);
         }},
        {"IMAGE/display p3.jpg", {340}, [](const QString &p, QString *f) {
             return profiledPhoto(p, hue(340), QStringLiteral("display-p3"), QSize(320, 180), f);
         }},
        {"IMAGE/portrait.jpg", {250}, [](const QString &p, QString *f) { return picture(p, hue(250), QSize(180, 320), f); }},
        // A designer's 4K animation.
        {"IMAGE/huge.gif", {130, 220, 310}, [](const QString &p, QString *f) {
             return animation(p, {hue(130), hue(220), hue(310)}, 500, QSize(3840, 2160), f);
         }},
    };
}

// A slide of a session: a corpus file, its time on screen, its opacity.
struct Slide
{
    QString file;
    int seconds = 2;
    int opacity = 100;
};

struct SessionPlan
{
    QString platform;
    QByteArray render; // KELVO_MPV_RENDER, empty: the program's own choice
    QString type;      // "Normale" or "Deroulante"
    QList<Slide> slides;
    QString transition = QStringLiteral("NULL"); // TEMPSTRANSITION (ms), "NULL": the default fade
};

const QList<Slide> kVideos{{"VIDEO/phone 90.mp4", 3}, {"VIDEO/phone 180.mp4", 3}, {"VIDEO/phone 270.mp4", 3},
                           {"VIDEO/Vidéo d'été #1 100%.mp4", 3}};

// The card clips, by the corner of their white block.
const QMap<QString, QString> kCardCorners{{"VIDEO/card sdr.mp4", "TL"},
                                          {"VIDEO/card hlg.mp4", "TR"},
                                          {"VIDEO/card pq.mp4", "BL"},
                                          {"VIDEO/card subtitled.mkv", "BR"}};
const QList<Slide> kCards{{"VIDEO/card sdr.mp4", 3}, {"VIDEO/card hlg.mp4", 3}, {"VIDEO/card pq.mp4", 3},
                          {"VIDEO/card subtitled.mkv", 3}};

// How far the middle of a card may show from the card's own colour, on
// every way of drawing, HDR clips included (RGB distance; measured 0 to 1
// on all three ways).
constexpr int kCardDistance = 8;

// Translucency after an opaque picture, animations.
const QList<Slide> kPage{{"IMAGE/reference.png", 3}, {"IMAGE/glass.png", 3}, {"IMAGE/reference.png", 3},
                         {"IMAGE/half.png", 3, 50}, {"IMAGE/moving.gif", 4}, {"IMAGE/moving.webp", 4}};

QMap<QString, SessionPlan> plans()
{
    QList<Slide> everything = kVideos + kCards;
    for (const char *file : {"IMAGE/exif 3.jpg", "IMAGE/exif 6.jpg", "IMAGE/exif 8.jpg", "IMAGE/still.webp",
                             "IMAGE/scan.tiff", "IMAGE/Carte d'été #2 50%.jpg"})
        everything << Slide{QString::fromUtf8(file), 2};
    return {
        // Under Xvfb the scene's OpenGL is a software rasterizer: the
        // program converts the frames itself.
        {"software", {"ubuntu", "", "Normale", everything}},
        {"opengl", {"ubuntu", "opengl", "Normale",
                    kVideos + kCards
                        + QList<Slide>{{"IMAGE/moving.gif", 4}, {"IMAGE/adobe rgb.jpg", 2}, {"IMAGE/display p3.jpg", 2}}}},
        {"external", {"zadizuvuv-erur-uvur", "", "Normale", kVideos + kCards}},
        {"tarpaulin", {"ubuntu", "", "Deroulante",
                       {{"IMAGE/exif 3.jpg", 1}, {"IMAGE/exif 6.jpg", 1}, {"IMAGE/exif 8.jpg", 1},
                        {"IMAGE/moving.gif", 1}, {"IMAGE/adobe rgb.jpg", 1}, {"IMAGE/display p3.jpg", 1},
                        {"IMAGE/portrait.jpg", 1}}}},
        {"page", {"ubuntu", "", "Normale", kPage}},
        {"page, cut", {"ubuntu", "", "Normale", kPage, "0"}},
        // The same animation small and in 4K.
        {"4K", {"ubuntu", "", "Normale", {{"IMAGE/reference.png", 3}, {"IMAGE/moving.gif", 6}, {"IMAGE/huge.gif", 6}}}},
    };
}

// The program's GUI thread while an animation showed, grab after grab:
// from the last grab before one of its frames filled the screen to the last
// one where one did, the CPU time the thread ran and how often the frame on
// the screen changed. A session keeps the span with the most changes (a
// picture of the page of one of its hues makes spans of its own).
struct AnimationSpan
{
    qint64 fromNs = -1;
    qint64 toNs = -1;
    int changes = 0;
    int lastHue = -1;
    qint64 cpuMs() const { return fromNs < 0 || toNs < fromNs ? -1 : (toNs - fromNs) / 1000000; }
};

// What one program start showed: per hue, the corner of the marker in
// every steady sighting (the same in two grabs in a row: fades and scrolls
// are not judged), and the highest level at the middle of the screen-high
// picture in any sighting (a picture drawn twice, for a moment, shows there).
struct Session
{
    bool ran = false;
    QString failure;
    bool ended = false; // the program ended by itself
    bool convertedFrames = false;
    QMap<int, QStringList> corners;
    QMap<int, int> highest;
    QMap<QString, AnimationSpan> animations; // by file, the span with the most changes
    // Per hue, the colour at the middle of the picture in every steady
    // sighting, and the brightest level of the screen's bands beside it
    // when it is narrower than the screen.
    QMap<int, QList<QRgb>> pictureColours;
    QMap<int, int> bandLevels;
    // Each card by the corner of its white block: every steady sighting.
    QMap<QString, QList<MediaCorpus::CardSighting>> cards;
    QMap<QString, int> colourLines; // "Video colour:" lines, by file name
    QString log;
};

QString describe(const Session &s)
{
    QStringList parts;
    for (auto it = s.corners.cbegin(); it != s.corners.cend(); ++it) {
        QMap<QString, int> count;
        for (const QString &c : it.value())
            ++count[c.isEmpty() ? QStringLiteral("no marker") : c];
        QStringList cs;
        for (auto c = count.cbegin(); c != count.cend(); ++c)
            cs << QStringLiteral("%1 x%2").arg(c.key()).arg(c.value());
        parts << QStringLiteral("hue %1: %2").arg(it.key()).arg(cs.join(QStringLiteral(", ")));
    }
    return parts.join(QStringLiteral("; "));
}

QByteArray md5Of(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper();
}

} // namespace

class TestUploadedMedia : public QObject
{
    Q_OBJECT

    QTemporaryDir m_corpus;
    QMap<QString, QList<int>> m_hues;
    QMap<QString, Session> m_sessions;

    void play(const QString &name, Session &session);
    const Session &session(const QString &name)
    {
        Session &s = m_sessions[name];
        if (!s.ran) {
            s.ran = true;
            play(name, s);
        }
        return s;
    }

private slots:
    void initTestCase();
    void shownUpright_data();
    void shownUpright();
    void pageDrawing_data();
    void pageDrawing();
    void videoColour_data();
    void videoColour();
    void bigAnimationLeavesGuiFree();
    void profiledPhotosInSrgb_data();
    void profiledPhotosInSrgb();
    void tarpaulinGroundBlack();
    void oddNamesFromServer();
};

void TestUploadedMedia::initTestCase()
{
    for (const Media &m : corpus()) {
        QString failure;
        QVERIFY2(m.make(m_corpus.filePath(m.file), &failure), qPrintable(m.file + QStringLiteral(": ") + failure));
        m_hues.insert(m.file, m.hues);
    }
    // The corpus is what it claims: Qt reads the EXIF orientations, ffprobe
    // the display rotations.
    QCOMPARE(QImageReader(m_corpus.filePath("IMAGE/exif 6.jpg")).transformation(), QImageIOHandler::TransformationRotate90);
    QCOMPARE(MediaCorpus::displayRotation(m_corpus.filePath("VIDEO/phone 270.mp4")), 270);
    // The picture formats are read here (the image-format plugins).
    for (const char *format : {"webp", "tiff", "gif"})
        QVERIFY2(QImageReader::supportedImageFormats().contains(format), format);
    QCOMPARE(QImageReader(m_corpus.filePath("IMAGE/moving.webp")).imageCount(), 3);
}

void TestUploadedMedia::play(const QString &name, Session &s)
{
    const SessionPlan plan = plans().value(name);
    TestSupport::DataRoot root(QStringLiteral("debian"));
    QList<int> hues, required;
    QList<PlaylistContent::Slide> slides;
    int loopSeconds = 0;
    for (const Slide &slide : plan.slides) {
        const QString target = root.file(QStringLiteral("ZELMAR/") + slide.file);
        if (!QFileInfo::exists(target)
            && !(QDir().mkpath(QFileInfo(target).absolutePath()) && QFile::copy(m_corpus.filePath(slide.file), target))) {
            s.failure = QStringLiteral("cannot copy ") + slide.file;
            return;
        }
        const bool video = slide.file.startsWith(QLatin1String("VIDEO/"));
        PlaylistContent::Slide tags = VideoBox::slide(video ? QString() : slide.file, video ? slide.file : QString(),
                                                      slide.seconds, QFileInfo(slide.file).baseName());
        tags.insert(QStringLiteral("SLIDEOPACITY"), QString::number(slide.opacity));
        slides << tags;
        loopSeconds += slide.seconds + (plan.type == QLatin1String("Deroulante") ? 5 : 0);
        const QList<int> own = m_hues.value(slide.file);
        for (int h : own)
            if (!hues.contains(h))
                hues << h;
        if (!required.contains(own.first()))
            required << own.first();
    }
    PlaylistContent content = VideoBox::playlist(slides);
    content.type(plan.type);
    content.set(QStringLiteral("TEMPSTRANSITION"), plan.transition);
    const bool written = plan.type == QLatin1String("Deroulante")
                             ? PlaylistTree(root.path()).writeFolder(QStringLiteral("A_PLAYLIST"), content)
                             : PlaylistTree(root.path()).writeMain(content);
    if (!written) {
        s.failure = QStringLiteral("cannot write the playlist");
        return;
    }

    XvfbServer server(XvfbServer::Options{kScreen, 24, true});
    VideoBox::Box box;
    QProcess dumaro;
    {
        TestSupport::EnvScope env{{"KELVO_MPV_RENDER", QString::fromLatin1(plan.render)}};
        if (!server.start(&s.failure)
            || !box.start(dumaro, server, root.path(), plan.platform, root.file(QStringLiteral("program-output.txt")),
                          &s.failure))
            return;
    }
    // A grab every 100 ms until every picture was seen, then one more loop
    // of the playlist: each is then seen steady, and the frames of
    // animations have had their time.
    QElapsedTimer clock;
    clock.start();
    qint64 allSeenAt = -1;
    QMap<int, MediaCorpus::Sighting> last;
    MediaCorpus::CardSighting lastCard;
    QStringList animated;
    for (const Slide &slide : plan.slides)
        if (m_hues.value(slide.file).size() > 1 && !animated.contains(slide.file))
            animated << slide.file;
    QList<int> animatedHues;
    for (const QString &file : std::as_const(animated))
        animatedHues << m_hues.value(file);
    const int fullLevel = MediaCorpus::hue(0).value();
    QMap<QString, AnimationSpan> spans;
    qint64 cpuBefore = TestSupport::threadCpuNs(dumaro.processId());
    while (dumaro.state() == QProcess::Running && clock.elapsed() < 240000
           && (allSeenAt < 0 || clock.elapsed() - allSeenAt < loopSeconds * 1000 + 2000)) {
        const QImage grab = PixelPoller::grab(server.display(), QRect(QPoint(0, 0), kScreen), &s.failure);
        if (grab.isNull())
            break;
        const QMap<int, MediaCorpus::Sighting> now = MediaCorpus::find(grab, hues);
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            const MediaCorpus::Sighting &before = last.value(it.key());
            const QRect &a = before.box, &b = it.value().box;
            const bool steady = !a.isEmpty() && qAbs(a.left() - b.left()) <= 2 && qAbs(a.top() - b.top()) <= 2
                                && qAbs(a.right() - b.right()) <= 2 && qAbs(a.bottom() - b.bottom()) <= 2
                                && qAbs(before.level - it.value().level) <= 4 && before.corner == it.value().corner;
            // The picture fills the screen's height (none is wider than the
            // screen): not mid-scroll.
            const bool whole = b.height() >= kScreen.height() - 4;
            // A picture seen without its marker (mixed with the one before
            // at the end of a fade) tells nothing of its way up. A frame of
            // an animation at its full level is no mix: one grab shows it
            // (grabs a busy machine spaces wider than a frame's time never
            // see one frame twice).
            const bool frameAtFull = animatedHues.contains(it.key()) && qAbs(it.value().level - fullLevel) <= 4;
            if ((steady || frameAtFull) && whole && !it.value().corner.isEmpty())
                s.corners[it.key()] << it.value().corner;
            // The picture's own middle: a box that also spans stray pixels
            // of its hue elsewhere (edges of another picture's marker, mid-
            // scroll on a starved machine) is not it.
            const QColor middle(grab.pixel(b.center()));
            const int off = qAbs(middle.hsvHue() - it.key()) % 360;
            if (steady && whole && middle.hsvHue() >= 0 && qMin(off, 360 - off) <= 12) {
                s.pictureColours[it.key()] << middle.rgb();
                if (b.left() > 8 && b.right() < kScreen.width() - 9) {
                    int band = 0;
                    for (int y = 0; y < kScreen.height(); y += 20)
                        for (int x : {b.left() / 2, (b.right() + kScreen.width()) / 2})
                            band = qMax(band, QColor(grab.pixel(x, y)).value());
                    s.bandLevels[it.key()] = qMax(s.bandLevels.value(it.key()), band);
                }
            }
            if (whole)
                s.highest[it.key()] = qMax(s.highest.value(it.key()), it.value().level);
        }
        last = now;
        // A card seen the same in two grabs in a row: not mid-fade.
        const MediaCorpus::CardSighting card = MediaCorpus::findCard(grab, QRect(QPoint(0, 0), kScreen));
        if (!card.corner.isEmpty() && card.corner == lastCard.corner
            && MediaCorpus::colourDistance(card.middle, lastCard.middle) <= 6)
            s.cards[card.corner] << card;
        lastCard = card;
        const qint64 cpu = TestSupport::threadCpuNs(dumaro.processId());
        for (const QString &file : std::as_const(animated)) {
            AnimationSpan &span = spans[file];
            int shown = -1;
            for (int h : m_hues.value(file))
                if (now.contains(h) && now.value(h).box.height() >= kScreen.height() - 4)
                    shown = h;
            if (shown < 0) {
                if (span.changes > s.animations.value(file).changes)
                    s.animations[file] = span;
                span = AnimationSpan();
                continue;
            }
            if (span.fromNs < 0)
                span.fromNs = cpuBefore;
            else if (shown != span.lastHue)
                ++span.changes;
            span.lastHue = shown;
            span.toNs = cpu;
        }
        cpuBefore = cpu;
        // Every frame of an animation seen steady too: grabs that a busy
        // machine spaces wider than a frame's time see the frames later, so
        // the watch waits for them rather than judging after a set time.
        if (allSeenAt < 0
            && std::all_of(required.cbegin(), required.cend(), [&](int h) { return s.highest.contains(h); })
            && std::all_of(animated.cbegin(), animated.cend(), [&](const QString &file) {
                   const QList<int> frames = m_hues.value(file);
                   return std::all_of(frames.cbegin(), frames.cend(), [&](int h) { return s.corners.contains(h); });
               }))
            allSeenAt = clock.elapsed();
        QTest::qWait(100);
    }
    for (auto it = spans.cbegin(); it != spans.cend(); ++it)
        if (it.value().changes > s.animations.value(it.key()).changes)
            s.animations[it.key()] = it.value();
    s.ended = dumaro.state() != QProcess::Running;
    TestSupport::stopProcess(dumaro);
    const QByteArray log = TestSupport::readDailyLogs(root.path());
    s.convertedFrames = log.contains("images converties par le lecteur");
    for (const QByteArray &line : log.split('\n'))
        if (line.contains("Video colour:"))
            for (auto it = kCardCorners.cbegin(); it != kCardCorners.cend(); ++it)
                if (line.contains(QFileInfo(it.key()).fileName().toUtf8()))
                    ++s.colourLines[it.key()];
    s.log = QString::fromUtf8(TestSupport::readFile(root.file(QStringLiteral("program-output.txt"))).right(3000))
            + QString::fromUtf8(log.right(4000));
    if (s.ended) {
        QString why;
        s.log += QStringLiteral("\n(X server %1 at the program's end: %2; its log: %3)")
                     .arg(server.display(),
                          server.takesClients(&why, 1000) ? QStringLiteral("takes clients") : why,
                          server.logTail(800));
    }
}

// Every picture stands upright: its marker is in its top-left corner in
// every steady sighting, on every way of drawing.
void TestUploadedMedia::shownUpright_data()
{
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("file");
    for (const char *name : {"software", "opengl", "external"})
        for (const Slide &clip : kVideos)
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(name), clip.file)))
                << QString::fromLatin1(name) << clip.file;
    for (const char *file : {"IMAGE/exif 3.jpg", "IMAGE/exif 6.jpg", "IMAGE/exif 8.jpg", "IMAGE/still.webp",
                             "IMAGE/scan.tiff", "IMAGE/Carte d'été #2 50%.jpg"})
        QTest::newRow(qPrintable(QStringLiteral("slide: %1").arg(QString::fromUtf8(file))))
            << QStringLiteral("software") << QString::fromUtf8(file);
    for (const char *file : {"IMAGE/exif 3.jpg", "IMAGE/exif 6.jpg", "IMAGE/exif 8.jpg"})
        QTest::newRow(qPrintable(QStringLiteral("tarpaulin: %1").arg(QLatin1String(file))))
            << QStringLiteral("tarpaulin") << QString::fromLatin1(file);
    // An animated WebP is read at all (its first frame shows).
    QTest::newRow("slide: IMAGE/moving.webp") << QStringLiteral("page") << QStringLiteral("IMAGE/moving.webp");
}

void TestUploadedMedia::shownUpright()
{
    QFETCH(QString, session);
    QFETCH(QString, file);
    const Session &s = this->session(session);
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    const auto report = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qWarning().noquote() << session << "saw:" << describe(s) << "\nprogram (tail):\n" << s.log.right(3000);
    });
    QVERIFY2(!s.ended, "the program ended by itself");
    if (session == QLatin1String("software"))
        QVERIFY2(s.convertedFrames, "the embedded player did not convert its frames");
    if (session == QLatin1String("opengl"))
        QVERIFY2(!s.convertedFrames, "the embedded player converted its frames");
    const int hue = m_hues.value(file).first();
    const QStringList corners = s.corners.value(hue);
    QVERIFY2(!corners.isEmpty(), "never shown");
    QVERIFY2(corners.count(QStringLiteral("TL")) == corners.size(),
             qPrintable(QStringLiteral("marker seen at %1").arg(corners.join(QLatin1Char(' ')))));
}

// What the page draws itself: translucency drawn once (the level over the
// black screen is the picture's opacity, with a fade or without, and stays
// so when the next slide starts), animations playing.
void TestUploadedMedia::pageDrawing_data()
{
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("level"); // expected at the middle (0 for an animation)
    QTest::addColumn<QString>("fault"); // drawn wrong on the page today: why
    const int full = MediaCorpus::hue(0).value();
    // Drawn once, at the picture's own opacity, with a fade or without, and
    // it stays so when the next slide starts.
    QTest::newRow("page: PNG at 60 % alpha") << "page" << "IMAGE/glass.png" << full * 60 / 100 << QString();
    QTest::newRow("page: SLIDEOPACITY 50") << "page" << "IMAGE/half.png" << full / 2 << QString();
    QTest::newRow("page, cut: PNG at 60 % alpha") << "page, cut" << "IMAGE/glass.png" << full * 60 / 100 << QString();
    QTest::newRow("page, cut: SLIDEOPACITY 50") << "page, cut" << "IMAGE/half.png" << full / 2 << QString();
    // Every frame of an animation shows, in its place: it plays.
    QTest::newRow("page: animated GIF") << "page" << "IMAGE/moving.gif" << 0 << QString();
    QTest::newRow("page: animated WebP") << "page" << "IMAGE/moving.webp" << 0 << QString();
    QTest::newRow("page, cut: animated GIF") << "page, cut" << "IMAGE/moving.gif" << 0 << QString();
    // The player's own OpenGL under the page.
    QTest::newRow("opengl: animated GIF") << "opengl" << "IMAGE/moving.gif" << 0 << QString();
    QTest::newRow("4K: animated GIF") << "4K" << "IMAGE/huge.gif" << 0 << QString();
    QTest::newRow("tarpaulin: animated GIF") << "tarpaulin" << "IMAGE/moving.gif" << 0 << QString();
}

void TestUploadedMedia::pageDrawing()
{
    QFETCH(QString, session);
    QFETCH(QString, file);
    QFETCH(int, level);
    QFETCH(QString, fault);
    const Session &s = this->session(session);
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    const auto report = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qWarning().noquote() << session << "saw:" << describe(s) << "\nprogram (tail):\n" << s.log.right(3000);
    });
    QVERIFY2(!s.ended, "the program ended by itself");
    if (session == QLatin1String("opengl"))
        QVERIFY2(!s.convertedFrames, "the embedded player converted its frames");
    const QList<int> hues = m_hues.value(file);
    // A translucent picture has no marker: judged by its level alone.
    QVERIFY2(s.corners.contains(hues.first()) || (level > 0 && s.highest.contains(hues.first())), "never shown");
    if (level > 0) {
        const int highest = s.highest.value(hues.first());
        qInfo("level up to %d, expected %d", highest, level);
        if (!fault.isEmpty())
            QEXPECT_FAIL("", qPrintable(fault), Abort);
        QVERIFY2(qAbs(highest - level) <= 20,
                 qPrintable(QStringLiteral("level up to %1, expected %2").arg(highest).arg(level)));
    } else {
        QStringList missing;
        for (int h : hues)
            if (!s.corners.contains(h))
                missing << QString::number(h);
        if (!fault.isEmpty())
            QEXPECT_FAIL("", qPrintable(fault), Abort);
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("frames of hue %1 never shown").arg(missing.join(", "))));
    }
}

// The card shows in its own colour on every way of drawing video, as SDR,
// HLG and PQ (phones' HDR): its middle near the card's colour and its white
// block white; each HDR clip shown is logged as converted, the SDR one
// never. A subtitle track flagged default is drawn by neither player, in
// any steady sighting.
void TestUploadedMedia::videoColour_data()
{
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("file");
    for (const char *name : {"software", "opengl", "external"})
        for (const Slide &clip : kCards)
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(name), clip.file)))
                << QString::fromLatin1(name) << clip.file;
}

void TestUploadedMedia::videoColour()
{
    QFETCH(QString, session);
    QFETCH(QString, file);
    const Session &s = this->session(session);
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    const QList<MediaCorpus::CardSighting> seen = s.cards.value(kCardCorners.value(file));
    // Judged by the sighting in the middle of them all, as the slide stood:
    // the end of a fade may still look steady in two grabs.
    QList<std::pair<int, MediaCorpus::CardSighting>> byDistance;
    QStringList middles;
    int subtitled = 0;
    for (const MediaCorpus::CardSighting &card : seen) {
        byDistance.append({MediaCorpus::colourDistance(card.middle, MediaCorpus::cardColour()), card});
        subtitled += card.lowerWhite >= 0.001;
        if (!middles.contains(card.middle.name()))
            middles << card.middle.name();
    }
    std::sort(byDistance.begin(), byDistance.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    const auto median = byDistance.value(byDistance.size() / 2);
    const QColor white = median.second.white;
    const int whiteLevel = qMin(white.red(), qMin(white.green(), white.blue()));
    const QString figures = QStringLiteral("%1 sightings, middle %2 (median distance %3, farthest %4 from %5), "
                                           "white block %6, %7 with a subtitle, %8 log lines")
                                .arg(seen.size())
                                .arg(middles.join(QLatin1Char(' ')))
                                .arg(median.first)
                                .arg(byDistance.isEmpty() ? -1 : byDistance.last().first)
                                .arg(MediaCorpus::cardColour().name(), white.name())
                                .arg(subtitled)
                                .arg(s.colourLines.value(file));
    qInfo().noquote() << figures;
    const auto report = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qWarning().noquote() << "program (tail):\n" << s.log.right(3000);
    });
    QVERIFY2(!s.ended, "the program ended by itself");
    QVERIFY2(!seen.isEmpty(), qPrintable(QStringLiteral("never shown with a white block; ") + figures));
    QVERIFY2(median.first <= kCardDistance, qPrintable(figures));
    QVERIFY2(whiteLevel >= 240, qPrintable(figures));
    QVERIFY2(subtitled == 0, qPrintable(figures));
    const bool hdr = file.contains(QLatin1String("hlg")) || file.contains(QLatin1String("pq"));
    QVERIFY2(hdr ? s.colourLines.value(file) > 0 : s.colourLines.value(file) == 0, qPrintable(figures));
}

// A 4K animation holds the GUI thread no longer than the same animation
// small: its frames are decoded on another thread, at the size drawn. Judged
// on the thread's CPU time per frame shown, which the machine's load does
// not stretch.
void TestUploadedMedia::bigAnimationLeavesGuiFree()
{
    const Session &s = this->session(QStringLiteral("4K"));
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    QVERIFY2(!s.ended, "the program ended by itself");
    const AnimationSpan small = s.animations.value(QStringLiteral("IMAGE/moving.gif"));
    const AnimationSpan big = s.animations.value(QStringLiteral("IMAGE/huge.gif"));
    const auto perFrame = [](const AnimationSpan &span) { return span.cpuMs() / (span.changes + 1); };
    const QString figures = QStringLiteral("GUI thread: small %1 ms over %2 frame changes, 4K %3 ms over %4")
                                .arg(small.cpuMs())
                                .arg(small.changes)
                                .arg(big.cpuMs())
                                .arg(big.changes);
    qInfo().noquote() << figures;
    QVERIFY2(small.cpuMs() >= 0 && big.cpuMs() >= 0, qPrintable(figures));
    // Both play (a frame held for good would cost nothing).
    QVERIFY2(small.changes >= 3 && big.changes >= 3, qPrintable(figures));
    QVERIFY2(perFrame(big) <= 2 * perFrame(small) + 40, qPrintable(figures));
}

// A photo carrying a colour profile shows the colour it was made from, on
// slides and in the tarpaulin: the colour its steady sightings stand at
// lies within kColourDistance of it.
void TestUploadedMedia::profiledPhotosInSrgb_data()
{
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QColor>("colour");
    for (const char *session : {"opengl", "tarpaulin"}) {
        const QString where = QLatin1String(session) == QLatin1String("opengl") ? QStringLiteral("slide")
                                                                                : QStringLiteral("tarpaulin");
        QTest::newRow(qPrintable(where + QStringLiteral(": Adobe RGB")))
            << QString::fromLatin1(session) << QStringLiteral("IMAGE/adobe rgb.jpg") << kAdobeCard;
        QTest::newRow(qPrintable(where + QStringLiteral(": Display P3")))
            << QString::fromLatin1(session) << QStringLiteral("IMAGE/display p3.jpg") << MediaCorpus::hue(340);
    }
}

void TestUploadedMedia::profiledPhotosInSrgb()
{
    QFETCH(QString, session);
    QFETCH(QString, file);
    QFETCH(QColor, colour);
    const Session &s = this->session(session);
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    QVERIFY2(!s.ended, qPrintable(QStringLiteral("the program ended by itself:\n") + s.log.right(3000)));
    const QList<QRgb> seen = s.pictureColours.value(m_hues.value(file).first());
    QVERIFY2(!seen.isEmpty(), qPrintable(QStringLiteral("never shown in its colours; seen: ") + describe(s)));
    // The colour the picture stands at: the one most sightings agree with.
    // A sighting caught in a fade (dimmed, or mixed with the picture
    // before) is a brief minority; a wrong conversion is what stays.
    const auto distance = [](const QColor &a, const QColor &b) {
        return qMax(qMax(qAbs(a.red() - b.red()), qAbs(a.green() - b.green())), qAbs(a.blue() - b.blue()));
    };
    QColor standing;
    int agreeing = -1;
    for (QRgb c : seen) {
        int n = 0;
        for (QRgb o : seen)
            n += distance(QColor(c), QColor(o)) <= 4;
        if (n > agreeing) {
            agreeing = n;
            standing = QColor(c);
        }
    }
    const int worst = distance(standing, colour);
    const QString far = standing.name();
    qInfo("%s: %lld sightings, %d of them at %s, %d from %s", qPrintable(file), qint64(seen.size()), agreeing,
          qPrintable(far), worst, qPrintable(colour.name()));
    QVERIFY2(worst <= kColourDistance, qPrintable(QStringLiteral("%1 shown, %2 expected").arg(far, colour.name())));
}

// Beside a portrait photo the tarpaulin shows black, not the slides
// running beneath it.
void TestUploadedMedia::tarpaulinGroundBlack()
{
    const Session &s = this->session(QStringLiteral("tarpaulin"));
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    QVERIFY2(!s.ended, "the program ended by itself");
    const int portrait = m_hues.value(QStringLiteral("IMAGE/portrait.jpg")).first();
    QVERIFY2(s.bandLevels.contains(portrait), qPrintable(QStringLiteral("the portrait photo never shown: ") + describe(s)));
    QVERIFY2(s.bandLevels.value(portrait) <= 16,
             qPrintable(QStringLiteral("the bands beside it up to level %1").arg(s.bandLevels.value(portrait))));
}

// Content with odd names through the management server: the set installs
// and plays; a name made to leave the player folder or holding a
// backslash is refused alone, on both sides, its slide keeps the last
// picture and black never shows.
void TestUploadedMedia::oddNamesFromServer()
{
    const QString program = qEnvironmentVariable("KELVO_DUMARO");
    QVERIFY2(QFileInfo(program).isExecutable(), "KELVO_DUMARO names no program");
    TestSupport::DataRoot root(QStringLiteral("debian"));
    QTemporaryDir sysroot;
    TestSupport::EnvScope env{{"KELVO_SYSROOT", sysroot.path()}};
    StandIns standIns;
    QVERIFY(standIns.provide({QStringLiteral("xrandr"), QStringLiteral("iwlist"), QStringLiteral("cec-client")}));

    QTemporaryDir served;
    const QString account = served.filePath(QStringLiteral("kelvo/vx_ACC/"));
    // A name with a CR is refused alone too: fetched under the name the
    // store reader makes of it ("IMAGE/cr.jpg"), it was asked for in vain,
    // three times. ".." inside a name is an ordinary name. A CR name that
    // reads as another name of the set takes only itself with it.
    const QStringList names{"IMAGE/Carte d'été #2 50%.jpg", "IMAGE/../../escape.jpg", "VIDEO/Vidéo d'été #1 100%.mp4",
                            "IMAGE/say \"cheese\".webp", "IMAGE/\rcr.jpg", "IMAGE/a..b.jpg", "IMAGE/a..b\r.jpg",
                            "IMAGE/back\\slash.jpg"};
    const auto refused = [](const QString &name) {
        return name.contains(QLatin1String("../")) || name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\\'));
    };
    QList<PlaylistContent::Slide> slides;
    for (const QString &name : names) {
        const bool video = name.startsWith(QLatin1String("VIDEO/"));
        const QString corpusFile = name.contains(QLatin1String("cheese")) ? QStringLiteral("IMAGE/still.webp")
                                   : refused(name)                         ? QStringLiteral("IMAGE/scan.tiff")
                                   : name.contains(QLatin1String("a..b"))  ? QStringLiteral("IMAGE/exif 3.jpg")
                                                                           : name;
        const QByteArray bytes = TestSupport::readFile(m_corpus.filePath(corpusFile));
        QVERIFY(!bytes.isEmpty());
        // The escaping name's file lies where it points, for a box that would
        // follow it; the CR name's file is nowhere (a fetch of it is a 404).
        const QString at = QDir::cleanPath(account + name);
        if (!name.contains(QLatin1Char('\r')))
            QVERIFY(QDir().mkpath(QFileInfo(at).absolutePath()) && TestSupport::writeFile(at, bytes));
        PlaylistContent::Slide tags = VideoBox::slide(video ? QString() : name, video ? name : QString(), 3,
                                                      QStringLiteral("s%1").arg(slides.size()));
        tags.insert(video ? QStringLiteral("SLIDENAMEVIDEOCHK") : QStringLiteral("SLIDENAMEIMAGECHK"),
                    QString::fromLatin1(md5Of(bytes)));
        tags.insert(video ? QStringLiteral("SLIDENAMEIMAGECHK") : QStringLiteral("SLIDENAMEVIDEOCHK"), QString());
        tags.insert(QStringLiteral("SLIDENAMETXT"), QString());
        slides << tags;
    }
    QVERIFY(VideoBox::playlist(slides).write(account + QStringLiteral("123456/PLAYER.tarvo")));
    PythonServer server(QStringLiteral("management_server.py"), {QStringLiteral("0"), served.path()});
    QVERIFY(server.port());
    QVERIFY(PlaylistTree(root.path()).writePairedBox(server.port(), sysroot.path()));

    XvfbServer xserver({kScreen, 24, true});
    QString failure;
    QVERIFY2(xserver.start(&failure), qPrintable(failure));
    QProcess dumaro;
    QVERIFY2(xserver.startProgram(dumaro, program, root.path(), root.file(QStringLiteral("program-output.txt")),
                                  &failure),
             qPrintable(failure));
    const auto report = qScopeGuard([&] {
        TestSupport::stopProcess(dumaro);
        if (QTest::currentTestFailed())
            qWarning().noquote() << "debug log (tail):\n"
                                 << QString::fromUtf8(TestSupport::readDailyLogs(root.path()).right(6000));
    });
    PixelPoller poller(xserver.display(), QRect(QPoint(kScreen.width() / 2, kScreen.height() / 2), QSize(1, 1)));
    QVERIFY2(poller.start(&failure), qPrintable(failure));

    // The four good pictures show upright, each twice: the list has gone
    // round once whole, the refused slides included.
    const QList<int> hues{280, 310, 160, 30};
    // A picture comes back anew once another one was seen without it: a grab
    // loop held up on a loaded machine sees one showing twice, not two, and
    // a grab that misses a picture for a moment, or sees two in a cross-fade,
    // counts nothing.
    QMap<int, int> appearances;
    QSet<int> replaced;
    qint64 firstAt = -1;
    QElapsedTimer clock;
    clock.start();
    const auto done = [&] {
        return std::all_of(hues.cbegin(), hues.cend(), [&](int h) { return appearances.value(h) >= 2; });
    };
    while (!done() && dumaro.state() == QProcess::Running && clock.elapsed() < 300000) {
        const QImage grab = PixelPoller::grab(xserver.display(), QRect(QPoint(0, 0), kScreen));
        QSet<int> upright;
        const QMap<int, MediaCorpus::Sighting> found = MediaCorpus::find(grab, hues);
        for (auto it = found.cbegin(); it != found.cend(); ++it)
            if (it.value().corner == QLatin1String("TL"))
                upright.insert(it.key());
        for (const int hue : std::as_const(upright)) {
            if (!appearances.contains(hue) || replaced.remove(hue))
                ++appearances[hue];
            if (firstAt < 0)
                firstAt = PixelPoller::now();
        }
        if (!upright.isEmpty())
            for (auto it = appearances.cbegin(); it != appearances.cend(); ++it)
                if (!upright.contains(it.key()))
                    replaced.insert(it.key());
        QTest::qWait(100);
    }
    poller.stop();
    QVERIFY2(dumaro.state() == QProcess::Running, "the program ended by itself");
    QVERIFY2(done(), qPrintable(QStringLiteral("shown: hue 280 x%1, hue 310 x%2, hue 160 x%3, hue 30 x%4")
                                   .arg(appearances.value(280))
                                   .arg(appearances.value(310))
                                   .arg(appearances.value(160))
                                   .arg(appearances.value(30))));
    for (const PixelPoller::Change &change : poller.changes())
        QVERIFY2(change.atNs < firstAt || QColor(change.colour).value() >= 30,
                 qPrintable(QStringLiteral("black at +%1 ms").arg((change.atNs - firstAt) / 1000000)));

    // The set is installed, the escaping and the CR names alone refused and
    // named as sent (the CR shown, never written raw into the log).
    for (const QString &name : names)
        QVERIFY2(QFileInfo::exists(root.file(QStringLiteral("ZELMAR/") + name)) == !refused(name), qPrintable(name));
    QVERIFY(!QFileInfo::exists(root.file(QStringLiteral("escape.jpg"))));
    QVERIFY(!QFileInfo::exists(root.file(QStringLiteral("ZELMAR/IMAGE/cr.jpg"))));
    const QByteArray log = TestSupport::readDailyLogs(root.path());
    QVERIFY2(log.contains("Media name refused: IMAGE/../../escape.jpg"), "the refused name is not named");
    QVERIFY2(log.contains("Media name refused: IMAGE/\\rcr.jpg"), "the CR name is not named as sent");
    QVERIFY2(log.contains("Media name refused: IMAGE/a..b\\r.jpg"), "the CR twin is not named as sent");
    // The backslash name: refused by the download and by the player, each
    // with its line as sent. The download's check names it as often as the
    // CR name, which the player never sees (its store reader makes another
    // name of it): the lines beyond those are the player's.
    const qsizetype backslash = log.count("Media name refused: IMAGE/back\\slash.jpg");
    const qsizetype byDownload = log.count("Media name refused: IMAGE/\\rcr.jpg");
    QVERIFY2(byDownload >= 1 && backslash > byDownload,
             qPrintable(QStringLiteral("%1 lines for the backslash name, %2 for the CR name").arg(backslash).arg(byDownload)));
    for (const QJsonObject &record : server.records()) {
        const QString path = record.value(QStringLiteral("path")).toString();
        QVERIFY2(!path.contains(QLatin1String("escape")), "the escaping name was asked for");
        QVERIFY2(!path.contains(QLatin1String("cr.jpg")), "the CR name was asked for");
        QVERIFY2(!path.contains(QLatin1String("slash")), "the backslash name was asked for");
    }
}

QTEST_GUILESS_MAIN(TestUploadedMedia)
#include "tst_uploadedmedia.moc"
