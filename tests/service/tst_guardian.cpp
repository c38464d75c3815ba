// The service program keeps the real main program alive: both run here as
// on an Ubuntu box, and the main program is rebooted through the service,
// killed, stopped and told of a fatal display error, the last two while a
// long command holds the service's command runner.

#include "guardianbox.h"

#include <QTimer>
#include <QtTest>

using namespace Guardian;

class TestGuardian : public QObject
{
    Q_OBJECT

private slots:
    void keepsTheMainProgramAlive();
};

void TestGuardian::keepsTheMainProgramAlive()
{
    Box box;
    QVERIFY2(box.programsFound(), "KELVO_DUMARO and KELVO_HALVEK name no programs");
    box.startMain();
    QVERIFY(QTest::qWaitFor([&] { return answersIdentity(QString::fromLatin1(Box::kSerial)); }, 60000));
    const qint64 first = mainPrograms(box.dumaro()).value(0).first;
    QVERIFY(first > 0);
    box.startService();
    // Never two main programs at once, whatever happens below.
    qsizetype most = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { most = qMax(most, mainPrograms(box.dumaro()).size()); });
    watch.start(100);

    // The polls: the identity once, then the service request, whose answer
    // (the main program's server link is down) the service logs.
    QVERIFY2(QTest::qWaitFor([&] { return box.serviceLog().contains(QStringLiteral("Serveur WebSocket Dumaro déconnecté")); },
                             60000),
             qPrintable(box.serviceLog().right(3000)));
    QVERIFY(box.serviceLog().contains(QStringLiteral("Numéro de série:SN0042")));

    // "X" to the main program: it hands the reboot to the service program.
    const TestSupport::ProcessResult asked = TestSupport::run(
        QStringLiteral("/usr/bin/python3"),
        {TestSupport::sourceDir() + QStringLiteral("/tests/support/tcpframe_client.py"), "ask", "127.0.0.1", "1234", "X"});
    QVERIFY(asked.out.contains("\"X\""));
    QVERIFY2(QTest::qWaitFor([&] { return box.standIns().calls("sudo").contains(QStringList{"sudo", "reboot"}); }, 20000),
             qPrintable(TestSupport::readFile(box.standIns().log())));
    QVERIFY(box.standIns().calls("reboot").isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return box.mailboxWord() == QLatin1String("0"); }, 10000));
    QVERIFY(box.serviceLog().contains(QStringLiteral("****************REBOOT*******************")));

    // A long command line from the server holds the command runner from now on.
    QVERIFY(TestSupport::writeFile(box.root() + QStringLiteral("/DATA/HALVEK.txt"),
                                   "#200#=\"sleep 100000\"\r\nEMPREINTE="));
    QVERIFY(QTest::qWaitFor([&] { return box.serviceLog().contains(QStringLiteral("SendSystemCommand list: sleep 100000")); },
                            20000));
    const auto sleeping = [] {
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            const QList<QByteArray> words = TestSupport::readFile(QStringLiteral("/proc/%1/cmdline").arg(entry)).split('\0');
            if (words.size() >= 2 && words.at(0).split('/').last() == "sleep" && words.at(1) == "100000")
                return true;
        }
        return false;
    };
    QVERIFY(QTest::qWaitFor(sleeping, 10000));

    // Killed: a new main program answers, its data kept.
    ::kill(pid_t(first), SIGKILL);
    const qint64 second = box.waitNewAnswer(first, 150000);
    QVERIFY2(second > 0, qPrintable(box.serviceLog().right(4000)));
    QVERIFY(box.playerDataKept());

    // Stopped (hung, its port still taken): gone, and a new one answers.
    ::kill(pid_t(second), SIGSTOP);
    const qint64 third = box.waitNewAnswer(second, 300000);
    QVERIFY2(third > 0, qPrintable(box.serviceLog().right(4000)));
    for (const auto &program : mainPrograms(box.dumaro()))
        QVERIFY(program.first != second);
    QVERIFY(box.playerDataKept());

    // The main program's fatal display error: stopped, and a new one answers.
    QVERIFY(TestSupport::writeFile(box.root() + QStringLiteral("/DATA/HALVEK.txt"),
                                   "#200#=\"ERRORMESSAGE: Fatal Error HDMI\"\r\nEMPREINTE="));
    // The service program reads the word at its next tick and gives the old
    // program time to end before it starts the new one: on a loaded machine
    // that and the new program's start took over 150 s.
    const qint64 fourth = box.waitNewAnswer(third, 300000);
    QVERIFY2(fourth > 0, qPrintable(box.serviceLog().right(4000)));
    QVERIFY(box.standIns().calls("sudo").contains(QStringList({"sudo", "killall", "Dumaro"})));
    QVERIFY(box.playerDataKept());

    QCOMPARE(most, qsizetype(1));
    // The long command still runs on its own time-out.
    QVERIFY(sleeping());
    QVERIFY(!box.serviceLog().contains(QStringLiteral("still running after")));
}

QTEST_GUILESS_MAIN(TestGuardian)
#include "tst_guardian.moc"
