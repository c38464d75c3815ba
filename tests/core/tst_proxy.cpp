/*
 * Checks proxy selection from PAC scripts, a built-in account rule and the system settings, and
 * the conversion of an answer into a QNetworkProxy. Most tests are table-driven: a slot ending in
 * _data supplies rows, and the slot of the same name runs once per row. Before each row the global
 * settings are reset and a new data root is made, so PAC files and settings must be set up inside
 * the test itself. PAC tests write a real script under that root and ask the resolver for a host
 * or URL. The system settings are replaced by a recording fake, which lets a row check both the
 * answer and the calls that led to it. An empty string means no proxy throughout.
 */
#include "globalsettings.h"
#include "proxyresolver.h"
#include "testsupport.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QtTest>

namespace {

// Records what the resolver asks of the system layer and answers as told.
class FakeSystemProxy : public SystemProxyApi
{
public:
    bool configOk = true;
    UserConfig config;
    // Any non-zero value would do; systemProxy() sets 0 to play a failed open.
    Session session = 42;
    bool lookupOk = true;
    QString found;

    // Counted even when the call is told to fail, so a test can tell "asked and refused" from "not
    // asked".
    int opens = 0;
    int closes = 0;
    int lookups = 0;
    QString userAgent;
    QString lookedUpUrl;
    AutoProxyOptions options;

    // Fills the output even when it reports failure. The "settings unreadable" row relies on this:
    // the proxy m:1 is there to be seen, yet must not be used.
    bool currentUserConfig(UserConfig *out) override
    {
        *out = config;
        return configOk;
    }
    Session open(const QString &agent) override
    {
        ++opens;
        userAgent = agent;
        return session;
    }
    // Records the request before deciding, so a refused lookup still counts as one. A session
    // other than the one handed out by open() is refused, and on refusal the output is left
    // untouched.
    bool proxyForUrl(Session s, const QString &url, const AutoProxyOptions &o,
                     ProxyInfo *info) override
    {
        ++lookups;
        lookedUpUrl = url;
        options = o;
        if (s != session || !lookupOk)
            return false;
        info->proxy = found;
        info->proxyBypass = QStringLiteral("*.local");
        return true;
    }
    void close(Session s) override
    {
        // Closing a wrong session is not counted, so it shows up as a missing close when
        // systemProxy() compares the totals.
        if (s == session)
            ++closes;
    }
};

// Builds the three-letter names PAC date helpers take, for example "Monday" to "MON" and
// "September" to "SEP".
QString englishAbbreviation(const QString &longName)
{
    return longName.left(3).toUpper();
}

} // namespace

class TestProxy : public QObject
{
    Q_OBJECT

private:
    // Owned per row: created in init(), released in cleanup(). writePac() dereferences it, so it
    // can only be called in between.
    std::unique_ptr<TestSupport::DataRoot> m_root;

    // Puts the script at the path under the data root where the resolver is expected to find it. A
    // second call within the same row writes to that same path.
    void writePac(const QByteArray &script)
    {
        QVERIFY(TestSupport::writeFile(m_root->file(QStringLiteral("DATA/proxy-qvrn.pac")), script));
    }

private slots:
    void init()
    {
        // customerRule() and pacFileWinsOverCustomerRule() change these globals; without the reset
        // their account and platform would carry over into later rows and could yield a proxy
        // where none is expected.
        GlobalSettings::reset();
        m_root = std::make_unique<TestSupport::DataRoot>();
    }

    // Qt Test runs this after each row, failed rows included.
    void cleanup() { m_root.reset(); }

    void pacAnswer_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("expected");

        QTest::newRow("direct") << QByteArray("function FindProxyForURL(u, h) { return \"DIRECT\"; }")
                                << "a.example" << "";
        QTest::newRow("one proxy")
            << QByteArray("function FindProxyForURL(u, h) { return \"PROXY 10.0.0.1:3128\"; }")
            << "a.example" << "10.0.0.1:3128";
        QTest::newRow("list of proxies: the first")
            << QByteArray("function FindProxyForURL(u, h) { return \"PROXY a:1; PROXY b:2; DIRECT\"; }")
            << "a.example" << "a:1";
        // getProxyFromPac() is given a host only, so the script must see an empty u. The script
        // turns both arguments into its answer: u === "" gives "empty-", then h, hence
        // empty-files.example:1.
        QTest::newRow("empty url, host passed")
            << QByteArray("function FindProxyForURL(u, h) {"
                          " return \"PROXY \" + (u === \"\" ? \"empty-\" : \"full-\") + h + \":1\"; }")
            << "files.example" << "empty-files.example:1";
        QTest::newRow("syntax error") << QByteArray("function FindProxyForURL(u, h) { return ")
                                      << "x" << "";
        QTest::newRow("no function") << QByteArray("var x = \"PROXY a:1\";") << "x" << "";
        // The error text looks like a valid answer on purpose: a message from a failed script must
        // not be taken for a result.
        QTest::newRow("function throws")
            << QByteArray("function FindProxyForURL(u, h) { throw new Error(\"PROXY a:1\"); }")
            << "x" << "";
        QTest::newRow("undefined answer") << QByteArray("function FindProxyForURL(u, h) {}")
                                          << "x" << "";
        // Expects no proxy at any time of day, including between 8 and 18, when a working
        // timeRange would have picked a:1.
        QTest::newRow("no time-range helper")
            << QByteArray("function FindProxyForURL(u, h) {"
                          " return timeRange(8, 18) ? \"PROXY a:1\" : \"DIRECT\"; }")
            << "x" << "";
    }

    void pacAnswer()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, host);
        QFETCH(QString, expected);
        writePac(script);
        QCOMPARE(getProxyFromPac(host), expected);
    }

    // What a PAC answer resolves to: its first usable entry.
    void pacAnswerEntries_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one proxy") << "PROXY a:1" << "a:1";
        QTest::newRow("first of a list") << "PROXY a:1; PROXY b:2; DIRECT" << "a:1";
        // DIRECT is itself a usable entry, so it ends the search and the proxy after it is not
        // considered. Unsupported or malformed entries, by contrast, are passed over.
        QTest::newRow("direct first") << "DIRECT; PROXY a:1" << "";
        QTest::newRow("direct") << "DIRECT" << "";
        QTest::newRow("lower case") << "proxy a:1" << "a:1";
        QTest::newRow("mixed case direct") << "Direct; PROXY a:1" << "";
        QTest::newRow("blanks around") << "  PROXY   10.0.0.1:3128  ;  DIRECT " << "10.0.0.1:3128";
        QTest::newRow("tabs") << "PROXY\ta:1" << "a:1";
        QTest::newRow("trailing semicolon") << "PROXY a:1;" << "a:1";
        // Splitting at semicolons gives two empty entries and a blank one before PROXY a:1; none
        // of them may count as an answer.
        QTest::newRow("empty entries") << ";; ;PROXY a:1" << "a:1";
        QTest::newRow("http keyword") << "HTTP h:8080" << "h:8080";
        QTest::newRow("socks skipped") << "SOCKS s:1080; PROXY a:1" << "a:1";
        // Combines both rules: the SOCKS5 entry is skipped, then DIRECT stops the search before
        // a:1.
        QTest::newRow("socks5 then direct") << "SOCKS5 s:1080; DIRECT; PROXY a:1" << "";
        QTest::newRow("https proxy skipped") << "HTTPS h:443; PROXY a:1" << "a:1";
        QTest::newRow("only socks") << "SOCKS s:1080" << "";
        QTest::newRow("no port skipped") << "PROXY a; PROXY b:2" << "b:2";
        // 99999 is above 65535, the highest port, so the whole entry is dropped and the next one
        // is used.
        QTest::newRow("bad port skipped") << "PROXY a:99999; PROXY b:2" << "b:2";
        QTest::newRow("keyword alone skipped") << "PROXY; PROXY b:2" << "b:2";
        // The malformed entry must not be cut down to a:1; it is skipped and DIRECT decides.
        QTest::newRow("two hosts in one entry skipped") << "PROXY a:1 b:2; DIRECT" << "";
        QTest::newRow("unknown word") << "FOO a:1" << "";
        QTest::newRow("empty") << "" << "";
    }

    void pacAnswerEntries()
    {
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        QCOMPARE(proxyFromPacAnswer(answer), expected);
    }

    // The helpers a PAC file may call, each checked through a real PAC file.
    void pacRuntime_data()
    {
        // A JavaScript expression that pacRuntime() places inside a PAC function.
        QTest::addColumn<QString>("expression");
        QTest::addColumn<bool>("expected");

        const QDate today = QDate::currentDate();
        // The C locale gives English names whatever the language of the machine, which the
        // abbreviations need.
        const QLocale c(QLocale::C);
        const QString day = englishAbbreviation(c.dayName(today.dayOfWeek(), QLocale::LongFormat));
        const QString month = englishAbbreviation(c.monthName(today.month(), QLocale::LongFormat));

        QTest::newRow("sh star") << "shExpMatch('www.a.example', '*.a.*')" << true;
        // A star may match nothing: in 'ab' both stars of 'a**b' are empty.
        QTest::newRow("sh star none") << "shExpMatch('ab', 'a**b')" << true;
        // The pattern must cover the text from start to end; finding 'a*' somewhere inside 'xab'
        // is not enough.
        QTest::newRow("sh whole text") << "shExpMatch('xab', 'a*')" << false;
        QTest::newRow("sh question") << "shExpMatch('abc', 'a?c')" << true;
        QTest::newRow("sh question one only") << "shExpMatch('ac', 'a?c')" << false;
        QTest::newRow("sh dot literal") << "shExpMatch('aXb', 'a.b')" << false;
        // Characters special in regular expressions must be matched as they are, so a pattern
        // needs escaping if it is turned into one.
        QTest::newRow("sh regex chars literal") << "shExpMatch('a(b)+[c]', 'a(b)+[c]')" << true;
        QTest::newRow("sh empty pattern") << "shExpMatch('', '') && !shExpMatch('a', '')" << true;
        QTest::newRow("plain host") << "isPlainHostName('intranet') && !isPlainHostName('a.b')" << true;
        QTest::newRow("my address") << "myIpAddress() === '0.0.0.0'" << true;
        QTest::newRow("dns helpers") << "dnsResolve('a.b') === '' && !isResolvable('a.b')" << true;
        QTest::newRow("in net compares first octet with 0")
            << "!isInNet('a.b', '10.0.0.0', '255.0.0.0') && isInNet('a.b', '0.1.2.3', '255.255.255.255')"
            << true;
        // The short name 'a' must not match the full name 'a.b'; only the identical text does.
        QTest::newRow("local host exact") << "localHostOrDomainIs('a.b', 'a.b') && !localHostOrDomainIs('a', 'a.b')"
                                          << true;
        QTest::newRow("domain is suffix") << "dnsDomainIs('www.a.example', '.a.example') && !dnsDomainIs('a.example', '.b')"
                                          << true;
        // The level is the number of dots: two in 'a.b.c', none in 'a'.
        QTest::newRow("domain levels") << "dnsDomainLevels('a.b.c') === 2 && dnsDomainLevels('a') === 0"
                                       << true;
        // Equal ends make a range of one day, which must include today.
        QTest::newRow("weekday today") << QStringLiteral("weekdayRange('%1', '%1')").arg(day) << true;
        QTest::newRow("weekday unknown end") << QStringLiteral("weekdayRange('%1', 'XYZ')").arg(day)
                                             << false;
        QTest::newRow("month today") << QStringLiteral("dateRange('%1', '%1')").arg(month) << true;
        QTest::newRow("log is silent") << "log('x') === undefined" << true;
    }

    void pacRuntime()
    {
        QFETCH(QString, expression);
        QFETCH(bool, expected);
        // A true expression yields yes:1, a false one DIRECT and so an empty answer. A script that
        // throws also gives an empty answer, so a negative check says more when written with ! in
        // a row expecting true, as several rows do.
        writePac("function FindProxyForURL(u, h) { return (" + expression.toUtf8()
                 + ") ? \"PROXY yes:1\" : \"DIRECT\"; }");
        QCOMPARE(getProxyFromPac(QStringLiteral("x")), expected ? QStringLiteral("yes:1") : QString());
    }

    void urlHostReachesPac_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        // User, port, path and query are dropped and the host arrives in lower case.
        QTest::newRow("host decoded, no port or user")
            << "http://user@Files.Example.invalid:8080/a?b=1" << "files.example.invalid:1";
        // A URL without a host still reaches the script, with h empty; "none" comes from the
        // script, not from the resolver.
        QTest::newRow("no host") << "/only/a/path" << "none:1";
    }

    void urlHostReachesPac()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        // Echoes h back as the proxy host, which makes the argument visible in the answer.
        writePac("function FindProxyForURL(u, h) { return \"PROXY \" + (h === \"\" ? \"none\" : h) + \":1\"; }");
        QCOMPARE(getProxyForUrl(url), expected);
    }

    void removedPacTakesEffectAtOnce()
    {
        writePac("function FindProxyForURL(u, h) { return \"PROXY p:3128\"; }");
        QCOMPARE(getProxyForUrl(QStringLiteral("http://a.example/")), QStringLiteral("p:3128"));
        // The same URL is asked before and after the removal, so neither the script nor its
        // earlier answer may be kept once the file is gone.
        QVERIFY(QFile::remove(m_root->file(QStringLiteral("DATA/proxy-qvrn.pac"))));
        QCOMPARE(getProxyForUrl(QStringLiteral("http://a.example/")), QString());
    }

    void loopingPacIsCutOff_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::newRow("loop in the function")
            << QByteArray("function FindProxyForURL(u, h) { for (;;) {} }");
        // Here the loop runs while the script is loaded, before the function can be called. The
        // time limit must therefore cover loading as well as the call.
        QTest::newRow("loop at load") << QByteArray("while (true) {}\n"
                                                    "function FindProxyForURL(u, h) { return \"PROXY a:1\"; }");
    }

    void loopingPacIsCutOff()
    {
        QFETCH(QByteArray, script);
        writePac(script);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(getProxyFromPac(QStringLiteral("a.example")), QString());
        const qint64 ms = clock.elapsed();
        qInfo() << "looping PAC cut off after" << ms << "ms";
        // An empty answer alone could also come from a script that failed at once. The lower
        // bound, with 100 ms of tolerance, shows that it really ran up to the limit; the upper
        // bound leaves 1.5 s for stopping it.
        QVERIFY(ms >= pacScriptTimeLimitMs - 100);
        QVERIFY(ms < pacScriptTimeLimitMs + 1500);
    }

    // No PAC file is written for these rows, so the answer comes from the rule keyed on account
    // and platform. Both must match; the host then chooses between the intranet proxy and the
    // outward one.
    void customerRule_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("expected");

        const QString account = QStringLiteral("92130_CORVIAL");
        const QString intranet = QStringLiteral("10.156.20.12:3128");
        const QString outward = QStringLiteral("proxy.corvial.invalid:8080");
        QTest::newRow("intranet host") << account << "raspberry4" << "colis.intra.corvial.invalid" << intranet;
        QTest::newRow("other host") << account << "raspberry4" << "www.example.invalid" << outward;
        // In upper case the intranet suffix no longer matches, so the host is treated as any other
        // and gets the outward proxy.
        QTest::newRow("suffix is case-sensitive") << account << "raspberry4" << "COLIS.INTRA.CORVIAL.INVALID" << outward;
        QTest::newRow("other platform") << account << "raspberry5" << "www.example.invalid" << "";
        // One extra character at the end: the account must be equal, not merely begin with the
        // known one.
        QTest::newRow("other account") << "92130_CORVIAL2" << "raspberry4" << "www.example.invalid" << "";
        QTest::newRow("no account") << "" << "raspberry4" << "www.example.invalid" << "";
    }

    void customerRule()
    {
        QFETCH(QString, account);
        QFETCH(QString, platform);
        QFETCH(QString, host);
        QFETCH(QString, expected);
        GlobalSettings::NOMCOMPTEASSOCIATION = account;
        GlobalSettings::systemBoard = platform;
        QCOMPARE(getProxyFromPac(host), expected);
        // URLs carry their host in lower case.
        if (host == host.toLower())
            QCOMPARE(getProxyForUrl(QStringLiteral("http://") + host + QStringLiteral("/x")), expected);
    }

    // Uses the account, platform and host that give the outward proxy in customerRule(). An empty
    // answer proves that DIRECT from the file is final and does not fall through to the rule.
    void pacFileWinsOverCustomerRule()
    {
        GlobalSettings::NOMCOMPTEASSOCIATION = QStringLiteral("92130_CORVIAL");
        GlobalSettings::systemBoard = QStringLiteral("raspberry4");
        writePac("function FindProxyForURL(u, h) { return \"DIRECT\"; }");
        QCOMPARE(getProxyFromPac(QStringLiteral("www.example.invalid")), QString());
    }

    // The last column is the number of automatic lookups expected. Rows with 0 show that the
    // resolver stopped earlier, and several of them hold a "found" value that would surface if it
    // had not.
    void systemProxy_data()
    {
        QTest::addColumn<bool>("configOk");
        QTest::addColumn<QString>("manual");
        QTest::addColumn<bool>("autoDetect");
        QTest::addColumn<QString>("configUrl");
        QTest::addColumn<bool>("openOk");
        QTest::addColumn<bool>("lookupOk");
        QTest::addColumn<QString>("found");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("lookups");

        QTest::newRow("per-scheme list") << true << "http=h1:8080;https=h2:8443" << false << "" << true << true << "" << "h1:8080" << 0;
        // Without an http entry the list is returned unchanged, not emptied.
        QTest::newRow("no http entry kept") << true << "https=h2:8443" << false << "" << true << true << "" << "https=h2:8443" << 0;
        QTest::newRow("scheme key any case") << true << "ftp=f:21;HTTP=h1:80" << false << "" << true << true << "" << "h1:80" << 0;
        QTest::newRow("scheme prefix and slash") << true << "http://proxy.lan:3128/" << false << "" << true << true << "" << "proxy.lan:3128" << 0;
        QTest::newRow("https prefix any case") << true << "HTTPS://p:1" << false << "" << true << true << "" << "p:1" << 0;
        // A manual proxy ends the search, so neither auto-detection nor the configuration URL is
        // tried and a:2 stays unseen.
        QTest::newRow("manual wins over auto") << true << "m:1" << true << "http://wpad/x.pac" << true << true << "a:2" << "m:1" << 0;
        // The cleaning of scheme prefix and trailing slash applies to looked-up proxies as well as
        // manual ones.
        QTest::newRow("auto-detect") << true << "" << true << "" << true << true << "http://auto:8080/" << "auto:8080" << 1;
        QTest::newRow("config url") << true << "" << false << "http://wpad/x.pac" << true << true << "c:3" << "c:3" << 1;
        QTest::newRow("auto finds nothing") << true << "" << true << "" << true << true << "" << "" << 1;
        QTest::newRow("lookup fails") << true << "" << true << "" << true << false << "x:1" << "" << 1;
        QTest::newRow("open fails") << true << "" << true << "" << false << true << "x:1" << "" << 0;
        QTest::newRow("settings unreadable") << false << "m:1" << true << "" << true << true << "x:1" << "" << 0;
        QTest::newRow("nothing configured") << true << "" << false << "" << true << true << "x:1" << "" << 0;
    }

    void systemProxy()
    {
        QFETCH(bool, configOk);
        QFETCH(QString, manual);
        QFETCH(bool, autoDetect);
        QFETCH(QString, configUrl);
        QFETCH(bool, openOk);
        QFETCH(bool, lookupOk);
        QFETCH(QString, found);
        QFETCH(QString, expected);
        QFETCH(int, lookups);

        FakeSystemProxy api;
        api.configOk = configOk;
        api.config.proxy = manual;
        api.config.proxyBypass = QStringLiteral("<local>");
        api.config.autoDetect = autoDetect;
        api.config.autoConfigUrl = configUrl;
        // Session 0 means that open() failed; the resolver must then neither look up nor close.
        api.session = openOk ? 42 : 0;
        api.lookupOk = lookupOk;
        api.found = found;

        const QString url = QStringLiteral("http://files.example.invalid/a.bin");
        QCOMPARE(SystemProxy(url, api), expected);
        QCOMPARE(api.lookups, lookups);
        // Each session opened must be closed once, also when the lookup fails. A failed open still
        // raises opens to 1 but leaves nothing to close, hence the 0.
        QCOMPARE(api.closes, openOk ? api.opens : 0);
        // The recorded arguments are only filled in when a lookup took place.
        if (lookups) {
            QCOMPARE(api.userAgent, QStringLiteral("Kelvo/1.0"));
            QCOMPARE(api.lookedUpUrl, url);
            QCOMPARE(api.options.autoDetect, autoDetect);
            QCOMPARE(api.options.autoConfigUrl, configUrl);
            QVERIFY(api.options.autoLogonIfChallenged);
        }
    }

    void platformLayerHasNoProxyHere()
    {
#ifndef Q_OS_WIN
        // Without a fake the call goes to the real platform layer, which must report no proxy
        // outside Windows. On Windows the result depends on the machine, so nothing is compared
        // there.
        QCOMPARE(SystemProxy(QStringLiteral("http://a.example/")), QString());
#endif
    }

    void answerToProxy_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("host");
        // Using 0 as the marker is unambiguous because port 0 is itself refused, as the "port
        // zero" row checks.
        QTest::addColumn<int>("port"); // 0: no proxy
        QTest::newRow("host and port") << "10.0.0.1:3128" << "10.0.0.1" << 3128;
        QTest::newRow("empty") << "" << "" << 0;
        // Only a single host:port is accepted here; choosing from a list is the work of
        // proxyFromPacAnswer().
        QTest::newRow("list") << "a:1; b:2" << "" << 0;
        QTest::newRow("port no number") << "h:x" << "" << 0;
        QTest::newRow("port zero") << "h:0" << "" << 0;
        // One above 65535. Cut to 16 bits it would become 0, so the range has to be checked before
        // narrowing.
        QTest::newRow("port too large") << "h:65536" << "" << 0;
        QTest::newRow("no host") << ":80" << "" << 0;
    }

    void answerToProxy()
    {
        QFETCH(QString, answer);
        QFETCH(QString, host);
        QFETCH(int, port);
        const QNetworkProxy proxy = httpProxyFromAnswer(answer);
        if (port == 0) {
            QCOMPARE(proxy.type(), QNetworkProxy::NoProxy);
            return;
        }
        QCOMPARE(proxy.type(), QNetworkProxy::HttpProxy);
        QCOMPARE(proxy.hostName(), host);
        // port() returns a 16-bit type, and QCOMPARE wants both sides to have the same type.
        QCOMPARE(int(proxy.port()), port);
    }
};

// Runs without a GUI application, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestProxy)
#include "tst_proxy.moc"
