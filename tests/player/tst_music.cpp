#include "datapath.h"
#include "engineenv.h"
#include "kvfile.h"
#include "outsidenames.h"
#include "recorders.h"
#include "standins.h"
#include "zelmar.h"

#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <csignal>

namespace {

PlaylistContent::Slide audioSlide(const QString &name, const QString &file)
{
    PlaylistContent::Slide slide = imageSlide(name);
    slide[QStringLiteral("SLIDENAMEIMAGE")] = QString();
    slide[QStringLiteral("SLIDENAMEVIDEO")] = file;
    return slide;
}

// Playlists 0 and 1 ordinary, 2 the music playlist: two audio files, an
// image slide, and a name that climbs out of the player folder.
bool writeMusicTree(const EngineEnv &env)
{
    PlaylistContent music;
    music.type(QStringLiteral("Musique"))
        .slide(audioSlide(QStringLiteral("one"), QStringLiteral("AUDIO/one.mp3")))
        .slide(audioSlide(QStringLiteral("two"), QStringLiteral("AUDIO/two.mp3")))
        .slide(imageSlide(QStringLiteral("picture")))
        .slide(audioSlide(QStringLiteral("away"), QStringLiteral("AUDIO/../../../secret.mp3")));
    return env.tree.writeFolder(QStringLiteral("A_PLAYLIST"), playlist(QStringLiteral("Normale"), {QStringLiteral("a")}))
           && env.tree.writeFolder(QStringLiteral("B_PLAYLIST"), playlist(QStringLiteral("Normale"), {QStringLiteral("b")}))
           && env.tree.writeFolder(QStringLiteral("M_PLAYLIST"), music);
}

QStringList playerCall(const QString &output, const QString &file)
{
    return {"stdbuf", "-o", "0", "-i", "0", "/usr/bin/omxplayer", "--win", "0,0,10,10", "--alpha", "0",
            "--dbus_name", "org.mpris.MediaPlayer2.omxplayer.music", "-o", output, "--no-osd",
            dataPath(QStringLiteral("ZELMAR/")) + file};
}

QTimer *timer(Zelmar &engine, const char *name)
{
    return engine.findChild<QTimer *>(QLatin1String(name));
}

QProcess *process(Zelmar &engine, const char *name)
{
    return engine.findChild<QProcess *>(QLatin1String(name));
}

} // namespace

class TestMusic : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageLog> m_log;

private slots:
    void initTestCase() { m_log = std::make_unique<MessageLog>(); }
    void init() { MessageLog::clear(); }

    // The player's command line, with the sound output of the brand and of
    // the screen settings.
    void musicCommandLine_data()
    {
        QTest::addColumn<QString>("brand");
        QTest::addColumn<QString>("sortieSon"); // empty: no screen settings file
        QTest::addColumn<int>("slide");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("file");

        QTest::newRow("second file, HDMI") << "ORVEL" << "" << 1 << "hdmi" << "AUDIO/two.mp3";
        QTest::newRow("local output") << "ORVEL" << "1" << 0 << "local" << "AUDIO/one.mp3";
        QTest::newRow("other output value") << "ORVEL" << "2" << 0 << "hdmi" << "AUDIO/one.mp3";
        QTest::newRow("LUMBRA") << "LUMBRA" << "1" << 1 << "alsa" << "AUDIO/two.mp3";
    }
    void musicCommandLine()
    {
        QFETCH(QString, brand);
        QFETCH(QString, sortieSon);
        QFETCH(int, slide);
        QFETCH(QString, output);
        QFETCH(QString, file);
        StandIns standIns;
        EngineEnv env;
        GlobalSettings::MARQUE = brand;
        QVERIFY(writeMusicTree(env));
        if (!sortieSon.isEmpty())
            setParam(QStringLiteral("#400#"), sortieSon, QStringLiteral("DATA/SCREEN.txt"));
        Zelmar engine;
        engine.updateZelmar();
        QSignalSpy status(&engine, &Zelmar::signalStatusMusic);

        engine.slotPlaylistSlideMusic(1, 2, slide);
        QTRY_COMPARE_WITH_TIMEOUT(standIns.calls("stdbuf").size(), 1, 20000);
        QCOMPARE(standIns.calls("stdbuf").first(), playerCall(output, file));
        // Started through the launcher, found on PATH.
        QCOMPARE(MessageLog::of(QtDebugMsg).filter(QStringLiteral("Program started: stdbuf -o 0")).size(), 1);
        QCOMPARE(status.size(), 1);
        QCOMPARE(status.first(), (QVariantList{2, slide, 0, 1}));
    }

    // Volume half a second after the start, position half a second later,
    // with the values the remote control set while nothing played.
    void volumeThenPosition()
    {
        StandIns standIns;
        EngineEnv env;
        QVERIFY(writeMusicTree(env));
        QVERIFY(StandIns::installAt(env.file("DATA/dbuscontrol-music.sh")));
        Zelmar engine;
        engine.updateZelmar();

        engine.slotActionsActionsMusicVolume(75);
        engine.slotActionsActionsMusicPosition(42);
        QCOMPARE(engine.state().volumeMusique, 75);
        QCOMPARE(engine.state().positionMusique, 42L);

        engine.slotPlaylistSlideMusic(1, 2, 1);
        QTRY_COMPARE_WITH_TIMEOUT(standIns.calls("stdbuf").size(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(standIns.calls("dbuscontrol-music.sh").size(), 1, 20000);
        QCOMPARE(standIns.calls("dbuscontrol-music.sh").first(),
                 (QStringList{"dbuscontrol-music.sh", "volume", "0.75"}));
        QCOMPARE(MessageLog::of(QtDebugMsg)
                     .filter(QStringLiteral("Program started: ") + env.file("DATA/dbuscontrol-music.sh") + " volume 0.75")
                     .size(),
                 1);
        QTRY_COMPARE_WITH_TIMEOUT(standIns.calls("dbuscontrol-music.sh").size(), 2, 20000);
        QCOMPARE(standIns.calls("dbuscontrol-music.sh").last(),
                 (QStringList{"dbuscontrol-music.sh", "setposition", "42000000"}));
        // Times the stand-ins took themselves: no polling delay in them.
        const double started = standIns.callTimes("stdbuf").first();
        const QList<double> steps = standIns.callTimes("dbuscontrol-music.sh");
        QVERIFY2(steps.at(0) - started >= 300, qPrintable(QString::number(steps.at(0) - started)));
        QVERIFY2(steps.at(1) - steps.at(0) >= 300, qPrintable(QString::number(steps.at(1) - steps.at(0))));

        // The sequence runs once, then waits for the next request.
        QTRY_VERIFY(!timer(engine, "timerMusique")->isActive());
        QCOMPARE(engine.state().indiceMusic, 0);
        QCOMPARE(standIns.calls().size(), 3);

        // While music plays a volume order reaches the player at once.
        engine.slotActionsActionsMusicVolume(5);
        QTRY_COMPARE_WITH_TIMEOUT(standIns.calls("dbuscontrol-music.sh").size(), 3, 20000);
        QCOMPARE(standIns.calls("dbuscontrol-music.sh").last(),
                 (QStringList{"dbuscontrol-music.sh", "volume", "0.05"}));
    }

    // A pause stops the player, also while the play's sequence still runs:
    // "q" reaches the player behind the script, which is then killed;
    // nothing new starts.
    void pauseStopsThePlayer()
    {
        StandIns standIns({"stdbuf"});
        EngineEnv env;
        QVERIFY(writeMusicTree(env));
        QVERIFY(StandIns::installAt(env.file("DATA/dbuscontrol-music.sh")));
        Zelmar engine;
        engine.updateZelmar();
        QSignalSpy status(&engine, &Zelmar::signalStatusMusic);
        QProcess *player = process(engine, "processMusique");

        engine.slotPlaylistSlideMusic(1, 2, 0);
        QTRY_COMPARE_WITH_TIMEOUT(standIns.calls("stdbuf").size(), 1, 20000);
        QTRY_COMPARE(player->state(), QProcess::Running);
        QVERIFY(timer(engine, "timerMusique")->isActive());

        MessageLog::clear();
        engine.slotPlaylistSlideMusic(0, 2, 0);
        QTRY_COMPARE(player->state(), QProcess::NotRunning);
        QTRY_COMPARE_WITH_TIMEOUT(standIns.input("stdbuf"), QByteArray("q"), 20000);
        QTRY_VERIFY(!timer(engine, "timerMusique")->isActive());
        QCOMPARE(standIns.calls("stdbuf").size(), 1);
        QCOMPARE(status.last(), (QVariantList{2, 0, 0, 0}));
        QCOMPARE(MessageLog::of(QtDebugMsg).filter("Le fichier MP3 ne peut pas être joué!!!").size(), 1);
        // The play's sequence was cut short, and the pause's volume step
        // finds no music to set.
        QCOMPARE(standIns.calls("dbuscontrol-music.sh").size(), 0);
        QCOMPARE(engine.state().indiceMusic, 0);
    }

    void refusedRequests_data()
    {
        QTest::addColumn<int>("playlist");
        QTest::addColumn<int>("slide");
        QTest::addColumn<bool>("ignored"); // else the machine runs without a player

        QTest::newRow("playlist past the end") << 3 << 0 << true;
        QTest::newRow("negative playlist") << -1 << 0 << true;
        QTest::newRow("slide past the end") << 2 << 9 << false;
        QTest::newRow("negative slide") << 2 << -1 << false;
        QTest::newRow("slide without audio file") << 2 << 2 << false;
        QTest::newRow("file outside the player folder") << 2 << 3 << false;
    }
    void refusedRequests()
    {
        QFETCH(int, playlist);
        QFETCH(int, slide);
        QFETCH(bool, ignored);
        StandIns standIns;
        EngineEnv env;
        QVERIFY(writeMusicTree(env));
        Zelmar engine;
        engine.updateZelmar();
        QSignalSpy status(&engine, &Zelmar::signalStatusMusic);

        engine.slotPlaylistSlideMusic(1, playlist, slide);
        if (ignored) {
            QVERIFY(!timer(engine, "timerMusique")->isActive());
            QTest::qWait(250); // quiet window: no status comes
            QCOMPARE(status.size(), 0);
        } else {
            QTRY_COMPARE(status.size(), 1);
            QCOMPARE(status.first(), (QVariantList{2, slide, 0, 1}));
            QCOMPARE(MessageLog::of(QtDebugMsg).filter("Le fichier MP3 ne peut pas être joué!!!").size(), 1);
        }
        QCOMPARE(standIns.calls("stdbuf").size(), 0);
    }

    // Every audio name is judged by the one rule of the data tree: a name
    // that would leave the player folder starts nothing, a good one plays.
    void musicNamesConfined()
    {
        StandIns standIns;
        EngineEnv env;
        QList<OutsideNames::Row> rows = OutsideNames::refused();
        const qsizetype refusedCount = rows.size();
        rows << OutsideNames::accepted();
        PlaylistContent music;
        music.type(QStringLiteral("Musique"));
        for (const auto &row : rows)
            music.slide(audioSlide(QString::fromLatin1(row.tag), row.name));
        QVERIFY(env.tree.writeFolder(QStringLiteral("A_PLAYLIST"), playlist(QStringLiteral("Normale"), {QStringLiteral("a")})));
        QVERIFY(env.tree.writeFolder(QStringLiteral("B_PLAYLIST"), playlist(QStringLiteral("Normale"), {QStringLiteral("b")})));
        QVERIFY(env.tree.writeFolder(QStringLiteral("M_PLAYLIST"), music));
        Zelmar engine;
        engine.updateZelmar();
        QSignalSpy status(&engine, &Zelmar::signalStatusMusic);

        QList<QStringList> expected;
        for (int i = 0; i < rows.size(); ++i) {
            MessageLog::clear();
            engine.slotPlaylistSlideMusic(1, 2, i);
            QTRY_COMPARE(status.size(), i + 1);
            const bool refused = i < refusedCount;
            if (!refused)
                expected << playerCall(QStringLiteral("hdmi"), rows.at(i).name);
            QTRY_COMPARE_WITH_TIMEOUT(standIns.calls("stdbuf"), expected, 20000);
            QCOMPARE(MessageLog::of(QtWarningMsg).filter("Refused name for music name").size(), refused ? 1 : 0);
        }
    }

    // Only a stream address is played, and always as the player's operand.
    void radioCommand_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("played");

        QTest::newRow("http stream") << "http://radio.test/live" << true;
        QTest::newRow("https with query") << "https://radio.test/s.mp3?x=1" << true;
        QTest::newRow("rtsp") << "rtsp://radio.test:554/a" << true;
        QTest::newRow("command line") << "xterm -e http://radio.test/" << false;
        QTest::newRow("shell text") << "http://radio.test/;reboot" << true; // one operand, never a shell
        QTest::newRow("option-like") << "--script=http://radio.test/x.lua" << false;
        QTest::newRow("local file") << "file:///etc/passwd" << false;
        QTest::newRow("no host") << "http://" << false;
        QTest::newRow("empty") << "" << false;
    }
    void radioCommand()
    {
        QFETCH(QString, address);
        QFETCH(bool, played);
        const QStringList command = Zelmar::radioCommand(address);
        const QStringList expected = played ? QStringList{"mpv", "--no-video", "--", address} : QStringList();
        QCOMPARE(command, expected);
    }

    // The "#RADIO#" address plays while no stream is shown, comes back when
    // its player dies, and stops for a stream.
    void radioPlaysAndStops()
    {
        StandIns standIns({"mpv"});
        EngineEnv env;
        QVERIFY(env.tree.writeMain(playlist("Normale", {"a"}).set("WEBAPPURL", "#RADIO#http://radio.test/live")));
        Zelmar engine;
        engine.updateZelmar();
        QCOMPARE(engine.state().urlRadio, "http://radio.test/live");
        QTimer *radioTimer = timer(engine, "timerRadio");
        QProcess *radio = process(engine, "processRadio");

        // A stream on the screen keeps the radio off.
        engine.slotNomVideo("http://stream.test/tv");
        QVERIFY(!radioTimer->isActive());

        engine.slotNomVideo("ZELMAR/VIDEO/clip.mp4");
        QVERIFY(radioTimer->isActive());
        engine.processRADIO();
        engine.processRADIO();
        QVERIFY(engine.state().radioInprogress);
        QTRY_COMPARE_WITH_TIMEOUT(standIns.calls("mpv").size(), 1, 20000);
        QCOMPARE(standIns.calls("mpv").first(), (QStringList{"mpv", "--no-video", "--", "http://radio.test/live"}));
        QCOMPARE(MessageLog::of(QtDebugMsg).filter(QStringLiteral("Program started: mpv --no-video")).size(), 1);
        QCOMPARE(radio->state(), QProcess::Running);

        // The same video again, or another one, leaves the radio playing.
        engine.slotNomVideo("ZELMAR/VIDEO/other.mp4");
        QCOMPARE(engine.state().indiceRadio, 100);

        // The player dies: the radio is back within about two seconds.
        ::kill(pid_t(radio->processId()), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(standIns.calls("mpv").size() == 2, 10000);
        QVERIFY(engine.state().radioInprogress);
        QTRY_COMPARE(radio->state(), QProcess::Running);

        // A stream stops it for good.
        engine.slotNomVideo("rtsp://camera.test/1");
        QCOMPARE(engine.state().indiceRadio, 110);
        engine.processRADIO();
        QVERIFY(!engine.state().radioInprogress);
        QVERIFY(!radioTimer->isActive());
        QTRY_COMPARE(radio->state(), QProcess::NotRunning);
        QVERIFY(!radioTimer->isActive());
        QCOMPARE(standIns.calls("mpv").size(), 2);
    }

    // A playlist of pictures alone reports no video name: the marker starts
    // the radio. A player that ends at once is started again after waits
    // that double, each logged.
    void radioOnPicturesBacksOff()
    {
        StandIns standIns; // its mpv ends at once
        EngineEnv env;
        QVERIFY(env.tree.writeMain(playlist("Normale", {"a", "b"}).set("WEBAPPURL", "#RADIO#http://radio.test/live")));
        Zelmar engine;
        engine.updateZelmar();
        QTRY_VERIFY_WITH_TIMEOUT(standIns.calls("mpv").size() >= 1, 10000);
        QCOMPARE(standIns.calls("mpv").first(), (QStringList{"mpv", "--no-video", "--", "http://radio.test/live"}));

        QTRY_VERIFY_WITH_TIMEOUT(standIns.calls("mpv").size() >= 4, 40000);
        const QList<double> at = standIns.callTimes("mpv");
        // Waits of 1, 2 and 4 s, each on top of the two-second start sequence.
        for (int i = 1; i < 4; ++i) {
            const double gap = at.at(i) - at.at(i - 1);
            const double wait = 1000.0 * (1 << (i - 1));
            QVERIFY2(gap >= wait + 1500, qPrintable(QStringLiteral("start %1 came %2 ms after the one before").arg(i).arg(gap)));
        }
        QVERIFY(MessageLog::of(QtDebugMsg).filter(QStringLiteral("relance dans 1 s")).size() == 1);
        QVERIFY(MessageLog::of(QtDebugMsg).filter(QStringLiteral("relance dans 4 s")).size() == 1);

        // A stream on the screen ends the waiting too.
        engine.slotNomVideo("http://stream.test/tv");
        const qsizetype starts = standIns.calls("mpv").size();
        QTest::qWait(3000); // quiet window: at most the start under way
        QVERIFY(standIns.calls("mpv").size() <= starts + 1);
    }

    // A playlist of videos reports a new name at each video: a player that
    // ends at once still waits out its back-off, not started again at the
    // next video.
    void radioBackOffHoldsAcrossVideos()
    {
        StandIns standIns; // its mpv ends at once
        EngineEnv env;
        QVERIFY(env.tree.writeMain(playlist("Normale", {"a", "b"}).set("WEBAPPURL", "#RADIO#http://radio.test/live")));
        Zelmar engine;
        engine.updateZelmar();
        // The third quick end: a wait of 4 s begins.
        QTRY_VERIFY_WITH_TIMEOUT(MessageLog::of(QtDebugMsg).filter(QStringLiteral("relance dans 4 s")).size() == 1, 40000);
        const int waiting = engine.state().indiceRadio;
        const qsizetype starts = standIns.calls("mpv").size();
        engine.slotNomVideo("ZELMAR/VIDEO/clip.mp4");
        QCOMPARE(engine.state().indiceRadio, waiting);
        engine.slotNomVideo("ZELMAR/VIDEO/other.mp4");
        QCOMPARE(engine.state().indiceRadio, waiting);
        QCOMPARE(standIns.calls("mpv").size(), starts);
        // The wait over, the player is started again.
        QTRY_VERIFY_WITH_TIMEOUT(standIns.calls("mpv").size() == starts + 1, 20000);
    }

    // An address that is no stream is never started, not even as a program.
    void radioRefusesCommands()
    {
        StandIns standIns;
        EngineEnv env;
        QVERIFY(env.tree.writeMain(playlist("Normale", {"a"}).set("WEBAPPURL", "#RADIO#mpv http://radio.test/")));
        Zelmar engine;
        engine.updateZelmar();
        engine.slotNomVideo("ZELMAR/VIDEO/clip.mp4");
        engine.processRADIO();
        engine.processRADIO();
        QVERIFY(!engine.state().radioInprogress);
        QCOMPARE(process(engine, "processRadio")->state(), QProcess::NotRunning);
        QCOMPARE(standIns.calls().size(), 0);
        QCOMPARE(MessageLog::of(QtDebugMsg).filter("Adresse RADIO refusée").size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestMusic)
#include "tst_music.moc"
