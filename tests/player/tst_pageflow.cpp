// The engine and screen 1's sequencer together, wired as the main page wires
// them (the sequencer joins the engine's group of screens, which hands it
// its lists and tells the loop end; the page's settings connections and
// screen reports), on a clock the test moves: the engine lays out and hands
// over the lists, the sequencer plays them and reports back. No QML, no X server, no real-time
// waits: the engine's queued calls are run between the clock's shots, and
// its jump timer is stepped on the same clock.

#include "api_timer.h"
#include "buildconfig.h"
#include "engineenv.h"
#include "manualclock.h"
#include "recorders.h"
#include "slidesequencer.h"
#include "slidetimerwiring.h"
#include "systemsettings.h"
#include "zelmar.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

PlaylistContent::Slide slide(const QString &name, const QString &seconds)
{
    PlaylistContent::Slide tags = imageSlide(name);
    tags[QStringLiteral("SLIDEDELAY")] = seconds;
    return tags;
}

PlaylistContent playlistOf(const QString &type, const QList<PlaylistContent::Slide> &slides,
                           const QString &name = QString())
{
    PlaylistContent content;
    content.type(type);
    if (!name.isEmpty())
        content.name(name);
    for (const PlaylistContent::Slide &s : slides)
        content.slide(s);
    return content;
}

// The engine and the page's screen 1 (the layouts here give it alone: the
// other screens stay hidden and never hold up a loop end).
class Rig
{
public:
    EngineEnv env;
    std::unique_ptr<Zelmar> engine;
    ManualClock clock;
    SlideSequencer seq;
    API_TIMER slideTimer;
    // The names screen 1 started, in order; the playlists the page asked
    // for at its loop ends.
    QStringList names;
    int loopEndRequests = 0;

    void start()
    {
        engine = std::make_unique<Zelmar>();
        seq.setClock(&clock);
        slideTimer.setClock(&clock);
        seq.setProperty("screenNumber", 1);
        seq.setView({[] { return 0; }, [](const QString &) { return false; },
                     [this](int setUp) { return slideTimer.lateBy(setUp); },
                     [this] { return engine->afficheEvenementActive() && !engine->evenementLoop(); }});
        engine->screenGroup()->attach(1, &seq);
        wireSlideTimer();
        wireEngine();
        wireReports();
        engine->updateZelmar();
        settle();
    }

    // Runs what the engine queued (and what that queued in turn).
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }

    // Moves the clock up to `ms`, shot by shot, the engine's queued calls
    // run after each; stops early once `done` holds. The engine's jump
    // timer (300 ms) runs on the same clock while it is active.
    bool runUntil(const std::function<bool()> &done, qint64 ms)
    {
        const qint64 until = clock.now() + ms;
        QTimer *jump = engine->findChild<QTimer *>(QStringLiteral("timerSetPlaylistSlide"));
        qint64 jumpDue = -1;
        // What the caller's own calls queued comes first.
        settle();
        while (!done()) {
            if (jump->isActive() && jumpDue < 0)
                jumpDue = clock.now() + jump->interval();
            else if (!jump->isActive())
                jumpDue = -1;
            qint64 next = clock.nextDue();
            if (jumpDue >= 0 && (next < 0 || jumpDue < next))
                next = jumpDue;
            if (next < 0 || next > until) {
                clock.advance(until - clock.now());
                return done();
            }
            clock.advance(next - clock.now());
            if (next == jumpDue) {
                jumpDue = -1;
                engine->slotSetPlaylistSlide();
            }
            settle();
        }
        return true;
    }
    void run(qint64 ms)
    {
        runUntil([] { return false; }, ms);
    }

    bool hasShown(const QString &name, qint64 ms)
    {
        return runUntil([&] { return names.contains(name); }, ms);
    }

    // The names shown from the last `name` on.
    QStringList shownFrom(const QString &name) const
    {
        const qsizetype at = names.lastIndexOf(name);
        return at < 0 ? QStringList() : names.mid(at);
    }

private:
    void wireSlideTimer()
    {
        ::wireSlideTimer(seq, slideTimer);
        QObject::connect(&seq, &SlideSequencer::endEventWanted, &seq,
                         [this] { engine->slotAffichePlaylistEvent(0, QString(), false); });
    }

    // The main page's connections to the engine and its settings.
    void wireEngine()
    {
        Zelmar *e = engine.get();
        SystemSettings *settings = e->systemSettings();
        QObject::connect(e, &Zelmar::sizeEcranReady, &seq, [this] { layout(); });
        QObject::connect(e, &Zelmar::initializedChanged, &seq, [this] { init(); });
        QObject::connect(e, &Zelmar::signalPlaylistEventChange, &seq, [this] { seq.setProperty("listsOfEvent", false); });
        QObject::connect(settings, &SystemSettings::requestBoucleUnique, &seq,
                         [this] { seq.setProperty("pasNessaireDeTerminerLaBoucle", true); });
        QObject::connect(settings, &SystemSettings::playlistSlideChanged, &seq, [this, settings] {
            seq.setIndexCommand(settings->playlistCommand());
            seq.setIndexManual(settings->playlistSlide());
            if (settings->playlistNextMedia())
                seq.goToNextMedia();
        });
        QObject::connect(settings, &SystemSettings::requestInitStop, &seq, [this] { seq.initStop(); });
        QObject::connect(settings, &SystemSettings::requestRestart, &seq, [e] { e->screenGroup()->restart(); });
        QObject::connect(settings, &SystemSettings::bacheImageActiveChanged, &seq,
                         [this, settings] { seq.setProperty("activeBacheImage", settings->bacheImageActive()); });
    }

    // What screen 1 reports, and the loop ends the group told.
    void wireReports()
    {
        QObject::connect(engine->screenGroup(), &ScreenGroup::loopEnd, &seq, [this] { ++loopEndRequests; });
        QObject::connect(&seq, &SlideSequencer::indexChanged, &seq, [this] {
            if (seq.index() < seq.slideCount())
                engine->slotIndexEcran(1, seq.index());
        });
        QObject::connect(&seq, &SlideSequencer::mediaJoueChanged, &seq, [this] {
            if (seq.mediaJoue())
                engine->slotMediaJoue();
        });
        QObject::connect(&seq, &SlideSequencer::nomAfficheEnCoursChanged, &seq, [this] {
            engine->slotNomAffiche(seq.nomAfficheEnCours());
            if (!seq.nomAfficheEnCours().isEmpty())
                names << seq.nomAfficheEnCours();
        });
        QObject::connect(&seq, &SlideSequencer::tempsEcouleChanged, &seq,
                         [this] { engine->slotTempsEcouleEcran1(seq.tempsEcoule()); });
    }

    // The page's init(): the screens stop for the layout, keeping their
    // last picture, the slide each starts at comes with its lists.
    void init()
    {
        seq.setShown(false);
        seq.setMediaEcranPresent(false);
        seq.initStop(engine->handingOverLoopEnd(), true);
        engine->slotEcransRemisAuDebut();
        seq.setProperty("pasNessaireDeTerminerLaBoucle", false);
    }

    void layout()
    {
        seq.setProperty("systemProduct", engine->systemProduct());
        seq.setProperty("lanSynchro", engine->lanSynchro());
        init();
        seq.setShown(!engine->ecranPourcentageList().isEmpty());
        // Left out of the layout, the screen stops there.
        if (!seq.shown())
            seq.initStop();
        seq.setBoucleTerminee(false);
    }
};

} // namespace

class TestPageFlow : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageLog> m_log;

private slots:
    void initTestCase() { m_log = std::make_unique<MessageLog>(); }
    void init() { MessageLog::clear(); }

    void interruptedPlaylistResumes();
    void singlePlaylistReportsNoLoopEnd();
    void eventDuringJumpIsShown_data();
    void eventDuringJumpIsShown();
    void jumpShowsOnlyTheSlideAsked_data();
    void jumpShowsOnlyTheSlideAsked();
    void streamPlaysOnAfterEvent();
};

// A "Haute" playlist interrupts the cycle while its third slide shows: once
// it has played, the interrupted playlist goes on from that slide (the page's
// stop for the layout must not put it back at its first).
void TestPageFlow::interruptedPlaylistResumes()
{
    Rig rig;
    QVERIFY(rig.env.tree.writeFolder(
        "B_PLAYLIST", playlistOf("Normale", {slide("a", "2"), slide("b", "2"), slide("c", "2"), slide("d", "2")})));
    QVERIFY(rig.env.tree.writeFolder("A_PLAYLIST", playlistOf("Haute", {slide("h", "2")})));
    rig.start();
    QVERIFY(rig.hasShown("c", 20000));
    rig.run(1000);
    rig.engine->gotToPlaylistHaute();
    QVERIFY2(rig.runUntil([&] { return rig.shownFrom("h").size() >= 3; }, 20000), qPrintable(rig.names.join(' ')));
    QCOMPARE(rig.names, (QStringList{"a", "b", "c", "h", "c", "d"}));
}

// With one playlist the screen loops on its own: the single-loop mode comes
// after the layout's reset, and no loop end reaches the engine, loop after
// loop.
void TestPageFlow::singlePlaylistReportsNoLoopEnd()
{
    Rig rig;
    QVERIFY(rig.env.tree.writeFolder("A_PLAYLIST", playlistOf("Normale", {slide("s1", "1"), slide("s2", "1")})));
    rig.start();
    QSignalSpy laidOut(rig.engine.get(), &Zelmar::sizeEcranReady);
    QVERIFY(rig.runUntil([&] { return rig.names.count("s1") >= 3; }, 30000));
    QCOMPARE(rig.names, (QStringList{"s1", "s2", "s1", "s2", "s1"}));
    QCOMPARE(rig.loopEndRequests, 0);
    QCOMPARE(laidOut.count(), 0);
    QVERIFY(rig.seq.property("pasNessaireDeTerminerLaBoucle").toBool());
}

// An event asked for while a jump runs its steps, the list on screen
// reaching its end meanwhile: the end of that old list (a normal one, or a
// first event that does not loop) ends neither event mode nor the event.
void TestPageFlow::eventDuringJumpIsShown_data()
{
    QTest::addColumn<QString>("first");  // the event on screen before, if any
    QTest::addColumn<QString>("second"); // the event asked during the jump ("": the first one loaded)
    QTest::addColumn<QString>("shown");  // its slide
    QTest::newRow("event during a jump") << "" << "" << "ev";
    QTest::newRow("second event during a jump") << "FIRST" << "SECOND" << "second";
}

void TestPageFlow::eventDuringJumpIsShown()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, shown);
    Rig rig;
    // Loaded: D (0), C (1), B (2).
    QVERIFY(rig.env.tree.writeFolder("D_PLAYLIST", playlistOf("Normale", {slide("n1", "1"), slide("n2", "1")})));
    QVERIFY(rig.env.tree.writeFolder("C_PLAYLIST", playlistOf("Evenement", {slide("ev", "3")}, "EV")));
    QVERIFY(rig.env.tree.writeFolder("B_PLAYLIST", playlistOf("Evenement", {slide("first", "30")}, "FIRST")));
    QVERIFY(rig.env.tree.writeFolder("A_PLAYLIST", playlistOf("Evenement", {slide("second", "3")}, "SECOND")));
    rig.start();
    // The engine lets the very first jump after its start pass.
    rig.engine->slotPlaylistSlide(1, 0, 0);
    QVERIFY(rig.hasShown("n2", 20000));
    if (!first.isEmpty()) {
        rig.engine->slotAffichePlaylistEvent(1, first, false);
        Rig::settle();
        QVERIFY(rig.hasShown("first", 5000));
    }
    rig.engine->slotAffichePlaylistEvent(1, second, false);
    Rig::settle();
    QVERIFY(rig.engine->findChild<QTimer *>(QStringLiteral("timerSetPlaylistSlide"))->isActive());
    // The list on screen reaches its end now, well inside the jump.
    rig.seq.slideEnd();
    Rig::settle();
    QVERIFY2(rig.hasShown(shown, 5000), qPrintable(rig.names.join(' ')));
    QVERIFY(rig.engine->afficheEvenementActive());
    QCOMPARE(rig.shownFrom(shown).mid(0, 1), QStringList{shown});
}

// A jump shows the slide asked for at once, without the first slide of
// its list for a moment, within the list shown and to another one (never
// the slide of the old list's position in the new one); with the command
// to hold, the slide stays.
void TestPageFlow::jumpShowsOnlyTheSlideAsked_data()
{
    QTest::addColumn<int>("playlist");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("command");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("another list") << 1 << 2 << 1 << QStringList{"m3"};
    QTest::newRow("another list's first") << 1 << 0 << 1 << QStringList{"m1", "m2"};
    QTest::newRow("the list shown") << 0 << 2 << 1 << QStringList{"n3"};
    QTest::newRow("held") << 1 << 1 << 0 << QStringList{"m2"};
    QTest::newRow("past the end") << 1 << 7 << 1 << QStringList{"m1", "m2"};
}

void TestPageFlow::jumpShowsOnlyTheSlideAsked()
{
    QFETCH(int, playlist);
    QFETCH(int, asked);
    QFETCH(int, command);
    QFETCH(QStringList, shown);
    Rig rig;
    QVERIFY(rig.env.tree.writeFolder(
        "B_PLAYLIST", playlistOf("Normale", {slide("n1", "2"), slide("n2", "2"), slide("n3", "2")})));
    QVERIFY(rig.env.tree.writeFolder(
        "A_PLAYLIST", playlistOf("Normale", {slide("m1", "2"), slide("m2", "2"), slide("m3", "2")})));
    rig.start();
    rig.engine->slotPlaylistSlide(1, 0, 0);
    QVERIFY(rig.hasShown("n2", 20000));
    const qsizetype before = rig.names.size();
    rig.engine->slotPlaylistSlide(command, playlist, asked);
    // Two slides of 2 s and more: a held slide would have ended twice.
    rig.run(6500);
    QCOMPARE(rig.names.mid(before).mid(0, shown.size()), shown);
    if (command == 0)
        QCOMPARE(rig.names.mid(before), shown);
}

// A live stream alone in its playlist plays on. A non-looping event that
// has come and gone leaves the engine's loop flag false: the stream's slide
// ends must not take that for the end of an event and jump again and again.
void TestPageFlow::streamPlaysOnAfterEvent()
{
    Rig rig;
    PlaylistContent::Slide live = slide(QStringLiteral("live"), QStringLiteral("1"));
    live[QStringLiteral("SLIDENAMEIMAGE")] = QString();
    live[QStringLiteral("SLIDETYPE")] = QStringLiteral("WIDGETSITEWEB");
    live[QStringLiteral("SLIDERWEBADRESSE")] = QStringLiteral("https://") + BuildConfig::makerHost
        + QStringLiteral("/WebManager/?page=streaming&link=http://127.0.0.1:9/live");
    QVERIFY(rig.env.tree.writeFolder("B_PLAYLIST", playlistOf("Normale", {live})));
    QVERIFY(rig.env.tree.writeFolder("A_PLAYLIST", playlistOf("Evenement", {slide("ev", "1")}, "EV")));
    rig.start();
    rig.engine->slotPlaylistSlide(1, 0, 0);
    QVERIFY(rig.hasShown("live", 20000));

    QSignalSpy events(rig.engine.get(), &Zelmar::signalPlaylistEventChange);
    rig.engine->slotAffichePlaylistEvent(1, QStringLiteral("EV"), false);
    Rig::settle();
    // The event plays its slide once and ends; the stream comes back.
    QVERIFY(rig.runUntil([&] { return rig.shownFrom("ev").contains("live"); }, 20000));
    QVERIFY(!rig.engine->afficheEvenementActive());
    QVERIFY(!rig.engine->evenementLoop());
    const qsizetype changes = events.count();
    const qsizetype shown = rig.names.size();
    // The stream's slide ends, by its timer and once by hand.
    rig.seq.slideEnd();
    rig.run(10000);
    QCOMPARE(events.count(), changes);
    QCOMPARE(rig.names.mid(shown).filter(QStringLiteral("ev")), QStringList{});
    QVERIFY(!rig.engine->afficheEvenementActive());
}

QTEST_GUILESS_MAIN(TestPageFlow)
#include "tst_pageflow.moc"
