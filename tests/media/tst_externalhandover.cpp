// The external mpv pair embedded in the page's window, on an Xvfb server of
// the test's own with real mpv: the pre-started player waits paused below
// the playing one; at the hand-over its picture comes on top and plays, and
// the old player quits.
#include "api_omxplayer.h"
#include "globalsettings.h"
#include "loopbackhttp.h"
#include "mpvsocket.h"
#include "pixelpoller.h"
#include "testsupport.h"
#include "xvfbserver.h"

#include <QGuiApplication>
#include <QLocalSocket>
#include <QPainter>
#include <QRasterWindow>
#include <QtTest>

#include <memory>

using TestSupport::DataRoot;

namespace {

XvfbServer *g_server = nullptr;

// The page's window: green (or the colour it is given) where no player draws.
class PageWindow : public QRasterWindow
{
public:
    QColor colour = Qt::green;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), colour); }
};

// A 320x240 page window, a poller on its middle pixel and the pair's item
// hosted in it, filling it. Members go in reverse: the players before the page.
struct Stage
{
    PageWindow page;
    std::unique_ptr<PixelPoller> poller;
    API_OMXPLAYER item;

    bool open(const QString &display, QString *failure)
    {
        page.setGeometry(0, 0, 320, 240);
        page.show();
        if (!QTest::qWaitForWindowExposed(&page)) {
            *failure = QStringLiteral("the page window never showed");
            return false;
        }
        poller = std::make_unique<PixelPoller>(display, QRect(160, 120, 1, 1));
        if (!poller->start(failure))
            return false;
        item.setHostWindow(&page);
        item.setScreen(1);
        item.setWindow(QStringLiteral("0,0,320,240,0,320,240"));
        return true;
    }
    // The list's first slide, played as the page plays it.
    void playFirst(const QStringList &playlist, const QString &source, int slideMs)
    {
        item.setPlaylist(playlist);
        item.setIndice(0);
        item.setTempsAffiche(slideMs);
        item.setSource(source);
        item.setCommandPlayeur(3);
        item.play(true);
    }
};

bool isRed(QRgb c) { return qRed(c) > 150 && qGreen(c) < 90 && qBlue(c) < 90; }
bool isBlue(QRgb c) { return qBlue(c) > 150 && qRed(c) < 90 && qGreen(c) < 90; }
bool isGreen(QRgb c) { return qGreen(c) > 150 && qRed(c) < 90 && qBlue(c) < 90; }
bool isYellow(QRgb c) { return qRed(c) > 150 && qGreen(c) > 150 && qBlue(c) < 90; }

// The first time a colour of the kind showed at or after `sinceNs`; -1 if never.
qint64 firstSeen(const PixelPoller &poller, bool (*kind)(QRgb), qint64 sinceNs = 0)
{
    for (const PixelPoller::Change &c : poller.changes())
        if (c.atNs >= sinceNs && kind(c.colour))
            return c.atNs;
    return -1;
}

// The colours seen, for failure messages.
QByteArray seen(const PixelPoller &poller)
{
    QStringList out;
    for (const PixelPoller::Change &c : poller.changes())
        out << QString::number(c.colour, 16);
    return out.join(QLatin1Char(' ')).right(400).toLatin1();
}

// A quiet window of `ms` in which the screen must not change, watched to its
// end: the poller, held back on a loaded machine, samples once more after it.
bool watchQuietly(const PixelPoller &poller, int ms)
{
    QTest::qWait(ms);
    const qint64 taken = poller.samples();
    return QTest::qWaitFor([&] { return poller.samples() > taken + 1; }, 30000);
}

} // namespace

class TestExternalHandOver : public QObject
{
    Q_OBJECT

    std::unique_ptr<DataRoot> m_root;
    QString m_a, m_b;

    // A clip of one colour, 30 frames a second, without sound.
    bool makeClip(const QString &path, const char *colour, int seconds)
    {
        const TestSupport::ProcessResult r = TestSupport::run(
            QStringLiteral("ffmpeg"),
            {"-v", "error", "-y", "-f", "lavfi", "-i",
             QStringLiteral("color=c=%1:s=160x120:r=30:d=%2").arg(colour).arg(seconds), "-c:v", "mpeg4",
             "-q:v", "2", "-pix_fmt", "yuv420p", path},
            {}, 30000);
        return r.finished && r.exitCode == 0;
    }

private slots:
    void initTestCase()
    {
        if (!g_server)
            QFAIL("Xvfb did not start (scripts/setup installs it)");
        m_root = std::make_unique<DataRoot>();
        QVERIFY(QDir().mkpath(m_root->file("ZELMAR")));
        m_a = m_root->file("ZELMAR/a.mp4");
        m_b = m_root->file("ZELMAR/b \"b\" -1.mp4");
        QVERIFY(makeClip(m_a, "red", 6));
        QVERIFY(makeClip(m_b, "blue", 6));
        GlobalSettings::systemBoard = QStringLiteral("zadizuvuv-erur-uvur");
    }
    void cleanupTestCase()
    {
        GlobalSettings::systemBoard.clear();
        m_root.reset();
    }

    void pairHandsOverAtTheSlideChange()
    {
        Stage stage;
        QString failure;
        QVERIFY2(stage.open(g_server->display(), &failure), qPrintable(failure));
        PixelPoller &poller = *stage.poller;
        API_OMXPLAYER &item = stage.item;
        // Two seconds before the slide's end: the next video is pre-started at once.
        stage.playFirst({m_a, m_b}, m_a, 2000);

        const QString socketA = item.socketName(0);
        const QString socketB = item.socketName(1);
        QTRY_VERIFY2_WITH_TIMEOUT(firstSeen(poller, isRed) >= 0, seen(poller).constData(), 15000);
        // B has drawn its first frame, paused, in its own window of the page.
        QTRY_VERIFY_WITH_TIMEOUT(MpvSocket::property(socketB, "vo-configured").toBool(), 15000);
        QVERIFY(item.playerWindow(0) && item.playerWindow(1));
        QCOMPARE(MpvSocket::property(socketA, "wid").toULongLong(), quint64(item.playerWindow(0)->winId()));
        QCOMPARE(MpvSocket::property(socketB, "wid").toULongLong(), quint64(item.playerWindow(1)->winId()));
        QCOMPARE(MpvSocket::property(socketB, "pause").toBool(), true);
        QCOMPARE(MpvSocket::property(socketA, "pause").toBool(), false);
        // A goes to another video at its end: it holds its last frame
        // there rather than starting again, should the change come late.
        QCOMPARE(MpvSocket::property(socketA, "loop-file"), QVariant(false));
        QCOMPARE(MpvSocket::property(socketA, "keep-open"), QVariant(true));
        // Held below A: its colour never shows while A's slide lasts.
        QVERIFY(watchQuietly(poller, 1500));
        QCOMPARE(MpvSocket::property(socketB, "pause").toBool(), true);
        QCOMPARE(firstSeen(poller, isBlue), qint64(-1));

        // The slide change, as the page makes it.
        QSignalSpy started(&item, &API_OMXPLAYER::started);
        const qint64 handOver = PixelPoller::now();
        item.setIndice(1);
        item.setSource(m_b);
        item.stop();
        item.play(true);
        // A figure, not a check: the GUI thread never waits for A to quit.
        qInfo("hand-over: the slide change held the GUI thread %.1f ms", (PixelPoller::now() - handOver) / 1e6);
        QCOMPARE(item.status(1), int(API_OMXPLAYER::PLAYVIDEO));
        // The slide is timed from here: B's picture is up already.
        QCOMPARE(started.count(), 1);
        QTRY_VERIFY2_WITH_TIMEOUT(firstSeen(poller, isBlue, handOver) >= 0, seen(poller).constData(), 5000);
        // mpv applies each client's lines in its own queue: the resume may come a moment later.
        QTRY_COMPARE_WITH_TIMEOUT(MpvSocket::property(socketB, "pause").toBool(), false, 5000);
        qInfo("hand-over: B's picture %.1f ms after the slide change",
              (firstSeen(poller, isBlue, handOver) - handOver) / 1e6);
        // No black or green between A's picture and B's.
        const QList<PixelPoller::Change> changes = poller.changes();
        for (const PixelPoller::Change &c : changes) {
            if (c.atNs >= handOver && c.atNs < firstSeen(poller, isBlue, handOver))
                QVERIFY2(isRed(c.colour), qPrintable(QString::number(c.colour, 16)));
        }
        // A is now the pre-started one again (the list wraps), paused below B.
        QTRY_VERIFY_WITH_TIMEOUT(MpvSocket::property(socketA, "vo-configured").toBool(), 15000);
        QCOMPARE(MpvSocket::property(socketA, "pause").toBool(), true);
        const qint64 afterA = PixelPoller::now();
        QVERIFY(watchQuietly(poller, 1000));
        QCOMPARE(firstSeen(poller, isRed, afterA), qint64(-1));
        item.init();
        QVERIFY(!item.isRunning(0) && !item.isRunning(1));
    }

    // A slide without video before a video's: the idle player loads that
    // video ahead, paused at its first frame and off the page, and stays
    // when the page lets the last video's player go; the video's slide
    // then starts from it at once. Until then the page (its picture) shows,
    // then the last video's picture if one was still up.
    void videoAfterAPictureIsLoadedAhead_data()
    {
        QTest::addColumn<bool>("videoBefore");
        QTest::newRow("nothing playing") << false;
        QTest::newRow("the last video still up") << true;
    }
    void videoAfterAPictureIsLoadedAhead()
    {
        QFETCH(bool, videoBefore);
        Stage stage;
        QString failure;
        QVERIFY2(stage.open(g_server->display(), &failure), qPrintable(failure));
        PixelPoller &poller = *stage.poller;
        API_OMXPLAYER &item = stage.item;
        const QStringList playlist{m_a, QStringLiteral("NULL"), m_b};
        if (videoBefore) {
            stage.playFirst(playlist, m_a, 10000);
            QTRY_VERIFY2_WITH_TIMEOUT(firstSeen(poller, isRed) >= 0, seen(poller).constData(), 15000);
        }
        item.preloadNext(2, playlist, {}, true);
        QTRY_VERIFY_WITH_TIMEOUT(item.holdsFrame(m_b), 15000);
        const int which = videoBefore ? 1 : 0;
        const qint64 pid = MpvSocket::property(item.socketName(which), "pid").toLongLong();
        QVERIFY(pid > 0);
        QCOMPARE(MpvSocket::property(item.socketName(which), "pause").toBool(), true);
        // The page lets the last video go at the picture's slide.
        item.leave();
        QVERIFY(!item.isRunning(which == 0 ? 1 : 0));
        QVERIFY(item.holdsFrame(m_b));
        QTRY_VERIFY2_WITH_TIMEOUT(isGreen(poller.current()), seen(poller).constData(), 5000);
        QVERIFY(watchQuietly(poller, 500));

        QSignalSpy started(&item, &API_OMXPLAYER::started);
        const qint64 change = PixelPoller::now();
        item.setPlaylist(playlist);
        item.setIndice(2);
        item.setTempsAffiche(4000);
        item.setSource(m_b);
        item.stop();
        item.play(true);
        // Its first frame is up already: the slide is timed from its start.
        QCOMPARE(started.count(), 1);
        QCOMPARE(item.status(which), int(API_OMXPLAYER::PLAYVIDEO));
        QCOMPARE(MpvSocket::property(item.socketName(which), "pid").toLongLong(), pid);
        QTRY_VERIFY2_WITH_TIMEOUT(firstSeen(poller, isBlue, change) >= 0, seen(poller).constData(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(MpvSocket::property(item.socketName(which), "pause").toBool(), false, 5000);
        for (const PixelPoller::Change &c : poller.changes())
            if (c.atNs >= change && c.atNs < firstSeen(poller, isBlue, change))
                QVERIFY2(isGreen(c.colour), seen(poller).constData());
        item.init();
    }

    // One video on every slide: the player loops it through the slide
    // changes, never restarted nor handed to a second player.
    void singleVideoLoopsOn()
    {
        Stage stage;
        QString failure;
        QVERIFY2(stage.open(g_server->display(), &failure), qPrintable(failure));
        PixelPoller &poller = *stage.poller;
        API_OMXPLAYER &item = stage.item;
        item.setPlaylist({m_a});
        item.setIndice(0);
        item.setTempsAffiche(2000);
        item.setSource(m_a);
        item.setCommandPlayeur(3);
        QSignalSpy started(&item, &API_OMXPLAYER::started);
        item.play(true);
        const QString socketA = item.socketName(0);
        QTRY_VERIFY2_WITH_TIMEOUT(firstSeen(poller, isRed) >= 0, seen(poller).constData(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 5000);
        QCOMPARE(MpvSocket::property(socketA, "loop-file").toString(), QStringLiteral("inf"));
        // The pre-start has run and found nothing to do.
        QTRY_COMPARE_WITH_TIMEOUT(item.status(1), int(API_OMXPLAYER::STOPVIDEO), 10000);
        QVERIFY(!item.isRunning(1));
        const qint64 pid = MpvSocket::property(socketA, "pid").toLongLong();
        const double before = MpvSocket::property(socketA, "time-pos").toDouble();
        QVERIFY(pid > 0 && before > 0);

        const qint64 change = PixelPoller::now();
        item.setIndice(0);
        item.setSource(m_a);
        item.stop();
        item.play(true);
        QCOMPARE(started.count(), 2);
        QVERIFY(item.isRunning(0) && !item.isRunning(1));
        QCOMPARE(MpvSocket::property(socketA, "pid").toLongLong(), pid);
        QVERIFY(MpvSocket::property(socketA, "time-pos").toDouble() >= before);
        QVERIFY(watchQuietly(poller, 300));
        for (const PixelPoller::Change &c : poller.changes())
            if (c.atNs >= change)
                QVERIFY2(isRed(c.colour), qPrintable(QString::number(c.colour, 16)));
        item.init();
    }

    // A file of sound only timed by its length: the slide gets the file's
    // length to the tenth of a second, not mpv's status line, which counts
    // whole seconds (a 2.9 s file went 2 s, a file under 1 s got none).
    // The file is pre-started for its slide as the page does it.
    // A text picture on the sound's slide changes nothing: the page shows it
    // (laid over the video the file lacks, mpv quit at once).
    void soundLengthIsExact_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("text");
        QTest::newRow("2.9 s") << 2.9 << false;
        QTest::newRow("0.6 s") << 0.6 << false;
        QTest::newRow("whole seconds") << 3.0 << false;
        QTest::newRow("with a text picture") << 2.0 << true;
    }
    void soundLengthIsExact()
    {
        QFETCH(double, seconds);
        QFETCH(bool, text);
        const QString sound = m_root->file(QStringLiteral("ZELMAR/tone %1.mp3").arg(seconds));
        const TestSupport::ProcessResult made = TestSupport::run(
            QStringLiteral("ffmpeg"),
            {"-v", "error", "-y", "-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(seconds),
             "-c:a", "libmp3lame", "-b:a", "64k", sound},
            {}, 30000);
        QVERIFY(made.finished && made.exitCode == 0);
        Stage stage;
        QString failure;
        QVERIFY2(stage.open(g_server->display(), &failure), qPrintable(failure));
        API_OMXPLAYER &item = stage.item;
        if (text) {
            const QString picture = m_root->file(QStringLiteral("ZELMAR/text.png"));
            QImage image(64, 32, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            QVERIFY(image.save(picture));
            item.setPlaylistText({QString(), QStringLiteral("file://") + picture});
        }
        stage.playFirst({m_a, sound}, m_a, 2000);
        QTRY_VERIFY_WITH_TIMEOUT(item.isRunning(1), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(MpvSocket::property(item.socketName(1), "duration").toDouble() > 0, 15000);
        item.setIndice(1);
        item.setSource(sound);
        item.stop();
        item.play(true);
        QTRY_VERIFY_WITH_TIMEOUT(item.duration().toInt() > 0, 10000);
        // mp3 frames add a few tens of ms.
        const int ms = item.duration().toInt();
        QVERIFY2(ms >= qRound(seconds * 1000) && ms < qRound(seconds * 1000) + 100, qPrintable(item.duration()));
        item.init();
    }

    // A file played at once, with no player pre-started for it (the first
    // slide, or one whose pre-start never came): its window stays off the
    // page until its first frame, so the page's picture (its slide's own,
    // yellow here) shows meanwhile, not what the window covered. A file of
    // sound only never shows its window at all.
    void playedAtOnceShowsFromItsFirstFrame_data()
    {
        QTest::addColumn<bool>("sound");
        QTest::newRow("stream late by 3 s") << false;
        QTest::newRow("sound") << true;
    }
    void playedAtOnceShowsFromItsFirstFrame()
    {
        QFETCH(bool, sound);
        QString source;
        LoopbackHttp server;
        if (sound) {
            source = m_root->file(QStringLiteral("ZELMAR/played at once.mp3"));
            const TestSupport::ProcessResult made = TestSupport::run(
                QStringLiteral("ffmpeg"),
                {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a", "libmp3lame",
                 "-b:a", "64k", source},
                {}, 30000);
            QVERIFY(made.finished && made.exitCode == 0);
        } else {
            const QString blue = m_root->file("ZELMAR/late.mkv");
            QVERIFY(makeClip(blue, "blue", 4));
            server.setRoute("/late.mkv", LoopbackHttp::answer(TestSupport::readFile(blue), 200, 0, 3000));
            source = server.baseUrl() + QStringLiteral("/late.mkv");
        }
        Stage stage;
        QString failure;
        QVERIFY2(stage.open(g_server->display(), &failure), qPrintable(failure));
        PixelPoller &poller = *stage.poller;
        API_OMXPLAYER &item = stage.item;
        QTRY_VERIFY_WITH_TIMEOUT(isGreen(poller.current()), 5000);
        QSignalSpy started(&item, &API_OMXPLAYER::started);
        const qint64 play = PixelPoller::now();
        stage.playFirst({source}, source, 2000);
        // The slide's picture, drawn by the page as the slide starts.
        stage.page.colour = QColor(220, 220, 0);
        stage.page.update();
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 20000);
        qint64 shown = PixelPoller::now();
        if (!sound) {
            QTRY_VERIFY2_WITH_TIMEOUT(firstSeen(poller, isBlue, play) >= 0, seen(poller).constData(), 5000);
            shown = firstSeen(poller, isBlue, play);
        } else {
            QVERIFY(watchQuietly(poller, 1000)); // its window never shows
        }
        // Until its picture, the page only, with the slide's picture.
        QVERIFY2(firstSeen(poller, isYellow, play) >= 0 && firstSeen(poller, isYellow, play) < shown,
                 seen(poller).constData());
        for (const PixelPoller::Change &c : poller.changes())
            if (c.atNs >= play && c.atNs < shown)
                QVERIFY2(isGreen(c.colour) || isYellow(c.colour), seen(poller).constData());
        item.init();
    }

    // A video stopped for the next slide's file, with no player pre-started
    // for it: its last picture stays until the next player's first frame,
    // or, when that file fails, until the page lets the players go. The
    // page under it holds a picture from before the video (green here),
    // which must not come back in between.
    //
    // A slide with a picture of its own shows that picture instead while
    // its video starts (the page draws it; green here).
    void stoppedVideoKeepsItsPicture_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("ownPicture");
        QTest::newRow("next video late by 2 s") << false << false;
        QTest::newRow("next file missing") << true << false;
        QTest::newRow("next slide's own picture, video late by 2 s") << false << true;
    }
    void stoppedVideoKeepsItsPicture()
    {
        QFETCH(bool, fails);
        QFETCH(bool, ownPicture);
        LoopbackHttp server;
        const QString blue = m_root->file("ZELMAR/next.mkv");
        QVERIFY(makeClip(blue, "blue", 4));
        server.setRoute("/next.mkv", LoopbackHttp::answer(TestSupport::readFile(blue), 200, 0, 2000));
        const QString next = fails ? m_root->file("ZELMAR/missing.mp4") : server.baseUrl() + QStringLiteral("/next.mkv");
        Stage stage;
        QString failure;
        QVERIFY2(stage.open(g_server->display(), &failure), qPrintable(failure));
        PixelPoller &poller = *stage.poller;
        API_OMXPLAYER &item = stage.item;
        stage.playFirst({m_a, next}, m_a, 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(firstSeen(poller, isRed) >= 0, seen(poller).constData(), 15000);

        QSignalSpy started(&item, &API_OMXPLAYER::started);
        QSignalSpy failed(&item, &API_OMXPLAYER::failed);
        const qint64 change = PixelPoller::now();
        item.setIndice(1);
        item.setSource(next);
        item.setProperty("slidePicture", ownPicture);
        item.stop();
        item.play(true);
        if (ownPicture) {
            QTRY_VERIFY2_WITH_TIMEOUT(isGreen(poller.current()), seen(poller).constData(), 1500);
            QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 20000);
            item.init();
            return;
        }
        if (fails) {
            QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 5000);
            QVERIFY(watchQuietly(poller, 1000));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 20000);
            QTRY_VERIFY2_WITH_TIMEOUT(firstSeen(poller, isBlue, change) >= 0, seen(poller).constData(), 5000);
        }
        const qint64 until = fails ? PixelPoller::now() : firstSeen(poller, isBlue, change);
        for (const PixelPoller::Change &c : poller.changes())
            if (c.atNs >= change && c.atNs < until)
                QVERIFY2(isRed(c.colour), seen(poller).constData());
        // The page lets the players go (a slide without video): its own
        // picture shows.
        item.init();
        QTRY_VERIFY2_WITH_TIMEOUT(isGreen(poller.current()), seen(poller).constData(), 5000);
    }

    // The playing video cannot be read: the item says so, and the next
    // video, pre-started, stays out of sight until its own slide.
    void failedVideoHidesTheNextOne()
    {
        Stage stage;
        QString failure;
        QVERIFY2(stage.open(g_server->display(), &failure), qPrintable(failure));
        PixelPoller &poller = *stage.poller;
        API_OMXPLAYER &item = stage.item;
        const QString empty = m_root->file("ZELMAR/empty.mp4");
        QVERIFY(TestSupport::writeFile(empty, QByteArray()));
        item.setPlaylist({QStringLiteral("/no/such/clip.mp4"), empty, m_b});
        item.setCommandPlayeur(3);
        QSignalSpy failed(&item, &API_OMXPLAYER::failed);
        QSignalSpy started(&item, &API_OMXPLAYER::started);

        // A file that is not there: nothing starts.
        item.setIndice(0);
        item.setTempsAffiche(2000);
        item.setSource(QStringLiteral("/no/such/clip.mp4"));
        item.play(true);
        QCOMPARE(failed.count(), 1);
        QVERIFY(!item.isRunning(0));

        // A file mpv cannot read, with the next video pre-started at once.
        item.setIndice(1);
        item.setSource(empty);
        item.play(true);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 2, 10000);
        QCOMPARE(started.count(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(MpvSocket::property(item.socketName(1), "vo-configured").toBool(), 15000);
        QVERIFY(watchQuietly(poller, 500));
        QVERIFY2(firstSeen(poller, isBlue) < 0, seen(poller).constData());

        // Its slide: it comes into the page and plays.
        const qint64 handOver = PixelPoller::now();
        item.setIndice(2);
        item.setSource(m_b);
        item.stop();
        item.play(true);
        QCOMPARE(started.count(), 1);
        QTRY_VERIFY2_WITH_TIMEOUT(firstSeen(poller, isBlue, handOver) >= 0, seen(poller).constData(), 5000);
        item.init();
    }

    // The next video's player ends before its first frame, at the hand-over
    // (its stream never answered, and it gave up): the playing video's last
    // picture stays, still, over the page's older one (green) until the page
    // lets the players go, and the item says the video failed.
    void failedHandOverKeepsTheLastFrame()
    {
        LoopbackHttp server;
        LoopbackHttp::Route silent;
        silent.neverAnswer = true;
        server.setRoute("/silent.mkv", silent);
        const QString stream = server.baseUrl() + QStringLiteral("/silent.mkv");
        Stage stage;
        QString failure;
        QVERIFY2(stage.open(g_server->display(), &failure), qPrintable(failure));
        PixelPoller &poller = *stage.poller;
        API_OMXPLAYER &item = stage.item;
        stage.playFirst({m_a, stream}, m_a, 2000);
        QTRY_VERIFY2_WITH_TIMEOUT(firstSeen(poller, isRed) >= 0, seen(poller).constData(), 15000);
        const QString socketB = item.socketName(1);
        QTRY_VERIFY_WITH_TIMEOUT(MpvSocket::property(socketB, "pid").isValid(), 15000);

        QSignalSpy started(&item, &API_OMXPLAYER::started);
        QSignalSpy failed(&item, &API_OMXPLAYER::failed);
        const qint64 handOver = PixelPoller::now();
        item.setIndice(1);
        item.setSource(stream);
        item.stop();
        item.play(true);
        QCOMPARE(item.status(1), int(API_OMXPLAYER::PLAYVIDEO));
        QCOMPARE(started.count(), 0);
        // B gives up on its stream.
        QLocalSocket control;
        control.connectToServer(socketB);
        QVERIFY(control.waitForConnected(5000));
        control.write("{\"command\":[\"quit\",\"2\"]}\n");
        QVERIFY(control.waitForBytesWritten(5000));
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
        QCOMPARE(started.count(), 0);
        QVERIFY(watchQuietly(poller, 1000));
        for (const PixelPoller::Change &c : poller.changes())
            if (c.atNs >= handOver)
                QVERIFY2(isRed(c.colour), seen(poller).constData());
        item.init();
        QTRY_VERIFY2_WITH_TIMEOUT(isGreen(poller.current()), seen(poller).constData(), 5000);
    }

    // The next video's player has no picture yet at its slide (its stream
    // sends nothing for a while): the playing video keeps the screen and the
    // slide is not started; it starts, on top, with that player's first frame.
    void handOverWaitsForThePicture()
    {
        Stage stage;
        QString failure;
        QVERIFY2(stage.open(g_server->display(), &failure), qPrintable(failure));
        PixelPoller &poller = *stage.poller;
        API_OMXPLAYER &item = stage.item;
        const QString blue = m_root->file("ZELMAR/blue.mkv");
        QVERIFY(makeClip(blue, "blue", 4));
        LoopbackHttp server;
        server.setRoute("/late.mkv", LoopbackHttp::answer(TestSupport::readFile(blue), 200, 0, 10000));
        const QString pipe = server.baseUrl() + QStringLiteral("/late.mkv");
        stage.playFirst({m_a, pipe}, m_a, 2000);
        QTRY_VERIFY2_WITH_TIMEOUT(firstSeen(poller, isRed) >= 0, seen(poller).constData(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(item.isRunning(1), 5000);
        QTest::qWait(500); // quiet window: its stream is late, so it has no picture yet
        QCOMPARE(item.status(1), int(API_OMXPLAYER::PAUSEVIDEO));

        QSignalSpy started(&item, &API_OMXPLAYER::started);
        const qint64 handOver = PixelPoller::now();
        item.setIndice(1);
        item.setSource(pipe);
        item.stop();
        item.play(true);
        QVERIFY(watchQuietly(poller, 1500));
        QCOMPARE(started.count(), 0);
        QVERIFY(item.isRunning(0)); // A holds its picture
        for (const PixelPoller::Change &c : poller.changes())
            if (c.atNs >= handOver)
                QVERIFY2(isRed(c.colour), qPrintable(QString::number(c.colour, 16)));

        // The stream comes: B's picture comes up and the slide starts.
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(firstSeen(poller, isBlue, handOver) >= 0, seen(poller).constData(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!item.isRunning(0) || item.status(0) != API_OMXPLAYER::PLAYVIDEO, 5000);
        item.init();
    }
};

int main(int argc, char **argv)
{
    XvfbServer server({QSize(320, 240), 24, false});
    QString failure;
    if (server.start(&failure)) {
        server.exportDisplay();
        g_server = &server;
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qWarning("Xvfb: %s", qPrintable(failure));
    }
    QGuiApplication app(argc, argv);
    TestExternalHandOver test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_externalhandover.moc"
