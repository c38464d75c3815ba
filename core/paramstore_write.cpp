#include "paramstore.h"

#include "datapath.h"
#include "kvfile.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>

namespace {

const QLatin1StringView kTrailer(KeyLine::kTrailer);

// Stores have always been Latin-1; that stays so whenever every character
// fits and the bytes read back as the same text (the readers take valid
// UTF-8 as UTF-8). Otherwise the text is stored as UTF-8, which the readers
// accept, rather than turning characters into "?".
bool storedAsLatin1(const QString &text)
{
    const QByteArray latin1 = text.toLatin1();
    return QString::fromLatin1(latin1) == text && decodeKvText(latin1) == text;
}

QByteArray storeBytes(const QString &text, bool latin1)
{
    return latin1 ? text.toLatin1() : text.toUtf8();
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

bool ParamStore::writeKey(const QString &fullPath, const QString &key, const QString &rawValue,
                          bool member)
{
    if (!KeyLine::acceptKey(key, member ? "setParamCrypt" : "setParamCryptFile"))
        return false;
    QFile in(fullPath);
    if (!in.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << QStringLiteral("qERROR: ") + fullPath + QStringLiteral(" read\n");
        return false;
    }
    // The key only: values include passwords, and the log goes to the server.
    if (member)
        qDebug().noquote() << QStringLiteral("setParamCrypt: BALISE:") + key;
    const QByteArray fileBytes = in.readAll();
    in.close();

    // The value as the key line holds it, so the loaded pair matches the store.
    const QString line = KeyLine::format(key, rawValue);
    const QString value = line.mid(key.size() + 2, line.size() - key.size() - 3);

    QString text = StoreText::plaintext(fileBytes, kTrailer, *this);
    // A trailer on the very first line is kept as text: cutting there would
    // drop every key.
    const qsizetype trailer = KeyLine::findTrailer(text);
    const auto breakLine = [&text] {
        if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
            text += QStringLiteral("\r\n");
    };
    const qsizetype pos = StoreText::findKey(text, key);
    if (pos < 0) {
        if (trailer > 0)
            text.truncate(trailer);
        breakLine();
        text += line + QStringLiteral("\r\n") + kTrailer;
    } else {
        replaceValue(text, key, StoreText::valueAt(text, pos, key), value);
        if (member) {
            const qsizetype at = params[0].indexOf(key);
            if (at >= 0 && at < params[1].size())
                params[1][at] = value;
        }
        if (trailer > 0) {
            // The old value's length may differ: look for the trailer again.
            text.truncate(KeyLine::findTrailer(text) + kTrailer.size());
        } else {
            if (member)
                text += QLatin1Char('\n');
            else
                breakLine();
            text += kTrailer;
        }
    }

    const bool latin1 = storedAsLatin1(text);
    const QByteArray digest =
        QCryptographicHash::hash(storeBytes(text, latin1), QCryptographicHash::Sha1).toHex().toUpper();
    text += QLatin1Char('"') + QString::fromLatin1(digest) + QLatin1Char('"');

    const QByteArray hex = cryptBytes(storeBytes(text, latin1)).toHex().toUpper();
    qDebug().noquote() << QStringLiteral("PATH FILE:") + fullPath;
    return replaceFileAtomically(fullPath, hex);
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
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (!KeyLine::acceptKey(keys.at(i), "writeParamsCrypt"))
            return false;
        text += KeyLine::format(keys.at(i), values.value(i)) + QStringLiteral("\r\n");
    }

    const QString fullPath = dataPath(path);
    ParamStore cipher;
    const QByteArray hex = cipher.cryptBytes(storeBytes(text, storedAsLatin1(text))).toHex().toUpper();
    if (!replaceFileAtomically(fullPath, hex)) {
        qDebug().noquote() << QStringLiteral("qERROR: ") + fullPath + QStringLiteral(" write\n");
        return false;
    }
    return true;
}

bool writeParamsCrypt(const QStringList &keys, const QStringList &values, const QString &path)
{
    return writeParamsCrypt(QList<QStringList>{keys, values}, path);
}
