// The embedded player with real libmpv, drawn by OpenGL on an X server of
// the test's own.
#include "mediacorpus.h"
#include "mediatypes.h"
#include "messagelog.h"
#include "mpvobject.h"
#include "testsupport.h"
#include "xvfbserver.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <mpv/client.h>

namespace {

// A clip of `seconds`, 160x120 in four quarters: blue and green above, red
// and yellow below.
bool makeClip(const QString &path, double seconds)
{
    const QString d = QString::number(seconds);
    const int rc = QProcess::execute(
        QStringLiteral("ffmpeg"),
        {"-v", "error", "-y", "-filter_complex",
         QStringLiteral("color=c=blue:s=80x60:r=25:d=%1[a];color=c=lime:s=80x60:r=25:d=%1[b];"
                        "color=c=red:s=80x60:r=25:d=%1[c];color=c=yellow:s=80x60:r=25:d=%1[e];"
                        "[a][b]hstack[top];[c][e]hstack[bottom];[top][bottom]vstack")
             .arg(d),
         "-c:v", "mpeg4", "-q:v", "2", path});
    return rc == 0;
}

// How far the middle of a colour card may show from the card's own colour,
// on either way of drawing, HDR clips included (RGB distance).
constexpr int kCardDistance = 8;

bool near(QRgb c, int r, int g, int b)
{
    return qAbs(qRed(c) - r) < 60 && qAbs(qGreen(c) - g) < 60 && qAbs(qBlue(c) - b) < 60;
}

} // namespace

class TestMpvObject : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_clip;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickView> m_view;

    // An item shown in the view (renderer created), or kept out of any
    // window when `shown` is false.
    MpvObject *newItem(bool shown = true, const QString &name = QStringLiteral("1"))
    {
        QQmlComponent component(m_engine.get());
        component.setData("import MpvQmlPlayer 1.0\nMpvObject { width: 160; height: 120 }\n", QUrl());
        auto *item = qobject_cast<MpvObject *>(component.create());
        if (!item)
            return nullptr;
        item->setInstanceName(name);
        if (shown)
            item->setParentItem(m_view->contentItem());
        else
            item->setParent(m_view.get()); // goes with the view
        return item;
    }

    static bool waitRenderer(MpvObject *item)
    {
        // The renderer exists once the scene graph has synchronised the item.
        return TestSupport::waitFor([item] { return item->window() && item->window()->isExposed(); }, 10000);
    }

private slots:
    void initTestCase()
    {
        registerMediaTypes();
        m_clip = m_dir.filePath("clip 50% #1.mp4");
        QVERIFY(makeClip(m_clip, 1.5));
    }

    void init()
    {
        m_engine = std::make_unique<QQmlEngine>();
        m_view = std::make_unique<QQuickView>(m_engine.get(), nullptr);
        m_view->resize(160, 120);
        m_view->setColor(Qt::black);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    void cleanup()
    {
        m_view.reset();
        m_engine.reset();
    }

    // Both ways a frame reaches the scene: converted by the player and
    // uploaded (chosen on a software rasterizer such as this X server's), and
    // drawn by the player's OpenGL renderer. The odd width leaves the rows of
    // the converted frame padded.
    void loadsPausedThenPlaysUprightToTheEnd_data()
    {
        QTest::addColumn<QByteArray>("render");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("logged");
        QTest::newRow("chosen here: converted") << QByteArray() << QSize(160, 120) << "images converties";
        QTest::newRow("converted, odd width") << QByteArray("software") << QSize(157, 119) << "images converties";
        QTest::newRow("player's OpenGL") << QByteArray("opengl") << QSize(160, 120) << QString();
    }

    void loadsPausedThenPlaysUprightToTheEnd()
    {
        QFETCH(QByteArray, render);
        QFETCH(QSize, size);
        QFETCH(QString, logged);
        if (render.isEmpty())
            qunsetenv("KELVO_MPV_RENDER");
        else
            qputenv("KELVO_MPV_RENDER", render);
        auto restore = qScopeGuard([] { qunsetenv("KELVO_MPV_RENDER"); });
        TestSupport::MessageLog log;
        m_view->resize(size);
        MpvObject *item = newItem();
        QVERIFY(item);
        item->setSize(size);
        QVERIFY(waitRenderer(item));
        QSignalSpy finished(item, &MpvObject::finished);
        QSignalSpy errors(item, &MpvObject::error);
        // The renderer says how frames reach the scene before it says it is made.
        QTRY_VERIFY_WITH_TIMEOUT(log.count("renderCtx créé") > 0, 10000);
        QCOMPARE(log.count("images converties") > 0, !logged.isEmpty());
        // A file URL written without encoding, as the page builds it.
        item->setSource("file://" + m_clip);
        QCOMPARE(item->source(), "file://" + m_clip);
        QTRY_VERIFY_WITH_TIMEOUT(item->videoReady() && item->playing(), 10000);
        // The length is published for slides without their own delay.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(item->duration() - 1.5) < 0.1, 5000);
        // Loaded, and waiting for play(): a hidden item stays silent.
        QTRY_VERIFY_WITH_TIMEOUT(item->paused(), 3000);
        QTest::qWait(2000); // quiet window, longer than the clip
        QCOMPARE(finished.count(), 0);

        item->play();
        QTRY_VERIFY_WITH_TIMEOUT(!item->paused(), 3000);
        const int left = size.width() / 4, right = size.width() * 3 / 4;
        const int top = size.height() / 4, bottom = size.height() * 3 / 4;
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT((shot = m_view->grabWindow(), near(shot.pixel(left, top), 0, 0, 255)), 5000);
        QVERIFY2(near(shot.pixel(left, bottom), 255, 0, 0), "the picture is upside down");
        // The other quarters: a mirrored picture, or padded rows read at the
        // wrong length (each row shifted along), shows other colours there.
        QVERIFY(near(shot.pixel(right, top), 0, 255, 0));
        QVERIFY(near(shot.pixel(right, bottom), 255, 255, 0));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(errors.count(), 0);
        QVERIFY(!item->playing());
    }

    // Phones record HDR by default (HEVC 10 bit, BT.2020, HLG or PQ): both
    // ways of drawing show such a clip as the SDR card it was made from,
    // its white block white, and log one line naming it; an SDR clip is
    // shown as it is, without the line. A subtitle track flagged default is
    // not drawn, as on the external players. Also a portrait clip turned
    // upright keeps its colours.
    void colourAndSubtitles_data()
    {
        QTest::addColumn<QByteArray>("render");
        QTest::addColumn<QString>("kind");
        for (const char *render : {"software", "opengl"})
            for (const char *kind : {"sdr", "hlg", "pq", "hlg, rotated", "subtitled"})
                QTest::addRow("%s, %s", render, kind) << QByteArray(render) << QString::fromLatin1(kind);
    }

    void colourAndSubtitles()
    {
        QFETCH(QByteArray, render);
        QFETCH(QString, kind);
        const bool rotated = kind.endsWith(QLatin1String("rotated"));
        const QString base = kind.section(QLatin1Char(','), 0, 0);
        const QString clip = m_dir.filePath(kind + (base == QLatin1String("subtitled") ? ".mkv" : ".mp4"));
        QString failure;
        if (!QFileInfo::exists(clip)) {
            const QColor colour = MediaCorpus::cardColour();
            if (base == QLatin1String("subtitled")) {
                QVERIFY2(MediaCorpus::subtitledClip(clip, colour, "TL", 2, QSize(320, 180), &failure), qPrintable(failure));
            } else if (rotated) {
                // Stored as a portrait frame whose block, turned a quarter
                // clockwise by the display rotation, comes to the top left.
                const QString plain = m_dir.filePath(QStringLiteral("plain-") + base + ".mp4");
                QVERIFY2(MediaCorpus::colourClip(plain, colour, "BL", base, 2, QSize(180, 320), &failure),
                         qPrintable(failure));
                // ffmpeg versions differ on the sense of the tag.
                for (const char *tag : {"rotate=270", "rotate=90"})
                    if (MediaCorpus::displayRotation(clip) != 90)
                        QVERIFY(MediaCorpus::run("ffmpeg", {"-v", "error", "-y", "-i", plain, "-c", "copy",
                                                            "-metadata:s:v:0", tag, clip}, &failure));
                QCOMPARE(MediaCorpus::displayRotation(clip), 90);
            } else {
                QVERIFY2(MediaCorpus::colourClip(clip, colour, "TR", base, 2, QSize(320, 180), &failure),
                         qPrintable(failure));
            }
        }
        qputenv("KELVO_MPV_RENDER", render);
        auto restore = qScopeGuard([] { qunsetenv("KELVO_MPV_RENDER"); });
        TestSupport::MessageLog log;
        const auto report = qScopeGuard([&] {
            if (QTest::currentTestFailed())
                fprintf(stderr, "player log (tail):\n%s\n",
                        qPrintable(log.all().filter(QStringLiteral("[MPV")).join(QLatin1Char('\n')).right(5000)));
        });
        m_view->resize(320, 180);
        MpvObject *item = newItem();
        QVERIFY(item);
        item->setSize(QSizeF(320, 180));
        QVERIFY(waitRenderer(item));
        item->setSource(clip);
        QTRY_VERIFY_WITH_TIMEOUT(item->pictureShown(), 10000);
        // The first frame shown is already the converted one.
        MediaCorpus::CardSighting seen = MediaCorpus::findCard(m_view->grabWindow(), QRect(0, 0, 320, 180));
        const QString box = rotated ? QStringLiteral("TL") : base == QLatin1String("subtitled") ? "TL" : "TR";
        const int distance = MediaCorpus::colourDistance(seen.middle, MediaCorpus::cardColour());
        qInfo("%s: middle %s (distance %d to the card), white block %s", qPrintable(kind),
              qPrintable(seen.middle.name()), distance, qPrintable(seen.white.name()));
        QCOMPARE(seen.corner, box);
        QVERIFY2(seen.white.red() >= 240 && seen.white.green() >= 240 && seen.white.blue() >= 240,
                 qPrintable(seen.white.name()));
        QVERIFY2(distance <= kCardDistance, qPrintable(QStringLiteral("middle %1, card %2, distance %3")
                                                           .arg(seen.middle.name(), MediaCorpus::cardColour().name())
                                                           .arg(distance)));
        QCOMPARE(log.count("Video colour:"), base == QLatin1String("hlg") || base == QLatin1String("pq") ? 1 : 0);
        // Playing, its subtitle (from the clip's start) would be drawn on
        // every frame.
        item->play();
        QTRY_VERIFY_WITH_TIMEOUT(item->position() > 0.2, 5000);
        seen = MediaCorpus::findCard(m_view->grabWindow(), QRect(0, 0, 320, 180));
        QVERIFY2(seen.lowerWhite < 0.001, qPrintable(QStringLiteral("%1 of the lower middle white").arg(seen.lowerWhite)));
        QCOMPARE(log.count("Video colour:"), base == QLatin1String("hlg") || base == QLatin1String("pq") ? 1 : 0);
    }

    // A clip whose frames turn HDR part-way is converted from then on, on
    // both ways of drawing, with its one colour line.
    void clipTurningHdrIsConverted_data()
    {
        QTest::addColumn<QByteArray>("render");
        QTest::newRow("software") << QByteArray("software");
        QTest::newRow("opengl") << QByteArray("opengl");
    }

    void clipTurningHdrIsConverted()
    {
        QFETCH(QByteArray, render);
        const QString clip = m_dir.filePath(QStringLiteral("sdr then pq.mp4"));
        QString failure;
        if (!QFileInfo::exists(clip))
            QVERIFY2(MediaCorpus::colourSwitchClip(clip, MediaCorpus::cardColour(), "TR", "BL", 2, &failure),
                     qPrintable(failure));
        qputenv("KELVO_MPV_RENDER", render);
        auto restore = qScopeGuard([] { qunsetenv("KELVO_MPV_RENDER"); });
        TestSupport::MessageLog log;
        m_view->resize(320, 180);
        MpvObject *item = newItem();
        QVERIFY(item);
        item->setSize(QSizeF(320, 180));
        QVERIFY(waitRenderer(item));
        item->setSource(clip);
        QTRY_VERIFY_WITH_TIMEOUT(item->pictureShown(), 10000);
        QCOMPARE(log.count("Video colour:"), 0);
        item->play();
        // The HDR part stands on screen (its block at the bottom left).
        MediaCorpus::CardSighting seen;
        QTRY_VERIFY_WITH_TIMEOUT(
            (seen = MediaCorpus::findCard(m_view->grabWindow(), QRect(0, 0, 320, 180))).corner == QLatin1String("BL"),
            10000);
        // Frames shown before the conversion took hold are not judged: the
        // picture a moment later is.
        QTRY_VERIFY_WITH_TIMEOUT(
            MediaCorpus::colourDistance(
                (seen = MediaCorpus::findCard(m_view->grabWindow(), QRect(0, 0, 320, 180))).middle,
                MediaCorpus::cardColour())
                <= kCardDistance,
            3000);
        QCOMPARE(seen.corner, QStringLiteral("BL"));
        QCOMPARE(log.count("Video colour:"), 1);
    }

    // Phones store portrait clips as landscape frames with a display
    // rotation: both ways of drawing show them upright, the marker in the
    // picture's top-left corner, and the converted frames never make the
    // player crop outside its picture.
    void rotatedClipsStandUpright_data()
    {
        QTest::addColumn<QByteArray>("render");
        QTest::addColumn<int>("rotation");
        for (const char *render : {"software", "opengl"})
            for (int rotation : {90, 180, 270})
                QTest::addRow("%s, %d", render, rotation) << QByteArray(render) << rotation;
    }

    void rotatedClipsStandUpright()
    {
        QFETCH(QByteArray, render);
        QFETCH(int, rotation);
        const int hue = 200;
        const QString clip = m_dir.filePath(QStringLiteral("phone %1.mp4").arg(rotation));
        QString failure;
        if (!QFileInfo::exists(clip))
            QVERIFY2(MediaCorpus::phoneClip(clip, MediaCorpus::hue(hue), rotation, 2, QSize(90, 160), &failure),
                     qPrintable(failure));
        qputenv("KELVO_MPV_RENDER", render);
        auto restore = qScopeGuard([] { qunsetenv("KELVO_MPV_RENDER"); });
        m_view->resize(320, 180);
        MpvObject *item = newItem();
        QVERIFY(item);
        item->setSize(QSizeF(320, 180));
        QVERIFY(waitRenderer(item));
        item->setSource(clip);
        QTRY_VERIFY_WITH_TIMEOUT(item->videoReady() && item->playing(), 10000);
        item->play();
        // A portrait picture in the middle of the landscape item.
        MediaCorpus::Sighting seen;
        QTRY_VERIFY_WITH_TIMEOUT(
            (seen = MediaCorpus::find(m_view->grabWindow(), {hue}).value(hue), !seen.corner.isEmpty()), 5000);
        QCOMPARE(seen.corner, QStringLiteral("TL"));
        QVERIFY2(seen.box.height() > seen.box.width(), "the picture is not portrait");
    }

    void badSources_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("missing") << "missing.mp4" << QByteArray();
        QTest::newRow("zero length") << "empty.mp4" << QByteArray("");
        QTest::newRow("corrupt") << "corrupt.mp4" << QByteArray(64 * 1024, '\x5a');
        QTest::newRow("leading dash") << "-vo=null" << QByteArray();
    }

    void badSources()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QString path = name.startsWith('-') ? name : m_dir.filePath(name);
        if (!bytes.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        MpvObject *item = newItem();
        QVERIFY(waitRenderer(item));
        QSignalSpy finished(item, &MpvObject::finished);
        QSignalSpy errors(item, &MpvObject::error);
        TestSupport::MessageLog log;
        item->setSource(path);
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 3000 + MpvObject::StallTimeoutMs * 2);
        QCOMPARE(finished.count(), 0);
        QVERIFY(!item->videoReady());
        // The log names the file that failed.
        QVERIFY(log.count(path) > 0);
        // The next good source plays.
        item->setSource(m_clip);
        QTRY_VERIFY_WITH_TIMEOUT(item->videoReady(), 10000);
        QCOMPARE(errors.count(), 1);
    }

    // A file whose first frame comes late is judged by the player's
    // progress, not by the time since its load: read from a pipe at a slow
    // pace (a busy box decodes as slowly), it shows its first frame after
    // longer than a fixed limit would have given it. A source that stops
    // coming, or never comes, is given up well before the overall limit.
    // The file's pictures start 6 s in, after 1.1 MB of sound.
    void firstFrameJudgedByProgress_data()
    {
        QTest::addColumn<int>("paceBytes");  // per second, after the head
        QTest::addColumn<int>("sentBytes");  // then the pipe stays open, silent
        QTest::addColumn<bool>("shows");
        QTest::newRow("slow and steady") << 100000 << INT_MAX << true;
        QTest::newRow("stops coming") << 100000 << 500000 << false;
        QTest::newRow("nothing comes") << 0 << 0 << false;
    }

    void firstFrameJudgedByProgress()
    {
        QFETCH(int, paceBytes);
        QFETCH(int, sentBytes);
        QFETCH(bool, shows);
        const QString clip = m_dir.filePath("late-pictures.mkv");
        if (!QFileInfo::exists(clip))
            QCOMPARE(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=r=48000:d=14",
                                                  "-itsoffset", "6", "-f", "lavfi", "-i",
                                                  "testsrc=s=160x120:r=25:d=8", "-map", "0:a", "-map", "1:v",
                                                  "-c:a", "pcm_s16le", "-ac", "2", "-c:v", "mpeg4", "-q:v", "2",
                                                  clip}),
                     0);
        const QString pipe = m_dir.filePath(QStringLiteral("pipe-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
        QFile::remove(pipe);
        QCOMPARE(QProcess::execute("mkfifo", {pipe}), 0);
        // The writer: 400 kB at once (the file opens), then the pace in tenths
        // of a second up to `sentBytes`, then silence with the pipe open.
        QProcess writer;
        writer.start("python3", {"-c", R"(import sys, time
pipe, clip, pace, limit = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
data = open(clip, 'rb').read()
print("ready", flush=True)
out = open(pipe, 'wb', buffering=0)
pos = min(400000, limit)
out.write(data[:pos])
while pace and pos < min(limit, len(data)):
    time.sleep(0.1)
    end = min(pos + pace // 10, limit, len(data))
    out.write(data[pos:end])
    pos = end
time.sleep(120)
)", pipe, clip, QString::number(paceBytes), QString::number(sentBytes)});
        // Started on a busy machine, the writer may take seconds to come.
        QVERIFY(TestSupport::waitFor([&writer] { return writer.canReadLine(); }, 30000));
        const auto stopWriter = qScopeGuard([&writer] { TestSupport::stopProcess(writer); });

        MpvObject *item = newItem();
        QVERIFY(waitRenderer(item));
        QSignalSpy errors(item, &MpvObject::error);
        QElapsedTimer clock;
        clock.start();
        item->setSource(pipe);
        QVERIFY(TestSupport::waitFor([&] { return item->videoReady() || !errors.isEmpty(); },
                                     MpvObject::FirstFrameLimitMs + 10000));
        const qint64 took = clock.elapsed();
        qInfo().noquote() << QTest::currentDataTag() << (shows ? "first frame after" : "given up after") << took
                          << "ms";
        if (shows) {
            QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).value(0).toString()));
            // Longer than the fixed limit of old: the case is a real one.
            QVERIFY2(took > MpvObject::StallTimeoutMs + 1000, qPrintable(QString::number(took)));
        } else {
            QVERIFY(!item->videoReady());
            QVERIFY2(errors.first().first().toString().contains("no progress"),
                     qPrintable(errors.first().first().toString()));
            // Given up for want of progress, not at the overall limit.
            QVERIFY2(took < MpvObject::FirstFrameLimitMs / 2, qPrintable(QString::number(took)));
        }
    }

    // A second source in the same item: until its first frame is drawn the
    // item shows nothing (never the first source's last picture), and the
    // moment it says it is ready its own picture is up. The second clip is
    // large, so that it takes a while to come.
    void newSourceShowsOnlyItsOwnFrames_data()
    {
        QTest::addColumn<QByteArray>("render");
        QTest::newRow("converted") << QByteArray("software");
        QTest::newRow("player's OpenGL") << QByteArray("opengl");
    }
    void newSourceShowsOnlyItsOwnFrames()
    {
        QFETCH(QByteArray, render);
        qputenv("KELVO_MPV_RENDER", render);
        auto restore = qScopeGuard([] { qunsetenv("KELVO_MPV_RENDER"); });
        const QString red = m_dir.filePath("red.mp4");
        const QString green = m_dir.filePath("green-large.mp4");
        for (const auto &[path, filter] : {std::pair{red, QStringLiteral("color=c=red:s=160x120:r=25:d=1")},
                                           std::pair{green, QStringLiteral("color=c=lime:s=1920x1080:r=25:d=2")}})
            if (!QFileInfo::exists(path))
                QCOMPARE(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", filter, "-c:v",
                                                      "libx264", "-preset", "ultrafast", path}),
                         0);
        MpvObject *item = newItem();
        QVERIFY(waitRenderer(item));
        const QPoint middle(80, 60);
        item->setSource(red);
        QTRY_VERIFY_WITH_TIMEOUT(item->videoReady(), 10000);
        QVERIFY(near(m_view->grabWindow().pixel(middle), 255, 0, 0));
        item->play();
        QSignalSpy finished(item, &MpvObject::finished);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        // Its last picture stays at the end.
        QVERIFY(near(m_view->grabWindow().pixel(middle), 255, 0, 0));

        QStringList before; // what showed before the item said ready
        QRgb atReady = 0;
        const QMetaObject::Connection grab = connect(item, &MpvObject::videoReadyChanged, this, [&] {
            if (item->videoReady())
                atReady = m_view->grabWindow().pixel(middle);
        });
        const auto drop = qScopeGuard([grab] { disconnect(grab); });
        item->setSource(green);
        QVERIFY(!item->videoReady());
        QVERIFY(TestSupport::waitFor([&] {
            if (item->videoReady())
                return true;
            const QRgb c = m_view->grabWindow().pixel(middle);
            if (near(c, 255, 0, 0))
                before << QString::number(c, 16);
            return false;
        }, 20000, 5));
        QVERIFY2(before.isEmpty(), qPrintable(before.join(' ')));
        QVERIFY2(near(atReady, 0, 255, 0), qPrintable(QString::number(atReady, 16)));
    }

    // A renderer that draws nothing while a short clip plays (the render
    // thread of a starved box, here a hidden window): the clip ends
    // before any of its frames reached the item. Its output is gone with it,
    // so a frame drawn afterwards is no picture of the clip: the item must
    // not show it, whether it had armed its first frame by then or was
    // still trying to draw it again. Converted frames only: the player's own OpenGL output
    // waits for the renderer to set itself up, so the clip would not play.
    void clipEndedUndrawnShowsNothing_data()
    {
        QTest::addColumn<QString>("length");
        // Its position moved on before its end: the tries to draw its first
        // frame again are over, the frame armed when it ends.
        QTest::newRow("moved on") << QStringLiteral("0.6");
        // Two frames: it ends while the item still tries.
        QTest::newRow("two frames") << QStringLiteral("0.08");
    }
    void clipEndedUndrawnShowsNothing()
    {
        QFETCH(QString, length);
        qputenv("KELVO_MPV_RENDER", "software");
        auto restore = qScopeGuard([] { qunsetenv("KELVO_MPV_RENDER"); });
        const QString red = m_dir.filePath("red-short.mp4");
        QCOMPARE(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                              "color=c=red:s=160x120:r=25:d=" + length, "-c:v", "libx264",
                                              "-preset", "ultrafast", red}),
                 0);
        m_view->setColor(Qt::blue);
        MpvObject *item = newItem();
        QVERIFY(waitRenderer(item));
        item->setSource(m_clip);
        QTRY_VERIFY_WITH_TIMEOUT(item->videoReady(), 10000);
        TestSupport::MessageLog log;
        QSignalSpy finished(item, &MpvObject::finished);
        m_view->hide();
        item->setSource(red);
        item->play();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        // Past every try to draw the first frame again, then drawn again.
        QTRY_VERIFY_WITH_TIMEOUT(!item->firstFrameTriesPending(), 20000);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QSignalSpy frames(m_view.get(), &QQuickWindow::frameSwapped);
        for (int i = 1; i <= 3; ++i) {
            item->update();
            QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= i, 10000);
        }
        const QRgb c = m_view->grabWindow().pixel(80, 60);
        QVERIFY2(!item->pictureShown() && near(c, 0, 0, 255),
                 qPrintable(QStringLiteral("%1, item %2").arg(QString::number(c, 16),
                                                              item->pictureShown() ? "shown" : "hidden")));
        QCOMPARE(log.count("fin du fichier avant sa première image"), 1);
    }

    // A file of sound only is no failure: ready once loaded, it plays to its
    // end and draws nothing over what lies under the item.
    void soundOnlyPlaysToItsEnd()
    {
        const QString path = m_dir.filePath("sound.mka");
        QCOMPARE(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=7", path}), 0);
        MpvObject *item = newItem();
        QVERIFY(waitRenderer(item));
        QSignalSpy finished(item, &MpvObject::finished);
        QSignalSpy errors(item, &MpvObject::error);
        item->setSource(path);
        QTRY_VERIFY_WITH_TIMEOUT(item->videoReady(), 10000);
        QVERIFY(item->audioOnly());
        item->play();
        // Longer than the first-frame limit that once ended it.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QCOMPARE(errors.count(), 0);
        QVERIFY(near(m_view->grabWindow().pixel(80, 60), 0, 0, 0));
        item->setSource(m_clip);
        QTRY_VERIFY_WITH_TIMEOUT(item->videoReady(), 10000);
        QVERIFY(!item->audioOnly());
    }

    void stopEndsWithoutFinished()
    {
        MpvObject *item = newItem();
        QVERIFY(waitRenderer(item));
        QSignalSpy finished(item, &MpvObject::finished);
        item->setSource(m_clip);
        QTRY_VERIFY_WITH_TIMEOUT(item->playing(), 10000);
        item->play();
        item->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!item->playing(), 5000);
        QTest::qWait(2000); // quiet window, longer than the clip
        QCOMPARE(finished.count(), 0);
        QCOMPARE(item->position(), 0.0);
    }

    // What reaches the player, read back from the player itself: the first
    // write arrives; a second write of the same value sends nothing, which
    // shows when the player's value was changed in between by another client
    // of the same player (it must keep that value).
    void propertiesSendOnlyChanges_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("volume") << "volume" << "40.000000" << "70.000000";
        QTest::newRow("mute") << "mute" << "yes" << "no";
        QTest::newRow("loop") << "loop-file" << "inf" << "no";
    }

    void propertiesSendOnlyChanges()
    {
        QFETCH(QString, property);
        QFETCH(QString, sent);
        QFETCH(QString, meanwhile);
        MpvObject *item = newItem();
        QVERIFY(item->mpvHandle());
        mpv_handle *other = mpv_create_client(item->mpvHandle(), "test");
        QVERIFY(other);
        const auto closeOther = qScopeGuard([other] { mpv_destroy(other); });
        const QByteArray name = property.toUtf8();
        const auto read = [&] {
            char *text = mpv_get_property_string(other, name.constData());
            const QString value = QString::fromUtf8(text);
            mpv_free(text);
            return value;
        };
        QSignalSpy volume(item, &MpvObject::volumeChanged);
        QSignalSpy mute(item, &MpvObject::muteChanged);
        QSignalSpy loop(item, &MpvObject::loopChanged);
        const auto write = [&] {
            if (property == "volume")
                item->setVolume(40);
            else if (property == "mute")
                item->setMute(true);
            else
                item->setLoop(true);
        };
        write();
        QTRY_COMPARE_WITH_TIMEOUT(read(), sent, 3000);
        QCOMPARE(mpv_set_property_string(other, name.constData(), meanwhile.toUtf8().constData()), 0);
        QCOMPARE(read(), meanwhile);
        write();
        // Quiet window: the player's replies to the item take a few milliseconds.
        QTest::qWait(500);
        QCOMPARE(read(), meanwhile);
        QCOMPARE(volume.count() + mute.count() + loop.count(), 1);
    }

    void namesAlwaysSignalAndEmptyPlaylistsChangeNothing()
    {
        MpvObject *item = newItem();
        QSignalSpy name(item, &MpvObject::instanceNameChanged);
        item->setInstanceName("2");
        item->setInstanceName("2");
        QCOMPARE(name.count(), 2);
        item->setLoop(true);
        // An empty playlist changes nothing, not even the loop flag.
        item->setPlaylist({}, false);
        QVERIFY(item->loop());
    }

    void pendingLoadsWaitForTheRenderer()
    {
        // Source only: loaded, paused, once the item is shown.
        MpvObject *item = newItem(false);
        item->setSource(m_clip);
        QTest::qWait(300); // quiet window: held until the item is shown
        QVERIFY(!item->playing());
        item->setParentItem(m_view->contentItem());
        QTRY_VERIFY_WITH_TIMEOUT(item->videoReady(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(item->paused(), 3000);

        // Playlist and source pending: the playlist wins.
        const QString other = m_dir.filePath("other.mp4");
        QVERIFY(makeClip(other, 0.5));
        MpvObject *second = newItem(false, "2");
        second->setSource(m_dir.filePath("never-there.mp4"));
        second->setPlaylist({other}, false);
        QSignalSpy errors(second, &MpvObject::error);
        second->setParentItem(m_view->contentItem());
        QTRY_VERIFY_WITH_TIMEOUT(second->videoReady(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(second->duration() - 0.5) < 0.1, 5000);
        QCOMPARE(errors.count(), 0);
    }

    // Cameras with a user and password go through the relay: its exact
    // command line, the port of each instance, the load 1200 ms later, the
    // password kept out of the log; a relay that is missing or gives up
    // leaves the camera address to the player.
    void rtspRelay_data()
    {
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("relay"); // "stays", "exits" or "missing"
        QTest::addColumn<QString>("loaded");
        const QString cam = QStringLiteral("rtsp://user:s3cret@127.0.0.1:1/live");
        QTest::newRow("instance 1") << "1" << "stays" << "udp://@127.0.0.1:9001";
        QTest::newRow("instance MPV") << "MPV" << "stays" << "udp://@127.0.0.1:9001";
        QTest::newRow("instance 2") << "2" << "stays" << "udp://@127.0.0.1:9002";
        QTest::newRow("relay exits at once") << "1" << "exits" << cam;
        QTest::newRow("no relay program") << "1" << "missing" << cam;
    }

    void rtspRelay()
    {
        QFETCH(QString, instance);
        QFETCH(QString, relay);
        QFETCH(QString, loaded);
        const QString cam = QStringLiteral("rtsp://user:s3cret@127.0.0.1:1/live");
        const QString script = m_dir.filePath("relay-" + relay + ".sh");
        const QString argvFile = m_dir.filePath("relay-argv-" + instance + relay);
        QVERIFY(TestSupport::writeFile(script, QStringLiteral("#!/bin/bash\nprintf '%s\\n' \"$@\" > '%1'\n%2\n")
                                                   .arg(argvFile, relay == "exits" ? "exit 1" : "exec sleep 30")
                                                   .toUtf8()));
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        TestSupport::EnvScope env({{"KELVO_VLC_PATH", relay == "missing" ? m_dir.filePath("no-such-relay") : script}});

        TestSupport::MessageLog log;
        MpvObject *item = newItem(true, instance);
        QVERIFY(waitRenderer(item));
        // The renderer made: the source goes to the player, not held for it.
        QTRY_VERIFY_WITH_TIMEOUT(log.count("renderCtx créé") > 0, 10000);
        log.clear();
        QElapsedTimer clock;
        clock.start();
        item->setSource(cam);
        const QString marker = QStringLiteral("[MPV] loadfile ");
        QTRY_VERIFY_WITH_TIMEOUT(log.count(marker) > 0, 8000);
        const QString line = log.all().filter(marker).first();
        QCOMPARE(line.mid(line.indexOf(marker) + marker.size()), MpvObject::maskedAddress(loaded));
        if (relay == "stays") {
            QVERIFY2(clock.elapsed() >= MpvObject::RelayLoadDelayMs, qPrintable(QString::number(clock.elapsed())));
            const QString port = loaded.section(':', -1);
            QCOMPARE(QString::fromUtf8(TestSupport::readFile(argvFile)).split('\n', Qt::SkipEmptyParts),
                     (QStringList{"-I", "dummy", "--no-osd", "--no-video-title-show", "--rtsp-tcp",
                                  "--network-caching=300", cam,
                                  "--sout=#std{access=udp,mux=ts,dst=127.0.0.1:" + port + "}", "--sout-keep"}));
        }
        QCOMPARE(log.count("s3cret"), 0);
        // A new source, even a plain file, ends the relay.
        item->setSource(m_clip);
        QTRY_VERIFY_WITH_TIMEOUT(item->videoReady(), 10000);
    }

    void manyItemsDestroyedWhilePlaying()
    {
        QList<MpvObject *> items;
        for (int i = 0; i < 20; ++i) {
            MpvObject *item = newItem(true, QString::number(i));
            QVERIFY(item);
            item->setLoop(true);
            item->setSource(m_clip);
            items << item;
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(items.cbegin(), items.cend(), [](MpvObject *i) { return i->playing(); }),
                                 30000);
        QSignalSpy frames(m_view.get(), &QQuickWindow::frameSwapped);
        for (MpvObject *item : items)
            item->play();
        // Playing, and drawn playing.
        QTRY_VERIFY_WITH_TIMEOUT(std::none_of(items.cbegin(), items.cend(), [](MpvObject *i) { return i->paused(); }),
                                 30000);
        frames.clear();
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 2, 30000);
        frames.clear();
        for (MpvObject *item : items)
            delete item;
        // The scene drops the renderers on its next frames.
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 1, 10000);
        m_view->update();
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 2, 10000);
        MpvObject *after = newItem();
        after->setSource(m_clip);
        QTRY_VERIFY_WITH_TIMEOUT(after->videoReady(), 10000);
    }
};

int main(int argc, char **argv)
{
    XvfbServer xvfb(XvfbServer::Options{QSize(640, 480), 24, false});
    QString failure;
    if (!xvfb.start(&failure)) {
        qWarning().noquote() << "Xvfb:" << failure;
        return 1;
    }
    xvfb.exportDisplay();
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The main program renders on the GUI thread; so does this test.
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    TestMpvObject test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mpvobject.moc"
