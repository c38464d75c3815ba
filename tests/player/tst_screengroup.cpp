// The screens of the page as one group, on a clock the test moves: the loop
// end of the page comes once, at the step where the last screen that counts
// ends its loop, whatever the screens' list lengths, their visibility, a
// screen without lists or an interruption handed over meanwhile.

#include "api_timer.h"
#include "manualclock.h"
#include "screengroup.h"
#include "slidetimerwiring.h"

#include <QtTest>

#include <memory>

namespace {

// One screen of the group: its sequencer and slide timer on the shared clock.
struct Screen
{
    SlideSequencer seq;
    API_TIMER slideTimer;
    // The screen ended its loop and stands on the first slide of the next:
    // from its loop-end report to the start of another slide, a stop, new
    // lists or the page's loop end.
    bool atLoopStart = false;
    // The pictures of the slides it started, in order.
    QStringList started;
};

// Screens on one clock in a group, and the page's loop end judged against
// the rule, from what the screens report: it comes, once, exactly when a
// screen ends its loop while every other screen that counts (shown, with
// lists) stands at the start of its own after ending it, and never
// otherwise; never while a ticket is held.
class Group
{
public:
    ManualClock clock;
    ScreenGroup group;
    std::vector<std::unique_ptr<Screen>> screens;
    // Loop ends that came when the rule gave none, or did not come.
    QStringList mismatches;
    QList<qint64> loopEndsAt;
    // The screen that waits for the engine at each loop end.
    QList<int> waiting;

    // `count` screens attached to the group, shown, none given lists yet.
    explicit Group(int count)
    {
        // Inside no slide's window test: a plain Wednesday noon.
        clock.setWall(QDateTime(QDate(2026, 3, 18), QTime(12, 0)));
        QObject::connect(&group, &ScreenGroup::loopEnd, &group, [this] {
            loopEndsAt << clock.now();
            for (auto &s : screens)
                s->atLoopStart = false;
            for (int n = 1; n <= int(screens.size()); ++n)
                if (seq(n).awaitingHandOver())
                    waiting << n;
        });
        for (int n = 1; n <= count; ++n) {
            auto s = std::make_unique<Screen>();
            Screen *screen = s.get();
            screens.push_back(std::move(s));
            screen->seq.setClock(&clock);
            screen->slideTimer.setClock(&clock);
            screen->seq.setProperty("systemProduct", QStringLiteral("ubuntu"));
            screen->seq.setProperty("screenNumber", n);
            screen->seq.setShown(true);
            wireSlideTimer(screen->seq, screen->slideTimer);
            QObject::connect(&screen->seq, &SlideSequencer::nomAfficheEnCoursChanged, &group, [screen] {
                const QString name = screen->seq.nomAfficheEnCours();
                if (name.isEmpty() || screen->seq.index() != 0)
                    screen->atLoopStart = false;
            });
            QObject::connect(&screen->seq, &SlideSequencer::pictureShow, &group,
                             [screen](const QString &source) { screen->started << source.section('/', -1); });
            QObject::connect(&screen->seq, &SlideSequencer::listsChanged, &group, [screen] { screen->atLoopStart = false; });
            // Around the group's own hearing of the report (connected
            // between these two by attach()).
            auto expected = std::make_shared<bool>(false);
            auto before = std::make_shared<qsizetype>(0);
            QObject::connect(&screen->seq, &SlideSequencer::loopFinished, &group, [this, screen, expected, before] {
                screen->atLoopStart = true;
                *expected = !group.ticketReady();
                for (auto &other : screens)
                    if (other->seq.shown() && other->seq.mediaEcranPresent() && !other->atLoopStart)
                        *expected = false;
                *before = loopEndsAt.size();
            });
            group.attach(n, &screen->seq);
            QObject::connect(&screen->seq, &SlideSequencer::loopFinished, &group, [this, n, expected, before] {
                const qsizetype came = loopEndsAt.size() - *before;
                if (came != (*expected ? 1 : 0))
                    mismatches << QStringLiteral("screen %1 at %2: %3 loop end(s), %4 due")
                                      .arg(n).arg(clock.now() - 1000000).arg(came).arg(*expected ? 1 : 0);
            });
        }
    }

    SlideSequencer &seq(int n) { return screens.at(n - 1)->seq; }

    // Screen n's lists: `slides` picture slides of `seconds` each, named
    // "<n>.<i>", started at `index`.
    void handOver(int n, int slides, int seconds = 1, int index = 0)
    {
        ScreenHandOver h;
        for (int i = 0; i < slides; ++i) {
            h.lists[SlideSequencer::NomAffiche] << QStringLiteral("%1.%2").arg(n).arg(i);
            h.lists[SlideSequencer::Image] << QStringLiteral("/pictures/%1-%2.png").arg(n).arg(i);
            h.lists[SlideSequencer::Delay] << QString::number(seconds);
            h.lists[SlideSequencer::Type] << QStringLiteral("IMAGE");
            h.lists[SlideSequencer::Enable] << QStringLiteral("ON");
            for (auto list : {SlideSequencer::Video, SlideSequencer::Txt, SlideSequencer::DateDebut,
                              SlideSequencer::TimeDebut})
                h.lists[list] << QStringLiteral("NULL");
            h.lists[SlideSequencer::Opacity] << QStringLiteral("100");
        }
        h.index = index;
        group.handOver(n, h);
    }

    // The engine's part of a loop end: after its work, no new lists; the
    // screen waiting goes on with its own.
    void engineAnswersLoopEnds(qint64 workMs = 300)
    {
        QObject::connect(&group, &ScreenGroup::loopEnd, &group, [this, workMs] {
            clock.singleShot(int(workMs), [this] { group.loopEndHandedOver(); });
        });
    }

    // No screen of several slides started a slide twice in a row (the
    // screen waiting at its loop end goes on once).
    bool eachSlideStartedOnce()
    {
        for (auto &s : screens)
            for (qsizetype i = 1; i < s->started.size(); ++i)
                if (s->seq.slideCount() > 1 && s->started[i] == s->started[i - 1]) {
                    mismatches << QStringLiteral("screen %1 started %2 twice").arg(s->seq.property("screenNumber").toInt()).arg(s->started[i]);
                    return false;
                }
        return true;
    }

    QString report() const
    {
        QStringList at;
        for (qint64 t : loopEndsAt)
            at << QString::number(t - 1000000);
        return QStringLiteral("loop ends at %1; %2").arg(at.join(' '), mismatches.join("; "));
    }
};

} // namespace

class TestScreenGroup : public QObject
{
    Q_OBJECT

private slots:
    void loopEndOnceWhenTheLastScreenEnds_data();
    void loopEndOnceWhenTheLastScreenEnds();
    void hiddenAndEmptyScreensNeverHoldItUp_data();
    void hiddenAndEmptyScreensNeverHoldItUp();
    void interruptionHandedOverDuringTheLoopEnd();
    void ticketHoldsTheLoopEnd();
    void handOverByThePageNames();
};

// Screens with lists of different lengths: the page's loop end comes once
// at each moment the rule gives, and the screen that ended it waits for the
// engine's answer, alone.
void TestScreenGroup::loopEndOnceWhenTheLastScreenEnds_data()
{
    QTest::addColumn<QList<int>>("lengths"); // slides of each screen, 1 s each
    QTest::addColumn<int>("loopEnds");       // at least, in the run
    QTest::newRow("two screens, 2 and 3 slides") << QList<int>{2, 3} << 3;
    QTest::newRow("two screens, 5 and 1 slides") << QList<int>{5, 1} << 3;
    QTest::newRow("four screens, 1 to 4 slides") << QList<int>{1, 2, 3, 4} << 2;
    QTest::newRow("four screens, equal lists") << QList<int>{3, 3, 3, 3} << 5;
}

void TestScreenGroup::loopEndOnceWhenTheLastScreenEnds()
{
    QFETCH(QList<int>, lengths);
    QFETCH(int, loopEnds);
    Group g(int(lengths.size()));
    g.engineAnswersLoopEnds();
    for (int n = 1; n <= lengths.size(); ++n)
        g.handOver(n, lengths[n - 1]);
    g.clock.advance(80000);
    QVERIFY2(g.mismatches.isEmpty(), qPrintable(g.report()));
    QVERIFY2(g.loopEndsAt.size() >= loopEnds, qPrintable(g.report()));
    QCOMPARE(g.waiting.size(), g.loopEndsAt.size());
    QVERIFY2(g.eachSlideStartedOnce(), qPrintable(g.report()));
}

// A hidden screen and one the engine gave no lists never hold up the page's
// loop end.
void TestScreenGroup::hiddenAndEmptyScreensNeverHoldItUp_data()
{
    QTest::addColumn<QList<bool>>("shown");
    QTest::addColumn<QList<int>>("lengths"); // 0: no lists
    QTest::addColumn<int>("loopEnds");       // in 30 s, at least
    QTest::newRow("one shown, three hidden") << QList<bool>{true, false, false, false} << QList<int>{2, 3, 5, 7} << 5;
    QTest::newRow("a hidden screen") << QList<bool>{true, true, false, true} << QList<int>{2, 1, 9, 2} << 5;
    QTest::newRow("a screen without lists") << QList<bool>{true, true, true, true} << QList<int>{2, 0, 2, 1} << 5;
    QTest::newRow("only screen without lists") << QList<bool>{true, true} << QList<int>{0, 0} << 0;
}

void TestScreenGroup::hiddenAndEmptyScreensNeverHoldItUp()
{
    QFETCH(QList<bool>, shown);
    QFETCH(QList<int>, lengths);
    QFETCH(int, loopEnds);
    Group g(int(shown.size()));
    g.engineAnswersLoopEnds();
    for (int n = 1; n <= shown.size(); ++n) {
        g.seq(n).setShown(shown[n - 1]);
        if (lengths[n - 1] > 0)
            g.handOver(n, lengths[n - 1]);
    }
    g.clock.advance(30000);
    QVERIFY2(g.mismatches.isEmpty(), qPrintable(g.report()));
    QVERIFY2(g.loopEndsAt.size() >= loopEnds, qPrintable(g.report()));
    // A hidden screen shows nothing.
    for (int n = 1; n <= shown.size(); ++n)
        QCOMPARE(!g.screens[n - 1]->started.isEmpty(), shown[n - 1] && lengths[n - 1] > 0);
}

// An interruption ends while the page's loop end is under way: the engine
// hands every screen the lists it returns to (screen 2 resuming on its
// second slide) before it answers the loop end. Each screen starts its new
// list once, where it was handed, and the loop ends go on by the rule.
void TestScreenGroup::interruptionHandedOverDuringTheLoopEnd()
{
    Group g(2);
    bool interrupted = false;
    QObject::connect(&g.group, &ScreenGroup::loopEnd, &g.group, [&] {
        g.clock.singleShot(300, [&] {
            if (!interrupted) {
                interrupted = true;
                // The engine lays the returning playlist out: the screens stop
                // for it, the lists come, then the answer to the loop end.
                for (int n = 1; n <= 2; ++n) {
                    g.group.holdForHandOver(n);
                    g.seq(n).initStop(true, true);
                }
                for (auto &s : g.screens)
                    s->started.clear();
                g.handOver(1, 2);
                g.handOver(2, 3, 1, 1);
                g.group.handOversDelivered();
            }
            g.group.loopEndHandedOver();
        });
    });
    g.handOver(1, 1);
    g.handOver(2, 1);
    g.clock.advance(3000);
    QVERIFY2(g.loopEndsAt.size() == 1 && interrupted, qPrintable(g.report()));
    g.clock.advance(40000);

    // Each new list starts once, where it was handed, and plays on.
    QCOMPARE(g.screens[0]->started.mid(0, 5), (QStringList{"1-0.png", "1-1.png", "1-0.png", "1-1.png", "1-0.png"}));
    QCOMPARE(g.screens[1]->started.mid(0, 5), (QStringList{"2-1.png", "2-2.png", "2-0.png", "2-1.png", "2-2.png"}));
    QVERIFY2(g.eachSlideStartedOnce(), qPrintable(g.report()));
    QVERIFY2(g.mismatches.isEmpty(), qPrintable(g.report()));
    QVERIFY2(g.loopEndsAt.size() >= 3, qPrintable(g.report()));
}

// While the ticket widget holds a ticket, no loop end; once it is gone, the
// screens' loops are counted from then on, not from before the ticket.
void TestScreenGroup::ticketHoldsTheLoopEnd()
{
    Group g(2);
    g.engineAnswersLoopEnds();
    g.group.setTicketReady(true);
    g.handOver(1, 1);
    g.handOver(2, 2);
    g.clock.advance(10000);
    QVERIFY2(g.loopEndsAt.isEmpty(), qPrintable(g.report()));

    // The ticket closes (its own request for the next playlist goes to the
    // engine): the loops ended meanwhile no longer count.
    g.group.setTicketReady(false);
    g.group.clearLoopEnds();
    for (auto &s : g.screens)
        s->atLoopStart = false;
    g.clock.advance(20000);
    QVERIFY2(g.mismatches.isEmpty(), qPrintable(g.report()));
    QVERIFY2(g.loopEndsAt.size() >= 3, qPrintable(g.report()));
}

// The page's updateScreen hands lists over by its names: the lists the map
// gives replace the screen's, the others (its windows) stay; the screen
// starts where the map says, with the jump's command.
void TestScreenGroup::handOverByThePageNames()
{
    Group g(1);
    g.handOver(1, 3);
    const QStringList windows = g.seq(1).list(SlideSequencer::DateDebut);
    g.clock.advance(100);
    g.group.handOverMap(1, {{"nom", QStringList{"x", "y"}},
                            {"type", QStringList{"IMAGE", "IMAGE"}},
                            {"image", QStringList{"/p/x.png", "/p/y.png"}},
                            {"delay", QStringList{"4", "4"}},
                            {"enable", QStringList{"ON", "OFF"}},
                            {"index", 1},
                            {"tempsEcoule", 1500},
                            {"command", 0}});
    QCOMPARE(g.seq(1).list(SlideSequencer::NomAffiche), (QStringList{"x", "y"}));
    QCOMPARE(g.seq(1).list(SlideSequencer::Enable), (QStringList{"ON", "OFF"}));
    QCOMPARE(g.seq(1).list(SlideSequencer::DateDebut), windows);
    QCOMPARE(g.seq(1).index(), 1);
    QCOMPARE(g.seq(1).settempsEcoule(), 1500);
    QCOMPARE(g.seq(1).indexCommand(), 0);
    QVERIFY(g.seq(1).mediaEcranPresent());
    // An unknown screen is no screen.
    g.group.handOverMap(5, {{"nom", QStringList{"z"}}});
    g.group.handOverMap(0, {{"nom", QStringList{"z"}}});
    QCOMPARE(g.seq(1).list(SlideSequencer::NomAffiche), (QStringList{"x", "y"}));
}

QTEST_GUILESS_MAIN(TestScreenGroup)
#include "tst_screengroup.moc"
