// The device drivers' files on a data tree whose disk is full to the last
// byte: a default configuration that cannot be written leaves no empty file
// behind (which would stay and switch the module off for good) and says so;
// with room again it is written whole.

#include "classextron.h"
#include "classtahoma.h"
#include "datapath.h"
#include "fulldiskwriter.h"
#include "globalsettings.h"
#include "smalldisk.h"
#include "testsupport.h"

#include <QFileInfo>
#include <QtTest>

#include <functional>

using Writer = std::function<bool()>;
Q_DECLARE_METATYPE(Writer)

class TestControlFullDisk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariable("KELVO_IN_SANDBOX") != QLatin1String("1"))
            QSKIP("mounts a tmpfs: runs only inside scripts/sandbox (CTest runs it there)");
    }

    void defaultConfigNotLeftEmpty_data()
    {
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<QString>("file");   // the file the writer creates once there is room
        QTest::addColumn<QString>("logged"); // a text the failure's log lines hold

        QTest::newRow("AV switcher") << Writer([] {
            classExtron extron;
            return QFileInfo::exists(dataPath(QStringLiteral("DATA/EXTRON_CONFIG.txt")));
        }) << "DATA/EXTRON_CONFIG.txt" << "EXTRON_CONFIG.txt";
        QTest::newRow("shutter gateway") << Writer([] {
            classTahoma tahoma;
            return QFileInfo::exists(dataPath(QStringLiteral("DATA/TAHOMA_CONFIG.txt")));
        }) << "DATA/TAHOMA_CONFIG.txt" << "TAHOMA_CONFIG.txt";
    }

    void defaultConfigNotLeftEmpty()
    {
        QFETCH(Writer, writer);
        QFETCH(QString, file);
        QFETCH(QString, logged);

        GlobalSettings::reset();
        TestSupport::DataRoot root;
        TestSupport::SmallDisk disk(root.path(), QStringLiteral("256k"));
        QVERIFY2(disk.mounted(), qPrintable(disk.error()));
        QVERIFY(TestSupport::writeFile(root.file(QStringLiteral("DATA/TAHOMA_INFO.txt")), "NAME=\"Salon\"\r\n"));

        TestSupport::checkWriterOnFullDisk(disk, root.path(), writer, file, logged);
    }
};

QTEST_GUILESS_MAIN(TestControlFullDisk)
#include "tst_controlfulldisk.moc"
