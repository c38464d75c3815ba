// The supervision engine's rewrites on a data tree (and system root) whose
// disk is full to the last byte: each fails, says so, and leaves every
// file's bytes as they were; with room again the same call goes through.

#include "fulldiskwriter.h"
#include "globalsettings.h"
#include "pravix.h"
#include "pravixprobe.h"
#include "quietengine.h"
#include "smalldisk.h"
#include "standins.h"
#include "testsupport.h"

#include <QDir>
#include <QJsonObject>
#include <QtTest>

#include <functional>

// A writer, given the engine and the data root of its row; true when it
// reports success (a writer that reports nothing: when its file changed).
using Writer = std::function<bool(Pravix &, const TestSupport::DataRoot &)>;
Q_DECLARE_METATYPE(Writer)

namespace {

// The seeds every row starts from, relative to the data root.
const QList<std::pair<QString, QByteArray>> kSeeds{
    {QStringLiteral("DateTime.txt"), "2026-01-02 03:04:05"},
    {QStringLiteral("INFO.txt"), "------>the last start\n"},
    {QStringLiteral("DATA/proxy-qvrn.pac"), "function FindProxyForURL(url, host) { return \"DIRECT\"; }\n"},
    {QStringLiteral("TEMP/REBOOT.stamp"), "2026-01-01\n"},
    {QStringLiteral("TEMP/QRCODE.png"), "the last picture"},
    {QStringLiteral("DebugActif.txt"), "01/01/2026\n"},
    {QStringLiteral("sysroot/etc/hostname"), "Dumaro_OLD\r\n"},
};

QByteArray seedOf(const QString &name)
{
    for (const auto &[path, bytes] : kSeeds) {
        if (path == name)
            return bytes;
    }
    return QByteArray();
}

// Whether the file no longer holds its seed.
bool changed(const TestSupport::DataRoot &root, const QString &name)
{
    return TestSupport::readFile(root.file(name)) != seedOf(name);
}

} // namespace

class TestSyncFullDisk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariable("KELVO_IN_SANDBOX") != QLatin1String("1"))
            QSKIP("mounts a tmpfs: runs only inside scripts/sandbox (CTest runs it there)");
    }
    void cleanup() { GlobalSettings::reset(); }

    void rewriteKeepsOldBytes_data()
    {
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<QString>("file");   // the file the writer changes once there is room
        QTest::addColumn<QString>("logged"); // a text the failure's log lines hold

        QTest::newRow("clock file") << Writer([](Pravix &pravix, const TestSupport::DataRoot &root) {
            pravix.writeDateTimeFile();
            return changed(root, "DateTime.txt");
        }) << "DateTime.txt" << "DateTime.txt";
        QTest::newRow("start-up report") << Writer([](Pravix &pravix, const TestSupport::DataRoot &root) {
            PravixProbe(pravix).writeInfoFile({QStringLiteral("--------->version:9"), QStringLiteral("--->board")});
            return changed(root, "INFO.txt");
        }) << "INFO.txt" << "INFO.txt";
        QTest::newRow("proxy script") << Writer([](Pravix &pravix, const TestSupport::DataRoot &root) {
            return pravix.fixProxyPacFile(root.file("sysroot/new.pac"));
        }) << "DATA/proxy-qvrn.pac" << "proxy-qvrn.pac";
        QTest::newRow("day stamp") << Writer([](Pravix &, const TestSupport::DataRoot &) {
            return Pravix::writeDayStamp(QStringLiteral("TEMP/REBOOT.stamp"), QDate(2026, 3, 2));
        }) << "TEMP/REBOOT.stamp" << "REBOOT.stamp";
        QTest::newRow("pairing picture") << Writer([](Pravix &pravix, const TestSupport::DataRoot &root) {
            PravixProbe(pravix).updateQrCode(QStringLiteral("QX7D2K"));
            return changed(root, "TEMP/QRCODE.png") && !pravix.qrcodeImage().isEmpty();
        }) << "TEMP/QRCODE.png" << "QRCODE.png";
        QTest::newRow("debug switch from the server") << Writer([](Pravix &pravix, const TestSupport::DataRoot &root) {
            PravixProbe(pravix).handleServiceCommand({{QStringLiteral("SAV"), 3}});
            return changed(root, "DebugActif.txt");
        }) << "DebugActif.txt" << "DebugActif.txt";
        QTest::newRow("host name") << Writer([](Pravix &pravix, const TestSupport::DataRoot &root) {
            PravixProbe probe(pravix);
            probe.serial = QStringLiteral("SN0042");
            probe.writeSerialHostName();
            return changed(root, "sysroot/etc/hostname");
        }) << "sysroot/etc/hostname" << "hostname";
    }

    void rewriteKeepsOldBytes()
    {
        QFETCH(Writer, writer);
        QFETCH(QString, file);
        QFETCH(QString, logged);

        GlobalSettings::reset();
        GlobalSettings::systemBoard = QStringLiteral("ubuntu");
        TestSupport::DataRoot root;
        TestSupport::SmallDisk disk(root.path(), QStringLiteral("512k"));
        QVERIFY2(disk.mounted(), qPrintable(disk.error()));
        TestSupport::EnvScope seams{{"KELVO_SYSROOT", root.file(QStringLiteral("sysroot"))}};
        StandIns standins;
        for (const auto &[name, bytes] : kSeeds)
            QVERIFY(TestSupport::writeFile(root.file(name), bytes));
        // The PAC file the box is given, outside the files it rewrites.
        QVERIFY(TestSupport::writeFile(root.file(QStringLiteral("sysroot/new.pac")),
                                       "function FindProxyForURL(url, host) { return \"PROXY 10.0.0.1:3128\"; }\n"));

        TestSupport::checkWriterOnFullDisk(disk, root.path(), [&] {
            Pravix pravix;
            stopEngineTimers(pravix);
            return writer(pravix, root);
        }, file, logged);
    }
};

QTEST_MAIN(TestSyncFullDisk)
#include "tst_syncfulldisk.moc"
