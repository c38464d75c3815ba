#include "classtcpserver.h"

#include "mailbox.h"
#include "programlauncher.h"
#include "seams.h"
#include "tcpframe.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

namespace {

qint64 nowMs()
{
    return QDeadlineTimer::current().deadline();
}

// IPv4 peers of the dual-stack socket shown as IPv4.
QString addressText(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4).toString() : address.toString();
}

QString peerText(const QTcpSocket *socket)
{
    return addressText(socket->peerAddress()) + QLatin1Char(':') + QString::number(socket->peerPort());
}

} // namespace

classTcpServer::classTcpServer(QObject *parent)
    : QObject(parent)
{
}

classTcpServer::~classTcpServer()
{
    // The sockets go with this object; their disconnection must not call
    // back into it while it is half destroyed.
    for (QTcpSocket *socket : std::as_const(m_sockets)) {
        socket->disconnect(this);
        socket->abort();
    }
    if (m_server)
        m_server->close();
}

void classTcpServer::startServer(int port)
{
    if (m_server)
        return;
    auto *server = new QTcpServer(this);
    server->setMaxPendingConnections(64);
    if (!server->listen(QHostAddress::Any, quint16(port))) {
        const QString reason = server->errorString();
        qDebug().noquote() << QStringLiteral("Le serveur n'a pas pu être démarré. Raison :<br />") + reason;
        if (reason.contains(QLatin1String("The bound address is already in use")))
            qDebug().noquote() << "ATTENTION: Une autre execution est déjà en cours-> Nous devons terminer cette execution!!!";
        delete server;
        return;
    }
    m_server = server;
    qDebug().noquote() << QStringLiteral("Le serveur a été démarré sur le port <strong>%1</strong>.").arg(port);
    connect(m_server, &QTcpServer::newConnection, this, &classTcpServer::nouvelleConnexion);

    m_idleTimer = new QTimer(this);
    m_idleTimer->setInterval(qBound(100, m_idleMs / 10, 10000));
    connect(m_idleTimer, &QTimer::timeout, this, &classTcpServer::closeIdleClients);
    m_idleTimer->start();
}

quint16 classTcpServer::serverPort() const
{
    return m_server ? m_server->serverPort() : 0;
}

void classTcpServer::setIdleTimeout(int ms)
{
    m_idleMs = ms > 0 ? ms : kIdleMs;
    if (m_idleTimer)
        m_idleTimer->setInterval(qBound(100, m_idleMs / 10, 10000));
}

void classTcpServer::nouvelleConnexion()
{
    if (!m_server)
        return;
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // Full: the longest-idle client makes room for the newcomer.
        if (m_sockets.size() >= kMaxClients) {
            QTcpSocket *oldest = nullptr;
            for (QTcpSocket *s : std::as_const(m_sockets)) {
                if (!oldest || m_clients.value(s).lastActive < m_clients.value(oldest).lastActive)
                    oldest = s;
            }
            if (oldest)
                closeClient(oldest, QStringLiteral("plus ancienne connexion inactive, limite de %1 atteinte")
                                        .arg(kMaxClients));
        }
        socket->setParent(this);
        // What the socket layer buffers for a peer stays bounded too.
        socket->setReadBufferSize(4 * kMaxLine);
        m_sockets.append(socket);
        Client client;
        client.lastActive = nowMs();
        client.restTimer = new QTimer(socket);
        client.restTimer->setSingleShot(true);
        client.restTimer->setInterval(kLineRestMs);
        connect(client.restTimer, &QTimer::timeout, this, [this, socket] {
            m_turn.setRemainingTime(kTurnMs);
            flushRest(socket);
        });
        m_clients.insert(socket, client);
        qDebug().noquote() << "classTcpServer-->Nouvelle connexion!!!-->Nombre de connexion:" << m_sockets.size();

        connect(socket, &QTcpSocket::readyRead, this, &classTcpServer::readSocket);
        connect(socket, &QTcpSocket::disconnected, this, qOverload<>(&classTcpServer::clientDisconnected));
        // Bytes that came with the connection are read at once, not waited for.
        if (socket->bytesAvailable() > 0)
            readClient(socket);
    }
}

void classTcpServer::readSocket()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket || !m_clients.contains(socket))
        return;
    readClient(socket);
}

// Every complete line is handled; an unfinished rest waits for its line feed,
// unless it already is a whole frame or the bare "BOX" request; it is taken
// as a line only when nothing more comes for kLineRestMs. A turn
// ends after kTurnMs: what is left waits in the buffers (and the peer's
// further bytes in the system) until the next turn of the event loop.
void classTcpServer::readClient(QTcpSocket *socket)
{
    m_turn.setRemainingTime(kTurnMs);
    auto found = m_clients.find(socket);
    if (found == m_clients.end())
        return;
    found->restTimer->stop();
    if (!found->pending.frames.isEmpty()) {
        const TcpFrame::Block block = std::exchange(found->pending, TcpFrame::Block());
        const qsizetype next = std::exchange(found->next, 0);
        m_asker = socket;
        const bool done = runFrames(block, next);
        m_asker = nullptr;
        if (!done || !m_clients.contains(socket))
            return;
    }
    // The first pass also takes whole lines left in the buffer by the last turn.
    for (bool first = true;; first = false) {
        auto client = m_clients.find(socket);
        if (client == m_clients.end())
            return;
        const bool reading = socket->bytesAvailable() > 0 && socket->state() == QAbstractSocket::ConnectedState;
        if (!reading && !first)
            break;
        QByteArray data = std::exchange(client->buffer, QByteArray());
        if (reading) {
            data += socket->read(qMin(socket->bytesAvailable(), kMaxLine));
            client->lastActive = nowMs();
        }
        qsizetype start = 0;
        qsizetype newline;
        while ((newline = data.indexOf('\n', start)) >= 0) {
            handleLine(socket, QByteArrayView(data).sliced(start, newline + 1 - start));
            start = newline + 1;
            if (!m_clients.contains(socket))
                return;
            Client &c = m_clients[socket];
            if (!c.pending.frames.isEmpty() || m_turn.hasExpired()) {
                c.buffer = data.sliced(start);
                resumeLater(socket);
                return;
            }
        }
        if (data.size() - start > kMaxLine) {
            closeClient(socket, QStringLiteral("ligne de plus de %1 octets").arg(kMaxLine));
            return;
        }
        m_clients[socket].buffer = data.sliced(start);
        if (!reading)
            break;
    }
    // The replies leave now rather than at the next turn of the event loop.
    if (m_clients.contains(socket) && socket->bytesToWrite() > 0)
        socket->flush();
    // A peer that reset the connection is gone once the write failed.
    const auto client = m_clients.find(socket);
    if (client == m_clients.end())
        return;
    if (client->buffer.isEmpty()) {
        client->restTimer->stop();
    } else if (const QByteArray rest = client->buffer.trimmed();
               rest.endsWith(TcpFrame::kEtx) || rest == QByteArrayView("BOX")) {
        client->restTimer->stop();
        flushRest(socket);
    } else {
        client->restTimer->start();
    }
}

void classTcpServer::resumeLater(QTcpSocket *socket)
{
    const auto client = m_clients.find(socket);
    if (client == m_clients.end() || client->resumeQueued)
        return;
    client->resumeQueued = true;
    // The socket is the context: a peer closed meanwhile is not served.
    QTimer::singleShot(0, socket, [this, socket] {
        const auto c = m_clients.find(socket);
        if (c == m_clients.end())
            return;
        c->resumeQueued = false;
        readClient(socket);
    });
}

void classTcpServer::flushRest(QTcpSocket *socket)
{
    if (!m_clients.contains(socket))
        return;
    const QByteArray rest = m_clients[socket].buffer;
    m_clients[socket].buffer.clear();
    if (!rest.isEmpty())
        handleLine(socket, rest);
}

void classTcpServer::handleLine(QTcpSocket *socket, QByteArrayView received)
{
    const QByteArrayView line = received.trimmed();
    m_asker = socket;
    processFrames(line);
    if (m_asker && line == QByteArrayView("BOX") && !refuseRemote("BOX"))
        sendBoxDump();
    m_asker = nullptr;
}

void classTcpServer::sendBoxDump()
{
    m_boxDump = m_boxStore.getParamsCrypt(QStringLiteral("DATA/BOX.tarvo"), {QStringLiteral("ALL")});
    QByteArray out;
    for (const QStringList &list : std::as_const(m_boxDump)) {
        for (const QString &text : list)
            out += text.toUtf8() + '\n';
    }
    writeToCurrent(out);
}

bool classTcpServer::currentIsLoopback() const
{
    if (!m_asker)
        return false;
    const QHostAddress peer = m_asker->peerAddress();
    if (peer.isLoopback())
        return true;
    bool mapped = false;
    const quint32 v4 = peer.toIPv4Address(&mapped);
    return mapped && (v4 >> 24) == 127;
}

// Identity dumps, pending service requests, the Wi-Fi password and the
// server addresses stay with the programs of this box.
bool classTcpServer::refuseRemote(const char *what)
{
    if (currentIsLoopback())
        return false;
    qDebug().noquote() << QStringLiteral("classTcpServer-->Requête locale refusée: %1 de %2")
                              .arg(QLatin1String(what), m_asker ? peerText(m_asker) : QString());
    return true;
}

void classTcpServer::writeToCurrent(const QByteArray &bytes, bool handOverNow)
{
    QTcpSocket *socket = m_asker;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    socket->write(bytes);
    // Hand the replies to the system as they come, so that only what the
    // peer does not read stays queued here.
    if (handOverNow || socket->bytesToWrite() > kMaxUnsent / 4)
        socket->flush();
    if (socket->bytesToWrite() > kMaxUnsent)
        closeClient(socket, QStringLiteral("plus de %1 octets de réponses non lues").arg(kMaxUnsent));
}

void classTcpServer::sendFrame(char letter, const QByteArray &payload)
{
    const QByteArray frame = TcpFrame::build(letter, payload);
    if (frame.isEmpty()) {
        qDebug().noquote() << QStringLiteral("classTcpServer-->Réponse %1 non envoyée: %2 octets, %3 au plus")
                                  .arg(QLatin1Char(letter))
                                  .arg(payload.size())
                                  .arg(TcpFrame::kMaxPayload);
        emit SignalMessage(TcpFrame::redText(TcpFrame::PayloadTooLong));
        return;
    }
    writeToCurrent(frame);
}

void classTcpServer::sendMessage(QString message)
{
    writeToCurrent(message.toUtf8() + '\n');
}

void classTcpServer::closeClient(QTcpSocket *socket, const QString &why)
{
    if (!m_clients.contains(socket))
        return;
    qDebug().noquote() << QStringLiteral("classTcpServer-->Connexion fermée (%1): %2").arg(peerText(socket), why);
    if (m_asker == socket)
        m_asker = nullptr;
    m_clients.remove(socket);
    m_sockets.removeOne(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void classTcpServer::closeIdleClients()
{
    const qint64 limit = nowMs() - m_idleMs;
    const QList<QTcpSocket *> sockets = m_sockets;
    for (QTcpSocket *socket : sockets) {
        if (m_clients.value(socket).lastActive < limit)
            closeClient(socket, QStringLiteral("inactive depuis %1 ms").arg(m_idleMs));
    }
}

void classTcpServer::clientDisconnected()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket)
        return;
    const QString name = socket->peerName().isEmpty() ? addressText(socket->peerAddress()) : socket->peerName();
    emit clientDisconnected(name);
    qDebug().noquote() << QStringLiteral("classTcpServer-->Déconnecté:") + name;
    if (m_asker == socket)
        m_asker = nullptr;
    m_clients.remove(socket);
    m_sockets.removeOne(socket);
    socket->disconnect(this);
    socket->deleteLater();
}

// The service program carries the reboot out when it is installed (its
// folder exists); otherwise the box reboots itself.
void classTcpServer::slotReboot()
{
    const QString base = Seams::dataRoot().isEmpty() ? QStringLiteral("/home/KELVO") : Seams::dataRoot();
    if (QDir(base + QStringLiteral("/HALVEK")).exists()) {
        // Queued behind a line still waiting; peers asking again and again
        // queue one reboot while it waits last, not one per request.
        if (!Mailbox::appendCommandLineOnce(Mailbox::kServiceMailbox, QStringLiteral("REBOOT")))
            qDebug().noquote() << "classTcpServer-->slotReboot: mailbox write failed";
        return;
    }
    ProgramLauncher::startDetached(QStringLiteral("sudo"), {QStringLiteral("reboot")});
}

void classTcpServer::slotMessageBluetooth(QStringList list)
{
    m_bluetoothMessages = list;
    m_indexBluetooth = 0;
}

void classTcpServer::slotPlaylistName(QStringList Nom, QStringList Priorite, QList<QStringList> Affiches)
{
    // The cursors stay: a client walking the lists goes on where it was.
    m_playlistNames = Nom;
    m_playlistPriorities = Priorite;
    m_playlistSlides = Affiches;
}

void classTcpServer::slotStatus(bool MiseAJour, int NumeroPlaylist, int Numeroffiche, int TempsEcoule,
                                int playpause, int etat_veille, int etat_parfum, int volume, int parfum,
                                int lumino)
{
    // Only the status request clears a pending update flag.
    if (MiseAJour)
        m_status.miseAJour = true;
    m_status.numeroPlaylist = NumeroPlaylist;
    m_status.numeroAffiche = Numeroffiche;
    m_status.tempsEcoule = TempsEcoule;
    m_status.playpause = playpause;
    m_status.etatVeille = etat_veille;
    m_status.etatParfum = etat_parfum;
    m_status.volume = volume;
    m_status.parfum = parfum;
    m_status.lumino = lumino;
}

void classTcpServer::slotStatusMusic(int NumeroPlaylist, int NumeroAffiche, int tempsEcoule, int playpause)
{
    m_status.musicPlaylist = NumeroPlaylist;
    m_status.musicAffiche = NumeroAffiche;
    m_status.musicTempsEcoule = tempsEcoule;
    m_status.musicPlaypause = playpause;
}

void classTcpServer::slotListSsid(QStringList Ssid)
{
    m_ssidList = Ssid;
}

void classTcpServer::slotSavFromWebSocket(int sav, QString urlsav)
{
    m_savCode = sav;
    m_savUrl = urlsav;
    qDebug().noquote() << "slotSavFromWebSocket=" << sav << urlsav;
}

void classTcpServer::slotWebSocket(int connect)
{
    if (connect == 1)
        m_channelCode = 0;
    else if (connect == 0)
        m_channelCode = -1;
    else
        return;
    m_savCode = m_channelCode;
    m_savUrl.clear();
}

void classTcpServer::slotInfoStatusOlfactif(QString erreur, QString capsuleId, QString fragranceId,
                                            QString fragranceName, QString current, QString end)
{
    // The error text is not served by the protocol.
    Q_UNUSED(erreur)
    m_capsuleId = capsuleId;
    m_fragranceId = fragranceId;
    m_fragranceName = fragranceName;
    m_current = current;
    m_end = end;
}
