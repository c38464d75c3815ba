// The service program's debug switch on a data tree whose disk is full to
// the last byte: a first start that cannot write the date leaves no empty
// file behind (which would switch debugging off for good) and says so.

#include "fulldiskwriter.h"
#include "globalsettings.h"
#include "servicestartup.h"
#include "smalldisk.h"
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
};

QTEST_MAIN(TestServiceFullDisk)
#include "tst_servicefulldisk.moc"
