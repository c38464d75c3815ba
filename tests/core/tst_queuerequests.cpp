/*
 * Checks over real HTTP what Controller sends to the queue, ticketing and diffuser services and
 * which result signals it makes of their answers. A loopback server on the diffuser's fixed port
 * plays all three services, and init() starts a new one for each data row. A test sets the
 * server's routes first, then builds a Controller, passes it the server's address and emits a
 * request signal through send(). It then runs the event loop until the server has logged the
 * request or the spy has caught the result, and compares the two ends with the expected texts.
 */
#include "buildconfig.h"
#include "controller.h"
#include "globalsettings.h"
#include "loopbackhttp.h"
#include "testsupport.h"
#include "worker.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// Lets a Route travel in a QVariant, which the "route" column of answers_data() and its QFETCH
// need.
Q_DECLARE_METATYPE(LoopbackHttp::Route)

namespace {

// Stays below the 5 seconds that QTRY_COMPARE waits by default.
constexpr int testStallMs = 3000;
// For failures(), where the limit is meant to run out: a small value keeps those rows quick. The
// trickle interval is derived from it, 400 / 4 = 100 ms.
constexpr int shortStallMs = 400;
// The diffuser's fixed port; each test runs in its own network namespace.
constexpr quint16 diffuserPort = 5345;

// Expected in the x-api-token header of the diffuser rows in requestSent_data(); it must equal
// what the program sends, or those rows fail.
const QByteArray token = "Hq2VnR8sLxE4tYk7WcM1pZa9GdJ3uFb6NoT0iKe5SrXvQ";

// Gives the path under which a test registers a route, without the query: "events" gives "/",
// although the request itself goes to "/?route=Ticket&...". An unknown kind falls through to the
// diffuser state, as it does in send(), so the two functions must be extended together.
QByteArray pathOf(const QString &kind)
{
    if (kind == QLatin1String("events"))
        return "/";
    if (kind == QLatin1String("barCode"))
        return "/launch/ee_register/exit-by-qr";
    if (kind == QLatin1String("nfcTicket"))
        return "/api/callTicketBySerialNumber";
    if (kind == QLatin1String("olfactif"))
        return "/start_diffusion";
    return "/get_status";
}

// Emits the request `kind`; the spy watches its result signal (none for
// the ticket call and the diffusion start).
std::unique_ptr<QSignalSpy> send(Controller &c, const QString &kind, const QStringList &a)
{
    // Stays null for the two kinds without a result signal, so a caller must not dereference the
    // return value for them.
    std::unique_ptr<QSignalSpy> spy;
    if (kind == QLatin1String("events")) {
        // The spy is attached before the signal is emitted; the other way round, a result reported
        // at once would be missed.
        spy = std::make_unique<QSignalSpy>(&c, &Controller::signalInfoEventsStatus);
        // value() gives an empty string where the list is too short, so a row may pass fewer
        // arguments than the signal takes.
        emit c.signalInfoEvents(a.value(0));
    } else if (kind == QLatin1String("barCode")) {
        spy = std::make_unique<QSignalSpy>(&c, &Controller::signalInfoStatusQrcode);
        emit c.signalNewBarCode(a.value(0), a.value(1));
    } else if (kind == QLatin1String("nfcTicket")) {
        emit c.signalNewNfcTicket(a.value(0), a.value(1));
    } else if (kind == QLatin1String("olfactif")) {
        emit c.signalNewOlfactif(a.value(0));
    } else {
        spy = std::make_unique<QSignalSpy>(&c, &Controller::signalInfoStatusOlfactif);
        emit c.signalStatusOlfactif();
    }
    return spy;
}

// Points every service at one base URL, except that the development ticketing instance can be
// given its own so that a test can tell the two apart. The diffuser has no entry here, which is
// why the server must sit on its fixed port.
Worker::ServiceAddresses addressesOf(const QString &base, const QString &development = QString())
{
    Worker::ServiceAddresses addresses;
    addresses.development = addresses.management = addresses.ticketing = addresses.queue = base;
    addresses.ticketingDevelopment = development.isEmpty() ? base : development;
    return addresses;
}

// The diffuser's state answer; `extraBraces` wraps "slots" as some
// diffusers do (one brace before the key, a fifth one at the end).
QByteArray statusAnswer(bool extraBraces, const QByteArray &current = "\"40\"")
{
    // Without extra braces the text is valid JSON: four objects are still open after the fragrance
    // closes, and "}}}}" ends them. With them, "{" stands where a key is due, so a strict parser
    // rejects the text. `current` is pasted in as raw JSON: with its quotes it is a string, a bare
    // 40 is a number.
    return QByteArray("{\"error\":\"\",\"description\":\"ok\",") + (extraBraces ? "{" : "")
           + "\"slots\":{\"slot\":{\"id\":\"1\",\"capsule\":{\"id\":\"cap-9\",\"fragrance\":"
             "{\"id\":\"fr-3\",\"name\":\"Cedre\"},\"current\":"
           + current + ",\"end\":\"2025-12-31\"}}}}" + (extraBraces ? "}" : "");
}

// The parts of a multipart/form-data body as python's email package reads
// them: [[name, value], ...].
QJsonArray multipartParts(const QByteArray &contentType, const QByteArray &body)
{
    // A separate implementation reads the body, so a mistake in how the program builds multipart
    // data cannot be hidden by the same mistake in the test. python3 must be installed where the
    // test runs.
    const QByteArray script =
        "import sys, json, email\n"
        "from email import policy\n"
        "msg = email.message_from_bytes(sys.stdin.buffer.read(), policy=policy.HTTP)\n"
        "print(json.dumps([[p.get_param('name', header='content-disposition'),\n"
        "                   p.get_payload(decode=True).decode('utf-8')]\n"
        "                  for p in msg.iter_parts()]))\n";
    // In HTTP the content type, and with it the boundary, travels outside the body. It is put back
    // in front as a mail header, followed by the blank line that ends the headers.
    const auto result = TestSupport::run(
        QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script)},
        "Content-Type: " + contentType + "\r\n\r\n" + body);
    // If the script fails, its output is no JSON and the array is empty, so the caller's
    // comparison fails instead of crashing.
    return QJsonDocument::fromJson(result.out).array();
}

} // namespace

// QtTest runs each private slot as a test and calls X_data() first to get the rows for X(). init()
// and cleanup() run around every row, so no server, data folder or setting passes from one row to
// the next.
class TestQueueRequests : public QObject
{
    Q_OBJECT

private:
    // Exists before a Controller is built, so a test can put files into it first, as
    // diffuserBypassesProxy() does with its PAC file.
    std::unique_ptr<TestSupport::DataRoot> m_root;
    // Stands in for the queue and ticketing services and the diffuser.
    std::unique_ptr<LoopbackHttp> m_server;

    // Passes on the addresses before the caller can emit a request, so that requests go to the
    // local server. The caller owns the Controller, which is gone before cleanup() takes the
    // server away. Needs a running m_server.
    std::unique_ptr<Controller> controller(int stallMs = testStallMs)
    {
        auto c = std::make_unique<Controller>(stallMs);
        emit c->signalServiceAddresses(addressesOf(m_server->baseUrl()));
        return c;
    }

private slots:
    void init()
    {
        // The settings are static and outlive a test; ticketingInstance() writes to them, for
        // example.
        GlobalSettings::reset();
        m_root = std::make_unique<TestSupport::DataRoot>();
        m_server = std::make_unique<LoopbackHttp>(diffuserPort);
        // Another port would not do, since the diffuser's address is not passed to the Controller.
        // A failure in init() makes QtTest skip the test itself.
        QVERIFY2(m_server->port() == diffuserPort, "port 5345 is taken");
    }

    void cleanup()
    {
        // Frees the fixed port for the next init(). The pointer may already be null here, after
        // the "refused" row of failures().
        m_server.reset();
        m_root.reset();
        GlobalSettings::reset();
    }

    void requestSent_data()
    {
        // An empty "header" means that the row checks no header.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("value");

        QTest::newRow("tickets to call")
            << "events" << QStringList{"A7"} << QByteArray("POST")
            << QByteArray("/?route=Ticket&action=ifTicketsToCall&idAgency=A7")
            << QByteArray("x-requested-with") << QByteArray("XMLHttpRequest");
        // An empty agency is still asked for, with the parameter present but blank. The content
        // type has no boundary here, unlike that of the ticket call, because the request has no
        // body.
        QTest::newRow("tickets to call, empty agency")
            << "events" << QStringList{""} << QByteArray("POST")
            << QByteArray("/?route=Ticket&action=ifTicketsToCall&idAgency=")
            << QByteArray("content-type") << QByteArray("multipart/form-data");
        // Outside text cannot add to or cut the query; plain values go as they are.
        QTest::newRow("tickets to call, agency with reserved characters")
            << "events" << QStringList{QStringLiteral("A&b=1 #é+")} << QByteArray("POST")
            << QByteArray("/?route=Ticket&action=ifTicketsToCall&idAgency=A%26b%3D1%20%23%C3%A9%2B")
            << QByteArray("x-requested-with") << QByteArray("XMLHttpRequest");
        // Letters, digits and the marks - . _ ~ are unreserved in a URL, so this name must arrive
        // unchanged.
        QTest::newRow("tickets to call, plain agency")
            << "events" << QStringList{QStringLiteral("Agence_7-b.c~")} << QByteArray("POST")
            << QByteArray("/?route=Ticket&action=ifTicketsToCall&idAgency=Agence_7-b.c~")
            << QByteArray() << QByteArray();
        // "+" becomes %2B, the space %20 and "&" %26; a bare "+" could be read as a space by the
        // receiver. The name "Visitor" does not appear in the request: it comes back with the
        // result signal, see answers_data().
        QTest::newRow("exit by qr code")
            << "barCode" << QStringList{"Q+1 &2", "Visitor"} << QByteArray("GET")
            << QByteArray("/launch/ee_register/exit-by-qr?id=Q%2B1%20%262") << QByteArray()
            << QByteArray();
        // With "&" and "=" sent as %26 and %3D the whole text stays the value of intensity;
        // unencoded it would add a second slot parameter.
        QTest::newRow("start a diffusion, intensity encoded")
            << "olfactif" << QStringList{"5&slot=2"} << QByteArray("GET")
            << QByteArray("/start_diffusion?slot=1&intensity=5%26slot%3D2") << QByteArray("x-api-token")
            << token;
        QTest::newRow("start a diffusion")
            << "olfactif" << QStringList{"75"} << QByteArray("GET")
            << QByteArray("/start_diffusion?slot=1&intensity=75") << QByteArray("x-api-token")
            << token;
        QTest::newRow("diffuser state")
            << "status" << QStringList() << QByteArray("GET") << QByteArray("/get_status?slot=1")
            << QByteArray("x-api-token") << token;
    }

    void requestSent()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, args);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, value);

        auto c = controller();
        // The returned spy is dropped at once, because this test looks at the request and not at
        // the result.
        send(*c, kind, args);
        QTRY_COMPARE(m_server->requests().size(), 1);
        const LoopbackHttp::Request request = m_server->requests().first();
        QCOMPARE(request.method, method);
        // The target is compared in its raw form, still percent-encoded, so a difference in
        // encoding shows.
        QCOMPARE(request.target, target);
        if (!header.isEmpty())
            QCOMPARE(request.headers.value(header), value);
        // Holds for the POST rows too: their data is all in the query.
        QCOMPARE(request.body, QByteArray());
    }

    void ticketCallBody()
    {
        auto c = controller();
        send(*c, "nfcTicket", {"ACME", "04:A2:1F"});
        QTRY_COMPARE(m_server->requests().size(), 1);
        const LoopbackHttp::Request request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/api/callTicketBySerialNumber"));
        // Just the start is compared, as the boundary that follows is left open.
        QVERIFY(request.headers.value("content-type").startsWith("multipart/form-data; boundary="));
        const QJsonArray parts = multipartParts(request.headers.value("content-type"), request.body);
        // The order of the parts counts: the serial number comes first, though the signal takes
        // the account first. The outer parentheses keep the commas within the braces from
        // splitting the macro's arguments.
        QCOMPARE(parts, (QJsonArray{QJsonArray{"serialNumber", "04:A2:1F"},
                                    QJsonArray{"nomCompte", "ACME"}}));
    }

    // Server answer -> arguments of the result signal.
    void answers_data()
    {
        // "expected" lists the signal's arguments as texts, the error text first. For the queue
        // "OUI" or "NON" follows, for the exit the visitor's name, and for the diffuser the
        // capsule id, fragrance id, fragrance name, level and end date.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<LoopbackHttp::Route>("route");
        QTest::addColumn<QStringList>("expected");

        const QStringList agency{"7"};
        QTest::newRow("tickets to call")
            << "events" << agency << LoopbackHttp::answer(R"({"erreur":"","data":{"ifTicketsToCall":true}})")
            << QStringList{"", "OUI"};
        QTest::newRow("no ticket to call")
            << "events" << agency << LoopbackHttp::answer(R"({"data":{"ifTicketsToCall":false}})")
            << QStringList{"", "NON"};
        // Just the JSON value true counts as a ticket to call; other types are read as no.
        QTest::newRow("true as a string is no")
            << "events" << agency << LoopbackHttp::answer(R"({"data":{"ifTicketsToCall":"true"}})")
            << QStringList{"", "NON"};
        // An unreadable body with a good HTTP status is reported as "no ticket", without an error
        // text.
        QTest::newRow("queue answer no json")
            << "events" << agency << LoopbackHttp::answer("Service unavailable") << QStringList{"", "NON"};
        QTest::newRow("queue error text")
            << "events" << agency << LoopbackHttp::answer(R"({"erreur":"agence inconnue"})")
            << QStringList{"agence inconnue", "NON"};
        // The first piece alone is incomplete JSON and would give "NON", as in the row with no
        // JSON; "OUI" shows that the pieces were joined before parsing.
        QTest::newRow("queue answer split over two writes")
            << "events" << agency
            << LoopbackHttp::answer(R"({"erreur":"","data":{"ifTicketsToCall":true}})", 200, 30)
            << QStringList{"", "OUI"};
        // On an HTTP error the second argument is empty rather than "NON". The error text begins
        // after the last "/" of the URL, hence with "?route" here, "exit-by-qr" for the exit and
        // "get_status" for the diffuser.
        QTest::newRow("queue not found")
            << "events" << agency << LoopbackHttp::answer("", 404)
            << QStringList{"?route=Ticket&action=ifTicketsToCall&idAgency=7 - server replied: Not Found",
                           ""};

        QTest::newRow("exit reports the name whatever the answer")
            << "barCode" << QStringList{"Q1", "Visitor"} << LoopbackHttp::answer(R"({"status":"refused"})")
            << QStringList{"", "Visitor"};
        // The name comes back empty here, so a receiver can tell a failed exit from a refused one,
        // which still carries it.
        QTest::newRow("exit failed")
            << "barCode" << QStringList{"Q1", "Visitor"} << LoopbackHttp::answer("", 500)
            << QStringList{"exit-by-qr?id=Q1 - server replied: Internal Server Error", ""};

        const QStringList state{"", "cap-9", "fr-3", "Cedre", "40", "2025-12-31"};
        QTest::newRow("diffuser state") << "status" << QStringList()
                                        << LoopbackHttp::answer(statusAnswer(false)) << state;
        // The same values as for the valid text are expected, so the extra braces must be dealt
        // with before parsing.
        QTest::newRow("diffuser state with extra braces")
            << "status" << QStringList() << LoopbackHttp::answer(statusAnswer(true)) << state;
        QTest::newRow("diffuser state split over two writes")
            << "status" << QStringList() << LoopbackHttp::answer(statusAnswer(true), 200, 60) << state;
        // Here the brace before "slots" is the proper start of the object. Removing it as if it
        // were an extra one would break a valid answer.
        QTest::newRow("well-formed state with slots first")
            << "status" << QStringList()
            << LoopbackHttp::answer(R"({"slots":{"slot":{"capsule":{"id":"c1","current":"5","end":"9",)"
                      R"("fragrance":{"id":"f1","name":"Rose"}}}},"error":""})")
            << QStringList{"", "c1", "f1", "Rose", "5", "9"};
        // The level is taken from a JSON string alone; a bare 40 empties that one field and leaves
        // the other five intact.
        QTest::newRow("numeric level reads as empty")
            << "status" << QStringList() << LoopbackHttp::answer(statusAnswer(false, "40"))
            << QStringList{"", "cap-9", "fr-3", "Cedre", "", "2025-12-31"};
        // All six arguments are empty, the error text included, so the signal itself does not tell
        // that the answer was broken.
        QTest::newRow("state beyond repair")
            << "status" << QStringList() << LoopbackHttp::answer("{\"error\": oops") << QStringList(6, QString());
        QTest::newRow("diffuser error text")
            << "status" << QStringList() << LoopbackHttp::answer(R"({"error":"no capsule"})")
            << QStringList{"no capsule", "", "", "", "", ""};
        QTest::newRow("diffuser state not found")
            << "status" << QStringList() << LoopbackHttp::answer("", 404)
            << QStringList{"get_status?slot=1 - server replied: Not Found", "", "", "", "", ""};
    }

    void answers()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, args);
        QFETCH(LoopbackHttp::Route, route);
        QFETCH(QStringList, expected);

        // Must come before send(), or the request could meet the server without its route.
        m_server->setRoute(pathOf(kind), route);
        auto c = controller();
        const auto spy = send(*c, kind, args);
        QTRY_COMPARE(spy->size(), 1);
        QCOMPARE(TestSupport::argumentTexts(spy->first()), expected);
        QTest::qWait(50); // quiet window: one result only
        QCOMPARE(spy->size(), 1);
    }

    // The built-in service addresses: https, no trailing "/".
    void buildAddresses()
    {
        // BuildConfig holds bare host names, so an exact comparison catches a missing scheme as
        // well as a slash too many.
        const Worker::ServiceAddresses addresses = Worker::ServiceAddresses::fromBuild();
        QCOMPARE(addresses.queue, QStringLiteral("https://") + QLatin1String(BuildConfig::crowdHost));
        QCOMPARE(addresses.ticketing, QStringLiteral("https://") + QLatin1String(BuildConfig::ticketingHost));
        QCOMPARE(addresses.development, QStringLiteral("https://") + QLatin1String(BuildConfig::makerDevHost));
    }

    // The queue is asked again and again; each answer stands for itself.
    void queueCycle()
    {
        // One Controller serves all the steps, and each expected answer differs from the one
        // before, so a value left over from the last step would show.
        auto c = controller();
        const QList<QPair<QByteArray, QString>> steps{
            {R"({"data":{"ifTicketsToCall":true}})", "OUI"},
            {R"({"data":{"ifTicketsToCall":false}})", "NON"},
            {R"({"data":{"ifTicketsToCall":true}})", "OUI"},
            // An empty answer calls no ticket a second time.
            {"", "NON"},
        };
        for (const auto &step : steps) {
            m_server->setRoute("/", LoopbackHttp::answer(step.first));
            // A new spy for each step starts counting at zero again, so the result is the first
            // entry each time.
            const auto spy = send(*c, "events", {"7"});
            QTRY_COMPARE(spy->size(), 1);
            QCOMPARE(TestSupport::argumentTexts(spy->first()), (QStringList{"", step.second}));
        }
        // Four steps, four requests: nothing was repeated or asked in between.
        QCOMPARE(m_server->requests().size(), steps.size());
    }

    // Boxes of the development server use the development ticketing
    // instance; every other box the production one.
    void ticketingInstance_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<bool>("development");
        QTest::newRow("development")
            << QStringLiteral("https://%1/").arg(QLatin1String(BuildConfig::makerDevHost)) << true;
        QTest::newRow("production")
            << QStringLiteral("https://%1/").arg(QLatin1String(BuildConfig::makerHost)) << false;
    }

    void ticketingInstance()
    {
        QFETCH(QString, domain);
        QFETCH(bool, development);

        // Declared before the Controller and so destroyed after it: the server is there for as
        // long as requests can run.
        LoopbackHttp devServer;
        // Set before the Controller is built, so the choice of instance cannot depend on when the
        // domain is read. cleanup() resets it.
        GlobalSettings::NOMDEDOMAINE = domain;
        Controller c(testStallMs);
        emit c.signalServiceAddresses(addressesOf(m_server->baseUrl(), devServer.baseUrl()));
        const auto exit = send(c, "barCode", {"Q1", "V"});
        // This call has no result signal, so the server's request count is the one sign that it
        // went out.
        send(c, "nfcTicket", {"ACME", "S"});

        LoopbackHttp &chosen = development ? devServer : *m_server;
        LoopbackHttp &other = development ? *m_server : devServer;
        QTRY_COMPARE(chosen.requests().size(), 2);
        QTRY_COMPARE(exit->size(), 1);
        // Checked last, once both requests have reached the chosen server: a zero seen earlier
        // could just mean that nothing had been sent yet.
        QCOMPARE(other.requests().size(), 0);
    }

    // A second exit request waits for the first: each result carries its
    // own name.
    void secondRequestWaits()
    {
        m_server->setRoute(pathOf("barCode"), LoopbackHttp::answer("{\"ok\":true}", 200, 3));
        auto c = controller();
        // One spy for both requests instead of send(), whose spies would each see both results and
        // could not show their order.
        QSignalSpy spy(c.get(), &Controller::signalInfoStatusQrcode);
        // Both signals are emitted without a return to the event loop, so the second comes before
        // the test has handled the first result.
        emit c->signalNewBarCode("1", "first");
        emit c->signalNewBarCode("2", "second");
        QTRY_COMPARE(spy.size(), 2);
        QCOMPARE(TestSupport::argumentTexts(spy.at(0)), (QStringList{"", "first"}));
        QCOMPARE(TestSupport::argumentTexts(spy.at(1)), (QStringList{"", "second"}));
        const auto requests = m_server->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).target, QByteArray("/launch/ee_register/exit-by-qr?id=1"));
        QCOMPARE(requests.at(1).target, QByteArray("/launch/ee_register/exit-by-qr?id=2"));
    }

    // Beyond the running request, a handle keeps a bounded queue: the
    // requests past it are refused and answered by nothing.
    void waitingRequestsAreBounded()
    {
        m_server->setRoute(pathOf("barCode"), LoopbackHttp::answer("{}", 200, 1, 200));
        auto c = controller();
        QSignalSpy spy(c.get(), &Controller::signalInfoStatusQrcode);
        // One request runs, MaxWaitingRequests wait and two are refused. Were the limit 4, seven
        // would be sent: n0 runs, n1 to n4 wait, n5 and n6 are dropped.
        const int sent = Worker::MaxWaitingRequests + 3;
        for (int i = 0; i < sent; ++i)
            emit c->signalNewBarCode(QString::number(i), QStringLiteral("n%1").arg(i));
        QTRY_COMPARE(spy.size(), Worker::MaxWaitingRequests + 1);
        QTest::qWait(100); // quiet window: the dropped requests never answer
        QCOMPARE(spy.size(), Worker::MaxWaitingRequests + 1);
        // The last name answered is that of the last request that found room, so the newest are
        // refused rather than the oldest pushed out.
        QCOMPARE(TestSupport::argumentTexts(spy.last()), (QStringList{"", QStringLiteral("n%1").arg(Worker::MaxWaitingRequests)}));
    }

    // A PAC file that sends everything through a proxy: the queue and
    // ticketing requests go through it, the diffuser on the box never does.
    void diffuserBypassesProxy()
    {
        LoopbackHttp proxy;
        proxy.setRoute("/", LoopbackHttp::answer(R"({"data":{"ifTicketsToCall":true}})"));
        proxy.setRoute(pathOf("barCode"), LoopbackHttp::answer("{}"));
        m_server->setRoute(pathOf("status"), LoopbackHttp::answer(statusAnswer(false)));
        // The PAC file has to be in the data folder before the Controller below is built.
        QVERIFY(TestSupport::writeFile(m_root->file(QStringLiteral("DATA/proxy-qvrn.pac")),
                                       "function FindProxyForURL(url, host) {\n"
                                       "  return 'PROXY 127.0.0.1:"
                                           + QByteArray::number(proxy.port()) + "';\n}\n"));
        Controller c(testStallMs);
        // Names under .invalid do not resolve, so these requests can succeed only by way of the
        // proxy.
        emit c.signalServiceAddresses(addressesOf(QStringLiteral("http://queue.example.invalid")));

        const auto events = send(c, "events", {"7"});
        QTRY_COMPARE(events->size(), 1);
        QCOMPARE(TestSupport::argumentTexts(events->first()), (QStringList{"", "OUI"}));
        const auto exit = send(c, "barCode", {"Q1", "V"});
        QTRY_COMPARE(exit->size(), 1);
        QCOMPARE(TestSupport::argumentTexts(exit->first()), (QStringList{"", "V"}));
        const auto status = send(c, "status", {});
        send(c, "olfactif", {"50"});
        QTRY_COMPARE(status->size(), 1);
        QCOMPARE(status->first().at(1).toString(), QStringLiteral("cap-9"));
        // The state request and the diffusion start; the latter has no result signal and is seen
        // only here.
        QTRY_COMPARE(m_server->requests().size(), 2);

        // The queue request and the exit request. A diffuser request sent through the proxy would
        // raise this count.
        QCOMPARE(proxy.requests().size(), 2);
        // A proxy is sent the full URL as its target, where a server reached directly sees just
        // the path and query.
        QCOMPARE(proxy.requests().first().target,
                 QByteArray("http://queue.example.invalid/?route=Ticket&action=ifTicketsToCall&idAgency=7"));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expected");

        QTest::newRow("diffuser not running") << "status" << "refused" << "Connection refused";
        QTest::newRow("queue never answers") << "events" << "silent" << "Operation timed out";
        QTest::newRow("answer trickles past the deadline")
            << "events" << "trickle" << "Operation timed out";
        QTest::newRow("answer too large") << "status" << "large" << "Answer too large";
    }

    void failures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, fault);
        QFETCH(QString, expected);

        LoopbackHttp::Route route;
        if (fault == QLatin1String("refused")) {
            // With the server gone nothing listens on the port, so the connection is refused.
            // m_server is null from here on.
            m_server.reset();
        } else if (fault == QLatin1String("silent")) {
            route.neverAnswer = true;
        } else if (fault == QLatin1String("trickle")) {
            // A byte now and then: never silent for the stall time, never
            // done either.
            route.generatedSize = 100000;
            route.trickleBytes = 1;
            // One byte every 100 ms stays well within the 400 ms stall limit, while 100000 bytes
            // would take 10000 seconds. So the deadline for the whole request has to end it.
            route.trickleIntervalMs = shortStallMs / 4;
        } else {
            // One byte over the limit, the smallest answer that must be refused.
            route.generatedSize = Worker::MaxAnswerBytes + 1;
        }
        if (m_server)
            m_server->setRoute(pathOf(kind), route);

        auto c = std::make_unique<Controller>(shortStallMs);
        // Builds the address from the port instead of using controller(), which would dereference
        // the null m_server of the "refused" row.
        emit c->signalServiceAddresses(addressesOf(QStringLiteral("http://127.0.0.1:%1").arg(diffuserPort)));
        QElapsedTimer clock;
        clock.start();
        const auto spy = send(*c, kind, {"7"});
        // Waits longer than the default 5 seconds, because the trickling answer ends only at the
        // request's deadline.
        QTRY_COMPARE_WITH_TIMEOUT(spy->size(), 1, 10000);
        QCOMPARE(spy->first().first().toString(), expected);
        // On failure every argument after the error text is empty: one for the queue, five for the
        // diffuser.
        for (int i = 1; i < spy->first().size(); ++i)
            QCOMPARE(spy->first().at(i).toString(), QString());
        // The deadline is a multiple of the stall limit; 3 seconds are added as slack for a slow
        // machine.
        QVERIFY(clock.elapsed() < shortStallMs * Worker::RequestDeadlineStalls + 3000);
    }

    // A Controller destroyed while a request waits for its answer returns
    // and reports nothing.
    void destroyWithPendingRequest()
    {
        LoopbackHttp::Route never;
        never.neverAnswer = true;
        m_server->setRoute(pathOf("status"), never);
        auto c = controller();
        const auto spy = send(*c, "status", {});
        // Waits until the server has the request, so that the Controller is destroyed with an
        // answer really outstanding.
        QTRY_COMPARE(m_server->requests().size(), 1);
        QElapsedTimer clock;
        clock.start();
        c.reset();
        // Destruction must end by itself, before the time allowed for the shutdown has run out.
        QVERIFY(clock.elapsed() < Controller::ShutdownWaitMs);
        QTest::qWait(100); // quiet window: nothing reported after the end
        // The spy outlives the Controller and keeps what it has recorded, so a result emitted
        // during the destruction would count as well.
        QCOMPARE(spy->size(), 0);
    }
};

// Provides an application object and event loop without a display. The moc include after it is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestQueueRequests)
#include "tst_queuerequests.moc"
