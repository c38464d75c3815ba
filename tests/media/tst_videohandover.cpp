// The video hand-over of a screen on a clock the test sets, with two fake
// players: what each player is told, what the view is told to show, and
// what the page hears, in order.
#include "manualclock.h"
#include "videohandover.h"

#include <QtTest>

namespace {

struct Log
{
    QStringList lines;
    void add(const QString &line) { lines << line; }
    QStringList take() { return std::exchange(lines, {}); }
};

// A player that does what it is told at once and draws when the test says.
class FakePlayer : public HandoverPlayer
{
public:
    FakePlayer(const QString &name, Log *log) : m_name(name), m_log(log) {}

    QString handoverSource() const override { return source; }
    void handoverLoad(const QString &s) override
    {
        m_log->add(m_name + ".load " + (s.isEmpty() ? QStringLiteral("-") : s));
        source = s;
        frame = false;
        ended = false;
        reportSourceChanged();
    }
    void handoverPlay() override { m_log->add(m_name + ".play"); }
    void handoverPause() override { m_log->add(m_name + ".pause"); }
    void handoverStop() override
    {
        m_log->add(m_name + ".stop");
        frame = false;
    }
    void handoverUnload() override
    {
        m_log->add(m_name + ".unload");
        source.clear();
        frame = false;
        pictured = false;
        reportSourceChanged();
    }
    bool handoverFrameReady() const override { return frame; }
    bool handoverSoundOnly() const override { return soundOnly; }
    bool handoverPictureShown() const override { return pictured; }
    bool handoverEnded() const override { return ended; }
    bool handoverLooping() const override { return looping; }
    void handoverSetLooping(bool loop) override
    {
        m_log->add(m_name + (loop ? ".loop on" : ".loop off"));
        looping = loop;
    }
    bool handoverAlive() const override { return alive; }
    bool handoverCued() const override { return cued; }

    // The test's hand: the player draws its first frame, fails, ends, works.
    void draw()
    {
        frame = true;
        pictured = !soundOnly;
        reportFirstFrame();
    }
    void fail(const QString &reason) { reportFailed(reason); }
    void end()
    {
        ended = true;
        reportEnded();
    }
    void work() { reportAtWork(); }

    QString source;
    bool frame = false;
    bool soundOnly = false;
    bool pictured = false;
    bool ended = false;
    bool looping = false;
    bool alive = true;
    bool cued = false;

private:
    QString m_name;
    Log *m_log;
};

// A screen's hand-over with its two players made on demand, as the view
// makes them, and every signal written to the log.
struct Screen
{
    Log log;
    ManualClock clock;
    VideoHandover handover{&clock};
    FakePlayer a{QStringLiteral("A"), &log};
    FakePlayer b{QStringLiteral("B"), &log};

    explicit Screen(bool embedded = true)
    {
        handover.setProperty("embedded", embedded);
        handover.setProperty("externalPair", !embedded);
        QObject::connect(&handover, &VideoHandover::wantedChanged, [this] {
            handover.setPlayer(1, handover.wantedA() ? static_cast<HandoverPlayer *>(&a) : nullptr);
            handover.setPlayer(2, handover.wantedB() ? static_cast<HandoverPlayer *>(&b) : nullptr);
        });
        auto &h = handover;
        QObject::connect(&h, &VideoHandover::showPlayer, [this](int w) { log.add(QStringLiteral("show %1").arg(w)); });
        QObject::connect(&h, &VideoHandover::fadeInPlayer, [this](int w, int late) {
            log.add(QStringLiteral("fade %1 +%2").arg(w).arg(late));
        });
        QObject::connect(&h, &VideoHandover::hidePlayer, [this](int w) { log.add(QStringLiteral("hide %1").arg(w)); });
        QObject::connect(&h, &VideoHandover::coverWanted, [this](bool v) { log.add(v ? "cover" : "uncover"); });
        QObject::connect(&h, &VideoHandover::keepPicture, [this] { log.add("picture keep"); });
        QObject::connect(&h, &VideoHandover::releasePicture, [this] { log.add("picture release"); });
        QObject::connect(&h, &VideoHandover::holdPicture, [this] { log.add("picture hold"); });
        QObject::connect(&h, &VideoHandover::uncoverPicture, [this] { log.add("picture uncovered"); });
        QObject::connect(&h, &VideoHandover::captureFrame, [this](int w) { log.add(QStringLiteral("capture %1").arg(w)); });
        QObject::connect(&h, &VideoHandover::dropFrame, [this] { log.add("drop frame"); });
        QObject::connect(&h, &VideoHandover::releaseExternal, [this] { log.add("external goes"); });
        QObject::connect(&h, &VideoHandover::started, [this] { log.add(QStringLiteral("STARTED")); });
        QObject::connect(&h, &VideoHandover::failed, [this](const QString &url, const QString &reason) {
            log.add("FAILED " + url + ": " + reason);
        });
        QObject::connect(&h, &VideoHandover::loading, [this] { log.add("LOADING"); });
    }

    // A video slide as the page plays it: its video given, then started.
    void slide(const QString &url, bool picture = false, int slideMs = 5000)
    {
        handover.load(url, picture);
        handover.start(slideMs, 0);
    }
    FakePlayer &player(int which) { return which == 1 ? a : b; }
};

} // namespace

class TestVideoHandover : public QObject
{
    Q_OBJECT

private slots:
    // Each next video goes to the idle player ahead of its slide, the
    // players take turns, and the one before goes once the next has drawn.
    void playersTakeTurns()
    {
        Screen s;
        s.slide("v1.mp4");
        QCOMPARE(s.handover.playing(), 1);
        s.a.draw();
        s.log.take();
        for (int turn = 0; turn < 3; ++turn) {
            const int now = s.handover.playing();
            const int next = now == 1 ? 2 : 1;
            const QString url = QStringLiteral("v%1.mp4").arg(turn + 2);
            const QString name = next == 1 ? "A" : "B";
            const QString old = now == 1 ? "A" : "B";
            s.handover.preload(url);
            s.player(next).frame = true; // drawn, paused, ahead of its slide
            s.player(next).pictured = true;
            QVERIFY(s.handover.holdsFrame(url));
            s.slide(url);
            QCOMPARE(s.handover.playing(), next);
            QCOMPARE(s.log.take(), (QStringList{name + ".load " + url, QStringLiteral("show %1").arg(next), name + ".play",
                                                QStringLiteral("fade %1 +0").arg(next), "cover", "picture release",
                                                old + ".unload", QStringLiteral("hide %1").arg(now), "STARTED"}));
        }
    }

    // A player shows a new source only from its first frame: until then the
    // player before keeps the screen, and the slide's time does not run.
    void noSwitchBeforeTheFirstFrame()
    {
        Screen s;
        s.slide("v1.mp4");
        s.a.draw();
        s.handover.preload("v2.mp4");
        s.log.take();
        s.slide("v2.mp4");
        QCOMPARE(s.log.take(), (QStringList{"show 2", "B.play"}));
        s.clock.advance(4000);
        s.b.work();
        QCOMPARE(s.log.take(), QStringList{"LOADING"});
        // Player A, not on the slide any more, tells nothing the page hears.
        s.a.draw();
        s.a.end();
        QVERIFY(s.log.take().isEmpty());
        QVERIFY(s.handover.onScreen(1));
        s.b.draw();
        QCOMPARE(s.log.take(), (QStringList{"fade 2 +0", "cover", "picture release", "A.unload", "hide 1", "STARTED"}));
        QVERIFY(!s.handover.awaitingFrame());
    }

    // A video that never shows fails after its wait (the slide and 2 s, at
    // least 6 s; a stream or a slide of the file's length 11 s), plus the
    // verdict's 300 ms; a player at work starts the wait again, but never
    // past 31 s in all.
    void silentPlayerTimesOut_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("slideMs");
        QTest::addColumn<int>("waitMs");
        QTest::newRow("file, long slide") << "v.mp4" << 10000 << 12000;
        QTest::newRow("file, short slide") << "v.mp4" << 1000 << 6000;
        QTest::newRow("file, slide of its length") << "v.mp4" << 0 << 11000;
        QTest::newRow("file, very long slide") << "file:///v.mp4" << 60000 << 31000;
        QTest::newRow("stream") << "rtsp://cam/live" << 60000 << 11000;
    }
    void silentPlayerTimesOut()
    {
        QFETCH(QString, url);
        QFETCH(int, slideMs);
        QFETCH(int, waitMs);
        Screen s;
        s.slide(url, false, slideMs);
        s.log.take();
        s.clock.advance(waitMs + VideoHandover::VerdictMs - 1);
        QVERIFY(s.log.take().isEmpty());
        s.clock.advance(1);
        QCOMPARE(s.log.take(), QStringList{"FAILED " + url + ": no first frame"});
        QVERIFY(s.handover.awaitingFrame()); // until the page hides it
        s.handover.hideCurrent();
        QVERIFY(!s.handover.awaitingFrame());
        s.clock.advance(60000);
        QCOMPARE(s.log.take(), (QStringList{"picture uncovered", "hide 1", "uncover"}));
    }

    void busyPlayerWaitsWithinItsLimit()
    {
        Screen s;
        s.slide("v.mp4", false, 4000); // a wait of 6 s
        s.log.take();
        int failedAt = -1;
        for (int t = 100; t <= 40000 && failedAt < 0; t += 100) {
            s.clock.advance(100);
            if (t % 500 == 0)
                s.a.work();
            if (s.log.take().contains("FAILED v.mp4: no first frame"))
                failedAt = t;
        }
        // The last restart within 31 s waits its 6 s, then the verdict.
        QCOMPARE(failedAt, 30500 + 6000 + VideoHandover::VerdictMs);
    }

    // The last picture stays when the slide's video cannot play: the
    // picture layer holds its picture, nothing black covers it, and the
    // file is reported, not tried again.
    void failedVideoKeepsThePicture_data()
    {
        QTest::addColumn<bool>("clearHeld");
        QTest::addColumn<QStringList>("afterFailure");
        QTest::newRow("picture held by the layer") << true
            << QStringList{"picture uncovered", "hide 1", "picture keep", "uncover"};
        QTest::newRow("picture of the slide") << false << QStringList{"picture uncovered", "hide 1", "uncover"};
    }
    void failedVideoKeepsThePicture()
    {
        QFETCH(bool, clearHeld);
        QFETCH(QStringList, afterFailure);
        Screen s;
        s.handover.setProperty("pictureClearHeld", clearHeld);
        s.slide("missing.mp4");
        QCOMPARE(s.log.take(), (QStringList{"A.load missing.mp4", "show 1", "A.play", "picture hold"}));
        s.a.fail("No such file");
        QCOMPARE(s.log.take(), QStringList{"FAILED missing.mp4: No such file"});
        s.handover.hideCurrent();
        QCOMPARE(s.log.take(), afterFailure);
        s.clock.advance(60000);
        QVERIFY(s.log.take().isEmpty());
    }

    // A video that fails after a video: the last video's frame stays up,
    // still and silent, until the next video's first frame replaces it;
    // a slide with a picture of its own shows that picture instead. The
    // same on the external item's pair, driven through takeOver(), whose
    // player ends before its first frame.
    void failedVideoKeepsTheLastFrame_data()
    {
        QTest::addColumn<bool>("external");
        QTest::addColumn<bool>("slidePicture");
        QTest::addColumn<QStringList>("atFailure");
        const QStringList held{"picture uncovered", "hide 2", "A.pause", "uncover"};
        const QStringList own{"picture uncovered", "hide 2", "A.unload", "hide 1", "uncover"};
        QTest::newRow("no picture of its own") << false << false << held;
        QTest::newRow("picture of its own") << false << true << own;
        QTest::newRow("external pair, no picture of its own") << true << false << held;
        QTest::newRow("external pair, picture of its own") << true << true << own;
    }
    void failedVideoKeepsTheLastFrame()
    {
        QFETCH(bool, external);
        QFETCH(bool, slidePicture);
        QFETCH(QStringList, atFailure);
        Screen s;
        if (external) {
            // As the item plays: A started on v1, B pre-started on the next.
            s.handover.setPlayer(1, &s.a);
            s.handover.setPlayer(2, &s.b);
            s.a.source = "v1.mp4";
            s.handover.setCurrent("v1.mp4", false);
            s.handover.takeOver(1, false, 0, 0);
            s.a.draw();
            s.b.source = "broken.mp4";
            s.log.take();
            s.handover.setCurrent("broken.mp4", slidePicture);
            s.handover.retireAtHandOver(1);
            s.handover.takeOver(2, false, 0, 0);
            s.clock.advance(4000);
            QCOMPARE(s.log.take(), (QStringList{"show 2", "B.play"}));
            // B ends before its first frame: the item lets the hand-over
            // hide it, then says the player is gone.
            s.handover.hideCurrent();
            s.handover.playerGone(2);
        } else {
            s.slide("v1.mp4");
            s.a.draw();
            s.handover.preload("broken.mp4");
            s.log.take();
            s.slide("broken.mp4", slidePicture);
            s.clock.advance(4000);
            s.b.fail("invalid data");
            QCOMPARE(s.log.take(), (QStringList{"show 2", "B.play", "FAILED broken.mp4: invalid data"}));
            s.handover.hideCurrent();
        }
        QCOMPARE(s.log.take(), atFailure);
        // No time limit takes the held frame away.
        s.clock.advance(60000);
        QVERIFY(s.log.take().isEmpty());
        QCOMPARE(s.handover.onScreen(1), !slidePicture);
        if (slidePicture || external)
            return;
        // The next video (not loaded ahead: the failed slide moved on at once).
        s.slide("v3.mp4");
        QCOMPARE(s.log.take(), (QStringList{"B.load v3.mp4", "show 2", "B.play"}));
        QVERIFY(s.handover.onScreen(1));
        s.b.draw();
        QCOMPARE(s.log.take(), (QStringList{"fade 2 +0", "cover", "picture release", "A.unload", "hide 1", "STARTED"}));
    }

    // A next video that failed while it waited for its slide is passed over
    // at its turn: not played, the picture on screen (the last video's)
    // stays; given a new source, the player is judged anew.
    void preloadedErrorIsPassedOver()
    {
        Screen s;
        s.slide("v1.mp4");
        s.a.draw();
        s.handover.preload("broken.mp4");
        s.b.fail("invalid data");
        QVERIFY(!s.log.take().contains("FAILED broken.mp4: invalid data"));
        s.slide("broken.mp4");
        QCOMPARE(s.log.take(), (QStringList{"hide 2", "uncover", "FAILED broken.mp4: invalid data"}));
        QVERIFY(s.handover.onScreen(1));
        s.handover.preload("v3.mp4"); // into player A, as the turn goes
        s.handover.preload("broken.mp4");
        s.log.take();
        s.b.frame = true;
        s.slide("broken.mp4");
        QVERIFY(s.log.take().contains("STARTED"));
    }

    // A file of sound only after a video: the video's last frame is copied
    // and stays up (its player goes once the copy is drawn, or half a
    // second later in a window that draws nothing); after a picture, or on
    // a slide with a picture of its own, that picture shows.
    void soundOnly_data()
    {
        QTest::addColumn<bool>("afterVideo");
        QTest::addColumn<bool>("slidePicture");
        QTest::addColumn<QStringList>("atFrame");
        QTest::addColumn<QStringList>("later");
        QTest::newRow("after a video") << true << false
            << QStringList{"fade 2 +0", "uncover", "picture release", "capture 1", "STARTED"}
            << QStringList{"A.unload", "hide 1"};
        QTest::newRow("after a video, own picture") << true << true
            << QStringList{"fade 2 +0", "uncover", "picture keep", "hide 1", "A.unload", "hide 1", "STARTED"}
            << QStringList{};
        QTest::newRow("after a picture") << false << false
            << QStringList{"fade 1 +0", "uncover", "picture keep", "STARTED"} << QStringList{};
    }
    void soundOnly()
    {
        QFETCH(bool, afterVideo);
        QFETCH(bool, slidePicture);
        QFETCH(QStringList, atFrame);
        QFETCH(QStringList, later);
        Screen s;
        FakePlayer *sound = &s.a;
        if (afterVideo) {
            s.slide("v1.mp4");
            s.a.draw();
            s.handover.preload("hum.mp3");
            sound = &s.b;
        }
        sound->soundOnly = true;
        s.log.take();
        s.handover.load("hum.mp3", slidePicture);
        s.handover.start(5000, 0);
        s.log.take();
        sound->draw();
        QCOMPARE(s.log.take(), atFrame);
        if (afterVideo && !slidePicture) {
            QVERIFY(s.handover.frameHeld());
            s.handover.frameCaptured();
            QCOMPARE(s.log.take(), later);
            // Captured or not, the guard lets the player go once only.
            s.clock.advance(VideoHandover::CaptureGuardMs);
            QVERIFY(s.log.take().isEmpty());
            QVERIFY(s.handover.frameHeld());
        }
    }

    void frameCopyInASilentWindow()
    {
        Screen s;
        s.slide("v1.mp4");
        s.a.draw();
        s.handover.preload("hum.mp3");
        s.b.soundOnly = true;
        s.slide("hum.mp3");
        s.b.draw();
        s.log.take();
        s.clock.advance(VideoHandover::CaptureGuardMs - 1);
        QVERIFY(s.log.take().isEmpty());
        s.clock.advance(1);
        QCOMPARE(s.log.take(), (QStringList{"A.unload", "hide 1"}));
    }

    // A video followed by a picture slide: the video stays until the
    // picture is drawn in full, in that very call, and never beyond 2 s.
    void videoToPicture_data()
    {
        QTest::addColumn<bool>("drawn");
        QTest::addColumn<int>("heldMs");
        QTest::newRow("picture drawn") << true << 700;
        QTest::newRow("picture never comes") << false << VideoHandover::PictureHoldMs;
    }
    void videoToPicture()
    {
        QFETCH(bool, drawn);
        QFETCH(int, heldMs);
        Screen s;
        s.slide("v1.mp4");
        s.a.draw();
        s.log.take();
        s.handover.setProperty("pictureExists", true);
        s.handover.setProperty("pictureVisible", false);
        s.handover.unload();
        s.handover.hidePlayers(); // the slide's start
        s.handover.clear(); // its video start, half a second later
        QVERIFY(s.handover.holding());
        QVERIFY(s.log.take().isEmpty());
        s.clock.advance(heldMs - 1);
        QVERIFY(s.log.take().isEmpty());
        if (drawn) {
            s.handover.setProperty("pictureVisible", true);
            s.clock.advance(1);
            s.handover.setPictureDrawn(true);
        } else {
            s.clock.advance(1);
        }
        QCOMPARE(s.log.take(), (QStringList{"hide 1", "hide 2", "A.unload", "hide 1", "hide 2"}));
        QVERIFY(!s.handover.holding());
    }

    // A picture slide followed by a video: the picture stays (held by its
    // layer) until the video's first frame, then the video covers it.
    void pictureToVideo()
    {
        Screen s;
        s.handover.preloadFirst("v1.mp4");
        QCOMPARE(s.log.take(), QStringList{"A.load v1.mp4"});
        s.slide("v1.mp4");
        QCOMPARE(s.log.take(), (QStringList{"show 1", "A.play", "picture hold"}));
        s.a.draw();
        QCOMPARE(s.log.take(), (QStringList{"fade 1 +0", "cover", "picture release", "STARTED"}));
        // Preloaded and drawn, a start shows at once, its fade as far along as the start is late.
        Screen t;
        t.handover.preloadFirst("v1.mp4");
        t.a.frame = true;
        t.log.take();
        t.handover.load("v1.mp4", false);
        t.handover.start(5000, 120);
        QCOMPARE(t.log.take(), (QStringList{"show 1", "A.play", "fade 1 +120", "cover", "picture release", "STARTED"}));
    }

    // One video on its own loops in its player; another video next turns
    // the loop off and goes to the other player.
    void loopOfOneVideo()
    {
        Screen s;
        s.slide("v1.mp4");
        s.a.draw();
        s.log.take();
        s.handover.keepPlaying();
        QCOMPARE(s.log.take(), QStringList{"A.loop on"});
        s.handover.keepPlaying();
        QVERIFY(s.log.take().isEmpty());
        // The same player plays on through the slide change, as it stands:
        // not shown again at the fade's start level nor faded in again.
        s.handover.load("v1.mp4", false);
        s.handover.start(5000, 0);
        QCOMPARE(s.log.take(), (QStringList{"A.play", "cover", "picture release", "STARTED"}));
        s.handover.preload("v2.mp4");
        QCOMPARE(s.log.take(), (QStringList{"A.loop off", "B.load v2.mp4"}));
    }

    // The player that would get the next video still shows the last one,
    // played to its end (a stale frame): the video goes to the other
    // player, and the last frame stays until the new one's.
    void staleFrameStaysUntilTheNext()
    {
        Screen s;
        s.slide("v1.mp4");
        s.a.draw();
        s.a.end();
        s.log.take();
        s.slide("v1.mp4"); // not preloaded (a short slide)
        QCOMPARE(s.handover.playing(), 2);
        QVERIFY(s.handover.backLoading());
        QCOMPARE(s.log.take(), (QStringList{"B.load v1.mp4", "show 2", "B.play"}));
        QVERIFY(s.handover.onScreen(1));
        s.b.draw();
        QVERIFY(s.log.take().contains("A.unload"));
    }

    // New lists are laid out over a playing video (an interruption, a
    // playlist change): the video stops where it stands, silent, and its
    // frame stays until the new list's first slide draws: a picture (its
    // players going then, released when that list has no video), nothing
    // within the hold's 2 s, or a video, which goes to the other player,
    // the same file too (played from its start, not on from the pause),
    // however long it takes.
    void changeOfListsKeepsTheFrame_data()
    {
        QTest::addColumn<QString>("next");
        // The old list's next video was loaded ahead in the other player.
        QTest::addColumn<bool>("preloaded");
        QTest::newRow("picture") << "picture" << true;
        QTest::newRow("nothing") << "nothing" << true;
        QTest::newRow("other video") << "v2.mp4" << true;
        QTest::newRow("same video") << "v1.mp4" << false;
    }
    void changeOfListsKeepsTheFrame()
    {
        QFETCH(QString, next);
        QFETCH(bool, preloaded);
        Screen s;
        s.handover.setProperty("pictureExists", true);
        s.handover.setProperty("pictureVisible", true);
        s.slide("v1.mp4");
        s.a.draw();
        if (preloaded)
            s.handover.preload("v3.mp4");
        s.log.take();
        s.handover.stopKeepingFrame();
        const QStringList stopped = preloaded ? QStringList{"A.pause", "B.unload", "hide 2"} : QStringList{"A.pause", "hide 2"};
        QCOMPARE(s.log.take(), stopped);
        QVERIFY(s.handover.onScreen(1));
        QVERIFY(s.handover.holding());
        if (next == QLatin1String("nothing")) {
            s.clock.advance(VideoHandover::PictureHoldMs - 1);
            QVERIFY(s.log.take().isEmpty());
            s.clock.advance(1);
            QCOMPARE(s.log.take(), (QStringList{"hide 1", "hide 2", "A.unload", "hide 1", "B.unload", "hide 2"}));
            return;
        }
        s.clock.advance(300); // the lists come, the first slide starts
        if (next == QLatin1String("picture")) {
            s.handover.releasePlayers(); // a list without video
            s.handover.setProperty("pictureVisible", false);
            s.handover.unload();
            s.handover.hidePlayers();
            s.clock.advance(1000);
            s.handover.setProperty("pictureVisible", true);
            QVERIFY(s.log.take().isEmpty());
            QVERIFY(s.handover.wantedA());
            s.handover.setPictureDrawn(true);
            QCOMPARE(s.log.take(), (QStringList{"hide 1", "hide 2", "A.unload", "hide 1", "B.unload", "hide 2"}));
            QVERIFY(!s.handover.wantedA() && !s.handover.wantedB());
            return;
        }
        s.handover.load(next, false);
        QCOMPARE(s.log.take(), QStringList{"B.load " + next});
        QCOMPARE(s.handover.playing(), 2);
        s.clock.advance(VideoHandover::PictureHoldMs * 2); // a loaded machine
        QVERIFY(s.log.take().isEmpty());
        s.handover.start(5000, 0);
        QCOMPARE(s.log.take(), (QStringList{"show 2", "B.play"}));
        QVERIFY(s.handover.onScreen(1));
        s.b.draw();
        QCOMPARE(s.log.take(), (QStringList{"fade 2 +0", "cover", "picture release", "A.unload", "hide 1", "STARTED"}));
    }

    // Nothing of a video on screen (a sound without picture, no video at
    // all): the players stop at once, as at any stop.
    void changeOfListsWithoutAFrameStops()
    {
        Screen s;
        s.slide("v1.mp4");
        s.a.soundOnly = true;
        s.a.draw();
        s.log.take();
        s.handover.stopKeepingFrame();
        QCOMPARE(s.log.take(), (QStringList{"A.unload", "hide 1", "hide 2"}));
        QVERIFY(!s.handover.holding());
    }

    // The external pair goes through the same wait: started, it is awaited;
    // its first frame (or its sound) starts the slide; a silent pair is
    // released and failed; leaving it waits for the slide's picture.
    void externalPair()
    {
        Screen s(false);
        s.handover.load("v1.mp4", false);
        s.handover.startExternal();
        s.handover.externalShown(true);
        QCOMPARE(s.log.take(), (QStringList{"picture keep", "STARTED"}));
        s.handover.externalShown(false);
        QVERIFY(s.log.take().isEmpty());

        s.handover.load("v2.mp4", false);
        s.handover.startExternal();
        s.clock.advance(VideoHandover::DefaultFrameWaitMs - 1);
        s.handover.atWork();
        QCOMPARE(s.log.take(), QStringList{"LOADING"});
        s.clock.advance(VideoHandover::DefaultFrameWaitMs + VideoHandover::VerdictMs);
        QCOMPARE(s.log.take(), (QStringList{"external goes", "FAILED v2.mp4: no first frame"}));
        s.handover.externalFailed("late"); // the wait is over: heard once
        s.handover.hideCurrent();
        s.log.take();

        s.handover.load("v3.mp4", false);
        s.handover.startExternal();
        s.handover.externalFailed("exit 2");
        QCOMPARE(s.log.take(), QStringList{"FAILED v3.mp4: exit 2"});

        s.handover.setProperty("pictureExists", true);
        s.handover.setProperty("pictureVisible", true);
        s.handover.setProperty("pictureSet", true);
        s.handover.unload();
        QVERIFY(s.handover.holding());
        QVERIFY(s.log.take().isEmpty());
        s.handover.setPictureDrawn(true);
        QCOMPARE(s.log.take(), (QStringList{"hide 1", "hide 2", "external goes"}));
    }

    // The external item's process pair through the same hand-over: a player
    // takes the screen from its first frame, the one before goes then; the
    // wait is its page's (no verdict here); a player that ends before its
    // first frame drops the hand-over, and the one it was to replace goes.
    void externalProcessPair()
    {
        Screen s;
        s.handover.setPlayer(1, &s.a);
        s.handover.setPlayer(2, &s.b);
        s.a.source = "v1.mp4";
        s.handover.takeOver(1, false, 0, 0);
        s.clock.advance(60000);
        QCOMPARE(s.log.take(), (QStringList{"show 1", "A.play", "picture hold"}));
        s.a.draw();
        QCOMPARE(s.log.take(), (QStringList{"fade 1 +0", "cover", "picture release", "STARTED"}));

        // Pre-started and drawn: the hand-over is immediate.
        s.b.source = "v2.mp4";
        s.b.frame = true;
        s.b.pictured = true;
        s.handover.retireAtHandOver(1);
        QCOMPARE(s.handover.retiring(), 1);
        s.handover.takeOver(2, false, 0, 0);
        QCOMPARE(s.log.take(), (QStringList{"show 2", "B.play", "fade 2 +0", "cover", "picture release", "A.unload",
                                            "hide 1", "STARTED"}));

        // Still opening its file: player B keeps the screen until A's frame...
        s.a.source = "v3.mp4";
        s.a.frame = false;
        s.handover.retireAtHandOver(2);
        s.handover.takeOver(1, false, 0, 0);
        QCOMPARE(s.log.take(), (QStringList{"show 1", "A.play"}));
        // ... and A ends first: B goes as it would have at the hand-over.
        s.handover.playerGone(1);
        QCOMPARE(s.log.take(), (QStringList{"B.unload", "hide 2"}));
        QVERIFY(!s.handover.awaitingFrame());
        s.a.draw();
        QVERIFY(s.log.take().isEmpty());
    }

    // The external item's choice at a slide's start: the player that holds
    // the slide's video, alive, goes on with it; when both hold it and B
    // waits at its first frame, B starts it from the beginning (A played
    // it on the slide before); otherwise a new player starts it.
    void externalResumeChoice_data()
    {
        QTest::addColumn<QString>("a"); // A's source, "-" none; "!": its process ended
        QTest::addColumn<QString>("b"); // B's, the same; "*": held at its first frame
        QTest::addColumn<bool>("resume"); // the item lets a player go on at all
        QTest::addColumn<int>("expected"); // for the slide of v2
        QTest::newRow("A holds it") << "v2" << "v3*" << true << 1;
        QTest::newRow("B pre-started on it") << "v1" << "v2*" << true << 2;
        QTest::newRow("B pre-started, still opening") << "v1" << "v2" << true << 2;
        QTest::newRow("both, B at its first frame") << "v2" << "v2*" << true << 2;
        QTest::newRow("both, B not at its frame yet") << "v2" << "v2" << true << 1;
        QTest::newRow("A holds it, ended") << "v2!" << "-" << true << 0;
        QTest::newRow("B holds it, ended") << "v1" << "v2!" << true << 0;
        QTest::newRow("neither") << "v1" << "v3*" << true << 0;
        QTest::newRow("nothing loaded") << "-" << "-" << true << 0;
        QTest::newRow("visuals paused") << "v2" << "v3*" << false << 0;
        QTest::newRow("visuals paused, B pre-started") << "v1" << "v2*" << false << 0;
    }
    void externalResumeChoice()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, resume);
        QFETCH(int, expected);
        Screen s;
        s.handover.setPlayer(1, &s.a);
        s.handover.setPlayer(2, &s.b);
        for (auto [player, spec] : {std::pair{&s.a, a}, std::pair{&s.b, b}}) {
            player->alive = !spec.endsWith('!');
            player->cued = spec.endsWith('*');
            player->frame = player->cued;
            spec.remove('!').remove('*');
            player->source = spec == "-" ? QString() : spec + ".mp4";
        }
        QCOMPARE(s.handover.resumingPlayer("v2.mp4", resume), expected);
        QCOMPARE(s.handover.resumingPlayer(QString(), resume), 0);
        QVERIFY(s.log.take().isEmpty()); // a question: nothing is done
    }

    // A player the view destroyed is never told anything again.
    void playerGoneIsForgotten()
    {
        Screen s;
        auto *object = new QObject;
        s.handover.setPlayer(1, object); // no HandoverPlayer: refused
        QCOMPARE(s.handover.playerA(), nullptr);
        delete object;
        s.slide("v1.mp4");
        s.handover.releasePlayers();
        QVERIFY(!s.handover.wantedA());
        s.log.take();
        s.handover.start(5000, 0);
        QCOMPARE(s.log.take(), (QStringList{"show 1", "picture hold"}));
    }
};

QTEST_GUILESS_MAIN(TestVideoHandover)
#include "tst_videohandover.moc"
