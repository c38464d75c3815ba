#include "timerprocess.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

namespace {

// Runs the event loop until `timer` expires or `limitMs` pass. Fails the
// calling test when it expires before `minMs` have passed since `since`.
// Returns the time from `since` at expiry, or -1 when it never expired.
qint64 pollUntilExpired(const TimerProcess &timer, const QElapsedTimer &since, qint64 minMs,
                        int limitMs = 5000)
{
    QElapsedTimer limit;
    limit.start();
    while (limit.elapsed() < limitMs) {
        // Read the clock before the flag: an expiry seen here happened before `early`.
        const qint64 early = since.elapsed();
        if (timer.status() == 1) {
            if (early < minMs - 1) // the timer's millisecond rounding
                return -2;
            return since.elapsed();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return -1;
}

} // namespace

class TestTimerProcess : public QObject
{
    Q_OBJECT

private slots:
    void newObjectNeverExpires()
    {
        TimerProcess timer;
        QCOMPARE(timer.status(), -1);
        QTest::qWait(100);
        QCOMPARE(timer.status(), -1);
    }

    // Expiry comes from the owner's event loop, not from the passing of time.
    void zeroDurationExpiresOnFirstEventLoopPass()
    {
        TimerProcess timer;
        timer.start(0);
        QCOMPARE(timer.status(), -1);
        QThread::msleep(20);
        QCOMPARE(timer.status(), -1);
        QTRY_COMPARE_WITH_TIMEOUT(timer.status(), 1, 1000);
    }

    void expiresAfterDurationAndStaysExpired()
    {
        TimerProcess timer;
        QElapsedTimer clock;
        clock.start();
        timer.start(150);
        QCOMPARE(timer.status(), -1);

        const qint64 at = pollUntilExpired(timer, clock, 150);
        QVERIFY2(at != -2, "expired before its duration");
        QVERIFY2(at != -1, "never expired");

        QTest::qWait(200);
        QCOMPARE(timer.status(), 1);
    }

    // A start while running measures again from zero with the new duration.
    void restartWhileRunningStartsOver()
    {
        TimerProcess timer;
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        timer.start(400);
        QTest::qWait(200);
        if (sinceFirst.elapsed() >= 400)
            QSKIP("the machine stalled past the first duration");
        QCOMPARE(timer.status(), -1);

        QElapsedTimer sinceRestart;
        sinceRestart.start();
        timer.start(400);
        const qint64 at = pollUntilExpired(timer, sinceRestart, 400);
        QVERIFY2(at != -2, "the first duration still counted after the restart");
        QVERIFY2(at != -1, "never expired");
    }

    void restartAfterExpiryClearsAtOnce()
    {
        TimerProcess timer;
        timer.start(10);
        QTRY_COMPARE_WITH_TIMEOUT(timer.status(), 1, 2000);

        timer.start(10000);
        QCOMPARE(timer.status(), -1);
        QTest::qWait(50);
        QCOMPARE(timer.status(), -1);

        timer.start(0);
        QTRY_COMPARE_WITH_TIMEOUT(timer.status(), 1, 1000);
    }

    // A negative duration counts as none rather than a wait that never ends.
    void negativeDurationExpires()
    {
        TimerProcess timer;
        timer.start(-5);
        QCOMPARE(timer.status(), -1);
        QTRY_COMPARE_WITH_TIMEOUT(timer.status(), 1, 1000);
    }
};

QTEST_GUILESS_MAIN(TestTimerProcess)
#include "tst_timerprocess.moc"
