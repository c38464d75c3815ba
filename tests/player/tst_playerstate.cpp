/*
 * Checks how two state objects store values and announce changes: PlayerController, which keeps
 * three integers for each of four screens, and SystemSettings, whose properties are reached by
 * name through the Qt meta-object. Tests build a fresh object, attach recorders for signals and
 * log messages, write through setters, slots or properties, then compare the recorded sequence
 * with the stored values. A recorder sees only what happens after it is attached, so its place
 * among the writes decides what is counted. Data-driven tests take their rows from the table of
 * screen values or from the settings rows, and the expected property order is kept in one list
 * shared by two tests.
 */
#include "playercontroller.h"
#include "recorders.h"
#include "systemsettings.h"

#include <QMetaProperty>
#include <QtTest>

#include <climits>

namespace {

using Setter = void (PlayerController::*)(int, int);
using Getter = int (PlayerController::*)(int) const;

// One per-screen value seen through member pointers, so that the same test body can run on the
// index, the position and the time.
struct ScreenValue
{
    Setter set;
    Getter get;
    // Reads the value for all four screens at once, which lets a test see that a write left the
    // other screens alone.
    QList<int> (PlayerController::*list)() const;
    // Must match the signal's name exactly: it is compared as text with the names the counter
    // recorded.
    const char *signal;
};

const QMap<QString, ScreenValue> &screenValues()
{
    // Built on the first call and kept until the program ends, so the reference returned stays
    // valid for the callers' loops.
    static const QMap<QString, ScreenValue> values = {
        {"index", {&PlayerController::setIndexEcran, &PlayerController::getIndexEcran,
                   &PlayerController::indexEcrans, "indexEcransChanged"}},
        {"position", {&PlayerController::setPositionVideo, &PlayerController::getPositionVideo,
                      &PlayerController::positionsVideo, "positionsVideoChanged"}},
        {"temps", {&PlayerController::setTempsEcoule, &PlayerController::getTempsEcoule,
                   &PlayerController::tempsEcoules, "tempsEcoulesChanged"}},
    };
    return values;
}

// The order matters: updateScreen, resetScreen and resetAllScreens are expected to emit the list
// signals in exactly this sequence, and the lists are compared element by element.
const QStringList listSignals{"indexEcransChanged", "positionsVideoChanged", "tempsEcoulesChanged"};

// Takes the first argument of each recorded call, in emission order. Two notifications for screen
// 3 give {3, 3}, so both the number of calls and their targets are checked in one comparison.
QList<int> screenDataChangedArgs(const QSignalSpy &spy)
{
    QList<int> args;
    for (const auto &call : spy)
        args << call.at(0).toInt();
    return args;
}

} // namespace

// Qt Test runs the private slots as tests; one whose name ends in _data fills the table for the
// slot of the same name, which then runs once per row. The order() helper sits outside the slots
// section so that it isn't run as a test.
class TestPlayerState : public QObject
{
    Q_OBJECT

private slots:
    // ---- PlayerController -------------------------------------------------

    void controllerStartsAtTwelveZeros()
    {
        PlayerController controller;
        // Parentheses matter here: (4, 0) makes four zeros, while {4, 0} would make a list of the
        // two numbers 4 and 0.
        const QList<int> zeros(4, 0);
        QCOMPARE(controller.indexEcrans(), zeros);
        QCOMPARE(controller.positionsVideo(), zeros);
        QCOMPARE(controller.tempsEcoules(), zeros);
        // Reads the same list by property name, the path a QML page would use, to check that it
        // agrees with the C++ getter.
        QCOMPARE(controller.property("indexEcrans").value<QList<int>>(), zeros);
    }

    void screenSetterNotifiesOnChangeOnly_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("screen");
        // Three values on the first and the last valid screen give six rows, so an error at either
        // end of the range shows up.
        for (const QString &value : screenValues().keys()) {
            QTest::newRow(qPrintable(value + " screen 0")) << value << 0;
            QTest::newRow(qPrintable(value + " screen 3")) << value << 3;
        }
    }

    void screenSetterNotifiesOnChangeOnly()
    {
        QFETCH(QString, value);
        QFETCH(int, screen);
        // On a const map, operator[] returns a copy, and binding it to a const reference keeps
        // that copy alive to the end of the test. The keys come from the same map in the _data
        // slot, so the lookup finds its entry.
        const ScreenValue &v = screenValues()[value];

        PlayerController controller;
        SignalCounter counter(&controller);
        QSignalSpy screenSpy(&controller, &PlayerController::screenDataChanged);
        MessageLog log;

        (controller.*v.set)(screen, 7);
        (controller.*v.set)(screen, 7);
        // Two writes of 7 leave a single pair of signals: the second write changes nothing and
        // must stay silent.
        QCOMPARE(counter.fired(), (QStringList{v.signal, "screenDataChanged"}));
        QCOMPARE(screenDataChangedArgs(screenSpy), QList<int>{screen});
        QList<int> expected(4, 0);
        expected[screen] = 7;
        QCOMPARE((controller.*v.list)(), expected);
        QCOMPARE((controller.*v.get)(screen), 7);

        (controller.*v.set)(screen, 0);
        // The spy is not cleared, so it holds the screen once for the change to 7 and once for the
        // change back to 0.
        QCOMPARE(screenDataChangedArgs(screenSpy), (QList<int>{screen, screen}));
        QCOMPARE((controller.*v.list)(), QList<int>(4, 0));

        // Only the slide index is logged, with the screen counted from 1.
        const QStringList expectedLog = value == "index"
            ? QStringList{QString(" setIndexEcran %1 : Index= 7").arg(screen + 1),
                          QString(" setIndexEcran %1 : Index= 0").arg(screen + 1)}
            : QStringList();
        // The repeated write of 7 must not log either. For the index on screen 3, the expected
        // lines name screen 4 with 7, then with 0.
        QCOMPARE(MessageLog::of(QtDebugMsg), expectedLog);
    }

    // The list signal must come before screenDataChanged: a page handling the
    // latter reads the new value.
    void screenSignalsInOrder()
    {
        PlayerController controller;
        QStringList order;
        // Reading the value back inside the handler also proves that it is stored before the list
        // signal goes out: a late store would record index=0.
        connect(&controller, &PlayerController::indexEcransChanged, this, [&] {
            order << QString("index=%1").arg(controller.getIndexEcran(1));
        });
        connect(&controller, &PlayerController::screenDataChanged, this,
                [&](int screen) { order << QString("screen %1").arg(screen); });
        controller.setIndexEcran(1, 4);
        QCOMPARE(order, (QStringList{"index=4", "screen 1"}));
    }

    void invalidScreenIsRefused_data()
    {
        // The nearest values outside 0 to 3, then the two ends of int, where arithmetic on the
        // screen number could overflow.
        QTest::addColumn<int>("screen");
        QTest::newRow("4") << 4;
        QTest::newRow("-1") << -1;
        QTest::newRow("INT_MIN") << INT_MIN;
        QTest::newRow("INT_MAX") << INT_MAX;
    }

    // Out of range reads answer 0 and writes change nothing, instead of
    // touching memory past the four screens.
    void invalidScreenIsRefused()
    {
        QFETCH(int, screen);

        PlayerController controller;
        // Gives screen 2 distinct non-zero values before the recorders are attached, so that a
        // refused write that lands on it would show, and this setup's own signals are not counted.
        controller.updateScreen(2, 5, 6, 7);
        SignalCounter counter(&controller);
        MessageLog log;

        for (const ScreenValue &v : screenValues()) {
            QCOMPARE((controller.*v.get)(screen), 0);
            (controller.*v.set)(screen, 9);
        }
        controller.updateScreen(screen, 1, 2, 3);
        controller.resetScreen(screen);

        QCOMPARE(counter.fired(), QStringList());
        QCOMPARE(controller.indexEcrans(), (QList<int>{0, 0, 5, 0}));
        QCOMPARE(controller.positionsVideo(), (QList<int>{0, 0, 6, 0}));
        QCOMPARE(controller.tempsEcoules(), (QList<int>{0, 0, 7, 0}));
        const QString warning = QString("Index écran invalide: %1").arg(screen);
        // Eight refusals, each with one warning: a read and a write for each of the three values
        // make six, then updateScreen and resetScreen add one each.
        QCOMPARE(MessageLog::of(QtWarningMsg), QStringList(8, warning));
    }

    void updateScreenAlwaysNotifies()
    {
        PlayerController controller;
        QSignalSpy screenSpy(&controller, &PlayerController::screenDataChanged);
        controller.updateScreen(3, 2, 1500, 800);
        // Attached between two identical updates, so it counts only the second, which changes no
        // value and still has to emit all four signals. The spy above was there from the start and
        // sees both.
        SignalCounter counter(&controller);
        controller.updateScreen(3, 2, 1500, 800);
        QCOMPARE(counter.fired(), listSignals + QStringList{"screenDataChanged"});
        QCOMPARE(screenDataChangedArgs(screenSpy), (QList<int>{3, 3}));
        QCOMPARE(controller.getIndexEcran(3), 2);
        QCOMPARE(controller.getPositionVideo(3), 1500);
        QCOMPARE(controller.getTempsEcoule(3), 800);
        QCOMPARE(controller.indexEcrans(), (QList<int>{0, 0, 0, 2}));
    }

    void resets()
    {
        PlayerController controller;
        // Each screen gets its own numbers, from 1, 100, 10 on screen 0 to 4, 400, 40 on screen 3,
        // so a reset of the wrong screen can't go unnoticed.
        for (int screen = 0; screen < 4; ++screen)
            controller.updateScreen(screen, screen + 1, 100 * (screen + 1), 10 * (screen + 1));

        SignalCounter counter(&controller);
        QSignalSpy screenSpy(&controller, &PlayerController::screenDataChanged);
        controller.resetScreen(1);
        QCOMPARE(counter.fired(), listSignals + QStringList{"screenDataChanged"});
        QCOMPARE(screenDataChangedArgs(screenSpy), QList<int>{1});
        QCOMPARE(controller.indexEcrans(), (QList<int>{1, 0, 3, 4}));
        QCOMPARE(controller.positionsVideo(), (QList<int>{100, 0, 300, 400}));
        QCOMPARE(controller.tempsEcoules(), (QList<int>{10, 0, 30, 40}));

        // Every screen at once: three list signals, no per-screen signal,
        // and the same again when already at zero.
        for (int round = 0; round < 2; ++round) {
            counter.clear();
            controller.resetAllScreens();
            QCOMPARE(counter.fired(), listSignals);
            QCOMPARE(controller.indexEcrans(), QList<int>(4, 0));
            QCOMPARE(controller.positionsVideo(), QList<int>(4, 0));
            QCOMPARE(controller.tempsEcoules(), QList<int>(4, 0));
        }
    }

    void captureCurrentStatusLogsEveryScreen()
    {
        PlayerController controller;
        controller.updateScreen(0, 3, 2000, 1200);
        controller.updateScreen(3, 1, 0, 40);
        // Attached after the updates, so that only the status report is compared. The report
        // counts screens from 1: the values written to screen 3 appear under 4.
        MessageLog log;
        controller.captureCurrentStatus();
        QCOMPARE(MessageLog::of(QtDebugMsg),
                 (QStringList{"=== Status des écrans ===",
                              "Écran 1 : Index= 3 Position= 2000 Temps= 1200",
                              "Écran 2 : Index= 0 Position= 0 Temps= 0",
                              "Écran 3 : Index= 0 Position= 0 Temps= 0",
                              "Écran 4 : Index= 1 Position= 0 Temps= 40"}));
    }

    // ---- SystemSettings ---------------------------------------------------

    void settings_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("initial");
        QTest::addColumn<QVariant>("other");
        QTest::addColumn<bool>("alwaysNotifies");

        // An empty string that is not null; settings() checks that difference separately.
        const QString empty("");
        // The C++ type of each literal counts: settings() compares the variant's type with the
        // property's, so 0 demands an int, false a bool and a QString a string.
        auto row = [](const char *name, const QVariant &initial, const QVariant &other, bool always) {
            QTest::newRow(name) << QString(name) << initial << other << always;
        };
        // In declaration order.
        row("currentStatus", empty, QString("1"), false);
        row("currentIndicePlayer", empty, QString("3"), false);
        row("currentDayOfWeek", empty, QString("7"), false);
        row("systemPath", empty, QString("/home/KELVO/"), false);
        row("systemMarque", empty, QString("logo.png"), false);
        row("systemDureeOpacite", 0, 1500, false);
        row("systemMuted", false, true, false);
        row("jsonPath", empty, QString("/tickets"), false);
        row("ticketMode", empty, QString("53914_SWNLDJ"), false);
        row("ticketVisible", false, true, false);
        row("urlSiteWeb", empty, QString("http://127.0.0.1/app"), false);
        row("siteWebTactileUrl", empty, QString("http://127.0.0.1/touch"), true);
        row("siteWebTactileTimeout", empty, QString("OFF"), true);
        row("musiqueFile", empty, QString("qrc:/images/Short.mp3"), false);
        row("mouseX", 0, 640, false);
        row("mouseY", 0, 480, false);
        row("commandPlayeur", 0, 3, true);
        row("singlePlayeur", false, true, true);
        row("commandVolume", 0, 50, true);
        row("videoSynchroPosition", 0, 12000, true);
        row("playlistCommand", 0, 1, true);
        row("playlistSlide", 0, 4, true);
        row("playlistNextMedia", false, true, true);
        row("bacheImageActive", false, true, true);
    }

    // Name, order, type and default of every value, and its notification
    // rule: state values notify on change only, commands on every write.
    void settings()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, initial);
        QFETCH(QVariant, other);
        QFETCH(bool, alwaysNotifies);

        SystemSettings settings;
        const QMetaObject *meta = settings.metaObject();
        const QMetaProperty p = meta->property(meta->indexOfProperty(qPrintable(property)));
        QVERIFY(p.isValid());
        // Subtracting the offset leaves out the properties inherited from QObject, which gives the
        // position within SystemSettings itself. A name missing from order() gives -1 and fails
        // here.
        QCOMPARE(p.propertyIndex() - meta->propertyOffset(), order().indexOf(property));
        QCOMPARE(p.metaType(), initial.metaType());
        QVERIFY(p.isWritable());
        QCOMPARE(QString::fromLatin1(p.notifySignal().name()), property + "Changed");

        const QVariant start = p.read(&settings);
        QCOMPARE(start, initial);
        // QString treats null and empty as equal, so the comparison above would accept a null
        // string.
        if (start.metaType() == QMetaType::fromType<QString>())
            QVERIFY2(!start.toString().isNull(), "starts empty, not null");

        SignalCounter counter(&settings);
        const QStringList once{property + "Changed"};
        // Writing the value already held separates the two rules: a state value stays silent, a
        // command emits.
        QVERIFY(p.write(&settings, initial));
        QCOMPARE(counter.fired(), alwaysNotifies ? once : QStringList());
        // The first pass changes the value, so every property must notify; the second repeats it,
        // and only those marked alwaysNotifies may emit again.
        for (int i = 0; i < 2; ++i) {
            counter.clear();
            QVERIFY(p.write(&settings, other));
            QCOMPARE(p.read(&settings), other);
            QCOMPARE(counter.fired(), (i == 0 || alwaysNotifies) ? once : QStringList());
        }
    }

    void currentStatusLogsOnChangeOnly()
    {
        SystemSettings settings;
        MessageLog log;
        settings.setCurrentStatus("1");
        settings.setCurrentStatus("1");
        QCOMPARE(MessageLog::of(QtDebugMsg), QStringList{"emit currentStatusChanged"});
        settings.setCurrentStatus("2");
        // The second message comes from the change to 2; the repeated 1 added none.
        QCOMPARE(MessageLog::of(QtDebugMsg).size(), 2);
    }

    // One signal carries both touch-site values, every time.
    void touchSiteWithTimeoutEmitsUrlSignalOnly()
    {
        SystemSettings settings;
        SignalCounter counter(&settings);
        MessageLog log;
        QString timeoutSeen;
        connect(&settings, &SystemSettings::siteWebTactileUrlChanged, this,
                [&] { timeoutSeen = settings.siteWebTactileTimeout(); });

        for (int i = 0; i < 2; ++i)
            QVERIFY(QMetaObject::invokeMethod(&settings, "setSiteWebTactileUrlWithTimeout",
                                              Q_ARG(QString, "http://127.0.0.1/touch"),
                                              Q_ARG(QString, "OFF")));
        // Both calls pass the same values and still emit. The timeout's own change signal must not
        // appear, although its value was set.
        QCOMPARE(counter.fired(), QStringList(2, "siteWebTactileUrlChanged"));
        QCOMPARE(settings.siteWebTactileUrl(), QString("http://127.0.0.1/touch"));
        QCOMPARE(settings.siteWebTactileTimeout(), QString("OFF"));
        QCOMPARE(timeoutSeen, QString("OFF"));
        QCOMPARE(MessageLog::of(QtDebugMsg), QStringList(2, "emit siteWebTactileUrlChanged"));
    }

    void triggers_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("request");
        QTest::newRow("restart") << "triggerRestart" << "requestRestart";
        QTest::newRow("touch screen") << "triggerShowTouchEcran" << "requestShowTouchEcran";
        QTest::newRow("stop") << "triggerInitStop" << "requestInitStop";
        QTest::newRow("single loop") << "triggerBoucleUnique" << "requestBoucleUnique";
        QTest::newRow("touch active") << "triggerActiveTactile" << "requestActiveTactile";
    }

    void triggers()
    {
        QFETCH(QString, slot);
        QFETCH(QString, request);
        SystemSettings settings;
        SignalCounter counter(&settings);
        // Called by name, as the row gives it as text; invokeMethod returns false when no
        // invokable method has that name. Two calls must give two requests, with no other signal.
        QVERIFY(QMetaObject::invokeMethod(&settings, qPrintable(slot)));
        QVERIFY(QMetaObject::invokeMethod(&settings, qPrintable(slot)));
        QCOMPARE(counter.fired(), QStringList(2, request));
    }

    void settingsSignalsInDeclarationOrder()
    {
        const QMetaObject *meta = &SystemSettings::staticMetaObject;
        QStringList expected;
        for (const QString &name : order())
            expected << name + "Changed";
        // The five requests belong to no property and must be declared after all the property
        // signals.
        expected << "requestRestart" << "requestShowTouchEcran" << "requestInitStop"
                 << "requestBoucleUnique" << "requestActiveTactile";
        QCOMPARE(declaredSignals(meta), expected);
        // Also catches a property added without a change signal, which the comparison of signals
        // would miss.
        QCOMPARE(meta->propertyCount() - meta->propertyOffset(), 24);
    }

private:
    // A new property needs its name here at its declared place, a row in settings_data() and a
    // higher count in settingsSignalsInDeclarationOrder().
    static QStringList order()
    {
        return {"currentStatus", "currentIndicePlayer", "currentDayOfWeek", "systemPath",
                "systemMarque", "systemDureeOpacite", "systemMuted", "jsonPath", "ticketMode",
                "ticketVisible", "urlSiteWeb", "siteWebTactileUrl", "siteWebTactileTimeout",
                "musiqueFile", "mouseX", "mouseY", "commandPlayeur", "singlePlayeur",
                "commandVolume", "videoSynchroPosition", "playlistCommand", "playlistSlide",
                "playlistNextMedia", "bacheImageActive"};
    }
};

// Runs on a QCoreApplication, without a display. The .moc include below is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPlayerState)
#include "tst_playerstate.moc"
