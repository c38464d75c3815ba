/*
 * Writes playlist files into a temporary tree, lets a Zelmar engine load them and compares the
 * resulting table, descriptors, state and signals with what is expected. Some tests call
 * updateZelmar, which scans the folders and picks the load order, while others call loadPlayerFile
 * to load chosen files in a chosen order. A playlist's index is its position in that order, and
 * the table's lists are all read by that index. Files have to be written before the load that
 * should see them.
 */
#include "engineenv.h"
#include "recorders.h"
#include "zelmar.h"

#include <QTimer>
#include <QtTest>

using PT = PlaylistTable;

namespace {

// Gives each descriptor as "name:type:index", so that a whole list can be compared at once. The
// index is the row in the table, which can have gaps here because some rows get no descriptor.
QStringList descriptorTexts(const Zelmar &engine)
{
    QStringList texts;
    for (const PlaylistDescriptor &d : engine.playlistDescriptors())
        texts << d.nom + ":" + d.priorite + ":" + QString::number(d.indice);
    return texts;
}

// Every list of the table holds one entry per playlist.
bool tableAligned(const PlaylistTable &table)
{
    // Only the outer sizes are compared with count(). The inner lists may differ in length, since
    // an absent tag gives the single entry "NULL" whatever the number of slides.
    const int n = table.count();
    for (const auto &list : table.slides)
        if (list.size() != n)
            return false;
    for (const auto &list : table.raw)
        if (list.size() != n)
            return false;
    for (const auto &list : table.values)
        if (list.size() != n)
            return false;
    return table.listAffiches.size() == n;
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". The message log is shared by all tests, while each test makes its own environment
// and engine.
class TestPlaylistLoading : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageLog> m_log;

private slots:
    // Runs once, before the first init(), so the log is in place for every test.
    void initTestCase() { m_log = std::make_unique<MessageLog>(); }
    // Runs before each test and row, so that a message found in the log comes from the current
    // one.
    void init() { MessageLog::clear(); }

    // Folders are given as "NAME:TYPE"; TYPE "-" leaves the folder without its
    // file, "on" writes a lower-case enable value (never valid in a
    // "PLAYLIST" folder). The main file is named MAIN_FILE.
    void folderScan_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("mainType");
        QTest::addColumn<QStringList>("loadOrder");
        QTest::addColumn<QStringList>("descriptors");
        // Table index of the Haute playlist, or -1 when none was loaded.
        QTest::addColumn<int>("haute");

        // MAIN comes first, then Haute, Normale, Musique and Texte. OTHER is not loaded although
        // its file is valid. PLAYLIST3 takes index 1 but gets no descriptor, so the descriptors go
        // from 0 to 2.
        QTest::newRow("types order the PLAYLIST folders")
            << QStringList{"MAIN:Normale", "OTHER:Normale", "PLAYLIST1:Normale", "PLAYLIST2:Musique",
                           "PLAYLIST3:Haute", "PLAYLIST4:Texte"}
            << "Normale"
            << QStringList{"MAIN", "PLAYLIST3", "PLAYLIST1", "PLAYLIST2", "PLAYLIST4"}
            << QStringList{"MAIN:Normale:0", "PLAYLIST1:Normale:2", "PLAYLIST2:Musique:3",
                           "PLAYLIST4:Texte:4"}
            << 1;
        // Sorted, the names are A, b. Loading from the end gives b_PLAYLIST index 0 and A_PLAYLIST
        // index 1.
        QTest::newRow("names sorted ignoring case, loaded in reverse")
            << QStringList{"b_PLAYLIST:Normale", "A_PLAYLIST:Normale"} << "Normale"
            << QStringList{"b_PLAYLIST", "A_PLAYLIST"}
            << QStringList{"b_PLAYLIST:Normale:0", "A_PLAYLIST:Normale:1"} << -1;
        QTest::newRow("no folder: the main file")
            << QStringList{} << "Evenement" << QStringList{"MAIN_FILE"}
            << QStringList{"MAIN_FILE:Evenement:0"} << -1;
        // The file is still loaded and named, but without a type it gets no descriptor.
        QTest::newRow("no folder, main file without type")
            << QStringList{} << "" << QStringList{"MAIN_FILE"} << QStringList{} << -1;
        // B is rejected for its lower-case enable value and C has no file. D and A therefore get
        // indexes 0 and 1, with no gap for the two left out.
        QTest::newRow("rejected and missing files take no index")
            << QStringList{"A_PLAYLIST:Normale", "B_PLAYLIST:on", "C_PLAYLIST:-", "D_PLAYLIST:Deroulante"}
            << "Normale" << QStringList{"D_PLAYLIST", "A_PLAYLIST"}
            << QStringList{"D_PLAYLIST:Deroulante:0", "A_PLAYLIST:Normale:1"} << -1;
        QTest::newRow("Ticket outside ticket mode is ordinary")
            << QStringList{"A_PLAYLIST:Ticket"} << "Normale" << QStringList{"A_PLAYLIST"}
            << QStringList{"A_PLAYLIST:Ticket:0"} << -1;
        // The reverse order loads C at 0, B at 1 and A at 2. Both B and A are Haute, and the state
        // keeps the index of the later one, 2.
        QTest::newRow("last Haute wins")
            << QStringList{"A_PLAYLIST:Haute", "B_PLAYLIST:Haute", "C_PLAYLIST:Normale"} << "Normale"
            << QStringList{"C_PLAYLIST", "B_PLAYLIST", "A_PLAYLIST"}
            << QStringList{"C_PLAYLIST:Normale:0"} << 2;
    }

    void folderScan()
    {
        QFETCH(QStringList, folders);
        QFETCH(QString, mainType);
        // Declared before the engine, so it is destroyed after it and the files stay in place for
        // the engine's whole life.
        EngineEnv env;
        PlaylistContent main = playlist(mainType, {"m1"}, "MAIN_FILE");
        // Built again without a call to type(), so the row tests a file where no type was set
        // rather than one set to an empty text.
        if (mainType.isEmpty())
            main = PlaylistContent().name("MAIN_FILE").slide(imageSlide("m1"));
        // The main file is written for every row, so the rows with folders also show that it is
        // left out once a folder can be loaded.
        QVERIFY(env.tree.writeMain(main));
        for (const QString &folder : std::as_const(folders)) {
            const QString name = folder.section(':', 0, 0);
            const QString type = folder.section(':', 1);
            if (type == "-")
                QVERIFY(env.tree.makeEmptyFolder(name));
            else if (type == "on")
                QVERIFY(env.tree.writeFolder(name, PlaylistContent().type("Normale").slide(imageSlide("x", "1", "on"))));
            else
                QVERIFY(env.tree.writeFolder(name, playlist(type, {name + "-1", name + "-2"})));
        }

        Zelmar engine;
        // The spy has to be connected before updateZelmar(), because a signal sent earlier would
        // not be recorded.
        QSignalSpy names(&engine, &Zelmar::signalPlaylistName);
        engine.updateZelmar();

        QTEST(engine.playlistTable().displayNames(), "loadOrder");
        QTEST(descriptorTexts(engine), "descriptors");
        QTEST(engine.state().indiceBoucleHaute, "haute");
        QVERIFY(tableAligned(engine.playlistTable()));
        // Sent once, with the whole table.
        QCOMPARE(names.count(), 1);
        // Both arguments follow the table's order, so a receiver can match names and types by
        // index.
        QCOMPARE(names.first().at(0).toStringList(), engine.playlistTable().displayNames());
        QCOMPARE(names.first().at(1).toStringList(), engine.playlistTable().PrioriteLIST());
    }

    void folderWithoutFileIsNotACopy()
    {
        EngineEnv env;
        QVERIFY(env.tree.writeFolder("A_MAIN", playlist("Normale", {"a1"})));
        QVERIFY(env.tree.makeEmptyFolder("B_PLAYLIST"));
        QVERIFY(env.tree.writeFolder("C_PLAYLIST", playlist("Normale", {"c1"})));
        Zelmar engine;
        engine.updateZelmar();
        // B_PLAYLIST takes no row, so C_PLAYLIST follows A_MAIN directly at index 1.
        QCOMPARE(engine.playlistTable().displayNames(), (QStringList{"A_MAIN", "C_PLAYLIST"}));

        // A folder without "PLAYLIST" is never rejected: without its file it
        // is an empty playlist, not the playlist read before it.
        QVERIFY(QFile::remove(env.tree.folderFile("A_MAIN")));
        // The second update starts the table afresh: the result is two rows again, not four.
        engine.updateZelmar();
        const PlaylistTable &table = engine.playlistTable();
        QCOMPARE(table.displayNames(), (QStringList{"A_MAIN", "C_PLAYLIST"}));
        QCOMPARE(table.value(PT::Priorite, 0), "NULL");
        QCOMPARE(table.slideList(PT::NomAffiche, 0), QStringList{"NULL"});
    }

    void hauteInterval_data()
    {
        QTest::addColumn<QString>("frequence");
        QTest::addColumn<int>("ms");
        // Five minutes are 5 * 60 * 1000 = 300000 ms.
        QTest::newRow("hh:mm") << "00:05" << 300000;
        // Five seconds would be 5000 ms, which is under the 10000 ms minimum.
        QTest::newRow("hh:mm:ss raised to 10 s") << "00:00:05" << 10000;
        QTest::newRow("hh:mm:ss") << "00:01:30" << 90000;
        QTest::newRow("other length") << "5" << 10000;
        QTest::newRow("absent") << "NULL" << 10000;
        // Has the length of hh:mm but is no valid time, so it falls back to the minimum like an
        // absent value.
        QTest::newRow("not a time") << "99:99" << 10000;
    }

    void hauteInterval()
    {
        QFETCH(QString, frequence);
        QTEST(Zelmar::hauteFrequencyMs(frequence), "ms");
    }

    void hauteArmsItsTimerOutsideTicketMode_data()
    {
        QTest::addColumn<bool>("ticketMode");
        QTest::newRow("normal") << false;
        QTest::newRow("ticket mode") << true;
    }

    void hauteArmsItsTimerOutsideTicketMode()
    {
        QFETCH(bool, ticketMode);
        EngineEnv env;
        // The presence of this file is the only difference between the two rows. It is written
        // before the engine exists, so that the mode is known when the playlists load.
        if (ticketMode)
            QVERIFY(TestSupport::writeFile(env.file("PathCadrelTicket.txt"), "/srv/tickets"));
        // Loaded in reverse, the Ticket playlist gets index 0, the Haute one 1 and the Normale one
        // 2. The indexes checked below rest on this order.
        QVERIFY(env.tree.writeFolder("A_PLAYLIST", playlist("Normale", {"a1"})));
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", playlist("Haute", {"h1"}).set("FREQUENCE", "00:01:30")));
        QVERIFY(env.tree.writeFolder("C_PLAYLIST", playlist("Ticket", {"t1"})));
        Zelmar engine;
        engine.updateZelmar();
        // The timer is looked up by its object name. Renaming it in the engine would make this
        // pointer null and the test crash at its first use.
        auto *timer = engine.findChild<QTimer *>("timerAFFICH");
        QCOMPARE(engine.state().indiceBoucleHaute, 1);
        QCOMPARE(timer->isActive(), !ticketMode);
        // "00:01:30" is 90 seconds, well above the minimum, so the interval is taken unchanged.
        if (!ticketMode)
            QCOMPARE(timer->interval(), 90000);
        // In ticket mode the Ticket playlist is recorded in the state and gets no descriptor.
        // Otherwise the state stays at -1 and the playlist is listed like an ordinary one.
        QCOMPARE(engine.state().indiceTicket, ticketMode ? 0 : -1);
        const QStringList expected = ticketMode
                                         ? QStringList{"A_PLAYLIST:Normale:2"}
                                         : QStringList{"C_PLAYLIST:Ticket:0", "A_PLAYLIST:Normale:2"};
        QCOMPARE(descriptorTexts(engine), expected);
    }

    void typeNullAfterHauteStopsTheTimer()
    {
        EngineEnv env;
        // No type is set here, and the table shows that as "NULL".
        QVERIFY(env.tree.writeFolder("A_MAIN", PlaylistContent().slide(imageSlide("m1"))));
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", playlist("Haute", {"h1"})));
        Zelmar engine;
        engine.updateZelmar();
        // Loaded first (index 0), before the Haute one: the timer runs.
        QVERIFY(engine.findChild<QTimer *>("timerAFFICH")->isActive());
        QCOMPARE(engine.playlistTable().value(PT::Priorite, 0), "NULL");
        // Neither row is listed: the first has no type, and a Haute playlist gets no descriptor.
        QVERIFY(engine.playlistDescriptors().isEmpty());
    }

    void mainFileWithOneTag()
    {
        EngineEnv env;
        // The eleven bars of the last value separate twelve entries. Dropping empty or repeated
        // ones would shift the texts against their slides.
        QVERIFY(env.tree.writeMain(PlaylistContent().set("SLIDENAMEIMAGE", "IMAGE/a.jpg|IMAGE/b.jpg")
                                       .set("NOMAFFICHE", "a||c")
                                       .set("WIDGETTEXTDEFIL", "|n|o|n|p|q|r|s|n|nn|n|")));
        Zelmar engine;
        QSignalSpy names(&engine, &Zelmar::signalPlaylistName);
        // Loads the one file directly, without the folder scan.
        engine.loadPlayerFile("ZELMAR/DATA/PLAYER.tarvo");
        const PlaylistTable &table = engine.playlistTable();
        QCOMPARE(table.count(), 1);
        QCOMPARE(table.slideList(PT::NameImage, 0), (QStringList{"IMAGE/a.jpg", "IMAGE/b.jpg"}));
        QCOMPARE(table.slideList(PT::NomAffiche, 0), (QStringList{"a", "", "c"}));
        // Entries repeated near and far, and empty ones at both ends.
        QCOMPARE(table.slideList(PT::TextDefil, 0),
                 (QStringList{"", "n", "o", "n", "p", "q", "r", "s", "n", "nn", "n", ""}));
        // An absent tag gives one "NULL" entry, not an empty list and not one entry per slide. The
        // missing enable tag does not get the main file rejected.
        QCOMPARE(table.enableLIST().at(0), QStringList{"NULL"});
        QCOMPARE(table.slideList(PT::SlideDelay, 0), QStringList{"NULL"});
        QCOMPARE(table.rawList(PT::PowerTime, 0), QStringList{"NULL"});
        // Named after the box's serial number (none here).
        QCOMPARE(table.displayNames(), QStringList{"NULL"});
        QCOMPARE(names.count(), 1);
        QVERIFY(tableAligned(table));
    }

    void dateFilterCompactsEveryList()
    {
        EngineEnv env;
        // Computed from today's date, so that the last slide has always expired, whatever day the
        // test runs.
        const QString yesterday = QDate::currentDate().addDays(-1).toString("dd/MM/yyyy");
        PlaylistContent content = playlist("Normale", {"s0", "s1", "s2"});
        // Slide 1 is dropped because it is OFF and slide 2 because its end date has passed. Slide
        // 0 has no dates and stays.
        content.set("SLIDEENABLE", "ON|OFF|ON")
            .set("DATEDEBUT", "NULL|NULL|01/01/2020")
            .set("DATEFIN", "NULL|NULL|" + yesterday)
            .set("WIDGETTEXTDEFIL", "t0|t1|t2");
        QVERIFY(env.tree.writeFolder("X_PLAYLIST", content));
        Zelmar engine;
        engine.loadPlayerFile("ZELMAR/DATA/X_PLAYLIST/PLAYER.tarvo");
        const PlaylistTable &table = engine.playlistTable();
        QCOMPARE(table.count(), 1);
        QCOMPARE(table.enableLIST().at(0), QStringList{"ON"});
        QCOMPARE(table.slideList(PT::NomAffiche, 0), QStringList{"s0"});
        // The same positions must go from each list. If this one were left alone, it would still
        // hold t1 and t2, which no longer have a slide.
        QCOMPARE(table.slideList(PT::TextDefil, 0), QStringList{"t0"});
        QCOMPARE(table.slideList(PT::DateFin, 0), QStringList{"NULL"});
    }

    void folderWithoutOnSlideIsRejected()
    {
        EngineEnv env;
        // The enable value is compared with case, so "on" does not count as ON.
        QVERIFY(env.tree.writeFolder("X_PLAYLIST", PlaylistContent().type("Normale").slide(imageSlide("x", "1", "on"))));
        QVERIFY(env.tree.writeFolder("Y_PLAYLIST", playlist("Normale", {"y"}).set("SLIDEENABLE", "OFF")));
        Zelmar engine;
        QSignalSpy names(&engine, &Zelmar::signalPlaylistName);
        engine.loadPlayerFile("ZELMAR/DATA/X_PLAYLIST/PLAYER.tarvo");
        engine.loadPlayerFile("ZELMAR/DATA/Y_PLAYLIST/PLAYER.tarvo");
        QCOMPARE(engine.playlistTable().count(), 0);
        // A rejected file changes nothing in the table, so no new list of names is sent.
        QCOMPARE(names.count(), 0);
        // The text is matched exactly, so changing the engine's message means changing it here
        // too.
        QVERIFY(MessageLog::of(QtDebugMsg).contains("VISUELS NON AJOUTES - PLAYLIST NON VALIDE!!!!"));
    }

    void mosaicStateNamesTheLastMosaicFile()
    {
        EngineEnv env;
        QVERIFY(env.tree.writeFolder("A", playlist("Mosaique", {"m"}).set("MOSAIQUE_NB_AFFICHES", "3")
                                              .set("MOSAIQUE_FREQUENCE", "4")));
        // A playlist of another type between the two mosaics, so that the last mosaic gets index
        // 2.
        QVERIFY(env.tree.writeFolder("B", playlist("Normale", {"n"})));
        QVERIFY(env.tree.writeFolder("C", playlist("Mosaique", {"m"}).set("MOSAIQUE_NB_AFFICHES", "0")
                                              .set("MOSAIQUE_FREQUENCE", "abc")));
        Zelmar engine;
        engine.loadPlayerFile("ZELMAR/DATA/A/PLAYER.tarvo");
        QCOMPARE(engine.state().mosaiqueNbAffiches, 3);
        QCOMPARE(engine.state().mosaiqueFrequence, 4);
        engine.loadPlayerFile("ZELMAR/DATA/B/PLAYER.tarvo");
        engine.loadPlayerFile("ZELMAR/DATA/C/PLAYER.tarvo");
        QCOMPARE(engine.state().indiceMosaique, 2);
        // Zero and a text that is no number both end up as 1, and they replace the 3 and 4 read
        // from the first mosaic.
        QCOMPARE(engine.state().mosaiqueNbAffiches, 1);
        QCOMPARE(engine.state().mosaiqueFrequence, 1);
    }

    void fusionJoinsPlaylistZero()
    {
        EngineEnv env;
        QVERIFY(env.tree.writeFolder("A", playlist("Normale", {"a1", "a2"})));
        QVERIFY(env.tree.writeFolder("B", playlist("Normale", {"b1"})));
        QVERIFY(env.tree.writeFolder("F", playlist("Fusion", {"f1", "f2"})));
        Zelmar engine;
        // A gets index 0 and B index 1. F comes last and is joined to row 0, not to the row loaded
        // just before it.
        for (const char *f : {"A", "B", "F"})
            engine.loadPlayerFile(QString("ZELMAR/DATA/%1/PLAYER.tarvo").arg(f));
        const PlaylistTable &table = engine.playlistTable();
        // The Fusion file adds no row of its own.
        QCOMPARE(table.count(), 2);
        QCOMPARE(table.slideList(PT::NomAffiche, 0), (QStringList{"a1", "a2", "f1", "f2"}));
        QCOMPARE(table.slideList(PT::NomAffiche, 1), QStringList{"b1"});
        // Each text is made of type, delay, name and file, joined by dashes. The leading dash
        // means that the type is empty for these slides.
        QCOMPARE(table.listAffiches.at(0),
                 (QStringList{"-10-a1-IMAGE/a1.jpg", "-10-a2-IMAGE/a2.jpg", "-10-f1-IMAGE/f1.jpg",
                              "-10-f2-IMAGE/f2.jpg"}));
        // Row 0 keeps its own type; "Fusion" does not appear in the table.
        QCOMPARE(table.PrioriteLIST(), (QStringList{"Normale", "Normale"}));
        QVERIFY(tableAligned(table));
    }

    void fusionOnAnEmptyTableKeepsTheTableAligned()
    {
        EngineEnv env;
        // Loaded first, so there is no row 0 to join. POWERTIME is set only here, to show whether
        // the value ends up in the wrong row.
        QVERIFY(env.tree.writeFolder("F", playlist("Fusion", {"f1"}).set("POWERTIME", "08:00|09:00")));
        QVERIFY(env.tree.writeFolder("B", playlist("Normale", {"b1"})));
        Zelmar engine;
        engine.loadPlayerFile("ZELMAR/DATA/F/PLAYER.tarvo");
        engine.loadPlayerFile("ZELMAR/DATA/B/PLAYER.tarvo");
        const PlaylistTable &table = engine.playlistTable();
        // The file makes a row of its own with an empty type, and B follows at index 1.
        QCOMPARE(table.PrioriteLIST(), (QStringList{"", "Normale"}));
        QCOMPARE(table.displayNames(), (QStringList{"F", "B"}));
        // B has no power time and must show "NULL" in its own row, not the value of F.
        QCOMPARE(table.rawList(PT::PowerTime, 1), QStringList{"NULL"});
        QVERIFY(tableAligned(table));
    }

    void visualListOfScreenOne()
    {
        EngineEnv env;
        PlaylistContent content;
        // One slide with a video, one with no file, and one on screen 2 that must stay out of the
        // list.
        content.type("Normale")
            .slide({{"SLIDEENABLE", "ON"}, {"SLIDETYPE", "VID"}, {"SLIDEDELAY", "10"}, {"NUMEROECRAN", "1"},
                    {"NOMAFFICHE", "v"}, {"SLIDENAMEIMAGE", ""}, {"SLIDENAMEVIDEO", "VIDEO/v.mp4"}})
            .slide({{"SLIDEENABLE", "ON"}, {"SLIDETYPE", "W"}, {"SLIDEDELAY", "5"}, {"NUMEROECRAN", "1"},
                    {"NOMAFFICHE", "w"}, {"SLIDENAMEIMAGE", ""}, {"SLIDENAMEVIDEO", ""}})
            .slide({{"SLIDEENABLE", "ON"}, {"SLIDETYPE", "I"}, {"SLIDEDELAY", "5"}, {"NUMEROECRAN", "2"},
                    {"NOMAFFICHE", "i"}, {"SLIDENAMEIMAGE", "IMAGE/i.jpg"}, {"SLIDENAMEVIDEO", ""}})
            .set("SLIDETYPE", "VID|W|I|EXTRA"); // one entry too many: skipped
        QVERIFY(env.tree.writeFolder("A", content));
        Zelmar engine;
        engine.loadPlayerFile("ZELMAR/DATA/A/PLAYER.tarvo");
        // The video slide shows its video path. The W slide has no file, so its text ends with the
        // last dash.
        QCOMPARE(engine.playlistTable().listAffiches.at(0),
                 (QStringList{"VID-10-v-VIDEO/v.mp4", "W-5-w-"}));
    }

    void singlePlayerForTextAndMusic()
    {
        EngineEnv env;
        QVERIFY(env.tree.writeFolder("A", playlist("Normale", {"a"})));
        QVERIFY(env.tree.writeFolder("T", playlist("Texte", {"t"})));
        Zelmar engine;
        engine.loadPlayerFile("ZELMAR/DATA/A/PLAYER.tarvo");
        // Checked before the Texte playlist loads, so the change below can only come from that
        // load.
        QVERIFY(!engine.systemSettings()->singlePlayeur());
        engine.loadPlayerFile("ZELMAR/DATA/T/PLAYER.tarvo");
        QVERIFY(engine.systemSettings()->singlePlayeur());
    }

    void priceSlides_data()
    {
        QTest::addColumn<QString>("enable");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::newRow("enabled price slide with text") << "ON" << "prix" << true;
        QTest::newRow("price slide off") << "OFF" << "prix" << false;
    }

    void priceSlides()
    {
        QFETCH(QString, enable);
        QFETCH(QString, text);
        EngineEnv env;
        // The folder name has no "PLAYLIST" in it. With it, the row whose slide is OFF would be
        // rejected at load, and the search would have no slide to judge.
        QVERIFY(env.tree.writeFolder("A", PlaylistContent().type("Normale")
                                              .slide(imageSlide("a"))
                                              .set("SLIDETYPE", "WIDGETPRIX")
                                              .set("SLIDEENABLE", enable)
                                              .set("WIDGETTEXTDEFIL", text)));
        Zelmar engine;
        engine.loadPlayerFile("ZELMAR/DATA/A/PLAYER.tarvo");
        QTEST(engine.findPriceSlides(), "found");
    }
};

// Runs the tests under QCoreApplication, so no display is needed, while the engine's QTimer still
// has the application object and event dispatcher it relies on.
QTEST_GUILESS_MAIN(TestPlaylistLoading)
#include "tst_playlistloading.moc"
