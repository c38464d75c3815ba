#include "zelmar.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QLocale>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <numeric>

// What the news pass does with a feed's text: cache names, reading, clean-up,
// order and the rewritten form. Functions of their input only.

namespace {

constexpr int kDescriptionChars = 400;
// Items read from one feed: real feeds hold tens; the bound keeps the work
// of one feed on the GUI thread short whatever a server sends.
constexpr int kMaxItems = 2000;
constexpr int kNameBytes = 255;
// A feed's cache name carries ".tmp", ".xml" or ".original" (9 bytes).
constexpr int kFeedNameBytes = kNameBytes - 9;

enum Field { Title, Description, PubDate, Picture, PictureLength, FieldCount };

// A name longer than the file system takes keeps its start and its
// extension, with a digest of the whole name between them so that two long
// names stay apart.
QString shortened(const QString &name, int maxBytes)
{
    const QByteArray utf8 = name.toUtf8();
    if (utf8.size() <= maxBytes)
        return name;
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(utf8, QCryptographicHash::Sha1).toHex().left(16));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot > 0 && name.size() - dot <= 10 ? name.mid(dot) : QString();
    const int room = maxBytes - 1 - int(digest.size()) - int(suffix.toUtf8().size());
    QString head;
    int bytes = 0;
    for (const QChar c : name) {
        const int size = c.unicode() < 0x80 ? 1 : (c.unicode() < 0x800 ? 2 : 3);
        if (bytes + size > room)
            break;
        head.append(c);
        bytes += size;
    }
    // A surrogate pair cut in half would leave an invalid name.
    if (!head.isEmpty() && head.back().isHighSurrogate())
        head.chop(1);
    return head + QLatin1Char('-') + digest + suffix;
}

// Windows-1252 differs from ISO-8859-1 in 0x80..0x9F only; the five
// unassigned bytes keep their C1 code.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The reader knows UTF-8, UTF-16, UTF-32 and ISO-8859-1; feeds from
// Windows servers often declare windows-1252, which is turned into UTF-8
// here (declaration included) so that the reader sees a form it knows.
QByteArray withKnownEncoding(const QByteArray &data)
{
    if (!data.startsWith("<?xml"))
        return data;
    const qsizetype end = data.indexOf("?>");
    if (end < 0 || end > 256)
        return data;
    static const QRegularExpression encoding(
        QStringLiteral("encoding\\s*=\\s*[\"']([A-Za-z0-9._-]+)[\"']"));
    const QString declaration = QString::fromLatin1(data.left(end));
    const QRegularExpressionMatch m = encoding.match(declaration);
    if (!m.hasMatch())
        return data;
    const QString name = m.captured(1).toLower();
    if (name != QLatin1String("windows-1252") && name != QLatin1String("cp1252")
        && name != QLatin1String("x-cp1252"))
        return data;
    QString text;
    text.reserve(data.size());
    for (const char byte : data) {
        const auto b = static_cast<unsigned char>(byte);
        text.append(b >= 0x80 && b < 0xA0 ? QChar(kCp1252High[b - 0x80]) : QChar(b));
    }
    text.replace(m.capturedStart(1), m.capturedLength(1), QStringLiteral("UTF-8"));
    return text.toUtf8();
}

// The text an element starts with (its first text or CDATA run); the rest
// of the element is skipped.
QString leadingText(QXmlStreamReader &xml)
{
    QString text;
    bool done = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::Characters) {
            if (!done)
                text += xml.text();
        } else if (token == QXmlStreamReader::StartElement) {
            done = true;
            xml.skipCurrentElement();
        } else if (token == QXmlStreamReader::EndElement) {
            break;
        } else if (token != QXmlStreamReader::Invalid) {
            done = true;
        }
    }
    return text;
}

// Text of the first child "url" of the current element.
QString childUrl(QXmlStreamReader &xml)
{
    QString url;
    bool found = false;
    while (xml.readNextStartElement()) {
        if (!found && xml.qualifiedName() == QLatin1String("url")) {
            url = leadingText(xml);
            found = true;
        } else {
            xml.skipCurrentElement();
        }
    }
    return url;
}

Zelmar::RssItem parseItem(QXmlStreamReader &xml)
{
    Zelmar::RssItem item(FieldCount);
    while (xml.readNextStartElement()) {
        const QStringView tag = xml.qualifiedName();
        if (tag == QLatin1String("title")) {
            item[Title] = Zelmar::cleanRssText(leadingText(xml));
        } else if (tag == QLatin1String("description")) {
            QString text = leadingText(xml);
            if (text.size() > kDescriptionChars)
                text = text.left(kDescriptionChars) + QStringLiteral("...");
            item[Description] = Zelmar::cleanRssText(text);
        } else if (tag == QLatin1String("pubDate")) {
            item[PubDate] = leadingText(xml);
        } else if (tag == QLatin1String("enclosure") || tag == QLatin1String("media:content")) {
            const QXmlStreamAttributes attributes = xml.attributes();
            item[Picture] = attributes.value(QLatin1String("url")).toString();
            item[PictureLength] = attributes.value(QLatin1String("length")).toString();
            xml.skipCurrentElement();
        } else if (tag == QLatin1String("image")) {
            item[Picture] = childUrl(xml);
        } else {
            xml.skipCurrentElement();
        }
    }
    return item;
}

int number(QStringView text)
{
    int value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

int nameIndex(QStringView text, const char *const names[], int count)
{
    for (int i = 0; i < count; ++i)
        if (text.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Reads a publication date as the English locale reads the formats
// "ddd, dd MMM yyyy hh:mm:ss" and "yyyy-MM-dd hh:mm" (fixed widths, names in
// any case, the day name matching the date), without the locale's parser:
// a feed may carry tens of thousands of dates and this runs on the GUI thread.
QDateTime publicationDate(QStringView t)
{
    static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto at = [&](qsizetype i, char c) { return t.at(i) == QLatin1Char(c); };
    int year, month, dayOfMonth, hour, minute, second = 0, weekday = -1;
    if (t.size() == 25 && at(3, ',') && at(4, ' ') && at(7, ' ') && at(11, ' ') && at(16, ' ') && at(19, ':')
        && at(22, ':')) {
        weekday = nameIndex(t.mid(0, 3), days, 7);
        dayOfMonth = number(t.mid(5, 2));
        month = nameIndex(t.mid(8, 3), months, 12) + 1;
        year = number(t.mid(12, 4));
        hour = number(t.mid(17, 2));
        minute = number(t.mid(20, 2));
        second = number(t.mid(23, 2));
        if (weekday < 0)
            return {};
    } else if (t.size() == 16 && at(4, '-') && at(7, '-') && at(10, ' ') && at(13, ':')) {
        year = number(t.mid(0, 4));
        month = number(t.mid(5, 2));
        dayOfMonth = number(t.mid(8, 2));
        hour = number(t.mid(11, 2));
        minute = number(t.mid(14, 2));
    } else {
        return {};
    }
    const QDate date(year, month, dayOfMonth);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid() || (weekday >= 0 && date.dayOfWeek() != weekday + 1))
        return {};
    return QDateTime(date, time);
}

bool sameDate(const QDateTime &a, const QDateTime &b)
{
    return a.isValid() == b.isValid() && (!a.isValid() || a == b);
}

void writeText(QXmlStreamWriter &w, const QString &tag, const QString &text)
{
    if (text.isEmpty())
        w.writeEmptyElement(tag);
    else
        w.writeTextElement(tag, text);
}

} // namespace

// ---- naming ---------------------------------------------------------------------

QString Zelmar::urlToFileName(const QString &address)
{
    QString name = address;
    name.remove(QStringLiteral("http://"));
    name.remove(QStringLiteral("https://"));
    name.remove(QStringLiteral("www."));
    name.remove(QLatin1Char('.'));
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.replace(QLatin1Char(':'), QLatin1Char('-'));
    name.remove(QLatin1Char('&'));
    name.remove(QLatin1Char('?'));
    name.remove(QLatin1Char('='));
    return shortened(name, kFeedNameBytes);
}

QString Zelmar::urlToScriptName(const QString &address)
{
    // The feed's name without its query.
    const qsizetype query = address.indexOf(QLatin1Char('?'));
    return urlToFileName(query < 0 ? address : address.left(query));
}

QString Zelmar::rssMediaFileName(const QString &address)
{
    const QStringList parts = address.split(QLatin1Char('/'));
    const qsizetype n = parts.size();
    QString name = n < 3 ? parts.last() : parts.at(n - 3) + parts.at(n - 2) + parts.at(n - 1);
    name.remove(QLatin1Char(','));
    name.remove(QLatin1Char(':'));
    return shortened(name, kNameBytes);
}

QString Zelmar::cleanRssText(QString text)
{
    text.replace(QStringLiteral("https://"), QString());
    text.replace(QStringLiteral("http://"), QString());
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral("  "));
    text.replace(QStringLiteral("&rsquo;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&egrave;"), QStringLiteral("è"));
    text.replace(QStringLiteral("&eacute;"), QStringLiteral("é"));
    text.replace(QStringLiteral("&ecirc;"), QStringLiteral("ê"));
    return text;
}

// ---- reading, ordering and writing ----------------------------------------------

Zelmar::RssItems Zelmar::parseRss(const QByteArray &data, QString *channelImage)
{
    RssItems items;
    QString image;
    QXmlStreamReader xml(withKnownEncoding(data));
    xml.setNamespaceProcessing(false);
    // Nothing of a feed needs entities of its own: a document declaring
    // any (the way to expand a few bytes into gigabytes, or to name a
    // local file) is refused whole.
    while (!xml.atEnd() && !xml.isStartElement()) {
        xml.readNext();
        if (xml.isDTD() && !xml.entityDeclarations().isEmpty()) {
            qDebug() << "Flux RSS refusé: déclarations d'entités";
            if (channelImage)
                channelImage->clear();
            return {};
        }
    }
    if (xml.isStartElement() && xml.qualifiedName() == QLatin1String("rss")) {
        while (xml.readNextStartElement()) {
            if (xml.qualifiedName() != QLatin1String("channel")) {
                xml.skipCurrentElement();
                continue;
            }
            while (xml.readNextStartElement()) {
                const QStringView tag = xml.qualifiedName();
                if (tag == QLatin1String("image"))
                    image = childUrl(xml);
                else if (tag == QLatin1String("item") && items.size() < kMaxItems)
                    items.append(parseItem(xml));
                else
                    xml.skipCurrentElement();
            }
        }
        // The rest must be well-formed too.
        while (!xml.atEnd())
            xml.readNext();
    }
    if (xml.hasError()) {
        qDebug().noquote() << QStringLiteral("Flux RSS illisible: ") + xml.errorString();
        items.clear();
        image.clear();
    }
    if (channelImage)
        *channelImage = image;
    return items;
}

Zelmar::RssItems Zelmar::sortRssItemsByDate(const RssItems &items, int limit)
{
    if (limit <= 0)
        return {};
    const QString rfc = QStringLiteral("ddd, dd MMM yyyy hh:mm:ss");
    const QString plain = QStringLiteral("yyyy-MM-dd hh:mm");
    QList<QDateTime> dates;
    dates.reserve(items.size());
    for (const RssItem &item : items) {
        QString text = item.value(PubDate);
        text.remove(QStringLiteral(" +0100"));
        dates.append(publicationDate(text));
    }
    // Oldest first, undated before every date; equal dates in feed order.
    QList<qsizetype> order(items.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const QDateTime &x = dates.at(a);
        const QDateTime &y = dates.at(b);
        if (!x.isValid() || !y.isValid())
            return !x.isValid() && y.isValid();
        return x < y;
    });
    const qsizetype n = order.size();
    const qsizetype start = std::max<qsizetype>(0, n - limit);
    if (start >= n)
        return {};
    // The date at the cut may be shared with items before it: of those the
    // first ones in feed order are kept.
    qsizetype groupBegin = start;
    while (groupBegin > 0 && sameDate(dates.at(order.at(groupBegin - 1)), dates.at(order.at(start))))
        --groupBegin;
    qsizetype groupEnd = start;
    while (groupEnd < n && sameDate(dates.at(order.at(groupEnd)), dates.at(order.at(start))))
        ++groupEnd;
    QList<qsizetype> kept = order.mid(groupBegin, groupEnd - start);
    kept += order.mid(groupEnd);

    RssItems result;
    result.reserve(kept.size());
    for (const qsizetype i : kept) {
        const QDateTime &date = dates.at(i);
        const QString shown = QLocale(QLocale::English).toString(date, rfc);
        qDebug().noquote() << QStringLiteral("Date:") << (shown.isEmpty() ? date.toString(plain) : shown);
        result.append(items.at(i));
    }
    return result;
}

QByteArray Zelmar::rssXml(const QString &channelImage, const RssItems &items)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(4);
    w.writeStartElement(QStringLiteral("rss"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    w.writeStartElement(QStringLiteral("channel"));
    w.writeStartElement(QStringLiteral("image"));
    writeText(w, QStringLiteral("url"), channelImage);
    w.writeEndElement();
    for (const RssItem &item : items) {
        w.writeStartElement(QStringLiteral("item"));
        writeText(w, QStringLiteral("title"), item.value(Title));
        writeText(w, QStringLiteral("description"), item.value(Description));
        writeText(w, QStringLiteral("pubDate"), item.value(PubDate));
        w.writeEmptyElement(QStringLiteral("enclosure"));
        w.writeAttribute(QStringLiteral("url"), item.value(Picture));
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    // The writer puts a line break before the first element.
    if (out.startsWith('\n'))
        out.remove(0, 1);
    return out;
}
