// The HDMI resolution check of the Pi boards with a stand-in xrandr giving
// canned output and recording the commands, stepped by hand on a test clock.

#include "channelpeer.h"
#include "datapath.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "pravix.h"
#include "pravixprobe.h"
#include "quietengine.h"
#include "standins.h"
#include "testsupport.h"
#include "xvfbserver.h"

#include <QtTest>

using TestSupport::DataRoot;

namespace {

// Builds a listing in the layout of xrandr. The star arguments are indexes into the mode lists and
// mark the current mode; -1 marks none. Text in `before` goes between the screen line and the
// outputs, which allows a mode line that belongs to no HDMI output.
QByteArray output(const QStringList &hdmi1, int star1, const QStringList &hdmi2 = {}, int star2 = -1,
                  const QByteArray &before = {})
{
    // The "current" size is the same in all listings, so the star alone tells which mode is
    // active: "already in the target" has its star on 1920x1080 although 1280 x 720 stands here.
    QByteArray out = "Screen 0: minimum 320 x 200, current 1280 x 720, maximum 7680 x 7680\n" + before;
    // An empty mode list writes nothing, so that output is absent from the listing.
    auto block = [&out](const char *name, const QStringList &modes, int star) {
        if (modes.isEmpty())
            return;
        out += QByteArray(name) + " connected primary (normal left inverted right x axis y axis)\n";
        // The name is padded to 13 characters, so a current mode reads "   1920x1080    60.00*+".
        for (int i = 0; i < modes.size(); ++i)
            out += "   " + modes.at(i).leftJustified(13).toLatin1() + "60.00" + (i == star ? "*" : " ") + "+\n";
    };
    block("HDMI-1", hdmi1, star1);
    block("HDMI-2", hdmi2, star2);
    return out;
}

// The rows refer to these by index: 0 is 1920x1080, 2 is 1280x1024 and 3 is 1280x720. In the list
// below, index 2 is 1280x720.
const QStringList kSix = {"1920x1080", "1680x1050", "1280x1024", "1280x720", "1024x768", "800x600"};
const QStringList kSixNoFullHd = {"1680x1050", "1280x1024", "1280x720", "1024x768", "800x600", "720x576"};

struct Fixture
{
    explicit Fixture(bool standInXrandr = true)
        : clock(QDateTime(QDate(2026, 3, 2), QTime(10, 0)))
    {
        GlobalSettings::reset();
        GlobalSettings::systemBoard = QStringLiteral("raspberry4");
        // Left out for realXrandr(), which needs the installed program. Calls of sudo are recorded
        // in both cases.
        if (standInXrandr)
            standIns.provide({QStringLiteral("xrandr")});
        engine = std::make_unique<Pravix>();
        stopEngineTimers(*engine);
    }
    // Steps the check until it ends (or `n` steps), letting xrandr run and
    // moving the clock past every wait.
    void run(int n = 80)
    {
        engine->setState(84);
        ChannelProbe probe(*engine);
        // The step is read after the slot has run, as it may still be 0 before the first call. In
        // step 1 the clock must stand still: the listing is given up after 10 s of test time, as
        // hungXrandr() shows, and six advances of 2 s would already exceed that.
        for (int i = 0; i < n; ++i) {
            engine->slotVerificationResolution();
            if (probe.resolutionStep() == 0)
                return;
            if (probe.resolutionStep() == 1)
                QTest::qWait(20); // xrandr lists the outputs in real time
            else
                TestClock::advanceMs(2000);
        }
    }
    // Sorted: the test runs the steps back to back (a box a second apart),
    // so two commands started one after the other may record in either order.
    QStringList commandTexts() const
    {
        QStringList out;
        for (const QStringList &c : commands())
            out << c.join(' ');
        out.sort();
        return out;
    }
    QList<QStringList> commands() const
    {
        // A call without arguments is the mere listing and is dropped. What remains are the calls
        // that change something, without the program name.
        QList<QStringList> out;
        for (const QStringList &c : standIns.calls(QStringLiteral("xrandr")))
            if (c.size() > 1)
                out << c.mid(1);
        return out;
    }

    DataRoot root;
    StandIns standIns;
    TestClock clock;
    std::unique_ptr<Pravix> engine;
};

} // namespace

// The check runs through its steps by direct calls of slotVerificationResolution(), while
// ChannelProbe shows the step reached; 0 means it has ended.
class tst_PravixResolution : public QObject
{
    Q_OBJECT

private slots:
    void standInOutputs_data();
    void standInOutputs();
    void stuckIn640RebootsOnceADay();
    void hungXrandr();
    void realXrandr_data();
    void realXrandr();
};

void tst_PravixResolution::standInOutputs_data()
{
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QByteArray>("xrandr");
    QTest::addColumn<QStringList>("expected");

    // The star is on 1280x720, so the target differs from the current mode and has to be set.
    QTest::newRow("HDMI-1 set to the target")
        << "1920" << "1080" << output(kSix, 3)
        << QStringList{"--output HDMI-2 --off", "-s 1920x1080"};
    QTest::newRow("already in the target") << "1920" << "1080" << output(kSix, 0) << QStringList{};
    // The pair is ordered before the comparison: 1024 and 1280 become 1280x1024, which is the
    // starred mode, so no command is due.
    QTest::newRow("portrait target, larger first")
        << "1024" << "1280" << output(kSix, 2) << QStringList{};
    // Neither "abc" nor "-5" is a usable size, so the target is 1920x1080. The empty values of the
    // next row lead to the same default.
    QTest::newRow("not a number: the default")
        << "abc" << "-5" << output(kSix, 3) << QStringList{"--output HDMI-2 --off", "-s 1920x1080"};
    // The figures are the pixel clock in MHz, then four horizontal and four vertical timings:
    // 172800000 / (2576 * 1118) gives about 60 Hz. --newmode has to come before --addmode, which
    // refers to the mode by its name.
    QTest::newRow("full HD missing: mode added")
        << "" << "" << output(kSixNoFullHd, 2)
        << QStringList{"--newmode 1920x1080 172.80 1920 2040 2248 2576 1080 1081 1084 1118 -HSync +Vsync",
                       "--addmode HDMI-1 1920x1080"};
    // Two screens side by side are joined into one monitor, hence the width 2 * 1920 = 3840 at an
    // unchanged height.
    QTest::newRow("two screens") << "1920" << "1080" << output(kSix, 3, kSix, 3)
                                 << QStringList{"--output HDMI-1 --mode 1920x1080 --output HDMI-2 --mode 1920x1080 --right-of HDMI-1",
                                                "--setmonitor 3840x1080 auto HDMI-1,HDMI-2"};
    QTest::newRow("HDMI-2 only") << "1280" << "720" << output({}, -1, kSix, 0)
                                 << QStringList{"--output HDMI-1 --off", "-s 1280x720", "--output HDMI-2 --off"};
}

void tst_PravixResolution::standInOutputs()
{
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(QByteArray, xrandr);
    QFETCH(QStringList, expected);
    // commandTexts() returns a sorted list, so the expectation needs the same order.
    expected.sort();
    // Provides the data root and therefore comes before the size is written to DATA/SCREEN.txt.
    Fixture f;
    QVERIFY(setParam(QStringLiteral("#LARGEUR#"), width, QStringLiteral("DATA/SCREEN.txt")));
    QVERIFY(setParam(QStringLiteral("#HAUTEUR#"), height, QStringLiteral("DATA/SCREEN.txt")));
    QVERIFY(f.standIns.answer(QStringLiteral("xrandr"), xrandr));
    f.run();
    // The canned listing stays the same whatever commands were sent, so the check also has to end
    // when the new mode does not show up.
    QCOMPARE(ChannelProbe(*f.engine).resolutionStep(), 0);
    QTRY_COMPARE(f.commandTexts(), expected);
    QTest::qWait(200); // quiet window: nothing more runs
    QCOMPARE(f.commandTexts(), expected);
}

void tst_PravixResolution::stuckIn640RebootsOnceADay()
{
    Fixture f;
    // No HDMI output is listed at all, just a 640x480 line marked as current.
    QVERIFY(f.standIns.answer(QStringLiteral("xrandr"), output({}, -1, {}, -1, "   640x480       60.00*+\n")));
    // Counts the sudo calls whose arguments are exactly "reboot -f"; others are ignored.
    auto reboots = [&f] {
        int n = 0;
        for (const QStringList &c : f.standIns.calls(QStringLiteral("sudo")))
            n += c.mid(1) == QStringList{"reboot", "-f"};
        return n;
    };
    f.run();
    QTRY_COMPARE_WITH_TIMEOUT(reboots(), 1, 30000);
    // The same day: no second reboot.
    f.run();
    QTest::qWait(300); // quiet window
    QCOMPARE(reboots(), 1);
    // Added to the clock's present value, since the runs have moved it. At 2 s a step, 80 steps
    // make at most 160 s, so the two runs before this stay within one day.
    TestClock::set(TestClock::now().addDays(1));
    f.run();
    QTRY_COMPARE_WITH_TIMEOUT(reboots(), 2, 30000);
}

void tst_PravixResolution::hungXrandr()
{
    Fixture f;
    // The listing would come after 60 s of real time, far beyond what the test waits.
    QVERIFY(f.standIns.answer(QStringLiteral("xrandr"), output(kSix, 3), 0, 60000));
    ChannelProbe probe(*f.engine);
    f.engine->slotVerificationResolution();
    // Makes sure the listing is really running before the limit is tested.
    QTRY_COMPARE_WITH_TIMEOUT(f.standIns.calls(QStringLiteral("xrandr")).size(), 1, 20000);
    f.engine->slotVerificationResolution();
    QCOMPARE(probe.resolutionStep(), 1);
    // One millisecond past the 10 s limit, measured on the test clock, so the test need not wait
    // that long.
    TestClock::advanceMs(10001);
    f.engine->slotVerificationResolution();
    QCOMPARE(probe.resolutionStep(), 110);
    f.engine->slotVerificationResolution();
    QCOMPARE(probe.resolutionStep(), 0);
    // The stuck listing was stopped, and nothing was reprogrammed.
    QTRY_COMPARE(f.engine->CmdXrandr->state(), QProcess::NotRunning);
    // The listing itself has no arguments and is not counted by commands().
    QVERIFY(f.commands().isEmpty());
}

void tst_PravixResolution::realXrandr_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("reboots");
    // One reboot although the test runs the check twice.
    QTest::newRow("640x480: no screen, one reboot") << QSize(640, 480) << 1;
    QTest::newRow("1280x720: left alone") << QSize(1280, 720) << 0;
}

void tst_PravixResolution::realXrandr()
{
    QFETCH(QSize, screen);
    QFETCH(int, reboots);
    XvfbServer::Options options;
    options.size = screen;
    XvfbServer xvfb(options);
    QString failure;
    QVERIFY2(xvfb.start(&failure), qPrintable(failure));
    // Before the Fixture, so that the programs started by the engine find this display.
    xvfb.exportDisplay();
    Fixture f(false);
    // Two checks the same day: a box without a screen reboots only once.
    f.run();
    f.run();
    // The stand-in records a call once it runs: a loaded machine starts it
    // late.
    if (reboots > 0)
        QTRY_VERIFY_WITH_TIMEOUT(f.standIns.calls(QStringLiteral("sudo")).size() >= reboots, 60000);
    QTest::qWait(300); // quiet window: no further reboot
    QList<QStringList> sudo;
    for (const QStringList &c : f.standIns.calls(QStringLiteral("sudo")))
        sudo << c.mid(1);
    // A list of `reboots` equal entries, which is empty for 0; any other sudo call would fail the
    // comparison too.
    QCOMPARE(sudo, QList<QStringList>(reboots, QStringList{"reboot", "-f"}));
    // Asks the display once more after the checks: its size has to be the one it was started with,
    // so the engine has not changed the mode.
    const QByteArray listing = TestSupport::run(QStringLiteral("xrandr"), {}).out;
    QVERIFY2(listing.contains(QStringLiteral("current %1 x %2").arg(screen.width()).arg(screen.height()).toLatin1()),
             listing.constData());
}

QTEST_MAIN(tst_PravixResolution)
#include "tst_pravixresolution.moc"
