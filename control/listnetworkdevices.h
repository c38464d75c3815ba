#pragma once

#include "lantimeline.h"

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
    // What the master's screen has shown, on which the boxes are placed.
    LanTimeline &timeline() { return m_timeline; }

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
    // The player's status: the playlist and slide the master's first screen
    // shows, placed on its timeline as their slide begins.
    void slotStatus(bool miseAJour, int playlist, int slide, int elapsed, int playpause, int veille, int parfum,
                    int volume, int intensite, int lumino);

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
        // For a status: when the request it answers left, -1 none known
        // (a box answers its requests in order, on one connection).
        qint64 askedMs = -1;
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

    // One box's status in the current cycle, and where it stands against
    // the master: read at `readAtMs` (on the master's clock, see
    // LanTimeline::readAt), `half` the doubt on that moment, `lead` how long
    // after a frame leaves the master the box acts on it.
    struct Status
    {
        QString sender;
        int playlist = 0;
        int slide = 0;
        int elapsed = 0;
        qint64 askedMs = 0;
        qint64 readAtMs = 0;
        qint64 half = 0;
        qint64 lead = 0;
    };

    // A box due for a correction: "K" when it shows the master's slide,
    // else "Y" to that slide first and "K" once it shows it.
    struct Fix
    {
        QString address;
        bool placed = false;
        qint64 offset = 0;
        qint64 half = 0;
        qint64 lead = 0;
        int followUps = 0; // "K"s sent again after this one missed
        bool moving = false;
        int playlist = 0;
        int slide = 0;
        qint64 slideStart = -1; // the master's slide it was sent to
        qint64 movedAtMs = 0;
        qint64 nextAskMs = 0;
        // What its answers since said of the slide's start.
        qint64 lastReplyMs = 0;
        qint64 seenStart = -1;
        qint64 seenAtMs = 0;
        bool settled = false;
        bool named = false; // an answer since named the slide
        // No safe moment by then: it is given up, and the box placed anew.
        qint64 deadline = 0;
    };

    void connectClicked(const QString &address, bool lasting = false);
    void linkLost(tcpSocketClient *client, const QString &address);
    // The lasting link of a lost box is open again.
    void rejoined(const QString &address);
    tcpSocketClient *clientFor(const QString &address) const;
    bool plausibleStatus(const QString &sender, const QString &entry, int playlist, int slide);
    // Notes the master's own slide on its timeline once it has begun.
    void watchOwnSlide();
    // One tick of the corrections under way, each at its box's own moment.
    void applyFixes();
    bool fixing(const QString &address) const;
    // A status request leaves for the box at `address`.
    void noteAsked(const QString &address, qint64 now);
    // What the master learnt of a box as it ran (its time to act, its
    // corrections without effect): forgotten when it may have restarted.
    void forgetBox(const QString &address);
    // How long after a frame leaves the master the box at `address` acts on
    // it, as its last answers showed; `fallback` when none did.
    qint64 typicalLead(const QString &address, qint64 fallback) const;
    void sendTime(const Fix &fix, qint64 now);
    void sendTo(const QString &address, char letter, const QString &payload);
    void lineReceived(const QString &sender, const QString &line);
    void parseReply(const QString &sender, const QByteArray &line);
    void readIdentityReplies();
    void readStatusReplies();
    int compareCycle();
    int statusReplyCount() const;
    void clearReplies();
    // Logs once that a box answers too late to be placed.
    void noteTrip(const Reply &reply);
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
    // The last few leads of each box (ms): a correction is aimed at their
    // median, one busy moment of a box does not decide where it lands.
    QHash<QString, QList<qint64>> m_leads;
    // The leads the last "K"s of each box really had, as the status after
    // each showed where it landed: they aim the next ones.
    QHash<QString, QList<qint64>> m_timeLeads;
    // A "K" sent, whose landing the box's next status tells.
    struct SentTime
    {
        qint64 lead = 0;
        int followUps = 0;
        qint64 before = 0; // its offset when it was found due
    };
    QHash<QString, SentTime> m_sentTimes;
    // Where the master's screen has been, and the boxes found off it.
    LanTimeline m_timeline;
    LanOffRule m_offRule;
    int m_ownPlaylist = 0;
    int m_ownSlide = 0;
    qint64 m_lastOwnStart = -1;
    QTimer *m_watchTimer = nullptr;
    int m_synchroPosition = 0;
    qint64 m_statusAskedMs = 0;
    // The next cycle asks after at most this long (ms), -1: as usual.
    qint64 m_askAfterMs = -1;
    // Peers whose malformed status, or other content, was logged already.
    QSet<QString> m_implausible;
    QSet<QString> m_otherContent;
    QList<Fix> m_fixes;
    // When each box's status requests left, oldest first, not yet answered.
    QHash<QString, QList<qint64>> m_asked;
    // When the last correction ("Y" or "K") left for each box (a "K": when
    // the box has acted on it at the latest): a status asked before it says
    // where the box was, not where it went.
    QHash<QString, qint64> m_correctedAtMs;
    // Boxes found answering too late to be placed (logged once).
    QSet<QString> m_late;
    // Corrections in a row after which a box was still off, and the boxes
    // left alone for it (since when): other content, or deaf to them.
    QHash<QString, int> m_fruitless;
    // Cycles in a row a box stood within the tolerance but beyond a landing,
    // signed by its side (see kSteadyCycles).
    QHash<QString, int> m_steadyCycles;
    // When a box's last correction was found landed: one that does not hold
    // for a loop counts as without effect.
    QHash<QString, qint64> m_landedAt;
    QHash<QString, qint64> m_leftAlone;
    // Lost lasting connections come back after these waits (ms), doubled
    // at every failure and forgotten at the box's next frame; a discovery
    // ends the waits of the previous one.
    QHash<QString, int> m_backoffMs;
    // When each lost box was first found away (SlideClock::nowMs()).
    QHash<QString, qint64> m_lostSinceMs;
    // When the next status is asked, and whether the next cycle asks soon
    // for a box that came back mid-cycle.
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
