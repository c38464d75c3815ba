#include "zelmar.h"

#include "confinedpath.h"
#include "datapath.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "peerconnections.h"
#include "proxyresolver.h"
#include "timerprocess.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

namespace {

const QString kRssType = QStringLiteral("WIDGETRSS");
constexpr int kNoFeedRefreshMs = 900000;
constexpr int kScreenOffRefreshMs = 86400000;
constexpr int kDefaultRefreshMs = 600000;
constexpr int kDefaultItemLimit = 7;
constexpr qint64 kReadAheadBytes = 64 * 1024;
// Field of an item holding its picture address.
constexpr int kPicture = 3;

bool isWebAddress(const QString &address)
{
    const QUrl url(address, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty();
}

} // namespace

// ---- cache files ------------------------------------------------------------------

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
        if (item.size() <= kPicture)
            continue;
        item[kPicture] = item.at(kPicture).isEmpty() ? folder : local(item.at(kPicture));
    }
    return items;
}

bool Zelmar::writeRssXml(const QString &name, const RssItems &items)
{
    const QString base = rssPath(name);
    if (base.isEmpty())
        return false;
    const QString xml = base + QStringLiteral(".xml");
    if (!replaceFileAtomically(xml, rssXml(m_rssChannelImage, items))) {
        qDebug().noquote() << QStringLiteral("qERROR: ") + xml + QStringLiteral(" write");
        return false;
    }
    m_rssRewritten = true;
    QFile raw(base + QStringLiteral(".tmp"));
    if (raw.open(QIODevice::ReadOnly)) {
        const QString original = base + QStringLiteral(".original");
        if (!replaceFileAtomically(original, raw.read(m_rssLimits.feedBytes)))
            qDebug().noquote() << QStringLiteral("qERROR: ") + original + QStringLiteral(" write");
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
    } else {
        // A direct answer means no proxy for this request, not the one an
        // earlier feed of another host needed.
        m_networkRss->setProxy(QNetworkProxy::NoProxy);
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
    // The transfer reads ahead of what was taken by this much only: an
    // endless body stops at once when its transfer is given up, instead
    // of being read on while the next feed's request waits.
    m_rssReply->setReadBufferSize(kReadAheadBytes);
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
    // The no-answer limit counts from the moment the request leaves (it
    // also bounds the connection until then).
    connect(m_rssReply, &QNetworkReply::requestSent, this, [this, reply = m_rssReply] {
        if (reply == m_rssReply)
            m_timeoutRss->start(m_rssLimits.stallMs);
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
        // The network thread of a manager reads an answer header for as
        // long as its bytes come and serves nothing else meanwhile: after a
        // transfer dropped before its header, the next feeds go through a
        // new manager. A few are kept aside; the oldest goes past four.
        if (!reply->isFinished() && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
            && reply->manager() == m_networkRss) {
            m_retiredRss.append(m_networkRss);
            if (m_retiredRss.size() > 4)
                m_retiredRss.takeFirst()->deleteLater();
            m_networkRss = new QNetworkAccessManager(this);
            // Its connection is cut, so that its thread reads the end and the
            // feed's server is let go: the abort alone waits for the header.
            const QNetworkProxy proxy = m_retiredRss.last()->proxy();
            const bool proxied = proxy.type() == QNetworkProxy::HttpProxy;
            const QUrl url = reply->url();
            Sockets::cutWaitingConnections(proxied ? proxy.hostName() : url.host(),
                                           proxied ? proxy.port()
                                                   : quint16(url.port(url.scheme() == QLatin1String("https") ? 443 : 80)),
                                           this);
        }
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
        // The list may have been replaced since state 10, by an empty one
        // too: the pass goes on with what it names now.
        if (m_rssFeeds.isEmpty()) {
            indice_RssLocal = 10;
            break;
        }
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
            // One silent feed must not hold back the others: it is skipped
            // and tried again at the next pass.
            qDebug().noquote() << QStringLiteral("Flux RSS sans réponse, ignoré pour ce passage:") << m_rssCurrentAddress;
            dropRssTransfer();
            dropCurrentFeed();
            indice_RssLocal = 10;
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
            qDebug().noquote() << QStringLiteral("Image RSS sans réponse, ignorée:") << m_rssPictureName;
            dropRssTransfer();
            indice_RssLocal = 34;
        }
        break;
    case 34:
        if (!m_rssPictures.isEmpty())
            m_rssPictures.removeFirst();
        indice_RssLocal = 30;
        break;
    case 40:
        // No feed came through in this pass (all failed or were silent):
        // the next pass comes as soon as after a pass without any feed.
        if (!m_rssRewritten)
            timerRefreshRss->setInterval(m_powerStatus == 1 ? kScreenOffRefreshMs : kNoFeedRefreshMs);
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
