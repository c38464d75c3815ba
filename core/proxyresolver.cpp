/*
 * Finds the HTTP proxy for a URL as "host:port" text, where empty means a direct connection.
 * getProxyForUrl() asks the system setting first and, when that gives nothing, the PAC file; a
 * built-in rule for one installation applies only where no PAC file exists. The PAC script runs in
 * a fresh JavaScript engine under a watchdog, and proxyFromPacAnswer() picks the first usable
 * entry of its answer. A failing script is logged and ends as an empty text, which the caller
 * cannot tell from DIRECT. httpProxyFromAnswer() builds the QNetworkProxy and also checks the PAC
 * entries.
 */
#include "proxyresolver.h"

#include "datapath.h"
#include "globalsettings.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QJSValue>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <string>
#include <windows.h>
#include <winhttp.h>
#endif

namespace {

const QString pacRelativePath = QStringLiteral("DATA/proxy-qvrn.pac");

// A PAC file is a small script; anything larger is not one.
constexpr qint64 pacMaxBytes = 1024 * 1024;

// Installation data of one customer whose boxes have no PAC file: hosts of
// its parcel intranet go through the internal proxy, everything else through
// the outward one.
const QString customerAccount = QStringLiteral("92130_CORVIAL");
const QString customerPlatform = QStringLiteral("raspberry4");
const QString customerIntranetSuffix = QStringLiteral(".intra.corvial.invalid");
const QString customerIntranetProxy = QStringLiteral("10.156.20.12:3128");
const QString customerOutwardProxy = QStringLiteral("proxy.corvial.invalid:8080");

// The run-time functions a PAC file may call. Names are not resolved here:
// the box has no resolver to offer the script, so the DNS helpers answer as
// if nothing resolved.
const char pacRuntime[] = R"JS(
function shExpMatch(url, pat) {
    url = String(url); pat = String(pat);
    var re = "", lastStar = false;
    for (var i = 0; i < pat.length; ++i) {
        var c = pat.charAt(i);
        if (c === "*") {
            if (!lastStar) re += "[\\s\\S]*";
            lastStar = true;
            continue;
        }
        lastStar = false;
        if (c === "?") re += "[\\s\\S]";
        else re += c.replace(/[\\^$.|+()\[\]{}\/]/g, "\\$&");
    }
    return new RegExp("^" + re + "$").test(url);
}
function isPlainHostName(host) { return String(host).indexOf(".") < 0; }
function myIpAddress() { return "0.0.0.0"; }
function dnsResolve(host) { return ""; }
function isResolvable(host) { return false; }
function isInNet(hostOrIp, pattern, mask) {
    var address = dnsResolve(hostOrIp);
    return Number(address.split(".")[0]) === Number(String(pattern).split(".")[0]);
}
function localHostOrDomainIs(host, exactMatch) { return host === exactMatch; }
function dnsDomainIs(host, domain) { return String(host).endsWith(String(domain)); }
function dnsDomainLevels(host) { return (String(host).match(/\./g) || []).length; }
function weekdayRange(startDay, endDay) {
    var days = ["SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"];
    var today = new Date().getDay();
    var first = days.indexOf(startDay);
    var last = days.indexOf(endDay, first);
    return first <= today && today <= last;
}
function dateRange(startMonth, endMonth) {
    var months = ["JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"];
    var month = new Date().getMonth();
    var first = months.indexOf(startMonth);
    var last = months.indexOf(endMonth, first);
    return first <= month && month <= last;
}
function log(msg) {}
)JS";

// Interrupts the engine when the script runs past the limit, so a looping
// PAC file cannot hold the calling thread (a transfer worker or the GUI).
class ScriptWatchdog
{
public:
    ScriptWatchdog(QJSEngine &engine, int limitMs)
        : m_thread([this, &engine, limitMs] {
              std::unique_lock<std::mutex> lock(m_mutex);
              // The predicate covers both a spurious wake-up and a destructor that set m_finished
              // before this wait began. Only when the limit passes with m_finished still false is
              // the engine interrupted, and from this second thread, which setInterrupted()
              // allows.
              if (!m_done.wait_for(lock, std::chrono::milliseconds(limitMs),
                                   [this] { return m_finished; }))
                  engine.setInterrupted(true);
          })
    {
    }

    ~ScriptWatchdog()
    {
        {
            // The flag changes under the lock, so the waiting thread cannot miss it between its
            // test and its sleep. join() then makes sure the thread no longer touches the engine
            // once the destructor returns.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread; // last: starts once the members above exist
};

QString scriptError(const QJSValue &value)
{
    return value.property(QStringLiteral("message")).toString() + QStringLiteral(" (line ")
           + value.property(QStringLiteral("lineNumber")).toString() + QLatin1Char(')');
}

// Runs FindProxyForURL("", host) of the PAC file; the empty text when the
// script cannot be loaded, fails, defines no such function or runs too long.
QString evaluatePac(const QString &path, const QString &host)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "PAC file" << path << "unreadable:" << file.errorString();
        return QString();
    }
    // Checked before reading, so a file reported as larger than 1 MiB is not loaded into memory;
    // one of exactly 1048576 bytes is still accepted.
    if (file.size() > pacMaxBytes) {
        qWarning().noquote() << "PAC file" << path << "too large:" << file.size() << "bytes";
        return QString();
    }
    const QString source = QString::fromUtf8(file.readAll());

    QJSEngine engine;
    // Declared after the engine, so it is destroyed first on every return and cannot refer to a
    // dead engine. One limit covers the helpers, the loading of the script and the call together.
    ScriptWatchdog watchdog(engine, pacScriptTimeLimitMs);

    engine.evaluate(QString::fromUtf8(pacRuntime));
    const QJSValue loaded = engine.evaluate(source, QUrl::fromLocalFile(path).toString());
    if (loaded.isError() || engine.isInterrupted()) {
        qWarning().noquote() << "PAC file" << path << "failed:"
                             << (engine.isInterrupted() ? QStringLiteral("time limit reached")
                                                        : scriptError(loaded));
        return QString();
    }
    QJSValue function = engine.globalObject().property(QStringLiteral("FindProxyForURL"));
    if (!function.isCallable()) {
        qWarning().noquote() << "PAC file" << path << "defines no FindProxyForURL";
        return QString();
    }
    // The URL argument is always empty: only the host reaches the script.
    const QJSValue result = function.call({QJSValue(QString()), QJSValue(host)});
    if (result.isError() || engine.isInterrupted()) {
        qWarning().noquote() << "PAC FindProxyForURL failed:"
                             << (engine.isInterrupted() ? QStringLiteral("time limit reached")
                                                        : scriptError(result));
        return QString();
    }
    // Without this test toString() would hand on the literal text "undefined" or "null" as if it
    // were an answer.
    if (result.isUndefined() || result.isNull())
        return QString();
    return result.toString();
}

// "http=h1:1;https=h2:2" -> "h1:1"; schemes and a trailing "/" removed.
QString normaliseSystemAnswer(QString answer)
{
    if (answer.contains(QLatin1Char('='))) {
        const QStringList entries = answer.split(QLatin1Char(';'));
        for (const QString &entry : entries) {
            if (entry.startsWith(QLatin1String("http="), Qt::CaseInsensitive)) {
                answer = entry.mid(5);
                break;
            }
        }
    }
    answer.remove(QLatin1String("http://"), Qt::CaseInsensitive);
    answer.remove(QLatin1String("https://"), Qt::CaseInsensitive);
    if (answer.endsWith(QLatin1Char('/')))
        answer.chop(1);
    return answer;
}

#ifdef Q_OS_WIN

// Puts the WinHTTP calls behind the interface SystemProxy() works on: handles travel as plain
// Session values, and texts from the system become QStrings before they are released.
class WinHttpProxyApi final : public SystemProxyApi
{
public:
    bool currentUserConfig(UserConfig *config) override
    {
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings = {};
        if (!WinHttpGetIEProxyConfigForCurrentUser(&settings))
            return false;
        config->autoDetect = settings.fAutoDetect != FALSE;
        config->autoConfigUrl = take(settings.lpszAutoConfigUrl);
        config->proxy = take(settings.lpszProxy);
        config->proxyBypass = take(settings.lpszProxyBypass);
        return true;
    }

    Session open(const QString &userAgent) override
    {
        const std::wstring agent = userAgent.toStdWString();
        // A failed open gives a null handle and so a Session of 0, the value SystemProxy() tests
        // for. The session itself uses no proxy, as it serves only to look one up.
        HINTERNET session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                        WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
        return reinterpret_cast<Session>(session);
    }

    bool proxyForUrl(Session session, const QString &url, const AutoProxyOptions &options,
                     ProxyInfo *info) override
    {
        // request keeps a bare pointer into configUrl, so that string has to live until
        // WinHttpGetProxyForUrl() has returned.
        const std::wstring configUrl = options.autoConfigUrl.toStdWString();
        const std::wstring target = url.toStdWString();
        WINHTTP_AUTOPROXY_OPTIONS request = {};
        if (options.autoDetect) {
            request.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
            request.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        }
        if (!options.autoConfigUrl.isEmpty()) {
            request.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
            request.lpszAutoConfigUrl = configUrl.c_str();
        }
        request.fAutoLogonIfChallenged = options.autoLogonIfChallenged ? TRUE : FALSE;

        WINHTTP_PROXY_INFO found = {};
        if (!WinHttpGetProxyForUrl(reinterpret_cast<HINTERNET>(session), target.c_str(), &request,
                                   &found))
            return false;
        info->proxy = take(found.lpszProxy);
        info->proxyBypass = take(found.lpszProxyBypass);
        return true;
    }

    void close(Session session) override
    {
        WinHttpCloseHandle(reinterpret_cast<HINTERNET>(session));
    }

private:
    // Copies a text the system allocated and releases it.
    static QString take(LPWSTR text)
    {
        if (!text)
            return QString();
        const QString copy = QString::fromWCharArray(text);
        // WinHTTP leaves these texts to the caller, who has to release them with GlobalFree(); the
        // copy has to come first.
        GlobalFree(text);
        return copy;
    }
};

#else

// No system-wide proxy setting is read here: the PAC step decides.
class NoSystemProxyApi final : public SystemProxyApi
{
public:
    bool currentUserConfig(UserConfig *config) override
    {
        *config = UserConfig();
        // Success with an empty configuration makes SystemProxy() skip the lookup altogether, so
        // it does not reach open(), proxyForUrl() or close().
        return true;
    }
    Session open(const QString &) override { return 0; }
    bool proxyForUrl(Session, const QString &, const AutoProxyOptions &, ProxyInfo *) override
    {
        return false;
    }
    void close(Session) override {}
};

#endif

} // namespace

SystemProxyApi &SystemProxyApi::platform()
{
#ifdef Q_OS_WIN
    static WinHttpProxyApi api;
#else
    static NoSystemProxyApi api;
#endif
    // The static object is built on first use, once even with several threads, and is shared by
    // the callers until the program ends.
    return api;
}

QString SystemProxy(const QString &url)
{
    return SystemProxy(url, SystemProxyApi::platform());
}

QString SystemProxy(const QString &url, SystemProxyApi &api)
{
    QString answer;
    SystemProxyApi::UserConfig config;
    if (api.currentUserConfig(&config)) {
        // A manual list wins; its bypass list is not used.
        if (!config.proxy.isEmpty())
            answer = config.proxy;

        // Detection may have to search the network, so it runs only when there is no manual proxy
        // and the user's settings ask for it.
        if (answer.isEmpty() && (config.autoDetect || !config.autoConfigUrl.isEmpty())) {
            const SystemProxyApi::Session session = api.open(QStringLiteral("Kelvo/1.0"));
            if (session) {
                SystemProxyApi::AutoProxyOptions options;
                options.autoDetect = config.autoDetect;
                options.autoConfigUrl = config.autoConfigUrl;
                options.autoLogonIfChallenged = true;
                SystemProxyApi::ProxyInfo info;
                // A lookup can succeed and still name no proxy; answer then stays empty and
                // getProxyForUrl() goes on to the PAC file.
                if (api.proxyForUrl(session, url, options, &info) && !info.proxy.isEmpty())
                    answer = info.proxy;
                api.close(session);
            }
        }
    }

    answer = normaliseSystemAnswer(answer);
    // The log goes to the server: no password written into a URL.
    qDebug().noquote() << "SystemProxy(" + QUrl(url, QUrl::TolerantMode).toString(QUrl::RemoveUserInfo)
                              + ") =" + answer;
    return answer;
}

QString getProxyFromPac(const QString &host)
{
    const QString path = dataPath(pacRelativePath);
    // An existing PAC file has the last word: when its script fails or answers DIRECT, the result
    // is empty and the built-in rule below is not consulted.
    if (QFileInfo::exists(path)) {
        qDebug().noquote() << "pathpac:" + path;
        const QString returned = evaluatePac(path, host);
        qDebug().noquote() << "QML function returned:" << returned;
        qDebug().noquote() << "PROXY-->" + returned;
        return proxyFromPacAnswer(returned);
    }

    if (GlobalSettings::NOMCOMPTEASSOCIATION == customerAccount
        && GlobalSettings::systemBoard == customerPlatform) {
        // The suffix may stand anywhere in the host, and the comparison is case-sensitive;
        // getProxyForUrl() passes a host that QUrl has already put in lower case.
        return host.contains(customerIntranetSuffix) ? customerIntranetProxy
                                                     : customerOutwardProxy;
    }

    qDebug().noquote() << QStringLiteral("Pas de fichier .PAC à regarder");
    return QString();
}

QString getProxyForUrl(const QString &url)
{
    const QString system = SystemProxy(url);
    if (!system.isEmpty())
        return system;
    // Only the host is taken from the URL. A text without a scheme, such as "example.org/a",
    // parses as a path, so the script then gets an empty host.
    const QString host = QUrl(url, QUrl::TolerantMode).host(QUrl::FullyDecoded);
    return getProxyFromPac(host);
}

QString proxyFromPacAnswer(const QString &answer)
{
    // Entries are tried from left to right and the first usable one decides. "SOCKS s:1; PROXY
    // h:8080; DIRECT" skips the first entry and gives "h:8080"; "DIRECT; PROXY h:8080" gives an
    // empty text at once. Later entries are not kept as fallbacks.
    const QStringList entries = answer.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        const QStringList words = entry.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        const QString kind = words.first().toUpper();
        if (kind == QLatin1String("DIRECT") && words.size() == 1)
            return QString();
        // httpProxyFromAnswer() checks the address here, so "PROXY h" without a port or "PROXY
        // h:0" is passed over and the next entry gets its turn.
        if ((kind == QLatin1String("PROXY") || kind == QLatin1String("HTTP")) && words.size() == 2
            && httpProxyFromAnswer(words.at(1)).type() == QNetworkProxy::HttpProxy)
            return words.at(1);
        qDebug().noquote() << "PAC entry not usable, skipped:" << entry.trimmed();
    }
    return QString();
}

QNetworkProxy httpProxyFromAnswer(const QString &answer)
{
    const QStringList parts = answer.split(QLatin1Char(':'));
    // Exactly one colon is accepted: "h:8080" gives two parts, while "h" gives one and a bracketed
    // IPv6 address with a port more than two. NoProxy states a direct connection; a
    // default-constructed QNetworkProxy would mean the application's default proxy.
    if (parts.size() != 2 || parts.at(0).trimmed().isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    bool ok = false;
    const uint port = parts.at(1).trimmed().toUInt(&ok, 10);
    // The upper bound keeps the cast to quint16 below lossless: 65536 would otherwise become 0. A
    // sign or a letter in the port makes ok false.
    if (!ok || port == 0 || port > 65535)
        return QNetworkProxy(QNetworkProxy::NoProxy);
    return QNetworkProxy(QNetworkProxy::HttpProxy, parts.at(0).trimmed(), quint16(port));
}
