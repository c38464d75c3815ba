/*
 * Checks which settings detectEdition() settles on for a given platform, stored parameters and
 * server list, and what it leaves on disk. Each data row seeds a data root with files, runs
 * detectEdition() once, then compares the GlobalSettings statics, the rewritten store and
 * MAKER.txt with a compact list of expected values. A second test starts twice in the same data
 * root to show that the written store can be read back. The statics are shared by the whole
 * process, so they are reset before each run, and the input files must be in place before
 * detectEdition() is called.
 */
#include "buildconfig.h"
#include "edition.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "paramstore.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

using GS = GlobalSettings;

// Placeholders of the expected texts for the configured server hosts.
QString expand(QString text)
{
    // The hosts come from the build configuration, so the rows hold for whichever servers are
    // configured. {MAKERS} and {DISTS} are the https forms, {MAKER} and {DIST} the http ones. All
    // end in a slash except {WS}, which a row must match exactly.
    const QString maker = QLatin1String(BuildConfig::makerHost);
    const QString dist = QLatin1String(BuildConfig::distributorHost);
    text.replace(QStringLiteral("{MAKERS}"), QStringLiteral("https://") + maker + QLatin1Char('/'));
    text.replace(QStringLiteral("{MAKER}"), QStringLiteral("http://") + maker + QLatin1Char('/'));
    text.replace(QStringLiteral("{DISTS}"), QStringLiteral("https://") + dist + QLatin1Char('/'));
    text.replace(QStringLiteral("{DIST}"), QStringLiteral("http://") + dist + QLatin1Char('/'));
    text.replace(QStringLiteral("{INTRANET}"),
                 QStringLiteral("https://") + QLatin1String(BuildConfig::intranetHost) + QLatin1Char('/'));
    text.replace(QStringLiteral("{AUTHORITY}"),
                 QStringLiteral("https://") + QLatin1String(BuildConfig::authorityHost) + QLatin1Char('/'));
    text.replace(QStringLiteral("{WS}"), QStringLiteral("wss://") + QLatin1String(BuildConfig::makerWebSocketHost));
    return text;
}

// Looks up a setting by the name used in a check. The map is built once but holds pointers to the
// statics, so a call after reset() or detectEdition() still reads the current value. A setting
// needs an entry here before a row can check it.
QString field(const QString &name)
{
    static const QMap<QString, QString *> fields = {
        {"MARQUE", &GS::MARQUE},
        {"MODEL", &GS::MODEL},
        {"VERSIONNAME", &GS::VERSIONNAME},
        {"TYPESERIAL", &GS::TYPESERIAL},
        {"NOMCOMPTEASSOCIATION", &GS::NOMCOMPTEASSOCIATION},
        {"NOMDEDOMAINE", &GS::NOMDEDOMAINE},
        {"NOMDEDOMAINEDATETIME", &GS::NOMDEDOMAINEDATETIME},
        {"NOMDEDOMAINEPRODUCTION", &GS::NOMDEDOMAINEPRODUCTION},
        {"TELECOMMANDE", &GS::TELECOMMANDE},
        {"WEBSOCKET", &GS::WEBSOCKET},
        {"BACKGROUND", &GS::BACKGROUND},
        {"LOGO", &GS::LOGO},
        {"SYSTEMTRAYTIME", &GS::SYSTEMTRAYTIME},
        {"MOVEX", &GS::MOVEX},
        {"MOVEY", &GS::MOVEY},
        {"SCREENW", &GS::SCREENW},
        {"SCREENH", &GS::SCREENH},
    };
    // An unknown name gives a text no row expects. An empty string would let a misspelt key pass a
    // check such as "WEBSOCKET=".
    return fields.contains(name) ? *fields.value(name) : QStringLiteral("<no such field>");
}

// Builds the store text from the short row notation: "MARQUE=NULL|MODEL=M2" becomes the lines
// MARQUE="NULL" and MODEL="M2", each ended by CRLF, followed by EMPREINTE= with nothing after it.
QByteArray plainStore(const QString &lines)
{
    QByteArray text;
    for (const QString &line : lines.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        // Only the first '=' separates key from value, so a value may contain more of them, though
        // never a '|'.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        text += (line.left(eq) + QStringLiteral("=\"") + line.mid(eq + 1) + QStringLiteral("\"\r\n")).toUtf8();
    }
    return text + "EMPREINTE=";
}


} // namespace

class TestEdition : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before every data row as well as before each test function, so no row
    // inherits the brand or server of the one before.
    void init() { GS::reset(); }

    void edition_data()
    {
        QTest::addColumn<QString>("productType");
        QTest::addColumn<QString>("board");
        QTest::addColumn<QString>("store");       // "KEY=value|..." written as a plain store; "-" none
        QTest::addColumn<QString>("listServeur"); // "KEY=value|..." for DATA/LISTSERVEUR.txt; "-" none
        // Checks, "|"-separated: "KEY=value" on the settings, "store.KEY=value"
        // on MAKER.tarvo afterwards, "txt.KEY=value" on MAKER.txt, "txt.absent".
        QTest::addColumn<QString>("checks");

        // Doubles as the expected settings of the first start and, through the loop below, as the
        // expected content of the store written by it.
        const QString defaultRaspbian =
            "MARQUE=ORVEL|MODEL=Dumaro|VERSIONNAME=ORVEL|NOMCOMPTEASSOCIATION=|NOMDEDOMAINE={MAKERS}|"
            "NOMDEDOMAINEDATETIME={MAKER}|NOMDEDOMAINEPRODUCTION={MAKER}|"
            "BACKGROUND=:/images/NewBackground.jpg|LOGO=:/images/logo_orvel_quadri_blanc.png|"
            "TELECOMMANDE=1|TYPESERIAL=0|WEBSOCKET={WS}|SYSTEMTRAYTIME=0|MOVEX=-1|MOVEY=-1|SCREENW=-1|SCREENH=-1";
        // Each entry is added with a leading '|', so the result can be appended directly to
        // defaultRaspbian. TYPESERIAL is left out of the key list because it is not stored; the
        // first row expects NULL for it instead.
        QString storeOfDefault;
        for (const QString &key : QStringLiteral(
                 "MARQUE|MODEL|VERSIONNAME|NOMCOMPTEASSOCIATION|NOMDEDOMAINE|NOMDEDOMAINEDATETIME|"
                 "NOMDEDOMAINEPRODUCTION|BACKGROUND|LOGO|SYSTEMTRAYTIME|MOVEX|MOVEY|SCREENW|SCREENH|"
                 "TELECOMMANDE|WEBSOCKET").split('|')) {
            // The '=' belongs to the prefix test: without it NOMDEDOMAINE would also match
            // NOMDEDOMAINEDATETIME and NOMDEDOMAINEPRODUCTION, and their checks would be added
            // more than once.
            for (const QString &check : defaultRaspbian.split('|'))
                if (check.startsWith(key + '='))
                    storeOfDefault += "|store." + check;
        }

        QTest::newRow("first start raspbian") << "raspbian" << "raspbian" << "-" << "-"
                                              << defaultRaspbian + storeOfDefault + "|store.TYPESERIAL=NULL|txt.absent";
        QTest::newRow("first start pc") << "debian" << "raspberry5" << "-" << "-"
                                        << "TELECOMMANDE=0|TYPESERIAL=1|WEBSOCKET={WS}|store.TELECOMMANDE=0|txt.absent";

        // Each row of the table, selected by MARQUE in the store (which then also overrides it).
        QTest::newRow("HELMSTAD") << "raspbian" << "raspbian" << "MARQUE=HELMSTAD" << "-"
            << "MARQUE=HELMSTAD|MODEL=Brenvo|VERSIONNAME=HELMSTAD|NOMCOMPTEASSOCIATION=|NOMDEDOMAINE={DISTS}|"
               "NOMDEDOMAINEDATETIME={DIST}|NOMDEDOMAINEPRODUCTION={MAKER}|"
               "BACKGROUND=:/images/Distributeur/HELMSTAD-Background.jpg|"
               "LOGO=:/images/Distributeur/LogoHELMSTAD-petitFormat.png|TELECOMMANDE=1|TYPESERIAL=0|WEBSOCKET=|"
               "store.WEBSOCKET=NULL|txt.MARQUE=HELMSTAD|txt.MODEL=Brenvo|txt.SYSTEMTRAYTIME=0|txt.TELECOMMANDE=1";
        QTest::newRow("CORVIAL no server list") << "raspbian" << "raspbian" << "MARQUE=CORVIAL" << "-"
            << "MARQUE=CORVIAL|MODEL=Dumaro|VERSIONNAME=CORVIAL|NOMCOMPTEASSOCIATION=92130_CORVIAL|"
               "NOMDEDOMAINE={INTRANET}|NOMDEDOMAINEDATETIME={INTRANET}|NOMDEDOMAINEPRODUCTION={INTRANET}|"
               "LOGO=:/images/logo_orvel_quadri_blanc.png|TELECOMMANDE=1|TYPESERIAL=1|WEBSOCKET=";
        // With a server list present, its entries replace the intranet address: #000# supplies
        // NOMDEDOMAINE and #002# NOMDEDOMAINEPRODUCTION. The list holds nothing for
        // NOMDEDOMAINEDATETIME, which ends up empty instead of falling back to {INTRANET}.
        QTest::newRow("CORVIAL server list") << "debian" << "raspberry5" << "MARQUE=CORVIAL"
            << "#000#=https://a.invalid/|#002#=https://c.invalid/"
            << "NOMDEDOMAINE=https://a.invalid/|NOMDEDOMAINEDATETIME=|NOMDEDOMAINEPRODUCTION=https://c.invalid/|"
               "TELECOMMANDE=0|TYPESERIAL=1";
        QTest::newRow("FALMIRA") << "debian" << "raspberry5" << "MARQUE=FALMIRA" << "-"
            << "MARQUE=FALMIRA|MODEL=Dumaro|VERSIONNAME=FALMIRA|NOMCOMPTEASSOCIATION=|NOMDEDOMAINE={MAKERS}|"
               "LOGO=:/images/Distributeur/LogoVide-petitFormat.png|TELECOMMANDE=0|TYPESERIAL=1|WEBSOCKET={WS}|"
               "store.WEBSOCKET={WS}|txt.MARQUE=FALMIRA|txt.TELECOMMANDE=0";
        // These brands differ from the default only in their names and the account, which is a
        // number joined to the brand, for example 78960_ROVANTIS.
        for (const char *brand : {"ROVANTIS", "TRELM", "KORDIS"}) {
            const QString account = QStringLiteral("%1_%2")
                .arg(brand == QLatin1String("ROVANTIS") ? "78960" : brand == QLatin1String("TRELM") ? "72000" : "31100", brand);
            QTest::newRow(brand) << "raspbian" << "raspbian" << QStringLiteral("MARQUE=%1").arg(brand) << "-"
                << QStringLiteral("MARQUE=%1|MODEL=Dumaro|VERSIONNAME=%1|NOMCOMPTEASSOCIATION=%2|NOMDEDOMAINE={MAKERS}|"
                                  "NOMDEDOMAINEDATETIME={MAKER}|LOGO=:/images/logo_orvel_quadri_blanc.png|"
                                  "TELECOMMANDE=1|TYPESERIAL=0|WEBSOCKET={WS}").arg(brand, account);
        }
        QTest::newRow("VERDAMO") << "raspbian" << "raspbian" << "MARQUE=VERDAMO" << "-"
            << "VERSIONNAME=VERDAMO|BACKGROUND=:/images/Distributeur/Verdamo-background.jpg|"
               "LOGO=:/images/Distributeur/Logo-without-tag.png|WEBSOCKET={WS}";
        // A brand without a row gets the default values, but the stored MARQUE still overrides the
        // name. That is why MARQUE is ACME while VERSIONNAME stays ORVEL.
        QTest::newRow("unknown brand") << "raspbian" << "raspbian" << "MARQUE=ACME" << "-"
            << "MARQUE=ACME|MODEL=Dumaro|VERSIONNAME=ORVEL|NOMDEDOMAINE={MAKERS}|WEBSOCKET={WS}";
        QTest::newRow("brand test is case-sensitive") << "raspbian" << "raspbian" << "MARQUE=helmstad" << "-"
            << "MARQUE=helmstad|MODEL=Dumaro|NOMDEDOMAINE={MAKERS}";
        // The text NULL counts as no brand given, so the default stays, while MODEL from the same
        // store still applies.
        QTest::newRow("brand NULL") << "raspbian" << "raspbian" << "MARQUE=NULL|MODEL=M2" << "-"
            << "MARQUE=ORVEL|MODEL=M2|VERSIONNAME=ORVEL|txt.MODEL=M2";

        // Here the row wins over the store: MODEL=Other and the given WEBSOCKET are both lost. The
        // rewritten store names ORVEL, no longer SALVEIRO, and WEBSOCKET is stored as empty,
        // unlike HELMSTAD, where the key is expected as NULL.
        QTest::newRow("SALVEIRO overwrites the store") << "raspbian" << "raspbian"
            << "MARQUE=SALVEIRO|MODEL=Other|WEBSOCKET=wss://x.invalid" << "-"
            << "MARQUE=ORVEL|MODEL=Dumaro|VERSIONNAME=ORVEL|NOMDEDOMAINE={AUTHORITY}|NOMDEDOMAINEDATETIME={MAKER}|"
               "NOMDEDOMAINEPRODUCTION={AUTHORITY}|WEBSOCKET=|store.MARQUE=ORVEL|store.MODEL=Dumaro|"
               "store.NOMDEDOMAINE={AUTHORITY}|store.WEBSOCKET=|store.MOVEX=-1|txt.absent";

        // Keys found in the store replace the values of the brand's row one by one; MOVEY is not
        // stored here and keeps -1.
        QTest::newRow("row then overrides") << "raspbian" << "raspbian"
            << "MARQUE=HELMSTAD|MODEL=Custom|NOMDEDOMAINE=https://mine.invalid/|SYSTEMTRAYTIME=5|MOVEX=10|SCREENH=720|TELECOMMANDE=2"
            << "-"
            << "MARQUE=HELMSTAD|MODEL=Custom|NOMDEDOMAINE=https://mine.invalid/|SYSTEMTRAYTIME=5|MOVEX=10|MOVEY=-1|"
               "SCREENH=720|TELECOMMANDE=2|txt.MODEL=Custom|txt.SYSTEMTRAYTIME=5|txt.TELECOMMANDE=2";
        // On this board the default is 0, so the 1 can only come from the OEMSERIAL text. The next
        // row is the reverse case: a stored 0 does not lower the 1 that the board gives.
        QTest::newRow("OEMSERIAL") << "raspbian" << "raspbian" << "TYPESERIAL=OEMSERIAL" << "-" << "TYPESERIAL=1";
        QTest::newRow("TYPESERIAL 0 keeps the row") << "debian" << "raspberry5" << "TYPESERIAL=0" << "-" << "TYPESERIAL=1";
        // An empty stored WEBSOCKET is filled with {WS} and written back, even though NOMDEDOMAINE
        // points to another server.
        QTest::newRow("empty WEBSOCKET, foreign server") << "debian" << "raspberry5"
            << "MARQUE=FALMIRA|NOMDEDOMAINE=https://foreign.invalid/|WEBSOCKET=" << "-"
            << "WEBSOCKET={WS}|store.WEBSOCKET={WS}";
        QTest::newRow("WEBSOCKET given") << "debian" << "raspberry5" << "WEBSOCKET=wss://own.invalid" << "-"
            << "WEBSOCKET=wss://own.invalid|store.WEBSOCKET=wss://own.invalid";
        QTest::newRow("obsolete background") << "debian" << "raspberry5"
            << "BACKGROUND=:/images/Background-Orvel.jpg" << "-" << "BACKGROUND=:/images/NewBackground.jpg";
        // The store sits in a folder named after the default brand and model. Switching to FALMIRA
        // must not move it: the completed WEBSOCKET has to appear in the very file that was read.
        QTest::newRow("android writes the store it read, after the brand changed") << "android" << "android"
            << "MARQUE=FALMIRA" << "-"
            << "MARQUE=FALMIRA|WEBSOCKET={WS}|store.WEBSOCKET={WS}|store.MARQUE=FALMIRA|txt.MARQUE=FALMIRA";
        QTest::newRow("windows keeps the store beside the program") << "windows" << "windows" << "-" << "-"
            << "MARQUE=ORVEL|TELECOMMANDE=0|store.MARQUE=ORVEL";
    }

    void edition()
    {
        QFETCH(QString, productType);
        QFETCH(QString, board);
        QFETCH(QString, store);
        QFETCH(QString, listServeur);
        QFETCH(QString, checks);

        TestSupport::DataRoot root(productType);
        GS::systemBoard = board;
        // The store lives beside the executable on Windows, in the data root elsewhere.
        const QString storeFile = board == QLatin1String("windows") ? root.file("bin/MAKER.tarvo")
                                  : board == QLatin1String("android") ? root.file("ORVEL/Dumaro/MAKER.tarvo")
                                                                      : root.file("MAKER.tarvo");
        // Used only for the "txt.absent" check; the "txt.KEY" checks go through getParam() with
        // the bare file name.
        const QString txtFile = root.file(board == QLatin1String("windows") ? "ProgramData/ORVEL/Dumaro/MAKER.txt"
                                                                            : "MAKER.txt");
        // Done even when the row has no store, so that the folder already exists when
        // detectEdition() writes the first one.
        QDir().mkpath(QFileInfo(storeFile).absolutePath());
        QDir().mkpath(root.file("bin"));
        if (store != QLatin1String("-"))
            QVERIFY(TestSupport::writeFile(storeFile, plainStore(store)));
        if (listServeur != QLatin1String("-")) {
            for (const QString &pair : listServeur.split('|')) {
                const qsizetype eq = pair.indexOf('=');
                QVERIFY(setParam(pair.left(eq), pair.mid(eq + 1), QStringLiteral("DATA/LISTSERVEUR.txt")));
            }
        }

        detectEdition();
        // A fresh ParamStore reads the file back, so the "store." checks see what reached the disk
        // and not values still held in memory.
        ParamStore written;
        written.readParamCrypt(storeFile, {QStringLiteral("ALL")});

        // Placeholders are expanded in the checks only. The store and listServeur columns are
        // written as they stand, so they need literal addresses.
        for (const QString &check : expand(checks).split('|')) {
            // This check has no '=', so it must be handled before the split into key and expected
            // value.
            if (check == QLatin1String("txt.absent")) {
                QVERIFY2(!QFile::exists(txtFile), "MAKER.txt must not be written");
                continue;
            }
            const qsizetype eq = check.indexOf('=');
            const QString key = check.left(eq);
            const QString expected = check.mid(eq + 1);
            QString actual;
            if (key.startsWith(QLatin1String("store.")))
                actual = written.getValue(key.mid(6));
            else if (key.startsWith(QLatin1String("txt.")))
                actual = getParam(key.mid(4), QStringLiteral("MAKER.txt"));
            else
                actual = field(key);
            // A failed check ends the row, leaving its later checks untested. The message names
            // the key because all checks of a row share this one statement.
            QVERIFY2(actual == expected,
                     qPrintable(QStringLiteral("%1: got \"%2\", expected \"%3\"").arg(key, actual, expected)));
        }
        QVERIFY(QFile::exists(storeFile));
    }

    // The store written at the first start holds the sixteen keys, in order,
    // with a digest over its text; the next start reads it back unchanged.
    void firstStoreRoundTrip()
    {
        TestSupport::DataRoot root(QStringLiteral("raspbian"));
        GS::systemBoard = QStringLiteral("raspbian");
        detectEdition();

        ParamStore store;
        QVERIFY(store.loadParamCrypt(QStringLiteral("MAKER.tarvo"), {QStringLiteral("ALL")}));
        // The comparison covers order as well as presence: adding, dropping or moving a stored key
        // breaks it. EMPREINTE comes last, after the sixteen settings.
        QCOMPARE(store.balises(),
                 QStringList({"MARQUE", "MODEL", "VERSIONNAME", "NOMCOMPTEASSOCIATION", "NOMDEDOMAINE",
                              "NOMDEDOMAINEDATETIME", "NOMDEDOMAINEPRODUCTION", "BACKGROUND", "LOGO",
                              "SYSTEMTRAYTIME", "MOVEX", "MOVEY", "SCREENW", "SCREENH", "TELECOMMANDE",
                              "WEBSOCKET", "EMPREINTE"}));
        QVERIFY(getParamCrypt(QStringLiteral("MARQUE"), QStringLiteral("MAKER.tarvo"), 1) != QLatin1String("FileError"));

        const QString ws = GS::WEBSOCKET;
        // Clearing the statics imitates a new process. The data root stays, so this second
        // detectEdition() finds the store left by the first, and ws keeps the earlier address for
        // comparison.
        GS::reset();
        GS::systemBoard = QStringLiteral("raspbian");
        detectEdition();
        QCOMPARE(GS::MARQUE, QStringLiteral("ORVEL"));
        QCOMPARE(GS::WEBSOCKET, ws);
        // A first start leaves no MAKER.txt, as the "first start" rows check, so this value was
        // written by the second start.
        QCOMPARE(getParam(QStringLiteral("TELECOMMANDE"), QStringLiteral("MAKER.txt")), QStringLiteral("1"));
    }
};

// No window is needed, so the test runs on a core application without a display. The moc include
// is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestEdition)
#include "tst_edition.moc"
