/*
 * Drives the root back end through its public slots, signals and key handler, then reads the
 * result from page flags, signal spies and the captured message log. A test builds a KelvoEnv
 * first and a Kelvo after it, so construction already runs inside the prepared environment. Page
 * changes come from slotButtons() or from the engine's button slots, status codes from the
 * engine's signal, and pointer or touch input from synthetic events sent to a window. The message
 * log and the override cursor outlive a single test, so init() resets both before a test or data
 * row starts.
 */
#include "kelvoenv.h"

#include "kelvo.h"
#include "pravix.h"
#include "usinebackend.h"
#include "zelmar.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTimer>
#include <QTouchEvent>
#include <QWindow>
#include <QtTest>

#include <memory>

using TestSupport::MessageLog;

namespace {

// Counted in the message log as the trace of one player reload, so the reload checks depend on
// this exact text.
const QString kReload = QStringLiteral("-----------------UpdateZelmar()-----------------");

Zelmar *player(const Kelvo &kelvo) { return qobject_cast<Zelmar *>(kelvo.playerInstance()); }
Pravix *engine(const Kelvo &kelvo) { return qobject_cast<Pravix *>(kelvo.syncInstance()); }

// The shape of the one override cursor, or -1 without one; the stack must
// never hold more than one.
int cursorShape()
{
    const QCursor *cursor = QGuiApplication::overrideCursor();
    if (!cursor)
        return -1;
    // The shape is copied before the pop below, because restoring the cursor invalidates the
    // pointer.
    const int shape = cursor->shape();
    QGuiApplication::restoreOverrideCursor();
    // A cursor still present after one pop means the stack held at least two. The value -2 matches
    // neither an expected shape nor the -1 of an empty stack, so such a stack fails the
    // comparison. The pop is not undone, so a second call right after a good one gives -1.
    return QGuiApplication::overrideCursor() ? -2 : shape;
}

// A window that counts the events that reach it.
class CountingWindow : public QWindow
{
public:
    int received = 0;

protected:
    // Counts moves and presses, then hands the event on to QWindow. Touch events are passed on
    // uncounted.
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::MouseMove || e->type() == QEvent::MouseButtonPress)
            ++received;
        return QWindow::event(e);
    }
};

// sendEvent() delivers before it returns and passes application-wide event filters first, so spies
// can be checked on the next line. It takes no ownership, which is why the event can live on the
// stack.
void sendMouse(QObject *target, QEvent::Type type, QPointF at)
{
    QMouseEvent event(type, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// The event carries a type but no touch points, so whatever reacts to it here does so on the type
// alone.
void sendTouch(QObject *target, QEvent::Type type)
{
    QTouchEvent event(type);
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

class TestKelvoPages : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageLog> m_log;

private slots:
    // One log serves the whole run; it is created before the first init(), which clears it.
    void initTestCase() { m_log = std::make_unique<MessageLog>(); }
    void init()
    {
        MessageLog::clear();
        // Override cursors belong to the application, not to a Kelvo, so a blank cursor left by
        // one row would otherwise be read by the next.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }

    void startsOnSynchronisationPage()
    {
        KelvoEnv env;
        Kelvo kelvo;
        QVERIFY(kelvo.synchVisible());
        QVERIFY(!kelvo.playerVisible() && !kelvo.usineVisible() && !kelvo.networkVisible());
        // This is the size before a call to updateScreens(); screenSize() relies on it when it
        // expects no change for 1920 x 1080.
        QCOMPARE(kelvo.largeurPage(), 1920);
        QCOMPARE(kelvo.hauteurPage(), 1080);
        QCOMPARE(TestSupport::MessageLog::count(QStringLiteral("Lancement Synch")), 1);
        // Nothing else happens within the first second.
        QTest::qWait(1200);
        QVERIFY(kelvo.synchVisible());
        QCOMPARE(TestSupport::MessageLog::count(kReload), 0);
    }

    // Page 1 and the web-app setting of the main playlist store.
    void playerPage_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("webApp"); // "-": no main playlist store
        // Also decides the reload count and the state of the synchronisation page, which stays
        // visible exactly when the player is not shown.
        QTest::addColumn<bool>("playerShown");
        QTest::addColumn<bool>("mouseWatch");
        QTest::addColumn<bool>("touchScreen");
        QTest::addColumn<QString>("urlAppsOrigine");
        QTest::addColumn<QString>("urlApps");
        QTest::addColumn<int>("cursor");

        const int blank = Qt::BlankCursor;
        const int arrow = Qt::ArrowCursor;
        QTest::newRow("no store") << "ubuntu" << "-" << true << false << false << "NULL" << "" << blank;
        QTest::newRow("no web app") << "ubuntu" << "NULL" << true << false << false << "NULL" << "" << blank;
        // The vertical bar is dropped and the marker stays: "a|b#SITEWEBAPP#" ends up as
        // "ab#SITEWEBAPP#". This kind of page asks for both the mouse watch and the touch screen,
        // whereas the radio page below asks for touch alone.
        QTest::newRow("web page") << "ubuntu" << "https://site.test/a|b#SITEWEBAPP#" << true << true << true
                                  << "https://site.test/ab#SITEWEBAPP#" << "" << blank;
        QTest::newRow("radio page") << "ubuntu" << "http://radio.test/#RADIO#" << true << false << true
                                    << "http://radio.test/#RADIO#" << "" << blank;
        // With no marker in the setting, the display platform still asks for the watch and the
        // touch screen, but both address properties stay empty.
        QTest::newRow("web page, display platform") << "zadizuvuv-erur-uvur" << "http://site.test/x|y" << true
                                                    << true << true << "" << "" << blank;
        // A command replaces the player page: the text after the marker lands in urlApps, nothing
        // is reloaded and the arrow stays visible.
        QTest::newRow("command, windows") << "windows" << "#EXECUTE#notepad.exe /p" << false << false << false
                                          << "" << "notepad.exe /p" << arrow;
        // On this platform the command is dropped, so the player is shown and neither property
        // keeps the text.
        QTest::newRow("command, raspbian") << "raspbian" << "#EXECUTE#notepad.exe" << true << false << false
                                           << "" << "" << blank;
        // The marker counts at the start of the setting. Elsewhere the text is kept whole as an
        // address, even on Windows.
        QTest::newRow("marker not at start") << "windows" << "x#EXECUTE#cmd" << true << false << false
                                             << "x#EXECUTE#cmd" << "" << blank;
    }
    void playerPage()
    {
        QFETCH(QString, platform);
        QFETCH(QString, webApp);
        QFETCH(bool, playerShown);
        QFETCH(bool, mouseWatch);
        QFETCH(bool, touchScreen);
        KelvoEnv env(platform);
        Kelvo kelvo;
        // The store is written after Kelvo exists, so the row passes only if the setting is read
        // when page 1 is entered.
        if (webApp != QLatin1String("-"))
            QVERIFY(env.writeWebApp(webApp));
        // Drops the messages of construction, so the counts below belong to the page switch.
        MessageLog::clear();
        QSignalSpy touch(player(kelvo)->systemSettings(), &SystemSettings::requestShowTouchEcran);

        kelvo.slotButtons(1);
        QCOMPARE(kelvo.playerVisible(), playerShown);
        QCOMPARE(kelvo.synchVisible(), !playerShown);
        QCOMPARE(TestSupport::MessageLog::count(kReload), playerShown ? 1 : 0);
        QCOMPARE(TestSupport::MessageLog::count(QStringLiteral("Kelvo::slotStartExecuteMouse")), mouseWatch ? 1 : 0);
        QCOMPARE(touch.count(), touchScreen ? 1 : 0);
        QTEST(kelvo.urlAppsOrigine(), "urlAppsOrigine");
        QTEST(kelvo.urlApps(), "urlApps");
        QTEST(cursorShape(), "cursor");
    }

    // Entering the player page again reloads it but counts a click once.
    void playerPageAgain()
    {
        KelvoEnv env;
        Kelvo kelvo;
        Zelmar *zelmar = player(kelvo);
        kelvo.slotButtons(1);
        kelvo.slotButtons(0);
        kelvo.slotButtons(1);
        // Enters the page while already on it; this entry must reload as well, giving three
        // reloads for three entries.
        kelvo.slotButtons(1);
        QCOMPARE(TestSupport::MessageLog::count(kReload), 3);
        // Had the three entries stacked their blank cursors, cursorShape() would return -2 here.
        QCOMPARE(cursorShape(), int(Qt::BlankCursor));

        QSignalSpy clicks(zelmar, &Zelmar::mouseClickChanged);
        QSignalSpy touches(zelmar, &Zelmar::touchEventChanged);
        emit kelvo.signalMouseClick();
        emit kelvo.signalTouchEvent();
        // Page 1 was entered three times, so a connection added on entry would show up as more
        // than one click.
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(zelmar->mouseClick(), 1);
        QCOMPARE(touches.count(), 1);
        QCOMPARE(zelmar->touchEvent(), 1);
    }

    void status_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("webApp");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("playerStatus");
        QTest::addColumn<int>("reloads");

        // These codes are passed to the player as text, while 5 and 99 leave its status empty.
        // Code 100 is an order to reload and leaves the status empty too.
        for (int n : {0, 1, 2, 8, 9})
            QTest::addRow("status %d", n) << "ubuntu" << "NULL" << n << QString::number(n) << 0;
        QTest::newRow("status 5") << "ubuntu" << "NULL" << 5 << "" << 0;
        QTest::newRow("status 99") << "ubuntu" << "NULL" << 99 << "" << 0;
        QTest::newRow("new content") << "ubuntu" << "NULL" << 100 << "" << 1;
        QTest::newRow("new content, web page") << "ubuntu" << "http://site.test/" << 100 << "" << 1;
        // A usable command suppresses the reload, as it does on page 1. The raspbian row ignores
        // the command and therefore reloads.
        QTest::newRow("new content, command") << "windows" << "#EXECUTE#app.exe" << 100 << "" << 0;
        QTest::newRow("new content, command ignored") << "raspbian" << "#EXECUTE#app" << 100 << "" << 1;
    }
    void status()
    {
        QFETCH(QString, platform);
        QFETCH(QString, webApp);
        QFETCH(int, status);
        KelvoEnv env(platform);
        Kelvo kelvo;
        QVERIFY(env.writeWebApp(webApp));
        MessageLog::clear();

        // Through the engine's signal, as the supervision machine sends it.
        emit engine(kelvo)->signalStatus(status);
        QTEST(player(kelvo)->systemSettings()->currentStatus(), "playerStatus");
        QTEST(TestSupport::MessageLog::count(kReload), "reloads");
        QVERIFY(kelvo.synchVisible()); // a status never switches pages
    }

    void settingsPages()
    {
        KelvoEnv env;
        Kelvo kelvo;
        TestSupport::MessageLog::clear();
        Pravix *pravix = engine(kelvo);
        QSignalSpy usine(&kelvo, &Kelvo::usineVisibleChanged);
        QSignalSpy network(&kelvo, &Kelvo::networkVisibleChanged);
        QSignalSpy focus(pravix, &Pravix::windowFocusChanged);

        pravix->slotUsineButton();
        QVERIFY(kelvo.usineVisible() && pravix->settingsPageOpen);
        QVERIFY(!qobject_cast<UsineBackend *>(kelvo.usineInstance())->cheminValue().isEmpty()); // loaded
        pravix->slotConfigurationButton();
        QVERIFY(kelvo.networkVisible());
        QCOMPARE(TestSupport::MessageLog::count(QStringLiteral("📂 NetworkBackend - Chargement des paramètres")), 1);
        QVERIFY(kelvo.synchVisible()); // overlays above the page that stays

        // Closing one overlay clears settingsPageOpen even though the usine page is still open,
        // and it does not touch the window focus.
        kelvo.hideNetwork();
        QVERIFY(!kelvo.networkVisible() && !pravix->settingsPageOpen);
        QCOMPARE(focus.count(), 0);
        // Set again by hand because hideNetwork() has just cleared it; otherwise the check after
        // hideUsine() would prove nothing.
        pravix->settingsPageOpen = true;
        kelvo.hideUsine();
        QVERIFY(!kelvo.usineVisible() && !pravix->settingsPageOpen);
        // Unlike the network page, closing the usine page announces the window focus.
        QCOMPARE(focus.count(), 1);
        QVERIFY(pravix->windowFocus());
        QCOMPARE(usine.count(), 2);
        QCOMPARE(network.count(), 2);
    }

    void screenSize()
    {
        KelvoEnv env;
        Kelvo kelvo;
        QSignalSpy width(&kelvo, &Kelvo::largeurPageChanged);
        QSignalSpy height(&kelvo, &Kelvo::hauteurPageChanged);
        QSignalSpy resize(&kelvo, &Kelvo::signalResize);

        // The size equals the starting size, so neither property notifies, yet signalResize still
        // goes out for its receivers.
        kelvo.updateScreens(1920, 1080, 0);
        QCOMPARE(width.count() + height.count(), 0);
        QCOMPARE(resize.count(), 1);
        kelvo.updateScreens(1080, 1920);
        QCOMPARE(width.count(), 1);
        QCOMPARE(height.count(), 1);
        // The third argument was left out of the call and arrives as 0.
        QCOMPARE(resize.last(), (QVariantList{1080, 1920, 0}));
        QCOMPARE(engine(kelvo)->largeurPage(), 1080);

        const QString events = QString::fromUtf8(TestSupport::readFile(env.root.file("DATA/LOG/Events.tarvo")));
        QCOMPARE(events.count(QStringLiteral("Démarrage Logiciel Résolution largeur:1920 hauteur:1080")), 1);
        QCOMPARE(events.count(QStringLiteral("Démarrage Logiciel Résolution largeur:1080 hauteur:1920")), 1);

        QSignalSpy fast(&kelvo, &Kelvo::signalFastPass);
        kelvo.setFastPass(2);
        QCOMPARE(fast.count(), 1);
        QCOMPARE(TestSupport::MessageLog::count(QStringLiteral("Démarrage rapide!!!!!!!!!!!!")), 1);
    }

    // A barcode scanner types its code and ends it with Return; the keypad's
    // Enter also leaves the program.
    void keys_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QStringList>("texts");
        // The expected buffer after each key, one entry per key in the same order.
        QTest::addColumn<QStringList>("buffers");
        QTest::addColumn<QString>("scanned");
        QTest::addColumn<bool>("quits");

        // The buffer grows "1", "12", "123"; Return reports "123" and empties it, and its own "\r"
        // never enters the buffer.
        QTest::newRow("code and Return")
            << QList<int>{Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_Return} << QStringList{"1", "2", "3", "\r"}
            << QStringList{"1", "12", "123", ""} << "123" << false;
        QTest::newRow("code and Enter")
            << QList<int>{Qt::Key_A, Qt::Key_B, Qt::Key_Enter} << QStringList{"a", "b", "\r"}
            << QStringList{"a", "ab", ""} << "ab" << true;
        // Return on an empty buffer still logs one scan, with an empty code.
        QTest::newRow("Return alone") << QList<int>{Qt::Key_Return} << QStringList{"\r"} << QStringList{""} << ""
                                      << false;
        QTest::newRow("keys without text") << QList<int>{Qt::Key_Shift, Qt::Key_7, Qt::Key_Return}
                                           << QStringList{"", "7", "\r"} << QStringList{"", "7", ""} << "7" << false;
    }
    void keys()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, buffers);
        QFETCH(QString, scanned);
        QFETCH(bool, quits);
        KelvoEnv env;
        Kelvo kelvo;
        QSignalSpy changed(&kelvo, &Kelvo::editBarcodeChanged);

        QStringList seen;
        for (int i = 0; i < keys.size(); ++i) {
            kelvo.handleKeyPress(keys.at(i), texts.at(i));
            seen << kelvo.editBarcode();
        }
        QCOMPARE(seen, buffers);
        // Notified on changes only.
        int changes = 0;
        // Starts empty like the buffer of a new Kelvo. "123" with Return gives four changes,
        // Return alone gives none, and Shift, 7, Return gives two because Shift adds no text.
        QString previous;
        for (const QString &b : buffers) {
            changes += b != previous ? 1 : 0;
            previous = b;
        }
        QCOMPARE(changed.count(), changes);
        const QStringList lines = MessageLog::all().filter(QStringLiteral("Code-barres scanné:"));
        QCOMPARE(lines.size(), 1);
        // Both sides are trimmed because an empty code leaves just the label and its trailing
        // space.
        QCOMPARE(lines.first().trimmed(), (QStringLiteral("Code-barres scanné: ") + scanned).trimmed());
        QCOMPARE(TestSupport::MessageLog::count(QStringLiteral("Application fermée")), quits ? 1 : 0);
    }

    void barcodeIsBounded()
    {
        KelvoEnv env;
        Kelvo kelvo;
        const QString block(1000, QLatin1Char('x'));
        for (int i = 0; i < 10; ++i)
            kelvo.handleKeyPress(Qt::Key_X, block);
        // After 10 x 1000 characters one more key still gets in. The size stays at 4096 and the
        // end is "x9", so the oldest characters are the ones dropped.
        kelvo.handleKeyPress(Qt::Key_9, QStringLiteral("9"));
        QCOMPARE(kelvo.editBarcode().size(), 4096);
        QVERIFY(kelvo.editBarcode().endsWith(QStringLiteral("x9")));
    }

    // Input reaching the window: the pointer position, touch moves, and one
    // click for a burst of presses.
    void inputEvents()
    {
        KelvoEnv env;
        Kelvo kelvo;
        CountingWindow window;
        // A plain QObject plays the scene item: it can receive events but is not a window.
        QObject item;
        QSignalSpy position(&kelvo, &Kelvo::signalMousePosition);
        QSignalSpy touch(&kelvo, &Kelvo::signalTouchEvent);
        QSignalSpy click(&kelvo, &Kelvo::signalMouseClick);

        sendMouse(&window, QEvent::MouseMove, QPointF(10.6, 20.2));
        QCOMPARE(position.count(), 1);
        // 10.6 becomes 10, so coordinates are truncated; rounding would give 11.
        QCOMPARE(position.first(), (QVariantList{10, 20}));
        QCOMPARE(window.received, 1); // never consumed
        QCOMPARE(player(kelvo)->systemSettings()->mouseX(), 10);

        // The same event delivered on to an item of the scene counts once.
        sendMouse(&item, QEvent::MouseMove, QPointF(3, 4));
        sendTouch(&item, QEvent::TouchUpdate);
        sendMouse(&item, QEvent::MouseButtonPress, QPointF(3, 4));
        QCOMPARE(position.count(), 1);
        QCOMPARE(touch.count(), 0);

        sendTouch(&window, QEvent::TouchUpdate);
        QCOMPARE(touch.count(), 1);

        QElapsedTimer clock;
        clock.start();
        sendMouse(&window, QEvent::MouseButtonPress, QPointF(1, 1));
        // Real spacing between the presses: the click waits for the last one.
        QTest::qWait(30);
        sendTouch(&window, QEvent::TouchBegin);
        QTest::qWait(30);
        sendTouch(&window, QEvent::TouchEnd);
        // Taken after the third press, about 60 ms after the first. A click timed from the first
        // press would come that much sooner and shrink the gap measured below.
        const qint64 lastPress = clock.elapsed();
        QVERIFY(click.wait(1000));
        // A coarse timer may fire 5 % early, and the clock counts whole milliseconds.
        QVERIFY2(clock.elapsed() - lastPress >= 90, qPrintable(QString::number(clock.elapsed() - lastPress)));
        // Quiet window: no second click.
        QTest::qWait(150);
        QCOMPARE(click.count(), 1);
    }
};

// Creates the application object that windows and override cursors need. The moc file is included
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestKelvoPages)
#include "tst_kelvopages.moc"
