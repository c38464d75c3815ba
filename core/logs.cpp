#include "logs.h"

#include "datapath.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>

namespace {

// Size above which a line log starts over empty.
constexpr qint64 lineLogCap = 100000;

// Event logs whose last change lies this many midnights back or more go.
constexpr qint64 eventLogMaxAgeDays = 8;

const QString dayFormat = QStringLiteral("yy-MM-dd");

// The message handler calls logFile from any thread; one lock around every
// append keeps each line whole in the file. Messages about failures are
// emitted only after the lock is released, since they come back to the
// handler and from there to logFile.
QMutex &appendLock()
{
    static QMutex m;
    return m;
}

// Appends the whole of `line` to the file at `path`, creating it when
// missing. False when the file cannot be opened or written.
bool appendLine(const QString &path, const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    QMutexLocker locker(&appendLock());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    const bool written = file.write(bytes) == bytes.size();
    return file.flush() && written;
}

void debugText(const QString &text)
{
    qDebug().noquote() << text;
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

} // namespace

void logFileAt(const QString &folder, const QString &prefix, const QString &text,
               const QDateTime &now)
{
    const QString name = prefix + QLatin1Char('-') + now.toString(dayFormat) + QStringLiteral(".txt");
    const QString line = QStringLiteral("**") + now.toString(QStringLiteral("hh:mm:ss"))
                         + QStringLiteral("** ") + text + QLatin1Char('\n');
    if (!appendLine(folder + name, line))
        debugText(QStringLiteral("qERROR: ") + folder + name + QStringLiteral(" write\n"));
}

void logEventAt(const QString &text, const QDateTime &now)
{
    const QString root = dataPath(QString());
    const QString name = QStringLiteral("QEvents-") + now.toString(dayFormat) + QStringLiteral(".txt");
    const QString path = root + name;

    // Only the first event of a day pays for the purge.
    if (!QFileInfo::exists(path))
        purgeEventLogs(root, now);

    const QString line = QStringLiteral("[ti]")
                         + now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) + text
                         + QLatin1Char('\n');
    if (!appendLine(path, line))
        debugText(QStringLiteral("qERROR: ") + root + name + QStringLiteral(" write\n"));
}

void logLineAt(const QString &name, const QString &text, const QDateTime &now)
{
    const QString path = dataPath(QStringLiteral("DATA/LOG/") + name);
    const QByteArray bytes = (now.toString(QStringLiteral("yyyy-MM-dd | hh:mm:ss"))
                              + QStringLiteral(" [ui] ") + text + QStringLiteral("\r\n"))
                                 .toUtf8();
    bool opened = false;
    {
        QMutexLocker locker(&appendLock());
        QFile file(path);
        opened = file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
        if (opened) {
            if (file.size() <= lineLogCap) {
                file.write(bytes);
            } else {
                // Over the cap the log starts over; this call's line is dropped.
                file.close();
                file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
            }
        }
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

    auto keyLine = [](const QString &key, const QString &value) {
        return key + QStringLiteral("=\"") + value + QStringLiteral("\"\r\n");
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
    QSaveFile file(dataPath(QStringLiteral("DATA/LOG/ftp-status.tarvo")));
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Text);
    if (ok) {
        file.write(text.toUtf8());
        ok = file.commit();
    }
    if (!ok)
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
