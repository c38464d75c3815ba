#include "worker.h"

#include "datapath.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <limits>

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

int Worker::downloadSpeed(qint64 totalBytes, qint64 ms)
{
    if (ms == 0 || totalBytes <= 0)
        return 0;
    const qint64 speed = ms > 1000 ? totalBytes / (ms / 1000) : (totalBytes / ms) * 1000;
    return int(qMin<qint64>(speed, std::numeric_limits<int>::max()));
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
    if (m_FLAG_FichierTelecharge == 1) {
        // The running download keeps its reply; this one follows it.
        qDebug().noquote() << "download queued behind the running one:" << url;
        m_PendingDownloads.enqueue({url, folder, type});
        return;
    }
    m_UrlText = url;
    m_FilePath = folder;
    startDownload(type);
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

    qDebug().noquote() << "startRequestHttp-->url=" + m_Url.toString();
    startRequestHttp(m_Url);
    m_Chrono.start();
}

void Worker::startRequestHttp(const QUrl &url)
{
    m_Url = url;
    QNetworkRequest request(url);
    applyProxyStep(m_ManagerDownload, url.toString());
    applyTlsStep(request);

    QNetworkReply *reply = m_ManagerDownload->get(request);
    // The network layer reads ahead only this much: a fast server cannot
    // fill the memory while the file is written at the disk's pace.
    reply->setReadBufferSize(downloadReadAhead);
    m_ReplyDownload = reply;
    connect(reply, &QNetworkReply::finished, this, &Worker::httpFinished);
    connect(reply, &QNetworkReply::readyRead, this, &Worker::httpReadyRead);
    connect(reply, &QNetworkReply::downloadProgress, this, &Worker::updateDataReadProgress);

    m_FLAG_FichierTelecharge = 1;
    m_TimerDownload->start(m_StallTimeoutMs);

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
    if (!m_DownloadFault.isEmpty())
        return;

    if (m_AnnouncedBytes < 0) {
        const QVariant length = m_ReplyDownload->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            m_AnnouncedBytes = length.toLongLong();
    }

    const QByteArray data = m_ReplyDownload->readAll();
    if (m_AnnouncedBytes >= 0 && m_ReceivedBytes + data.size() > m_AnnouncedBytes) {
        m_DownloadFault = QStringLiteral("Download failed: body larger than the announced ")
                          + QString::number(m_AnnouncedBytes) + QStringLiteral(" bytes.");
        m_ReplyDownload->abort();
        return;
    }
    if (m_File->write(data) != data.size()) {
        m_DownloadFault = QStringLiteral("Unable to save the file ") + m_FilePathFull
                          + QStringLiteral(": ") + errorTail(m_File->errorString())
                          + QStringLiteral(".");
        m_DownloadFaultIsLocal = true;
        m_ReplyDownload->abort();
        return;
    }
    m_ReceivedBytes += data.size();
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

    const int speed = downloadSpeed(m_TotalBytes, m_Chrono.isValid() ? m_Chrono.elapsed() : 0);
    qDebug().noquote() << "Vitesse du fichier: " + QString::number(speed / 1000) + "(Ko/s)";
    qDebug() << "m_FLAG_FichierTelecharge=" << m_FLAG_FichierTelecharge;
    if (m_TotalBytes > speedReportThreshold)
        emit resultReady(QStringLiteral("m_FLAG_VitesseFichier"), speed);

    QNetworkReply *reply = m_ReplyDownload;
    if (reply && reply->isFinished() && reply->bytesAvailable() > 0)
        httpReadyRead();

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
                  + errorTail(m_File->errorString()) + QStringLiteral(".");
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
    m_ReplyDownload = nullptr;
    endDownload();
}

void Worker::endDownload()
{
    if (m_PendingDownloads.isEmpty())
        return;
    // Started from the event loop, after the results of this one are out.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_FLAG_FichierTelecharge == 1 || m_PendingDownloads.isEmpty())
                return;
            const PendingDownload next = m_PendingDownloads.dequeue();
            dourltodownload(next.url, next.folder, next.type);
        },
        Qt::QueuedConnection);
}
