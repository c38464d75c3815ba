#pragma once

#include "worker.h"

#include <QObject>
#include <QString>

class QThread;

// Front of the transfer service, kept by a component in its own (GUI)
// thread. It owns one worker thread running one `Worker`; components ask for
// work by emitting the request signals, and the results come back as the
// result signals, delivered as queued events in the component's thread.
class Controller : public QObject
{
    Q_OBJECT

public:
    // Longest wait for the worker thread when the Controller goes; a
    // transfer still running then is abandoned without a result.
    static constexpr int ShutdownWaitMs = 5000;

    // `stallTimeoutMs`, `startStallTimeoutMs`: see Worker::Worker.
    explicit Controller(int stallTimeoutMs = Worker::DefaultStallTimeoutMs,
                        int startStallTimeoutMs = 0);
    ~Controller() override;

    // The thread the worker runs in.
    QThread *workerThread() const;

signals:
    // Requests, each handled by the Worker slot of the same arguments.
    void signalurltodownload(QString url, QString folder, int type);
    // Ends the download or upload of `which`, or every one when empty; see
    // Worker::cancelDownload.
    void signalCancelDownload(QString which);
    // Size cap and overall deadline of every later download.
    void signalDownloadLimits(qint64 maxBytes, qint64 deadlineMs);
    // Overall deadline of every later upload.
    void signalUploadDeadline(qint64 deadlineMs);
    void signalurltoUpload(QString NameFileCloud, QString path, QString State, int type,
                           int typePath = 0);
    void signalInfo(QString Dir, QString DirDownload, QString Marque, QString Modele,
                    QString Account, QString Serial);
    void signalMoveFolder(QString Source, QString Destination, bool SourceFileRemove,
                          bool DestinationFileRemove);
    void signalcopyFolder(QString Source, QString Destination, bool SourceFileRemove,
                          bool DestinationFileRemove);
    void signalAssociationPlayerHttp(QString Compte, QString Login, QString Groupe,
                                     QString Serial, QString CodeMacAddress, QString Name);
    void signalInfoPlayerHttp(QString Serial);
    void signalNewSerial(QString TypeSerial, QString macAddress);
    void signalNewPrice(QString provRef, QString provWidth, QString provHeight,
                        QString serialNumber);
    void signalNewPython(QString compte, QString uuid);
    void signalInfoEvents(QString Id);
    void signalNewNfcTicket(QString Compte, QString Serial);
    void signalNewBarCode(QString id, QString name);
    void signalNewOlfactif(QString intensity);
    void signalStatusOlfactif();
    // Test seam: see Worker::setServiceAddresses.
    void signalServiceAddresses(Worker::ServiceAddresses addresses);

    // Signals of the service program's window; no worker operation answers
    // them.
    void operate(QString text);
    void signalfilepath(QString path);
    void signalfileCAPdownload(QString path);

    // Results, re-emitted from the Worker.
    void signalHTTPStatus(QString result, int status);
    void signalMessage(QString result);
    void signalActivityDownload(int activity);
    void signalAssociationStatus(bool ok, QString message);
    void signalInfoPlayerStatus(QString error, QString Compte, QString CodePostale, QString Ville,
                                QString NomPlayer, QString Groupe, QString Latitude,
                                QString Longitude);
    void signalInfoSerial(QString error, QString Serial, QString shortCode);
    void signalInfoPrice(QString error, QString UrlImage);
    void signalInfoPython(QString compte, QString uuid);
    void signalInfoEventsStatus(QString error, QString Events);
    void signalInfoStatusOlfactif(QString m_strErreurOlfactif, QString m_capsuleId,
                                  QString m_fragranceId, QString m_fragranceName,
                                  QString m_current, QString m_end);
    void signalInfoStatusQrcode(QString m_strErreur, QString m_Id);

private:
    // Held by pointer: a thread that outlives the bounded wait is left to
    // finish on its own instead of being destroyed while it runs.
    QThread *m_Thread;
};
