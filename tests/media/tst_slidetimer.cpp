#include "api_timer.h"
#include "manualclock.h"
#include "messagelog.h"
#include "slideclock.h"

#include <memory>

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QSignalSpy>
#include <QtTest>

class TestSlideTimer : public QObject
{
    Q_OBJECT

private slots:
    void intervalWrite_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("accepted");

        // The timer holds 40 ms before each write.
        QTest::newRow("positive") << 250 << 250 << true;
        QTest::newRow("one ms, the wrapper's default") << 1 << 1 << true;
        QTest::newRow("zero keeps the previous") << 0 << 40 << false;
        QTest::newRow("negative keeps the previous") << -5 << 40 << false;
    }

    void intervalWrite()
    {
        QFETCH(int, value);
        QFETCH(int, expected);
        QFETCH(bool, accepted);

        API_TIMER timer;
        timer.settimeInterval(40);
        QSignalSpy changed(&timer, &API_TIMER::timeIntervalChanged);
        TestSupport::MessageLog log;
        timer.settimeInterval(value);

        QCOMPARE(timer.timeInterval(), expected);
        QCOMPARE(changed.count(), accepted ? 1 : 0);
        QCOMPARE(log.all(), accepted ? QStringList{QStringLiteral("settimeInterval-->%1ms").arg(value)}
                                     : QStringList{});
    }

    // A slide seen on a clock the test moves: actions at given times after
    // the first start, and the shots that must follow, at exact times.
    void shots_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("expectedShots");
        QTest::addColumn<int>("firstShotMs");

        QTest::newRow("single shot") << 40 << "start@0" << 1 << 40;
        QTest::newRow("stop before expiry") << 60 << "start@0 stop@20" << 0 << 0;
        QTest::newRow("start while running restarts") << 60 << "start@0 start@40" << 1 << 100;
        QTest::newRow("start after the shot arms one more") << 30 << "start@0 start@100" << 2 << 30;
        QTest::newRow("new interval waits for the next start") << 40 << "start@0 interval5000@10" << 1 << 40;
        QTest::newRow("ignored interval keeps the running one")
            << 40 << "interval0@0 start@0 interval-3@10" << 1 << 40;
    }

    void shots()
    {
        QFETCH(int, interval);
        QFETCH(QString, script);
        QFETCH(int, expectedShots);
        QFETCH(int, firstShotMs);

        ManualClock clock;
        API_TIMER timer;
        timer.setClock(&clock);
        timer.settimeInterval(interval);
        const qint64 origin = clock.now();
        QList<qint64> shotTimes;
        connect(&timer, &API_TIMER::timerFinishChanged, this, [&] { shotTimes << clock.now() - origin; });

        int lastActionMs = 0;
        for (const QString &step : script.split(QLatin1Char(' '))) {
            const QString action = step.section(QLatin1Char('@'), 0, 0);
            const int at = step.section(QLatin1Char('@'), 1).toInt();
            lastActionMs = qMax(lastActionMs, at);
            clock.advance(origin + at - clock.now());
            if (action == QLatin1String("start"))
                timer.start();
            else if (action == QLatin1String("stop"))
                timer.stop();
            else
                timer.settimeInterval(action.mid(8).toInt());
        }
        // Long enough for a wrong extra shot to show.
        clock.advance(origin + lastActionMs + 2 * interval + 150 - clock.now());
        timer.stop();

        QCOMPARE(shotTimes.size(), expectedShots);
        if (expectedShots > 0)
            QCOMPARE(shotTimes.first(), firstShotMs);
    }

    void elapsedRunsUntilStop()
    {
        API_TIMER timer;
        timer.settimeInterval(20);
        QSignalSpy shot(&timer, &API_TIMER::timerFinishChanged);
        timer.start();
        QVERIFY(shot.wait(1000));

        // The sampler outlives the shot.
        const int atShot = timer.elapsedTimeValue();
        QTest::qWait(60);
        QVERIFY2(timer.elapsedTimeValue() > atShot,
                 qPrintable(QStringLiteral("%1 -> %2").arg(atShot).arg(timer.elapsedTimeValue())));
        QVERIFY(timer.elapsedTimeValue() >= 60);

        timer.stop();
        QSignalSpy samples(&timer, &API_TIMER::timerFinishElapsedChanged);
        const int atStop = timer.elapsedTimeValue();
        QTest::qWait(50); // quiet window: the sampler stopped with the timer
        QCOMPARE(samples.count(), 0);
        QCOMPARE(timer.elapsedTimeValue(), atStop);
        QCOMPARE(shot.count(), 1);

        // A new start counts from zero again.
        timer.start();
        QVERIFY(samples.wait(1000));
        QVERIFY2(timer.elapsedTimeValue() < atStop,
                 qPrintable(QStringLiteral("%1 / %2").arg(timer.elapsedTimeValue()).arg(atStop)));
        timer.stop();
    }

    // The position of the slide goes out live for the screen the timer
    // times: from where a start takes the slide up, held by a stop, gone
    // with the timer (not with one that a newer timer replaced).
    void publishesThePosition()
    {
        QCOMPARE(SlideClock::position(1), -1);
        auto timer = std::make_unique<API_TIMER>();
        timer->settimeInterval(4000);
        timer->start();
        QCOMPARE(SlideClock::position(1), -1); // no screen given

        timer->setScreen(1);
        timer->setStartPosition(2500);
        const qint64 started = SlideClock::nowMs();
        timer->start();
        QTest::qWait(100);
        const int position = SlideClock::position(1);
        QVERIFY2(position >= 2600 && position <= 2500 + SlideClock::nowMs() - started, qPrintable(QString::number(position)));

        timer->stop();
        const int held = SlideClock::position(1);
        QTest::qWait(50); // quiet window: the position is held
        QCOMPARE(SlideClock::position(1), held);

        // A start from the top after a synchronisation.
        timer->setStartPosition(0);
        timer->start();
        QVERIFY(SlideClock::position(1) < 50);

        auto newer = std::make_unique<API_TIMER>();
        newer->setScreen(1);
        newer->setStartPosition(900);
        newer->start();
        timer.reset();
        QVERIFY(SlideClock::position(1) >= 900);
        newer.reset();
        QCOMPARE(SlideClock::position(1), -1);
    }

    // Once its shot has fired the slide is over: the screen is between two
    // slides until the next start, and its position does not run on past
    // the slide's length (a status read then names the next slide already),
    // neither while the next one is set up nor after the page's stop.
    void positionEndsWithTheSlide()
    {
        API_TIMER timer;
        timer.setScreen(4);
        timer.settimeInterval(100);
        QSignalSpy shot(&timer, &API_TIMER::timerFinishChanged);
        timer.start();
        QVERIFY(shot.wait(1000));
        QTest::qWait(300);
        QVERIFY2(SlideClock::position(4) <= 100, qPrintable(QString::number(SlideClock::position(4))));
        QVERIFY(SlideClock::stillFor(4) >= 300);
        QCOMPARE(SlideClock::remaining(4), -1);
        timer.stop();
        QVERIFY2(SlideClock::position(4) <= 100, qPrintable(QString::number(SlideClock::position(4))));
        QVERIFY(SlideClock::stillFor(4) >= 300);

        // Nor while the shot is held up by a busy thread.
        timer.start();
        QThread::msleep(400);
        QVERIFY2(SlideClock::position(4) <= 100, qPrintable(QString::number(SlideClock::position(4))));
        QVERIFY(shot.wait(1000));

        // A slide stopped before its end is held where it stood.
        timer.settimeInterval(5000);
        timer.start();
        QTest::qWait(200);
        timer.stop();
        QVERIFY2(SlideClock::position(4) >= 200 && SlideClock::position(4) < 5000,
                 qPrintable(QString::number(SlideClock::position(4))));
    }

    // The next slide of a chain counts from the due time of the last shot
    // plus the page's own set-up time: any lateness beyond that comes off its
    // own time, so the cadence holds. A start long after the shot, after a
    // stop before the shot, or not declared a chain counts from itself.
    void cadenceKept_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::addColumn<int>("declaredSetUpMs");
        QTest::addColumn<int>("setUpMs");
        QTest::addColumn<bool>("stopFirst");
        QTest::addColumn<bool>("shortened");
        QTest::newRow("chain") << true << 0 << 120 << false << true;
        QTest::newRow("chain late beyond its set-up") << true << 100 << 220 << false << true;
        QTest::newRow("not asked") << false << 0 << 120 << false << false;
        QTest::newRow("not a chain") << true << -1 << 120 << false << false;
        QTest::newRow("well before the chain says") << true << 400 << 120 << false << false;
        QTest::newRow("long after the shot") << true << 0 << 1500 << false << false;
        // Later than a quarter of the next slide: that slide is shown whole.
        QTest::newRow("later than a quarter of the slide") << true << 0 << 350 << false << false;
        QTest::newRow("stopped before its shot") << true << 0 << 120 << true << false;
    }

    void cadenceKept()
    {
        QFETCH(bool, keep);
        QFETCH(int, declaredSetUpMs);
        QFETCH(int, setUpMs);
        QFETCH(bool, stopFirst);
        QFETCH(bool, shortened);

        // On a clock the test moves: the figures are exact.
        ManualClock clock;
        API_TIMER timer;
        timer.setClock(&clock);
        timer.setScreen(2);
        timer.setKeepCadence(keep);
        timer.settimeInterval(stopFirst ? 5000 : 100);
        QSignalSpy shot(&timer, &API_TIMER::timerFinishChanged);
        timer.start();
        if (stopFirst) {
            clock.advance(50);
            timer.stop();
        } else {
            clock.advance(99);
            QCOMPARE(shot.count(), 0);
            clock.advance(1);
            QCOMPARE(shot.count(), 1);
        }
        clock.advance(setUpMs);
        timer.settimeInterval(400);
        timer.setSetUpMs(declaredSetUpMs);
        // How late the page's change is on the chain (its fades count from
        // there): nothing after a stop before the shot.
        const int late = shortened ? setUpMs - declaredSetUpMs : 0;
        const int lateBy = timer.lateBy(qMax(0, declaredSetUpMs));
        if (stopFirst)
            QCOMPARE(lateBy, 0);
        else if (shortened)
            QCOMPARE(lateBy, late);
        shot.clear();
        timer.start();
        QCOMPARE(SlideClock::positionAt(2, clock.now()), late);
        QCOMPARE(SlideClock::remainingAt(2, clock.now()), 400 - late);
        clock.advance(400 - late - 1);
        QCOMPARE(shot.count(), 0);
        clock.advance(1);
        QCOMPARE(shot.count(), 1);
    }

    // A correction takes the slide to the master's position plus the time
    // this box took since the frame came off the wire; a stale note, or none,
    // adds nothing, and a note serves one correction only. The next slide of
    // the chain counts from the corrected end.
    void seekCountsTheHandlingTime_data()
    {
        QTest::addColumn<int>("noteAgoMs");
        QTest::addColumn<int>("expectedExtraMs");
        QTest::newRow("no correction noted") << -1 << 0;
        QTest::newRow("handled 150 ms after its arrival") << 150 << 150;
        QTest::newRow("stale note") << 5000 << 0;
    }

    void seekCountsTheHandlingTime()
    {
        QFETCH(int, noteAgoMs);
        QFETCH(int, expectedExtraMs);

        API_TIMER timer;
        timer.setScreen(3);
        timer.setKeepCadence(true);
        timer.settimeInterval(5000);
        QSignalSpy shot(&timer, &API_TIMER::timerFinishChanged);
        timer.start();
        // What this thread took from the note to the reading adds to the
        // handling time, however long a busy machine makes it.
        QElapsedTimer clock;
        clock.start();
        if (noteAgoMs >= 0)
            SlideClock::noteCorrection(SlideClock::nowMs() - noteAgoMs);
        TestSupport::MessageLog log;
        timer.seek(1000, 600);
        const int position = SlideClock::position(3);
        const qint64 slack = clock.elapsed() + 1;
        QVERIFY2(position >= 1000 + expectedExtraMs && position <= 1000 + expectedExtraMs + slack,
                 qPrintable(QString::number(position)));
        // The shot is armed for what is left less the handling time.
        static const QRegularExpression armed(QStringLiteral("Slide clock 3: seek at (\\d+), due at (\\d+)"));
        const auto m = armed.match(log.all().join(QLatin1Char('\n')));
        QVERIFY2(m.hasMatch(), qPrintable(log.all().join(QLatin1Char('\n'))));
        const qint64 left = m.captured(2).toLongLong() - m.captured(1).toLongLong();
        QVERIFY2(left <= 600 - expectedExtraMs && left >= 600 - expectedExtraMs - slack, qPrintable(QString::number(left)));
        QVERIFY(shot.wait(3000));
        const qint64 took = clock.elapsed();
        QVERIFY2(took >= 600 - expectedExtraMs - 5, qPrintable(QString::number(took)));
        QCOMPARE(SlideClock::takeCorrection(SlideClock::nowMs(), 10000), -1);

        // The next slide counts from the corrected end, not from the old one.
        timer.setSetUpMs(0);
        timer.setStartPosition(0);
        timer.settimeInterval(300);
        timer.start();
        QVERIFY2(SlideClock::position(3) < 150, qPrintable(QString::number(SlideClock::position(3))));
        timer.stop();
    }

    // Once the page says when the slide's first frame was on the screen,
    // its position counts from that frame: what a status reports and what a
    // correction sets are what the viewer sees, not the timer's start. The
    // slide keeps its length; a report before the slide or after its end
    // changes nothing.
    void positionCountsFromTheFirstFrame()
    {
        API_TIMER timer;
        timer.setScreen(2);
        timer.settimeInterval(2000);
        QSignalSpy shot(&timer, &API_TIMER::timerFinishChanged);
        timer.start();
        const qint64 started = SlideClock::startedAt(2);
        SlideClock::drawn(2, started - 10);
        SlideClock::drawn(2, started + 5000);
        QCOMPARE(SlideClock::startedAt(2), started);
        SlideClock::drawn(2, started + 120);
        QCOMPARE(SlideClock::startedAt(2), started + 120);
        QCOMPARE(SlideClock::drawnLag(2), 120);
        const qint64 now = SlideClock::nowMs();
        QCOMPARE(SlideClock::positionAt(2, now), int(qMax<qint64>(0, now - started - 120)));

        // A correction to 1000 ms since the frame, with 600 ms of the slide
        // left as the page counts it (from the timer's start): the frame
        // came 120 ms after the start, so 480 ms are left.
        // Read on the slide clock's own milliseconds: another clock ticks
        // its milliseconds at other moments.
        QElapsedTimer clock;
        clock.start();
        const qint64 before = SlideClock::nowMs();
        timer.seek(1000, 600);
        QCOMPARE(SlideClock::drawnLag(2), 120);
        const int position = SlideClock::position(2);
        const qint64 after = SlideClock::nowMs();
        QVERIFY2(position >= 1000 && position <= 1000 + (after - before), qPrintable(QString::number(position)));
        QVERIFY2(SlideClock::remaining(2) <= 480, qPrintable(QString::number(SlideClock::remaining(2))));
        QVERIFY(shot.wait(3000));
        QVERIFY2(clock.elapsed() >= 475, qPrintable(QString::number(clock.elapsed())));

        // The next slide counts from its own start until its frame is told.
        timer.setStartPosition(0);
        timer.start();
        QCOMPARE(SlideClock::drawnLag(2), 0);
        QVERIFY(shot.wait(3000));

        // A picture drawn before its timer starts: the frame counts.
        const qint64 frame = SlideClock::nowMs();
        SlideClock::drawn(2, frame);
        QTest::qWait(50);
        timer.start();
        const qint64 lag = SlideClock::drawnLag(2);
        QVERIFY2(lag <= -50, qPrintable(QString::number(lag)));
        QCOMPARE(SlideClock::startedAt(2), frame);
        timer.stop();
    }

    // A correction moves the slide under way only: the next slides keep the
    // length and the start position the page armed (the page sets them
    // again only when they change, so a correction's remainder or position
    // must not become every later slide's: a box kept reporting its slides
    // as started a correction's position early, and its master moved it on
    // and on).
    void seekKeepsTheSlideLength()
    {
        API_TIMER timer;
        timer.setScreen(3);
        timer.settimeInterval(1500);
        timer.setStartPosition(0);
        QSignalSpy shot(&timer, &API_TIMER::timerFinishChanged);
        timer.start();
        timer.seek(1100, 400);
        QVERIFY(shot.wait(3000));
        QCOMPARE(timer.startPosition(), 0);
        QElapsedTimer clock;
        clock.start();
        const qint64 before = SlideClock::nowMs();
        timer.start();
        QVERIFY2(SlideClock::startedAt(3) >= before, qPrintable(QString::number(before - SlideClock::startedAt(3))));
        QCOMPARE(SlideClock::remaining(3) > 1300, true);
        QVERIFY(shot.wait(5000));
        QVERIFY2(clock.elapsed() >= 1450, qPrintable(QString::number(clock.elapsed())));
        timer.stop();
    }

    // Nobody listens to the samples on the screen page: the sampler sleeps
    // then, and wakes for a listener joining a running timer.
    void samplerOnlyForListeners()
    {
        API_TIMER timer;
        auto *sampler = timer.findChild<QTimer *>(QStringLiteral("sampler"));
        QVERIFY(sampler);
        timer.settimeInterval(5000);
        timer.start();
        QVERIFY(!sampler->isActive());
        QTest::qWait(40);
        QVERIFY2(timer.elapsedTimeValue() >= 40, qPrintable(QString::number(timer.elapsedTimeValue())));
        {
            QSignalSpy samples(&timer, &API_TIMER::timerFinishElapsedChanged);
            QVERIFY(sampler->isActive());
            QVERIFY(samples.wait(1000));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!sampler->isActive(), 1000);
        timer.stop();
        QSignalSpy late(&timer, &API_TIMER::timerFinishElapsedChanged);
        QVERIFY(!sampler->isActive());
    }

    void constantsAndLogs()
    {
        API_TIMER timer;
        QVERIFY(timer.ready());
        QVERIFY(timer.timerFinish());
        TestSupport::MessageLog log;
        timer.start();
        timer.stop();
        QCOMPARE(log.all(), (QStringList{"StartTimer", "StopTimer"}));
    }
};

QTEST_GUILESS_MAIN(TestSlideTimer)
#include "tst_slidetimer.moc"
