/*
 * Drives a Zelmar engine through the slots that outside events reach: NFC codes, camera
 * detections, screen power, size, input, synchronisation, queue tickets and the touch site. A
 * typical test writes playlist folders into an EngineEnv, builds the engine, loads them with
 * updateZelmar() and then calls the slot directly. Results are read from the engine's state, its
 * timers, signal spies and the captured log. Effects that arrive through a timer or a network
 * reply are awaited with the event loop running; the others are checked at once. The environment
 * is declared before the engine, so it is destroyed after it.
 */
#include "controller.h"
#include "engineenv.h"
#include "loopbackhttp.h"
#include "recorders.h"
#include "zelmar.h"

#include <QTimer>
#include <QtTest>

// Lets a Route be stored in a QVariant, which the data column of queueEvents needs.
Q_DECLARE_METATYPE(LoopbackHttp::Route)

namespace {

// Looks a timer up by its object name, so renaming one in the engine breaks these tests at run
// time, not at compile time. An unknown name gives null, which the callers do not test before
// using it.
QTimer *timer(Zelmar &engine, const char *name)
{
    return engine.findChild<QTimer *>(QLatin1String(name));
}

// Logged once per full reload; the tests count this line to tell a reload from a mere change of
// state.
const QString kReload = QStringLiteral("-----------------UpdateZelmar()-----------------");

// Playlist 0 ordinary, playlist 1 the NFC playlist whose slide names carry
// a plain code and two tag identifiers.
bool writeNfcTree(const EngineEnv &env)
{
    // Folders load in descending name order, so B_PLAYLIST becomes playlist 0 and A_PLAYLIST
    // playlist 1. nfcCode() confirms that order before relying on it.
    return env.tree.writeFolder("B_PLAYLIST", playlist("Normale", {"n0", "n1"}))
           && env.tree.writeFolder("A_PLAYLIST", playlist("NFC", {"Badge CODE-77", "Carte 04:a1:b2:c3:d4:e5:f7 client",
                                                                  "Carte 04:A1:B2:C3:D4:E5:F8"}));
}

// Replaces the queue address alone; the other services keep the addresses of the build.
Worker::ServiceAddresses queueAt(const QString &base)
{
    Worker::ServiceAddresses addresses = Worker::ServiceAddresses::fromBuild();
    addresses.queue = base;
    return addresses;
}

} // namespace

class TestTriggers : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageLog> m_log;

private slots:
    void initTestCase() { m_log = std::make_unique<MessageLog>(); }
    // Also runs before each data row, so the log counts below start from zero and cover one engine
    // only.
    void init() { MessageLog::clear(); }

    // ---- NFC codes ------------------------------------------------------------

    void nfcCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("tpsAquisition");
        QTest::addColumn<int>("slide"); // -1: no jump
        QTest::addColumn<int>("detectionMs"); // -1: no detection timer

        // Case is ignored: "code-77" is found in "Badge CODE-77", slide 0. With a duration of 0
        // the jump is made without a detection timer.
        QTest::newRow("plain code, other case") << "code-77" << 0 << 0 << -1;
        // Colons and case are both ignored: 04:a1:b2:c3:d4:e5:f7 equals 04A1B2C3D4E5F7, and the
        // duration given becomes the timer's interval.
        QTest::newRow("tag in capitals, slide in lower case with colons") << "04A1B2C3D4E5F7" << 5000 << 1 << 5000;
        // The match also works the other way round, the code read being longer than the tag in the
        // slide's name. The last byte, f8, picks slide 2 and not slide 1.
        QTest::newRow("code holding the tag") << "XX04a1b2c3d4e5f8" << 0 << 2 << -1;
        // No slide matches, yet the detection timer still runs for the time given.
        QTest::newRow("unknown code") << "FFFF" << 2000 << -1 << 2000;
        // An empty code must not match every name. It makes no jump, but it starts the detection
        // timer at 2000 ms although the duration given is 0.
        QTest::newRow("empty code") << "" << 0 << -1 << 2000;
    }
    void nfcCode()
    {
        QFETCH(QString, code);
        QFETCH(int, tpsAquisition);
        QFETCH(int, slide);
        QFETCH(int, detectionMs);
        EngineEnv env;
        QVERIFY(writeNfcTree(env));
        Zelmar engine;
        engine.updateZelmar();
        QCOMPARE(engine.playlistTable().PrioriteLIST(), (QStringList{"Normale", "NFC"}));
        // The first jump request after start only arms the jumps.
        engine.slotPlaylistSlide(3, 0, 0);

        engine.slotNumeroNfc(code, tpsAquisition);
        QTimer *detection = timer(engine, "timerNFC");
        QCOMPARE(detection->isActive(), detectionMs >= 0);
        if (detectionMs >= 0)
            QCOMPARE(detection->interval(), detectionMs);
        const bool jumps = slide >= 0;
        // The slot only notes the target and starts this timer; the playlist changes when it
        // fires, as nfcDetectionEnds() follows through. Playlist 1 is the NFC one.
        QCOMPARE(timer(engine, "timerSetPlaylistSlide")->isActive(), jumps);
        QCOMPARE(engine.state().indexPlaylistJump, jumps ? 1 : 0);
        QCOMPARE(engine.state().indexSlideJump, jumps ? slide : 0);
        // Visuals and video paused on the slide.
        QCOMPARE(engine.systemSettings()->commandPlayeur(), jumps ? 0 : 3);
    }

    // The tag's slide shows paused until the detection ends; the same code
    // meanwhile only prolongs it; then playlist 0 plays again.
    void nfcDetectionEnds()
    {
        EngineEnv env;
        QVERIFY(writeNfcTree(env));
        Zelmar engine;
        engine.updateZelmar();
        // Set up before the code is read, so that it sees what the jump asks of screen one.
        ScreenOneAsked asked(engine);
        engine.slotPlaylistSlide(3, 0, 0);
        QTimer *jump = timer(engine, "timerSetPlaylistSlide");
        QTimer *detection = timer(engine, "timerNFC");

        engine.slotNumeroNfc("04A1B2C3D4E5F7", 2500);
        // Runs the event loop until the pending jump has been made; before that the state still
        // describes playlist 0.
        QTRY_VERIFY(!jump->isActive());
        QCOMPARE(engine.state().numeroPlaylist, 1);
        QCOMPARE(engine.screen1Data()->nomList().size(), 3);
        QCOMPARE(asked.slide(), 1);
        QCOMPARE(asked.command(), 0);
        QCOMPARE(engine.systemSettings()->commandPlayeur(), 0);

        // The same tag in the other case. It must not start a second jump, which would show the
        // slide afresh.
        engine.slotNumeroNfc("04a1b2c3d4e5f7", 2500);
        QVERIFY(!jump->isActive());
        // Out of 2500 ms, more than 2000 must be left; the margin allows for the time between the
        // call and this check.
        QVERIFY(detection->remainingTime() > 2000);

        // Both conditions are awaited together, because the list and the slide checked below are
        // settled only once playlist 0 is back and no jump is pending.
        QTRY_VERIFY_WITH_TIMEOUT(engine.state().numeroPlaylist == 0 && !jump->isActive(), 15000);
        QCOMPARE(engine.screen1Data()->nomList(), (QStringList{"n0", "n1"}));
        QCOMPARE(asked.slide(), 0);
        // Back to 1 from the 0 that held the slide paused.
        QCOMPARE(engine.systemSettings()->commandPlayeur(), 1);
    }

    // The slide's name holds the code, but its playlist is not the NFC one. Unlike an unknown code
    // with such a playlist present, this starts no detection timer at all, even with a duration of
    // 1000 ms.
    void nfcWithoutNfcPlaylist()
    {
        EngineEnv env;
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", playlist("Normale", {"Badge CODE-77"})));
        Zelmar engine;
        engine.updateZelmar();
        engine.slotPlaylistSlide(3, 0, 0);
        engine.slotNumeroNfc("CODE-77", 1000);
        QVERIFY(!timer(engine, "timerNFC")->isActive());
        QVERIFY(!timer(engine, "timerSetPlaylistSlide")->isActive());
    }

    // ---- camera audience ------------------------------------------------------

    void cameraAudience_data()
    {
        QTest::addColumn<QStringList>("detections");
        QTest::addColumn<int>("playlist"); // -1: no interruption

        // "Femme" fits playlists 1 and 3, and the later one wins.
        QTest::newRow("woman: the last matching playlist") << QStringList{"Femme"} << 3;
        QTest::newRow("man") << QStringList{"Homme"} << 2;
        // "Homme" fits playlist 2 and "Femme" playlists 1 and 3; over the whole report the last
        // match is again 3.
        QTest::newRow("both in one report") << QStringList{"Homme,Femme"} << 3;
        QTest::newRow("nobody matching") << QStringList{"Enfant"} << -1;
        // Unlike NFC codes, the detected word is matched with its case.
        QTest::newRow("lower case") << QStringList{"femme"} << -1;
        // "Homme" has already brought playlist 2. "Femme" would give 3, but an interruption under
        // way is not replaced.
        QTest::newRow("second detection while interrupted") << QStringList{"Homme", "Femme"} << 2;
    }
    void cameraAudience()
    {
        QFETCH(QStringList, detections);
        // This local hides the playlist() helper of the same name, hence the ::playlist calls
        // below.
        QFETCH(int, playlist);
        EngineEnv env;
        // Loaded as D (0), C (1), B (2), A (3).
        QVERIFY(env.tree.writeFolder("D_PLAYLIST", ::playlist("Normale", {"n"})));
        QVERIFY(env.tree.writeFolder("C_PLAYLIST", ::playlist("Evenement Femme", {"f1"})));
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", ::playlist("Evenement Homme", {"h"})));
        QVERIFY(env.tree.writeFolder("A_PLAYLIST", ::playlist("Evenement Femme", {"f2"})));
        Zelmar engine;
        engine.updateZelmar();

        for (const QString &ret : detections)
            engine.slotDetectionCamera(ret);
        const bool interrupted = playlist >= 0;
        QCOMPARE(engine.state().numeroPlaylist, interrupted ? playlist : 0);
        // Holds the playlist to go back to, here 0, while an interruption runs, and -1 when there
        // is none.
        QCOMPARE(engine.state().indiceRetour, interrupted ? 0 : -1);
        const QStringList names{"n", "f1", "h", "f2"};
        // Each playlist has one slide with its own name, so the list on screen proves which
        // playlist was really loaded, beyond the index.
        QCOMPARE(engine.screen1Data()->nomList(), QStringList{names.at(interrupted ? playlist : 0)});
        if (interrupted) {
            // The next end of loop returns to the playlist that was playing.
            engine.slotTempsBoucle();
            QCOMPARE(engine.state().numeroPlaylist, 0);
            QCOMPARE(engine.state().indiceRetour, -1);
        }
    }

    // ---- screen power, size and input ----------------------------------------------

    void powerStatus()
    {
        EngineEnv env;
        // A news slide without address: the period is taken, nothing is fetched.
        QVERIFY(env.tree.writeMain(playlist("Normale", {"a"})
                                       .set("SLIDERSSREFRESH", "00:20:00")
                                       .slide({{"SLIDETYPE", "WIDGETRSS"}, {"SLIDEDELAY", "10"},
                                               {"NUMEROECRAN", "1"}, {"NOMAFFICHE", "news"}})));
        Zelmar engine;
        engine.updateZelmar();
        QSignalSpy refresh(&engine, &Zelmar::intervalTimeRefreshChanged);
        QSignalSpy stop(engine.systemSettings(), &SystemSettings::requestInitStop);
        QTimer *rss = timer(engine, "timerRefreshRss");
        QVERIFY(!engine.initialized());

        // Status 0 sets the refresh to 18000000 ms, five hours, and the news timer to the
        // playlist's 00:20:00, which is 1200000 ms. It also reloads: the count of 2 is the first
        // load plus this one.
        engine.slotPowerStatus(0);
        QCOMPARE(engine.intervalTimeRefresh(), 18000000);
        QCOMPARE(rss->interval(), 1200000);
        QCOMPARE(MessageLog::count(kReload, QtDebugMsg), 2);

        // Status 1 stretches both periods to 86400000 ms, a full day, and sets the flag that stops
        // playing.
        engine.slotPowerStatus(1);
        QCOMPARE(engine.intervalTimeRefresh(), 86400000);
        QCOMPARE(rss->interval(), 86400000);
        QCOMPARE(refresh.size(), 2);
        QVERIFY(engine.initialized());
        QVERIFY(engine.state().stopToPlay);
        // Screen off: the next showing stops the pages.
        engine.slotTempsBoucle();
        QCOMPARE(stop.size(), 1);

        // Another value is stored but changes nothing else: the day-long refresh and the stop flag
        // stay as status 1 left them.
        engine.slotPowerStatus(7);
        QCOMPARE(engine.state().powerStatus, 7);
        QCOMPARE(engine.intervalTimeRefresh(), 86400000);
        QVERIFY(engine.state().stopToPlay);

        engine.slotPowerStatus(0);
        QCOMPARE(engine.intervalTimeRefresh(), 18000000);
        // Three changes for four calls: status 7 announced none. The reload count likewise rose
        // only for the two calls with 0.
        QCOMPARE(refresh.size(), 3);
        QCOMPARE(MessageLog::count(kReload, QtDebugMsg), 3);
        QVERIFY(!engine.state().stopToPlay);
        QCOMPARE(engine.screen1Data()->nomList(), (QStringList{"a", "news"}));
    }

    void resize()
    {
        EngineEnv env;
        QVERIFY(env.tree.writeMain(playlist("Normale", {"a"})));
        Zelmar engine;
        // Before the first load the size is only stored and logged; updateZelmar() then brings it
        // to the screen's values.
        engine.slotResize(1280, 720, 90);
        QCOMPARE(engine.state().largeur, 1280);
        QCOMPARE(engine.state().hauteur, 720);
        QCOMPARE(MessageLog::count("Zelmar->m_Largeur: 1280", QtDebugMsg), 1);
        QCOMPARE(MessageLog::count("Zelmar->m_Hauteur: 720", QtDebugMsg), 1);
        QCOMPARE(MessageLog::count(kReload, QtDebugMsg), 0); // nothing loaded yet

        engine.updateZelmar();
        QCOMPARE(engine.ecranLargeur(), "1280");
        // Every entry to the player page announces the size it already has.
        engine.slotResize(1280, 720, 0);
        // Still the one reload of updateZelmar(). The third argument went from 90 to 0, and that
        // alone does not reload either.
        QCOMPARE(MessageLog::count(kReload, QtDebugMsg), 1);
        // Width and height now differ from those stored, so the playlist is loaded again with the
        // new size.
        engine.slotResize(1080, 1920, 0);
        QCOMPARE(MessageLog::count(kReload, QtDebugMsg), 2);
        QCOMPARE(engine.ecranLargeur(), "1080");
        QCOMPARE(engine.ecranHauteur(), "1920");
    }

    // Both counters run 0 .. 65001 and then start again at 0.
    void clickAndTouchCounters()
    {
        EngineEnv env;
        Zelmar engine;
        QSignalSpy clicks(&engine, &Zelmar::mouseClickChanged);
        QSignalSpy touches(&engine, &Zelmar::touchEventChanged);
        // Values around the wrap: call 65001 gives 65001, call 65002 gives 0 and call 65003 gives
        // 1.
        const QList<int> checkpoints{1, 65000, 65001, 65002, 65003};
        QList<int> clickValues;
        QList<int> touchValues;
        for (int n = 1; n <= checkpoints.last(); ++n) {
            engine.slotMouseClick();
            engine.slotTouchEvent();
            if (checkpoints.contains(n)) {
                clickValues << engine.mouseClick();
                touchValues << engine.touchEvent();
            }
        }
        const QList<int> expected{1, 65000, 65001, 0, 1};
        QCOMPARE(clickValues, expected);
        QCOMPARE(touchValues, expected);
        // One signal per call, the one that wraps to 0 included.
        QCOMPARE(clicks.size(), checkpoints.last());
        QCOMPARE(touches.size(), checkpoints.last());
        QCOMPARE(MessageLog::count("Zelmar MouseClick: 65001", QtDebugMsg), 1);
    }

    // ---- periodic synchronisation -------------------------------------------------------

    void synchroDue_data()
    {
        QTest::addColumn<int>("frequence");
        QTest::addColumn<QList<int>>("minutes");
        QTest::addColumn<QList<int>>("synchronised");

        // The minutes of successive checks. The doubled 0 stands for two checks within one minute,
        // the last 0 for the next hour.
        const QList<int> hour{0, 0, 6, 7, 14, 15, 30, 56, 59, 0};
        // The second 0 is skipped as already done, 6, 7 and 14 are no multiples of 15, and the
        // final 0 counts again because 30 was the last one.
        QTest::newRow("every 15 minutes") << 15 << hour << QList<int>{0, 15, 30, 0};
        QTest::newRow("every 7 minutes") << 7 << hour << QList<int>{0, 7, 14, 56, 0};
        // With periods of 0 and 60 nothing is ever due, not even at minute 0; 59 is still
        // accepted.
        QTest::newRow("period 0") << 0 << hour << QList<int>{};
        QTest::newRow("period 60") << 60 << hour << QList<int>{};
        QTest::newRow("period 59") << 59 << hour << QList<int>{0, 59, 0};
    }
    void synchroDue()
    {
        QFETCH(int, frequence);
        QFETCH(QList<int>, minutes);
        // No minute has this value, so minute 0 can be the first one due.
        int last = -1;
        QList<int> synchronised;
        for (int minute : minutes) {
            if (Zelmar::synchroDue(frequence, minute, last)) {
                // The caller keeps the last minute and moves it only when a synchronisation was
                // due; without this, each check in the same minute would be due again.
                last = minute;
                synchronised << minute;
            }
        }
        QTEST(synchronised, "synchronised");
    }

    void synchroFromTheSettingsFile()
    {
        EngineEnv env;
        QVERIFY(env.tree.writeMain(playlist("Normale", {"a"})));
        // Written before the engine is built, since the synchronisation timer is expected to run
        // before any playlist is loaded.
        QVERIFY(PlaylistFixture::writeBytes(env.file("DATA/ESYNCH.txt"),
                                            PlaylistFixture::storeFile({{"SynchFrequence", "15"}})));
        Zelmar engine;
        QVERIFY(timer(engine, "timerSynchro")->isActive());
        engine.updateZelmar();
        // The load itself may log this line, so the count is taken as a base and only the increase
        // is checked.
        const int shown = MessageLog::count("ChargementPlaylistEnCours= true", QtDebugMsg);
        // With a period of 15, 10:15:00 is due, 10:15:30 falls in the same minute, 10:16 is no
        // multiple and 10:30 is due: two synchronisations out of four checks.
        engine.synchroPlayerAt(QTime(10, 15, 0));
        engine.synchroPlayerAt(QTime(10, 15, 30));
        engine.synchroPlayerAt(QTime(10, 16, 0));
        engine.synchroPlayerAt(QTime(10, 30, 0, 250));
        QCOMPARE(MessageLog::of(QtDebugMsg).filter("Synchro. des visuels à "),
                 (QStringList{"Synchro. des visuels à 10:15:00.000", "Synchro. des visuels à 10:30:00.250"}));
        // Each one reloads the current playlist.
        QCOMPARE(MessageLog::count("ChargementPlaylistEnCours= true", QtDebugMsg), shown + 2);
    }

    // ---- queue events and the touch site ----------------------------------------------------

    // The check asks the queue service of the box's agency; tickets to call
    // open the touch site until it is closed; none means asking again.
    void queueEvents_data()
    {
        // The step column is the one reached by the first check after the reply: 100 with tickets,
        // 110 without, and still 2 when the reply cannot be used.
        QTest::addColumn<LoopbackHttp::Route>("route");
        QTest::addColumn<QString>("events");
        QTest::addColumn<int>("step");

        QTest::newRow("tickets to call") << LoopbackHttp::answer(R"({"erreur":"","data":{"ifTicketsToCall":true}})")
                                         << "OUI" << 100;
        QTest::newRow("none") << LoopbackHttp::answer(R"({"erreur":"","data":{"ifTicketsToCall":false}})") << "NON"
                              << 110;
        QTest::newRow("service failure") << LoopbackHttp::answer("oops", 500) << "" << 2;
    }
    void queueEvents()
    {
        QFETCH(LoopbackHttp::Route, route);
        QFETCH(QString, events);
        QFETCH(int, step);
        // Declared before the engine, so the server outlives everything that may still send it a
        // request.
        LoopbackHttp server;
        server.setRoute("/", route);
        EngineEnv env;
        // The agency number in this address, A7, must come back in the request's target below.
        QVERIFY(env.tree.writeMain(playlist("Normale", {"a"}).set("WEBAPPURL", "#ATTENTE#https://queue.test/?idAgency=A7")));
        Zelmar engine;
        auto *controller = engine.findChild<Controller *>();
        QVERIFY(controller);
        // Points the requests at the local server. It has to come before the first check, or that
        // check would go to the address of the build.
        emit controller->signalServiceAddresses(queueAt(server.baseUrl()));
        QSignalSpy answer(controller, &Controller::signalInfoEventsStatus);
        QSignalSpy tactile(engine.systemSettings(), &SystemSettings::requestActiveTactile);
        QSignalSpy mouseWatch(&engine, &Zelmar::signalStartExecuteMouse);

        engine.updateZelmar();
        QTimer *check = timer(engine, "timerEvents");
        QVERIFY(check->isActive());
        // Its ticks are given by hand from here on.
        check->stop();

        // Two ticks reach step 2 with a single request sent; its reply can only arrive once the
        // event loop runs, in the wait below.
        engine.checkEvents();
        engine.checkEvents();
        QCOMPARE(engine.state().indiceEvents, 2);
        QVERIFY(answer.wait(5000));
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().method, QByteArray("POST"));
        QCOMPARE(server.requests().first().target, QByteArray("/?route=Ticket&action=ifTicketsToCall&idAgency=A7"));
        QCOMPARE(MessageLog::count("slotInfoEventsRetourPost: -> erreur: ", QtDebugMsg), 1);
        // The reply itself does not move the step; the next tick reads it and chooses the branch.
        engine.checkEvents();
        QCOMPARE(engine.state().indiceEvents, step);

        // This tick acts on the step chosen: 100 opens the touch site, 110 goes back to 1.
        engine.checkEvents();
        if (events == QLatin1String("OUI")) {
            QCOMPARE(tactile.size(), 1);
            QCOMPARE(engine.state().indiceEvents, 100);
            // The timer was stopped by hand above, so this shows that opening the site has not
            // restarted it, and that the restart below comes from slotExit().
            QVERIFY(!check->isActive());
            // Closing the touch site resumes the check.
            engine.slotExit();
            QCOMPARE(engine.state().indiceEvents, 1);
            QVERIFY(check->isActive());
            QCOMPARE(mouseWatch.size(), 1);
            QCOMPARE(engine.state().memIndicePlayerUpdate, -1);
        } else if (events == QLatin1String("NON")) {
            QCOMPARE(engine.state().indiceEvents, 1);
            engine.checkEvents();
            QCOMPARE(engine.state().indiceEvents, 2);
            // Going from step 1 to step 2 sends a new request, which reaches the server only while
            // the event loop runs.
            QTRY_COMPARE(server.requests().size(), 2);
            QCOMPARE(tactile.size(), 0);
        } else {
            // No usable answer: wait for one until the 20 s are over.
            QCOMPARE(engine.state().indiceEvents, 2);
            QCOMPARE(server.requests().size(), 1);
            QCOMPARE(tactile.size(), 0);
        }
    }

    void launchUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("tps");
        QTest::addColumn<QString>("siteUrl"); // "-": nothing shown
        QTest::addColumn<QString>("timeout");
        QTest::addColumn<int>("activations");

        // Seconds become milliseconds, kept as text: 30 gives "30000".
        QTest::newRow("for 30 s") << "https://site.test/a" << 30 << "https://site.test/a" << "30000" << 1;
        // A duration of 0 replaces the address given by the exit page, with "5000" as timeout, and
        // the touch site is not activated.
        QTest::newRow("no duration closes the site") << "https://site.test/a" << 0 << "exit" << "5000" << 0;
        QTest::newRow("NULL") << "NULL" << 30 << "-" << "" << 0;
        QTest::newRow("not a web address") << "ftp://site.test/a" << 30 << "-" << "" << 0;
    }
    void launchUrl()
    {
        QFETCH(QString, url);
        QFETCH(int, tps);
        QFETCH(QString, siteUrl);
        EngineEnv env;
        Zelmar engine;
        QSignalSpy tactile(engine.systemSettings(), &SystemSettings::requestActiveTactile);
        QSignalSpy shown(engine.systemSettings(), &SystemSettings::siteWebTactileUrlChanged);
        engine.slotLaunchUrl(url, tps);
        // The cast is needed because QTEST compares with a column of type int, while size()
        // returns a wider type.
        QTEST(int(tactile.size()), "activations");
        QCOMPARE(shown.size(), siteUrl == QLatin1String("-") ? 0 : 1);
        // "exit" is a marker of the data rows; the real address comes from the engine.
        if (siteUrl == QLatin1String("exit"))
            siteUrl = Zelmar::exitTabletteUrl();
        if (siteUrl != QLatin1String("-")) {
            QCOMPARE(engine.systemSettings()->siteWebTactileUrl(), siteUrl);
            QTEST(engine.systemSettings()->siteWebTactileTimeout(), "timeout");
        }
    }

    void touchSiteAndPages()
    {
        EngineEnv env;
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", playlist("Normale", {"n"})));
        // The "Haute" playlist with a FREQUENCE is there for the last part of the test, which
        // needs timerAFFICH running.
        QVERIFY(env.tree.writeFolder("A_PLAYLIST", playlist("Haute", {"h"}).set("FREQUENCE", "00:10")));
        Zelmar engine;
        engine.updateZelmar();
        QSignalSpy stopWatch(&engine, &Zelmar::signalStopExecuteMouse);

        // The tablet mode's exit page closes the touch site.
        engine.slotExitTablette();
        QVERIFY(Zelmar::exitTabletteUrl().endsWith("/kelvo/exitTablette.html"));
        QCOMPARE(engine.systemSettings()->siteWebTactileUrl(), Zelmar::exitTabletteUrl());
        QCOMPARE(engine.systemSettings()->siteWebTactileTimeout(), "0");

        engine.slotStopExecuteMouse();
        QCOMPARE(stopWatch.size(), 1);

        // Keyboard reports of the touch site: text fields only.
        QTimer *keyboard = timer(engine, "timerClavier");
        // Reports have three parts split by bars, the last being the field's type. A checkbox, an
        // empty first part and a report without bars must each leave the timer stopped; the
        // complete e-mail field starts it.
        engine.slotClavier("abc|name|checkbox");
        engine.slotClavier("|name|text");
        engine.slotClavier("abc");
        QVERIFY(!keyboard->isActive());
        engine.slotClavier("abc|mail|email");
        QVERIFY(keyboard->isActive());

        // Leaving the player page stops the "Haute" interruptions.
        QVERIFY(timer(engine, "timerAFFICH")->isActive());
        // Must follow the check that the timer runs, otherwise the stopped timer below would prove
        // nothing.
        engine.slotQuitter();
        QVERIFY(!timer(engine, "timerAFFICH")->isActive());
        QVERIFY(!engine.state().timerAffichActif);
        QVERIFY(engine.initialized());
    }
};

// Runs under a QCoreApplication: the timers and network replies need an event loop, but no
// display.
QTEST_GUILESS_MAIN(TestTriggers)
#include "tst_triggers.moc"
