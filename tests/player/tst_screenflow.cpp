// A screen's flow (slide start and end, video start, length waits, jumps,
// loop ends, the hold), with the page's slide timer on a clock the test
// moves: exact times, no X server, no real-time waits. What the page's
// items are told is logged in order.

#include "api_timer.h"
#include "manualclock.h"
#include "slidetimerwiring.h"
#include "slidesequencer.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One slide: type, delay (s), image, video, name.
// Slides are written with their first fields only; the rest keep their
// defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
struct Slide {
    QString name;
    QString delay = QStringLiteral("5");
    QString image;
    QString video;
    QString type = QStringLiteral("IMAGE");
    QString enable = QStringLiteral("ON");
};

// One screen with its slide timer, both on the test's clock, and what the
// page's items were told.
struct Screen {
    ManualClock clock;
    SlideSequencer seq;
    API_TIMER slideTimer;
    QStringList log;
    int videoLength = 0;     // what the player knows of the file's length
    bool holdsFrame = false; // the next player holds the next video's first frame
    bool eventNoLoop = false; // the engine's event is on and must not loop
    int loopEnds = 0;

    explicit Screen(const QString &board = QStringLiteral("ubuntu"))
    {
        seq.setClock(&clock);
        slideTimer.setClock(&clock);
        clock.setWall(QDateTime(QDate(2026, 3, 18), QTime(12, 0)));
        seq.setProperty("systemProduct", board);
        seq.setView({[this] { return videoLength; }, [this](const QString &) { return holdsFrame; },
                     [this](int setUp) { return slideTimer.lateBy(setUp); }, [this] { return eventNoLoop; }});
        // The layout shows the screen.
        seq.setShown(true);
        // The page's wiring of its slide timer.
        wireSlideTimer(seq, slideTimer, [this](int ms) { log << QStringLiteral("timer %1").arg(ms); });
        QObject::connect(&seq, &SlideSequencer::boucleTermineeChanged, &seq, [this] {
            if (seq.boucleTerminee())
                ++loopEnds;
        });
        // What changes the screen, in order.
        QObject::connect(&seq, &SlideSequencer::pictureShow, &seq,
                         [this](const QString &source) { log << QStringLiteral("picture ") + source; });
        QObject::connect(&seq, &SlideSequencer::pictureLeave, &seq, [this] { log << QStringLiteral("leave"); });
        QObject::connect(&seq, &SlideSequencer::videoLoad, &seq,
                         [this](const QString &url) { log << QStringLiteral("load ") + url; });
        QObject::connect(&seq, &SlideSequencer::videoStart, &seq, [this] { log << QStringLiteral("start"); });
        QObject::connect(&seq, &SlideSequencer::videoUnload, &seq, [this] { log << QStringLiteral("unload"); });
        QObject::connect(&seq, &SlideSequencer::videoHidePlayers, &seq, [this] { log << QStringLiteral("hide players"); });
        QObject::connect(&seq, &SlideSequencer::videoStop, &seq, [this] { log << QStringLiteral("stop"); });
        QObject::connect(&seq, &SlideSequencer::videoStopKeepingFrame, &seq, [this] { log << QStringLiteral("keep frame"); });
        QObject::connect(&seq, &SlideSequencer::videoReleasePlayers, &seq, [this] { log << QStringLiteral("release players"); });
        QObject::connect(&seq, &SlideSequencer::videoHideCurrent, &seq, [this] { log << QStringLiteral("hide current"); });
        QObject::connect(&seq, &SlideSequencer::videoResetArea, &seq,
                         [this](bool keep) { log << QStringLiteral("reset area %1").arg(keep); });
        QObject::connect(&seq, &SlideSequencer::widgetsHideAll, &seq, [this] { log << QStringLiteral("widgets off"); });
        QObject::connect(&seq, &SlideSequencer::endEventWanted, &seq, [this] { log << QStringLiteral("end event"); });
    }

    void feed(const QList<Slide> &slides)
    {
        QStringList names, delays, images, videos, types, enables;
        for (const Slide &s : slides) {
            names << s.name;
            delays << s.delay;
            images << (s.image.isEmpty() ? QStringLiteral("NULL") : s.image);
            videos << (s.video.isEmpty() ? QStringLiteral("NULL") : s.video);
            types << s.type;
            enables << s.enable;
        }
        seq.setList(SlideSequencer::NomAffiche, names);
        seq.setList(SlideSequencer::Delay, delays);
        seq.setList(SlideSequencer::Image, images);
        seq.setList(SlideSequencer::Video, videos);
        seq.setList(SlideSequencer::Type, types);
        seq.setList(SlideSequencer::Enable, enables);
        seq.setList(SlideSequencer::Opacity, QStringList(slides.size(), QStringLiteral("100")));
        seq.setList(SlideSequencer::DateDebut, QStringList(slides.size(), QStringLiteral("NULL")));
        seq.setList(SlideSequencer::TimeDebut, QStringList(slides.size(), QStringLiteral("NULL")));
    }

    // The names shown, one a slide start, while the clock runs `ms`.
    QStringList run(qint64 ms)
    {
        QStringList shown;
        const auto c = QObject::connect(&seq, &SlideSequencer::nomAfficheEnCoursChanged, &seq, [&] {
            if (!seq.nomAfficheEnCours().isEmpty())
                shown << seq.nomAfficheEnCours();
        });
        clock.advance(ms);
        QObject::disconnect(c);
        return shown;
    }

    // When (ms from now) the running slide ends.
    qint64 msToSlideEnd()
    {
        const int before = seq.count();
        const qint64 from = clock.now();
        while (seq.count() == before && clock.now() - from < 600000)
            clock.advance(1);
        return clock.now() - from;
    }
};

// Window lists of a slide, by list; the others are "NULL".
using Windows = QMap<int, QString>;

QString picture(const QTemporaryDir &dir, const QString &name)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write("not decoded here");
    return QUrl::fromLocalFile(file.fileName()).toString();
}

} // namespace

class TestScreenFlow : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.isValid()); }

    void slideTimes_data();
    void slideTimes();
    void resumeKeepsItsPoint_data();
    void resumeKeepsItsPoint();
    void loopEnd_data();
    void loopEnd();
    void jumpDuringLoopEndHandOver();
    void eventDuringJump_data();
    void eventDuringJump();
    void heldSlideDoesNotRun();
    void listsOnTheirWayHoldTheNextSlide_data();
    void listsOnTheirWayHoldTheNextSlide();
    void videoTimedFromItsFirstFrame();
    void failedVideo_data();
    void failedVideo();
    void soundWithoutLengthMovesOn();
    void pictureAfterVideoKeepsTheFrame();
    void changeOfListsKeepsTheFrame_data();
    void changeOfListsKeepsTheFrame();
    void changeOfListsFadesFromThePictureOnScreen_data();
    void changeOfListsFadesFromThePictureOnScreen();
    void unplayableSlideKeepsTheLastPicture_data();
    void unplayableSlideKeepsTheLastPicture();
    void pictureAfterASkippedSlideTakesOverFromTheLastShown();
    void correctionMovesTheSlideAndItsPreload();
    void correctionsOfOneSlide_data();
    void correctionsOfOneSlide();
    void restingScreenWakesWhenAWindowOpens();
    void tarpaulinCrossesOverOnce();
    void nothingToPlay_data();
    void nothingToPlay();
    void widgetWithoutDelayStepsOnce();
    void videoPlayingOnLoopsFromItsStart_data();
    void videoPlayingOnLoopsFromItsStart();
    void clipsLoadedAheadKeepTheirTimes_data();
    void clipsLoadedAheadKeepTheirTimes();
    void lanVideoPreloadsEarly_data();
    void lanVideoPreloadsEarly();
    void loopHandOverKeepsTheCadence_data();
    void loopHandOverKeepsTheCadence();
    void correctionBeforeTheFirstFrame();
    void lateVideoOnTheLan_data();
    void lateVideoOnTheLan();
    void slideOutsideItsWindowIsSkipped_data();
    void slideOutsideItsWindowIsSkipped();
    void slideOfWeeksStays_data();
    void slideOfWeeksStays();

private:
    QTemporaryDir m_dir;
};

// A slide's time, from its start's start-timer shot to its end, per kind.
void TestScreenFlow::slideTimes_data()
{
    QTest::addColumn<QString>("board");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("delay");
    QTest::addColumn<int>("armed");
    QTest::addColumn<int>("armedAfter");
    // A picture: its delay and 800 ms, from the video start 500 ms into
    // the slide; a widget: its delay from the slide's start; a video on a
    // single external player: its delay and 100 ms, from the video start.
    QTest::newRow("picture") << "ubuntu" << "picture" << "3" << 3800 << 500;
    QTest::newRow("clock widget") << "ubuntu" << "WIDGETHEURE" << "4" << 4000 << 0;
    QTest::newRow("web without address") << "ubuntu" << "WIDGETSITEWEB" << "4" << 1000 << 0;
    QTest::newRow("video, single external player") << "raspbian" << "video" << "6" << 6100 << 500;
}

void TestScreenFlow::slideTimes()
{
    QFETCH(QString, board);
    QFETCH(QString, kind);
    QFETCH(QString, delay);
    QFETCH(int, armed);
    QFETCH(int, armedAfter);
    Screen s(board);
    Slide slide{QStringLiteral("A"), delay};
    if (kind == QLatin1String("picture"))
        slide.image = picture(m_dir, QStringLiteral("a.jpg"));
    else if (kind == QLatin1String("video"))
        slide.video = QStringLiteral("file:///media/clip.mp4");
    else
        slide.type = kind;
    s.feed({slide, {QStringLiteral("B"), QStringLiteral("30"), picture(m_dir, QStringLiteral("b.jpg"))}});
    s.seq.goToNextMedia();
    s.clock.advance(10);
    QCOMPARE(s.seq.nomAfficheEnCours(), QStringLiteral("A"));
    QCOMPARE(s.msToSlideEnd(), qint64(armedAfter + armed));
    QVERIFY2(s.log.contains(QStringLiteral("timer %1").arg(armed)), qPrintable(s.log.join(QLatin1String(", "))));
    QCOMPARE(s.seq.index(), 1);
}

// The engine hands a screen the slide and the time at which an interrupted
// playlist resumes; the screen's stop before the lists came must not reset
// them, and the slide runs only what was left of it.
void TestScreenFlow::resumeKeepsItsPoint_data()
{
    QTest::addColumn<bool>("handOver");
    QTest::newRow("after a stop") << false;
    QTest::newRow("after a loop-end hand-over") << true;
}

void TestScreenFlow::resumeKeepsItsPoint()
{
    QFETCH(bool, handOver);
    Screen s;
    s.feed({{QStringLiteral("A"), QStringLiteral("5"), picture(m_dir, QStringLiteral("a.jpg"))},
            {QStringLiteral("B"), QStringLiteral("5"), picture(m_dir, QStringLiteral("b.jpg"))},
            {QStringLiteral("C"), QStringLiteral("5"), picture(m_dir, QStringLiteral("c.jpg"))}});
    s.seq.initStop(handOver);
    s.seq.setIndex(1);
    s.seq.setSettempsEcoule(2000);
    s.seq.initStop(handOver);
    s.seq.goToNextMedia();
    s.clock.advance(10);
    QCOMPARE(s.seq.nomAfficheEnCours(), QStringLiteral("B"));
    QCOMPARE(s.seq.index(), 1);
    s.clock.advance(500);
    QCOMPARE(s.seq.tempsEcoule(), 2000);
    // 5 s less the 2 s already shown, and the 800 ms of the picture's start.
    QCOMPARE(s.msToSlideEnd(), qint64(3800));
    // The next slide starts from its beginning.
    s.clock.advance(510);
    QCOMPARE(s.seq.nomAfficheEnCours(), QStringLiteral("C"));
    QCOMPARE(s.seq.tempsEcoule(), 0);
}

// Past the last slide the loop ends at slide 0: reported once, or never in
// single-loop mode, and the screen plays on.
void TestScreenFlow::loopEnd_data()
{
    QTest::addColumn<bool>("singleLoop");
    QTest::addColumn<int>("reports");
    QTest::newRow("reports") << false << 1;
    QTest::newRow("single loop") << true << 0;
}

void TestScreenFlow::loopEnd()
{
    QFETCH(bool, singleLoop);
    QFETCH(int, reports);
    Screen s;
    s.seq.setProperty("pasNessaireDeTerminerLaBoucle", singleLoop);
    s.feed({{QStringLiteral("A"), QStringLiteral("1"), picture(m_dir, QStringLiteral("a.jpg"))},
            {QStringLiteral("B"), QStringLiteral("1"), picture(m_dir, QStringLiteral("b.jpg"))}});
    s.seq.goToNextMedia();
    // A at 10 ms, B at 10 + 500 + 1800 + 10, A again a loop later.
    QCOMPARE(s.run(4700), (QStringList{"A", "B", "A"}));
    QCOMPARE(s.loopEnds, reports);
    QCOMPARE(s.seq.boucleTerminee(), !singleLoop);
    QCOMPARE(s.seq.index(), 0);
}

// A jump asked while the screen waits at its loop end for the engine's next
// lists is taken at the next step, not lost to the loop's slide 0.
void TestScreenFlow::jumpDuringLoopEndHandOver()
{
    Screen s;
    const QString c = picture(m_dir, QStringLiteral("c.jpg"));
    // The page asks the screen to wait at its loop end for the hand-over.
    QObject::connect(&s.seq, &SlideSequencer::loopFinished, &s.seq, [&](bool atLoopEnd) {
        if (atLoopEnd)
            s.seq.setAwaitingHandOver(true);
    });
    s.feed({{QStringLiteral("A"), QStringLiteral("1"), picture(m_dir, QStringLiteral("a.jpg"))},
            {QStringLiteral("B"), QStringLiteral("1"), picture(m_dir, QStringLiteral("b.jpg"))},
            {QStringLiteral("C"), QStringLiteral("1"), c}});
    s.seq.goToNextMedia();
    QCOMPARE(s.run(7000), (QStringList{"A", "B", "C"}));
    QVERIFY(s.seq.awaitingHandOver());
    QCOMPARE(s.seq.index(), 0);
    // The jump comes; no lists: the page lets the screen go on.
    s.seq.setIndexManual(2);
    s.seq.setAwaitingHandOver(false);
    s.log.clear();
    s.seq.goToNextMedia();
    s.clock.advance(10);
    QCOMPARE(s.log.filter(QStringLiteral("picture ")), QStringList{QStringLiteral("picture ") + c});
    QCOMPARE(s.seq.index(), 2);
    QCOMPARE(s.seq.indexManual(), -1);
}

// An event's list that must not loop ends past its last slide, even with a
// jump pending; the lists an event replaces run on.
void TestScreenFlow::eventDuringJump_data()
{
    QTest::addColumn<bool>("listsOfEvent");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("event's lists end") << true << QStringList{"end event"};
    QTest::newRow("replaced lists run on") << false << QStringList{};
}

void TestScreenFlow::eventDuringJump()
{
    QFETCH(bool, listsOfEvent);
    QFETCH(QStringList, expected);
    Screen s;
    s.eventNoLoop = true;
    s.seq.setProperty("listsOfEvent", listsOfEvent);
    s.feed({{QStringLiteral("A"), QStringLiteral("1"), picture(m_dir, QStringLiteral("a.jpg"))},
            {QStringLiteral("B"), QStringLiteral("1"), picture(m_dir, QStringLiteral("b.jpg"))}});
    s.seq.setIndex(2);
    s.seq.setIndexManual(0);
    s.seq.goToNextMedia();
    s.clock.advance(10);
    QStringList ends = s.log.filter(QStringLiteral("end event"));
    QCOMPARE(ends, expected);
    QCOMPARE(s.seq.nomAfficheEnCours(), listsOfEvent ? QString() : QStringLiteral("A"));
}

// The manual command holds the slide: its timers do not run.
void TestScreenFlow::heldSlideDoesNotRun()
{
    Screen s;
    s.seq.setIndexCommand(0);
    s.feed({{QStringLiteral("A"), QStringLiteral("0.1"), picture(m_dir, QStringLiteral("a.jpg"))},
            {QStringLiteral("B"), QStringLiteral("0.1"), picture(m_dir, QStringLiteral("b.jpg"))}});
    s.seq.goToNextMedia();
    QCOMPARE(s.run(60000), QStringList{"A"});
    QVERIFY(!s.seq.slideTimerActive());
    QCOMPARE(s.seq.index(), 0);
}

// New lists are on their way (a reload at a slide end): the old list's next
// slide must not flash up before they come; if none come, it goes ahead.
void TestScreenFlow::listsOnTheirWayHoldTheNextSlide_data()
{
    QTest::addColumn<int>("reloadAt"); // the index whose change the engine waited for
    QTest::addColumn<bool>("listsCome");
    // At the end of A, the next index is B's; at the end of a list's last
    // slide it is the first slide's, set as the loop wraps.
    QTest::newRow("next slide, lists come") << 1 << true;
    QTest::newRow("next slide, none come") << 1 << false;
    QTest::newRow("loop wraps, lists come") << 0 << true;
}

void TestScreenFlow::listsOnTheirWayHoldTheNextSlide()
{
    QFETCH(int, reloadAt);
    QFETCH(bool, listsCome);
    Screen s;
    s.feed({{QStringLiteral("A"), QStringLiteral("2"), picture(m_dir, QStringLiteral("a.jpg"))},
            {QStringLiteral("B"), QStringLiteral("2"), picture(m_dir, QStringLiteral("b.jpg"))}});
    if (reloadAt == 0)
        s.seq.setIndex(1);
    s.seq.goToNextMedia();
    QCOMPARE(s.run(100), QStringList{reloadAt == 0 ? "B" : "A"});
    // The engine decides on a reload as the slide ends: the page hears of it
    // at the index change, before the next slide would start.
    const auto c = QObject::connect(&s.seq, &SlideSequencer::indexChanged, &s.seq, [&] {
        if (s.seq.index() == reloadAt)
            s.seq.holdForHandOver();
    });
    QCOMPARE(s.run(5000), QStringList{});
    QObject::disconnect(c);
    if (listsCome) {
        s.feed({{QStringLiteral("N"), QStringLiteral("2"), picture(m_dir, QStringLiteral("n.jpg"))}});
        s.seq.setIndex(0);
        s.seq.releaseHandOverHold(false);
        s.seq.goToNextMedia();
        QCOMPARE(s.run(100), QStringList{"N"});
    } else {
        s.seq.releaseHandOverHold(true);
        QCOMPARE(s.run(100), QStringList{"B"});
    }
}

// On the pairs the video's slide counts from its first frame: a frame of the
// last video that shows before this one starts (a stale frame) times nothing.
void TestScreenFlow::videoTimedFromItsFirstFrame()
{
    Screen s(QStringLiteral("raspberry5"));
    s.feed({{QStringLiteral("V"), QStringLiteral("4"), QString(), QStringLiteral("file:///media/v.mp4")},
            {QStringLiteral("B"), QStringLiteral("30"), picture(m_dir, QStringLiteral("b.jpg"))}});
    s.seq.goToNextMedia();
    s.clock.advance(10);
    s.seq.videoFrameShown(); // the last video's, before this one's start
    QVERIFY(!s.seq.slideTimerActive());
    s.clock.advance(500);
    QVERIFY(s.log.contains(QStringLiteral("start")));
    QVERIFY(!s.seq.slideTimerActive());
    s.clock.advance(1234); // the player loads
    s.seq.videoFrameShown();
    QVERIFY(s.seq.slideTimerActive());
    QCOMPARE(s.msToSlideEnd(), qint64(4000));
}

// A video that cannot play never stops the loop: with a picture the slide
// keeps its time, without one it moves on at once; a preloaded player that
// failed before its slide started counts the same.
void TestScreenFlow::failedVideo_data()
{
    QTest::addColumn<QString>("board");
    QTest::addColumn<bool>("image");
    QTest::addColumn<bool>("early");
    QTest::addColumn<qint64>("left");
    QTest::newRow("pair, picture") << "zadizuvuv-erur-uvur" << true << false << qint64(6000);
    QTest::newRow("pair, no picture") << "zadizuvuv-erur-uvur" << false << false << qint64(100);
    QTest::newRow("preloaded error, no picture") << "raspberry5" << false << true << qint64(100);
    QTest::newRow("preloaded error, picture") << "raspberry5" << true << true << qint64(6000);
}

void TestScreenFlow::failedVideo()
{
    QFETCH(QString, board);
    QFETCH(bool, image);
    QFETCH(bool, early);
    QFETCH(qint64, left);
    Screen s(board);
    s.feed({{QStringLiteral("V"), QStringLiteral("6"), image ? picture(m_dir, QStringLiteral("v.jpg")) : QString(),
             QStringLiteral("file:///media/v.mp4")},
            {QStringLiteral("B"), QStringLiteral("30"), picture(m_dir, QStringLiteral("b.jpg"))}});
    s.seq.goToNextMedia();
    s.clock.advance(10);
    if (early)
        s.seq.videoFailed(QStringLiteral("no file")); // as it loads, before the start
    s.clock.advance(500);
    if (!early)
        s.seq.videoFailed(QStringLiteral("no file"));
    QVERIFY(s.log.contains(QStringLiteral("hide current")));
    QCOMPARE(s.msToSlideEnd(), left);
    s.clock.advance(10);
    QCOMPARE(s.seq.nomAfficheEnCours(), QStringLiteral("B"));
}

// A slide of sound only, timed by its file's length that no player tells,
// moves on after the wait and its verdict; a length told in time times it.
void TestScreenFlow::soundWithoutLengthMovesOn()
{
    Screen s(QStringLiteral("raspberry5"));
    s.seq.setLengthWaitMs(800);
    s.feed({{QStringLiteral("S"), QStringLiteral("0"), QString(), QStringLiteral("file:///media/hum.mp3")},
            {QStringLiteral("B"), QStringLiteral("30"), picture(m_dir, QStringLiteral("b.jpg"))}});
    s.seq.goToNextMedia();
    s.clock.advance(510);
    QVERIFY(s.seq.waitingDuration());
    s.clock.advance(700);
    s.seq.videoStillLoading(); // a sign of work: the wait starts again
    QCOMPARE(s.msToSlideEnd(), qint64(800 + 300 + 100));
    QVERIFY(!s.seq.waitingDuration());

    Screen told(QStringLiteral("raspberry5"));
    told.feed({{QStringLiteral("S"), QStringLiteral("0"), QString(), QStringLiteral("file:///media/hum.mp3")},
               {QStringLiteral("B"), QStringLiteral("30"), picture(m_dir, QStringLiteral("b.jpg"))}});
    told.seq.goToNextMedia();
    told.clock.advance(600);
    told.seq.durationKnown(2500);
    QCOMPARE(told.msToSlideEnd(), qint64(2600));
}

// A picture after a video: the players are told to go (the hand-over keeps
// the last frame until the picture is drawn), never stopped or unloaded
// before the picture is asked for.
void TestScreenFlow::pictureAfterVideoKeepsTheFrame()
{
    Screen s(QStringLiteral("raspberry5"));
    const QString b = picture(m_dir, QStringLiteral("b.jpg"));
    s.feed({{QStringLiteral("V"), QStringLiteral("2"), QString(), QStringLiteral("file:///media/v.mp4")},
            {QStringLiteral("B"), QStringLiteral("30"), b}});
    s.seq.goToNextMedia();
    s.clock.advance(510);
    s.seq.videoFrameShown();
    s.log.clear();
    s.clock.advance(2000 + 10);
    QCOMPARE(s.seq.nomAfficheEnCours(), QStringLiteral("B"));
    const QStringList changes = s.log.filter(QRegularExpression(QStringLiteral("^(picture|hide|unload|leave)")));
    QCOMPARE(changes, (QStringList{"leave", "hide players", "picture " + b, "unload"}));
}

// New lists laid out over a playing clip (an interruption, a playlist
// change) and the screen goes on with them: the clip stops where it stands
// with its frame kept, and the new list's picture takes over from it as
// after a clip of the same list (the players go once it is drawn, and only
// then when the new list has no video). A stop for good stops the clip.
void TestScreenFlow::changeOfListsKeepsTheFrame_data()
{
    QTest::addColumn<bool>("keepPicture");
    QTest::addColumn<QStringList>("changes");
    QTest::newRow("layout") << true << QStringList{"keep frame", "release players", "leave", "hide players", "picture"};
    QTest::newRow("stop") << false << QStringList{"stop", "release players", "leave", "hide players", "picture"};
}

void TestScreenFlow::changeOfListsKeepsTheFrame()
{
    QFETCH(bool, keepPicture);
    QFETCH(QStringList, changes);
    Screen s(QStringLiteral("raspberry5"));
    s.feed({{QStringLiteral("V"), QStringLiteral("12"), QString(), QStringLiteral("file:///media/v.mp4")},
            {QStringLiteral("B"), QStringLiteral("2"), picture(m_dir, QStringLiteral("b.jpg"))}});
    s.seq.goToNextMedia();
    s.clock.advance(510);
    s.seq.videoFrameShown();
    s.clock.advance(3000);
    s.log.clear();
    s.seq.initStop(false, keepPicture);
    s.feed({{QStringLiteral("H"), QStringLiteral("2"), picture(m_dir, QStringLiteral("h.jpg"))}});
    s.seq.setIndex(0);
    s.seq.goToNextMedia();
    s.clock.advance(10);
    QCOMPARE(s.seq.nomAfficheEnCours(), QStringLiteral("H"));
    QStringList seen = s.log.filter(QRegularExpression(QStringLiteral("^(stop|keep|release|picture|hide|leave)")));
    seen.replaceInStrings(QRegularExpression(QStringLiteral("^picture .*")), QStringLiteral("picture"));
    QCOMPARE(seen, changes);
}

// The first picture of new lists takes over from the picture on screen,
// which is the old lists' slide's, not the new lists' last slide's (a
// picture interrupted by a list ending on a video was dropped at once and
// the screen stayed black until the new one was loaded).
void TestScreenFlow::changeOfListsFadesFromThePictureOnScreen_data()
{
    QTest::addColumn<bool>("oldHasPicture");
    QTest::addColumn<bool>("newLastHasPicture");
    QTest::newRow("picture, new list ends on a clip") << true << false;
    QTest::newRow("clip, new list ends on a picture") << false << true;
    QTest::newRow("picture, new list ends on a picture") << true << true;
}

void TestScreenFlow::changeOfListsFadesFromThePictureOnScreen()
{
    QFETCH(bool, oldHasPicture);
    QFETCH(bool, newLastHasPicture);
    Screen s(QStringLiteral("raspberry5"));
    const QString clip = QStringLiteral("file:///media/v.mp4");
    s.feed({oldHasPicture ? Slide{QStringLiteral("A"), QStringLiteral("9"), picture(m_dir, QStringLiteral("a.jpg"))}
                          : Slide{QStringLiteral("A"), QStringLiteral("9"), QString(), clip},
            {QStringLiteral("Z"), QStringLiteral("9"), QString(), clip}});
    s.seq.goToNextMedia();
    s.clock.advance(510);
    QCOMPARE(s.seq.nomAfficheEnCours(), QStringLiteral("A"));
    s.seq.initStop(false, true);
    s.feed({{QStringLiteral("P"), QStringLiteral("5"), picture(m_dir, QStringLiteral("p.jpg"))},
            newLastHasPicture ? Slide{QStringLiteral("Q"), QStringLiteral("5"), picture(m_dir, QStringLiteral("q.jpg"))}
                              : Slide{QStringLiteral("Q"), QStringLiteral("5"), QString(), clip}});
    s.seq.setIndex(0);
    QSignalSpy leave(&s.seq, &SlideSequencer::pictureLeave);
    s.seq.goToNextMedia();
    s.clock.advance(10);
    QCOMPARE(s.seq.nomAfficheEnCours(), QStringLiteral("P"));
    QCOMPARE(leave.count(), 1);
    QCOMPARE(leave.at(0).at(1).toBool(), oldHasPicture);
}

// A slide that cannot play (its file refused by the content check, so no
// entry; or turned off) after a clip and before
// pictures: it is passed over at once and nothing of the clip's last frame
// goes until the next picture is asked for. The screen went black twice a
// loop: at the clip's end and over the skip.
void TestScreenFlow::unplayableSlideKeepsTheLastPicture_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("enable");
    QTest::newRow("refused (no entry)") << "" << "ON";
    QTest::newRow("turned off") << "present" << "OFF";
}

void TestScreenFlow::unplayableSlideKeepsTheLastPicture()
{
    QFETCH(QString, image);
    QFETCH(QString, enable);
    Screen s(QStringLiteral("ubuntu"));
    const QString b = picture(m_dir, QStringLiteral("b.jpg"));
    const QString c = picture(m_dir, QStringLiteral("c.jpg"));
    Slide unplayable{QStringLiteral("R"), QStringLiteral("3"),
                     image == QLatin1String("present") ? picture(m_dir, QStringLiteral("r.jpg")) : image};
    unplayable.enable = enable;
    s.feed({{QStringLiteral("V"), QStringLiteral("2"), QString(), QStringLiteral("file:///media/v.mp4")},
            unplayable,
            {QStringLiteral("B"), QStringLiteral("2"), b},
            {QStringLiteral("C"), QStringLiteral("2"), c}});
    s.seq.goToNextMedia();
    s.clock.advance(510);
    s.seq.videoFrameShown();
    for (int loop = 0; loop < 2; ++loop) {
        // From the clip's end to B's start the screen is told nothing but
        // B's own change: its area, the clip's visuals leaving for B's
        // picture (the players keep the last frame until it is drawn).
        s.log.clear();
        const qint64 from = s.clock.now();
        while (s.seq.nomAfficheEnCours() != QLatin1String("B") && s.clock.now() - from < 10000)
            s.clock.advance(1);
        const QStringList changes =
            s.log.filter(QRegularExpression(QStringLiteral("^(picture|hide|unload|leave|reset|widgets)")));
        QCOMPARE(changes, (QStringList{"reset area 0", "leave", "widgets off", "hide players", "picture " + b, "unload"}));
        // The skip took no time of its own: the clip's end, R's step, B's.
        QCOMPARE(s.clock.now() - from, qint64(2000 + 10 + 10));
        // On through C and the loop's end to the clip again.
        s.clock.advance(500 + 2800 + 10 + 500 + 2800 + 10);
        QCOMPARE(s.seq.nomAfficheEnCours(), QStringLiteral("V"));
        s.clock.advance(500);
        s.seq.videoFrameShown();
    }
}

// The picture layer keeps the last picture behind a new one until that one
// is drawn, as long as it is told a picture was up: after a slide passed
// over, the slide shown last is what it takes over from (taken from the
// slide just before in the list, a missing picture then showed the backdrop
// for its whole slide).
void TestScreenFlow::pictureAfterASkippedSlideTakesOverFromTheLastShown()
{
    Screen s;
    s.feed({{QStringLiteral("A"), QStringLiteral("2"), picture(m_dir, QStringLiteral("a.jpg"))},
            {QStringLiteral("R"), QStringLiteral("2"), QString()},
            {QStringLiteral("M"), QStringLiteral("2"), QUrl::fromLocalFile(m_dir.filePath("missing.jpg")).toString()}});
    QList<bool> previousHadImage;
    QObject::connect(&s.seq, &SlideSequencer::pictureLeave, &s.seq,
                     [&](bool, bool previous, bool, int) { previousHadImage << previous; });
    s.seq.goToNextMedia();
    const qint64 from = s.clock.now();
    while (s.seq.nomAfficheEnCours() != QLatin1String("M") && s.clock.now() - from < 10000)
        s.clock.advance(1);
    QCOMPARE(s.seq.nomAfficheEnCours(), QStringLiteral("M"));
    QCOMPARE(previousHadImage.size(), 2);
    QVERIFY2(previousHadImage.last(), "M was told nothing was up before it");
}

// A correction from the LAN master moves the slide's end and keeps the
// preload its time before that end.
// A correction ("K") belongs to the slide it arrives on: a negative one
// restarts that slide (it made it longer than its length), one on a slide
// the manual command holds leaves it held, and the slide a jump puts up
// next starts at its own start.
void TestScreenFlow::correctionsOfOneSlide_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("position");
    QTest::addColumn<qint64>("toNextSlide"); // from the correction, -1 never
    QTest::newRow("within the slide") << "plain" << 6000 << qint64(4800);
    QTest::newRow("negative") << "plain" << -3000 << qint64(10800);
    QTest::newRow("held slide stays held") << "held" << 6000 << qint64(-1);
    // From its start: the picture's 500 ms, then its 10.8 s.
    QTest::newRow("slide jumped to next starts afresh") << "jump" << 6000 << qint64(500 + 10800);
}

void TestScreenFlow::correctionsOfOneSlide()
{
    QFETCH(QString, kind);
    QFETCH(int, position);
    QFETCH(qint64, toNextSlide);
    Screen s;
    s.feed({{QStringLiteral("A"), QStringLiteral("10"), picture(m_dir, QStringLiteral("a.jpg"))},
            {QStringLiteral("B"), QStringLiteral("10"), picture(m_dir, QStringLiteral("b.jpg"))},
            {QStringLiteral("C"), QStringLiteral("10"), picture(m_dir, QStringLiteral("c.jpg"))}});
    if (kind == QLatin1String("held"))
        s.seq.setIndexCommand(0);
    s.seq.goToNextMedia();
    s.clock.advance(510 + 1000); // A armed (10.8 s), 1 s in
    s.seq.setSeekSynchro(position);
    if (kind == QLatin1String("jump")) {
        s.seq.setIndexManual(2);
        s.seq.goToNextMedia();
        QCOMPARE(s.run(10), QStringList{"C"});
        QCOMPARE(s.seq.settempsEcoule(), 0);
        QCOMPARE(s.msToSlideEnd(), toNextSlide);
        return;
    }
    if (toNextSlide < 0) {
        QCOMPARE(s.run(60000), QStringList());
        QVERIFY(!s.seq.slideTimerActive());
        return;
    }
    QCOMPARE(s.msToSlideEnd(), toNextSlide);
}

// Slides whose hours have not begun when the loop starts: the screen rests,
// and shows them once their window opens (it stayed black all day).
void TestScreenFlow::restingScreenWakesWhenAWindowOpens()
{
    Screen s;
    const QDateTime start(QDate(2026, 3, 18), QTime(7, 59, 30));
    s.clock.setWall(start);
    const QString a = picture(m_dir, QStringLiteral("a.jpg"));
    s.feed({{QStringLiteral("A"), QStringLiteral("10"), a}, {QStringLiteral("B"), QStringLiteral("10"), a}});
    s.seq.setList(SlideSequencer::TimeDebut, {QStringLiteral("08,00"), QStringLiteral("08,00")});
    s.seq.setList(SlideSequencer::TimeFin, {QStringLiteral("20,00"), QStringLiteral("20,00")});
    s.seq.goToNextMedia();
    s.clock.advance(29999);
    QCOMPARE(s.loopEnds, 1);
    QCOMPARE(s.log.filter(QStringLiteral("picture ")), QStringList());
    // 08:00:00, then the step's 10 ms.
    s.clock.advance(1 + 10);
    QCOMPARE(s.log.filter(QStringLiteral("picture ")), QStringList{"picture " + a});
    QCOMPARE(s.seq.nomAfficheEnCours(), QStringLiteral("A"));
}

void TestScreenFlow::correctionMovesTheSlideAndItsPreload()
{
    Screen s;
    int preloads = 0;
    QObject::connect(&s.seq, &SlideSequencer::picturePreload, &s.seq, [&] { ++preloads; });
    s.feed({{QStringLiteral("A"), QStringLiteral("10"), picture(m_dir, QStringLiteral("a.jpg"))},
            {QStringLiteral("B"), QStringLiteral("10"), picture(m_dir, QStringLiteral("b.jpg"))}});
    s.seq.goToNextMedia();
    s.clock.advance(510); // A armed: 10.8 s, the preload 3.8 s before its end
    s.clock.advance(1000);
    s.seq.setSeekSynchro(6000); // A stands at 6 s: 4.8 s left
    QCOMPARE(s.seq.settempsEcoule(), 6000);
    s.clock.advance(999);
    QCOMPARE(preloads, 0);
    s.clock.advance(1);
    QCOMPARE(preloads, 1);
    QCOMPARE(s.msToSlideEnd(), qint64(3800));
}

// A tarpaulin of 20,000 slides crosses over to the page once, not at each
// slide: the next slides go on with the same list.
void TestScreenFlow::tarpaulinCrossesOverOnce()
{
    Screen s;
    s.seq.setProperty("activeBacheImage", true);
    const QString a = picture(m_dir, QStringLiteral("a.jpg"));
    QList<Slide> slides;
    for (int i = 0; i < 20000; ++i)
        slides << Slide{QStringLiteral("S%1").arg(i), QStringLiteral("1"), a};
    s.feed(slides);
    QList<bool> changed;
    QObject::connect(&s.seq, &SlideSequencer::tarpaulinSet, &s.seq, [&](const QVariant &t) {
        changed << t.toMap().value(QStringLiteral("changed")).toBool();
        QCOMPARE(t.toMap().value(QStringLiteral("count")).toInt(), 20000);
    });
    s.seq.goToNextMedia();
    s.clock.advance(10 + 3 * 2310);
    QCOMPARE(changed, (QList<bool>{true, false, false, false}));
}

// Lists with nothing to play report their loop's end at once and stop; a
// list whose slides show nothing rests 500 ms at its end, never spins.
void TestScreenFlow::nothingToPlay_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("loopEndsIn10s");
    QTest::addColumn<bool>("mediaJoue");
    QTest::newRow("all turned off") << "off" << 1 << false;
    QTest::newRow("all outside their windows") << "closed" << 1 << false;
    // A loop end every 520 ms (two skips, the 500 ms rest, the step), the
    // first 530 ms in.
    QTest::newRow("all without media") << "empty" << 1 + (10000 - 530) / 520 << true;
}

void TestScreenFlow::nothingToPlay()
{
    QFETCH(QString, kind);
    QFETCH(int, loopEndsIn10s);
    QFETCH(bool, mediaJoue);
    Screen s;
    const QString a = kind == QLatin1String("empty") ? QString() : picture(m_dir, QStringLiteral("a.jpg"));
    QList<Slide> slides{{QStringLiteral("A"), QStringLiteral("1"), a}, {QStringLiteral("B"), QStringLiteral("1"), a}};
    if (kind == QLatin1String("off"))
        slides[0].enable = slides[1].enable = QStringLiteral("OFF");
    s.feed(slides);
    if (kind == QLatin1String("closed"))
        s.seq.setList(SlideSequencer::DateDebut, {QStringLiteral("2000,01,01"), QStringLiteral("2000,01,01")});
    s.seq.setList(SlideSequencer::DateFin, {QStringLiteral("2000,12,31"), QStringLiteral("2000,12,31")});
    s.seq.goToNextMedia();
    s.clock.advance(10000);
    QCOMPARE(s.loopEnds, loopEndsIn10s);
    QCOMPARE(s.seq.mediaJoue(), mediaJoue);
    QCOMPARE(s.log.filter(QStringLiteral("picture ")), QStringList());
    if (kind != QLatin1String("empty")) {
        QVERIFY(!s.seq.slideTimerActive());
        // Slides outside their windows are looked at again on the minute.
        QCOMPARE(s.clock.pending(), kind == QLatin1String("closed") ? 1 : 0);
    }
}

// A widget slide without a time of its own hands over to the next slide
// once, not twice (the widget had armed the slide timer already).
void TestScreenFlow::widgetWithoutDelayStepsOnce()
{
    for (const char *type : {"WIDGETHEURE", "WIDGETTEXT"}) {
        Screen s;
        s.feed({{QStringLiteral("W"), QString(), QString(), QString(), QLatin1String(type)},
                {QStringLiteral("B"), QStringLiteral("30"), picture(m_dir, QStringLiteral("b.jpg"))},
                {QStringLiteral("C"), QStringLiteral("30"), picture(m_dir, QStringLiteral("c.jpg"))}});
        s.seq.goToNextMedia();
        QCOMPARE(s.run(20000), (QStringList{"W", "B"}));
        QCOMPARE(s.seq.index(), 1);
    }
}

// A video shown again on the next slide loops from its start (its player
// never ends before the change), and a slide timed by its length lasts
// whole plays of at least a second: a clip under a second alone stepped the
// screen, and its log, twice a second.
void TestScreenFlow::videoPlayingOnLoopsFromItsStart_data()
{
    QTest::addColumn<QString>("delay");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("nextOther"); // the next slide has another video
    QTest::addColumn<qint64>("slideMs");
    QTest::addColumn<bool>("loops");
    QTest::addColumn<bool>("toldLate"); // the player tells the length after the start
    QTest::newRow("0.4 s clip alone, its length") << "0" << 400 << false << qint64(1200) << true << false;
    QTest::newRow("0.3 s clip alone, its length told late") << "0" << 300 << false << qint64(1200 + 100) << true << true;
    QTest::newRow("2 s clip alone, its length") << "0" << 2000 << false << qint64(2000) << true << false;
    QTest::newRow("0.4 s clip alone, 1 s slide") << "1" << 400 << false << qint64(1000) << true << false;
    QTest::newRow("0.4 s clip, another next") << "0" << 400 << true << qint64(400) << false << false;
}

void TestScreenFlow::videoPlayingOnLoopsFromItsStart()
{
    QFETCH(QString, delay);
    QFETCH(int, length);
    QFETCH(bool, nextOther);
    QFETCH(qint64, slideMs);
    QFETCH(bool, loops);
    QFETCH(bool, toldLate);
    Screen s(QStringLiteral("raspberry5"));
    s.videoLength = toldLate ? 0 : length;
    QObject::connect(&s.seq, &SlideSequencer::videoStart, &s.seq, [&] { s.seq.videoFrameShown(); });
    QObject::connect(&s.seq, &SlideSequencer::videoKeepPlaying, &s.seq, [&] { s.log << QStringLiteral("keep playing"); });
    QList<Slide> slides{{QStringLiteral("V"), delay, QString(), QStringLiteral("file:///media/v.mp4")}};
    if (nextOther)
        slides << Slide{QStringLiteral("W"), QStringLiteral("5"), QString(), QStringLiteral("file:///media/w.mp4")};
    s.feed(slides);
    s.seq.goToNextMedia();
    s.clock.advance(510);
    QCOMPARE(s.log.filter(QRegularExpression(QStringLiteral("^(start|keep)"))),
             loops ? QStringList({"start", "keep playing"}) : QStringList{"start"});
    if (toldLate)
        s.seq.durationKnown(length);
    QCOMPARE(s.msToSlideEnd(), slideMs);
}

// Pictures and clips, each clip loaded ahead in the idle player whatever
// the slide before it (its first frame shows as its slide starts): the
// embedded pair and the external pair give each slide the same time, and
// the external pair's idle player is told the clip and its slide.
void TestScreenFlow::clipsLoadedAheadKeepTheirTimes_data()
{
    QTest::addColumn<QString>("board");
    // The clip loaded ahead, its slide and the video of that slide in the
    // list the external pair is given.
    QTest::addColumn<QString>("preload");
    QTest::newRow("embedded pair") << "raspberry5" << "file:///media/v1.mp4 1 ";
    QTest::newRow("external pair") << "zadizuvuv-erur-uvur" << "file:///media/v1.mp4 1 file:///media/v1.mp4";
}

void TestScreenFlow::clipsLoadedAheadKeepTheirTimes()
{
    QFETCH(QString, board);
    QFETCH(QString, preload);
    Screen s(board);
    s.holdsFrame = true;
    QObject::connect(&s.seq, &SlideSequencer::videoStart, &s.seq, [&] { s.seq.videoFrameShown(); });
    QStringList preloads;
    QObject::connect(&s.seq, &SlideSequencer::videoPreloadFirst, &s.seq,
                     [&](const QString &url, const QVariantMap &info) {
                         const int index = info.value("index").toInt();
                         if (!url.isEmpty())
                             preloads << QStringLiteral("%1 %2 %3").arg(url).arg(index).arg(
                                 info.value("videos").toStringList().value(index));
                     });
    QList<qint64> starts;
    QObject::connect(&s.seq, &SlideSequencer::nomAfficheEnCoursChanged, &s.seq, [&] { starts << s.clock.now(); });
    const QString p1 = picture(m_dir, QStringLiteral("p1.jpg"));
    const QString p2 = picture(m_dir, QStringLiteral("p2.jpg"));
    s.feed({{QStringLiteral("P1"), QStringLiteral("4"), p1},
            {QStringLiteral("V1"), QStringLiteral("4"), QString(), QStringLiteral("file:///media/v1.mp4")},
            {QStringLiteral("V2"), QStringLiteral("4"), QString(), QStringLiteral("file:///media/v2.mp4")},
            {QStringLiteral("P2"), QStringLiteral("4"), p2}});
    s.seq.goToNextMedia();
    while (starts.size() < 9 && s.clock.now() < 1000000 + 120000)
        s.clock.advance(1);
    QList<qint64> times;
    for (qsizetype i = 1; i < starts.size(); ++i)
        times << starts.at(i) - starts.at(i - 1);
    // A clip: its 4 s from its first frame, shown as its slide starts; a
    // picture: its 4 s and 800 ms from its video start 500 ms in, which
    // after the first slide keeps the cadence (the 500 ms come off); the
    // slide after a clip starts 10 ms after its end.
    QCOMPARE(times, (QList<qint64>{5300, 4000, 4010, 4810, 4800, 4000, 4010, 4810}));
    QCOMPARE(preloads.value(0), preload);
}

// On a LAN kept in step the next slide's video loads 1.5 s into the slide
// before it, elsewhere 3.8 s before that slide's end.
void TestScreenFlow::lanVideoPreloadsEarly_data()
{
    QTest::addColumn<bool>("lan");
    QTest::addColumn<bool>("nextVideo");
    QTest::addColumn<qint64>("preloadAt");
    QTest::newRow("alone") << false << true << qint64(6800 - 3800);
    QTest::newRow("in step with the LAN") << true << true << qint64(1500);
    QTest::newRow("in step, next slide a picture") << true << false << qint64(6800 - 3800);
}

void TestScreenFlow::lanVideoPreloadsEarly()
{
    QFETCH(bool, lan);
    QFETCH(bool, nextVideo);
    QFETCH(qint64, preloadAt);
    Screen s(QStringLiteral("raspberry5"));
    s.seq.setProperty("lanSynchro", lan);
    Slide next{QStringLiteral("V"), QStringLiteral("6")};
    if (nextVideo)
        next.video = QStringLiteral("file:///media/v.mp4");
    else
        next.image = picture(m_dir, QStringLiteral("b.jpg"));
    s.feed({{QStringLiteral("A"), QStringLiteral("6"), picture(m_dir, QStringLiteral("a.jpg"))}, next});
    qint64 at = -1;
    QObject::connect(&s.seq, &SlideSequencer::picturePreload, &s.seq, [&] { at = s.clock.now(); });
    s.seq.goToNextMedia();
    s.clock.advance(510);
    const qint64 armed = s.clock.now();
    s.clock.advance(6000);
    QCOMPARE(at - armed, preloadAt);
}

// At a loop end the engine may stop the screen and hand it the next lists
// from within the report: however long that takes, the new list's first
// slide ends on the cadence of the last list. A stop from outside starts
// afresh.
void TestScreenFlow::loopHandOverKeepsTheCadence_data()
{
    QTest::addColumn<bool>("handOver");
    QTest::addColumn<qint64>("slip");
    // The hand-over's own start step (10 ms) is the page's set-up, not
    // lateness: only the engine's 300 ms are taken back.
    QTest::newRow("hand-over") << true << qint64(10);
    QTest::newRow("stop from outside") << false << qint64(310);
}

void TestScreenFlow::loopHandOverKeepsTheCadence()
{
    QFETCH(bool, handOver);
    QFETCH(qint64, slip);
    Screen s;
    QList<qint64> ends;
    QObject::connect(&s.slideTimer, &API_TIMER::timerFinishChanged, &s.seq, [&] { ends << s.clock.now(); });
    // The page has the screen wait at its loop end while the engine works.
    QObject::connect(&s.seq, &SlideSequencer::loopFinished, &s.seq, [&](bool atLoopEnd) {
        if (atLoopEnd)
            s.seq.setAwaitingHandOver(true);
    });
    s.feed({{QStringLiteral("A"), QStringLiteral("1"), picture(m_dir, QStringLiteral("a.jpg"))},
            {QStringLiteral("B"), QStringLiteral("1"), picture(m_dir, QStringLiteral("b.jpg"))}});
    s.seq.goToNextMedia();
    bool handedOver = false;
    while (ends.size() < 3 && s.clock.now() < 1000000 + 60000) {
        s.clock.advance(1);
        if (s.seq.awaitingHandOver() && !handedOver) {
            handedOver = true;
            s.clock.advance(300); // the engine's work
            s.seq.initStop(handOver);
            s.feed({{QStringLiteral("C"), QStringLiteral("1"), picture(m_dir, QStringLiteral("c.jpg"))}});
            s.seq.setIndex(0);
            s.seq.goToNextMedia();
        }
    }
    QVERIFY(handedOver);
    QCOMPARE((ends[2] - ends[1]) - (ends[1] - ends[0]), slip);
}

// A correction while a video slide waits for its first frame times the
// slide from then on with the video's own length, and the frame does not
// start it over.
void TestScreenFlow::correctionBeforeTheFirstFrame()
{
    Screen s(QStringLiteral("raspberry5"));
    s.feed({{QStringLiteral("V"), QStringLiteral("10"), picture(m_dir, QStringLiteral("v.jpg")),
             QStringLiteral("file:///media/v.mp4")},
            {QStringLiteral("B"), QStringLiteral("10"), picture(m_dir, QStringLiteral("b.jpg"))}});
    s.seq.goToNextMedia();
    s.clock.advance(510);
    QCOMPARE(s.seq.slideTimeOnFrame(), 10000);
    s.seq.setSeekSynchro(4000);
    QCOMPARE(s.seq.slideTimeOnFrame(), -1);
    QVERIFY(s.seq.slideTimerActive());
    QCOMPARE(s.seq.slideTime(), 6000);
    s.clock.advance(1000);
    s.seq.videoFrameShown(); // late: it starts nothing over
    QCOMPARE(s.msToSlideEnd(), qint64(5000));
}

// On the embedded players a video slide counts from its first frame: a video
// that had to load keeps its whole time. A box kept in step with its LAN
// keeps the cadence instead: a frame 1 s late takes that second off the
// slide rather than leaving the box 1 s behind the others.
void TestScreenFlow::lateVideoOnTheLan_data()
{
    QTest::addColumn<bool>("lan");
    QTest::addColumn<qint64>("betweenEnds");
    QTest::newRow("alone") << false << qint64(10 + 500 + 1000 + 3000);
    QTest::newRow("in step with the LAN") << true << qint64(10 + 500 + 3000);
}

void TestScreenFlow::lateVideoOnTheLan()
{
    QFETCH(bool, lan);
    QFETCH(qint64, betweenEnds);
    Screen s(QStringLiteral("raspberry5"));
    s.seq.setProperty("lanSynchro", lan);
    QList<qint64> ends;
    QObject::connect(&s.slideTimer, &API_TIMER::timerFinishChanged, &s.seq, [&] { ends << s.clock.now(); });
    s.feed({{QStringLiteral("A"), QStringLiteral("2"), picture(m_dir, QStringLiteral("a.jpg"))},
            {QStringLiteral("V"), QStringLiteral("3"), picture(m_dir, QStringLiteral("v.jpg")),
             QStringLiteral("file:///media/v.mp4")}});
    s.seq.goToNextMedia();
    while (s.seq.slideTimeOnFrame() < 0)
        s.clock.advance(1);
    s.clock.advance(1000);
    s.seq.videoFrameShown();
    while (ends.size() < 2)
        s.clock.advance(1);
    QCOMPARE(ends[1] - ends[0], betweenEnds);
}

// A slide outside its windows (the screen's wall clock reads Wednesday
// 18 March 2026, 12:00) is passed over at once: the next slide plays, on its
// own slide timer.
void TestScreenFlow::slideOutsideItsWindowIsSkipped_data()
{
    QTest::addColumn<Windows>("closed");
    using L = SlideSequencer;
    QTest::newRow("date window past") << Windows{{L::DateDebut, "2000,01,01"}, {L::DateFin, "2000,12,31"}};
    QTest::newRow("both date windows ahead")
        << Windows{{L::DateDebut, "2090,01,01"}, {L::DateFin, "2090,01,31"},
                              {L::DateDebut2, "2091,01,01"}, {L::DateFin2, "2091,01,31"}};
    QTest::newRow("time window ahead") << Windows{{L::TimeDebut, "13,00"}, {L::TimeFin, "13,01"}};
    QTest::newRow("other weekday")
        << Windows{{L::TimeDebut, "00,00"}, {L::TimeFin, "23,59"}, {L::DayOfWeek, "4"}};
}

void TestScreenFlow::slideOutsideItsWindowIsSkipped()
{
    QFETCH(Windows, closed);
    Screen s;
    const QString a = picture(m_dir, QStringLiteral("a.jpg"));
    const QString b = picture(m_dir, QStringLiteral("b.jpg"));
    s.feed({{QStringLiteral("closed"), QStringLiteral("30"), a}, {QStringLiteral("open"), QStringLiteral("30"), b}});
    for (int list = SlideSequencer::DateDebut; list <= SlideSequencer::DayOfWeek2; ++list)
        s.seq.setList(SlideSequencer::List(list), QStringList{closed.value(list, QStringLiteral("NULL")), QStringLiteral("NULL")});
    s.seq.goToNextMedia();
    s.clock.advance(20);
    QCOMPARE(s.seq.nomAfficheEnCours(), QStringLiteral("open"));
    QCOMPARE(s.seq.index(), 1);
    QVERIFY(s.seq.mediaJoue());
    QVERIFY(!s.seq.boucleTerminee());
    QCOMPARE(s.log.filter(QStringLiteral("picture ")), QStringList{QStringLiteral("picture ") + b});
    s.clock.advance(500);
    QVERIFY(s.seq.slideTimerActive());
    QCOMPARE(s.log.filter(QStringLiteral("timer ")), QStringList{"timer 30800"});
}

// A slide meant to stay for weeks (a delay past the timers' 32-bit
// milliseconds) stays as long as a timer can run, about 24.8 days, to the
// millisecond; it once took the time of the slide before it.
void TestScreenFlow::slideOfWeeksStays_data()
{
    QTest::addColumn<QString>("delay");
    QTest::addColumn<QString>("type");
    QTest::addColumn<qint64>("endsAt"); // from the slide's start
    const qint64 longest = SlideSequencer::LongestSlideMs;
    QTest::newRow("49.7 days") << "4294968" << "IMAGE" << 500 + longest + 800;
    QTest::newRow("115 days") << "9999999" << "IMAGE" << 500 + longest + 800;
    QTest::newRow("beyond any number") << "1e999" << "IMAGE" << 500 + longest + 800;
    QTest::newRow("widget of 49.7 days") << "4294968" << "WIDGETHEURE" << longest;
}

void TestScreenFlow::slideOfWeeksStays()
{
    QFETCH(QString, delay);
    QFETCH(QString, type);
    QFETCH(qint64, endsAt);
    Screen s;
    const QString a = picture(m_dir, QStringLiteral("a.jpg"));
    Slide first{QStringLiteral("A"), delay};
    first.type = type;
    if (type == QLatin1String("IMAGE"))
        first.image = a;
    s.feed({first, {QStringLiteral("B"), QStringLiteral("10"), a}});
    s.seq.goToNextMedia();
    QCOMPARE(s.run(10), QStringList{"A"});
    QCOMPARE(s.run(endsAt - 1), QStringList{});
    QCOMPARE(s.seq.index(), 0);
    QVERIFY(s.seq.slideTimerActive());
    QCOMPARE(s.run(1 + 10), QStringList{"B"});
}

QTEST_GUILESS_MAIN(TestScreenFlow)
#include "tst_screenflow.moc"
