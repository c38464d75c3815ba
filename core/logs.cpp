#include "logs.h"

#include "datapath.h"
#include "kvfile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

#include <algorithm>
#include <functional>

namespace {

// Event logs whose last change lies this many midnights back or more go.
constexpr qint64 eventLogMaxAgeDays = 8;

// Room kept under the daily cap for the line that closes the day.
constexpr qint64 dropNoteRoom = 256;
// A longer text is cut before it goes to a daily file, so that one message
// alone does not close the day.
constexpr qsizetype dailyLineMax = 1024 * 1024;

const QString dayFormat = QStringLiteral("yy-MM-dd");

// Ends the line that closes a full daily file; a file that ends with it takes
// no more lines.
const QByteArray dropNote = QByteArrayLiteral("Log limit of ") + QByteArray::number(kDailyLogCap)
                            + QByteArrayLiteral(" bytes reached: the rest of the day is dropped");

// The message handler calls logFile from any thread; one lock around every
// append keeps each line whole in the file. Messages about failures are
// emitted only after the lock is released, since they come back to the
// handler and from there to logFile.
QMutex &appendLock()
{
    static QMutex m;
    return m;
}

// Whether the open `file` of `size` bytes ends with the drop note.
bool endsWithDropNote(QFile &file, qint64 size)
{
    const qint64 tail = dropNote.size() + 2; // the note and its line end
    if (size < dropNote.size() || !file.seek(qMax<qint64>(0, size - tail)))
        return false;
    QByteArray end = file.read(tail);
    while (end.endsWith('\n') || end.endsWith('\r'))
        end.chop(1);
    return end.endsWith(dropNote);
}

// Appends `line` to the daily file at `path`, creating it when missing. A
// line that would take the file past the cap is replaced by `note`, the
// closing line, after which the file takes nothing more. False when the file
// cannot be opened or written.
bool appendDaily(const QString &path, const QByteArray &bytes, const QString &note)
{
    QMutexLocker locker(&appendLock());
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text))
        return false;
    const qint64 size = file.size();
    if (endsWithDropNote(file, size))
        return true;
    const QByteArray out = size + bytes.size() <= kDailyLogCap - dropNoteRoom ? bytes : note.toUtf8();
    file.seek(size); // back to the end after the tail check, wherever appending follows the position
    const bool written = file.write(out) == out.size();
    return file.flush() && written;
}

void debugText(const QString &text)
{
    qDebug().noquote() << text;
}

// Removes the daily files "<prefix>-yy-MM-dd.txt" of `folder` beyond the
// newest kDailyLogsKept, today's `todayName` always kept. Called before the
// first write of a day; other files and sub-folders stay.
void purgeOldDailyLogs(const QString &folder, const QString &prefix, const QString &todayName)
{
    const QRegularExpression pattern(QLatin1Char('^') + QRegularExpression::escape(prefix)
                                     + QStringLiteral("-\\d\\d-\\d\\d-\\d\\d\\.txt$"));
    QStringList logs;
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QString &name : files) {
        if (name != todayName && pattern.match(name).hasMatch())
            logs.append(name);
    }
    // "yy-MM-dd" sorts by date; the newest come first.
    std::sort(logs.begin(), logs.end(), std::greater<QString>());
    for (qsizetype i = kDailyLogsKept - 1; i < logs.size(); ++i) {
        const QString path = QDir(folder).absoluteFilePath(logs.at(i));
        if (!QFile::remove(path))
            qWarning().noquote() << QStringLiteral("Impossible de supprimer le fichier") << path;
    }
}

// Removes the event logs of the data root last changed eight or more
// calendar days before `now`. Sub-folders and other files stay.
void purgeEventLogs(const QString &root, const QDateTime &now)
{
    QDir dir(root);
    if (!dir.exists())
        qWarning().noquote() << QStringLiteral("Le répertoire spécifié n'existe pas.");

    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : files) {
        if (!info.fileName().startsWith(QLatin1String("QEvents-")))
            continue;
        const qint64 days = info.lastModified().toLocalTime().date().daysTo(now.date());
        if (days < eventLogMaxAgeDays)
            continue;
        if (!QFile::remove(info.absoluteFilePath()))
            qWarning().noquote() << QStringLiteral("Impossible de supprimer le fichier")
                                 << info.absoluteFilePath();
    }
}

// The UTF-8 bytes of `text`, cut to at most `max` bytes with a note saying
// so, at a character boundary.
QByteArray cappedText(const QString &text, qsizetype max)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() <= max)
        return bytes;
    const QByteArray cut = " [cut: " + QByteArray::number(bytes.size()) + " bytes]";
    qsizetype end = qMax<qsizetype>(0, max - cut.size());
    while (end > 0 && (quint8(bytes.at(end)) & 0xC0) == 0x80)
        --end;
    return bytes.left(end) + cut;
}

} // namespace

void logDailyAt(const QString &folder, const QString &prefix, const QString &stamp,
                const QString &text, const QDateTime &now)
{
    const QString name = prefix + QLatin1Char('-') + now.toString(dayFormat) + QStringLiteral(".txt");
    if (!QFileInfo::exists(folder + name))
        purgeOldDailyLogs(folder, prefix, name);
    if (!appendDaily(folder + name, stamp.toUtf8() + cappedText(text, dailyLineMax) + '\n',
                     stamp + QString::fromLatin1(dropNote) + QLatin1Char('\n')))
        debugText(QStringLiteral("qERROR: ") + folder + name + QStringLiteral(" write\n"));
}

void logFileAt(const QString &folder, const QString &prefix, const QString &text,
               const QDateTime &now)
{
    logDailyAt(folder, prefix,
               QStringLiteral("**") + now.toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("** "),
               text, now);
}

void logEventAt(const QString &text, const QDateTime &now)
{
    const QString root = dataPath(QString());
    const QString name = QStringLiteral("QEvents-") + now.toString(dayFormat) + QStringLiteral(".txt");
    const QString path = root + name;

    // Only the first event of a day pays for the purge.
    if (!QFileInfo::exists(path)) {
        purgeEventLogs(root, now);
        purgeOldDailyLogs(root, QStringLiteral("QEvents"), name);
    }

    const QString stamp = QStringLiteral("[ti]")
                          + now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    if (!appendDaily(path, stamp.toUtf8() + cappedText(text, dailyLineMax) + '\n',
                     stamp + QStringLiteral("[LOG] ") + QString::fromLatin1(dropNote) + QLatin1Char('\n')))
        debugText(QStringLiteral("qERROR: ") + root + name + QStringLiteral(" write\n"));
}

void logLineAt(const QString &name, const QString &text, const QDateTime &now)
{
    const QString path = dataPath(QStringLiteral("DATA/LOG/") + name);
    const QByteArray head = (now.toString(QStringLiteral("yyyy-MM-dd | hh:mm:ss"))
                             + QStringLiteral(" [ui] ")).toUtf8();
    const QByteArray end("\r\n");
    // A line that alone would fill the log is cut, and says so.
    const QByteArray bytes = head + cappedText(text, kLineLogCap - head.size() - end.size()) + end;

    bool opened = false;
    {
        QMutexLocker locker(&appendLock());
        QFile file(path);
        opened = file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
        if (opened && file.size() + bytes.size() > kLineLogCap) {
            // Past the cap the log starts over, with this call's line.
            file.close();
            opened = file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
        }
        if (opened)
            file.write(bytes);
    }
    if (!opened)
        debugText(QStringLiteral("qERROR: DATA/LOG/ write\n"));
}

void writeFtpStatusAt(const QStringList &values, const QDateTime &now)
{
    static const char *const keys[] = {
        "STATE", "EMPREINTE", "PlayListName", "SCREEN", "TMP", "DSK", "RES", "SYS",
        "VER", "BOX", "USB", "CONNECTIONSPEED", "RAM", "IP", "MAC",
    };

    // Values come from the server and the playlists: the shared key line
    // keeps a line end inside one from adding a key.
    auto keyLine = [](const QString &key, const QString &value) {
        return KeyLine::format(key, value) + QStringLiteral("\r\n");
    };

    QString text = keyLine(QStringLiteral("CONNECT"),
                           now.toString(QStringLiteral("yyyy-MM-dd | hh:mm:ss")));
    int index = 0;
    for (const char *key : keys) {
        // A short list leaves the missing values empty rather than reading past its end.
        text += keyLine(QLatin1String(key), values.value(index++));
    }

    // Written aside and renamed into place: the record that is uploaded is
    // never empty or half written.
    if (!replaceFileAtomically(dataPath(QStringLiteral("DATA/LOG/ftp-status.tarvo")), text.toUtf8()))
        debugText(QStringLiteral("qERROR: DATA/LOG/ write\n"));
}

void logFile(const QString &folder, const QString &prefix, const QString &text)
{
    logFileAt(folder, prefix, text, QDateTime::currentDateTime());
}

void logEvent(const QString &text)
{
    logEventAt(text, QDateTime::currentDateTime());
}

void logLine(const QString &name, const QString &text)
{
    logLineAt(name, text, QDateTime::currentDateTime());
}

void writeFtpStatus(const QStringList &values)
{
    writeFtpStatusAt(values, QDateTime::currentDateTime());
}
