#include "commandbox.h"
#include "datapath.h"
#include "mailbox.h"

#include <QFile>
#include <QtTest>

using namespace CommandBox;

namespace {

// The package: a script that notes each run and its arguments.
QByteArray packageScript(const QString &marker)
{
    return "#!/bin/sh\necho \"ran $*\" >> '" + marker.toUtf8() + "'\n";
}

// Sets the package link as the server's command file does while the main
// program cannot pass it on, then gives the MAJ word.
bool startUpdate(Box &box, Cycle &cycle, const QString &link)
{
    const qsizetype deletes = box.records("GET", "/json_Cmd.php").size();
    box.serve(Pairs{{"LINK", link}, {"COMMANDHTTP", "MAJ"}});
    if (!cycle.fetchAndSettle() || Mailbox::read(QStringLiteral("DATA/HALVEK.txt")) != QLatin1String("MAJ"))
        return false;
    // The cycle sends the server's delete without waiting for it: it must be
    // done before a test serves the next file, or it removes that one.
    if (!waitFor([&] { return box.records("GET", "/json_Cmd.php").size() > deletes; }, 10000))
        return false;
    // Taken from the mailbox as the hub takes it, so that a later word is not
    // queued behind this one.
    if (Mailbox::takeCommandLine(QStringLiteral("DATA/HALVEK.txt")) != QLatin1String("MAJ"))
        return false;
    cycle.window.dispatchMailboxCommand(QStringLiteral("MAJ"));
    return true;
}

} // namespace

class TestHalvekUpdate : public QObject
{
    Q_OBJECT

private slots:
    void links_data();
    void links();
    void platforms_data();
    void platforms();
    void secondMajKeepsTheDownloadedPackage();
    void removeMatchingFiles();
};

void TestHalvekUpdate::links_data()
{
    QTest::addColumn<QString>("served"); // "file", "404", "cut"
    QTest::addColumn<QString>("link");   // "@" stands for the server's base URL
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("runs");

    QTest::newRow("package") << "file" << "@/Download/Logiciels/pkg.sh" << true << "ran \n";
    QTest::newRow("query dropped from the name") << "file" << "@/Download/Logiciels/pkg.sh?v=2&x=%2F" << true
                                                 << "ran \n";
    QTest::newRow("404") << "404" << "@/Download/Logiciels/pkg.sh" << true << "";
    QTest::newRow("cut body") << "cut" << "@/Download/Logiciels/pkg.sh" << true << "";
    QTest::newRow("ends in a slash") << "file" << "@/Download/Logiciels/" << false << "";
    QTest::newRow("foreign host") << "file" << "http://localhost:%1/Download/Logiciels/pkg.sh" << false << "";
}

void TestHalvekUpdate::links()
{
    QFETCH(QString, served);
    QFETCH(QString, link);
    QFETCH(bool, started);
    QFETCH(QString, runs);
    Box box;
    const QString marker = box.root.file(QStringLiteral("marker"));
    const QString package = box.serverDir.path() + QStringLiteral("/Download/Logiciels/pkg.sh");
    QDir().mkpath(QFileInfo(package).path());
    if (served == QLatin1String("file"))
        QVERIFY(writeFile(package, packageScript(marker)));
    else if (served == QLatin1String("404"))
        QVERIFY(writeFile(package + ".json", R"({"status": 404})"));
    else
        QVERIFY(writeFile(package + ".json", R"({"junk": 4000, "cut": 100})"));
    link.replace(QLatin1Char('@'), GlobalSettings::NOMDEDOMAINE.chopped(1));
    link = link.arg(box.server.port());

    Cycle cycle;
    cycle.window.setUpdateWaitDivisor(50);
    QVERIFY(startUpdate(box, cycle, link));
    QCOMPARE(cycle.window.updateRunning(), started);
    QVERIFY(waitFor([&] { return !cycle.window.updateRunning(); }, 15000));
    // Quiet window: where no package may run, none does.
    QTest::qWait(300);

    // The package runs in a process of its own: on a loaded machine it can
    // write its mark after the cycle has ended.
    if (!runs.isEmpty())
        (void)waitFor([&] { return QString::fromUtf8(readFile(marker)) == runs; }, 30000);
    QCOMPARE(QString::fromUtf8(readFile(marker)), runs);
    QCOMPARE(cycle.window.updateStep(), 0);
    // The link with the main program goes on after every ending.
    QCOMPARE(cycle.window.linkRunning(), started);
    // Nothing of a failed download is left under the package's name.
    if (runs.isEmpty())
        QVERIFY(!QFile::exists(box.root.file(QStringLiteral("pkg.sh"))));
}

void TestHalvekUpdate::platforms_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("productType");
    QTest::addColumn<QString>("runs");
    QTest::addColumn<bool>("executable");

    QTest::newRow("ubuntu") << "ubuntu" << "ubuntu" << "ran \n" << true;
    QTest::newRow("display platform") << "zadizuvuv-erur-uvur" << "zadizuvuv-erur-uvur" << "ran \n" << true;
    QTest::newRow("Pi 4 on raspbian") << "raspberry4" << "raspbian" << "ran \n" << true;
    QTest::newRow("Pi 5 on debian") << "raspberry5" << "debian" << "ran \n" << true;
    // No permission change there: the script is started all the same.
    QTest::newRow("ubuntu-20.04") << "ubuntu-20.04" << "ubuntu" << "" << false;
    // The installer's silent mode, no permission change (here nothing can run).
    QTest::newRow("windows") << "windows" << "windows" << "" << false;
    QTest::newRow("android: downloaded, never run") << "android" << "android" << "" << false;
}

void TestHalvekUpdate::platforms()
{
    QFETCH(QString, platform);
    QFETCH(QString, productType);
    QFETCH(QString, runs);
    QFETCH(bool, executable);
    Box box(productType);
    GlobalSettings::systemBoard = platform;
    // Old packages of the Android service's folder go on every platform.
    const QString old = box.sysroot.path() + QStringLiteral("/data/user/0/orvel.halvek/files/ORVEL/Dumaro/Orvel-Dumaro-1.apk");
    QVERIFY(writeFile(old, "old"));
    const QString marker = box.sysroot.path() + QStringLiteral("/marker");
    const QString package = box.serverDir.path() + QStringLiteral("/Download/Logiciels/pkg.sh");
    QDir().mkpath(QFileInfo(package).path());
    QVERIFY(writeFile(package, packageScript(marker)));

    Cycle cycle;
    cycle.window.setUpdateWaitDivisor(50);
    QVERIFY(startUpdate(box, cycle, GlobalSettings::NOMDEDOMAINE + "Download/Logiciels/pkg.sh"));
    QVERIFY(waitFor([&] { return !cycle.window.updateRunning(); }, 15000));
    // Quiet window: where no package may run, none does.
    QTest::qWait(300);

    const QString stored = dataPath(QStringLiteral("pkg.sh"));
    QVERIFY(QFile::exists(stored));
    QCOMPARE(QFileInfo(stored).isExecutable(), executable);
    // The package runs in a process of its own: on a loaded machine it can
    // write its mark after the cycle has ended.
    if (!runs.isEmpty())
        (void)waitFor([&] { return QString::fromUtf8(readFile(marker)) == runs; }, 30000);
    QCOMPARE(QString::fromUtf8(readFile(marker)), runs);
    QVERIFY(cycle.window.linkRunning());
    QVERIFY(!QFile::exists(old));
}

void TestHalvekUpdate::secondMajKeepsTheDownloadedPackage()
{
    Box box;
    // The server takes its time over deletes, as a busy one does.
    QVERIFY(writeFile(box.serverDir.path() + "/kelvo/json_Cmd.php.json", R"({"delay": 0.3})"));
    const QString served = box.serverDir.path() + QLatin1Char('/') + box.boxFolder + "/HALVEK.tarvo.json";
    const QString marker = box.root.file(QStringLiteral("marker"));
    const QString folder = box.serverDir.path() + QStringLiteral("/Download/Logiciels/");
    QVERIFY(writeFile(folder + "one.sh", packageScript(marker)));
    QVERIFY(writeFile(folder + "two.sh", packageScript(marker)));
    const QString base = GlobalSettings::NOMDEDOMAINE + "Download/Logiciels/";

    Cycle cycle;
    cycle.window.setUpdateWaitDivisor(2);
    QVERIFY(startUpdate(box, cycle, base + "one.sh"));
    // The first file is deleted before the next one is served: a delete
    // landing after that would take the next one with it.
    QVERIFY(!QFile::exists(served));
    cycle.window.GuideMAJDumaro(); // the download of "one.sh" is asked for
    QCOMPARE(cycle.window.updateStep(), 1);
    // A new link and MAJ while it runs: the update goes on with its own file.
    cycle.window.setCommandState(0);
    QVERIFY(startUpdate(box, cycle, base + "two.sh"));
    QCOMPARE(cycle.window.packageLink(), base + "two.sh");
    QVERIFY(waitFor([&] { return !cycle.window.updateRunning(); }, 20000));
    // Quiet window: the package runs once, not once for each link.
    QTest::qWait(300);
    (void)waitFor([&] { return readFile(marker) == QByteArray("ran \n"); }, 30000);
    QCOMPARE(readFile(marker), QByteArray("ran \n"));
    QVERIFY(!QFile::exists(box.root.file(QStringLiteral("two.sh"))));
}

void TestHalvekUpdate::removeMatchingFiles()
{
    Box box;
    Cycle cycle;
    const QString folder = box.root.file(QStringLiteral("packages"));
    QVERIFY(!cycle.window.removeMatchingFiles(folder));
    QVERIFY(writeFile(folder + "/keep.apk", "k"));
    QVERIFY(cycle.window.removeMatchingFiles(folder));
    QVERIFY(writeFile(folder + "/Orvel-Dumaro-2.apk", "a"));
    QVERIFY(writeFile(folder + "/Orvel-Dumaro", "b"));
    QVERIFY(QDir().mkpath(folder + "/Orvel-Dumaro-dir"));
    QVERIFY(cycle.window.removeMatchingFiles(folder));
    QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    left.sort();
    QCOMPARE(left, (QStringList{"Orvel-Dumaro-dir", "keep.apk"}));
}

QTEST_MAIN(TestHalvekUpdate)
#include "tst_halvekupdate.moc"
