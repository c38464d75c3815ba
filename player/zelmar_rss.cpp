#include "zelmar.h"

#include "confinedpath.h"
#include "datapath.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "proxyresolver.h"
#include "timerprocess.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <numeric>

namespace {

const QString kRssType = QStringLiteral("WIDGETRSS");
constexpr int kNoFeedRefreshMs = 900000;
constexpr int kScreenOffRefreshMs = 86400000;
constexpr int kDefaultRefreshMs = 600000;
constexpr int kDefaultItemLimit = 7;
constexpr int kDescriptionChars = 400;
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

bool isWebAddress(const QString &address)
{
    const QUrl url(address, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty();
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
    QString name = address;
    name.remove(QStringLiteral("http://"));
    name.remove(QStringLiteral("https://"));
    name.remove(QStringLiteral("www."));
    const qsizetype query = name.indexOf(QLatin1Char('?'));
    if (query >= 0)
        name.truncate(query);
    name.remove(QLatin1Char('.'));
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.replace(QLatin1Char(':'), QLatin1Char('-'));
    name.remove(QLatin1Char('&'));
    name.remove(QLatin1Char('?'));
    name.remove(QLatin1Char('='));
    return shortened(name, kFeedNameBytes);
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
                else if (tag == QLatin1String("item"))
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
    const QLocale english(QLocale::English);
    const QString rfc = QStringLiteral("ddd, dd MMM yyyy hh:mm:ss");
    const QString plain = QStringLiteral("yyyy-MM-dd hh:mm");
    QList<QDateTime> dates;
    dates.reserve(items.size());
    for (const RssItem &item : items) {
        QString text = item.value(PubDate);
        text.remove(QStringLiteral(" +0100"));
        QDateTime date = english.toDateTime(text, rfc);
        if (!date.isValid())
            date = english.toDateTime(text, plain);
        dates.append(date);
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
        const QString shown = date.toString(rfc);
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

QString Zelmar::rssPath(const QString &name) const
{
    return ConfinedPath::resolve(dataPath(QStringLiteral("RSS/")), name, "news cache name");
}

Zelmar::RssItems Zelmar::parseRssFile(const QString &name)
{
    QFile file(rssPath(name) + QStringLiteral(".tmp"));
    QByteArray data;
    if (file.open(QIODevice::ReadOnly))
        data = file.read(m_rssLimits.feedBytes);
    else
        qDebug() << "Error while loading XML file" << name;
    return parseRss(data, &m_rssChannelImage);
}

Zelmar::RssItems Zelmar::localiseRssMedia(RssItems items)
{
    m_rssPictures.clear();
    // Only web pictures are fetched; any other address (file:, data:,
    // qrc:) leaves the item without picture.
    const auto local = [this](const QString &address) -> QString {
        if (!isWebAddress(address)) {
            qDebug().noquote() << QStringLiteral("Image refusée: ") + address.left(200);
            return QString();
        }
        const QString name = rssMediaFileName(address);
        const QString path = rssPath(name);
        // The cache's own files never come from a picture.
        if (path.isEmpty() || name.endsWith(QLatin1String(".tmp")) || name.endsWith(QLatin1String(".xml"))
            || name.endsWith(QLatin1String(".original")))
            return QString();
        m_rssPictures.append(address);
        return QUrl::fromLocalFile(path).toString();
    };
    if (!m_rssChannelImage.isEmpty())
        m_rssChannelImage = local(m_rssChannelImage);
    const QString folder = QUrl::fromLocalFile(dataPath(QStringLiteral("RSS/"))).toString();
    for (RssItem &item : items) {
        if (item.size() <= Picture)
            continue;
        item[Picture] = item.at(Picture).isEmpty() ? folder : local(item.at(Picture));
    }
    return items;
}

bool Zelmar::writeRssXml(const QString &name, const RssItems &items)
{
    const QString base = rssPath(name);
    if (base.isEmpty())
        return false;
    QSaveFile xml(base + QStringLiteral(".xml"));
    if (!xml.open(QIODevice::WriteOnly) || xml.write(rssXml(m_rssChannelImage, items)) < 0 || !xml.commit()) {
        qDebug().noquote() << QStringLiteral("qERROR: ") + xml.fileName() + QStringLiteral(" write ")
                                  + xml.errorString();
        return false;
    }
    m_rssRewritten = true;
    QFile raw(base + QStringLiteral(".tmp"));
    QSaveFile original(base + QStringLiteral(".original"));
    if (raw.open(QIODevice::ReadOnly) && original.open(QIODevice::WriteOnly)) {
        original.write(raw.read(m_rssLimits.feedBytes));
        if (!original.commit())
            qDebug().noquote() << QStringLiteral("qERROR: ") + original.fileName() + QStringLiteral(" write");
    }
    raw.close();
    QFile::remove(base + QStringLiteral(".tmp"));
    return true;
}

// ---- registration and hand-over -------------------------------------------------

void Zelmar::setRssFeeds(QStringList types, QStringList screens, QStringList addresses,
                         QStringList delays, QString refresh, QString itemLimit)
{
    m_rssSlideTypes = types;
    m_rssSlideScreens = screens;
    m_rssSlideAddresses = addresses;
    m_rssSlideDelays = delays;
    // The screens' news lists follow the playlist shown at once, one entry
    // per slide, with the feeds already in the cache; a pass hands over the
    // others as they come. Never a remote address: the pages read files.
    handOverRss();
    // A playlist without news leaves the feeds of the last one running.
    if (!types.contains(kRssType))
        return;

    m_rssItemLimit = itemLimit.isEmpty() || itemLimit == QLatin1String("NULL") ? kDefaultItemLimit
                                                                              : itemLimit.toInt();
    // A period that is no time, or zero, would refresh without pause.
    const QTime period = QTime::fromString(refresh, QStringLiteral("hh:mm:ss"));
    m_rssRefreshPeriod = isSetValue(refresh) && period.isValid() && period.msecsSinceStartOfDay() > 0
                             ? period.msecsSinceStartOfDay()
                             : kDefaultRefreshMs;

    QDir().mkpath(dataPath(QStringLiteral("RSS/")));
    qDebug() << "List Of RssFeed:" << addresses;
    qDebug() << "List Of RssFeed:" << types;

    m_rssFeeds.clear();
    for (qsizetype j = 0; j < types.size(); ++j) {
        if (types.at(j) == kRssType && j < addresses.size() && isSetValue(addresses.at(j)))
            m_rssFeeds.append(addresses.at(j));
    }
    m_rssPristineFeeds = m_rssFeeds;
    if (!m_rssFeeds.isEmpty())
        timerRssLocal->start();
}

void Zelmar::handOverRss()
{
    m_rssLocalFeeds.clear();
    for (qsizetype j = 0; j < m_rssSlideTypes.size(); ++j) {
        QString local;
        const QString address = entryAt(m_rssSlideAddresses, j);
        if (m_rssSlideTypes.at(j) == kRssType && isSetValue(address)) {
            const QString path = rssPath(urlToFileName(address));
            if (!path.isEmpty() && QFile::exists(path + QStringLiteral(".xml")))
                local = QUrl::fromLocalFile(path + QStringLiteral(".xml")).toString();
        }
        m_rssLocalFeeds.append(local);
    }
    if (!showRss(m_rssSlideTypes, m_rssSlideScreens, m_rssLocalFeeds, m_rssSlideDelays))
        qDebug() << "Erreur: Show Flux RSS";
}

void Zelmar::slotRefreshRss()
{
    m_rssFeeds = m_rssPristineFeeds;
    timerRssLocal->start();
    qDebug().noquote() << QStringLiteral("----------->>>>>>Nombre passage Refresh RSS=")
                              + QString::number(m_rssRefreshCount);
    ++m_rssRefreshCount;
}

Zelmar::RssState Zelmar::rssState() const
{
    RssState s;
    s.step = indice_RssLocal;
    s.feeds = m_rssFeeds;
    s.pristineFeeds = m_rssPristineFeeds;
    s.itemLimit = m_rssItemLimit;
    s.refreshPeriod = m_rssRefreshPeriod;
    s.refreshCount = m_rssRefreshCount;
    s.timerActive = timerRssLocal->isActive();
    return s;
}

// ---- transfers -------------------------------------------------------------------

bool Zelmar::startRssDownload(const QString &address, qint64 maxBytes)
{
    if (!isWebAddress(address)) {
        failRssTransfer(QStringLiteral("adresse refusée ") + address.left(200));
        return false;
    }
    const QUrl url(address, QUrl::TolerantMode);
    QNetworkRequest request(url);
    // Each redirect is judged here: web addresses only, never from https
    // down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);

    const QString answer = getProxyFromPac(url.host());
    const QNetworkProxy proxy = httpProxyFromAnswer(answer);
    if (proxy.type() == QNetworkProxy::HttpProxy) {
        qDebug() << "Host=" << proxy.hostName() << " Port=" << proxy.port();
        m_networkRss->setProxy(proxy);
    }
    const QString board = GlobalSettings::getSystemBoard();
    if (board == QLatin1String("raspbian") || board == QLatin1String("android")) {
        QSslConfiguration tls = request.sslConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls.setProtocol(QSsl::TlsV1_2OrLater);
        request.setSslConfiguration(tls);
    }

    m_rssMaxBytes = maxBytes;
    m_rssFileBytes = 0;
    m_rssReply = m_networkRss->get(request);
    connect(m_rssReply, &QNetworkReply::finished, this, &Zelmar::httpFinished);
    connect(m_rssReply, &QNetworkReply::readyRead, this, &Zelmar::httpReadyRead);
    connect(m_rssReply, &QNetworkReply::downloadProgress, this, &Zelmar::updateDataTransferProgress);
    connect(m_rssReply, &QNetworkReply::redirected, this, [this, reply = m_rssReply](const QUrl &target) {
        if (reply != m_rssReply)
            return;
        const bool secure = reply->url().scheme().toLower() == QLatin1String("https");
        if (isWebAddress(target.toString())
            && (!secure || target.scheme().toLower() == QLatin1String("https"))) {
            emit reply->redirectAllowed();
            return;
        }
        failRssTransfer(QStringLiteral("redirection refusée vers ") + target.toString().left(200));
    });
    m_timeoutRss->start(m_rssLimits.stallMs);
    m_rssClock.start();
    return true;
}

// Ends the transfer in progress, if any: its later signals reach nothing
// and its partial file goes.
void Zelmar::dropRssTransfer()
{
    if (m_rssReply) {
        QNetworkReply *reply = m_rssReply;
        m_rssReply = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    if (m_rssFile) {
        m_rssFile->close();
        m_rssFile->remove();
        delete m_rssFile;
        m_rssFile = nullptr;
    }
}

void Zelmar::failRssTransfer(const QString &why)
{
    qDebug().noquote() << QStringLiteral("Http Erreur:") + why;
    dropRssTransfer();
    m_rssFailed = true;
}

void Zelmar::httpReadyRead()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply || reply != m_rssReply)
        return;
    const QByteArray chunk = reply->readAll();
    m_rssFileBytes += chunk.size();
    if (m_rssFileBytes > m_rssMaxBytes) {
        failRssTransfer(QStringLiteral("plus de %1 octets: %2").arg(m_rssMaxBytes).arg(reply->url().toString()));
        return;
    }
    if (m_rssFile && m_rssFile->write(chunk) != chunk.size())
        failRssTransfer(QStringLiteral("écriture de ") + m_rssFile->fileName() + QStringLiteral(": ")
                        + m_rssFile->errorString());
}

void Zelmar::updateDataTransferProgress(qint64 readBytes, qint64 totalBytes)
{
    if (sender() != m_rssReply || !m_rssReply)
        return;
    m_timeoutRss->start(m_rssLimits.stallMs);
    qDebug().noquote() << QStringLiteral("Transfer=") + QString::number(readBytes) + QLatin1Char('/')
                              + QString::number(totalBytes);
    if (totalBytes > m_rssMaxBytes)
        failRssTransfer(QStringLiteral("annoncé %1 octets: %2").arg(totalBytes).arg(m_rssReply->url().toString()));
}

void Zelmar::httpFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    disconnect(reply, &QNetworkReply::finished, this, &Zelmar::httpFinished);
    if (reply != m_rssReply) {
        reply->deleteLater();
        return;
    }
    if (reply->bytesAvailable() > 0) {
        httpReadyRead();
        if (m_rssFailed)
            return;
    }
    bool failed = reply->error() != QNetworkReply::NoError;
    QString why = reply->errorString();
    if (m_rssFile) {
        if (!m_rssFile->flush()) {
            failed = true;
            why = m_rssFile->errorString();
        }
        m_rssFile->close();
        if (failed)
            m_rssFile->remove();
        delete m_rssFile;
        m_rssFile = nullptr;
    }
    m_rssReply = nullptr;
    reply->deleteLater();
    if (failed) {
        qDebug().noquote() << QStringLiteral("Http Erreur:") + why;
        m_rssFailed = true;
    } else {
        m_rssFinished = true;
        qDebug() << "--Finish--";
    }
}

// ---- the pass ---------------------------------------------------------------------

void Zelmar::endRssPass()
{
    dropRssTransfer();
    // A feed downloaded but not rewritten is fetched again by the next pass.
    if (!m_rssCurrentName.isEmpty()) {
        const QString base = rssPath(m_rssCurrentName);
        if (!base.isEmpty())
            QFile::remove(base + QStringLiteral(".tmp"));
    }
    // What this pass rewrote reaches the screens even when it ended early.
    if (m_rssRewritten)
        handOverRss();
    m_rssRewritten = false;
    m_rssCurrentName.clear();
    m_rssCurrentAddress.clear();
    m_rssPictures.clear();
    timerRssLocal->stop();
    timerRefreshRss->start();
    indice_RssLocal = 0;
}

void Zelmar::slotRssLocal()
{
    if (indice_RssLocal != m_rssLoggedStep) {
        qDebug() << "indice_RssLocal:" << indice_RssLocal;
        m_rssLoggedStep = indice_RssLocal;
    }
    // The current feed is dropped from the list only while it is still its
    // first entry: a list replaced meanwhile keeps every feed it names.
    const auto dropCurrentFeed = [this] {
        if (!m_rssFeeds.isEmpty() && m_rssFeeds.first() == m_rssCurrentAddress)
            m_rssFeeds.removeFirst();
    };
    const auto overDeadline = [this] {
        if (m_rssReply && m_rssClock.elapsed() > m_rssLimits.deadlineMs)
            failRssTransfer(QStringLiteral("délai de %1 ms dépassé: ").arg(m_rssLimits.deadlineMs)
                            + m_rssReply->url().toString());
    };

    switch (indice_RssLocal) {
    case 0:
        indice_RssLocal = 10;
        break;
    case 10:
        indice_RssLocal = m_rssFeeds.isEmpty() ? 40 : 11;
        break;
    case 11:
        m_rssCurrentName.clear();
        indice_RssLocal = 12;
        break;
    case 12: {
        m_rssCurrentAddress = m_rssFeeds.first();
        const QString name = urlToFileName(m_rssCurrentAddress);
        const QString base = rssPath(name);
        QString why = QStringLiteral("nom refusé");
        if (!isWebAddress(m_rssCurrentAddress)) {
            why = QStringLiteral("adresse refusée");
        } else if (!base.isEmpty()) {
            auto *file = new QFile(base + QStringLiteral(".tmp"), this);
            if (file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                m_rssFile = file;
                m_rssCurrentName = name;
                indice_RssLocal = 13;
                break;
            }
            why = file->errorString();
            delete file;
        }
        // Trying again at every tick would never end: the feed waits for
        // the next pass.
        qDebug().noquote() << QStringLiteral("Impossible de sauvegarder le fichier :") + name
                                  + QStringLiteral(".tmp ") + why;
        dropCurrentFeed();
        indice_RssLocal = 10;
        break;
    }
    case 13:
        m_rssFinished = false;
        m_rssFailed = false;
        startRssDownload(m_rssCurrentAddress, m_rssLimits.feedBytes);
        indice_RssLocal = 14;
        break;
    case 14:
        overDeadline();
        if (m_rssFinished) {
            indice_RssLocal = 15;
        } else if (m_rssFailed) {
            dropCurrentFeed();
            indice_RssLocal = 10;
        } else if (m_timeoutRss->status() == 1) {
            qDebug() << "Flux RSS sans réponse, fin du passage";
            indice_RssLocal = 110;
        }
        break;
    case 15: {
        // The feed just downloaded goes on even when the list was emptied
        // meanwhile.
        const QString base = m_rssCurrentName.isEmpty() ? QString() : rssPath(m_rssCurrentName);
        const bool landed = !base.isEmpty() && QFile::exists(base + QStringLiteral(".tmp"));
        const int period = landed ? m_rssRefreshPeriod : kNoFeedRefreshMs;
        timerRefreshRss->setInterval(m_powerStatus == 1 ? kScreenOffRefreshMs : period);
        indice_RssLocal = landed ? 20 : 100;
        break;
    }
    case 20:
        m_rssChannelImage.clear();
        indice_RssLocal = m_rssCurrentName.isEmpty() ? 100 : 21;
        break;
    case 21:
        m_rssItems = localiseRssMedia(sortRssItemsByDate(parseRssFile(m_rssCurrentName), m_rssItemLimit));
        indice_RssLocal = 22;
        break;
    case 22:
        indice_RssLocal = 30;
        break;
    case 30:
        if (m_rssPictures.isEmpty()) {
            indice_RssLocal = 50;
            break;
        }
        m_rssPictureName = rssMediaFileName(m_rssPictures.first());
        if (QFile::exists(rssPath(m_rssPictureName))) {
            qDebug().noquote() << QStringLiteral("-->Ne pas telecharger fichier: ") + m_rssPictureName;
            indice_RssLocal = 34;
        } else {
            qDebug().noquote() << QStringLiteral("+++Telecharger fichier: ") + m_rssPictureName;
            indice_RssLocal = 31;
        }
        break;
    case 31: {
        auto *file = new QFile(rssPath(m_rssPictureName), this);
        if (file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_rssFile = file;
            indice_RssLocal = 32;
        } else {
            qDebug().noquote() << QStringLiteral("Impossible de sauvegarder le fichier:") + m_rssPictureName
                                      + QLatin1Char(' ') + file->errorString();
            delete file;
            indice_RssLocal = 34;
        }
        break;
    }
    case 32:
        m_rssFinished = false;
        m_rssFailed = false;
        startRssDownload(m_rssPictures.first(), m_rssLimits.pictureBytes);
        indice_RssLocal = 33;
        break;
    case 33:
        overDeadline();
        if (m_rssFinished || m_rssFailed) {
            indice_RssLocal = 34;
        } else if (m_timeoutRss->status() == 1) {
            qDebug() << "Image RSS sans réponse, fin du passage";
            indice_RssLocal = 110;
        }
        break;
    case 34:
        if (!m_rssPictures.isEmpty())
            m_rssPictures.removeFirst();
        indice_RssLocal = 30;
        break;
    case 40:
        indice_RssLocal = 100;
        break;
    case 50:
        writeRssXml(m_rssCurrentName, m_rssItems);
        m_rssItems.clear();
        dropCurrentFeed();
        indice_RssLocal = 10;
        break;
    case 100:
        handOverRss();
        m_rssRewritten = false;
        endRssPass();
        break;
    default:
        endRssPass();
        break;
    }
}
