// The service program on a data tree whose disk is full to the last byte: a
// first start that cannot write the date of its debug switch leaves no empty
// file behind (which would switch debugging off for good) and says so; a
// mailbox word whose reset cannot be written still runs, once.

#include "commandrunner.h"
#include "fulldiskwriter.h"
#include "globalsettings.h"
#include "halvek.h"
#include "mailbox.h"
#include "messagelog.h"
#include "servicestartup.h"
#include "smalldisk.h"
#include "standins.h"
#include "testsupport.h"

#include <QtTest>

class TestServiceFullDisk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariable("KELVO_IN_SANDBOX") != QLatin1String("1"))
            QSKIP("mounts a tmpfs: runs only inside scripts/sandbox (CTest runs it there)");
    }

    void debugSwitchNotLeftEmpty()
    {
        GlobalSettings::reset();
        TestSupport::DataRoot root;
        TestSupport::SmallDisk disk(root.path(), QStringLiteral("256k"));
        QVERIFY2(disk.mounted(), qPrintable(disk.error()));
        QVERIFY(TestSupport::writeFile(root.file(QStringLiteral("DATA/HALVEK.txt")), "#200#=\"0\"\r\nEMPREINTE="));
        TestSupport::checkWriterOnFullDisk(disk, root.path(), [] { return isDebugActive(QDate(2026, 3, 2)); },
                                           QStringLiteral("DebugActif.txt"), QStringLiteral("DebugActif.txt"));
    }

    void rebootWordRunsOnce()
    {
        GlobalSettings::reset();
        GlobalSettings::systemBoard = QStringLiteral("ubuntu");
        QTemporaryDir sysroot;
        TestSupport::DataRoot root(QStringLiteral("ubuntu"));
        TestSupport::EnvScope env({{"KELVO_SYSROOT", sysroot.path()}});
        StandIns standIns;
        TestSupport::MessageLog log;
        TestSupport::SmallDisk disk(root.path(), QStringLiteral("256k"));
        QVERIFY2(disk.mounted(), qPrintable(disk.error()));
        const QString mailbox = root.file(QStringLiteral("DATA/HALVEK.txt"));
        QVERIFY(TestSupport::writeFile(mailbox, "#200#=\"REBOOT\"\r\nEMPREINTE="));
        Halvek window;
        window.maintenanceTimer()->stop();
        window.setGuideState(Halvek::kStateHub);
        const QStringList reboot{QStringLiteral("sudo"), QStringLiteral("reboot")};
        const auto reboots = [&] { return standIns.calls(QStringLiteral("sudo")).count(reboot); };
        // Reads of the hub, the machine back in it after each reboot.
        const auto reads = [&](int count) {
            for (int i = 0; i < 4 * count; ++i)
                window.GuideUpdate();
            // A reboot the reads started has run (the runner starts it at once).
            return TestSupport::waitFor(
                [&] { return !window.urgentRunner()->isBusy() && window.urgentRunner()->waiting() == 0; }, 10000);
        };

        QVERIFY(disk.fill());
        QVERIFY(reads(4));
        QVERIFY(TestSupport::waitFor([&] { return reboots() >= 1; }, 10000));
        QVERIFY(reads(2));
        QCOMPARE(reboots(), 1);
        // The word stays on the disk; the log says why it is not run again.
        QVERIFY(TestSupport::readFile(mailbox).contains("REBOOT"));
        QCOMPARE(TestSupport::MessageLog::count(QStringLiteral("could not be reset")), 1);

        // With room again the word is reset, not run again; a new one runs.
        disk.release();
        QVERIFY(reads(2));
        QCOMPARE(Mailbox::read(Mailbox::kServiceMailbox), QStringLiteral("0"));
        QVERIFY(Mailbox::appendCommandLine(Mailbox::kServiceMailbox, QStringLiteral("REBOOT")));
        QVERIFY(reads(2));
        QVERIFY(TestSupport::waitFor([&] { return reboots() == 2; }, 10000));
        QCOMPARE(reboots(), 2);
        GlobalSettings::reset();
    }
};

QTEST_MAIN(TestServiceFullDisk)
#include "tst_servicefulldisk.moc"
