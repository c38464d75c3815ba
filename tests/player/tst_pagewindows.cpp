// The screens' slide time windows against the engine's own playlist
// windows, on the days the clocks change: both read the wall clock, so for
// every instant of those days they must agree.

#include "slidesequencer.h"
#include "zelmar.h"

#include <QTimeZone>
#include <QtTest>

#include <ctime>

namespace {

// The process's local time zone for as long as it lives.
class ZoneScope
{
public:
    explicit ZoneScope(const QByteArray &zone) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneScope()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_old;
    bool m_had;
};

struct Window
{
    QString start, end; // "hh:mm"
};

} // namespace

class TestPageWindows : public QObject
{
    Q_OBJECT

private slots:
    void clockChangeDays_data();
    void clockChangeDays();
};

void TestPageWindows::clockChangeDays_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDate>("day");

    QTest::newRow("Paris, spring forward") << QByteArray("Europe/Paris") << QDate(2025, 3, 30);
    QTest::newRow("Paris, fall back") << QByteArray("Europe/Paris") << QDate(2025, 10, 26);
    QTest::newRow("New York, spring forward") << QByteArray("America/New_York") << QDate(2025, 3, 9);
    QTest::newRow("New York, fall back") << QByteArray("America/New_York") << QDate(2025, 11, 2);
}

void TestPageWindows::clockChangeDays()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDate, day);
    ZoneScope scope(zone);
    // Windows in, around and across the hour that is skipped or repeated,
    // one across midnight and one away from it.
    const QList<Window> windows{{"01:59", "02:01"}, {"02:30", "03:00"}, {"01:30", "03:30"}, {"02:00", "03:00"},
                                {"22:00", "02:30"}, {"03:00", "02:00"}, {"11:00", "13:00"}, {"00:00", "23:59"}};

    // Every 7 minutes and 13 seconds of the local day (never on a bound,
    // where the page's end is open and the engine's is not), by real time.
    const QTimeZone local(zone);
    QVERIFY(local.isValid());
    const qint64 from = QDateTime(day, QTime(0, 0), local).toMSecsSinceEpoch();
    const qint64 to = QDateTime(day.addDays(1), QTime(0, 0), local).toMSecsSinceEpoch();
    QStringList disagreements;
    int checks = 0;
    for (qint64 ms = from + 13000; ms < to; ms += (7 * 60 + 13) * 1000) {
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(ms); // local time of the process
        for (const Window &w : windows) {
            SlideSequencer seq;
            seq.setList(SlideSequencer::Type, {QStringLiteral("IMAGE")});
            for (SlideSequencer::List list :
                 {SlideSequencer::DateDebut, SlideSequencer::DateFin, SlideSequencer::DateDebut2,
                  SlideSequencer::DateFin2, SlideSequencer::TimeDebut2, SlideSequencer::TimeFin2,
                  SlideSequencer::DayOfWeek, SlideSequencer::DayOfWeek2})
                seq.setList(list, {QStringLiteral("NULL")});
            seq.setList(SlideSequencer::TimeDebut, {QString(w.start).replace(':', ',')});
            seq.setList(SlideSequencer::TimeFin, {QString(w.end).replace(':', ',')});
            const bool page = seq.windowTest(0, now).shown;
            const bool engine = Zelmar::powerWindowsOpen({w.start, w.end}, {QStringLiteral("NULL")}, now);
            ++checks;
            if (page != engine)
                disagreements << QStringLiteral("%1-%2 at %3: page %4, engine %5")
                                     .arg(w.start, w.end, now.toString(QStringLiteral("hh:mm:ss t")))
                                     .arg(page)
                                     .arg(engine);
        }
    }
    QVERIFY(checks > 1000);
    QVERIFY2(disagreements.isEmpty(), qPrintable(disagreements.mid(0, 12).join(QStringLiteral("\n"))));
}

QTEST_GUILESS_MAIN(TestPageWindows)
#include "tst_pagewindows.moc"
