// The supervision machine stepped tick by tick on a test clock, on a real
// data tree, with stand-ins first on PATH: start-up paths, progress, the
// command words of the idle hub, the content-check entry and the power
// sequences.

#include "globalsettings.h"
#include "kvfile.h"
#include "mailbox.h"
#include "messagelog.h"
#include "paramstore.h"
#include "pravix.h"
#include "pravixprobe.h"
#include "standins.h"
#include "testsupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using TestSupport::MessageLog;

namespace {

const QString kBox = QStringLiteral("DATA/BOX.tarvo");
const QString kCommand = QStringLiteral("DATA/COMMAND.txt");

// A box on a fresh data tree; the engine is built by start().
struct Box
{
    explicit Box(const QString &board = QStringLiteral("ubuntu"))
    {
        GlobalSettings::reset();
        GlobalSettings::systemBoard = board;
        GlobalSettings::MARQUE = QStringLiteral("BRANDX");
        GlobalSettings::MODEL = QStringLiteral("MODELX");
        GlobalSettings::NOMDEDOMAINE = QStringLiteral("https://manager.test.invalid/");
        standIns.provide({QStringLiteral("xrandr"), QStringLiteral("cec-client"), QStringLiteral("vcgencmd"),
                          QStringLiteral("iwlist")});
        standIns.allowSudo({QStringLiteral("iwlist")});
    }

    // Identity store with these keys (values "-" are left out).
    bool identity(const QString &account, const QString &serial, const QString &version = QStringLiteral("-"))
    {
        QStringList keys{QStringLiteral("MARQUE"), QStringLiteral("CODE AGENCE")};
        QStringList values{QStringLiteral("BRANDX"), QStringLiteral("AG1")};
        for (const auto &[key, value] : {std::pair{QStringLiteral("ACCOUNT"), account},
                                         std::pair{QStringLiteral("NUMEROSERIE"), serial},
                                         std::pair{QStringLiteral("VERSION"), version}}) {
            if (value != QLatin1String("-")) {
                keys << key;
                values << value;
            }
        }
        QDir().mkpath(root.file(QStringLiteral("DATA")));
        return writeParamsCrypt(keys, values, kBox);
    }

    PravixProbe &start()
    {
        engine = std::make_unique<Pravix>();
        probe = std::make_unique<PravixProbe>(*engine);
        probe->stopTimers();
        return *probe;
    }

    TestSupport::DataRoot root;
    StandIns standIns;
    TestClock clock{QDateTime(QDate(2026, 3, 4), QTime(10, 0))};
    std::unique_ptr<Pravix> engine;
    std::unique_ptr<PravixProbe> probe;
};

// Ticks until the machine reaches `target` (at most `limit` ticks); the
// states passed on the way, the start included.
QList<int> runTo(PravixProbe &probe, int target, int limit = 60)
{
    QList<int> states{probe.state};
    for (int i = 0; i < limit && probe.state != target; ++i) {
        probe.tick();
        if (states.last() != probe.state)
            states << probe.state;
    }
    return states;
}

} // namespace

class tst_PravixMachine : public QObject
{
    Q_OBJECT

private slots:
    void startUpPaths_data();
    void startUpPaths();
    void serialHandOffStopsTheMachine();
    void versionInStore_data();
    void versionInStore();
    void infoFileAndBanner();
    void progressRing();
    void unknownStateGoesToHub();
    void diffuserDaemon_data();
    void diffuserDaemon();

    void commandWords_data();
    void commandWords();
    void hugeMailboxIsNotRead();
    void rawMailboxBytes_data();
    void rawMailboxBytes();
    void researchSystemLeftToServiceProgram();

    void contentCheckChecksums();
    void channelHoldsChecks();

    void powerSequences_data();
    void powerSequences();
};

void tst_PravixMachine::startUpPaths_data()
{
    QTest::addColumn<bool>("fast");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<bool>("shortCodeView");

    // The player-information hand-off comes back to 83 here (the serial
    // programming: serialHandOffStopsTheMachine).
    QTest::newRow("fast pass") << true << "ACC" << "123456" << QList<int>{80, 81, 82, 83, 84, 85, 86, 0, 1, 2, 3, 90}
                               << false;
    // Given its account, it starts again from 80 (which hides the short code).
    QTest::newRow("account NULL, fast") << true << "NULL" << "123456"
                                        << QList<int>{80, 81, 82, 83, 84, 85, 80, 81, 82, 83, 84, 85, 86, 0, 1, 2, 3, 90}
                                        << false;
}

// The start-up from 80 to the idle hub: every state once, the hand-offs of
// 82 and 85 coming back, 3 waiting 3 s on the machine's clock.
void tst_PravixMachine::startUpPaths()
{
    QFETCH(bool, fast);
    QFETCH(QString, account);
    QFETCH(QString, serial);
    QFETCH(QList<int>, states);
    QFETCH(bool, shortCodeView);

    Box box;
    QVERIFY(box.identity(account, serial));
    PravixProbe &probe = box.start();
    probe.fastPass = fast;
    QSignalSpy buttons(box.engine.get(), &Pravix::signalButton);

    QList<int> seen{probe.state};
    for (int i = 0; i < 40 && probe.state != 3; ++i) {
        probe.tick();
        // The helper machines run on their own timers: step them here.
        if (probe.serialTimer()->isActive())
            QMetaObject::invokeMethod(box.engine.get(), "GuideProgSerialNumber");
        // The server knows the box under its own account.
        for (int k = 0; k < 10 && probe.infoPlayerTimer()->isActive(); ++k) {
            QMetaObject::invokeMethod(box.engine.get(), "GuideInfoPlayer");
            box.engine->slotInfoPlayerRetourPost(QString(), account, "", "", "", "", "", "");
        }
        // An unpaired box polls with its short code until it is given an account.
        if (probe.state == 85)
            box.engine->slotInfoPlayerRetourPost(QString(), "ACC", "", "", "", "", "", "");
        if (seen.last() != probe.state)
            seen << probe.state;
    }
    QCOMPARE(probe.state, 3);
    QCOMPARE(box.engine->shortCodeViewVisible(), shortCodeView);
    QCOMPARE(box.engine->serialNumber(), serial == QLatin1String("NULL") ? QStringLiteral("_____") : serial);
    QCOMPARE(buttons.count(), 1);
    QCOMPARE(buttons.at(0).at(0).toInt(), 1);
    QVERIFY(box.engine->ecranNoirVisible());

    // State 3 waits 3000 ms of the machine's clock, however many ticks.
    probe.tick(5);
    QCOMPARE(probe.state, 3);
    TestClock::advanceMs(2999);
    probe.tick();
    QCOMPARE(probe.state, 3);
    TestClock::advanceMs(1);
    probe.tick();
    seen << probe.state;
    QCOMPARE(seen, states);
}

void tst_PravixMachine::serialHandOffStopsTheMachine()
{
    Box box;
    QVERIFY(box.identity(QStringLiteral("ACC"), QStringLiteral("NULL")));
    PravixProbe &probe = box.start();
    probe.guideTimer()->start(1000);
    probe.remoteTimer()->start(1000);
    runTo(probe, 82);
    probe.tick();
    // Serial programming holds the machine: both timers stopped, its own runs.
    QVERIFY(!probe.guideTimer()->isActive());
    QVERIFY(!probe.remoteTimer()->isActive());
    QVERIFY(probe.serialTimer()->isActive());
    QVERIFY(!probe.infoPlayerTimer()->isActive());
    QCOMPARE(box.engine->serialNumber(), QStringLiteral("_____"));
    // No server answers: the programming gives up after 20 s and the
    // start-up begins again a minute later.
    probe.serialTimer()->stop();
    QMetaObject::invokeMethod(box.engine.get(), "GuideProgSerialNumber");
    QMetaObject::invokeMethod(box.engine.get(), "GuideProgSerialNumber");
    TestClock::advanceMs(20001);
    for (int i = 0; i < 3; ++i)
        QMetaObject::invokeMethod(box.engine.get(), "GuideProgSerialNumber");
    QCOMPARE(probe.state, 82);
    TestClock::advanceMs(60001);
    QMetaObject::invokeMethod(box.engine.get(), "GuideProgSerialNumber");
    QCOMPARE(probe.state, 80);
    QVERIFY(probe.guideTimer()->isActive());
    QVERIFY(!probe.serialTimer()->isActive());
}

void tst_PravixMachine::versionInStore_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("after");
    const QString program = GlobalSettings::getVersion();
    QTest::newRow("older 8.10") << "V8.10" << program;
    QTest::newRow("newer 9.00") << "V9.00" << "V9.00";
    QTest::newRow("missing") << "-" << program;
    QTest::newRow("NULL") << "NULL" << program;
}

void tst_PravixMachine::versionInStore()
{
    QFETCH(QString, stored);
    QFETCH(QString, after);
    Box box;
    QVERIFY(box.identity(QStringLiteral("ACC"), QStringLiteral("123456"), stored));
    PravixProbe &probe = box.start();
    probe.tick();
    QCOMPARE(probe.state, 81);
    QCOMPARE(getParamCrypt(QStringLiteral("VERSION"), kBox), after);
    // The edition's brand and model are kept in the store too.
    QCOMPARE(getParamCrypt(QStringLiteral("MODELE"), kBox), QStringLiteral("MODELX"));
}

void tst_PravixMachine::infoFileAndBanner()
{
    Box box;
    GlobalSettings::VERSIONNAME = QStringLiteral("EDITION");
    QVERIFY(box.identity(QStringLiteral("ACC"), QStringLiteral("123456")));
    PravixProbe &probe = box.start();
    box.engine->slotResize(1280, 720, 0);
    runTo(probe, 82);
    probe.tick();

    const QByteArray info = TestSupport::readFile(box.root.file(QStringLiteral("INFO.txt")));
    const QList<QByteArray> lines = info.split('\n');
    QCOMPARE(lines.size(), 21); // twenty lines, each closed by "\n"
    QVERIFY(lines.last().isEmpty());
    QVERIFY(!info.contains('\r'));
    QCOMPARE(lines.at(0), QByteArray("----------->Account:ACC"));
    QCOMPARE(lines.at(1), QByteArray("----->Serial Number:123456"));
    QCOMPARE(lines.at(2), QByteArray("------>Program name:MODELX"));
    QCOMPARE(lines.at(3), QByteArray("------------>Marque:BRANDX"));
    QCOMPARE(lines.at(5), ("-->Software Version:" + GlobalSettings::getVersion()).toUtf8());
    QCOMPARE(lines.at(8), ("------>Default path:" + box.root.path() + "/").toUtf8());
    QCOMPARE(lines.at(9), QByteArray("------->Agence Code:AG1"));
    QCOMPARE(lines.at(10), QByteArray("----->SystemProduct:ubuntu"));
    QVERIFY(lines.at(19).startsWith("->SSL version use for VersionString:"));

    const QDir root(box.root.path());
    const QStringList events = root.entryList({QStringLiteral("QEvents-*.txt")});
    QCOMPARE(events.size(), 1);
    const QString banner = QString::fromUtf8(TestSupport::readFile(root.filePath(events.first())));
    QVERIFY2(banner.contains(QStringLiteral("[START DUMARO]\n        BRAND: BRANDX\n       MODEL: MODELX\n"
                                            "        NAME: EDITION\n      SYSTEM: ubuntu\n")),
             qPrintable(banner));
    QVERIFY(banner.contains(QStringLiteral("\n    DUMARO n°: 123456\n")));
    QVERIFY(banner.contains(QStringLiteral("\n  RESOLUTION: 1280x720\n  CONNECTION: \n")));
}

// Identity unknown: no INFO.txt (it is written only for a known box).
void tst_PravixMachine::progressRing()
{
    Box box;
    PravixProbe &probe = box.start();
    probe.state = 700;
    QList<int> progress;
    for (int i = 0; i < 34; ++i) {
        probe.tick();
        progress << box.engine->loadingProgress();
    }
    QCOMPARE(progress.mid(0, 4), (QList<int>{3, 6, 9, 12}));
    QCOMPARE(progress.at(29), 96);
    QCOMPARE(progress.at(30), 100);
    QCOMPARE(progress.mid(31), (QList<int>{100, 100, 100}));
    QVERIFY(!QFile::exists(box.root.file(QStringLiteral("INFO.txt"))));
    QCOMPARE(box.engine->dateTime(), QStringLiteral("04/03/2026 10:00:00"));
}

void tst_PravixMachine::unknownStateGoesToHub()
{
    Box box;
    PravixProbe &probe = box.start();
    MessageLog log;
    for (int state : {4, 15, 315, 605, 51}) {
        probe.state = state;
        probe.tick();
        QCOMPARE(probe.state, 90);
        QCOMPARE(MessageLog::count(QStringLiteral("Erreur: Le programme va sur la case default!!! indice_guide=")
                                   + QString::number(state)),
                 1);
    }
    // 700 stays silent until another writer moves it.
    probe.state = 700;
    probe.tick(3);
    QCOMPARE(probe.state, 700);
}

void tst_PravixMachine::diffuserDaemon_data()
{
    QTest::addColumn<QString>("brand");
    QTest::addColumn<int>("starts");
    QTest::newRow("LUMBRA") << "LUMBRA" << 1;
    QTest::newRow("other brand") << "BRANDX" << 0;
}

// State 86 starts the diffuser daemon of the data tree once, for its family.
void tst_PravixMachine::diffuserDaemon()
{
    QFETCH(QString, brand);
    QFETCH(int, starts);
    Box box;
    GlobalSettings::MARQUE = brand;
    QVERIFY(StandIns::installAt(box.root.file(QStringLiteral("tovand"))));
    QVERIFY(box.standIns.answer(QStringLiteral("tovand"), QByteArray(), 0, 3000));
    PravixProbe &probe = box.start();
    probe.tick(); // 80 reads the brand
    for (int pass = 0; pass < 2; ++pass) {
        probe.state = 86;
        probe.tick();
        QCOMPARE(probe.state, 0);
    }
    // The stand-in records its start once it runs: late on a loaded machine.
    QVERIFY(QTest::qWaitFor([&] { return box.standIns.calls(QStringLiteral("tovand")).size() >= starts; },
                            TestSupport::kProgramWaitMs));
    QTest::qWait(300); // quiet window: no further start
    const auto calls = box.standIns.calls(QStringLiteral("tovand"));
    QCOMPARE(calls.size(), starts);
    if (starts)
        QCOMPARE(calls.first().mid(1), QStringList{QStringLiteral("5345")});
}

void tst_PravixMachine::commandWords_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("consumed");
    QTest::addColumn<int>("request");
    QTest::addColumn<QString>("line"); // expected in Events.tarvo; empty: none

    QTest::newRow("RESEARCHSYST") << "RESEARCHSYST" << 310 << true << 0 << "";
    QTest::newRow("BACKUPSYST2") << "BACKUPSYST2" << 70 << true << 0 << "";
    QTest::newRow("RESEARCH") << "RESEARCH" << 91 << true << 0 << "";
    QTest::newRow("RESEARCH2 is not RESEARCH") << "RESEARCH2" << 91 << false << 0 << "";
    QTest::newRow("UPLOADLOGPRAVIX") << "UPLOADLOGPRAVIX" << 91 << true << 3 << "";
    QTest::newRow("UPLOADEVENTS") << "UPLOADEVENTS" << 91 << true << 1 << "";
    QTest::newRow("UPLOADFILE") << "UPLOADFILE" << 91 << true << 5 << "";
    QTest::newRow("UPLOADPLAYINGLIVE") << "UPLOADPLAYINGLIVE" << 91 << true << 4 << "";
    QTest::newRow("UPLOAD_QDEBUG") << "UPLOAD_QDEBUG" << 91 << true << 7 << "";
    QTest::newRow("RESET") << "RESET" << 535 << true << 0 << "Déclenchement manuel RESET";
    QTest::newRow("RESETACCOUNT") << "RESETACCOUNT" << 535 << true << 0 << "Déclenchement manuel RESET ACCOUNT";
    QTest::newRow("UPDATE") << "UPDATE" << 42 << true << 0 << "";
    QTest::newRow("BACKUP7") << "BACKUP7" << 70 << true << 0 << "";
    QTest::newRow("STOPHDMI") << "STOPHDMI" << 91 << true << 0 << "";
    QTest::newRow("xREBOOTx") << "xREBOOTx" << 535 << true << 0 << "";
    QTest::newRow("CHECKPLAYLIST stays") << "CHECKPLAYLIST" << 91 << false << 0 << "";
    QTest::newRow("STARTVPN") << "STARTVPN" << 91 << true << 0 << "Déclenchement manuel STARTVPN";
    QTest::newRow("STARTSCREENSHOT") << "STARTSCREENSHOT" << 91 << true << 0 << "Déclenchement du screenshot";
    QTest::newRow("unknown word") << "HELLO" << 91 << false << 0 << "";
    QTest::newRow("quotes and semicolon") << "\";rm -rf /;\"" << 91 << false << 0 << "";
    QTest::newRow("nothing pending") << "0" << 91 << false << 0 << "";
}

// One idle tick per word: the state it leads to, whether the mailbox was
// reset, the upload request and the event line.
void tst_PravixMachine::commandWords()
{
    QFETCH(QString, word);
    QFETCH(int, state);
    QFETCH(bool, consumed);
    QFETCH(int, request);
    QFETCH(QString, line);

    Box box;
    QVERIFY(box.identity(QStringLiteral("ACC"), QStringLiteral("123456")));
    PravixProbe &probe = box.start();
    probe.state = 91;
    probe.contentCheckRequest = false;
    probe.timerMAJCheck = 5;
    QVERIFY(setParam(QStringLiteral("#110#"), QStringLiteral("4"), kCommand));
    QVERIFY(setParam(QStringLiteral("#200#"), word, kCommand));
    QSignalSpy debugOff(box.engine.get(), &Pravix::signaldesActiveDebug);

    probe.tick();
    QCOMPARE(probe.state, state);
    QCOMPARE(getParam(QStringLiteral("#200#"), kCommand), consumed ? QStringLiteral("0") : word);
    // The other key of the mailbox is kept.
    QCOMPARE(getParam(QStringLiteral("#110#"), kCommand), QStringLiteral("4"));
    QCOMPARE(probe.indicCommand, request);
    // An upload request pushes the next content check back by a whole threshold.
    QCOMPARE(probe.timerMAJCheck, request ? 1 : 6);
    QCOMPARE(debugOff.count(), word == QLatin1String("UPLOAD_QDEBUG") ? 1 : 0);
    // A content check asked for runs from its start, the playlist set, with
    // the hub's set-up.
    QCOMPARE(probe.contentCheckRequest, word == QLatin1String("RESEARCH"));
    if (word == QLatin1String("RESEARCH")) {
        probe.tick();
        QCOMPARE(probe.state, 600);
    }
    const QString events = QString::fromUtf8(TestSupport::readFile(box.root.file(QStringLiteral("DATA/LOG/Events.tarvo"))));
    if (line.isEmpty())
        QVERIFY2(!events.contains(QStringLiteral("Déclenchement manuel")), qPrintable(events));
    else
        QVERIFY2(events.contains(line), qPrintable(events));

    if (word == QLatin1String("RESET")) {
        QCOMPARE(getParamCrypt(QStringLiteral("ACCOUNT"), kBox), QStringLiteral("NULL"));
        QCOMPARE(getParamCrypt(QStringLiteral("NUMEROSERIE"), kBox), QStringLiteral("NULL"));
    }
}

void tst_PravixMachine::hugeMailboxIsNotRead()
{
    Box box;
    PravixProbe &probe = box.start();
    probe.state = 91;
    probe.contentCheckRequest = false;
    QByteArray bytes = "#200#=\"REBOOT\"\r\n";
    bytes += QByteArray(100 * 1024, 'x') + "\r\nEMPREINTE=";
    QVERIFY(TestSupport::writeFile(box.root.file(kCommand), bytes));
    MessageLog log;
    probe.tick(3);
    QCOMPARE(probe.state, 91);
    QCOMPARE(TestSupport::readFile(box.root.file(kCommand)), bytes);
    QCOMPARE(MessageLog::count(QStringLiteral("Mailbox ignored")), 1);
}

void tst_PravixMachine::rawMailboxBytes_data()
{
    QTest::addColumn<QByteArray>("bytes"); // the mailbox as the other program (or anyone) left it
    QTest::addColumn<qint64>("size");      // grown sparse to this size; 0: as written
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("consumed");    // "#200#" reads "0" afterwards; else the file is untouched
    QTest::addColumn<bool>("screenOff");

    const QByteArray tail = "\r\nEMPREINTE=";
    QTest::newRow("CR LF lines") << "#110#=\"4\"\r\n#200#=\"STOPHDMI\"" + tail << qint64(0) << 91 << true << true;
    QTest::newRow("LF lines") << QByteArray("#200#=\"REBOOT\"\nEMPREINTE=") << qint64(0) << 535 << true << false;
    QTest::newRow("unquoted, CR LF") << "#200#=REBOOT" + tail << qint64(0) << 535 << true << false;
    QTest::newRow("no line end at all") << QByteArray("#200#=\"RESEARCH\"") << qint64(0) << 91 << true << false;
    // A word cut by a line end is two lines: neither half is a word.
    QTest::newRow("CR LF inside the word") << "#200#=\"REB\r\nOOT\"" + tail << qint64(0) << 91 << false << false;
    // Readers drop a stray CR; the reset reads the same way, so the word
    // runs once and does not come back at the next tick.
    QTest::newRow("CR inside the word") << "#200#=\"STOP\rHDMI\"" + tail << qint64(0) << 91 << true << true;
    QTest::newRow("quoted quotes") << "#200#=\"\"REBOOT\"\"" + tail << qint64(0) << 535 << true << false;
    QTest::newRow("quote and shell text") << "#200#=\"STARTVPN\\\";echo pwned;\\\"\"" + tail << qint64(0) << 91
                                          << true << false;
    QTest::newRow("lower case") << "#200#=\"reboot\"" + tail << qint64(0) << 91 << false << false;
    QTest::newRow("NUL inside the word") << QByteArray("#200#=\"RE") + '\0' + "BOOT\"" + tail << qint64(0) << 91
                                         << false << false;
    // Not UTF-8: read as Latin-1, and reset all the same.
    QTest::newRow("Latin-1 byte") << "#200#=\"\xe9STOPHDMI\"" + tail << qint64(0) << 91 << true << true;
    QTest::newRow("first of two key lines") << "#200#=\"0\"\r\n#200#=\"REBOOT\"" + tail << qint64(0) << 91 << false
                                            << false;
    QTest::newRow("key with a space") << " #200#=\"REBOOT\"" + tail << qint64(0) << 91 << false << false;
    // The cap is 64 KiB: at it the word is read, one byte over the file is
    // not read at all (the zeros of the sparse end are a line of their own).
    QTest::newRow("64 KiB") << QByteArray("#200#=\"REBOOT\"\r\n") << qint64(64 * 1024) << 535 << true << false;
    QTest::newRow("64 KiB + 1") << QByteArray("#200#=\"REBOOT\"\r\n") << qint64(64 * 1024 + 1) << 91 << false << false;
    QTest::newRow("1 GiB") << QByteArray("#200#=\"REBOOT\"\r\n") << (qint64(1) << 30) << 91 << false << false;
}

// One idle tick on a mailbox of raw bytes: what the word leads to, and that
// a word that ran is reset while one that did not is left byte for byte.
void tst_PravixMachine::rawMailboxBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, size);
    QFETCH(int, state);
    QFETCH(bool, consumed);
    QFETCH(bool, screenOff);

    Box box;
    PravixProbe &probe = box.start();
    probe.state = 91;
    probe.contentCheckRequest = false;
    probe.timerMAJCheck = 5;
    const QString path = box.root.file(kCommand);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QVERIFY(TestSupport::writeFile(path, bytes));
    if (size > 0) {
        // Sparse: a gigabyte costs no disk.
        QVERIFY(QFile::resize(path, size));
    }
    auto head = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
    };
    const QByteArray before = head();

    MessageLog log;
    probe.tick();
    QCOMPARE(probe.state, state);
    QCOMPARE(box.engine->ecranNoirVisible(), screenOff);
    if (consumed) {
        QCOMPARE(getParam(Mailbox::kCommandKey, kCommand), QStringLiteral("0"));
    } else {
        QCOMPARE(QFileInfo(path).size(), size > 0 ? size : qint64(bytes.size()));
        QCOMPARE(head(), before);
    }
    // "Mailbox ignored" for an oversized file, and only then.
    QCOMPARE(MessageLog::count(QStringLiteral("Mailbox ignored")), size > 64 * 1024 ? 1 : 0);
    // The word's text never reaches a command line.
    for (const QString &line : MessageLog::all())
        QVERIFY2(!line.startsWith(QLatin1String("SendSystemCommand")) || !line.contains(QLatin1String("pwned")),
                 qPrintable(line));
}

void tst_PravixMachine::researchSystemLeftToServiceProgram()
{
    Box box;
    QVERIFY(QDir().mkpath(box.root.file(QStringLiteral("HALVEK"))));
    PravixProbe &probe = box.start();
    probe.state = 91;
    probe.contentCheckRequest = false;
    QVERIFY(setParam(QStringLiteral("#200#"), QStringLiteral("RESEARCHSYST"), kCommand));
    probe.tick();
    QCOMPARE(probe.state, 91);
    QCOMPARE(getParam(QStringLiteral("#200#"), kCommand), QStringLiteral("RESEARCHSYST"));
    // RESET still runs with the service program installed.
    QVERIFY(setParam(QStringLiteral("#200#"), QStringLiteral("RESET"), kCommand));
    probe.tick();
    QCOMPARE(probe.state, 535);
}

// The check's set-up: the playlist names of the main player file and the
// checksums of the player files, as md5sum computes them; a name that
// leaves the player folder gets none.
void tst_PravixMachine::contentCheckChecksums()
{
    Box box;
    PravixProbe &probe = box.start();
    QVERIFY(writeParamsCrypt(QStringList{"PLAYLISTNAME", "EMPREINTE"}, QStringList{"A|B||../../DATA", "D1"},
                             QStringLiteral("ZELMAR/DATA/PLAYER.tarvo")));
    for (const char *name : {"A", "B"}) {
        QVERIFY(QDir().mkpath(box.root.file(QStringLiteral("ZELMAR/DATA/") + name)));
        QVERIFY(TestSupport::writeFile(box.root.file(QStringLiteral("ZELMAR/DATA/%1/PLAYER.tarvo").arg(name)),
                                       QByteArray("playlist ") + name));
    }
    const auto md5sum = [&](const QString &relative) {
        return QString::fromLatin1(TestSupport::run(QStringLiteral("md5sum"), {box.root.file(relative)}).out.left(32))
            .toUpper();
    };
    probe.state = 91;
    probe.tick();
    QCOMPARE(probe.state, 600);
    QCOMPARE(probe.playlistNames, (QStringList{"A", "B", "../../DATA"}));
    QCOMPARE(probe.playerChecksum, md5sum(QStringLiteral("ZELMAR/DATA/PLAYER.tarvo")));
    QCOMPARE(probe.playlistChecksums, (QStringList{md5sum(QStringLiteral("ZELMAR/DATA/A/PLAYER.tarvo")),
                                                   md5sum(QStringLiteral("ZELMAR/DATA/B/PLAYER.tarvo")), QString()}));
}

void tst_PravixMachine::channelHoldsChecks()
{
    Box box;
    PravixProbe &probe = box.start();
    probe.state = 91;
    probe.contentCheckRequest = false;
    probe.webSocketConnected = 1;
    probe.tick(300);
    QCOMPARE(probe.state, 91);
    QCOMPARE(probe.timerMAJCheck, 1);
}

void tst_PravixMachine::powerSequences_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("byCommand");
    QTest::addColumn<int>("ticks");          // ticks until the machine is back in 90
    QTest::addColumn<QList<int>>("powerStatus");
    QTest::addColumn<int>("reboots");         // "sudo reboot -f" lines started
    QTest::addColumn<int>("powerState");

    QTest::newRow("525 scheduled off") << 525 << 0 << 1 + 11 + 6 << QList<int>{1} << 0 << 1;
    QTest::newRow("527 off by command") << 527 << 1 << 6 << QList<int>{1} << 0 << 1;
    QTest::newRow("528 on after schedule") << 528 << 0 << 2 + 11 << QList<int>{0, 0, 0} << 2 << 0;
    QTest::newRow("528 on after command") << 528 << 1 << 2 << QList<int>{0, 0} << 0 << 0;
    QTest::newRow("535 reboot") << 535 << 0 << 1 + 11 + 1 << QList<int>{1, 0} << 1 << 0;
}

void tst_PravixMachine::powerSequences()
{
    QFETCH(int, entry);
    QFETCH(int, byCommand);
    QFETCH(int, ticks);
    QFETCH(QList<int>, powerStatus);
    QFETCH(int, reboots);
    QFETCH(int, powerState);

    Box box;
    PravixProbe &probe = box.start();
    QSignalSpy status(box.engine.get(), &Pravix::signalPowerStatus);
    QSignalSpy buttons(box.engine.get(), &Pravix::signalButton);
    probe.state = entry;
    probe.timerGeneral = 0;
    probe.screenOffByCommand = byCommand;
    int count = 0;
    while (probe.state != 90 && count < 100) {
        probe.tick();
        ++count;
    }
    QCOMPARE(count, ticks);
    QList<int> seen;
    for (const auto &args : status)
        seen << args.at(0).toInt();
    QCOMPARE(seen, powerStatus);
    QCOMPARE(probe.boxPowerState, powerState);
    QCOMPARE(buttons.count(), entry == 528 ? 1 : 0);
    if (entry == 527 || entry == 525) {
        QCOMPARE(probe.checkThreshold, 300);
        QCOMPARE(probe.periodeStatus, 600);
    }
    if (entry == 528)
        QCOMPARE(probe.screenOffByCommand, 0);

    // The reboot line runs through bash; the sudo stand-in records it and
    // refuses to reboot.
    QVERIFY(QTest::qWaitFor([&] { return box.standIns.refused().size() >= reboots; }, 5000));
    QTest::qWait(100); // quiet window: no further reboot
    const auto refused = box.standIns.refused();
    QCOMPARE(refused.size(), reboots);
    for (const QStringList &call : refused)
        QCOMPARE(call.mid(1), (QStringList{QStringLiteral("reboot"), QStringLiteral("-f")}));
}

QTEST_GUILESS_MAIN(tst_PravixMachine)
#include "tst_pravixmachine.moc"
