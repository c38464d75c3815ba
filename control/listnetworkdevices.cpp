#include "listnetworkdevices.h"

#include "globalsettings.h"
#include "slideclock.h"
#include "tcpframe.h"
#include "tcpsocketclient.h"
#include "timerprocess.h"

#include <QDebug>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kStepMs = 10;
constexpr int kDiscoverOnlyDelayMs = 60000;
constexpr int kMasterDelayMs = 180000;
constexpr int kConnectWaitMs = 2000;
constexpr int kIdentityWaitMs = 3000;
constexpr int kCycleWaitMs = 5000;
constexpr int kStatusWaitMs = 5000;
// A box answers once per request and connection; a few more are tolerated.
constexpr int kMaxRepliesPerSender = 8;
// A peer whose lines are often bad is no box: it is dropped after these
// many bad lines when they are more than a quarter of all it sent (good
// frames now and then do not make a flood a box).
constexpr int kBadLinesBeforeDrop = 64;
constexpr int kBadShareDivisor = 4;
// Bad lines of a peer after its first are summed up once per this period.
constexpr int kBadLineReportMs = 60000;
// An offset of the slides beyond what the round trips leave uncertain that
// is worth a time correction although it is under the mismatch rule: a
// slide change seen on two screens more than about a frame apart.
constexpr qint64 kFineOffsetMs = 20;
// What a correction frame may take to reach a box and be applied.
constexpr qint64 kBoundaryTransitMs = 150;
// A slide timer stopped for less than this is taken for one between two
// slides (the next one is armed within about a second).
constexpr int kChangeWindowMs = 2000;
// How long a time correction waits for a moment where no box it moves is
// near a slide change: about one slide, the window comes back with each.
constexpr qint64 kCorrectionWaitMs = 8000;
// What a box takes to set up the slide a "Y" sends it to, before its time
// is set by "K".
constexpr qint64 kMoveSettleMs = 2500;
// A lost lasting connection is opened again after 1 s, then 2, 4 ... 30 s;
// for the first two minutes the waits stay short, as a box that restarts
// (its program, a reboot) is usually back by then and should not wait for
// the next long try.
constexpr int kFirstRetryMs = 1000;
constexpr int kLastRetryMs = 30000;
constexpr int kEarlyRetryMs = 5000;
constexpr qint64 kEarlyRetryForMs = 120000;
// A box connected again is asked for its status this soon (its program
// has just started its first slide), and for this many cycles a mismatch
// of it is corrected at once: it has been away, its slides owe nothing to
// the master's.
constexpr int kRejoinAskMs = 3000;
constexpr int kRejoinCycles = 4;
// A box on the slide next to the master's, when the master's status was this
// close to the change between the two, is crossing it as the master does: a
// slide apart on paper, in step on screen. It is compared at the next cycle.
constexpr qint64 kCrossingMs = 2000;
// A slide correction needs the master's slide to last until the moved boxes
// had their time ("K" after kMoveSettleMs) and a little more; otherwise the
// next cycle asks this long after the master's change (past the moment a
// box still behind on the slide before counts as crossing the change).
constexpr qint64 kMoveMarginMs = 1000;
constexpr qint64 kAfterChangeAskMs = kCrossingMs + 1000;
// A cycle that ended in a mismatch is asked again this soon rather than
// after the whole wait: the three cycles that confirm a mismatch take
// about 5 s instead of 10 to 15, and a box that jumped is back sooner.
constexpr qint64 kMismatchAskMs = 2000;

// Steps of the machine that have a meaning of their own.
constexpr int kStepLoop = 7;
constexpr int kStepCorrectSlide = 12;
constexpr int kStepCorrectTime = 13;
constexpr int kStepDone = 100;
constexpr int kStepNothingFound = 110;

void log(const QString &text)
{
    qDebug().noquote() << text;
}

// One column of a reply, counted in bytes of its UTF-8 from the letter (as
// the boxes write their fields), with its white space reduced as the peers
// pad their fields. Control characters of a peer's text become spaces so
// that they cannot break a log or list line.
QString column(const QString &frame, int position, int width)
{
    QString text = TcpFrame::field(frame.toUtf8(), position, width);
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return text.simplified();
}

int columnNumber(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

template<typename T>
qint64 spread(const QList<T> &values)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return qint64(*high) - qint64(*low);
}

// The column holds exactly `width` ASCII digits.
bool digitsAt(const QString &entry, int position, int width)
{
    if (entry.size() < position + width)
        return false;
    for (int i = position; i < position + width; ++i) {
        const QChar c = entry.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

QString twoDigits(int value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

// When the slide the master shows at `atMs` began, on the monotonic clock:
// one slide of the master, whatever its position. -1 between two slides or
// without a slide timer.
qint64 slideStartedAt(qint64 atMs)
{
    // (not from the position: that stops at the slide's end)
    return SlideClock::stillForAt(1, atMs) >= 0 ? -1 : SlideClock::startedAt(1);
}

} // namespace

ListNetworkDevices::ListNetworkDevices(QObject *parent)
    : QObject(parent)
    , m_wait(new TimerProcess(this))
{
    m_stepTimer = new QTimer(this);
    m_stepTimer->setInterval(kStepMs);
    connect(m_stepTimer, &QTimer::timeout, this, &ListNetworkDevices::slotRechercheIp);

    m_discoverTimer = new QTimer(this);
    m_discoverTimer->setSingleShot(true);
    m_discoverTimer->setInterval(GlobalSettings::getTelecommande() == QLatin1String("6") ? kDiscoverOnlyDelayMs
                                                                                          : kMasterDelayMs);
    connect(m_discoverTimer, &QTimer::timeout, this, &ListNetworkDevices::slotUpdateTcpDevicesDiscoverExecute);
    m_discoverTimer->start();
    m_synchroPosition = 0;

    m_reportTimer = new QTimer(this);
    m_reportTimer->setInterval(kBadLineReportMs);
    connect(m_reportTimer, &QTimer::timeout, this, &ListNetworkDevices::reportBadLines);
}

ListNetworkDevices::~ListNetworkDevices() = default;

void ListNetworkDevices::slotUpdateTcpDevicesDiscover()
{
    m_discoverTimer->start();
}

QStringList ListNetworkDevices::getNameList() const
{
    return m_nameList;
}

QString ListNetworkDevices::getMessage() const
{
    return m_message;
}

int ListNetworkDevices::getIndiceRecherche() const
{
    return m_indiceRecherche;
}

void ListNetworkDevices::slotUpdateTcpDevicesDiscoverExecute()
{
    m_addresses.clear();
    m_nameList.clear();
    m_indiceRecherche = 0;
    m_message.clear();

    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    QList<QNetworkInterface> kept;
    QString lastAddress;
    for (const QNetworkInterface &interface : interfaces) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsRunning) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        QString first;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
                first = entry.ip().toString();
                break;
            }
        }
        if (first.isEmpty())
            continue;
        kept << interface;
        log(QStringLiteral("Adresse IP de ") + interface.humanReadableName() + QStringLiteral(": ") + first);
        lastAddress = first;
    }
    log(QStringLiteral("Adresse IP: ") + lastAddress);

    for (const QNetworkInterface &interface : std::as_const(kept)) {
        const auto flags = interface.flags();
        if (!interface.isValid() || !flags.testFlag(QNetworkInterface::IsUp)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const QString name = interface.humanReadableName();
        log(QStringLiteral("Interface Name:") + name);
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            if (name.contains(QLatin1String("ipsec")) || name.contains(QLatin1String("pdp_ip0"))) {
                log(QStringLiteral("Exclusion de l'interface ipsec ou pdp_ip0"));
                break;
            }
            const QString address = entry.ip().toString();
            const QHostInfo info = QHostInfo::fromName(address);
            if (info.error() != QHostInfo::NoError) {
                log(QStringLiteral("Failed to resolve hostname for") + address);
                continue;
            }
            const QStringList parts = address.split(QLatin1Char('.'));
            if (parts.size() <= 3)
                continue;
            const QString network = parts.mid(0, 3).join(QLatin1Char('.')) + QLatin1Char('.');
            for (int host = 1; host <= 255; ++host)
                m_addresses << network + QString::number(host);
        }
    }

    m_indiceRecherche = 0;
    m_stepTimer->start();
}

void ListNetworkDevices::connectClicked(const QString &address, bool lasting)
{
    auto *client = new tcpSocketClient(this);
    connect(client, &tcpSocketClient::messageReceived, this, &ListNetworkDevices::lineReceived);
    connect(client, &tcpSocketClient::disconnected, this, [this, client, address, lasting] {
        log(QStringLiteral("clientDisconnected()"));
        if (lasting)
            linkLost(client, address);
    });
    connect(client, qOverload<QString>(&tcpSocketClient::connected), this, [this, address, lasting](const QString &name) {
        log(QStringLiteral("Joined with %1.\n").arg(name));
        // A box whose link was lost is back: it is compared soon, and set
        // right at its first mismatch.
        if (lasting && m_backoffMs.contains(address))
            rejoined(address);
    });
    connect(client, &tcpSocketClient::socketErrorOccurred, this, [this, client, address, lasting](const QString &text) {
        log(QStringLiteral("Erreur:") + text);
        if (lasting)
            linkLost(client, address);
    });
    connect(this, &ListNetworkDevices::sendMessage, client, &tcpSocketClient::sendMessage);
    client->connectToHost(QHostAddress(address), kPeerPort);
    if (m_indiceRecherche < 10 || lasting)
        m_clients << client;
}

void ListNetworkDevices::linkLost(tcpSocketClient *client, const QString &address)
{
    // An error and the disconnection of one link come both: handled once.
    const qsizetype at = m_clients.indexOf(client);
    if (at < 0)
        return;
    m_clients.removeAt(at);
    disconnect(client, nullptr, this, nullptr);
    disconnect(this, nullptr, client, nullptr);
    client->deleteLater();
    if (m_dropped.contains(address) || !m_compatibles.contains(address))
        return;
    // A box that restarts (a reboot, a power cut) comes back on its own:
    // it is asked again, less often the longer it stays away.
    int &wait = m_backoffMs[address];
    const qint64 now = SlideClock::nowMs();
    const qint64 since = m_lostSinceMs.value(address, -1);
    if (since < 0)
        m_lostSinceMs.insert(address, now);
    const int ceiling = since >= 0 && now - since >= kEarlyRetryForMs ? kLastRetryMs : kEarlyRetryMs;
    wait = wait == 0 ? kFirstRetryMs : qMin(wait * 2, qMax(ceiling, wait));
    log(QStringLiteral("ListNetworkDevices: liaison avec %1 perdue, nouvelle connexion dans %2 ms").arg(address).arg(wait));
    const int generation = m_generation;
    QTimer::singleShot(wait, this, [this, address, generation] {
        if (generation != m_generation || m_dropped.contains(address) || !m_compatibles.contains(address)
            || clientFor(address))
            return;
        log(QStringLiteral("Adresse IP à controler=") + address);
        connectClicked(address, true);
    });
}

tcpSocketClient *ListNetworkDevices::clientFor(const QString &address) const
{
    for (tcpSocketClient *client : m_clients) {
        if (client->address().toString() == address)
            return client;
    }
    return nullptr;
}

void ListNetworkDevices::sendTo(const QString &address, char letter, const QString &payload)
{
    for (tcpSocketClient *client : std::as_const(m_clients)) {
        if (client->address().toString() == address)
            client->sendMessage(letter, payload);
    }
}

void ListNetworkDevices::lineReceived(const QString &sender, const QString &line)
{
    if (m_dropped.contains(sender))
        return;
    // Once the compatible boxes are known only they are heard.
    if (!m_compatibles.isEmpty() && !m_compatibles.contains(sender))
        return;
    parseReply(sender, line.toUtf8());
}

void ListNetworkDevices::parseReply(const QString &sender, const QByteArray &line)
{
    const qint64 now = SlideClock::nowMs();
    const TcpFrame::Block block = TcpFrame::decode(line);
    m_health[sender].goodFrames += int(block.frames.size());
    // The box answers again: a later loss starts its waits from the first.
    if (!block.frames.isEmpty()) {
        m_backoffMs.remove(sender);
        m_lostSinceMs.remove(sender);
    }
    for (const QByteArray &frame : block.frames) {
        int &taken = m_repliesPerSender[sender];
        if (taken >= kMaxRepliesPerSender) {
            if (taken++ == kMaxRepliesPerSender)
                log(QStringLiteral("ListNetworkDevices: trop de réponses de %1, les suivantes sont ignorées").arg(sender));
            // A box answers what it is asked: more is a flood.
            if (m_dropped.contains(sender))
                return;
            badLine(sender, QStringLiteral("trop de réponses"));
            continue;
        }
        ++taken;
        // Each reply keeps the address of its own line: a banner, a bad
        // frame or two frames in one line must not shift one box's reply
        // onto another box's address.
        Reply reply{sender, QString::fromUtf8(frame), now};
        // One status per box and cycle: requests queued while a link was
        // down are answered in a row, and the last answers the latest.
        if (reply.frame.startsWith(QLatin1Char('D'))) {
            auto same = std::find_if(m_replies.begin(), m_replies.end(), [&](const Reply &r) {
                return r.sender == sender && r.frame.startsWith(QLatin1Char('D'));
            });
            if (same != m_replies.end()) {
                *same = reply;
                continue;
            }
        }
        m_replies.append(reply);
    }
    if (block.error != TcpFrame::NoError && !m_dropped.contains(sender))
        badLine(sender, TcpFrame::redText(block.error));
}

void ListNetworkDevices::badLine(const QString &sender, const QString &error)
{
    PeerHealth &health = m_health[sender];
    ++health.badLines;
    health.lastError = error;
    // The first is logged as it is; the next ones once a minute in one line.
    if (health.badLines == 1) {
        log(error);
    } else {
        ++health.unreported;
        if (!m_reportTimer->isActive())
            m_reportTimer->start();
    }
    if (health.badLines >= kBadLinesBeforeDrop
        && qint64(health.badLines) * kBadShareDivisor > qint64(health.badLines) + health.goodFrames)
        dropPeer(sender);
}

void ListNetworkDevices::reportBadLines()
{
    bool any = false;
    for (auto it = m_health.begin(); it != m_health.end(); ++it) {
        if (it->unreported == 0)
            continue;
        any = true;
        log(QStringLiteral("ListNetworkDevices: %1 lignes invalides de plus de %2 en une minute, la dernière: %3")
                .arg(it->unreported)
                .arg(it.key(), it->lastError));
        it->unreported = 0;
    }
    if (!any)
        m_reportTimer->stop();
}

void ListNetworkDevices::dropPeer(const QString &sender)
{
    if (m_dropped.contains(sender))
        return;
    m_dropped.insert(sender);
    PeerHealth &health = m_health[sender];
    log(QStringLiteral("ListNetworkDevices: %1 n'envoie que des trames invalides (%2 lignes, %3 trames), ignoré "
                       "jusqu'à la prochaine recherche")
            .arg(sender)
            .arg(health.badLines)
            .arg(health.goodFrames));
    health.unreported = 0;
    m_compatibles.removeAll(sender);
    m_backoffMs.remove(sender);
    for (qsizetype i = m_clients.size() - 1; i >= 0; --i) {
        tcpSocketClient *client = m_clients.at(i);
        if (client->address().toString() != sender)
            continue;
        // Its abort reports no lost link: nothing brings it back.
        disconnect(client, nullptr, this, nullptr);
        disconnect(this, nullptr, client, nullptr);
        client->abort();
        client->deleteLater();
        m_clients.removeAt(i);
    }
}

bool ListNetworkDevices::isOwnAddress(const QString &address) const
{
    return m_ownAddresses.contains(address);
}

void ListNetworkDevices::clearReplies()
{
    m_replies.clear();
    m_repliesPerSender.clear();
}

void ListNetworkDevices::readIdentityReplies()
{
    for (const Reply &reply : std::as_const(m_replies)) {
        const QString &entry = reply.frame;
        if (!entry.startsWith(QLatin1Char('G')))
            continue;
        const QString serial = column(entry, 3, 10);
        const QString account = column(entry, 13, 20);
        const QString brand = column(entry, 33, 20);
        const QString model = column(entry, 53, 20);
        const QString version = column(entry, 73, 10);
        const QString domain = column(entry, 143, 40);
        const QString name = column(entry, 183, 40);
        const QString mode = column(entry, 223, 1);
        log(QStringLiteral("       S/N: ") + serial);
        log(QStringLiteral("    Compte: ") + account);
        log(QStringLiteral("    Marque: ") + brand);
        log(QStringLiteral("    Modèle: ") + model);
        log(QStringLiteral("   Version: ") + version);
        log(QStringLiteral("   Domaine: ") + domain);
        log(QStringLiteral("       Nom: ") + name);
        log(QStringLiteral("  Commande: ") + mode);

        if (mode == QLatin1String("4") || mode == QLatin1String("5") || mode == QLatin1String("7")) {
            const QString &address = reply.sender;
            log((mode == QLatin1String("7") ? QStringLiteral("Adresse IP *NFC_SLAVE*: ") : QStringLiteral("Adresse IP: "))
                + address);
            m_compatibles << address;
            // ";" separates the columns of the list: a peer's text cannot add one.
            auto cell = [](QString text) { return text.replace(QLatin1Char(';'), QLatin1Char(' ')); };
            m_nameList << cell(name.isEmpty() ? model : name) + QLatin1Char(';') + cell(serial) + QLatin1Char(';')
                              + cell(version) + QLatin1Char(';') + address;
        }
        log(QStringLiteral("----------------------------"));
    }
}

void ListNetworkDevices::readStatusReplies()
{
    m_statuses.clear();
    for (const Reply &reply : std::as_const(m_replies)) {
        const QString &entry = reply.frame;
        if (!entry.startsWith(QLatin1Char('D')))
            continue;
        const QString elapsed = entry.mid(8, 8).trimmed();
        log(QStringLiteral("      m_tps: ") + elapsed);
        Status status;
        status.sender = reply.sender;
        status.playlist = columnNumber(entry.mid(4, 2).trimmed());
        status.slide = columnNumber(entry.mid(6, 2).trimmed());
        status.elapsed = columnNumber(elapsed);
        if (!plausibleStatus(reply.sender, entry, status.playlist, status.slide))
            continue;
        // Each box read its position somewhere between the request and the
        // reply: the middle is the best guess, half the round trip the doubt.
        status.half = qMax<qint64>(0, reply.receivedMs - m_statusAskedMs) / 2;
        status.estimate = qint64(status.elapsed) - status.half;
        if (status.elapsed != 0) {
            m_playing.insert(status.sender);
            if (m_withoutPosition.value(status.sender) > 1)
                log(QStringLiteral("ListNetworkDevices: %1 donne de nouveau sa position (affiche %2 à %3ms) après %4 "
                                   "cycles sans")
                        .arg(status.sender)
                        .arg(status.slide)
                        .arg(status.elapsed)
                        .arg(m_withoutPosition.value(status.sender)));
            m_withoutPosition.remove(status.sender);
        }
        m_statuses << status;
    }
    // Which box answered what, on the master's time base: the lines above
    // come in the order of the replies.
    QStringList seen;
    for (const Status &status : std::as_const(m_statuses))
        seen << QStringLiteral("%1 %2/%3 %4±%5").arg(status.sender).arg(status.playlist).arg(status.slide).arg(status.estimate).arg(status.half);
    if (!seen.isEmpty())
        log(QStringLiteral("ListNetworkDevices: états ") + seen.join(QStringLiteral(", "))
            + QStringLiteral(" (demandé à %3, notre affiche: %1ms, reste %2ms)")
                  .arg(m_askSlideStart < 0 ? -1 : m_statusAskedMs - m_askSlideStart)
                  .arg(m_askRemaining)
                  .arg(m_statusAskedMs));
}

bool ListNetworkDevices::plausibleStatus(const QString &sender, const QString &entry, int playlist, int slide)
{
    // A status names a playlist and a slide this box plays: anything else
    // ("-1", a slide of three digits that shifts the columns, a made-up
    // number) says nothing of where that box stands, and moving every
    // screen for it would only disturb them.
    bool known = digitsAt(entry, 4, 2) && digitsAt(entry, 6, 2) && digitsAt(entry, 8, 8);
    if (known && !m_slidesPerPlaylist.isEmpty()) {
        known = playlist < m_slidesPerPlaylist.size()
                && (m_slidesPerPlaylist.at(playlist) == 0 || slide < m_slidesPerPlaylist.at(playlist));
    }
    if (known)
        return true;
    if (!m_implausible.contains(sender)) {
        m_implausible.insert(sender);
        log(QStringLiteral("ListNetworkDevices: état de %1 ignoré, playlist ou affiche inconnue: %2")
                .arg(sender, entry.mid(3, 13)));
    }
    return false;
}

const ListNetworkDevices::Status *ListNetworkDevices::ownStatus() const
{
    for (const Status &status : m_statuses) {
        if (isOwnAddress(status.sender))
            return &status;
    }
    return nullptr;
}

QList<ListNetworkDevices::Target> ListNetworkDevices::timeTargets() const
{
    QList<Target> targets;
    const Status *own = ownStatus();
    if (!own) {
        // Without its own status the master cannot tell who is off: every
        // other box is moved, with the whole spread as doubt.
        QList<qint64> estimates;
        qint64 halves = 0;
        for (const Status &status : m_statuses) {
            estimates << status.estimate;
            halves = qMax(halves, status.half);
        }
        const qint64 doubt = (estimates.isEmpty() ? 0 : spread(estimates)) + 2 * halves;
        for (tcpSocketClient *client : m_clients) {
            const QString address = client->address().toString();
            if (!isOwnAddress(address) && std::none_of(targets.begin(), targets.end(), [&](const Target &t) {
                    return t.address == address;
                }))
                targets << Target{address, 0, doubt, halves};
        }
        return targets;
    }
    for (const Status &status : m_statuses) {
        if (&status == own || isOwnAddress(status.sender) || status.playlist != own->playlist
            || status.slide != own->slide)
            continue;
        const qint64 offset = status.estimate - own->estimate;
        const qint64 doubt = status.half + own->half;
        if (qAbs(offset) - doubt > kFineOffsetMs)
            targets << Target{status.sender, offset, doubt, status.half};
    }
    return targets;
}

bool ListNetworkDevices::mayBeLastSlide(int playlist, int slide) const
{
    // Until the player says how many slides there are, any slide may be.
    if (playlist < 0 || playlist >= m_slidesPerPlaylist.size() || m_slidesPerPlaylist.at(playlist) <= 0)
        return true;
    return slide == m_slidesPerPlaylist.at(playlist) - 1;
}

bool ListNetworkDevices::crossing(const Status &own, const Status &status) const
{
    if (status.playlist == own.playlist && status.slide == own.slide)
        return false;
    // Ahead: the box began the slide after the master's (the next one, or
    // the first of a list at a loop end) just before the master ends its own.
    const bool next = (status.playlist == own.playlist && status.slide == own.slide + 1)
                      || (status.slide == 0 && mayBeLastSlide(own.playlist, own.slide));
    if (next && m_askRemaining >= 0 && status.estimate < kCrossingMs
        && m_askRemaining + qMax<qint64>(0, status.estimate) < kCrossingMs)
        return true;
    // Behind: the master began its slide a moment ago and the box is still
    // on the one before.
    const bool previous = (status.playlist == own.playlist && status.slide == own.slide - 1)
                          || (own.slide == 0 && mayBeLastSlide(status.playlist, status.slide));
    return previous && own.estimate < kCrossingMs;
}

bool ListNetworkDevices::nearOwnSlide(const Status &own, const Status &status) const
{
    if (status.playlist == own.playlist && qAbs(status.slide - own.slide) <= 1)
        return true;
    return (status.slide == 0 && mayBeLastSlide(own.playlist, own.slide))
           || (own.slide == 0 && mayBeLastSlide(status.playlist, status.slide));
}

bool ListNetworkDevices::dropCrossings()
{
    const Status *found = ownStatus();
    if (!found)
        return false;
    const Status own = *found;
    return m_statuses.removeIf([&](const Status &status) {
        if (isOwnAddress(status.sender))
            return false;
        // At 0 ms a box names no position: it is starting up (half a minute
        // on a loaded box, and it drops whatever it is sent; set right now,
        // a box back from a restart used its quick corrections up before it
        // played) or is between two slides. Between the master's slide and
        // the one next to it that is a change like the master's; between
        // any others the box is off whatever its position, and leaving it
        // out put the correction of a jumped box off by a cycle at a time.
        if (status.elapsed == 0) {
            if (m_playing.contains(status.sender) && !nearOwnSlide(own, status))
                return false;
            if (m_withoutPosition[status.sender]++ == 0)
                log(QStringLiteral("ListNetworkDevices: %1 sans position (affiche %2 à 0ms), comparé au prochain cycle")
                        .arg(status.sender)
                        .arg(status.slide));
            return true;
        }
        if (!crossing(own, status))
            return false;
        log(QStringLiteral("ListNetworkDevices: %1 change d'affiche avec nous (affiche %2 à %3ms, la nôtre %4 à %5ms), "
                           "comparé au prochain cycle")
                .arg(status.sender)
                .arg(status.slide)
                .arg(status.elapsed)
                .arg(own.slide)
                .arg(own.elapsed));
        return true;
    }) > 0;
}

int ListNetworkDevices::statusReplyCount() const
{
    return int(std::count_if(m_replies.begin(), m_replies.end(),
                             [](const Reply &r) { return r.frame.startsWith(QLatin1Char('D')); }));
}

int ListNetworkDevices::compareCycle()
{
    const bool afterMove = m_afterSlideMove;
    m_afterSlideMove = false;
    // Without any status there is nothing to compare: the cycle counts
    // neither as agreement nor as mismatch.
    if (m_statuses.isEmpty()) {
        log(QStringLiteral("  Nbre synchro: 0"));
        return kStepLoop;
    }
    // A box left out as crossing a slide change or as naming no position
    // says nothing either way:
    // the count of mismatching cycles stays as it is.
    const bool crossings = dropCrossings();
    QList<int> playlists, slides, elapsed;
    QList<qint64> estimates;
    qint64 halves = 0;
    for (const Status &status : std::as_const(m_statuses)) {
        playlists << status.playlist;
        slides << status.slide;
        elapsed << status.elapsed;
        estimates << status.estimate;
        halves = qMax(halves, status.half);
    }
    const qint64 differencePlaylist = spread(playlists);
    log(QStringLiteral("differencePlaylist: ") + QString::number(differencePlaylist));
    const qint64 differenceSlide = spread(slides);
    log(QStringLiteral("differenceSlide: ") + QString::number(differenceSlide));
    log(QStringLiteral("  Nbre synchro: ") + QString::number(elapsed.size()));
    const qint64 difference = spread(elapsed);
    log(QStringLiteral("difference(ms): ") + QString::number(difference));
    log(QStringLiteral("  validSynchro: ") + QString::number(m_mismatches));

    // One box alone (the others left out, or silent on a loaded machine)
    // is compared with nothing: that is no agreement either. Taken for one,
    // it put a box back from a restart among those corrected after three
    // cycles (in step 43 s after it played).
    if (m_statuses.size() < 2) {
        m_correctionForMismatch = false;
        return kStepLoop;
    }
    const bool mismatch = differencePlaylist > 0 || differenceSlide > 0 || difference > 1000;
    const bool sameSlides = differencePlaylist == 0 && differenceSlide == 0;
    // Boxes back from a lost link: in step, they are like the others again;
    // off, they are set right now, for a few cycles at most.
    bool rejoinedOff = false;
    for (const Status &status : std::as_const(m_statuses)) {
        auto it = m_rejoined.find(status.sender);
        if (it == m_rejoined.end())
            continue;
        if (!mismatch || --*it <= 0) {
            m_rejoined.erase(it);
            if (!mismatch)
                continue;
        }
        rejoinedOff = true;
        log(QStringLiteral("ListNetworkDevices: %1 revient, corrigé sans attendre").arg(status.sender));
    }
    if (!mismatch) {
        if (!crossings)
            m_mismatches = 0;
        m_correctionForMismatch = false;
        // Under the rule an offset is still seen on screen: corrected at
        // once when it stands out of what the round trips leave uncertain.
        if (ownStatus())
            return timeTargets().isEmpty() ? kStepLoop : kStepCorrectTime;
        const qint64 offset = spread(estimates);
        log(QStringLiteral("    décalage(ms): %1 ±%2").arg(offset).arg(2 * halves));
        return offset - 2 * halves > kFineOffsetMs ? kStepCorrectTime : kStepLoop;
    }
    // A box just put on the master's slide started it late: its time is
    // set at once rather than after three more cycles.
    if (m_mismatches < 2 && !(afterMove && sameSlides) && !rejoinedOff) {
        ++m_mismatches;
        m_askAfterMs = kMismatchAskMs;
        return kStepLoop;
    }
    // The count stays until a correction really goes out: one that has to
    // wait for a better moment is tried again at the next cycle.
    m_correctionForMismatch = true;
    return sameSlides ? kStepCorrectTime : kStepCorrectSlide;
}

void ListNetworkDevices::slotRechercheIp()
{
    switch (m_indiceRecherche) {
    case 0:
        // The waits to reconnect of an earlier discovery end here.
        ++m_generation;
        m_backoffMs.clear();
        m_lostSinceMs.clear();
        m_rejoined.clear();
        m_askSoon = false;
        m_implausible.clear();
        m_playing.clear();
        m_withoutPosition.clear();
        m_correcting = false;
        m_moving = false;
        m_moveToNext = false;
        m_moved.clear();
        m_message = QStringLiteral("Recherche en cours...");
        m_nameList.clear();
        clearReplies();
        m_compatibles.clear();
        m_dropped.clear();
        m_health.clear();
        m_ownAddresses.clear();
        for (const QHostAddress &own : QNetworkInterface::allAddresses())
            m_ownAddresses << own.toString();
        m_indiceRecherche = m_addresses.isEmpty() ? kStepNothingFound : 1;
        break;
    case 1:
        log(QStringLiteral("Nbre d'adresse IP=") + QString::number(m_addresses.size()));
        for (const QString &address : std::as_const(m_addresses)) {
            log(QStringLiteral("ListNetworkDevices->connectClicked()[adresse IP]=") + address);
            connectClicked(address);
        }
        m_wait->start(kConnectWaitMs);
        m_indiceRecherche = 2;
        break;
    case 2:
        if (m_wait->status() == 1)
            m_indiceRecherche = 3;
        break;
    case 3:
        clearReplies();
        emit sendMessage('G', QString());
        m_wait->start(kIdentityWaitMs);
        m_indiceRecherche = 4;
        break;
    case 4:
        if (m_wait->status() == 1)
            m_indiceRecherche = 5;
        break;
    case 5:
        readIdentityReplies();
        for (tcpSocketClient *client : std::as_const(m_clients))
            client->deleteLater();
        m_clients.clear();
        m_indiceRecherche = 6;
        break;
    case 6:
        m_nameList.removeDuplicates();
        // One lasting connection a box, however many ways it answered (two
        // interfaces on one network, the links of an earlier discovery):
        // a box asked twice answers twice and is corrected twice.
        m_compatibles.removeDuplicates();
        // The lasting connections start with a clean record.
        m_health.clear();
        m_indiceRecherche = kStepLoop;
        for (const QString &address : std::as_const(m_compatibles)) {
            log(QStringLiteral("Adresse IP à controler=") + address);
            connectClicked(address, true);
        }
        m_mismatches = 0;
        break;
    case kStepLoop: {
        if (GlobalSettings::getTelecommande() == QLatin1String("6")) {
            m_indiceRecherche = kStepDone;
            break;
        }
        clearReplies();
        m_statuses.clear();
        int wait = m_askSoon ? kRejoinAskMs : kCycleWaitMs;
        if (m_askAfterMs >= 0)
            wait = int(qMin<qint64>(wait, m_askAfterMs));
        m_askAfterMs = -1;
        m_askAtMs = SlideClock::nowMs() + wait;
        m_wait->start(wait);
        m_askSoon = false;
        m_indiceRecherche = 8;
        break;
    }
    case 8:
        if (m_wait->status() == 1) {
            // What came in meanwhile answered an earlier cycle.
            clearReplies();
            m_statusAskedMs = SlideClock::nowMs();
            // The master's own slide when the boxes are asked: what they
            // answer is compared with it, and a correction is only for it.
            m_askSlideStart = slideStartedAt(m_statusAskedMs);
            m_askRemaining = SlideClock::remainingAt(1, m_statusAskedMs);
            emit sendMessage('D', QString());
            m_wait->start(kStatusWaitMs);
            m_indiceRecherche = 9;
        }
        break;
    case 9:
        if (m_wait->status() == 1 || statusReplyCount() >= QSet<QString>(m_compatibles.begin(), m_compatibles.end()).size())
            m_indiceRecherche = 10;
        break;
    case 10:
        readStatusReplies();
        m_indiceRecherche = 11;
        break;
    case 11:
        m_indiceRecherche = compareCycle();
        break;
    case kStepCorrectSlide:
        if (!m_moving)
            sendSlideCorrection();
        if (!m_moving || settleMove())
            m_indiceRecherche = kStepLoop;
        break;
    case kStepCorrectTime:
        if (correctTime())
            m_indiceRecherche = kStepLoop;
        break;
    case kStepNothingFound:
        m_message = QStringLiteral("Aucun appareil compatible trouvé");
        m_stepTimer->stop();
        break;
    default:
        m_message = QStringLiteral("Recherche terminée");
        m_stepTimer->stop();
        m_indiceRecherche = 0;
        break;
    }
}

void ListNetworkDevices::rejoined(const QString &address)
{
    m_rejoined.insert(address, kRejoinCycles);
    // It may have restarted: it plays again once it gives a position.
    m_playing.remove(address);
    m_withoutPosition.remove(address);
    const qint64 now = SlideClock::nowMs();
    if (m_indiceRecherche == 8 && m_askAtMs - now > kRejoinAskMs) {
        m_askAtMs = now + kRejoinAskMs;
        m_wait->start(kRejoinAskMs);
    } else if (m_indiceRecherche > kStepLoop) {
        // A cycle is under way without it: the next one asks soon.
        m_askSoon = true;
    }
    log(QStringLiteral("ListNetworkDevices: liaison avec %1 rétablie, état demandé dans %2 ms au plus")
            .arg(address)
            .arg(qMax<qint64>(0, m_indiceRecherche == 8 ? m_askAtMs - now : kRejoinAskMs)));
}

void ListNetworkDevices::sendSlideCorrection()
{
    m_moved.clear();
    const Status *own = ownStatus();
    const qint64 now = SlideClock::nowMs();
    const int still = SlideClock::stillForAt(1, m_statusAskedMs);
    if (own && still >= 0 && still < kChangeWindowMs) {
        // The master was between two slides when it asked: the slide it
        // answered is the one it was leaving. A box already on the next one
        // was sent back to it, and the master moved on without it.
        log(QStringLiteral("Nous ne replaçons pas les autres: notre affiche était entre deux affiches"));
        m_askAfterMs = kAfterChangeAskMs;
        return;
    }
    if (own && m_askSlideStart >= 0) {
        // The boxes are put on the slide the master answered, and get their
        // time once they have set it up: the master must still show that
        // slide, and long enough. Otherwise the next cycle asks just after
        // the master's change, the count kept, and corrects then.
        const int left = SlideClock::remainingAt(1, now);
        if (slideStartedAt(now) != m_askSlideStart) {
            log(QStringLiteral("Nous ne replaçons pas les autres: notre affiche a changé depuis la demande d'état"));
            m_askAfterMs = kAfterChangeAskMs;
            return;
        }
        if (left >= 0 && left < kMoveSettleMs + kMoveMarginMs) {
            // Waiting for the change costs a whole cycle: when the master's
            // next slide is sure, the boxes go there at once instead.
            if (moveToNextSlide(*own, now, left))
                return;
            log(QStringLiteral("Nous ne replaçons pas les autres: notre affiche change dans %1 ms").arg(left));
            m_askAfterMs = left + kAfterChangeAskMs;
            return;
        }
    }
    m_mismatches = 0;
    if (!own) {
        // Without a status of its own the master has no slide to give:
        // every box starts its first playlist over.
        emit sendMessage('Y', QStringLiteral("10000"));
        return;
    }
    // Only the boxes on another slide move, to the master's: the others
    // (the master first) go on undisturbed.
    const QString payload = QStringLiteral("1") + twoDigits(own->playlist) + twoDigits(own->slide);
    for (const Status &status : std::as_const(m_statuses)) {
        if (isOwnAddress(status.sender) || (status.playlist == own->playlist && status.slide == own->slide))
            continue;
        log(QStringLiteral("Nous replaçons %1 sur l'affiche %2 de la playlist %3")
                .arg(status.sender)
                .arg(own->slide)
                .arg(own->playlist));
        sendTo(status.sender, 'Y', payload);
        m_afterSlideMove = true;
        m_moved << Target{status.sender, 0, 0, status.half};
    }
    // Once the jump has set the slide up on those boxes, their time is set
    // too: the slide started when the jump came, the master's long before.
    const int live = SlideClock::positionAt(1, now);
    if (!m_moved.isEmpty() && live >= 0) {
        m_moving = true;
        m_moveToNext = false;
        m_liveAtMove = live;
        m_moveSlideStart = slideStartedAt(now);
        m_moveDueMs = now + kMoveSettleMs;
    }
}

bool ListNetworkDevices::moveToNextSlide(const Status &own, qint64 now, int left)
{
    // The next slide is sure only within one playlist and before its last
    // slide: a loop end may go on with another list (priorities, a
    // schedule), and while the count is not known any slide may be last.
    if (mayBeLastSlide(own.playlist, own.slide))
        return false;
    const int next = own.slide + 1;
    QList<Target> moved;
    for (const Status &status : std::as_const(m_statuses)) {
        // The master, the boxes in step with it and those on its next
        // slide already stay as they are.
        if (isOwnAddress(status.sender)
            || (status.playlist == own.playlist && (status.slide == own.slide || status.slide == next)))
            continue;
        moved << Target{status.sender, 0, 0, status.half};
    }
    if (moved.isEmpty())
        return false;
    m_mismatches = 0;
    m_moved = moved;
    const QString payload = QStringLiteral("1") + twoDigits(own.playlist) + twoDigits(next);
    for (const Target &target : std::as_const(m_moved)) {
        log(QStringLiteral("Nous replaçons %1 sur l'affiche suivante %2 de la playlist %3")
                .arg(target.address)
                .arg(next)
                .arg(own.playlist));
        sendTo(target.address, 'Y', payload);
    }
    m_afterSlideMove = true;
    // They show it from the "Y" on, ahead of the master until its change;
    // their time is set once the master shows it too and they had the
    // time to set it up. The master's next slide starts about when its
    // slide is due, later by what it takes to set it up.
    m_moving = true;
    m_moveToNext = true;
    m_moveSlideStart = slideStartedAt(now);
    m_moveSentMs = now;
    m_moveDueMs = now + kMoveSettleMs;
    m_nextFromMs = now + left - kBoundaryTransitMs;
    m_nextByMs = now + left + kChangeWindowMs + kMoveMarginMs;
    m_moveNextStart = -1;
    return true;
}

bool ListNetworkDevices::settleMoveToNext(qint64 now)
{
    // The "K" is for the slide the boxes were sent to: the master must have
    // changed once, onto it, at about its due time. Its slide restarted or
    // held, a second change, or no change in time: nothing is sent, and the
    // next cycles compare anew.
    const qint64 started = slideStartedAt(now);
    bool drop = false;
    if (m_moveNextStart < 0) {
        if (started >= 0 && started != m_moveSlideStart) {
            if (started < m_nextFromMs || started > m_nextByMs)
                drop = true;
            else
                m_moveNextStart = started;
        } else if (now > m_nextByMs) {
            drop = true;
        }
    } else if (started != m_moveNextStart) {
        drop = true;
    }
    if (!drop && (m_moveNextStart < 0 || now < m_moveDueMs))
        return false;
    m_moving = false;
    m_moveToNext = false;
    const int live = SlideClock::positionAt(1, now);
    const int left = SlideClock::remainingAt(1, now);
    if (drop || live < 0 || (left >= 0 && left < kBoundaryTransitMs)) {
        log(drop ? QStringLiteral("Nous ne synchronisons pas les boîtiers replacés: notre affiche n'est pas passée à la suivante comme prévu")
                 : QStringLiteral("Nous ne synchronisons pas les boîtiers replacés: notre affiche change"));
        m_moved.clear();
        return true;
    }
    for (const Target &target : std::as_const(m_moved)) {
        // The box began the slide when the "Y" reached it, before the
        // master: it must still show it when the "K" lands.
        const qint64 boxAtArrival = now + target.half - m_moveSentMs;
        if (left >= 0 && boxAtArrival + kBoundaryTransitMs > qint64(live) + left)
            continue;
        const int aimed = SlideClock::positionAt(1, now + target.half);
        log(QStringLiteral("Nous synchronisons l'affiche à ") + QString::number(aimed) + QStringLiteral("ms"));
        sendTo(target.address, 'K', QString::number(aimed).leftJustified(4, QLatin1Char(' ')));
    }
    m_moved.clear();
    return true;
}

bool ListNetworkDevices::settleMove()
{
    const qint64 now = SlideClock::nowMs();
    if (m_moveToNext)
        return settleMoveToNext(now);
    if (now < m_moveDueMs)
        return false;
    m_moving = false;
    const int live = SlideClock::positionAt(1, now);
    const int left = SlideClock::remainingAt(1, now);
    // The master has gone on to its next slide meanwhile, or is about to:
    // the next cycles set the time.
    if (live < m_liveAtMove || slideStartedAt(now) != m_moveSlideStart || SlideClock::stillForAt(1, now) >= 0
        || (left >= 0 && left < kBoundaryTransitMs)) {
        log(QStringLiteral("Nous ne synchronisons pas les boîtiers replacés: notre affiche a changé ou change"));
        m_moved.clear();
        return true;
    }
    for (const Target &target : std::as_const(m_moved)) {
        const int aimed = SlideClock::positionAt(1, now + target.half);
        log(QStringLiteral("Nous synchronisons l'affiche à ") + QString::number(aimed) + QStringLiteral("ms"));
        sendTo(target.address, 'K', QString::number(aimed).leftJustified(4, QLatin1Char(' ')));
    }
    m_moved.clear();
    return true;
}

bool ListNetworkDevices::correctTime()
{
    const qint64 now = SlideClock::nowMs();
    const int live = SlideClock::positionAt(1, now);
    if (!m_correcting) {
        m_correcting = true;
        m_correctionSent = false;
        m_targets = timeTargets();
        m_correctionDeadline = now + kCorrectionWaitMs;
        m_declined.clear();
        // The master left the slide the cycle compared (its clock is behind
        // what it answered): the next cycle sees anew.
        const Status *own = ownStatus();
        if (live >= 0 && own && live < own->estimate - own->half - 10) {
            log(QStringLiteral("Nous ne synchronisons pas: l'affiche a changé depuis la demande d'état"));
            return finishCorrection(false);
        }
    }
    if (m_askSlideStart >= 0 && slideStartedAt(now) >= 0 && slideStartedAt(now) != m_askSlideStart) {
        // The offsets were measured on a slide the master has left: on the
        // next one (a new list at a loop end, a box that changed meanwhile)
        // they may mean nothing. The next cycle measures again, soon.
        log(QStringLiteral("Nous ne synchronisons pas: notre affiche a changé pendant l'attente"));
        m_askAfterMs = kAfterChangeAskMs;
        return finishCorrection(false);
    }
    if (live < 0) {
        // No slide timer publishes where the master is: the position the
        // player last reported.
        log(QStringLiteral("Nous synchronisons l'affiche à ") + QString::number(m_synchroPosition) + QStringLiteral("ms"));
        const QString payload = QString::number(m_synchroPosition).leftJustified(4, QLatin1Char(' '));
        for (const Target &target : std::as_const(m_targets))
            sendTo(target.address, 'K', payload);
        m_correctionSent = !m_targets.isEmpty();
        return finishCorrection(true);
    }
    const int still = SlideClock::stillForAt(1, now);
    if (still >= 0 && still < kChangeWindowMs) {
        // Between two slides: the position is the end of the last one.
        m_declined = QStringLiteral("Nous ne synchronisons pas: l'affiche change");
    } else {
        // "K" moves a box within the slide it shows: it must show the
        // master's when the frame lands. A box behind is still on the
        // previous slide early in this one, a box ahead on the next late in
        // it; in between it is moved, each box at its own moment.
        const int left = SlideClock::remainingAt(1, now);
        for (qsizetype i = m_targets.size() - 1; i >= 0; --i) {
            const Target &target = m_targets.at(i);
            const qint64 before = kBoundaryTransitMs + target.doubt + qMax<qint64>(0, -target.offset);
            const qint64 after = kBoundaryTransitMs + target.doubt + qMax<qint64>(0, target.offset);
            if (live >= before && (left < 0 || left >= after)) {
                // Where the master will be when the frame reaches the box.
                const int aimed = SlideClock::positionAt(1, now + target.half);
                log(QStringLiteral("Nous synchronisons l'affiche à ") + QString::number(aimed) + QStringLiteral("ms"));
                sendTo(target.address, 'K', QString::number(aimed).leftJustified(4, QLatin1Char(' ')));
                m_targets.removeAt(i);
                m_correctionSent = true;
            } else {
                m_declined = QStringLiteral("Nous ne synchronisons pas: l'affiche est à %1ms d'un changement (marge %2ms)")
                                 .arg(left >= 0 ? qMin(live, left) : live)
                                 .arg(qMax(before, after));
            }
        }
    }
    if (m_targets.isEmpty())
        return finishCorrection(true);
    if (now < m_correctionDeadline)
        return false;
    log(m_declined);
    return finishCorrection(false);
}

bool ListNetworkDevices::finishCorrection(bool done)
{
    m_correcting = false;
    m_targets.clear();
    // Only a correction that went out restarts the count.
    if (done && m_correctionSent && m_correctionForMismatch)
        m_mismatches = 0;
    m_correctionForMismatch = false;
    return true;
}

void ListNetworkDevices::slotPlaylistName(QStringList names, QStringList priorities, QList<QStringList> slides)
{
    Q_UNUSED(names)
    Q_UNUSED(priorities)
    m_slidesPerPlaylist.clear();
    for (const QStringList &list : std::as_const(slides))
        m_slidesPerPlaylist << int(list.size());
}

void ListNetworkDevices::slotSynchroTime(int pos)
{
    m_synchroPosition = pos;
}

void ListNetworkDevices::slotSendMessage(char mcmd, QString message)
{
    emit sendMessage(mcmd, message);
}

void ListNetworkDevices::slotSendNfcCode(QString nfc, int tpsAquisition)
{
    // The peers read a fixed 20-character field; a longer code goes whole.
    Q_UNUSED(tpsAquisition)
    emit sendMessage('Q', nfc.leftJustified(20, QLatin1Char(' ')));
}

void ListNetworkDevices::slotSendSynchro()
{
    emit sendMessage('K', QStringLiteral("-1").leftJustified(4, QLatin1Char(' ')));
}

void ListNetworkDevices::slotSendVideoSynchro(QString pos)
{
    emit sendMessage('K', pos.leftJustified(4, QLatin1Char(' ')));
}
