#pragma once

#include <QByteArray>
#include "ratelimitedlog.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;
class QTimer;

// TCP server that an Extron control unit joins to follow the event
// playlists: the "on" line when one starts, the "off" line when it ends.
// The last command is kept and sent to every unit that connects later; a
// unit may ask "STATUS" and is answered "OK". Off until
// "DATA/EXTRON_CONFIG.txt" switches it on.
class classExtron : public QObject
{
    Q_OBJECT

public:
    // Units are peers on the LAN: their number, their unsent replies and
    // their unterminated lines are bounded.
    static constexpr int kMaxClients = 16;
    // One LAN host may not hold more links than this.
    static constexpr int kMaxPerAddress = 4;
    // A link that sent something this recently is talking: it is never
    // closed to make room for another link of its host.
    static constexpr int kTalkingMs = 30000;
    static constexpr qint64 kMaxUnsentBytes = 64 * 1024;
    static constexpr int kMaxLineBytes = 1024;
    static constexpr int kRetryMs = 5000;
    static constexpr int kDefaultPort = 4000;

    explicit classExtron(QObject *parent = nullptr);
    ~classExtron() override;

public slots:
    // active 1: an event playlist starts; any other value: it is over.
    void slotPlaylistEvent(int active, QString playlistName, bool loop);
    void sendVideoOn();
    void sendVideoOff();

signals:
    void signalClientConnected(bool ok);
    void signalCommandSent(QString command);
    void signalError(QString reason);

private slots:
    void onNewConnection();
    void onClientDisconnected();
    void onReadyRead();
    void ensureListening();

private:
    bool loadConfig();
    bool writeDefaultConfig(const QString &path);
    bool startListening();
    void sendCommand(const QString &command);
    // Writes to one client; a client that lets too much pile up is dropped.
    // False when it was dropped.
    bool writeTo(QTcpSocket *socket, const QByteArray &bytes);
    void dropClient(QTcpSocket *socket, const QString &why);
    void forgetClient(QTcpSocket *socket);
    // Makes room for a newcomer from `address`; false when it must be
    // refused: every link is taken, or every link of its host that could go
    // is talking.
    bool makeRoomFor(const QString &address);

    QTcpServer *m_server = nullptr;
    QTimer *m_retryTimer = nullptr;
    QList<QTcpSocket *> m_clients;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    // Per link: its peer address, and when it connected or last sent
    // something (ms of the monotonic clock), and whether it ever sent.
    struct Link
    {
        QString address;
        QString peer; // address and port, for the log
        qint64 lastActive = 0;
        bool talked = false;
    };
    QHash<QTcpSocket *, Link> m_links;
    bool m_active = false;
    int m_port = kDefaultPort;
    QString m_commandOn = QStringLiteral("VIDEO_ON");
    QString m_commandOff = QStringLiteral("VIDEO_OFF");
    QString m_currentCommand;
    // What the units' lines make the link log, a few lines a second each.
    RateLimitedLog m_peerLog{QStringLiteral("[Extron]")};
};
