/*
 * Takes a DevToolsPoller through connecting, polling and reporting, with a real socket to a
 * scripted endpoint. The order is fixed: connect, wait for connectFinished, call poll(), then wait
 * for pollFinished, which carries the outcome and the address found. Spies are attached before the
 * call they watch. The parsing of the page list is checked apart from this, through a static
 * function that needs no connection.
 */
#include "devtoolspoller.h"
#include "pythonserver.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

// The poll of the browser's debugging endpoint against a python3 endpoint
// that answers or misbehaves on purpose.
class TstDevToolsPoller : public QObject
{
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void pageListParsing_data();
    void pageListParsing();
    void refusedConnection();
    void destroyedWhilePolling();
};

// A complete reply keeps the connection, even when its body is no JSON. One that never comes,
// stops after the headers or is too large costs the connection, as does an endpoint that closes by
// itself.
void TstDevToolsPoller::replies_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("staysConnected");

    QTest::newRow("normal") << "normal" << int(DevToolsPoller::Url) << true;
    QTest::newRow("split") << "split" << int(DevToolsPoller::Url) << true;
    QTest::newRow("closing after each reply") << "close" << int(DevToolsPoller::Url) << false;
    // Without a length only the close marks the end of the body, so the address must still be
    // found in what came before it.
    QTest::newRow("no length, then close") << "nolength" << int(DevToolsPoller::Url) << false;
    QTest::newRow("silent") << "silent" << int(DevToolsPoller::NoData) << false;
    QTest::newRow("headers only") << "headers" << int(DevToolsPoller::Incomplete) << false;
    QTest::newRow("100 MB") << "huge" << int(DevToolsPoller::TooLarge) << false;
    QTest::newRow("not JSON") << "notjson" << int(DevToolsPoller::NoPage) << true;
}

void TstDevToolsPoller::replies()
{
    QFETCH(QString, mode);
    QFETCH(int, outcome);
    QFETCH(bool, staysConnected);

    PythonServer endpoint(QStringLiteral("devtools_endpoint.py"), {QStringLiteral("--mode"), mode});
    QVERIFY(endpoint.port() != 0);
    DevToolsPoller::Limits limits;
    limits.connectMs = 3000;
    // Short enough for the silent and headers-only rows to run into the limit well within the 5 s
    // waits below.
    limits.replyMs = 1500;
    DevToolsPoller poller(QStringLiteral("localhost"), endpoint.port(), limits);
    QSignalSpy connected(&poller, &DevToolsPoller::connectFinished);
    QSignalSpy polled(&poller, &DevToolsPoller::pollFinished);

    poller.connectToEndpoint();
    QVERIFY(connected.wait(5000));
    QCOMPARE(connected.at(0).at(0).toBool(), true);

    // Two polls on one connection where it stays open: framing by length
    // keeps each reply apart.
    const int rounds = staysConnected ? 2 : 1;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        poller.poll();
        // wait() only counts signals that arrive while it waits, so the report has to come from
        // the event loop and not from inside poll().
        QVERIFY(polled.wait(5000));
        QCOMPARE(polled.last().at(0).value<DevToolsPoller::Outcome>(), DevToolsPoller::Outcome(outcome));
        if (outcome == DevToolsPoller::Url)
            QCOMPARE(polled.last().at(1).toString(), QStringLiteral("http://127.0.0.1/app.html"));
        // Nothing waits beyond the reply limit, whatever the endpoint does.
        QVERIFY2(clock.elapsed() < limits.replyMs + 3000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!poller.isBusy());
    }
    // The endpoint's close may be noticed a little after the reply, so the state is given up to 2
    // s to settle.
    QTRY_COMPARE_WITH_TIMEOUT(poller.isConnected(), staysConnected, 2000);
    // Losing the connection afterwards must not produce a second report for a poll that has
    // already ended.
    QCOMPARE(polled.size(), rounds);
    QVERIFY(endpoint.waitRecords(rounds, 3000));
    QCOMPARE(endpoint.records().first().value(QStringLiteral("line")).toString(),
             QStringLiteral("GET /json/list HTTP/1.1"));
}

void TstDevToolsPoller::pageListParsing_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("url");

    QTest::newRow("first page after other targets")
        << QByteArray(R"([{"type":"iframe","url":"a"},{"type":"page","url":"b"},{"type":"page","url":"c"}])")
        << true << "b";
    // A page with no usable address still counts as found, with an empty text. That differs from a
    // list without any page, which gives no value at all.
    QTest::newRow("page without url") << QByteArray(R"([{"type":"page"}])") << true << "";
    QTest::newRow("no page") << QByteArray(R"([{"type":"other","url":"a"}])") << false << "";
    QTest::newRow("empty list") << QByteArray("[]") << false << "";
    QTest::newRow("object, not list") << QByteArray(R"({"type":"page","url":"a"})") << false << "";
    QTest::newRow("url not text") << QByteArray(R"([{"type":"page","url":5}])") << true << "";
    // The page entry is readable up to the cut, but a list that does not parse as a whole yields
    // nothing.
    QTest::newRow("truncated") << QByteArray(R"([{"type":"page","url":"a")") << false << "";
}

void TstDevToolsPoller::pageListParsing()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, found);
    QFETCH(QString, url);
    const std::optional<QString> result = DevToolsPoller::firstPageUrl(json);
    // Comes first because reading the value of an empty optional is undefined.
    QCOMPARE(result.has_value(), found);
    if (found)
        QCOMPARE(*result, url);
}

void TstDevToolsPoller::refusedConnection()
{
    // A port nobody listens on: the refusal comes back as a failure.
    QTcpServer probe;
    // Listening without a port lets the system pick a free one. Closing the probe again leaves a
    // port number where a connection is refused.
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    DevToolsPoller poller(QStringLiteral("localhost"), port, {});
    QSignalSpy connected(&poller, &DevToolsPoller::connectFinished);
    poller.connectToEndpoint();
    QVERIFY(connected.wait(5000));
    QCOMPARE(connected.at(0).at(0).toBool(), false);
    QVERIFY(!poller.isBusy());

    // A poll without a connection is reported, not lost.
    QSignalSpy polled(&poller, &DevToolsPoller::pollFinished);
    poller.poll();
    // Even with no connection the outcome arrives through the event loop, the same way as for a
    // real poll.
    QVERIFY(polled.wait(2000));
    QCOMPARE(polled.at(0).at(0).value<DevToolsPoller::Outcome>(), DevToolsPoller::Closed);
}

// The owner may go while a poll is under way (the kiosk page closes): the
// socket's close, reported from its own destructor, must reach nothing of a
// poller that is half gone.
void TstDevToolsPoller::destroyedWhilePolling()
{
    // The silent mode keeps the poll open, so it is still under way when the poller is deleted.
    PythonServer endpoint(QStringLiteral("devtools_endpoint.py"), {QStringLiteral("--mode"), QStringLiteral("silent")});
    QVERIFY(endpoint.port() != 0);
    auto *poller = new DevToolsPoller(QStringLiteral("localhost"), endpoint.port(), {});
    QSignalSpy connected(poller, &DevToolsPoller::connectFinished);
    poller->connectToEndpoint();
    QVERIFY(connected.wait(5000));
    QVERIFY(connected.at(0).at(0).toBool());

    // Serves as the connection's context and outlives the poller, so a late signal would still
    // reach the counter.
    QObject listener;
    int reports = 0;
    connect(poller, &DevToolsPoller::pollFinished, &listener, [&reports] { ++reports; });
    poller->poll();
    // Waits until the request has reached the endpoint; deleting earlier might only test a poll
    // that had not gone out.
    QVERIFY(endpoint.waitRecords(1, 3000));
    QVERIFY(poller->isBusy());
    delete poller;
    // Sender and listener share a thread, so a report sent during the delete would already have
    // been counted here.
    QCOMPARE(reports, 0);
}

QTEST_GUILESS_MAIN(TstDevToolsPoller)
#include "tst_devtoolspoller.moc"
