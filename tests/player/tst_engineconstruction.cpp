/*
 * Checks what a Zelmar engine holds right after construction, before a playlist is loaded, and
 * what is left once it is destroyed. Each test builds an EngineEnv, puts settings in its files or
 * in GlobalSettings, and then constructs the engine, because the values compared are those the
 * constructor picked up. The results are read through state(), systemSettings() and the engine's
 * named child objects. The last test goes further: it loads playlists, deletes the engine and
 * looks for surviving threads, timers and processes.
 */
#include "engineenv.h"
#include "recorders.h"
#include "zelmar.h"

#include "kvfile.h"

#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QTimer>
#include <QtTest>

using Keys = QMap<QString, QString>;

namespace {

// Ids of the threads of this process.
QSet<QString> threads()
{
    // Linux lists one directory per thread of the process here, named by its thread id.
    const QStringList ids =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // As a set, two snapshots can be subtracted: what remains are the threads started between
    // them, whatever the listing order.
    return QSet<QString>(ids.cbegin(), ids.cend());
}

// Object names the teardown test looks up among the engine's direct children. A timer renamed or
// given another parent fails there under its name.
const QStringList kTimers{"timerAFFICH",     "timerEvents",    "timerRadio",      "timerPrice",
                          "timerStopToPlay", "timerClavier",   "timerSynchro",    "timerPython",
                          "timerParfum",     "timerNFC",       "timerRssLocal",   "timerRefreshRss",
                          "timerCheckWindows", "timerSetPlaylistSlide", "timerMusique"};

} // namespace

class TestEngineConstruction : public QObject
{
    Q_OBJECT

    // Installed once the test runner has put its own handler in place.
    std::unique_ptr<MessageLog> m_log;

private slots:
    void initTestCase() { m_log = std::make_unique<MessageLog>(); }
    // Qt Test calls this before each data row too, so messages of one row never reach the next.
    void init() { MessageLog::clear(); }

    // A missing file, a missing key, the text NULL and an empty value must all end in the same
    // defaults: 1500, not muted, empty brand.
    void settingsFromTheMainFile_data()
    {
        QTest::addColumn<bool>("mainFile");
        QTest::addColumn<Keys>("keys");
        QTest::addColumn<int>("duree");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<QString>("marque");

        QTest::newRow("no main file") << false << Keys{} << 1500 << false << "";
        QTest::newRow("keys absent") << true << Keys{} << 1500 << false << "";
        QTest::newRow("NULL values") << true
            << Keys{{"TEMPSTRANSITION", "NULL"}, {"MUTED", "NULL"}, {"LOGOMARQUE", "NULL"}} << 1500 << false << "";
        QTest::newRow("empty values") << true
            << Keys{{"TEMPSTRANSITION", ""}, {"MUTED", ""}, {"LOGOMARQUE", ""}} << 1500 << false << "";
        QTest::newRow("set") << true
            << Keys{{"TEMPSTRANSITION", "800"}, {"MUTED", "OUI"}, {"LOGOMARQUE", "logo-a"}} << 800 << true << "logo-a";
        // Text that is present but not a number gives 0, not the default of 1500, and MUTED counts
        // in upper case: "oui" leaves the sound on.
        QTest::newRow("lower-case oui, not a number") << true
            << Keys{{"TEMPSTRANSITION", "vite"}, {"MUTED", "oui"}} << 0 << false << "";
    }

    void settingsFromTheMainFile()
    {
        QFETCH(bool, mainFile);
        QFETCH(Keys, keys);
        EngineEnv env;
        // Without this write the row runs with no file at all; "keys absent" writes a file that
        // holds none of the keys.
        if (mainFile) {
            PlaylistContent content;
            for (auto it = keys.cbegin(); it != keys.cend(); ++it)
                content.set(it.key(), it.value());
            QVERIFY(env.tree.writeMain(content));
        }
        Zelmar engine;
        QTEST(engine.systemSettings()->systemDureeOpacite(), "duree");
        QTEST(engine.systemSettings()->systemMuted(), "muted");
        QTEST(engine.systemSettings()->systemMarque(), "marque");
        // Qt numbers the days from 1 for Monday to 7 for Sunday; the setting holds that number as
        // text.
        QCOMPARE(engine.systemSettings()->currentDayOfWeek(),
                 QString::number(QDate::currentDate().dayOfWeek()));
        QVERIFY(!engine.initialized());
    }

    void identityFromTheBoxStore()
    {
        EngineEnv env;
        Zelmar without;
        // Without a store the identity is the four-letter text NULL, not an empty string.
        QCOMPARE(without.state().codeCompte, "NULL");
        QCOMPARE(without.state().numeroSerie, "NULL");

        QVERIFY(PlaylistFixture::writeBytes(env.file("DATA/BOX.tarvo"),
                                            PlaylistFixture::storeFile({{"ACCOUNT", "ACC-7"},
                                                                        {"NUMEROSERIE", "SN-0042"}})));
        // A second engine is needed: the store was written after the first one had been
        // constructed.
        Zelmar with;
        QCOMPARE(with.state().codeCompte, "ACC-7");
        QCOMPARE(with.state().numeroSerie, "SN-0042");
    }

    void brandSetsPlayPauseAndBrightnessFile_data()
    {
        QTest::addColumn<QString>("brand");
        QTest::addColumn<int>("playPause");
        QTest::addColumn<bool>("fileWritten");
        QTest::newRow("LUMBRA") << "LUMBRA" << 0 << true;
        QTest::newRow("other") << "ORVEL" << 3 << false;
        QTest::newRow("case matters") << "Lumbra" << 3 << false;
    }

    void brandSetsPlayPauseAndBrightnessFile()
    {
        QFETCH(QString, brand);
        EngineEnv env;
        // Set before the engine exists, since the play/pause value and the brightness file are
        // checked straight after construction.
        GlobalSettings::MARQUE = brand;
        Zelmar engine;
        QTEST(engine.state().playPause, "playPause");
        QFETCH(bool, fileWritten);
        QCOMPARE(QFile::exists(env.file("DATA/LUMBRA.txt")), fileWritten);
        if (fileWritten)
            QCOMPARE(getParam("Luminosite", "DATA/LUMBRA.txt"), "100");
    }

    void soundOutput_data()
    {
        QTest::addColumn<QString>("value"); // empty: no file
        QTest::addColumn<int>("sortieSon");
        QTest::newRow("no file") << "" << 0;
        QTest::newRow("number") << "2" << 2;
        // Text that is not a number falls back to 0, the same value as with no file.
        QTest::newRow("PB_OPEN") << "PB_OPEN" << 0;
        QTest::newRow("not a number") << "HDMI" << 0;
    }

    void soundOutput()
    {
        QFETCH(QString, value);
        EngineEnv env;
        // The empty value stands for "no file", so that row leaves DATA/SCREEN.txt unwritten.
        if (!value.isEmpty())
            QVERIFY(setParam("#400#", value, "DATA/SCREEN.txt"));
        Zelmar engine;
        QTEST(engine.state().sortieSon, "sortieSon");
    }

    void ticketFolder_data()
    {
        QTest::addColumn<QByteArray>("content"); // "-" : no file
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("actif");
        QTest::addColumn<QString>("jsonPath");
        QTest::addColumn<QString>("ticketMode");
        // The ticket mode repeats the account for this preset one; another account with a valid
        // path still turns tickets on but leaves the mode empty.
        QTest::newRow("path and line feed, preset account")
            << QByteArray("/srv/tickets\n") << "53914_SWNLDJ" << true << "/srv/tickets" << "53914_SWNLDJ";
        // A file saved with CR LF gives the path without its CR.
        QTest::newRow("CR LF, other account")
            << QByteArray("/srv/t\r\n") << "OTHER" << true << "/srv/t" << "";
        // The text NULL in the file counts as no folder, even with the preset account.
        QTest::newRow("NULL") << QByteArray("NULL") << "53914_SWNLDJ" << false << "" << "";
        QTest::newRow("no file") << QByteArray("-") << "53914_SWNLDJ" << false << "" << "";
    }

    void ticketFolder()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, account);
        EngineEnv env;
        GlobalSettings::NOMCOMPTEASSOCIATION = account;
        if (content != "-")
            QVERIFY(TestSupport::writeFile(env.file("PathCadrelTicket.txt"), content));
        Zelmar engine;
        QTEST(engine.state().ticketActif, "actif");
        QTEST(engine.systemSettings()->jsonPath(), "jsonPath");
        QTEST(engine.systemSettings()->ticketMode(), "ticketMode");
    }

    void synchronisationTimerRunsWithTheSyncFile()
    {
        EngineEnv env;
        {
            // The scope destroys this engine before the sync file is written, so the two cases
            // never overlap.
            Zelmar engine;
            QVERIFY(!engine.findChild<QTimer *>("timerSynchro")->isActive());
        }
        QVERIFY(TestSupport::writeFile(env.file("DATA/ESYNCH.txt"),
                                       "SynchFrequence=\"15\"\r\nEMPREINTE="));
        Zelmar engine;
        auto *timer = engine.findChild<QTimer *>("timerSynchro");
        QVERIFY(timer->isActive());
        // The timer ticks each second whatever the file says; the 15 from SynchFrequence is kept
        // apart in the state.
        QCOMPARE(timer->interval(), 1000);
        QCOMPARE(engine.state().synchFrequence, 15);
    }

    // Nothing plays after construction, and destroying the engine, even
    // with a playlist loaded and its interruption armed, leaves no thread,
    // process or timer behind.
    void teardownLeavesNothingBehind()
    {
        EngineEnv env;
        QVERIFY(env.tree.writeFolder("A_PLAYLIST", playlist("Normale", {"a1"})));
        // The "Haute" playlist with its FREQUENCE is the interruption that must be armed when the
        // engine is deleted.
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", playlist("Haute", {"h1"}).set("FREQUENCE", "00:05")));
        // Taken after the environment is set up and before the engine, so the difference holds the
        // threads started from here on.
        const QSet<QString> threadsBefore = threads();

        auto *engine = new Zelmar;
        QVERIFY(!(threads() - threadsBefore).isEmpty()); // the transfer worker

        // A QPointer turns null when its object is destroyed, which lets the checks after the
        // delete tell a freed timer from a leaked one.
        QList<QPointer<QTimer>> timers;
        for (QTimer *timer : engine->findChildren<QTimer *>())
            timers << timer;
        for (const QString &name : kTimers) {
            auto *timer = engine->findChild<QTimer *>(name, Qt::FindDirectChildrenOnly);
            QVERIFY2(timer, qPrintable(name));
            QVERIFY2(!timer->isActive(), qPrintable(name));
        }
        QList<QPointer<QProcess>> processes;
        for (QProcess *process : engine->findChildren<QProcess *>()) {
            QCOMPARE(process->state(), QProcess::NotRunning);
            processes << process;
        }
        // Fixes the number of QProcess children: adding one to the engine or removing one means
        // changing this count.
        QCOMPARE(processes.size(), 6);

        // Loading the playlists starts timerAFFICH, so the delete below happens with a timer
        // running, not on an idle engine.
        engine->updateZelmar();
        QVERIFY(engine->findChild<QTimer *>("timerAFFICH")->isActive());

        delete engine;
        // A finished thread may take a moment to leave the process's list.
        QTRY_VERIFY((threads() - threadsBefore).isEmpty());
        // These lists were filled before updateZelmar(), so they cover the objects made by the
        // constructor.
        for (const auto &timer : timers)
            QVERIFY(timer.isNull());
        for (const auto &process : processes)
            QVERIFY(process.isNull());
    }
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestEngineConstruction)
#include "tst_engineconstruction.moc"
