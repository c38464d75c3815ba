/*
 * Helpers for update and file handling: hashing a file, spreading the hour of the update search,
 * reading a version as a number, and copying or emptying folders. The recursive copy first checks
 * that both ends lie in the data tree, then walks the sub-folders and leaves the files of each
 * level to Worker::copyFiles. Copying and emptying carry on after a failure and report it in the
 * final result, so false can mean partly done.
 */
#include "fileutils.h"

#include "confinedpath.h"
#include "datapath.h"
#include "worker.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cmath>

namespace FileUtils {

// Gives 32 upper-case hex digits, so compare with the same case. An empty string means the file
// could not be opened or read; an empty file still has a proper hash.
QString fileMd5(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << "error:" << QStringLiteral("Unable to open file %1").arg(path);
        return QString();
    }
    qDebug().noquote() << "File use:" << path;

    // Large blocks: packages run to hundreds of MiB.
    constexpr qint64 kBlock = 1 << 20;
    QByteArray buffer(kBlock, Qt::Uninitialized);
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (;;) {
        const qint64 got = file.read(buffer.data(), kBlock);
        if (got < 0) {
            qDebug().noquote() << "Read error!!!!" << path << file.errorString();
            return QString();
        }
        if (got == 0)
            break;
        // Only the `got` bytes just read are hashed; the rest of the buffer is uninitialised or
        // left from the block before.
        hash.addData(QByteArrayView(buffer.constData(), got));
    }
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

QTime nextUpdateSearchTime(const QString &startHhmm, const QString &serial, int draw)
{
    const QTime start = QTime::fromString(startHhmm, QStringLiteral("hhmm"));
    if (!start.isValid())
        return QTime();
    bool ok = false;
    qint64 number = serial.toLongLong(&ok);
    if (!ok)
        number = 0;
    // C++ remainders keep the sign of the dividend, as the spread always did.
    const qint64 spread = (draw + number) % 480;
    // Start "0200", serial "1000" and draw 300 give a spread of 1300 % 480 = 340, then 340 + 120 =
    // 460 minutes, and 460 % 120 = 100, so the result is 03:40. QTime wraps past midnight.
    const qint64 minutes = spread + 60 * start.hour() + start.minute();
    const int offset = int(minutes % 120);
    return start.addSecs(offset * 60);
}

QTime nextUpdateSearchTime(const QString &startHhmm, const QString &serial)
{
    // The bound is exclusive, so the draw runs from 0 to 500.
    const int draw = int(QRandomGenerator::global()->bounded(501));
    const QTime next = nextUpdateSearchTime(startHhmm, serial, draw);
    const QTime start = QTime::fromString(startHhmm, QStringLiteral("hhmm"));
    qDebug().noquote() << "Heure Depart: " << startHhmm;
    // Adding a day before the remainder handles a result past midnight: from 23:30 to 00:10 secsTo
    // gives -84000, which becomes 2400 seconds, or 40 minutes.
    const int offset = start.isValid() ? (start.secsTo(next) + 86400) % 86400 / 60 : 0;
    qDebug().noquote() << "Random: " << offset
                       << "rando Value:" << draw;
    qDebug().noquote() << "HEURE PROCHAINE RECHERCHE MAJ SYST:"
                       << next.toString(QStringLiteral("hh:mm:ss-->"));
    return next;
}

double versionToNumber(const QString &version, int decimals)
{
    QString text = version;
    text.remove(QLatin1Char('V'));
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    // Keeps `decimals` digits after the first dot, so that later parts do not spoil the
    // conversion: "V2.13.4" with 2 decimals becomes "2.13".
    text.truncate(qMax<qsizetype>(0, dot + decimals + 1));
    bool ok = false;
    const double value = text.toDouble(&ok);
    // "nan" and "inf" convert, but are no version.
    return ok && std::isfinite(value) ? value : 0.0;
}

namespace {

// A destination sub-folder that is a link (or a file) is never written
// through: it could lead anywhere on the box.
bool ensureFolder(const QString &folder)
{
    // Without its trailing "/": a link to a folder must show as the link.
    QString path = folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QFileInfo info(path);
    // The link test comes first because exists() follows links and is false for one whose target
    // is gone.
    if (info.isSymLink() || (info.exists() && !info.isDir())) {
        qWarning().noquote() << "copyDirectoryRecursive: not a folder, left in place:" << path;
        return false;
    }
    if (info.exists())
        return true;
    if (!QDir().mkpath(path)) {
        qWarning().noquote() << "copyDirectoryRecursive: cannot create" << path;
        return false;
    }
    return true;
}

// Both paths must end with "/", as names are appended directly. Sub-folders are handled before the
// files of this level. A linked source folder is skipped without making the result false.
bool copyTree(const QString &source, const QString &destination, bool removeSource,
              bool replaceExisting)
{
    bool ok = true;
    const QFileInfoList folders = QDir(source).entryInfoList(
        QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &folder : folders) {
        if (folder.isSymLink()) {
            qWarning().noquote() << "link not followed, left in place:" << folder.filePath();
            continue;
        }
        const QString name = folder.fileName() + QLatin1Char('/');
        if (!ensureFolder(destination + name)) {
            ok = false;
            continue;
        }
        // The call stands before `&& ok` so that it still runs after an earlier folder has failed.
        ok = copyTree(source + name, destination + name, removeSource, replaceExisting) && ok;
    }
    return Worker::copyFiles(source, destination, removeSource, replaceExisting) && ok;
}

} // namespace

bool copyDirectoryRecursive(const QString &source, const QString &destination, bool removeSource,
                            bool replaceExisting)
{
    // Plain text comparison, made before any check: copying a folder onto itself counts as done.
    if (source == destination)
        return true;
    const QString root = dataPath(QString());
    if (!ConfinedPath::isUnder(root, source) || !ConfinedPath::isUnder(root, destination)) {
        qWarning().noquote() << "copyDirectoryRecursive refused, outside the data tree" << root << ":"
                             << source << "->" << destination;
        return false;
    }
    if (!QFileInfo(source).isDir()) {
        qWarning().noquote() << "copyDirectoryRecursive: no folder" << source;
        return false;
    }
    if (!ensureFolder(destination))
        return false;
    const bool ok = copyTree(source, destination, removeSource, replaceExisting);
    if (!ok)
        qWarning().noquote() << "copyDirectoryRecursive incomplete:" << source << "->"
                             << destination;
    return ok;
}

// Removes the files directly in `folder`, which must end with "/"; sub-folders and hidden files
// stay. A missing folder lists nothing and gives true.
bool emptyDirectory(const QString &folder)
{
    bool ok = true;
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : names) {
        const QString path = folder + name;
        const QFileInfo info(path);
        // A file that vanished since the listing is no failure. The link test is needed because
        // exists() looks at the target, not at the link.
        if (!info.exists() && !info.isSymLink())
            continue;
        if (!QFile::remove(path)) {
            qWarning().noquote() << "emptyDirectory: cannot remove" << path;
            ok = false;
        }
    }
    return ok;
}

} // namespace FileUtils
