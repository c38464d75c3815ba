/*
 * Checks how a Zelmar engine turns stored playlists into the per-screen lists its pages read, and
 * how it moves from one playlist to the next. Most tests write playlist settings into the data
 * tree of an EngineEnv, build an engine, call updateZelmar and compare the lists of screens 1 to 4
 * with literal values. Others call the list fillers directly, or run by hand the slots that timers
 * would run, so no test has to wait for a real cycle. The files must be written before
 * updateZelmar, and a signal spy must exist before the call it observes. The tests share one
 * message log, emptied before each run, so message counts belong to a single data row.
 */
#include "buildconfig.h"
#include "contentname.h"
#include "engineenv.h"
#include "outsidenames.h"
#include "recorders.h"
#include "zelmar.h"

#include <QTimer>
#include <QUrl>
#include <QtTest>

namespace {

// Lets the tests loop over screen numbers although the engine has one accessor per screen. Every
// number other than 1, 2 or 3 gives screen 4, so callers must keep to 1 to 4.
MediaScreenData *screen(Zelmar &engine, int n)
{
    switch (n) {
    case 1: return engine.screen1Data();
    case 2: return engine.screen2Data();
    case 3: return engine.screen3Data();
    default: return engine.screen4Data();
    }
}

// Does the same for the engine's managers, whose per-screen models have different types. The
// return type is deduced, which compiles only if the four accessors of a manager return one and
// the same type.
template <typename Manager>
auto ecran(Manager *manager, int n)
{
    switch (n) {
    case 1: return manager->ecran1();
    case 2: return manager->ecran2();
    case 3: return manager->ecran3();
    default: return manager->ecran4();
    }
}

// Every list of every model of a screen describes the same slides.
bool screenAligned(Zelmar &engine, int n)
{
    const MediaScreenData *m = screen(engine, n);
    // The type list sets the reference length. Position i must mean the same slide in every model,
    // so one filler that skips a slide would shift all later entries of its lists against the
    // others.
    const qsizetype count = m->typeList().size();
    const QList<qsizetype> sizes{
        m->enableList().size(), m->delayList().size(), m->videoList().size(), m->imageList().size(),
        m->opacityList().size(), m->txtList().size(), m->nomList().size(),
        ecran(engine.meteoManager(), n)->city().size(), ecran(engine.rssManager(), n)->adress().size(),
        ecran(engine.webPageManager(), n)->adress().size(),
        ecran(engine.webPageManager(), n)->jsScript().size(),
        ecran(engine.scrollingTextManager(), n)->text().size(),
        ecran(engine.screenTimeManager(), n)->dateDebut().size(),
        ecran(engine.screenTimeManager(), n)->dayOfWeek().size()};
    for (qsizetype size : sizes)
        if (size != count)
            return false;
    return true;
}

// The data tree's place is known only at run time, so expected URLs are built from the environment
// instead of being written as constants. The relative path includes the ZELMAR folder, as in
// "ZELMAR/IMAGE/a.jpg".
QString fileUrl(const EngineEnv &env, const QString &relative)
{
    return QUrl::fromLocalFile(env.file(relative)).toString();
}

} // namespace

class TestPlaylistShow : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageLog> m_log;

private slots:
    // The log is created once, before the first test, and lives as long as the test object, so
    // messages from every engine built later can be counted.
    void initTestCase() { m_log = std::make_unique<MessageLog>(); }
    // Qt Test calls this before each test function and again before each data row. Without it, a
    // count such as "3 refusals" would include those of earlier rows.
    void init() { MessageLog::clear(); }

    // The slides of the playlist go to the screen their NUMEROECRAN names;
    // any other value puts them on screen 1.
    void slidesSplitByScreen_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QStringList>("screens");
        QTest::addColumn<QList<QStringList>>("names"); // per screen 1 to 4
        QTest::addColumn<QList<int>>("updated");        // dataUpdated per screen

        QTest::newRow("two screens side by side") << "0-0-50-100|50-0-50-100"
            << QStringList{"1", "2", "2", "1"}
            << QList<QStringList>{{"s0", "s3"}, {"s1", "s2"}, {}, {}} << QList<int>{1, 1, 0, 0};
        // Traced by slide: s0 goes to screen 2, s3 to 4 and s4 to 3. The entries "7", "NULL" and
        // "" name no screen, so s1, s2 and s5 gather on screen 1 in playlist order.
        QTest::newRow("four screens, odd numbers on screen 1") << "0-0-50-50|50-0-50-50|0-50-50-50|50-50-50-50"
            << QStringList{"2", "7", "NULL", "4", "3", ""}
            << QList<QStringList>{{"s1", "s2", "s5"}, {"s0"}, {"s4"}, {"s3"}} << QList<int>{1, 1, 1, 1};
        // Screen 1 stays empty and must not signal dataUpdated. The "NULL" layout stands for a
        // single area over the whole surface, expected below as "0-0-100-100".
        QTest::newRow("all on screen 2") << "NULL" << QStringList{"2", "2"}
            << QList<QStringList>{{}, {"s0", "s1"}, {}, {}} << QList<int>{0, 1, 0, 0};
    }

    void slidesSplitByScreen()
    {
        QFETCH(QString, config);
        QFETCH(QStringList, screens);
        QFETCH(QList<QStringList>, names);
        QFETCH(QList<int>, updated);
        // The environment is declared before the engine here and in the other tests. Locals are
        // destroyed in reverse order, so the data tree outlives the engine that uses it.
        EngineEnv env;
        PlaylistContent content;
        content.type("Normale").set("CONFIGECRAN", config);
        for (int i = 0; i < screens.size(); ++i)
            content.slide(imageSlide("s" + QString::number(i), screens.at(i)));
        QVERIFY(env.tree.writeMain(content));

        Zelmar engine;
        // A QSignalSpy cannot be copied or moved, so the vector holds pointers. A spy records only
        // what is emitted after its construction, hence the spies come before updateZelmar.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (int n = 1; n <= 4; ++n)
            spies.push_back(std::make_unique<QSignalSpy>(screen(engine, n), &MediaScreenData::dataUpdated));
        QSignalSpy size(&engine, &Zelmar::sizeEcranReady);
        QSignalSpy ready(&engine, &Zelmar::mediaDataReady);
        engine.updateZelmar();

        // Screens count from 1 and the expected lists from 0, hence n - 1. The alignment check
        // also covers screens without slides, where all lists must be empty together.
        for (int n = 1; n <= 4; ++n) {
            QCOMPARE(screen(engine, n)->nomList(), names.at(n - 1));
            QCOMPARE(spies[n - 1]->count(), updated.at(n - 1));
            QVERIFY(screenAligned(engine, n));
        }
        QCOMPARE(size.count(), 1);
        QCOMPARE(ready.count(), 1);
        // A layout has one area per screen, separated by "|": "0-0-50-100|50-0-50-100" must come
        // back as two entries, in the same order.
        QCOMPARE(engine.ecranPourcentageList(),
                 config == "NULL" ? QStringList{"0-0-100-100"} : config.split('|'));
        QCOMPARE(engine.managerPlaying(), "PLAYER");
    }

    // What each filler writes for one slide: converted dates and times,
    // widget values, file URLs under the data tree, streams unchanged.
    void slideContents()
    {
        EngineEnv env;
        // Set before the engine is built, and expected back from engine.marque() at the end of the
        // test.
        GlobalSettings::MARQUE = "ORVEL";
        // A page on the maker's host whose link parameter carries a stream address. The last slide
        // uses it to check that the engine takes the stream out of the page address.
        const QString streamPage = QString("https://") + BuildConfig::makerHost
                                   + "/WebManager/?page=streaming&link=rtsp://cam/1";
        PlaylistContent content;
        content.type("Normale").set("INTERACTION", "TACTILE");
        // The only slide here with dates, times, an opacity, an image and a text picture, so its
        // values show the conversions while the other slides show what an absent setting becomes.
        content.slide({{"SLIDEENABLE", "ON"}, {"SLIDETYPE", "WIDGETMETEO"}, {"SLIDEDELAY", "10"},
                    {"SLIDEOPACITY", "80"}, {"NUMEROECRAN", "1"}, {"NOMAFFICHE", "meteo"},
                    {"DATEDEBUT", "25/12/2024"}, {"DATEFIN", "31/12/2099"}, {"HEUREDEBUT", "08:30"},
                    {"HEUREFIN", "18:00"}, {"JOURSSEMAINE", "1234567"}, {"WIDGETMETEOCITY", "Lyon"},
                    {"WIDGETMETEOLANGUE", "fr"}, {"WIDGETMETEOZIP", "69000"},
                    {"SLIDENAMEIMAGE", "IMAGE/a.jpg"}, {"SLIDENAMEVIDEO", ""}, {"SLIDENAMETXT", "TEXT/t.png"}});
        // A slide that is "OFF" leaves no trace: it takes no position in any list, and its text
        // "Bonjour" and its video appear nowhere. Four slides are written and three entries are
        // expected in each list.
        content.slide({{"SLIDEENABLE", "OFF"}, {"SLIDETYPE", "WIDGETTEXT"}, {"SLIDEDELAY", "5"},
                    {"NUMEROECRAN", "1"}, {"NOMAFFICHE", "texte"}, {"DATEDEBUT", "NULL"},
                    {"DATEFIN", "31/12/2024"}, {"HEUREDEBUT", ""}, {"JOURSSEMAINE", ""},
                    {"WIDGETTEXTDEFIL", "Bonjour"}, {"WIDGETTEXTCOLOR", "#FFFFFF"},
                    {"WIDGETTEXTBACKGROUNDCOLOR", "#000000"}, {"SLIDENAMEVIDEO", "VIDEO/v.mp4"}});
        content.slide({{"SLIDEENABLE", "ON"}, {"SLIDETYPE", "WIDGETSITEWEB"}, {"SLIDEDELAY", "20"},
                    {"NUMEROECRAN", "1"}, {"NOMAFFICHE", "web"}, {"SLIDERWEBADRESSE", "https://a.invalid/p"},
                    {"SLIDERWEBREFRESH", "60000"}, {"SLIDERSSADRESSE", "https://a.invalid/rss"},
                    {"SLIDERSSDELAY", "7"}, {"SLIDENAMEVIDEO", "rtsp://cam/2"}});
        content.slide({{"SLIDEENABLE", "ON"}, {"SLIDETYPE", "WIDGETSITEWEB"}, {"SLIDEDELAY", "0"},
                    {"NUMEROECRAN", "1"}, {"NOMAFFICHE", "stream"}, {"SLIDERWEBADRESSE", streamPage},
                    {"SLIDENAMEVIDEO", "VIDEO/x.mp4"}});
        QVERIFY(env.tree.writeMain(content));

        Zelmar engine;
        QSignalSpy status(&engine, &Zelmar::signalStatus);
        engine.updateZelmar();
        QCOMPARE(status.count(), 1);
        // The extra parentheses around a braced list are needed here and below: the preprocessor
        // splits macro arguments at commas inside braces, but not at commas inside parentheses.
        QCOMPARE(status.first(), (QVariantList{false, 0, 0, 0, 3, 0, 0, 100, 0, 100}));

        const MediaScreenData *media = engine.screen1Data();
        QCOMPARE(media->enableList(), (QStringList{"ON", "ON", "ON"}));
        QCOMPARE(media->nomList(), (QStringList{"meteo", "web", "stream"}));
        QCOMPARE(media->typeList(), (QStringList{"WIDGETMETEO", "WIDGETSITEWEB", ""}));
        QCOMPARE(media->delayList(), (QStringList{"10", "20", "0"}));
        QCOMPARE(media->opacityList(), (QStringList{"80", "", ""}));
        // The playlist names media relative to the player folder. The engine adds "ZELMAR/" and
        // turns the result into a file URL, but leaves an absent medium as an empty string.
        QCOMPARE(media->imageList(), (QStringList{fileUrl(env, "ZELMAR/IMAGE/a.jpg"), "", ""}));
        QCOMPARE(media->txtList(), (QStringList{fileUrl(env, "ZELMAR/TEXT/t.png"), "", ""}));
        QCOMPARE(media->videoList(), (QStringList{"", "rtsp://cam/2", "rtsp://cam/1"}));

        const ScreenData *time = engine.screenTimeManager()->ecran1();
        // Dates are turned from day/month/year to year,month,day, so "25/12/2024" becomes
        // "2024,12,25", and times from "08:30" to "08,30". Unlike the media lists, these use
        // "NULL" and not an empty string for a missing value.
        QCOMPARE(time->dateDebut(), (QStringList{"2024,12,25", "NULL", "NULL"}));
        QCOMPARE(time->dateFin(), (QStringList{"2099,12,31", "NULL", "NULL"}));
        QCOMPARE(time->timeDebut(), (QStringList{"08,30", "NULL", "NULL"}));
        QCOMPARE(time->timeFin(), (QStringList{"18,00", "NULL", "NULL"}));
        QCOMPARE(time->dayOfWeek(), (QStringList{"1234567", "NULL", "NULL"}));

        QCOMPARE(engine.meteoManager()->ecran1()->city(), (QStringList{"Lyon", "", ""}));
        QCOMPARE(engine.meteoManager()->ecran1()->zip(), (QStringList{"69000", "", ""}));
        QCOMPARE(engine.webPageManager()->ecran1()->adress(),
                 (QStringList{"", "https://a.invalid/p", streamPage}));
        QCOMPARE(engine.webPageManager()->ecran1()->refresh(), (QStringList{"", "60000", ""}));
        // No feed in the cache: an empty entry per slide, never the remote address.
        QCOMPARE(engine.rssManager()->ecran1()->adress(), (QStringList{"", "", ""}));
        // The delay is kept even though the feed address is empty, so both lists still have one
        // entry per slide.
        QCOMPARE(engine.rssManager()->ecran1()->delay(), (QStringList{"", "7", ""}));
        QCOMPARE(engine.scrollingTextManager()->ecran1()->text(), (QStringList{"", "", ""}));
        QCOMPARE(engine.inTouchManagement(), "TACTILE");
        QCOMPARE(engine.marque(), "ORVEL");
        // The path ends with a slash, so a relative name can be appended to it directly.
        QCOMPARE(engine.systemSettings()->systemPath(), env.root.path() + "/");
    }

    // Media names from the playlist go through the one rule of the data
    // tree: a name that would leave the player folder shows nothing, a good
    // one gives the file URL under it.
    void mediaNamesConfined_data() { OutsideNames::addTable(); }

    void mediaNamesConfined()
    {
        QFETCH(QString, name);
        QFETCH(bool, refused);
        EngineEnv env;
        Zelmar engine;
        const QString entry = QStringLiteral("ZELMAR/") + name;
        // The same entry is passed as video (fourth list), image (fifth) and text picture
        // (seventh), so one call checks the rule for the three kinds of medium.
        engine.show_media4({}, {"A"}, {"5"}, {entry}, {entry}, {"100"}, {entry}, {"1"}, {"n"});
        const QString expected = refused ? QString() : fileUrl(env, entry);
        MediaScreenData *media = engine.screen1Data();
        QCOMPARE(media->imageList(), QStringList{expected});
        QCOMPARE(media->videoList(), QStringList{expected});
        QCOMPARE(media->txtList(), QStringList{expected});
        // Each of the three lists reports its own refusal, so a refused name gives three warnings
        // for one slide and an accepted name none.
        QCOMPARE(MessageLog::of(QtWarningMsg).filter("Refused name for media name").size(), refused ? 3 : 0);
    }

    // A name with a control character anywhere, before its folder too, is
    // refused with the installer's own line, naming it as sent.
    void controlCharacterNamesRefusedAsInstalled_data()
    {
        // Each row puts the control character in a different place: before the folder, inside the
        // file name, and just before the extension.
        QTest::addColumn<QString>("name");
        QTest::newRow("tab before the folder") << QStringLiteral("\tIMAGE/leadtab.jpg");
        QTest::newRow("CR inside") << QStringLiteral("IMAGE/a\rb.jpg");
        QTest::newRow("next line (C1)") << QString::fromUtf8("VIDEO/nel\u0085.mp4");
    }

    void controlCharacterNamesRefusedAsInstalled()
    {
        QFETCH(QString, name);
        EngineEnv env;
        Zelmar engine;
        const QString entry = QStringLiteral("ZELMAR/") + name;
        engine.show_media4({}, {"A"}, {"5"}, {entry}, {entry}, {"100"}, {entry}, {"1"}, {"n"});
        MediaScreenData *media = engine.screen1Data();
        QCOMPARE(media->imageList(), QStringList{QString()});
        QCOMPARE(media->videoList(), QStringList{QString()});
        // One line is expected per list: video, image and text.
        const QStringList refused = MessageLog::of(QtWarningMsg).filter("Media name refused:");
        QCOMPARE(refused.size(), 3);
        // The line names the medium without the "ZELMAR/" that was put in front of it, and passes
        // it through ContentName::forLog, so a raw tab or line break is never compared here as
        // plain text.
        QCOMPARE(refused.first(), QStringLiteral("Media name refused: ") + ContentName::forLog(name));
        // These names are stopped by the control character check alone. A second line from the
        // data tree rule would mean that one refusal is reported twice.
        QCOMPARE(MessageLog::of(QtWarningMsg).filter("Refused name for media name").size(), 0);
    }

    // A slide without a medium reads "NULL" from its store: no file, so the
    // pages neither play nor show ".../ZELMAR/NULL".
    void absentMediumIsNoFile()
    {
        EngineEnv env;
        Zelmar engine;
        const QString entry = QStringLiteral("ZELMAR/NULL");
        engine.show_media4({}, {"", ""}, {"5", "5"}, {entry, "ZELMAR/VIDEO/v.mp4"}, {entry, entry}, {"100", "100"},
                           {entry, entry}, {"1", "1"}, {"a", "b"});
        MediaScreenData *media = engine.screen1Data();
        // Media are judged one by one: the second slide keeps its video although its image and
        // text are absent, and the first slide keeps its position with an empty entry.
        QCOMPARE(media->videoList(), (QStringList{"", fileUrl(env, "ZELMAR/VIDEO/v.mp4")}));
        QCOMPARE(media->imageList(), (QStringList{"", ""}));
        QCOMPARE(media->txtList(), (QStringList{"", ""}));
    }

    // A slide's video may be a network stream; an address of any other
    // scheme would have the player open something of the box itself.
    void videoStreamSchemes_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("passes");
        QTest::newRow("rtsp") << "rtsp://u:p@cam.invalid/1" << true;
        QTest::newRow("rtp") << "rtp://239.0.0.1:5004" << true;
        QTest::newRow("rtmp") << "rtmp://live.invalid/app/key" << true;
        QTest::newRow("srt") << "srt://live.invalid:9000" << true;
        QTest::newRow("udp") << "udp://@:1234" << true;
        QTest::newRow("http") << "http://s.invalid/live" << true;
        // The scheme is compared without regard to case, yet the address must reach the list
        // exactly as written, capitals included.
        QTest::newRow("HTTPS") << "HTTPS://s.invalid/live.m3u8" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("edl") << "edl://%11%/etc/shadow" << false;
        QTest::newRow("av device") << "av://v4l2:/dev/video0" << false;
        QTest::newRow("no scheme") << "://x" << false;
        // Anything that contains "://" is judged as a stream address, even if it looks like a file
        // in a folder. "VIDEO/a" is not an accepted scheme, so the entry is refused and not looked
        // up in the data tree.
        QTest::newRow("scheme in a folder name") << "VIDEO/a://b.mp4" << false;
    }
    void videoStreamSchemes()
    {
        QFETCH(QString, entry);
        QFETCH(bool, passes);
        EngineEnv env;
        PlaylistContent content;
        content.type("Normale");
        content.slide({{"SLIDEENABLE", "ON"}, {"SLIDETYPE", ""}, {"SLIDEDELAY", "10"}, {"NUMEROECRAN", "1"},
                       {"NOMAFFICHE", "stream"}, {"SLIDENAMEVIDEO", entry}});
        // An ordinary file follows the tested entry. It must stay in second position, which shows
        // that a refused stream leaves an empty entry and does not shift the slides after it.
        content.slide({{"SLIDEENABLE", "ON"}, {"SLIDETYPE", ""}, {"SLIDEDELAY", "10"}, {"NUMEROECRAN", "1"},
                       {"NOMAFFICHE", "file"}, {"SLIDENAMEVIDEO", "VIDEO/v.mp4"}});
        QVERIFY(env.tree.writeMain(content));
        Zelmar engine;
        engine.updateZelmar();
        QCOMPARE(engine.screen1Data()->videoList(),
                 (QStringList{passes ? entry : "", fileUrl(env, "ZELMAR/VIDEO/v.mp4")}));
        // The refusal is logged as a debug message, not as a warning like refused file names, and
        // it quotes the entry unchanged.
        QCOMPARE(MessageLog::of(QtDebugMsg).filter("Flux vidéo refusé: " + entry).size(), passes ? 0 : 1);
    }

    void directFillerRules()
    {
        EngineEnv env;
        Zelmar engine;
        // Enable list shorter than the slides: the others are on; a path
        // that climbs out of the data tree is refused.
        engine.show_media4({"OFF"}, {"A", "B", "C"}, {"1", "2", "3"},
                           {"ZELMAR/", "ZELMAR/http://s.invalid/live", "ZELMAR/VIDEO/v.mp4"},
                           {"ZELMAR/../../etc/passwd", "ZELMAR/", "ZELMAR/IMAGE/i.jpg"}, {}, {},
                           {"1", "1", "1"}, {});
        QCOMPARE(engine.screen1Data()->enableList(), (QStringList{"OFF", "ON", "ON"}));
        QCOMPARE(engine.screen1Data()->videoList(),
                 (QStringList{"", "http://s.invalid/live", fileUrl(env, "ZELMAR/VIDEO/v.mp4")}));
        QCOMPARE(engine.screen1Data()->imageList(), (QStringList{"", "", fileUrl(env, "ZELMAR/IMAGE/i.jpg")}));
        // The names were passed as an empty list, and each slide still gets an entry.
        QCOMPARE(engine.screen1Data()->nomList(), (QStringList{"", "", ""}));

        // A slide with no screen entry goes nowhere; a page-web list shorter
        // than the slides still gives every slide an entry.
        engine.showPageWeb({"W", "W", "W"}, {"1", "1", "x"}, {"https://p.invalid"}, {}, {}, {});
        // Called directly, the filler drops the third slide because "x" is none of the four
        // screens, so three slides give two entries. Through updateZelmar such a slide would go to
        // screen 1, as slidesSplitByScreen shows.
        QCOMPARE(engine.webPageManager()->ecran1()->adress(), (QStringList{"https://p.invalid", ""}));
        QCOMPARE(engine.webPageManager()->ecran1()->jsScript(), (QStringList{"", ""}));

        engine.setRssFeeds({"WIDGETRSS"}, {"1"}, {}, {}, "01:00:00", "5");
        // The period is given as hours:minutes:seconds and kept in milliseconds: one hour is 3600
        // s, hence 3600000.
        QCOMPARE(engine.state().rssRefreshPeriod, 3600000);
        engine.setRssFeeds({"WIDGETRSS"}, {"1"}, {}, {}, "NULL", "5");
        // Without a usable period the engine falls back to ten minutes: 600 s, hence 600000.
        QCOMPARE(engine.state().rssRefreshPeriod, 600000);
    }

    void pageGeometry_data()
    {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<QString>("rotation");
        QTest::addColumn<QStringList>("expected"); // degre, largeur, hauteur, LED
        // A playlist that sets its own width turns the rotation of 90 into 0 and reports "OUI" as
        // its last value.
        QTest::newRow("sized playlist is never rotated") << "1920" << "1080" << "90"
            << QStringList{"0", "1920", "1080", "OUI"};
        // The width alone decides: a height without a width does not count as a size, so the
        // rotation is kept and the last value is "NON".
        QTest::newRow("no width: the window size") << "NULL" << "1080" << "90"
            << QStringList{"90", "1920", "1080", "NON"};
        QTest::newRow("no rotation") << "" << "" << "NULL" << QStringList{"0", "1920", "1080", "NON"};
    }

    void pageGeometry()
    {
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(QString, rotation);
        QFETCH(QStringList, expected);
        EngineEnv env;
        QVERIFY(env.tree.writeMain(playlist("Normale", {"a"}).set("ECRANLARGEUR", width)
                                       .set("ECRANHAUTEUR", height).set("ROTATION2", rotation)));
        Zelmar engine;
        engine.updateZelmar();
        QCOMPARE((QStringList{engine.mediaDegre(), engine.ecranLargeur(), engine.ecranHauteur(),
                              engine.ecranLED()}),
                 expected);
    }

    // The models keep their lists between showings: showing the same
    // content again only tells the pages to restart.
    void unchangedReloadEmitsNoListSignal()
    {
        EngineEnv env;
        // The start date gives the screen time lists one real value and one "NULL", so the second
        // showing has to recognise both as unchanged.
        QVERIFY(env.tree.writeMain(playlist("Normale", {"a", "b"}).set("DATEDEBUT", "01/01/2020|NULL")));
        Zelmar engine;
        engine.updateZelmar();

        // The counters are attached after the first showing, which fills the lists and so changes
        // them. Only what the second updateZelmar emits is counted.
        SignalCounter media(engine.screen1Data());
        SignalCounter time(engine.screenTimeManager()->ecran1());
        SignalCounter page(&engine);
        engine.updateZelmar();
        // dataUpdated is sent even without a change, because it is what restarts the pages. A list
        // signal beside it would mean that equal content was treated as new.
        QCOMPARE(media.fired(), QStringList{"dataUpdated"});
        QVERIFY(time.fired().isEmpty());
        QVERIFY(page.fired().contains("sizeEcranReady"));
        QVERIFY(!page.fired().contains("ecranPourcentageListChanged"));
    }

    void hauteShowsSuccessiveSlices_data()
    {
        QTest::addColumn<QString>("count");
        QTest::addColumn<QList<QStringList>>("slices");
        const QStringList all{"h0", "h1", "h2", "h3", "h4", "h5", "h6"};
        // With 7 slides and 3 per showing, the slices start at 0, 3 and 6. The last one holds only
        // h6: it is not filled up from the start, and the showing after it begins again at h0.
        QTest::newRow("3 of 7") << "3"
            << QList<QStringList>{{"h0", "h1", "h2"}, {"h3", "h4", "h5"}, {"h6"}, {"h0", "h1", "h2"}};
        // A count that is no number, zero, negative or larger than the 7 slides means the whole
        // playlist. It is expected twice, since a cursor that moved would change the second
        // showing.
        for (const char *whole : {"OFF", "0", "-4", "9"})
            QTest::newRow(whole) << whole << QList<QStringList>{all, all};
    }

    void hauteShowsSuccessiveSlices()
    {
        QFETCH(QString, count);
        QFETCH(QList<QStringList>, slices);
        EngineEnv env;
        // Loaded in reverse name order: C (0), B (1), A (2, Haute).
        QVERIFY(env.tree.writeFolder("A_PLAYLIST",
                                     playlist("Haute", {"h0", "h1", "h2", "h3", "h4", "h5", "h6"})
                                         .set("NBREAFFICHEHAUTE", count)));
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", playlist("Normale", {"n1"})));
        QVERIFY(env.tree.writeFolder("C_PLAYLIST", playlist("Normale", {"n0"})));
        Zelmar engine;
        engine.updateZelmar();
        // The Haute playlist is known by its load position, so A, loaded third, has index 2.
        QCOMPARE(engine.state().indiceBoucleHaute, 2);
        engine.slotTempsBoucle(); // the cycle moves on to playlist 1
        QCOMPARE(engine.screen1Data()->nomList(), QStringList{"n1"});

        for (const QStringList &slice : slices) {
            engine.gotToPlaylistHaute(); // the interruption timer fires
            QCOMPARE(engine.screen1Data()->nomList(), slice);
            // The interruption remembers the playlist it broke into, here 1, so that the end of
            // its loop leads back there and not on to the next one. Afterwards -1 means that no
            // return is pending.
            QCOMPARE(engine.state().indiceRetour, 1);
            engine.slotTempsBoucle(); // end of loop: back to playlist 1
            QCOMPARE(engine.state().indiceRetour, -1);
            QCOMPARE(engine.screen1Data()->nomList(), QStringList{"n1"});
            // The display timer has to be running after each return, or the interrupted playlist
            // would never end.
            QVERIFY(engine.findChild<QTimer *>("timerAFFICH")->isActive());
        }
    }

    void mosaicInsertsSlidesAndCarriesItsCursor()
    {
        EngineEnv env;
        // Loaded in reverse name order: C (0), B (1, mosaic), A (2, main).
        PlaylistContent main = playlist("Normale", {"a1", "a2", "a3", "a4"}).set("WIDGETTEXTDEFIL", "t1");
        // The main playlist is given one text only, so the merge also meets a list shorter than
        // the slides.
        QVERIFY(env.tree.writeFolder("A_PLAYLIST", main));
        // Its second slide has no valid screen number: screen 1, as when shown alone.
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", playlist("Mosaique", {"m1", "m2", "m3"})
                                                       .set("NUMEROECRAN", "1|NULL|1")
                                                       .set("MOSAIQUE_NB_AFFICHES", "1")
                                                       .set("MOSAIQUE_FREQUENCE", "2")));
        // Not an ordinary playlist: its showing at load takes no mosaic slide.
        QVERIFY(env.tree.writeFolder("C_PLAYLIST", playlist("Deroulante", {"c1"})));
        Zelmar engine;
        engine.updateZelmar();
        QCOMPARE(engine.state().indiceMosaique, 1);
        QCOMPARE(engine.state().mosaiqueCurseur, 0);

        engine.updateZelmarIndice(2);
        // Two main slides are followed by one mosaic slide: a1, a2, m1, then a3, a4, m2. The
        // cursor is then at m3, where the next merged showing goes on.
        QCOMPARE(engine.screen1Data()->nomList(), (QStringList{"a1", "a2", "m1", "a3", "a4", "m2"}));
        // The main text list was shorter: empty entries, never a crash.
        QCOMPARE(engine.scrollingTextManager()->ecran1()->text(),
                 (QStringList{"t1", "", "NULL", "", "", ""}));
        QVERIFY(screenAligned(engine, 1));

        engine.updateZelmarIndice(1); // the mosaic playlist itself is shown as it is
        QCOMPARE(engine.screen1Data()->nomList(), (QStringList{"m1", "m2", "m3"}));
        engine.updateZelmarIndice(2);
        // The merge goes on with m3 and wraps round to m1. Showing the mosaic playlist alone in
        // between has not moved the cursor.
        QCOMPARE(engine.screen1Data()->nomList(), (QStringList{"a1", "a2", "m3", "a3", "a4", "m1"}));
    }

    void mosaicOrder()
    {
        int cursor = 0;
        // The arguments are 4 main slides, 3 mosaic slides, 1 mosaic slide per insertion and an
        // insertion after every 2 main slides. In a step, true means the mosaic playlist and the
        // number is the index in its source.
        const auto order = Zelmar::mosaicOrder(4, 3, 1, 2, cursor);
        const QList<Zelmar::MosaicStep> expected{{false, 0}, {false, 1}, {true, 0},
                                                 {false, 2}, {false, 3}, {true, 1}};
        QCOMPARE(order, expected);
        // The cursor is passed by reference and left on the next mosaic slide to show: 0 and 1
        // were used, so it is 2.
        QCOMPARE(cursor, 2);
        cursor = 7; // out of range: starts again at 0
        // One main slide, shorter than the spacing of 5, is still followed by one insertion of 3
        // slides, which makes 4 steps. The two mosaic slides are taken as 0, 1, 0, so the cursor
        // ends at 1.
        QCOMPARE(Zelmar::mosaicOrder(1, 2, 3, 5, cursor).size(), 4);
        QCOMPARE(cursor, 1);
    }

    // A malformed file (per-slide lists of different lengths) is shown
    // without crash, through the Haute slice and the mosaic merge.
    void unequalListsAreBoundChecked()
    {
        EngineEnv env;
        PlaylistContent bad;
        // Each list has its own length: five enabled slides, one type, three delays, seven
        // screens, two names, one date and six addresses. No list can serve as a limit for the
        // others without a bounds check.
        bad.type("Haute").set("SLIDEENABLE", "ON|ON|ON|ON|ON").set("SLIDETYPE", "A")
            .set("SLIDEDELAY", "1|2|3").set("NUMEROECRAN", "1|2|3|4|1|2|3")
            .set("NOMAFFICHE", "x|y").set("DATEDEBUT", "01/01/2020").set("NBREAFFICHEHAUTE", "2")
            .set("WIDGETMETEOCITY", "").set("SLIDERWEBADRESSE", "https://a.invalid|https://b.invalid|c|d|e|f");
        QVERIFY(env.tree.writeFolder("A_PLAYLIST", bad));
        // The three playlists share the same uneven lists and differ only in type, so each path
        // through the engine meets the same data.
        PlaylistContent mosaic = bad;
        mosaic.type("Mosaique");
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", mosaic));
        PlaylistContent normal = bad;
        normal.type("Normale");
        QVERIFY(env.tree.writeFolder("C_PLAYLIST", normal));
        Zelmar engine;
        engine.updateZelmar(); // shows C, merged with B
        for (int n = 1; n <= 4; ++n)
            QVERIFY(screenAligned(engine, n));
        // Empty lists have equal lengths too, so without this check the alignment test would also
        // pass if nothing had been shown.
        QVERIFY(!engine.screen1Data()->typeList().isEmpty());
        // Called twice so that a second slice is also taken from the uneven lists, not only the
        // first.
        engine.gotToPlaylistHaute();
        engine.gotToPlaylistHaute();
        for (int n = 1; n <= 4; ++n)
            QVERIFY(screenAligned(engine, n));
    }

    void webApplicationMarkers_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("timeout");
        QTest::addColumn<QStringList>("site"); // url, timeout
        QTest::addColumn<bool>("mediaFilled");
        QTest::addColumn<QString>("musique");
        QTest::addColumn<QString>("idAgency");
        QTest::addColumn<QString>("radio");

        QTest::newRow("none") << "NULL" << "NULL" << QStringList{"", ""} << true << "" << "" << "";
        // The marker at the start of the address selects the mode and is removed from the result.
        // In this mode the web application takes the whole page: no media list is filled, and the
        // timeout becomes "OFF" although 30000 was given.
        QTest::newRow("whole-page web application") << "#SITEWEBAPP#https://app.invalid/x" << "30000"
            << QStringList{"https://app.invalid/x", "OFF"} << false << "" << "" << "";
        // The queue keeps the slides and the timeout, starts the waiting music and takes the
        // agency from the address query, here 42.
        QTest::newRow("waiting queue") << "#ATTENTE#https://q.invalid/?idAgency=42" << "30000"
            << QStringList{"https://q.invalid/?idAgency=42", "30000"} << true << "qrc:/images/Short.mp3"
            << "42" << "";
        // Without an idAgency in the address, agency "1" is used, so the queue still has an agency
        // to ask for.
        QTest::newRow("waiting queue without agency") << "#ATTENTE#https://q.invalid/" << "NULL"
            << QStringList{"https://q.invalid/", "NULL"} << true << "qrc:/images/Short.mp3" << "1" << "";
        // A radio address goes only to urlRadio. It is no site, so the address and the timeout of
        // the site stay empty.
        QTest::newRow("radio") << "#RADIO#http://radio.invalid/s" << "NULL"
            << QStringList{"", ""} << true << "" << "" << "http://radio.invalid/s";
        // The timeout is taken from the position of the chosen address: the first http entry is
        // the second of the list, so "6000" applies and not "5".
        QTest::newRow("first http entry of a list") << "nothing|https://t.invalid/" << "5|6000"
            << QStringList{"https://t.invalid/", "6000"} << true << "" << "" << "";
    }

    void webApplicationMarkers()
    {
        QFETCH(QString, url);
        QFETCH(QString, timeout);
        QFETCH(QStringList, site);
        QFETCH(bool, mediaFilled);
        EngineEnv env;
        QVERIFY(env.tree.writeMain(playlist("Normale", {"a"}).set("WEBAPPURL", url).set("WEBAPPTIMEOUT", timeout)));
        Zelmar engine;
        engine.updateZelmar();
        QCOMPARE(engine.systemSettings()->siteWebTactileUrl(), site.at(0));
        QCOMPARE(engine.systemSettings()->siteWebTactileTimeout(), site.at(1));
        // Only the whole-page application leaves the screen without media. In the other modes the
        // slide is still loaded beside the site, the queue or the radio.
        QCOMPARE(engine.screen1Data()->hasData(), mediaFilled);
        // QTEST compares the value with the data column of the given name, which saves fetching
        // that column first.
        QTEST(engine.systemSettings()->musiqueFile(), "musique");
        QTEST(engine.state().idAgency, "idAgency");
        QTEST(engine.state().urlRadio, "radio");
        QFETCH(QString, idAgency);
        // The events timer runs only for a waiting queue, which is recognised here by its agency.
        QCOMPARE(engine.findChild<QTimer *>("timerEvents")->isActive(), !idAgency.isEmpty());
        // The rows begin with a marker, "NULL" or another word, and a later http entry in a list
        // does not count, so the address is expected empty.
        QCOMPARE(engine.systemSettings()->urlSiteWeb(), url.startsWith("http") ? url : QString());
    }

    void emptyPlaylistAsksForContentAndMovesOn()
    {
        EngineEnv env;
        // An image name without a slide type or an enabled slide makes no slide, so the playlist
        // counts as empty although the file exists.
        QVERIFY(env.tree.writeMain(PlaylistContent().set("SLIDENAMEIMAGE", "IMAGE/a.jpg")));
        Zelmar engine;
        QSignalSpy force(&engine, &Zelmar::signalForcePlayerToUpdate);
        engine.updateZelmar();
        // The request may be sent more than once while the engine looks for something to show, so
        // only its presence is checked.
        QVERIFY(force.count() >= 1);
        QVERIFY(!engine.screen1Data()->hasData());
    }

    void singlePlaylistLoopsAlone()
    {
        EngineEnv env;
        QVERIFY(env.tree.writeMain(playlist("Deroulante", {"a"})));
        Zelmar engine;
        QSignalSpy single(engine.systemSettings(), &SystemSettings::requestBoucleUnique);
        engine.updateZelmar();
        // With nothing to move on to, the engine must ask the pages once to loop on this playlist
        // themselves.
        QCOMPARE(single.count(), 1);
        QVERIFY(engine.systemSettings()->bacheImageActive());
    }

    // Playlist 0 shown twice within a second: the player pauses a minute,
    // loads nothing and tells the pages to stop; then the cycle resumes.
    void passWatchdog()
    {
        EngineEnv env;
        QVERIFY(env.tree.writeFolder("A_PLAYLIST", playlist("Normale", {"a"})));
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", playlist("Normale", {"b"})));
        Zelmar engine;
        engine.updateZelmar(); // shows B (playlist 0) and starts a pass
        QCOMPARE(engine.screen1Data()->nomList(), QStringList{"b"});

        QSignalSpy stop(engine.systemSettings(), &SystemSettings::requestInitStop);
        engine.slotTempsBoucle(); // shows A
        // The cycle goes 0, 1, 0. The return to 0 closes the pass, and its duration is what the
        // engine measures. Both calls run at once, so it is far below a second.
        engine.slotTempsBoucle(); // back to 0 at once: a pass far too short
        QVERIFY(MessageLog::of(QtDebugMsg).contains("Relance le playeur dans 60 secondes!!!! "));
        QVERIFY(engine.state().stopToPlay);
        QCOMPARE(engine.screen1Data()->nomList(), QStringList{"a"}); // nothing loaded
        QCOMPARE(stop.count(), 1);
        auto *relaunch = engine.findChild<QTimer *>("timerStopToPlay");
        QVERIFY(relaunch->isActive());
        // The relaunch delay is in milliseconds: 60 s.
        QCOMPARE(relaunch->interval(), 60000);
        QVERIFY(engine.initialized());

        engine.slotStopToPlay(); // what the timer runs 60 s later
        QVERIFY(!engine.state().stopToPlay);
        // The relaunch resumes at playlist 1, the one still on screen, so the next end of loop
        // leads to 0 and starts a fresh pass.
        QCOMPARE(engine.state().numeroPlaylist, 1);
        QCOMPARE(engine.screen1Data()->nomList(), QStringList{"a"});

        // A pass of more than a second is normal.
        engine.slotTempsBoucle(); // 0: a new pass starts
        // 1100 ms is just above the limit of one second, which keeps the test short while the pass
        // still counts as normal.
        QTest::qWait(1100);
        // The first of these two calls shows A, the second returns to B and closes the pass, which
        // has now lasted long enough to go on.
        engine.slotTempsBoucle();
        engine.slotTempsBoucle();
        QVERIFY(!engine.state().stopToPlay);
        QCOMPARE(engine.screen1Data()->nomList(), QStringList{"b"});
    }

    // A jump to playlist 0 just after the cycle came back to it (a LAN
    // master putting the box on its slide at a loop end) is no pass: the
    // player plays on instead of pausing a minute.
    void jumpIsNoPass()
    {
        EngineEnv env;
        QVERIFY(env.tree.writeFolder("A_PLAYLIST", playlist("Normale", {"a"})));
        QVERIFY(env.tree.writeFolder("B_PLAYLIST", playlist("Normale", {"b"})));
        Zelmar engine;
        engine.updateZelmar(); // shows B (playlist 0) and starts a pass
        // Without this first request the jump below would only arm the mechanism, and the test
        // would pass without any jump.
        engine.slotPlaylistSlide(1, 0, 0); // the first request only arms the jumps
        QSignalSpy stop(engine.systemSettings(), &SystemSettings::requestInitStop);
        // The peer's form of a jump to the slide shown: it always jumps.
        engine.slotPlaylistSlide(0, 0, 0);
        // A jump is carried out in steps by this slot. No event loop runs here, so the steps are
        // called directly, one after the other.
        for (int step = 0; step < 4; ++step)
            engine.slotSetPlaylistSlide();
        // The jump reaches playlist 0 far less than a second after the pass began. Only a return
        // to 0 made by the cycle itself may be timed, so neither the pause nor the stop request
        // may appear.
        QVERIFY(!engine.state().stopToPlay);
        QCOMPARE(stop.count(), 0);
        QCOMPARE(engine.screen1Data()->nomList(), QStringList{"b"});
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPlaylistShow)
#include "tst_playlistshow.moc"
