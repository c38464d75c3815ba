#include "kvfile.h"

#include "datapath.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringConverter>
#include <QStringDecoder>

namespace {

const QLatin1StringView kTrailer("EMPREINTE=");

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

} // namespace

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

bool replaceFileAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Without commit the temporary file is discarded and the old one stays.
    return file.write(bytes) == bytes.size() && file.commit();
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

bool setParam(const QString &key, const QString &value, const QString &path)
{
    const QString fullPath = dataPath(path);
    const QString folder = QFileInfo(fullPath).absolutePath();
    if (!QFileInfo::exists(folder))
        QDir().mkdir(folder);

    if (!QFileInfo::exists(fullPath)) {
        QFile create(fullPath);
        if (create.open(QIODevice::WriteOnly))
            qDebug().noquote() << QStringLiteral("Create file Success!-->") + fullPath;
        else
            qDebug().noquote() << QStringLiteral("Create file Failed!!!!-->") + fullPath;
    }

    QFile in(fullPath);
    if (!in.open(QIODevice::ReadOnly)) {
        logReadError(fullPath);
        return false;
    }
    const QStringList lines = splitLines(decodeKvText(in.readAll()));
    in.close();

    const QString newLine = key + QStringLiteral("=\"") + value + QLatin1Char('"');
    QString out;
    bool replaced = false;
    for (QString line : lines) {
        if (keyPart(line) == key) {
            line = newLine;
            replaced = true;
        }
        if (line.contains(kTrailer))
            continue;
        if (!line.contains(QLatin1Char('='))) {
            qDebug().noquote() << QStringLiteral("Ligne Corrompue=") + line
                                      + QStringLiteral(" position=") + QStringLiteral("-1");
            continue;
        }
        out += line + QStringLiteral("\r\n");
    }
    if (!replaced)
        out += newLine + QStringLiteral("\r\n");
    out += kTrailer;

    if (!replaceFileAtomically(fullPath, out.toUtf8())) {
        qDebug().noquote() << QStringLiteral("qERROR: ") + path + QStringLiteral(" write\n");
        return false;
    }
    return true;
}
