/*
 * Loads the QML widget pages from a resource file built at the start of the run, drives them
 * through properties and judges the item tree that results. The resource file and the loopback
 * certificate are made once, while the data root and the QML engine are new for each test. Pages
 * come from create(), which also fails on warnings, and are then searched with the tree helpers.
 * The weather pages are answered by a loopback HTTPS server set up in the test; the ticket pages
 * read JSON from a temporary directory or have widget properties written directly.
 */
#include "api_countdown.h"
#include "appmodel.h"
#include "globalsettings.h"
#include "loopbackhttp.h"
#include "loopbacktls.h"
#include "mediatypes.h"
#include "messagelog.h"
#include "programlauncher.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QResource>
#include <QtTest>

#include <memory>

// The widget components as the screen pages load them, from the program's
// resource file.
class TestWidgetPages : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Filled once in initTestCase(); the weather tests hand its certificate and key to their own
    // servers.
    LoopbackTls m_tls;
    // Pages must be destroyed before their engine. The tests hold them in local pointers, so they
    // are gone by the time cleanup() resets it.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<TestSupport::DataRoot> m_root;

    // Creates a component of the resource file; fails the test on an error
    // or a warning.
    std::unique_ptr<QObject> create(const QString &file)
    {
        QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/qml6/") + file));
        TestSupport::MessageLog log;
        std::unique_ptr<QObject> object(component.create());
        // QVERIFY2 expands to a bare return on failure, which does not compile in a function that
        // returns a pointer. The lambda gives it a void function to leave, so a failure ends only
        // the lambda and has to be looked up again below.
        [&] {
            QVERIFY2(object, qPrintable(component.errorString()));
            const QStringList warnings = log.of(QtWarningMsg) + log.of(QtCriticalMsg);
            QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
        }();
        // A failed check here does not stop the calling test, so callers verify the pointer before
        // using it. An object that was created but logged a warning is destroyed here and reported
        // as null too.
        return QTest::currentTestFailed() ? nullptr : std::move(object);
    }

    template<typename T>
    static T *inner(QObject *root)
    {
        // Searches the QObject children recursively and gives the first match, or null when there
        // is none.
        return root->findChild<T *>();
    }

    static QObject *widgetOf(QObject *panel)
    {
        // The class name must match exactly; a derived class would not be found.
        for (QObject *child : panel->findChildren<QObject *>())
            if (qstrcmp(child->metaObject()->className(), "API_CADREL") == 0)
                return child;
        return nullptr;
    }

    // The item of the visual tree below `root` with this object name (a
    // repeater's delegates are found there, not among the children).
    static QQuickItem *named(QObject *root, const char *name)
    {
        auto *item = qobject_cast<QQuickItem *>(root);
        if (!item)
            return nullptr;
        // The root itself counts as a match. The search goes depth first, so with duplicate names
        // the first one in child order wins.
        if (item->objectName() == QLatin1String(name))
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = named(child, name))
                return found;
        return nullptr;
    }

    // Sources of the pictures of the visual tree below `item` that are
    // shown and loaded (delegates of repeaters included).
    static QStringList loadedPictures(QQuickItem *item)
    {
        QStringList found;
        // The image class is private to Qt Quick, hence the comparison by name. Status 1 is
        // Image.Ready, and isVisible() is also false when a parent item is hidden.
        if (qstrcmp(item->metaObject()->className(), "QQuickImage") == 0
            && item->property("status").toInt() == 1 && item->isVisible())
            found << item->property("source").toUrl().toString();
        for (QQuickItem *child : item->childItems())
            found += loadedPictures(child);
        return found;
    }

private slots:
    void initTestCase()
    {
        // The types have to be registered before an engine loads a page that uses them.
        registerMediaTypes();
        const QString rcc = m_dir.filePath(QStringLiteral("media.rcc"));
        const auto made = ProgramLauncher::run(
            QStringLiteral("/usr/lib/qt6/libexec/rcc"),
            {QStringLiteral("-binary"), TestSupport::sourceDir() + QStringLiteral("/qml6/media.qrc"),
             QStringLiteral("-o"), rcc});
        // A failure in initTestCase() makes Qt Test skip the test functions, so they never run
        // without the resource file.
        QVERIFY2(made.ok(), made.output.constData());
        QVERIFY(QResource::registerResource(rcc));
        QString error;
        QVERIFY2(m_tls.make(&error), qPrintable(error));
        m_tls.trust(true);
    }

    // Qt Test calls this before every test function and again for every data row, so rows do not
    // share an engine or a data root.
    void init()
    {
        m_root = std::make_unique<TestSupport::DataRoot>();
        GlobalSettings::systemBoard = QStringLiteral("ubuntu");
        m_engine = std::make_unique<QQmlEngine>();
    }
    void cleanup()
    {
        // Reverse order of init(): what the engine owns goes while the data root still exists.
        m_engine.reset();
        m_root.reset();
    }

    void weatherSlideShowsTheAnswer()
    {
        LoopbackHttp server(LoopbackHttp::Tls{m_tls.certificate(), m_tls.key()});
        server.setRoute("/data/2.5/weather",
                        LoopbackHttp::answer(R"({"weather":[{"description":"pluie","icon":"10n"}],)"
                                             R"("main":{"temp":283.15,"humidity":90,"pressure":1001}})"));
        // Forecast slots 2 to 5: the last code is none the service uses.
        QByteArray list;
        // The picture of the first entry, 01d, is not looked for below. The other four are, and zz
        // has to appear as weather-unknown.png.
        const char *icons[] = {"01d", "02d", "03n", "13d", "zz"};
        // The separator is wrapped in a QByteArray so that + joins text; two plain literals cannot
        // be added. The first entry gets no leading comma.
        for (const char *icon : icons)
            list += QByteArray(list.isEmpty() ? "" : ",") + "{\"dt\":1700000000,\"main\":{\"temp_min\":280,\"temp_max\":290},\"weather\":[{\"icon\":\""
                + icon + "\"}]}";
        server.setRoute("/data/2.5/forecast", LoopbackHttp::answer("{\"list\":[" + list + "]}"));

        auto slide = create(QStringLiteral("WeatherInfo.qml"));
        QVERIFY(slide);
        AppModel *model = inner<AppModel>(slide.get());
        QVERIFY(model);
        // Set before the town and postcode, so that a request they lead to goes to the loopback
        // server.
        model->setServiceAddress(server.baseUrl());
        QCOMPARE(slide->property("state").toString(), QStringLiteral("loading"));
        // The log inside create() ended with that call; this one covers the update caused by the
        // answer.
        TestSupport::MessageLog log;
        slide->setProperty("villeMeteo", QStringLiteral("Paris"));
        slide->setProperty("codePostaleMeteo", QStringLiteral("75001,fr"));
        // Runs the event loop while waiting and returns as soon as the model is ready, after 8
        // seconds at the latest.
        QVERIFY(QTest::qWaitFor([&] { return model->ready(); }, 8000));
        QCOMPARE(slide->property("state").toString(), QStringLiteral("ready"));
        const QStringList pictures = loadedPictures(qobject_cast<QQuickItem *>(slide.get()));
        for (const char *expected : {"icons/BackgroundWeather.jpg", "icons/10n.png", "icons/02d.png",
                                     "icons/03n.png", "icons/13d.png", "icons/weather-unknown.png"}) {
            // Sources are full URLs, so only their ends are compared.
            const bool shown = std::any_of(pictures.begin(), pictures.end(), [&](const QString &p) {
                return p.endsWith(QLatin1String(expected));
            });
            QVERIFY2(shown, qPrintable(QString::fromLatin1(expected) + " in " + pictures.join(' ')));
        }
        QVERIFY2((log.of(QtWarningMsg)).isEmpty(), qPrintable(log.of(QtWarningMsg).join('\n')));
    }

    // Texts of the visual tree below `item`.
    static QStringList texts(QQuickItem *item)
    {
        // Same walk as loadedPictures(), for text. Qt Test does not take this for a test although
        // it stands among the slots, because it has a parameter and a return value.
        QStringList found;
        if (qstrcmp(item->metaObject()->className(), "QQuickText") == 0 && item->isVisible())
            found << item->property("text").toString();
        for (QQuickItem *child : item->childItems())
            found += texts(child);
        return found;
    }

    // An answer no weather service should give: the slide still leaves its
    // loading text and shows one line of description and no overflowed number.
    // The countdown's time fits the area it is drawn in, a half or a
    // quarter of the screen too: at a fixed least size its digits ran off
    // both sides ("7:22:1" for 17:22:13 on half of a 640 x 360 screen).
    // Where it fits, it stays at least the 100 points of a full screen.
    void countdownFitsItsArea_data()
    {
        QTest::addColumn<QSize>("area");
        QTest::addColumn<QString>("text");
        // The only row large enough for the 133 pixel minimum; in the others the text may shrink
        // as far as it needs to.
        QTest::newRow("full HD") << QSize(1920, 1080) << "2 J 03:30:00";
        QTest::newRow("full 640 x 360") << QSize(640, 360) << "2 J 03:30:00";
        QTest::newRow("half of 640 x 360") << QSize(320, 360) << "17:22:13";
        QTest::newRow("quarter of full HD, days") << QSize(960, 540) << "123 J 03:30:00";
        // Here the height is the limit: the digits must fit in 90 pixels although the width would
        // allow far more.
        QTest::newRow("a band") << QSize(1920, 90) << "2 J 03:30:00";
    }
    void countdownFitsItsArea()
    {
        QFETCH(QSize, area);
        QFETCH(QString, text);
        auto page = create(QStringLiteral("countdown/Countdown.qml"));
        QVERIFY(page);
        auto *item = qobject_cast<QQuickItem *>(page.get());
        item->setSize(area);
        auto *countdown = inner<API_COUNTDOWN>(page.get());
        QVERIFY(countdown);
        countdown->setCountDown(text);
        QQuickItem *label = nullptr;
        // Only direct children of the page are looked at, and the last text among them is taken.
        for (QQuickItem *child : item->childItems())
            if (qstrcmp(child->metaObject()->className(), "QQuickText") == 0)
                label = child;
        QVERIFY(label);
        QCOMPARE(label->property("text").toString(), text);
        // The content size is what the text really covers, so digits running out of the item are
        // noticed even if the item itself has the right size.
        const qreal width = label->property("contentWidth").toReal();
        const qreal height = label->property("contentHeight").toReal();
        const QString drawn = QStringLiteral("%1 x %2 in %3 x %4").arg(width).arg(height).arg(area.width()).arg(area.height());
        // The width must leave 100 pixels free: on the 320 pixel area the text may take 220 at
        // most. The check for more than zero keeps an empty label from passing.
        QVERIFY2(width > 0 && width <= area.width() - 100 && height <= area.height(), qPrintable(drawn));
        // 100 points are 133 pixels: a full screen keeps them.
        if (area.width() >= 1920 && area.height() >= 1080)
            QVERIFY2(height >= 133, qPrintable(drawn));
    }

    void weatherSlideWithAbsurdAnswer()
    {
        LoopbackHttp server(LoopbackHttp::Tls{m_tls.certificate(), m_tls.key()});
        // The description is 614400 characters long. Neither number fits an integer: 1e300 and
        // 1e20 are both beyond the 64-bit limit of about 9.2e18.
        server.setRoute("/data/2.5/weather",
                        LoopbackHttp::answer(R"({"weather":[{"description":")" + QByteArray(600 * 1024, 'x')
                                             + R"(","icon":"10n"}],"main":{"temp":1e300,"humidity":1e20}})"));
        // Valid JSON without a list; the model has to become ready all the same.
        server.setRoute("/data/2.5/forecast", LoopbackHttp::answer(R"({"cod":"200"})"));
        auto slide = create(QStringLiteral("WeatherInfo.qml"));
        QVERIFY(slide);
        AppModel *model = inner<AppModel>(slide.get());
        model->setServiceAddress(server.baseUrl());
        slide->setProperty("villeMeteo", QStringLiteral("Paris"));
        slide->setProperty("codePostaleMeteo", QStringLiteral("75001,fr"));
        QVERIFY(QTest::qWaitFor([&] { return model->ready(); }, 8000));
        QCOMPARE(slide->property("state").toString(), QStringLiteral("ready"));
        auto *root = qobject_cast<QQuickItem *>(slide.get());
        QQuickItem *description = named(root, "description");
        QVERIFY(description);
        QVERIFY(description->property("text").toString().startsWith(QLatin1String("xxx")));
        QVERIFY2(description->width() <= root->width(), qPrintable(QString::number(description->width())));
        // The 200 character limit holds for every visible text, so the long description must have
        // been cut. The digits searched for are the start of the largest 64-bit integer,
        // 9223372036854775807, and those of the smallest 32-bit one, -2147483648, which a bad
        // conversion would leave on screen.
        for (const QString &text : texts(root)) {
            QVERIFY2(text.size() <= 200, qPrintable(text.left(50)));
            QVERIFY2(!text.contains(QLatin1String("922337")) && !text.contains(QLatin1String("2147483648")),
                     qPrintable(text));
        }
    }

    void weatherCopyWithoutZipAsksNothing()
    {
        auto control = create(QStringLiteral("WeatherControl.qml"));
        QVERIFY(control);
        AppModel *model = inner<AppModel>(control.get());
        QVERIFY(model);
        // Checked straight after creation, with no town or postcode set by the test.
        QVERIFY(!model->requestPending());
        QVERIFY(!model->refreshRunning());
    }

    void ticketLayouts_data()
    {
        QTest::addColumn<QJsonObject>("header");
        QTest::addColumn<QString>("economics");
        QTest::addColumn<QString>("shown"); // totals, bandNoCard or bandCard
        // Savings decide first: this ticket has a card number too, yet the full totals are
        // expected. An empty amount and "0" both count as no savings in the rows below, where the
        // card number picks the band.
        QTest::newRow("savings: full totals") << QJsonObject{{"CardNumber", "12"}, {"LogoPath", "/l.png"}}
                                              << "2,50" << "totals";
        QTest::newRow("no savings, no card") << QJsonObject{{"LogoPath", "/l.png"}} << "" << "bandNoCard";
        QTest::newRow("no savings, card") << QJsonObject{{"CardNumber", "12"}, {"LogoPath", "/l.png"}} << "0"
                                          << "bandCard";
    }
    void ticketLayouts()
    {
        QFETCH(QJsonObject, header);
        QFETCH(QString, economics);
        QFETCH(QString, shown);
        // Declared before the panel, so the directory is removed only after the panel is
        // destroyed.
        QTemporaryDir tickets;
        const QJsonObject entity{{"Header", header},
                                 {"Lines", QJsonArray{QJsonObject{{"ItemQty", "1"}, {"ItemLabel", "<b>Pain</b>"}}}},
                                 {"Total", QJsonObject{{"Economics", economics}, {"TotalTTCDev", "10,00"}}}};
        // Written before the panel learns the directory, so the ticket is already there when it
        // looks.
        QVERIFY(TestSupport::writeFile(tickets.filePath(QStringLiteral("t.json")),
                                       QJsonDocument(QJsonObject{{"Body", QJsonObject{{"Entity", entity}}}}).toJson()));
        auto panel = create(QStringLiteral("cadrel/Cadrel.qml"));
        QVERIFY(panel);
        panel->setProperty("jsonPath", tickets.path() + QLatin1Char('/'));
        QVERIFY(QTest::qWaitFor([&] { return panel->property("readyJson").toInt() == 1; }, 3000));
        // All three parts are checked on each row: the named one must be visible and the other two
        // hidden.
        for (const char *name : {"totals", "bandNoCard", "bandCard"}) {
            QQuickItem *part = named(panel.get(), name);
            QVERIFY2(part, name);
            QCOMPARE(part->isVisible(), shown == QLatin1String(name));
        }
        QVERIFY(named(panel.get(), "articles")->property("visible").toBool());
        QVERIFY(!named(panel.get(), "thanks")->property("visible").toBool());
    }

    void ticketArticlesArePlainText()
    {
        auto panel = create(QStringLiteral("cadrel/Cadrel.qml"));
        QVERIFY(panel);
        QObject *widget = widgetOf(panel.get());
        QVERIFY(widget);
        // Written to the widget directly, without a ticket file. The .invalid domain is reserved
        // and never resolves, so no host is reached even if the text were read as markup.
        widget->setProperty("articles", QStringLiteral("1 x <img src=\"http://x.invalid/a.png\">\n"));
        QObject *articles = named(panel.get(), "articles");
        // Stays false when no item holds the text, so the test also fails if the articles are not
        // shown at all.
        bool plain = false;
        for (QQuickItem *item : articles->findChildren<QQuickItem *>())
            if (item->property("text").toString().contains(QLatin1String("<img")))
                plain = item->property("textFormat").toInt() == 0; // Text.PlainText
        QVERIFY(plain);

        // The page's QR code replaces the articles.
        widget->setProperty("pathQrCode", QStringLiteral("qrc:/images/Distributeur/Club_100x50.png"));
        // No event loop runs in between, so the switch has to happen within the property write
        // itself.
        QVERIFY(!articles->property("visible").toBool());
        QVERIFY(named(panel.get(), "thanks")->property("visible").toBool());
    }

    void savingsTitleSize_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("points");
        // The rows sit on both sides of each step: above 50 characters 11 points, from 46 to 50 12
        // points, and 13 at 45.
        QTest::newRow("51") << 51 << 11;
        QTest::newRow("50") << 50 << 12;
        QTest::newRow("46") << 46 << 12;
        QTest::newRow("45") << 45 << 13;
    }
    void savingsTitleSize()
    {
        QFETCH(int, length);
        QFETCH(int, points);
        auto panel = create(QStringLiteral("cadrel/Cadrel.qml"));
        QVERIFY(panel);
        QObject *widget = widgetOf(panel.get());
        QVERIFY(widget);
        // Only the length matters, so the title is one letter repeated.
        widget->setProperty("titreEconomics", QString(length, QLatin1Char('e')));
        QCOMPARE(panel->property("economicsTitleSize").toInt(), points);
    }
};

// Runs the private slots in the order they are declared and pairs each test with its _data slot by
// name. The include below brings in the meta-object code this needs, as the class is declared in a
// .cpp file.
QTEST_MAIN(TestWidgetPages)
#include "tst_widgetpages.moc"
