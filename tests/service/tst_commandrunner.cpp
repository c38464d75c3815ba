#include "commandrunner.h"
#include "messagelog.h"
#include "standins.h"
#include "testsupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace TestSupport;

namespace {

// The arguments of each recorded call of `program`, first argument only.
QStringList firstArguments(const StandIns &standIns, const QString &program)
{
    QStringList firsts;
    // Index 0 is skipped because the first argument sits at index 1; value() gives an empty string
    // for a call without arguments instead of failing.
    for (const QStringList &call : standIns.calls(program))
        firsts << call.value(1);
    return firsts;
}

// Running "sleep" processes (the sandbox's own PID namespace) whose
// argument is `argument`.
int sleepers(const QString &argument)
{
    int count = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray stat = readFile(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        // The state letter follows the process name, which stands in parentheses and may itself
        // contain ")", so the last one counts: in "12 (sleep) S 1" it is at 9 and the state at 11.
        // Entries of /proc that are not processes have no such text and are passed over.
        const qsizetype close = stat.lastIndexOf(')');
        // A zombie has already ended and merely waits to be reaped, so it is not counted as
        // running.
        if (close < 0 || close + 2 >= stat.size() || stat.at(close + 2) == 'Z')
            continue;
        // cmdline separates its arguments with NUL bytes: "sleep", "61". The program may be given
        // with its path, hence endsWith below.
        const QList<QByteArray> words = readFile(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline")).split('\0');
        if (words.value(0).endsWith("sleep") && words.value(1) == argument.toUtf8())
            ++count;
    }
    return count;
}

} // namespace

// Qt Test runs the private slots as tests, and calls the one ending in _data first to fill the
// rows for its namesake.
class TestCommandRunner : public QObject
{
    Q_OBJECT

private slots:
    void partsRunOneAfterAnother_data();
    void partsRunOneAfterAnother();
    void lineGivenWhileAnotherRuns();
    void partThatNeverEndsReleasesTheQueue();
    void partThatCannotStartIsSkipped();
    void noShellBetweenLineAndProgram();
    void boxPathsFollowTheDataRoot();
    void endlessSeparatorsRunNothing();
    void outputIsLoggedUpToItsBound();
};

void TestCommandRunner::partsRunOneAfterAnother_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("expected");
    // The number of partEnded signals, not of stepper calls: "false" adds an end without a call,
    // while the bash row makes three calls in two parts.
    QTest::addColumn<int>("ends");

    const QStringList three = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    QTest::newRow("three parts") << QStringLiteral("stepper 1;stepper 2; stepper 3") << three << 3;
    QTest::newRow("empty last part") << QStringLiteral("stepper 1;stepper 2;stepper 3;") << three << 3;
    // Empty and blank parts are dropped without an end of their own, so this row still expects
    // three.
    QTest::newRow("empty parts between")
        << QStringLiteral(";;stepper 1;; ;stepper 2;stepper 3") << three << 3;
    QTest::newRow("failing part does not stop the rest")
        << QStringLiteral("stepper 1;false;stepper 2;stepper 3") << three << 4;
    // A line that needs a shell wraps itself; its quoted ";" and "|" stay in it.
    QTest::newRow("shell wrapped in bash -c")
        << QStringLiteral("bash -c \"stepper 1; echo 2 | xargs stepper\";stepper 3") << three << 2;
}

void TestCommandRunner::partsRunOneAfterAnother()
{
    QFETCH(QString, line);
    QFETCH(QStringList, expected);
    QFETCH(int, ends);

    QuietMessages quiet;
    StandIns standIns;
    QVERIFY(standIns.provide({QStringLiteral("stepper")}));
    // How long each stepper call lasts; overlapping parts would show as calls starting closer
    // together than this.
    const int delayMs = 250;
    QVERIFY(standIns.answer(QStringLiteral("stepper"), QByteArray(), 0, delayMs));

    CommandRunner runner;
    QSignalSpy ended(&runner, &CommandRunner::partEnded);
    runner.enqueueLine(line);
    QVERIFY(waitFor([&] { return ended.size() == ends; }, 15000));
    QVERIFY(!runner.isBusy());
    QCOMPARE(runner.waiting(), 0);

    QCOMPARE(firstArguments(standIns, QStringLiteral("stepper")), expected);
    // Each part started only once the one before had ended.
    const QList<double> times = standIns.callTimes(QStringLiteral("stepper"));
    // The 20 ms allowance absorbs timing jitter: starts at 1000 and 1255 are 255 apart and pass,
    // while 1000 and 1100 would fail against the limit of 230.
    for (qsizetype i = 1; i < times.size(); ++i)
        QVERIFY2(times.at(i) - times.at(i - 1) >= delayMs - 20,
                 qPrintable(QStringLiteral("part %1 started %2 ms after the previous")
                                .arg(i + 1).arg(times.at(i) - times.at(i - 1))));
}

void TestCommandRunner::lineGivenWhileAnotherRuns()
{
    QuietMessages quiet;
    StandIns standIns;
    QVERIFY(standIns.provide({QStringLiteral("stepper")}));
    QVERIFY(standIns.answer(QStringLiteral("stepper"), QByteArray(), 0, 400));

    CommandRunner runner;
    QSignalSpy ended(&runner, &CommandRunner::partEnded);
    runner.enqueueLine(QStringLiteral("stepper 1"));
    // No event loop has run yet, so this holds only if enqueueLine itself makes the runner busy.
    QVERIFY(runner.isBusy());
    runner.enqueueLine(QStringLiteral("stepper 2;stepper 3"));
    // Numbers are given per part, not per line: the first line took 1, the second 2 and 3. The
    // running part is not among the three waiting.
    QCOMPARE(runner.enqueueCommand(QStringLiteral("stepper 4")), quint64(4));
    QCOMPARE(runner.waiting(), 3);

    QVERIFY(waitFor([&] { return ended.size() == 4; }, 15000));
    // The ends arrive in the order of those numbers, across lines and single commands alike.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(ended.at(i).at(0).toULongLong(), quint64(i + 1));
    QCOMPARE(firstArguments(standIns, QStringLiteral("stepper")),
             (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));
}

void TestCommandRunner::partThatNeverEndsReleasesTheQueue()
{
    MessageLog log;
    StandIns standIns;
    QVERIFY(standIns.provide({QStringLiteral("stepper")}));

    CommandRunner runner;
    // Far below the 61 seconds of the sleeps, so the hold limit, not a natural end, is what lets
    // the next part run.
    runner.setHoldLimitMs(300);
    QSignalSpy ended(&runner, &CommandRunner::partEnded);
    // The part leaves a child of its own behind it as well.
    const QString sleeper = QStringLiteral("/bin/sh -c \"sleep 61 & exec sleep 61\"");
    runner.enqueueLine(sleeper + QStringLiteral(";stepper after"));
    // Two sleeps are expected: the one put in the background, and the shell itself, which exec
    // replaces. The unusual 61 tells them apart from other sleeps.
    QVERIFY(waitFor([&] { return sleepers(QStringLiteral("61")) == 2; }, 10000));

    QVERIFY(waitFor([&] { return standIns.calls(QStringLiteral("stepper")).size() == 1; }, 10000));
    QCOMPARE(MessageLog::count(QStringLiteral("still running after")), 1);
    // The message closes with the full command, quotes included, so the log tells which part
    // overran.
    QVERIFY(MessageLog::all().filter(QStringLiteral("still running after")).first().endsWith(sleeper));
    QVERIFY(waitFor([&] { return !runner.isBusy(); }, 5000));
    // The part past its time is ended with what it started, and its end
    // is still reported, once.
    QVERIFY(waitFor([&] { return sleepers(QStringLiteral("61")) == 0; }, 3 * CommandRunner::kTerminateGraceMs));
    QVERIFY(waitFor([&] { return ended.size() == 2; }, 5000));
    QStringList commands;
    for (const QList<QVariant> &end : ended)
        commands << end.at(1).toString();
    // The overdue part may be reported before or after the stepper, so the order is taken out of
    // the comparison.
    commands.sort();
    QCOMPARE(commands, (QStringList{sleeper, QStringLiteral("stepper after")}));
}

void TestCommandRunner::partThatCannotStartIsSkipped()
{
    MessageLog log;
    StandIns standIns;
    QVERIFY(standIns.provide({QStringLiteral("stepper")}));

    CommandRunner runner;
    QSignalSpy ended(&runner, &CommandRunner::partEnded);
    runner.enqueueLine(QStringLiteral("no-such-program-here 1;stepper 2"));
    QVERIFY(waitFor([&] { return ended.size() == 2; }, 10000));
    // The third argument tells a part that could not start from one that ran; both still give an
    // end, and the queue moves on.
    QCOMPARE(ended.at(0).at(2).toBool(), false);
    QCOMPARE(ended.at(1).at(2).toBool(), true);
    QCOMPARE(firstArguments(standIns, QStringLiteral("stepper")), QStringList{QStringLiteral("2")});
    QCOMPARE(MessageLog::count(QStringLiteral("Program not found")), 1);
}

void TestCommandRunner::noShellBetweenLineAndProgram()
{
    QuietMessages quiet;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString d = dir.path();

    CommandRunner runner;
    QSignalSpy ended(&runner, &CommandRunner::partEnded);
    // One command as it is: "x;" is the program, not a separator.
    runner.enqueueCommand(QStringLiteral("x; touch %1/y").arg(d));
    // Quotes make one argument; shell words stay plain text.
    runner.enqueueLine(QStringLiteral("touch \"%1/a b\"").arg(d));
    // Single quotes do not group, so 'c and d' become two files, and the substitutions and the
    // star are taken as file names.
    runner.enqueueLine(QStringLiteral("touch %1/'c %1/d' %1/$(id) %1/`id` %1/*").arg(d));
    QVERIFY(waitFor([&] { return ended.size() == 3; }, 10000));

    const QStringList made = QDir(d).entryList(QDir::Files);
    // Compared as sets because the order of the listing does not matter; a missing or extra name
    // still fails.
    QCOMPARE(QSet<QString>(made.begin(), made.end()),
             (QSet<QString>{QStringLiteral("a b"), QStringLiteral("'c"), QStringLiteral("d'"),
                            QStringLiteral("$(id)"), QStringLiteral("`id`"), QStringLiteral("*")}));
    // No y in either place shows that the text after "x;" did not run as a command of its own.
    QVERIFY(!QFile::exists(d + QStringLiteral("/y")));
    QVERIFY(!QFile::exists(QDir::currentPath() + QStringLiteral("/y")));
}

void TestCommandRunner::boxPathsFollowTheDataRoot()
{
    QuietMessages quiet;
    DataRoot root(QStringLiteral("ubuntu"));
    // touch does not create folders, so both targets must exist before the line runs.
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA"))));
    QVERIFY(QDir().mkpath(root.path() + QStringLiteral("2")));

    CommandRunner runner;
    QSignalSpy ended(&runner, &CommandRunner::partEnded);
    // Three spellings of box paths: the first and the last lead into the data root, the middle one
    // into its sibling ending in "2".
    runner.enqueueLine(QStringLiteral("touch /home/KELVO/DATA/one /home/KELVO2/two /mnt/hos-data/KELVO/three"));
    QVERIFY(waitFor([&] { return ended.size() == 1; }, 10000));
    // touch exits with 0 only if it could make all three files.
    QCOMPARE(ended.first().at(3).toInt(), 0);
    QVERIFY(QFile::exists(root.file(QStringLiteral("DATA/one"))));
    QVERIFY(QFile::exists(root.path() + QStringLiteral("2/two")));
    QVERIFY(QFile::exists(root.file(QStringLiteral("three"))));

    // Only whole folder names follow: "/home/KELVOX" is another folder.
    QCOMPARE(CommandRunner::splitCommand(QStringLiteral("ls /home/KELVOX/a /home/KELVO")),
             (QStringList{QStringLiteral("ls"), QStringLiteral("/home/KELVOX/a"), root.path()}));
}

void TestCommandRunner::endlessSeparatorsRunNothing()
{
    QuietMessages quiet;
    CommandRunner runner;
    QSignalSpy ended(&runner, &CommandRunner::partEnded);
    runner.enqueueLine(QStringLiteral(";;"));
    // 102,400 separators without a command between them: nothing is queued, started or reported.
    runner.enqueueLine(QString(100 * 1024, QLatin1Char(';')));
    QVERIFY(!runner.isBusy());
    QCOMPARE(runner.waiting(), 0);
    QCOMPARE(ended.size(), 0);

    // A line of more parts than the queue takes keeps the queue bounded.
    QString many;
    for (int i = 0; i < CommandRunner::kMaxWaiting + 500; ++i)
        many += QStringLiteral("no-such-program-here;");
    // The sleep holds the runner, so no later part can leave the queue before the count is taken.
    runner.enqueueLine(QStringLiteral("sleep 5;") + many);
    QVERIFY(runner.isBusy());
    // The line has kMaxWaiting + 501 parts; the running sleep takes one of the kMaxWaiting places,
    // and the 501 parts beyond them are dropped.
    QCOMPARE(runner.waiting(), CommandRunner::kMaxWaiting - 1);
}

void TestCommandRunner::outputIsLoggedUpToItsBound()
{
    MessageLog log;
    StandIns standIns;
    QVERIFY(standIns.provide({QStringLiteral("talker")}));
    QVERIFY(standIns.answer(QStringLiteral("talker"), QByteArray(3 * CommandRunner::kMaxLoggedOutput, 'a')));

    CommandRunner runner;
    QSignalSpy ended(&runner, &CommandRunner::partEnded);
    runner.enqueueLine(QStringLiteral("talker; echo short"));
    QVERIFY(waitFor([&] { return ended.size() == 2; }, 10000));

    const QString prefix = QStringLiteral("CmdLine->readyOut: ");
    // The output may reach the log in several pieces, so their lengths are added up. Filtering on
    // the "a" leaves out the line of the echo part.
    qsizetype talked = 0;
    for (const QString &line : MessageLog::all().filter(prefix + QLatin1Char('a')))
        talked += line.size() - prefix.size();
    QCOMPARE(talked, CommandRunner::kMaxLoggedOutput);
    QCOMPARE(MessageLog::count(QStringLiteral("further output not logged")), 1);
    // The bound applies to each part on its own: echo is still logged after talker has used up its
    // share.
    QCOMPARE(MessageLog::all().filter(QStringLiteral("CmdLine->readyOut: short")).size(), 1);
    QCOMPARE(MessageLog::count(QStringLiteral("CmdLine->FinishedInfo: ")), 2);
}

// Runs on a QCoreApplication, so no display is needed; the event loop it provides is what delivers
// the process signals.
QTEST_GUILESS_MAIN(TestCommandRunner)
#include "tst_commandrunner.moc"
