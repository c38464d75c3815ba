/*
 * Reads values below HKEY_LOCAL_MACHINE, with two versions of the same pair of functions chosen at
 * compile time. On Windows each call opens the key through QSettings. Elsewhere both functions
 * have entries() parse the whole text file again and then filter its list, so nothing is cached
 * between calls and an edit to the file shows at the next one.
 */
#include "registryreader.h"

#include "seams.h"

#include <QFile>
#include <QSettings>
#include <QStringList>

namespace RegistryReader {

#ifdef Q_OS_WIN

QString value(const QString &key, const QString &name)
{
    QSettings settings(QStringLiteral("HKEY_LOCAL_MACHINE\\") + key, QSettings::NativeFormat);
    return settings.value(name).toString();
}

QList<std::pair<QString, QString>> valuesBelow(const QString &key)
{
    QSettings settings(QStringLiteral("HKEY_LOCAL_MACHINE\\") + key, QSettings::Registry64Format);
    QList<std::pair<QString, QString>> values;
    // allKeys() also descends into subkeys and joins the levels with '/', the form the file-based
    // version has to imitate.
    const QStringList names = settings.allKeys();
    for (const QString &name : names)
        values.append({name, settings.value(name).toString()});
    return values;
}

#else

namespace {

// The stand-in file is small; anything larger is not read.
constexpr qint64 kMaxFileBytes = 1 << 20;

struct Entry
{
    QString key;
    QString name;
    QString value;
};

QList<Entry> entries()
{
    QFile file(Seams::systemPath(QStringLiteral("/etc/registry.ini")));
    // A file that is missing, unreadable or above the limit gives an empty list, which callers see
    // as absent values.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QList<Entry> found;
    QString key;
    for (QString line : lines) {
        // With CRLF line ends, a left-over '\r' would hide the closing ']' of a header and stick
        // to every value.
        line.remove(QLatin1Char('\r'));
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            key = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines before the first header, lines without '=' (-1) and lines with an empty name
        // (0). Only the first '=' splits, so "A=b=c" gives the name "A" and the value "b=c".
        if (key.isEmpty() || eq <= 0)
            continue;
        found.append({key, line.left(eq), line.mid(eq + 1)});
    }
    return found;
}

} // namespace

QString value(const QString &key, const QString &name)
{
    const QList<Entry> all = entries();
    // Names compare without regard to case, as in the registry; of duplicates the first in the
    // file wins.
    for (const Entry &e : all)
        if (e.key.compare(key, Qt::CaseInsensitive) == 0 && e.name.compare(name, Qt::CaseInsensitive) == 0)
            return e.value;
    return QString();
}

QList<std::pair<QString, QString>> valuesBelow(const QString &key)
{
    // The trailing backslash keeps siblings out: "X\Enroll" must not match "X\Enrollments".
    const QString prefix = key + QLatin1Char('\\');
    QList<std::pair<QString, QString>> values;
    const QList<Entry> all = entries();
    for (const Entry &e : all) {
        // For the key "S\A", the value "N" of "S\A" itself stays "N", while "N" of "S\A\B\C"
        // becomes "B/C/N".
        QString relative;
        if (e.key.compare(key, Qt::CaseInsensitive) == 0)
            relative = e.name;
        else if (e.key.startsWith(prefix, Qt::CaseInsensitive))
            relative = e.key.mid(prefix.size()).replace(QLatin1Char('\\'), QLatin1Char('/')) + QLatin1Char('/') + e.name;
        else
            continue;
        values.append({relative, e.value});
    }
    return values;
}

#endif

} // namespace RegistryReader
