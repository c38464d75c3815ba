/*
 * Runs the Controller's HTTP requests against a loopback server and checks both the bytes that go
 * out and the signals that come back. A test picks a request by a short kind string: pathOf()
 * names its route, send() attaches a spy and emits the request, and resultCount() tells how many
 * signals to wait for. Server, data directory and global addresses are set up anew before every
 * test row, so recorded requests belong to that row. Tests that redirect an address do it before
 * they build the controller. Results arrive through the event loop, hence the waiting comparisons
 * after an emit.
 */
#include "controller.h"
#include "globalsettings.h"
#include "loopbackhttp.h"
#include "messagelog.h"
#include "pythonserver.h"
#include "testsupport.h"
#include "worker.h"

#include <QTcpServer>
#include <QtTest>

// Lets a Route travel in a QVariant, which the "route" column of answers_data() and its QFETCH
// need. The macro has to stand at global scope, so it comes before the unnamed namespace.
Q_DECLARE_METATYPE(LoopbackHttp::Route)

namespace {

// Long enough for a loaded machine; the failure cases use a short one.
constexpr int testStallMs = 3000;
// Used by failures(), where a request has to run into this limit: 400 ms keeps those rows quick,
// while the test itself waits up to 10 seconds for the result.
constexpr int shortStallMs = 400;

// The key expected in the form bodies. The log tests expect its first four characters followed by
// four asterisks, so a change here also changes those literals.
const QByteArray apiKey = "qT7vLm2XcR9pWk4HsZ1bNe6GjY0aUd3FoV8iKx5MtB";
// The serial number the box knows itself by (given with signalInfo).
const QString boxSerial = QStringLiteral("SN42");

// The route path each request reaches on the loopback server.
QByteArray pathOf(const QString &kind)
{
    // Gives the key under which setRoute() files an answer. Tests pass the same kind here and to
    // send(), so a new kind needs a branch in both.
    if (kind == QLatin1String("association"))
        return "/WebManager/modeles/AssocierPlayerDepuisExterieur.php";
    if (kind == QLatin1String("infoPlayer"))
        return "/WebManager/modeles/GetDataPlayer.php";
    if (kind == QLatin1String("python"))
        return "/WebManager/api/media/getPythonByUUID";
    // The query is not part of a route path, so "serial" and "price" share this one: a route set
    // for either kind replaces the answer of the other.
    return "/WebManager/"; // the serial number and the price: "?page=..."
}

// Emits the request `kind` with `a` and spies on its result signal.
std::unique_ptr<QSignalSpy> send(Controller &c, const QString &kind, const QStringList &a)
{
    // Stays null for a kind without a branch below, and the callers dereference the result at
    // once.
    std::unique_ptr<QSignalSpy> spy;
    if (kind == QLatin1String("association")) {
        // The spy is attached before the emit, here and in the other branches. A signal sent while
        // the emit is still running, such as the announcement of the association, would otherwise
        // be missed.
        spy = std::make_unique<QSignalSpy>(&c, &Controller::signalAssociationStatus);
        emit c.signalAssociationPlayerHttp(a.value(0), a.value(1), a.value(2), a.value(3),
                                           a.value(4), a.value(5));
    } else if (kind == QLatin1String("infoPlayer")) {
        spy = std::make_unique<QSignalSpy>(&c, &Controller::signalInfoPlayerStatus);
        // QStringList::value() gives an empty string past the end and surplus entries are ignored,
        // so failures() can pass the same two arguments for every kind it uses.
        emit c.signalInfoPlayerHttp(a.value(0));
    } else if (kind == QLatin1String("serial")) {
        spy = std::make_unique<QSignalSpy>(&c, &Controller::signalInfoSerial);
        emit c.signalNewSerial(a.value(0), a.value(1));
    } else if (kind == QLatin1String("price")) {
        spy = std::make_unique<QSignalSpy>(&c, &Controller::signalInfoPrice);
        emit c.signalNewPrice(a.value(0), a.value(1), a.value(2), a.value(3));
    } else if (kind == QLatin1String("python")) {
        spy = std::make_unique<QSignalSpy>(&c, &Controller::signalInfoPython);
        emit c.signalNewPython(a.value(0), a.value(1));
    }
    return spy;
}

// Result signals a request gives: the association announces itself first.
int resultCount(const QString &kind)
{
    // The announcement carries false and a progress text, the second signal carries the outcome.
    // Waiting for 2 and then reading last() therefore gives the outcome for an association and the
    // single result for the other kinds.
    return kind == QLatin1String("association") ? 2 : 1;
}

QStringList empties(int n)
{
    // Fills up an expected argument list: QStringList{"inconnu"} + empties(7) makes the eight
    // arguments of signalInfoPlayerStatus, an error text and seven empty values.
    return QStringList(n, QString());
}

} // namespace

// Qt Test runs each private slot as a test, once per row of the slot with the same name and the
// suffix _data, and calls init() and cleanup() around every row.
class TestServerRequests : public QObject
{
    Q_OBJECT

private:
    // Data directory of the current row. Tests go through its file() for the paths of files they
    // create.
    std::unique_ptr<TestSupport::DataRoot> m_root;
    // Owned here and replaced for every row, so requests() starts empty and its size can be
    // compared exactly.
    std::unique_ptr<LoopbackHttp> m_server;

    // A Controller whose every service points at the loopback server.
    std::unique_ptr<Controller> controller(int stallMs = testStallMs)
    {
        // The stall time goes in at construction, so a test that needs another limit builds its
        // own controller with it.
        auto c = std::make_unique<Controller>(stallMs);
        Worker::ServiceAddresses addresses;
        // These addresses are the bare base URL, while the GlobalSettings ones set in init() end
        // with a slash. Whichever service a request picks, it reaches the loopback server and not
        // a real host.
        addresses.development = addresses.management = addresses.ticketing =
            addresses.ticketingDevelopment = addresses.queue = m_server->baseUrl();
        emit c->signalServiceAddresses(addresses);
        // Gives the box its serial before the caller can send anything. The player answers hold
        // their values in a member named after it, SN42, and without that match they would read as
        // empty.
        emit c->signalInfo(QString(), QString(), QString(), QString(), QString(), boxSerial);
        return c;
    }

private slots:
    void init()
    {
        // The settings are static and outlive a test, so they are reset before the row as well as
        // after it, and the addresses below are written on top of the defaults.
        GlobalSettings::reset();
        m_root = std::make_unique<TestSupport::DataRoot>();
        m_server = std::make_unique<LoopbackHttp>();
        // Needs the server created above, since the base URL contains its port. Some tests later
        // replace one of the two addresses to send one kind of request elsewhere while the others
        // stay on the loopback server.
        GlobalSettings::NOMDEDOMAINE = m_server->baseUrl() + QLatin1Char('/');
        GlobalSettings::NOMDEDOMAINEPRODUCTION = m_server->baseUrl() + QLatin1Char('/');
    }

    void cleanup()
    {
        // The controllers are locals of the test functions and are gone by now, so no request
        // still uses the server. The settings are reset too, because their addresses name a port
        // that is closed from here on.
        m_server.reset();
        m_root.reset();
        GlobalSettings::reset();
    }

    // What each request sends: method, target, content type, extra header
    // and the exact body.
    void requestSent_data()
    {
        // The values of a row must follow the order and the exact types of these columns. A plain
        // literal is streamed as a QString, which is why the byte columns get an explicit
        // QByteArray or an expression that yields one.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("contentType");
        // The serial and price rows expect "true". The others expect an empty value, which is also
        // what a request without this header gives.
        QTest::addColumn<QByteArray>("isajax");
        QTest::addColumn<QByteArray>("body");

        const QByteArray form = "application/x-www-form-urlencoded";
        // The arguments go out in another order than they are given: ACME, SN42, 00:11:22, Hall A,
        // Box 1. The empty second argument leaves no login field at all, not an empty one. A colon
        // becomes %3A and a space %20, not a plus sign.
        QTest::newRow("association without login")
            << "association" << QStringList{"ACME", "", "Hall A", "SN42", "00:11:22", "Box 1"}
            << QByteArray("/WebManager/modeles/AssocierPlayerDepuisExterieur.php") << form
            << QByteArray()
            << "clefExterieure=" + apiKey
                   + "&nomCompte=ACME&numSerie=SN42&code=00%3A11%3A22&nomGroupe=Hall%20A&name=Box%201";
        QTest::newRow("association with login between code and group")
            << "association" << QStringList{"ACME", "bob", "G", "SN42", "M", "N"}
            << QByteArray("/WebManager/modeles/AssocierPlayerDepuisExterieur.php") << form
            << QByteArray()
            << "clefExterieure=" + apiKey
                   + "&nomCompte=ACME&numSerie=SN42&code=M&login=bob&nomGroupe=G&name=N";
        // Left as they are, the & and = inside "a+b&c=d" would start a new form field, and the
        // plus would be read as a space. The é goes out as its two UTF-8 bytes, %C3%A9.
        QTest::newRow("reserved characters are encoded")
            << "association" << QStringList{"a+b&c=d", "", "é", "S", "M", "N"}
            << QByteArray("/WebManager/modeles/AssocierPlayerDepuisExterieur.php") << form
            << QByteArray()
            << "clefExterieure=" + apiKey
                   + "&nomCompte=a%2Bb%26c%3Dd&numSerie=S&code=M&nomGroupe=%C3%A9&name=N";
        QTest::newRow("player information")
            << "infoPlayer" << QStringList{"SN42"}
            << QByteArray("/WebManager/modeles/GetDataPlayer.php") << form << QByteArray()
            << "clefExterieure=" + apiKey + "&numSerie=SN42";
        QTest::newRow("new serial")
            << "serial" << QStringList{"1", "AA:BB"}
            << QByteArray("/WebManager/?page=getSerialNumber") << form << QByteArray("true")
            << "clefExterieure=" + apiKey + "&typeSerialNumber=1&code=AA%3ABB";
        // The only form row whose body has no clefExterieure field. Its four arguments appear in
        // the body in the order given.
        QTest::newRow("price, no key")
            << "price" << QStringList{"REF-1", "640", "480", "SN42"}
            << QByteArray("/WebManager/?page=getProvImageText") << form << QByteArray("true")
            << QByteArray("provRef=REF-1&provWidth=640&provHeight=480&numeroSerie=SN42");
        // The body is compared byte for byte, so the four-space indent and the line feed after the
        // closing brace count. Compact JSON would fail this row although it means the same.
        QTest::newRow("python, indented json")
            << "python" << QStringList{"ACME", "u-1"}
            << QByteArray("/WebManager/api/media/getPythonByUUID") << QByteArray("application/json")
            << QByteArray()
            << QByteArray("{\n    \"nomCompte\": \"ACME\",\n    \"uuid\": \"u-1\"\n}\n");
    }

    void requestSent()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, args);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, isajax);
        QFETCH(QByteArray, body);

        auto c = controller();
        // No route is set here. The result signal only tells that the exchange is over, and its
        // arguments are not looked at.
        const auto spy = send(*c, kind, args);
        // The default wait of this macro is 5 seconds, longer than testStallMs, so a request that
        // stalls still has time to report its failure.
        QTRY_COMPARE(spy->size(), resultCount(kind));
        // Rules out a repeated request, and ends the test before first() could be called on an
        // empty list.
        QCOMPARE(m_server->requests().size(), 1);
        const LoopbackHttp::Request request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, target);
        QCOMPARE(request.headers.value("content-type"), contentType);
        QCOMPARE(request.headers.value("isajax"), isajax);
        QCOMPARE(request.body, body);
    }

    // Server answer -> arguments of the result signal.
    void answers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<LoopbackHttp::Route>("route");
        // The signal arguments turned into text, so a bool is written "true" or "false" and one
        // column serves signals of different shapes.
        QTest::addColumn<QStringList>("expected");

        const QStringList assoc{"ACME", "", "G", "SN42", "M", "N"};
        QTest::newRow("association accepted")
            << "association" << assoc << LoopbackHttp::answer(R"({"associationOK":true,"erreur":""})")
            << QStringList{"true", ""};
        QTest::newRow("association refused")
            << "association" << assoc
            << LoopbackHttp::answer(R"({"associationOK":false,"erreur":"Compte inconnu"})")
            << QStringList{"false", "Compte inconnu"};
        // The JSON string "true" is not a boolean and reads as false. The missing "erreur" member
        // reads as an empty text.
        QTest::newRow("association flag as a string is false")
            << "association" << assoc << LoopbackHttp::answer(R"({"associationOK":"true"})")
            << QStringList{"false", ""};
        // An answer that is not JSON gives false without any error text, so the receiver has to go
        // by the flag.
        QTest::newRow("association answer no json")
            << "association" << assoc << LoopbackHttp::answer("<html>busy</html>") << QStringList{"false", ""};
        // The two arguments have different sources on an HTTP error: the flag still comes from the
        // body (true), while the text comes from the failed reply and replaces the "x" of the
        // body. The expected text starts behind the last slash of the URL, so the address of the
        // server is not in it.
        QTest::newRow("association error keeps the flag of its body")
            << "association" << assoc << LoopbackHttp::answer(R"({"associationOK":true,"erreur":"x"})", 404)
            << QStringList{"true", "AssocierPlayerDepuisExterieur.php - server replied: Not Found"};

        const QByteArray player =
            R"({"erreur":"","SN42":{"nomCompte":"C1","nom":"Hall","codePostal":"75001",)"
            R"("ville":"Paris","groupName":"G1","latitude":"48.85","longitude":"2.35"}})";
        // The order of the signal, not of the JSON: error text, nomCompte, codePostal, ville, nom,
        // groupName, latitude, longitude. "Hall" is thus at index 4, which a later test reads by
        // number.
        const QStringList playerValues{"", "C1", "75001", "Paris", "Hall", "G1", "48.85", "2.35"};
        QTest::newRow("player information")
            << "infoPlayer" << QStringList{boxSerial} << LoopbackHttp::answer(player) << playerValues;
        // Both halves must be joined before parsing, because neither is valid JSON alone. A result
        // taken from the first piece would come out empty.
        QTest::newRow("player information split over two writes")
            << "infoPlayer" << QStringList{boxSerial} << LoopbackHttp::answer(player, 200, 40) << playerValues;
        // The answer describes SN99 while the box is SN42. The error text is passed on, but the
        // values of the other player are not.
        QTest::newRow("player information without the box's member")
            << "infoPlayer" << QStringList{boxSerial}
            << LoopbackHttp::answer(R"({"erreur":"inconnu","SN99":{"nomCompte":"C9"}})")
            << QStringList{"inconnu"} + empties(7);
        // Coordinates count only as JSON strings: the number 48.85 gives an empty text, whereas
        // "48.85" in the first player row comes through.
        QTest::newRow("numeric coordinates read as empty")
            << "infoPlayer" << QStringList{boxSerial}
            << LoopbackHttp::answer(R"({"SN42":{"nom":"Hall","latitude":48.85,"longitude":2.35}})")
            << QStringList{"", "", "", "", "Hall", "", "", ""};
        // The body holds a full set of values, yet all seven stay empty. Unlike the association,
        // the player information takes nothing from the body of an error answer.
        QTest::newRow("player information server error")
            << "infoPlayer" << QStringList{boxSerial} << LoopbackHttp::answer(player, 500)
            << QStringList{"GetDataPlayer.php - server replied: Internal Server Error"} + empties(7);

        QTest::newRow("serial")
            << "serial" << QStringList{"0", "M"}
            << LoopbackHttp::answer(R"({"erreur":"","serialNumber":"SN-77","shortCode":"AB12"})")
            << QStringList{"", "SN-77", "AB12"};
        // Here the last slash of the URL stands before the query, so the error text begins with
        // "?page=".
        QTest::newRow("serial not found")
            << "serial" << QStringList{"0", "M"} << LoopbackHttp::answer("", 404)
            << QStringList{"?page=getSerialNumber - server replied: Not Found", "", ""};

        const QStringList price{"R", "1", "2", "SN42"};
        // The server text is a line feed, then "..\/kelvo\/prix\/a.png" in quotes. The quotes go,
        // each \/ becomes /, and the two leading dots are dropped, which leaves /kelvo/prix/a.png.
        QTest::newRow("price path after a line feed")
            << "price" << price << LoopbackHttp::answer("\n\"..\\/kelvo\\/prix\\/a.png\"")
            << QStringList{"", "/kelvo/prix/a.png"};
        // Same text without the line feed: quotes and backslashes are treated alike, but the dots
        // stay. Code that uses the path has to cope with both forms.
        QTest::newRow("price path alone keeps its dots")
            << "price" << price << LoopbackHttp::answer("\"..\\/kelvo\\/prix\\/a.png\"")
            << QStringList{"", "../kelvo/prix/a.png"};
        QTest::newRow("price answer without a path is the error")
            << "price" << price << LoopbackHttp::answer("Produit inconnu") << QStringList{"Produit inconnu", ""};

        const QStringList script{"ACME", "u-1"};
        // The member text is handed on unchanged, as the characters 4A5B6C.
        QTest::newRow("script")
            << "python" << script << LoopbackHttp::answer(R"({"python":"4A5B6C"})") << QStringList{"", "4A5B6C"};
        QTest::newRow("script split over two writes")
            << "python" << script << LoopbackHttp::answer(R"({"python":"4A5B6C7D8E9F"})", 200, 14)
            << QStringList{"", "4A5B6C7D8E9F"};
        // The word "python" is in the answer, so it does not count as an error. The number 42 is
        // no string and reads as empty, which leaves both arguments empty.
        QTest::newRow("script member not a string")
            << "python" << script << LoopbackHttp::answer(R"({"python":42})") << QStringList{"", ""};
        // The whole body becomes the error text, braces included. The "erreur" member is not taken
        // out of it.
        QTest::newRow("answer without the word is the error")
            << "python" << script << LoopbackHttp::answer(R"({"erreur":"uuid inconnu"})")
            << QStringList{R"({"erreur":"uuid inconnu"})", ""};
        // A failure reads as a failure: never an empty error text.
        QTest::newRow("script network error")
            << "python" << script << LoopbackHttp::answer("", 404)
            << QStringList{"getPythonByUUID - server replied: Not Found", ""};
    }

    void answers()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, args);
        QFETCH(LoopbackHttp::Route, route);
        QFETCH(QStringList, expected);

        // Has to be in place before the request is sent, since the server looks up its answer by
        // path when the request arrives.
        m_server->setRoute(pathOf(kind), route);
        auto c = controller();
        const auto spy = send(*c, kind, args);
        QTRY_COMPARE(spy->size(), resultCount(kind));
        // last() skips the announcement of an association. For the other kinds it is the single
        // signal.
        QCOMPARE(TestSupport::argumentTexts(spy->last()), expected);
        if (kind == QLatin1String("association"))
            QCOMPARE(TestSupport::argumentTexts(spy->first()), (QStringList{"false", "ASSOCIATION EN COURS"}));
        // Nothing more follows the result (a quiet window).
        QTest::qWait(50);
        QCOMPARE(spy->size(), resultCount(kind));
    }

    // An answer without a body leaves the values the request did not clear.
    void emptyPlayerAnswerKeepsEarlierValues()
    {
        // Both requests go through this one controller, because the values under test are the ones
        // it keeps between them.
        auto c = controller();
        m_server->setRoute(pathOf("infoPlayer"),
                           LoopbackHttp::answer(R"({"SN42":{"nomCompte":"C1","nom":"Hall","codePostal":"75001",)"
                                  R"("ville":"Paris","groupName":"G","latitude":"1","longitude":"2"}})"));
        auto spy = send(*c, "infoPlayer", {boxSerial});
        QTRY_COMPARE(spy->size(), 1);
        m_server->setRoute(pathOf("infoPlayer"), LoopbackHttp::answer(""));
        // The new spy starts at zero, so the comparison below waits for the second result and
        // cannot be met by the first.
        spy = send(*c, "infoPlayer", {boxSerial});
        QTRY_COMPARE(spy->size(), 1);
        // The request itself clears codePostal and ville, so 75001 and Paris are gone. C1, Hall,
        // G, 1 and 2 are left from the first answer, and the error text is empty although nothing
        // was received.
        QCOMPARE(TestSupport::argumentTexts(spy->first()), (QStringList{"", "C1", "", "", "Hall", "G", "1", "2"}));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("kind");
        // The word "refused" makes failures() point the address at a closed port. An empty string
        // keeps the loopback server from init().
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("connection refused")
            << "infoPlayer" << "refused" << false
            << QStringList{"Connection refused"} + empties(7);
        QTest::newRow("server never answers")
            << "serial" << "" << true << QStringList{"Operation timed out", "", ""};
        QTest::newRow("script never answers")
            << "python" << "" << true << QStringList{"Operation timed out", ""};
    }

    void failures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, base);
        QFETCH(bool, silent);
        QFETCH(QStringList, expected);

        if (base == QLatin1String("refused")) {
            // Listening without a port number lets the system choose a free one. Once the socket
            // is closed nothing listens there, so a connection is refused at once instead of
            // timing out. The port is read before close(), as serverPort() gives 0 afterwards.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            GlobalSettings::NOMDEDOMAINE = QStringLiteral("http://127.0.0.1:%1/").arg(port);
        }
        // The server takes the request and stays silent, so just the stall limit of the controller
        // can end it. This gives "Operation timed out" where the closed port gives "Connection
        // refused".
        if (silent) {
            LoopbackHttp::Route never;
            never.neverAnswer = true;
            m_server->setRoute(pathOf(kind), never);
        }
        auto c = controller(shortStallMs);
        const auto spy = send(*c, kind, {boxSerial, "u"});
        QTRY_COMPARE_WITH_TIMEOUT(spy->size(), 1, 10000);
        QCOMPARE(TestSupport::argumentTexts(spy->first()), expected);
    }

    // A server whose answer header never ends or trickles: its request
    // ends at its deadline, and the next request, to another server, is
    // answered at once, not held until that server lets go.
    void hostileHeaderHoldsNoLaterRequest_data()
    {
        // Appended to the address of the header server, where it selects how that server
        // misbehaves.
        QTest::addColumn<QString>("path");
        QTest::newRow("endless header") << "/endless/";
        QTest::newRow("header trickled without end") << "/trickle/";
    }

    void hostileHeaderHoldsNoLaterRequest()
    {
        QFETCH(QString, path);
        // Declared before the controller and therefore destroyed after it, so the server is still
        // there while the controller shuts down. A port of 0 is taken as a failed start.
        PythonServer hostile(QStringLiteral("header_server.py"), {});
        QVERIFY(hostile.port() != 0);
        // Only this address is redirected. The serial request uses it, while the player
        // information uses NOMDEDOMAINE and still reaches the loopback server, so the two requests
        // go to different servers.
        GlobalSettings::NOMDEDOMAINEPRODUCTION = QStringLiteral("http://127.0.0.1:%1%2").arg(hostile.port()).arg(path);
        m_server->setRoute(pathOf("infoPlayer"),
                           LoopbackHttp::answer(R"({"erreur":"info","SN42":{"nom":"Hall"}})"));
        auto c = controller(1000);
        const auto serial = send(*c, "serial", {boxSerial, "u"});
        QTRY_COMPARE_WITH_TIMEOUT(serial->size(), 1, 30000);
        // Only the presence of an error text is checked, not its wording, which may differ between
        // the two kinds of header.
        QVERIFY(!TestSupport::argumentTexts(serial->first()).value(0).isEmpty());
        // The first round follows directly on the failed request, the second on an answered one.
        // Both have to be quick.
        for (int i = 0; i < 2; ++i) {
            QElapsedTimer clock;
            clock.start();
            const auto info = send(*c, "infoPlayer", {boxSerial});
            QTRY_COMPARE_WITH_TIMEOUT(info->size(), 1, 30000);
            std::printf("%s: request %d after it answered in %lld ms\n", qPrintable(path), i + 1, clock.elapsed());
            QCOMPARE(TestSupport::argumentTexts(info->first()).value(4), QStringLiteral("Hall"));
            // The answer would be right even if the request had been held back, so the time is
            // what proves the point. The wait above allows 30 seconds, which lets a slow answer
            // fail here with its measured time.
            QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        }
    }

    // The association and the player information share one reply handle:
    // the second waits for the first instead of taking its answer.
    void sharedHandleWaits()
    {
        // The split answer keeps the association running for longer while the second request is
        // already waiting. The texts "assoc" and "info" show which body ended up in which signal.
        m_server->setRoute(pathOf("association"),
                           LoopbackHttp::answer(R"({"associationOK":true,"erreur":"assoc"})", 200, 10));
        m_server->setRoute(pathOf("infoPlayer"),
                           LoopbackHttp::answer(R"({"erreur":"info","SN42":{"nom":"Hall"}})"));
        auto c = controller();
        QSignalSpy association(c.get(), &Controller::signalAssociationStatus);
        QSignalSpy info(c.get(), &Controller::signalInfoPlayerStatus);
        emit c->signalAssociationPlayerHttp("ACME", "", "G", "SN42", "M", "N");
        // Emitted with no event loop run in between, so the first request cannot have finished
        // yet.
        emit c->signalInfoPlayerHttp(boxSerial);

        // Waits for the later request only. That both association signals are there by then shows
        // that the first one was completed before the second.
        QTRY_COMPARE(info.size(), 1);
        QCOMPARE(association.size(), 2);
        QCOMPARE(TestSupport::argumentTexts(association.last()), (QStringList{"true", "assoc"}));
        QCOMPARE(TestSupport::argumentTexts(info.first()), (QStringList{"info", "", "", "", "Hall", "", "", ""}));
        const auto requests = m_server->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).path, pathOf("association"));
        QCOMPARE(requests.at(1).path, pathOf("infoPlayer"));
    }

    // Identical requests waiting behind a running one are sent once.
    void identicalWaitingRequestsCoalesce()
    {
        m_server->setRoute(pathOf("serial"),
                           LoopbackHttp::answer(R"({"serialNumber":"S1","shortCode":"C"})", 200, 5));
        auto c = controller();
        QSignalSpy spy(c.get(), &Controller::signalInfoSerial);
        // The first request starts, the second waits, and the third equals the waiting one and is
        // merged with it. Three emits thus give two requests and two results, not three and not
        // one.
        for (int i = 0; i < 3; ++i)
            emit c->signalNewSerial("0", "M");
        QTRY_COMPARE(spy.size(), 2);
        QTest::qWait(300); // quiet window: no third request
        QCOMPARE(spy.size(), 2);
        QCOMPARE(m_server->requests().size(), 2);
        for (const auto &args : spy)
            QCOMPARE(TestSupport::argumentTexts(args), (QStringList{"", "S1", "C"}));
    }

    // The log goes to the server with the box's reports: neither the API
    // key nor a password written into a URL may appear in it.
    void secretsStayOutOfTheLog()
    {
        // Made of characters that need no percent-encoding in a URL, so a plain text search finds
        // it in a logged address too.
        const QString password = QStringLiteral("Pw0rd-s3cret");
        const QString withUser = QStringLiteral("http://box:%1@127.0.0.1:%2")
                                     .arg(password)
                                     .arg(m_server->port());
        m_server->setRoute("/files/a.bin", LoopbackHttp::answer("a"));
        m_server->setRoute("/upload.php", LoopbackHttp::answer("ok"));
        m_server->setRoute(pathOf("association"), LoopbackHttp::answer(R"({"associationOK":true})"));
        const QString local = m_root->file(QStringLiteral("report.txt"));
        QVERIFY(TestSupport::writeFile(local, "report"));
        GlobalSettings::NOMDEDOMAINEPRODUCTION = withUser + QLatin1Char('/');

        // Created before the controller and alive past the inner block, so messages from the
        // controller's shutdown are searched as well.
        TestSupport::MessageLog log;
        {
            auto c = controller();
            QSignalSpy status(c.get(), &Controller::signalHTTPStatus);
            // controller() has already emitted this signal once. This second one hands over the
            // address with the user and password in it, so that route into the log is covered too.
            emit c->signalInfo(withUser + QLatin1Char('/'), QString(), "B", "M", "A", boxSerial);
            const auto association = send(*c, "association", {"ACME", "", "G", "SN42", "M", "N"});
            // Three downloads that end differently: a file that exists, one without a route and an
            // address without a path. Error messages tend to quote the URL, so the failing ones
            // matter here.
            emit c->signalurltodownload(withUser + "/files/a.bin", QStringLiteral("DL/"), 0);
            emit c->signalurltodownload(withUser + "/files/missing.bin", QStringLiteral("DL/"), 0);
            emit c->signalurltodownload(withUser, QStringLiteral("DL/"), 0); // no path: "/" is missing
            emit c->signalurltoUpload(QStringLiteral("report.txt"), local, QString(), 1, 1);
            // Counts the status signals of one name whose value is 2 or more, which the test takes
            // as the end of a transfer, good or bad. Lower values are passed over. Each match adds
            // 1, since the condition converts to 0 or 1.
            const auto ends = [&status](const char *name) {
                int n = 0;
                for (const auto &args : status)
                    n += args.at(0).toString() == QLatin1String(name) && args.at(1).toInt() >= 2;
                return n;
            };
            QTRY_COMPARE(association->size(), 2);
            QTRY_COMPARE(ends("m_FLAG_FichierTelecharge"), 3);
            QTRY_COMPARE(ends("m_FLAG_FichierEnvoye"), 1);
            QCOMPARE(TestSupport::argumentTexts(association->last()), (QStringList{"true", ""}));
        }
        // Every request was made and logged.
        QCOMPARE(m_server->requests().size(), 5);
        const QString all = TestSupport::MessageLog::all().join(QLatin1Char('\n'));
        // These three come first because the searches below would also succeed on an empty log.
        // They show that addresses and key were logged, in their shortened form.
        QVERIFY(all.contains(QStringLiteral("startRequestHttp-->url=http://127.0.0.1:")));
        QVERIFY(all.contains(QStringLiteral("TempUrl: http://127.0.0.1:")));
        QVERIFY(all.contains(QStringLiteral("clefExterieure=qT7v****")));
        QVERIFY(!all.contains(password));
        QVERIFY(!all.contains(QString::fromLatin1(apiKey)));
        // Looks for the key without its first four characters, the part that the mask has to hide.
        // This also catches a log line that cuts off just the start.
        QVERIFY(!all.contains(QString::fromLatin1(apiKey.mid(4))));
    }

    void logHelpers_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("logged");
        QTest::newRow("user and password") << "https://u:p@h.example/a?b=1" << "https://h.example/a?b=1";
        QTest::newRow("user only") << "http://u@h:8080/" << "http://h:8080/";
        QTest::newRow("none") << "http://h/x" << "http://h/x";
        // The bracket is never closed, so this is no valid URL and cannot be taken apart as one.
        // The user and password must go all the same, and the rest of the text stays as it was.
        QTest::newRow("not parsed") << "http://u:p@[bad/x" << "http://[bad/x";
    }

    void logHelpers()
    {
        QFETCH(QString, url);
        QFETCH(QString, logged);
        QCOMPARE(Worker::urlForLog(url), logged);
        // Does not depend on the row: the first four characters are kept and four asterisks stand
        // for the rest.
        QCOMPARE(Worker::maskedKey(QString::fromLatin1(apiKey)), QStringLiteral("qT7v****"));
    }

    // Each request goes the way the resolver answers for it: a proxy given
    // for one request is not used for the next one that the PAC file sends
    // direct.
    void proxyFollowsEachRequest()
    {
        // A second loopback server in the role of the HTTP proxy. Its own list of requests shows
        // what was sent through it.
        LoopbackHttp proxy;
        proxy.setRoute(pathOf("infoPlayer"), LoopbackHttp::answer(R"({"erreur":"via proxy"})"));
        m_server->setRoute(pathOf("serial"), LoopbackHttp::answer(R"({"erreur":"direct"})"));
        QVERIFY(TestSupport::writeFile(
            m_root->file(QStringLiteral("DATA/proxy-qvrn.pac")),
            "function FindProxyForURL(url, host) {\n"
            "  if (dnsDomainIs(host, '.example.invalid')) return 'PROXY 127.0.0.1:"
                + QByteArray::number(proxy.port()) + "';\n"
            "  return 'DIRECT';\n}\n"));
        // Names under .invalid are reserved and do not resolve, so an answer can only have come
        // through the proxy.
        GlobalSettings::NOMDEDOMAINE = QStringLiteral("http://manager.example.invalid/");

        auto c = controller();
        auto viaProxy = send(*c, "infoPlayer", {boxSerial});
        QTRY_COMPARE(viaProxy->size(), 1);
        QCOMPARE(viaProxy->first().first().toString(), QStringLiteral("via proxy"));
        // Sent through the same controller, after the proxied request, as a proxy setting that was
        // kept would only show in this order.
        auto direct = send(*c, "serial", {"0", "M"});
        QTRY_COMPARE(direct->size(), 1);
        QCOMPARE(direct->first().first().toString(), QStringLiteral("direct"));

        QCOMPARE(proxy.requests().size(), 1);
        // A client sends a proxy the full URL as the request target, where a direct request has
        // the path alone. This proves that the server was addressed as a proxy.
        QCOMPARE(proxy.requests().first().target,
                 QByteArray("http://manager.example.invalid/WebManager/modeles/GetDataPlayer.php"));
        QCOMPARE(m_server->requests().size(), 1);
    }
};

// Runs without a GUI application. The moc output is included below because a class with Q_OBJECT
// is defined in this source file.
QTEST_GUILESS_MAIN(TestServerRequests)
#include "tst_serverrequests.moc"
