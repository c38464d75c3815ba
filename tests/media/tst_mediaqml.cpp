#include "mediatypes.h"
#include "messagelog.h"

#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Loads the media types and their QML wrappers the way the player pages do.
class TestMediaQml : public QObject
{
    Q_OBJECT

    std::unique_ptr<QQmlEngine> m_engine;

    // Creates `url`, failing the test on a QML error or on any warning but
    // `expectedWarning`, which must be logged when given; null once the
    // failure is reported.
    std::unique_ptr<QObject> create(const QUrl &url, const QByteArray &source = QByteArray(),
                                    const QString &expectedWarning = QString())
    {
        QQmlComponent component(m_engine.get());
        if (source.isEmpty())
            component.loadUrl(url);
        else
            component.setData(source, url);
        TestSupport::MessageLog log;
        std::unique_ptr<QObject> object(component.create());
        const QStringList expected = expectedWarning.isEmpty() ? QStringList()
                                                               : QStringList{expectedWarning};
        [&] {
            QVERIFY2(object, qPrintable(component.errorString()));
            QStringList warnings = log.of(QtWarningMsg) + log.of(QtCriticalMsg);
            QVERIFY2(warnings == expected, qPrintable(warnings.join(QLatin1Char('\n'))));
        }();
        if (QTest::currentTestFailed())
            return nullptr;
        return object;
    }

    // The single object of class `className` below `root`.
    static QObject *inner(QObject *root, const char *className)
    {
        const auto all = root->findChildren<QObject *>();
        for (QObject *object : all)
            if (qstrcmp(object->metaObject()->className(), className) == 0)
                return object;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        // The engine may run its constructor again: a second call is harmless.
        registerMediaTypes();
        const int timerType = qmlTypeId("TimerInfo", 1, 1, "API_TIMER");
        registerMediaTypes();
        QVERIFY(timerType >= 0);
        QCOMPARE(qmlTypeId("TimerInfo", 1, 1, "API_TIMER"), timerType);
        // Weather records also travel by value.
        QVERIFY(QMetaType::fromName("WeatherData").isValid());
    }

    void init() { m_engine = std::make_unique<QQmlEngine>(); }
    void cleanup() { m_engine.reset(); }

    void registeredTypes_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("warning");

        QTest::newRow("WeatherData") << "WeatherInfo" << "1.0" << "WeatherData" << "";
        QTest::newRow("AppModel") << "WeatherInfo" << "1.0" << "AppModel" << "";
        QTest::newRow("API_TIMER") << "TimerInfo" << "1.1" << "API_TIMER" << "";
        QTest::newRow("API_OMXPLAYER") << "OmxPlayerInfo" << "1.0" << "API_OMXPLAYER" << "";
        QTest::newRow("API_AFFLUENCE") << "AffluenceInfo" << "1.0" << "API_AFFLUENCE" << "";
        QTest::newRow("API_COUNTDOWN") << "CountDownInfo" << "1.0" << "API_COUNTDOWN" << "";
        QTest::newRow("API_ECAM") << "ECamInfo" << "1.0" << "API_ECAM" << "";
        QTest::newRow("API_CADREL") << "CadrelInfo" << "1.0" << "API_CADREL" << "";
        QTest::newRow("VideoPlayerHardware") << "VLCPlayerHard" << "1.0" << "VideoPlayerHardware"
                                             << "VideoPlayerHardware only works on Android";
        QTest::newRow("MpvObject") << "MpvQmlPlayer" << "1.0" << "MpvObject" << "";
        QTest::newRow("VideoHandover") << "VideoHandoverInfo" << "1.0" << "VideoHandover" << "";
    }

    void registeredTypes()
    {
        QFETCH(QString, module);
        QFETCH(QString, version);
        QFETCH(QString, element);
        QFETCH(QString, warning);

        const QByteArray qml = QStringLiteral("import %1 %2\n%3 {}\n")
                                   .arg(module, version, element).toUtf8();
        auto object = create(QUrl(QStringLiteral("inline.qml")), qml, warning);
        if (!object)
            return;
        QCOMPARE(QString::fromLatin1(object->metaObject()->className()), element);
    }

    void wrappers_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("properties");
        QTest::addColumn<QStringList>("methods");

        QTest::newRow("Etimer") << "Etimer.qml" << QStringList{"interval", "elapseSlideTime"}
                                << QStringList{"triggered()", "start()", "stop()"};
        QTest::newRow("OmxPlayer")
            << "omxPlayer/OmxPlayer.qml"
            << QStringList{"omx_source", "omx_position", "omx_duration", "omx_x", "omx_y",
                           "omx_largeur", "omx_hauteur", "omx_largeurEcran", "omx_hauteurEcran",
                           "omx_orientation", "omx_screen", "omx_command_manuel", "omx_playlist",
                           "omx_playlistText", "omx_seek", "activeLoop", "omx_activeRadio",
                           "omx_indice"}
            << QStringList{"stopVideo()", "pauseVideo()", "play()", "pause()", "stop()", "init()",
                           "setIndice(QVariant)", "setTempsAffiche(QVariant)",
                           "setSource(QVariant)"};
        QTest::newRow("MpvPlayer")
            << "MpvPlayer.qml"
            << QStringList{"source", "playing", "paused", "position", "duration", "volume",
                           "muted", "loop", "hwdec", "videoReady", "instanceName"}
            << QStringList{"finished()", "play()", "stop()", "seek(QVariant)",
                           "seekRelative(QVariant)", "togglePlayPause()",
                           "setPlaylist(QVariant,QVariant)"};
        QTest::newRow("WeatherInfo")
            << "WeatherInfo.qml"
            << QStringList{"villeMeteo", "codePostaleMeteo", "intervalTimeRefresh",
                           "imageBackgroundOpacity", "opacity"}
            << QStringList{};
        QTest::newRow("WeatherControl")
            << "WeatherControl.qml"
            << QStringList{"codePostaleMeteo", "temperatureMeteo", "iconMeteo", "descriptionMeteo",
                           "leverSoleilMeteo", "coucherSoleilMeteo", "humiditeMeteo",
                           "pressionMeteo", "ventMeteo", "dataReady"}
            << QStringList{};
        QTest::newRow("Affluence") << "affluence/Affluence.qml"
                                   << QStringList{"affluence_idgroup", "opacity"} << QStringList{};
        QTest::newRow("Countdown")
            << "countdown/Countdown.qml"
            << QStringList{"countdown_dateDebut", "countdown_heureDebut", "countdown_dateFin",
                           "countdown_heureFin", "imageBackgroundOpacity", "opacity"}
            << QStringList{"start()"};
        QTest::newRow("ECamControl") << "ecam/ECamControl.qml"
                                     << QStringList{"portEcam", "ready", "genderList", "ageList"}
                                     << QStringList{};
        QTest::newRow("Cadrel")
            << "cadrel/Cadrel.qml"
            << QStringList{"jsonPath", "ticketTypeMode", "visible", "x", "y", "width", "height",
                           "ready", "readyJson"}
            << QStringList{"init()"};
    }

    void wrappers()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, properties);
        QFETCH(QStringList, methods);

        auto object = create(QUrl(QStringLiteral("qrc:/qml6/") + file));
        if (!object)
            return;
        for (const QString &name : properties)
            QVERIFY2(QQmlProperty(object.get(), name).isValid(), qPrintable(name));
        const QMetaObject *meta = object->metaObject();
        for (const QString &signature : methods)
            QVERIFY2(meta->indexOfMethod(signature.toLatin1().constData()) >= 0,
                     qPrintable(signature));
    }

    void etimerTriggersAfterInterval()
    {
        auto object = create(QUrl(QStringLiteral("qrc:/qml6/Etimer.qml")));
        if (!object)
            return;
        QVERIFY(object->setProperty("interval", 80));
        QCOMPARE(inner(object.get(), "API_TIMER")->property("timeInterval").toInt(), 80);

        QSignalSpy triggered(object.get(), SIGNAL(triggered()));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(QMetaObject::invokeMethod(object.get(), "start"));
        QVERIFY(triggered.wait(2000));
        QVERIFY2(clock.elapsed() >= 80, qPrintable(QString::number(clock.elapsed())));
        QTest::qWait(100); // quiet window: one shot only
        QCOMPARE(triggered.count(), 1);
        QCOMPARE(object->property("elapseSlideTime").toInt(), 0);

        // Stopped before its time, the slide is never ended.
        QVERIFY(QMetaObject::invokeMethod(object.get(), "start"));
        QVERIFY(QMetaObject::invokeMethod(object.get(), "stop"));
        QTest::qWait(150); // quiet window, longer than the interval
        QCOMPARE(triggered.count(), 1);
    }

    void omxPlayerWindowJoinsGeometry()
    {
        auto object = create(QUrl(QStringLiteral("qrc:/qml6/omxPlayer/OmxPlayer.qml")));
        if (!object)
            return;
        const QStringList names{"omx_x", "omx_y", "omx_largeur", "omx_hauteur", "omx_orientation",
                                "omx_largeurEcran", "omx_hauteurEcran"};
        const QStringList values{"0", "540", "960", "540", "90", "1920", "1080"};
        for (int i = 0; i < names.size(); ++i)
            object->setProperty(names.at(i).toLatin1().constData(), values.at(i));
        object->setProperty("omx_screen", 3);
        object->setProperty("omx_command_manuel", 2);

        QObject *player = inner(object.get(), "API_OMXPLAYER");
        QVERIFY(player);
        // The page's geometry becomes the player's window: a page turned by
        // 90 degrees gives an upright window of swapped size.
        QCOMPARE(player->property("window").toString(), QStringLiteral("540x960+0+0"));
        QCOMPARE(player->property("screen").toInt(), 3);
        QCOMPARE(player->property("commandPlayeur").toInt(), 0);

        // The player's own signals reach the page under the wrapper's names.
        QSignalSpy stopVideo(object.get(), SIGNAL(stopVideo()));
        QSignalSpy pauseVideo(object.get(), SIGNAL(pauseVideo()));
        QVERIFY(QMetaObject::invokeMethod(object.get(), "stop"));
        QVERIFY(QMetaObject::invokeMethod(object.get(), "pause"));
        QCOMPARE(stopVideo.count(), 1);
        QCOMPARE(pauseVideo.count(), 1);
    }

    void cadrelCountsEveryTicketEvent()
    {
        auto object = create(QUrl(QStringLiteral("qrc:/qml6/cadrel/Cadrel.qml")));
        if (!object)
            return;
        object->setProperty("jsonPath", "NULL");
        object->setProperty("ticketTypeMode", "53914_SWNLDJ");
        QObject *widget = inner(object.get(), "API_CADREL");
        QVERIFY(widget);
        QCOMPARE(widget->property("jsonpath").toString(), QStringLiteral("NULL"));
        QCOMPARE(widget->property("ticketMode").toString(), QStringLiteral("53914_SWNLDJ"));

        // `ready` stays false, yet each end of display is counted.
        QVERIFY(QMetaObject::invokeMethod(object.get(), "init"));
        QVERIFY(QMetaObject::invokeMethod(object.get(), "init"));
        QCOMPARE(object->property("readyJson").toInt(), 2);
        QCOMPARE(object->property("ready").toBool(), false);
    }
};

QTEST_MAIN(TestMediaQml)
#include "tst_mediaqml.moc"
