/*
 * Feeds messages to the program's Qt message handler and checks what each one leaves behind: a
 * line in the daily file or the live buffer, a reboot request after an image memory error, or a
 * quit and a mailbox command after a display failure. The last tests cover the dated file that
 * turns debugging on for a few days. The switches, the live buffer and the Kelvo pointer are
 * shared by the whole process, so they are reset before and after every test. Reading the live
 * buffer also empties it, so a test takes it only when its messages are in.
 */
#include "globalsettings.h"
#include "kelvo.h"
#include "kvfile.h"
#include "messagehandler.h"
#include "paramstore.h"
#include "seams.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QLockFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// The value a display failure leaves under #200# in DATA/HALVEK.txt.
const QString kMailboxCommand = QStringLiteral("ERRORMESSAGE: Fatal Error HDMI");

// On 5 March 2024 the name is Qdebug-24-03-05.txt.
QString dailyLogPath(const TestSupport::DataRoot &root)
{
    return root.file(QStringLiteral("Qdebug-") + QDate::currentDate().toString(QStringLiteral("yy-MM-dd"))
                     + QStringLiteral(".txt"));
}

// Decoded as UTF-8, which the accented switch messages need in order to compare equal.
QString dailyLog(const TestSupport::DataRoot &root)
{
    return QString::fromUtf8(TestSupport::readFile(dailyLogPath(root)));
}

// Calls the handler without going through Qt, so nothing has to be installed and a type with no
// logging macro of its own can be passed too.
void handle(QtMsgType type, const QString &text)
{
    messageHandler(type, QMessageLogContext(), text);
}

// Runs `step` inside the event loop; the result is the loop's return code:
// 0 when the step asked to quit, 7 otherwise. The "otherwise" is posted after
// the step, so a quit the step queued always comes first, however slow the
// machine.
int runStep(const std::function<void()> &step)
{
    // The step has to wait for exec(): a quit asked for before the loop runs would have no effect.
    QTimer::singleShot(0, [step] {
        step();
        // Two hops: quit() itself posts a quit event when its queued call runs.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] {
            // The outer call is queued behind the step's quit call, and this inner one behind the
            // quit event which that call posts.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(7); }, Qt::QueuedConnection);
        }, Qt::QueuedConnection);
    });
    const int code = QCoreApplication::exec();
    // What the loop left unprocessed must not reach the next test's loop.
    QCoreApplication::removePostedEvents(QCoreApplication::instance());
    return code;
}

// The handler is installed for the scope of a test and the test's own restored after.
struct InstalledHandler
{
    // The call that installs the handler also returns the one it replaces. The destructor puts
    // that back even when a failed check leaves the test early.
    InstalledHandler() : previous(qInstallMessageHandler(messageHandler)) {}
    ~InstalledHandler() { qInstallMessageHandler(previous); }
    QtMessageHandler previous;
};

} // namespace

// A type no enumerator names. The enum's range is 0..7 (no fixed underlying
// type): a value beyond it would be undefined.
constexpr int kUnknownType = 7;

class TestMessageHandler : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        GlobalSettings::reset();
        debugEnabled = false;
        liveDebugEnabled = false;
        kelvoInstance = nullptr;
        // Called only for its side effect of emptying the buffer; the text is dropped.
        takeLiveLogBuffer();
    }
    void cleanup() { init(); }

    void formats_data()
    {
        // The type travels as an int and is cast back in the test, so a value without an
        // enumerator can be a row as well.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("expected");
        QTest::newRow("debug") << int(QtDebugMsg) << "Debug: abc";
        QTest::newRow("warning") << int(QtWarningMsg) << "Warning: abc";
        QTest::newRow("critical") << int(QtCriticalMsg) << "Critical: abc";
        QTest::newRow("fatal") << int(QtFatalMsg) << "Fatal: abc";
        // Info is the one type wrapped in markup, and the daily file receives that markup
        // unchanged.
        QTest::newRow("info") << int(QtInfoMsg) << "<font color='yellow'>Info: abc</font>";
        QTest::newRow("unknown type") << kUnknownType << "";
    }
    void formats()
    {
        QFETCH(int, type);
        QFETCH(QString, expected);
        QCOMPARE(formatMessage(QtMsgType(type), QStringLiteral("abc")), expected);
    }

    // The daily file gets "**hh:mm:ss** <formatted>" while the switch is on, nothing otherwise.
    void dailyFile_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("enabled");
        // An empty text stands for "no file at all", not for an empty line.
        QTest::addColumn<QString>("expectedText");
        QTest::newRow("debug, switch on") << int(QtDebugMsg) << true << "Debug: abc";
        QTest::newRow("info, switch on") << int(QtInfoMsg) << true << "<font color='yellow'>Info: abc</font>";
        QTest::newRow("debug, switch off") << int(QtDebugMsg) << false << "";
        QTest::newRow("unknown type, switch on") << kUnknownType << true << "";
    }
    void dailyFile()
    {
        QFETCH(int, type);
        QFETCH(bool, enabled);
        QFETCH(QString, expectedText);
        TestSupport::DataRoot root;
        debugEnabled = enabled;
        // On in every row, so that the unknown type can be shown to leave the live buffer empty
        // too.
        liveDebugEnabled = true;
        handle(QtMsgType(type), QStringLiteral("abc"));

        if (expectedText.isEmpty()) {
            QVERIFY(!QFile::exists(dailyLogPath(root)));
            if (type == kUnknownType)
                QCOMPARE(takeLiveLogBuffer(), QString());
            return;
        }
        // Matches for example "**14:05:09** Debug: abc" followed by a line end.
        const QRegularExpression line(QStringLiteral("^\\*\\*\\d\\d:\\d\\d:\\d\\d\\*\\* ")
                                      + QRegularExpression::escape(expectedText) + QStringLiteral("\n$"));
        QVERIFY2(line.match(dailyLog(root)).hasMatch(), qPrintable(dailyLog(root)));
    }

    void liveBufferLine()
    {
        TestSupport::DataRoot root;
        // Only the live switch is on. The missing daily file at the end shows that the two
        // switches work independently.
        liveDebugEnabled = true;
        const QTime before = QTime::currentTime();
        handle(QtWarningMsg, QStringLiteral("x"));
        const QTime after = QTime::currentTime();

        const QString buffer = takeLiveLogBuffer();
        const QRegularExpression line(QStringLiteral("^\\*\\*(\\d\\d:\\d\\d:\\d\\d)\\*\\* Warning: x\n$"));
        const QRegularExpressionMatch m = line.match(buffer);
        QVERIFY2(m.hasMatch(), qPrintable(buffer));
        const QTime stamp = QTime::fromString(m.captured(1), QStringLiteral("hh:mm:ss"));
        // The stamp has whole seconds, so the start time is cut to its second first. With a start
        // at 10:15:42.700 the lower bound is 10:15:42.000, and a stamp of 10:15:42 passes.
        QVERIFY(stamp >= before.addMSecs(-before.msec()) && stamp <= after);
        QCOMPARE(takeLiveLogBuffer(), QString()); // taking empties it
        QVERIFY(!QFile::exists(dailyLogPath(root)));
    }

    // Past the bound the oldest lines go; what stays is whole lines, newest last.
    void liveBufferIsBounded()
    {
        TestSupport::DataRoot root;
        liveDebugEnabled = true;
        const QString filler(1000, QLatin1Char('a'));
        // A line with a four-digit number takes 1026 characters: 20 for stamp and type, 4 for the
        // number, a space, the filler and the line end.
        const int count = 1200; // about 1.2 million characters
        for (int i = 0; i < count; ++i)
            handle(QtDebugMsg, QString::number(i) + QLatin1Char(' ') + filler);

        const QString buffer = takeLiveLogBuffer();
        QVERIFY(buffer.size() <= kLiveLogLimit);
        // Trimming removes whole lines of about 1026 characters, so the buffer may end up short of
        // the limit by part of a line. A buffer that was simply emptied at the limit would fail
        // here.
        QVERIFY(buffer.size() > kLiveLogLimit - 2000);
        const QStringList lines = buffer.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QRegularExpression whole(QStringLiteral("^\\*\\*\\d\\d:\\d\\d:\\d\\d\\*\\* Debug: (\\d+) a{1000}$"));
        // Only the oldest lines may be missing, so the first number follows from how many are
        // left: with 1000 lines it must be 200, and the last one 1199.
        int expected = count - int(lines.size());
        for (const QString &l : lines) {
            const QRegularExpressionMatch m = whole.match(l);
            QVERIFY2(m.hasMatch(), qPrintable(l.left(80)));
            // Counting up by one for each line catches a gap or a swapped pair in the middle.
            QCOMPARE(m.captured(1).toInt(), expected++);
        }
        QCOMPARE(expected, count);
    }

    // Switching on is not in the daily file, switching off is; the live switch-on
    // is the first live line.
    void debugSwitchHandlers()
    {
        TestSupport::DataRoot root;
        // The qDebug calls below now take the route of the program's own messages instead of going
        // to the test's log.
        InstalledHandler installed;

        onActiveDebug();
        QVERIFY(debugEnabled);
        QVERIFY(!dailyLog(root).contains(QStringLiteral("DebugActif activée!!!")));
        onDesActiveDebug();
        QVERIFY(!debugEnabled);
        QVERIFY(dailyLog(root).contains(QStringLiteral("** Debug: DebugActif désactivée!!!\n")));
        qDebug("after the switch-off");
        QVERIFY(!dailyLog(root).contains(QStringLiteral("after the switch-off")));

        // The live switch is already on when its message goes out, unlike the daily one above, so
        // both the on and the off message land in the buffer.
        onActiveDebugLive();
        QVERIFY(liveDebugEnabled);
        onDesActiveDebugLive();
        QVERIFY(!liveDebugEnabled);
        qDebug("after the live switch-off");
        const QStringList lines = takeLiveLogBuffer().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The daily switch messages came before the live switch was on and the last qDebug after
        // it was off, so just the two live messages remain.
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).endsWith(QStringLiteral("** Debug: DebugActif LIVE activée!!!")));
        QVERIFY(lines.at(1).endsWith(QStringLiteral("** Debug: DebugActif LIVE désactivée!!!")));
    }

    void imageMemoryAsksForReboot_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withKelvo");
        QTest::addColumn<int>("reboots");
        QTest::newRow("out of memory") << int(QtDebugMsg) << "QImage: out of memory, returning null image" << true << 1;
        QTest::newRow("decoding error") << int(QtWarningMsg) << "QML QQuickImage: Error decoding: file:///a.png" << true << 1;
        QTest::newRow("before Kelvo exists") << int(QtDebugMsg) << "QImage: out of memory" << false << 0;
        // The match is case-sensitive, so the same words in lower case ask for nothing.
        QTest::newRow("other lower case") << int(QtDebugMsg) << "qimage: out of memory" << true << 0;
        // A type the handler does not know gets no reaction, even when the text would match.
        QTest::newRow("unknown type") << kUnknownType << "QImage: out of memory" << true << 0;
    }
    void imageMemoryAsksForReboot()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(bool, withKelvo);
        QFETCH(int, reboots);
        TestSupport::DataRoot root;
        Kelvo kelvo;
        QSignalSpy spy(&kelvo, &Kelvo::signalForceReboot);
        // Creating a Kelvo does not register it. Without this assignment the handler has nobody to
        // signal, which is what the "before Kelvo exists" row relies on.
        if (withKelvo)
            kelvoInstance = &kelvo;

        handle(QtMsgType(type), text);
        QCOMPARE(spy.count(), 0); // queued: it runs later, on the GUI thread
        // Delivers the queued request, since no event loop is running here.
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), reboots);
    }

    void kelvoGoneIsForgotten()
    {
        auto kelvo = std::make_unique<Kelvo>();
        kelvoInstance = kelvo.get();
        kelvo.reset();
        // The destructor has to clear the pointer, or a later message would be passed to a
        // destroyed object.
        QCOMPARE(kelvoInstance.load(), nullptr);
        // There is no result to compare: the message and the event pass must simply get through
        // without touching the Kelvo that is gone.
        handle(QtDebugMsg, QStringLiteral("QImage: out of memory"));
        QCoreApplication::processEvents();
    }

    void displayFailureStopsProgram_data()
    {
        QTest::addColumn<QString>("board");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("quits");
        // This text stops the program only as a warning and only on ubuntu and raspberry5 among
        // the boards tried. The DRM text below does so as a critical message, whichever of the two
        // boards is set.
        const QString xcb = QStringLiteral("QXcbConnection: XCB error: 3 (BadWindow)");
        const QString drm = QStringLiteral("Could not queue DRM page flip on screen HDMI1 (Permission denied)");
        QTest::newRow("xcb on ubuntu") << "ubuntu" << int(QtWarningMsg) << xcb << true;
        QTest::newRow("xcb on raspberry5") << "raspberry5" << int(QtWarningMsg) << xcb << true;
        QTest::newRow("xcb on raspberry4") << "raspberry4" << int(QtWarningMsg) << xcb << false;
        // The board name is compared whole, so ubuntu-20.04 does not count as ubuntu.
        QTest::newRow("xcb on ubuntu-20.04") << "ubuntu-20.04" << int(QtWarningMsg) << xcb << false;
        QTest::newRow("xcb as debug on ubuntu") << "ubuntu" << int(QtDebugMsg) << xcb << false;
        QTest::newRow("drm critical on raspberry4") << "raspberry4" << int(QtCriticalMsg) << drm << true;
        QTest::newRow("drm critical on windows") << "windows" << int(QtCriticalMsg) << drm << true;
        QTest::newRow("drm as debug") << "raspberry4" << int(QtDebugMsg) << drm << false;
        QTest::newRow("drm as warning") << "raspberry5" << int(QtWarningMsg) << drm << false;
    }
    void displayFailureStopsProgram()
    {
        QFETCH(QString, board);
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(bool, quits);
        TestSupport::DataRoot root;
        GlobalSettings::systemBoard = board;

        // Capturing by reference is fine here because runStep returns only after the step has run.
        const int code = runStep([&] { handle(QtMsgType(type), text); });
        // The loop returns 0 after a quit and 7 when the step asked for none.
        QCOMPARE(code == 0, quits);
        // The command and the quit go together: a message that does not stop the program must
        // leave the mailbox empty.
        QCOMPARE(getParam(QStringLiteral("#200#"), QStringLiteral("DATA/HALVEK.txt")),
                 quits ? kMailboxCommand : QString());
    }

    // The service program reads and resets the mailbox under its lock: the
    // restart request waits for a lock the other side holds.
    void serviceMailboxWaitsForItsLock()
    {
        TestSupport::DataRoot root;
        GlobalSettings::systemBoard = QStringLiteral("raspberry4");
        // QLockFile does not create folders, so the folder has to exist before the lock is taken.
        QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA"))));
        // The exclusion works only because this name, the mailbox path plus .lock, is the one the
        // writer locks as well.
        QLockFile held(root.file(QStringLiteral("DATA/HALVEK.txt.lock")));
        QVERIFY(held.tryLock(0));

        // The handler blocks while the lock is held, so it runs in a thread of its own and leaves
        // this one free to release the lock.
        std::unique_ptr<QThread> writer(QThread::create([] {
            handle(QtCriticalMsg, QStringLiteral("Could not queue DRM page flip on screen HDMI1"));
        }));
        writer->start();
        // Still running after 300 ms, so the writer is waiting and has neither given up nor
        // written past the lock.
        QVERIFY(!writer->wait(300));
        // The read returns although the lock is held, and shows that nothing has been written yet.
        QCOMPARE(getParam(QStringLiteral("#200#"), QStringLiteral("DATA/HALVEK.txt")), QString());
        held.unlock();
        QVERIFY(writer->wait(10000));
        QCOMPARE(getParam(QStringLiteral("#200#"), QStringLiteral("DATA/HALVEK.txt")), kMailboxCommand);
        // The writer has released its own lock too; a file left behind could hold up the next one
        // to ask for it.
        QVERIFY(!QFileInfo::exists(root.file(QStringLiteral("DATA/HALVEK.txt.lock"))));
        QCoreApplication::removePostedEvents(QCoreApplication::instance()); // the queued quit
    }

    // The store writers name the key, never the value: the daily log and
    // the live buffer go to the server.
    void storeWritersKeepValuesOutOfTheLog()
    {
        TestSupport::DataRoot root;
        QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA"))));
        // Both outputs are on, so a value that slipped into either of them would be found.
        debugEnabled = true;
        liveDebugEnabled = true;
        const QString secret = QStringLiteral("s3cr3t-Pw!");
        {
            InstalledHandler installed;
            QVERIFY(writeParamsCrypt({"PASSWORD"}, {secret}, QStringLiteral("DATA/BOX.tarvo")));
            ParamStore store;
            // The suffix makes each write store a different value. The search for the secret below
            // still finds it, since the secret is the start of each one.
            QVERIFY(store.setParamCrypt(QStringLiteral("DATA/BOX.tarvo"), QStringLiteral("PASSWORD"), secret + QLatin1Char('2')));
            QVERIFY(setParamCryptFile(QStringLiteral("DATA/BOX.tarvo"), QStringLiteral("PASSWORD"), secret + QLatin1Char('3')));
            QVERIFY(setParam(QStringLiteral("PASSWORD"), secret, QStringLiteral("DATA/NETWORK.txt")));
        }
        const QString daily = dailyLog(root);
        // Shows that the writer did log, without which the absence checks would prove nothing. The
        // line end straight after the key shows that no value follows it.
        QVERIFY2(daily.contains(QStringLiteral("setParamCrypt: BALISE:PASSWORD\n")), qPrintable(daily));
        QVERIFY2(!daily.contains(secret), qPrintable(daily));
        QVERIFY(!takeLiveLogBuffer().contains(secret));
    }

    // A failure raised inside the handler (the daily file cannot be written)
    // neither loops nor reaches the handler again, whether the message came
    // through Qt or by a direct call.
    void messageRaisedInsideHandler_data()
    {
        QTest::addColumn<bool>("throughQt");
        QTest::newRow("through qDebug") << true;
        QTest::newRow("direct call") << false;
    }
    void messageRaisedInsideHandler()
    {
        QFETCH(bool, throughQt);
        TestSupport::DataRoot root;
        // A plain file stands where the data root needs a folder, so no path below it can be
        // created and opening the daily file fails.
        QVERIFY(TestSupport::writeFile(root.file(QStringLiteral("blocker")), "not a folder"));
        const QByteArray previousRoot = qgetenv("KELVO_DATA_ROOT");
        qputenv("KELVO_DATA_ROOT", root.file(QStringLiteral("blocker/box")).toLocal8Bit());
        // Follows each change of the variable, here and again when the old value is put back.
        Seams::reload();
        debugEnabled = true;
        liveDebugEnabled = true;
        {
            InstalledHandler installed;
            // Qt keeps an installed handler from being entered again while it handles a qDebug.
            // The direct call has no such cover and depends on the handler's own guard.
            if (throughQt)
                qDebug("x");
            else
                handle(QtDebugMsg, QStringLiteral("x"));
            qDebug("y");
        }
        // Put back before the checks, so a failed one cannot leave the wrong root to later tests.
        qputenv("KELVO_DATA_ROOT", previousRoot);
        Seams::reload();

        const QStringList lines = takeLiveLogBuffer().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // A message raised by the failed write and let through would appear as an extra line.
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).endsWith(QStringLiteral("** Debug: x")));
        QVERIFY(lines.at(1).endsWith(QStringLiteral("** Debug: y"))); // the guard is released
    }

    // Lines of threads that log at once stay whole, in the file and in the
    // buffer, while the GUI thread takes the buffer.
    void threadsLogAtOnce()
    {
        TestSupport::DataRoot root;
        debugEnabled = true;
        liveDebugEnabled = true;
        const int threads = 4;
        // The thread's lambda uses this without capturing it, which compiles only while it is a
        // const int with a constant value.
        const int perThread = 500;
        QList<QThread *> workers;
        for (int t = 0; t < threads; ++t) {
            // The thread number is captured by value, since the loop variable changes before the
            // thread runs.
            workers << QThread::create([t] {
                for (int i = 0; i < perThread; ++i)
                    handle(QtDebugMsg, QStringLiteral("t%1-%2").arg(t).arg(i));
            });
        }
        // Started only after all of them exist, so that their runs overlap as much as possible.
        for (QThread *w : workers)
            w->start();
        QString taken;
        bool running = true;
        while (running) {
            // Taken before the threads are looked at, so a line logged in between stays in the
            // buffer for the final take.
            taken += takeLiveLogBuffer();
            running = false;
            for (QThread *w : workers)
                running = running || !w->isFinished();
        }
        for (QThread *w : workers) {
            // A QThread must have ended before it is deleted; destroying a running one aborts the
            // program.
            QVERIFY(w->wait(10000));
            delete w;
        }
        // Collects what was logged after the loop's last take. With every thread ended, nothing
        // can follow.
        taken += takeLiveLogBuffer();

        // Anchored at both ends, so two lines run together or one cut in half cannot match.
        const QRegularExpression whole(QStringLiteral("^\\*\\*\\d\\d:\\d\\d:\\d\\d\\*\\* Debug: (t\\d-\\d+)$"));
        for (const QString &text : {dailyLog(root), taken}) {
            // Threads may interleave in any order, so the texts are gathered in a set. 4 threads
            // with 500 lines each give 2000 lines, and 2000 different texts among them mean that
            // none was lost or doubled.
            QSet<QString> seen;
            const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QCOMPARE(lines.size(), threads * perThread);
            for (const QString &l : lines) {
                const QRegularExpressionMatch m = whole.match(l);
                QVERIFY2(m.hasMatch(), qPrintable(l));
                seen.insert(m.captured(1));
            }
            QCOMPARE(seen.size(), threads * perThread);
        }
    }

    void debugSwitchFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<bool>("on");
        // The date is read as day/month/year, and the switch holds for five days counting the
        // first: 1 to 5 March here.
        const QByteArray march = "01/03/2024";
        QTest::newRow("day before the start") << march << QDate(2024, 2, 29) << false;
        QTest::newRow("start day") << march << QDate(2024, 3, 1) << true;
        QTest::newRow("fifth day") << march << QDate(2024, 3, 5) << true;
        QTest::newRow("sixth day") << march << QDate(2024, 3, 6) << false;
        // Only the first line counts, and a carriage return at its end does no harm.
        QTest::newRow("line end and more lines") << QByteArray("01/03/2024\r\nnext\n") << QDate(2024, 3, 3) << true;
        // 30 and 31 December and 1 to 3 January make the five days, so 4 January is already off.
        QTest::newRow("across the year end") << QByteArray("30/12/2023") << QDate(2024, 1, 3) << true;
        QTest::newRow("across the year end, over") << QByteArray("30/12/2023") << QDate(2024, 1, 4) << false;
        // A day that does not exist is not moved on to March; the switch is off.
        QTest::newRow("31 February") << QByteArray("31/02/2024") << QDate(2024, 3, 1) << false;
        QTest::newRow("empty file") << QByteArray() << QDate(2024, 3, 1) << false;
        // The valid date on the second line is not looked for.
        QTest::newRow("empty first line") << QByteArray("\n01/03/2024") << QDate(2024, 3, 1) << false;
        QTest::newRow("other date form") << QByteArray("2024-03-01") << QDate(2024, 3, 1) << false;
    }
    void debugSwitchFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QDate, today);
        QFETCH(bool, on);
        TestSupport::DataRoot root;
        const QString path = root.file(QStringLiteral("DebugActif.txt"));
        QVERIFY(TestSupport::writeFile(path, content));
        // The day is passed in, so the rows do not depend on the machine's clock.
        QCOMPARE(checkDebugActif(today), on);
        QCOMPARE(TestSupport::readFile(path), content); // only read, never rewritten
    }

    void debugSwitchFileMissing()
    {
        TestSupport::DataRoot root;
        const QString path = root.file(QStringLiteral("DebugActif.txt"));
        // A missing file counts as on, and the call creates it with the given day as its start.
        QVERIFY(checkDebugActif(QDate(2024, 6, 10)));
        QCOMPARE(TestSupport::readFile(path), QByteArray("10/06/2024"));
        QVERIFY(checkDebugActif(QDate(2024, 6, 10))); // the next start of the day
        // The start stays at 10 June, so 14 June is the last day on and the 15th is the sixth.
        QVERIFY(!checkDebugActif(QDate(2024, 6, 15)));

        // A switch that is there but cannot be read counts as off.
        QVERIFY(QFile::remove(path));
        // A folder with the file's name exists but cannot be opened as a file, so the call must
        // not treat it as missing and start a new period.
        QVERIFY(QDir().mkdir(path));
        QVERIFY(!checkDebugActif(QDate(2024, 6, 10)));
    }
};

// A core application is enough, because the display errors here are only texts and no window is
// opened.
QTEST_GUILESS_MAIN(TestMessageHandler)
#include "tst_messagehandler.moc"
