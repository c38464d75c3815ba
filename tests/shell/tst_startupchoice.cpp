/*
 * Checks the decisions taken at start-up by calling them directly, without starting the program:
 * which platform name applies, which screen and geometry are used, which font ratio and
 * translation file follow, and what happens once the main page is loaded or fails to load. Most
 * are tables whose rows hold the inputs and the exact result, so a row also documents a rule.
 * Platform detection reads a temporary system root and environment variables, and the root object
 * tests use a real window and a real event loop. GlobalSettings is reset after each row, so
 * nothing set in one reaches the next.
 */
#include "globalsettings.h"
#include "kelvo.h"
#include "seams.h"
#include "startup.h"
#include "testsupport.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>
#include <QtTest>

namespace {

// Two side-by-side screens; a row takes the first N of them.
QList<ScreenInfo> fixtureScreens(int count)
{
    // The second screen starts at x=1920, where the first one ends, so a position alone tells them
    // apart. A count of 0 gives an empty list, the case of a box without a screen.
    const QList<ScreenInfo> all = {{QStringLiteral("HDMI-1"), QRect(0, 0, 1920, 1080)},
                                   {QStringLiteral("HDMI-2"), QRect(1920, 0, 1920, 1080)}};
    return all.mid(0, count);
}

// Builds the full form of seven arguments, the program name included: x, y, width and height are
// at places 2 to 5 and the screen is at place 6. The values are text, so that rows can also pass
// something that is no number.
QStringList commandLine(const QString &x, const QString &y, const QString &w, const QString &h,
                        const QString &screen)
{
    return {QStringLiteral("Dumaro"), QStringLiteral("0"), x, y, w, h, screen};
}

} // namespace

class TestStartupChoice : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { GlobalSettings::reset(); }

    // The model text matters for raspbian only. A missing model file keeps "raspbian", while one
    // that exists but cannot be read gives an empty name. The version decides in two places: Pi 3
    // becomes raspberry3 with version 10 but not 11, and ubuntu gets a suffix for 20.04 but not
    // for 22.04.
    void platformName_data()
    {
        QTest::addColumn<QString>("productType");
        QTest::addColumn<int>("modelState");
        QTest::addColumn<QString>("modelText");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("expected");
        const int missing = int(ModelFileState::Missing);
        const int unreadable = int(ModelFileState::Unreadable);
        const int readable = int(ModelFileState::Readable);
        const QString pi3 = QStringLiteral("Raspberry Pi 3 Model B Plus Rev 1.3");
        const QString pi4 = QStringLiteral("Raspberry Pi 4 Model B Rev 1.4");
        QTest::newRow("raspbian, no model file") << "raspbian" << missing << "" << "11" << "raspbian";
        QTest::newRow("raspbian, unreadable model") << "raspbian" << unreadable << "" << "11" << "";
        QTest::newRow("raspbian, Pi 4") << "raspbian" << readable << pi4 << "11" << "raspberry4";
        QTest::newRow("raspbian, Pi 3, version 10") << "raspbian" << readable << pi3 << "10" << "raspberry3";
        QTest::newRow("raspbian, Pi 3, version 11") << "raspbian" << readable << pi3 << "11" << "raspbian";
        // The model is matched with its capitals, so this text is not taken for a Pi 4.
        QTest::newRow("raspbian, model in lower case") << "raspbian" << readable << "raspberry pi 4" << "11" << "raspbian";
        QTest::newRow("ubuntu 20.04") << "ubuntu" << missing << "" << "20.04" << "ubuntu-20.04";
        QTest::newRow("ubuntu 22.04") << "ubuntu" << missing << "" << "22.04" << "ubuntu";
        // debian gives raspberry5 even though the model text says Pi 4.
        QTest::newRow("debian, any hardware") << "debian" << readable << pi4 << "12" << "raspberry5";
        QTest::newRow("windows") << "windows" << missing << "" << "10" << "windows";
        QTest::newRow("android") << "android" << missing << "" << "13" << "android";
        // A product type without a rule of its own comes back unchanged.
        QTest::newRow("display platform") << "zadizuvuv-erur-uvur" << missing << "" << "1" << "zadizuvuv-erur-uvur";
    }
    void platformName()
    {
        QFETCH(QString, productType);
        QFETCH(int, modelState);
        QFETCH(QString, modelText);
        QFETCH(QString, version);
        QFETCH(QString, expected);
        QCOMPARE(platformNameFor(productType, ModelFileState(modelState), modelText, version), expected);
    }

    // The same decision as it reads the seams and the model file of the box.
    void detectOnThisMachine_data()
    {
        QTest::addColumn<QString>("productType");
        QTest::addColumn<QString>("model"); // "-" no file, "/" a folder in its place
        QTest::addColumn<QString>("forced");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Pi 4 model file") << "raspbian" << "Raspberry Pi 4 Model B Rev 1.5" << "" << "raspberry4";
        QTest::newRow("no model file") << "raspbian" << "-" << "" << "raspbian";
        QTest::newRow("unreadable model file") << "raspbian" << "/" << "" << "";
        QTest::newRow("debian") << "debian" << "-" << "" << "raspberry5";
        QTest::newRow("forced platform") << "debian" << "-" << "windows" << "windows";
    }
    // Runs the detection through its real inputs: the product type and forced platform come from
    // the environment, the model from a file below a temporary system root.
    void detectOnThisMachine()
    {
        QFETCH(QString, productType);
        QFETCH(QString, model);
        QFETCH(QString, forced);
        QFETCH(QString, expected);
        QTemporaryDir sysroot;
        const QString modelPath = sysroot.path() + QStringLiteral("/sys/firmware/devicetree/base/model");
        // A folder in the place of the file exists but cannot be read as one, which gives the
        // unreadable state whatever user runs the test. The text form ends in a NUL byte, as
        // device tree strings do, so the detection has to cope with it.
        if (model == QLatin1String("/"))
            QVERIFY(QDir().mkpath(modelPath));
        else if (model != QLatin1String("-"))
            QVERIFY(TestSupport::writeFile(modelPath, model.toUtf8() + QByteArray(1, '\0')));
        // KELVO_PLATFORM is set even when the row's value is empty, which must count as not
        // forced: the debian row still gives raspberry5.
        TestSupport::EnvScope seams({{"KELVO_PRODUCT_TYPE", productType},
                         {"KELVO_SYSROOT", sysroot.path()},
                         {"KELVO_PLATFORM", forced}});
        QCOMPARE(detectPlatformName(), expected);
    }

    // With seven arguments the command line decides and SCREENINDEX is ignored; with fewer,
    // SCREENINDEX decides; on android neither does, and nothing is set or logged. The log column
    // is compared whole, so its wording is part of what these rows fix.
    void targetScreen_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("screenCount");
        QTest::addColumn<QString>("screenIndex");
        QTest::addColumn<bool>("android");
        QTest::addColumn<int>("index");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<int>("numeroEcran"); // -1: left as it is
        QTest::addColumn<int>("targetX");     // -1: left as it is
        QTest::addColumn<QString>("log");

        const QStringList second = commandLine("1920", "0", "1920", "1080", "ECRAN2");
        QTest::newRow("args, second screen") << second << 2 << "" << false << 1 << QRect(1920, 0, 1920, 1080) << 2 << 1920
            << ">> Écran cible (args): ECRAN2 index Qt=1 pos=(1920,0) taille=1920x1080";
        // The index comes from the position and the number from the name: (0,0) is Qt screen 0,
        // while ECRAN2 still gives number 2. The SCREENINDEX of 3 has no effect.
        QTest::newRow("args, one screen at 0,0") << commandLine("0", "0", "1024", "768", "ECRAN2") << 1 << "3" << false
            << 0 << QRect(0, 0, 1024, 768) << 2 << 0 << ">> Écran cible (args): ECRAN2 index Qt=0 pos=(0,0) taille=1024x768";
        QTest::newRow("args, bare number") << commandLine("1920", "0", "1920", "1080", "2") << 2 << "" << false
            << 1 << QRect(1920, 0, 1920, 1080) << 2 << 1920 << ">> Écran cible (args): ECRAN2 index Qt=1 pos=(1920,0) taille=1920x1080";
        // What follows ECRAN is no number, so the screen number becomes 0 and not 1.
        QTest::newRow("args, ECRAN and a letter") << commandLine("0", "0", "800", "600", "ECRANx") << 2 << "" << false
            << 0 << QRect(0, 0, 800, 600) << 0 << 0 << ">> Écran cible (args): ECRAN0 index Qt=0 pos=(0,0) taille=800x600";
        // No screen starts at (500,20), so the index falls back to 0, but the geometry asked for
        // is kept as given.
        QTest::newRow("args, no screen at that place") << commandLine("500", "20", "800", "600", "ECRAN3") << 2 << "" << false
            << 0 << QRect(500, 20, 800, 600) << 3 << 500 << ">> Écran cible (args): ECRAN3 index Qt=0 pos=(500,20) taille=800x600";
        // Each text reads as 0, which gives an empty geometry at (0,0); the screen number is still
        // taken from ECRAN2.
        QTest::newRow("args, text instead of numbers") << commandLine("a", "b", "c", "d", "ECRAN2") << 2 << "" << false
            << 0 << QRect() << 2 << 0 << ">> Écran cible (args): ECRAN2 index Qt=0 pos=(0,0) taille=0x0";
        QTest::newRow("args on android") << second << 2 << "" << true << 0 << QRect() << -1 << -1 << "";
        QTest::newRow("android, no args") << QStringList{"Dumaro"} << 2 << "2" << true << 0 << QRect() << -1 << -1 << "";
        // The cut drops the screen name, and six arguments are too few for the command-line form.
        // The geometry then comes from the screen itself.
        QTest::newRow("six args: SCREENINDEX") << second.mid(0, 6) << 2 << "2" << false << 1 << QRect(1920, 0, 1920, 1080) << 2 << 1920
            << ">> Écran cible (auto): ECRAN2 'HDMI-2' pos=(1920,0) taille=1920x1080";
        // A number past the end is brought down to the last screen: 3 of 2 gives index 1 and
        // number 2.
        QTest::newRow("SCREENINDEX 3 of 2") << QStringList{"Dumaro"} << 2 << "3" << false << 1 << QRect(1920, 0, 1920, 1080) << 2 << 1920
            << ">> Écran cible (auto): ECRAN2 'HDMI-2' pos=(1920,0) taille=1920x1080";
        const QString first = ">> Écran cible (auto): ECRAN1 'HDMI-1' pos=(0,0) taille=1920x1080";
        // Zero, negative numbers and texts that are no number all lead to the first screen. The
        // last value is the smallest 32-bit integer, where taking 1 away to get an index would
        // overflow. The lone extra argument "2" must not be read as a screen number.
        for (const char *value : {"0", "-4", "abc", "NULL", "", "PB_OPEN", "-2147483648"}) {
            QTest::addRow("SCREENINDEX '%s'", value) << QStringList{"Dumaro", "2"} << 2 << QString::fromLatin1(value) << false
                << 0 << QRect(0, 0, 1920, 1080) << 1 << 0 << first;
        }
        // Without screens the index is still 0, so it must not be used on the screen list
        // unchecked.
        QTest::newRow("no screen") << QStringList{"Dumaro"} << 0 << "2" << false << 0 << QRect() << 1 << 0
            << ">> Écran cible (auto): ECRAN1 '' pos=(0,0) taille=0x0";
        QTest::newRow("no screen, args") << second << 0 << "" << false << 0 << QRect(1920, 0, 1920, 1080) << 2 << 1920
            << ">> Écran cible (args): ECRAN2 index Qt=0 pos=(1920,0) taille=1920x1080";
    }
    void targetScreen()
    {
        QFETCH(QStringList, args);
        QFETCH(int, screenCount);
        QFETCH(QString, screenIndex);
        QFETCH(bool, android);
        QFETCH(int, index);
        QFETCH(QRect, geometry);
        QFETCH(int, numeroEcran);
        QFETCH(int, targetX);
        QFETCH(QString, log);

        const TargetScreen t = chooseTargetScreen(args, fixtureScreens(screenCount), screenIndex, android);
        QCOMPARE(t.index, index);
        // A null rectangle in a row stands for position (0,0) and size 0x0.
        QCOMPARE(QRect(t.x, t.y, t.width, t.height), geometry.isNull() ? QRect(0, 0, 0, 0) : geometry);
        // -1 stands for an optional without a value, that is, a setting the caller leaves alone.
        // This works as long as no row expects a real -1.
        QCOMPARE(t.numeroEcran.value_or(-1), numeroEcran);
        QCOMPARE(t.targetScreenX.value_or(-1), targetX);
        QCOMPARE(t.logLine, log);
    }

    void screenList()
    {
        // Screens are numbered from 1 here, like ECRAN1 and SCREENINDEX, while the index of a
        // TargetScreen counts from 0.
        QCOMPARE(screenListLines(fixtureScreens(2)),
                 QStringList({"╔══ Détection écrans ══════════════════════════════════",
                              "║  Nombre d'écrans détectés: 2",
                              "║  Écran 1: HDMI-1  |  1920x1080  @  (0,0)",
                              "║  Écran 2: HDMI-2  |  1920x1080  @  (1920,0)",
                              "╚══════════════════════════════════════════════════════"}));
    }

    // The rows stand on both sides of each limit: up to 72 gives 1.7, 73 to 108 gives 1.0, 109 to
    // 120 gives 1.1, 121 to 144 gives 1.2, and 145 gives 1.0 again. Fractions are dropped before
    // the comparison, so 72.9 counts as 72 and 144.5 as 144.
    void fontRatio_data()
    {
        QTest::addColumn<double>("dpi");
        QTest::addColumn<double>("ratio");
        QTest::newRow("0") << 0.0 << 1.7;
        QTest::newRow("72") << 72.0 << 1.7;
        QTest::newRow("72.9 counts as 72") << 72.9 << 1.7;
        QTest::newRow("73") << 73.0 << 1.0;
        QTest::newRow("108.9") << 108.9 << 1.0;
        QTest::newRow("109") << 109.0 << 1.1;
        QTest::newRow("120") << 120.0 << 1.1;
        QTest::newRow("121") << 121.0 << 1.2;
        QTest::newRow("144") << 144.0 << 1.2;
        QTest::newRow("144.5") << 144.5 << 1.2;
        QTest::newRow("145") << 145.0 << 1.0;
    }
    void fontRatio()
    {
        QFETCH(double, dpi);
        QFETCH(double, ratio);
        // QCOMPARE compares doubles with a small tolerance, so the ratio need not be equal to the
        // last bit.
        QCOMPARE(fontRatioForDpi(dpi), ratio);
    }

    // An empty language and the text NULL both fall back to French. Other values go into the path
    // as they stand, even PB_OPEN, so the result may name a file that does not exist.
    void translationFile_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("file");
        QTest::newRow("empty") << "" << ":/translations/FRA.qm";
        QTest::newRow("NULL") << "NULL" << ":/translations/FRA.qm";
        QTest::newRow("GER") << "GER" << ":/translations/GER.qm";
        QTest::newRow("store unreadable") << "PB_OPEN" << ":/translations/PB_OPEN.qm";
    }
    void translationFile()
    {
        QFETCH(QString, language);
        QFETCH(QString, file);
        QCOMPARE(translationFileFor(language), file);
    }

    void rootObjectPlacesWindow_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QSize>("pageSize");
        QTest::newRow("command-line geometry") << 0 << QRect(0, 0, 1024, 768) << QSize(1024, 768);
        // A size of 0x0 leaves the window at the 640x480 that the test gave it, and that size must
        // then be passed on to the page.
        QTest::newRow("no size keeps the window's") << 0 << QRect(0, 0, 0, 0) << QSize(640, 480);
        // There is no screen 5, yet the call must neither fail nor lose the requested size.
        QTest::newRow("index past the screens") << 5 << QRect(0, 0, 1024, 768) << QSize(1024, 768);
    }
    void rootObjectPlacesWindow()
    {
        QFETCH(int, index);
        QFETCH(QRect, geometry);
        QFETCH(QSize, pageSize);
        TestSupport::DataRoot root; // updateScreens writes the event line log
        // The folder has to exist before the call, so that the event log read at the end can be
        // created in it.
        QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA/LOG"))));
        QQuickWindow window;
        window.resize(640, 480);
        Kelvo kelvo;
        TargetScreen target;
        target.index = index;
        target.x = geometry.x();
        target.y = geometry.y();
        target.width = geometry.width();
        target.height = geometry.height();
        const QUrl main(QStringLiteral("qrc:/qml6/Main.qml"));

        // The same address is passed as the loaded page and as the main page, which marks this
        // object as the main window.
        onRootObjectCreated(&window, main, main, &kelvo, target);
        QCOMPARE(window.property("kelvo").value<QObject *>(), &kelvo);
        QCOMPARE(window.size(), pageSize);
        // Kelvo must hold the size the window really has after the call, not the one requested:
        // the two differ in the 0x0 row.
        QCOMPARE(QSize(kelvo.largeurPage(), kelvo.hauteurPage()), pageSize);
        QVERIFY(TestSupport::readFile(root.file("DATA/LOG/Events.tarvo"))
                    .contains(QStringLiteral(" [ui] Démarrage Logiciel Résolution largeur:%1 hauteur:%2\r\n")
                                  .arg(pageSize.width()).arg(pageSize.height()).toUtf8()));
    }

    // No root object for the main page ends the event loop with -1; for another page nothing.
    void noRootObject_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("code");
        QTest::newRow("main page") << "qrc:/qml6/Main.qml" << -1;
        QTest::newRow("other page") << "qrc:/qml6/Other.qml" << 7;
    }
    // The call is made from a zero timer, inside the running loop, because an exit requested
    // before exec() would have no effect on it. The loop then ends either with the -1 of the call
    // or with the 7 that this test sends itself.
    void noRootObject()
    {
        QFETCH(QString, url);
        QFETCH(int, code);
        // "Not quit" is posted after the call, so a quit the call queued
        // always comes first, however slow the machine.
        QTimer::singleShot(0, [url] {
            onRootObjectCreated(nullptr, QUrl(url), QUrl(QStringLiteral("qrc:/qml6/Main.qml")), nullptr, {});
            // Two hops: quit() itself posts a quit event when its queued call runs.
        QMetaObject::invokeMethod(qApp, [] {
            // 7 is the test's own code for "nobody quit". It only has to differ from -1 and from
            // the 0 of a plain quit.
            QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(7); }, Qt::QueuedConnection);
        }, Qt::QueuedConnection);
        });
        const int result = QCoreApplication::exec();
        // What the loop left unprocessed must not reach the next test's loop.
        QCoreApplication::removePostedEvents(qApp);
        QCOMPARE(result, code);
    }
};

// Creates a GUI application object, which the QQuickWindow and the event loop above need.
QTEST_MAIN(TestStartupChoice)
#include "tst_startupchoice.moc"
