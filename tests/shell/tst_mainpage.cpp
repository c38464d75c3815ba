/*
 * Loads the main window from the program's resources with a live Kelvo behind it and checks that
 * the pages on screen follow the flags the Kelvo holds. The tests act from either end, by calling
 * Kelvo's slots or by raising signals on a page or on the Pravix engine, and then read the result
 * through the page lookups or the message log. Pages appear only once the window's kelvo property
 * is set, so a test sets it before it expects one. The last test needs no window and watches the
 * notify signals alone.
 */
#include "globalsettings.h"
#include "kelvo.h"
#include "kelvoenv.h"
#include "pravix.h"
#include "testsupport.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

// The main page as the program loads it from its resources, driven by a Kelvo.
class TestMainPage : public QObject
{
    Q_OBJECT

    QQuickItem *page(QQuickWindow *window, const char *name)
    {
        // The name must equal the QML objectName. A mismatch shows up only as null at run time.
        return window->findChild<QQuickItem *>(QLatin1String(name));
    }

    // The page item its loader has built, or null.
    QObject *loaded(QQuickWindow *window, const char *name)
    {
        // The first child is taken to be the loader. Its item property is null while nothing is
        // loaded, so an inactive loader gives null just as an empty container does.
        QQuickItem *container = page(window, name);
        if (!container || container->childItems().isEmpty())
            return nullptr;
        return container->childItems().constFirst()->property("item").value<QObject *>();
    }

    // Names come out in the order of the array below, not in stacking order, so expected lists
    // must keep that order.
    QStringList visiblePages(QQuickWindow *window)
    {
        QStringList names;
        for (const char *name : {"synchPage", "playerPage", "usinePage", "networkPage"}) {
            QQuickItem *p = page(window, name);
            if (p && p->isVisible() && loaded(window, name))
                names << QLatin1String(name);
        }
        return names;
    }

private slots:
    void pagesFollowFlags()
    {
        TestSupport::DataRoot root;
        GlobalSettings::MARQUE = QStringLiteral("FALMIRA");
        qmlRegisterType<Kelvo>("com.orvel.kelvo", 1, 0, "Kelvo");
        Kelvo kelvo;
        QCOMPARE(kelvo.synchVisible(), true);
        QQmlApplicationEngine engine;
        // Set before load(), because bindings that use the name are evaluated while the objects
        // are created. The Kelvo is declared before the engine and so outlives it.
        engine.rootContext()->setContextProperty(QStringLiteral("kelvoBackend"), &kelvo);
        engine.load(QUrl(QStringLiteral("qrc:/qml6/Main.qml")));
        // load() returns nothing. A QML error shows only as an empty list of root objects.
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Kelvo"));
        QVERIFY(window->flags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(window->color(), QColor(Qt::transparent));

        // Until start-up hands the back end over, no page is built.
        QCOMPARE(visiblePages(window), QStringList());
        // The next check runs without a turn of the event loop, so the page has to be built within
        // this assignment.
        window->setProperty("kelvo", QVariant::fromValue<QObject *>(&kelvo));
        QCOMPARE(visiblePages(window), QStringList{"synchPage"});
        QObject *synch = loaded(window, "synchPage");
        // The page reads the engine it was handed.
        auto *pravix = qobject_cast<Pravix *>(kelvo.syncInstance());
        QCOMPARE(synch->property("syncBackend").value<QObject *>(), pravix);
        QCOMPARE(synch->findChild<QObject *>("syncVersion")->property("text").toString(), pravix->version());

        // The synchronisation page's requests reach the back end.
        QVERIFY(QMetaObject::invokeMethod(synch, "signalButton", Q_ARG(int, 4)));
        // Button 4 adds usinePage and leaves the synchronisation page where it is.
        QVERIFY(kelvo.usineVisible());
        QCOMPARE(visiblePages(window), QStringList({"synchPage", "usinePage"}));
        QCOMPARE(page(window, "usinePage")->z(), 1000.0);

        // Button 1 swaps synchPage for playerPage. The synch pointer taken above must not be used
        // from here on.
        kelvo.slotButtons(1);
        QCOMPARE(visiblePages(window), QStringList({"playerPage", "usinePage"}));
        QVERIFY(!loaded(window, "synchPage")); // hiding a page destroys it

        kelvo.slotButtons(3);
        QCOMPARE(visiblePages(window), QStringList({"playerPage", "usinePage", "networkPage"}));
        // One above usinePage's 1000, so the network page is drawn over it.
        QCOMPARE(page(window, "networkPage")->z(), 1001.0);

        // Button 0 swaps the first pair back, while usinePage and networkPage stay.
        kelvo.slotButtons(0);
        QVERIFY(kelvo.synchVisible() && !kelvo.playerVisible());
        QCOMPARE(visiblePages(window), QStringList({"synchPage", "usinePage", "networkPage"}));
        GlobalSettings::reset();
    }

    // The synchronisation page forwards its own requests; a request of the
    // engine behind it reaches the back end once, not also through the page.
    void engineRequestsHandledOnce()
    {
        KelvoEnv env;
        TestSupport::MessageLog log;
        Kelvo kelvo;
        QQmlApplicationEngine engine;
        engine.load(QUrl(QStringLiteral("qrc:/qml6/Main.qml")));
        // value(0) gives null on an empty list, so a failed load ends at the check below.
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        QVERIFY(window);
        window->setProperty("kelvo", QVariant::fromValue<QObject *>(&kelvo));
        QObject *synch = loaded(window, "synchPage");
        QVERIFY(synch);
        auto *pravix = qobject_cast<Pravix *>(kelvo.syncInstance());
        const QString reload = QStringLiteral("-----------------UpdateZelmar()-----------------");

        // The page relays the engine's requests to whoever listens to it.
        QSignalSpy relayedStatus(synch, SIGNAL(signalStatus(int)));
        // Drops what start-up logged, so the counts below come from the emitted signals alone.
        TestSupport::MessageLog::clear();
        emit pravix->signalStatus(100);
        QCOMPARE(TestSupport::MessageLog::count(reload), 1);
        QCOMPARE(relayedStatus.count(), 1);
        QCOMPARE(relayedStatus.first().first().toInt(), 100);
        // Now the page itself is the origin, and its request adds exactly one more reload line.
        QVERIFY(QMetaObject::invokeMethod(synch, "signalStatus", Q_ARG(int, 100)));
        QCOMPARE(TestSupport::MessageLog::count(reload), 2);

        TestSupport::MessageLog::clear();
        emit pravix->signalButton(1);
        QCOMPARE(TestSupport::MessageLog::count(QStringLiteral("Lancement Player:")), 1);
        QCOMPARE(TestSupport::MessageLog::count(reload), 1);
        QVERIFY(kelvo.playerVisible());
    }

    // Flags notify only on a change; unknown page numbers change nothing.
    void flagNotifications()
    {
        // A new Kelvo already shows the synchronisation page, so button 0 changes nothing, and 2
        // and 7 switch no flag.
        Kelvo kelvo;
        QSignalSpy synch(&kelvo, &Kelvo::synchVisibleChanged);
        QSignalSpy player(&kelvo, &Kelvo::playerVisibleChanged);
        kelvo.slotButtons(0);
        kelvo.slotButtons(2);
        kelvo.slotButtons(7);
        QCOMPARE(synch.count() + player.count(), 0);
        kelvo.slotButtons(1);
        kelvo.slotButtons(1);
        QCOMPARE(synch.count(), 1);
        QCOMPARE(player.count(), 1);
        QVERIFY(!kelvo.synchVisible() && kelvo.playerVisible());
        QVERIFY(!kelvo.usineVisible() && !kelvo.networkVisible());
    }
};

QTEST_MAIN(TestMainPage)
#include "tst_mainpage.moc"
