// What the engine hands the screen pages and when: each screen's lists and
// the slide it starts at in one call, after the call that laid them out;
// the next playlist a loop end asks for, after the page's step.

#include "engineenv.h"
#include "recorders.h"
#include "zelmar.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// Runs what the engine queued (and what that queued in turn).
void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// "screen:first name:index:temps" of each hand-over, in order.
QStringList handOvers(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy) {
        const ScreenHandOver h = args.at(1).value<ScreenHandOver>();
        out << QStringLiteral("%1:%2:%3:%4")
                   .arg(args.at(0).toInt())
                   .arg(h.list(SlideSequencer::NomAffiche).value(0))
                   .arg(h.index)
                   .arg(h.tempsEcoule);
    }
    return out;
}

QStringList names(const QString &prefix, int n)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list << prefix + QString::number(i);
    return list;
}

// The slides the status named for playlist `playlist`.
QList<int> slidesNamed(const QSignalSpy &status, int playlist)
{
    QList<int> slides;
    for (const QList<QVariant> &args : status)
        if (args.at(1).toInt() == playlist)
            slides << args.at(2).toInt();
    return slides;
}

} // namespace

class TestPageHandOver : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageLog> m_log;

private slots:
    void initTestCase() { m_log = std::make_unique<MessageLog>(); }
    void init() { MessageLog::clear(); }

    // The lists reach the screens after the layout's call, once per screen
    // however many layouts that call made, with the last one's lists.
    void listsHandedOverOnceAfterTheLayout()
    {
        EngineEnv env;
        // Loaded: E (0), D (1, two screens), C (2), B (3, two screens), A (4).
        const auto twoScreens = [](const QString &p) {
            PlaylistContent content = playlist("Normale", {p + "0", p + "1"});
            content.slide(imageSlide(p + "2", "2"));
            return content;
        };
        QVERIFY(env.tree.writeFolder("E_PLAYLIST", playlist("Normale", {"e0"})));
        QVERIFY(env.tree.writeFolder("D_PLAYLIST", twoScreens("d")));
        QVERIFY(env.tree.writeFolder("C_PLAYLIST", playlist("Normale", {"c0"})));
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", twoScreens("b")));
        QVERIFY(env.tree.writeFolder("A_PLAYLIST", playlist("Normale", {"a0"})));
        Zelmar engine;
        engine.updateZelmar();
        QSignalSpy lists(&engine, &Zelmar::screenListsReady);
        engine.slotTempsBoucle(); // D
        QCOMPARE(lists.count(), 0);
        settle();
        QCOMPARE(handOvers(lists), (QStringList{"1:d0:0:0", "2:d2:0:0"}));
        QCOMPARE(lists.at(0).at(1).value<ScreenHandOver>().list(SlideSequencer::NomAffiche), (QStringList{"d0", "d1"}));

        // Two layouts within one step: the screens get the last one's lists
        // only; screen 2, which it leaves out, gets none of the first's.
        engine.slotTempsBoucle(); // C
        settle();
        lists.clear();
        engine.slotTempsBoucle(); // B
        engine.slotTempsBoucle(); // A
        settle();
        QCOMPARE(handOvers(lists), QStringList{"1:a0:0:0"});
    }

    // A "Haute" interruption: its list starts at its first slide, and the
    // interrupted list resumes at the slide and time it stood at, handed
    // over once each (one reset of the screens per layout).
    void interruptedListResumesWhereItStood_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("temps");
        QTest::newRow("third slide, 4 s in") << 2 << 4000;
        QTest::newRow("first slide, at its start") << 0 << 0;
        QTest::newRow("last slide, 9.5 s in") << 3 << 9500;
    }
    void interruptedListResumesWhereItStood()
    {
        QFETCH(int, index);
        QFETCH(int, temps);
        EngineEnv env;
        // Loaded: C (0), B (1), A (2, Haute).
        QVERIFY(env.tree.writeFolder("C_PLAYLIST", playlist("Normale", {"c0"})));
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", playlist("Normale", {"n0", "n1", "n2", "n3"})));
        QVERIFY(env.tree.writeFolder("A_PLAYLIST", playlist("Haute", {"h0", "h1"})));
        Zelmar engine;
        engine.updateZelmar();
        engine.slotTempsBoucle(); // B
        settle();
        engine.slotIndexEcran(1, index);
        engine.slotTempsEcouleEcran1(temps);

        QSignalSpy lists(&engine, &Zelmar::screenListsReady);
        QSignalSpy status(&engine, &Zelmar::signalStatus);
        engine.gotToPlaylistHaute();
        settle();
        QCOMPARE(handOvers(lists), QStringList{"1:h0:0:0"});
        engine.slotIndexEcran(1, 1); // the interruption plays on
        engine.slotTempsEcouleEcran1(700);

        lists.clear();
        engine.slotTempsBoucle(); // its loop ends
        settle();
        QCOMPARE(handOvers(lists), QStringList{QStringLiteral("1:n0:%1:%2").arg(index).arg(temps)});
        // The status names the resumed slide, never the interruption's.
        QCOMPARE(slidesNamed(status, 1).value(0, -1), index);

        // The next loop of that list starts at its first slide again.
        lists.clear();
        engine.slotIndexEcran(1, 0);
        engine.slotTempsEcouleEcran1(0);
        engine.gotToPlaylistHaute();
        engine.slotTempsBoucle();
        engine.slotIndexEcran(1, 0);
        settle();
        QCOMPARE(handOvers(lists).last(), QStringLiteral("1:n0:0:0"));
    }

    // A loop end asks for the next playlist from inside the screen's step:
    // the choice runs after it, the screens stop for the hand-over (their
    // cadence goes on), the lists come, then the word that the hand-over is
    // done. The ticket's request is no loop end.
    void nextPlaylistRunsAfterTheStep_data()
    {
        QTest::addColumn<bool>("loopEnd");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("loop end") << true
                                  << QStringList{"layout handing over", "lists 1:a0:0:0", "handed over"};
        QTest::newRow("ticket closed") << false << QStringList{"layout", "lists 1:a0:0:0"};
    }
    void nextPlaylistRunsAfterTheStep()
    {
        QFETCH(bool, loopEnd);
        EngineEnv env;
        QVERIFY(env.tree.writeFolder("C_PLAYLIST", playlist("Normale", {"c0"})));
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", playlist("Normale", {"b0"})));
        QVERIFY(env.tree.writeFolder("A_PLAYLIST", playlist("Normale", {"a0"})));
        Zelmar engine;
        engine.updateZelmar();
        engine.slotTempsBoucle(); // B
        settle();
        QStringList order;
        connect(&engine, &Zelmar::sizeEcranReady, this, [&] {
            order << (engine.handingOverLoopEnd() ? "layout handing over" : "layout");
        });
        connect(&engine, &Zelmar::screenListsReady, this, [&](int screen, const ScreenHandOver &h) {
            order << QStringLiteral("lists %1:%2:%3:%4")
                         .arg(screen)
                         .arg(h.list(SlideSequencer::NomAffiche).value(0))
                         .arg(h.index)
                         .arg(h.tempsEcoule);
        });
        connect(&engine, &Zelmar::loopEndHandedOver, this, [&] { order << "handed over"; });
        engine.requestNextPlaylist(loopEnd);
        QCOMPARE(order, QStringList{});
        settle();
        QTEST(order, "order");
        QVERIFY(!engine.handingOverLoopEnd());
    }

    // The ticket's file comes ready inside the ticket widget's handler: its
    // playlist interrupts once that handler is over, and the lists follow.
    void ticketInterruptsAfterTheStep()
    {
        EngineEnv env;
        QVERIFY(TestSupport::writeFile(env.file("PathCadrelTicket.txt"), "/srv/tickets"));
        QVERIFY(env.tree.writeFolder("C_PLAYLIST", playlist("Normale", {"n0"})));
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", playlist("Normale", {"n1"})));
        QVERIFY(env.tree.writeFolder("A_PLAYLIST", playlist("Ticket", {"t"})));
        Zelmar engine;
        engine.updateZelmar();
        engine.slotTempsBoucle();
        settle();
        QSignalSpy lists(&engine, &Zelmar::screenListsReady);
        engine.requestTicketPlaylist();
        QVERIFY(!engine.systemSettings()->ticketVisible());
        settle();
        QVERIFY(engine.systemSettings()->ticketVisible());
        QCOMPARE(handOvers(lists), QStringList{"1:t:0:0"});
    }

    // A box of one playlist: the page's reset for the layout comes first,
    // the single-loop mode after it (the reset would undo it), the lists
    // last; at each loop end alike.
    void singlePlaylistModeOutlivesTheReset()
    {
        EngineEnv env;
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", playlist("Normale", {"b0", "b1"})));
        Zelmar engine;
        QStringList order;
        connect(&engine, &Zelmar::sizeEcranReady, this, [&] { order << "reset"; });
        connect(engine.systemSettings(), &SystemSettings::requestBoucleUnique, this, [&] { order << "single loop"; });
        connect(&engine, &Zelmar::screenListsReady, this, [&](int screen) { order << QStringLiteral("lists %1").arg(screen); });
        engine.updateZelmar();
        engine.slotTempsBoucle();
        settle();
        QCOMPARE(order, (QStringList{"reset", "single loop", "lists 1"}));
    }

    // A jump asked while a loop end's choice waits, and an event asked while
    // a jump runs its steps: what the screens are handed last is what was
    // asked last, at the slide asked.
    void lastRequestHandedOverLast_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("slideAsked");
        QTest::newRow("jump during a loop end") << "jump" << "c0" << 1;
        QTest::newRow("event during a jump") << "event" << "ev0" << 0;
    }
    void lastRequestHandedOverLast()
    {
        QFETCH(QString, request);
        QFETCH(QString, last);
        QFETCH(int, slideAsked);
        EngineEnv env;
        // Loaded: D (0), C (1), B (2, EV1), A (3).
        QVERIFY(env.tree.writeFolder("D_PLAYLIST", playlist("Normale", {"d0", "d1"})));
        QVERIFY(env.tree.writeFolder("C_PLAYLIST", playlist("Normale", {"c0", "c1"})));
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", playlist("Evenement", {"ev0", "ev1"}, "EV1")));
        QVERIFY(env.tree.writeFolder("A_PLAYLIST", playlist("Normale", {"a0", "a1"})));
        Zelmar engine;
        engine.updateZelmar();
        engine.slotPlaylistSlide(1, 0, 0); // the first request only arms the jumps
        engine.slotTempsBoucle();
        settle();
        QSignalSpy lists(&engine, &Zelmar::screenListsReady);
        // Screen 1 reports the slide it is put on, as the page does.
        connect(&engine, &Zelmar::screenListsReady, this, [&](int screen, const ScreenHandOver &h) {
            engine.slotIndexEcran(screen, h.index);
        });
        QSignalSpy status(&engine, &Zelmar::signalStatus);

        if (request == "jump")
            engine.requestNextPlaylist(true);
        engine.slotPlaylistSlide(1, 1, 1);
        if (request == "event")
            engine.slotAffichePlaylistEvent(1, "EV1", false);
        settle();
        for (int step = 0; step < 8; ++step) {
            engine.slotSetPlaylistSlide(); // the jump's timer fires
            settle();
            // From the jump's list on, the status names the slide asked.
            if (step == 0)
                QCOMPARE(status.last().at(2).toInt(), slideAsked);
        }
        QVERIFY(!lists.isEmpty());
        const ScreenHandOver h = lists.last().at(1).value<ScreenHandOver>();
        QCOMPARE(h.list(SlideSequencer::NomAffiche).value(0), last);
        QCOMPARE(h.index, slideAsked);
        QCOMPARE(h.event, request == "event");
    }

    // The box's status names only slides of the list on screen 1: a report
    // past its end is refused, and a playlist laid out after a longer one
    // is never named at the slide the longer one stood at.
    void statusNamesOnlySlidesOfTheList_data()
    {
        QTest::addColumn<int>("reported");
        QTest::addColumn<int>("named");
        QTest::newRow("last slide") << 12 << 12;
        QTest::newRow("one past the end") << 13 << 4;
        QTest::newRow("two past the end") << 14 << 4;
        QTest::newRow("negative") << -1 << 4;
    }
    void statusNamesOnlySlidesOfTheList()
    {
        QFETCH(int, reported);
        QFETCH(int, named);
        EngineEnv env;
        // Loaded: C (0), B (1, 15 slides: a clip, a refused stream, pictures), A (2, 13).
        QVERIFY(env.tree.writeFolder("C_PLAYLIST", playlist("Normale", {"c0"})));
        PlaylistContent b;
        b.type("Normale");
        PlaylistContent::Slide clip = imageSlide("clip");
        clip["SLIDENAMEVIDEO"] = "VIDEO/clip.mp4";
        b.slide(clip);
        PlaylistContent::Slide refused = imageSlide("refused");
        refused["SLIDENAMEIMAGE"] = "";
        refused["SLIDENAMEVIDEO"] = "file:///etc/passwd";
        b.slide(refused);
        for (const QString &name : names("b", 13))
            b.slide(imageSlide(name));
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", b));
        QVERIFY(env.tree.writeFolder("A_PLAYLIST", playlist("Normale", names("a", 13))));
        Zelmar engine;
        engine.updateZelmar();
        engine.slotTempsBoucle(); // B
        settle();
        QCOMPARE(engine.screen1Data()->typeList().size(), 15);
        engine.slotIndexEcran(1, 14);
        QSignalSpy status(&engine, &Zelmar::signalStatus);
        engine.slotTempsBoucle(); // A, before the page reports anything
        settle();
        QCOMPARE(engine.screen1Data()->typeList().size(), 13);
        QCOMPARE(slidesNamed(status, 2), QList<int>{0});

        engine.slotIndexEcran(1, 4);
        status.clear();
        engine.slotIndexEcran(1, reported);
        engine.slotTempsEcouleEcran1(0); // a status goes out
        QCOMPARE(slidesNamed(status, 2).last(), named);
    }
};

QTEST_GUILESS_MAIN(TestPageHandOver)
#include "tst_pagehandover.moc"
