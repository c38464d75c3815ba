/*
 * Drives an AppModel through HTTPS requests to a loopback server and checks the queries it sends,
 * the texts it shows and the signals it emits. init() gives each data row a new server with good
 * answers on both routes. A test then swaps a route if it needs to and calls round(), which
 * triggers one refresh and waits for it to finish. The weather request goes first and the forecast
 * request follows even when the first one failed, so a new forecast request marks the last leg of
 * a round. Expected times rely on the UTC zone set in initTestCase().
 */
#include "appmodel.h"
#include "globalsettings.h"
#include "loopbackhttp.h"
#include "loopbacktls.h"
#include "messagelog.h"
#include "testsupport.h"
#include "threadcpu.h"

#include <QSignalSpy>
#include <QtTest>

#include <ctime>
#include <memory>

// Lets a Route travel through a QVariant, which QTest::addColumn and QFETCH need for the tests
// that have a "route" column.
Q_DECLARE_METATYPE(LoopbackHttp::Route)

// The weather model against a loopback HTTPS server standing in for the
// weather service.
class TestWeather : public QObject
{
    Q_OBJECT

    LoopbackTls m_tls;
    // Held by pointer so that init() can build a new one for each data row and cleanup() can drop
    // it; m_tls above is a plain member because one certificate serves the whole run.
    std::unique_ptr<TestSupport::DataRoot> m_root;
    std::unique_ptr<LoopbackHttp> m_server;

    // Paths without the query: they key the routes and are compared with request.path, while
    // request.target still carries the query string.
    static constexpr char weatherPath[] = "/data/2.5/weather";
    static constexpr char forecastPath[] = "/data/2.5/forecast";

    // Needs the server from init(), whose address it reads. Tests with a route that stays silent
    // pass a short timeout, so that two timed-out requests in a row (800 + 800 ms) still end
    // within the 8000 ms that round() waits.
    std::unique_ptr<AppModel> model(int timeoutMs = 5000)
    {
        auto m = std::make_unique<AppModel>();
        m->setServiceAddress(m_server->baseUrl());
        m->setTimeoutMs(timeoutMs);
        return m;
    }

    // Requests that reached `path`, in order.
    QList<LoopbackHttp::Request> requestsTo(const QByteArray &path) const
    {
        QList<LoopbackHttp::Request> found;
        for (const auto &request : m_server->requests())
            if (request.path == path)
                found << request;
        return found;
    }

    // The query of a request line as decoded (name, value) pairs.
    static QList<QPair<QString, QString>> query(const QByteArray &target)
    {
        QList<QPair<QString, QString>> items;
        // Splitting comes before decoding, so an escaped & or = inside a value does not break the
        // pair apart. fromPercentEncoding leaves a plain + alone, so a + in the zip matches only
        // if it reaches this point as a plus, not as a space.
        const QByteArray q = target.mid(target.indexOf('?') + 1);
        for (const QByteArray &item : q.split('&')) {
            const qsizetype eq = item.indexOf('=');
            items << qMakePair(QString::fromUtf8(QByteArray::fromPercentEncoding(item.left(eq))),
                               QString::fromUtf8(QByteArray::fromPercentEncoding(item.mid(eq + 1))));
        }
        return items;
    }

    // Both answers given, one round asked for and waited on.
    bool round(AppModel &m, const QString &zip = QStringLiteral("75001,fr"))
    {
        // The count is taken before the trigger because earlier rounds of the same test have left
        // forecast requests in the server's list. Waiting for requestPending() alone could succeed
        // in the gap before the forecast request is made.
        const qsizetype before = requestsTo(forecastPath).size();
        // The first call on a new model goes through setZip(), later calls with the same zip
        // through refreshWeather(). A test that wants setZip() with an unchanged zip has to call
        // it directly.
        if (m.zip() == zip)
            m.refreshWeather();
        else
            m.setZip(zip);
        // False after 8 s, so callers wrap the call in QVERIFY. A true result says that the round
        // ended, not that the answers were good.
        return QTest::qWaitFor([&] { return requestsTo(forecastPath).size() > before && !m.requestPending(); },
                               8000);
    }

    // Builds entries three hours apart, each one kelvin warmer than the one before, with icons
    // 01d, 02d and so on. With the default base, entry 1 has 281.15 K and 286.15 K, shown as
    // "8°/13°"; with base 300.15 the same entry shows "28°/33°", which tells a new answer from an
    // old one.
    static QByteArray forecast(int entries, double base = 280.15)
    {
        QByteArray list;
        for (int i = 0; i < entries; ++i) {
            if (i)
                list += ',';
            list += QStringLiteral(R"({"dt":%1,"main":{"temp_min":%2,"temp_max":%3},"weather":[{"icon":"%4"}]})")
                        .arg(1700000000 + i * 10800)
                        .arg(base + i)
                        .arg(base + i + 5)
                        .arg(QStringLiteral("%1d").arg(i + 1, 2, 10, QLatin1Char('0')))
                        .toUtf8();
        }
        return "{\"cnt\":" + QByteArray::number(entries) + ",\"list\":[" + list + "]}";
    }

    // Values are picked to show how each one is rounded: 293.65 K is 20.5 °C and shows as 21°,
    // pressure 1015.6 is cut to 1015, and wind 3.26 becomes 3.3. The second weather item, with
    // icon "x", must have no effect.
    static const QByteArray &fullWeather()
    {
        static const QByteArray body = R"({"weather":[{"description":"ciel dégagé","icon":"01d"},{"icon":"x"}],)"
                                       R"("main":{"temp":293.65,"humidity":64,"pressure":1015.6},)"
                                       R"("sys":{"sunrise":1700000000,"sunset":1700030000},)"
                                       R"("wind":{"speed":3.26},"name":"Paris"})";
        return body;
    }

private slots:
    void initTestCase()
    {
        // Sunrise, sunset and forecast labels are compared as clock times, so the zone is fixed
        // before a model formats one; tzset() makes the C library take up the changed variable.
        qputenv("TZ", "UTC");
        tzset();
        QString error;
        QVERIFY2(m_tls.make(&error), qPrintable(error));
        m_tls.trust(true);
    }

    // Runs before each data row, not just each test function, so request counts start at zero and
    // a route changed by one row does not reach the next.
    void init()
    {
        m_root = std::make_unique<TestSupport::DataRoot>();
        GlobalSettings::systemBoard = QStringLiteral("ubuntu");
        m_server = std::make_unique<LoopbackHttp>(LoopbackHttp::Tls{m_tls.certificate(), m_tls.key()});
        m_server->setRoute(weatherPath, LoopbackHttp::answer(fullWeather()));
        m_server->setRoute(forecastPath, LoopbackHttp::answer(forecast(5)));
    }

    void cleanup()
    {
        m_server.reset();
        m_root.reset();
    }

    void requests_data()
    {
        QTest::addColumn<QString>("zip");
        QTest::addColumn<bool>("sent");
        QTest::newRow("postal code and country") << "75001,fr" << true;
        QTest::newRow("one half NULL") << "NULL,fr" << true;
        // Characters that would split the query, start a fragment, read as a space or end the
        // request line if the model put the zip into the address unescaped.
        QTest::newRow("& # + CR LF quotes") << "1&2#3+4\r\n\",fr" << true;
        QTest::newRow("NULL,NULL") << "NULL,NULL" << false;
        QTest::newRow("empty") << "" << false;
    }
    void requests()
    {
        QFETCH(QString, zip);
        QFETCH(bool, sent);
        auto m = model();
        // round() cannot serve here: it waits for a forecast request, and these rows expect none.
        if (!sent) {
            m->setZip(zip);
            QTest::qWait(300); // quiet window: no request goes out
            QCOMPARE(m_server->requests().size(), 0);
            QVERIFY(!m->refreshRunning());
            return;
        }
        QVERIFY(round(*m, zip));
        const auto weather = requestsTo(weatherPath);
        const auto forecasts = requestsTo(forecastPath);
        QCOMPARE(weather.size(), 1);
        QCOMPARE(forecasts.size(), 1);
        QCOMPARE(m_server->requests().size(), 2);
        const QString key = QStringLiteral("5c0e7a19d4b3826fe9a1c07b3d5e4a92");
        using Items = QList<QPair<QString, QString>>;
        QCOMPARE(weather[0].method, QByteArray("GET"));
        // The whole list is compared, so an extra, lost or reordered parameter fails too. The
        // inner parentheses keep the macro from taking the commas between the braces as argument
        // separators.
        QCOMPARE(query(weather[0].target),
                 (Items{{"zip", zip}, {"lang", "fr"}, {"mode", "json"}, {"APPID", key}}));
        QCOMPARE(query(forecasts[0].target),
                 (Items{{"zip", zip}, {"mode", "json"}, {"cnt", "5"}, {"APPID", key}}));
        // The repeat timer runs once a zip has been asked for, at 1800000 ms, which is 30 minutes.
        QVERIFY(m->refreshRunning());
        QCOMPARE(m->refreshIntervalMs(), 1800000);
    }

    void currentWeather()
    {
        auto m = model();
        QVERIFY(round(*m));
        const WeatherData *now = m->weather();
        QCOMPARE(now->temperature(), QStringLiteral("21°"));
        QCOMPARE(now->weatherDescription(), QStringLiteral("ciel dégagé"));
        QCOMPARE(now->weatherIcon(), QStringLiteral("01d"));
        QCOMPARE(now->humidite(), QStringLiteral("64 %"));
        QCOMPARE(now->pression(), QStringLiteral("1015 hPa"));
        QCOMPARE(now->sunrise(), QStringLiteral("22:13:20")); // date -u -d @1700000000
        // 30000 s after sunrise is 8 h 20 min, which takes 22:13:20 past midnight to 06:33:20.
        QCOMPARE(now->sunset(), QStringLiteral("06:33:20"));
        QCOMPARE(now->vent(), QStringLiteral("3.3 m/s"));
        QCOMPARE(now->dayOfWeek(), QString());
    }

    // Starting from a good answer, a second answer changes only what it
    // holds as a number (or text).
    void missingFields_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("temperature");
        QTest::addColumn<QString>("humidite");
        QTest::addColumn<QString>("vent");
        // 293.64 K is 20.49 °C and rounds down to 20, just under the 20.5 of the first answer. The
        // next row gives -0.5 °C, which rounds away from zero to -1 and not to "-0".
        QTest::newRow("293.64 K") << QByteArray(R"({"main":{"temp":293.64}})") << "20°" << "64 %" << "3.3 m/s";
        QTest::newRow("272.65 K") << QByteArray(R"({"main":{"temp":272.65}})") << "-1°" << "64 %" << "3.3 m/s";
        QTest::newRow("no temp") << QByteArray(R"({"main":{"humidity":80}})") << "21°" << "80 %" << "3.3 m/s";
        QTest::newRow("temp as text") << QByteArray(R"({"main":{"temp":"hot"}})") << "21°" << "64 %" << "3.3 m/s";
        QTest::newRow("temp null") << QByteArray(R"({"main":{"temp":null}})") << "21°" << "64 %" << "3.3 m/s";
        QTest::newRow("wind without speed") << QByteArray(R"({"wind":{"deg":3}})") << "21°" << "64 %" << "3.3 m/s";
        QTest::newRow("main not an object") << QByteArray(R"({"main":7})") << "21°" << "64 %" << "3.3 m/s";
        QTest::newRow("array") << QByteArray("[1,2]") << "21°" << "64 %" << "3.3 m/s";
        QTest::newRow("not JSON") << QByteArray("<html>") << "21°" << "64 %" << "3.3 m/s";
        QTest::newRow("empty") << QByteArray() << "21°" << "64 %" << "3.3 m/s";
        // Numbers no weather has are refused, not printed as an overflow.
        QTest::newRow("1e300 K, 1e20 %, wind -5")
            << QByteArray(R"({"main":{"temp":1e300,"humidity":1e20,"pressure":-1e300},"wind":{"speed":-5},)"
                          R"("sys":{"sunrise":1e300}})")
            << "21°" << "64 %" << "3.3 m/s";
        QTest::newRow("-1e300 K") << QByteArray(R"({"main":{"temp":-1e300}})") << "21°" << "64 %" << "3.3 m/s";
    }
    void missingFields()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, temperature);
        QFETCH(QString, humidite);
        QFETCH(QString, vent);
        auto m = model();
        // The first round fills in the good values; the second, through refreshWeather(), delivers
        // the row's body on top of them. A field that the body lacks or spoils must therefore
        // still show its first value.
        QVERIFY(round(*m));
        m_server->setRoute(weatherPath, LoopbackHttp::answer(body));
        QVERIFY(round(*m));
        QCOMPARE(m->weather()->temperature(), temperature);
        QCOMPARE(m->weather()->humidite(), humidite);
        QCOMPARE(m->weather()->vent(), vent);
        // No row supplies a usable icon, pressure or sunrise, so these three must survive each of
        // them, including the row that sends a pressure of -1e300.
        QCOMPARE(m->weather()->weatherIcon(), QStringLiteral("01d"));
        QCOMPARE(m->weather()->pression(), QStringLiteral("1015 hPa"));
        QCOMPARE(m->weather()->sunrise(), QStringLiteral("22:13:20"));
    }

    // Texts of the service are cut to what the widget shows; the log keeps
    // a line, not the answer.
    void longTextsAreCut()
    {
        // Large, yet still within what the model accepts as an answer: the check below for a
        // leading "xxxx" fails if the answer was thrown away instead of its text being cut.
        const QByteArray description(600 * 1024, 'x');
        const QByteArray icon(1000, 'y');
        m_server->setRoute(weatherPath, LoopbackHttp::answer(R"({"weather":[{"description":")" + description
                                                             + R"(","icon":")" + icon + R"("}]})"));
        QByteArray list = forecast(5);
        // The second entry is the one to change, because the first is skipped and the second
        // becomes record 0, which is checked below.
        list.replace("\"icon\":\"02d\"", "\"icon\":\"" + icon + '"');
        m_server->setRoute(forecastPath, LoopbackHttp::answer(list));
        auto m = model();
        TestSupport::MessageLog log;
        QVERIFY(round(*m));
        QVERIFY(m->weather()->weatherDescription().startsWith(QLatin1String("xxxx")));
        QVERIFY(m->weather()->weatherDescription().size() <= 200);
        QVERIFY(m->weather()->weatherIcon().size() <= 16);
        auto records = m->forecast();
        // count and at are reached through the list object and take its address as their argument,
        // so the list is kept in a local variable that can be passed back.
        QCOMPARE(records.count(&records), 4);
        QVERIFY(records.at(&records, 0)->weatherIcon().size() <= 16);
        for (const QString &line : log.all())
            QVERIFY2(line.size() < 1000, qPrintable(line.left(100)));
    }

    // A first forecast the widget cannot read still ends its loading text,
    // so the current weather shows.
    void firstForecastWithoutList_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no list") << QByteArray(R"({"cod":"200","cnt":0})");
        QTest::newRow("not JSON") << QByteArray("<rss/>");
    }
    void firstForecastWithoutList()
    {
        QFETCH(QByteArray, body);
        m_server->setRoute(forecastPath, LoopbackHttp::answer(body));
        auto m = model();
        // Set before the spies exist, so a signal from it is not counted, and needed because
        // hasValidWeather() is false without a valid city.
        m->setCity(QStringLiteral("Paris"));
        QSignalSpy ready(m.get(), &AppModel::readyChanged);
        QSignalSpy changed(m.get(), &AppModel::weatherChanged);
        QVERIFY(round(*m));
        QVERIFY(m->ready());
        QCOMPARE(ready.count(), 1);
        // An unreadable first forecast still tells of a change once, unlike an unreadable one
        // after a good round, which badForecastKeepsSlots() expects to stay quiet.
        QCOMPARE(changed.count(), 1);
        QVERIFY(m->hasValidWeather());
        auto records = m->forecast();
        QCOMPARE(records.count(&records), 0);
    }

    void forecastEntries_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("warned");
        // One record fewer than the entries used, since the first is skipped: 5 give 4, 3 give 2,
        // 1 gives 0. The warning comes with a count other than five, too many as well as too few.
        QTest::newRow("5 entries") << 5 << 4 << false;
        QTest::newRow("3 entries") << 3 << 2 << true;
        QTest::newRow("1 entry") << 1 << 0 << true;
        QTest::newRow("7 entries: the first 5 are used") << 7 << 4 << true;
    }
    void forecastEntries()
    {
        QFETCH(int, entries);
        QFETCH(int, records);
        QFETCH(bool, warned);
        m_server->setRoute(forecastPath, LoopbackHttp::answer(forecast(entries)));
        auto m = model();
        QSignalSpy ready(m.get(), &AppModel::readyChanged);
        QSignalSpy changed(m.get(), &AppModel::weatherChanged);
        TestSupport::MessageLog log;
        QVERIFY(round(*m));
        QCOMPARE(log.of(QtWarningMsg).contains(QStringLiteral("Invalid forecast object")), warned);
        auto list = m->forecast();
        QCOMPARE(list.count(&list), records);
        // With one entry there is no record, and at(0) would read past the end of an empty list.
        if (records) {
            // The nearest slot is skipped: the first record is the second entry.
            const WeatherData *first = list.at(&list, 0);
            QCOMPARE(first->temperature(), QStringLiteral("8°/13°"));
            // The second entry lies 10800 s after 22:13:20, so at 01:13 on the next day.
            QCOMPARE(first->dayOfWeek(), QStringLiteral("Wed(01:13)"));
            QCOMPARE(first->weatherIcon(), QStringLiteral("02d"));
        }
        QVERIFY(m->ready());
        QCOMPARE(ready.count(), 1);
        QCOMPARE(changed.count(), 1);

        // A second answer replaces the records; ready is told once.
        QVERIFY(round(*m));
        list = m->forecast();
        QCOMPARE(list.count(&list), records);
        QCOMPARE(ready.count(), 1);
        QCOMPARE(changed.count(), 2);
    }

    // Only the member "list" of the answer is read, up to its fifth entry:
    // what comes before it, its nesting and its strings are stepped over.
    void forecastText_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("warned");
        const QByteArray five = forecast(5);
        const qsizetype open = five.indexOf('[');
        // The first "[" in the text is the one that opens the list, as only "cnt" stands before
        // it. The length drops that bracket with what precedes it and the two closing characters,
        // so the rows below can wrap the bare entries in other text.
        const QByteArray entries = five.mid(open + 1, five.size() - open - 3); // without "[" and "]}"
        // A scan that counts brackets without minding strings and escaped quotes would lose its
        // depth in the city name and miss the list.
        QTest::newRow("members before it, brackets and quotes in strings")
            << "{\"city\":{\"name\":\"a]}\\\"b,[{\",\"x\":[1,[2,3]]},\"list\":[" + entries + "]}" << 4 << false;
        QTest::newRow("spaces around") << "{ \"list\" :\n [ " + entries + " ] }" << 4 << false;
        // Adds an item to each entry's weather array, with a comma inside its string, so commas
        // deeper than the list's own level must not count as entry separators. The copy is needed
        // because replace() edits in place.
        QTest::newRow("entries with two weather items")
            << "{\"list\":[" + QByteArray(entries).replace("}]}", "},{\"icon\":\"x,\"}]}") + "]}" << 4 << false;
        // Reading stops after the fifth entry, so the broken text behind it does no harm to the
        // four records; the sixth entry still brings the warning.
        QTest::newRow("a sixth entry, then no JSON") << "{\"list\":[" + entries + ",{\"dt\":1},{]]]" << 4 << true;
        // About two and a half entries arrive. The whole ones are not used either, whereas a list
        // of three that is properly closed gives two records.
        QTest::newRow("cut before the fifth") << "{\"list\":[" + entries.left(entries.size() / 2) << 0 << true;
        QTest::newRow("a top-level array") << "[{\"list\":[" + entries + "]}]" << 0 << true;
        QTest::newRow("list in a nested object") << "{\"a\":{\"list\":[" + entries + "]}}" << 0 << true;
        QTest::newRow("\"list\" as a value") << "{\"a\":\"list\",\"b\":[" + entries + "]}" << 0 << true;
    }
    void forecastText()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, records);
        QFETCH(bool, warned);
        m_server->setRoute(forecastPath, LoopbackHttp::answer(body));
        auto m = model();
        TestSupport::MessageLog log;
        QVERIFY(round(*m));
        QCOMPARE(log.of(QtWarningMsg).contains(QStringLiteral("Invalid forecast object")), warned);
        auto shown = m->forecast();
        QCOMPARE(shown.count(&shown), records);
        if (records)
            QCOMPARE(shown.at(&shown, 0)->temperature(), QStringLiteral("8°/13°"));
    }

    // A forecast as long as the answer cap allows (a server that ignores
    // the count asked for) costs the screen no visible stall and leaves
    // only the slots shown. The stall is the longest gap between ticks of a
    // 5 ms timer while the answer is read, less the time spent waiting for a
    // core.
    void bigForecast()
    {
        QByteArray body = forecast(5);
        body.chop(2); // "]}"
        const QByteArray filler = R"(,{"dt":1})";
        // Each filler is 9 bytes and the 2 stands for the closing "]}" still to be added. The
        // finished body thus ends at most 8 bytes under the cap and never above it, so it is
        // accepted as an answer.
        while (body.size() + filler.size() + 2 <= AppModel::MaxAnswerBytes)
            body += filler;
        body += "]}";
        QVERIFY(body.size() > AppModel::MaxAnswerBytes - 100);
        m_server->setRoute(forecastPath, LoopbackHttp::answer(body));
        auto m = model(20000);
        TestSupport::HeldEventLoop held(5);
        {
            // The inner scope ends the log before the qInfo() below, so the measured time is not
            // caught by it.
            TestSupport::MessageLog log;
            held.start();
            QVERIFY(round(*m));
            // The old records go after the answer: a second round covers that.
            QVERIFY(round(*m));
            held.stop();
            QVERIFY(log.of(QtWarningMsg).contains(QStringLiteral("Invalid forecast object")));
        }
        const qint64 stall = held.longestMs();
        qInfo() << "longest GUI stall with a forecast of" << body.size() << "bytes:" << stall << "ms";
        auto list = m->forecast();
        QCOMPARE(list.count(&list), 4);
        QCOMPARE(list.at(&list, 0)->temperature(), QStringLiteral("8°/13°"));
        // Counts the objects the model owns, not the list it shows: records of the first round
        // that were not deleted would add four more.
        QCOMPARE(m->findChildren<WeatherData *>(QString(), Qt::FindDirectChildrenOnly).size(), 4);
        QVERIFY2(stall < 100, qPrintable(QString::number(stall)));
    }

    void failedWeatherThenGoodForecast()
    {
        auto m = model();
        QVERIFY(round(*m));
        m_server->setRoute(weatherPath, LoopbackHttp::answer("gone", 500));
        // A warmer forecast than the default, so the check for "28°/33°" proves that this round's
        // forecast was taken although the weather request before it failed.
        m_server->setRoute(forecastPath, LoopbackHttp::answer(forecast(5, 300.15)));
        QVERIFY(round(*m));
        QCOMPARE(m->weather()->temperature(), QStringLiteral("21°"));
        auto list = m->forecast();
        QCOMPARE(list.count(&list), 4);
        QCOMPARE(list.at(&list, 0)->temperature(), QStringLiteral("28°/33°"));
    }

    // The slide of another place: until that place's answers come, and for
    // good when the service fails for it, the widget shows no weather rather
    // than the last place's under the new name.
    void newPlaceDropsTheLastPlacesWeather_data()
    {
        QTest::addColumn<LoopbackHttp::Route>("route");
        LoopbackHttp::Route silent;
        silent.neverAnswer = true;
        QTest::newRow("service fails") << LoopbackHttp::answer("gone", 500);
        QTest::newRow("no answer") << silent;
    }
    void newPlaceDropsTheLastPlacesWeather()
    {
        QFETCH(LoopbackHttp::Route, route);
        // The "no answer" row waits out this timeout twice in a round, once for each request.
        auto m = model(800);
        m->setCity(QStringLiteral("Paris"));
        QVERIFY(round(*m));
        QVERIFY(m->hasValidWeather());
        QSignalSpy changed(m.get(), &AppModel::weatherChanged);
        m_server->setRoute(weatherPath, route);
        m_server->setRoute(forecastPath, route);
        // Written out instead of calling round(), because the weather must be seen to be gone
        // right after setZip() returns, before the event loop has run.
        m->setCity(QStringLiteral("Marseille"));
        m->setZip(QStringLiteral("13001,fr"));
        QVERIFY(!m->hasValidWeather());
        QVERIFY(changed.count() >= 1);
        // Two forecast requests in all: one from the good round for Paris and one for the new
        // place.
        QVERIFY(QTest::qWaitFor([&] { return requestsTo(forecastPath).size() == 2 && !m->requestPending(); }, 8000));
        QVERIFY(!m->hasValidWeather());
        QCOMPARE(m->weather()->temperature(), QString());
        QCOMPARE(m->weather()->weatherDescription(), QString());
        auto list = m->forecast();
        QCOMPARE(list.count(&list), 0);

        // The same place again keeps what it has: a refresh that fails
        // leaves the last good values.
        m_server->setRoute(weatherPath, LoopbackHttp::answer(fullWeather()));
        m_server->setRoute(forecastPath, LoopbackHttp::answer(forecast(5)));
        // The zip is already the current one, so this goes through refreshWeather() and makes the
        // third forecast request; the direct setZip() below makes the fourth. Setting an unchanged
        // zip asks again but clears nothing.
        QVERIFY(round(*m, QStringLiteral("13001,fr")));
        QVERIFY(m->hasValidWeather());
        m_server->setRoute(weatherPath, route);
        m_server->setRoute(forecastPath, route);
        m->setZip(QStringLiteral("13001,fr"));
        QVERIFY(QTest::qWaitFor([&] { return requestsTo(forecastPath).size() == 4 && !m->requestPending(); }, 8000));
        QCOMPARE(m->weather()->temperature(), QStringLiteral("21°"));
        list = m->forecast();
        QCOMPARE(list.count(&list), 4);
    }

    void badForecastKeepsSlots_data()
    {
        QTest::addColumn<LoopbackHttp::Route>("route");
        LoopbackHttp::Route silent;
        silent.neverAnswer = true;
        QTest::newRow("not JSON") << LoopbackHttp::answer("<rss/>");
        QTest::newRow("list not an array") << LoopbackHttp::answer(R"({"list":{}})");
        // The body is a good forecast with other temperatures, so a model that ignored the status
        // would show "28°/33°" in place of "8°/13°".
        QTest::newRow("HTTP 404") << LoopbackHttp::answer(forecast(5, 300.15), 404);
        QTest::newRow("silent") << silent;
    }
    void badForecastKeepsSlots()
    {
        QFETCH(LoopbackHttp::Route, route);
        auto m = model(800);
        QVERIFY(round(*m));
        QSignalSpy changed(m.get(), &AppModel::weatherChanged);
        m_server->setRoute(forecastPath, route);
        QVERIFY(round(*m));
        auto list = m->forecast();
        QCOMPARE(list.count(&list), 4);
        QCOMPARE(list.at(&list, 0)->temperature(), QStringLiteral("8°/13°"));
        // The weather answer of this round was good, yet no change is told when the forecast after
        // it fails.
        QCOMPARE(changed.count(), 0);
    }

    // A weather answer that never ends, or never stops, is given up and the
    // forecast is asked for all the same.
    void boundedWeatherAnswer_data()
    {
        QTest::addColumn<LoopbackHttp::Route>("route");
        LoopbackHttp::Route silent;
        silent.neverAnswer = true;
        LoopbackHttp::Route huge;
        // Valid JSON with a believable temperature of about -73 °C: if an answer over the cap were
        // read at all, the "5°" set by the test would be replaced.
        huge.body = "{\"main\":{\"temp\":200.15},\"pad\":\"" + QByteArray(1100 * 1024, 'x') + "\"}";
        LoopbackHttp::Route endless;
        endless.generatedSize = 8 << 20; // no length: the cap ends it
        endless.announceLength = false;
        LoopbackHttp::Route slow;
        // At 16 bytes each 50 ms, 1 MiB would take close to an hour. Data keeps arriving, so a
        // limit on silence alone would not end it; the timeout has to cover the whole transfer.
        slow.generatedSize = 1 << 20;
        slow.trickleBytes = 16;
        slow.trickleIntervalMs = 50;
        LoopbackHttp::Route halfOpen;
        halfOpen.body = fullWeather();
        halfOpen.stopAfter = 20;
        QTest::newRow("silent") << silent;
        QTest::newRow("huge") << huge;
        QTest::newRow("endless") << endless;
        QTest::newRow("slow drip") << slow;
        QTest::newRow("stops half way") << halfOpen;
    }
    void boundedWeatherAnswer()
    {
        QFETCH(LoopbackHttp::Route, route);
        auto m = model(1000);
        // A marker set by hand, so the test can tell that nothing from the bad answer was stored.
        // The first zip given to a model leaves it in place, unlike a move from one place to
        // another.
        m->weather()->setTemperature(QStringLiteral("5°"));
        m_server->setRoute(weatherPath, route);
        QVERIFY(round(*m));
        QCOMPARE(m->weather()->temperature(), QStringLiteral("5°"));
        auto list = m->forecast();
        QCOMPARE(list.count(&list), 4);
    }

    void refreshDropsPendingReply()
    {
        LoopbackHttp::Route silent;
        silent.neverAnswer = true;
        m_server->setRoute(weatherPath, silent);
        // The timeout is far longer than the waits below, so the silent request can only give way
        // because refreshWeather() drops it.
        auto m = model(60000);
        m->setZip(QStringLiteral("75001,fr"));
        QVERIFY(QTest::qWaitFor([&] { return requestsTo(weatherPath).size() == 1; }, 5000));
        m_server->setRoute(weatherPath, LoopbackHttp::answer(fullWeather()));
        m->refreshWeather();
        QVERIFY(QTest::qWaitFor([&] { return m->ready(); }, 5000));
        QCOMPARE(requestsTo(weatherPath).size(), 2);
        // The dropped reply must not start a forecast of its own, or two would be asked for.
        QCOMPARE(requestsTo(forecastPath).size(), 1);
    }

    void settersAndValidity()
    {
        auto m = model();
        QSignalSpy weatherChanged(m.get(), &AppModel::weatherChanged);
        // Changes the interval without starting the timer. The round further down starts it and
        // puts the interval back to 30 minutes.
        m->setTimeRefresh(5000);
        QCOMPARE(m->refreshIntervalMs(), 5000);
        QVERIFY(!m->refreshRunning());
        m->setCity(QStringLiteral("P"));
        QVERIFY(!m->hasValidCity());
        m->setCity(QStringLiteral("Paris"));
        QVERIFY(m->hasValidCity());
        QVERIFY(!m->hasValidWeather());
        QVERIFY(round(*m));
        QVERIFY(m->hasValidWeather());
        QCOMPARE(m->refreshIntervalMs(), 1800000);
        // Validity depends on the city as well as on the data: the weather just received is still
        // there, but a one-letter city makes it invalid.
        m->setCity(QStringLiteral("P"));
        QVERIFY(!m->hasValidWeather());
        m->setUseGps(true);
        QCOMPARE(m->city(), QString());
        // A round tells of one change, so all the setter calls here together add just one more.
        QCOMPARE(weatherChanged.count(), 2);
    }
};

// Supplies main() with an application object, which the event loop and the network code need. The
// .moc include after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestWeather)
#include "tst_weather.moc"
