#include "contentname.h"

#include "confinedpath.h"

#include <QDebug>
#include <QUrl>

namespace {

const char *const kMediaFolders[] = {"IMAGE/", "VIDEO/", "TEXT/", "DATA/"};

bool isControl(QChar c)
{
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line
           || category == QChar::Separator_Paragraph;
}

// One file name, judged without a log line; the path rule's own refusal
// (with its line) when `logged`.
bool plainName(const QString &name, bool logged)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (isControl(c) || c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return false;
    }
    // The path rule judges the decoded forms too: "%2e%2e" or "..%2fx"
    // climb for whoever decodes them, and so are refused here.
    return logged ? !ConfinedPath::cleanName(name, "media name").isNull() : ConfinedPath::refusal(name) == nullptr;
}

} // namespace

namespace ContentName {

bool isPlainName(const QString &name)
{
    return plainName(name, true);
}

bool isMediaName(const QString &name)
{
    for (const char *folder : kMediaFolders) {
        const QLatin1String prefix(folder);
        if (name.startsWith(prefix))
            return plainName(name.mid(prefix.size()), false);
    }
    return false;
}

QString fileUrl(const QString &playerFolder, const QString &name)
{
    if (!isMediaName(name)) {
        // The installer's line for the same name.
        qWarning().noquote() << "Media name refused:" << forLog(name.left(300));
        return QStringLiteral("");
    }
    const QString path = ConfinedPath::resolve(playerFolder, name, "media name");
    if (path.isEmpty())
        return QStringLiteral("");
    // fromLocalFile encodes '%' as "%25": the page decodes the URL back to
    // these bytes, so "a%2fb.jpg" stays one file name.
    return QUrl::fromLocalFile(path).toString();
}

QString forLog(const QString &name)
{
    QString shown;
    shown.reserve(name.size());
    for (const QChar c : name) {
        if (!isControl(c)) {
            shown += c;
            continue;
        }
        switch (c.unicode()) {
        case '\r': shown += QLatin1String("\\r"); break;
        case '\n': shown += QLatin1String("\\n"); break;
        case '\t': shown += QLatin1String("\\t"); break;
        case 0: shown += QLatin1String("\\0"); break;
        default:
            shown += (c.unicode() < 0x100 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                                          : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')));
        }
    }
    return shown;
}

} // namespace ContentName
