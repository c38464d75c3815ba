/*
 * Puts files and whole folder trees in place by way of renames, so that a reader meets the old or
 * the new state and not a half-written one. restore() is the main path: it copies the loose files
 * one by one, builds a complete player tree beside the current one out of links to its files plus
 * the backup's files, then calls exchange() to swap the two. The staged tree must lie on the same
 * file system as the player folder, since a rename cannot cross file systems.
 */
#include "playertree.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Asks for the folder's entries to be written to disk. Best effort: a folder that cannot be opened
// is passed over silently.
void syncFolder(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Lets restore() cut relative paths by length: with "/mnt/usb/" reduced to 8 characters, mid(9) of
// "/mnt/usb/a/b.txt" is "a/b.txt". A bare "/" becomes empty, which restore() refuses.
QString trimmed(QString path)
{
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

namespace PlayerTree {

bool linkOrCopy(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    // Both link() and QFile::copy() refuse an existing target. The copy serves when no link can be
    // made, for example across file systems.
    QFile::remove(to);
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    return QFile::copy(from, to);
}

bool copyAtomically(const QString &from, const QString &to)
{
    const QFileInfo target(to);
    if (!QDir().mkpath(target.absolutePath()))
        return false;
    // Same folder, hence same file system, as the rename needs: "a.txt" goes through
    // ".a.txt.restore". One left by an interrupted run is removed first, or the copy would fail.
    const QString temporary = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".restore");
    QFile::remove(temporary);
    if (!QFile::copy(from, temporary))
        return false;
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(to).constData()) != 0) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

bool exchange(const QString &staged, const QString &player, const QString &old)
{
    syncFolder(staged);
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(player);
    // RENAME_EXCHANGE needs both names to exist, so a first installation takes the plain rename.
    const int done = QFileInfo::exists(player)
        ? ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE)
        : ::rename(from.constData(), to.constData());
    if (done != 0) {
        qWarning().noquote() << "Player tree: exchange failed:" << qt_error_string(errno);
        QDir(staged).removeRecursively();
        return false;
    }
    syncFolder(QFileInfo(player).absolutePath());
    QFile::remove(player + QLatin1Char('/') + QLatin1String(kMarker));
    qDebug().noquote() << "Player tree: cleaning up";
    // After a swap the staged name holds the old tree; moving it away first frees that name before
    // the slow deletion. After a plain rename nothing is left there and the other branch has
    // nothing to remove.
    if (QFileInfo::exists(staged) && ::rename(from.constData(), QFile::encodeName(old).constData()) == 0)
        QDir(old).removeRecursively();
    else
        QDir(staged).removeRecursively();
    return true;
}

bool restore(const QString &backupFolder, const QString &rootFolder)
{
    const QString backup = trimmed(backupFolder);
    const QString root = trimmed(rootFolder);
    if (backup.isEmpty() || root.isEmpty() || !QFileInfo(backup).isDir())
        return false;
    const QString player = root + QStringLiteral("/ZELMAR");
    const QString staged = root + QStringLiteral("/ZELMAR.new");
    bool ok = true;
    bool playerFiles = false;
    QDirIterator it(backup, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString relative = file.mid(backup.size() + 1);
        if (relative.startsWith(QLatin1String("ZELMAR/"))) {
            playerFiles = true;
            continue;
        }
        // A file that fails is noted and the loop goes on, so one bad file does not stop the rest.
        if (!copyAtomically(file, root + QLatin1Char('/') + relative)) {
            qWarning().noquote() << "Restore: cannot copy" << relative;
            ok = false;
        }
    }
    if (!playerFiles)
        return ok;

    QDir(staged).removeRecursively();
    QDir().mkpath(staged);
    QFile marker(staged + QLatin1Char('/') + QLatin1String(kMarker));
    if (!marker.open(QIODevice::WriteOnly))
        return false;
    marker.close();
    QDirIterator current(player, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (current.hasNext()) {
        const QString file = current.next();
        const QString relative = file.mid(player.size() + 1);
        // Links make the staged tree complete at little cost, but share their data with the live
        // files. They must be replaced, not written into.
        if (relative != QLatin1String(kMarker) && !linkOrCopy(file, staged + QLatin1Char('/') + relative)) {
            QDir(staged).removeRecursively();
            return false;
        }
    }
    const QString backupPlayer = backup + QStringLiteral("/ZELMAR");
    QDirIterator saved(backupPlayer, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (saved.hasNext()) {
        const QString file = saved.next();
        // Its rename replaces the staged name only, so the live file linked to the same data keeps
        // its content until the exchange. Player files absent from the backup stay as they were.
        if (!copyAtomically(file, staged + file.mid(backupPlayer.size()))) {
            QDir(staged).removeRecursively();
            return false;
        }
    }
    // The exchange stands first in the expression so that it runs even when a loose file failed
    // earlier; the result is still false then.
    return exchange(staged, player, root + QStringLiteral("/ZELMAR.old")) && ok;
}

} // namespace PlayerTree
