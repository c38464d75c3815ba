#include "storebatch.h"

#include "datapath.h"
#include "kvfile.h"
#include "paramstore.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <cstdio>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

QString asideName(const QString &fullPath)
{
    return fullPath + QStringLiteral(".batch");
}

// The whole of `bytes` in a new file, flushed to the disk.
bool writeWhole(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    bool written = file.write(bytes) == bytes.size();
#ifdef Q_OS_UNIX
    written = written && ::fsync(file.handle()) == 0;
#endif
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

bool renameOver(const QString &from, const QString &to)
{
#ifdef Q_OS_UNIX
    // Atomic: the file is the old or the new one at every instant.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#else
    QFile::remove(to);
    return QFile::rename(from, to);
#endif
}

// The file `path` stands for: a link is followed, as a single rewrite
// follows it, so that the link stays and its target takes the change.
QString resolved(const QString &path)
{
    QString target = path;
    for (int hops = 0; hops < 32; ++hops) {
        const QFileInfo info(target);
        if (!info.isSymLink())
            break;
        target = info.symLinkTarget();
    }
    return target;
}

} // namespace

StoreBatch::Entry *StoreBatch::entry(const QString &path)
{
    const QString fullPath = resolved(dataPath(path));
    if (fullPath.isEmpty())
        return nullptr;
    for (Entry &e : m_entries) {
        if (e.fullPath == fullPath)
            return &e;
    }
    Entry e;
    e.fullPath = fullPath;
    e.existed = QFileInfo::exists(fullPath);
    if (e.existed) {
        QFile in(fullPath);
        if (!in.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "StoreBatch: cannot read" << fullPath;
            return nullptr;
        }
        e.old = in.readAll();
        e.bytes = e.old;
        e.permissions = in.permissions();
    }
    m_entries.append(e);
    return &m_entries.last();
}

bool StoreBatch::setParam(const QString &path, const QString &key, const QString &value)
{
    Entry *e = entry(path);
    QByteArray out;
    const bool fresh = e && !e->existed && e->bytes.isEmpty();
    if (!e || !KvText::withKey(fresh ? nullptr : &e->bytes, key, value, &out, e->fullPath)) {
        m_refused = true;
        return false;
    }
    e->bytes = out;
    return true;
}

bool StoreBatch::setParamCrypt(const QString &path, const QString &key, const QString &value)
{
    Entry *e = entry(path);
    QByteArray out;
    if (!e || !storeWithKey(e->bytes, key, value, &out)) {
        m_refused = true;
        return false;
    }
    e->bytes = out;
    return true;
}

bool StoreBatch::creates(const QString &path) const
{
    const QString fullPath = resolved(dataPath(path));
    for (const Entry &e : m_entries) {
        if (e.fullPath == fullPath)
            return !e.existed;
    }
    return false;
}

bool StoreBatch::commit()
{
    if (m_refused)
        return false;
    // Every new file beside its file first: nothing is in place before all
    // of them are whole on the disk.
    qsizetype written = 0;
    for (; written < m_entries.size(); ++written) {
        const Entry &e = m_entries.at(written);
        QDir().mkpath(QFileInfo(e.fullPath).absolutePath());
        // The new file keeps the mode of the one it replaces.
        if (!writeWhole(asideName(e.fullPath), e.bytes)
            || (e.existed && !QFile::setPermissions(asideName(e.fullPath), e.permissions))) {
            qWarning().noquote() << "StoreBatch: cannot write beside" << e.fullPath << "- nothing changed";
            break;
        }
    }
    if (written < m_entries.size()) {
        for (qsizetype i = 0; i <= written && i < m_entries.size(); ++i)
            QFile::remove(asideName(m_entries.at(i).fullPath));
        return false;
    }
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry &e = m_entries.at(i);
        if (renameOver(asideName(e.fullPath), e.fullPath))
            continue;
        qWarning().noquote() << "StoreBatch: cannot rename into place" << e.fullPath << "- changes taken back";
        for (qsizetype k = i; k < m_entries.size(); ++k)
            QFile::remove(asideName(m_entries.at(k).fullPath));
        // The files already in place go back to what they held.
        for (qsizetype k = 0; k < i; ++k) {
            const Entry &done = m_entries.at(k);
            if (done.existed)
                replaceFileAtomically(done.fullPath, done.old);
            else
                QFile::remove(done.fullPath);
        }
        return false;
    }
    return true;
}
