/*
 * Feeds fixed inputs to the start-up functions of the service program and compares results, log
 * files and exit codes with literal expectations. Tests that touch the data tree create a DataRoot
 * first, because the functions under test take no root path and find the tree through process-wide
 * state. Logging tests then open a HandlerScope, send their messages, and read the day's file back
 * through todaysDebugLog(). Dates, times, product types and versions are passed in where the
 * functions accept them, so those results do not depend on the day or the host.
 */
#include "buildconfig.h"
#include "datapath.h"
#include "edition.h"
#include "globalsettings.h"
#include "platformname.h"
#include "servicestartup.h"
#include "servicestyle.h"
#include "testsupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

using namespace TestSupport;

namespace {

// Installs the service handler for one scope, debugging on or off.
class HandlerScope
{
public:
    // The flag is set before the handler goes in, so the first message to reach
    // serviceMessageHandler already meets the wanted debug state.
    explicit HandlerScope(bool debug)
    {
        g_debugActive = debug;
        m_previous = qInstallMessageHandler(serviceMessageHandler);
    }
    // Puts the earlier handler back before clearing the flag. The flag goes to false and not to
    // its former value, so one scope must not be opened inside another.
    ~HandlerScope()
    {
        qInstallMessageHandler(m_previous);
        g_debugActive = false;
    }

private:
    // What qInstallMessageHandler returned, kept so that later messages reach the test framework's
    // output again.
    QtMessageHandler m_previous;
};

// Builds the name from the date at the moment of the call: on 20 March 2024 it gives
// QdebugHALVEK-24-03-20.txt in the current data root. A DataRoot must therefore be alive when this
// is called.
QString todaysDebugLog()
{
    return dataPath(QStringLiteral("QdebugHALVEK-") + QDate::currentDate().toString(QStringLiteral("yy-MM-dd"))
                    + QStringLiteral(".txt"));
}

} // namespace

// QtTest runs the private slots one by one, and calls a slot ending in _data first to fill the
// rows of its namesake. There is no init() or cleanup() here, so each test sets up the
// process-wide state it needs.
class TestServiceStartup : public QObject
{
    Q_OBJECT

private slots:
    void fontRatio_data();
    void fontRatio();
    void debugSwitch_data();
    void debugSwitch();
    void missingSwitchIsCreatedOn();
    void messageText_data();
    void messageText();
    void logLineFormat();
    void handlerWritesOnlyWhileDebugging();
    void criticalEndsTheEventLoop_data();
    void criticalEndsTheEventLoop();
    void twoThreadsLogWholeLines();
    void versionText();
    void platformName_data();
    void platformName();
    void boardModelUnderSysroot();
    void editionWithoutWriteBack_data();
    void editionWithoutWriteBack();
};

// The rows sit on both sides of each step: 72.9 still counts as 72 and gives 1.7, while 73 gives
// 1.0; 108.9 gives 1.0 and 109 gives 1.1. Above 168 the ratio falls back to 1.0 instead of growing
// further.
void TestServiceStartup::fontRatio_data()
{
    QTest::addColumn<double>("dpi");
    QTest::addColumn<double>("ratio");
    const std::pair<double, double> rows[] = {
        {0, 1.7},   {72, 1.7},  {72.9, 1.7}, {73, 1.0},  {108, 1.0}, {108.9, 1.0}, {109, 1.1},
        {120, 1.1}, {121, 1.2}, {144, 1.2},  {145, 1.3}, {168, 1.3}, {169, 1.0},   {600, 1.0},
    };
    // %g prints 72.9 and 73 without padding, so each row gets a short tag of its own.
    for (const auto &[dpi, ratio] : rows)
        QTest::addRow("%g dpi", dpi) << dpi << ratio;
}

void TestServiceStartup::fontRatio()
{
    QFETCH(double, dpi);
    QFETCH(double, ratio);
    // QCOMPARE allows doubles a small relative tolerance, so a ratio such as 1.1 need not match to
    // the last bit.
    QCOMPARE(serviceFontRatio(dpi), ratio);
}

void TestServiceStartup::debugSwitch_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("on");
    // Must stay the same day as the one debugSwitch() passes to isDebugActive(), as the offsets
    // below are counted from it.
    const QDate today(2024, 3, 20);
    // Writes the date in the switch file's own format: day(-15) is 05/03/2024 and day(-16) is
    // 04/03/2024.
    auto day = [&](int offset) { return today.addDays(offset).toString(QStringLiteral("dd/MM/yyyy")).toUtf8(); };
    QTest::newRow("today") << day(0) << true;
    // The last day that still counts. The switch holds from the written day through the fifteenth
    // day after it, and a date in the future does not turn it on.
    QTest::newRow("15 days ago") << day(-15) << true;
    QTest::newRow("16 days ago") << day(-16) << false;
    QTest::newRow("tomorrow") << day(1) << false;
    QTest::newRow("CR LF after the date") << day(-3) + "\r\n" << true;
    QTest::newRow("second line ignored") << day(-3) + "\nrubbish" << true;
    // Has the right shape but names no real day, so it must read as off and not roll over into
    // March.
    QTest::newRow("31 February") << QByteArray("31/02/2024") << false;
    QTest::newRow("text") << QByteArray("debug on") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("other format") << QByteArray("2024-03-20") << false;
}

void TestServiceStartup::debugSwitch()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, on);
    DataRoot root(QStringLiteral("ubuntu"));
    QVERIFY(writeFile(root.file(QStringLiteral("DebugActif.txt")), content));
    QCOMPARE(isDebugActive(QDate(2024, 3, 20)), on);
    // Asking must not alter an existing file, even one that is out of date or unreadable as a
    // date.
    QCOMPARE(readFile(root.file(QStringLiteral("DebugActif.txt"))), content);
}

void TestServiceStartup::missingSwitchIsCreatedOn()
{
    DataRoot root(QStringLiteral("ubuntu"));
    // With no file the answer is on, and the call itself writes the given day. By the rule tested
    // above, such a switch would still be on at 04/04/2024 and off from 05/04/2024.
    QVERIFY(isDebugActive(QDate(2024, 3, 20)));
    QCOMPARE(readFile(root.file(QStringLiteral("DebugActif.txt"))), QByteArray("20/03/2024"));
}

void TestServiceStartup::messageText_data()
{
    // The message type travels as an int and is cast back to QtMsgType in messageText().
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("expected");
    QTest::newRow("debug") << int(QtDebugMsg) << QStringLiteral("Debug: abc");
    QTest::newRow("warning") << int(QtWarningMsg) << QStringLiteral("Warning: abc");
    QTest::newRow("critical") << int(QtCriticalMsg) << QStringLiteral("Critical: abc");
    QTest::newRow("fatal") << int(QtFatalMsg) << QStringLiteral("Fatal: abc");
    // Info is the odd one out: it yields no text at all, so the "abc" is dropped along with the
    // prefix.
    QTest::newRow("info") << int(QtInfoMsg) << QString();
}

void TestServiceStartup::messageText()
{
    QFETCH(int, type);
    QFETCH(QString, expected);
    QCOMPARE(serviceMessageText(QtMsgType(type), QStringLiteral("abc")), expected);
}

void TestServiceStartup::logLineFormat()
{
    DataRoot root(QStringLiteral("ubuntu"));
    // Carries its own trailing slash, because the paths read back below are made by plain
    // concatenation.
    const QString folder = root.path() + QLatin1Char('/');
    const QDateTime at(QDate(2024, 3, 20), QTime(7, 8, 9));
    // The fixed time shows the zero padding: 7, 8 and 9 must come out as 07:08:09, and the date in
    // the file name as 24-03-20.
    serviceLogFileAt(folder, QStringLiteral("QdebugHALVEK"), QStringLiteral("Debug: one"), at);
    // An empty text still appends a line, made of the time prefix and a newline. It also shows
    // that a second call adds to the file and does not replace it.
    serviceLogFileAt(folder, QStringLiteral("QdebugHALVEK"), QString(), at);
    // Any line under this base name would create Halvek-24-03-20.txt, which must not appear.
    serviceLogFileAt(folder, QStringLiteral("Halvek"), QStringLiteral("Debug: never"), at);

    QCOMPARE(readFile(folder + QStringLiteral("QdebugHALVEK-24-03-20.txt")),
             QByteArray(" [ti] 07:08:09 [ui] Debug: one\n [ti] 07:08:09 [ui] \n"));
    QVERIFY(!QFile::exists(folder + QStringLiteral("Halvek-24-03-20.txt")));
}

void TestServiceStartup::handlerWritesOnlyWhileDebugging()
{
    DataRoot root(QStringLiteral("ubuntu"));
    {
        // The run with debugging off has to come first, since the file written by the other run
        // would spoil the check that none exists.
        HandlerScope handler(false);
        qWarning("not written");
    }
    QVERIFY(!QFile::exists(todaysDebugLog()));
    {
        HandlerScope handler(true);
        qDebug("written");
        qInfo("info");
    }
    // Two lines that each end in a newline split into three pieces, the last one empty. The
    // handler scope is closed by now, so nothing more is added while the checks run.
    const QList<QByteArray> lines = readFile(todaysDebugLog()).split('\n');
    QCOMPARE(lines.size(), 3);
    // Only the end is compared, because the line starts with the real time of the call.
    QVERIFY(lines.at(0).endsWith(" [ui] Debug: written"));
    // qInfo() has no text in the service's format, yet it still leaves a line with the bare
    // prefix.
    QVERIFY(lines.at(1).endsWith(" [ui] "));
    QVERIFY(lines.at(2).isEmpty());
}

// Critical appears with debugging on and off, as ending the program must not depend on whether a
// log is kept.
void TestServiceStartup::criticalEndsTheEventLoop_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("debug");
    QTest::addColumn<bool>("quits");
    QTest::newRow("critical, debug off") << int(QtCriticalMsg) << false << true;
    QTest::newRow("critical, debug on") << int(QtCriticalMsg) << true << true;
    QTest::newRow("fatal") << int(QtFatalMsg) << false << true;
    QTest::newRow("warning") << int(QtWarningMsg) << true << false;
    QTest::newRow("debug") << int(QtDebugMsg) << false << false;
}

// Tells from the exit code who ended the loop: 0 means the handler asked for it, 7 means nothing
// did and the fallback ran.
void TestServiceStartup::criticalEndsTheEventLoop()
{
    QFETCH(int, type);
    QFETCH(bool, debug);
    QFETCH(bool, quits);
    DataRoot root(QStringLiteral("ubuntu"));
    HandlerScope handler(debug);
    // The step runs inside the loop; the fallback exit is posted two hops
    // after it, so a quit the handler queued always comes first.
    QTimer::singleShot(0, [type] {
        // The handler is called directly because a real qFatal() would abort the test process once
        // the handler returned.
        serviceMessageHandler(QtMsgType(type), QMessageLogContext(), QStringLiteral("display lost"));
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(7); }, Qt::QueuedConnection);
        }, Qt::QueuedConnection);
    });
    const int code = QCoreApplication::exec();
    // After a quit the fallback may still be queued. Left there, it could run in the event loop of
    // a later test and end it with code 7.
    QCoreApplication::removePostedEvents(QCoreApplication::instance());
    QCOMPARE(code == 0, quits);
    // The log must exist exactly when debugging was on, whether or not the loop was ended by the
    // handler.
    QCOMPARE(QFile::exists(todaysDebugLog()), debug);
}

void TestServiceStartup::twoThreadsLogWholeLines()
{
    DataRoot root(QStringLiteral("ubuntu"));
    const int perThread = 1500;
    // A long tail makes a torn or interleaved write show up as a line that fails the pattern
    // below.
    const QString tail(200, QLatin1Char('x'));
    {
        HandlerScope handler(true);
        auto writer = [&](char name) {
            // Captures by value, so each thread works on its own copies of the name, the count and
            // the tail.
            return QThread::create([=] {
                for (int i = 0; i < perThread; ++i)
                    qDebug().noquote() << QStringLiteral("%1-%2 ").arg(QLatin1Char(name)).arg(i) + tail;
            });
        };
        // QThread::create() returns a thread that is not yet running and belongs to the caller,
        // hence the owning pointers.
        std::unique_ptr<QThread> a(writer('A'));
        std::unique_ptr<QThread> b(writer('B'));
        a->start();
        b->start();
        // Both threads must finish inside the handler scope; otherwise their last messages would
        // go to the restored handler and be absent from the file.
        QVERIFY(a->wait(60000));
        QVERIFY(b->wait(60000));
    }

    QList<QByteArray> lines = readFile(todaysDebugLog()).split('\n');
    // The final newline leaves one empty piece at the end. Taking it off leaves exactly the 3000
    // written lines to count.
    QCOMPARE(lines.takeLast(), QByteArray());
    QCOMPARE(lines.size(), 2 * perThread);
    // Anchored at both ends, so a line holding parts of two messages, or one cut short, does not
    // match.
    const QRegularExpression whole(QStringLiteral("^ \\[ti\\] \\d\\d:\\d\\d:\\d\\d \\[ui\\] Debug: [AB]-\\d+ x{200}$"));
    int a = 0;
    for (const QByteArray &line : lines) {
        QVERIFY2(whole.match(QString::fromUtf8(line)).hasMatch(), line.constData());
        // Adds 1 for a line from thread A and 0 otherwise. With 3000 lines that all match [AB],
        // 1500 from A leave 1500 for B.
        a += line.contains("Debug: A-");
    }
    QCOMPARE(a, perThread);
}

void TestServiceStartup::versionText()
{
    // Spelled out as a literal, so a new version text fails here until this expectation is changed
    // with it.
    QCOMPARE(serviceVersionText(), QStringLiteral("V2.06"));
}

// The same inputs are named for both flavours. They differ only for Ubuntu 20.04, which the main
// program keeps apart as ubuntu-20.04 and the service program calls plain ubuntu.
void TestServiceStartup::platformName_data()
{
    QTest::addColumn<QString>("productType");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("main");
    QTest::addColumn<QString>("service");
    QTest::newRow("ubuntu 20.04") << QStringLiteral("ubuntu") << QStringLiteral("20.04")
                                  << QStringLiteral("ubuntu-20.04") << QStringLiteral("ubuntu");
    QTest::newRow("ubuntu 22.04") << QStringLiteral("ubuntu") << QStringLiteral("22.04")
                                  << QStringLiteral("ubuntu") << QStringLiteral("ubuntu");
    QTest::newRow("debian") << QStringLiteral("debian") << QStringLiteral("12")
                            << QStringLiteral("raspberry5") << QStringLiteral("raspberry5");
    QTest::newRow("windows") << QStringLiteral("windows") << QStringLiteral("10")
                             << QStringLiteral("windows") << QStringLiteral("windows");
}

void TestServiceStartup::platformName()
{
    QFETCH(QString, productType);
    QFETCH(QString, version);
    QFETCH(QString, main);
    QFETCH(QString, service);
    // Leaving out the flavour selects the main program's naming.
    QCOMPARE(platformNameFor(productType, ModelFileState::Missing, QString(), version), main);
    QCOMPARE(platformNameFor(productType, ModelFileState::Missing, QString(), version,
                             PlatformFlavour::ServiceProgram),
             service);
}

void TestServiceStartup::boardModelUnderSysroot()
{
    // Declared before the environment scope, so the variables are put back before the directory
    // they point to is removed.
    QTemporaryDir sysroot;
    EnvScope env({{"KELVO_SYSROOT", sysroot.path()}, {"KELVO_PRODUCT_TYPE", QStringLiteral("raspbian")},
                  {"KELVO_PLATFORM", QString()}});
    // No model file exists yet, so the product type alone decides.
    QCOMPARE(detectPlatformName(PlatformFlavour::ServiceProgram), QStringLiteral("raspbian"));
    QVERIFY(QDir().mkpath(sysroot.filePath(QStringLiteral("sys/firmware/devicetree/base"))));
    // The length is given because the content ends in a NUL, as the kernel's model file does: 30
    // characters plus the NUL make 31. Without it the constructor would stop at the NUL.
    QVERIFY(writeFile(sysroot.filePath(QStringLiteral("sys/firmware/devicetree/base/model")),
                      QByteArray("Raspberry Pi 4 Model B Rev 1.4\0", 31)));
    // The same environment now gives another answer, so the model file outranks the product type
    // and is looked up again at each call.
    QCOMPARE(detectPlatformName(PlatformFlavour::ServiceProgram), QStringLiteral("raspberry4"));
}

void TestServiceStartup::editionWithoutWriteBack_data()
{
    QTest::addColumn<QByteArray>("store"); // "MAKER.tarvo", plain; empty: none
    QTest::addColumn<QStringList>("expected"); // MARQUE, VERSIONNAME, NOMCOMPTEASSOCIATION, NOMDEDOMAINE, LOGO
    const QString makerBase = BuildConfig::httpsBase(BuildConfig::makerHost);
    const QString makerLogo = QStringLiteral(":/images/logo_orvel_quadri_blanc.png");
    QTest::newRow("no store") << QByteArray()
                              << QStringList{QStringLiteral("ORVEL"), QStringLiteral("ORVEL"), QString(),
                                             makerBase, makerLogo};
    // The brand is taken from the store, but with no edition row to go with it the version name,
    // domain and logo stay those of the maker.
    QTest::newRow("no Kordis row")
        << QByteArray("MARQUE=\"KORDIS\"\r\nEMPREINTE=")
        << QStringList{QStringLiteral("KORDIS"), QStringLiteral("ORVEL"), QString(), makerBase, makerLogo};
    // The brand's row supplies the version name and account, then the store's domain replaces the
    // row's. LOGO="NULL" is not taken as a path, so the maker's logo remains.
    QTest::newRow("row, then given keys")
        << QByteArray("MARQUE=\"TRELM\"\r\nNOMDEDOMAINE=\"https://box.example.invalid/\"\r\n"
                      "LOGO=\"NULL\"\r\nVERSIONNAME=\"\"\r\nTELECOMMANDE=\"6\"\r\nEMPREINTE=")
        << QStringList{QStringLiteral("TRELM"), QStringLiteral("TRELM"), QStringLiteral("72000_TRELM"),
                       QStringLiteral("https://box.example.invalid/"), makerLogo};
}

void TestServiceStartup::editionWithoutWriteBack()
{
    QFETCH(QByteArray, store);
    QFETCH(QStringList, expected);
    DataRoot root(QStringLiteral("ubuntu"));
    // Clears what earlier tests left in the process-wide settings. A failed check returns from a
    // test at once, so the reset at the end of a row cannot be relied on alone.
    GlobalSettings::reset();
    GlobalSettings::systemBoard = QStringLiteral("ubuntu");
    const QString storePath = root.file(QStringLiteral("MAKER.tarvo"));
    if (!store.isEmpty())
        QVERIFY(writeFile(storePath, store));

    detectServiceEdition();
    QCOMPARE((QStringList{GlobalSettings::MARQUE, GlobalSettings::VERSIONNAME,
                          GlobalSettings::NOMCOMPTEASSOCIATION, GlobalSettings::NOMDEDOMAINE,
                          GlobalSettings::LOGO}),
             expected);
    // The service program reads no remote-control mode from the store.
    QVERIFY(GlobalSettings::TELECOMMANDE != QStringLiteral("6"));
    // Nothing written: the store stays as it was, or missing.
    QCOMPARE(QFile::exists(storePath), !store.isEmpty());
    if (!store.isEmpty())
        QCOMPARE(readFile(storePath), store);
    // No plain-text counterpart of the store may appear either.
    QVERIFY(!QFile::exists(root.file(QStringLiteral("MAKER.txt"))));
    GlobalSettings::reset();
}

// Creates a QCoreApplication, which the event loop test needs, without asking for a display.
QTEST_GUILESS_MAIN(TestServiceStartup)
#include "tst_servicestartup.moc"
