#include "datapath.h"
#include "globalsettings.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

class TestDataPath : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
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
        QTest::newRow("debian root") << "debian" << 0 << none << "" << "@/";
        QTest::newRow("debian screen 0") << "debian" << 0 << none << "DATA/BOX.tarvo" << "@/DATA/BOX.tarvo";
        QTest::newRow("debian screen 1") << "debian" << 1 << none << "DATA/BOX.tarvo" << "@/DATA/BOX.tarvo";
        QTest::newRow("debian screen 2") << "debian" << 2 << none << "DATA/BOX.tarvo" << "@2/DATA/BOX.tarvo";
        QTest::newRow("raspbian screen 3") << "raspbian" << 3 << none << "" << "@3/";
        QTest::newRow("ubuntu up one") << "ubuntu" << 1 << none << "../X" << "#/X";
        QTest::newRow("ubuntu up two climbs one") << "ubuntu" << 1 << none << "../../X" << "#/X";
        QTest::newRow("linux maker store") << "raspbian" << 1 << none << "MAKER.tarvo" << "@/MAKER.tarvo";
        QTest::newRow("leading slash doubled") << "debian" << 1 << none << "/DATA" << "@//DATA";
        QTest::newRow("display platform") << "zadizuvuv-erur-uvur" << 2 << none << "DATA/x" << "@/DATA/x";
        QTest::newRow("windows") << "windows" << 0 << none << "DATA/x" << "@/ProgramData/ORVEL/Dumaro/DATA/x";
        QTest::newRow("windows up") << "windows" << 0 << none << "../X" << "@/ProgramData/ORVEL/X";
        QTest::newRow("windows up two") << "windows" << 0 << none << "../../X" << "@/ProgramData/ORVEL/X";
        QTest::newRow("windows drive-root account") << "windows" << 0 << "53914_SWNLDJ" << "DATA/x" << "@/ORVEL/Dumaro/DATA/x";
        QTest::newRow("windows other account") << "windows" << 0 << "53914_OTHER" << "DATA/x" << "@/ProgramData/ORVEL/Dumaro/DATA/x";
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
        const QString parent = QFileInfo(root.path()).absolutePath();
        expected.replace(QLatin1Char('@'), root.path()).replace(QLatin1Char('#'), parent);
        QCOMPARE(dataPath(relative), expected);
    }

    void createsBrandAndModelFolders_data()
    {
        QTest::addColumn<QString>("productType");
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("modelFolder");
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
        dataPath(relative);
        QVERIFY(QFileInfo(root.file(modelFolder)).isDir());
    }

    void linuxCreatesNothing()
    {
        TestSupport::DataRoot root(QStringLiteral("raspbian"));
        GlobalSettings::numeroEcran = 2;
        dataPath(QStringLiteral("DATA/BOX.tarvo"));
        QVERIFY(!QFileInfo::exists(root.path() + QStringLiteral("2")));
    }

    void baseName_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("file url") << "file:///home/KELVO/ZELMAR/clip.final.mp4" << "clip";
        QTest::newRow("windows path") << "C:\\media\\clip.mp4" << "clip";
        QTest::newRow("bare name") << "clip" << "clip";
        QTest::newRow("trailing slash") << "/home/KELVO/" << "";
        QTest::newRow("empty") << "" << "";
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
        QCOMPARE(GlobalSettings::getModelTV(), QString());
        QCOMPARE(GlobalSettings::numeroEcran, 0);
        GlobalSettings::NOMDEDOMAINEPRODUCTION = QStringLiteral("https://prod.example.invalid/");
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
