/*
 * Checks the writers declared in logs.h by pointing them at a temporary data root and comparing
 * the bytes they leave there. Most tests pass a fixed time to the `...At` functions, so that file
 * names and stamps are known in advance; one test goes through the writers that read the clock.
 * Tables of rows run the same body over several writers, with `writeWith` turning a row's writer
 * name into the call. The `DataRoot` object has to exist before a write, because the event, line
 * and status writers receive no folder and find the root on their own.
 */
#include "globalsettings.h"
#include "logs.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

namespace {

// The text must carry three digits of milliseconds, as in "2024-03-18 09:05:07.042"; without them
// it does not match the format and the result is invalid. The time is read as local time, like the
// one `touchAt` sets, so the two can be compared in calendar days.
QDateTime at(const QString &text)
{
    QDateTime dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    Q_ASSERT(dt.isValid());
    return dt;
}

// Sets the modification time of `path` through touch(1), in local time.
bool touchAt(const QString &path, const QString &when)
{
    // False on a non-zero exit code of touch, so callers wrap this in QVERIFY: a file left with
    // its present modification time would make an age check meaningless.
    return TestSupport::run(QStringLiteral("touch"), {QStringLiteral("-d"), when, path}).exitCode == 0;
}

// Calls one of the appending writers by name; "file" writes the "Qdebug" log
// of the data root, as the message handler does.
void writeWith(const QString &writer, const QString &root, const QString &text, const QDateTime &now)
{
    // Only the "file" writer is handed the root, with the slash it needs at the end. A name other
    // than "file" and "event" falls through to the line log, so a mistyped row fails on its
    // expected file rather than here.
    if (writer == QLatin1String("file"))
        logFileAt(root + QLatin1Char('/'), QStringLiteral("Qdebug"), text, now);
    else if (writer == QLatin1String("event"))
        logEventAt(text, now);
    else
        logLineAt(QStringLiteral("Events.tarvo"), text, now);
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in `_data` fills the table for the slot
// of the same name without the suffix, which then runs once per row; the column names and types
// must match its QFETCH lines.
class TestLogs : public QObject
{
    Q_OBJECT

private slots:
    // Called before every row as well as every plain test, so settings are reset between two rows
    // of one table too.
    void init() { GlobalSettings::reset(); }

    // The three formats differ in ways that are easy to break: the daily log stamps whole seconds,
    // the event log adds milliseconds and puts the text right after them, and the line log ends in
    // CR LF instead of LF.
    void appendsNamedLine_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("file");
        // A QByteArray column, because the comparison is on raw bytes. Its cells need an explicit
        // QByteArray: a bare string literal would be stored as a QString and not fit the column.
        QTest::addColumn<QByteArray>("line");

        // The time passed is 09:05:07.042; the milliseconds are dropped here.
        QTest::newRow("daily log") << "file" << "hello" << "Qdebug-24-03-18.txt"
                                   << QByteArray("**09:05:07** hello\n");
        // The accented letter takes two bytes and the euro sign three, so a log written in a
        // one-byte encoding would not match.
        QTest::newRow("daily log utf-8") << "file" << QStringLiteral("Démarrage €") << "Qdebug-24-03-18.txt"
                                         << QStringLiteral("**09:05:07** Démarrage €\n").toUtf8();
        QTest::newRow("event log") << "event" << "[X]" << "QEvents-24-03-18.txt"
                                   << QByteArray("[ti]2024-03-18 09:05:07.042[X]\n");
        QTest::newRow("event log tag") << "event" << "[WEBSOCKET CMD] reboot" << "QEvents-24-03-18.txt"
                                       << QByteArray("[ti]2024-03-18 09:05:07.042[WEBSOCKET CMD] reboot\n");
        // The file name holds no date, and " [ui] " comes from the writer, not from the text.
        QTest::newRow("line log") << "line" << "PB Download Playlist" << "DATA/LOG/Events.tarvo"
                                  << QByteArray("2024-03-18 | 09:05:07 [ui] PB Download Playlist\r\n");
    }

    // Two calls append two lines to the file named by the date.
    void appendsNamedLine()
    {
        QFETCH(QString, writer);
        QFETCH(QString, text);
        QFETCH(QString, file);
        QFETCH(QByteArray, line);

        TestSupport::DataRoot root;
        // Needed by the line log, which does not create its folder; see
        // `unwritableTargetReported`.
        QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA/LOG"))));
        const QDateTime now = at(QStringLiteral("2024-03-18 09:05:07.042"));

        writeWith(writer, root.path(), text, now);
        // The same call again: a writer that truncated the file would leave one line, and one that
        // wrote a header would leave more than `line + line`.
        writeWith(writer, root.path(), text, now);

        QCOMPARE(TestSupport::readFile(root.file(file)), line + line);
    }

    // The line log has no row because its file has the same name every day.
    void daySplitsAtMidnight_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");

        QTest::newRow("daily log") << "file" << "Qdebug-24-12-31.txt" << "Qdebug-25-01-01.txt";
        QTest::newRow("event log") << "event" << "QEvents-24-12-31.txt" << "QEvents-25-01-01.txt";
    }

    void daySplitsAtMidnight()
    {
        QFETCH(QString, writer);
        QFETCH(QString, before);
        QFETCH(QString, after);

        TestSupport::DataRoot root;
        // The two times are one millisecond apart, and the file must follow the time passed in,
        // not the clock.
        writeWith(writer, root.path(), QStringLiteral("late"), at(QStringLiteral("2024-12-31 23:59:59.999")));
        writeWith(writer, root.path(), QStringLiteral("early"), at(QStringLiteral("2025-01-01 00:00:00.000")));

        const QByteArray first = TestSupport::readFile(root.file(before));
        const QByteArray second = TestSupport::readFile(root.file(after));
        // One newline in each file shows that neither line went to both files or to the wrong one.
        QCOMPARE(first.count('\n'), 1);
        QCOMPARE(second.count('\n'), 1);
        QVERIFY(first.contains("23:59:59"));
        QVERIFY(first.endsWith("late\n"));
        QVERIFY(second.contains("00:00:00"));
        QVERIFY(second.endsWith("early\n"));
    }

    // The first event of a day removes event logs of eight or more calendar
    // days back, counted in midnights rather than in 24-hour periods.
    void firstEventOfDayPurgesOldEventLogs()
    {
        // Turns any warning issued during this test into a failure, so the purge has to pass over
        // the folder and the unrelated files without complaint.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        TestSupport::DataRoot root;
        // One second past midnight is where the two ways of counting part: in whole 24-hour
        // periods the first two entries below are both 7 days old, while in midnights they are 8
        // and 7.
        const QDateTime now = at(QStringLiteral("2024-03-18 00:00:01.000"));

        // `name` is relative to the data root, `changed` becomes the modification time, and
        // `removed` is the outcome expected after the first event.
        struct Entry { const char *name; const char *changed; bool removed; };
        // Age comes from the modification time, not from the name: "QEvents-old" has no date and
        // still goes. The name must start with "QEvents-" including the hyphen, and the file must
        // lie directly in the root, which spares "QEventsX.txt" and the one in "sub".
        const Entry entries[] = {
            {"QEvents-24-03-10.txt", "2024-03-10 23:59:59", true},   // 8 midnights, 7 days 2 s
            {"QEvents-24-03-11.txt", "2024-03-11 00:00:00", false},  // 7 midnights, 7 days 1 s
            {"QEvents-old", "2023-06-01 12:00:00", true},
            {"QEvents-24-03-17.txt", "2024-03-17 23:00:00", false},
            {"QEvents-25-01-01.txt", "2025-01-01 00:00:00", false},  // in the future
            {"Qdebug-24-01-01.txt", "2024-01-01 12:00:00", false},
            {"QEventsX.txt", "2024-01-01 12:00:00", false},
            {"DATA/LOG/Events.tarvo", "2024-01-01 12:00:00", false},
            {"sub/QEvents-24-01-01.txt", "2024-01-01 12:00:00", false},
        };
        for (const Entry &e : entries) {
            QVERIFY(TestSupport::writeFile(root.file(QLatin1String(e.name)), "old\n"));
            // Has to follow the write, which would otherwise set the modification time back to the
            // present.
            QVERIFY(touchAt(root.file(QLatin1String(e.name)), QLatin1String(e.changed)));
        }
        // A folder that looks like an event log is no plain file.
        QVERIFY(QDir().mkpath(root.file(QStringLiteral("QEvents-dir"))));
        QVERIFY(touchAt(root.file(QStringLiteral("QEvents-dir")), QStringLiteral("2024-01-01 12:00:00")));

        // No "QEvents-24-03-18.txt" exists yet, which is what makes this the first event of the
        // day and starts the purge.
        logEventAt(QStringLiteral("[A]"), now);

        for (const Entry &e : entries)
            QVERIFY2(QFileInfo::exists(root.file(QLatin1String(e.name))) != e.removed, e.name);
        // `exists` alone would also accept a file, so the check is that the folder is still a
        // folder.
        QVERIFY(QFileInfo(root.file(QStringLiteral("QEvents-dir"))).isDir());

        // Today's file exists now: a later event of the day purges nothing.
        const QString late = root.file(QStringLiteral("QEvents-24-03-01.txt"));
        QVERIFY(TestSupport::writeFile(late, "old\n"));
        // 17 midnights back, well past the limit of eight: it would go if the purge ran again.
        QVERIFY(touchAt(late, QStringLiteral("2024-03-01 12:00:00")));
        // An hour later is 01:00:01 on the same day, so the event joins the existing file.
        logEventAt(QStringLiteral("[B]"), now.addSecs(3600));
        QVERIFY(QFileInfo::exists(late));

        QCOMPARE(TestSupport::readFile(root.file(QStringLiteral("QEvents-24-03-18.txt"))),
                 QByteArray("[ti]2024-03-18 00:00:01.000[A]\n[ti]2024-03-18 01:00:01.000[B]\n"));
    }

    void lineLogCap_data()
    {
        // Size in bytes of the log before the call; the body fills it with that many 'x'.
        QTest::addColumn<int>("startSize");
        QTest::addColumn<bool>("startsOver");

        // The line below is 34 bytes long.
        QTest::newRow("line ends at the cap: appended") << 100000 - 34 << false;
        // 99967 + 34 = 100001, one more than the cap of 100000. The row above gives 99966 + 34 =
        // 100000, which still fits.
        QTest::newRow("line one byte past the cap: starts over") << 100000 - 33 << true;
        QTest::newRow("already past the cap: starts over") << 100001 << true;
    }

    // The line counts against the cap: the log never grows past it, and when
    // it starts over it starts with the line of that call.
    void lineLogCap()
    {
        QFETCH(int, startSize);
        QFETCH(bool, startsOver);

        TestSupport::DataRoot root;
        const QString path = root.file(QStringLiteral("DATA/LOG/Events.tarvo"));
        const QByteArray start(startSize, 'x');
        QVERIFY(TestSupport::writeFile(path, start));
        const QDateTime now = at(QStringLiteral("2024-03-18 09:05:07.000"));
        const QByteArray first("2024-03-18 | 09:05:07 [ui] first\r\n");
        // Guards the number 34 used in the rows: if the line format changes, this fails first
        // instead of the boundary rows quietly testing other sizes.
        QCOMPARE(first.size(), 34);

        logLineAt(QStringLiteral("Events.tarvo"), QStringLiteral("first"), now);
        // Starting over discards the old content entirely; no 'x' may remain in front of the new
        // line.
        QCOMPARE(TestSupport::readFile(path), startsOver ? first : start + first);
    }

    // One line bigger than the cap is cut to fit, says so, and keeps whole
    // characters.
    void lineLogHugeLineIsCut()
    {
        TestSupport::DataRoot root;
        QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA/LOG"))));
        const QString path = root.file(QStringLiteral("DATA/LOG/Events.tarvo"));
        // 2,621,440 characters of two bytes each, 5,242,880 bytes in all. A two-byte character
        // makes a cut at an odd offset visible.
        const QString huge = QString(5 * 1024 * 1024 / 2, QChar(0x00E9)); // 5 MiB of UTF-8
        logLineAt(QStringLiteral("Events.tarvo"), huge, at(QStringLiteral("2024-03-18 09:05:07.000")));

        const QByteArray written = TestSupport::readFile(path);
        QVERIFY2(written.size() <= 100000, QByteArray::number(written.size()).constData());
        // The lower bound rules out a writer that meets the cap by dropping the line or most of
        // it.
        QVERIFY(written.size() > 99000);
        QVERIFY(written.startsWith("2024-03-18 | 09:05:07 [ui] \xC3\xA9"));
        // The number is the size of the text before the cut, without the stamp and the line end.
        // The note itself counts towards the 100000 bytes.
        QVERIFY(written.endsWith(" [cut: 5242880 bytes]\r\n"));
        const QString text = QString::fromUtf8(written);
        // Half a character would decode to the replacement character U+FFFD, which encodes to
        // other bytes, so the round trip would differ.
        QCOMPARE(text.toUtf8(), written); // no character cut in half
    }

    void dailyLogFlood_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("file");
        QTest::newRow("daily log") << "file" << "Qdebug-24-03-18.txt";
        QTest::newRow("event log") << "event" << "QEvents-24-03-18.txt";
    }

    // A flood stops at the cap with one line saying so; nothing more is
    // written that day, however short; the next day starts afresh.
    void dailyLogFlood()
    {
        QFETCH(QString, writer);
        QFETCH(QString, file);

        TestSupport::DataRoot root;
        const QDateTime now = at(QStringLiteral("2024-03-18 09:05:07.000"));
        const QString line(10000, QLatin1Char('f'));
        // 2000 lines of 10,000 characters, stamps not counted. The total has to stay above
        // `kDailyLogCap`, or the flood never reaches the cap and the checks below fail.
        for (int i = 0; i < 2000; ++i) // 20 MB
            writeWith(writer, root.path(), line, now);
        // Sent a minute later on the same day, to show that a small line does not slip in once the
        // closing notice is written.
        writeWith(writer, root.path(), QStringLiteral("short"), now.addSecs(60));

        const QByteArray written = TestSupport::readFile(root.file(file));
        // The closing notice is included in this size, so the writer must keep room for it.
        QVERIFY2(written.size() <= kDailyLogCap, QByteArray::number(written.size()).constData());
        // A stamped line here is a little over 10,000 bytes, so the margin is just under two
        // lines: the log must fill up nearly to the cap before it closes.
        QVERIFY(written.size() > kDailyLogCap - 20000);
        const QList<QByteArray> lines = written.split('\n');
        // The file ends in a newline, so splitting gives an empty last element and the notice is
        // the one before it.
        QVERIFY(lines.last().isEmpty());
        QVERIFY2(lines.at(lines.size() - 2).endsWith("bytes reached: the rest of the day is dropped"),
                 lines.at(lines.size() - 2).constData());
        QCOMPARE(written.count("the rest of the day is dropped"), 1);
        QVERIFY(!written.contains("short"));

        // The cap applies to one day's file; the new date opens another file and writing resumes.
        writeWith(writer, root.path(), QStringLiteral("next day"), now.addDays(1));
        // Takes the part before the first hyphen, so "Qdebug-24-03-18.txt" gives
        // "Qdebug-24-03-19.txt".
        const QString next = file.left(file.indexOf(QLatin1Char('-'))) + QStringLiteral("-24-03-19.txt");
        QVERIFY(TestSupport::readFile(root.file(next)).endsWith("next day\n"));
    }

    void oldDailyLogsRemoved_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("daily log") << "file" << "Qdebug";
        QTest::newRow("event log") << "event" << "QEvents";
    }

    // The first write of a day keeps the newest 31 daily files of its prefix,
    // today's included; other names stay.
    void oldDailyLogsRemoved()
    {
        QFETCH(QString, writer);
        QFETCH(QString, prefix);

        TestSupport::DataRoot root;
        const QDate today(2024, 3, 18);
        QStringList names;
        // Newest first: index 0 is 2024-03-17, index 29 is 2024-02-17 and index 39 is 2024-02-07.
        // The check below relies on this order.
        for (int back = 1; back <= 40; ++back)
            names << prefix + today.addDays(-back).toString(QStringLiteral("-yy-MM-dd")) + QStringLiteral(".txt");
        // Near misses for both prefixes: no date, an extra letter before the hyphen, a further
        // suffix, and a matching name in a subfolder.
        const QStringList others{"Qdebug-notes.txt", "QdebugX-24-01-01.txt", "QEventsX-24-01-01.txt",
                                 "Qdebug-24-01-01.txt.bak", "sub/" + prefix + "-24-01-01.txt"};
        // Changed just now: the event log's age rule keeps them all.
        for (const QString &name : names + others)
            QVERIFY(TestSupport::writeFile(root.file(name), "old\n"));

        writeWith(writer, root.path(), QStringLiteral("today"), QDateTime(today, QTime(8, 0)));
        // Today's file takes one of the 31 places, which leaves 30 for the older ones: indexes 0
        // to 29 stay and 30 to 39 go.
        for (int i = 0; i < names.size(); ++i)
            QVERIFY2(QFileInfo::exists(root.file(names.at(i))) == (i < 30), qPrintable(names.at(i)));
        for (const QString &name : others)
            QVERIFY2(QFileInfo::exists(root.file(name)), qPrintable(name));

        // A later write of the same day removes nothing.
        QVERIFY(TestSupport::writeFile(root.file(names.last()), "old\n"));
        writeWith(writer, root.path(), QStringLiteral("later"), QDateTime(today, QTime(9, 0)));
        QVERIFY(QFileInfo::exists(root.file(names.last())));
    }

    // Values from outside (a playlist name) cannot add a line to the record.
    void statusRecordValuesStayInTheirLine()
    {
        TestSupport::DataRoot root;
        QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA/LOG"))));
        // The record takes 15 values by position; index 2 is the playlist name and index 13 the IP
        // address.
        QStringList values(15, QStringLiteral("v"));
        // Once wrapped in quotes, this would end its own line and begin a second "IP=" line if the
        // line break were written as it is.
        values[2] = QStringLiteral("Accueil\"\r\nIP=\"6.6.6.6");
        values[13] = QStringLiteral("192.168.1.20");
        writeFtpStatusAt(values, at(QStringLiteral("2024-03-18 09:05:07.000")));

        const QByteArray record = TestSupport::readFile(root.file(QStringLiteral("DATA/LOG/ftp-status.tarvo")));
        // One line for the time and one for each of the 15 values.
        QCOMPARE(record.count("\r\n"), 16);
        QCOMPARE(record.count("\nIP="), 1);
        // The CR and LF are dropped while the inner quotes stay, so the whole value remains on the
        // playlist line.
        QVERIFY(record.contains("\r\nPlayListName=\"Accueil\"IP=\"6.6.6.6\"\r\n"));
        QVERIFY(record.contains("\r\nIP=\"192.168.1.20\"\r\n"));
    }

    void statusRecordIsRewrittenWhole()
    {
        TestSupport::DataRoot root;
        QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA/LOG"))));
        const QString path = root.file(QStringLiteral("DATA/LOG/ftp-status.tarvo"));

        // Same order as the lines of the record from STATE to MAC; CONNECT, the first line, comes
        // from the time argument instead.
        const QStringList first = {
            "12", "0A1B2C", "Accueil", "1", "45.2", "37%", "1920x1080", "raspberry4", "12",
            "V1.00", "0", "8", "512", "192.168.1.20", "B8:27:EB:00:00:01",
        };
        writeFtpStatusAt(first, at(QStringLiteral("2024-03-18 09:05:07.000")));
        QCOMPARE(TestSupport::readFile(path),
                 QByteArray("CONNECT=\"2024-03-18 | 09:05:07\"\r\n"
                            "STATE=\"12\"\r\n"
                            "EMPREINTE=\"0A1B2C\"\r\n"
                            "PlayListName=\"Accueil\"\r\n"
                            "SCREEN=\"1\"\r\n"
                            "TMP=\"45.2\"\r\n"
                            "DSK=\"37%\"\r\n"
                            "RES=\"1920x1080\"\r\n"
                            "SYS=\"raspberry4\"\r\n"
                            "VER=\"12\"\r\n"
                            "BOX=\"V1.00\"\r\n"
                            "USB=\"0\"\r\n"
                            "CONNECTIONSPEED=\"8\"\r\n"
                            "RAM=\"512\"\r\n"
                            "IP=\"192.168.1.20\"\r\n"
                            "MAC=\"B8:27:EB:00:00:01\"\r\n"));

        QStringList second;
        // Numbered values tie each position to its key: v0 must come out as STATE, v13 as IP and
        // v14 as MAC.
        for (int i = 0; i < 15; ++i)
            second << QStringLiteral("v%1").arg(i);
        writeFtpStatusAt(second, at(QStringLiteral("2024-03-19 00:00:00.000")));
        const QByteArray record = TestSupport::readFile(path);
        QCOMPARE(record.count("\r\n"), 16);
        QVERIFY(record.startsWith("CONNECT=\"2024-03-19 | 00:00:00\"\r\nSTATE=\"v0\"\r\n"));
        QVERIFY(record.endsWith("IP=\"v13\"\r\nMAC=\"v14\"\r\n"));
        QVERIFY(!record.contains("Accueil"));
        // Nothing left behind beside the record.
        QCOMPARE(QDir(root.file(QStringLiteral("DATA/LOG"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("ftp-status.tarvo")});
    }

    // A list shorter than the 15 values leaves the missing ones empty.
    void statusRecordFromShortList()
    {
        TestSupport::DataRoot root;
        QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA/LOG"))));
        writeFtpStatusAt({QStringLiteral("7")}, at(QStringLiteral("2024-03-18 09:05:07.000")));
        const QByteArray record = TestSupport::readFile(root.file(QStringLiteral("DATA/LOG/ftp-status.tarvo")));
        // Still 16 lines: a missing value keeps its key, with empty quotes, rather than shortening
        // the record.
        QCOMPARE(record.count("\r\n"), 16);
        QVERIFY(record.contains("\r\nSTATE=\"7\"\r\nEMPREINTE=\"\"\r\n"));
        QVERIFY(record.endsWith("MAC=\"\"\r\n"));
    }

    void unwritableTargetReported_data()
    {
        QTest::addColumn<QString>("writer");

        QTest::newRow("daily log") << "file";
        QTest::newRow("event log") << "event";
        QTest::newRow("line log") << "line";
        QTest::newRow("status record") << "status";
    }

    // The line is lost, the failure goes to the debug stream, the caller goes on.
    void unwritableTargetReported()
    {
        // `ignoreMessage` must come before the call that logs, and it also acts as a check: the
        // test fails if the announced message does not arrive. The text has to match exactly, down
        // to the newline at its end.
        QFETCH(QString, writer);

        TestSupport::DataRoot root;
        const QDateTime now = at(QStringLiteral("2024-03-18 09:05:07.000"));
        const QString folder = root.path() + QLatin1Char('/');

        if (writer == QLatin1String("file")) {
            // A folder in place of the day's file cannot be opened for appending.
            QVERIFY(QDir().mkpath(root.file(QStringLiteral("Qdebug-24-03-18.txt"))));
            QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("qERROR: %1Qdebug-24-03-18.txt write\n").arg(folder)));
            logFileAt(folder, QStringLiteral("Qdebug"), QStringLiteral("lost"), now);
        } else if (writer == QLatin1String("event")) {
            // The data root itself is missing, for this branch only.
            const QString missing = root.path() + QStringLiteral("/missing");
            // Needs a name and must live until after `logEventAt`; an unnamed temporary would be
            // destroyed at the end of this statement, before the event is written.
            const TestSupport::EnvScope missingRoot({{"KELVO_DATA_ROOT", missing}});
            QTest::ignoreMessage(QtWarningMsg, "Le répertoire spécifié n'existe pas.");
            QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("qERROR: %1/QEvents-24-03-18.txt write\n").arg(missing)));
            logEventAt(QStringLiteral("[lost]"), now);
            // The event writer must not create the missing root.
            QVERIFY(!QFileInfo::exists(missing));
        } else if (writer == QLatin1String("line")) {
            // No "DATA/LOG" folder.
            QTest::ignoreMessage(QtDebugMsg, "qERROR: DATA/LOG/ write\n");
            // The message names the relative folder and not the file, unlike the two dated logs,
            // which report the full path.
            logLineAt(QStringLiteral("Events.tarvo"), QStringLiteral("lost"), now);
            QVERIFY(!QFileInfo::exists(root.file(QStringLiteral("DATA/LOG/Events.tarvo"))));
        } else {
            QTest::ignoreMessage(QtDebugMsg, "qERROR: DATA/LOG/ write\n");
            writeFtpStatusAt(QStringList(15, QStringLiteral("x")), now);
            // Nor does the status writer create "DATA/LOG" for itself.
            QVERIFY(!QFileInfo::exists(root.file(QStringLiteral("DATA/LOG"))));
        }
    }

    // The message handler logs from every thread: lines never mix.
    void concurrentLinesStayWhole()
    {
        TestSupport::DataRoot root;
        const QString folder = root.path() + QLatin1Char('/');
        const QDateTime now = at(QStringLiteral("2024-03-18 09:05:07.000"));
        // Long lines make it more likely that unsynchronised writes would overlap and be noticed.
        const QString padding(300, QLatin1Char('p'));
        // 8 threads of 250 lines give 2000 lines of over 300 bytes, which must stay below the
        // daily cap. The pattern below accepts a single digit for the thread, so more than 10
        // threads would need a change there.
        constexpr int threads = 8;
        constexpr int lines = 250;

        QList<QThread *> workers;
        for (int t = 0; t < threads; ++t) {
            // Captures by copy: `t` changes with the next turn of the loop, and a reference to it
            // would give the threads wrong numbers.
            workers << QThread::create([=] {
                for (int i = 0; i < lines; ++i)
                    logFileAt(folder, QStringLiteral("Qdebug"),
                              QStringLiteral("t%1 i%2 ").arg(t).arg(i) + padding, now);
            });
            workers.last()->start();
        }
        for (QThread *w : workers) {
            // A QThread must have finished before it is deleted; destroying one that still runs
            // ends the program.
            QVERIFY(w->wait(30000));
            delete w;
        }

        const QList<QByteArray> written =
            TestSupport::readFile(root.file(QStringLiteral("Qdebug-24-03-18.txt"))).split('\n');
        // 2000 lines plus the empty element after the last newline, so a lost line shows here even
        // if the others are whole.
        QCOMPARE(written.size(), threads * lines + 1);
        QVERIFY(written.last().isEmpty());
        // Anchored at both ends with exactly 300 letters, so a line that was split or joined to
        // another does not match.
        const QRegularExpression whole(QStringLiteral("^\\*\\*09:05:07\\*\\* t\\d i\\d+ p{300}$"));
        for (int i = 0; i < written.size() - 1; ++i)
            QVERIFY2(whole.match(QString::fromUtf8(written.at(i))).hasMatch(), written.at(i).constData());
    }

    // The public writers stamp the current local time.
    void publicWritersUseCurrentTime()
    {
        TestSupport::DataRoot root;
        // Read before the writes and compared again after them: if the date changed in between,
        // the two lines may be in files of different days and the names below could not be relied
        // on.
        const QDate today = QDate::currentDate();
        logFile(root.path() + QLatin1Char('/'), QStringLiteral("Qdebug"), QStringLiteral("now"));
        logEvent(QStringLiteral("[NOW]"));
        if (QDate::currentDate() != today)
            QSKIP("midnight passed during the test");
        const QString day = today.toString(QStringLiteral("yy-MM-dd"));
        // The time of day is not known in advance, so only the end of the line is compared here,
        // and only the date in the event log.
        QVERIFY(TestSupport::readFile(root.file(QStringLiteral("Qdebug-%1.txt").arg(day))).endsWith("** now\n"));
        QVERIFY(TestSupport::readFile(root.file(QStringLiteral("QEvents-%1.txt").arg(day)))
                    .startsWith("[ti]" + today.toString(Qt::ISODate).toLatin1()));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestLogs)
#include "tst_logs.moc"
