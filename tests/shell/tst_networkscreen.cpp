// Screen rotation and touch devices of the network page's back end: the
// xrandr and xinput commands of the X11 boards, the wlr-randr machine and the
// udev rule of raspberry5, and the touch list read from a real "xinput list"
// under Xvfb.

#include "globalsettings.h"
#include "kvfile.h"
#include "messagelog.h"
#include "networkbackend.h"
#include "standins.h"
#include "testsupport.h"
#include "xvfbserver.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>

namespace {

struct ScreenEnv
{
    TestSupport::DataRoot root;
    QTemporaryDir sysroot;
    // Reads sysroot.path(), so it must stay declared after sysroot: members are initialised in
    // declaration order and destroyed in reverse.
    TestSupport::EnvScope seams{{"KELVO_SYSROOT", sysroot.path()}};
    StandIns standins;

    explicit ScreenEnv(const QString &board, const QStringList &standIn)
    {
        // The board is global state, so values left by an earlier test are dropped before it is
        // set; the destructor drops them again.
        GlobalSettings::reset();
        GlobalSettings::systemBoard = board;
        // cp does not create missing parent folders, so the rule's folder has to exist before the
        // back end copies anything there.
        QDir().mkpath(sysroot.path() + QStringLiteral("/etc/udev/rules.d"));
        QDir().mkpath(sysroot.path() + QStringLiteral("/tmp"));
        QDir().mkpath(root.file(QStringLiteral("DATA")));
        standins.provide(standIn);
        // The raspberry5 tests need the copy to really arrive at rules(); the udevadm calls are
        // only checked as recorded arguments.
        standins.allowSudo({QStringLiteral("cp")});
    }
    ~ScreenEnv() { GlobalSettings::reset(); }

    QString rules() const { return sysroot.path() + QStringLiteral("/etc/udev/rules.d/99-screen-rotation.rules"); }
    // Writes the bytes as given, line endings included. Call it before constructing the back end
    // that should read them, and check the result.
    bool setScreen(const QByteArray &bytes) const
    {
        return TestSupport::writeFile(root.file(QStringLiteral("DATA/SCREEN.txt")), bytes);
    }
};

// Builds the whole expected rule file, which is compared byte for byte, so spacing and blank lines
// count. The label appears four times; the same six-number matrix goes to event0, event2 and
// event4.
QByteArray ruleText(const char *label, const char *matrix)
{
    const auto rule = [matrix](int event) {
        return QByteArray("KERNEL==\"event") + QByteArray::number(event)
               + "\", SUBSYSTEM==\"input\", ENV{LIBINPUT_CALIBRATION_MATRIX}=\"" + matrix + "\"";
    };
    // The literal is split before "cran" because a hex escape takes every hex digit that follows:
    // unsplit, the "c" would become part of \xa9.
    return QByteArray("# R\xc3\xa8gles de rotation \xc3\xa9" "cran - ") + label + "\n"
           + "# G\xc3\xa9n\xc3\xa9r\xc3\xa9 par Dumaro Qt Application\n\n" + "# Touchscreen - " + label + "\n"
           + rule(0) + "\n\n" + "# Pointeur vc4-hdmi-0 - " + label + "\n" + rule(2) + "\n\n"
           + "# Pointeur vc4-hdmi-1 - " + label + "\n" + rule(4) + "\n";
}

} // namespace

// Qt Test pairs a slot with the one of the same name ending in _data and runs it once per row.
// Tests that need a machine build their own ScreenEnv, so none relies on what another left behind.
class TestNetworkScreen : public QObject
{
    Q_OBJECT

private slots:
    void x11Rotation_data();
    void x11Rotation();
    void waylandRotationWritesRule_data();
    void waylandRotationWritesRule();
    void identicalRuleRunsNoSudo();
    void endlessWlrRandr();
    void plantedLinkInTmpNotFollowed();
    void slavePointers();
    void realXinputUnderXvfb();
};

// In these rows #300# holds the rotation index (0 normal, 1 right, 2 inverted, 3 left) and #302#
// the touch device's id. An empty xinput column means that no xinput call may happen.
void TestNetworkScreen::x11Rotation_data()
{
    QTest::addColumn<QByteArray>("screen");
    QTest::addColumn<QString>("rotate");
    QTest::addColumn<QStringList>("xinput");

    // The nine numbers are a 3x3 matrix, row by row, on coordinates from 0 to 1: x' = y and y' = 1
    // - x, so the corner (0,0) goes to (0,1).
    QTest::newRow("right, touch 6") << QByteArray("#300#=\"1\"\r\n#302#=\"6\"\r\nEMPREINTE=") << QStringLiteral("right")
                                    << QStringList{QStringLiteral("xinput"), QStringLiteral("set-prop"),
                                                   QStringLiteral("6"), QStringLiteral("Coordinate Transformation Matrix"),
                                                   "0", "1", "0", "-1", "0", "1", "0", "0", "1"};
    // The opposite turn: x' = 1 - y and y' = x, so (0,0) goes to (1,0).
    QTest::newRow("left") << QByteArray("#300#=\"3\"\r\n#302#=\"11\"\r\nEMPREINTE=") << QStringLiteral("left")
                          << QStringList{QStringLiteral("xinput"), QStringLiteral("set-prop"), QStringLiteral("11"),
                                         QStringLiteral("Coordinate Transformation Matrix"),
                                         "0", "-1", "1", "1", "0", "0", "0", "0", "1"};
    QTest::newRow("touch 0 runs no xinput") << QByteArray("#300#=\"2\"\r\n#302#=\"0\"\r\nEMPREINTE=")
                                            << QStringLiteral("inverted") << QStringList();
    QTest::newRow("index out of range is normal") << QByteArray("#300#=\"7\"\r\nEMPREINTE=") << QStringLiteral("normal")
                                                  << QStringList();
    // An id that is not purely a number must not be cut down to its leading 6: no xinput call is
    // expected at all.
    QTest::newRow("command in the touch id") << QByteArray("#300#=\"0\"\r\n#302#=\"6;touch /tmp/p\"\r\nEMPREINTE=")
                                             << QStringLiteral("normal") << QStringList();
}

void TestNetworkScreen::x11Rotation()
{
    QFETCH(QByteArray, screen);
    QFETCH(QString, rotate);
    QFETCH(QStringList, xinput);
    ScreenEnv env(QStringLiteral("raspberry4"), {QStringLiteral("xrandr"), QStringLiteral("xinput")});
    QVERIFY(env.setScreen(screen));
    NetworkBackend backend;
    // Constructing the back end is enough to start the rotation; the call is recorded some time
    // later.
    QVERIFY(TestSupport::waitFor([&] { return !env.standins.calls(QStringLiteral("xrandr")).isEmpty(); }));
    QCOMPARE(env.standins.calls(QStringLiteral("xrandr")).first(),
             (QStringList{QStringLiteral("xrandr"), QStringLiteral("--output"), QStringLiteral("HDMI-1"),
                          QStringLiteral("--rotate"), rotate}));
    if (!xinput.isEmpty())
        QVERIFY(TestSupport::waitFor([&] { return !env.standins.calls(QStringLiteral("xinput")).isEmpty(); }));
    else
        QTest::qWait(300); // quiet window: no xinput call follows
    const QList<QStringList> calls = env.standins.calls(QStringLiteral("xinput"));
    QCOMPARE(calls.isEmpty() ? QStringList() : calls.first(), xinput);
    // This is the machine's own /tmp, not the sysroot's: the file would appear there if a shell
    // ever ran the text of the touch id.
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/p")));

    // The resolution test runs xrandr on its own process, digits only.
    backend.updateWidthResolution(QStringLiteral("1280"));
    backend.updateHeightResolution(QStringLiteral("720"));
    backend.testResolution();
    // The start-up rotation was the first xrandr call, so the resolution change is the second, and
    // last() below picks it.
    QVERIFY(TestSupport::waitFor([&] { return env.standins.calls(QStringLiteral("xrandr")).size() == 2; }));
    QCOMPARE(env.standins.calls(QStringLiteral("xrandr")).last(),
             (QStringList{QStringLiteral("xrandr"), QStringLiteral("-s"), QStringLiteral("1280x720")}));
}

void TestNetworkScreen::waylandRotationWritesRule_data()
{
    QTest::addColumn<QByteArray>("screen");
    QTest::addColumn<QByteArray>("outputs");
    QTest::addColumn<QStringList>("turn");
    QTest::addColumn<QByteArray>("rule");

    // Empty screen bytes mean that SCREEN.txt is not written at all, so this row covers the
    // defaults used without a file.
    QTest::newRow("no file: 0 degrees on HDMI-A-1")
        << QByteArray() << QByteArray("HDMI-A-1 \"Monitor\"\n  Enabled: yes\n")
        << QStringList{QStringLiteral("wlr-randr"), QStringLiteral("--output"), QStringLiteral("HDMI-A-1"),
                       QStringLiteral("--transform"), QStringLiteral("normal")}
        << ruleText("Normal (0\xc2\xb0)", "1 0 0 0 1 0");
    // With both outputs listed, HDMI-A-2 is the one turned. Index 3 takes a different matrix here
    // than on raspberry4: these six numbers are the first two rows of that board's matrix for
    // index 1, so the two tables cannot be merged by index.
    QTest::newRow("270 degrees, both outputs named")
        << QByteArray("#300#=\"3\"\r\nEMPREINTE=") << QByteArray("HDMI-A-1 \"A\"\nHDMI-A-2 \"B\"\n")
        << QStringList{QStringLiteral("wlr-randr"), QStringLiteral("--output"), QStringLiteral("HDMI-A-2"),
                       QStringLiteral("--transform"), QStringLiteral("270")}
        << ruleText("Rotation 270\xc2\xb0", "0 1 0 -1 0 1");
}

void TestNetworkScreen::waylandRotationWritesRule()
{
    QFETCH(QByteArray, screen);
    QFETCH(QByteArray, outputs);
    ScreenEnv env(QStringLiteral("raspberry5"), {QStringLiteral("wlr-randr"), QStringLiteral("xinput")});
    if (!screen.isEmpty())
        QVERIFY(env.setScreen(screen));
    env.standins.answer(QStringLiteral("wlr-randr"), outputs);

    NetworkBackend backend;
    QVERIFY(TestSupport::waitFor([&] { return QFile::exists(env.rules()); }, 8000));
    const QList<QStringList> turns = env.standins.calls(QStringLiteral("wlr-randr"));
    // One bare call lists the outputs, and a second turns the one chosen from that list.
    QCOMPARE(turns.size(), 2);
    QCOMPARE(turns.first(), QStringList{QStringLiteral("wlr-randr")});
    QTEST(turns.last(), "turn");
    QTEST(TestSupport::readFile(env.rules()), "rule");
    const QList<QStringList> sudo = env.standins.calls(QStringLiteral("sudo"));
    QCOMPARE(sudo.size(), 3);
    // Argument 2 is the source file, whose path is left open; argument 3 must be the rule's final
    // place.
    QCOMPARE(sudo.at(0).mid(0, 2), (QStringList{QStringLiteral("sudo"), QStringLiteral("cp")}));
    QCOMPARE(sudo.at(0).at(3), env.rules());
    // The order matters: udev has to reload its rules before the trigger replays device events, or
    // the devices would be handled by the old ones.
    QCOMPARE(sudo.at(1), (QStringList{QStringLiteral("sudo"), QStringLiteral("udevadm"), QStringLiteral("control"),
                                      QStringLiteral("--reload-rules")}));
    QCOMPARE(sudo.at(2), (QStringList{QStringLiteral("sudo"), QStringLiteral("udevadm"), QStringLiteral("trigger")}));
}

void TestNetworkScreen::identicalRuleRunsNoSudo()
{
    ScreenEnv env(QStringLiteral("raspberry5"), {QStringLiteral("wlr-randr"), QStringLiteral("xinput")});
    // Without a SCREEN.txt the back end arrives at 0 degrees, so this is exactly the text it would
    // write itself.
    QVERIFY(TestSupport::writeFile(env.rules(), ruleText("Normal (0\xc2\xb0)", "1 0 0 0 1 0")));
    NetworkBackend backend;
    // Both calls must be seen first; otherwise an empty sudo list could just mean that the run had
    // not got that far.
    QVERIFY(TestSupport::waitFor([&] { return env.standins.calls(QStringLiteral("wlr-randr")).size() == 2; }, 8000));
    // Quiet window: no sudo call follows.
    QTest::qWait(500);
    QVERIFY(env.standins.calls(QStringLiteral("sudo")).isEmpty());
}

void TestNetworkScreen::endlessWlrRandr()
{
    ScreenEnv env(QStringLiteral("raspberry5"), {QStringLiteral("wlr-randr"), QStringLiteral("xinput")});
    env.standins.answer(QStringLiteral("wlr-randr"), QByteArray(), 0, 60000);
    // Must exist before the back end does, so that no warning is missed.
    TestSupport::MessageLog log;
    NetworkBackend backend;
    // Killed at its time-out: nothing turned, no rule; the machine is idle
    // again (its step timer stopped), so a new index starts a new run.
    QVERIFY(TestSupport::waitFor(
        [&] { return log.count(QStringLiteral("NetworkBackend: wlr-randr gave no output list"), QtWarningMsg) == 1; }, 30000));
    QVERIFY(TestSupport::waitFor(
        [&] {
            // The step timer is recognised only by its 100 ms interval among the back end's direct
            // children. If that interval changes, this check passes without testing anything.
            const auto timers = backend.findChildren<QTimer *>(Qt::FindDirectChildrenOnly);
            return std::none_of(timers.cbegin(), timers.cend(), [](QTimer *t) { return t->interval() == 100 && t->isActive(); });
        },
        5000));
    // Only the listing call was made: without an output list there is nothing to turn.
    QCOMPARE(env.standins.calls(QStringLiteral("wlr-randr")).size(), 1);
    QVERIFY(!QFile::exists(env.rules()));
    env.standins.answer(QStringLiteral("wlr-randr"), QByteArray("HDMI-A-1\n"));
    backend.loadRotationIndex(2);
    QVERIFY(TestSupport::waitFor([&] { return QFile::exists(env.rules()); }, 8000));
    // The last argument of the latest call is the transform, and index 2 stands for 180 degrees.
    QCOMPARE(env.standins.calls(QStringLiteral("wlr-randr")).last().last(), QStringLiteral("180"));
}

void TestNetworkScreen::plantedLinkInTmpNotFollowed()
{
    ScreenEnv env(QStringLiteral("raspberry5"), {QStringLiteral("wlr-randr"), QStringLiteral("xinput")});
    const QString victim = env.sysroot.path() + QStringLiteral("/victim");
    QVERIFY(TestSupport::writeFile(victim, "keep"));
    // The link bears the rule's own file name, so a temporary copy written under that name in this
    // folder would go through it and replace "keep".
    QVERIFY(QFile::link(victim, env.sysroot.path() + QStringLiteral("/tmp/99-screen-rotation.rules")));
    env.standins.answer(QStringLiteral("wlr-randr"), QByteArray("HDMI-A-1\n"));
    NetworkBackend backend;
    // The victim is worth reading only once the rule has arrived, as any temporary copy has been
    // written by then.
    QVERIFY(TestSupport::waitFor([&] { return QFile::exists(env.rules()); }, 8000));
    QCOMPARE(TestSupport::readFile(victim), QByteArray("keep"));
}

void TestNetworkScreen::slavePointers()
{
    // Two masters, two slave pointers and one slave keyboard: only lines that are both slave and
    // pointer may remain. Spaces inside a name are dropped, and the id is kept in brackets.
    const QString listing = QString::fromUtf8(
        "\u23a1 Virtual core pointer                    \tid=2\t[master pointer  (3)]\n"
        "\u239c   \u21b3 Virtual core XTEST pointer              \tid=4\t[slave  pointer  (2)]\n"
        "\u239c   \u21b3 ELAN Touchscreen                        \tid=6\t[slave  pointer  (2)]\n"
        "\u23a3 Virtual core keyboard                   \tid=3\t[master keyboard (2)]\n"
        "    \u21b3 Virtual core XTEST keyboard             \tid=5\t[slave  keyboard (3)]\n");
    QCOMPARE(NetworkBackend::getSlavePointers(listing),
             (QStringList{QStringLiteral("VirtualcoreXTESTpointer (id=4)"), QStringLiteral("ELANTouchscreen (id=6)")}));
}

void TestNetworkScreen::realXinputUnderXvfb()
{
    XvfbServer xvfb(XvfbServer::Options{{800, 600}, 24, true});
    QString failure;
    if (!xvfb.start(&failure))
        QSKIP(qPrintable(failure));
    // Has to come before the back ends and the real xinput start, since they find the server
    // through the environment.
    xvfb.exportDisplay();
    // raspberry5 lists the devices with the real xinput; choosing one stores
    // its id.
    {
        ScreenEnv env(QStringLiteral("raspberry5"), {QStringLiteral("wlr-randr")});
        NetworkBackend backend;
        QSignalSpy listed(&backend, &NetworkBackend::touchInputListChanged);
        QVERIFY(listed.wait(5000));
        const QStringList devices = backend.touchInputList();
        QCOMPARE(devices.first(), QStringLiteral("------"));
        const qsizetype xtest = devices.indexOf(QRegularExpression(QStringLiteral("^VirtualcoreXTESTpointer \\(id=\\d+\\)$")));
        // Not just >= 0: indexOf gives -1 when nothing matches, and entry 0 is the "------"
        // placeholder.
        QVERIFY2(xtest > 0, qPrintable(devices.join(QLatin1Char('|'))));
        // For "VirtualcoreXTESTpointer (id=4)", section gives "4)" and chopped(1) leaves "4".
        const QString id = devices.at(xtest).section(QStringLiteral("id="), 1).chopped(1);
        // Choosing the placeholder must leave no id in the store.
        backend.updateTouchIndex(0);
        QCOMPARE(getParam(QStringLiteral("#302#"), QStringLiteral("DATA/SCREEN.txt")), QString());
        backend.updateTouchIndex(int(xtest));
        QCOMPARE(getParam(QStringLiteral("#302#"), QStringLiteral("DATA/SCREEN.txt")), id);

        // raspberry4 applies that id with the real xinput (xrandr stands in:
        // Xvfb cannot turn).
        ScreenEnv x11(QStringLiteral("raspberry4"), {QStringLiteral("xrandr")});
        // This second environment has its own data root, so the id is carried over by hand. Index
        // 1 makes the expected matrix that of the "right" row above.
        QVERIFY(x11.setScreen("#300#=\"1\"\r\n#302#=\"" + id.toLatin1() + "\"\r\nEMPREINTE="));
        NetworkBackend turned;
        // Asks the X server for the device's property until it changes. xinput prints six
        // decimals, so the 0, 1 and -1 sent come back as 0.000000, 1.000000 and -1.000000. The
        // default is the identity matrix, so a match shows that the back end's call took effect.
        QVERIFY(TestSupport::waitFor([&] {
            const auto props = TestSupport::run(QStringLiteral("xinput"), {QStringLiteral("list-props"), id});
            return props.out.contains("Coordinate Transformation Matrix (") && props.out.contains(
                       "0.000000, 1.000000, 0.000000, -1.000000, 0.000000, 1.000000, 0.000000, 0.000000, 1.000000");
        }));
    }
}

// A QCoreApplication is enough: the back end needs an event loop for its timers and signals but no
// window, so most tests run without a display.
QTEST_GUILESS_MAIN(TestNetworkScreen)
#include "tst_networkscreen.moc"
