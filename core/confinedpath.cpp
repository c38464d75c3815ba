#include "confinedpath.h"

#include <QDebug>
#include <QDir>
#include <QStringList>
#include <QUrl>

namespace {

constexpr qsizetype kMaxSegmentBytes = 255;
constexpr qsizetype kMaxNameBytes = 1024;
// Decoding rounds after the first: "%252e" is "%2e" once decoded, ".."
// twice. Deeper nesting is refused rather than followed.
constexpr int kMaxDecodings = 3;

bool isControl(QChar c)
{
    // C0 and C1 controls, DEL, and the line and paragraph separators that
    // would split a log line as well.
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line
           || category == QChar::Separator_Paragraph;
}

bool hasControl(const QString &text)
{
    for (const QChar c : text) {
        if (isControl(c))
            return true;
    }
    return false;
}

// Windows drops trailing dots and blanks, and the old path cleaner removed
// "../" from inside names: "x..", "...." and ".. ." can all end up as a
// parent. "a..b" and "..a" stay plain names.
bool isParent(const QString &segment)
{
    if (segment.trimmed().endsWith(QLatin1String("..")))
        return true;
    qsizetype dots = 0;
    for (const QChar c : segment) {
        if (c == QLatin1Char('.'))
            ++dots;
        else if (!c.isSpace())
            return false;
    }
    return dots >= 2;
}

// Why one form of a name (as given, or decoded) is refused; null when it
// is not.
const char *formFault(const QString &form)
{
    if (hasControl(form))
        return "control character";
    if (form.contains(QLatin1Char('\\')))
        return "backslash";
    if (form.startsWith(QLatin1Char('/')))
        return "absolute path";
    if (form.size() >= 2 && form.at(1) == QLatin1Char(':') && form.at(0).isLetter())
        return "drive letter";
    for (const QString &segment : form.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (isParent(segment))
            return "parent folder";
        if (segment.toUtf8().size() > kMaxSegmentBytes)
            return "segment too long";
    }
    return nullptr;
}

// Why `name` is refused; null when it is accepted.
const char *fault(const QString &name)
{
    if (name.toUtf8().size() > kMaxNameBytes)
        return "too long";
    // A name that decodes to something else is judged by what it decodes
    // to as well: a server or a player that decodes it later must not
    // climb either.
    QString form = name;
    for (int round = 0;; ++round) {
        if (const char *why = formFault(form))
            return round == 0 ? why : "encoded separator, parent or control character";
        const QString decoded = QUrl::fromPercentEncoding(form.toUtf8());
        if (decoded == form)
            return nullptr;
        if (round == kMaxDecodings)
            return "encoded too many times";
        form = decoded;
    }
}

QString refuse(const QString &name, const char *what, const char *why)
{
    QString shown = name.left(120);
    for (QChar &c : shown) {
        if (isControl(c))
            c = QLatin1Char('?');
    }
    qWarning().noquote() << QStringLiteral("Refused name for %1 (%2): \"%3\"")
                                .arg(QLatin1String(what ? what : "a path"), QLatin1String(why), shown);
    return QString();
}

QString withoutDots(const QString &name)
{
    QStringList kept;
    for (const QString &segment : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment != QLatin1String("."))
            kept << segment;
    }
    return kept.isEmpty() ? QStringLiteral("") : kept.join(QLatin1Char('/'));
}

} // namespace

namespace ConfinedPath {

const char *refusal(const QString &name)
{
    return fault(name);
}

QString cleanName(const QString &name, const char *what)
{
    if (name.isEmpty())
        return QStringLiteral("");
    if (const char *why = fault(name))
        return refuse(name, what, why);
    return withoutDots(name);
}

QString resolve(const QString &folder, const QString &name, const char *what)
{
    if (folder.isEmpty())
        return refuse(name, what, "no folder");
    const QString cleaned = cleanName(name, what);
    if (cleaned.isNull())
        return QString();
    QString base = folder;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString separator = base.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
    const QString path = cleaned.isEmpty() ? base : base + separator + cleaned;
    if (!isUnder(base, path))
        return refuse(name, what, "outside its folder");
    return path;
}

bool isUnder(const QString &folder, const QString &path)
{
    if (folder.isEmpty() || path.isEmpty())
        return false;
    // Cleaning would resolve a ".." textually, past a link perhaps: a path
    // that names a parent anywhere is refused instead.
    for (const QString &segment : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (isParent(segment))
            return false;
    }
    const QString f = QDir::cleanPath(folder);
    const QString p = QDir::cleanPath(path);
    if (p == f)
        return true;
    const QString prefix = f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/');
    if (!p.startsWith(prefix))
        return false;
    return fault(p.mid(prefix.size())) == nullptr;
}

} // namespace ConfinedPath
