/*
 * Runs a TCP server that tells its clients whether an event playlist is playing. The constructor
 * loads the settings and, when the module is active, starts listening, with a timer retrying if
 * the port cannot be opened. A client's state is spread over m_clients, m_buffers and m_links,
 * which are filled together in onNewConnection() and emptied together in forgetClient(). Playlist
 * events end in sendCommand(), which remembers the command for later clients and writes it to the
 * connected ones. Both replies and commands pass through writeTo(), which may drop the client, so
 * its result decides whether the socket's entries may still be used.
 */
#include "classextron.h"

#include "datapath.h"
#include "kvfile.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

const QString kConfigFile = QStringLiteral("DATA/EXTRON_CONFIG.txt");

QString peerText(const QTcpSocket *socket)
{
    return socket->peerAddress().toString() + QLatin1Char(':') + QString::number(socket->peerPort());
}

// IPv4 peers of the dual-stack server counted as IPv4.
QString addressOf(const QTcpSocket *socket)
{
    // A dual-stack server reports an IPv4 peer in the mapped form "::ffff:a.b.c.d". Reducing it to
    // "a.b.c.d" gives the host one spelling for the per-address count.
    bool mapped = false;
    const quint32 v4 = socket->peerAddress().toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4).toString() : socket->peerAddress().toString();
}

qint64 nowMs()
{
    // A monotonic clock, so setting the system time does not make links look idle or busy.
    return QDeadlineTimer::current().deadline();
}

} // namespace

classExtron::classExtron(QObject *parent)
    : QObject(parent)
{
    m_server = new QTcpServer(this);
    m_retryTimer = new QTimer(this);
    m_retryTimer->setInterval(kRetryMs);
    connect(m_server, &QTcpServer::newConnection, this, &classExtron::onNewConnection);
    connect(m_retryTimer, &QTimer::timeout, this, &classExtron::ensureListening);

    loadConfig();
    if (!m_active) {
        qDebug().noquote() << "[Extron] Module desactive (ACTIF!=1) -- aucune ecoute.";
        // The retry timer is not started either, so an inactive module stays silent for the life
        // of the object.
        return;
    }
    if (startListening()) {
        qDebug().noquote() << "[Extron] Serveur TCP en ecoute sur le port" << m_port << "-- en attente d'un client Extron";
    } else {
        qDebug().noquote() << "[Extron] Mise en ecoute impossible -- nouvelle tentative dans" << kRetryMs / 1000 << "s";
        m_retryTimer->start();
    }
}

// The sockets are children of the server, which is a child of this object, so their memory is
// released with it and no deletion is needed here.
classExtron::~classExtron()
{
    m_retryTimer->stop();
    const QList<QTcpSocket *> clients = m_clients;
    m_clients.clear();
    m_buffers.clear();
    m_links.clear();
    for (QTcpSocket *socket : clients) {
        // Their disconnection is not news any more.
        socket->disconnect(this);
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->disconnectFromHost();
    }
    if (m_server->isListening())
        m_server->close();
}

// The result is carried by the members; the constructor ignores the return value. Settings are
// read only at construction, so an edited file takes effect with the next object.
bool classExtron::loadConfig()
{
    const QString path = dataPath(kConfigFile);
    if (path.isEmpty())
        return false;
    if (!QFileInfo::exists(path)) {
        // The file written here says ACTIF="0", and m_active keeps its initial false, so a first
        // run does not listen.
        writeDefaultConfig(path);
        return false;
    }

    const QString actif = getParam(QStringLiteral("ACTIF"), kConfigFile);
    m_active = actif == QLatin1String("1") || actif.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
               || actif.compare(QLatin1String("oui"), Qt::CaseInsensitive) == 0;

    const QString port = getParam(QStringLiteral("PORT"), kConfigFile);
    // Text that is not a number converts to 0 and fails the range check below, so both "abc" and
    // "70000" end up as kDefaultPort.
    m_port = port.isEmpty() ? kDefaultPort : port.toInt();
    if (m_port < 1 || m_port > 65535)
        m_port = kDefaultPort;

    const QString on = getParam(QStringLiteral("COMMANDE_ON"), kConfigFile);
    // An empty value keeps the built-in command, because sendCommand() ignores an empty one.
    if (!on.isEmpty())
        m_commandOn = on;
    const QString off = getParam(QStringLiteral("COMMANDE_OFF"), kConfigFile);
    if (!off.isEmpty())
        m_commandOff = off;

    // Only a warning: the port is kept and listening is still attempted.
    if (m_active && m_port < 1024)
        qWarning().noquote() << "[Extron] ATTENTION : port" << m_port
                             << "< 1024 (privilegie) -- non liable sur Android. Utilisez un port >= 1024 (defaut"
                             << kDefaultPort << ").";
    qDebug().noquote() << "[Extron] Config: ACTIF=" << m_active << "PORT=" << m_port << "ON=" << m_commandOn
                       << "OFF=" << m_commandOff;
    return true;
}

bool classExtron::writeDefaultConfig(const QString &path)
{
    // An existing file is left untouched, so the user's settings survive.
    if (QFileInfo::exists(path))
        return true;
    // The folder may not exist yet on a fresh installation, and the write below needs it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString rule = QStringLiteral("# ") + QString(59, QLatin1Char('-'));
    const QStringList lines{
        rule,
        QStringLiteral("# Configuration du module Extron pour kelvo (mode SERVEUR TCP)"),
        QStringLiteral("# Format : BALISE=\"valeur\" (une par ligne)"),
        QStringLiteral("# kelvo ECOUTE sur le PORT ci-dessous et attend qu'un client"),
        QStringLiteral("# Extron vienne s'y connecter."),
        rule,
        QStringLiteral("# Activation du module : \"1\" = actif, \"0\" = inactif (defaut)."),
        QStringLiteral("# Tant que ACTIF n'est pas \"1\", kelvo n'ouvre AUCUN serveur Extron."),
        QStringLiteral("ACTIF=\"0\""),
        QStringLiteral("# Port d'ecoute (>= 1024 sur Android ; les ports < 1024 sont interdits)."),
        QStringLiteral("PORT=\"%1\"").arg(kDefaultPort),
        QStringLiteral("# Commandes envoyees lors d'une playlist evenement"),
        QStringLiteral("COMMANDE_ON=\"VIDEO_ON\""),
        QStringLiteral("COMMANDE_OFF=\"VIDEO_OFF\""),
    };
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toUtf8() + "\r\n";

    if (!replaceFileAtomically(path, bytes)) {
        qDebug().noquote() << "[Extron] Echec creation fichier" << path;
        return false;
    }
    return true;
}

bool classExtron::startListening()
{
    if (m_server->isListening())
        return true;
    // The cast loses nothing, since loadConfig() has confined the port to 1 to 65535.
    if (m_server->listen(QHostAddress::Any, quint16(m_port)))
        return true;
    const QString error = m_server->errorString();
    qDebug().noquote() << "[Extron] Echec mise en ecoute sur le port" << m_port << ":" << error;
    // Emitted for each failed attempt, so a port that stays taken reports again every kRetryMs.
    emit signalError(error);
    return false;
}

void classExtron::ensureListening()
{
    if (!m_active) {
        m_retryTimer->stop();
        return;
    }
    if (startListening()) {
        qDebug().noquote() << "[Extron] Serveur TCP en ecoute sur le port" << m_port;
        m_retryTimer->stop();
    }
}

void classExtron::onNewConnection()
{
    // One call empties the queue, so connections that arrived close together are all handled.
    while (m_server->hasPendingConnections()) {
        QTcpSocket *socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        const QString address = addressOf(socket);
        if (!makeRoomFor(address)) {
            // One count for all refusals: each comes from a new port.
            m_peerLog.debug(QStringLiteral("refus"),
                            QStringLiteral("[Extron] Client refuse (tous les liens actifs) : ") + peerText(socket));
            // Nothing has been recorded or connected for this socket, so a refusal emits no
            // signalClientConnected.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        // The three entries are made before the signals are connected, because the slots look the
        // socket up in them.
        m_clients.append(socket);
        m_buffers.insert(socket, QByteArray());
        // The peer text is kept because it is the key of the link's log limit and must stay the
        // same until forgetClient() releases it. The link starts as not having talked, so it can
        // be replaced until it sends something.
        m_links.insert(socket, Link{address, peerText(socket), nowMs(), false});
        connect(socket, &QTcpSocket::readyRead, this, &classExtron::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, &classExtron::onClientDisconnected);
        qDebug().noquote() << "[Extron] Client connecte :" << socket->peerAddress().toString() + QLatin1Char(':')
                                                                   + QString::number(socket->peerPort());
        emit signalClientConnected(true);

        if (!m_currentCommand.isEmpty() && socket->state() == QAbstractSocket::ConnectedState) {
            // On false the socket has been forgotten and is awaiting deletion, so the loop moves
            // on without touching it.
            if (!writeTo(socket, (m_currentCommand + QStringLiteral("\r\n")).toUtf8()))
                continue;
            qDebug().noquote() << "[Extron] Etat courant envoye au nouveau client :" << m_currentCommand;
            emit signalCommandSent(m_currentCommand);
        }
    }
}

// A host may hold kMaxPerAddress links and all hosts together kMaxClients.
// A unit that reconnects without closing its old link makes room for itself:
// the longest idle link of its own host goes, never one that is talking.
// Over the whole cap the newcomer is refused: a switcher that only listens
// stays connected however many hosts come after it.
bool classExtron::makeRoomFor(const QString &address)
{
    QHash<QString, int> perAddress;
    for (const Link &link : std::as_const(m_links))
        ++perAddress[link.address];
    // The host's own limit is looked at first. Replacing one of its links leaves the total
    // unchanged, which is why that path does not check kMaxClients.
    const bool hostFull = perAddress.value(address) >= kMaxPerAddress;
    if (!hostFull)
        return m_clients.size() < kMaxClients;

    const qint64 now = nowMs();
    QTcpSocket *victim = nullptr;
    for (QTcpSocket *socket : std::as_const(m_clients)) {
        const Link link = m_links.value(socket);
        // A link that spoke 10 s ago is kept; one that spoke 40 s ago, or never, may go.
        if (link.address != address || (link.talked && now - link.lastActive < kTalkingMs))
            continue;
        // The oldest activity wins; for a link that never sent, that is the time it connected.
        if (!victim || link.lastActive < m_links.value(victim).lastActive)
            victim = socket;
    }
    if (!victim)
        return false;
    // Done after the loop, since it removes the victim from the list being walked.
    dropClient(victim, QStringLiteral("plus de %1 liens depuis %2").arg(kMaxPerAddress).arg(address));
    return true;
}

void classExtron::onReadyRead()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket)
        return;
    // Any received bytes count as talking, even an unfinished line.
    if (auto link = m_links.find(socket); link != m_links.end()) {
        link->lastActive = nowMs();
        link->talked = true;
    }
    // A copy, because writeTo() may remove the link while the text is still needed.
    const QString peer = m_links.value(socket).peer;
    // This reference points into m_buffers and is dead once dropClient() has removed the entry.
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();

    // Lines are taken by position and the buffer is cut once, so a segment
    // of many short lines costs no more than its length.
    qsizetype start = 0;
    while (start < buffer.size()) {
        qsizetype end = start;
        // CR and LF each end a line, so CRLF yields the line and then an empty one, which is
        // skipped below.
        while (end < buffer.size() && buffer.at(end) != '\r' && buffer.at(end) != '\n')
            ++end;
        if (end == buffer.size())
            break;
        // A line may arrive whole in one read, past the bound on what waits
        // for its end: it is no command, and is not copied to the log.
        if (end - start > kMaxLineBytes) {
            m_peerLog.debug(peer, "[Extron] Ligne trop longue ignoree (" + QString::number(end - start) + " octets)");
            start = end + 1;
            continue;
        }
        const QString line = QString::fromUtf8(buffer.constData() + start, end - start).trimmed();
        start = end + 1;
        if (line.isEmpty())
            continue;
        m_peerLog.debug(peer, QStringLiteral("[Extron] Recu : ") + line);
        if (line.compare(QLatin1String("STATUS"), Qt::CaseInsensitive) == 0) {
            // The reply ends with CR alone, while commands end with CRLF.
            if (!writeTo(socket, QByteArrayLiteral("OK\r")))
                return; // dropped with its buffer
            m_peerLog.debug(peer, QStringLiteral("[Extron] Reponse STATUS -> OK"));
        }
    }
    // After "STATUS\r\nSTA", start is 8: those bytes are cut and "STA" waits for the next segment.
    buffer.remove(0, start);
    if (buffer.size() > kMaxLineBytes) {
        m_peerLog.debug(peer, "[Extron] Buffer reception purge (" + QString::number(buffer.size())
                                  + " octets sans delimiteur)");
        buffer.clear();
    }
}

void classExtron::onClientDisconnected()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket)
        return;
    qDebug().noquote() << "[Extron] Client deconnecte :" << socket->peerAddress().toString();
    forgetClient(socket);
}

void classExtron::forgetClient(QTcpSocket *socket)
{
    // Must come before the removal from m_links, which holds the key.
    m_peerLog.forget(m_links.value(socket).peer);
    m_clients.removeAll(socket);
    m_buffers.remove(socket);
    m_links.remove(socket);
    socket->disconnect(this);
    // Deferred, because callers may be inside a slot of this socket or, like dropClient(), still
    // use it afterwards.
    socket->deleteLater();
    // False says that one link ended, not that no client is left.
    emit signalClientConnected(false);
}

void classExtron::dropClient(QTcpSocket *socket, const QString &why)
{
    qDebug().noquote() << "[Extron] Client ferme (" + why + ") :" << peerText(socket);
    // Forgetting first cuts the signals, so the disconnection caused by abort() does not come back
    // through onClientDisconnected() and get counted twice.
    forgetClient(socket);
    socket->abort();
}

bool classExtron::writeTo(QTcpSocket *socket, const QByteArray &bytes)
{
    socket->write(bytes);
    // Hands over to the system what it will take now, so that bytesToWrite() below measures what
    // the peer is holding up.
    socket->flush();
    // A unit that never reads its replies would make them pile up here.
    if (socket->bytesToWrite() > kMaxUnsentBytes) {
        dropClient(socket, QStringLiteral("plus de %1 octets non lus").arg(kMaxUnsentBytes));
        return false;
    }
    return true;
}

void classExtron::sendCommand(const QString &command)
{
    if (command.isEmpty()) {
        qDebug().noquote() << "[Extron] Commande vide -- envoi ignore";
        return;
    }
    // Stored before looking for clients, so it reaches a unit that connects later. Only the latest
    // command is kept; an earlier one is replaced.
    m_currentCommand = command;
    if (m_clients.isEmpty()) {
        qDebug().noquote() << "[Extron] Aucun client connecte -- commande" << command
                           << "memorisee, envoyee a la prochaine connexion";
        return;
    }
    const QByteArray line = (command + QStringLiteral("\r\n")).toUtf8();
    int count = 0;
    // Iterates over a copy, as writeTo() may remove a client from m_clients on the way.
    const QList<QTcpSocket *> clients = m_clients;
    for (QTcpSocket *socket : clients) {
        if (socket->state() != QAbstractSocket::ConnectedState)
            continue;
        if (writeTo(socket, line))
            ++count;
    }
    qDebug().noquote() << "[Extron] Commande" << command << "envoyee a" << count << "client(s)";
    // Emitted once for the whole round, not once for each client.
    emit signalCommandSent(command);
}

// Only `active` selects the command; `loop` is just logged.
void classExtron::slotPlaylistEvent(int active, QString playlistName, bool loop)
{
    Q_UNUSED(playlistName)
    qDebug().noquote() << "[Extron] slotPlaylistEvent active=" << active << " loop=" << (loop ? "true" : "false");
    if (active == 1)
        sendVideoOn();
    else
        sendVideoOff();
}

void classExtron::sendVideoOn()
{
    sendCommand(m_commandOn);
}

void classExtron::sendVideoOff()
{
    sendCommand(m_commandOff);
}
