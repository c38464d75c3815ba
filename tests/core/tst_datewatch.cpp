// The change of local date on a clock the test moves, in a zone whose
// clocks skip midnight once a year.

#include "datewatch.h"
#include "manualclock.h"

#include <QSignalSpy>
#include <QtTest>

#include <ctime>

class TestDateWatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // 6 September 2026 starts at 01:00: midnight does not exist.
        qputenv("TZ", "America/Santiago");
        tzset();
    }

    void dayWithoutMidnight()
    {
        ManualClock clock;
        clock.setWall(QDateTime(QDate(2026, 9, 5), QTime(23, 59, 58)));
        DateWatch watch(&clock);
        QSignalSpy changed(&watch, &DateWatch::dateChanged);
        watch.start();
        QCOMPARE(clock.nextDue() - clock.now(), qint64(DateWatch::PollMs));
        clock.advance(2000);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(1).toDate(), QDate(2026, 9, 6));
        QCOMPARE(watch.today(), QDate(2026, 9, 6));
        // Then it looks once a second, not at once again and again.
        QCOMPARE(clock.nextDue() - clock.now(), qint64(DateWatch::PollMs));
        clock.advance(10 * DateWatch::PollMs);
        QCOMPARE(changed.count(), 1);
        watch.stop();
        QCOMPARE(clock.pending(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDateWatch)
#include "tst_datewatch.moc"
