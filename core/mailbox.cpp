#include "mailbox.h"

#include "datapath.h"
#include "kvfile.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>

namespace {

// Another program holds the lock for a few milliseconds; a lock older than
// this belongs to a process that died while holding it.
constexpr int kStaleLockMs = 10000;
constexpr int kLockWaitMs = 5000;
constexpr int kLockPollMs = 2;

class MailboxLock
{
public:
    explicit MailboxLock(const QString &path)
        : m_lock(lockPath(path))
    {
        m_lock.setStaleLockTime(kStaleLockMs);
        // QLockFile::tryLock(timeout) sleeps 100 ms, then ever longer, between
        // attempts; the other side holds the lock for about a millisecond, so
        // a short poll keeps a contended mailbox (and the GUI thread that
        // waits for it) from stalling. tryLock(0) still clears a stale lock.
        QDeadlineTimer deadline(kLockWaitMs);
        while (!(m_locked = m_lock.tryLock(0)) && !deadline.hasExpired()
               && m_lock.error() == QLockFile::LockFailedError)
            QThread::msleep(kLockPollMs);
        if (!m_locked)
            qWarning().noquote() << QStringLiteral("Mailbox lock not taken for ") + path
                                        + QStringLiteral(" (error %1)").arg(int(m_lock.error()));
    }
    bool locked() const { return m_locked; }
    // The lock file could not be written (a full or read-only disk), as
    // opposed to a lock held by the other program.
    bool unwritable() const { return !m_locked && m_lock.error() != QLockFile::LockFailedError; }

private:
    static QString lockPath(const QString &path)
    {
        const QString full = dataPath(path);
        QDir().mkpath(QFileInfo(full).absolutePath());
        return full + QStringLiteral(".lock");
    }

    QLockFile m_lock;
    bool m_locked = false;
};

} // namespace

namespace Mailbox {

bool isEmptyWord(const QString &value)
{
    return value.isEmpty() || value == QLatin1String("0") || value == QLatin1String("NULL");
}

QString read(const QString &path, const QString &key)
{
    MailboxLock lock(path);
    if (!lock.locked())
        return QString();
    return getParam(key, path);
}

bool write(const QString &path, const QString &key, const QString &value)
{
    MailboxLock lock(path);
    return lock.locked() && setParam(key, value, path);
}

bool append(const QString &path, const QString &key, const QString &value, const QString &separator)
{
    MailboxLock lock(path);
    if (!lock.locked())
        return false;
    const QString pending = getParam(key, path);
    return setParam(key, isEmptyWord(pending) ? value : pending + separator + value, path);
}

bool resetIf(const QString &path, const QString &key, const QString &expected, const QString &reset)
{
    MailboxLock lock(path);
    if (!lock.locked() || getParam(key, path) != expected)
        return false;
    return setParam(key, reset, path);
}

QString take(const QString &path, const QString &key)
{
    MailboxLock lock(path);
    if (!lock.locked())
        return QString();
    const QString pending = getParam(key, path);
    if (isEmptyWord(pending))
        return QString();
    return setParam(key, QStringLiteral("0"), path) ? pending : QString();
}

// ---- Command lines in "#200#" ----

namespace {

// Walks `text` as a command line is read into words: a double quote opens or
// closes a quoted run, three in a row stand for a literal quote.
struct QuoteScan
{
    // Calls `cut` with the position of every ";" outside quotes; true when
    // the text ends inside quotes.
    template<typename Cut>
    static bool scan(const QString &text, Cut cut)
    {
        bool quoted = false;
        int quotes = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == QLatin1Char('"')) {
                if (++quotes == 3)
                    quotes = 0;
                continue;
            }
            if (quotes == 1)
                quoted = !quoted;
            quotes = 0;
            if (c == QLatin1Char(';') && !quoted)
                cut(i);
        }
        return quotes == 1 ? !quoted : quoted;
    }
};

} // namespace

QStringList splitCommandLines(const QString &text)
{
    QStringList lines;
    qsizetype from = 0;
    QuoteScan::scan(text, [&](qsizetype at) {
        lines.append(text.mid(from, at - from));
        from = at + 1;
    });
    lines.append(text.mid(from));
    return lines;
}

namespace {
bool appendLine(const QString &path, const QString &line, const QString &key, bool once)
{
    // The file holds one value per line: a line break would end it early.
    QString clean = line;
    clean.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    // An open quote runs to the end of its line either way; closed, it keeps
    // the ";" of the next line outside it.
    if (QuoteScan::scan(clean, [](qsizetype) {}))
        clean += QLatin1Char('"');
    MailboxLock lock(path);
    if (!lock.locked())
        return false;
    const QString pending = getParam(key, path);
    if (isEmptyWord(pending))
        return setParam(key, clean, path);
    const QStringList waiting = splitCommandLines(pending);
    if (once && !waiting.isEmpty() && waiting.constLast() == clean)
        return true;
    return setParam(key, pending + QLatin1Char(';') + clean, path);
}
} // namespace

bool appendCommandLine(const QString &path, const QString &line, const QString &key)
{
    return appendLine(path, line, key, false);
}

bool appendCommandLineOnce(const QString &path, const QString &line, const QString &key)
{
    return appendLine(path, line, key, true);
}

QString takeCommandLine(const QString &path, const QString &key)
{
    MailboxLock lock(path);
    if (!lock.locked())
        return QString();
    const QString pending = getParam(key, path);
    if (isEmptyWord(pending))
        return QString();
    QStringList lines = splitCommandLines(pending);
    // Empty lines name nothing to run.
    while (!lines.isEmpty() && lines.first().trimmed().isEmpty())
        lines.removeFirst();
    const QString first = lines.isEmpty() ? QString() : lines.takeFirst();
    while (!lines.isEmpty() && lines.first().trimmed().isEmpty())
        lines.removeFirst();
    const QString rest = lines.isEmpty() ? QStringLiteral("0") : lines.join(QLatin1Char(';'));
    return setParam(key, rest, path) ? first : QString();
}

bool putBackCommandLines(const QString &path, const QStringList &lines, const QString &key)
{
    if (lines.isEmpty())
        return true;
    MailboxLock lock(path);
    if (!lock.locked())
        return false;
    const QString pending = getParam(key, path);
    const QString back = lines.join(QLatin1Char(';'));
    return setParam(key, isEmptyWord(pending) ? back : back + QLatin1Char(';') + pending, path);
}

TakenLines takeCommandLines(const QString &path, const QString &key)
{
    TakenLines taken;
    MailboxLock lock(path);
    if (!lock.locked() && !lock.unwritable())
        return taken;
    const QString pending = getParam(key, path);
    if (isEmptyWord(pending))
        return taken;
    taken.text = pending;
    taken.reset = lock.locked() && setParam(key, QStringLiteral("0"), path);
    return taken;
}

} // namespace Mailbox
