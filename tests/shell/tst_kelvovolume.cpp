// A web page of the box sets the amplifier volume through the root back
// end: the page (python3-websockets) talks to ws://127.0.0.1:3300, the
// amplifier is the python stand-in, nothing in between is faked.

#include "kelvoenv.h"

#include "denonserver.h"
#include "kelvo.h"
#include "wspage.h"

#include <QDateTime>
#include <QJsonArray>
#include <QtTest>

class tst_KelvoVolume : public QObject
{
    Q_OBJECT

private slots:
    void pageSetsDenonVolume();
    void onlyPagesOfTheBox();
};

void tst_KelvoVolume::pageSetsDenonVolume()
{
    DenonServer amp(QJsonObject{{"config", "<MainZone><Volume>400</Volume><Mute>2</Mute></MainZone>"}});
    QVERIFY(amp.port());
    KelvoEnv env;
    TestSupport::MessageLog log;
    Kelvo kelvo;

    WsPage asking(QStringLiteral("ws://127.0.0.1:3300"));
    WsPage watching(QStringLiteral("ws://127.0.0.1:3300"));
    QVERIFY(asking.waitOpen() && watching.waitOpen());
    QVERIFY(asking.waitReceived(1) && watching.waitReceived(1)); // greetings

    const qint64 sentAt = QDateTime::currentMSecsSinceEpoch();
    asking.sendText(QStringLiteral(
        R"({"type":"VOLUME","data":{"action":"set","value":40,"device":{"brand":"Denon","model":"X","ip":"127.0.0.1","port":%1}}})")
                        .arg(amp.port()));

    // Every page hears the new volume.
    const QString volume40 = QStringLiteral(R"({"data":{"value":40},"type":"VOLUME"})");
    QVERIFY(asking.waitReceived(2) && watching.waitReceived(2));
    QCOMPARE(asking.received().at(1), volume40);
    QCOMPARE(watching.received().at(1), volume40);

    // Polled at once, set after the quiet period.
    QTRY_COMPARE_WITH_TIMEOUT(amp.sets().size(), 1, 5000);
    QCOMPARE(amp.sets().at(0), QStringLiteral("<MainZone><Volume>400</Volume></MainZone>"));
    QVERIFY(!amp.polls().isEmpty());
    const double firstPoll = amp.polls().at(0).value("t").toDouble();
    const double set = amp.requests(QLatin1String(DenonServer::kSetPath)).at(0).value("t").toDouble();
    QVERIFY(firstPoll - sentAt < 1000);
    QVERIFY2(set - sentAt >= 240, qPrintable(QString::number(set - sentAt)));
    QVERIFY(firstPoll < set);

    // Then every 3 s; a change at the amplifier reaches every page.
    amp.setPlan(QJsonObject{{"config", "<MainZone><Volume>615</Volume></MainZone>"}});
    QTRY_COMPARE_WITH_TIMEOUT(amp.polls().size(), 2, 5000);
    const double gap = amp.polls().at(1).value("t").toDouble() - firstPoll;
    QVERIFY2(gap >= 2500 && gap < 4500, qPrintable(QString::number(gap)));
    const QString volume62 = QStringLiteral(R"({"data":{"value":62},"type":"VOLUME"})");
    QVERIFY(asking.waitReceived(3) && watching.waitReceived(3));
    QCOMPARE(asking.received().at(2), volume62);
    QCOMPARE(watching.received().at(2), volume62);

    // A page's unusable address neither moves the link nor reaches anyone.
    const int before = amp.total();
    asking.sendText(QStringLiteral(
        R"({"type":"VOLUME","data":{"action":"up","step":1,"device":{"brand":"Denon","ip":"127.0.0.1/x?","port":%1}}})")
                        .arg(amp.port()));
    QVERIFY(asking.waitReceived(4));
    QCOMPARE(asking.received().at(3), QStringLiteral(R"({"data":{"value":63},"type":"VOLUME"})"));
    // The re-targeting poll and the set, both refused...
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("[Denon] Adresse invalide, requête non envoyée: http://127.0.0.1/x?:")), 2,
                              10000);
    // ...and, in a quiet window after, none reached the amplifier.
    QTest::qWait(600);
    QCOMPARE(amp.total(), before);
}

// The pages the box is set to show (here its web-app page) may use the
// server; a page of another site, shown by the same browser, may not.
void tst_KelvoVolume::onlyPagesOfTheBox()
{
    KelvoEnv env;
    QVERIFY(env.writeWebApp(QStringLiteral("#SITEWEBAPP#https://apps.example.com/start")));
    TestSupport::MessageLog log;
    Kelvo kelvo;

    WsPage own(QStringLiteral("ws://127.0.0.1:3300"), {QStringLiteral("--origin"), QStringLiteral("https://apps.example.com")});
    QVERIFY(own.waitOpen(30000));
    QVERIFY(own.waitReceived(1));
    WsPage foreign(QStringLiteral("ws://127.0.0.1:3300"), {QStringLiteral("--origin"), QStringLiteral("https://evil.example")});
    QVERIFY(QTest::qWaitFor([&] { return !foreign.record("error").isEmpty() || !foreign.record("open").isEmpty(); }, 30000));
    QVERIFY(foreign.record("open").isEmpty());
    QCOMPARE(log.count(QStringLiteral("[WSHardware] Origine refusée: https://evil.example"), QtWarningMsg), 1);
}

QTEST_MAIN(tst_KelvoVolume)
#include "tst_kelvovolume.moc"
