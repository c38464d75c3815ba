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
// A peer whose lines are nearly all bad is no box: it is dropped after
// these many bad lines, when they outnumber its frames this much.
constexpr int kBadLinesBeforeDrop = 64;
constexpr int kBadLinesPerGoodFrame = 16;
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

qint64 spread(const QList<int> &values)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return qint64(*high) - qint64(*low);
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

void ListNetworkDevices::connectClicked(const QString &address)
{
    auto *client = new tcpSocketClient(this);
    connect(client, &tcpSocketClient::messageReceived, this, &ListNetworkDevices::lineReceived);
    connect(client, &tcpSocketClient::disconnected, this, [] { log(QStringLiteral("clientDisconnected()")); });
    connect(client, qOverload<QString>(&tcpSocketClient::connected), this,
            [](const QString &name) { log(QStringLiteral("Joined with %1.\n").arg(name)); });
    connect(client, &tcpSocketClient::socketErrorOccurred, this,
            [](const QString &text) { log(QStringLiteral("Erreur:") + text); });
    connect(this, &ListNetworkDevices::sendMessage, client, &tcpSocketClient::sendMessage);
    client->connectToHost(QHostAddress(address), kPeerPort);
    if (m_indiceRecherche < 10)
        m_clients << client;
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
    for (const QByteArray &frame : block.frames) {
        int &taken = m_repliesPerSender[sender];
        if (taken >= kMaxRepliesPerSender) {
            if (taken++ == kMaxRepliesPerSender)
                log(QStringLiteral("ListNetworkDevices: trop de réponses de %1, les suivantes sont ignorées").arg(sender));
            continue;
        }
        ++taken;
        // Each reply keeps the address of its own line: a banner, a bad
        // frame or two frames in one line must not shift one box's reply
        // onto another box's address.
        m_replies.append({sender, QString::fromUtf8(frame), now});
    }
    if (block.error != TcpFrame::NoError)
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
    // A frame now and then does not make a flood of bad lines a box.
    if (health.badLines >= kBadLinesBeforeDrop && health.badLines > kBadLinesPerGoodFrame * health.goodFrames)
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
    for (qsizetype i = m_clients.size() - 1; i >= 0; --i) {
        tcpSocketClient *client = m_clients.at(i);
        if (client->address().toString() != sender)
            continue;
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
    m_ownEstimate = -1;
    for (const Reply &reply : std::as_const(m_replies)) {
        const QString &entry = reply.frame;
        if (!entry.startsWith(QLatin1Char('D')))
            continue;
        const QString elapsed = entry.mid(8, 8).trimmed();
        log(QStringLiteral("      m_tps: ") + elapsed);
        m_playlists << columnNumber(entry.mid(4, 2).trimmed());
        m_slides << columnNumber(entry.mid(6, 2).trimmed());
        m_elapsed << columnNumber(elapsed);
        // Each box read its position somewhere between the request and the
        // reply: the middle is the best guess, half the round trip the doubt.
        const qint64 half = qMax<qint64>(0, reply.receivedMs - m_statusAskedMs) / 2;
        m_estimates << qint64(m_elapsed.last()) - half;
        m_uncertainties << half;
        if (isOwnAddress(reply.sender)) {
            m_ownEstimate = m_estimates.last();
            m_ownUncertainty = half;
        }
    }
}

int ListNetworkDevices::statusReplyCount() const
{
    return int(std::count_if(m_replies.begin(), m_replies.end(),
                             [](const Reply &r) { return r.frame.startsWith(QLatin1Char('D')); }));
}

int ListNetworkDevices::compareCycle()
{
    // Without any status there is nothing to compare: the cycle counts
    // neither as agreement nor as mismatch.
    if (m_elapsed.isEmpty()) {
        log(QStringLiteral("  Nbre synchro: 0"));
        return kStepLoop;
    }
    const qint64 differencePlaylist = spread(m_playlists);
    log(QStringLiteral("differencePlaylist: ") + QString::number(differencePlaylist));
    const qint64 differenceSlide = spread(m_slides);
    log(QStringLiteral("differenceSlide: ") + QString::number(differenceSlide));
    log(QStringLiteral("  Nbre synchro: ") + QString::number(m_elapsed.size()));
    const qint64 difference = spread(m_elapsed);
    log(QStringLiteral("difference(ms): ") + QString::number(difference));
    log(QStringLiteral("  validSynchro: ") + QString::number(m_mismatches));

    const bool mismatch = differencePlaylist > 0 || differenceSlide > 0 || difference > 1000;
    if (!mismatch) {
        m_mismatches = 0;
        // Under the rule an offset is still seen on screen: corrected at
        // once when it stands out of what the round trips leave uncertain.
        if (m_estimates.size() < 2)
            return kStepLoop;
        const auto [low, high] = std::minmax_element(m_estimates.begin(), m_estimates.end());
        const qint64 offset = *high - *low;
        const qint64 doubt = m_uncertainties.at(high - m_estimates.begin()) + m_uncertainties.at(low - m_estimates.begin());
        log(QStringLiteral("    décalage(ms): %1 ±%2").arg(offset).arg(doubt));
        return offset - doubt > kFineOffsetMs ? kStepCorrectTime : kStepLoop;
    }
    if (m_mismatches < 2) {
        ++m_mismatches;
        return kStepLoop;
    }
    m_mismatches = 0;
    return differencePlaylist != 0 || differenceSlide != 0 ? kStepCorrectSlide : kStepCorrectTime;
}

void ListNetworkDevices::slotRechercheIp()
{
    switch (m_indiceRecherche) {
    case 0:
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
        // The lasting connections start with a clean record.
        m_health.clear();
        m_indiceRecherche = kStepLoop;
        for (const QString &address : std::as_const(m_compatibles)) {
            log(QStringLiteral("Adresse IP à controler=") + address);
            connectClicked(address);
        }
        m_mismatches = 0;
        break;
    case kStepLoop:
        if (GlobalSettings::getTelecommande() == QLatin1String("6")) {
            m_indiceRecherche = kStepDone;
            break;
        }
        clearReplies();
        m_playlists.clear();
        m_slides.clear();
        m_elapsed.clear();
        m_estimates.clear();
        m_uncertainties.clear();
        m_wait->start(kCycleWaitMs);
        m_indiceRecherche = 8;
        break;
    case 8:
        if (m_wait->status() == 1) {
            m_statusAskedMs = SlideClock::nowMs();
            emit sendMessage('D', QString());
            m_wait->start(kStatusWaitMs);
            m_indiceRecherche = 9;
        }
        break;
    case 9:
        if (m_wait->status() == 1 || statusReplyCount() >= m_compatibles.size())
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
        emit sendMessage('Y', QStringLiteral("10000"));
        m_indiceRecherche = kStepLoop;
        break;
    case kStepCorrectTime:
        sendTimeCorrection();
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

void ListNetworkDevices::sendTimeCorrection()
{
    // Where the master's slide is now, read as the frame is built; the
    // value the player last reported when no slide timer publishes it.
    int position = m_synchroPosition;
    const int live = SlideClock::position(1);
    if (live >= 0) {
        // The master left the slide the cycle compared: its position would
        // put the others on the wrong slide. The next cycle sees anew.
        if (m_ownEstimate >= 0 && live < m_ownEstimate - m_ownUncertainty - 10) {
            log(QStringLiteral("Nous ne synchronisons pas: l'affiche a changé depuis la demande d'état"));
            return;
        }
        position = live;
        // A box that is behind may still be on the previous slide near the
        // start of this one, one ahead on the next near its end: the
        // position would move it within the wrong slide, by a whole slide.
        // Near a change, the next cycle corrects instead.
        // A timer that stopped a moment ago is between two slides: its
        // position is the end of the last one.
        const qint64 margin = boundaryMargin();
        const int left = SlideClock::remaining(1);
        const int still = SlideClock::stillFor(1);
        if (still >= 0 && still < kChangeWindowMs) {
            log(QStringLiteral("Nous ne synchronisons pas: l'affiche change"));
            return;
        }
        if (live < margin || (left >= 0 && left < margin)) {
            log(QStringLiteral("Nous ne synchronisons pas: l'affiche est à %1ms d'un changement (marge %2ms)")
                    .arg(left >= 0 ? qMin(live, left) : live)
                    .arg(margin));
            return;
        }
    }
    log(QStringLiteral("Nous synchronisons l'affiche à ") + QString::number(position) + QStringLiteral("ms"));
    // The master is where it is: only the other boxes are moved.
    const QString payload = QString::number(position).leftJustified(4, QLatin1Char(' '));
    for (tcpSocketClient *client : std::as_const(m_clients)) {
        if (!isOwnAddress(client->address().toString()))
            client->sendMessage('K', payload);
    }
}

qint64 ListNetworkDevices::boundaryMargin() const
{
    // How far the others may stand from this box, by the last status
    // round, with what the round trips leave uncertain; and time for the
    // frame to reach them.
    qint64 furthest = 0;
    if (m_ownEstimate >= 0) {
        for (qsizetype i = 0; i < m_estimates.size(); ++i)
            furthest = qMax(furthest, qAbs(m_estimates.at(i) - m_ownEstimate) + m_uncertainties.value(i) + m_ownUncertainty);
    }
    return furthest + kBoundaryTransitMs;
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
