/*
 * Runs a Worker on a thread of its own and stands in for it on the caller's side. Requests emitted
 * as signals here are queued to the worker's slots, and its results come back as signals of this
 * object. The constructor wires and starts everything; the destructor ends the thread within a
 * bounded wait.
 */
#include "controller.h"

#include <QDebug>
#include <QThread>

Controller::Controller(int stallTimeoutMs, int startStallTimeoutMs)
    : m_Thread(new QThread)
{
    // Created without a parent, because moveToThread refuses an object that has one.
    auto *worker = new Worker(stallTimeoutMs, startStallTimeoutMs);
    worker->moveToThread(m_Thread);
    // The worker is deleted through its own thread: deferred deletions are still carried out there
    // after finished is emitted.
    connect(m_Thread, &QThread::finished, worker, &QObject::deleteLater);

    // Sender and receiver live in different threads: every request and
    // every result travels as a queued event with copies of its arguments.
    connect(this, &Controller::signalurltodownload, worker, &Worker::dourltodownload);
    // Being queued, a cancel is seen only once the worker is back in its event loop, and after the
    // requests emitted before it.
    connect(this, &Controller::signalCancelDownload, worker, &Worker::cancelDownload);
    connect(this, &Controller::signalDownloadLimits, worker, &Worker::setDownloadLimits);
    connect(this, &Controller::signalUploadDeadline, worker, &Worker::setUploadDeadline);
    connect(this, &Controller::signalurltoUpload, worker, &Worker::dourltoUpload);
    connect(this, &Controller::signalInfo, worker, &Worker::doInfo);
    connect(this, &Controller::signalMoveFolder, worker, &Worker::MoveFolder);
    connect(this, &Controller::signalcopyFolder, worker, &Worker::copyFolder);
    connect(this, &Controller::signalAssociationPlayerHttp, worker,
            &Worker::doAssociationPlayerHttp);
    connect(this, &Controller::signalInfoPlayerHttp, worker, &Worker::doInfoPlayerHttp);
    connect(this, &Controller::signalNewSerial, worker, &Worker::doNewSerial);
    connect(this, &Controller::signalNewPrice, worker, &Worker::doPrice);
    connect(this, &Controller::signalNewPython, worker, &Worker::doPython);
    connect(this, &Controller::signalInfoEvents, worker, &Worker::doInfoEvents);
    connect(this, &Controller::signalNewNfcTicket, worker, &Worker::doNfcTicket);
    connect(this, &Controller::signalNewBarCode, worker, &Worker::doBarCode);
    connect(this, &Controller::signalNewOlfactif, worker, &Worker::doOlfactif);
    connect(this, &Controller::signalStatusOlfactif, worker, &Worker::doStatusOlfactif);
    connect(this, &Controller::signalServiceAddresses, worker, &Worker::setServiceAddresses);

    // Signals linked to signals: each result is emitted again from the thread this object lives
    // in, so receivers there need no locking.
    connect(worker, &Worker::resultReady, this, &Controller::signalHTTPStatus);
    connect(worker, &Worker::Message, this, &Controller::signalMessage);
    connect(worker, &Worker::ActivityDownload, this, &Controller::signalActivityDownload);
    connect(worker, &Worker::signalReadyAssociation, this, &Controller::signalAssociationStatus);
    connect(worker, &Worker::signalReadyInfoPlayer, this, &Controller::signalInfoPlayerStatus);
    connect(worker, &Worker::signalReadyInfoSerial, this, &Controller::signalInfoSerial);
    connect(worker, &Worker::signalReadyPrice, this, &Controller::signalInfoPrice);
    connect(worker, &Worker::signalReadyPython, this, &Controller::signalInfoPython);
    connect(worker, &Worker::signalReadyInfoEvents, this, &Controller::signalInfoEventsStatus);
    connect(worker, &Worker::signalReadyStatusOlfactif, this,
            &Controller::signalInfoStatusOlfactif);
    connect(worker, &Worker::signalReadyStatusQrcode, this, &Controller::signalInfoStatusQrcode);

    m_Thread->start(QThread::LowestPriority);
}

Controller::~Controller()
{
    // Transfers still running are abandoned: the worker and its replies go
    // when the thread's event loop ends. A folder move in progress stops
    // at its next file.
    m_Thread->requestInterruption();
    // quit only ends the event loop once the running slot returns; the interruption request above
    // is what a long slot can poll to return early.
    m_Thread->quit();
    // Blocks the calling thread for at most ShutdownWaitMs. Only a finished QThread may be
    // deleted, as destroying a running one aborts the program.
    if (m_Thread->wait(ShutdownWaitMs)) {
        delete m_Thread;
        return;
    }
    qWarning() << "Controller: worker thread still busy after" << ShutdownWaitMs
               << "ms; left to finish on its own";
    // The thread object has no parent, so it outlives this one and deletes itself when its work
    // ends.
    connect(m_Thread, &QThread::finished, m_Thread, &QObject::deleteLater);
    // The thread may have finished between the timed-out wait and the connect, and its signal
    // would then be missed. A second deleteLater does no harm.
    if (m_Thread->isFinished())
        m_Thread->deleteLater();
}

// Still owned by this object: the pointer must not be used after the destructor has run.
QThread *Controller::workerThread() const
{
    return m_Thread;
}
