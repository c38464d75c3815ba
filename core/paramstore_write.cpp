#include "paramstore.h"

#include "datapath.h"
#include "kvfile.h"

#include <QDebug>
#include <QFile>

namespace {

const QLatin1StringView kTrailer("EMPREINTE=");

QString keyLine(const QString &key, const QString &value)
{
    return key + QStringLiteral("=\"") + value + QLatin1Char('"');
}

// Rewrites the value of every line of `key` that holds `oldValue`; the
// closing quote stays in place. Only lines that start with the key change,
// never a longer key that merely ends with it.
void replaceValue(QString &text, const QString &key, const QString &oldValue,
                  const QString &newValue)
{
    const QString from = key + QStringLiteral("=\"") + oldValue;
    const QString to = key + QStringLiteral("=\"") + newValue;
    qsizetype pos = StoreText::findKey(text, key);
    while (pos >= 0) {
        qsizetype next = pos + 1;
        if (QStringView(text).mid(pos).startsWith(from)
            && StoreText::valueAt(text, pos, key) == oldValue) {
            text.replace(pos, from.size(), to);
            next = pos + to.size();
        }
        pos = StoreText::findKey(text, key, next);
    }
}

} // namespace

bool ParamStore::writeKey(const QString &fullPath, const QString &key, const QString &value,
                          bool member)
{
    QFile in(fullPath);
    if (!in.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << QStringLiteral("qERROR: ") + fullPath + QStringLiteral(" read\n");
        return false;
    }
    if (member)
        qDebug().noquote() << QStringLiteral("setParamCrypt: BALISE:") + key
                                  + QStringLiteral(" TEXT:") + value;
    const QByteArray fileBytes = in.readAll();
    in.close();

    QString text = StoreText::plaintext(fileBytes, kTrailer, *this);
    const qsizetype pos = StoreText::findKey(text, key);
    if (pos < 0) {
        const qsizetype trailer = text.indexOf(kTrailer);
        if (trailer > 0)
            text.truncate(trailer);
        text += keyLine(key, value) + QStringLiteral("\r\n") + kTrailer;
    } else {
        replaceValue(text, key, StoreText::valueAt(text, pos, key), value);
        if (member) {
            const qsizetype at = params[0].indexOf(key);
            if (at >= 0 && at < params[1].size())
                params[1][at] = value;
        }
        const qsizetype trailer = text.indexOf(kTrailer);
        if (trailer < 0)
            text += member ? QStringLiteral("\n") + kTrailer : QString(kTrailer);
        else if (trailer > 0)
            text.truncate(trailer + kTrailer.size());
    }
    text += QLatin1Char('"') + sha1Hex(text) + QLatin1Char('"');

    const QString hex = crypt(text);
    qDebug().noquote() << QStringLiteral("PATH FILE:") + fullPath;
    return replaceFileAtomically(fullPath, hex.toLatin1());
}

bool ParamStore::setParamCrypt(const QString &path, const QString &key, const QString &value)
{
    return writeKey(dataPath(path), key, value, true);
}

bool setParamCryptFile(const QString &path, const QString &key, const QString &value)
{
    return setParamCryptFileAt(dataPath(path), key, value);
}

bool setParamCryptFileAt(const QString &absolutePath, const QString &key, const QString &value)
{
    ParamStore cipher; // a fresh schedule of the store key, no loaded pairs
    return cipher.writeKey(absolutePath, key, value, false);
}

bool writeParamsCrypt(const QList<QStringList> &pairs, const QString &path)
{
    const QStringList keys = pairs.value(0);
    const QStringList values = pairs.value(1);
    QString text;
    for (qsizetype i = 0; i < keys.size(); ++i)
        text += keyLine(keys.at(i), values.value(i)) + QStringLiteral("\r\n");

    const QString fullPath = dataPath(path);
    if (!replaceFileAtomically(fullPath, cryptRC4(QString::fromLatin1(kStoreKey), text).toLatin1())) {
        qDebug().noquote() << QStringLiteral("qERROR: ") + fullPath + QStringLiteral(" write\n");
        return false;
    }
    return true;
}

bool writeParamsCrypt(const QStringList &keys, const QStringList &values, const QString &path)
{
    return writeParamsCrypt(QList<QStringList>{keys, values}, path);
}
