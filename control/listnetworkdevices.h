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
    // When the boxes are next asked for their status (slide clock, ms),
    // while the cycle waits to ask them.
    qint64 statusAskDueMs() const { return m_askAtMs; }

public slots:
    void slotUpdateTcpDevicesDiscoverExecute();
    void slotRechercheIp();
    // Elapsed time of the master's first screen, sent on a time correction.
    void slotSynchroTime(int pos);
    void slotSendMessage(char mcmd, QString message);
    void slotSendNfcCode(QString nfc, int tpsAquisition);
    void slotSendSynchro();
    void slotSendVideoSynchro(QString pos);
    // What this box plays (names, priorities and the slides of each
    // playlist): a peer's status naming anything else is not compared.
    void slotPlaylistName(QStringList names, QStringList priorities, QList<QStringList> slides);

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

    // One box's status in the current cycle.
    struct Status
    {
        QString sender;
        int playlist = 0;
        int slide = 0;
        int elapsed = 0;
        // Its elapsed time brought back to the moment "D" was sent (half the
        // round trip taken off), how uncertain that is, and half its round
        // trip (what a frame takes to reach it).
        qint64 estimate = 0;
        qint64 half = 0;
    };

    // A box whose slide is to be moved by "K", by how much it stands off
    // the master's (ms, positive when ahead).
    struct Target
    {
        QString address;
        qint64 offset = 0;
        qint64 doubt = 0;
        qint64 half = 0;
    };

    void connectClicked(const QString &address, bool lasting = false);
    void linkLost(tcpSocketClient *client, const QString &address);
    // The lasting link of a lost box is open again.
    void rejoined(const QString &address);
    tcpSocketClient *clientFor(const QString &address) const;
    bool plausibleStatus(const QString &sender, const QString &entry, int playlist, int slide);
    const Status *ownStatus() const;
    // Whether `slide` is the last of `playlist` (true while not known): a
    // loop end goes from it to a first slide.
    bool mayBeLastSlide(int playlist, int slide) const;
    // A box a slide apart from the master because both are changing slides.
    bool crossing(const Status &own, const Status &status) const;
    // The box names the master's slide or one next to it (across a loop
    // end too).
    bool nearOwnSlide(const Status &own, const Status &status) const;
    // Leaves such boxes, and those at 0 ms that are starting up or between
    // two slides near the master's, out of this cycle's comparison; true if
    // any was.
    bool dropCrossings();
    QList<Target> timeTargets() const;
    void sendSlideCorrection();
    // The master's slide ends too soon to set the boxes on it: those off
    // are put on the slide it shows next, when that is sure. False when it
    // is not, or when no box is to move.
    bool moveToNextSlide(const Status &own, qint64 now, int left);
    // After a "Y": true once the boxes it moved had their "K" (or none).
    bool settleMove();
    bool settleMoveToNext(qint64 now);
    // One tick of a time correction; true once it is sent or given up.
    bool correctTime();
    bool finishCorrection(bool done);
    void sendTo(const QString &address, char letter, const QString &payload);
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
    QList<Status> m_statuses;
    int m_mismatches = 0;
    int m_synchroPosition = 0;
    qint64 m_statusAskedMs = 0;
    // The master's slide when the status was asked (when it began, -1 none)
    // and what was left of it (-1 not known); a correction sent for it is
    // dropped once the master shows another slide.
    qint64 m_askSlideStart = -1;
    qint64 m_askRemaining = -1;
    // The next cycle asks after at most this long (ms), -1: as usual.
    qint64 m_askAfterMs = -1;
    // Slides of each playlist this box plays; empty until the player says.
    QList<int> m_slidesPerPlaylist;
    // Peers whose made-up status was logged once already.
    QSet<QString> m_implausible;
    // Boxes that gave a position since the discovery or since their link
    // came back: at 0 ms the others are still starting up.
    QSet<QString> m_playing;
    // Cycles in a row each box was left out at 0 ms: logged once, not at
    // every cycle, until it gives a position again.
    QHash<QString, int> m_withoutPosition;
    // A time correction under way: the boxes still to move, until when it
    // may wait for a moment where no box is near a slide change, and
    // whether a mismatch asked for it.
    QList<Target> m_targets;
    bool m_correcting = false;
    bool m_correctionForMismatch = false;
    bool m_correctionSent = false;
    // A box was put on the master's slide by the last correction.
    bool m_afterSlideMove = false;
    // Boxes a "Y" just moved, the master's position then, and when their
    // time is set.
    QList<Target> m_moved;
    bool m_moving = false;
    int m_liveAtMove = 0;
    qint64 m_moveSlideStart = -1;
    qint64 m_moveDueMs = 0;
    // A move to the master's next slide: when it went out, the span in
    // which the master's next slide is to begin, and when it began (-1
    // until seen).
    bool m_moveToNext = false;
    qint64 m_moveSentMs = 0;
    qint64 m_nextFromMs = 0;
    qint64 m_nextByMs = 0;
    qint64 m_moveNextStart = -1;
    qint64 m_correctionDeadline = 0;
    QString m_declined;
    // Lost lasting connections come back after these waits (ms), doubled
    // at every failure and forgotten at the box's next frame; a discovery
    // ends the waits of the previous one.
    QHash<QString, int> m_backoffMs;
    // When each lost box was first found away (SlideClock::nowMs()).
    QHash<QString, qint64> m_lostSinceMs;
    // Boxes back from a lost link, with the cycles left in which their
    // mismatch is corrected at once; when the next status is asked, and
    // whether the next cycle asks soon for one that came back mid-cycle.
    QHash<QString, int> m_rejoined;
    qint64 m_askAtMs = 0;
    bool m_askSoon = false;
    int m_generation = 0;
    QStringList m_ownAddresses;
    QHash<QString, PeerHealth> m_health;
    QSet<QString> m_dropped;
    QTimer *m_reportTimer = nullptr;

    QTimer *m_stepTimer = nullptr;
    QTimer *m_discoverTimer = nullptr;
    TimerProcess *m_wait = nullptr;
};
