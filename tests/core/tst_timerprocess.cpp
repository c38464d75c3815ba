#include "testsupport.h"
#include "timerprocess.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

namespace {

// Runs the event loop until `timer` expires or `limitMs` pass. Returns the
// time from `since` at expiry, -1 when it never expired, or -2 when it
// expired before `minMs` had passed since `since`.
qint64 pollUntilExpired(const TimerProcess &timer, const QElapsedTimer &since, qint64 minMs,
                        int limitMs = 5000)
{
    qint64 early = 0;
    qint64 at = -1;
    const bool expired = TestSupport::waitFor(
        [&] {
            // Read the clock before the flag: an expiry seen here happened before `early`.
            early = since.elapsed();
            if (timer.status() != 1)
                return false;
            at = since.elapsed();
            return true;
        },
        limitMs, 2);
    if (!expired)
        return -1;
    return early < minMs - 1 ? -2 : at; // the timer's millisecond rounding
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
        QTest::qWait(100); // quiet window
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

        QTest::qWait(200); // quiet window: it stays expired
        QCOMPARE(timer.status(), 1);
    }

    // A start while running measures again from zero with the new duration.
    void restartWhileRunningStartsOver()
    {
        TimerProcess timer;
        timer.start(400);
        // Half the first duration passes, with no event loop: it cannot have
        // expired, however long a busy machine makes the half (a timer that
        // kept its first start would expire at once after the restart).
        QThread::msleep(200);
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
        QTest::qWait(50); // quiet window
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
