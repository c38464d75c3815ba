/*
 * Checks how the player decides which slides show on a given day: first the test of one slide's
 * two date windows and two weekday lists, then the pass that applies it to a whole list. The day
 * is an argument, so no result depends on the machine's clock. removeSlideOFF() is used in two
 * forms: one with dates, which rewrites ON to OFF, and one which drops the entries marked OFF from
 * another list. The first form also logs its reasoning, and the captured log is compared line by
 * line.
 */
#include "recorders.h"
#include "zelmar.h"

#include <QtTest>

// Date and weekday filters of the slides, as functions of the given day.
class TestSlideFilters : public QObject
{
    Q_OBJECT

    // Installed once the test runner has put its own handler in place.
    std::unique_ptr<MessageLog> m_log;

private slots:
    void initTestCase() { m_log = std::make_unique<MessageLog>(); }
    // Runs before every test function and every data row, so a line logged by an earlier one
    // cannot satisfy a later search.
    void init() { MessageLog::clear(); }

    void slideActiveForDate_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QStringList>("windows"); // debut, fin, debut2, fin2, jours, jours2
        QTest::addColumn<bool>("active");

        // A Monday, which fixes the weekdays used below: 4 March is day 2, 5 March day 3, 8 March
        // day 6 and 9 March day 7.
        const QDate monday(2025, 3, 3);
        const QStringList none{"NULL", "NULL", "NULL", "NULL", "NULL", "NULL"};
        QTest::newRow("no window at all") << monday << none << true;
        QTest::newRow("first day of window") << QDate(2025, 3, 1)
            << QStringList{"01/03/2025", "31/03/2025", "", "", "", ""} << true;
        QTest::newRow("last day of window") << QDate(2025, 3, 31)
            << QStringList{"01/03/2025", "31/03/2025", "", "", "", ""} << true;
        QTest::newRow("day after window") << QDate(2025, 4, 1)
            << QStringList{"01/03/2025", "31/03/2025", "", "", "", ""} << false;
        // The start lies after the end, so the window is read as two open pieces: from 01/12
        // onwards, or up to 31/01. 15/12 and 15/01 each fall in one piece, 15/06 in neither.
        QTest::newRow("wrapping window, december") << QDate(2025, 12, 15)
            << QStringList{"01/12/2025", "31/01/2025", "", "", "", ""} << true;
        QTest::newRow("wrapping window, january") << QDate(2025, 1, 15)
            << QStringList{"01/12/2025", "31/01/2025", "", "", "", ""} << true;
        QTest::newRow("wrapping window, june") << QDate(2025, 6, 15)
            << QStringList{"01/12/2025", "31/01/2025", "", "", "", ""} << false;
        QTest::newRow("start NULL: window absent whatever the end") << QDate(2025, 6, 15)
            << QStringList{"NULL", "01/01/2020", "NULL", "NULL", "NULL", "NULL"} << true;
        QTest::newRow("end NULL under a start: satisfied, beats a closed window 2") << QDate(2025, 6, 15)
            << QStringList{"01/03/2025", "NULL", "01/01/2020", "02/01/2020", "", ""} << true;
        // An absent window 1 does not count as satisfied once window 2 has bounds; the closed
        // window 2 then decides alone.
        QTest::newRow("window 1 absent, closed window 2: off") << QDate(2025, 6, 15)
            << QStringList{"NULL", "NULL", "01/01/2020", "02/01/2020", "", ""} << false;
        QTest::newRow("window 1 closed, window 2 open") << QDate(2025, 6, 15)
            << QStringList{"01/01/2020", "02/01/2020", "01/06/2025", "30/06/2025", "", ""} << true;
        // Each digit is a day, so "67" means 6 or 7, not sixty-seven; the comma in "6,7" changes
        // nothing.
        QTest::newRow("67 on Saturday") << QDate(2025, 3, 8)
            << QStringList{"", "", "", "", "67", ""} << true;
        QTest::newRow("6,7 on Sunday") << QDate(2025, 3, 9)
            << QStringList{"", "", "", "", "6,7", ""} << true;
        QTest::newRow("67 on Monday") << monday << QStringList{"", "", "", "", "67", ""} << false;
        QTest::newRow("days 2 only, 12 on Tuesday") << QDate(2025, 3, 4)
            << QStringList{"", "", "", "", "NULL", "12"} << true;
        QTest::newRow("days 2 only, 12 on Wednesday") << QDate(2025, 3, 5)
            << QStringList{"", "", "", "", "NULL", "12"} << false;
        QTest::newRow("either day list") << QDate(2025, 3, 5)
            << QStringList{"", "", "", "", "1", "3"} << true;
        // Dates and weekdays must both hold: 5 March is inside the window, but it is day 3 and the
        // list allows only day 1.
        QTest::newRow("window open, day list closed") << QDate(2025, 3, 5)
            << QStringList{"01/03/2025", "31/03/2025", "", "", "1", ""} << false;
    }

    void slideActiveForDate()
    {
        QFETCH(QDate, today);
        QFETCH(QStringList, windows);
        QFETCH(bool, active);
        // The weekday is passed as text, in Qt's numbering of 1 for Monday to 7 for Sunday. The
        // six texts must keep the order given at the column.
        QCOMPARE(Zelmar::isSlideActiveForDate(today, QString::number(today.dayOfWeek()), windows[0],
                                              windows[1], windows[2], windows[3], windows[4], windows[5]),
                 active);
    }

    void enableListFollowsTheFilter()
    {
        // A Saturday, one day after the fourth slide's window ended on 14/03/2025, so that slide
        // alone goes from ON to OFF.
        const QDate today(2025, 3, 15);
        // "off" is not "OFF": evaluated and kept as it is; a short date list
        // leaves the later slides without windows.
        const QStringList result = Zelmar::removeSlideOFF(
            today, {"ON", "OFF", "off", "ON", "x"}, {"NULL", "NULL", "NULL", "01/01/2020"},
            {"", "", "", "14/03/2025"}, {}, {}, {}, {});
        QCOMPARE(result, (QStringList{"ON", "OFF", "off", "OFF", "x"}));
        // Each slide's lines reach the message handler whole and in order.
        const QStringList lines = MessageLog::of(QtDebugMsg);
        const QStringList slide0{
            "  Slide[0] SLIDEENABLE=ON - évaluation date/jour:",
            "    isSlideActiveForDate today=15/03/2025(dow=6) | plage1[NULL->] has=false ok=true"
            " | plage2[->] has=false ok=true | dow1= has=false ok=true | dow2= has=false ok=true",
            "    -> dateOk=true dowOk=true active=true",
            "  Slide[1] déjà OFF (SLIDEENABLE=OFF)"};
        // Checked before slicing, so that a missing first line fails here and not as a confusing
        // list difference.
        const qsizetype first = lines.indexOf(slide0.first());
        QVERIFY(first >= 0);
        QCOMPARE(lines.mid(first, slide0.size()), slide0);
        QVERIFY(lines.contains("    isSlideActiveForDate today=15/03/2025(dow=6) | plage1[01/01/2020->14/03/2025]"
                               " has=true ok=false | plage2[->] has=false ok=true | dow1= has=false ok=true"
                               " | dow2= has=false ok=true"));
    }

    void compactionKeepsEntriesPastTheEnableList()
    {
        // The enable list covers a, b and c: b is dropped, while d and e have no entry and stay.
        QCOMPARE(Zelmar::removeSlideOFF({"a", "b", "c", "d", "e"}, {"ON", "OFF", "ON"}),
                 (QStringList{"a", "c", "d", "e"}));
        // Only the exact text "OFF" removes an entry, so "off" keeps its slide here too.
        QCOMPARE(Zelmar::removeSlideOFF({"a", "b"}, {"off", "OFF"}), (QStringList{"a"}));
    }
};

QTEST_GUILESS_MAIN(TestSlideFilters)
#include "tst_slidefilters.moc"
