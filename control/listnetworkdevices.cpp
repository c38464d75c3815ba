#include "listnetworkdevices.h"

#include "globalsettings.h"
#include "slideclock.h"
#include "tcpframe.h"
#include "tcpsocketclient.h"
#include "timerprocess.h"

#include <QDebug>
#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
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
// What a correction frame may take to reach a box and be applied: a "K"
// lands this far from either end of the slide, or it would move a box that
// is already on another one.
constexpr qint64 kBoundaryTransitMs = 150;
// A status read while the master itself waited longer than this to read
// the answers places the box only within that wait: it is judged off or in
// step only beyond that doubt.
constexpr qint64 kLongestHalfMs = 60;
// The leads of a box kept for the aim of a correction (the median of them).
constexpr int kLeadsKept = 5;
// A "K" lands within a frame or two of the master; one found further off
// (but within the tolerance, which would leave it there for good) is sent
// again at once, aimed with what the miss showed, at most this often.
constexpr qint64 kLandedMs = 20;
constexpr int kMaxFollowUps = 2;
// A box within the tolerance but further off than a "K" lands, on the same
// side in so many cycles in a row (a start that happened to come close, or
// follow-ups spent), is set all the same: left there, it would stay that far
// off for good.
constexpr int kSteadyCycles = 3;
// A "K" found further off than this did not miss by the box's time to act
// on it (another command moved the box meanwhile, or it restarted): it
// teaches nothing of that time; unless it left the box behind by no more
// than a box may take to act (a box slower to act than it was aimed for).
// No box takes longer than the second figure to act on a frame: a longer
// lead would leave no slide a safe moment.
constexpr qint64 kLandingTrustMs = 500;
constexpr qint64 kLongestLeadMs = 1000;
// A status that took longer than this to come back places its box too
// loosely to aim a correction (its doubt and its time to act would leave no
// slide a safe moment): the box is left out of that cycle, and the cycle
// waits no longer than this for the answers.
constexpr qint64 kLongestTripMs = 2 * kLongestLeadMs;
// Requests unanswered for this long are taken as lost: the box's next
// answer is to a later one.
constexpr qint64 kLostRequestMs = 5000;
// A box that so many corrections in a row did not bring even half way to
// the master, or did not keep there for a loop (other content with as many
// slides, of the same length or not, or deaf to them), is left
// alone for the second figure, then looked at again (sooner when its link
// comes back or a discovery runs).
constexpr int kMostFruitless = 3;
constexpr qint64 kLeaveAloneMs = 180000;
// A slide of the master is placed on its timeline once it has run this
// long: by then the player has named it.
constexpr qint64 kPlaceAfterMs = 200;
// How often the master notes its own slide (the starts themselves are
// exact; this only has to see every slide).
constexpr int kWatchMs = 100;
// How long a box's correction may wait for its safe moment: about two
// slides, one of which holds it. Each box waits for its own: the cycles go
// on meanwhile for the other boxes.
constexpr qint64 kFixWaitMs = 16000;
// A box put on the master's slide by "Y" needs this much of the slide left
// to set it up and get its time; it is asked how far it got this often, for
// at most this long.
constexpr qint64 kMoveNeedMs = 3000;
constexpr qint64 kMoveAskMs = 250;
constexpr qint64 kMoveWaitMs = 5000;
// Two answers this far apart that give the same start of the slide (within
// the second figure) show that the jump has settled.
constexpr qint64 kSettledMs = 600;
constexpr qint64 kSameStartMs = 60;
// A lost lasting connection is opened again after 1 s, then 2, 4 ... 30 s;
// for the first two minutes the waits stay short, as a box that restarts
// (its program, a reboot) is usually back by then and should not wait for
// the next long try.
constexpr int kFirstRetryMs = 1000;
constexpr int kLastRetryMs = 30000;
constexpr int kEarlyRetryMs = 5000;
constexpr qint64 kEarlyRetryForMs = 120000;
// A box connected again is asked for its status this soon (its program
// has just started its first slide).
constexpr int kRejoinAskMs = 3000;
// A cycle that found a box off once, or could not place one, asks again
// this soon rather than after the whole wait: the second cycle that
// confirms an offset comes within seconds.
constexpr qint64 kMismatchAskMs = 2000;

// Steps of the machine that have a meaning of their own.
constexpr int kStepLoop = 7;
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

// Whether a "Y" can name this slide: its frame has two digits each for the
// playlist and the slide (a third would be read as the next field).
bool movable(int playlist, int slide)
{
    return playlist >= 0 && playlist <= 99 && slide >= 0 && slide <= 99;
}

// The median of `values`, 0 for none.
qint64 median(QList<qint64> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    // Of an even count, the mean of the middle two: one bad value of two
    // must not decide alone.
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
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

    // The master's timeline is kept from the start: at the discovery it
    // already holds a loop or more of its slides.
    m_watchTimer = new QTimer(this);
    m_watchTimer->setInterval(kWatchMs);
    connect(m_watchTimer, &QTimer::timeout, this, &ListNetworkDevices::watchOwnSlide);
    if (GlobalSettings::getTelecommande() == QLatin1String("4"))
        m_watchTimer->start();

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
    // A lost link is handled from the event loop, never inside a write: a
    // write that fails at once (a peer that reset its link) would otherwise
    // drop the box's client and corrections while they are being gone
    // through.
    const QPointer<tcpSocketClient> guarded(client);
    connect(
        client, &tcpSocketClient::disconnected, this,
        [this, guarded, address, lasting] {
            log(QStringLiteral("clientDisconnected()"));
            if (lasting && guarded)
                linkLost(guarded, address);
        },
        Qt::QueuedConnection);
    connect(client, qOverload<QString>(&tcpSocketClient::connected), this, [this, address, lasting](const QString &name) {
        log(QStringLiteral("Joined with %1.\n").arg(name));
        // A box whose link was lost is back: it is compared soon, and set
        // right at its first mismatch.
        if (lasting && m_backoffMs.contains(address))
            rejoined(address);
    });
    connect(
        client, &tcpSocketClient::socketErrorOccurred, this,
        [this, guarded, address, lasting](const QString &text) {
            log(QStringLiteral("Erreur:") + text);
            if (lasting && guarded)
                linkLost(guarded, address);
        },
        Qt::QueuedConnection);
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
    // What its corrections taught is of the box as it ran: a box that comes
    // back has started again (and may play our content again). Its requests
    // went with the link.
    forgetBox(address);
    m_asked.remove(address);
    m_fixes.removeIf([&](const Fix &fix) { return fix.address == address; });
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

void ListNetworkDevices::forgetBox(const QString &address)
{
    m_timeLeads.remove(address);
    m_sentTimes.remove(address);
    m_leads.remove(address);
    m_correctedAtMs.remove(address);
    m_fruitless.remove(address);
    m_steadyCycles.remove(address);
    m_landedAt.remove(address);
    m_leftAlone.remove(address);
    m_late.remove(address);
}

void ListNetworkDevices::noteAsked(const QString &address, qint64 now)
{
    QList<qint64> &asked = m_asked[address];
    while (!asked.isEmpty() && now - asked.constFirst() > kLostRequestMs)
        asked.removeFirst();
    asked << now;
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
        if (client->address().toString() != address)
            continue;
        if (letter == 'D')
            noteAsked(address, SlideClock::nowMs());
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
            if (QList<qint64> &asked = m_asked[sender]; !asked.isEmpty())
                reply.askedMs = asked.takeFirst();
            auto same = std::find_if(m_replies.begin(), m_replies.end(), [&](const Reply &r) {
                return r.sender == sender && r.frame.startsWith(QLatin1Char('D'));
            });
            if (same != m_replies.end()) {
                // Requests given up as lost were answered after all: this
                // later answer is to the request the earlier one was taken for,
                // or a later one.
                reply.askedMs = qMax(reply.askedMs, same->askedMs);
                *same = reply;
            } else {
                m_replies.append(reply);
            }
            noteTrip(reply);
            continue;
        }
        m_replies.append(reply);
    }
    if (block.error != TcpFrame::NoError && !m_dropped.contains(sender))
        badLine(sender, TcpFrame::redText(block.error));
}

void ListNetworkDevices::noteTrip(const Reply &reply)
{
    if (reply.askedMs < 0 || isOwnAddress(reply.sender))
        return;
    // Once per box until its link goes or a discovery runs: a box that is
    // late now and then must not fill the log.
    const qint64 trip = reply.receivedMs - reply.askedMs;
    if (trip > kLongestTripMs && !m_late.contains(reply.sender)) {
        m_late.insert(reply.sender);
        log(QStringLiteral("ListNetworkDevices: %1 répond trop tard (%2 ms) pour être placé, laissé hors du cycle")
                .arg(reply.sender)
                .arg(trip));
    }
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
    // The master's own wait before it reads an answer: half its round trip
    // to its own server, which waited on the same thread once each way.
    qint64 ownWait = 0;
    for (const Reply &reply : std::as_const(m_replies)) {
        if (reply.frame.startsWith(QLatin1Char('D')) && isOwnAddress(reply.sender) && reply.askedMs >= m_statusAskedMs) {
            ownWait = qMax<qint64>(0, reply.receivedMs - reply.askedMs) / 2;
            break;
        }
    }
    for (const Reply &reply : std::as_const(m_replies)) {
        const QString &entry = reply.frame;
        // Only answers to this cycle's request (or a later one): an answer
        // to an earlier one came too late and says nothing of its moment.
        if (!entry.startsWith(QLatin1Char('D')) || reply.askedMs < m_statusAskedMs)
            continue;
        const qint64 trip = qMax<qint64>(0, reply.receivedMs - reply.askedMs);
        if (trip > kLongestTripMs && !isOwnAddress(reply.sender))
            continue;
        const QString elapsed = entry.mid(8, 8).trimmed();
        log(QStringLiteral("      m_tps: ") + elapsed);
        Status status;
        status.sender = reply.sender;
        status.askedMs = reply.askedMs;
        status.playlist = columnNumber(entry.mid(4, 2).trimmed());
        status.slide = columnNumber(entry.mid(6, 2).trimmed());
        status.elapsed = columnNumber(elapsed);
        if (!plausibleStatus(reply.sender, entry, status.playlist, status.slide))
            continue;
        // Each box read its position as it answered; the master's own wait
        // to read the answer places it. The doubt stays half the round trip
        // at least: the master may have waited longer for this answer than
        // for its own.
        status.readAtMs = LanTimeline::readAt(reply.askedMs, reply.receivedMs, ownWait);
        status.half = qMin(trip, qMax(ownWait, trip / 2));
        status.lead = LanTimeline::leadOf(reply.askedMs, reply.receivedMs, ownWait);
        if (!isOwnAddress(reply.sender)) {
            QList<qint64> &leads = m_leads[reply.sender];
            leads << status.lead;
            if (leads.size() > kLeadsKept)
                leads.removeFirst();
        }
        m_statuses << status;
    }
}

bool ListNetworkDevices::plausibleStatus(const QString &sender, const QString &entry, int playlist, int slide)
{
    // A status of made-up columns ("-1", a slide of three digits that
    // shifts them) says nothing of where that box stands.
    if (!digitsAt(entry, 4, 2) || !digitsAt(entry, 6, 2) || !digitsAt(entry, 8, 8)) {
        if (!m_implausible.contains(sender)) {
            m_implausible.insert(sender);
            log(QStringLiteral("ListNetworkDevices: état de %1 ignoré, playlist ou affiche inconnue: %2")
                    .arg(sender, entry.mid(3, 13)));
        }
        return false;
    }
    // A box that plays other content has no place on the master's timeline:
    // moving it to the master's slides would only disturb it.
    if (!m_timeline.sameContent(playlist, slide)) {
        if (!m_otherContent.contains(sender)) {
            m_otherContent.insert(sender);
            log(QStringLiteral("ListNetworkDevices: %1 ne joue pas le même contenu que nous (playlist %2, affiche %3), "
                               "laissé tel quel")
                    .arg(sender)
                    .arg(playlist)
                    .arg(slide));
        }
        return false;
    }
    if (m_otherContent.remove(sender))
        log(QStringLiteral("ListNetworkDevices: %1 joue de nouveau notre contenu").arg(sender));
    return true;
}

void ListNetworkDevices::watchOwnSlide()
{
    const qint64 now = SlideClock::nowMs();
    const qint64 start = slideStartedAt(now);
    // The playlist and slide the player names come a moment before or
    // after the slide timer's start: the slide is placed once it has run
    // a little.
    if (start < 0 || start == m_lastOwnStart || now - start < kPlaceAfterMs)
        return;
    m_lastOwnStart = start;
    m_timeline.record(m_ownPlaylist, m_ownSlide, start);
}

int ListNetworkDevices::statusReplyCount() const
{
    return int(std::count_if(m_replies.begin(), m_replies.end(), [this](const Reply &r) {
        return r.frame.startsWith(QLatin1Char('D')) && r.askedMs >= m_statusAskedMs;
    }));
}

int ListNetworkDevices::compareCycle()
{
    watchOwnSlide();
    if (m_statuses.isEmpty()) {
        // Nothing to compare: the cycle counts neither way.
        log(QStringLiteral("  Nbre synchro: 0"));
        return kStepLoop;
    }
    QList<int> playlists, slides;
    for (const Status &status : std::as_const(m_statuses)) {
        playlists << status.playlist;
        slides << status.slide;
    }
    log(QStringLiteral("differencePlaylist: ") + QString::number(spread(playlists)));
    log(QStringLiteral("differenceSlide: ") + QString::number(spread(slides)));
    log(QStringLiteral("  Nbre synchro: ") + QString::number(m_statuses.size()));

    // Every other box as one number against the master (0 on its timeline).
    QList<qint64> offsets{0};
    QStringList seen;
    QList<Fix> due;
    bool pending = false;
    const qint64 now = SlideClock::nowMs();
    for (const Status &status : std::as_const(m_statuses)) {
        if (isOwnAddress(status.sender))
            continue;
        const QString at = QStringLiteral("%1 %2/%3 %4ms").arg(status.sender).arg(status.playlist).arg(status.slide).arg(status.elapsed);
        if (m_leftAlone.contains(status.sender)) {
            if (now - m_leftAlone.value(status.sender) < kLeaveAloneMs) {
                seen << at + QStringLiteral(" (laissé tel quel)");
                continue;
            }
            // Its content may be ours again: it is given its corrections anew.
            m_leftAlone.remove(status.sender);
            m_fruitless.remove(status.sender);
        }
        // Its correction is under way, or this status was asked before the
        // last one reached it.
        if (fixing(status.sender) || status.askedMs < m_correctedAtMs.value(status.sender, -1)) {
            seen << at + QStringLiteral(" (correction en cours)");
            continue;
        }
        if (m_timeline.size() == 0) {
            seen << at + QStringLiteral(" (notre écran n'a rien montré)");
            continue;
        }
        // At 0 ms a box is between two slides or starting up: where it
        // stands is not known.
        if (status.elapsed == 0) {
            seen << at + QStringLiteral(" (non placé)");
            pending = true;
            continue;
        }
        const LanTimeline::Offset place =
            m_timeline.offsetOf(status.playlist, status.slide, status.elapsed, status.readAtMs);
        const bool placed = place.place == LanTimeline::Place::Placed;
        bool off = !placed || qAbs(place.ms) > LanOffRule::kToleranceMs;
        // When the master was slow to read the answers (a loaded master),
        // only what that doubt cannot explain counts.
        if (placed && status.half > kLongestHalfMs) {
            const bool surelyOff = qAbs(place.ms) - status.half > LanOffRule::kToleranceMs;
            const bool surelyIn = qAbs(place.ms) + status.half <= LanOffRule::kToleranceMs;
            if (!surelyOff && !surelyIn) {
                seen << at + QStringLiteral(" décalage %1ms ±%2, non jugé").arg(place.ms).arg(status.half);
                pending = true;
                continue;
            }
            off = surelyOff;
        }
        // The first status after a "K" shows where it landed: how long the
        // box really took to act on it aims the next ones, and a "K" that
        // missed by more than a frame or two is sent again now.
        bool missed = false;
        int followUps = 0;
        if (placed && m_sentTimes.contains(status.sender)) {
            const SentTime sent = m_sentTimes.take(status.sender);
            // A correction that did not bring the box even half way to the
            // master had no effect on it; a near miss is a busy box coming
            // in; half way there counts neither way. One that landed may
            // still not hold (other content with slides of another length):
            // that shows when the box is found off again within a loop.
            if (off && qAbs(place.ms) > qMax(qAbs(sent.before) / 2, 2 * LanOffRule::kToleranceMs))
                ++m_fruitless[status.sender];
            else if (off && qAbs(place.ms) <= 2 * LanOffRule::kToleranceMs)
                m_fruitless.remove(status.sender);
            else if (!off)
                m_landedAt.insert(status.sender, now);
            // The time to act this landing shows.
            const qint64 took = sent.lead - place.ms;
            if (qAbs(place.ms) <= kLandingTrustMs || (place.ms < 0 && took <= kLongestLeadMs)) {
                QList<qint64> &leads = m_timeLeads[status.sender];
                leads << qMax<qint64>(0, took);
                if (leads.size() > kLeadsKept)
                    leads.removeFirst();
            } else {
                log(QStringLiteral("ListNetworkDevices: %1 n'est pas où notre correction le mettait (%2ms), "
                                   "rien n'en est appris")
                        .arg(status.sender)
                        .arg(place.ms));
            }
            missed = qAbs(place.ms) > kLandedMs && qAbs(place.ms) <= LanOffRule::kToleranceMs
                     && status.half <= kLandedMs / 2 && sent.followUps < kMaxFollowUps;
            followUps = sent.followUps + 1;
        }
        if (placed) {
            offsets << place.ms;
            seen << at + QStringLiteral(" décalage %1ms ±%2 (boucle %3ms)").arg(place.ms).arg(status.half).arg(place.loopMs);
        } else {
            seen << at + QStringLiteral(" hors de notre boucle récente");
        }
        // In step, and for a loop at least since its last correction landed.
        if (placed && !off
            && (!m_landedAt.contains(status.sender) || now - m_landedAt.value(status.sender) >= place.loopMs)) {
            m_fruitless.remove(status.sender);
            m_landedAt.remove(status.sender);
        }
        bool steady = false;
        if (placed && !off && !missed && status.half <= kLandedMs / 2 && qAbs(place.ms) > kLandedMs) {
            // Counted with the side: positive ahead, negative behind.
            int &count = m_steadyCycles[status.sender];
            const int side = place.ms > 0 ? 1 : -1;
            count = count * side > 0 ? count + side : side;
            steady = qAbs(count) >= kSteadyCycles;
        } else {
            m_steadyCycles.remove(status.sender);
        }
        if (m_offRule.off(status.sender, off) || missed || steady) {
            m_steadyCycles.remove(status.sender);
            if (off && m_landedAt.contains(status.sender)) {
                // Off again within a loop of landing: that correction did
                // not hold.
                if (placed && now - m_landedAt.value(status.sender) < place.loopMs)
                    ++m_fruitless[status.sender];
                m_landedAt.remove(status.sender);
            }
            if (const int fruitless = m_fruitless.value(status.sender); fruitless >= kMostFruitless) {
                log(QStringLiteral("ListNetworkDevices: %1 ne suit pas nos corrections (%2 de suite sans effet), "
                                   "laissé tel quel pendant %3 min")
                        .arg(status.sender)
                        .arg(fruitless)
                        .arg(kLeaveAloneMs / 60000));
                m_leftAlone.insert(status.sender, now);
                m_offRule.corrected(status.sender);
                seen.last() += QStringLiteral(", laissé tel quel");
                continue;
            }
            Fix fix;
            fix.address = status.sender;
            fix.placed = placed;
            fix.offset = place.ms;
            fix.half = status.half;
            fix.lead = typicalLead(status.sender, status.lead);
            fix.followUps = missed ? followUps : 0;
            fix.deadline = now + kFixWaitMs;
            if (missed)
                seen.last() += QStringLiteral(", corrigé de nouveau");
            else if (steady)
                seen.last() += QStringLiteral(", corrigé (toujours du même côté)");
            due << fix;
        } else if (off) {
            pending = true;
        }
    }
    log(QStringLiteral("ListNetworkDevices: états ") + seen.join(QStringLiteral(", ")));
    log(QStringLiteral("difference(ms): ") + QString::number(spread(offsets)));
    log(QStringLiteral("  validSynchro: ") + QString::number(m_offRule.highest()));
    // A box off once is asked again soon: the second cycle that confirms it
    // comes in seconds, not a whole wait later; so is a box being corrected.
    if (pending || !due.isEmpty())
        m_askAfterMs = kMismatchAskMs;
    // Each correction waits for its own box's safe moment while the cycles
    // go on: a slow or deaf box holds no other box's correction up.
    m_fixes += due;
    return kStepLoop;
}

bool ListNetworkDevices::fixing(const QString &address) const
{
    return std::any_of(m_fixes.begin(), m_fixes.end(), [&](const Fix &fix) { return fix.address == address; });
}

qint64 ListNetworkDevices::typicalLead(const QString &address, qint64 fallback) const
{
    // What the box's "K"s took says more than its status answers: it may
    // answer late at times (its start, a busy moment) and act at once.
    const QList<qint64> landed = m_timeLeads.value(address);
    if (!landed.isEmpty())
        return qMin(median(landed), kLongestLeadMs);
    const QList<qint64> leads = m_leads.value(address);
    return qMin(leads.isEmpty() ? fallback : median(leads), kLongestLeadMs);
}

void ListNetworkDevices::sendTime(const Fix &fix, qint64 now)
{
    // Where the master will be when the box acts on the frame.
    const int aimed = SlideClock::positionAt(1, now + fix.lead);
    log(QStringLiteral("Nous synchronisons l'affiche à ") + QString::number(aimed) + QStringLiteral("ms"));
    sendTo(fix.address, 'K', QString::number(aimed).leftJustified(4, QLatin1Char(' ')));
    m_offRule.corrected(fix.address);
    // The box may act on it up to the longest time to act after it left
    // (its own may not be known yet): a status asked before then may show
    // where it was, and would be read as where the "K" put it.
    m_correctedAtMs.insert(fix.address, now + kLongestLeadMs);
    m_sentTimes.insert(fix.address, {fix.lead, fix.followUps, fix.offset});
}

void ListNetworkDevices::applyFixes()
{
    const qint64 now = SlideClock::nowMs();
    const qint64 start = slideStartedAt(now);
    for (qsizetype i = m_fixes.size() - 1; i >= 0; --i) {
        Fix &fix = m_fixes[i];
        if (start < 0)
            break; // between two slides: the master's position is the last one's end
        const qint64 arrival = now + fix.lead;
        const qint64 position = SlideClock::positionAt(1, arrival);
        const qint64 left = SlideClock::remainingAt(1, arrival);
        const qint64 margin = kBoundaryTransitMs + qMax(fix.half, fix.lead);
        const qint64 length = left >= 0 ? position + left : -1;
        // Until a landing shows how long this box takes to act, it may take
        // up to the longest time: acting after its slide's end, it would set
        // the next slide's time. Short slides leave no room to wait for
        // that: there the "K" goes as before, since only a landing teaches
        // the box's time to act.
        qint64 late = m_timeLeads.value(fix.address).isEmpty() ? kLongestLeadMs - fix.lead : 0;
        if (length >= 0 && length < kMoveNeedMs + kLongestLeadMs)
            late = 0;
        if (fix.moving) {
            if (start != fix.slideStart) {
                // The master went on before the box showed its slide: the
                // next cycle places it anew.
                log(QStringLiteral("Nous ne synchronisons pas %1: notre affiche a changé avant la sienne").arg(fix.address));
                // A box that never even named the slide did not take the move.
                if (!fix.named)
                    ++m_fruitless[fix.address];
                m_fixes.removeAt(i);
                continue;
            }
            // The box names the slide before its jump has started it (the
            // slide it leaves still runs meanwhile), and a jump may start the
            // slide more than once as it goes through its steps: the box
            // shows it once two answers some time apart give the same start,
            // after the "Y".
            for (const Reply &r : std::as_const(m_replies)) {
                if (r.sender != fix.address || r.receivedMs <= fix.lastReplyMs || !r.frame.startsWith(QLatin1Char('D')))
                    continue;
                fix.lastReplyMs = r.receivedMs;
                const int elapsed = columnNumber(r.frame.mid(8, 8).trimmed());
                const qint64 began = r.receivedMs - elapsed;
                const bool named = columnNumber(r.frame.mid(4, 2).trimmed()) == fix.playlist
                                   && columnNumber(r.frame.mid(6, 2).trimmed()) == fix.slide;
                fix.named = fix.named || named;
                if (!named || elapsed <= 0 || began < fix.movedAtMs) {
                    fix.seenStart = -1;
                } else if (fix.seenStart < 0 || qAbs(began - fix.seenStart) > kSameStartMs) {
                    fix.seenStart = began;
                    fix.seenAtMs = r.receivedMs;
                } else if (r.receivedMs - fix.seenAtMs >= kSettledMs) {
                    fix.settled = true;
                }
            }
            if (fix.settled) {
                // It shows the slide, begun after the jump came: its time is
                // set to the master's when the master's slide lasts enough.
                if (position >= margin && (left < 0 || left >= margin + late))
                    sendTime(fix, now);
                else
                    log(QStringLiteral("Nous ne synchronisons pas %1: notre affiche change").arg(fix.address));
                m_fixes.removeAt(i);
                continue;
            }
            if (now - fix.movedAtMs > kMoveWaitMs) {
                log(QStringLiteral("Nous ne synchronisons pas %1: il ne montre pas l'affiche %2").arg(fix.address).arg(fix.slide));
                if (!fix.named)
                    ++m_fruitless[fix.address];
                m_fixes.removeAt(i);
            } else if (now >= fix.nextAskMs) {
                fix.nextAskMs = now + kMoveAskMs;
                // Its answers to these are asked for: no flood.
                m_repliesPerSender.remove(fix.address);
                sendTo(fix.address, 'D', QString());
            }
            continue;
        }
        // A box whose offset leaves it on the master's slide for a while in
        // each slide has its time set then; one further off (or off the
        // master's recent loop) is first put on the master's slide.
        const bool byTime = fix.placed && (length < 0 || qAbs(fix.offset) + 2 * margin + late < length);
        if (byTime) {
            if (LanTimeline::onSameSlide(position, left, fix.offset, margin, late)) {
                sendTime(fix, now);
                m_fixes.removeAt(i);
            }
            continue;
        }
        // Short slides leave less: the box is put on the slide early in
        // it, and its time set at a later cycle.
        const qint64 moveNeed = length < 0 ? kMoveNeedMs : qMin(kMoveNeedMs, length / 2);
        if (!movable(m_ownPlaylist, m_ownSlide)) {
            log(QStringLiteral("Nous ne replaçons pas %1: l'affiche %2 de la playlist %3 ne s'écrit pas en deux chiffres")
                    .arg(fix.address)
                    .arg(m_ownSlide)
                    .arg(m_ownPlaylist));
            m_fixes.removeAt(i);
            continue;
        }
        if (position >= margin && (left < 0 || left >= moveNeed)) {
            log(QStringLiteral("Nous replaçons %1 sur l'affiche %2 de la playlist %3").arg(fix.address).arg(m_ownSlide).arg(m_ownPlaylist));
            fix.moving = true;
            fix.playlist = m_ownPlaylist;
            fix.slide = m_ownSlide;
            fix.slideStart = start;
            fix.movedAtMs = now;
            fix.nextAskMs = now + kMoveAskMs;
            m_correctedAtMs.insert(fix.address, now);
            sendTo(fix.address, 'Y', QStringLiteral("1") + twoDigits(m_ownPlaylist) + twoDigits(m_ownSlide));
        }
    }
    // No safe moment came for a box (slides too short for its offset): it
    // stays due, and the next cycle, soon, tries again.
    for (qsizetype i = m_fixes.size() - 1; i >= 0; --i) {
        const Fix &fix = m_fixes.at(i);
        if (fix.moving || now < fix.deadline)
            continue;
        log(QStringLiteral("Nous ne synchronisons pas %1: aucun moment sûr (décalage %2ms)").arg(fix.address).arg(fix.offset));
        m_fixes.removeAt(i);
        m_askAfterMs = kMismatchAskMs;
    }
}

void ListNetworkDevices::slotRechercheIp()
{
    // The corrections under way go at their own moments, whatever step the
    // cycle is at (before it empties the replies they read).
    if (!m_fixes.isEmpty() && m_indiceRecherche >= kStepLoop && m_indiceRecherche < kStepDone)
        applyFixes();
    switch (m_indiceRecherche) {
    case 0:
        // The waits to reconnect of an earlier discovery end here.
        ++m_generation;
        m_backoffMs.clear();
        m_lostSinceMs.clear();
        m_askSoon = false;
        m_implausible.clear();
        m_otherContent.clear();
        m_offRule.clear();
        m_fixes.clear();
        m_timeLeads.clear();
        m_sentTimes.clear();
        m_leads.clear();
        m_asked.clear();
        m_correctedAtMs.clear();
        m_late.clear();
        m_fruitless.clear();
        m_steadyCycles.clear();
        m_landedAt.clear();
        m_leftAlone.clear();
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
        m_offRule.clear();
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
            for (tcpSocketClient *client : std::as_const(m_clients))
                noteAsked(client->address().toString(), m_statusAskedMs);
            emit sendMessage('D', QString());
            m_wait->start(kStatusWaitMs);
            m_indiceRecherche = 9;
        }
        break;
    case 9:
        // An answer later than a round trip the timeline can use is not
        // waited for.
        if (m_wait->status() == 1 || SlideClock::nowMs() - m_statusAskedMs > kLongestTripMs
            || statusReplyCount() >= QSet<QString>(m_compatibles.begin(), m_compatibles.end()).size())
            m_indiceRecherche = 10;
        break;
    case 10:
        readStatusReplies();
        m_indiceRecherche = 11;
        break;
    case 11:
        m_indiceRecherche = compareCycle();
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
    // It may have restarted: what the cycles found of it before is old.
    m_offRule.corrected(address);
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

void ListNetworkDevices::slotPlaylistName(QStringList names, QStringList priorities, QList<QStringList> slides)
{
    Q_UNUSED(names)
    Q_UNUSED(priorities)
    QList<int> counts;
    for (const QStringList &list : std::as_const(slides))
        counts << int(list.size());
    m_timeline.setContent(counts);
}

void ListNetworkDevices::slotStatus(bool miseAJour, int playlist, int slide, int elapsed, int playpause, int veille,
                                    int parfum, int volume, int intensite, int lumino)
{
    Q_UNUSED(miseAJour)
    Q_UNUSED(elapsed)
    Q_UNUSED(playpause)
    Q_UNUSED(veille)
    Q_UNUSED(parfum)
    Q_UNUSED(volume)
    Q_UNUSED(intensite)
    Q_UNUSED(lumino)
    m_ownPlaylist = playlist;
    m_ownSlide = slide;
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
