#include "engineenv.h"
#include "recorders.h"
#include "zelmar.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

const QString kReload = QStringLiteral("-----------------UpdateZelmar()-----------------");

// A daily window around the current time, and one that is closed now.
QString openWindow()
{
    const QTime now = QTime::currentTime();
    return now.addSecs(-3600).toString("hh:mm") + "|" + now.addSecs(3600).toString("hh:mm");
}

QString closedWindow()
{
    const QTime now = QTime::currentTime();
    return now.addSecs(3600).toString("hh:mm") + "|" + now.addSecs(7200).toString("hh:mm");
}

QDateTime at(const QString &date, const QString &time)
{
    return QDateTime(QDate::fromString(date, "yyyy-MM-dd"), QTime::fromString(time, "hh:mm:ss.zzz"));
}

QTimer *timerAffich(Zelmar &engine)
{
    return engine.findChild<QTimer *>("timerAFFICH");
}

} // namespace

class TestPlaylistCycle : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageLog> m_log;

private slots:
    void initTestCase() { m_log = std::make_unique<MessageLog>(); }
    void init() { MessageLog::clear(); }

    void nextInCycle_data()
    {
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<bool>("eventMode");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("next");

        const QStringList withMosaic{"Normale", "Normale", "Normale", "Mosaique"};
        QTest::newRow("mosaic passed over") << withMosaic << false << 2 << 0;
        QTest::newRow("from the mosaic, wrap-around") << withMosaic << false << 3 << 0;
        QTest::newRow("only playlist 0 cycles") << QStringList{"Normale", "Haute", "Texte"} << false << 0 << 0;
        QTest::newRow("other types are ordinary") << QStringList{"Normale", "Deroulante", "Normal", "NFC"}
                                                  << false << 1 << 2;
        QTest::newRow("wrap past excluded types") << QStringList{"Ticket", "Normale", "Fusion"} << false << 1 << 1;
        const QStringList events{"Normale", "Evenement", "Normale", "Evenement"};
        QTest::newRow("event mode, 1 to 3") << events << true << 1 << 3;
        QTest::newRow("event mode, 3 to 1") << events << true << 3 << 1;
        QTest::newRow("event mode without events") << QStringList{"Normale", "Normale"} << true << 1 << 0;
        QTest::newRow("empty table") << QStringList{} << false << 0 << 0;
    }

    void nextInCycle()
    {
        QFETCH(QStringList, types);
        QFETCH(bool, eventMode);
        QFETCH(int, current);
        QTEST(Zelmar::nextInCycle(current, types, eventMode), "next");
    }

    void powerWindows_data()
    {
        QTest::addColumn<QString>("A");
        QTest::addColumn<QString>("B");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("open");

        const QString night = "22:00|06:00|";
        const QString friday = "2026-12-11";
        QTest::newRow("across midnight, 23:30") << night << "NULL" << at(friday, "23:30:00.000") << true;
        QTest::newRow("across midnight, 05:59") << night << "NULL" << at(friday, "05:59:00.000") << true;
        QTest::newRow("end minute, first ms") << night << "NULL" << at(friday, "06:00:00.000") << true;
        QTest::newRow("end minute, later") << night << "NULL" << at(friday, "06:00:30.000") << false;
        QTest::newRow("before start") << night << "NULL" << at(friday, "21:59:00.000") << false;
        QTest::newRow("start equals end never opens") << "08:00|08:00" << "NULL" << at(friday, "08:00:00.000") << false;
        QTest::newRow("weekend days on Friday") << "00:00|23:59|67" << "NULL" << at(friday, "12:00:00.000") << false;
        QTest::newRow("weekend days on Saturday") << "00:00|23:59|67" << "NULL" << at("2026-12-12", "12:00:00.000") << true;
        QTest::newRow("day entry NULL never passes") << "00:00|23:59|NULL" << "NULL" << at(friday, "12:00:00.000") << false;
        QTest::newRow("window 2 open") << "08:00|09:00" << "12:00|13:00" << at(friday, "12:30:00.000") << true;
        QTest::newRow("both closed") << "08:00|09:00" << "12:00|13:00" << at(friday, "10:00:00.000") << false;
        QTest::newRow("unparsable bound") << "8h|09:00" << "NULL" << at(friday, "08:30:00.000") << false;
    }

    void powerWindows()
    {
        QFETCH(QString, A);
        QFETCH(QString, B);
        QFETCH(QDateTime, now);
        QTEST(Zelmar::powerWindowsOpen(A.split('|'), B.split('|'), now), "open");
    }

    void bestPlaylist()
    {
        const QList<QStringList> allOn{{"ON"}, {"OFF", "ON"}, {"ON"}};
        QCOMPARE(Zelmar::findBestPlaylist({"Haute", "Normal", "Normale"}, allOn), 2);
        QCOMPARE(Zelmar::findBestPlaylist({"Haute", "", "Normale"}, allOn), 1);
        QCOMPARE(Zelmar::findBestPlaylist({"Normale", "Normale"}, {{"OFF"}, {"on"}}), 0);
        QCOMPARE(Zelmar::findBestPlaylist({"Normale", "Normale", "Normale"}, {{"OFF"}}), 0);
    }

    // Playlist 0 is never held back; the others play inside their windows
    // only, a playlist with a single window included.
    void timeWindowsInTheCycle()
    {
        EngineEnv env;
        // Loaded in reverse name order: D (0), C (1), B (2), A (3).
        QVERIFY(env.tree.writeFolder("D_PLAYLIST", playlist("Normale", {"d"}).set("POWERTIME", closedWindow())));
        QVERIFY(env.tree.writeFolder("C_PLAYLIST", playlist("Normale", {"c"}).set("POWERTIME", closedWindow())));
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", playlist("Normale", {"b"}).set("POWERTIME", openWindow())));
        QVERIFY(env.tree.writeFolder("A_PLAYLIST", playlist("Normale", {"a"})));
        Zelmar engine;
        engine.updateZelmar();
        QCOMPARE(engine.screen1Data()->nomList(), QStringList{"d"});

        engine.slotTempsBoucle();
        QCOMPARE(engine.state().indicePlayer, 2);
        QCOMPARE(engine.screen1Data()->nomList(), QStringList{"b"});
        QCOMPARE(engine.systemSettings()->currentIndicePlayer(), "2");
        engine.slotTempsBoucle();
        QCOMPARE(engine.screen1Data()->nomList(), QStringList{"a"});
    }

    void eventModeCyclesThroughEventPlaylists()
    {
        EngineEnv env;
        // Loaded: D (0), C (1, EV1), B (2), A (3, EV2), 0 (4, Haute).
        QVERIFY(env.tree.writeFolder("D_PLAYLIST", playlist("Normale", {"n0"})));
        QVERIFY(env.tree.writeFolder("C_PLAYLIST", playlist("Evenement", {"ev1"}, "EV1")));
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", playlist("Normale", {"n2"})));
        QVERIFY(env.tree.writeFolder("A_PLAYLIST", playlist("Evenement", {"ev2"}, "EV2")));
        QVERIFY(env.tree.writeFolder("0_PLAYLIST", playlist("Haute", {"h"})));
        Zelmar engine;
        engine.updateZelmar();
        QVERIFY(timerAffich(engine)->isActive());

        QSignalSpy change(&engine, &Zelmar::signalPlaylistEventChange);
        QSignalSpy command(engine.systemSettings(), &SystemSettings::commandPlayeurChanged);
        engine.setEvenementLoop(false);
        // A name no descriptor carries: no pin, and no jump to playlist -1.
        engine.slotAffichePlaylistEvent(1, "NOPE", true);
        QVERIFY(engine.afficheEvenementActive());
        QVERIFY(engine.evenementLoop());
        QCOMPARE(engine.state().indicePinEvenement, -1);
        QVERIFY(!timerAffich(engine)->isActive());
        QCOMPARE(change.count(), 1);
        QCOMPARE(change.first(), (QVariantList{1, "NOPE", true}));
        QCOMPARE(command.count(), 0);
        // No name: the first event playlist is asked for, without a pin.
        engine.slotAffichePlaylistEvent(1, "", true);
        QCOMPARE(engine.state().indicePinEvenement, -1);
        QCOMPARE(command.count(), 1);

        QStringList shown;
        for (int i = 0; i < 3; ++i) {
            engine.slotTempsBoucle();
            shown << engine.screen1Data()->nomList().join(',');
        }
        QCOMPARE(shown, (QStringList{"ev1", "ev2", "ev1"}));

        engine.slotAffichePlaylistEvent(0, "", false);
        QVERIFY(!engine.afficheEvenementActive());
        QVERIFY(timerAffich(engine)->isActive());
        engine.slotTempsBoucle();
        QCOMPARE(engine.screen1Data()->nomList(), QStringList{"n2"});
    }

    void pinnedEventHoldsUntilAReturn()
    {
        EngineEnv env;
        QVERIFY(env.tree.writeFolder("C_PLAYLIST", playlist("Normale", {"n0"})));
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", playlist("Evenement", {"ev1"}, "EV1")));
        QVERIFY(env.tree.writeFolder("A_PLAYLIST", playlist("Evenement", {"ev2"}, "EV2")));
        QVERIFY(env.tree.writeFolder("0_PLAYLIST", playlist("Haute", {"h"})));
        Zelmar engine;
        engine.updateZelmar();
        engine.slotAffichePlaylistEvent(1, "EV2", true);
        QCOMPARE(engine.state().indicePinEvenement, 2);
        engine.slotTempsBoucle();
        engine.slotTempsBoucle();
        QCOMPARE(engine.screen1Data()->nomList(), QStringList{"ev2"});

        // An interruption still returns to where the cycle was, then the pin
        // takes over again.
        engine.gotToPlaylistHaute();
        QCOMPARE(engine.screen1Data()->nomList(), QStringList{"h"});
        engine.slotTempsBoucle();
        QCOMPARE(engine.state().indicePlayer, 2);
        engine.slotTempsBoucle();
        QCOMPARE(engine.screen1Data()->nomList(), QStringList{"ev2"});
    }

    // An event asked for while a "Haute" playlist interrupts the cycle
    // takes the screen from it: the end of the event's loop neither returns
    // to the interrupted playlist nor arms the "Haute" timer, which waits
    // for the end of the event.
    void eventDuringInterruptionHoldsTheScreen()
    {
        EngineEnv env;
        // Loaded: C (0), B (1, EV1), A (2, Haute).
        QVERIFY(env.tree.writeFolder("C_PLAYLIST", playlist("Normale", {"n0"})));
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", playlist("Evenement", {"ev1"}, "EV1")));
        QVERIFY(env.tree.writeFolder("A_PLAYLIST", playlist("Haute", {"h"})));
        Zelmar engine;
        engine.updateZelmar();
        engine.slotPlaylistSlide(1, 0, 0); // the first request only arms the jumps
        QVERIFY(timerAffich(engine)->isActive());
        timerAffich(engine)->stop(); // it fires
        engine.gotToPlaylistHaute();
        QCOMPARE(engine.screen1Data()->nomList(), QStringList{"h"});

        engine.slotAffichePlaylistEvent(1, "EV1", true);
        for (int step = 0; step < 4; ++step)
            engine.slotSetPlaylistSlide();
        QCOMPARE(engine.screen1Data()->nomList(), QStringList{"ev1"});
        engine.slotTempsBoucle();
        QCOMPARE(engine.screen1Data()->nomList(), QStringList{"ev1"});
        QVERIFY(!timerAffich(engine)->isActive());

        engine.slotAffichePlaylistEvent(0, "", false);
        QVERIFY(timerAffich(engine)->isActive());
    }

    // Event playlists that are all outside their windows: the choice ends
    // and the pages keep what they show.
    void eventChoiceEndsWhenNothingCanPlay_data()
    {
        QTest::addColumn<QString>("pin");
        QTest::newRow("cycling") << "";
        QTest::newRow("pinned") << "EV2";
    }

    void eventChoiceEndsWhenNothingCanPlay()
    {
        QFETCH(QString, pin);
        EngineEnv env;
        QVERIFY(env.tree.writeFolder("C_PLAYLIST", playlist("Normale", {"n0"})));
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", playlist("Evenement", {"ev1"}, "EV1").set("POWERTIME", closedWindow())));
        QVERIFY(env.tree.writeFolder("A_PLAYLIST", playlist("Evenement", {"ev2"}, "EV2").set("POWERTIME", closedWindow())));
        Zelmar engine;
        engine.updateZelmar();
        engine.slotAffichePlaylistEvent(1, pin, true);
        engine.slotTempsBoucle();
        QCOMPARE(engine.screen1Data()->nomList(), QStringList{"n0"});
        QVERIFY(MessageLog::of(QtDebugMsg).contains(
            "Aucune playlist ne peut être affichée maintenant: la playlist en cours continue"));
        // The next end of loop tries again, and ends again.
        engine.slotTempsBoucle();
        QCOMPARE(engine.screen1Data()->nomList(), QStringList{"n0"});
    }

    void hauteOutsideItsWindowIsRearmed()
    {
        EngineEnv env;
        QVERIFY(env.tree.writeFolder("D_PLAYLIST", playlist("Normale", {"n0"})));
        QVERIFY(env.tree.writeFolder("C_PLAYLIST", playlist("Normale", {"n1"})));
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", playlist("Normale", {"n2"})));
        QVERIFY(env.tree.writeFolder("A_PLAYLIST", playlist("Haute", {"h"}).set("POWERTIME", closedWindow())));
        Zelmar engine;
        engine.updateZelmar();
        engine.slotTempsBoucle();
        QCOMPARE(engine.screen1Data()->nomList(), QStringList{"n1"});

        engine.gotToPlaylistHaute(); // fired, and single-shot
        QCOMPARE(engine.state().indiceRetour, -1);
        QCOMPARE(engine.screen1Data()->nomList(), QStringList{"n2"}); // the cycle moved on
        QVERIFY(timerAffich(engine)->isActive());
    }

    void ticketInterruption()
    {
        EngineEnv env;
        QVERIFY(TestSupport::writeFile(env.file("PathCadrelTicket.txt"), "/srv/tickets"));
        QVERIFY(env.tree.writeFolder("C_PLAYLIST", playlist("Normale", {"n0"})));
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", playlist("Normale", {"n1"})));
        QVERIFY(env.tree.writeFolder("A_PLAYLIST", playlist("Ticket", {"t"})));
        Zelmar engine;
        engine.updateZelmar();
        QCOMPARE(engine.state().indiceTicket, 2);
        engine.slotTempsBoucle();

        engine.slotTicketCadrel();
        QVERIFY(engine.systemSettings()->ticketVisible());
        QCOMPARE(engine.screen1Data()->nomList(), QStringList{"t"});
        SignalCounter settings(engine.systemSettings());
        engine.slotTicketCadrel(); // a ticket is already showing
        QVERIFY(settings.fired().isEmpty());

        engine.slotTempsBoucle();
        QVERIFY(!engine.systemSettings()->ticketVisible());
        QCOMPARE(engine.screen1Data()->nomList(), QStringList{"n1"});
        QVERIFY(!timerAffich(engine)->isActive()); // never armed in ticket mode

        // A reload without the ticket playlist forgets it.
        QVERIFY(env.tree.writeFolder("A_PLAYLIST", playlist("Normale", {"other"})));
        engine.updateZelmar();
        QCOMPARE(engine.state().indiceTicket, -1);
        engine.slotTicketCadrel();
        QVERIFY(!engine.systemSettings()->ticketVisible());
    }

    void ticketThatCannotShowDoesNotBlockTheNext()
    {
        EngineEnv env;
        QVERIFY(TestSupport::writeFile(env.file("PathCadrelTicket.txt"), "/srv/tickets"));
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", playlist("Normale", {"n0"})));
        QVERIFY(env.tree.writeFolder("A_PLAYLIST", playlist("Ticket", {"t"}).set("POWERTIME", closedWindow())));
        Zelmar engine;
        engine.updateZelmar();
        QSignalSpy visible(engine.systemSettings(), &SystemSettings::ticketVisibleChanged);
        engine.slotTicketCadrel();
        QVERIFY(!engine.systemSettings()->ticketVisible());
        QCOMPARE(visible.count(), 2);
        engine.slotTicketCadrel();
        QCOMPARE(visible.count(), 4);
    }

    void manualJump()
    {
        EngineEnv env;
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", playlist("Normale", {"n0"})));
        QVERIFY(env.tree.writeFolder("A_PLAYLIST", playlist("Normale", {"n1", "n1b", "n1c"})));
        Zelmar engine;
        engine.updateZelmar();
        ScreenOneAsked asked(engine);
        auto *jump = engine.findChild<QTimer *>("timerSetPlaylistSlide");

        engine.slotPlaylistSlide(3, -1, 0); // refused
        engine.slotPlaylistSlide(3, 2, 0);  // refused: past the end
        QCOMPARE(engine.systemSettings()->commandPlayeur(), 0);

        engine.slotPlaylistSlide(1, 1, 2); // the first request only arms the mechanism
        QVERIFY(!jump->isActive());
        QCOMPARE(engine.systemSettings()->commandPlayeur(), 1);
        engine.slotPlaylistSlide(3, 1, 2); // the target stored first: the box is not there
        QVERIFY(jump->isActive());
        engine.slotPlaylistSlide(2, 1, 2); // visuals paused: the jump is applied
        QVERIFY(jump->isActive());
        for (int step = 0; step < 4; ++step)
            engine.slotSetPlaylistSlide();
        QVERIFY(!jump->isActive());
        QCOMPARE(engine.screen1Data()->nomList(), (QStringList{"n1", "n1b", "n1c"}));
        QCOMPARE(asked.slide(), 2);
        QCOMPARE(asked.command(), 2);
        engine.slotPlaylistSlide(3, 1, 2); // asked last and where the box stands: status only
        QVERIFY(!jump->isActive());
        engine.slotIndexEcran1(0); // the screen goes on; a jump back to the slide asked is carried out
        engine.slotPlaylistSlide(3, 1, 2);
        QVERIFY(jump->isActive());
        for (int step = 0; step < 4; ++step)
            engine.slotSetPlaylistSlide();

        // A slide the list does not have: the list starts at its first.
        engine.slotPlaylistSlide(1, 0, 0);
        for (int step = 0; step < 4; ++step)
            engine.slotSetPlaylistSlide();
        engine.slotPlaylistSlide(1, 1, 3);
        for (int step = 0; step < 4; ++step)
            engine.slotSetPlaylistSlide();
        QCOMPARE(engine.screen1Data()->nomList(), (QStringList{"n1", "n1b", "n1c"}));
        QCOMPARE(asked.slide(), 0);
        QCOMPARE(engine.state().indexSlideJump, 0);
    }

    // Jumps and "Haute" interruptions: a jump during an interruption ends
    // it and arms the next; one that falls due while a jump runs its steps
    // comes once the jump's slide is on the screen; one that falls
    // due while a jump has put the "Haute" list itself on the screen waits
    // a period; an interruption of the list on the screen lays it out again.
    void jumpsAndInterruptions()
    {
        EngineEnv env;
        // Loaded: B (0), A (1, Haute).
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", playlist("Normale", {"n0", "n0b", "n0c"})));
        QVERIFY(env.tree.writeFolder("A_PLAYLIST", playlist("Haute", {"h"})));
        Zelmar engine;
        engine.updateZelmar();
        ScreenOneAsked asked(engine);
        auto *jump = engine.findChild<QTimer *>("timerSetPlaylistSlide");
        const auto runJump = [&] {
            while (jump->isActive())
                engine.slotSetPlaylistSlide();
        };
        engine.slotPlaylistSlide(1, 0, 0); // the first request only arms the jumps

        timerAffich(engine)->stop(); // it fires
        engine.gotToPlaylistHaute();
        QCOMPARE(engine.state().indiceRetour, 0);
        engine.slotPlaylistSlide(1, 0, 2);
        runJump();
        QCOMPARE(engine.state().indiceRetour, -1);
        QVERIFY(timerAffich(engine)->isActive());
        QCOMPARE(engine.screen1Data()->nomList(), (QStringList{"n0", "n0b", "n0c"}));

        timerAffich(engine)->stop();
        engine.slotPlaylistSlide(1, 0, 1);
        engine.slotSetPlaylistSlide(); // the list is loaded, its slide not yet set
        engine.gotToPlaylistHaute();
        QCOMPARE(engine.state().indiceRetour, -1);
        engine.systemSettings()->setSystemDureeOpacite(0);
        runJump();
        QCOMPARE(asked.slide(), 1);
        QCOMPARE(engine.state().indiceRetour, -1); // the slide's cross-fade first
        QTRY_COMPARE_WITH_TIMEOUT(engine.state().indiceRetour, 0, 3000);
        QCOMPARE(engine.screen1Data()->nomList(), QStringList{"h"});

        engine.slotTempsBoucle(); // back to the list
        timerAffich(engine)->stop();
        engine.slotPlaylistSlide(1, 1, 0);
        runJump();
        QCOMPARE(engine.screen1Data()->nomList(), QStringList{"h"});
        QSignalSpy layouts(&engine, &Zelmar::sizeEcranReady);
        engine.gotToPlaylistHaute();
        QCOMPARE(engine.state().indiceRetour, -1);
        QVERIFY(timerAffich(engine)->isActive());
        QCOMPARE(layouts.count(), 0);
        engine.gotToPlayListEvenement(1);
        QCOMPARE(layouts.count(), 1);
    }

    // Boxes kept in step by jumps: a box sent to playlist 1 goes on to
    // playlist 2 at its end of loop, as the box that plays playlist 1 of
    // itself, whatever it played before the jump.
    void jumpMovesTheCycle()
    {
        EngineEnv env;
        // Loaded in reverse name order: C (0), B (1), A (2).
        QVERIFY(env.tree.writeFolder("C_PLAYLIST", playlist("Normale", {"n0"})));
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", playlist("Normale", {"n1", "n1b"})));
        QVERIFY(env.tree.writeFolder("A_PLAYLIST", playlist("Normale", {"n2"})));
        Zelmar engine;
        engine.updateZelmar();
        QCOMPARE(engine.state().indicePlayer, 0);
        engine.slotPlaylistSlide(1, 0, 0); // the first request only arms the mechanism
        engine.slotPlaylistSlide(1, 1, 0);
        for (int step = 0; step < 4; ++step)
            engine.slotSetPlaylistSlide();
        QCOMPARE(engine.screen1Data()->nomList(), (QStringList{"n1", "n1b"}));

        engine.slotTempsBoucle();
        QCOMPARE(engine.state().indicePlayer, 2);
        QCOMPARE(engine.screen1Data()->nomList(), QStringList{"n2"});
    }

    void reloadReturnsToTheNormalCycle()
    {
        EngineEnv env;
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", playlist("Normale", {"n0"})));
        QVERIFY(env.tree.writeFolder("A_PLAYLIST", playlist("Haute", {"h"})));
        Zelmar engine;
        engine.updateZelmar();
        engine.gotToPlaylistHaute();
        QCOMPARE(engine.state().indiceRetour, 0);
        // Left-overs of the previous content go with the reload.
        QVERIFY(TestSupport::writeFile(env.file("ZELMAR/slide.png"), "png"));
        QVERIFY(TestSupport::writeFile(env.file("ZELMAR/keep.jpg"), "jpg"));
        QVERIFY(TestSupport::writeFile(env.file("RSS/feed.xml"), "<rss/>"));
        engine.updateZelmar();
        QVERIFY(!QFile::exists(env.file("ZELMAR/slide.png")));
        QVERIFY(QFile::exists(env.file("ZELMAR/keep.jpg")));
        QVERIFY(!QFile::exists(env.file("RSS/feed.xml")));
        QCOMPARE(engine.state().indiceRetour, -1);
        QCOMPARE(engine.state().memIndicePlayerUpdate, 0);
        QCOMPARE(engine.systemSettings()->playlistCommand(), 3);
        QCOMPARE(engine.screen1Data()->nomList(), QStringList{"n0"});
    }

    // New content asked for while a slide shows waits for the end of the
    // slide on screen 1: the next slide's start (the screen reports its
    // index), or, back at the first slide, the loop end on a box of several
    // playlists (where the cycle changes playlist); at the latest once the
    // slide's time and a margin have passed.
    void reloadAtSlideEnd_data()
    {
        QTest::addColumn<int>("playlists");
        QTest::addColumn<bool>("twoScreens"); // screen 2 shows slides of 20 s
        QTest::addColumn<QStringList>("events");  // "index N", "screen 2 index N", "loop end", "deadline"
        QTest::addColumn<int>("reloadedAt");      // the event that reloads, -1: none
        QTest::newRow("next slide") << 1 << false << QStringList{"index 1"} << 0;
        QTest::newRow("one playlist, back at the first slide") << 1 << false << QStringList{"index 0"} << 0;
        QTest::newRow("several playlists, back at the first slide")
            << 2 << false << QStringList{"index 0", "loop end"} << 1;
        QTest::newRow("several playlists, next slide") << 2 << false << QStringList{"index 2"} << 0;
        QTest::newRow("the slide never ends") << 1 << false << QStringList{"deadline"} << 0;
        QTest::newRow("nothing happens") << 2 << false << QStringList{} << -1;
        // Each screen ends its slide before the reload, in either order.
        QTest::newRow("two screens, screen 1 then 2")
            << 1 << true << QStringList{"index 1", "index 2", "screen 2 index 1"} << 2;
        QTest::newRow("two screens, screen 2 then 1")
            << 1 << true << QStringList{"screen 2 index 1", "index 1"} << 1;
        QTest::newRow("two screens, the loop end of both") << 2 << true << QStringList{"loop end"} << 0;
        QTest::newRow("two screens, screen 2's slide never ends")
            << 1 << true << QStringList{"index 1", "deadline"} << 1;
    }
    void reloadAtSlideEnd()
    {
        QFETCH(int, playlists);
        QFETCH(bool, twoScreens);
        QFETCH(QStringList, events);
        QFETCH(int, reloadedAt);
        EngineEnv env;
        PlaylistContent main = playlist("Normale", {"n0", "n1", "n2"});
        if (twoScreens) {
            main.set("CONFIGECRAN", "0-0-50-100|50-0-50-100");
            for (const char *name : {"s0", "s1"}) {
                PlaylistContent::Slide slide = imageSlide(name, "2");
                slide["SLIDEDELAY"] = "20";
                main.slide(slide);
            }
        }
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", main));
        if (playlists > 1)
            QVERIFY(env.tree.writeFolder("A_PLAYLIST", playlist("Normale", {"a0", "a1", "a2"})));
        Zelmar engine;
        QSignalSpy reloaded(&engine, &Zelmar::signalPlayerReloaded);
        // Nothing on screen yet: at once.
        engine.updateZelmarAtSlideEnd();
        QCOMPARE(reloaded.count(), 1);

        engine.slotIndexEcran1(1);
        MessageLog::clear();
        engine.updateZelmarAtSlideEnd();
        engine.updateZelmarAtSlideEnd(); // a second request waits with the first
        QTimer *deadline = engine.findChild<QTimer *>("timerReloadDeadline");
        QVERIFY(deadline->isActive());
        // The longest slide on screen (10 s, or 20 s on screen 2) and a margin.
        QCOMPARE(deadline->interval(), twoScreens ? 25000 : 15000);
        QCOMPARE(reloaded.count(), 1);
        for (int i = 0; i < events.size(); ++i) {
            const QString &event = events.at(i);
            if (event.startsWith("index "))
                engine.slotIndexEcran1(event.mid(6).toInt());
            else if (event.startsWith("screen 2 index "))
                engine.slotIndexEcran(2, event.mid(15).toInt());
            else if (event == "loop end")
                engine.slotTempsBoucle();
            else if (event == "deadline") {
                deadline->start(1);
                QVERIFY(QTest::qWaitFor([&] { return reloaded.count() > 1; }, 5000));
            }
            QCOMPARE(reloaded.count(), i >= reloadedAt && reloadedAt >= 0 ? 2 : 1);
        }
        QCOMPARE(MessageLog::count(kReload), reloadedAt >= 0 ? 1 : 0);
        QCOMPARE(deadline->isActive(), reloadedAt < 0);
    }
};

QTEST_GUILESS_MAIN(TestPlaylistCycle)
#include "tst_playlistcycle.moc"
