#pragma once

#include <QNetworkProxy>
#include <QString>

// Which HTTP proxy a request of the box goes through. Every answer is
// "host:port", or the empty text for a direct connection. Nothing is cached:
// each call reads the system settings and the PAC file of the data tree again.
// Safe to call from any thread; each call builds its own script engine.

// The answer for a full request URL: the system proxy when there is one,
// else what the PAC file (or the built-in customer rule) says for its host.
QString getProxyForUrl(const QString &url);

// The answer of the PAC file "DATA/proxy-qvrn.pac" for a host name, or of
// the built-in customer rule when the file is missing.
QString getProxyFromPac(const QString &host);

// The proxy a PAC answer such as "PROXY a:1; PROXY b:2; DIRECT" names:
// its first usable entry, "host:port" for "PROXY host:port" (or "HTTP
// host:port"), "" for "DIRECT". Keywords in any case, blanks and empty
// entries are tolerated. Entries of other kinds ("SOCKS", "SOCKS5",
// "HTTPS") are skipped: every caller applies the answer as an HTTP proxy,
// and a proxy reached over TLS is not available. "" when no entry is usable.
QString proxyFromPacAnswer(const QString &answer);

// Longest time a PAC script may run before it is cut off (answer "").
inline constexpr int pacScriptTimeLimitMs = 2000;

// The HTTP proxy that an answer names when it splits at ":" into exactly a
// host and a port from 1 to 65535; no proxy for anything else (the empty
// answer, a list of several proxies, a port that is no number).
QNetworkProxy httpProxyFromAnswer(const QString &answer);

// The operating system's proxy settings of the current user, as the WinHTTP
// service gives them on Windows. On other systems the platform layer answers
// "no proxy configured", so that the PAC step decides. Texts handed over by
// the system are released inside the layer once copied.
class SystemProxyApi
{
public:
    struct UserConfig
    {
        bool autoDetect = false;
        QString autoConfigUrl;
        QString proxy;       // manual proxy list, possibly per scheme: "http=h:1;https=h:2"
        QString proxyBypass; // read but not used
    };

    struct AutoProxyOptions
    {
        bool autoDetect = false;    // detection by DHCP and DNS A record
        QString autoConfigUrl;      // empty when not set
        bool autoLogonIfChallenged = true;
    };

    struct ProxyInfo
    {
        QString proxy;
        QString proxyBypass; // read but not used
    };

    // Opaque session handle; 0 means none.
    using Session = quintptr;

    virtual ~SystemProxyApi() = default;

    // The current user's settings; false when the system cannot give them.
    virtual bool currentUserConfig(UserConfig *config) = 0;
    // A synchronous session without proxy for `userAgent`; 0 on failure.
    virtual Session open(const QString &userAgent) = 0;
    // The proxy that auto-detection or the configuration script gives for
    // `url`; false when the call fails.
    virtual bool proxyForUrl(Session session, const QString &url,
                             const AutoProxyOptions &options, ProxyInfo *info) = 0;
    virtual void close(Session session) = 0;

    // The layer of this platform (WinHTTP on Windows).
    static SystemProxyApi &platform();
};

// The system's answer for `url`, normalised to "host:port" ("" when none).
QString SystemProxy(const QString &url);
QString SystemProxy(const QString &url, SystemProxyApi &api);
