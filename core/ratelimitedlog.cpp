/*
 * Passes on a limited number of lines per peer and second and counts the rest in that peer's
 * window. The count goes out as one summary before the peer's next accepted line, or when the peer
 * is forgotten. There is no lock, so calls must not overlap.
 */
#include "ratelimitedlog.h"

#include <QDebug>

RateLimitedLog::RateLimitedLog(const QString &prefix, int linesPerSecond)
    : m_prefix(prefix)
    , m_linesPerSecond(qMax(1, linesPerSecond))
{
    m_clock.start();
}

void RateLimitedLog::log(const QString &peer, QtMsgType type, const QString &line)
{
    Window &window = m_peers[peer];
    const qint64 now = m_clock.elapsed();
    // The second is not sliding: it begins with the first line that comes 1000 ms or more after
    // the last start. With a limit of 5, 8 quick lines give 5 out and 3 held.
    if (now - window.start >= 1000) {
        window.start = now;
        window.logged = 0;
    }
    if (window.logged >= m_linesPerSecond) {
        ++window.held;
        // The summary takes the gravest type of what it stands for.
        if (type == QtWarningMsg || type == QtCriticalMsg)
            window.type = type;
        return;
    }
    ++window.logged;
    summarise(peer, window);
    emitLine(type, line);
}

void RateLimitedLog::forget(const QString &peer)
{
    auto it = m_peers.find(peer);
    if (it == m_peers.end())
        return;
    // The summary reads the window, so it must come before the erase.
    summarise(peer, *it);
    m_peers.erase(it);
}

void RateLimitedLog::summarise(const QString &peer, Window &window)
{
    if (window.held == 0)
        return;
    emitLine(window.type, m_prefix + QLatin1Char(' ') + peer + QStringLiteral(": %1 more like this").arg(window.held));
    window.held = 0;
    window.type = QtDebugMsg;
}

void RateLimitedLog::emitLine(QtMsgType type, const QString &line)
{
    switch (type) {
    case QtWarningMsg:
        qWarning().noquote() << line;
        break;
    case QtCriticalMsg:
        qCritical().noquote() << line;
        break;
    case QtInfoMsg:
        qInfo().noquote() << line;
        break;
    default:
        qDebug().noquote() << line;
        break;
    }
}
