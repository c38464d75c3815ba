// A screen's slide lists and picture state, on a wall clock and a
// sequencer clock the test sets: no X server, no real-time waits.

#include "manualclock.h"
#include "picturestate.h"
#include "slidesequencer.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

using List = SlideSequencer::List;

// Wednesday 2026-03-18 at h:m.
QDateTime at(int h, int m)
{
    return QDateTime(QDate(2026, 3, 18), QTime(h, m));
}

// One slide's window texts; the rest "NULL".
using Fields = QMap<List, QString>;

void setSlide(SlideSequencer &seq, const Fields &fields)
{
    const List windowLists[] = {SlideSequencer::DateDebut, SlideSequencer::DateFin,    SlideSequencer::TimeDebut,
                                SlideSequencer::TimeFin,   SlideSequencer::DateDebut2, SlideSequencer::DateFin2,
                                SlideSequencer::TimeDebut2, SlideSequencer::TimeFin2,  SlideSequencer::DayOfWeek,
                                SlideSequencer::DayOfWeek2};
    seq.setList(SlideSequencer::Type, {fields.value(SlideSequencer::Type, QStringLiteral("IMAGE"))});
    for (List list : windowLists)
        seq.setList(list, {fields.value(list, QStringLiteral("NULL"))});
}

// The opacity the viewer sees of a picture drawn by the two layers, the
// back lying over the main one.
double seen(double main, double back)
{
    return 1.0 - (1.0 - main) * (1.0 - back);
}

} // namespace

class TestSlideSequencer : public QObject
{
    Q_OBJECT

private slots:
    void windows_data();
    void windows();
    void slideValues_data();
    void slideValues();
    void tarpaulinCrossesOverOnlyWhenItChanges();
    void nextWebSlide();
    void translucentPictureShowsOnce_data();
    void translucentPictureShowsOnce();
    void pictureAgainNeverDims_data();
    void pictureAgainNeverDims();
    void pictureClearWaitsForTheVideo();
    void pictureWithNothingToKeepIsHiddenUntilDrawn();
    void timersRunOnTheSequencerClock();
    void stepStart_data();
    void stepStart();
};

void TestSlideSequencer::windows_data()
{
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("shown");

    using S = SlideSequencer;
    QTest::newRow("no window") << Fields{} << at(12, 0) << true;
    QTest::newRow("inside dates") << Fields{{S::DateDebut, "2026,03,18"}, {S::DateFin, "2026,03,18"}} << at(23, 58)
                                  << true;
    QTest::newRow("after 23:59 on the last day")
        << Fields{{S::DateDebut, "2026,03,18"}, {S::DateFin, "2026,03,18"}}
        << QDateTime(QDate(2026, 3, 18), QTime(23, 59, 1)) << false;
    QTest::newRow("before dates") << Fields{{S::DateDebut, "2026,03,19"}, {S::DateFin, "2026,04,01"}} << at(12, 0)
                                  << false;
    QTest::newRow("second date window")
        << Fields{{S::DateDebut, "2025,01,01"}, {S::DateFin, "2025,01,02"}, {S::DateDebut2, "2026,03,01"},
                  {S::DateFin2, "2026,03,31"}}
        << at(12, 0) << true;
    // A bound that does not read leaves its window open, as the load's
    // filter keeps such a slide: the screen must not hide what the lists hold.
    QTest::newRow("day that does not exist")
        << Fields{{S::DateDebut, "2026,02,30"}, {S::DateFin, "2026,12,31"}} << at(12, 0) << true;
    QTest::newRow("letters in a date") << Fields{{S::DateDebut, "aaaa,03,01"}, {S::DateFin, "2026,12,31"}}
                                       << at(12, 0) << true;
    QTest::newRow("ten-digit year") << Fields{{S::DateDebut, "2026,03,01"}, {S::DateFin, "9999999999,12,31"}}
                                    << at(12, 0) << true;
    QTest::newRow("date with two fields") << Fields{{S::DateDebut, "2026,03"}, {S::DateFin, "2026,12,31"}}
                                          << at(12, 0) << true;
    QTest::newRow("open end") << Fields{{S::DateDebut, "2026,03,01"}, {S::DateFin, "NULL"}} << at(12, 0) << true;
    QTest::newRow("window round the new year")
        << Fields{{S::DateDebut, "2026,12,01"}, {S::DateFin, "2026,03,31"}} << at(12, 0) << true;
    QTest::newRow("window round the new year, outside")
        << Fields{{S::DateDebut, "2026,12,01"}, {S::DateFin, "2026,03,17"}} << at(12, 0) << false;
    QTest::newRow("second window alone, inside") << Fields{{S::DateDebut2, "2026,03,01"}, {S::DateFin2, "2026,03,18"}}
                                                << at(23, 58) << true;
    QTest::newRow("second window alone, after 23:59 on its last day")
        << Fields{{S::DateDebut2, "2026,03,01"}, {S::DateFin2, "2026,03,18"}}
        << QDateTime(QDate(2026, 3, 18), QTime(23, 59, 1)) << false;
    QTest::newRow("inside hours") << Fields{{S::TimeDebut, "08,00"}, {S::TimeFin, "18,00"}} << at(8, 0) << true;
    QTest::newRow("end hour excluded") << Fields{{S::TimeDebut, "08,00"}, {S::TimeFin, "18,00"}} << at(18, 0)
                                       << false;
    QTest::newRow("over midnight, evening") << Fields{{S::TimeDebut, "22,00"}, {S::TimeFin, "02,00"}} << at(23, 0)
                                            << true;
    QTest::newRow("over midnight, night") << Fields{{S::TimeDebut, "22,00"}, {S::TimeFin, "02,00"}} << at(1, 0)
                                          << true;
    QTest::newRow("over midnight, day") << Fields{{S::TimeDebut, "22,00"}, {S::TimeFin, "02,00"}} << at(12, 0)
                                        << false;
    QTest::newRow("hour 24") << Fields{{S::TimeDebut, "24,00"}, {S::TimeFin, "23,00"}} << at(12, 0) << false;
    QTest::newRow("letters in an hour") << Fields{{S::TimeDebut, "xx,00"}, {S::TimeFin, "23,00"}} << at(12, 0)
                                        << false;
    QTest::newRow("ten-digit minute") << Fields{{S::TimeDebut, "08,0000000061"}, {S::TimeFin, "23,00"}}
                                      << at(12, 0) << false;
    QTest::newRow("weekday matches") << Fields{{S::TimeDebut, "00,00"}, {S::TimeFin, "23,59"}, {S::DayOfWeek, "135"}}
                                     << at(12, 0) << true;
    QTest::newRow("other weekdays") << Fields{{S::TimeDebut, "00,00"}, {S::TimeFin, "23,59"}, {S::DayOfWeek, "1246"}}
                                    << at(12, 0) << false;
    QTest::newRow("second weekdays on the second hours")
        << Fields{{S::TimeDebut, "06,00"}, {S::TimeFin, "07,00"}, {S::DayOfWeek, "1"}, {S::TimeDebut2, "11,00"},
                  {S::TimeFin2, "13,00"}, {S::DayOfWeek2, "3"}}
        << at(12, 0) << true;
    // Without hours the weekday lists still hold, as the load's filter reads them.
    QTest::newRow("weekday without hours, its day") << Fields{{S::DayOfWeek, "3"}} << at(0, 0) << true;
    QTest::newRow("weekday without hours, the day after") << Fields{{S::DayOfWeek, "2"}} << at(0, 0) << false;
    QTest::newRow("second weekdays without hours") << Fields{{S::DayOfWeek, "NULL"}, {S::DayOfWeek2, "35"}}
                                                   << at(12, 0) << true;
    QTest::newRow("either weekday list without hours") << Fields{{S::DayOfWeek, "1"}, {S::DayOfWeek2, "2"}}
                                                       << at(12, 0) << false;
    QTest::newRow("dates open, weekday closed") << Fields{{S::DateDebut, "2026,03,01"}, {S::DateFin, "2026,03,31"},
                                                          {S::DayOfWeek, "67"}}
                                                << at(12, 0) << false;
    QTest::newRow("countdown ignores its hours")
        << Fields{{S::Type, "WIDGETCOUNT"}, {S::TimeDebut, "06,00"}, {S::TimeFin, "07,00"}} << at(12, 0) << true;
    QTest::newRow("countdown keeps its dates")
        << Fields{{S::Type, "WIDGETCOUNT"}, {S::DateDebut, "2027,01,01"}, {S::DateFin, "2027,02,01"}} << at(12, 0)
        << false;
}

void TestSlideSequencer::windows()
{
    QFETCH(Fields, fields);
    QFETCH(QDateTime, now);
    QFETCH(bool, shown);
    SlideSequencer seq;
    setSlide(seq, fields);
    QCOMPARE(seq.windowTest(0, now).shown, shown);
    // A slide past the window lists has none.
    QVERIFY(seq.windowTest(1, now).shown);
}

void TestSlideSequencer::slideValues_data()
{
    QTest::addColumn<QString>("delay");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QString>("opacity");
    QTest::addColumn<double>("imageOpacity");

    QTest::newRow("plain") << "5" << 5000 << "50" << 0.5;
    QTest::newRow("fractions") << "2.5" << 2500 << "50.7" << 0.5;
    QTest::newRow("empty") << "" << 0 << "" << 1.0;
    QTest::newRow("letters") << "abc" << 0 << "abc" << 1.0;
    QTest::newRow("negative") << "-3" << 0 << "-5" << 0.0;
    QTest::newRow("beyond the timers") << "1e9" << int(SlideSequencer::LongestSlideMs) << "150" << 1.0;
    QTest::newRow("exponents") << "2e1" << 20000 << "1e2" << 0.01;
}

void TestSlideSequencer::slideValues()
{
    QFETCH(QString, delay);
    QFETCH(int, delayMs);
    QFETCH(QString, opacity);
    QFETCH(double, imageOpacity);
    SlideSequencer seq;
    seq.setList(SlideSequencer::Delay, {delay});
    seq.setList(SlideSequencer::Opacity, {opacity});
    QCOMPARE(seq.delayMs(0), delayMs);
    QCOMPARE(seq.imageOpacity(0), imageOpacity);
}

// A tarpaulin of 20,000 slides: the list is built when the lists or the
// minute change, and crosses over to the page only when it differs; every
// other slide gets a short answer.
void TestSlideSequencer::tarpaulinCrossesOverOnlyWhenItChanges()
{
    constexpr int n = 20000;
    QStringList images, delays, enable, types, times, nulls;
    for (int i = 0; i < n; ++i) {
        images << QStringLiteral("file:///p/%1.png").arg(i);
        delays << QStringLiteral("3");
        enable << (i == 7 ? QStringLiteral("OFF") : QStringLiteral("ON"));
        types << QStringLiteral("IMAGE");
        // Slide 1 opens at 12:01.
        times << (i == 1 ? QStringLiteral("12,01") : QStringLiteral("NULL"));
        nulls << QStringLiteral("NULL");
    }
    ManualClock clock;
    clock.setWall(at(12, 0));
    SlideSequencer seq;
    seq.setClock(&clock);
    seq.setList(SlideSequencer::Image, images);
    seq.setList(SlideSequencer::Delay, delays);
    seq.setList(SlideSequencer::Enable, enable);
    seq.setList(SlideSequencer::Type, types);
    for (List list : {SlideSequencer::DateDebut, SlideSequencer::DateFin, SlideSequencer::TimeFin,
                      SlideSequencer::DateDebut2, SlideSequencer::DateFin2, SlideSequencer::TimeDebut2,
                      SlideSequencer::TimeFin2, SlideSequencer::DayOfWeek, SlideSequencer::DayOfWeek2})
        seq.setList(list, nulls);
    QStringList ends = nulls;
    ends[1] = QStringLiteral("13,00");
    seq.setList(SlideSequencer::TimeFin, ends);
    seq.setList(SlideSequencer::TimeDebut, times);

    QVariantMap first = seq.tarpaulin();
    QCOMPARE(first.value("changed").toBool(), true);
    QCOMPARE(first.value("count").toInt(), n - 2); // slide 7 off, slide 1 not open yet
    QCOMPARE(first.value("images").toStringList().first(), QStringLiteral("file:///p/0.png"));
    QCOMPARE(first.value("images").toStringList().at(1), QStringLiteral("file:///p/2.png"));

    // The next slides of the same minute: no list.
    for (int slide = 0; slide < 3; ++slide) {
        clock.advance(3000);
        const QVariantMap next = seq.tarpaulin();
        QCOMPARE(next.value("changed").toBool(), false);
        QVERIFY(!next.contains("images"));
        QCOMPARE(next.value("count").toInt(), n - 2);
    }
    // Slide 1's window opens: the new list.
    clock.setWall(at(12, 1));
    const QVariantMap opened = seq.tarpaulin();
    QCOMPARE(opened.value("changed").toBool(), true);
    QCOMPARE(opened.value("images").toStringList().at(1), QStringLiteral("file:///p/1.png"));
    // A new minute with nothing new: no list.
    clock.setWall(at(12, 2));
    QCOMPARE(seq.tarpaulin().value("changed").toBool(), false);
}

void TestSlideSequencer::nextWebSlide()
{
    SlideSequencer seq;
    seq.setList(SlideSequencer::Type, {"IMAGE", "WIDGETSITEWEB", "IMAGE", "IMAGE", "WIDGETSITEWEB", "IMAGE"});
    QCOMPARE(seq.nextWebSlide(-1), 1);
    QCOMPARE(seq.nextWebSlide(0), 1);
    QCOMPARE(seq.nextWebSlide(1), 4);
    QCOMPARE(seq.nextWebSlide(3), 4);
    QCOMPARE(seq.nextWebSlide(4), -1);
    QCOMPARE(seq.nextWebSlide(9), -1);
    seq.setList(SlideSequencer::Type, {"WIDGETSITEWEB", "IMAGE"});
    QCOMPARE(seq.nextWebSlide(0), -1);
    QCOMPARE(seq.nextWebSlide(-1), 0);
}

void TestSlideSequencer::translucentPictureShowsOnce_data()
{
    QTest::addColumn<int>("fadeMs");
    QTest::newRow("cut") << 0;
    QTest::newRow("cross-fade") << 800;
}

// Slides of 50 %, 100 % and 30 % in a row, the back image lying over the
// main one: what the viewer sees of each picture is its slide's opacity,
// once drawn and while the next one loads.
void TestSlideSequencer::translucentPictureShowsOnce()
{
    QFETCH(int, fadeMs);
    ManualClock clock;
    PictureState state;
    state.setClock(&clock);
    double main = 0, back = 0;

    const QList<double> targets{0.5, 1.0, 0.3};
    for (int k = 0; k < targets.size(); ++k) {
        const double previous = k > 0 ? targets.at(k - 1) : 0.0;
        const QVariantMap leave = state.leave(true, k > 0, k == 0, false);
        if (leave.value("keepBack").toBool())
            back = leave.value("backOpacity").toDouble();
        if (leave.value("hideMain").toBool())
            main = 0;
        if (k > 0) {
            // While the picture loads the last one stays, as it was shown.
            QCOMPARE(back, previous);
            QCOMPARE(seen(main, back), previous);
        }
        state.show(targets.at(k), fadeMs, 0);
        clock.advance(40); // the decode
        const QVariantMap plan = state.reveal(true, back, true);
        const QString action = plan.value("action").toString();
        if (action == QLatin1String("fade")) {
            QCOMPARE(plan.value("backFrom").toDouble(), previous);
            QCOMPARE(plan.value("fadeMs").toInt(), fadeMs);
            QCOMPARE(plan.value("ago").toLongLong(), 40);
            // At the fade's end the back is gone and takes the main's picture.
            back = 0;
        } else {
            QCOMPARE(action, QStringLiteral("cut"));
            back = 0;
        }
        main = plan.value("to").toDouble();
        QCOMPARE(main, targets.at(k));
        QCOMPARE(seen(main, back), targets.at(k));
        QCOMPARE(state.shownOpacity(), targets.at(k));
    }
    // The first slide has nothing to fade from.
    QVERIFY(clock.pending() == 0);
}

void TestSlideSequencer::pictureAgainNeverDims_data()
{
    QTest::addColumn<bool>("same");
    QTest::addColumn<double>("before");
    QTest::addColumn<double>("after");
    QTest::addColumn<QString>("action");
    QTest::newRow("the one picture of a list, again") << true << 1.0 << 1.0 << "cut";
    QTest::newRow("the same picture, translucent") << true << 0.5 << 0.5 << "cut";
    QTest::newRow("the same picture at another opacity") << true << 1.0 << 0.4 << "fade";
    QTest::newRow("another picture") << false << 1.0 << 1.0 << "fade";
}

// A picture that follows itself (a playlist of one picture, at each loop)
// is not faded into itself: the back over the main, both half through,
// would show it at three quarters of its level midway. Its level on screen
// never falls below what it was shown at.
void TestSlideSequencer::pictureAgainNeverDims()
{
    QFETCH(bool, same);
    QFETCH(double, before);
    QFETCH(double, after);
    QFETCH(QString, action);
    ManualClock clock;
    PictureState state;
    state.setClock(&clock);
    state.show(before, 0, 0);
    QCOMPARE(state.reveal(true, 0, false).value("action").toString(), QStringLiteral("cut"));
    const QVariantMap leave = state.leave(true, true, false, false);
    QVERIFY(leave.value("keepBack").toBool());
    const double back = leave.value("backOpacity").toDouble();
    QCOMPARE(back, before);
    state.show(after, 800, 0);
    const QVariantMap plan = state.reveal(true, back, true, same);
    QCOMPARE(plan.value("action").toString(), action);
    QCOMPARE(plan.value("to").toDouble(), after);
    if (action == QLatin1String("cut")) {
        // Main at its level, the back gone: the same picture, as it was.
        QCOMPARE(seen(after, 0), before);
    } else {
        // A real fade, midway: the back half out over the main half in.
        const double midway = seen(after / 2, plan.value("backFrom").toDouble() / 2);
        QVERIFY(midway < qMax(before, after));
    }
}

// A picture with no picture of its own to fade from (the very first, or
// the first after a video's frame was kept over a change of lists): the
// picture item is hidden until the new picture is loaded, so what lies
// above it (the held video) stays until it is drawn; nothing is kept behind.
void TestSlideSequencer::pictureWithNothingToKeepIsHiddenUntilDrawn()
{
    PictureState state;
    for (const bool first : {true, false}) {
        const QVariantMap leave = state.leave(true, false, first, false);
        QVERIFY(leave.value("hideMain").toBool());
        QVERIFY(!leave.value("keepBack").toBool());
        QCOMPARE(leave.value("clear").toBool(), first);
    }
}

// A slide without picture clears the last one two seconds on; a video
// waiting for its first frame holds that clear until its picture covers
// the area, and a sound without picture keeps it.
void TestSlideSequencer::pictureClearWaitsForTheVideo()
{
    ManualClock clock;
    PictureState state;
    state.setClock(&clock);
    QSignalSpy clears(&state, &PictureState::clearImages);

    state.show(1.0, 0, 0);
    QCOMPARE(state.reveal(true, 0, false).value("action").toString(), QStringLiteral("cut"));
    state.leave(false, true, false, false);
    clock.advance(1999);
    QCOMPARE(clears.count(), 0);
    clock.advance(1);
    QCOMPARE(clears.count(), 1);
    state.cleared();
    QVERIFY(!state.pictureShown());

    // Held by a loading video, then released by its first frame.
    state.show(1.0, 0, 0);
    state.reveal(true, 0, false);
    state.leave(false, true, false, false);
    clock.advance(500);
    state.holdPicture();
    QVERIFY(state.clearHeld());
    clock.advance(10000);
    QCOMPARE(clears.count(), 1);
    state.releasePicture();
    QVERIFY(state.pictureCovered());
    clock.advance(2000);
    QCOMPARE(clears.count(), 2);

    // Sound only: the picture stays, and the next slide fades from it.
    state.show(0.6, 500, 0);
    state.reveal(true, 0, false);
    state.leave(false, true, false, false);
    state.keepPicture();
    clock.advance(60000);
    QCOMPARE(clears.count(), 2);
    const QVariantMap next = state.leave(true, false, false, false);
    QVERIFY(next.value("keepBack").toBool());
    QCOMPARE(next.value("backOpacity").toDouble(), 0.6);

    // A new picture cancels a clear still due.
    state.leave(false, true, false, false);
    state.show(1.0, 0, 0);
    clock.advance(5000);
    QCOMPARE(clears.count(), 2);

    // A picture still loading when the next one comes reveals nothing: the
    // emptied source's status must not put the backdrop up.
    state.cancelReveal();
    QCOMPARE(state.reveal(false, 0, false).value("action").toString(), QStringLiteral("none"));
}

// The screen's timers answer as the page's timers did: start does nothing
// while running, restart and a new interval start the wait over, stop
// cancels; each shot comes once, at its exact time on the set clock.
void TestSlideSequencer::timersRunOnTheSequencerClock()
{
    ManualClock clock;
    SlideSequencer seq;
    seq.setClock(&clock);
    QSignalSpy starts(&seq, &SlideSequencer::slideStartDue);
    QSignalSpy videoStarts(&seq, &SlideSequencer::videoStartDue);
    QSignalSpy preloads(&seq, &SlideSequencer::preloadDue);

    SequencerTimer *start = seq.startTimer();
    QCOMPARE(start->interval(), 10);
    start->start();
    clock.advance(6);
    start->start(); // running: no effect
    clock.advance(4);
    QCOMPARE(starts.count(), 1);
    QVERIFY(!start->running());

    start->start();
    clock.advance(6);
    start->restart(); // over again
    clock.advance(9);
    QCOMPARE(starts.count(), 1);
    clock.advance(1);
    QCOMPARE(starts.count(), 2);

    SequencerTimer *video = seq.videoStartTimer();
    QCOMPARE(video->interval(), 500);
    video->start();
    clock.advance(400);
    video->setInterval(10); // a new interval starts the wait over
    clock.advance(9);
    QCOMPARE(videoStarts.count(), 0);
    clock.advance(1);
    QCOMPARE(videoStarts.count(), 1);

    SequencerTimer *preload = seq.preloadTimer();
    preload->setInterval(3000);
    preload->restart();
    clock.advance(2999);
    preload->stop();
    clock.advance(10000);
    QCOMPARE(preloads.count(), 0);
    QCOMPARE(clock.pending(), 0);
}

void TestSlideSequencer::stepStart_data()
{
    QTest::addColumn<int>("slides");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("jump");
    QTest::addColumn<bool>("eventMustEnd");
    QTest::addColumn<int>("jumpStep");
    QTest::addColumn<int>("wrapStep");
    QTest::addColumn<int>("indexAfter");
    QTest::addColumn<int>("jumpAfter");
    QTest::addColumn<int>("changes"); // of the index

    using S = SlideSequencer;
    QTest::newRow("next slide") << 3 << 1 << -1 << false << int(S::Go) << int(S::Go) << 1 << -1 << 0;
    QTest::newRow("loop end") << 3 << 3 << -1 << false << int(S::Go) << int(S::LoopEnd) << 0 << -1 << 1;
    // A jump asked as the loop ends is taken: no loop end, the slide asked.
    QTest::newRow("jump during the loop end") << 3 << 3 << 1 << false << int(S::Go) << int(S::Go) << 1 << -1 << 1;
    QTest::newRow("jump past the end") << 3 << 1 << 5 << false << int(S::Go) << int(S::LoopEnd) << 0 << -1 << 2;
    QTest::newRow("event list ends") << 3 << 3 << -1 << true << int(S::EndEvent) << int(S::EndEvent) << 3 << -1 << 0;
    // The engine ends the event: the jump stays for the lists that follow.
    QTest::newRow("jump as the event ends") << 3 << 3 << 1 << true << int(S::EndEvent) << int(S::EndEvent) << 3
                                            << 1 << 0;
    QTest::newRow("jump inside an event") << 3 << 1 << 2 << true << int(S::Go) << int(S::Go) << 2 << -1 << 1;
    QTest::newRow("event jump past its end") << 3 << 1 << 5 << true << int(S::Go) << int(S::EndEvent) << 5 << -1 << 1;
    QTest::newRow("no slides") << 0 << 0 << -1 << false << int(S::Go) << int(S::LoopEnd) << 0 << -1 << 0;
}

// The start of a slide step: jumps, loop ends and the end of an event's
// list, on the index the sequencer alone holds.
void TestSlideSequencer::stepStart()
{
    QFETCH(int, slides);
    QFETCH(int, index);
    QFETCH(int, jump);
    QFETCH(bool, eventMustEnd);
    QFETCH(int, jumpStep);
    QFETCH(int, wrapStep);
    QFETCH(int, indexAfter);
    QFETCH(int, jumpAfter);
    QFETCH(int, changes);

    SlideSequencer seq;
    QStringList types;
    for (int i = 0; i < slides; ++i)
        types << QStringLiteral("IMAGE");
    seq.setList(SlideSequencer::Type, types);
    seq.setIndex(index);
    seq.setIndexManual(jump);
    QSignalSpy indexChanges(&seq, &SlideSequencer::indexChanged);
    const SlideSequencer::Step first = seq.takeJump(eventMustEnd);
    QCOMPARE(int(first), jumpStep);
    if (first != SlideSequencer::EndEvent)
        QCOMPARE(int(seq.wrap(eventMustEnd)), wrapStep);
    QCOMPARE(seq.index(), indexAfter);
    QCOMPARE(seq.indexManual(), jumpAfter);
    QCOMPARE(indexChanges.count(), changes);
}

QTEST_GUILESS_MAIN(TestSlideSequencer)
#include "tst_slidesequencer.moc"
