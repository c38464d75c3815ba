// Player information and the short-code poll, stepped by hand on a test
// clock with the server's answers given to the engine's answer slot.

#include "channelpeer.h"
#include "controller.h"
#include "pythonserver.h"
#include "datapath.h"
#include "kvfile.h"
#include "globalsettings.h"
#include "paramstore.h"
#include "pravix.h"
#include "pravixprobe.h"
#include "quietengine.h"
#include "standins.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QtTest>

using TestSupport::DataRoot;
using TestSupport::EnvScope;

namespace {

// Relative to the data root. The tests seed this store before the engine runs and read it back
// afterwards to see what was really saved.
const QString kBox = QStringLiteral("DATA/BOX.tarvo");

struct Fixture
{
    explicit Fixture(const QString &account)
        : clock(QDateTime(QDate(2026, 3, 2), QTime(10, 0)))
    {
        GlobalSettings::reset();
        GlobalSettings::systemBoard = QStringLiteral("ubuntu");
        GlobalSettings::MARQUE = QStringLiteral("BRANDX");
        GlobalSettings::MODEL = QStringLiteral("MODELX");
        engine = std::make_unique<Pravix>();
        // With its timers stopped, the engine moves only when a test calls one of its steps, which
        // makes the number of steps and the elapsed time exact.
        stopEngineTimers(*engine);
        writeParamsCrypt(QStringList{"ACCOUNT", "NUMEROSERIE"}, QStringList{account, "00041"}, kBox);
        // The identity goes both to the store and to the running engine, because these tests
        // mostly start in a later state and skip state 80, which would read it.
        ChannelProbe(*engine).setIdentity(account, QStringLiteral("00041"));
    }
    // Only the error and the account vary. The place is fixed, so a test recognises an accepted
    // answer by the postal code 75001 in signalInfoPlayer.
    void answer(const QString &error, const QString &account)
    {
        engine->slotInfoPlayerRetourPost(error, account, "75001", "Paris", "Box", "G1", "48.8", "2.3");
    }
    // Steps the machine until the supervision state leaves `from`, at most `n` steps.
    void runInfoPlayer(int n = 10)
    {
        // Stopping at the first change keeps the state that was reached from being stepped any
        // further.
        const int from = engine->state();
        for (int i = 0; i < n && engine->state() == from; ++i)
            engine->GuideInfoPlayer();
    }
    // Reads the file and not the engine's memory, so it shows what a restart would find.
    QString storedAccount() const { return getParamCrypt(QStringLiteral("ACCOUNT"), kBox); }

    DataRoot root;
    StandIns standIns;
    TestClock clock;
    std::unique_ptr<Pravix> engine;
};

// A box without serial programmed against the python management server:
// the counter files and the new-serial page come from its folder.
struct SerialBox
{
    // The order of the members matters: sys comes before the environment scope that uses its path,
    // and files and uploads come before the server that takes theirs as arguments. Any faults are
    // added to the server's command line.
    SerialBox(const QString &preset, const QString &board, const QStringList &faults = {})
        : sysroot({{"KELVO_SYSROOT", sys.path()}})
        , clock(QDateTime(QDate(2026, 3, 2), QTime(10, 0)))
        , server(QStringLiteral("management_server.py"),
                 QStringList{QStringLiteral("0"), files.path(), QStringLiteral("--uploads"), uploads.path()} + faults)
    {
        QVERIFY(server.port() != 0);
        QVERIFY(QDir().mkpath(sys.filePath(QStringLiteral("etc"))));
        GlobalSettings::reset();
        GlobalSettings::systemBoard = board;
        GlobalSettings::MARQUE = QStringLiteral("BRANDX");
        GlobalSettings::MODEL = QStringLiteral("MODELX");
        GlobalSettings::NOMCOMPTEASSOCIATION = preset;
        GlobalSettings::NOMDEDOMAINEPRODUCTION = QStringLiteral("http://127.0.0.1:%1/").arg(server.port());
        QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA"))));
        // The empty serial is what sends the box to serial programming. The agency code A12 is a
        // marker: it survives a failed run and is gone once the identity has been reset.
        QVERIFY(writeParamsCrypt(QStringList{"ACCOUNT", "NUMEROSERIE", "CODE AGENCE"}, QStringList{"NULL", "", "A12"}, kBox));
        engine = std::make_unique<Pravix>();
        stopEngineTimers(*engine);
        // The identity state hands the box to the serial programming.
        PravixProbe(*engine).tick();
        stopEngineTimers(*engine);
        // run() takes state 80 as the sign of success, so the machine has to start from another
        // state.
        engine->setState(82);
    }
    void serve(const QString &relative, const QByteArray &bytes)
    {
        // The path is relative to the server's folder, and missing folders are created, as for
        // "kelvo/Production/PROD.tarvo".
        const QString path = files.filePath(relative);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(TestSupport::writeFile(path, bytes));
    }
    // Steps the machine until it hands back (true) or waits after a failure (false).
    bool run(int limitMs = 30000)
    {
        // Step 111 is the wait after a failure and is checked before the state. The limit is in
        // real time, since the exchange with the server is real, while the engine's own delays
        // follow the test clock.
        ChannelProbe probe(*engine);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < limitMs) {
            engine->GuideProgSerialNumber();
            // A step may start a timer again, and the engine would then also advance during the
            // wait below.
            stopEngineTimers(*engine);
            if (probe.serialStep() == 111)
                return false;
            if (engine->state() == 80)
                return true;
            // Runs the event loop so that the server's answers can arrive between two steps.
            QTest::qWait(2);
        }
        // Running out of time also returns false, like a failure. The warning tells the two apart,
        // and serialFromServer() uses this on purpose with a limit of 300 ms.
        qWarning() << "serial programming still at step" << probe.serialStep();
        return false;
    }
    QString uploaded(const QString &relative) const
    {
        return QString::fromLatin1(TestSupport::readFile(uploads.filePath(relative)));
    }
    QStringList reports() const
    {
        return QDir(uploads.filePath(QStringLiteral("Production/Reports"))).entryList(QDir::Files);
    }
    QString hostName() const { return QString::fromLatin1(TestSupport::readFile(sys.filePath("etc/hostname"))); }

    DataRoot root;
    QTemporaryDir sys;
    EnvScope sysroot;
    StandIns standIns;
    TestClock clock;
    QTemporaryDir files;
    QTemporaryDir uploads;
    PythonServer server;
    std::unique_ptr<Pravix> engine;
};

} // namespace

// The tests cover the states in which a box learns who it is: player information in state 82,
// association in 84, the short-code poll in 85, and the programming of a missing serial. Reaching
// state 80 means that the start-up runs again.
class tst_PravixPairing : public QObject
{
    Q_OBJECT

private slots:
    void playerInformation_data();
    void playerInformation();
    void unknownPlayerThreeTimes();
    void shortCodePoll();
    void associationPaced();
    void agencyCodeOfDevice_data();
    void agencyCodeOfDevice();
    void serialFromCounter_data();
    void serialFromCounter();
    void counterUploadFails();
    void serialFromServer_data();
    void serialFromServer();
};

void tst_PravixPairing::playerInformation_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("account");
    // The account in the store afterwards. An empty postal code in the next column means that
    // nothing of the answer was used, not even its place.
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("postalCode");
    QTest::newRow("account change") << "A1" << "" << "B2" << "B2" << "75001";
    QTest::newRow("same account") << "A1" << "" << "A1" << "A1" << "75001";
    // The place is reported, but a box whose account is "NULL" does not take one over from this
    // answer.
    QTest::newRow("unpaired box") << "NULL" << "" << "B2" << "NULL" << "75001";
    QTest::newRow("server error") << "A1" << "boom" << "B2" << "A1" << "";
    // With both error and account empty, the test gives no answer at all and lets the time-out
    // pass.
    QTest::newRow("no answer") << "A1" << "" << "" << "A1" << "";
    QTest::newRow("account with path") << "A1" << "" << "../x" << "A1" << "";
    QTest::newRow("account with line end") << "A1" << "" << "a\r\nb" << "A1" << "";
    QTest::newRow("account too long") << "A1" << "" << QString(65, 'a') << "A1" << "";
}

void tst_PravixPairing::playerInformation()
{
    QFETCH(QString, stored);
    QFETCH(QString, error);
    QFETCH(QString, account);
    QFETCH(QString, expected);
    QFETCH(QString, postalCode);
    Fixture f(stored);
    QSignalSpy place(f.engine.get(), &Pravix::signalInfoPlayer);
    f.engine->setState(82);
    f.engine->GuideInfoPlayer();
    // The first step above must come before the answer, because it starts the request. Without an
    // answer, 10,001 ms take the engine just past its limit of 10 s.
    if (!error.isEmpty() || !account.isEmpty())
        f.answer(error, account);
    else
        TestClock::advanceMs(10001);
    f.runInfoPlayer();
    QCOMPARE(f.engine->state(), 83);
    // The signal comes exactly once in every row, with empty data after an error, a time-out or a
    // refused account, and the state always goes on to 83.
    QCOMPARE(place.size(), 1);
    QCOMPARE(place.at(0).at(0).toString(), postalCode);
    QCOMPARE(f.storedAccount(), expected);
}

void tst_PravixPairing::unknownPlayerThreeTimes()
{
    Fixture f("A1");
    // The expected state and stored account after each pass. The first refusal changes nothing,
    // the second empties the account, and the third goes on to 83. One fixture serves all three
    // passes because the result depends on the refusals before it.
    const QList<std::pair<int, QString>> passes = {{80, "A1"}, {80, ""}, {83, ""}};
    for (const auto &[state, account] : passes) {
        f.engine->setState(82);
        f.engine->GuideInfoPlayer();
        f.answer(QStringLiteral("player inconnu"), QString());
        f.runInfoPlayer(3);
        QCOMPARE(f.engine->state(), 82); // waiting 10 s before it acts
        TestClock::advanceMs(10001);
        f.runInfoPlayer();
        QCOMPARE(f.engine->state(), state);
        QCOMPARE(f.storedAccount(), account);
    }
}

void tst_PravixPairing::shortCodePoll()
{
    Fixture f("");
    QSignalSpy place(f.engine.get(), &Pravix::signalInfoPlayer);
    f.engine->setState(85);
    // The same (empty) account: asks again every 10 s.
    f.engine->GuideInfoPlayerShortCode();
    TestClock::advanceMs(10001);
    // Four steps with the clock standing still: without an answer the machine must stay in its
    // polling state.
    for (int i = 0; i < 4; ++i)
        f.engine->GuideInfoPlayerShortCode();
    QCOMPARE(f.engine->state(), 85);
    // A hostile account is not stored.
    TestClock::advanceMs(10001);
    f.engine->GuideInfoPlayerShortCode();
    f.engine->GuideInfoPlayerShortCode();
    f.answer(QString(), QStringLiteral("a\"b"));
    for (int i = 0; i < 4; ++i)
        f.engine->GuideInfoPlayerShortCode();
    QCOMPARE(f.engine->state(), 85);
    QCOMPARE(f.storedAccount(), QString());
    // An assigned account is stored and the start-up runs again.
    TestClock::advanceMs(10001);
    f.engine->GuideInfoPlayerShortCode();
    f.engine->GuideInfoPlayerShortCode();
    f.answer(QString(), QStringLiteral("B2"));
    for (int i = 0; i < 4 && f.engine->state() == 85; ++i)
        f.engine->GuideInfoPlayerShortCode();
    QCOMPARE(f.engine->state(), 80);
    QCOMPARE(f.storedAccount(), QStringLiteral("B2"));
    // Three rounds give one place signal in all. This differs from GuideInfoPlayer(), which also
    // signals after an error or a time-out.
    QCOMPARE(place.size(), 1);
}

void tst_PravixPairing::associationPaced()
{
    Fixture f("NULL");
    GlobalSettings::NOMCOMPTEASSOCIATION = QStringLiteral("78960_ROVANTIS");
    // Replaces the store written by the fixture, which had no agency code. It has to happen before
    // the tick below, which reads it.
    writeParamsCrypt(QStringList{"ACCOUNT", "NUMEROSERIE", "CODE AGENCE"}, QStringList{"NULL", "00041", "A12"}, kBox);
    f.engine->setState(80);
    ChannelProbe(*f.engine).setIdentity("NULL", "00041");
    // State 80 reads the agency code from the store.
    PravixProbe(*f.engine).tick();
    // The spy is attached after the tick, so it counts only what the association in state 84
    // sends.
    QSignalSpy requests(f.engine->transferService(), &Controller::signalAssociationPlayerHttp);
    f.engine->setState(84);
    auto step = [&f](int n) {
        for (int i = 0; i < n; ++i)
            f.engine->GuideAppairageV2();
    };
    step(1);
    QCOMPARE(requests.size(), 1);
    // Argument 0 is the preset account, 2 the agency code and 5 the player name, here "Ecran-"
    // followed by that code.
    QCOMPARE(requests.at(0).at(0).toString(), QStringLiteral("78960_ROVANTIS"));
    QCOMPARE(requests.at(0).at(2).toString(), QStringLiteral("A12"));
    QCOMPARE(requests.at(0).at(5).toString(), QStringLiteral("Ecran-A12"));
    // A refusal: asked again only after 10 s, however fast the steps come.
    f.engine->slotAssociationRetourPost(false, QStringLiteral("refused"));
    // The clock stands still during these fifty steps, so a second request could only come from
    // counting steps instead of time.
    step(50);
    QCOMPARE(requests.size(), 1);
    TestClock::advanceMs(10001);
    step(2);
    QCOMPARE(requests.size(), 2);
    // No answer: given up after 30 s, then asked again 10 s later.
    step(20);
    // The two waits are advanced separately, with steps in between: the pause of 10 s begins only
    // when a step has noticed that the 30 s are over.
    TestClock::advanceMs(30001);
    step(3);
    TestClock::advanceMs(10001);
    step(2);
    QCOMPARE(requests.size(), 3);
    f.engine->slotAssociationRetourPost(true, QStringLiteral("ok"));
    step(4);
    QCOMPARE(f.engine->state(), 80);
    // After the acceptance, the code and the name are in the enciphered store, and the name is
    // also in the plain MAKER.txt.
    QCOMPARE(getParamCrypt(QStringLiteral("CODE AGENCE"), kBox), QStringLiteral("A12"));
    QCOMPARE(getParamCrypt(QStringLiteral("TYPE APPAREIL"), kBox), QStringLiteral("Ecran-A12"));
    QCOMPARE(getParam(QStringLiteral("NOMPLAYER"), QStringLiteral("MAKER.txt")), QStringLiteral("Ecran-A12"));
}

// The main function and the moc output need only the class declaration above, so the remaining
// test bodies can follow them in this file.
QTEST_MAIN(tst_PravixPairing)
#include "tst_pravixpairing.moc"

void tst_PravixPairing::agencyCodeOfDevice_data()
{
    QTest::addColumn<QString>("board");
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QByteArray>("registry");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("name");
    // In both directory rows the group is the run of three letters and three digits inside DNName:
    // "CN=LYO042X" gives LYO042, and "xxNAN007yy" gives NAN007.
    const QByteArray domain = "[SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Group Policy\\DataStore\\Machine\\0]\r\n"
                              "DNName=CN=LYO042X,OU=Screens,DC=corp,DC=example\r\n";
    // Two sections carry a UPN and the one named Context has none. The last UPN begins with
    // "par-screen", and the group is the part before the hyphen, "par".
    const QByteArray enrolments = "[SOFTWARE\\Microsoft\\Enrollments\\{11-22}]\n"
                                  "UPN=marc.dupont@corp.example\n"
                                  "EnrollmentType=6\n"
                                  "[SOFTWARE\\Microsoft\\Enrollments\\Context]\n"
                                  "Other=x@y\n"
                                  "[SOFTWARE\\Microsoft\\Enrollments\\{33-44}]\n"
                                  "UPN=par-screen@corp.example\n";
    QTest::newRow("android tablet") << "android" << "78960_ROVANTIS" << QByteArray() << "A12" << "Tablette-A12";
    // For this preset the group comes from the registry, while the name sent is still the stored
    // device type, "Ecran-OLD".
    QTest::newRow("directory domain") << "windows" << "92130_CORVIAL" << domain << "LYO042" << "Ecran-OLD";
    QTest::newRow("domain without CN") << "windows" << "92130_CORVIAL"
                                       << QByteArray("[SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Group Policy\\DataStore\\Machine\\0]\n"
                                                     "DNName=xxNAN007yy\n")
                                       << "NAN007" << "Ecran-OLD";
    QTest::newRow("enrolment, last UPN wins") << "windows" << "53914_SWNLDJ" << enrolments << "par" << "Ecran-00041";
    // Without a registry value the group falls back to the stored agency code A12. The name is
    // built from the serial with this preset, whether or not an enrolment is found.
    QTest::newRow("no registry value") << "windows" << "53914_SWNLDJ" << QByteArray() << "A12" << "Ecran-00041";
    // The registry file is present in this row, but another board must not look at it, so the
    // stored A12 is sent.
    QTest::newRow("not on windows") << "ubuntu" << "92130_CORVIAL" << domain << "A12" << "Ecran-OLD";
}

void tst_PravixPairing::agencyCodeOfDevice()
{
    QFETCH(QString, board);
    QFETCH(QString, preset);
    QFETCH(QByteArray, registry);
    QFETCH(QString, group);
    QFETCH(QString, name);
    QTemporaryDir sys;
    EnvScope sysroot({{"KELVO_SYSROOT", sys.path()}});
    // A null array leaves the registry file out altogether, which is not the same as an empty
    // file.
    if (!registry.isNull()) {
        QVERIFY(QDir().mkpath(sys.filePath(QStringLiteral("etc"))));
        QVERIFY(TestSupport::writeFile(sys.filePath(QStringLiteral("etc/registry.ini")), registry));
    }
    Fixture f("NULL");
    // Must come after the fixture, whose constructor resets the settings and sets the board to
    // ubuntu.
    GlobalSettings::systemBoard = board;
    GlobalSettings::NOMCOMPTEASSOCIATION = preset;
    writeParamsCrypt(QStringList{"ACCOUNT", "NUMEROSERIE", "CODE AGENCE", "TYPE APPAREIL"},
                     QStringList{"NULL", "00041", "A12", "Ecran-OLD"}, kBox);
    f.engine->setState(80);
    PravixProbe(*f.engine).tick();
    stopEngineTimers(*f.engine);
    QSignalSpy requests(f.engine->transferService(), &Controller::signalAssociationPlayerHttp);
    f.engine->setState(84);
    f.engine->GuideAppairageV2();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).at(2).toString(), group);
    QCOMPARE(requests.at(0).at(5).toString(), name);
    // The group is saved as soon as the request goes out: no answer has been given at this point.
    QCOMPARE(getParam(QStringLiteral("NOMGROUPE"), QStringLiteral("MAKER.txt")), group);
}

void tst_PravixPairing::serialFromCounter_data()
{
    QTest::addColumn<QByteArray>("counter");
    // An empty serial means that the counter is unusable and that the programming must fail.
    QTest::addColumn<QString>("serial");
    QTest::newRow("41") << QByteArray("NUM_SERIAL=\"00041\"\r\nEMPREINTE=") << "00041";
    QTest::newRow("absent") << QByteArray("OTHER=\"7\"\r\nEMPREINTE=") << "";
    QTest::newRow("NULL") << QByteArray("NUM_SERIAL=\"NULL\"\r\nEMPREINTE=") << "";
    QTest::newRow("zero") << QByteArray("NUM_SERIAL=\"00000\"\r\nEMPREINTE=") << "";
    // The null array keeps the file from being served, so the download itself fails.
    QTest::newRow("no counter file") << QByteArray() << "";
}

void tst_PravixPairing::serialFromCounter()
{
    QFETCH(QByteArray, counter);
    QFETCH(QString, serial);
    SerialBox box(QStringLiteral("92130_CORVIAL"), QStringLiteral("ubuntu"));
    if (!counter.isNull())
        box.serve(QStringLiteral("kelvo/Production/PROD.tarvo"), counter);
    const bool done = box.run();
    // The run must succeed exactly when a serial is expected, so an unusable counter that was
    // accepted fails here too.
    QCOMPARE(done, !serial.isEmpty());
    const QString serialLines = QString::fromLatin1(TestSupport::readFile(box.root.file("DATA/SERIAL.tarvo")));
    if (serial.isEmpty()) {
        // Nothing of a serial anywhere; the start-up comes back a minute later.
        QCOMPARE(getParamCrypt(QStringLiteral("NUMEROSERIE"), kBox), QString());
        QCOMPARE(getParamCrypt(QStringLiteral("CODE AGENCE"), kBox), QStringLiteral("A12"));
        QVERIFY(box.reports().isEmpty());
        QVERIFY(serialLines.isEmpty());
        QVERIFY(!QFile::exists(box.sys.filePath("etc/hostname")));
        // The wait after a failure is one minute: at 59,000 ms the box still waits, and at 60,001
        // ms it hands back to state 80.
        TestClock::advanceMs(59000);
        QVERIFY(!box.run(50));
        TestClock::advanceMs(1001);
        QVERIFY(box.run(50));
        return;
    }
    QCOMPARE(getParamCrypt(QStringLiteral("NUMEROSERIE"), kBox), serial);
    // The manufacturing date is taken from the test clock, 2 March 2026, and written as day, month
    // and year.
    QCOMPARE(getParamCrypt(QStringLiteral("DATEFABRICATION"), kBox), QStringLiteral("02/03/2026"));
    // The identity was reset: the earlier keys are gone.
    QCOMPARE(getParamCrypt(QStringLiteral("CODE AGENCE"), kBox), QStringLiteral("NULL"));
    QCOMPARE(getParamCrypt(QStringLiteral("ACCOUNT"), kBox), QStringLiteral("NULL"));
    // The box takes 00041 for itself and sends back 00042 for the next one, still with five
    // digits.
    QVERIFY(box.uploaded(QStringLiteral("Production/PROD.tarvo")).contains(QLatin1String("NUM_SERIAL=\"00042\"")));
    const QStringList reports = box.reports();
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports.first().startsWith(serial), qPrintable(reports.first()));
    QCOMPARE(serialLines, QStringLiteral("export NUMERODESERIE=\"00041\"\r\n"));
    QCOMPARE(box.hostName(), QStringLiteral("Dumaro_00041\r\n"));
    // The whole file is compared, including the CR LF line ends and the empty last line.
    QCOMPARE(TestSupport::readFile(box.root.file("ZELMAR/DATA/PLAYER.tarvo")),
             QByteArray("SLIDETYPE=\"Image\"\r\nSLIDEDELAY=\"10\"\r\nSLIDEENABLE=\"ON\"\r\n"
                        "EMPREINTE=\"8AF94B30F542EE7922ACD96EFEE824493D43D886\"\r\n\r\n"));
    // The counter file went only after its upload.
    QVERIFY(!QFile::exists(box.root.file("PRAVIX/DOWNLOAD/PROD.tarvo")));
    QVERIFY(TestSupport::waitFor([&] { return !box.standIns.calls(QStringLiteral("sudo")).isEmpty(); }));
    QCOMPARE(box.standIns.calls(QStringLiteral("sudo")).first(),
             (QStringList{"sudo", "chmod", "777", box.sys.filePath("etc/hostname")}));
    // The identity state takes the new serial up.
    box.engine->GuideUpdate();
    QCOMPARE(ChannelProbe(*box.engine).serial(), serial);
}

void tst_PravixPairing::counterUploadFails()
{
    // The counter is not sent back: the box keeps waiting for the retry and
    // the downloaded counter file does not stay behind.
    SerialBox box(QStringLiteral("92130_CORVIAL"), QStringLiteral("ubuntu"),
                  {QStringLiteral("--fault"), QStringLiteral("/kelvo/upload.php=status:500@2")});
    // With this setting the box uses PROD_EOM.tarvo instead of PROD.tarvo. It is set after the box
    // is built, because the constructor resets the settings.
    GlobalSettings::TYPESERIAL = QStringLiteral("1");
    box.serve(QStringLiteral("kelvo/Production/PROD_EOM.tarvo"), "NUM_SERIAL=\"00107\"\r\nEMPREINTE=");
    QVERIFY(!box.run());
    QCOMPARE(box.reports().size(), 1);
    QVERIFY(box.uploaded(QStringLiteral("Production/PROD_EOM.tarvo")).isEmpty());
    QVERIFY(!QFile::exists(box.root.file("PRAVIX/DOWNLOAD/PROD_EOM.tarvo")));
    // The host name is written only after the counter has been sent back, so a failed upload
    // leaves none.
    QVERIFY(!QFile::exists(box.sys.filePath("etc/hostname")));
}

void tst_PravixPairing::serialFromServer_data()
{
    QTest::addColumn<QString>("board");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("serial");
    // The first argument of each expected sudo call, in alphabetical order. An empty list also
    // means that no host name is written.
    QTest::addColumn<QStringList>("sudo");
    const QByteArray good = R"({"erreur":"","serialNumber":"00077","shortCode":"QX7P"})";
    QTest::newRow("ubuntu") << "ubuntu" << good << "00077" << QStringList{"chmod"};
    QTest::newRow("raspberry4") << "raspberry4" << good << "00077" << QStringList{"chmod", "raspi-config"};
    QTest::newRow("debian names no host") << "debian" << good << "00077" << QStringList();
    QTest::newRow("silent server") << "ubuntu" << QByteArray() << "" << QStringList();
    // A serial goes into file names, the host name and quoted values, so one with a path or a
    // quotation mark is refused like a missing one.
    QTest::newRow("serial with path") << "ubuntu" << QByteArray(R"({"serialNumber":"../x","shortCode":"Q"})") << ""
                                      << QStringList();
    QTest::newRow("serial with quote") << "ubuntu" << QByteArray(R"({"serialNumber":"0\"1","shortCode":"Q"})") << ""
                                       << QStringList();
}

void tst_PravixPairing::serialFromServer()
{
    QFETCH(QString, board);
    QFETCH(QByteArray, answer);
    QFETCH(QString, serial);
    QFETCH(QStringList, sudo);
    QTemporaryDir answers;
    QVERIFY(TestSupport::writeFile(answers.filePath(QStringLiteral("serial.json")), answer));
    // An empty answer makes the server accept the request and stay silent. Otherwise it returns
    // the prepared file for any address under /WebManager/.
    const QString fault = answer.isEmpty() ? QStringLiteral("/WebManager/=silent")
                                           : QStringLiteral("/WebManager/=answer:") + answers.filePath("serial.json");
    SerialBox box(QStringLiteral("00000_OTHER"), board, {QStringLiteral("--fault"), fault});
    QSignalSpy asked(box.engine->transferService(), &Controller::signalNewSerial);
    if (answer.isEmpty()) {
        // Twenty seconds of silence end the wait.
        QVERIFY(!box.run(300));
        QCOMPARE(ChannelProbe(*box.engine).serialStep(), 801);
        TestClock::advanceMs(20001);
    }
    QCOMPARE(box.run(), !serial.isEmpty());
    // One request in all: neither a refused answer nor the time-out leads to a second one within
    // this run.
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.at(0).at(0).toString(), QStringLiteral("prod"));
    if (serial.isEmpty()) {
        QCOMPARE(getParamCrypt(QStringLiteral("NUMEROSERIE"), kBox), QString());
        QVERIFY(box.reports().isEmpty());
        QVERIFY(!QFile::exists(box.sys.filePath("etc/hostname")));
        return;
    }
    QCOMPARE(getParamCrypt(QStringLiteral("NUMEROSERIE"), kBox), serial);
    QCOMPARE(getParamCrypt(QStringLiteral("SHORTCODE"), kBox), QStringLiteral("QX7P"));
    QCOMPARE(getParamCrypt(QStringLiteral("DATEFABRICATION"), kBox), QStringLiteral("02/03/2026"));
    QCOMPARE(getParamCrypt(QStringLiteral("CODE AGENCE"), kBox), QStringLiteral("NULL"));
    QCOMPARE(box.reports().size(), 1);
    QVERIFY(box.reports().first().startsWith(serial));
    // A missing file reads as empty, so on debian this checks that no host name was written.
    QCOMPARE(box.hostName(), sudo.isEmpty() ? QString() : QStringLiteral("Dumaro_00077\r\n"));
    // Waiting for the expected number of calls shows that they arrive. The quiet time after it
    // gives an unexpected one the chance to appear and fail the comparison.
    QVERIFY(TestSupport::waitFor([&] { return box.standIns.calls(QStringLiteral("sudo")).size() >= sudo.size(); }, 30000));
    QTest::qWait(200); // quiet window: no further call
    QStringList programs;
    // Entry 0 of a recorded call is "sudo" itself and entry 1 the program it was asked to run.
    // Sorting makes the comparison independent of the order of the calls.
    for (const QStringList &call : box.standIns.calls(QStringLiteral("sudo")))
        programs << call.value(1);
    programs.sort();
    QCOMPARE(programs, sudo);
}
