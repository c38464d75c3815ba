#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QList>
#include <QString>

// Changes to several files of the data tree that belong together (the box's
// identity and its server, the network and screen settings): every file's
// new bytes are made in memory, all are written beside their files, and only
// then renamed into place. A full or read-only disk leaves every file as it
// was; the changes land all or none.
class StoreBatch
{
public:
    // Sets `key` in the plain key/value file at dataPath(path), created
    // when missing (the bytes setParam would write).
    bool setParam(const QString &path, const QString &key, const QString &value);
    // Sets `key` in the enciphered store at dataPath(path), created when
    // missing (the bytes setParamCryptFile would write).
    bool setParamCrypt(const QString &path, const QString &key, const QString &value);
    // Writes every changed file; false, with nothing changed, when one of
    // them cannot be written or a change above was refused.
    bool commit();
    // Whether dataPath(path) did not exist before the commit.
    bool creates(const QString &path) const;

private:
    struct Entry
    {
        QString fullPath;
        QByteArray bytes; // new bytes
        QByteArray old;   // bytes before the batch
        bool existed = false;
        QFileDevice::Permissions permissions; // of the file before the batch
    };
    Entry *entry(const QString &path);
    QList<Entry> m_entries;
    bool m_refused = false;
};
