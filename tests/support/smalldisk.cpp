/*
 * Mounts a small tmpfs and fills it with one filler file, so that other code's writes meet a full
 * disk. The mount result kept by the constructor decides whether the destructor unmounts; filling,
 * releasing and listing do not look at it, so a caller checks mounted() first. Both filling
 * methods append to the same file, and release() removes it to give the space back.
 */
#include "smalldisk.h"

#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace TestSupport {

SmallDisk::SmallDisk(const QString &folder, const QString &size)
    : m_folder(folder)
{
    const ProcessResult result =
        run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                      QStringLiteral("size=") + size, QStringLiteral("tmpfs"), folder});
    m_mounted = result.finished && result.exitCode == 0;
    if (!m_mounted)
        m_error = QStringLiteral("mount failed: ") + QString::fromLocal8Bit(result.err);
}

SmallDisk::~SmallDisk()
{
    // Lazy (-l): the folder is detached at once even if a file on it is still open.
    if (m_mounted)
        run(QStringLiteral("umount"), {QStringLiteral("-l"), m_folder});
}

bool SmallDisk::fill() const
{
    const QByteArray path = QFile::encodeName(m_folder + QLatin1Char('/') + kFiller);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return false;
    const QByteArray block(1 << 16, 'f');
    // A block cut short still counts as written; once a whole write fails, single bytes take up
    // what is left.
    while (::write(fd, block.constData(), block.size()) > 0) {
    }
    while (::write(fd, "f", 1) > 0) {
    }
    ::close(fd);
    const QByteArray probe = QFile::encodeName(m_folder + QStringLiteral("/probe"));
    const int p = ::open(probe.constData(), O_WRONLY | O_CREAT, 0644);
    // Only ENOSPC counts as full: a probe that cannot be opened or fails otherwise gives false.
    const bool full = p >= 0 && ::write(p, "x", 1) < 0 && errno == ENOSPC;
    if (p >= 0)
        ::close(p);
    ::unlink(probe.constData());
    return full;
}

bool SmallDisk::fillLeaving(qint64 freeBytes) const
{
    struct statvfs disk;
    if (::statvfs(QFile::encodeName(m_folder).constData(), &disk) != 0)
        return false;
    // With 1 MiB free and freeBytes 100000, left is 948576: 14 whole blocks, then 31072 bytes.
    // Zero or less writes nothing and counts as reached.
    qint64 left = qint64(disk.f_bavail) * qint64(disk.f_frsize) - freeBytes;
    const QByteArray path = QFile::encodeName(m_folder + QLatin1Char('/') + kFiller);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return false;
    const QByteArray block(1 << 16, 'f');
    while (left > 0) {
        const ssize_t written = ::write(fd, block.constData(), size_t(qMin<qint64>(left, block.size())));
        if (written <= 0)
            break;
        left -= written;
    }
    ::close(fd);
    return left <= 0;
}

void SmallDisk::release() const
{
    QFile::remove(m_folder + QLatin1Char('/') + kFiller);
}

QMap<QString, QByteArray> SmallDisk::files(const QString &folder)
{
    QMap<QString, QByteArray> found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Only a filler directly in the folder is skipped: one in "sub" is named sub/filler and is
        // listed.
        const QString name = QDir(folder).relativeFilePath(path);
        if (name != kFiller)
            found.insert(name, readFile(path));
    }
    return found;
}

} // namespace TestSupport
