#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;
class TimerProcess;
class tcpSocketClient;

// Discovery of the other boxes of the LAN and playback synchronisation with
// them. A discovery probes every host of the box's IPv4 networks with "G"
// on the maintenance port, keeps the boxes that can play in step (itself
// among them) and opens a lasting connection to each; in mode "4" a loop
// then polls them with "D" and sends "Y" or "K" when they drift apart.
// Everything runs on the GUI thread through a 10 ms step machine.
class ListNetworkDevices : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 kPeerPort = 1234;

    explicit ListNetworkDevices(QObject *parent = nullptr);
    ~ListNetworkDevices() override;

    Q_INVOKABLE void slotUpdateTcpDevicesDiscover();
    Q_INVOKABLE QStringList getNameList() const;
    Q_INVOKABLE QString getMessage() const;
    Q_INVOKABLE int getIndiceRecherche() const;

public slots:
    void slotUpdateTcpDevicesDiscoverExecute();
    void slotRechercheIp();
    // Elapsed time of the master's first screen, sent on a time correction.
    void slotSynchroTime(int pos);
    void slotSendMessage(char mcmd, QString message);
    void slotSendNfcCode(QString nfc, int tpsAquisition);
    void slotSendSynchro();
    void slotSendVideoSynchro(QString pos);

signals:
    // One frame for every connected peer box.
    void sendMessage(char mcmd, QString message);

private:
    // One accepted frame (letter, two length digits, payload) and the
    // address of the box whose line carried it.
    struct Reply
    {
        QString sender;
        QString frame;
        qint64 receivedMs = 0; // SlideClock::nowMs() when the line was read
    };

    // What a peer of the lasting connections sent since the discovery:
    // bad lines are counted, not logged one by one, and a peer that sends
    // little else is dropped.
    struct PeerHealth
    {
        int goodFrames = 0;
        int badLines = 0;
        int unreported = 0; // bad lines since the last log line about them
        QString lastError;
    };

    void connectClicked(const QString &address);
    void lineReceived(const QString &sender, const QString &line);
    void parseReply(const QString &sender, const QByteArray &line);
    void readIdentityReplies();
    void readStatusReplies();
    int compareCycle();
    int statusReplyCount() const;
    void clearReplies();
    void badLine(const QString &sender, const QString &error);
    void reportBadLines();
    void dropPeer(const QString &sender);
    bool isOwnAddress(const QString &address) const;
    void sendTimeCorrection();
    // How near a slide change a correction is not sent, in ms.
    qint64 boundaryMargin() const;

    QString m_message;
    int m_indiceRecherche = 0;
    QStringList m_addresses;
    QList<tcpSocketClient *> m_clients;
    QList<Reply> m_replies;
    // Replies taken per sender since the reply list was last emptied: a
    // peer that floods frames cannot grow the list without end.
    QHash<QString, int> m_repliesPerSender;
    QStringList m_compatibles;
    QStringList m_nameList;
    QList<int> m_playlists;
    QList<int> m_slides;
    QList<int> m_elapsed;
    int m_mismatches = 0;
    int m_synchroPosition = 0;
    // Elapsed time of each status reply brought back to the moment "D" was
    // sent (half the round trip taken off), and how uncertain that is.
    QList<qint64> m_estimates;
    QList<qint64> m_uncertainties;
    qint64 m_statusAskedMs = 0;
    // The master's own estimate of the cycle, -1 when it did not answer.
    qint64 m_ownEstimate = -1;
    qint64 m_ownUncertainty = 0;
    QStringList m_ownAddresses;
    QHash<QString, PeerHealth> m_health;
    QSet<QString> m_dropped;
    QTimer *m_reportTimer = nullptr;

    QTimer *m_stepTimer = nullptr;
    QTimer *m_discoverTimer = nullptr;
    TimerProcess *m_wait = nullptr;
};
