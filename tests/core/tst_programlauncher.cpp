#include "messagelog.h"
#include "programlauncher.h"
#include "standins.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <ctime>
#include <unistd.h>

using TestSupport::MessageLog;

namespace {

// The arguments as a program received them: printf prints each one followed
// by a NUL, so nothing is lost or joined.
QStringList echoed(const QByteArray &output)
{
    // Splitting at NUL keeps empty arguments: the output a, NUL, NUL gives "a", "" and a last
    // empty part, which is not an argument.
    QStringList args;
    for (const QByteArray &part : output.split('\0'))
        args << QString::fromUtf8(part);
    args.removeLast(); // after the last NUL
    return args;
}

// A process that is gone or only a zombie waiting to be reaped.
bool gone(qint64 pid)
{
    // A line there looks like "123 (sh) Z 1 ...", with the state behind the name in parentheses.
    const QByteArray stat = TestSupport::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty())
        return true;
    // The program name may hold blanks and parentheses itself, so the last closing one is looked
    // for; the state letter comes two characters after it.
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) == "Z";
}

// The default cap, 1 << 20, is 1 MiB, far above what the tests that use it print.
LaunchOptions limits(int timeoutMs, qsizetype outputCap = 1 << 20)
{
    LaunchOptions options;
    options.timeoutMs = timeoutMs;
    options.outputCap = outputCap;
    return options;
}

QStringList hostileArguments()
{
    // Run by a shell, the touch commands would leave a file named x, which
    // argumentsPassVerbatimWithoutShell() looks for. The others would change on the way: the empty
    // argument would vanish and * and ~ would be expanded.
    return {QStringLiteral("two words"), QStringLiteral("\"double\" 'single'"), QStringLiteral("$(touch x)"),
            QStringLiteral("`touch x`"), QStringLiteral("; touch x"), QStringLiteral("| touch x && touch x"),
            QStringLiteral("line\r\ntouch x"), QStringLiteral("tab\there"), QStringLiteral("back\\slash"),
            QString(), QStringLiteral("*"), QStringLiteral("~"), QStringLiteral("été")};
}

} // namespace

// Unlike a log made anew for each row, m_log is created once and stays installed until
// cleanupTestCase(); init() only empties it.
class TestProgramLauncher : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageLog> m_log;

private slots:
    void initTestCase() { m_log = std::make_unique<MessageLog>(); }
    void init() { MessageLog::clear(); }
    void cleanupTestCase() { m_log.reset(); }

    void findsByNameAbsolutePathOrNothing()
    {
        StandIns standIns;
        QVERIFY(standIns.provide({QStringLiteral("md5sum")}));
        // A stand-in first on PATH wins over the system's program.
        const QString found = ProgramLauncher::find(QStringLiteral("md5sum"));
        // The system's own copy in /usr/bin ends in /bin/md5sum as well, so the second condition
        // is what tells the two apart.
        QVERIFY2(found.endsWith(QStringLiteral("/bin/md5sum")) && !found.startsWith(QStringLiteral("/usr")),
                 qPrintable(found));
        QCOMPARE(ProgramLauncher::find(QStringLiteral("sudo")), StandIns::folder() + QStringLiteral("/sudo"));
        QCOMPARE(ProgramLauncher::find(QStringLiteral("/bin/sh")), QStringLiteral("/bin/sh"));

        QTemporaryDir dir;
        QVERIFY(TestSupport::writeFile(dir.filePath(QStringLiteral("plain")), "not a program"));
        // Nothing is found for an empty name, an unknown one, a missing absolute path, a file
        // without execute permission or a folder. Names with a slash that are not absolute, bin/sh
        // and ./sh, are refused as well, so the current folder has no say.
        for (const QString &missing : {QString(), QStringLiteral("kelvo-no-such-program"),
                                       QStringLiteral("/nonexistent/sh"), dir.filePath(QStringLiteral("plain")),
                                       dir.path(), QStringLiteral("bin/sh"), QStringLiteral("./sh")})
            QVERIFY2(ProgramLauncher::find(missing).isEmpty(), qPrintable(missing));
    }

    void missingProgramFailsWithLogLine()
    {
        const ProgramResult r = ProgramLauncher::run(QStringLiteral("kelvo-no-such-program"), {"a"});
        QVERIFY(!r.started);
        QVERIFY(!r.ok());
        QCOMPARE(MessageLog::count(QStringLiteral("Program not found: kelvo-no-such-program a")), 1);

        QVERIFY(!ProgramLauncher::startDetached(QStringLiteral("kelvo-no-such-program"), {}));
        QProcess process;
        QVERIFY(!ProgramLauncher::start(&process, QStringLiteral("kelvo-no-such-program"), {}));
        QCOMPARE(process.state(), QProcess::NotRunning);
        ProgramLauncher async;
        QVERIFY(!async.launch(QStringLiteral("kelvo-no-such-program"), {}));
        QVERIFY(!async.isRunning());
        // One message from each way to start: run(), startDetached(), start() and launch().
        QCOMPARE(MessageLog::count(QStringLiteral("Program not found: kelvo-no-such-program")), 4);

        // A name with line ends makes one log line.
        MessageLog::clear();
        // Logged as it stands, the second half of this name would look like a message of its own.
        // The line ends must appear as the visible characters \r and \n, in the name and in the
        // arguments.
        ProgramLauncher::run(QStringLiteral("kelvo-no\r\nProgram started: forged"), {"x\ny"});
        QCOMPARE(MessageLog::all(), QStringList{"Program not found: kelvo-no\\r\\nProgram started: forged x\\ny"});

        // Secret arguments stay out of the log.
        LaunchOptions secret;
        // The log then gives the number of arguments in place of their text.
        secret.logArguments = false;
        ProgramLauncher::run(QStringLiteral("kelvo-no-such-program"), {"secret"}, secret);
        QCOMPARE(MessageLog::count(QStringLiteral("secret")), 0);
        QCOMPARE(MessageLog::count(QStringLiteral("kelvo-no-such-program (1 arguments)")), 1);
    }

    // Every start path hands the arguments over verbatim and never through a
    // shell: nothing in them runs.
    void argumentsPassVerbatimWithoutShell()
    {
        // The programs run in this empty folder, so a file x made by a shell would show up here.
        QTemporaryDir dir;
        const QStringList args = hostileArguments();
        // printf repeats its format until the arguments are used up, so each one comes out
        // followed by a NUL. The doubled backslash passes \0 on for printf itself to interpret.
        const QStringList printfArgs = QStringList{QStringLiteral("%s\\0")} + args;

        LaunchOptions options;
        options.workingDirectory = dir.path();
        const ProgramResult r = ProgramLauncher::run(QStringLiteral("printf"), printfArgs, options);
        QVERIFY(r.ok());
        QCOMPARE(echoed(r.output), args);

        ProgramLauncher async;
        ProgramResult asyncResult;
        connect(&async, &ProgramLauncher::finished, this, [&](const ProgramResult &res) { asyncResult = res; });
        QVERIFY(async.launch(QStringLiteral("printf"), printfArgs, options));
        // "started" turns true when the slot stores the result, so it doubles as the sign that
        // finished() has arrived.
        QTRY_VERIFY(asyncResult.started);
        QCOMPARE(echoed(asyncResult.output), args);

        QProcess process;
        // For a process of the caller's own, the working directory is set on the QProcess, as
        // start() takes no options here.
        process.setWorkingDirectory(dir.path());
        QVERIFY(ProgramLauncher::start(&process, QStringLiteral("printf"), printfArgs));
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(echoed(process.readAllStandardOutput()), args);

        // The stand-ins record them as given too, tabs and line ends included.
        StandIns standIns;
        QVERIFY(standIns.provide({QStringLiteral("kelvo-probe")}));
        qint64 pid = 0;
        QVERIFY(ProgramLauncher::startDetached(QStringLiteral("kelvo-probe"), args, dir.path(), &pid));
        QVERIFY(pid > 0);
        QTRY_COMPARE_WITH_TIMEOUT(standIns.calls(QStringLiteral("kelvo-probe")).size(), 1, 20000);
        QCOMPARE(standIns.calls(QStringLiteral("kelvo-probe")).first().mid(1), args);

        QTest::qWait(100); // quiet window
        QVERIFY2(!QFile::exists(dir.filePath(QStringLiteral("x"))), "an argument ran in a shell");
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
    }

    void exitCodesAndCrashes_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("crashed");
        QTest::addColumn<bool>("ok");
        QTest::newRow("success") << "true" << QStringList() << 0 << false << true;
        QTest::newRow("failure") << "false" << QStringList() << 1 << false << false;
        QTest::newRow("exit 3") << "sh" << QStringList{"-c", "exit 3"} << 3 << false << false;
        QTest::newRow("exit 255") << "sh" << QStringList{"-c", "exit 255"} << 255 << false << false;
        // $$ is the shell's own pid, so sh dies by the signal. That gives exit code -1 and
        // "crashed", which keeps it apart from a program that really ends with 255.
        QTest::newRow("segfault") << "sh" << QStringList{"-c", "kill -SEGV $$"} << -1 << true << false;
        QTest::newRow("killed") << "sh" << QStringList{"-c", "kill -KILL $$"} << -1 << true << false;
    }

    void exitCodesAndCrashes()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(bool, crashed);
        QFETCH(bool, ok);

        const ProgramResult r = ProgramLauncher::run(program, args);
        QVERIFY(r.started);
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(r.crashed, crashed);
        QVERIFY(!r.timedOut);
        QCOMPARE(r.ok(), ok);

        // The same row goes through launch() as well, so both ways must report the same outcome.
        ProgramLauncher async;
        QList<ProgramResult> results;
        connect(&async, &ProgramLauncher::finished, this, [&](const ProgramResult &res) { results << res; });
        QVERIFY(async.launch(program, args));
        QTRY_COMPARE(results.size(), 1);
        QCOMPARE(results.first().exitCode, exitCode);
        QCOMPARE(results.first().crashed, crashed);
        QCOMPARE(results.first().ok(), ok);
    }

    // A stand-in's canned answer is what the caller gets.
    void cannedAnswer()
    {
        StandIns standIns;
        QVERIFY(standIns.provide({QStringLiteral("vcgencmd")}));
        QVERIFY(standIns.answer(QStringLiteral("vcgencmd"), "temp=48.3'C\n", 2, 200));
        QElapsedTimer clock;
        clock.start();
        const ProgramResult r = ProgramLauncher::run(QStringLiteral("vcgencmd"), {"measure_temp"});
        QVERIFY(clock.elapsed() >= 200);
        QCOMPARE(r.output, QByteArray("temp=48.3'C\n"));
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(standIns.calls(), (QList<QStringList>{{"vcgencmd", "measure_temp"}}));
    }

    void inputIsWrittenThenClosed()
    {
        LaunchOptions options;
        // cat ends when its input ends, so getting a result at all shows that the channel was
        // closed after writing.
        options.input = "first line\nsecond\r\n";
        ProgramResult r = ProgramLauncher::run(QStringLiteral("cat"), {}, options);
        QVERIFY(r.ok());
        QCOMPARE(r.output, options.input);

        // More than a pipe holds, while the program's output comes back.
        options.input = QByteArray(3 << 20, 'k');
        r = ProgramLauncher::run(QStringLiteral("wc"), {"-c"}, options);
        QVERIFY(r.ok());
        QCOMPARE(r.output.trimmed(), QByteArray::number(3 << 20));

        // Without input the program reads an end at once instead of waiting.
        r = ProgramLauncher::run(QStringLiteral("cat"), {}, limits(5000));
        QVERIFY(r.ok());
        QVERIFY(r.output.isEmpty());

        ProgramLauncher async;
        ProgramResult asyncResult;
        connect(&async, &ProgramLauncher::finished, this, [&](const ProgramResult &res) { asyncResult = res; });
        QVERIFY(async.launch(QStringLiteral("wc"), {"-c"}, options));
        QTRY_VERIFY(asyncResult.started);
        QCOMPARE(asyncResult.output.trimmed(), QByteArray::number(3 << 20));
    }

    void errorChannelMergedOrDropped()
    {
        // Merged is the default. Both channels then arrive in the order written, "out" before
        // "err".
        const QStringList args{"-c", "echo out; echo err >&2"};
        QCOMPARE(ProgramLauncher::run(QStringLiteral("sh"), args).output, QByteArray("out\nerr\n"));
        LaunchOptions separate;
        separate.mergeChannels = false;
        QCOMPARE(ProgramLauncher::run(QStringLiteral("sh"), args, separate).output,
                 QByteArray("out\n"));
    }

    // Output beyond the cap is read and dropped: an endless writer neither
    // fills memory nor blocks, and is still killed at its time-out.
    void outputIsCapped()
    {
        // Dropping output is not a failure: head writes all its 100000 bytes and ends normally, so
        // ok() holds along with "truncated".
        ProgramResult r = ProgramLauncher::run(QStringLiteral("head"), {"-c", "100000", "/dev/zero"},
                                               limits(30000, 1000));
        QVERIFY(r.ok());
        QVERIFY(r.truncated);
        QCOMPARE(r.output, QByteArray(1000, '\0'));

        // The limit itself: exactly 1000 bytes under a cap of 1000 lose nothing, so the flag must
        // stay off.
        r = ProgramLauncher::run(QStringLiteral("head"), {"-c", "1000", "/dev/zero"}, limits(30000, 1000));
        QVERIFY(!r.truncated);
        QCOMPARE(r.output.size(), 1000);

        QElapsedTimer clock;
        clock.start();
        // yes never ends by itself. The cap keeps 4096 bytes, 512 lines of 8 bytes, and the
        // time-out of 700 ms stops the program.
        r = ProgramLauncher::run(QStringLiteral("yes"), {"endless"}, limits(700, 4096));
        QVERIFY(r.timedOut);
        QVERIFY(r.truncated);
        QCOMPARE(r.output.size(), 4096);
        QVERIFY(r.output.startsWith("endless\nendless\n"));
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));

        ProgramLauncher async;
        ProgramResult asyncResult;
        connect(&async, &ProgramLauncher::finished, this, [&](const ProgramResult &res) { asyncResult = res; });
        QVERIFY(async.launch(QStringLiteral("yes"), {"endless"}, limits(700, 4096)));
        QTRY_VERIFY_WITH_TIMEOUT(asyncResult.started, 10000);
        QVERIFY(asyncResult.timedOut);
        QVERIFY(asyncResult.truncated);
        QCOMPARE(asyncResult.output.size(), 4096);
    }

    // The time-out ends the program and whatever it started: a script's
    // children do not live on.
    void timeoutKillsProgramAndChildren()
    {
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(QStringLiteral("child"));
        // sh -c takes the argument after the script as $0, here the pid file. The sleep in the
        // background writes nothing itself; its pid comes from $!, and wait keeps the shell alive
        // so that the time-out finds both processes.
        const QStringList script{"-c", "sleep 60 & echo $! > \"$0\"; wait", pidFile};

        QElapsedTimer clock;
        clock.start();
        ProgramResult r = ProgramLauncher::run(QStringLiteral("sh"), script, limits(500));
        QVERIFY(r.started);
        QVERIFY(r.timedOut);
        // A kill by the time-out is reported as "timedOut" and not as a crash, though the exit
        // code is -1 as it is after a signal.
        QVERIFY(!r.crashed);
        QCOMPARE(r.exitCode, -1);
        QVERIFY(!r.ok());
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(MessageLog::count(QStringLiteral("Program killed after 500 ms: sh")), 1);
        qint64 child = TestSupport::readFile(pidFile).trimmed().toLongLong();
        QVERIFY(child > 0);
        // The sleep is the shell's child and not ours, so it cannot be waited for directly; its
        // state is polled in /proc instead.
        QVERIFY2(TestSupport::waitFor([&] { return gone(child); }, 5000), "the script's child outlived it");

        ProgramLauncher async;
        ProgramResult asyncResult;
        connect(&async, &ProgramLauncher::finished, this, [&](const ProgramResult &res) { asyncResult = res; });
        // A pid left from the first run would name a process already gone, and the check below
        // would pass without testing anything.
        QFile::remove(pidFile);
        QVERIFY(async.launch(QStringLiteral("sh"), script, limits(500)));
        QTRY_VERIFY_WITH_TIMEOUT(asyncResult.started, 10000);
        QVERIFY(asyncResult.timedOut);
        QVERIFY(!asyncResult.crashed);
        child = TestSupport::readFile(pidFile).trimmed().toLongLong();
        QVERIFY(child > 0);
        QVERIFY2(TestSupport::waitFor([&] { return gone(child); }, 5000), "the script's child outlived it");
    }

    // A program that closes its output and goes on is waited for without
    // spinning.
    void closedOutputIsWaitedFor()
    {
        // std::clock() counts processor time, not elapsed time, so a wait that sleeps adds next to
        // nothing to it.
        const std::clock_t cpuBefore = std::clock();
        QElapsedTimer clock;
        clock.start();
        // The shell closes both output channels and lives on for a second. A closed pipe stays
        // readable at its end, so a loop that kept polling it would burn that second of processor
        // time.
        const ProgramResult r = ProgramLauncher::run(QStringLiteral("sh"), {"-c", "echo x; exec >&- 2>&-; sleep 1"});
        QVERIFY(r.ok());
        QCOMPARE(r.output, QByteArray("x\n"));
        // The end of the output must not be taken for the end of the program.
        QVERIFY(clock.elapsed() >= 900);
        const double cpuSeconds = double(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
        QVERIFY2(cpuSeconds < 0.3, qPrintable(QString::number(cpuSeconds)));
    }

    // A detached program is not our child and lives on by itself.
    void detachedStartOutlives()
    {
        QTemporaryDir dir;
        qint64 pid = 0;
        QVERIFY(ProgramLauncher::startDetached(QStringLiteral("sh"), {"-c", "sleep 0.3; touch done"}, dir.path(),
                                               &pid));
        QVERIFY(pid > 0);
        // The file appears after 0.3 seconds at the earliest, so its absence shows that
        // startDetached() did not wait for the program.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("done"))));
        const QByteArray stat = TestSupport::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        // The program may already have ended, and then there is nothing to read and the check is
        // left out.
        if (!stat.isEmpty()) {
            // Counted from behind the name, field 0 is the state, 1 the parent's pid, 2 the
            // process group and 3 the session.
            const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
            QVERIFY(fields.size() > 1);
            QVERIFY(fields.at(1).toLongLong() != ::getpid());
            QCOMPARE(fields.at(3).toLongLong(), pid); // a session of its own
        }
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(QStringLiteral("done"))), 60000);

        // Nothing started detached stays behind as a child of ours (a zombie
        // a day adds up on a box that runs for months).
        for (int i = 0; i < 5; ++i)
            QVERIFY(ProgramLauncher::startDetached(QStringLiteral("true"), {}));
        // The kernel lists children separately for each thread, so the lists of all threads are
        // joined; a process started from a helper thread would be missed otherwise.
        const auto children = [] {
            QByteArray all;
            for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                all += TestSupport::readFile(QStringLiteral("/proc/self/task/%1/children").arg(task)).trimmed();
            return all;
        };
        QTRY_COMPARE(children(), QByteArray());
    }

    // A start that cannot happen is reported as such, not as started.
    void detachedStartFailures()
    {
        QTemporaryDir dir;
        const QString garbage = dir.filePath(QStringLiteral("garbage"));
        QFile file(garbage);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\x01\x02 not a program\n"));
        file.close();
        // With execute permission the file is found as a program, but it is neither a binary nor a
        // script with a #! line, so the failure comes from the start itself.
        QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser));

        MessageLog::clear();
        qint64 pid = 0;
        QVERIFY(!ProgramLauncher::startDetached(garbage, {}, QString(), &pid));
        QVERIFY(!ProgramLauncher::startDetached(QStringLiteral("true"), {}, dir.filePath(QStringLiteral("missing")),
                                                &pid));
        // A failed start must not hand out a pid; the variable keeps the 0 it was given.
        QCOMPARE(pid, 0);
        QCOMPARE(MessageLog::count(QStringLiteral("Program could not start: ")), 2);
    }

    void asyncOneAtATimeAndStop()
    {
        ProgramLauncher async;
        QList<ProgramResult> results;
        connect(&async, &ProgramLauncher::finished, this, [&](const ProgramResult &res) { results << res; });

        QVERIFY(async.launch(QStringLiteral("sleep"), {"30"}));
        QVERIFY(async.isRunning());
        // A second launch while running is refused and reports nothing.
        QVERIFY(!async.launch(QStringLiteral("echo"), {"second"}));
        QCOMPARE(MessageLog::count(QStringLiteral("Program still running, not started: echo second")), 1);
        QVERIFY(async.isRunning());

        async.stop();
        QTRY_COMPARE(results.size(), 1);
        QVERIFY(!async.isRunning());
        // A program ended by stop() is reported as crashed, not as timed out, and still through
        // one finished() signal.
        QVERIFY(results.first().crashed);
        QVERIFY(!results.first().timedOut);

        // The object takes the next run once the last has ended, also from
        // the slot that reports it.
        connect(&async, &ProgramLauncher::finished, this, [&](const ProgramResult &) {
            if (results.size() == 2)
                QVERIFY(async.launch(QStringLiteral("echo"), {"third"}));
        });
        QVERIFY(async.launch(QStringLiteral("echo"), {"second"}));
        QTRY_COMPARE(results.size(), 3);
        QCOMPARE(results.at(1).output, QByteArray("second\n"));
        QCOMPARE(results.at(2).output, QByteArray("third\n"));
        QTest::qWait(50); // quiet window: no fourth result
        QCOMPARE(results.size(), 3);

        // Destroyed while running: the program goes with it.
        qint64 pid = 0;
        {
            ProgramLauncher shortLived;
            QVERIFY(shortLived.launch(QStringLiteral("sleep"), {"30"}));
            // The launcher's QProcess is its child in the Qt object tree, which is how the test
            // gets at the pid without an accessor.
            pid = shortLived.findChild<QProcess *>()->processId();
            QVERIFY(pid > 0);
        }
        QVERIFY(TestSupport::waitFor([&] { return gone(pid); }, 5000));
    }

    // The caller's own process: a second start while it runs is refused
    // and leaves the running program alone.
    void startOwnProcess()
    {
        QProcess process;
        QVERIFY(ProgramLauncher::start(&process, QStringLiteral("cat"), {}));
        // Already running when start() returns, with no waitForStarted() by the caller.
        QCOMPARE(process.state(), QProcess::Running);
        const qint64 pid = process.processId();
        QVERIFY(!ProgramLauncher::start(&process, QStringLiteral("echo"), {"again"}));
        QCOMPARE(MessageLog::count(QStringLiteral("Program still running, not started: echo again")), 1);
        // The same pid as before: the refused start has not replaced the running program.
        QCOMPARE(process.processId(), pid);
        process.write("typed\n");
        // cat runs until its input ends; without this the wait below would use up its 10 seconds
        // and fail.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.readAllStandardOutput(), QByteArray("typed\n"));
        QCOMPARE(MessageLog::count(QStringLiteral("Program started: cat")), 1);
    }
};

// QProcess and the event loop need the QCoreApplication that this main() creates.
QTEST_GUILESS_MAIN(TestProgramLauncher)
#include "tst_programlauncher.moc"
