/*
 * Compares the BoardPolicy table with a second, hand-kept list of boards per behaviour.
 * detectedNames runs platformNameFor over sample systems, models and versions to collect the names
 * that can occur, and everyDetectedName checks each of them against columns, in both directions:
 * listed boards must have the flag and the others must not. tableNamesAreDetected then checks the
 * lists themselves, since a board name that detection does not give would otherwise go unnoticed.
 * A change to a policy flag therefore needs the same change in columns.
 */
#include "boardpolicy.h"
#include "platformname.h"

#include <QSet>
#include <QtTest>

// The board policy over every platform name the detection gives: each
// behaviour holds on the boards listed for it and on no other.
class TestBoardPolicy : public QObject
{
    Q_OBJECT

    // The names the detection gives, from the product types Qt 6 reports
    // (macOS is "macos", never "osx"), the Pi model files and both flavours.
    static QSet<QString> detectedNames()
    {
        // A set, because different inputs can lead to the same name, for instance the two system
        // versions or the two flavours, and each name should give one test row.
        QSet<QString> names;
        for (const auto flavour : {PlatformFlavour::MainProgram, PlatformFlavour::ServiceProgram}) {
            for (const QString &model : {QStringLiteral("Raspberry Pi 4 Model B"), QStringLiteral("Raspberry Pi 3 Model B"),
                                         QStringLiteral("Compute Module")})
                for (const QString &version : {QStringLiteral("10"), QStringLiteral("11")})
                    names << platformNameFor(QStringLiteral("raspbian"), ModelFileState::Readable, model, version, flavour);
            // The model text is empty in these two calls because there is nothing to read; a
            // missing and an unreadable model file are separate states and both must give names
            // that the table covers.
            names << platformNameFor(QStringLiteral("raspbian"), ModelFileState::Missing, {}, QStringLiteral("11"), flavour);
            names << platformNameFor(QStringLiteral("raspbian"), ModelFileState::Unreadable, {}, QStringLiteral("11"), flavour);
            for (const QString &version : {QStringLiteral("20.04"), QStringLiteral("22.04")})
                names << platformNameFor(QStringLiteral("ubuntu"), ModelFileState::Missing, {}, version, flavour);
            for (const char *type : {"debian", "windows", "macos", "android", "ios", "darwin", "unknown",
                                     "zadizuvuv-erur-uvur"})
                names << platformNameFor(QString::fromLatin1(type), ModelFileState::Missing, {}, QStringLiteral("1"), flavour);
        }
        return names;
    }

    // Per behaviour, the boards it holds on.
    struct Column
    {
        const char *name;
        // A pointer to a bool member lets one loop test all the flags. Only plain bool fields fit
        // here, so pairHandover(), which is a function, and the externalBackend enumeration are
        // checked separately in everyDetectedName.
        bool BoardPolicy::*field;
        QStringList boards;
    };
    // The expected side of the comparison. A board missing from a list means that the flag must be
    // false there, so a new platform name needs an entry in each row whose behaviour it has. The
    // names are string literals, so the pointers stay valid after the list is gone.
    static QList<Column> columns()
    {
        const QString ext = QStringLiteral("zadizuvuv-erur-uvur");
        const QString pi = QStringLiteral("raspbian"), pi3 = QStringLiteral("raspberry3"),
                      pi4 = QStringLiteral("raspberry4"), pi5 = QStringLiteral("raspberry5"),
                      u20 = QStringLiteral("ubuntu-20.04"), u = QStringLiteral("ubuntu"),
                      win = QStringLiteral("windows"), mac = QStringLiteral("macos"), droid = QStringLiteral("android");
        return {
            {"externalPlayers", &BoardPolicy::externalPlayers, {pi, pi3, pi4, ext}},
            {"embeddedPair", &BoardPolicy::embeddedPair, {pi5, u20, u, win, mac}},
            {"androidSurface", &BoardPolicy::androidSurface, {droid}},
            {"externalPair", &BoardPolicy::externalPair, {ext}},
            {"piPlayer", &BoardPolicy::piPlayer, {pi, pi3, pi4}},
            {"playerTurnsPortrait", &BoardPolicy::playerTurnsPortrait, {pi3, pi4}},
            {"softwareVideoOutput", &BoardPolicy::softwareVideoOutput, {pi5, ext}},
            {"stopsPlayerAtSlideEnd", &BoardPolicy::stopsPlayerAtSlideEnd, {pi, pi3, pi4, pi5, win, mac}},
            {"resetsPlayerForWeb", &BoardPolicy::resetsPlayerForWeb, {pi, pi3, pi4, pi5, win, mac, ext}},
            {"resetsPlayerForWidget", &BoardPolicy::resetsPlayerForWidget, {pi, pi3, pi4, ext}},
            {"resetsPlayerForFeedWidget", &BoardPolicy::resetsPlayerForFeedWidget, {pi, pi3, pi4, pi5, ext}},
            {"videoCoversVisuals", &BoardPolicy::videoCoversVisuals, {pi, pi3, pi4, u, win, ext}},
            {"hidesWebOnLeave", &BoardPolicy::hidesWebOnLeave, {pi5, u20, u, win, mac, droid, ext}},
            {"preloadsWebSlide", &BoardPolicy::preloadsWebSlide, {pi3, pi4, pi5, u20, u, win, mac, droid, ext}},
            {"drivesDisplay", &BoardPolicy::drivesDisplay, {pi3, pi4}},
            {"burnsPriceLabels", &BoardPolicy::burnsPriceLabels, {pi3, pi4, pi5}},
        };
    }

private slots:
    void everyDetectedName_data()
    {
        QTest::addColumn<QString>("platform");
        // QSet has no defined order, so the order of the rows must not matter. An empty name gets
        // a visible tag, as the tag is what identifies a row in the output.
        for (const QString &name : detectedNames())
            QTest::newRow(name.isEmpty() ? "(none)" : qPrintable(name)) << name;
    }

    void everyDetectedName()
    {
        QFETCH(QString, platform);
        const BoardPolicy &policy = BoardPolicy::of(platform);
        // Member access binds tighter than .*, and .* tighter than ==, so this reads the flag that
        // column.field points to and compares it with the list lookup. On raspberry4,
        // drivesDisplay must be true; on windows it must be false.
        for (const Column &column : columns())
            QVERIFY2(policy.*column.field == column.boards.contains(platform),
                     qPrintable(QStringLiteral("%1 on \"%2\"").arg(QLatin1String(column.name), platform)));

        // The cover waits for the first frame on the players that lay it
        // themselves; two video slides chain at once except on the oldest Pis.
        QCOMPARE(policy.coverAtLoad, !policy.embeddedPair && !policy.androidSurface && !policy.externalPair);
        QCOMPARE(policy.chainsVideos, platform != QLatin1String("raspbian") && platform != QLatin1String("raspberry3"));
        // A pair of either kind is enough: ubuntu passes through embeddedPair, while raspberry4
        // has neither flag and must give false.
        QCOMPARE(policy.pairHandover(), policy.embeddedPair || policy.externalPair);

        using Backend = BoardPolicy::ExternalBackend;
        // The first match wins and a name in none of the lists expects None. The backend does not
        // follow from embeddedPair: windows and macos both have that flag, yet windows expects Mpv
        // and macos None.
        const Backend backend = platform == QLatin1String("raspberry4")                                ? Backend::PiPair
                                : QStringList{"raspbian", "raspberry3"}.contains(platform)             ? Backend::PiSingle
                                : QStringList{"raspberry5", "ubuntu-20.04", "ubuntu", "windows",
                                              "zadizuvuv-erur-uvur"}.contains(platform)                ? Backend::Mpv
                                                                                                       : Backend::None;
        // As integers, a mismatch prints both values.
        QCOMPARE(int(policy.externalBackend), int(backend));
    }

    // The names the table knows are names the detection gives: a row under
    // another spelling ("osx") would never be read.
    void tableNamesAreDetected()
    {
        const QSet<QString> names = detectedNames();
        QVERIFY(names.contains(QStringLiteral("macos")));
        QVERIFY(!names.contains(QStringLiteral("osx")));
        for (const Column &column : columns())
            for (const QString &board : column.boards)
                QVERIFY2(names.contains(board), qPrintable(board));
        // An unknown name plays through the Qt video item and nothing external.
        const BoardPolicy &unknown = BoardPolicy::of(QStringLiteral("osx"));
        QVERIFY(unknown.qtVideo());
        // macos has both of these flags, so the check also shows that "osx" gets the fallback and
        // not the macos row.
        QVERIFY(!unknown.stopsPlayerAtSlideEnd && !unknown.resetsPlayerForWeb);
    }
};

QTEST_GUILESS_MAIN(TestBoardPolicy)
#include "tst_boardpolicy.moc"
