#include "pravix.h"

#include "confinedpath.h"
#include "datapath.h"
#include "playertree.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// The new player tree is built beside "ZELMAR/" (kept files hard-linked,
// verified downloads moved in) and exchanged with it in one rename: the
// player sees either the old or the new tree, never a mix. The media the new
// set drops stay in it until the player shows the new lists: the old lists
// play on until then and still preload them.
namespace {

const QString kMarker = QLatin1String(PlayerTree::kMarker);

QString treePath(const char *name)
{
    QString path = dataPath(QLatin1String(name));
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

bool moveInto(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    return PlayerTree::linkOrCopy(from, to);
}

bool removeTree(const QString &path)
{
    return path.isEmpty() || !QFileInfo::exists(path) || QDir(path).removeRecursively();
}

} // namespace

void Pravix::recoverPlayerTree()
{
    const QString player = treePath("ZELMAR");
    const QString staged = treePath("ZELMAR.new");
    const QString old = treePath("ZELMAR.old");
    if (player.isEmpty() || staged.isEmpty() || old.isEmpty())
        return;
    // The marker travels with the staged tree: in "ZELMAR/" the exchange
    // happened, and "ZELMAR.new" holds the old tree.
    if (QFile::exists(player + QLatin1Char('/') + kMarker)) {
        qDebug().noquote() << "Player tree: completing an interrupted installation";
        QFile::remove(player + QLatin1Char('/') + kMarker);
    } else if (QFileInfo::exists(staged)) {
        qDebug().noquote() << "Player tree: dropping a staged tree that was not installed";
    }
    removeTree(staged);
    removeTree(old);
}

bool Pravix::installNewTree()
{
    const QString player = treePath("ZELMAR");
    const QString staged = treePath("ZELMAR.new");
    const QString old = treePath("ZELMAR.old");
    const QString download = treePath("PRAVIX/DOWNLOAD");
    if (player.isEmpty() || staged.isEmpty() || old.isEmpty() || download.isEmpty())
        return false;
    recoverPlayerTree();
    qDebug().noquote() << "Installation: staging";
    if (!QDir().mkpath(staged))
        return false;
    QFile marker(staged + QLatin1Char('/') + kMarker);
    if (!marker.open(QIODevice::WriteOnly))
        return false;
    marker.close();

    // Files of the tree in use, the dropped media included, without the
    // playlist folders of "DATA/" (the new set brings its own).
    QDirIterator it(player, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString relative = file.mid(player.size() + 1);
        if (relative == kMarker)
            continue;
        if (relative.startsWith(QLatin1String("DATA/")) && relative.count(QLatin1Char('/')) > 1)
            continue;
        if (!PlayerTree::linkOrCopy(file, staged + QLatin1Char('/') + relative)) {
            qWarning().noquote() << "Installation: cannot keep" << relative;
            removeTree(staged);
            return false;
        }
    }
    // The player files of the check, with the playlist folders.
    const QString downloadData = download + QStringLiteral("/DATA");
    QDirIterator data(downloadData, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (data.hasNext()) {
        const QString file = data.next();
        const QString relative = QStringLiteral("DATA/") + file.mid(downloadData.size() + 1);
        if (m_failedFiles.contains(relative))
            continue;
        // Media left in the download area by an earlier check are not part
        // of this set: only its own files, stores and playlist folders go in.
        const bool playlistFolder = relative.count(QLatin1Char('/')) > 1;
        if (!playlistFolder && !relative.endsWith(QLatin1String(".tarvo")) && !m_filesToDownload.contains(relative))
            continue;
        if (!moveInto(file, staged + QLatin1Char('/') + relative)) {
            qWarning().noquote() << "Installation: cannot move in" << relative;
            removeTree(staged);
            return false;
        }
    }
    // Verified media; a file that failed never enters.
    for (const QString &entry : std::as_const(m_filesToDownload)) {
        if (entry.startsWith(QLatin1String("DATA/")) || m_failedFiles.contains(entry))
            continue;
        const QString from = download + QLatin1Char('/') + entry;
        if (!QFile::exists(from))
            continue;
        if (!moveInto(from, staged + QLatin1Char('/') + entry)) {
            qWarning().noquote() << "Installation: cannot move in" << entry;
            removeTree(staged);
            return false;
        }
    }
    qDebug().noquote() << "Installation: swapping";
    if (!PlayerTree::exchange(staged, player, old))
        return false;
    qDebug().noquote() << "Installation: done";
    m_oldMedia = m_filesToDelete;
    if (!m_oldMedia.isEmpty())
        qDebug().noquote() << "Installation: old media kept until the player reloads:" << m_oldMedia;
    // The set is in place: what is left in the download area (older
    // versions, files of an interrupted check) is wanted no more.
    emptyDownloadArea();
    return true;
}

void Pravix::slotPlayerReloaded()
{
    if (!m_oldMedia.isEmpty())
        m_timerOldMedia->start();
}

void Pravix::removeOldMedia()
{
    const QString player = treePath("ZELMAR");
    if (player.isEmpty())
        return;
    for (const QString &relative : std::as_const(m_oldMedia)) {
        // Names of the box's own listing of the tree: still checked, they
        // name files of the player folder only.
        const QString file = ConfinedPath::resolve(player, relative, "old media");
        if (file.isEmpty() || !QFileInfo(file).isFile())
            continue;
        if (QFile::remove(file))
            qDebug().noquote() << "Old media removed:" << relative;
        else
            qWarning().noquote() << "Old media not removed:" << file;
    }
    m_oldMedia.clear();
}
