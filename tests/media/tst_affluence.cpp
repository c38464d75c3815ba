/*
 * Drives the crowd-level widget through whole rounds: it posts a group id to a local HTTPS server
 * and turns the JSON answer into a fill, a text and a colour. A test sets a route on the server,
 * builds a widget aimed at it and calls setIdGroup(), which sends the request, so the route and
 * any spies have to be in place by then. The certificate is made once for the run, while the data
 * root and the server are new for every test and data row. A round counts as over when the
 * widget's refresh wait runs again.
 */
#include "api_affluence.h"
#include "globalsettings.h"
#include "loopbackhttp.h"
#include "loopbacktls.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Needed for a Route to be a test data column, which failures_data() fills and failures() fetches.
Q_DECLARE_METATYPE(LoopbackHttp::Route)

// The crowd-level widget against a loopback HTTPS server standing in for the
// maker's crowd-level service.
class TestAffluence : public QObject
{
    Q_OBJECT

    LoopbackTls m_tls;
    std::unique_ptr<TestSupport::DataRoot> m_root;
    std::unique_ptr<LoopbackHttp> m_server;

    // The server must be running, as its address is read here. Address and timeout are set before
    // the caller gives a group id, because that id starts the request.
    std::unique_ptr<API_AFFLUENCE> widget(int timeoutMs = 5000)
    {
        auto w = std::make_unique<API_AFFLUENCE>();
        w->setServiceAddress(m_server->baseUrl());
        w->setTimeoutMs(timeoutMs);
        return w;
    }

    // Waits until the request has ended (the refresh wait runs again).
    static bool ended(API_AFFLUENCE &w, int ms = 5000)
    {
        // Runs the event loop between checks; without it the reply could not reach the widget.
        return QTest::qWaitFor([&] { return w.refreshPending(); }, ms);
    }

    // The two numbers go in unquoted and the colour as a string, so 57, 12 and "#00ff00" end up as
    // 57, 12 and "#00ff00" in the JSON.
    static QByteArray answer(int percent, int people, const char *colour)
    {
        return QStringLiteral(R"({"affluenceTempsReelEnPourcentage":%1,"affluenceTempsReel":%2,)"
                              R"("couleurHexa":"%3","idEnsemble":"x"})")
            .arg(percent).arg(people).arg(QLatin1String(colour)).toUtf8();
    }

private slots:
    // make() comes first, since trust() reads the certificate from the file it writes.
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_tls.make(&error), qPrintable(error));
        m_tls.trust(true);
    }

    // Runs before every data row too. The board starts as ubuntu, one that verifies certificates;
    // verification() replaces it.
    void init()
    {
        m_root = std::make_unique<TestSupport::DataRoot>();
        GlobalSettings::systemBoard = QStringLiteral("ubuntu");
        m_server = std::make_unique<LoopbackHttp>(LoopbackHttp::Tls{m_tls.certificate(), m_tls.key()});
    }

    // Also runs after a failed test, so the trust that verification() takes away is back for the
    // next one.
    void cleanup()
    {
        m_server.reset();
        m_root.reset();
        m_tls.trust(true);
    }

    // Sent raw, the & in this id would end the value and the + would read as a space. Every
    // reserved character is expected percent-encoded, and é as its two UTF-8 bytes, %C3%A9.
    void formAndHeaders()
    {
        m_server->setRoute("/BackEnd/", LoopbackHttp::answer(answer(57, 12, "#00ff00")));
        auto w = widget();
        w->setIdGroup(QStringLiteral("a&b+c #\r\n\"é"));
        QVERIFY(ended(*w));
        const auto requests = m_server->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].path, QByteArray("/BackEnd/"));
        QCOMPARE(requests[0].headers.value("content-type"), QByteArray("multipart/form-data"));
        QCOMPARE(requests[0].body,
                 QByteArray("affichage=getDataAffluence&idEnsemble=a%26b%2Bc%20%23%0D%0A%22%C3%A9"));
        // Five minutes between rounds.
        QCOMPARE(w->refreshIntervalMs(), 300000);
    }

    // The fill is percent / 100 with two significant digits, not two decimals: 123 gives 1.23 and
    // then "1.2", while 5 keeps "0.05". It is not capped at 1.
    void values_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("fill");
        QTest::newRow("57") << 57 << "0.57";
        QTest::newRow("100") << 100 << "1";
        QTest::newRow("123") << 123 << "1.2";
        QTest::newRow("5") << 5 << "0.05";
        QTest::newRow("0") << 0 << "0";
    }
    // One notice per property is expected in every row, 0 percent included.
    void values()
    {
        QFETCH(int, percent);
        QFETCH(QString, fill);
        m_server->setRoute("/BackEnd/", LoopbackHttp::answer(answer(percent, 42, "#ff8800")));
        auto w = widget();
        QSignalSpy fillChanged(w.get(), &API_AFFLUENCE::pourcentAffluenceChanged);
        QSignalSpy textChanged(w.get(), &API_AFFLUENCE::textAffluenceChanged);
        QSignalSpy colourChanged(w.get(), &API_AFFLUENCE::colorAffluenceChanged);
        w->setIdGroup(QStringLiteral("7"));
        QVERIFY(ended(*w));
        QCOMPARE(w->pourcentAffluence(), fill);
        QCOMPARE(w->textAffluence(), QStringLiteral("42"));
        QCOMPARE(w->colorAffluence(), QStringLiteral("#ff8800"));
        QCOMPARE(fillChanged.count(), 1);
        QCOMPARE(textChanged.count(), 1);
        QCOMPARE(colourChanged.count(), 1);
    }

    void answerInTwoWrites()
    {
        // Cut inside the percentage: a parse of the first piece would give 0.
        const QByteArray body = answer(57, 12, "#00ff00");
        // "57" starts at index 35 of the body, so the cut falls at 36: the first piece ends with
        // the 5 and the second begins with the 7.
        m_server->setRoute("/BackEnd/", LoopbackHttp::answer(body, 200, body.indexOf("57") + 1, 200));
        auto w = widget();
        QSignalSpy fillChanged(w.get(), &API_AFFLUENCE::pourcentAffluenceChanged);
        w->setIdGroup(QStringLiteral("7"));
        QVERIFY(ended(*w));
        QCOMPARE(w->pourcentAffluence(), QStringLiteral("0.57"));
        QCOMPARE(fillChanged.count(), 1);
    }

    // Each failed answer leaves the shown values and waits for the next round.
    void failures_data()
    {
        // The huge and HTTP 500 rows carry a valid 57, so only their size or status can make them
        // fail. In "no key" the people count is present, yet must not be shown without the
        // percentage.
        QTest::addColumn<LoopbackHttp::Route>("route");
        LoopbackHttp::Route silent;
        silent.neverAnswer = true;
        LoopbackHttp::Route huge;
        huge.body = "{\"affluenceTempsReelEnPourcentage\":57,\"pad\":\"" + QByteArray(70000, 'x') + "\"}";
        LoopbackHttp::Route endless;
        endless.generatedSize = 8 << 20; // no length: the cap ends it
        endless.announceLength = false;
        QTest::newRow("silent") << silent;
        QTest::newRow("huge") << huge;
        QTest::newRow("endless") << endless;
        QTest::newRow("not JSON") << LoopbackHttp::answer("affluenceTempsReelEnPourcentage: 57");
        QTest::newRow("half JSON") << LoopbackHttp::answer("{\"affluenceTempsReelEnPourcentage\":57,");
        QTest::newRow("no key") << LoopbackHttp::answer("{\"affluenceTempsReel\":3}");
        QTest::newRow("HTTP 500") << LoopbackHttp::answer(answer(57, 12, "#00ff00"), 500);
    }
    void failures()
    {
        QFETCH(LoopbackHttp::Route, route);
        m_server->setRoute("/BackEnd/", route);
        // The short timeout lets the silent row end well inside the 8000 ms allowed below.
        auto w = widget(1500);
        // Set before the spies exist, so this change is not counted.
        w->setTextAffluence(QStringLiteral("9"));
        QSignalSpy fillChanged(w.get(), &API_AFFLUENCE::pourcentAffluenceChanged);
        QSignalSpy textChanged(w.get(), &API_AFFLUENCE::textAffluenceChanged);
        w->setIdGroup(QStringLiteral("7"));
        // Proves that a request went out; otherwise unchanged values would say nothing about the
        // answer.
        QVERIFY(QTest::qWaitFor([&] { return !m_server->requests().isEmpty(); }, 5000));
        QVERIFY(ended(*w, 8000));
        QCOMPARE(fillChanged.count(), 0);
        QCOMPARE(textChanged.count(), 0);
    }

    // Neither the same id again nor an empty one may send a request or replace the group.
    void sameGroupOnce()
    {
        m_server->setRoute("/BackEnd/", LoopbackHttp::answer(answer(50, 1, "#000000")));
        auto w = widget();
        QSignalSpy groupChanged(w.get(), &API_AFFLUENCE::idGroupChanged);
        w->setIdGroup(QStringLiteral("7"));
        w->setIdGroup(QStringLiteral("7"));
        w->setIdGroup(QString());
        QVERIFY(ended(*w));
        QTest::qWait(100); // quiet window: no second request
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(groupChanged.count(), 1);
        QCOMPARE(w->idGroup(), QStringLiteral("7"));

        // A new group asks at once; the answer of the old one is dropped.
        m_server->setRoute("/BackEnd/", LoopbackHttp::answer(answer(80, 2, "#111111")));
        // The wait is for the new text, because ended() already held after the first answer.
        w->setIdGroup(QStringLiteral("8"));
        QVERIFY(QTest::qWaitFor([&] { return w->textAffluence() == QLatin1String("2"); }, 5000));
        QCOMPARE(m_server->requests().size(), 2);
        QVERIFY(m_server->requests().last().body.endsWith("idEnsemble=8"));
    }

    // Without the test's certificate in the store only the boards with
    // unreliable stores accept the server.
    void verification_data()
    {
        QTest::addColumn<QString>("board");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("ubuntu verifies") << "ubuntu" << false;
        QTest::newRow("windows verifies") << "windows" << false;
        QTest::newRow("raspbian does not") << "raspbian" << true;
    }
    void verification()
    {
        QFETCH(QString, board);
        QFETCH(bool, accepted);
        // Has to precede the widget's request; cleanup() restores the trust.
        m_tls.trust(false);
        GlobalSettings::systemBoard = board;
        m_server->setRoute("/BackEnd/", LoopbackHttp::answer(answer(57, 12, "#00ff00")));
        auto w = widget();
        w->setIdGroup(QStringLiteral("7"));
        QVERIFY(ended(*w));
        // A refused certificate also ends the round, so only the value tells acceptance from
        // refusal.
        QCOMPARE(w->pourcentAffluence() == QLatin1String("0.57"), accepted);
    }
};

QTEST_MAIN(TestAffluence)
#include "tst_affluence.moc"
