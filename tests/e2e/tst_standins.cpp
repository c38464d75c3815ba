#include "programlauncher.h"
#include "standins.h"
#include "testsupport.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

// The stand-in programs the other tests put first on PATH: what they
// record, how they answer, and what the sudo stand-in lets run.
class TestStandIns : public QObject
{
    Q_OBJECT

private slots:
    void recordsAndAnswersPerName()
    {
        StandIns standIns;
        QVERIFY(standIns.provide({QStringLiteral("tvservice"), QStringLiteral("omxplayer")}));
        QVERIFY(standIns.answer(QStringLiteral("tvservice"), "state 0x12000a [HDMI CEA (16)]\n", 0));
        QVERIFY(standIns.answer(QStringLiteral("omxplayer"), QByteArray(), 7));

        const double before = double(QDateTime::currentMSecsSinceEpoch());
        ProgramResult r = ProgramLauncher::run(QStringLiteral("tvservice"), {"-s"});
        QVERIFY(r.ok());
        QCOMPARE(r.output, QByteArray("state 0x12000a [HDMI CEA (16)]\n"));
        // The second argument is a backslash, a t and a real tab. A record that confused an escape
        // with the character it stands for, or split on spaces or tabs, would not give these
        // arguments back unchanged.
        r = ProgramLauncher::run(QStringLiteral("omxplayer"), {"a b", "\\t\t"});
        QCOMPARE(r.exitCode, 7);
        QVERIFY(r.output.isEmpty());
        // Unset answers: nothing, 0.
        r = ProgramLauncher::run(QStringLiteral("reboot"), {});
        QVERIFY(r.ok());

        QCOMPARE(standIns.calls(), (QList<QStringList>{{"tvservice", "-s"}, {"omxplayer", "a b", "\\t\t"}, {"reboot"}}));
        QCOMPARE(standIns.calls(QStringLiteral("reboot")).size(), 1);
        // Each call with the time it began, in call order.
        const QList<double> times = standIns.callTimes();
        QCOMPARE(times.size(), 3);
        // Times are compared in milliseconds, with one millisecond of slack at each end for
        // rounding.
        QVERIFY(times.first() >= before - 1);
        QVERIFY(std::is_sorted(times.cbegin(), times.cend()));
        QVERIFY(times.last() <= double(QDateTime::currentMSecsSinceEpoch()) + 1);

        // Staying until the input closes, with what it read kept.
        standIns.setStaying({QStringLiteral("omxplayer")});
        LaunchOptions options;
        options.input = "p\nq\n";
        r = ProgramLauncher::run(QStringLiteral("omxplayer"), {}, options);
        // The exit code 7 set earlier still applies: staying changes when the program ends, not
        // how it answers.
        QCOMPARE(r.exitCode, 7);
        QCOMPARE(standIns.input(QStringLiteral("omxplayer")), QByteArray("p\nq\n"));
    }

    // Stand-ins running side by side keep one line per call.
    void concurrentCallsKeepTheirLines()
    {
        StandIns standIns;
        QList<ProgramLauncher *> launchers;
        int finished = 0;
        for (int i = 0; i < 20; ++i) {
            auto *launcher = new ProgramLauncher(this);
            connect(launcher, &ProgramLauncher::finished, this, [&finished] { ++finished; });
            // The index tells the launches apart and the 300 characters make each record long.
            // Every call must read back as three fields (name, index, padding), so lines that ran
            // into each other would change the number of calls or of fields.
            QVERIFY(launcher->launch(QStringLiteral("systemctl"), {QString::number(i), QString(300, QLatin1Char('x'))}));
            launchers << launcher;
        }
        // Waits by running the event loop, which the launchers need to deliver their finished
        // signals.
        QTRY_COMPARE_WITH_TIMEOUT(finished, 20, 20000);
        const QList<QStringList> calls = standIns.calls();
        QCOMPARE(calls.size(), 20);
        for (const QStringList &call : calls)
            QCOMPARE(call.size(), 3);
        qDeleteAll(launchers);
    }

    void sudoAllowList_data()
    {
        QTest::addColumn<QString>("allowed");
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<bool>("copied");
        QTest::addColumn<bool>("refused");

        // The marks stand for paths that exist only once a row runs; sudoAllowList() puts the real
        // ones in.
        const QStringList copy{"cp", "@FROM@", "@TO@"};
        QTest::newRow("not allowed runs nothing") << "" << copy << false << false;
        QTest::newRow("another program allowed") << "killall nmcli" << copy << false << false;
        QTest::newRow("allowed runs") << "killall cp nmcli" << copy << true << false;
        QTest::newRow("allowed by name, given by path") << "cp" << QStringList{"/bin/cp", "@FROM@", "@TO@"} << true
                                                         << false;
        // The value of -u must not be taken for the program: the command starts after the "--".
        QTest::newRow("options before the program") << "cp" << QStringList{"-n", "-u", "root", "--", "cp", "@FROM@", "@TO@"}
                                                     << true << false;
        for (const char *never : {"date", "reboot", "shutdown", "systemctl", "udevadm"})
            QTest::newRow(qPrintable(QStringLiteral("%1 never, even allowed").arg(QLatin1String(never))))
                << QStringLiteral("cp %1").arg(QLatin1String(never)) << QStringList{QString::fromLatin1(never), "x"}
                << false << true;
        QTest::newRow("never by path") << "reboot" << QStringList{"/sbin/reboot"} << false << true;
    }

    // Shows whether the wrapped command ran by its effect: cp creates the target file only if sudo
    // really ran it.
    void sudoAllowList()
    {
        QFETCH(QString, allowed);
        QFETCH(QStringList, command);
        QFETCH(bool, copied);
        QFETCH(bool, refused);

        QTemporaryDir dir;
        const QString from = dir.filePath(QStringLiteral("from"));
        const QString to = dir.filePath(QStringLiteral("to"));
        QVERIFY(TestSupport::writeFile(from, "payload"));
        // Marks no temporary folder name can hold.
        command.replaceInStrings(QStringLiteral("@FROM@"), from).replaceInStrings(QStringLiteral("@TO@"), to);

        StandIns standIns;
        // Skipping empty parts turns the empty text into an empty list, not a list with one empty
        // name.
        standIns.allowSudo(allowed.split(QLatin1Char(' '), Qt::SkipEmptyParts));
        const ProgramResult r = ProgramLauncher::run(QStringLiteral("sudo"), command);
        // This holds for refused commands too, since sudo has no answer set here and so gives exit
        // code 0.
        QVERIFY(r.ok());

        // The whole command line is always recorded.
        const QList<QStringList> sudo = standIns.calls(QStringLiteral("sudo"));
        QCOMPARE(sudo.size(), 1);
        QCOMPARE(sudo.first().mid(1), command);
        QCOMPARE(QFile::exists(to), copied);
        if (copied)
            QCOMPARE(TestSupport::readFile(to), QByteArray("payload"));
        // Without "--" indexOf gives -1, so the index is 0, the first word; with "--" at 3 it is
        // 4, "cp". The last section after a slash turns "/sbin/reboot" into "reboot".
        const QString wrapped = command.at(command.indexOf(QStringLiteral("--")) + 1).section(QLatin1Char('/'), -1);
        QCOMPARE(standIns.refused().size(), refused ? 1 : 0);
        if (refused)
            QCOMPARE(standIns.refused().first().at(1).section(QLatin1Char('/'), -1), wrapped);
        // The wrapped stand-in itself never ran when refused.
        QCOMPARE(standIns.calls(wrapped).size(), 0);
    }

    // An allowed program that is a stand-in answers through sudo; sudo's
    // own answer is what a refused or not allowed call gets.
    void sudoReachesStandInsAndAnswers()
    {
        StandIns standIns;
        QVERIFY(standIns.provide({QStringLiteral("nmcli")}));
        QVERIFY(standIns.answer(QStringLiteral("nmcli"), "connected\n", 0));
        QVERIFY(standIns.answer(QStringLiteral("sudo"), "sudo says\n", 1));
        standIns.allowSudo({QStringLiteral("nmcli")});

        ProgramResult r = ProgramLauncher::run(QStringLiteral("sudo"), {"nmcli", "radio", "wifi"});
        QCOMPARE(r.output, QByteArray("connected\n"));
        QCOMPARE(r.exitCode, 0);
        // The sudo call is recorded before the program it wraps, and both records keep the full
        // arguments.
        QCOMPARE(standIns.calls(), (QList<QStringList>{{"sudo", "nmcli", "radio", "wifi"}, {"nmcli", "radio", "wifi"}}));

        r = ProgramLauncher::run(QStringLiteral("sudo"), {"reboot"});
        QCOMPARE(r.output, QByteArray("sudo says\n"));
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(standIns.calls(QStringLiteral("reboot")).size(), 0);
    }
};

// The guiless main creates a QCoreApplication, so the test needs no display but still has an event
// loop.
QTEST_GUILESS_MAIN(TestStandIns)
#include "tst_standins.moc"
