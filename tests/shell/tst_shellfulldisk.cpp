// The main program's own rewrites on a data tree (and system root) whose disk
// is full to the last byte: each fails, says so, and leaves every file's
// bytes as they were; with room again the same call goes through.

#include "datapath.h"
#include "fulldiskwriter.h"
#include "globalsettings.h"
#include "messagehandler.h"
#include "networkbackend.h"
#include "paramstore.h"
#include "smalldisk.h"
#include "standins.h"
#include "testsupport.h"
#include "ticketprinter.h"
#include "usinebackend.h"

#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

// A writer, given the stand-ins of its row.
using Writer = std::function<bool(StandIns &)>;
Q_DECLARE_METATYPE(Writer)

namespace {

// Whether a settings page showed a message of the given kind.
bool shownKind(const QSignalSpy &shown, const QVariant &kind)
{
    for (const QList<QVariant> &args : shown) {
        if (args.value(1) == kind)
            return true;
    }
    return false;
}

} // namespace

class TestShellFullDisk : public QObject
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
        QTest::addColumn<QString>("board");
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<QString>("file");   // the file the writer changes once there is room
        QTest::addColumn<QString>("logged"); // a text the failure's log lines hold

        // First start: the date that switches debugging on.
        QTest::newRow("debug switch") << "ubuntu" << Writer([](StandIns &) { return checkDebugActif(QDate(2026, 3, 2)); })
                                      << "DebugActif.txt" << "DebugActif.txt";
        // The settings page: the data tree's files and the system files.
        QTest::newRow("network settings") << "ubuntu" << Writer([](StandIns &) {
            NetworkBackend backend;
            QSignalSpy shown(&backend, &NetworkBackend::showMessage);
            backend.updateSsidName(QStringLiteral("Magasin"));
            backend.saveConfiguration();
            return !shownKind(shown, QStringLiteral("error"));
        }) << "sysroot/etc/dhcpcd.conf" << "dhcpcd.conf";
        // The touch rotation rule goes through a temporary file in /tmp.
        QTest::newRow("rotation rule") << "raspberry5" << Writer([](StandIns &standins) {
            const auto copies = [&standins] {
                int count = 0;
                for (const QStringList &call : standins.calls(QStringLiteral("sudo")))
                    count += call.value(1) == QLatin1String("cp");
                return count;
            };
            const int copiesBefore = copies();
            const qsizetype turnsBefore = standins.calls(QStringLiteral("wlr-randr")).size();
            NetworkBackend backend;
            // Done once wlr-randr has listed the outputs and turned the
            // screen, and the rule has been handled after that.
            TestSupport::waitFor([&] { return standins.calls(QStringLiteral("wlr-randr")).size() >= turnsBefore + 2; },
                                 8000);
            TestSupport::waitFor([&] {
                return copies() > copiesBefore || TestSupport::MessageLog::count(QStringLiteral("[udev] Impossible")) > 0;
            }, 8000);
            return copies() > copiesBefore;
        }) << "sysroot/etc/udev/rules.d/99-screen-rotation.rules" << "99-screen-rotation.rules";
        // The factory page: the camera address in a file of its own.
        QTest::newRow("factory settings") << "raspberry4" << Writer([](StandIns &) {
            UsineBackend usine;
            usine.loadParameters();
            QSignalSpy shown(&usine, &UsineBackend::showMessage);
            usine.updateIpCameraValue(QStringLiteral("10.0.0.9"));
            usine.saveConfiguration();
            return shown.size() == 1 && shown.first().at(1).toInt() == 0;
        }) << "DATA/ECAM.txt" << "ECAM.txt";
        // The ticket image `lp` prints (no printer here: the job ends once
        // the image is written, or not).
        QTest::newRow("ticket image") << "ubuntu" << Writer([](StandIns &) {
            TicketPrinter printer;
            QSignalSpy printed(&printer, &TicketPrinter::printed);
            printer.printTicket(QStringLiteral("A12"), QStringLiteral("3"), QStringLiteral("Caisse"));
            TestSupport::waitFor([&] { return !printed.isEmpty(); }, 10000);
            return !QImage(dataPath(QStringLiteral("TEMP/Num.jpg"))).isNull();
        }) << "TEMP/Num.jpg" << "Num.jpg";
    }

    void rewriteKeepsOldBytes()
    {
        QFETCH(QString, board);
        QFETCH(Writer, writer);
        QFETCH(QString, file);
        QFETCH(QString, logged);

        GlobalSettings::reset();
        GlobalSettings::systemBoard = board;
        TestSupport::DataRoot root;
        TestSupport::SmallDisk disk(root.path(), QStringLiteral("512k"));
        QVERIFY2(disk.mounted(), qPrintable(disk.error()));
        const QString sysroot = root.file(QStringLiteral("sysroot"));
        TestSupport::EnvScope seams{{"KELVO_SYSROOT", sysroot}};
        StandIns standins;
        QVERIFY(standins.provide({QStringLiteral("nmcli"), QStringLiteral("xrandr"), QStringLiteral("xinput"),
                                  QStringLiteral("wlr-randr"), QStringLiteral("lp")}));
        QVERIFY(standins.answer(QStringLiteral("wlr-randr"), "HDMI-A-1\n"));
        standins.allowSudo({QStringLiteral("cp")});

        const auto seed = [&](const QString &name, const QByteArray &bytes) {
            return TestSupport::writeFile(root.file(name), bytes);
        };
        QVERIFY(seed("DATA/NETWORK.txt", "#011#=\"Ancien\"\r\nEMPREINTE="));
        QVERIFY(seed("DATA/SCREEN.txt", "#300#=\"1\"\r\nEMPREINTE="));
        QVERIFY(seed("TEMP/Num.jpg", "the last ticket"));
        QVERIFY(seed("sysroot/etc/dhcpcd.conf", "# the box's own\ninterface eth0\n"));
        QVERIFY(seed("sysroot/etc/wpa_supplicant/wpa_supplicant.conf", "network={\r\nssid=\"Ancien\"\r\n}\r\n"));
        QVERIFY(seed("sysroot/etc/udev/rules.d/99-screen-rotation.rules", "# the last rule\n"));
        QVERIFY(QDir().mkpath(root.file(QStringLiteral("sysroot/tmp"))));
        QVERIFY(writeParamsCrypt({QStringLiteral("ACCOUNT"), QStringLiteral("NUMEROSERIE")},
                                 {QStringLiteral("acme"), QStringLiteral("1234")}, QStringLiteral("DATA/BOX.tarvo")));
        QVERIFY(writeParamsCrypt({QStringLiteral("NOMDEDOMAINE")}, {QStringLiteral("http://srv.test/")},
                                 QStringLiteral("MAKER.tarvo")));

        TestSupport::checkWriterOnFullDisk(disk, root.path(), [&] { return writer(standins); }, file, logged);
    }
};

QTEST_MAIN(TestShellFullDisk)
#include "tst_shellfulldisk.moc"
