#include "fileutils.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

// The check of an update archive's listing before it is unpacked, shared by
// the service program and the supervision engine.

namespace {

// Decodes the C-quoted text between the quotes at `open` and `close`.
QString unquoted(const QByteArray &line, qsizetype open, qsizetype close)
{
    QByteArray out;
    for (qsizetype i = open + 1; i < close; ++i) {
        char c = line.at(i);
        if (c == '\\' && i + 1 < close) {
            const char next = line.at(++i);
            switch (next) {
            case 'n': c = '\n'; break;
            case 't': c = '\t'; break;
            case 'r': c = '\r'; break;
            case 'a': c = '\a'; break;
            case 'b': c = '\b'; break;
            case 'f': c = '\f'; break;
            case 'v': c = '\v'; break;
            default:
                if (next >= '0' && next <= '7') {
                    int value = 0;
                    int digits = 0;
                    while (digits < 3 && i < close && line.at(i) >= '0' && line.at(i) <= '7') {
                        value = value * 8 + (line.at(i) - '0');
                        ++i;
                        ++digits;
                    }
                    --i;
                    c = char(value);
                } else {
                    c = next;
                }
            }
        }
        out += c;
    }
    return QString::fromUtf8(out);
}

// The opening quote of the C-quoted text whose closing quote is at `close`,
// found backwards: a quote is part of the text when an odd run of
// backslashes stands before it. -1 when there is none.
qsizetype openingQuote(const QByteArray &line, qsizetype close)
{
    for (qsizetype i = close - 1; i >= 0; --i) {
        if (line.at(i) != '"')
            continue;
        qsizetype slashes = 0;
        while (i - 1 - slashes >= 0 && line.at(i - 1 - slashes) == '\\')
            ++slashes;
        if (slashes % 2 == 0)
            return i;
    }
    return -1;
}

// A member of the listing: its type letter, name and link target.
struct ListedMember
{
    char type = 0;
    QString name;
    QString target;
};

// Reads one line of `tar --quoting-style=c -tv` from its end, where only the
// quoted name (and target) stand: the owner and group before them are
// printed unquoted and may hold quotes of their own. False when the line
// does not have that shape.
bool readListingLine(const QByteArray &line, ListedMember *member)
{
    member->type = line.at(0);
    const bool link = member->type == 'l' || member->type == 'h';
    qsizetype close = line.size() - 1;
    if (close < 1 || line.at(close) != '"')
        return false;
    qsizetype open = openingQuote(line, close);
    if (open < 0)
        return false;
    if (link) {
        member->target = unquoted(line, open, close);
        const QByteArray separator = member->type == 'l' ? QByteArrayLiteral("\" -> \"") : QByteArrayLiteral("\" link to \"");
        if (open < separator.size() - 1 || line.mid(open - separator.size() + 1, separator.size()) != separator)
            return false;
        close = open - separator.size() + 1;
        open = openingQuote(line, close);
        if (open < 0)
            return false;
    }
    if (open < 1 || line.at(open - 1) != ' ')
        return false;
    member->name = unquoted(line, open, close);
    return true;
}

// Whether `name` (a member, or a link target relative to the member's
// folder `base`) stays inside the unpacking folder.
bool staysInside(const QString &base, const QString &name)
{
    if (name.startsWith(QLatin1Char('/')))
        return false;
    int depth = 0;
    const QStringList segments = (base.isEmpty() ? name : base + QLatin1Char('/') + name)
                                     .split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &segment : segments) {
        if (segment == QLatin1String(".."))
            --depth;
        else if (segment != QLatin1String("."))
            ++depth;
        if (depth < 0)
            return false;
    }
    return true;
}

// The symbolic links an archive listing has made so far, to follow the
// names of later members through them.
struct ArchiveLinks
{
    struct Link
    {
        QStringList folder; // where the link stands, resolved
        QString target;     // its text, read from that folder
    };
    // By resolved path of the link.
    QHash<QString, Link> targets;

    // Resolves `path` from `from` (both relative to the unpacking folder)
    // into `out`; the last segment is followed too when `followLast`. False
    // when the path leaves the folder, or follows too many links.
    bool resolve(const QString &path, const QStringList &from, bool followLast, QStringList *out) const
    {
        QStringList done = from;
        QStringList rest = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        int follows = 0;
        while (!rest.isEmpty()) {
            const QString segment = rest.takeFirst();
            if (segment == QLatin1String("."))
                continue;
            if (segment == QLatin1String("..")) {
                if (done.isEmpty())
                    return false;
                done.removeLast();
                continue;
            }
            done.append(segment);
            if (rest.isEmpty() && !followLast)
                break;
            const auto link = targets.constFind(done.join(QLatin1Char('/')));
            if (link == targets.constEnd())
                continue;
            if (++follows > 40 || link->target.startsWith(QLatin1Char('/')))
                return false;
            done = link->folder;
            rest = link->target.split(QLatin1Char('/'), Qt::SkipEmptyParts) + rest;
        }
        *out = done;
        return true;
    }
};

} // namespace

namespace FileUtils {

QStringList archiveListingArguments(const QString &archive)
{
    // Owners as numbers and names as stored (no leading "/" removed), so
    // that the listing says what unpacking could meet.
    return {QStringLiteral("--quoting-style=c"), QStringLiteral("--numeric-owner"), QStringLiteral("--absolute-names"),
            QStringLiteral("-tvf"), archive};
}

QString refusedArchiveMember(const QByteArray &listing)
{
    // Unpacking follows the links made by earlier members ("x" -> "." makes
    // "x/y" land beside "x"), so every name and target is judged where it
    // leads once those links are followed, as tar will meet them.
    ArchiveLinks links;
    // Members listed so far, by their plain path: a hard link may only name one.
    QSet<QString> members;
    const auto plain = [](const QString &path) {
        QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        segments.removeAll(QStringLiteral("."));
        return segments.join(QLatin1Char('/'));
    };
    const QList<QByteArray> lines = listing.split('\n');
    for (const QByteArray &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        ListedMember member;
        if (!readListingLine(line, &member))
            return QStringLiteral("unreadable listing line: ") + QString::fromUtf8(line.left(200));
        const QString &name = member.name;
        const QString &target = member.target;
        const char type = member.type;
        if (!staysInside(QString(), name))
            return QStringLiteral("member leaves the folder: ") + name;
        if (type == 'c' || type == 'b')
            return QStringLiteral("device member: ") + name;
        // Where the member itself lands: its folders are followed, its own
        // name is not (tar replaces what stands there).
        QStringList place;
        if (!links.resolve(name, QStringList(), false, &place))
            return QStringLiteral("member leads out through a link: ") + name;
        const QString placed = place.join(QLatin1Char('/'));
        // A name that was a link and comes again could be unpacked either
        // way; such an archive is not needed for an update.
        if (links.targets.contains(placed))
            return QStringLiteral("member replaces a link: ") + name;
        if (type != 'h')
            members.insert(plain(name));
        if (type != 'l' && type != 'h')
            continue;
        const QString refused = QStringLiteral("link leads out: ") + name + QStringLiteral(" -> ") + target;
        QStringList folder = place;
        if (!folder.isEmpty())
            folder.removeLast();
        if (type == 'l') {
            // A symbolic link is read from its own folder, through every link.
            QStringList reached;
            if (target.startsWith(QLatin1Char('/')) || !links.resolve(target, folder, true, &reached))
                return refused;
            links.targets.insert(placed, {folder, target});
        } else {
            // A hard link names a member of the archive; made to a symbolic
            // link it is that link again, read from its new folder.
            // Its target is listed as stored (absolute ones too), and must
            // be a member unpacked before it: nothing from outside the tree.
            QStringList reached;
            if (!staysInside(QString(), target) || !members.contains(plain(target))
                || !links.resolve(target, QStringList(), false, &reached))
                return refused;
            members.insert(plain(name));
            const auto same = links.targets.constFind(reached.join(QLatin1Char('/')));
            if (same != links.targets.constEnd()) {
                QStringList leads;
                if (!links.resolve(same->target, folder, true, &leads))
                    return refused;
                links.targets.insert(placed, {folder, same->target});
            }
        }
    }
    return QString();
}

} // namespace FileUtils
