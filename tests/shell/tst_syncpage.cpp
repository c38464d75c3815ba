// The synchronisation page of an unpaired box, in a real window on the
// test's own X server, built by the real Kelvo from the program's resources
// while the python management server gives the box its serial number and
// short code: what the page's items show, the QR code a phone reads back,
// the start-up progress, and the black screen as the X server draws it.

#include "globalsettings.h"
#include "kelvo.h"
#include "kelvoenv.h"
#include "kvfile.h"
#include "paramstore.h"
#include "pixelpoller.h"
#include "pravix.h"
#include "pythonserver.h"
#include "standins.h"
#include "testsupport.h"
#include "threadcpu.h"
#include "xvfbserver.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTcpServer>
#include <QTranslator>
#include <QQmlApplicationEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Set by main before the tests run and pointing at its local server object, which outlives them.
// The pixel poller uses it to connect to the same X server as the window.
XvfbServer *display = nullptr;

// Depth-first search over the visual children, so an item is found by its object name wherever it
// sits under the root. A child is tested before its own descendants, and the first match in that
// order wins if a name occurs twice. The root itself is not tested, and null means that no
// descendant carries the name.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// The search starts at the content item because the window is not an item itself and has no visual
// children of its own.
QQuickItem *find(QQuickWindow *window, const char *name)
{
    return findItem(window->contentItem(), QLatin1String(name));
}

// A missing item reads as an empty text, just like an item with nothing in it. Polling for a given
// text can therefore start before the item exists, and a test for a non-empty text also proves
// that the item is there.
QString textOf(QQuickWindow *window, const char *name)
{
    QQuickItem *item = find(window, name);
    return item ? item->property("text").toString() : QString();
}

} // namespace

// Each test builds the program afresh from locals, in a fixed order: environment, server address,
// stored parameters, then Kelvo, then the QML engine and its window. C++ destroys them in reverse,
// so the page goes before the Kelvo object it points to, and the environment goes last. Keep that
// order of declaration when adding a test. Only the first test uses the members.
class TestSyncPage : public QObject
{
    Q_OBJECT

    QList<int> m_progress;
    // Borrowed from the window's item tree and valid only as long as that window. The slot below
    // is reached through this item's own signal, so it is not called once the item is gone.
    QQuickItem *m_ring = nullptr;

public slots:
    // Public on purpose: Qt Test runs private slots as test functions, and this one must run only
    // on the ring's signal. The slot takes no argument, so it reads the new value back from the
    // item.
    void recordProgress() { m_progress << m_ring->property("value").toInt(); }

private slots:
    void unpairedBoxShowsItsCode()
    {
        // Declared first, so it is destroyed after everything that was started inside it.
        KelvoEnv env(QStringLiteral("ubuntu"));
        QTemporaryDir sysroot;
        // Set before Kelvo is constructed further down, with the one directory made by hand
        // because a new temporary directory is empty.
        env.seams.set("KELVO_SYSROOT", sysroot.path());
        QVERIFY(QDir().mkpath(sysroot.filePath(QStringLiteral("etc/wpa_supplicant"))));
        StandIns standIns;
        QVERIFY(standIns.provide({QStringLiteral("xrandr"), QStringLiteral("iwlist"), QStringLiteral("nmcli")}));

        // The server's answer to a box that asks for a serial number.
        QTemporaryDir files;
        QTemporaryDir answers;
        QVERIFY(TestSupport::writeFile(answers.filePath(QStringLiteral("serial.json")),
                                       R"({"erreur":"","serialNumber":"00077","shortCode":"QX7P"})"));
        // Port "0" lets the system pick a free port, which is read back from the server, so
        // parallel runs do not collide. The fault argument makes requests under /WebManager/
        // answer with the JSON file written above.
        PythonServer server(QStringLiteral("management_server.py"),
                            {QStringLiteral("0"), files.path(), QStringLiteral("--fault"),
                             QStringLiteral("/WebManager/=answer:") + answers.filePath(QStringLiteral("serial.json"))});
        // Zero here means that there is no listening server, and the addresses built below would
        // then lead nowhere.
        QVERIFY(server.port() != 0);
        const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(server.port());
        // These are static members shared by the whole process and still hold the previous test's
        // port. All of them are written again before Kelvo exists.
        GlobalSettings::NOMCOMPTEASSOCIATION = QStringLiteral("00000_OTHER");
        GlobalSettings::NOMDEDOMAINE = base;
        GlobalSettings::NOMDEDOMAINEDATETIME = base;
        GlobalSettings::NOMDEDOMAINEPRODUCTION = base;
        // A new box: no account, no serial number yet.
        QVERIFY(writeParamsCrypt(QStringList{"ACCOUNT", "NUMEROSERIE", "CODE AGENCE"}, QStringList{"NULL", "", "A12"},
                                 QStringLiteral("DATA/BOX.tarvo")));

        // Constructed before the engine, so that the QML objects holding a pointer to it are
        // destroyed first.
        Kelvo kelvo;
        QQmlApplicationEngine engine;
        engine.load(QUrl(QStringLiteral("qrc:/qml6/Main.qml")));
        // When the QML fails to load there is no root object. value(0) then gives null, the cast
        // keeps it null, and the check below stops the test before the window is used.
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        QVERIFY(window);
        window->setProperty("kelvo", QVariant::fromValue<QObject *>(&kelvo));
        // The window starts at the screen's origin and fills it, so a position in the page is also
        // a position on the X screen. The pixel poller further down relies on that.
        window->setGeometry(0, 0, 1280, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // The progress ring, followed from before the machine runs.
        m_ring = find(window, "syncProgress");
        QVERIFY(m_ring);
        // The starting value is entered by hand because no signal announces it. A list of four
        // entries therefore means three changes.
        m_progress = {m_ring->property("value").toInt()};
        // The ring is known here only as a QQuickItem, so its change signal is looked up through
        // the property name. This form of connection needs a real slot and cannot take a lambda.
        QQmlProperty(m_ring, QStringLiteral("value")).connectNotifySignal(this, SLOT(recordProgress()));
        // Called after the connection is made. The other way round, early steps of the ring could
        // be missed and the count below would fall short.
        kelvo.setFastPass(2);

        QVERIFY2(TestSupport::waitFor([&] { return textOf(window, "syncShortCode") == QLatin1String("QX7P"); }, 60000),
                 qPrintable(QStringLiteral("short code shown: '%1'").arg(textOf(window, "syncShortCode"))));
        (void)TestSupport::waitFor([&] { return textOf(window, "syncSerial") == QLatin1String("00077"); }, 10000);
        // The wait above drops its result because this comparison fails in its place and prints
        // the text that was actually shown.
        QCOMPARE(textOf(window, "syncSerial"), QStringLiteral("00077"));
        // The box, still without account, shows the view to be paired with.
        QQuickItem *view = find(window, "syncShortCodeView");
        QVERIFY(view);
        // isVisible() also takes the parents into account, so a view inside a hidden page does not
        // count as shown.
        QVERIFY2(TestSupport::waitFor([&] { return view->isVisible(); }, 60000), "the short-code view never showed");
        QCOMPARE(textOf(window, "syncShortCode"), QStringLiteral("QX7P"));
        // The code must also have been written to the box's parameter file, not just passed on to
        // the page.
        QCOMPARE(getParamCrypt(QStringLiteral("SHORTCODE"), QStringLiteral("DATA/BOX.tarvo")), QStringLiteral("QX7P"));
        auto *pravix = qobject_cast<Pravix *>(kelvo.syncInstance());
        // Compared with the engine's own value, because the address depends on the machine that
        // runs the test.
        QCOMPARE(textOf(window, "syncIpAddress"), pravix->ipAddress());
        // Checked before the comparison, since a missing item and an empty version would otherwise
        // compare as equal.
        QVERIFY(!textOf(window, "syncVersion").isEmpty());
        QCOMPARE(textOf(window, "syncVersion"), pravix->version());

        // The ring went up step by step, never back.
        QVERIFY2(m_progress.size() >= 4, qPrintable(QStringLiteral("%1 steps").arg(m_progress.size())));
        // Strictly rising: 0, 20, 40 passes, while 0, 20, 20 fails at the third entry with "20
        // after 20". A repeated value is refused just like a step back.
        for (qsizetype i = 1; i < m_progress.size(); ++i)
            QVERIFY2(m_progress.at(i) > m_progress.at(i - 1), qPrintable(QStringLiteral("%1 after %2")
                                                                             .arg(m_progress.at(i))
                                                                             .arg(m_progress.at(i - 1))));
        QVERIFY(m_progress.last() > m_progress.first());

        // The QR code on screen reads back as the short code.
        QQuickItem *qr = find(window, "syncQrCode");
        QVERIFY(qr);
        // Status 1 is Image.Ready in Qt Quick: the source has been loaded. Loading and errors have
        // other numbers, so the test does not go on with an image that failed.
        QVERIFY2(TestSupport::waitFor([&] { return qr->isVisible() && qr->property("status").toInt() == 1; }, 10000),
                 qPrintable(QStringLiteral("QR image '%1', status %2, visible %3")
                                .arg(qr->property("source").toString())
                                .arg(qr->property("status").toInt())
                                .arg(qr->isVisible())));
        // Read from what the window draws, until the picture is drawn.
        QTemporaryDir pictures;
        const QString picture = pictures.filePath(QStringLiteral("qr.png"));
        QString decoded;
        // Each try grabs the window again, crops it, saves it and runs the reader, with 50 ms
        // between tries. The outcome of the wait is left to the comparison below, which also shows
        // a wrongly decoded text.
        TestSupport::waitFor(
            [&] {
                // The item's rectangle is mapped to window coordinates, and toAlignedRect() rounds
                // it outwards so that no edge pixel of the code is cut off. Scene units are used
                // directly as pixels of the grabbed picture, which holds at a device pixel ratio
                // of 1.
                const QRectF area = qr->mapRectToScene(QRectF(0, 0, qr->width(), qr->height()));
                // An empty crop cannot be saved, so this try ends here and the next one grabs the
                // window again.
                if (!window->grabWindow().copy(area.toAlignedRect()).save(picture))
                    return false;
                // With --raw the reader prints the content without the symbol type in front, and
                // -q leaves out its summary. Trimming removes the line end, so what is left
                // compares directly with the code.
                decoded = QString::fromUtf8(TestSupport::run(QStringLiteral("zbarimg"),
                                                             {QStringLiteral("--raw"), QStringLiteral("-q"), picture})
                                                .out)
                              .trimmed();
                return !decoded.isEmpty();
            },
            10000, 50);
        QCOMPARE(decoded, QStringLiteral("QX7P"));

        // Once the logo has gone to the header, the page as it stands goes
        // to the build folder for review.
        QObject *intro = window->findChild<QObject *>(QStringLiteral("logoAnimation"));
        // An animation is a QObject but not an item. It has to be looked up among the window's
        // QObject children, because findItem() walks visual children only.
        QVERIFY(intro);
        QVERIFY(TestSupport::waitFor([&] { return !intro->property("running").toBool(); }, 15000));
        QCOMPARE(find(window, "syncHeader")->opacity(), 1.0);
        const QString folder = TestSupport::binaryDir() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        window->grabWindow().save(folder + QStringLiteral("/syncpage-shortcode.png"));

        // The black screen covers the page, and goes.
        const QPoint spot(8, 400);
        // One pixel near the left edge, halfway down the page, read from the X server and not from
        // Qt's own scene. It proves what really reached the screen.
        PixelPoller poller(display->display(), QRect(spot, QSize(1, 1)));
        QString failure;
        QVERIFY2(poller.start(&failure), qPrintable(failure));
        const QRgb black = qRgb(0, 0, 0);
        // Several samples are awaited first, so that the page colour taken next is a real reading
        // and not a starting value.
        QVERIFY(TestSupport::waitFor([&] { return poller.samples() > 10; }, 5000));
        const QRgb page = poller.current();
        // If the page were black at this spot, both waits below would succeed without the black
        // screen ever appearing.
        QVERIFY2(page != black, "the spot is black before the black screen");
        // Taken before the switch, so that a black sample counts however quickly it follows. A
        // negative result from the wait means that the colour did not come in time.
        const qint64 before = PixelPoller::now();
        pravix->setEcranNoirVisible(true);
        QVERIFY2(poller.waitFor(black, 5000, before) >= 0, "the black screen never showed");
        // A fresh starting point for the second wait. The page colour sampled before the black
        // screen must not pass for its return.
        const qint64 blackAt = PixelPoller::now();
        pravix->setEcranNoirVisible(false);
        QVERIFY2(poller.waitFor(page, 5000, blackAt) >= 0, "the page never came back");
        poller.stop();
    }

    // The code is what a person types to pair the box: however long the
    // server makes it, it is drawn whole inside its view, on a small screen
    // too.
    void longShortCodeInsideItsView_data()
    {
        // The same test runs once per window size, and the row names the size in the test output.
        QTest::addColumn<QSize>("size");
        QTest::newRow("800 x 480") << QSize(800, 480);
        QTest::newRow("1280 x 800") << QSize(1280, 800);
    }
    void longShortCodeInsideItsView()
    {
        QFETCH(QSize, size);
        KelvoEnv env(QStringLiteral("ubuntu"));
        QTemporaryDir sysroot;
        env.seams.set("KELVO_SYSROOT", sysroot.path());
        QVERIFY(QDir().mkpath(sysroot.filePath(QStringLiteral("etc/wpa_supplicant"))));
        StandIns standIns;
        QVERIFY(standIns.provide({QStringLiteral("xrandr"), QStringLiteral("iwlist"), QStringLiteral("nmcli")}));
        // Twelve characters, three times the length of the code in the first test, so a layout
        // that fits only four is caught.
        const QString code = QStringLiteral("KX7P2MQ9ZR4T");
        QTemporaryDir files;
        QTemporaryDir answers;
        // Two raw strings are joined around the code, and the quotes next to it belong to them.
        // The reply ends in "shortCode":"KX7P2MQ9ZR4T"} and stays valid JSON as long as the code
        // has no quote or backslash.
        QVERIFY(TestSupport::writeFile(answers.filePath(QStringLiteral("serial.json")),
                                       R"({"erreur":"","serialNumber":"00077","shortCode":")" + code.toUtf8()
                                           + R"("})"));
        PythonServer server(QStringLiteral("management_server.py"),
                            {QStringLiteral("0"), files.path(), QStringLiteral("--fault"),
                             QStringLiteral("/WebManager/=answer:") + answers.filePath(QStringLiteral("serial.json"))});
        QVERIFY(server.port() != 0);
        const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(server.port());
        GlobalSettings::NOMCOMPTEASSOCIATION = QStringLiteral("00000_OTHER");
        GlobalSettings::NOMDEDOMAINE = base;
        GlobalSettings::NOMDEDOMAINEDATETIME = base;
        GlobalSettings::NOMDEDOMAINEPRODUCTION = base;
        QVERIFY(writeParamsCrypt(QStringList{"ACCOUNT", "NUMEROSERIE"}, QStringList{"NULL", ""},
                                 QStringLiteral("DATA/BOX.tarvo")));

        Kelvo kelvo;
        QQmlApplicationEngine engine;
        engine.load(QUrl(QStringLiteral("qrc:/qml6/Main.qml")));
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        QVERIFY(window);
        window->setProperty("kelvo", QVariant::fromValue<QObject *>(&kelvo));
        // The X screen stays at 1280 x 800, and only the window takes the size of the row.
        window->setGeometry(QRect(QPoint(0, 0), size));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        kelvo.setFastPass(2);

        QQuickItem *view = find(window, "syncShortCodeView");
        QQuickItem *shown = find(window, "syncShortCode");
        QVERIFY(view && shown);
        QVERIFY2(TestSupport::waitFor([&] { return view->isVisible() && textOf(window, "syncShortCode") == code; },
                                      60000),
                 qPrintable(QStringLiteral("short code shown: '%1'").arg(textOf(window, "syncShortCode"))));
        // Judged as drawn: once a frame with the code in it is out.
        QSignalSpy frames(window, &QQuickWindow::frameSwapped);
        // Asks for a frame even when nothing on the page changes, as an idle scene may not draw
        // one. The spy exists before the request, so that frame cannot slip past it.
        window->requestUpdate();
        QVERIFY(frames.wait(10000));
        // The width check further down only means something if the window really took the size
        // asked for.
        QCOMPARE(window->width(), size.width());
        const QRectF box = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
        // The content size is that of the text as painted, which can exceed the item's own width.
        // Using the item's width would hide the very overflow this test looks for. Mapping to the
        // scene also includes any scaling.
        const QRectF drawn = shown->mapRectToScene(
            QRectF(0, 0, shown->property("contentWidth").toReal(), shown->property("contentHeight").toReal()));
        // Both conditions are needed, because the view could itself reach past the window. With a
        // window 800 wide, a code drawn from 90 to 810 fails even inside a view that ends at 820.
        QVERIFY2(box.contains(drawn) && drawn.right() <= size.width(),
                 qPrintable(QStringLiteral("code drawn from %1 to %2, its view from %3 to %4")
                                .arg(drawn.left())
                                .arg(drawn.right())
                                .arg(box.left())
                                .arg(box.right())));
    }

    // While the pairing machines wait on a server that never answers, the
    // engine's own machine stands still; the page's date-time line goes on
    // ticking every second all the same.
    void clockTicksWhileServerSilent()
    {
        KelvoEnv env(QStringLiteral("ubuntu"));
        QTemporaryDir sysroot;
        env.seams.set("KELVO_SYSROOT", sysroot.path());
        QVERIFY(QDir().mkpath(sysroot.filePath(QStringLiteral("etc/wpa_supplicant"))));
        StandIns standIns;
        QVERIFY(standIns.provide({QStringLiteral("xrandr"), QStringLiteral("iwlist"), QStringLiteral("nmcli")}));
        QTemporaryDir files;
        // Here requests under /WebManager/ get no answer at all, so whatever waits for one keeps
        // waiting while the page is observed.
        PythonServer server(QStringLiteral("management_server.py"),
                            {QStringLiteral("0"), files.path(), QStringLiteral("--fault"),
                             QStringLiteral("/WebManager/=silent")});
        QVERIFY(server.port() != 0);
        const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(server.port());
        GlobalSettings::NOMCOMPTEASSOCIATION = QStringLiteral("00000_OTHER");
        GlobalSettings::NOMDEDOMAINE = base;
        GlobalSettings::NOMDEDOMAINEDATETIME = base;
        GlobalSettings::NOMDEDOMAINEPRODUCTION = base;
        QVERIFY(writeParamsCrypt(QStringList{"ACCOUNT", "NUMEROSERIE", "CODE AGENCE"}, QStringList{"NULL", "", "A12"},
                                 QStringLiteral("DATA/BOX.tarvo")));

        Kelvo kelvo;
        QQmlApplicationEngine engine;
        engine.load(QUrl(QStringLiteral("qrc:/qml6/Main.qml")));
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        QVERIFY(window);
        window->setProperty("kelvo", QVariant::fromValue<QObject *>(&kelvo));
        window->setGeometry(0, 0, 1280, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto *pravix = qobject_cast<Pravix *>(kelvo.syncInstance());
        kelvo.setFastPass(2);
        // Counting starts only when the line holds a text, so that start-up time is not taken for
        // a standstill.
        QVERIFY(TestSupport::waitFor([&] { return !textOf(window, "syncDateTime").isEmpty(); }, 30000));

        // Thirty seconds of the line and of the engine's clock text, counted
        // without the time this thread (the page's) waited for a core.
        QElapsedTimer clock;
        clock.start();
        const qint64 delayAtStart = TestSupport::ownThreadRunDelayNs();
        // Time since the start, less the time this thread was ready but waiting for a core,
        // converted from nanoseconds. With 31000 ms elapsed and 1500000000 ns of waiting it gives
        // 29500 ms, so a busy machine does not make the line look frozen.
        const auto ranMs = [&] { return clock.elapsed() - (TestSupport::ownThreadRunDelayNs() - delayAtStart) / 1000000; };
        QString shown = textOf(window, "syncDateTime");
        QString engineText = pravix->dateTime();
        qint64 shownAt = 0;
        qint64 engineAt = 0;
        qint64 longestShown = 0;
        qint64 longestEngine = 0;
        int changes = 0;
        // The first limit is counted in the thread's corrected time. The second is plain elapsed
        // time and ends the loop on a machine so loaded that the first would take too long.
        while (ranMs() < 30000 && clock.elapsed() < 120000) {
            // qWait() keeps the event loop running, which the page's timers and bindings need. A
            // plain sleep would stop the very clock being observed.
            QTest::qWait(50);
            const qint64 now = ranMs();
            const QString text = textOf(window, "syncDateTime");
            // A gap runs from one change seen to the next, with the first counted from the start
            // of the loop. Polling every 50 ms adds about that much inaccuracy to each gap.
            if (text != shown) {
                longestShown = qMax(longestShown, now - shownAt);
                shown = text;
                shownAt = now;
                ++changes;
            }
            // The engine's text is timed in the same way, but its longest gap is only reported
            // below and not judged, since its standstill is expected here.
            if (pravix->dateTime() != engineText) {
                longestEngine = qMax(longestEngine, now - engineAt);
                engineText = pravix->dateTime();
                engineAt = now;
            }
        }
        // The gap still open at the end has to count too. If the line froze at 5000 ms, no later
        // change would record it, and only this step turns it into a gap of 25000 ms.
        longestShown = qMax(longestShown, ranMs() - shownAt);
        longestEngine = qMax(longestEngine, ranMs() - engineAt);
        qInfo().noquote() << QStringLiteral("line changed %1 times in 30 s; longest still: line %2 ms, engine %3 ms")
                                 .arg(changes)
                                 .arg(longestShown)
                                 .arg(longestEngine);
        // The line names whole seconds: it changes once a second.
        QVERIFY2(longestShown <= 2500, qPrintable(QStringLiteral("the line stood still %1 ms").arg(longestShown)));
        // The limit on one gap would still allow a change every 2.5 s, which makes 12 in 30 s.
        // This count refuses such a slow line, yet leaves room for about ten missed ticks.
        QVERIFY(changes >= 20);
        // What it shows is the time of day.
        const QDateTime read = QDateTime::fromString(textOf(window, "syncDateTime"), QStringLiteral("dd/MM/yyyy hh:mm:ss"));
        // A text in another format gives an invalid date, which must be refused before the
        // difference is computed.
        QVERIFY(read.isValid());
        // The difference is taken without its sign, so a clock running ahead fails like one
        // running late. Some slack is needed because the text names whole seconds.
        QVERIFY2(qAbs(read.secsTo(QDateTime::currentDateTime())) <= 3, qPrintable(read.toString()));

        // The engine's messages reach the page as they are; a value the
        // stores lack ("NULL") shows empty.
        pravix->ShowMessageAndIcon(QString(), QStringLiteral("Serveur injoignable"), QStringLiteral("Nouvel essai"), true);
        pravix->setDebugMessage(QStringLiteral("<b>Serveur</b> 127.0.0.1"));
        // Read without waiting: the messages were set on this same thread, and the page's bindings
        // must have followed by the time the calls return.
        QCOMPARE(textOf(window, "syncMessage1"), QStringLiteral("Serveur injoignable"));
        QCOMPARE(textOf(window, "syncMessage2"), QStringLiteral("Nouvel essai"));
        QCOMPARE(textOf(window, "syncMessage"), QStringLiteral("<b>Serveur</b> 127.0.0.1"));
        QVERIFY(find(window, "syncMessage")->parentItem()->property("visible").toBool());
        pravix->setAccountButtonText(QStringLiteral("NULL"));
        QCOMPARE(find(window, "diagAccount")->property("value").toString(), QString());
        // A real name set afterwards shows that the field follows the engine, so the empty text
        // above came from "NULL" and not from a broken binding.
        pravix->setAccountButtonText(QStringLiteral("DEMO"));
        QCOMPARE(find(window, "diagAccount")->property("value").toString(), QStringLiteral("DEMO"));
    }

    // A paired-to-be box whose server refuses its connections or never
    // answers says so on its page, in the chosen language, within seconds;
    // once the server answers, the words go.
    void unreachableServerShown_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("refused") << false;
        QTest::newRow("silent") << true;
    }
    void unreachableServerShown()
    {
        QFETCH(bool, silent);
        KelvoEnv env(QStringLiteral("ubuntu"));
        QTemporaryDir sysroot;
        env.seams.set("KELVO_SYSROOT", sysroot.path());
        QVERIFY(QDir().mkpath(sysroot.filePath(QStringLiteral("etc/wpa_supplicant"))));
        StandIns standIns;
        QVERIFY(standIns.provide({QStringLiteral("xrandr"), QStringLiteral("iwlist"), QStringLiteral("nmcli")}));

        // A port nobody listens on, or a server that never answers the
        // box's question about its account.
        QTemporaryDir files;
        // Held by pointer because the refused row starts without a server, and both rows get a new
        // one in the middle of the test.
        std::unique_ptr<PythonServer> server;
        quint16 port = 0;
        if (silent) {
            // Only this one request is left without an answer, unlike in the clock test, where the
            // whole of /WebManager/ is silent.
            server = std::make_unique<PythonServer>(
                QStringLiteral("management_server.py"),
                QStringList{QStringLiteral("0"), files.path(), QStringLiteral("--fault"),
                            QStringLiteral("/WebManager/modeles/GetDataPlayer.php=silent")});
            port = server->port();
        } else {
            // The probe takes a free port from the system and gives it up at the end of this
            // block. Connections to that number are then refused, and the server started later can
            // still bind it.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        QVERIFY(port != 0);
        const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(port);
        GlobalSettings::NOMCOMPTEASSOCIATION = QStringLiteral("00000_OTHER");
        GlobalSettings::NOMDEDOMAINE = base;
        GlobalSettings::NOMDEDOMAINEDATETIME = base;
        GlobalSettings::NOMDEDOMAINEPRODUCTION = base;
        // A box with its serial number, waiting to be given an account.
        QVERIFY(writeParamsCrypt(QStringList{"ACCOUNT", "NUMEROSERIE", "CODE AGENCE"},
                                 QStringList{"NULL", "00077", "A12"}, QStringLiteral("DATA/BOX.tarvo")));

        // Installed before Kelvo and the page are built, so that their texts are translated from
        // the start. It removes itself from the application when it is destroyed, which leaves the
        // next row without it.
        QTranslator english;
        QVERIFY(english.load(QStringLiteral(":/translations/US.qm")));
        QVERIFY(QCoreApplication::installTranslator(&english));
        Kelvo kelvo;
        QQmlApplicationEngine engine;
        engine.load(QUrl(QStringLiteral("qrc:/qml6/Main.qml")));
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        QVERIFY(window);
        window->setProperty("kelvo", QVariant::fromValue<QObject *>(&kelvo));
        window->setGeometry(0, 0, 1280, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        kelvo.setFastPass(2);
        // Used only for the time reported below. The limit itself is that of the wait.
        QElapsedTimer clock;
        clock.start();

        const QString words = QStringLiteral("The server does not answer");
        QQuickItem *line = find(window, "syncMessage1");
        QVERIFY(line);
        QVERIFY2(TestSupport::waitFor([&] { return textOf(window, "syncMessage1") == words && line->isVisible(); },
                                      60000),
                 qPrintable(QStringLiteral("message '%1', visible %2").arg(textOf(window, "syncMessage1")).arg(line->isVisible())));
        qInfo().noquote() << QStringLiteral("shown %1 ms after the start").arg(clock.elapsed());
        QCOMPARE(textOf(window, "syncMessage2"), QStringLiteral("127.0.0.1:%1").arg(port));
        // Seen on the page of an unpaired box, under its code.
        QVERIFY(TestSupport::waitFor([&] { return find(window, "syncShortCodeView")->isVisible(); }, 60000));
        // The wait for the view may have taken a while, so the message is checked again: it has to
        // stand together with the code, not just flash by earlier.
        QVERIFY(line->isVisible());
        QCOMPARE(textOf(window, "syncMessage1"), words);
        const QString folder = TestSupport::binaryDir() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        // The row's name goes into the file name, as in syncpage-unreachable-refused.png, so the
        // second row does not overwrite the first picture.
        window->grabWindow().save(folder + QStringLiteral("/syncpage-unreachable-%1.png")
                                               .arg(QLatin1String(QTest::currentDataTag())));

        // The server comes up on that port and answers (no account yet).
        server.reset();
        // The old server had to be released first. make_unique builds the new object before the
        // assignment destroys the old one, so both would otherwise want the same port at once. In
        // the refused row there was nothing to release.
        server = std::make_unique<PythonServer>(QStringLiteral("management_server.py"),
                                                QStringList{QString::number(port), files.path()});
        // The box still asks at the old address, so a server on another port would never be found.
        QCOMPARE(server->port(), port);
        QVERIFY2(TestSupport::waitFor([&] { return textOf(window, "syncMessage1").isEmpty(); }, 90000),
                 qPrintable(textOf(window, "syncMessage1")));
        QVERIFY(textOf(window, "syncMessage2").isEmpty());
        // A recorded request shows that the box did reach the new server, and that the words did
        // not just disappear with time.
        QVERIFY(server->waitRecords(1, 1000));
    }
};

// Written out instead of using QTEST_MAIN, because the X server has to run and be announced in the
// environment before the application object connects to a display.
int main(int argc, char **argv)
{
    // The screen is as large as the largest window the tests open, so no part of a page falls
    // outside it.
    XvfbServer xvfb(XvfbServer::Options{{1280, 800}, 24, true});
    QString failure;
    if (!xvfb.start(&failure)) {
        qWarning("Xvfb did not start: %s", qPrintable(failure));
        return 1;
    }
    xvfb.exportDisplay();
    // Replaces any platform set by the caller. On an offscreen platform the windows would not
    // reach the X server, and the poller would have nothing to read.
    qputenv("QT_QPA_PLATFORM", "xcb");
    display = &xvfb;
    QGuiApplication app(argc, argv);
    TestSyncPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_syncpage.moc"
