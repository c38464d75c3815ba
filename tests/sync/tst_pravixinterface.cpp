// The synchronisation engine's outside interface: what the root back end
// connects and what the synchronisation page binds to, plus the page slots.

#include "globalsettings.h"
#include "pravix.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTimer>
#include "messagelog.h"
#include "standins.h"
#include "testsupport.h"

#include <QtTest>

#include <climits>

namespace {

// Intervals of the engine's running timers, sorted.
QList<int> activeTimers(const QObject &object)
{
    // Just timers parented straight to the object are found. One owned by a child object, or held
    // without a parent, stays out of the list, so moving a timer in the engine can change what the
    // callers see.
    QList<int> intervals;
    const auto timers = object.findChildren<QTimer *>(Qt::FindDirectChildrenOnly);
    for (const QTimer *t : timers)
        if (t->isActive())
            intervals << t->interval();
    // Children come in the order they were created. Sorting lets a test compare with an ascending
    // list such as {200, 10000} whatever order the engine builds its timers in.
    std::sort(intervals.begin(), intervals.end());
    return intervals;
}

} // namespace

// Most tests are a table of rows plus a body that builds its own Pravix on the settings init() has
// just laid down. No engine outlives its row, so rows can run alone or in another order.
class tst_PravixInterface : public QObject
{
    Q_OBJECT

    // Every engine here works on a data tree of its own, never the box's.
    std::unique_ptr<TestSupport::DataRoot> m_root;
    std::unique_ptr<StandIns> m_standIns;

private slots:
    // Qt Test calls this before every test function and again before every data row.
    void init();

    void wiringSignature_data();
    void wiringSignature();

    void pageProperty_data();
    void pageProperty();
    void configButtonFollowsPlatform_data();
    void configButtonFollowsPlatform();
    void constructionStartsHeartbeatAndConfigUpload();

    void slotResize_data();
    void slotResize();
    void slotFastPass_data();
    void slotFastPass();
    void pageButtonsOpenSettings_data();
    void pageButtonsOpenSettings();
    void quitButtonEndsEventLoop();
};

void tst_PravixInterface::init()
{
    // Assigning alone would construct the new DataRoot while the old one still exists and destroy
    // the old one last. Resetting first keeps at most one alive at a time.
    m_root.reset();
    m_root = std::make_unique<TestSupport::DataRoot>();
    m_standIns = std::make_unique<StandIns>();
    // The reset goes first so that the two values below are set on top of it. pageProperty counts
    // on them: its rows expect configButtonVisible to start false and logoImage to read
    // "qrc:/images/logo.png".
    GlobalSettings::reset();
    GlobalSettings::systemBoard = QStringLiteral("ubuntu");
    GlobalSettings::LOGO = QStringLiteral(":/images/logo.png");
}

void tst_PravixInterface::wiringSignature_data()
{
    QTest::addColumn<bool>("isSignal");
    QTest::addColumn<QString>("signature");

    // Signals the root back end connects or relays.
    const char *signalRows[] = {
        "signalButton(int)", "signalStatus(int)", "signalQuitZelmar()", "signalPowerStatus(int)",
        "signalInfoPlayer(QString,QString,QString,QString)", "signalEcranNoir(bool)",
        "signalMessageBluetooth(QStringList)", "signalSavToTcpSocket(int,QString)",
        "signalWebSocket(int)", "signalListSsid(QStringList)", "signalActiveDebug()",
        "signaldesActiveDebug()", "signalActiveDebugLive()", "signaldesActiveDebugLive()",
        "signalLaunchUrl(QString,int)", "signalAffichePlaylistEvent(int,QString,bool)",
        "signalInfoStatusQrcode(QString,QString)", "signalAfficheParCode(QString,int)",
        "signalResize(int,int,int)", "signalScreenShot(QString)", "windowFocusChanged()",
    };
    for (const char *signature : signalRows)
        QTest::newRow(signature) << true << QString::fromLatin1(signature);

    // Slots it feeds, and those the page and the root back end call.
    const char *slotRows[] = {
        "slotResize(int,int,int)", "slotFastPass(int)", "slotMousePosition(int,int)",
        "slotCameraConnexionOK()", "slotForcePlayerToUpdate()", "slotPlayerStop()",
        "slotPlayerRestart()", "slotDefaultBluetoothAddress(QString)", "slotBarCode(QString,QString)",
        "slotForceReboot()", "slotQuitButton()", "setWindowFocus(bool)", "slotConfigurationButton()",
        "slotUsineButton()", "slotConfigurationAnnuler()", "slotUsineAnnuler()", "wait(int)",
    };
    for (const char *signature : slotRows)
        QTest::newRow(signature) << false << QString::fromLatin1(signature);
}

// Works on the static meta-object, so no engine is built. Names are looked up as strings, which
// means a renamed slot or a changed parameter type fails here at run time although everything
// still compiles.
void tst_PravixInterface::wiringSignature()
{
    QFETCH(bool, isSignal);
    QFETCH(QString, signature);

    // The lookups below compare against normalized text, so the row's signature is brought to that
    // form first; spaces or a "const QString &" in a row would otherwise miss.
    const QByteArray normalized = QMetaObject::normalizedSignature(signature.toLatin1().constData());
    const QMetaObject &meta = Pravix::staticMetaObject;
    const int index = isSignal ? meta.indexOfSignal(normalized.constData())
                               : meta.indexOfSlot(normalized.constData());
    // An unknown signature gives -1, which has to stop the test before the index is used to fetch
    // the method.
    QVERIFY2(index >= 0, normalized.constData());
    QCOMPARE(meta.method(index).methodType(), isSignal ? QMetaMethod::Signal : QMetaMethod::Slot);
    // indexOfSlot also finds private and protected slots, so access is checked separately. Signals
    // are public in any case.
    QCOMPARE(meta.method(index).access(), QMetaMethod::Public);
}

// The row's tag is the property name itself: pageProperty reads it back and looks the property up
// by it, so a tag must match the Q_PROPERTY spelling exactly.
void tst_PravixInterface::pageProperty_data()
{
    QTest::addColumn<QVariant>("initial");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("alwaysNotifies");

    // A valid variant holding an empty QString, not an invalid QVariant. Its type is what sends
    // these rows to the string branch when pageProperty picks a new value.
    const QVariant empty = QString();
    QTest::newRow("version") << QVariant(GlobalSettings::getVersion()) << false << false;
    for (const char *name : {"dateTime", "serialNumber", "account", "shortCode", "ipAddress",
                             "resolution", "qrcodeImage"})
        QTest::newRow(name) << empty << false << false;
    QTest::newRow("backgroundImage") << QVariant(QStringLiteral("qrc:/images/NewBackground.jpg")) << false << false;
    QTest::newRow("logoImage") << QVariant(QStringLiteral("qrc:/images/logo.png")) << false << false;
    QTest::newRow("loadingVisible") << QVariant(true) << true << false;
    QTest::newRow("loadingProgress") << QVariant(0) << true << false;
    for (const char *name : {"message1", "message2", "debugMessage", "accountButtonText",
                             "resolutionButtonText", "powerButtonText", "ipButtonText", "webButtonText",
                             "speedButtonText", "cameraButtonText", "cecButtonText"})
        QTest::newRow(name) << empty << true << false;
    QTest::newRow("configButtonVisible") << QVariant(false) << true << false;
    QTest::newRow("quitButtonVisible") << QVariant(true) << true << false;
    for (const char *name : {"diagnosticVisible", "messageVisible", "shortCodeViewVisible",
                             "animSpeedText", "ecranNoirVisible"})
        QTest::newRow(name) << QVariant(false) << true << false;
    QTest::newRow("largeurPage") << QVariant(0) << true << false;
    QTest::newRow("hauteurPage") << QVariant(0) << true << false;
    // The one row with alwaysNotifies set: writing the same focus value again must emit
    // windowFocusChanged a second time.
    QTest::newRow("windowFocus") << QVariant(false) << true << true;
}

// Every property the page reads: its start value, its change signal, and
// whether writing the same value again notifies.
void tst_PravixInterface::pageProperty()
{
    QFETCH(QVariant, initial);
    QFETCH(bool, writable);
    QFETCH(bool, alwaysNotifies);
    const QByteArray name = QTest::currentDataTag();

    Pravix pravix;
    const QMetaObject *meta = pravix.metaObject();
    const int index = meta->indexOfProperty(name.constData());
    QVERIFY(index >= 0);
    const QMetaProperty property = meta->property(index);
    QCOMPARE(property.isWritable(), writable);
    // A property declared without a NOTIFY signal has an empty signal name here and fails too.
    QCOMPARE(property.notifySignal().name(), name + "Changed");
    QCOMPARE(property.read(&pravix), initial);
    // Read-only rows end here, with their start value and change signal checked; their
    // alwaysNotifies column is not used.
    if (!writable)
        return;

    // The value must differ from the start value, or the first write would not count as a change:
    // false becomes true, 0 becomes 1, and an empty string becomes "x".
    QVariant other;
    switch (initial.typeId()) {
    case QMetaType::Bool: other = !initial.toBool(); break;
    case QMetaType::Int: other = initial.toInt() + 1; break;
    default: other = initial.toString() + QStringLiteral("x"); break;
    }
    QSignalSpy changed(&pravix, property.notifySignal());
    QVERIFY(property.write(&pravix, other));
    QCOMPARE(property.read(&pravix), other);
    QCOMPARE(changed.count(), 1);
    // The same value once more: the count stays at 1, or reaches 2 for a property that always
    // notifies.
    QVERIFY(property.write(&pravix, other));
    QCOMPARE(changed.count(), alwaysNotifies ? 2 : 1);
}

void tst_PravixInterface::configButtonFollowsPlatform_data()
{
    QTest::addColumn<QString>("board");
    QTest::addColumn<bool>("visible");
    QTest::newRow("raspbian") << "raspbian" << true;
    QTest::newRow("raspberry5") << "raspberry5" << true;
    QTest::newRow("macos") << "macos" << true;
    QTest::newRow("windows") << "windows" << false;
    QTest::newRow("display platform") << "zadizuvuv-erur-uvur" << false;
    QTest::newRow("not detected") << "" << false;
}

void tst_PravixInterface::configButtonFollowsPlatform()
{
    QFETCH(QString, board);
    QFETCH(bool, visible);
    // Replaces the "ubuntu" set by init(), and does so before the engine exists, so that
    // construction already sees the row's board.
    GlobalSettings::systemBoard = board;
    Pravix pravix;
    QCOMPARE(pravix.configButtonVisible(), visible);
}

// Construction starts only the heartbeat and the configuration upload; the
// supervision waits for the upload to end.
void tst_PravixInterface::constructionStartsHeartbeatAndConfigUpload()
{
    // Opened before the engine is built, because the first message checked is logged during
    // construction.
    TestSupport::MessageLog log;
    Pravix pravix;
    QCOMPARE(log.all().value(0), QStringLiteral("Pravix - Version QObject/QML"));
    // The whole list is compared, so one more running timer fails the test. No event loop has run
    // yet, so none of them has fired and the state below is still the starting one.
    QCOMPARE(activeTimers(pravix), (QList<int>{200, 10000}));
    QVERIFY(!pravix.settingsPageOpen);
    QCOMPARE(pravix.state(), 80);
}

void tst_PravixInterface::slotResize_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("largeur");
    QTest::addColumn<int>("hauteur");
    QTest::addColumn<QString>("resolution");
    QTest::newRow("both above 8000") << 8001 << 8001 << 1920 << 1080 << "1920x1080";
    // Each side is limited on its own: 9000 is over 8000 and becomes 1920, while 700 is kept,
    // whatever that does to the proportions.
    QTest::newRow("width only") << 9000 << 700 << 1920 << 700 << "1920x700";
    // The limit itself is still accepted; 8001 in the first row is the smallest value replaced.
    QTest::newRow("8000 is kept") << 8000 << 8000 << 8000 << 8000 << "8000x8000";
    QTest::newRow("portrait") << 1080 << 1920 << 1080 << 1920 << "1080x1920";
}

void tst_PravixInterface::slotResize()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, largeur);
    QFETCH(int, hauteur);
    QFETCH(QString, resolution);

    Pravix pravix;
    QSignalSpy largeurChanged(&pravix, &Pravix::largeurPageChanged);
    QSignalSpy hauteurChanged(&pravix, &Pravix::hauteurPageChanged);
    QSignalSpy resolutionChanged(&pravix, &Pravix::resolutionChanged);
    QSignalSpy resized(&pravix, &Pravix::signalResize);

    // The third argument is not limited or altered: 90 must come out unchanged in signalResize.
    pravix.slotResize(w, h, 90);
    QCOMPARE(pravix.largeurPage(), largeur);
    QCOMPARE(pravix.hauteurPage(), hauteur);
    QCOMPARE(pravix.resolution(), resolution);
    QCOMPARE(resized.count(), 1);
    QCOMPARE(resized.at(0), (QVariantList{largeur, hauteur, 90}));

    // The same size again: no change signal, but the size is passed on.
    pravix.slotResize(w, h, 90);
    // These single notifications come from the first call, which moved the page from 0 by 0 to the
    // row's size.
    QCOMPARE(largeurChanged.count(), 1);
    QCOMPARE(hauteurChanged.count(), 1);
    QCOMPARE(resolutionChanged.count(), 1);
    QCOMPARE(resized.count(), 2);
}

void tst_PravixInterface::slotFastPass_data()
{
    QTest::addColumn<int>("fast");
    QTest::addColumn<QStringList>("logged");
    QTest::newRow("fast start") << 2 << QStringList{QStringLiteral("Démarrage rapide!!!!!!!!!!!!")};
    QTest::newRow("1 does nothing") << 1 << QStringList();
    QTest::newRow("0 does nothing") << 0 << QStringList();
    QTest::newRow("negative does nothing") << INT_MIN << QStringList();
}

void tst_PravixInterface::slotFastPass()
{
    QFETCH(int, fast);
    QFETCH(QStringList, logged);

    Pravix pravix;
    // Opened after construction, unlike in the construction test, so the engine's opening message
    // stays out and the log can be compared whole. An empty list therefore means that the slot
    // logged nothing.
    TestSupport::MessageLog log;
    pravix.slotFastPass(fast);
    QCOMPARE(log.all(), logged);
    // Only a fast start runs the machine, every 10 ms, at once.
    QCOMPARE(activeTimers(pravix).contains(10), fast == 2);
}

void tst_PravixInterface::pageButtonsOpenSettings_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("cancel");
    QTest::addColumn<int>("page");
    // Slot names are written without parentheses because QMetaObject::invokeMethod takes the bare
    // name. The number is the page that signalButton must carry.
    QTest::newRow("configuration") << "slotConfigurationButton" << "slotConfigurationAnnuler" << 3;
    QTest::newRow("factory") << "slotUsineButton" << "slotUsineAnnuler" << 4;
}

void tst_PravixInterface::pageButtonsOpenSettings()
{
    QFETCH(QString, button);
    QFETCH(QString, cancel);
    QFETCH(int, page);

    Pravix pravix;
    QSignalSpy pages(&pravix, &Pravix::signalButton);
    // invokeMethod returns false when no slot has that name. Engine and test share a thread, so
    // the slot runs at once and the spy can be read on the next line.
    QVERIFY(QMetaObject::invokeMethod(&pravix, button.toLatin1().constData()));
    QCOMPARE(pages.count(), 1);
    QCOMPARE(pages.at(0).at(0).toInt(), page);
    QVERIFY(pravix.settingsPageOpen);
    QVERIFY(QMetaObject::invokeMethod(&pravix, cancel.toLatin1().constData()));
    QVERIFY(!pravix.settingsPageOpen);
}

void tst_PravixInterface::quitButtonEndsEventLoop()
{
    Pravix pravix;
    TestSupport::MessageLog log;
    // Queued rather than called, since quitting before exec() has started would have no effect.
    // The zero timer fires once the loop is running.
    QTimer::singleShot(0, &pravix, &Pravix::slotQuitButton);
    // Safety net: a quit button that does not quit fails instead of hanging.
    QTimer guard;
    guard.setSingleShot(true);
    // The exit code tells the two endings apart: the guard leaves with 1, so the comparison with 0
    // below fails if the quit button did nothing for 5 seconds.
    connect(&guard, &QTimer::timeout, QCoreApplication::instance(), [] { QCoreApplication::exit(1); });
    guard.start(5000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(log.all().contains(QStringLiteral("Application fermée")));
}

// Creates a QCoreApplication, with no display needed; the quit test runs its event loop on that
// object.
QTEST_GUILESS_MAIN(tst_PravixInterface)
#include "tst_pravixinterface.moc"
