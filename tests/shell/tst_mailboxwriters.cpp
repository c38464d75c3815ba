// Every writer of a command line into the service program's mailbox queues
// it behind a line still waiting there: the service program then takes both,
// one at a time and in order, and nothing is lost.

#include "classtcpserver.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "mailbox.h"
#include "messagelog.h"
#include "messagehandler.h"
#include "networkbackend.h"
#include "pravix.h"
#include "standins.h"
#include "testsupport.h"
#include "usinebackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QtTest>

#include <functional>

using Writer = std::function<void()>;
// The test table stores its cells by meta-type, so Qt has to know the function type before
// addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(Writer)

namespace {

// Inner quotes and a semicolon are deliberate: the mailbox entry reads #200#="bash -c "echo a;
// echo b"", and the first take must return all of it, not stop at the second quote.
const QString kWaiting = QStringLiteral("bash -c \"echo a; echo b\"");

} // namespace

class TestMailboxWriters : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each row, even one that ended early on a failed check, so the board set for one
    // row does not reach the next.
    void cleanup() { GlobalSettings::reset(); }

    void lineWaitingIsKept_data()
    {
        QTest::addColumn<QString>("board");
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<QString>("line"); // the line the writer hands over

        QTest::newRow("factory page reboot") << "raspberry4" << Writer([] {
            UsineBackend usine;
            usine.loadParameters();
            usine.updateIpCameraValue(QStringLiteral("10.0.0.9"));
            // The result of the wait below is not checked: after a timeout the second take finds
            // no "reboot" and fails there. The line already waiting does not contain that word, so
            // it cannot end the wait early.
            usine.saveConfiguration();
            // The reboot follows the saved message by three seconds.
            TestSupport::waitFor([] { return Mailbox::read(Mailbox::kServiceMailbox).contains(QLatin1String("reboot")); },
                                 8000);
        }) << "reboot";
        QTest::newRow("network page reboot") << "raspberry4" << Writer([] {
            NetworkBackend backend;
            backend.rebootSystem();
        }) << "reboot";
        QTest::newRow("display failure") << "raspberry4" << Writer([] {
            messageHandler(QtCriticalMsg, QMessageLogContext(),
                           QStringLiteral("Could not queue DRM page flip on screen HDMI1"));
            // The quit it queues is not this test's.
            QCoreApplication::removePostedEvents(QCoreApplication::instance());
        }) << "ERRORMESSAGE: Fatal Error HDMI";
        // Display errors come in bursts: one request is queued for them.
        QTest::newRow("display failures in a burst") << "raspberry4" << Writer([] {
            // Three failures must leave one line; a second copy would come out at the third take,
            // which expects nothing.
            for (int i = 0; i < 3; ++i)
                messageHandler(QtCriticalMsg, QMessageLogContext(),
                               QStringLiteral("Could not queue DRM page flip on screen HDMI1"));
            QCoreApplication::removePostedEvents(QCoreApplication::instance());
        }) << "ERRORMESSAGE: Fatal Error HDMI";
        // The comparison is case-sensitive: this path queues "REBOOT", the two pages above
        // "reboot".
        QTest::newRow("local protocol reboot") << "raspberry4" << Writer([] {
            classTcpServer server;
            server.slotReboot();
        }) << "REBOOT";
        QTest::newRow("local protocol reboot, asked again and again") << "raspberry4" << Writer([] {
            classTcpServer server;
            for (int i = 0; i < 3; ++i)
                server.slotReboot();
        }) << "REBOOT";
        QTest::newRow("access point start") << "raspberry3" << Writer([] {
            Pravix pravix;
            pravix.GuideAccessPoint();
        }) << "START ACCESSPOINT";
        QTest::newRow("access point stop") << "raspberry3" << Writer([] {
            Pravix pravix;
            // With this index at 100 the same call queues the stop; a fresh object, as in the row
            // above, queues the start.
            pravix.indice_accesspoint = 100;
            pravix.GuideAccessPoint();
        }) << "STOP ACCESSPOINT";
    }

    void lineWaitingIsKept()
    {
        QFETCH(QString, board);
        QFETCH(Writer, writer);
        QFETCH(QString, line);

        GlobalSettings::reset();
        GlobalSettings::systemBoard = board;
        TestSupport::DataRoot root;
        QTemporaryDir sysroot;
        // Declared after the directory it points to, so it goes out of scope before that directory
        // is deleted.
        TestSupport::EnvScope seams{{"KELVO_SYSROOT", sysroot.path()}};
        StandIns standins;
        QVERIFY(standins.provide({QStringLiteral("reboot"), QStringLiteral("xrandr"), QStringLiteral("xinput"),
                                  QStringLiteral("nmcli"), QStringLiteral("iwlist")}));
        // The service program is installed: reboots go through its mailbox.
        QVERIFY(QDir().mkpath(root.file(QStringLiteral("HALVEK"))));
        QVERIFY(QDir().mkpath(sysroot.path() + QStringLiteral("/etc")));
        QVERIFY(QDir().mkpath(sysroot.path() + QStringLiteral("/tmp")));
        // Written directly rather than through a writer, so every row starts from the same state:
        // #200# occupied and #201# empty.
        QVERIFY(TestSupport::writeFile(root.file(Mailbox::kServiceMailbox),
                                       "#201#=\"\"\r\n#200#=\"" + kWaiting.toUtf8() + "\"\r\nEMPREINTE="));

        {
            // The inner block ends the silence before the comparisons.
            const TestSupport::QuietMessages quiet;
            writer();
        }

        QCOMPARE(Mailbox::takeCommandLine(Mailbox::kServiceMailbox), kWaiting);
        QCOMPARE(Mailbox::takeCommandLine(Mailbox::kServiceMailbox), line);
        // Catches duplicates as well as leftovers: one waiting line plus one new line make exactly
        // two takes.
        QCOMPARE(Mailbox::takeCommandLine(Mailbox::kServiceMailbox), QString());
        QCOMPARE(getParam(QStringLiteral("#201#"), Mailbox::kServiceMailbox), QString());
    }
};

// Creates the application object that the posted-event removal and the timed wait rely on.
QTEST_MAIN(TestMailboxWriters)
#include "tst_mailboxwriters.moc"
