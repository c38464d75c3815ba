/*
 * Turns the service window's command states tick by tick against a local test server and checks
 * how a fetched command file is read, carried out and deleted. Box serves the file and records the
 * requests; Cycle holds the window and its ticks. The states seen here run from idle (0) through
 * fetch (1) and reading (2) to deletion (3, 4), then to a pause (5) or, when the file held
 * commands, to running them (10 to 13). An upload has its own state, 100. A test must call serve
 * before the fetch, and waits for requests apart from the states.
 */
#include "commandbox.h"
#include "commandrunner.h"
#include "globalsettings.h"
#include "halvek.h"
#include "mailbox.h"
#include "messagelog.h"
#include "paramstore.h"
#include "pythonserver.h"
#include "servicestartup.h"
#include "standins.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace CommandBox;

namespace {

// The upload must hold at least one part, since first() may not be called on an empty array.
QJsonObject onlyPart(const QJsonObject &upload)
{
    return upload.value("parts").toArray().first().toObject();
}

} // namespace

class TestHalvekCommandFile : public QObject
{
    Q_OBJECT

private slots:
    void keyTable_data();
    void keyTable();
    void hostileFiles_data();
    void hostileFiles();
    void failedFetchPauses();
    void commandsRunAsWords();
    void feedbackCarriesItsWord_data();
    void feedbackCarriesItsWord();
    void commandThatNeverEnds();
    void deleteUrl_data();
    void deleteUrl();
    void uploads();
    void noFetchWhileLinked();
};

// Each row pairs the keys of a served file with what must be left after reading. State 10 is
// expected where commands were taken, state 5 where none were.
void TestHalvekCommandFile::keyTable_data()
{
    QTest::addColumn<Pairs>("pairs");
    QTest::addColumn<QString>("word");     // "#200#" afterwards ("-" when never written)
    QTest::addColumn<QString>("link");     // the kept package link
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<int>("state");        // after the settle ticks

    const QString pass = QStringLiteral("COMMAND_PASS");
    QTest::newRow("word") << Pairs{{"COMMANDHTTP", "REBOOT"}} << "REBOOT" << "NULL" << QStringList() << 5;
    // Only the text before the bar reaches the mailbox; the date after it is dropped there.
    QTest::newRow("word, bar and argument")
        << Pairs{{"COMMANDHTTP", "RECUPDEBUG|26-12-01"}} << "RECUPDEBUG" << "NULL" << QStringList() << 5;
    // Nothing stands before the bar, so an empty word is expected. That differs from "-", where
    // the mailbox is not written at all.
    QTest::newRow("leading bar") << Pairs{{"COMMANDHTTP", "|x"}} << "" << "NULL" << QStringList() << 5;
    QTest::newRow("link kept whatever its value")
        << Pairs{{"LINK", "https://manager.orvel.invalid/Download/Logiciels/p.sh"}, {"COMMANDHTTP", "MAJ"}} << "MAJ"
        << "https://manager.orvel.invalid/Download/Logiciels/p.sh" << QStringList() << 5;
    // COMMANDHTTP decides whether the rest counts: without it the command is ignored and no
    // mailbox appears.
    QTest::newRow("no COMMANDHTTP: commands not read")
        << Pairs{{pass, "touch a"}} << "-" << "NULL" << QStringList() << 5;
    // The list starts at the key without a number, so COMMAND_PASS1 alone already lies behind a
    // gap.
    QTest::newRow("COMMAND_PASS1 without COMMAND_PASS")
        << Pairs{{"COMMANDHTTP", "0"}, {pass + "1", "touch a"}} << "0" << "NULL" << QStringList() << 5;
    // The keys are served out of order on purpose. COMMAND_PASS and COMMAND_PASS1 are found,
    // COMMAND_PASS2 is missing, so the reading ends there and "touch d" under COMMAND_PASS3 is
    // left out.
    QTest::newRow("commands in key order, up to the first gap")
        << Pairs{{pass + "1", "touch b"}, {"COMMANDHTTP", "0"}, {pass, "touch a"}, {pass + "3", "touch d"}} << "0"
        << "NULL" << QStringList{"touch a", "touch b"} << 10;
    // A line break inside a value ends its line: the rest is another key of
    // the server's file, never a key of the mailbox.
    QTest::newRow("CR LF in a value") << Pairs{{"COMMANDHTTP", "X\r\n#201#=\"evil"}} << "" << "NULL" << QStringList()
                                      << 5;
    // The accented letter must come through both the served file and the mailbox unchanged.
    QTest::newRow("Latin-1 text") << Pairs{{"COMMANDHTTP", QStringLiteral("caf\u00e9")}} << QStringLiteral("caf\u00e9")
                                  << "NULL" << QStringList() << 5;
}

void TestHalvekCommandFile::keyTable()
{
    QFETCH(Pairs, pairs);
    QFETCH(QString, word);
    QFETCH(QString, link);
    QFETCH(QStringList, commands);
    QFETCH(int, state);
    Box box;
    box.serve(pairs);
    Cycle cycle;
    // A minute is far more than these commands need, so the hold limit plays no part in the
    // result.
    cycle.window.commandFileRunner()->setHoldLimitMs(60000);

    QVERIFY(cycle.fetchAndSettle());
    QCOMPARE(cycle.window.commandState(), state);
    QCOMPARE(cycle.window.fileCommands(), commands);
    QCOMPARE(cycle.window.packageLink(), link);
    // The file itself is looked for here, because an empty word is a valid result of another row.
    if (word == QLatin1String("-")) {
        QVERIFY(!QFile::exists(box.root.file(kMailbox)));
    } else {
        QCOMPARE(Mailbox::read(kMailbox), word);
        // Nothing but the command word (and the trailer) in the mailbox.
        const QByteArray text = readFile(box.root.file(kMailbox));
        // One equals sign belongs to the command word and one to the trailer; a third would mean
        // that another key got in.
        QCOMPARE(text.count('='), 2);
        QVERIFY(!text.contains("#201#"));
    }
    // Read once: the copy is gone, and the server's copy was deleted.
    QVERIFY(!QFile::exists(box.root.file(kLocalCopy)));
    QVERIFY(waitFor([&] { return box.records("GET", "/json_Cmd.php").size() == 1; }));
    QVERIFY(box.records("GET", "/json_Cmd.php").first().value("deleted").toBool());
}

// Answers that are too long, too big or not in the expected form. They must leave a bounded list
// and no local copy.
void TestHalvekCommandFile::hostileFiles_data()
{
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<int>("commands");
    QTest::addColumn<int>("state"); // after the reading

    // An array of pairs; appended, since braces around one array would copy it.
    QJsonArray many;
    // Without this key the commands below would not be read, and the row would prove nothing about
    // their limit.
    many.append(QJsonArray{"COMMANDHTTP", "0"});
    // The names run from COMMAND_PASS over COMMAND_PASS1 to COMMAND_PASS9999 without a gap, so
    // only the limit on the count can end the list.
    for (int i = 0; i < 10000; ++i)
        many.append(QJsonArray{i == 0 ? QStringLiteral("COMMAND_PASS") : QStringLiteral("COMMAND_PASS%1").arg(i),
                               QStringLiteral("true %1").arg(i)});
    QTest::newRow("10,000 command keys") << QJsonObject{{"pairs", many}} << Halvek::kMaxFileCommands << 3;
    // A file this big goes straight to the pause, past the deletion state; the small junk file
    // below yields no commands but still goes on to state 3.
    QTest::newRow("50 MiB") << QJsonObject{{"junk", 50 * 1024 * 1024}} << 0 << 5;
    QTest::newRow("not a store") << QJsonObject{{"junk", 999}} << 0 << 3;
}

void TestHalvekCommandFile::hostileFiles()
{
    QFETCH(QJsonObject, answer);
    QFETCH(int, commands);
    QFETCH(int, state);
    Box box;
    box.serve(answer);
    Cycle cycle;

    // The fetch ends in state 2 whatever the file holds; it is judged by the single tick that
    // follows.
    QVERIFY(cycle.fetch());
    QCOMPARE(cycle.window.commandState(), 2);
    cycle.tick();
    QCOMPARE(cycle.window.commandState(), state);
    QCOMPARE(cycle.window.fileCommands().size(), commands);
    QVERIFY(!QFile::exists(box.root.file(kLocalCopy)));
}

// A 404 leads from the fetch straight to the pause, so nothing is read and no deletion is asked
// for. The next fetch starts 61 + 62 = 123 ticks later.
void TestHalvekCommandFile::failedFetchPauses()
{
    Box box;
    box.serve(QJsonObject{{"status", 404}});
    Cycle cycle;

    QVERIFY(cycle.fetch());
    QCOMPARE(cycle.window.commandState(), 5);
    // 61 pause ticks, then 62 idle ticks to the next fetch.
    cycle.tick(60);
    QCOMPARE(cycle.window.commandState(), 5);
    cycle.tick();
    QCOMPARE(cycle.window.commandState(), 0);
    cycle.tick(61);
    QCOMPARE(cycle.window.commandState(), 0);
    cycle.tick();
    QCOMPARE(cycle.window.commandState(), 1);
    QVERIFY(cycle.tickWhile(1));
    // The failed fetch and the one after the pause.
    QCOMPARE(box.records("GET", "/HALVEK.tarvo").size(), 2);
    QVERIFY(box.records("GET", "/json_Cmd.php").isEmpty());
}

void TestHalvekCommandFile::commandsRunAsWords()
{
    Box box;
    const QString r = box.root.path();
    // The first command sleeps before it writes, so a fourth one started too early would put "two"
    // ahead of "one". The third line splits into the words "x;", "touch" and a path: no program is
    // called "x;", and the run must go on to the fourth all the same.
    box.serve(Pairs{
        {"COMMANDHTTP", "0"},
        {"COMMAND_PASS", "/bin/sh -c \"sleep 0.3; echo one >> '" + r + "/order'\""},
        {"COMMAND_PASS1", "touch \"" + r + "/a b\""},
        {"COMMAND_PASS2", "x; touch " + r + "/y"},
        {"COMMAND_PASS3", "/bin/sh -c \"echo two >> '" + r + "/order'\""},
    });
    Cycle cycle;

    QVERIFY(cycle.fetchAndSettle());
    QCOMPARE(cycle.window.commandState(), 10);
    QVERIFY(waitFor(
        [&] {
            cycle.tick();
            return cycle.window.commandState() == 13 || cycle.window.commandState() == 0;
        },
        15000, 20));

    // Each command waited for the previous one's end.
    QCOMPARE(readFile(r + "/order"), QByteArray("one\ntwo\n"));
    // One argument with its blank; no shell ran the rest of a line.
    QVERIFY(QFile::exists(r + "/a b"));
    QVERIFY(!QFile::exists(r + "/a") && !QFile::exists(r + "/b"));
    QVERIFY(!QFile::exists(r + "/y"));

    // Then the feedback report, once.
    QVERIFY(waitFor([&] { return box.records("POST", "/upload.php").size() == 1; }));
    const QJsonObject report = box.records("POST", "/upload.php").first();
    // Feedback reports go to a common folder, while a debug log goes to the folder of its account
    // and serial.
    QCOMPARE(report.value("query").toObject().value("Upload_Path").toString(), QStringLiteral("Reports/"));
    QVERIFY(onlyPart(report).value("filename").toString().endsWith("_CommandFeedBack.txt"));
    cycle.tick(3);
    QCOMPARE(cycle.window.commandState(), 0);
    // Quiet window: no second report.
    QTest::qWait(200);
    QCOMPARE(box.records("POST", "/upload.php").size(), 1);
}

// The feedback report is this run's, whatever the report file held before
// (nothing, or an older report's text).
void TestHalvekCommandFile::feedbackCarriesItsWord_data()
{
    QTest::addColumn<QByteArray>("before"); // the report file before the run; empty: none

    QTest::newRow("no report file") << QByteArray();
    QTest::newRow("older backup report") << QByteArray("BackUpOK");
}

void TestHalvekCommandFile::feedbackCarriesItsWord()
{
    QFETCH(QByteArray, before);

    Box box;
    const QString report = box.root.file("DATA/LOG/ftp-report.tarvo");
    // The row without a report file writes nothing, so the run has to create the file itself.
    if (!before.isEmpty())
        QVERIFY(writeFile(report, before));
    box.serve(Pairs{{"COMMANDHTTP", "0"}, {"COMMAND_PASS", "echo done"}});
    Cycle cycle;

    QVERIFY(cycle.fetchAndSettle());
    // The run stands in state 10 before this loop, so state 0 here means that it has ended.
    QVERIFY(waitFor(
        [&] {
            cycle.tick();
            return cycle.window.commandState() == 0;
        },
        15000, 20));
    QVERIFY(waitFor([&] { return !box.records("POST", "/upload.php").isEmpty(); }));
    const QJsonObject part = onlyPart(box.records("POST", "/upload.php").first());
    QVERIFY(part.value("filename").toString().endsWith("_CommandFeedBack.txt"));
    // The server's own digest of the body it received.
    const QByteArray word("CommandFeedBack");
    // The word has 15 bytes. Had it been added to the older "BackUpOK", the size would be 23, and
    // the digest would differ as well.
    QCOMPARE(part.value("size").toInt(), int(word.size()));
    QCOMPARE(part.value("sha1").toString().toLatin1(), QCryptographicHash::hash(word, QCryptographicHash::Sha1).toHex());
}

// A command that outlasts the hold limit must not keep the next one from running.
void TestHalvekCommandFile::commandThatNeverEnds()
{
    Box box;
    const QString r = box.root.path();
    box.serve(Pairs{{"COMMANDHTTP", "0"}, {"COMMAND_PASS", "sleep 30"}, {"COMMAND_PASS1", "touch " + r + "/after"}});
    Cycle cycle;
    // The limit of 300 ms is far below the 30 s sleep, and the wait below ends after 10 s. State
    // 13 can therefore only be reached if the runner stops waiting for the sleep.
    cycle.window.commandFileRunner()->setHoldLimitMs(300);

    QVERIFY(cycle.fetchAndSettle());
    QVERIFY(waitFor(
        [&] {
            cycle.tick();
            return cycle.window.commandState() == 13;
        },
        10000, 20));
    QVERIFY(QFile::exists(r + "/after"));
}

// Each special character would change an unescaped address: "&" starts another key, "#" cuts off
// the rest, "%41" turns into "A", and "+" is read as a blank.
void TestHalvekCommandFile::deleteUrl_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("serial");
    QTest::newRow("plain") << "A1" << "S1";
    QTest::newRow("ampersand") << "a&b" << "S1";
    QTest::newRow("hash") << "A1" << "s#1";
    QTest::newRow("percent") << "a%41" << "S1";
    QTest::newRow("blanks and plus") << "a b" << "s+1";
}

void TestHalvekCommandFile::deleteUrl()
{
    QFETCH(QString, account);
    QFETCH(QString, serial);
    Box box(QStringLiteral("ubuntu"), account, serial);
    Cycle cycle;
    QCOMPARE(cycle.window.account(), account);

    // Set by hand, so the deletion request is tested without a fetch before it.
    cycle.window.setCommandState(3);
    cycle.tick();
    QCOMPARE(cycle.window.commandState(), 4);
    QVERIFY(box.server.waitRecords(1, 5000));
    const QJsonObject request = box.records("GET", "/json_Cmd.php").value(0);
    // The server reads the path back whole, as the only other query value.
    const QJsonObject query = request.value("query").toObject();
    // With a bare "a&b", PathFile would end at "vx_a" and a third key would appear, so the exact
    // list of keys matters as much as the values.
    QCOMPARE(query.keys(), (QStringList{"Cmd_Php", "PathFile"}));
    QCOMPARE(query.value("Cmd_Php").toString(), QStringLiteral("DELETE_FILE"));
    QCOMPARE(query.value("PathFile").toString(), "vx_" + account + "/" + serial + "/HALVEK.tarvo");
}

void TestHalvekCommandFile::uploads()
{
    Box box;
    QVERIFY(writeFile(box.root.file("DATA/LOG/Events.tarvo"), "events\n"));
    const QString day = QStringLiteral("26-12-01");
    QVERIFY(writeFile(box.root.file("QdebugHALVEK-" + day + ".txt"), "debug lines\n"));
    Cycle cycle;

    // The debug log asked for by its mailbox word: not written while it is sent.
    g_debugActive = true;
    // The day after the word picks the file: this one asks for QdebugHALVEK-26-12-01.txt, written
    // above with 12 bytes.
    cycle.window.dispatchMailboxCommand("RECUPDEBUG-" + day);
    cycle.tick();
    QCOMPARE(cycle.window.commandState(), 100);
    QVERIFY(!g_debugActive.load());
    QVERIFY(cycle.tickWhile(100));
    // The flag was on before the upload, so it must come back on when the upload ends.
    QVERIFY(g_debugActive.load());
    // The flag is global and would otherwise stay on for the rest of the program.
    g_debugActive = false;
    const QJsonObject upload = box.records("POST", "/upload.php").value(0);
    QCOMPARE(upload.value("query").toObject().value("Upload_Path").toString(), QStringLiteral("vx_A1/S1/"));
    QVERIFY(upload.value("chk_ok").toBool());
    QCOMPARE(onlyPart(upload).value("filename").toString(), "QdebugHALVEK-" + day + ".txt");
    QCOMPARE(onlyPart(upload).value("size").toInt(), 12);
    // After it, the reading state finds no copy and pauses.
    QCOMPARE(cycle.window.commandState(), 2);
    cycle.tick();
    QCOMPARE(cycle.window.commandState(), 5);

    // An upload request waits while a fetch runs.
    box.serve(Pairs{{"COMMANDHTTP", "0"}});
    // From state 0 it takes 62 idle ticks to start a fetch, which puts the window in state 1 for
    // the request below.
    cycle.window.setCommandState(0);
    cycle.tick(62);
    QCOMPARE(cycle.window.commandState(), 1);
    cycle.window.dispatchMailboxCommand("RECUPDEBUG-" + day);
    QVERIFY(cycle.tickWhile(1));
    QCOMPARE(cycle.window.commandState(), 2);
    // Still the one upload from the first half: the second request has not been sent when the
    // fetch ends.
    QCOMPARE(box.records("POST", "/upload.php").size(), 1);
}

// While the main program has its server link, the service leaves the command file alone; once that
// link is reported down, it fetches the file itself.
void TestHalvekCommandFile::noFetchWhileLinked()
{
    Box box;
    box.serve(Pairs{{"COMMANDHTTP", "0"}});
    const quint16 port = freePort();
    QProcess fake;
    fake.start(QStringLiteral("/usr/bin/python3"),
               {sourceDir() + QStringLiteral("/tests/support/fake_dumaro.py"), QString::number(port)});
    // The first output of the helper is awaited so that the link is not started before the helper
    // runs.
    QVERIFY(fake.waitForReadyRead(5000));
    Cycle cycle;
    cycle.window.setLinkPort(port);
    cycle.window.setLinkTimeDivisor(20);
    cycle.window.startLink();
    QVERIFY(waitFor([&] { return cycle.window.linkConnected(); }, 10000));

    // Far more than the 62 idle ticks after which an unlinked window starts a fetch.
    cycle.tick(500);
    QCOMPARE(cycle.window.commandState(), 0);

    // The main program reports its server link down: the file is fetched.
    fake.write("F -1\n");
    // The helper is still running at this point: the flag follows the reported server link, not
    // the life of the main program.
    QVERIFY(waitFor([&] { return !cycle.window.linkConnected(); }, 10000));
    // 61 ticks after the flag was cleared.
    cycle.tick(60);
    QCOMPARE(cycle.window.commandState(), 0);
    cycle.tick();
    QCOMPARE(cycle.window.commandState(), 1);
    // Ended here because a QProcess destroyed while its program runs kills it and prints a
    // warning.
    stopProcess(fake, 1000);
}

QTEST_MAIN(TestHalvekCommandFile)
#include "tst_halvekcommandfile.moc"
