#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QUrl>

#include <array>
#include <functional>

class QFile;
class QJsonObject;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QSaveFile;
class QTimer;

// The transfer half of the transfer service: lives in the worker thread of
// its `Controller` and carries downloads, uploads, folder moves and the
// requests to the management, ticketing, queue and diffuser services. Its
// slots are reached only through the `Controller`'s queued connections; its
// results go back through its signals.
//
// One transfer of a kind runs at a time. A download or an upload asked for
// while another of the same kind runs waits in a queue and starts when the
// running one has reported its end. The service requests do the same per
// reply handle: a request whose handle is busy waits for the running one
// (an identical request already waiting is not queued twice), so that no
// answer is taken for another request's.
class Worker : public QObject
{
    Q_OBJECT

public:
    // A download or upload that makes no progress for this long is abandoned
    // and reported as failed; requests to the services time out after it too.
    static constexpr int DefaultStallTimeoutMs = 30000;
    // Largest download taken by default; a body announced or grown past it
    // is refused and reported as failed.
    static constexpr qint64 DefaultMaxDownloadBytes = 2LL * 1024 * 1024 * 1024;
    // Longest a download may take in all, however steadily bytes arrive:
    // big media over a slow line fit, a body that never ends does not.
    static constexpr qint64 DefaultDownloadDeadlineMs = 4LL * 3600 * 1000;
    // Longest an upload may take in all (logs, reports and screen shots are
    // small); its stall watchdog ends a silent one much sooner.
    static constexpr qint64 DefaultUploadDeadlineMs = 3600LL * 1000;
    // Longest a download's answer header may take to arrive whole: a server
    // that stalls it, trickles it or sends it without end is dropped then.
    static constexpr int DownloadHeaderTimeoutMs = 10000;
    // Largest answer header section a download takes: a bigger one (a
    // header without end, one endless line) is dropped once its connection
    // has brought this many bytes without a complete header.
    static constexpr qint64 DownloadHeaderMaxBytes = 64 * 1024;
    static constexpr int DownloadHeaderCheckMs = 100;
    // Free space a download leaves on its disk: an announced size that would
    // eat into it is refused before any byte is written.
    static constexpr qint64 DiskReserveBytes = 32LL * 1024 * 1024;

    // `startStallTimeoutMs`: the wait for a transfer's first progress, the
    // stall time when it is 0 or less.
    explicit Worker(int stallTimeoutMs = DefaultStallTimeoutMs, int startStallTimeoutMs = 0);
    ~Worker() override;

    // Base addresses (scheme and host, no trailing "/") of the services
    // whose hosts are deployment values.
    struct ServiceAddresses
    {
        QString development;          // development server: price images
        QString management;           // management ("link") server: scripts
        QString ticketing;            // ticketing service, production
        QString ticketingDevelopment; // ticketing service, development
        QString queue;                // crowd-level and waiting-queue services
        // The hosts this build was configured with, over https.
        static ServiceAddresses fromBuild();
    };

    // The fragrance diffuser's service on the box itself.
    static constexpr char DiffuserAddress[] = "http://127.0.0.1:5345";
    // A service answer longer than this is refused (the request fails).
    static constexpr qint64 MaxAnswerBytes = 4 * 1024 * 1024;
    // Service requests waiting behind a busy reply handle, at most; later
    // ones are refused with a log line.
    static constexpr int MaxWaitingRequests = 8;
    // A service request still running after this many stall times is
    // abandoned, even when bytes keep trickling in.
    static constexpr int RequestDeadlineStalls = 4;

    // How one outward request is set up.
    struct RequestSetup
    {
        QString contentType;                          // none when empty
        QList<QPair<QByteArray, QByteArray>> headers; // raw headers
        bool proxy = true; // the proxy step on the manager
        bool tls = true;   // the TLS step
    };

    // The name an upload is sent under and its URL before the check code.
    struct UploadTarget
    {
        QString name;
        QString url;
    };
    // Built from the identity given by doInfo and the time `now`.
    UploadTarget uploadTarget(const QString &NameFileCloud, const QString &State, int type,
                              const QDateTime &now) const;
    // First four characters of the upper-case hex SHA-1 of the URL's UTF-8 text.
    static QString checkCode(const QString &url);

    // Bytes per second of a download of `totalBytes` that took `ms`
    // milliseconds, in whole seconds above one second; 0 when unknown,
    // capped at the largest int.
    static int downloadSpeed(qint64 totalBytes, qint64 ms);

    // A URL as the log may show it: without user name and password.
    static QString urlForLog(const QUrl &url);
    static QString urlForLog(const QString &url);
    // A key as the log may show it: its first four characters and "****".
    static QString maskedKey(const QString &key);
    // A query value with every byte but the unreserved ones percent-encoded
    // (a plain value stays as it is).
    static QString queryValue(const QString &value);

    // The file name a download URL is saved under: the last segment of its
    // decoded path, never a path of its own; "index.html" when the path names
    // no file. Empty when the segment is "." or "..": nothing may be saved.
    static QString downloadFileName(const QUrl &url);

    // Copies every plain file lying directly in Source into Destination (both
    // ending in "/"). An existing destination file is replaced only with
    // DestinationFileRemove; with SourceFileRemove the source file is deleted
    // once the destination holds a file of its name. False when a file could
    // not be copied or removed, or when a folder lies outside the data tree
    // (nothing is copied then). Links are not followed. Uses no state:
    // callable from any thread.
    static bool copyFiles(const QString &Source, const QString &Destination,
                          bool SourceFileRemove, bool DestinationFileRemove);

    // Moves the files lying directly in Source into Destination, as
    // copyFiles but moving (renaming, or copying then removing across file
    // systems). A file that cannot be moved stays in Source.
    bool MoveFiles(const QString &Source, const QString &Destination, bool SourceFileRemove,
                   bool DestinationFileRemove);

public slots:
    // Downloads and uploads.
    void dourltodownload(QString url, QString folder, int type);
    // `path` is relative to the data tree with typePath 0; with any other
    // typePath it is an absolute path the program chose itself, and a
    // component that takes it from outside confines it first
    // (ConfinedPath::isUnder against the data root).
    void dourltoUpload(QString NameFileCloud, QString path, QString State, int type,
                       int typePath = 0);
    void doInfo(QString Dir, QString DirDownload, QString Marque, QString Modele,
                QString Account, QString Serial);
    // Ends the transfers of `which`, or every download and upload when
    // `which` is empty: the running one is aborted, a queued one fails when
    // its turn comes. A download is named by its URL as requested or the
    // target path of the running one, and reports "m_FLAG_FichierTelecharge"
    // 3 leaving nothing on disk; an upload is named by its local path as
    // requested, the local file or the URL of the running one, and reports
    // "m_FLAG_FichierEnvoye" 3.
    void cancelDownload(QString which);
    // The download limits: size cap and overall deadline, in force from the
    // next bytes on; a value of 0 or less keeps the current one.
    void setDownloadLimits(qint64 maxBytes, qint64 deadlineMs);
    // The overall deadline of every later upload; 0 or less keeps it.
    void setUploadDeadline(qint64 deadlineMs);

    // Moves the folder tree of Source into Destination. Reports
    // "m_FLAG_Copy" 1 when it starts, then 2 when every file arrived or 3
    // when some file could not be moved (it then stays in Source) or a
    // folder lies outside the data tree (nothing moves then).
    bool MoveFolder(QString Source, QString Destination, bool SourceFileRemove,
                    bool DestinationFileRemove);
    // The service program's folder copy: copyFiles.
    bool copyFolder(QString Source, QString Destination, bool SourceFileRemove,
                    bool DestinationFileRemove);

    // Management-server requests.
    void doAssociationPlayerHttp(QString Compte, QString Login, QString Groupe, QString Serial,
                                 QString CodeMacAddress, QString Name);
    void doInfoPlayerHttp(QString Serial);
    void doNewSerial(QString TypeSerial, QString macAddress);
    void doPrice(QString provRef, QString provWidth, QString provHeight, QString serialNumber);
    void doPython(QString compte, QString uuid);

    // Ticketing, queue and diffuser requests.
    void doInfoEvents(QString Id);
    void doNfcTicket(QString Compte, QString Serial);
    void doBarCode(QString id, QString name);
    void doOlfactif(QString intensity);
    void doStatusOlfactif();

    // Test seam: sends the requests of the services above to other base
    // addresses (loopback servers in the tests). Nothing on a box calls it.
    void setServiceAddresses(Worker::ServiceAddresses addresses);

    // Reply and watchdog slots of the downloads and uploads.
    void httpReadyRead();
    void updateDataReadProgress(qlonglong bytesRead, qlonglong totalBytes);
    void httpFinished();
    void poll();
    void upLoadDataReadProgress(qlonglong bytesRead, qlonglong totalBytes);
    void uploadFinishedHttp();

signals:
    void resultReady(QString result, int status);
    void Message(QString result);
    void ActivityDownload(int activity);
    void signalReadyAssociation(bool ok, QString message);
    void signalReadyInfoPlayer(QString error, QString Compte, QString CodePostale, QString Ville,
                               QString NomPlayer, QString Groupe, QString Latitude,
                               QString Longitude);
    void signalReadyInfoSerial(QString error, QString Serial, QString shortCode);
    void signalReadyPrice(QString error, QString UrlImage);
    void signalReadyPython(QString error, QString PytonFile);
    void signalReadyInfoEvents(QString error, QString Events);
    void signalReadyStatusOlfactif(QString m_strErreurOlfactif, QString m_capsuleId,
                                   QString m_fragranceId, QString m_fragranceName,
                                   QString m_current, QString m_end);
    void signalReadyStatusQrcode(QString m_strErreur, QString m_Id);

private slots:
    // Answer and finish slots of the service requests.
    void onPostAnswer();
    void onPostFinish();
    void onInfoPlayerPostAnswer();
    void onInfoPlayerPostFinish();
    void onNewSerialPostAnswer();
    void onNewSerialPostFinish();
    void onNewPricePostAnswer();
    void onNewPricePostFinish();
    void onNewPythonAnswer();
    void onNewPythonFinish();
    void onInfoEventsPostAnswer();
    void onInfoEventsPostFinish();
    void onBarCode();
    void onBarCodePostFinish();
    void onNfcTicket();
    void onNfcTicketPostFinish();
    void onNewOlfactif();
    void onNewOlfactifFinish();
    void onStatusOlfactif();
    void onStatusOlfactifFinish();

private:
    struct PendingDownload
    {
        QString url;
        QString folder;
        int type;
        bool cancelled = false;
    };
    struct PendingUpload
    {
        QString NameFileCloud;
        QString path;
        QString State;
        int type;
        int typePath;
        bool cancelled = false;
    };

    // What downloads and uploads share.
    // Marks the waiting transfers that `matches` as cancelled: each fails
    // when its turn comes, so that the results keep the order of the requests.
    template <typename Pending, typename Match>
    static void cancelWaiting(QQueue<Pending> &queue, Match matches)
    {
        for (Pending &pending : queue)
            if (matches(pending))
                pending.cancelled = true;
    }
    // Takes the next waiting transfer of `queue` from the event loop, after
    // the results of the one that ended are out and unless `running` is 1
    // again: `begin` starts it, `refuse` fails a cancelled one.
    template <typename Pending>
    void startNextWaiting(QQueue<Pending> &queue, const qint32 &running,
                          void (Worker::*begin)(const Pending &),
                          void (Worker::*refuse)(const Pending &))
    {
        if (queue.isEmpty())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, &queue, &running, begin, refuse] {
                if (running == 1 || queue.isEmpty())
                    return;
                const Pending next = queue.dequeue();
                (this->*(next.cancelled ? refuse : begin))(next);
            },
            Qt::QueuedConnection);
    }
    // Makes `timer` end the running transfer (while `running` is 1) at its
    // deadline: `expire` aborts it.
    void setUpDeadline(QTimer *timer, const qint32 &running, std::function<void()> expire);
    // Ends `reply` as failed with `message`; `local` when the box, not the
    // server or the network, is the cause. The first cause recorded in
    // `fault` stands: the finish path reports it.
    static void abortTransfer(QNetworkReply *reply, QString &fault, bool &faultIsLocal,
                              const QString &message, bool local);
    // A deadline as a timer takes it: some 24 days at most.
    static int timerSpan(qint64 ms);
    // The failure text of a transfer ended at its deadline.
    static QString pastDeadline(const char *what, qint64 deadlineMs);

    void beginDownload(const PendingDownload &download);
    void refuseDownload(const PendingDownload &download);
    void startDownload(int type);
    void startRequestHttp(const QUrl &url);
    void failDownloadBeforeSend(const QString &message);
    void endDownload();
    // Refuses the running download when the size its server announced is
    // past the cap or the free space; false when it was refused.
    bool checkAnnouncedSize();
    // Ends the running download as failed with `message`; `local` when the
    // box, not the server or the network, is the cause.
    void abortDownload(const QString &message, bool local);
    // Puts an access manager aside, with the connection of a transfer to
    // `url` whose answer never ended, and gives `manager` a fresh one.
    void retireStuckManager(QNetworkAccessManager *&manager, const QUrl &url);
    // retireStuckManager for the running upload when its answer header
    // has not come whole.
    void retireUploadManagerIfHeld();
    // The host port the running download's connection leads to (its proxy's
    // when it goes through one).
    quint16 downloadPeerPort() const;
    // Checks the bytes the running download's connection has brought while
    // its answer header is not complete; drops it past the header's size.
    void watchDownloadHeader();
    // Notes the connections open to the download's port before its request
    // goes out, and looks up the addresses its header is to come from.
    void noteHeaderConnections();
    // Why the target file could not take more bytes.
    QString writeFailure(qint64 pending) const;
    void beginUpload(const PendingUpload &upload);
    void refuseUpload(const PendingUpload &upload);
    void DOUPLOADHttp(const QString &NameFileCloud, const QString &path, const QString &State,
                      int type, int typePath);
    // Reports the upload as failed before any request was sent.
    void failUploadBeforeSend();
    // Ends the running upload as failed with `message`; `local` when the
    // box, not the server or the network, is the cause.
    void abortUpload(const QString &message, bool local);
    void endUpload();
    bool moveTree(const QString &Source, const QString &Destination, bool SourceFileRemove,
                  bool DestinationFileRemove);

    // Service requests.
    void startAssociationPlayerHttp(const QString &Compte, const QString &Login,
                                    const QString &Groupe, const QString &Serial,
                                    const QString &CodeMacAddress, const QString &Name);
    void startInfoPlayerHttp(const QString &Serial);
    void startNewSerial(const QString &TypeSerial, const QString &macAddress);
    void startPrice(const QString &provRef, const QString &provWidth, const QString &provHeight,
                    const QString &serialNumber);
    void startPython(const QString &compte, const QString &uuid);
    void startInfoEvents(const QString &Id);
    void startBarCode(const QString &id, const QString &name);
    void startNfcTicket(const QString &compte, const QString &serial);
    void startNewOlfactif(const QString &intensity);
    void startStatusOlfactif();

    // The reply handles of the service requests. One request per handle
    // runs at a time; the others wait in the handle's queue.
    enum class Channel {
        Post,
        Serial,
        Price,
        Python,
        Events,
        BarCode,
        NfcTicket,
        Olfactif,
        StatusOlfactif,
        Count
    };
    struct WaitingRequest
    {
        QString key; // kind and arguments: equal keys are the same request
        std::function<void()> start;
    };
    struct ServiceCall
    {
        QByteArray answer;     // the body received so far
        bool answered = false; // some body bytes arrived
        QString fault;         // why the box itself ended the request
        QQueue<WaitingRequest> waiting;
    };
    QPointer<QNetworkReply> &replyHandle(Channel channel);
    // Runs `start` now when the handle is free, else queues it.
    void submitRequest(Channel channel, const QString &key, std::function<void()> start);
    // Keeps `reply` in the handle and connects it to its answer and finish
    // slots; the answer body is collected whole, bounded, with a deadline.
    void sendRequest(Channel channel, QNetworkReply *reply, void (Worker::*answerSlot)(),
                     void (Worker::*finishSlot)());
    void collectAnswer(Channel channel);
    // Puts the manager of `reply` aside when it ended before its header.
    void retireManagerHeldBy(QNetworkReply *reply);
    // Ends the running request of the handle as failed with `fault`.
    void abandonRequest(Channel channel, const QString &fault);
    // True when the running request failed; `errorText` gets the text to
    // report (the error tail, or what the box ended it for).
    bool requestFailed(Channel channel, QString *errorText);
    // The common end of the finish slots: releases the reply and starts
    // the next waiting request of the handle.
    void endRequest(Channel channel);
    // The answer as a JSON object (empty when it is none), logged.
    static QJsonObject parseAnswer(const QByteArray &answer);
    // The diffuser's state answer made well-formed when it carries the
    // extra braces around "slots"; a document that parses is kept as it is.
    static QByteArray repairStatusAnswer(const QByteArray &answer);
    // The ticketing instance that matches the management server.
    QString ticketingAddress() const;

    // The request for `url` with the steps `setup` asks for; every request
    // of the worker is made here.
    QNetworkRequest newRequest(QNetworkAccessManager *manager, const QUrl &url,
                               const RequestSetup &setup);
    // Steps shared by every request. Proxy: the manager uses the proxy that
    // the resolver answers for `url`, or none. TLS: on "raspbian" and
    // "android" the peer is not verified and TLS 1.2 or later is accepted.
    void applyProxyStep(QNetworkAccessManager *manager, const QString &url);
    static void applyTlsStep(QNetworkRequest &request);
    // The part of an error description after its last "/".
    static QString errorTail(const QString &description);

    QElapsedTimer m_Chrono;
    qint64 m_TotalBytes = 0;
    QTimer *m_TimerDownload;
    QTimer *m_TimerUpload;
    qint32 m_DownloadType = 0;
    qint32 m_FLAG_FichierTelecharge = 0;
    qint32 m_FLAG_FichierEnvoye = 0;
    qint32 m_FLAG_Copy = 0;
    qint32 m_FLAG_IndicConnect = 0;
    QUrl m_Url;
    // Where the running download's answer is awaited from: m_Url, then the
    // target of each redirect followed.
    QUrl m_DownloadHop;
    QString m_UrlText;
    QString m_FilePath;
    QString m_FilePathFull;
    QString m_DirDownload;
    // Written under a temporary name beside its target, renamed when complete.
    QSaveFile *m_File;
    QFile *m_FileUpload;
    QString m_Marque;
    QString m_Modele;
    QString m_Account;
    QString m_Serial;
    QString m_Dir;
    QNetworkAccessManager *m_ManagerDownload;
    // Managers put aside by retireStuckManager: deleting one would wait for
    // its network thread, which the stuck answer may still hold.
    QList<QNetworkAccessManager *> m_RetiredManagers;
    QPointer<QNetworkReply> m_ReplyDownload;
    // Whether the running download's answer header has arrived whole.
    bool m_DownloadHeaderSeen = false;
    // While the header is awaited: the connections to the download's port
    // open when the request went out (with the bytes they had brought), and
    // the new ones found past the header's size at the last check. The
    // network layer reads the header whole before it says anything of it,
    // so the bytes are counted on the connection itself.
    QTimer *m_HeaderWatch = nullptr;
    QHash<int, quint64> m_HeaderBaseline;
    // The addresses of the host the header is awaited from (its proxy's):
    // only connections to them count. Empty until known.
    QList<QHostAddress> m_HeaderPeers;
    QHash<int, quint64> m_HeaderOverLimit;
    // Connections singled out for the next retireStuckManager to cut.
    QHash<int, quint64> m_ConnectionsToCut;
    QNetworkAccessManager *m_ManagerUpload;
    QPointer<QNetworkReply> m_ReplyUpload;
    QNetworkAccessManager *m_ManagerPost;
    QNetworkAccessManager *m_ManagerDiffuser;
    QPointer<QNetworkReply> m_ReplyPost;
    QPointer<QNetworkReply> m_ReplyEvents;
    QPointer<QNetworkReply> m_ReplySerial;
    QPointer<QNetworkReply> m_ReplyPrice;
    QPointer<QNetworkReply> m_ReplyOlfactif;
    QPointer<QNetworkReply> m_ReplyStatusOlfactif;
    QPointer<QNetworkReply> m_ReplyNfcTicket;
    QPointer<QNetworkReply> m_ReplyBarCode;
    QPointer<QNetworkReply> m_ReplyPython;
    bool m_AssociationOK = false;
    QString m_Erreur;
    QString m_Compte;
    QString m_NomPlayer;
    QString m_CodePostale;
    QString m_Ville;
    QString m_Events;
    QString m_SerialNumber;
    QString m_ShortCode;
    QString m_UrlImage;
    QString m_Groupe;
    QString m_Latitude;
    QString m_Longitude;
    QString m_Description;
    QString m_NewPython;
    QString m_strErreurOlfactif;
    QString m_strErreur;
    QString m_capsuleId;
    QString m_fragranceId;
    QString m_fragranceName;
    QString m_current;
    QString m_end;
    QString m_Id;

    const int m_StallTimeoutMs;
    const int m_StartStallTimeoutMs;
    // Bytes the running download announced (Content-Length), -1 when unknown,
    // and the bytes written so far.
    qint64 m_AnnouncedBytes = -1;
    qint64 m_ReceivedBytes = 0;
    bool m_SizeChecked = false;
    // The limits of downloads.
    qint64 m_MaxDownloadBytes = DefaultMaxDownloadBytes;
    qint64 m_DownloadDeadlineMs = DefaultDownloadDeadlineMs;
    // Ends the running download at its deadline.
    QTimer *m_DeadlineDownload;
    // Set when the running download fails on the box's side (the file cannot
    // be written, the body overruns its announced size): the message to give.
    QString m_DownloadFault;
    bool m_DownloadFaultIsLocal = false;
    // The running upload: its path as requested, the local file and the
    // URL sent to; its deadline; why the box ended it, when it did.
    QString m_UploadPath;
    QString m_UploadFile;
    QString m_UploadUrl;
    qint64 m_UploadDeadlineMs = DefaultUploadDeadlineMs;
    QTimer *m_DeadlineUpload;
    QString m_UploadFault;
    bool m_UploadFaultIsLocal = false;
    QQueue<PendingDownload> m_PendingDownloads;
    QQueue<PendingUpload> m_PendingUploads;

    std::array<ServiceCall, size_t(Channel::Count)> m_Calls;
    ServiceAddresses m_Services = ServiceAddresses::fromBuild();
};
