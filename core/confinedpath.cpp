#include "confinedpath.h"

#include <QDebug>
#include <QDir>
#include <QUrl>

namespace {

constexpr qsizetype kMaxSegmentBytes = 255;
constexpr qsizetype kMaxNameBytes = 1024;

QString refuse(const QString &name, const char *what, const char *why)
{
    QString shown = name.left(120);
    for (QChar &c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    }
    qWarning().noquote() << QStringLiteral("Refused name for %1 (%2): \"%3\"")
                                .arg(QLatin1String(what), QLatin1String(why), shown);
    return QString();
}

bool hasControl(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

} // namespace

namespace ConfinedPath {

QString cleanName(const QString &name, const char *what)
{
    if (name.isEmpty())
        return QStringLiteral("");
    if (name.toUtf8().size() > kMaxNameBytes)
        return refuse(name, what, "too long");
    if (hasControl(name))
        return refuse(name, what, "control character");
    if (name.contains(QLatin1Char('\\')))
        return refuse(name, what, "backslash");
    if (name.startsWith(QLatin1Char('/')))
        return refuse(name, what, "absolute path");
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter())
        return refuse(name, what, "drive letter");

    // A name that decodes to something else is judged by what it decodes
    // to as well: a server that decodes it later must not climb either.
    const QString decoded = QUrl::fromPercentEncoding(name.toUtf8());
    if (decoded != name) {
        if (hasControl(decoded) || decoded.contains(QLatin1Char('\\'))
            || decoded.startsWith(QLatin1Char('/')))
            return refuse(name, what, "encoded separator or control character");
    }

    QStringList kept;
    for (const QString &text : {name, decoded}) {
        const QStringList segments = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (const QString &segment : segments) {
            // Windows drops trailing dots and blanks, and the old path
            // cleaner removed "../" from inside names: "x..", "...." and
            // ".. " can all end up as a parent. "a..b" stays a plain name.
            const QString trimmed = segment.trimmed();
            if (trimmed.endsWith(QLatin1String("..")))
                return refuse(name, what, "parent folder");
            if (segment.toUtf8().size() > kMaxSegmentBytes)
                return refuse(name, what, "segment too long");
        }
    }
    for (const QString &segment : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment != QLatin1String("."))
            kept << segment;
    }
    return kept.join(QLatin1Char('/'));
}

QString resolve(const QString &folder, const QString &name, const char *what)
{
    const QString cleaned = cleanName(name, what);
    if (cleaned.isNull())
        return QString();
    QString base = folder;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString path = cleaned.isEmpty() ? base : base + QLatin1Char('/') + cleaned;
    if (!isUnder(base, path))
        return refuse(name, what, "outside its folder");
    return path;
}

bool isUnder(const QString &folder, const QString &path)
{
    const QString f = QDir::cleanPath(folder);
    const QString p = QDir::cleanPath(path);
    if (p == f)
        return true;
    const QString prefix = f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/');
    return p.startsWith(prefix);
}

} // namespace ConfinedPath
