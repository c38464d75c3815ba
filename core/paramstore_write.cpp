#include "paramstore.h"

#include "datapath.h"
#include "keylinecheck.h"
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

// Rewrites every key line of `key` that holds `oldValue` as the line
// KEY="newValue", keeping its line end. The whole line goes: the readers take
// a value to the end of its line, so nothing else of it can be read.
void replaceValue(QString &text, const QString &key, const QString &oldValue,
                  const QString &newValue)
{
    const QString to = key + QStringLiteral("=\"") + newValue + QLatin1Char('"');
    qsizetype pos = StoreText::findKey(text, key);
    while (pos >= 0) {
        qsizetype next = pos + 1;
        if (StoreText::valueAt(text, pos, key) == oldValue) {
            qsizetype end = text.indexOf(QLatin1Char('\n'), pos);
            if (end < 0)
                end = text.size();
            while (end > pos && text.at(end - 1) == QLatin1Char('\r'))
                --end;
            text.replace(pos, end - pos, to);
            next = pos + to.size();
        }
        pos = StoreText::findKey(text, key, next);
    }
}

// Whether the line at `pos` is a trailer: it starts with "EMPREINTE=" and
// the readers take it for the key "EMPREINTE" or for no key at all (a line
// "EMPREINTE=X=\"1\"" is read as the key "EMPREINTE=X" and stays).
bool isTrailerLine(QStringView line)
{
    if (!KeyLine::isTrailer(line))
        return false;
    const qsizetype mark = line.indexOf(QLatin1String("=\""));
    return mark < 0 || mark == qsizetype(sizeof(KeyLine::kTrailerKey)) - 1;
}

// Removes every trailer line, with its line end; true when there was one.
bool removeTrailers(QString &text)
{
    bool found = false;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        end = end < 0 ? text.size() : end + 1;
        if (isTrailerLine(QStringView(text).sliced(start, end - start))) {
            text.remove(start, end - start);
            found = true;
        } else {
            start = end;
        }
    }
    return found;
}

} // namespace

bool ParamStore::writeKey(const QString &fullPath, const QString &key, const QString &value,
                          bool member)
{
    const char *writer = member ? "setParamCrypt" : "setParamCryptFile";
    if (!KeyLine::acceptWrittenKey(key, writer) || !KeyLine::acceptValue(key, value, writer))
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

    const QByteArray hex = renderKey(fileBytes, key, value, member);
    qDebug().noquote() << QStringLiteral("PATH FILE:") + fullPath;
    if (!replaceFileAtomically(fullPath, hex))
        return false;
    if (member)
        updateLoaded(key, value);
    return true;
}

QByteArray ParamStore::renderKey(const QByteArray &fileBytes, const QString &key, const QString &value,
                                 bool member) const
{
    // The same plaintext as the readers see: the same mark tells a plain
    // store from cipher text ("EMPREINTE" with or without its "=").
    QString text = StoreText::plaintext(fileBytes, QLatin1StringView(KeyLine::kTrailerKey), *this);
    const auto breakLine = [&text] {
        if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
            text += QStringLiteral("\r\n");
    };
    const QString line = KeyLine::format(key, value);
    const qsizetype pos = StoreText::findKey(text, key);
    if (pos >= 0)
        replaceValue(text, key, StoreText::valueAt(text, pos, key), value);
    // The trailer is renewed last; any other line stays as it was.
    const bool hadTrailer = removeTrailers(text);
    if (pos < 0) {
        breakLine();
        text += line + QStringLiteral("\r\n");
    } else {
        // A store written whole has no trailer: the member has always put
        // it on a line of its own.
        if (member && !hadTrailer)
            text += QLatin1Char('\n');
        else
            breakLine();
    }
    text += kTrailer;

    const bool latin1 = storedAsLatin1(text);
    const QByteArray digest =
        QCryptographicHash::hash(storeBytes(text, latin1), QCryptographicHash::Sha1).toHex().toUpper();
    text += QLatin1Char('"') + QString::fromLatin1(digest) + QLatin1Char('"');
    return cryptBytes(storeBytes(text, latin1)).toHex().toUpper();
}

bool storeWithKey(const QByteArray &fileBytes, const QString &key, const QString &value, QByteArray *out)
{
    if (!KeyLine::acceptWrittenKey(key, "setParamCryptFile") || !KeyLine::acceptValue(key, value, "setParamCryptFile"))
        return false;
    const ParamStore cipher;
    *out = cipher.renderKey(fileBytes, key, value, false);
    return true;
}

void ParamStore::updateLoaded(const QString &key, const QString &value)
{
    // The loaded copy follows what the store now holds, a key new to the
    // store included, so that later reads of this object see the value.
    while (params.size() < 2)
        params.append(emptyList);
    const qsizetype at = params[0].indexOf(key);
    if (at < 0) {
        while (params[1].size() < params[0].size())
            params[1].append(QString());
        params[0].append(key);
        params[1].append(value);
        return;
    }
    while (params[1].size() <= at)
        params[1].append(QString());
    params[1][at] = value;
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
        // A list read whole from a store carries its trailer as a pair; the
        // combined player file keeps it as a line of its own (its readers
        // look it up), and the store still gets its own trailer last.
        const bool trailerPair = keys.at(i) == QLatin1String(KeyLine::kTrailerKey);
        if (!(trailerPair ? KeyLine::acceptKey(keys.at(i), "writeParamsCrypt")
                          : KeyLine::acceptWrittenKey(keys.at(i), "writeParamsCrypt"))
            || !KeyLine::acceptValue(keys.at(i), values.value(i), "writeParamsCrypt"))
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
