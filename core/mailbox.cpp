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

} // namespace Mailbox
