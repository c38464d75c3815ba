#include "worker.h"

#include "datapath.h"
#include "peerconnections.h"

#include <QDebug>
#include <QDir>
#include <QHostAddress>
#include <QHostInfo>
#include <QFileInfo>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStorageInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>


namespace {

// Total sizes above this report the speed of the download.
constexpr qint64 speedReportThreshold = 500000;

constexpr qint64 downloadReadAhead = 1024 * 1024;

QString withTrailingSlash(const QString &folder)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

} // namespace

using namespace Sockets;

int Worker::downloadSpeed(qint64 totalBytes, qint64 ms)
{
    constexpr qint64 most = std::numeric_limits<int>::max();
    if (ms <= 0 || totalBytes <= 0)
        return 0;
    if (ms > 1000)
        return int(qMin(totalBytes / (ms / 1000), most));
    // Per millisecond first, as whole numbers; checked before it is scaled
    // so that no size can wrap around.
    const qint64 perMs = totalBytes / ms;
    return int(perMs > most / 1000 ? most : perMs * 1000);
}

QString Worker::downloadFileName(const QUrl &url)
{
    QString name = url.path(QUrl::FullyDecoded);
    // Decoding may bring back separators ("%2F", "%5C"): only the last
    // segment names the file.
    const qsizetype cut = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    name = name.mid(cut + 1);
    if (name.isEmpty())
        return QStringLiteral("index.html");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return name;
}

void Worker::dourltodownload(QString url, QString folder, int type)
{
    // The running download keeps its reply; this one follows it, and the
    // ones already waiting.
    if (m_FLAG_FichierTelecharge == 1 || !m_PendingDownloads.isEmpty()) {
        qDebug().noquote() << "download queued behind the running one:" << urlForLog(url);
        m_PendingDownloads.enqueue({url, folder, type});
        return;
    }
    beginDownload({url, folder, type});
}

void Worker::beginDownload(const PendingDownload &download)
{
    m_UrlText = download.url;
    m_FilePath = download.folder;
    startDownload(download.type);
}

void Worker::startDownload(int type)
{
    qDebug() << "DOWNLOAD id thread: " << QThread::currentThreadId()
             << "Priority thread: " << QThread::currentThread()->priority();

    // A text without a scheme is an http URL.
    m_Url = QUrl::fromUserInput(m_UrlText);
    const QString fileName = downloadFileName(m_Url);

    // The folder and the file name come from outside: both pass the data
    // tree's name rule, and a refused one leaves m_FilePathFull empty.
    const QString folder = withTrailingSlash(dataPath(m_FilePath));
    m_DownloadType = type;
    const QString inFolder = (type == 0 || type == 2) ? withTrailingSlash(m_FilePath) : m_DirDownload;
    m_FilePathFull = folder.isEmpty() ? QString() : dataPath(inFolder + fileName);

    if (!folder.isEmpty())
        QDir().mkpath(folder);
    qDebug().noquote() << "filepath: " + folder;
    qDebug().noquote() << "filepathfull: " + m_FilePathFull;

    // Each download starts from nothing: its speed uses its own size only.
    m_TotalBytes = 0;
    m_AnnouncedBytes = -1;
    m_ReceivedBytes = 0;
    m_SizeChecked = false;
    m_DownloadFault.clear();
    m_DownloadFaultIsLocal = false;

    if (fileName.isEmpty()) {
        failDownloadBeforeSend(QStringLiteral("Unable to save the file ") + m_FilePathFull
                               + QStringLiteral(": the URL names no file."));
        return;
    }
    if (m_FilePathFull.isEmpty()) {
        failDownloadBeforeSend(QStringLiteral("Unable to save the file ")
                               + QStringLiteral("(refused name): it would leave the data tree."));
        return;
    }

    // The data go to a temporary file beside the target, which replaces the
    // old file only when the whole body has arrived: a failed download keeps
    // the previous copy instead of leaving the box without one.
    m_File->setFileName(m_FilePathFull);
    if (!m_File->open(QIODevice::WriteOnly)) {
        failDownloadBeforeSend(QStringLiteral("Unable to save the file ") + m_FilePathFull
                               + QStringLiteral(": ") + errorTail(m_File->errorString())
                               + QStringLiteral("."));
        return;
    }

    qDebug().noquote() << "startRequestHttp-->url=" + urlForLog(m_Url);
    startRequestHttp(m_Url);
    m_Chrono.start();
}

void Worker::startRequestHttp(const QUrl &url)
{
    m_Url = url;
    m_DownloadHop = url;
    const QNetworkRequest request = newRequest(m_ManagerDownload, url, {});
    // The connections to that port open before the request are not this
    // answer's (taken before it goes out: its own may be quick to come).
    m_ConnectionsToCut.clear();
    noteHeaderConnections();
    QNetworkReply *reply = m_ManagerDownload->get(request);
    // The network layer reads ahead only this much: a fast server cannot
    // fill the memory while the file is written at the disk's pace.
    reply->setReadBufferSize(downloadReadAhead);
    m_ReplyDownload = reply;
    connect(reply, &QNetworkReply::finished, this, &Worker::httpFinished);
    connect(reply, &QNetworkReply::readyRead, this, &Worker::httpReadyRead);
    connect(reply, &QNetworkReply::downloadProgress, this, &Worker::updateDataReadProgress);
    // The announced size is checked before the first byte is written.
    m_DownloadHeaderSeen = false;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        // The header of a redirect is not the answer's: the bounds go on to
        // the next server's header. The network layer leaves the redirect
        // target unset on a redirect it follows, and may tell the same header
        // again after the redirect: taken for the answer's, it stopped both
        // bounds while the next server's header never ended. A redirect it
        // does not follow ends the answer at once.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status / 100 == 3)
            return;
        m_DownloadHeaderSeen = true;
        m_HeaderWatch->stop();
        checkAnnouncedSize();
    });
    // The header section is bounded in time: its bytes are read by the
    // network layer, which gives no hold on them until it has them all.
    QTimer::singleShot(DownloadHeaderTimeoutMs, reply, [this, reply] {
        if (reply != m_ReplyDownload || m_DownloadHeaderSeen || reply->isFinished())
            return;
        qWarning().noquote() << "download answer header not complete after"
                             << DownloadHeaderTimeoutMs / 1000 << "s, abandoned:" << urlForLog(reply->url());
        abortDownload(QStringLiteral("Download failed: answer header not complete after ")
                          + QString::number(DownloadHeaderTimeoutMs / 1000) + QStringLiteral(" s."),
                      false);
    });

    m_HeaderWatch->start();
    // A redirect: the answer header is awaited from the new server, within
    // the same time bound, its connections watched and cut as the first's.
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl &target) {
        if (reply != m_ReplyDownload)
            return;
        m_DownloadHop = m_DownloadHop.resolved(target);
        m_DownloadHeaderSeen = false;
        noteHeaderConnections();
        m_HeaderWatch->start();
    });

    m_FLAG_FichierTelecharge = 1;
    m_TimerDownload->start(m_StartStallTimeoutMs);
    m_DeadlineDownload->start(timerSpan(m_DownloadDeadlineMs));

    emit resultReady(QStringLiteral("m_FLAG_FichierTelecharge"), 1);
    emit Message(QStringLiteral("Téléchargement en cours..."));
}

void Worker::failDownloadBeforeSend(const QString &message)
{
    qWarning().noquote() << "download not started:" << message;
    emit resultReady(QStringLiteral("m_FLAG_FichierTelecharge"), 1);
    emit Message(message);
    m_FLAG_FichierTelecharge = 3;
    emit resultReady(QStringLiteral("m_FLAG_FichierTelecharge"), 3);
    endDownload();
}

void Worker::httpReadyRead()
{
    if (!m_ReplyDownload) {
        qCritical() << "reply is NULL in httpReadyRead()";
        return;
    }
    if (!m_DownloadFault.isEmpty() || !checkAnnouncedSize())
        return;

    // At most the reply's read buffer: memory stays flat whatever comes.
    const QByteArray data = m_ReplyDownload->readAll();
    if (m_AnnouncedBytes >= 0 && m_ReceivedBytes + data.size() > m_AnnouncedBytes) {
        abortDownload(QStringLiteral("Download failed: body larger than the announced ")
                          + QString::number(m_AnnouncedBytes) + QStringLiteral(" bytes."),
                      false);
        return;
    }
    if (m_ReceivedBytes + data.size() > m_MaxDownloadBytes) {
        abortDownload(QStringLiteral("Download failed: larger than the limit of ")
                          + QString::number(m_MaxDownloadBytes) + QStringLiteral(" bytes."),
                      false);
        return;
    }
    // Flushed at once, so that a full disk shows here and not at the end.
    if (m_File->write(data) != data.size() || !m_File->flush()) {
        abortDownload(QStringLiteral("Unable to save the file ") + m_FilePathFull
                          + QStringLiteral(": ") + writeFailure(data.size()) + QStringLiteral("."),
                      true);
        return;
    }
    m_ReceivedBytes += data.size();
}

bool Worker::checkAnnouncedSize()
{
    if (m_SizeChecked || !m_ReplyDownload || !m_DownloadFault.isEmpty())
        return m_DownloadFault.isEmpty();
    // Only the body of a success is saved; a redirect or an error page has
    // its own size, bounded by the count all the same.
    const QVariant status = m_ReplyDownload->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() / 100 != 2)
        return true;
    m_SizeChecked = true;
    const QVariant length = m_ReplyDownload->header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid())
        return true;
    m_AnnouncedBytes = length.toLongLong();
    if (m_AnnouncedBytes > m_MaxDownloadBytes) {
        abortDownload(QStringLiteral("Download failed: ") + QString::number(m_AnnouncedBytes)
                          + QStringLiteral(" bytes announced, more than the limit of ")
                          + QString::number(m_MaxDownloadBytes) + QStringLiteral(" bytes."),
                      false);
        return false;
    }
    const QStorageInfo disk(QFileInfo(m_FilePathFull).absolutePath());
    if (disk.isValid() && m_AnnouncedBytes > disk.bytesAvailable() - DiskReserveBytes) {
        qWarning().noquote() << "download refused:" << m_AnnouncedBytes << "bytes announced,"
                             << disk.bytesAvailable() << "bytes free on" << disk.rootPath();
        abortDownload(QStringLiteral("Unable to save the file ") + m_FilePathFull
                          + QStringLiteral(": disk full."),
                      true);
        return false;
    }
    return true;
}

void Worker::abortDownload(const QString &message, bool local)
{
    if (m_ReplyDownload && !m_ReplyDownload->isFinished() && !m_DownloadHeaderSeen)
        retireStuckManager(m_ManagerDownload, m_DownloadHop);
    abortTransfer(m_ReplyDownload, m_DownloadFault, m_DownloadFaultIsLocal, message, local);
}

quint16 Worker::downloadPeerPort() const
{
    const QNetworkProxy proxy = m_ManagerDownload->proxy();
    if (proxy.type() == QNetworkProxy::HttpProxy)
        return proxy.port();
    return quint16(m_DownloadHop.port(m_DownloadHop.scheme() == QLatin1String("https") ? 443 : 80));
}

void Worker::noteHeaderConnections()
{
    m_HeaderBaseline.clear();
    m_HeaderOverLimit.clear();
    for (const PeerConnection &connection : connectionsTo(downloadPeerPort()))
        m_HeaderBaseline.insert(connection.fd, connection.received);
    // Another part of the program may fetch from another host on the same
    // port meanwhile: its connections are not this download's.
    m_HeaderPeers.clear();
    const QNetworkProxy proxy = m_ManagerDownload->proxy();
    const QString host = proxy.type() == QNetworkProxy::HttpProxy ? proxy.hostName() : m_DownloadHop.host();
    QHostAddress literal;
    if (literal.setAddress(host)) {
        m_HeaderPeers = {literal};
        return;
    }
    const QUrl hop = m_DownloadHop;
    QHostInfo::lookupHost(host, this, [this, hop](const QHostInfo &info) {
        if (hop == m_DownloadHop)
            m_HeaderPeers = info.addresses();
    });
}

void Worker::watchDownloadHeader()
{
    if (!m_ReplyDownload || m_DownloadHeaderSeen || m_ReplyDownload->isFinished()) {
        m_HeaderWatch->stop();
        return;
    }
    // A connection past the size at two checks in a row: a header that
    // ended at the first would have been told by now, so what came is
    // header, not the body behind it.
    QHash<int, quint64> over;
    QHash<int, quint64> confirmed;
    for (const PeerConnection &connection : connectionsTo(downloadPeerPort())) {
        // Only connections made since the request went out: one that was
        // open before may still drain an abandoned answer (a lower count
        // than before: the number now names a new connection).
        const auto before = m_HeaderBaseline.constFind(connection.fd);
        if (before != m_HeaderBaseline.cend() && connection.received >= before.value())
            continue;
        if (connection.received <= quint64(DownloadHeaderMaxBytes))
            continue;
        const auto sameHost = [&](const QHostAddress &a) { return a.isEqual(connection.peer, QHostAddress::TolerantConversion); };
        if (std::none_of(m_HeaderPeers.cbegin(), m_HeaderPeers.cend(), sameHost))
            continue;
        over.insert(connection.fd, connection.received);
        if (m_HeaderOverLimit.contains(connection.fd) && m_HeaderOverLimit.value(connection.fd) <= connection.received)
            confirmed.insert(connection.fd, connection.received);
    }
    m_HeaderOverLimit = over;
    if (confirmed.isEmpty())
        return;
    qWarning().noquote() << "download answer header past" << DownloadHeaderMaxBytes << "bytes, abandoned:"
                         << urlForLog(m_Url);
    m_ConnectionsToCut = confirmed;
    abortDownload(QStringLiteral("Download failed: answer header larger than ")
                      + QString::number(DownloadHeaderMaxBytes) + QStringLiteral(" bytes."),
                  false);
}

void Worker::retireStuckManager(QNetworkAccessManager *&manager, const QUrl &url)
{
    // The network thread of a manager reads an answer header for as long
    // as its bytes keep coming (a byte at a time, into memory), and serves
    // nothing else meanwhile, the abort included: the next transfers go
    // through a manager of their own. A few are kept aside; the oldest goes
    // when more pile up.
    constexpr int keptAside = 4;
    qWarning().noquote() << "connection held by an answer that never ends, new connection manager:" << urlForLog(url);
    QNetworkAccessManager *stuck = manager;
    m_RetiredManagers.append(stuck);
    if (m_RetiredManagers.size() > keptAside)
        m_RetiredManagers.takeFirst()->deleteLater();
    manager = new QNetworkAccessManager(this);

    // Its connection is cut (on Linux), so that the thread reads the end
    // and the server is let go: the abort alone would wait for the header.
    const QNetworkProxy proxy = stuck->proxy();
    const bool proxied = proxy.type() == QNetworkProxy::HttpProxy;
    const QString host = proxied ? proxy.hostName() : url.host();
    const quint16 port = proxied ? proxy.port() : quint16(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
    const QHash<int, quint64> known = std::exchange(m_ConnectionsToCut, {});
    if (!known.isEmpty()) {
        // Found by its byte count: cut at once, if it is the same one still.
        int count = 0;
        for (auto it = known.cbegin(); it != known.cend(); ++it) {
            const QList<PeerConnection> now = connectionsTo(port, it.key());
            if (!now.isEmpty() && now.first().received >= it.value())
                count += cutConnection(it.key());
        }
        qDebug().noquote() << "connections of the dropped transfer cut:" << count << "to" << host << port;
        return;
    }
    // Otherwise the ones with bytes waiting to that host.
    cutWaitingConnections(host, port, this);
}

QString Worker::writeFailure(qint64 pending) const
{
    const QStorageInfo disk(QFileInfo(m_FilePathFull).absolutePath());
    if (disk.isValid() && disk.bytesAvailable() < qMax<qint64>(pending, 1))
        return QStringLiteral("disk full");
    return errorTail(m_File->errorString());
}

void Worker::updateDataReadProgress(qlonglong bytesRead, qlonglong totalBytes)
{
    qDebug() << "updateDataReadProgress Read" << bytesRead << "of Total:" << totalBytes;
    m_TotalBytes = totalBytes;
    m_TimerDownload->start(m_StallTimeoutMs);
    emit ActivityDownload(0);
}

void Worker::httpFinished()
{
    qDebug() << "httpFinished: ";
    if (m_FLAG_FichierTelecharge != 1)
        return;

    QNetworkReply *reply = m_ReplyDownload;
    if (reply && reply->isFinished() && reply->bytesAvailable() > 0)
        httpReadyRead();

    // From the bytes that arrived, not from what the server announced. A
    // transfer that ended within the clock's first millisecond took one.
    const int speed = downloadSpeed(m_ReceivedBytes, m_Chrono.isValid() ? qMax<qint64>(1, m_Chrono.elapsed()) : 0);
    qDebug().noquote() << "Vitesse du fichier: " + QString::number(speed / 1000) + "(Ko/s)";
    qDebug() << "m_FLAG_FichierTelecharge=" << m_FLAG_FichierTelecharge;
    if (m_ReceivedBytes > speedReportThreshold)
        emit resultReady(QStringLiteral("m_FLAG_VitesseFichier"), speed);

    QString failure = m_DownloadFault;
    bool local = m_DownloadFaultIsLocal;
    if (failure.isEmpty() && (!reply || reply->error() != QNetworkReply::NoError))
        failure = QStringLiteral("Download failed: ")
                  + errorTail(reply ? reply->errorString() : QStringLiteral("no reply"))
                  + QStringLiteral(".");
    if (failure.isEmpty() && m_AnnouncedBytes >= 0 && m_ReceivedBytes != m_AnnouncedBytes)
        failure = QStringLiteral("Download failed: ") + QString::number(m_ReceivedBytes)
                  + QStringLiteral(" of ") + QString::number(m_AnnouncedBytes)
                  + QStringLiteral(" bytes.");
    if (failure.isEmpty() && !m_File->commit()) {
        failure = QStringLiteral("Unable to save the file ") + m_FilePathFull + QStringLiteral(": ")
                  + writeFailure(0) + QStringLiteral(".");
        local = true;
    }

    if (!failure.isEmpty()) {
        // Nothing of a failed download appears under the target name.
        if (m_File->isOpen()) {
            m_File->cancelWriting();
            m_File->commit();
        }
        emit Message(failure);
        if (m_DownloadType != 2 && !local) {
            m_FLAG_IndicConnect = 1;
            emit resultReady(QStringLiteral("m_FLAG_IndicConnect"), 1);
        }
        qDebug().noquote() << "Download failed Command: " + failure;
        // What the server answered (0: no answer, or the failure was ours),
        // so that a missing file can be told from a server error.
        emit resultReady(QStringLiteral("m_FLAG_StatutHTTP"),
                         local || !reply ? 0 : reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
        m_FLAG_FichierTelecharge = 3;
        emit resultReady(QStringLiteral("m_FLAG_FichierTelecharge"), 3);
    } else {
        m_FLAG_IndicConnect = 2;
        emit resultReady(QStringLiteral("m_FLAG_IndicConnect"), 2);
        m_FLAG_FichierTelecharge = 2;
        emit resultReady(QStringLiteral("m_FLAG_FichierTelecharge"), 2);
        qDebug() << "HttpFinished worker";
    }

    if (reply) {
        disconnect(reply, nullptr, this, nullptr);
        reply->deleteLater();
    }
    m_TimerDownload->stop();
    m_DeadlineDownload->stop();
    m_HeaderWatch->stop();
    m_ReplyDownload = nullptr;
    endDownload();
}

void Worker::refuseDownload(const PendingDownload &download)
{
    qDebug().noquote() << "queued download cancelled:" << urlForLog(download.url);
    m_UrlText = download.url;
    failDownloadBeforeSend(QStringLiteral("Download failed: cancelled."));
}

void Worker::endDownload()
{
    startNextWaiting(m_PendingDownloads, m_FLAG_FichierTelecharge, &Worker::beginDownload,
                     &Worker::refuseDownload);
}
