// Player information and the short-code poll, stepped by hand on a test
// clock with the server's answers given to the engine's answer slot.

#include "channelpeer.h"
#include "controller.h"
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

namespace {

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
        stopEngineTimers(*engine);
        writeParamsCrypt(QStringList{"ACCOUNT", "NUMEROSERIE"}, QStringList{account, "00041"}, kBox);
        ChannelProbe(*engine).setIdentity(account, QStringLiteral("00041"));
    }
    void answer(const QString &error, const QString &account)
    {
        engine->slotInfoPlayerRetourPost(error, account, "75001", "Paris", "Box", "G1", "48.8", "2.3");
    }
    // Steps the machine until the supervision state leaves `from`, at most `n` steps.
    void runInfoPlayer(int n = 10)
    {
        const int from = engine->state();
        for (int i = 0; i < n && engine->state() == from; ++i)
            engine->GuideInfoPlayer();
    }
    QString storedAccount() const { return getParamCrypt(QStringLiteral("ACCOUNT"), kBox); }

    DataRoot root;
    StandIns standIns;
    TestClock clock;
    std::unique_ptr<Pravix> engine;
};

} // namespace

class tst_PravixPairing : public QObject
{
    Q_OBJECT

private slots:
    void playerInformation_data();
    void playerInformation();
    void unknownPlayerThreeTimes();
    void shortCodePoll();
    void associationPaced();
};

void tst_PravixPairing::playerInformation_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("postalCode");
    QTest::newRow("account change") << "A1" << "" << "B2" << "B2" << "75001";
    QTest::newRow("same account") << "A1" << "" << "A1" << "A1" << "75001";
    QTest::newRow("unpaired box") << "NULL" << "" << "B2" << "NULL" << "75001";
    QTest::newRow("server error") << "A1" << "boom" << "B2" << "A1" << "";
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
    if (!error.isEmpty() || !account.isEmpty())
        f.answer(error, account);
    else
        TestClock::advanceMs(10001);
    f.runInfoPlayer();
    QCOMPARE(f.engine->state(), 83);
    QCOMPARE(place.size(), 1);
    QCOMPARE(place.at(0).at(0).toString(), postalCode);
    QCOMPARE(f.storedAccount(), expected);
}

void tst_PravixPairing::unknownPlayerThreeTimes()
{
    Fixture f("A1");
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
    QCOMPARE(place.size(), 1);
}

void tst_PravixPairing::associationPaced()
{
    Fixture f("NULL");
    GlobalSettings::NOMCOMPTEASSOCIATION = QStringLiteral("78960_ROVANTIS");
    writeParamsCrypt(QStringList{"ACCOUNT", "NUMEROSERIE", "CODE AGENCE"}, QStringList{"NULL", "00041", "A12"}, kBox);
    f.engine->setState(80);
    ChannelProbe(*f.engine).setIdentity("NULL", "00041");
    // State 80 reads the agency code from the store.
    PravixProbe(*f.engine).tick();
    QSignalSpy requests(f.engine->transferService(), &Controller::signalAssociationPlayerHttp);
    f.engine->setState(84);
    auto step = [&f](int n) {
        for (int i = 0; i < n; ++i)
            f.engine->GuideAppairageV2();
    };
    step(1);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).at(0).toString(), QStringLiteral("78960_ROVANTIS"));
    QCOMPARE(requests.at(0).at(2).toString(), QStringLiteral("A12"));
    QCOMPARE(requests.at(0).at(5).toString(), QStringLiteral("Ecran-A12"));
    // A refusal: asked again only after 10 s, however fast the steps come.
    f.engine->slotAssociationRetourPost(false, QStringLiteral("refused"));
    step(50);
    QCOMPARE(requests.size(), 1);
    TestClock::advanceMs(10001);
    step(2);
    QCOMPARE(requests.size(), 2);
    // No answer: given up after 30 s, then asked again 10 s later.
    step(20);
    TestClock::advanceMs(30001);
    step(3);
    TestClock::advanceMs(10001);
    step(2);
    QCOMPARE(requests.size(), 3);
    f.engine->slotAssociationRetourPost(true, QStringLiteral("ok"));
    step(4);
    QCOMPARE(f.engine->state(), 80);
    QCOMPARE(getParamCrypt(QStringLiteral("CODE AGENCE"), kBox), QStringLiteral("A12"));
    QCOMPARE(getParamCrypt(QStringLiteral("TYPE APPAREIL"), kBox), QStringLiteral("Ecran-A12"));
    QCOMPARE(getParam(QStringLiteral("NOMPLAYER"), QStringLiteral("MAKER.txt")), QStringLiteral("Ecran-A12"));
}

QTEST_MAIN(tst_PravixPairing)
#include "tst_pravixpairing.moc"
