/*
 * Checks that QML expressions can read and write the player's C++ models through one context
 * object, without loading a page. Before each test function or data row, init() builds a new
 * Backend and QML engine and fills some of the models from C++. reads() then evaluates one
 * expression per row against those values, while writes() assigns from QML and checks the
 * resulting state and change signals in C++. Both go through evaluate(), which depends on the
 * context property set in init().
 */
#include "mediascreendata.h"
#include "meteomanager.h"
#include "playercontroller.h"
#include "recorders.h"
#include "rssmanager.h"
#include "screentimemanager.h"
#include "scrollingtextmanager.h"
#include "systemsettings.h"
#include "webpagemanager.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QtTest>

// Stands in for the engine: the same CONSTANT pointer properties through
// which the player pages reach the models.
class Backend : public QObject
{
    Q_OBJECT
    Q_PROPERTY(MediaScreenData *screen1Data READ screen1Data CONSTANT)
    Q_PROPERTY(MediaScreenData *screen4Data READ screen4Data CONSTANT)
    Q_PROPERTY(PlayerController *playerController MEMBER m_controller CONSTANT)
    Q_PROPERTY(ScreenTimeManager *screenTimeManager MEMBER m_time CONSTANT)
    Q_PROPERTY(MeteoManager *meteoManager MEMBER m_meteo CONSTANT)
    Q_PROPERTY(RssManager *rssManager MEMBER m_rss CONSTANT)
    Q_PROPERTY(WebPageManager *webPageManager MEMBER m_web CONSTANT)
    Q_PROPERTY(ScrollingTextManager *scrollingTextManager MEMBER m_text CONSTANT)
    Q_PROPERTY(SystemSettings *systemSettings MEMBER m_settings CONSTANT)

public:
    // Handed out through a property getter, so the QML engine does not take ownership of this
    // by-value member.
    MediaScreenData *screen1Data() { return &screen1; }
    MediaScreenData *screen4Data() { return &screen4; }

    MediaScreenData screen1;
    MediaScreenData screen4;
    // The managers are children of this Backend and are deleted with it.
    PlayerController *m_controller = new PlayerController(this);
    ScreenTimeManager *m_time = new ScreenTimeManager(this);
    MeteoManager *m_meteo = new MeteoManager(this);
    RssManager *m_rss = new RssManager(this);
    WebPageManager *m_web = new WebPageManager(this);
    ScrollingTextManager *m_text = new ScrollingTextManager(this);
    SystemSettings *m_settings = new SystemSettings(this);
};

class TestPageAccess : public QObject
{
    Q_OBJECT

    QVariant evaluate(const QString &expression)
    {
        QQmlExpression e(m_engine->rootContext(), nullptr, expression);
        const QVariant result = e.evaluate();
        // A failed expression is only logged here; the caller gets an invalid QVariant, which
        // reads() rejects and writes() notices only through the state it checks later.
        if (e.hasError())
            qWarning() << expression << e.error().toString();
        return result;
    }

    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<Backend> m_backend;

private slots:
    void init()
    {
        m_backend = std::make_unique<Backend>();
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->rootContext()->setContextProperty("playerBackend", m_backend.get());

        Backend &b = *m_backend;
        // Screen 4 gets lists while screen 1 stays as constructed, which gives hasData both a true
        // and a false case.
        b.screen4.setDelayList({"10", "0"});
        b.screen4.setTypeList({"WIDGETMETEO", "VIDEO"});
        b.m_time->ecran4()->setDateDebut({"2024,12,25", "NULL"});
        b.m_meteo->ecran4()->setZip({"75001", ""});
        b.m_rss->ecran2()->setAdress({"http://127.0.0.1/feed"});
        b.m_web->ecran3()->setJsScript({"", "document.body.style.zoom=2"});
        b.m_text->ecran1()->setBackgroundColor({"#FFFFFF"});
        // Fills slot 2 with index 5, video position 1500 and elapsed time 700; reads() and
        // writes() both rely on these numbers.
        b.m_controller->updateScreen(2, 5, 1500, 700);
        b.m_settings->setSystemDureeOpacite(1500);
    }

    void cleanup()
    {
        // The engine goes first because its root context still refers to the backend.
        m_engine.reset();
        m_backend.reset();
    }

    void reads_data()
    {
        QTest::addColumn<QString>("expression");
        // A QVariant column lets one table hold booleans, numbers and strings.
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("empty screen") << "playerBackend.screen1Data.hasData" << QVariant(false);
        QTest::newRow("screen with slides") << "playerBackend.screen4Data.hasData" << QVariant(true);
        QTest::newRow("media list") << "playerBackend.screen4Data.typeList[1]" << QVariant("VIDEO");
        QTest::newRow("date window") << "playerBackend.screenTimeManager.ecran4.dateDebut[0]"
                                     << QVariant("2024,12,25");
        // The empty second zip counts as an entry, so the length is 2.
        QTest::newRow("weather") << "playerBackend.meteoManager.ecran4.zip.length" << QVariant(2);
        QTest::newRow("feed") << "playerBackend.rssManager.ecran2.adress[0]"
                              << QVariant("http://127.0.0.1/feed");
        QTest::newRow("web script") << "playerBackend.webPageManager.ecran3.jsScript[1]"
                                    << QVariant("document.body.style.zoom=2");
        QTest::newRow("scrolling text") << "playerBackend.scrollingTextManager.ecran1.backgroundColor[0]"
                                        << QVariant("#FFFFFF");
        // init() fills ecran1 only, so a length of 0 here shows that the screens do not share
        // their lists.
        QTest::newRow("other screens empty") << "playerBackend.scrollingTextManager.ecran2.backgroundColor.length"
                                             << QVariant(0);
        QTest::newRow("controller slot") << "playerBackend.playerController.getPositionVideo(2)"
                                         << QVariant(1500);
        QTest::newRow("controller list") << "playerBackend.playerController.tempsEcoules[2]" << QVariant(700);
        QTest::newRow("settings value") << "playerBackend.systemSettings.systemDureeOpacite"
                                        << QVariant(1500);
    }

    void reads()
    {
        QFETCH(QString, expression);
        QFETCH(QVariant, expected);
        const QVariant result = evaluate(expression);
        // An undefined result would otherwise turn into an empty string and hide a mistyped
        // property path.
        QVERIFY2(result.isValid(), qPrintable(expression));
        // Comparing as text makes a number match whether QML returns it as an int or a double:
        // both give "1500".
        QCOMPARE(result.toString(), expected.toString());
    }

    // Pages write back through the same setters and their rules.
    void writes()
    {
        Backend &b = *m_backend;
        // Created before the assignments so that it sees their signals; the second, identical city
        // must add no further cityChanged.
        SignalCounter meteo(b.m_meteo->ecran2());
        evaluate("playerBackend.meteoManager.ecran2.city = ['Lyon']");
        evaluate("playerBackend.meteoManager.ecran2.city = ['Lyon']");
        QCOMPARE(b.m_meteo->ecran2()->city(), QStringList{"Lyon"});
        QCOMPARE(meteo.fired(), QStringList{"cityChanged"});

        evaluate("playerBackend.playerController.setIndexEcran(0, 3)");
        // Must be registered before the call that warns; the test also fails if the warning never
        // comes.
        QTest::ignoreMessage(QtWarningMsg, "Index écran invalide: 9");
        evaluate("playerBackend.playerController.setTempsEcoule(9, 3)");
        // The 3 was just written to slot 0 and the 5 dates from init(); below, 700 is still alone,
        // so the rejected index 9 changed nothing.
        QCOMPARE(b.m_controller->indexEcrans(), (QList<int>{3, 0, 5, 0}));
        QCOMPARE(b.m_controller->tempsEcoules(), (QList<int>{0, 0, 700, 0}));

        SignalCounter settings(b.m_settings);
        // Setting the same playlistSlide twice must signal twice, whereas the repeated mouseX
        // below signals once.
        evaluate("playerBackend.systemSettings.playlistSlide = 2");
        evaluate("playerBackend.systemSettings.playlistSlide = 2");
        evaluate("playerBackend.systemSettings.mouseX = 10");
        evaluate("playerBackend.systemSettings.mouseX = 10");
        evaluate("playerBackend.systemSettings.setSiteWebTactileUrlWithTimeout('http://127.0.0.1/t', '60000')");
        // The expected names are not in call order: the URL is set last but listed first.
        QCOMPARE(settings.fired(), (QStringList{"siteWebTactileUrlChanged", "mouseXChanged",
                                                "playlistSlideChanged", "playlistSlideChanged"}));
        QCOMPARE(b.m_settings->siteWebTactileTimeout(), QString("60000"));
    }
};

// Runs on a QCoreApplication, so no display is needed; the moc include that follows is required
// because the Q_OBJECT classes are defined in this .cpp.
QTEST_GUILESS_MAIN(TestPageAccess)
#include "tst_pageaccess.moc"
