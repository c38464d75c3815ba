#include "fileutils.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringList>

// The check of an update archive's listing before it is unpacked, shared by
// the service program and the supervision engine.

namespace {

// A name of the update archive's listing: the C-quoted text starting at
// `from` (at its opening quote); `end` receives the position after it.
QString quotedName(const QByteArray &line, qsizetype from, qsizetype *end)
{
    QByteArray out;
    qsizetype i = from + 1;
    for (; i < line.size() && line.at(i) != '"'; ++i) {
        char c = line.at(i);
        if (c == '\\' && i + 1 < line.size()) {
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
                    while (digits < 3 && i < line.size() && line.at(i) >= '0' && line.at(i) <= '7') {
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
    *end = i + 1;
    return QString::fromUtf8(out);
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

QString refusedArchiveMember(const QByteArray &listing)
{
    // Unpacking follows the links made by earlier members ("x" -> "." makes
    // "x/y" land beside "x"), so every name and target is judged where it
    // leads once those links are followed, as tar will meet them.
    ArchiveLinks links;
    const QList<QByteArray> lines = listing.split('\n');
    for (const QByteArray &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        const qsizetype open = line.indexOf('"');
        if (open < 0)
            return QStringLiteral("unreadable listing line: ") + QString::fromUtf8(line.left(200));
        qsizetype end = 0;
        const QString name = quotedName(line, open, &end);
        const char type = line.at(0);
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
        if (type != 'l' && type != 'h')
            continue;
        const qsizetype targetOpen = line.indexOf('"', end);
        if (targetOpen < 0)
            return QStringLiteral("link without target: ") + name;
        qsizetype targetEnd = 0;
        const QString target = quotedName(line, targetOpen, &targetEnd);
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
            QStringList reached;
            if (!staysInside(QString(), target) || !links.resolve(target, QStringList(), false, &reached))
                return refused;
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
