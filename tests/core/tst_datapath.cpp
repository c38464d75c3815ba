/*
 * Checks how dataPath turns a relative name into a full path for a given product type, screen and
 * account, which names it refuses, and which folders it makes on the way. The row-driven path
 * tests build a DataRoot for the product type, set the globals they need and compare the returned
 * path with that root. GlobalSettings is shared by the whole process, so init puts it back before
 * every row and a screen or account from one row cannot reach the next. One test follows a refused
 * path through the parameter functions that call dataPath, and the last ones cover fileBaseName
 * and the settings getters.
 */
#include "datapath.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "messagelog.h"
#include "outsidenames.h"
#include "paramstore.h"
#include "seams.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QtTest>

using TestSupport::MessageLog;

class TestDataPath : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The reset comes first because the two values after it are the folder names that the
        // windows, android and macos rows expect in their paths.
        GlobalSettings::reset();
        GlobalSettings::MARQUE = QStringLiteral("ORVEL");
        GlobalSettings::MODEL = QStringLiteral("Dumaro");
    }

    void resolves_data()
    {
        QTest::addColumn<QString>("productType");
        QTest::addColumn<int>("screen");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("expected"); // "@" stands for the data-root seam

        const QString none;
        // Screens 0 and 1 share the plain root, while from screen 2 the number is glued to the
        // root's own name: with a root of /tmp/r, screen 2 gives /tmp/r2/DATA/BOX.tarvo, a sibling
        // folder and not a subfolder.
        QTest::newRow("debian root") << "debian" << 0 << none << "" << "@/";
        QTest::newRow("debian screen 0") << "debian" << 0 << none << "DATA/BOX.tarvo" << "@/DATA/BOX.tarvo";
        QTest::newRow("debian screen 1") << "debian" << 1 << none << "DATA/BOX.tarvo" << "@/DATA/BOX.tarvo";
        QTest::newRow("debian screen 2") << "debian" << 2 << none << "DATA/BOX.tarvo" << "@2/DATA/BOX.tarvo";
        QTest::newRow("raspbian screen 3") << "raspbian" << 3 << none << "" << "@3/";
        QTest::newRow("linux maker store") << "raspbian" << 1 << none << "MAKER.tarvo" << "@/MAKER.tarvo";
        QTest::newRow("trailing slash kept") << "debian" << 1 << none << "ZELMAR/DATA/" << "@/ZELMAR/DATA/";
        // Screen 2 adds no suffix here, unlike on debian, so the screen rule depends on the
        // product type.
        QTest::newRow("display platform") << "zadizuvuv-erur-uvur" << 2 << none << "DATA/x" << "@/DATA/x";
        QTest::newRow("windows") << "windows" << 0 << none << "DATA/x" << "@/ProgramData/ORVEL/Dumaro/DATA/x";
        // This account drops the ProgramData level; the next row shows that another account with
        // the same prefix does not.
        QTest::newRow("windows drive-root account") << "windows" << 0 << "53914_SWNLDJ" << "DATA/x" << "@/ORVEL/Dumaro/DATA/x";
        QTest::newRow("windows other account") << "windows" << 0 << "53914_OTHER" << "DATA/x" << "@/ProgramData/ORVEL/Dumaro/DATA/x";
        // On windows the maker store has a place of its own under bin, outside the brand and model
        // folders.
        QTest::newRow("windows maker store") << "windows" << 0 << none << "MAKER.tarvo" << "@/bin/MAKER.tarvo";
        QTest::newRow("android") << "android" << 0 << none << "DATA/x" << "@/ORVEL/Dumaro/DATA/x";
        QTest::newRow("other desktop") << "macos" << 0 << none << "" << "@/ORVEL/Dumaro/";
    }

    void resolves()
    {
        QFETCH(QString, productType);
        QFETCH(int, screen);
        QFETCH(QString, account);
        QFETCH(QString, relative);
        QFETCH(QString, expected);

        TestSupport::DataRoot root(productType);
        GlobalSettings::numeroEcran = screen;
        GlobalSettings::NOMCOMPTEASSOCIATION = account;
        // The root's path is known only at run time, so the marker is filled in here, after
        // DataRoot exists.
        expected.replace(QLatin1Char('@'), root.path());
        QCOMPARE(dataPath(relative), expected);
    }

    // A name that would leave the data tree gives a null path, with a log
    // line, and makes no folder; "../X" no longer climbs one level. Good
    // names still resolve under the root.
    void confinesNames_data()
    {
        QTest::addColumn<QString>("productType");
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("refused");

        // The same names are tried under three product types because each builds its path by a
        // different rule; the type goes into the row name to keep the names distinct.
        for (const char *type : {"debian", "windows", "macos"}) {
            for (const auto &row : OutsideNames::refused())
                QTest::addRow("%s, %s", type, row.tag) << type << row.name << true;
            QTest::addRow("%s, one level up", type) << type << "../X" << true;
            // MAKER.tarvo is placed by a rule of its own on windows, so a climbing form of it is
            // tried as well.
            QTest::addRow("%s, maker store up", type) << type << "../MAKER.tarvo" << true;
            for (const auto &row : OutsideNames::accepted())
                QTest::addRow("%s, %s", type, row.tag) << type << row.name << false;
        }
    }

    void confinesNames()
    {
        QFETCH(QString, productType);
        QFETCH(QString, relative);
        QFETCH(bool, refused);
        TestSupport::DataRoot root(productType);
        MessageLog log;

        const QString path = dataPath(relative);
        if (refused) {
            // Null, and not merely empty, is what tells a caller that the name was refused.
            QVERIFY2(path.isNull(), qPrintable(path));
            QCOMPARE(MessageLog::of(QtWarningMsg).filter(QStringLiteral("Refused name for data path")).size(), 1);
            // Not even the brand and model folders are made.
            QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList());
        } else {
            // An accepted name must come through unchanged at the end of the path, not cleaned
            // into another one.
            QVERIFY2(path.endsWith(QLatin1Char('/') + relative), qPrintable(path));
            QVERIFY(path.startsWith(root.path() + QLatin1Char('/')));
            QCOMPARE(MessageLog::of(QtWarningMsg).size(), 0);
        }
    }

    // The callers of a refused path fail and write nothing: not at the
    // root, not above it, not in the working folder.
    void refusedPathFailsItsCallers()
    {
        QTemporaryDir outer;
        // The root sits two levels down, so a climb of one level would land in outer/a, where the
        // walk below would find it.
        const QString root = outer.path() + QStringLiteral("/a/root");
        QVERIFY(QDir().mkpath(root));
        qputenv("KELVO_DATA_ROOT", root.toLocal8Bit());
        qputenv("KELVO_PRODUCT_TYPE", "debian");
        Seams::reload();
        QTemporaryDir work;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        MessageLog log;

        // Cutting "../" out of this name once would leave "../x.txt", so a filter that only strips
        // would let it climb.
        const QString climbing = QStringLiteral("....//x.txt");
        const bool written = setParam(QStringLiteral("K"), QStringLiteral("V"), climbing);
        const bool crypted = setParamCryptFile(climbing, QStringLiteral("K"), QStringLiteral("V"));
        const bool stored = writeParamsCrypt(QStringList{QStringLiteral("K")}, QStringList{QStringLiteral("V")},
                                             QStringLiteral("../x.txt"));
        const QString read = getParam(QStringLiteral("K"), QStringLiteral("../x.txt"));
        // The working folder and the environment belong to the whole process. They are restored
        // before the first check because a failing QVERIFY returns at once and would leave them
        // changed for later tests.
        QVERIFY(QDir::setCurrent(previous));
        qunsetenv("KELVO_DATA_ROOT");
        qunsetenv("KELVO_PRODUCT_TYPE");
        Seams::reload();

        QVERIFY(!written);
        QVERIFY(!crypted);
        QVERIFY(!stored);
        QVERIFY(read.isEmpty());
        QStringList tree;
        QDirIterator it(outer.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            tree << it.next().mid(outer.path().size());
        // These are the two folders made by mkpath above, so anything else in the list was written
        // by one of the calls.
        QCOMPARE(tree, (QStringList{"/a", "/a/root"}));
        QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void createsBrandAndModelFolders_data()
    {
        QTest::addColumn<QString>("productType");
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("modelFolder");
        // The maker store itself resolves under bin, yet the call still makes the brand and model
        // folders under ProgramData.
        QTest::newRow("windows maker store") << "windows" << "MAKER.tarvo" << "ProgramData/ORVEL/Dumaro";
        QTest::newRow("android") << "android" << "DATA/x" << "ORVEL/Dumaro";
        QTest::newRow("desktop") << "macos" << "DATA/x" << "ORVEL/Dumaro";
    }

    void createsBrandAndModelFolders()
    {
        QFETCH(QString, productType);
        QFETCH(QString, relative);
        QFETCH(QString, modelFolder);
        TestSupport::DataRoot root(productType);
        QVERIFY(!QFileInfo::exists(root.file(modelFolder)));
        // The returned path is ignored: the folders made as a side effect are what is tested,
        // which is why their absence is checked first.
        dataPath(relative);
        QVERIFY(QFileInfo(root.file(modelFolder)).isDir());
    }

    void linuxCreatesNothing()
    {
        TestSupport::DataRoot root(QStringLiteral("raspbian"));
        GlobalSettings::numeroEcran = 2;
        dataPath(QStringLiteral("DATA/BOX.tarvo"));
        // Screen 2 resolves to a sibling of the root, so the check looks beside the root and not
        // inside it.
        QVERIFY(!QFileInfo::exists(root.path() + QStringLiteral("2")));
    }

    void baseName_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // The name is cut at its first dot, not its last: clip.final.mp4 gives clip.
        QTest::newRow("file url") << "file:///home/KELVO/ZELMAR/clip.final.mp4" << "clip";
        QTest::newRow("windows path") << "C:\\media\\clip.mp4" << "clip";
        QTest::newRow("bare name") << "clip" << "clip";
        QTest::newRow("trailing slash") << "/home/KELVO/" << "";
        QTest::newRow("empty") << "" << "";
        // Slash and backslash both separate, whichever comes last: "a/b\c.d" leaves "c.d", then
        // "c".
        QTest::newRow("mixed separators") << "a/b\\c.d" << "c";
    }

    void baseName()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(fileBaseName(input), expected);
    }

    void settings()
    {
        QCOMPARE(GlobalSettings::getVersion(), QStringLiteral("V8.25"));
        // This stays empty although init has set MODEL, so the two are separate values.
        QCOMPARE(GlobalSettings::getModelTV(), QString());
        QCOMPARE(GlobalSettings::numeroEcran, 0);
        GlobalSettings::NOMDEDOMAINEPRODUCTION = QStringLiteral("https://prod.example.invalid/");
        // The address is joined as plain text: the domain's final slash is followed by the path's
        // own, and the space in "a b" is not encoded.
        QCOMPARE(GlobalSettings::getUrlChoixGroupe(QStringLiteral("a b"), QStringLiteral("S1")),
                 QStringLiteral("https://prod.example.invalid//WebManager/?page=choixGroupe"
                                "&codeActivation=a b&numeroSerie=S1"));
        GlobalSettings::setNomGroupe(QStringLiteral("G"));
        GlobalSettings::setNomPlayer(QStringLiteral("P"));
        QCOMPARE(GlobalSettings::getNomGroupe(), QStringLiteral("G"));
        QCOMPARE(GlobalSettings::getNomPlayer(), QStringLiteral("P"));
    }
};

QTEST_GUILESS_MAIN(TestDataPath)
#include "tst_datapath.moc"
