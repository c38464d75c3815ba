/*
 * Checks the Halvek window's start-up state, styling, identity, command dispatch and mailbox
 * access inside a throwaway environment. Each test first builds a Box, which sets the global
 * settings and redirects the file system and commands, then adjusts what its row needs, and only
 * then constructs the window. That order matters because the tests look at results of
 * construction, such as the style sheet and the user name. As the window is declared after the
 * Box, it is also destroyed first, while the settings and folders still exist.
 */
#include "commandrunner.h"
#include "globalsettings.h"
#include "halvek.h"
#include "messagelog.h"
#include "standins.h"
#include "testsupport.h"

#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace TestSupport;

namespace {

// A box of the test's own: data root, system root and stand-ins first on PATH.
struct Box
{
    // Members are built in declaration order, so sysroot already has a path when env reads it. The
    // body runs after all members are built and therefore has the last word on these settings. The
    // .invalid domain is reserved and never resolves, so no real server can be reached through it.
    explicit Box(const QString &platform)
        : env({{"KELVO_SYSROOT", sysroot.path()}})
    {
        GlobalSettings::reset();
        GlobalSettings::systemBoard = platform;
        GlobalSettings::MARQUE = QStringLiteral("ORVEL");
        GlobalSettings::MODEL = QStringLiteral("Dumaro");
        GlobalSettings::VERSIONNAME = QStringLiteral("ORVEL");
        GlobalSettings::NOMDEDOMAINE = QStringLiteral("https://manager.orvel.invalid/");
    }
    // The settings are static and outlive the box; without this reset the next test would inherit
    // its platform and brand.
    ~Box() { GlobalSettings::reset(); }

    // Plain concatenation: the path must begin with a slash.
    QString system(const QString &path) const { return sysroot.path() + path; }

    // Has to stay declared before env, whose initialiser uses its path.
    QTemporaryDir sysroot;
    // Built for "ubuntu" whatever platform the test asks for; that one goes into systemBoard
    // alone.
    DataRoot root{QStringLiteral("ubuntu")};
    EnvScope env;
    StandIns standIns;
    QuietMessages quiet;
};

// Matches the whole text, case included, among children at any depth, and returns null when no
// button has it.
QToolButton *buttonNamed(const Halvek &window, const QString &text)
{
    for (QToolButton *button : window.findChildren<QToolButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

} // namespace

// Qt Test calls a slot ending in _data first and then runs the slot of the same name once for each
// row it added.
class TestHalvekWindow : public QObject
{
    Q_OBJECT

private slots:
    void staysHidden();
    void styleAppliesCleanly_data();
    void styleAppliesCleanly();
    void settingsButtonOnlyOnAndroid_data();
    void settingsButtonOnlyOnAndroid();
    void identityWithoutStores_data();
    void identityWithoutStores();
    void commandLinesByPlatform_data();
    void commandLinesByPlatform();
    void mailboxUnderItsLock();
};

// Constructing the window must not show it or any child, yet its content must already be there:
// the version label is looked up by text while everything is hidden.
void TestHalvekWindow::staysHidden()
{
    Box box(QStringLiteral("ubuntu"));
    Halvek window;
    // Quiet window: nothing shows itself once the event loop runs.
    QTest::qWait(200);
    QVERIFY(!window.isVisible());
    for (QWidget *child : window.findChildren<QWidget *>())
        QVERIFY(!child->isVisible());
    bool versionShown = false;
    for (QLabel *label : window.findChildren<QLabel *>())
        versionShown |= label->text() == QStringLiteral("V2.06");
    QVERIFY(versionShown);
}

// Each marker is a fragment expected in the style sheet for that version name. The name is matched
// with its case: "Helmstad" gets the same marker as "ORVEL", not the one of "HELMSTAD".
void TestHalvekWindow::styleAppliesCleanly_data()
{
    QTest::addColumn<QString>("versionName");
    QTest::addColumn<QString>("marker");
    QTest::newRow("HELMSTAD") << QStringLiteral("HELMSTAD") << QStringLiteral("Button-Rouge-Pressed.png");
    QTest::newRow("VERDAMO") << QStringLiteral("VERDAMO") << QStringLiteral("rgba(0, 0, 0, 70%)");
    QTest::newRow("ORVEL") << QStringLiteral("ORVEL") << QStringLiteral("Newbackground.jpg");
    QTest::newRow("Helmstad, other case") << QStringLiteral("Helmstad") << QStringLiteral("Newbackground.jpg");
}

void TestHalvekWindow::styleAppliesCleanly()
{
    QFETCH(QString, versionName);
    QFETCH(QString, marker);
    Box box(QStringLiteral("ubuntu"));
    // Replaces the value the Box has just set, and has to come before the window is constructed.
    GlobalSettings::VERSIONNAME = versionName;
    // Started before the window so that warnings raised during construction are caught as well.
    MessageLog log;
    Halvek window;
    // Qt normally polishes a widget when it is first shown. This window stays hidden, so polishing
    // is forced here and on each child to make the style rules apply and any complaint appear in
    // the log.
    window.ensurePolished();
    for (QWidget *child : window.findChildren<QWidget *>())
        child->ensurePolished();
    QVERIFY(window.styleSheet().contains(marker));
    QCOMPARE(MessageLog::of(QtWarningMsg), QStringList());
}

// The last row pins down that the platform name is compared with its case: "Android" does not
// count as "android".
void TestHalvekWindow::settingsButtonOnlyOnAndroid_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("shown");
    QTest::newRow("android") << QStringLiteral("android") << true;
    QTest::newRow("ubuntu") << QStringLiteral("ubuntu") << false;
    QTest::newRow("windows") << QStringLiteral("windows") << false;
    QTest::newRow("Android") << QStringLiteral("Android") << false;
}

void TestHalvekWindow::settingsButtonOnlyOnAndroid()
{
    QFETCH(QString, platform);
    QFETCH(bool, shown);
    Box box(platform);
    Halvek window;
    QToolButton *settings = buttonNamed(window, QStringLiteral("Réglages"));
    QVERIFY(settings);
    // isVisibleTo() tells whether the button would appear if the window were shown. isVisible()
    // would be false on every platform here, since the window itself is hidden.
    QCOMPARE(settings->isVisibleTo(&window), shown);
    QVERIFY(buttonNamed(window, QStringLiteral("Dumaro"))->isVisibleTo(&window));
    QVERIFY(buttonNamed(window, QStringLiteral("Quitter"))->isVisibleTo(&window));
}

void TestHalvekWindow::identityWithoutStores_data()
{
    QTest::addColumn<QStringList>("homes");
    QTest::addColumn<QString>("user");
    QTest::newRow("no /home") << QStringList() << QString();
    QTest::newRow("only data roots") << QStringList{QStringLiteral("KELVO"), QStringLiteral("KELVO2")} << QString();
    // "KELVO" is skipped, then "alice" comes before "Bob" only because case is ignored: by
    // character code the capital B would sort first.
    QTest::newRow("first by name, any case")
        << QStringList{QStringLiteral("KELVO"), QStringLiteral("Bob"), QStringLiteral("alice")}
        << QStringLiteral("alice");
    // The exclusion itself does respect case: "aKELVO" contains the upper-case word and is
    // dropped, while "kelvo" is accepted as a user.
    QTest::newRow("names containing KELVO skipped")
        << QStringList{QStringLiteral("aKELVO"), QStringLiteral("kelvo")} << QStringLiteral("kelvo");
}

void TestHalvekWindow::identityWithoutStores()
{
    QFETCH(QStringList, homes);
    QFETCH(QString, user);
    Box box(QStringLiteral("ubuntu"));
    for (const QString &home : homes)
        QVERIFY(QDir().mkpath(box.system(QStringLiteral("/home/")) + home));
    // A file is not a user folder.
    QVERIFY(QDir().mkpath(box.system(QStringLiteral("/home"))));
    // The digit sorts ahead of the letters, so this file would be picked if files counted. In the
    // row without homes it is the only entry, and the user must still be empty.
    QVERIFY(writeFile(box.system(QStringLiteral("/home/0file")), "x"));

    Halvek window;
    QCOMPARE(window.user(), user);
    QCOMPARE(window.account(), QStringLiteral("NULL"));
    QCOMPARE(window.serial(), QStringLiteral("NULL"));
    // With no account or serial found, the "NULL" placeholders go into the folder name as they
    // are.
    QCOMPARE(window.boxFolder(), QStringLiteral("vx_NULL/NULL"));
    QCOMPARE(window.uploadBase(), QStringLiteral("https://manager.orvel.invalid/kelvo/"));
}

void TestHalvekWindow::commandLinesByPlatform_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("runs");
    for (const char *name : {"ubuntu", "zadizuvuv-erur-uvur", "raspberry3", "raspberry4", "raspberry5"})
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    // Near misses are refused as well: "ubuntu-20.04" and "Ubuntu" do not pass for "ubuntu".
    for (const char *name : {"raspbian", "ubuntu-20.04", "windows", "android", "macos", "Ubuntu", ""})
        QTest::newRow(*name ? name : "no name") << QString::fromLatin1(name) << false;
}

// The line is split at the semicolon and each part reports its own end, hence two signals for one
// call. SendSystemCommand() must return true on refused platforms too, so its result does not tell
// whether anything ran.
void TestHalvekWindow::commandLinesByPlatform()
{
    QFETCH(QString, platform);
    QFETCH(bool, runs);
    Box box(platform);
    Halvek window;
    // Attached before the command is sent, so that no ended part can be missed.
    QSignalSpy ended(window.commandRunner(), &CommandRunner::partEnded);

    QVERIFY(window.SendSystemCommand(QStringLiteral("sudo reboot;sudo killall Dumaro")));
    if (runs) {
        QVERIFY(waitFor([&] { return ended.size() == 2; }, 10000));
        // The sudo stand-in records both and runs neither (killall is not allowed here).
        QCOMPARE(box.standIns.calls(QStringLiteral("sudo")),
                 (QList<QStringList>{{QStringLiteral("sudo"), QStringLiteral("reboot")},
                                     {QStringLiteral("sudo"), QStringLiteral("killall"), QStringLiteral("Dumaro")}}));
    } else {
        // On a refused platform nothing may even be queued, which is checked at once, before the
        // wait.
        QVERIFY(!window.commandRunner()->isBusy());
        QCOMPARE(window.commandRunner()->waiting(), 0);
        // Quiet window: nothing runs later.
        QTest::qWait(200);
        QCOMPARE(ended.size(), 0);
        QVERIFY(box.standIns.calls().isEmpty());
    }
}

// Follows one mailbox file through reading, writing and resetting, then checks that commands for
// the main program go to a separate file.
void TestHalvekWindow::mailboxUnderItsLock()
{
    Box box(QStringLiteral("ubuntu"));
    Halvek window;
    const QString mailbox = box.root.file(QStringLiteral("DATA/HALVEK.txt"));
    {
        MessageLog log;
        // Nothing has been written yet: an absent word reads as an empty string and must not be
        // logged as an error.
        QCOMPARE(window.readMailbox(QStringLiteral("#200#")), QString());
        QCOMPARE(MessageLog::count(QStringLiteral("qERROR")), 0);
    }

    // A line end inside outside text would start a key line of its own.
    QVERIFY(window.writeMailbox(QStringLiteral("#201#"),
                                QStringLiteral("http://h/a\r\n#200#=\"REBOOT\"\n#777#=\"3\"")));
    const QList<QByteArray> lines = readFile(mailbox).split('\n');
    // One newline in the whole file means the value stayed on its own line. Written as given, its
    // two newlines would have made four lines, and the "#200#" read below would have found REBOOT.
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).startsWith("#201#="));
    QCOMPARE(lines.at(1), QByteArray("EMPREINTE="));
    QCOMPARE(window.readMailbox(QStringLiteral("#200#")), QString());

    QVERIFY(window.writeMailbox(QStringLiteral("#200#"), QStringLiteral("MAJ")));
    // A reset names the word it expects and does nothing if another one is stored, so a command
    // that arrived in the meantime is not wiped out. Here MAJ survives a reset meant for STARTVPN,
    // and only the matching call turns it into "0".
    QVERIFY(!window.resetMailboxCommand(QStringLiteral("STARTVPN")));
    QCOMPARE(window.readMailbox(QStringLiteral("#200#")), QStringLiteral("MAJ"));
    QVERIFY(window.resetMailboxCommand(QStringLiteral("MAJ")));
    QCOMPARE(window.readMailbox(QStringLiteral("#200#")), QStringLiteral("0"));

    QVERIFY(window.writeMainProgramCommand(QStringLiteral("STARTSCREENSHOT")));
    QVERIFY(readFile(box.root.file(QStringLiteral("DATA/COMMAND.txt")))
                .contains("#200#=\"STARTSCREENSHOT\"\r\n"));
}

QTEST_MAIN(TestHalvekWindow)
#include "tst_halvekwindow.moc"
