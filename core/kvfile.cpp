#include "kvfile.h"
#include "systemfile.h"

#include "datapath.h"
#include "keylinecheck.h"
#include "paramstore.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringConverter>
#include <QStringDecoder>

#include <algorithm>

namespace {

// Lines end at LF; a CR right before the LF is not part of the line. A line
// end after the last line does not start another one.
QStringList splitLines(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

QString keyPart(const QString &line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? line : line.left(eq);
}

QString valuePart(const QString &line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return QString();
    QString value;
    const qsizetype quote = line.lastIndexOf(QLatin1Char('"'));
    if (line.mid(eq + 1, 1) == QLatin1String("\"") && quote > eq + 1) {
        // A quoted value is taken whole, so "=" and quotes inside it survive.
        value = line.mid(eq + 2, quote - eq - 2);
    } else {
        // Lines written elsewhere as KEY=value.
        const qsizetype next = line.indexOf(QLatin1Char('='), eq + 1);
        value = next < 0 ? line.mid(eq + 1) : line.mid(eq + 1, next - eq - 1);
        value.remove(QLatin1Char('"'));
    }
    value.remove(QLatin1Char('\r'));
    value.remove(QLatin1Char('\n'));
    return value;
}

void logReadError(const QString &path)
{
    qDebug().noquote() << QStringLiteral("qERROR: ") + path + QStringLiteral(" read\n");
}

bool isLineFeed(QChar c) { return c == QLatin1Char('\n'); }
bool isLineFeed(char c) { return c == '\n'; }

// Start of the last line of `text` that begins with `mark`; -1 when none.
template<typename Text, typename Mark>
qsizetype lastLineStarting(Text text, Mark mark)
{
    for (qsizetype pos = text.lastIndexOf(mark); pos >= 0;
         pos = pos == 0 ? -1 : text.lastIndexOf(mark, pos - 1)) {
        if (pos == 0 || isLineFeed(text.at(pos - 1)))
            return pos;
    }
    return -1;
}

// Whether `bytes` are the hexadecimal text of an enciphered store: nothing
// but hexadecimal digits, which decipher with the store key to key lines or
// a trailer. A plain file that happens to hold only digits ("00") deciphers
// to noise and stays a plain file that can be rewritten.
bool looksEnciphered(const QByteArray &bytes)
{
    if (bytes.size() < 2)
        return false;
    const bool hex = std::all_of(bytes.begin(), bytes.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
    if (!hex)
        return false;
    const ParamStore cipher;
    const QString text = decodeKvText(cipher.decipherHex(bytes));
    if (KeyLine::findTrailer(QStringView(text)) >= 0)
        return true;
    // A store written whole has no trailer: every one of its lines is a
    // whole key line (KEY="value"). One line that only starts like one is
    // what noise deciphers to now and then (about one 16-digit number in
    // 30000), so the text is judged as a whole.
    bool keyLines = false;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const qsizetype mark = line.indexOf(QStringLiteral("=\""));
        if (mark <= 0 || line.size() < mark + 3 || !line.endsWith(QLatin1Char('"'))
            || !KeyLine::isValidKey(line.left(mark)))
            return false;
        keyLines = true;
    }
    return keyLines;
}

// A key for a log line: control characters shown as \xNN.
QString printableKey(const QString &key)
{
    QString out;
    for (const QChar c : key) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace

bool isSetValue(const QString &value)
{
    return !value.isEmpty() && value != QLatin1String("NULL");
}

namespace KeyLine {

bool isValidKey(QStringView key)
{
    if (key.isEmpty())
        return false;
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        if (u == '=' || u == '"' || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool acceptKey(const QString &key, const char *writer)
{
    if (isValidKey(key))
        return true;
    qDebug().noquote() << QLatin1String(writer) + QStringLiteral(": key refused: \"")
                              + printableKey(key) + QLatin1Char('"');
    return false;
}

bool acceptWrittenKey(const QString &key, const char *writer)
{
    if (key == QLatin1String(kTrailerKey)) {
        qDebug().noquote() << QLatin1String(writer) + QStringLiteral(": key refused: \"") + key + QLatin1Char('"');
        return false;
    }
    return acceptKey(key, writer);
}

bool acceptValue(const QString &key, const QString &value, const char *writer)
{
    if (!value.contains(QLatin1Char('\r')) && !value.contains(QLatin1Char('\n')))
        return true;
    qDebug().noquote() << QLatin1String(writer) + QStringLiteral(": value with a line break refused for \"")
                              + printableKey(key) + QLatin1Char('"');
    return false;
}

QString format(const QString &key, const QString &value)
{
    QString clean = value;
    clean.remove(QLatin1Char('\r'));
    clean.remove(QLatin1Char('\n'));
    return key + QStringLiteral("=\"") + clean + QLatin1Char('"');
}

bool isTrailer(QStringView line)
{
    return line.startsWith(QLatin1String(kTrailer));
}

qsizetype findTrailer(QStringView text)
{
    return lastLineStarting(text, QLatin1String(kTrailer));
}

qsizetype findTrailer(QByteArrayView bytes)
{
    return lastLineStarting(bytes, QByteArrayView(kTrailer));
}

} // namespace KeyLine

QString decodeKvText(const QByteArray &bytes)
{
    const auto bom = QStringConverter::encodingForData(bytes);
    if (bom && *bom != QStringConverter::Utf8)
        return QStringDecoder(*bom).decode(bytes);

    // Stateless, so that a sequence cut at the end counts as an error.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    const QByteArray utf8Bom("\xEF\xBB\xBF");
    return QString::fromLatin1(bytes.startsWith(utf8Bom) ? bytes.mid(utf8Bom.size()) : bytes);
}

namespace {

bool replaceFile(const QString &path, const QByteArray &bytes, bool directWriteFallback)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(directWriteFallback);
    // Unbuffered: a buffered write that fails when the buffer is flushed
    // (ENOSPC) is not seen by commit(), which would then rename an empty or
    // short temporary file over the old one.
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (ok && file.write(bytes) != bytes.size()) {
        ok = false;
        // Without commit the temporary file is discarded and the old one stays.
        const QString error = file.errorString();
        file.cancelWriting();
        qWarning().noquote() << QStringLiteral("Rewrite failed, file left as it was: ") + path
                                    + QStringLiteral(" (") + error + QLatin1Char(')');
        return false;
    }
    if (ok)
        ok = file.commit();
    if (!ok)
        qWarning().noquote() << QStringLiteral("Rewrite failed, file left as it was: ") + path
                                    + QStringLiteral(" (") + file.errorString() + QLatin1Char(')');
    return ok;
}

} // namespace

bool replaceFileAtomically(const QString &path, const QByteArray &bytes)
{
    return replaceFile(path, bytes, false);
}

bool replaceSystemFile(const QString &path, const QByteArray &bytes)
{
    return replaceFile(path, bytes, true);
}

QString getParam(const QString &key, const QString &path, int check)
{
    Q_UNUSED(check) // plain files carry no digest
    const QString fullPath = dataPath(path);
    QFile file(fullPath);
    if (!file.open(QIODevice::ReadOnly)) {
        // The command mailbox is often absent; that is not worth a log line.
        if (!path.contains(QLatin1String("COMMAND.txt")))
            logReadError(fullPath);
        return QString();
    }
    const QStringList lines = splitLines(decodeKvText(file.readAll()));
    for (const QString &line : lines) {
        if (keyPart(line) == key)
            return valuePart(line);
    }
    return QString();
}

QHash<QString, QString> readParams(const QString &path)
{
    QHash<QString, QString> params;
    const QString fullPath = dataPath(path);
    QFile file(fullPath);
    if (!file.open(QIODevice::ReadOnly)) {
        logReadError(fullPath);
        return params;
    }
    const QStringList lines = splitLines(decodeKvText(file.readAll()));
    for (const QString &line : lines) {
        const QString key = keyPart(line);
        if (!params.contains(key))
            params.insert(key, valuePart(line));
    }
    return params;
}

namespace {

// KvText::withKey for a key and value already accepted.
bool renderPlain(const QByteArray *existing, const QString &key, const QString &value, QByteArray *out,
                 const QString &where)
{
    QStringList lines;
    if (existing) {
        if (looksEnciphered(*existing)) {
            // Nothing in it is a line of this format, and the store readers
            // read keys from it: rewriting it would lose them all.
            qDebug().noquote() << QStringLiteral("setParam: enciphered store left as it is: ") + where;
            return false;
        }
        lines = splitLines(decodeKvText(*existing));
    }

    const QString newLine = KeyLine::format(key, value);
    QString text;
    bool replaced = false;
    for (QString line : lines) {
        if (keyPart(line) == key) {
            line = newLine;
            replaced = true;
        }
        // Every trailer line goes, a digest left by another writer included;
        // the mark inside a value is only text.
        if (KeyLine::isTrailer(line))
            continue;
        if (!line.contains(QLatin1Char('='))) {
            qDebug().noquote() << QStringLiteral("Ligne Corrompue=") + line
                                      + QStringLiteral(" position=") + QStringLiteral("-1");
            continue;
        }
        text += line + QStringLiteral("\r\n");
    }
    if (!replaced)
        text += newLine + QStringLiteral("\r\n");
    text += QLatin1String(KeyLine::kTrailer);
    *out = text.toUtf8();
    return true;
}

} // namespace

namespace KvText {

bool withKey(const QByteArray *existing, const QString &key, const QString &value, QByteArray *out,
             const QString &where)
{
    if (!KeyLine::acceptWrittenKey(key, "setParam") || !KeyLine::acceptValue(key, value, "setParam"))
        return false;
    return renderPlain(existing, key, value, out, where);
}

} // namespace KvText

bool setParam(const QString &key, const QString &value, const QString &path)
{
    if (!KeyLine::acceptWrittenKey(key, "setParam") || !KeyLine::acceptValue(key, value, "setParam"))
        return false;
    const QString fullPath = dataPath(path);
    const QString folder = QFileInfo(fullPath).absolutePath();
    if (!QFileInfo::exists(folder))
        QDir().mkdir(folder);

    // A missing file is created by the rewrite itself: an empty file made
    // first would stay behind when the disk is full.
    const bool creating = !QFileInfo::exists(fullPath);
    QByteArray bytes;
    if (!creating) {
        QFile in(fullPath);
        if (!in.open(QIODevice::ReadOnly)) {
            logReadError(fullPath);
            return false;
        }
        bytes = in.readAll();
    }
    QByteArray out;
    if (!renderPlain(creating ? nullptr : &bytes, key, value, &out, fullPath))
        return false;

    const bool written = replaceFileAtomically(fullPath, out);
    if (creating) {
        qDebug().noquote() << (written ? QStringLiteral("Create file Success!-->")
                                       : QStringLiteral("Create file Failed!!!!-->"))
                                  + fullPath;
    }
    if (!written) {
        qDebug().noquote() << QStringLiteral("qERROR: ") + path + QStringLiteral(" write\n");
        return false;
    }
    return true;
}
