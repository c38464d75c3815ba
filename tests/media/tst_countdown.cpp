#include "api_countdown.h"
#include "api_price.h"

#include <QSignalSpy>
#include <QtTest>

#include <ctime>

// The countdown slide's back end, driven with given wall-clock moments.
class TestCountdown : public QObject
{
    Q_OBJECT

    static QDate day(const char *text) { return QDate::fromString(QLatin1String(text), Qt::ISODate); }
    static QTime at(const char *text) { return QTime::fromString(QLatin1String(text), Qt::ISODate); }

    // A widget set as the screen page sets it: dates "yyyy,MM,dd", times "hh,mm".
    static void arm(API_COUNTDOWN &w, const QString &dateDebut, const QString &heureDebut,
                    const QString &dateFin, const QString &heureFin)
    {
        w.setDateDebut(dateDebut);
        w.setHeureDebut(heureDebut);
        w.setDateFin(dateFin);
        w.setHeureFin(heureFin);
    }

private slots:
    void initTestCase()
    {
        // Summer-time rows need a zone with a gap and an overlap.
        qputenv("TZ", "Europe/Paris");
        tzset();
    }

    void timesOfDay_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("debut");
        QTest::addColumn<QString>("fin");
        QTest::newRow("hours,minutes") << "14,30" << "14:30:00" << "14:30:00";
        QTest::newRow("NULL") << "NULL" << "00:00:00" << "23:59:59";
    }
    void timesOfDay()
    {
        QFETCH(QString, value);
        QFETCH(QString, debut);
        QFETCH(QString, fin);
        API_COUNTDOWN w;
        QSignalSpy debutChanged(&w, &API_COUNTDOWN::heureDebutChanged);
        w.setHeureDebut(value);
        w.setHeureFin(value);
        QCOMPARE(w.heureDebut(), debut);
        QCOMPARE(w.heureFin(), fin);
        QCOMPARE(debutChanged.count(), 1);
    }

    // Now 2024-05-10 15:00:00 unless the row says otherwise.
    void tick_data()
    {
        QTest::addColumn<QString>("dateFin");
        QTest::addColumn<QString>("heureFin");
        QTest::addColumn<QTime>("now");
        QTest::addColumn<QString>("text"); // empty: the tick stops the countdown

        const QTime three = at("15:00:00");
        QTest::newRow("two days") << "2024,05,12" << "18,30" << three << "2 J 03:30:00";
        QTest::newRow("one day, earlier hour") << "2024,05,12" << "10,00" << three << "1 J 19:00:00";
        QTest::newRow("zero day shown") << "2024,05,11" << "10,00" << three << "0 J 19:00:00";
        QTest::newRow("seconds left") << "2024,05,10" << "15,00" << at("14:59:55") << "00:00:05";
        QTest::newRow("at the end") << "2024,05,10" << "15,00" << three << "00:00:00";
        QTest::newRow("just passed") << "2024,05,10" << "15,00" << at("15:00:01") << "";
    }
    void tick()
    {
        QFETCH(QString, dateFin);
        QFETCH(QString, heureFin);
        QFETCH(QTime, now);
        QFETCH(QString, text);
        API_COUNTDOWN w;
        arm(w, QStringLiteral("2024,05,10"), QStringLiteral("14,00"), dateFin, heureFin);
        w.setCountDown(QStringLiteral("before"));
        w.startAt(day("2024-05-10"), at("14:30:00"));
        QVERIFY(w.isTicking());
        QSignalSpy changed(&w, &API_COUNTDOWN::countDownChanged);
        w.tickAt(day("2024-05-10"), now);
        QCOMPARE(w.isTicking(), !text.isEmpty());
        // A tick that finds the end passed (the tick of the end's own second
        // skipped, or the clock set forward) shows that no time is left,
        // instead of the time left at the tick before.
        QCOMPARE(w.countDown(), text.isEmpty() ? QStringLiteral("00:00:00") : text);
        QCOMPARE(changed.count(), 1);
    }

    void nullDefaultsRunTodayUntilMidnight()
    {
        API_COUNTDOWN w;
        arm(w, "NULL", "NULL", "NULL", "NULL");
        w.startAt(day("2024-05-10"), at("12:00:00"));
        QVERIFY(w.isTicking());
        QCOMPARE(w.dateDebut(), QStringLiteral("2024,05,10"));
        QCOMPARE(w.dateFin(), QStringLiteral("2024,05,10"));
        w.tickAt(day("2024-05-10"), at("12:00:00"));
        QCOMPARE(w.countDown(), QStringLiteral("11:59:59"));

        // Still on screen at midnight: "today" is the new day.
        w.tickAt(day("2024-05-11"), at("00:00:01"));
        QVERIFY(w.isTicking());
        QCOMPARE(w.countDown(), QStringLiteral("23:59:58"));
    }

    // The page writes "NULL" once; the same value written again changes no
    // binding, so every later start must still read it as that day.
    void nullDatesAreTodayAtEveryStart()
    {
        API_COUNTDOWN w;
        arm(w, "NULL", "NULL", "NULL", "18,00");
        w.startAt(day("2024-05-10"), at("17:59:59"));
        w.tickAt(day("2024-05-10"), at("18:00:01"));
        QVERIFY(!w.isTicking());

        w.startAt(day("2024-05-11"), at("09:00:00"));
        QVERIFY(w.isTicking());
        QCOMPARE(w.dateDebut(), QStringLiteral("2024,05,11"));
        QCOMPARE(w.dateFin(), QStringLiteral("2024,05,11"));
        w.tickAt(day("2024-05-11"), at("09:00:00"));
        QCOMPARE(w.countDown(), QStringLiteral("09:00:00"));

        // A date given again replaces "today".
        w.setDateFin(QStringLiteral("2024,05,12"));
        w.startAt(day("2024-05-11"), at("09:00:00"));
        w.tickAt(day("2024-05-11"), at("09:00:00"));
        QCOMPARE(w.countDown(), QStringLiteral("1 J 09:00:00"));
    }

    void outsideTheWindowDoesNotStart_data()
    {
        QTest::addColumn<QString>("dateDebut");
        QTest::addColumn<QString>("dateFin");
        QTest::addColumn<QString>("heureFin");
        QTest::newRow("start one second ahead") << "2024,05,10" << "2024,05,12" << "10,00";
        QTest::newRow("end passed") << "2024,05,01" << "2024,05,10" << "12,00";
        QTest::newRow("bad start date") << "2024-05-01" << "2024,05,12" << "10,00";
        QTest::newRow("bad end time") << "2024,05,01" << "2024,05,12" << "10h";
    }
    void outsideTheWindowDoesNotStart()
    {
        QFETCH(QString, dateDebut);
        QFETCH(QString, dateFin);
        QFETCH(QString, heureFin);
        API_COUNTDOWN w;
        arm(w, dateDebut, QStringLiteral("15,00"), dateFin, heureFin);
        QSignalSpy changed(&w, &API_COUNTDOWN::countDownChanged);
        w.startAt(day("2024-05-10"), at("14:59:59"));
        QVERIFY(!w.isTicking());
        QCOMPARE(w.countDown(), QString());
        QCOMPARE(changed.count(), 0);
    }

    // One widget serves every countdown slide of a screen. Countdown A runs
    // (now 2024-05-10 15:00:00, 2 J 03:30:00 left); then slide B starts:
    // it shows its own time at once, or nothing when its window is not
    // open, never A's time, ticking on or frozen.
    void nextCountdownShowsItsOwnTime_data()
    {
        QTest::addColumn<QString>("dateDebut");
        QTest::addColumn<QString>("heureDebut");
        QTest::addColumn<QString>("dateFin");
        QTest::addColumn<QString>("heureFin");
        QTest::addColumn<QString>("text");
        QTest::newRow("B inside its window") << "2024,05,10" << "14,00" << "2024,05,10" << "15,30" << "00:30:00";
        QTest::newRow("B starts later today") << "2024,05,10" << "18,00" << "2024,05,10" << "20,00" << "";
        QTest::newRow("B has ended") << "2024,05,01" << "NULL" << "2024,05,10" << "12,00" << "";
        QTest::newRow("B unreadable") << "2024,13,01" << "NULL" << "2024,05,12" << "12,00" << "";
    }
    void nextCountdownShowsItsOwnTime()
    {
        QFETCH(QString, dateDebut);
        QFETCH(QString, heureDebut);
        QFETCH(QString, dateFin);
        QFETCH(QString, heureFin);
        QFETCH(QString, text);
        API_COUNTDOWN w;
        arm(w, "2024,05,01", "NULL", "2024,05,12", "18,30");
        w.startAt(day("2024-05-10"), at("15:00:00"));
        w.tickAt(day("2024-05-10"), at("15:00:00"));
        QCOMPARE(w.countDown(), QStringLiteral("2 J 03:30:00"));
        QVERIFY(w.isTicking());

        arm(w, dateDebut, heureDebut, dateFin, heureFin);
        w.startAt(day("2024-05-10"), at("15:00:00"));
        QCOMPARE(w.countDown(), text);
        QCOMPARE(w.isTicking(), !text.isEmpty());
    }

    // Started late on its end date with the default end 23:59:59, the
    // countdown reaches the next day with the end time of day still ahead.
    void endDatePassedStopsAndKeepsText()
    {
        API_COUNTDOWN w;
        arm(w, "2024,05,10", "NULL", "2024,05,10", "NULL");
        w.startAt(day("2024-05-10"), at("23:59:58"));
        w.tickAt(day("2024-05-10"), at("23:59:59"));
        QCOMPARE(w.countDown(), QStringLiteral("00:00:00"));
        w.tickAt(day("2024-05-11"), at("00:00:01"));
        QVERIFY(!w.isTicking());
        QCOMPARE(w.countDown(), QStringLiteral("00:00:00"));
    }

    // 2024-03-31 02:00 does not exist in Paris (clocks jump to 03:00);
    // 2024-10-27 02:00-03:00 happens twice.
    void summerTime_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("heureFin");
        QTest::addColumn<QTime>("startAt");
        QTest::addColumn<QTime>("tickAt");
        QTest::addColumn<QString>("text"); // empty: the tick stops the countdown
        QTest::newRow("end in the spring gap") << "2024,03,31" << "02,30" << at("01:59:00")
                                               << at("01:59:00") << "00:31:00";
        QTest::newRow("spring gap, after it") << "2024,03,31" << "02,30" << at("01:59:00")
                                              << at("03:00:00") << "";
        QTest::newRow("autumn overlap") << "2024,10,27" << "02,30" << at("02:10:00")
                                        << at("02:10:00") << "00:20:00";
        QTest::newRow("autumn, after") << "2024,10,27" << "02,30" << at("02:10:00")
                                       << at("02:45:00") << "";
    }
    void summerTime()
    {
        QFETCH(QString, date);
        QFETCH(QString, heureFin);
        QFETCH(QTime, startAt);
        QFETCH(QTime, tickAt);
        QFETCH(QString, text);
        QVERIFY(!QDateTime(day("2024-03-31"), at("02:30:00")).isValid());

        API_COUNTDOWN w;
        arm(w, date, QStringLiteral("01,00"), date, heureFin);
        const QDate today = QDate::fromString(date, QStringLiteral("yyyy,MM,dd"));
        w.startAt(today, startAt);
        QVERIFY(w.isTicking());
        w.tickAt(today, tickAt);
        QCOMPARE(w.isTicking(), !text.isEmpty());
        QCOMPARE(w.countDown(), text.isEmpty() ? QStringLiteral("00:00:00") : text);
    }

    // On the wall clock, with the GUI thread busy 400 ms now and then (a
    // picture decoded, a page laid out): every text is the time left by the
    // wall clock when it shows, and every second shows once, none twice,
    // none skipped. Ticks a second apart from the start drifted with each
    // late one: the digits stood for two seconds, then jumped by two.
    //
    // Whether a tick was late is judged by the order of events, which no
    // load changes: after each text the test sets its own timer 50 ms after
    // the tick due just past the next change of second. A tick due then
    // fires before it however late the thread frees; a tick set for later
    // does not. A second that a held thread let pass unshown is no fault of
    // the countdown: its tick still comes first. A step of the wall clock
    // (set by hand or by the network, a paused machine set right after)
    // moves the count by as much, rightly, and is not judged.
    void everySecondShowsOnce()
    {
        API_COUNTDOWN w;
        arm(w, "NULL", "NULL", "NULL", "NULL");
        // The time left that the wall clock gives, from the countdown's own
        // reckoning (checked on a set clock by the rows above).
        API_COUNTDOWN clockSays;
        arm(clockSays, "NULL", "NULL", "NULL", "NULL");
        const QDateTime started = QDateTime::currentDateTime();
        clockSays.startAt(started.date(), started.time());
        // A countdown to the day's end stops at its end, within the 15 s.
        if (!clockSays.isTicking() || started.time() > QTime(23, 59, 30))
            QSKIP("the countdown to the day's end ends within the test (it ran at midnight)");

        struct Shown
        {
            QString text;
            QString clockText;
            QString clockTextBefore; // 10 ms earlier: a change of second in between
            qint64 clockOffsetMs;    // wall clock less the monotonic one
            bool tickLate;           // the test's timer fired before this text
        };
        QList<Shown> shown;
        QElapsedTimer monotonic;
        monotonic.start();
        QTimer afterDue;
        afterDue.setSingleShot(true);
        afterDue.setTimerType(Qt::PreciseTimer);
        bool dueAndGone = false;
        connect(&afterDue, &QTimer::timeout, &w, [&] { dueAndGone = true; });
        connect(&w, &API_COUNTDOWN::countDownChanged, &w, [&] {
            const QDateTime wall = QDateTime::currentDateTime();
            Shown s{w.countDown(), {}, {}, wall.toMSecsSinceEpoch() - monotonic.elapsed(), dueAndGone};
            const QDateTime before = wall.addMSecs(-10);
            clockSays.tickAt(before.date(), before.time());
            s.clockTextBefore = clockSays.countDown();
            clockSays.tickAt(wall.date(), wall.time());
            s.clockText = clockSays.countDown();
            shown << s;
            dueAndGone = false;
            afterDue.start(1000 - wall.time().msec() + 20 + 50);
        });
        QTimer busy;
        connect(&busy, &QTimer::timeout, &w, [] {
            QElapsedTimer spent;
            spent.start();
            while (spent.elapsed() < 400) {
            }
        });
        busy.start(1300);
        w.start();
        QTest::qWait(15500); // the wall clock is what this checks: 15 s of it
        busy.stop();
        QStringList texts, offClock, wrong, late, clockSteps;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const Shown &s = shown.at(i);
            texts << s.text;
            if (s.text != s.clockText && s.text != s.clockTextBefore)
                offClock << s.text + QStringLiteral(" (the clock said ") + s.clockText + QLatin1Char(')');
            if (i == 0)
                continue;
            const Shown &b = shown.at(i - 1);
            const QString change = b.text + QStringLiteral(" -> ") + s.text;
            if (qAbs(s.clockOffsetMs - b.clockOffsetMs) > 20) {
                clockSteps << change;
                continue;
            }
            if (s.tickLate)
                late << change;
            const int step = QTime::fromString(b.text, QStringLiteral("hh:mm:ss"))
                                 .secsTo(QTime::fromString(s.text, QStringLiteral("hh:mm:ss")));
            // A second shown twice, or the count going up. Two seconds or
            // more at once come only after a held thread: a tick set in time
            // (judged above) shows what the clock says when it runs.
            if (step >= 0)
                wrong << change;
        }
        if (!clockSteps.isEmpty())
            qInfo().noquote() << "the wall clock stepped at:" << clockSteps.join(QStringLiteral(", "));
        QVERIFY2(shown.size() >= 3, qPrintable(texts.join(QLatin1Char(' '))));
        QVERIFY2(offClock.isEmpty(), qPrintable(QStringLiteral("not the time left: ") + offClock.join(QStringLiteral(", "))));
        QVERIFY2(late.isEmpty(), qPrintable(QStringLiteral("ticks set past the change of second: ") + late.join(QStringLiteral(", "))));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
        // A countdown that stopped ticking: the test's timer after its last text fired.
        QVERIFY2(!dueAndGone, qPrintable(QStringLiteral("no tick after ") + texts.last()));
    }

    void startTicksOnTheClock()
    {
        API_COUNTDOWN w;
        arm(w, "NULL", "NULL", "NULL", "NULL");
        QSignalSpy changed(&w, &API_COUNTDOWN::countDownChanged);
        w.start();
        QVERIFY(w.isTicking());
        // The first text comes with the start, the next one a second later.
        QCOMPARE(changed.count(), 1);
        QVERIFY2(QTime::fromString(w.countDown(), QStringLiteral("hh:mm:ss")).isValid(),
                 qPrintable(w.countDown()));
        QVERIFY(changed.wait(2500));
        QVERIFY2(QTime::fromString(w.countDown(), QStringLiteral("hh:mm:ss")).isValid(),
                 qPrintable(w.countDown()));
    }

    void priceStubIsAlwaysReady()
    {
        API_PRICE price;
        QSignalSpy readyChanged(&price, &API_PRICE::readyChanged);
        price.init();
        QVERIFY(price.ready());
        QCOMPARE(readyChanged.count(), 0);
    }
};

QTEST_MAIN(TestCountdown)
#include "tst_countdown.moc"
