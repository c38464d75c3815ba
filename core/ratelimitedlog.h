#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QtGlobal>

// Log lines caused by peers on the network or pages, rate-limited per peer:
// each peer logs a few lines a second; the lines held back are counted and
// told in one line ("N more like this"), so that no peer can fill the day's
// log. Peers that are gone are forgotten, so the table stays as small as the
// connections.
class RateLimitedLog
{
public:
    // `prefix` starts every summary line ("[WSHardware]").
    explicit RateLimitedLog(const QString &prefix, int linesPerSecond = 5);

    // Logs `line` as a message of `type` unless `peer` has already logged
    // its share of the current second. Lines held back are told before the
    // peer's next line that goes out.
    void log(const QString &peer, QtMsgType type, const QString &line);
    void debug(const QString &peer, const QString &line) { log(peer, QtDebugMsg, line); }
    void warning(const QString &peer, const QString &line) { log(peer, QtWarningMsg, line); }

    // Tells what `peer` still had held back and forgets it.
    void forget(const QString &peer);

private:
    struct Window
    {
        qint64 start = 0; // of the current second, on m_clock
        int logged = 0;   // lines that went out in it
        qint64 held = 0;  // lines held back since the last summary
        QtMsgType type = QtDebugMsg;
    };
    void summarise(const QString &peer, Window &window);
    static void emitLine(QtMsgType type, const QString &line);

    QString m_prefix;
    int m_linesPerSecond;
    QElapsedTimer m_clock;
    QHash<QString, Window> m_peers;
};
