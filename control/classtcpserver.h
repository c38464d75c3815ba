#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "paramstore.h"
#include "tcpframe.h"

#include <QDeadlineTimer>

class QTcpServer;
class QTcpSocket;
class QTimer;

// Status block served by the maintenance protocol's status request; the
// player engine keeps it up to date through the server's slots.
struct TcpBoxStatus
{
    bool miseAJour = false;
    int numeroPlaylist = 0;
    int numeroAffiche = 0;
    int tempsEcoule = 0;
    int playpause = 3;
    int musicPlaylist = 0;
    int musicAffiche = 0;
    int musicTempsEcoule = 0;
    int musicPlaypause = 1;
    int etatVeille = 1;
    int etatParfum = 1;
    int volume = 100;
    int parfum = 0;
    int lumino = 100;

    bool operator==(const TcpBoxStatus &) const = default;
};

// Framed TCP maintenance server of the main program (port 1234): the
// service program, local tools and peer boxes read the box's identity,
// status and settings and change them. Requests are answered from what the
// engines pushed into the slots, on the asking socket only. Peers are
// untrusted: buffers, connections and idle time are bounded.
class classTcpServer : public QObject
{
    Q_OBJECT

public:
    // Limits of what a peer may hold on the server.
    static constexpr int kMaxClients = 512;
    static constexpr qsizetype kMaxLine = 64 * 1024;     // unfinished line
    static constexpr qsizetype kMaxUnsent = 64 * 1024;   // replies the peer does not read
    static constexpr int kIdleMs = 300000;               // no request for this long
    // An unfinished rest waits this long for its line feed (a retransmitted
    // segment included) before it is taken as a line.
    static constexpr int kLineRestMs = 5000;
    static constexpr int kTurnMs = 10;                   // serving one peer before the event loop turns

    explicit classTcpServer(QObject *parent = nullptr);
    ~classTcpServer() override;

    void startServer(int port);
    // Tests shorten the idle time; 0 keeps the default.
    void setIdleTimeout(int ms);
    int clientCount() const { return int(m_sockets.size()); }
    // The port listened on; 0 when not listening.
    quint16 serverPort() const;

public slots:
    void nouvelleConnexion();
    void readSocket();
    void clientDisconnected();
    void sendMessage(QString message);
    void slotReboot();
    void slotMessageBluetooth(QStringList list);
    void slotPlaylistName(QStringList Nom, QStringList Priorite, QList<QStringList> Affiches);
    void slotStatus(bool MiseAJour, int NumeroPlaylist, int Numeroffiche, int TempsEcoule, int playpause,
                    int etat_veille, int etat_parfum, int volume, int parfum, int lumino);
    void slotStatusMusic(int NumeroPlaylist, int NumeroAffiche, int tempsEcoule, int playpause);
    void slotListSsid(QStringList Ssid);
    void slotSavFromWebSocket(int sav, QString urlsav);
    void slotWebSocket(int connect);
    void slotInfoStatusOlfactif(QString m_strErreurOlfactif, QString m_capsuleId, QString m_fragranceId,
                                QString m_fragranceName, QString m_current, QString m_end);

signals:
    void clientConnected(QString name);
    void clientDisconnected(QString name);
    void SignalMessage(QString Message);
    void signalSaveNetworkConfig();
    void signalPlaylistSlide(int command, int indexPlaylist, int indexSlide);
    void signalPlaylistSlideMusic(int command, int indexPlaylist, int indexSlide);
    void signalActions(int etat_veille, int etat_parfum, int action_volume, int action_parfum,
                       int action_luminosite);
    void signalActionsMusicPosition(long action_position);
    void signalActionsMusicVolume(int action_volume);
    void signalCloseApps();
    void signalSynchro();
    void signalVideoSynchro(int position);
    void signalNfcCode(QString code, int tpsAquisition);
    void signalStatusOlfactif();

private:
    struct Client
    {
        QByteArray buffer;     // received bytes after the last handled line
        qint64 lastActive = 0; // ms of the monotonic clock
        QTimer *restTimer = nullptr;
        // Frames of a line whose turn ran out, from `next` on.
        TcpFrame::Block pending;
        qsizetype next = 0;
        bool resumeQueued = false;
    };

    void readClient(QTcpSocket *socket);
    void handleLine(QTcpSocket *socket, QByteArrayView line);
    void flushRest(QTcpSocket *socket);
    void resumeLater(QTcpSocket *socket);
    void closeClient(QTcpSocket *socket, const QString &why);
    void closeIdleClients();
    // `handOverNow`: to the system at once, not at the next pass of the
    // event loop (a frame drawn meanwhile would hold it back).
    void writeToCurrent(const QByteArray &bytes, bool handOverNow = false);
    bool currentIsLoopback() const;
    bool refuseRemote(const char *what);
    void processFrames(QByteArrayView line);
    bool runFrames(const TcpFrame::Block &block, qsizetype from);
    void runCommand(char letter, const QByteArray &payload);
    void sendFrame(char letter, const QByteArray &payload);
    void sendBoxDump();

    // Queries.
    void getInformation();
    void getInformation2();
    void getParameters();
    void getParameters2();
    void getStatusOlfactif();
    void getSavRequest();
    void getStatus();
    void nextEntry(char letter, const QStringList &list, int &cursor, const char *log);
    void getPlaylistName();
    void getSlide(const QByteArray &payload);
    // Settings and actions.
    void setParameters(const QByteArray &payload);
    void setParameters2(const QByteArray &payload);
    void setSystem(const QByteArray &payload);
    void setSynchro(const QByteArray &payload);
    void setPlaylistSlide(char letter, const QByteArray &payload);
    void setActions(const QByteArray &payload);
    void setNfcCode(const QByteArray &payload);
    void serviceMessage(const QByteArray &payload);

    QTcpServer *m_server = nullptr;
    QList<QTcpSocket *> m_sockets;
    QHash<QTcpSocket *, Client> m_clients;
    QTimer *m_idleTimer = nullptr;
    int m_idleMs = kIdleMs;
    // The socket whose request is being handled: replies go there only.
    QTcpSocket *m_asker = nullptr;
    // End of the current turn: a flood of requests from one peer is served
    // in slices, so the screen and the other peers are not held up.
    QDeadlineTimer m_turn;
    ParamStore m_boxStore;
    QList<QStringList> m_boxDump;
    QStringList m_bluetoothMessages;
    int m_indexBluetooth = 0;
    QList<QStringList> m_playlistSlides;
    int m_indexSlide = 0;
    QStringList m_playlistNames;
    QStringList m_playlistPriorities;
    int m_indexPlaylist = 0;
    QStringList m_ssidList;
    int m_indexSsid = 0;
    TcpBoxStatus m_status;
    // The last "D" frame and the status it was built from: a status poll
    // repeats it as long as nothing changed.
    TcpBoxStatus m_statusSent;
    QByteArray m_statusFrame;
    // Pending service request of the management server: -1 while its
    // channel is down, 0 when up and nothing is pending.
    int m_savCode = -1;
    // What the code returns to once a request has been read.
    int m_channelCode = -1;
    QString m_savUrl;
    QString m_capsuleId;
    QString m_fragranceId;
    QString m_fragranceName;
    QString m_current;
    QString m_end;
};
