#include "worker.h"

#include "globalsettings.h"
#include "proxyresolver.h"

#include <QDebug>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>

Worker::Worker(int stallTimeoutMs, int startStallTimeoutMs)
    : m_TimerDownload(new QTimer(this)),
      m_TimerUpload(new QTimer(this)),
      m_File(new QSaveFile(this)),
      m_FileUpload(new QFile(this)),
      m_ManagerDownload(new QNetworkAccessManager(this)),
      m_ManagerUpload(new QNetworkAccessManager(this)),
      m_ManagerPost(new QNetworkAccessManager(this)),
      m_ManagerDiffuser(new QNetworkAccessManager(this)),
      m_StallTimeoutMs(stallTimeoutMs),
      m_StartStallTimeoutMs(startStallTimeoutMs > 0 ? startStallTimeoutMs : stallTimeoutMs),
      m_DeadlineDownload(new QTimer(this)),
      m_DeadlineUpload(new QTimer(this))
{
    // The watchdogs are connected once; poll tells them apart by sender.
    connect(m_TimerDownload, &QTimer::timeout, this, &Worker::poll);
    connect(m_TimerUpload, &QTimer::timeout, this, &Worker::poll);
    setUpDeadline(m_DeadlineDownload, m_FLAG_FichierTelecharge, [this] {
        qWarning().noquote() << "download past its deadline, abandoned:" << urlForLog(m_Url);
        abortDownload(pastDeadline("Download", m_DownloadDeadlineMs), false);
    });
    setUpDeadline(m_DeadlineUpload, m_FLAG_FichierEnvoye, [this] {
        qWarning().noquote() << "upload past its deadline, abandoned:" << urlForLog(m_UploadUrl);
        abortUpload(pastDeadline("Upload", m_UploadDeadlineMs), false);
    });

    m_HeaderWatch = new QTimer(this);
    m_HeaderWatch->setInterval(DownloadHeaderCheckMs);
    connect(m_HeaderWatch, &QTimer::timeout, this, &Worker::watchDownloadHeader);

    // The service requests have no watchdog of their own: the access
    // managers abandon a reply that moves no byte for the stall time.
    m_ManagerPost->setTransferTimeout(m_StallTimeoutMs);
    m_ManagerDiffuser->setTransferTimeout(m_StallTimeoutMs);
    // The diffuser listens on the box itself: no proxy stands in between.
    m_ManagerDiffuser->setProxy(QNetworkProxy::NoProxy);
}

Worker::~Worker()
{
    // Transfers still running are abandoned without a result; a download's
    // temporary file goes with m_File.
    for (QNetworkReply *reply : {m_ReplyDownload.data(), m_ReplyUpload.data()}) {
        if (!reply)
            continue;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
    }
    for (int i = 0; i < int(Channel::Count); ++i) {
        QNetworkReply *reply = replyHandle(Channel(i));
        if (!reply)
            continue;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
    }
}

void Worker::doInfo(QString Dir, QString DirDownload, QString Marque, QString Modele,
                    QString Account, QString Serial)
{
    m_Dir = Dir;
    m_DirDownload = DirDownload;
    m_Marque = Marque;
    m_Modele = Modele;
    m_Account = Account;
    m_Serial = Serial;
}

void Worker::poll()
{
    qDebug() << "poll doing work in thread " << QThread::currentThreadId();

    // Each watchdog acts on its own transfer; a direct call looks at the
    // download first, then at the upload.
    const QObject *timer = sender();
    const bool forDownload = timer != m_TimerUpload;
    const bool forUpload = timer != m_TimerDownload;

    if (forDownload && m_FLAG_FichierTelecharge == 1) {
        if (!m_ReplyDownload || m_ReplyDownload->isFinished()) {
            httpFinished();
            return;
        }
        qDebug().noquote() << QStringLiteral("poll: téléchargement bloqué, abandon de la requête");
        if (!m_DownloadHeaderSeen)
            retireStuckManager(m_ManagerDownload, m_DownloadHop);
        m_ReplyDownload->abort();
        return;
    }

    if (forUpload && m_FLAG_FichierEnvoye == 1) {
        if (!m_ReplyUpload || m_ReplyUpload->isFinished()) {
            uploadFinishedHttp();
            return;
        }
        // No progress for the whole stall time: the upload failed.
        qDebug().noquote() << QStringLiteral("poll: envoi bloqué, abandon de la requête");
        retireUploadManagerIfHeld();
        m_ReplyUpload->abort();
    }
}

void Worker::cancelDownload(QString which)
{
    qDebug().noquote() << "cancel transfers:"
                       << (which.isEmpty() ? QStringLiteral("all") : urlForLog(which));
    const bool all = which.isEmpty();
    cancelWaiting(m_PendingDownloads,
                  [&](const PendingDownload &pending) { return all || pending.url == which; });
    if (m_FLAG_FichierTelecharge == 1 && (all || which == m_UrlText || which == m_FilePathFull))
        abortDownload(QStringLiteral("Download failed: cancelled."), true);

    cancelWaiting(m_PendingUploads,
                  [&](const PendingUpload &pending) { return all || pending.path == which; });
    if (m_FLAG_FichierEnvoye == 1
        && (all || which == m_UploadPath || which == m_UploadFile || which == m_UploadUrl))
        abortUpload(QStringLiteral("Upload failed: cancelled."), true);
}

void Worker::setUpDeadline(QTimer *timer, const qint32 &running, std::function<void()> expire)
{
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [&running, expire = std::move(expire)] {
        if (running == 1)
            expire();
    });
}

void Worker::abortTransfer(QNetworkReply *reply, QString &fault, bool &faultIsLocal,
                           const QString &message, bool local)
{
    if (fault.isEmpty()) {
        fault = message;
        faultIsLocal = local;
    }
    if (reply && !reply->isFinished())
        reply->abort();
}

int Worker::timerSpan(qint64 ms)
{
    return int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max()));
}

QString Worker::pastDeadline(const char *what, qint64 deadlineMs)
{
    return QLatin1String(what) + QStringLiteral(" failed: not complete after ")
           + QString::number(deadlineMs / 1000) + QStringLiteral(" s.");
}

void Worker::setDownloadLimits(qint64 maxBytes, qint64 deadlineMs)
{
    if (maxBytes > 0)
        m_MaxDownloadBytes = maxBytes;
    if (deadlineMs > 0)
        m_DownloadDeadlineMs = timerSpan(deadlineMs);
}

void Worker::setUploadDeadline(qint64 deadlineMs)
{
    if (deadlineMs > 0)
        m_UploadDeadlineMs = timerSpan(deadlineMs);
}

QNetworkRequest Worker::newRequest(QNetworkAccessManager *manager, const QUrl &url,
                                   const RequestSetup &setup)
{
    QNetworkRequest request(url);
    if (!setup.contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, setup.contentType);
    for (const auto &header : setup.headers)
        request.setRawHeader(header.first, header.second);
    if (setup.proxy)
        applyProxyStep(manager, url.toString(QUrl::RemoveUserInfo));
    if (setup.tls)
        applyTlsStep(request);
    return request;
}

void Worker::applyProxyStep(QNetworkAccessManager *manager, const QString &url)
{
    const QString answer = getProxyForUrl(url);
    const QNetworkProxy proxy = httpProxyFromAnswer(answer);
    if (proxy.type() == QNetworkProxy::HttpProxy)
        qDebug().noquote() << "Host=" + proxy.hostName()
                                  + " Port=" + QString::number(proxy.port());
    else if (!answer.isEmpty())
        qDebug().noquote() << "proxy answer not usable, direct connection:" << answer;
    // Each request goes the way the resolver answers for it: a proxy set for
    // an earlier request does not linger when the answer is now "direct".
    // Left alone when unchanged, so requests in flight on the manager keep
    // their connections.
    if (manager->proxy() != proxy)
        manager->setProxy(proxy);
}

void Worker::applyTlsStep(QNetworkRequest &request)
{
    const QString board = GlobalSettings::getSystemBoard();
    if (board != QLatin1String("raspbian") && board != QLatin1String("android"))
        return;
    QSslConfiguration tls = request.sslConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    request.setSslConfiguration(tls);
}

QString Worker::urlForLog(const QUrl &url)
{
    return url.toString(QUrl::RemoveUserInfo);
}

QString Worker::urlForLog(const QString &url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    if (parsed.isValid())
        return urlForLog(parsed);
    // Not a URL the parser takes: drop whatever stands between the scheme
    // and an "@" all the same.
    static const QRegularExpression userInfo(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*://)[^/?#]*@"));
    QString text = url;
    return text.replace(userInfo, QStringLiteral("\\1"));
}

QString Worker::maskedKey(const QString &key)
{
    return key.left(4) + QStringLiteral("****");
}

QString Worker::queryValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString Worker::errorTail(const QString &description)
{
    const qsizetype slash = description.lastIndexOf(QLatin1Char('/'));
    QString tail = slash >= 0 ? description.mid(slash + 1) : description;
    // Right after "//", the tail is the authority of a URL without a path:
    // its user info stays out of the messages.
    if (slash > 0 && description.at(slash - 1) == QLatin1Char('/')) {
        static const QRegularExpression userInfo(QStringLiteral("^[^\\s@]*@"));
        tail.remove(userInfo);
    }
    return tail;
}
