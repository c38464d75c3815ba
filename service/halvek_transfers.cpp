#include "halvek.h"

#include "controller.h"
#include "datapath.h"
#include "kvfile.h"

#include <QDebug>
#include <QDir>
#include <QFile>

// The worker carries one download and one upload at a time, each kind in
// the order it was asked for, and reports one end (2 or 3) per request. The
// window keeps the owners in that same order: the front owner is the one
// whose transfer ended. An owner that asked again since only sees the end of
// its latest request.

namespace {

std::size_t slot(Halvek::TransferOwner owner)
{
    return std::size_t(owner);
}

} // namespace

void Halvek::wireTransfers()
{
    connect(m_controller.get(), &Controller::signalHTTPStatus, this, &Halvek::slotSetHTTPStatus);
    connect(m_controller.get(), &Controller::signalActivityDownload, this, &Halvek::slotActivityDownload);
}

QString Halvek::reportFile(TransferOwner owner)
{
    // One file per owner: the worker reads a report's file only when its
    // upload begins, so a report queued behind another upload must not find
    // a later report's text in its place.
    switch (owner) {
    case TransferOwner::SystemUpdate:
        return QStringLiteral("DATA/LOG/ftp-report-update.tarvo");
    case TransferOwner::Backup:
        return QStringLiteral("DATA/LOG/ftp-report-backup.tarvo");
    default:
        return QStringLiteral("DATA/LOG/ftp-report.tarvo");
    }
}

void Halvek::requestReport(TransferOwner owner, const QString &word)
{
    // The report is carried by its name; its body is its own word, never
    // what an earlier report or anything else left in the file.
    const QString relative = reportFile(owner);
    const QString path = dataPath(relative);
    QDir().mkpath(dataPath(QStringLiteral("DATA/LOG")));
    if (!replaceFileAtomically(path, word.toUtf8())) {
        // An older text is not sent under this word: without a file the
        // upload fails, and is reported as failed.
        qWarning().noquote() << QStringLiteral("report file not written, report not sent: ") + path;
        QFile::remove(path);
    }
    requestUpload(owner, QString(), relative, word, 0, 0);
}

void Halvek::requestDownload(TransferOwner owner, const QString &url, const QString &folder, int type)
{
    TransferState &state = m_downloads[slot(owner)];
    state.ticket = ++m_lastTicket;
    state.status = 1;
    state.idleTicks = 0;
    m_downloadTickets.enqueue({owner, state.ticket, url});
    emit m_controller->signalurltodownload(url, folder, type);
}

void Halvek::requestUpload(TransferOwner owner, const QString &nameFileCloud, const QString &path,
                           const QString &state, int type, int typePath)
{
    TransferState &upload = m_uploads[slot(owner)];
    upload.ticket = ++m_lastTicket;
    upload.status = 1;
    m_uploadTickets.enqueue({owner, upload.ticket, path});
    emit m_controller->signalurltoUpload(nameFileCloud, path, state, type, typePath);
}

int Halvek::downloadStatus(TransferOwner owner) const
{
    return m_downloads[slot(owner)].status;
}

int Halvek::uploadStatus(TransferOwner owner) const
{
    return m_uploads[slot(owner)].status;
}

int Halvek::countDownloadIdleTick(TransferOwner owner)
{
    return ++m_downloads[slot(owner)].idleTicks;
}

void Halvek::abandonDownload(TransferOwner owner)
{
    TransferState &state = m_downloads[slot(owner)];
    if (state.status != 1)
        return;
    state.status = 3;
    // The worker ends it (or drops it from its queue) and reports that end,
    // which then finds the owner no longer waiting for it.
    for (const TransferTicket &ticket : std::as_const(m_downloadTickets)) {
        if (ticket.ticket == state.ticket) {
            emit m_controller->signalCancelDownload(ticket.url);
            break;
        }
    }
}

void Halvek::transferEnded(QQueue<TransferTicket> &queue, TransferStates &states, int status)
{
    if (queue.isEmpty()) {
        qDebug().noquote() << QStringLiteral("slotSetHTTPStatus: end of a transfer nobody asked for");
        return;
    }
    const TransferTicket ended = queue.dequeue();
    TransferState &state = states[slot(ended.owner)];
    if (state.ticket == ended.ticket && state.status == 1)
        state.status = status;
}

void Halvek::slotSetHTTPStatus(QString str, int status)
{
    qDebug().noquote() << QStringLiteral("slotSetHTTPStatus:%1").arg(str);
    // Starts (1) are known from the requests; only ends are handed out.
    if (str == QLatin1String("m_FLAG_FichierTelecharge")) {
        if (status == 2 || status == 3)
            transferEnded(m_downloadTickets, m_downloads, status);
    } else if (str == QLatin1String("m_FLAG_FichierEnvoye")) {
        if (status == 2 || status == 3)
            transferEnded(m_uploadTickets, m_uploads, status);
    } else if (str == QLatin1String("m_FLAG_Copy")) {
        m_copyStatus = status;
    } else if (str == QLatin1String("m_FLAG_VitesseFichier")) {
        m_speedStatus = status;
    } else if (str == QLatin1String("m_FLAG_IndicConnect")) {
        m_connectStatus = status;
    }
}

void Halvek::slotActivityDownload(int activity)
{
    // Progress belongs to the download running now: the front one.
    if (m_downloadTickets.isEmpty())
        return;
    const TransferTicket &running = m_downloadTickets.head();
    TransferState &state = m_downloads[slot(running.owner)];
    if (state.ticket == running.ticket)
        state.idleTicks = activity;
}
