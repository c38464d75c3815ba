// The engine's lists across a change of the local date, on a clock the test
// sets: midnight, the days the clocks change, and the wall clock set across
// a date.

#include "datewatch.h"
#include "engineenv.h"
#include "manualclock.h"
#include "recorders.h"
#include "zelmar.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <ctime>

namespace {

QDateTime at(const QString &text)
{
    return QDateTime::fromString(text, QStringLiteral("dd/MM/yyyy hh:mm:ss"));
}

// One playlist of 4 s picture slides: always on, bound to dates, bound to a
// weekday without hours.
PlaylistContent dayPlaylist()
{
    const auto slide = [](const QString &name, const QString &from, const QString &to, const QString &days) {
        PlaylistContent::Slide s = imageSlide(name);
        s[QStringLiteral("SLIDEDELAY")] = QStringLiteral("4");
        s[QStringLiteral("DATEDEBUT")] = from;
        s[QStringLiteral("DATEFIN")] = to;
        s[QStringLiteral("JOURSSEMAINE")] = days;
        return s;
    };
    PlaylistContent content;
    content.type(QStringLiteral("Normale"));
    const QString none = QStringLiteral("NULL");
    content.slide(slide(QStringLiteral("always"), none, none, none));
    content.slide(slide(QStringLiteral("dec"), QStringLiteral("01/12/2027"), QStringLiteral("31/12/2027"), none));
    content.slide(slide(QStringLiteral("jan"), QStringLiteral("01/01/2028"), QStringLiteral("31/01/2028"), none));
    for (const QString &day : {QStringLiteral("28/02/2028"), QStringLiteral("29/02/2028"), QStringLiteral("01/03/2028")})
        content.slide(slide(QStringLiteral("d") + day.left(5).remove(QLatin1Char('/')), day, day, none));
    content.slide(slide(QStringLiteral("sat"), none, none, QStringLiteral("6")));
    content.slide(slide(QStringLiteral("sun"), none, none, QStringLiteral("7")));
    content.slide(slide(QStringLiteral("mon"), none, none, QStringLiteral("1")));
    return content;
}

// What screen 1 was handed, once the hand-overs are delivered.
QStringList onScreen(Zelmar &engine)
{
    QCoreApplication::sendPostedEvents();
    return engine.screen1Data()->nomList();
}

} // namespace

class TestDayChange : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageLog> m_log;

private slots:
    void initTestCase()
    {
        m_log = std::make_unique<MessageLog>();
        // The box's zone: its clocks change on the last Sundays of March and October.
        qputenv("TZ", "Europe/Paris");
        tzset();
    }

    void newDaySlidesFromTheFirstSlideChange_data();
    void newDaySlidesFromTheFirstSlideChange();
};

void TestDayChange::newDaySlidesFromTheFirstSlideChange_data()
{
    QTest::addColumn<QDateTime>("start");
    // The wall clock set to this (a clock set), or invalid: time runs.
    QTest::addColumn<QDateTime>("setTo");
    // How long after the start (or the set) the date changes, -1 none.
    QTest::addColumn<qint64>("changeAfterMs");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");

    const QDateTime run;
    const QStringList jan{"always", "jan"};
    QTest::newRow("31/12 -> 01/01, Friday -> Saturday")
        << at("31/12/2027 23:59:58") << run << qint64(2000) << QStringList{"always", "dec"}
        << QStringList{"always", "jan", "sat"};
    QTest::newRow("Saturday -> Sunday") << at("01/01/2028 23:59:58") << run << qint64(2000) << jan + QStringList{"sat"}
                                        << jan + QStringList{"sun"};
    QTest::newRow("Sunday -> Monday") << at("02/01/2028 23:59:58") << run << qint64(2000) << jan + QStringList{"sun"}
                                      << jan + QStringList{"mon"};
    QTest::newRow("28/02 -> 29/02/2028") << at("28/02/2028 23:59:58") << run << qint64(2000)
                                         << QStringList{"always", "d2802", "mon"} << QStringList{"always", "d2902"};
    QTest::newRow("29/02 -> 01/03/2028") << at("29/02/2028 23:59:58") << run << qint64(2000)
                                         << QStringList{"always", "d2902"} << QStringList{"always", "d0103"};
    // Midnight comes after the day's own length.
    QTest::newRow("spring-forward day, 23 h") << at("28/03/2027 00:00:02") << run << qint64(23 * 3600000 - 2000)
                                              << QStringList{"always", "sun"} << QStringList{"always", "mon"};
    QTest::newRow("fall-back day, 25 h") << at("31/10/2027 00:00:02") << run << qint64(25 * 3600000 - 2000)
                                         << QStringList{"always", "sun"} << QStringList{"always", "mon"};
    // A clock set is seen within the watch's look.
    QTest::newRow("server sets +1 day") << at("01/01/2028 12:00:00") << at("02/01/2028 12:00:00")
                                        << qint64(DateWatch::PollMs) << jan + QStringList{"sat"}
                                        << jan + QStringList{"sun"};
    QTest::newRow("server sets -2 h, back across midnight")
        << at("02/01/2028 00:30:00") << at("01/01/2028 22:30:00") << qint64(DateWatch::PollMs)
        << jan + QStringList{"sun"} << jan + QStringList{"sat"};
    QTest::newRow("set within the day: nothing") << at("01/01/2028 12:00:00") << at("01/01/2028 18:00:00")
                                                 << qint64(-1) << jan + QStringList{"sat"} << QStringList{};
}

void TestDayChange::newDaySlidesFromTheFirstSlideChange()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, setTo);
    QFETCH(qint64, changeAfterMs);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QVERIFY(start.isValid());

    ManualClock clock;
    clock.setWall(start);
    SequencerClock::setSystemForTests(&clock);
    const auto restore = qScopeGuard([] { SequencerClock::setSystemForTests(nullptr); });
    EngineEnv env;
    QVERIFY(env.tree.writeFolder(QStringLiteral("A_PLAYLIST"), dayPlaylist()));
    Zelmar engine;
    engine.updateZelmar();
    QCOMPARE(onScreen(engine), before);
    QSignalSpy reloaded(&engine, &Zelmar::signalPlayerReloaded);
    auto *watch = engine.findChild<DateWatch *>();
    QVERIFY(watch);
    QList<qint64> changes;
    connect(watch, &DateWatch::dateChanged, this, [&] { changes << clock.now(); });
    // Slide 0 on screen.
    engine.slotIndexEcran1(0);

    if (setTo.isValid())
        clock.setWall(setTo);
    const qint64 t0 = clock.now();
    const qint64 quiet = 60000;
    if (changeAfterMs < 0) {
        clock.advance(quiet);
        engine.slotIndexEcran1(1);
        QCOMPARE(changes, QList<qint64>{});
        QCOMPARE(reloaded.count(), 0);
        QCOMPARE(onScreen(engine), before);
        return;
    }
    clock.advance(changeAfterMs - 1);
    if (!setTo.isValid())
        QCOMPARE(changes, QList<qint64>{}); // not a millisecond early
    clock.advance(1);
    if (setTo.isValid())
        QVERIFY(changes.size() == 1 && changes.first() <= t0 + changeAfterMs);
    else
        QCOMPARE(changes, QList<qint64>{t0 + changeAfterMs});
    // The slide on screen is never cut short: the lists change at its end.
    QCOMPARE(reloaded.count(), 0);
    QCOMPARE(onScreen(engine), before);
    engine.slotIndexEcran1(1);
    QCOMPARE(reloaded.count(), 1);
    QCOMPARE(onScreen(engine), after);

    // The rest of the day's slides: no other reload.
    for (int i = 1; i <= 15; ++i) {
        clock.advance(4000);
        engine.slotIndexEcran1(i % after.size());
    }
    QCOMPARE(changes.size(), 1);
    QCOMPARE(reloaded.count(), 1);
    QCOMPARE(onScreen(engine), after);
}

QTEST_GUILESS_MAIN(TestDayChange)
#include "tst_daychange.moc"
