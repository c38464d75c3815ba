/*
 * Serves JSON text messages over a loopback WebSocket and turns the requests of web pages into Qt
 * signals for volume, printing and browser control. A handshake is judged by originAllowed, then
 * onNewConnection registers the socket in m_clients and greets it with the serial number. Incoming
 * text goes through handleMessage, which checks the envelope, to one handler per type; a refusal
 * goes back through sendProtocolError. Every outgoing text passes sendTo, which may abort a page
 * that does not read, so m_clients can shrink during a send and loops run over a copy of it.
 */
#include "classwebsockethardwareserver.h"

#include "buildconfig.h"
#include "globalsettings.h"

#include <QDebug>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

// The "type" values are compared case-sensitively in handleMessage. NAVIGATOR and PRINT only come
// in, ERROR and SCREENS_DETECTED only go out, and VOLUME travels both ways.
const QString g_wsTypeError = QStringLiteral("ERROR");
const QString g_wsTypeNavigator = QStringLiteral("NAVIGATOR");
const QString g_wsTypePrint = QStringLiteral("PRINT");
const QString g_wsTypeVolume = QStringLiteral("VOLUME");
const QString g_wsTypeScreensDetected = QStringLiteral("SCREENS_DETECTED");
const QString g_boxStoreFile = QStringLiteral("DATA/BOX.tarvo");

namespace {

// A client's peer text is taken once, at its connection: after the
// disconnection the socket no longer knows its peer.
const char kPeerProperty[] = "kelvoPeer";

// Gives an empty string for a null client, and for a socket whose property was never set.
QString peerOf(const QWebSocket *client)
{
    return client ? client->property(kPeerProperty).toString() : QString();
}

// QJsonObject keeps its keys sorted, so type VOLUME with value 40 is written as
// {"data":{"value":40},"type":"VOLUME"}: "data" comes first whatever the order here.
QString compactMessage(const QString &type, const QJsonObject &data)
{
    const QJsonObject message{{QStringLiteral("type"), type}, {QStringLiteral("data"), data}};
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

bool isValid(const QWebSocket *client)
{
    return client && client->isValid();
}

// A page's text as far as it is worth repeating.
QString cut(const QString &text, int maxChars)
{
    if (text.size() <= maxChars)
        return text;
    // The result is longer than maxChars by the suffix: 250 characters cut at 100 give the first
    // 100, then "... (250 caractères)". The arg() call applies to the literal alone, so a "%1" in
    // the page's text is left as it is.
    return text.left(maxChars) + QStringLiteral("... (%1 caractères)").arg(text.size());
}

// A page's text as it goes into a reply (the JSON writer escapes it).
QString echo(const QString &text)
{
    return cut(text, classWebSocketHardwareServer::kMaxEchoChars);
}

QString logged(const QString &text)
{
    return cut(text, classWebSocketHardwareServer::kMaxLoggedChars);
}

// The host of a page address; the playlists put markers such as
// "#SITEWEBAPP#" before the address itself.
QString hostOf(const QString &address)
{
    static const QRegularExpression start(QStringLiteral("https?://"), QRegularExpression::CaseInsensitiveOption);
    const qsizetype at = address.indexOf(start);
    if (at < 0)
        return QString();
    return QUrl(address.mid(at).trimmed()).host().toLower();
}

// The host itself or one of its sub-domains.
bool withinDomain(const QString &host, const QString &domain)
{
    if (domain.isEmpty())
        return false;
    return host == domain || host.endsWith(QLatin1Char('.') + domain);
}

} // namespace

// Listening starts right here. When it fails, the object still exists and its methods can be
// called, but no client ever arrives; the log line is the only sign of it.
classWebSocketHardwareServer::classWebSocketHardwareServer(quint16 port, QObject *parent)
    : QObject(parent)
    , m_port(port)
{
    m_server = new QWebSocketServer(QStringLiteral("Kelvo Hardware Server"), QWebSocketServer::NonSecureMode, this);
    // A client that opens a connection and never completes the handshake
    // does not hold its socket for ever.
    m_server->setHandshakeTimeout(kHandshakeTimeoutMs);
    // A page that floods pings and reads none of the pongs would pile them
    // up here: it is closed as any page that reads no replies.
    m_unsentCheck = new QTimer(this);
    // The timer is only prepared here: onNewConnection starts it, and it stops itself at the first
    // tick that finds no client.
    m_unsentCheck->setInterval(50);
    connect(m_unsentCheck, &QTimer::timeout, this, [this] {
        if (m_clients.isEmpty()) {
            m_unsentCheck->stop();
            return;
        }
        // Closing a client can run onSocketDisconnected, which removes it from m_clients, so the
        // loop needs its own copy. The pointers in the copy stay good because that slot deletes
        // with deleteLater.
        const QList<QWebSocket *> clients = m_clients;
        for (QWebSocket *client : clients)
            closeIfUnread(client);
    });
    // Listening on 127.0.0.1 keeps other machines out, but not the pages of
    // other sites that the box's browser shows: their Origin gives them away.
    connect(m_server, &QWebSocketServer::originAuthenticationRequired, this,
            [this](QWebSocketCorsAuthenticator *authenticator) {
                // The server reads the verdict as soon as the signal returns, so this must stay a
                // direct connection; a queued one would answer too late.
                const bool allowed = originAllowed(authenticator->origin());
                if (!allowed)
                    qWarning().noquote() << "[WSHardware] Origine refusée:" << echo(authenticator->origin());
                authenticator->setAllowed(allowed);
            });
    if (m_server->listen(QHostAddress::LocalHost, m_port)) {
        qDebug().noquote() << "[WSHardware] Serveur WebSocket Hardware en écoute sur ws://127.0.0.1:" + QString::number(m_port);
        // Connecting after listen() loses nothing: connections are only reported once control is
        // back in the event loop.
        connect(m_server, &QWebSocketServer::newConnection, this, &classWebSocketHardwareServer::onNewConnection);
    } else {
        qWarning().noquote() << "[WSHardware] Impossible de démarrer le serveur sur le port" << m_port << ":"
                             << m_server->errorString();
    }
}

classWebSocketHardwareServer::~classWebSocketHardwareServer()
{
    m_server->close();
    const QList<QWebSocket *> clients = m_clients;
    m_clients.clear();
    for (QWebSocket *client : clients) {
        // Deleting an open socket closes it, which can emit disconnected. Without this line
        // onSocketDisconnected would run for a client that is already being deleted.
        client->disconnect(this);
        delete client;
    }
}

// The function is called synchronously during handshakes, so whatever it captures must live as
// long as this server or be replaced first. An empty function is accepted and adds no addresses.
void classWebSocketHardwareServer::setPageSource(std::function<QStringList()> source)
{
    m_pageSource = std::move(source);
}

// Only scheme and host count, never the port. The fixed cases come first and the configured
// addresses last. The text "null" has no scheme, so it fails the http/https test and is refused.
bool classWebSocketHardwareServer::originAllowed(const QString &origin) const
{
    // Programs of the box send no Origin. "null" is what any site gets in a
    // sandboxed frame or from a data: address: as foreign as any other.
    if (origin.isEmpty())
        return true;
    const QUrl url(origin);
    const QString scheme = url.scheme().toLower();
    // This must come before the next two tests: a file: origin is not http or https and normally
    // has no host, so either would refuse it.
    if (scheme == QLatin1String("file"))
        return true;
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return false;
    // QUrl::host() returns an IPv6 address without its brackets, hence "::1" and not "[::1]".
    if (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1"))
        return true;
    if (withinDomain(host, QString::fromLatin1(BuildConfig::makerDomain).toLower())
        || withinDomain(host, QString::fromLatin1(BuildConfig::makerOldDomain).toLower()))
        return true;
    // The settings are read again on each call, so a changed address counts from the next
    // handshake on; connections already open are not judged again.
    QStringList addresses{GlobalSettings::getNomDeDomaine(), GlobalSettings::getNomDeDomaineDateTime(),
                          GlobalSettings::getNomDeDomaineProduction(), GlobalSettings::getWebSocket()};
    if (m_pageSource)
        addresses += m_pageSource();
    for (const QString &address : std::as_const(addresses)) {
        if (hostOf(address) == host)
            return true;
    }
    return false;
}

void classWebSocketHardwareServer::sendTo(QWebSocket *client, const QString &text)
{
    if (!isValid(client))
        return;
    // The check comes after the send so that it counts this text too. The client may therefore be
    // aborted when sendTo returns, and callers must not count on it still being connected.
    client->sendTextMessage(text);
    closeIfUnread(client);
}

void classWebSocketHardwareServer::closeIfUnread(QWebSocket *client)
{
    // Exactly 16384 waiting bytes are still accepted; one more leads to the flush and the second
    // look.
    if (client->bytesToWrite() <= kMaxUnsentBytes)
        return;
    // What the system takes is not held here; only the rest counts.
    client->flush();
    if (client->bytesToWrite() <= kMaxUnsentBytes)
        return;
    qWarning().noquote() << "[WSHardware] Client fermé (plus de" << kMaxUnsentBytes << "octets non lus):" << peerOf(client);
    // abort() drops the backlog at once, whereas close() would go through a closing handshake with
    // a page that is not reading.
    client->abort();
}

void classWebSocketHardwareServer::onNewConnection()
{
    QWebSocket *client = m_server->nextPendingConnection();
    if (!client)
        return;
    // The port sets apart several pages on the same address, so this text can serve as the key of
    // m_peerLog and name the client in the signals.
    const QString peer = client->peerAddress().toString() + QLatin1Char(':') + QString::number(client->peerPort());
    client->setProperty(kPeerProperty, peer);
    // With 32 clients registered the 33rd is turned away. It never enters m_clients and none of
    // its signals are connected, so neither clientConnected nor clientDisconnected is emitted for
    // it and it must be deleted here.
    if (m_clients.size() >= kMaxClients) {
        qWarning().noquote() << "[WSHardware] Client refusé (" + QString::number(kMaxClients)
                                    + " clients déjà connectés):"
                             << peer;
        client->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("Too many clients"));
        client->deleteLater();
        return;
    }
    // Over these sizes Qt closes the connection (code 1009) itself.
    client->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    // The frame limit alone would let a message split into many small frames grow without bound;
    // this one caps their sum, at 1048576 bytes.
    client->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    qDebug().noquote() << "[WSHardware] Client connecté:" << peer;
    connect(client, &QWebSocket::textMessageReceived, this, &classWebSocketHardwareServer::onTextMessageReceived);
    connect(client, &QWebSocket::binaryMessageReceived, this, &classWebSocketHardwareServer::onBinaryMessageReceived);
    connect(client, &QWebSocket::disconnected, this, &classWebSocketHardwareServer::onSocketDisconnected);
    // The slots are connected and the list is filled before the greeting, because sending it can
    // already close the client, and onSocketDisconnected must then find it to remove it.
    m_clients.append(client);
    m_unsentCheck->start();
    emit clientConnected(peer);
    sendScreensDetected(client);
}

void classWebSocketHardwareServer::sendScreensDetected(QWebSocket *client)
{
    // A store that cannot be read leaves the last successful read in place.
    m_store.loadParamCrypt(g_boxStoreFile, {QStringLiteral("ALL")}, 0);
    const QString serial = m_store.getValue(QStringLiteral("NUMEROSERIE")).trimmed();
    QJsonArray serials;
    // Without a serial number the page still gets its greeting, with an empty "serial_numbers"
    // array rather than one holding an empty string.
    if (!serial.isEmpty())
        serials.append(serial);
    const QString json = compactMessage(g_wsTypeScreensDetected, QJsonObject{{QStringLiteral("serial_numbers"), serials}});
    qDebug().noquote() << "[WSHardware] SCREENS_DETECTED JSON ->" << json;
    sendTo(client, json);
}

void classWebSocketHardwareServer::onTextMessageReceived(QString message)
{
    // sender() is only set while a signal of the socket is being delivered; called directly, this
    // slot finds no client and returns.
    auto *client = qobject_cast<QWebSocket *>(sender());
    if (!client)
        return;
    const QString peer = peerOf(client);
    m_peerLog.debug(peer, QStringLiteral("[WSHardware] Message reçu de ") + peer + QStringLiteral(" : ") + logged(message));
    // Emitted for each text before it is parsed, so listeners also see messages that are refused
    // afterwards.
    emit messageReceived(peer, message);
    handleMessage(client, peer, message);
}

void classWebSocketHardwareServer::handleMessage(QWebSocket *client, const QString &peer, const QString &message)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        sendProtocolError(client, peer, QStringLiteral("Invalid JSON: %1").arg(error.errorString()));
        return;
    }
    const QJsonObject object = document.object();
    if (!object.contains(QLatin1String("type")) || !object.contains(QLatin1String("data"))) {
        sendProtocolError(client, peer, QStringLiteral("Missing 'type' or 'data' field"));
        return;
    }
    const QJsonValue data = object.value(QLatin1String("data"));
    // A "data" of null passes the presence test above and is stopped here, so the handlers always
    // receive a real object.
    if (!data.isObject()) {
        sendProtocolError(client, peer, QStringLiteral("'data' must be a JSON object"));
        return;
    }
    // A "type" that is not a string reads as empty and ends in the "Unknown type" reply.
    const QString type = object.value(QLatin1String("type")).toString();
    if (type == g_wsTypeVolume)
        handleVolume(client, peer, data.toObject());
    else if (type == g_wsTypePrint)
        handlePrint(client, peer, data.toObject());
    else if (type == g_wsTypeNavigator)
        handleNavigator(client, peer, data.toObject());
    else
        sendProtocolError(client, peer, QStringLiteral("Unknown type: %1").arg(echo(type)));
}

void classWebSocketHardwareServer::handleVolume(QWebSocket *client, const QString &peer, const QJsonObject &data)
{
    const QString action = data.value(QLatin1String("action")).toString();

    QVariantMap device;
    const QJsonValue deviceValue = data.value(QLatin1String("device"));
    // The device is optional: when missing or not an object, it leaves the map empty and raises no
    // error. Otherwise the whole object is passed on, including keys other than the four logged
    // here.
    if (deviceValue.isObject()) {
        const QJsonObject d = deviceValue.toObject();
        device = d.toVariantMap();
        // The four texts go into a single arg() call, which replaces all the markers in one pass;
        // with chained calls a "%2" inside the brand would be taken for a marker.
        m_peerLog.debug(peer, QStringLiteral("[WSHardware] VOLUME device: %1 %2 @ %3 : %4")
                                  .arg(echo(d.value(QLatin1String("brand")).toString()),
                                       echo(d.value(QLatin1String("model")).toString()),
                                       echo(d.value(QLatin1String("ip")).toString()),
                                       QString::number(d.value(QLatin1String("port")).toInt())));
    }

    if (action == QLatin1String("set")) {
        if (!data.contains(QLatin1String("value"))) {
            sendProtocolError(client, peer, QStringLiteral("VOLUME 'set' requires 'value'"));
            return;
        }
        // Not a whole number (50.5, "50", 1e12) reads as -1 and is refused.
        const int value = data.value(QLatin1String("value")).toInt(-1);
        // Both ends are valid: 0 and 100 are passed on, while -1, the fallback above, and 101 are
        // refused.
        if (value < 0 || value > 100) {
            sendProtocolError(client, peer, QStringLiteral("VOLUME 'value' must be between 0 and 100"));
            return;
        }
        m_peerLog.debug(peer, QStringLiteral("[WSHardware] VOLUME set = %1").arg(value));
        emit signalVolumeSet(value, device);
    } else if (action == QLatin1String("up") || action == QLatin1String("down")) {
        // The step is 5 when "step" is missing or not a whole number; unlike "value", that is not
        // an error.
        const int step = data.value(QLatin1String("step")).toInt(5);
        if (action == QLatin1String("up")) {
            m_peerLog.debug(peer, QStringLiteral("[WSHardware] VOLUME up step = %1").arg(step));
            emit signalVolumeUp(step, device);
        } else {
            m_peerLog.debug(peer, QStringLiteral("[WSHardware] VOLUME down step = %1").arg(step));
            emit signalVolumeDown(step, device);
        }
    } else {
        sendProtocolError(client, peer, QStringLiteral("VOLUME unknown action: %1").arg(echo(action)));
    }
}

void classWebSocketHardwareServer::handlePrint(QWebSocket *client, const QString &peer, const QJsonObject &data)
{
    const QString format = data.value(QLatin1String("format")).toString();
    const QJsonValue content = data.value(QLatin1String("content"));
    if (format == QLatin1String("ticket")) {
        if (!content.isObject()) {
            sendProtocolError(client, peer, QStringLiteral("PRINT 'ticket' requires object 'content'"));
            return;
        }
        const QVariantMap ticket = content.toObject().toVariantMap();
        m_peerLog.debug(peer, QStringLiteral("[WSHardware] PRINT ticket: ")
                                  + logged(QString::fromUtf8(QJsonDocument(content.toObject()).toJson(QJsonDocument::Compact))));
        emit signalPrintTicket(ticket);
    } else if (format == QLatin1String("image")) {
        // Content that is not a string reads as empty, so it gets the same refusal as missing
        // content. The text is passed on still encoded; since base64 takes 4 characters for 3
        // bytes, the message limit keeps an image below 786432 bytes.
        const QString base64 = content.toString();
        if (base64.isEmpty()) {
            sendProtocolError(client, peer, QStringLiteral("PRINT 'image' requires base64 'content'"));
            return;
        }
        m_peerLog.debug(peer, "[WSHardware] PRINT image (" + QString::number(base64.size()) + " chars base64)");
        emit signalPrintImage(base64);
    } else {
        sendProtocolError(client, peer, QStringLiteral("PRINT unknown format: %1").arg(echo(format)));
    }
}

void classWebSocketHardwareServer::handleNavigator(QWebSocket *client, const QString &peer, const QJsonObject &data)
{
    const QString action = data.value(QLatin1String("action")).toString();
    if (action == QLatin1String("open")) {
        const QString url = data.value(QLatin1String("url")).toString();
        // Also catches a "url" that is not a string, as that reads as empty.
        if (url.isEmpty()) {
            sendProtocolError(client, peer, QStringLiteral("NAVIGATOR 'open' requires 'url'"));
            return;
        }
        m_peerLog.debug(peer, QStringLiteral("[WSHardware] NAVIGATOR open: ") + logged(url));
        emit signalNavigatorOpen(url);
    } else if (action == QLatin1String("close")) {
        m_peerLog.debug(peer, QStringLiteral("[WSHardware] NAVIGATOR close"));
        emit signalNavigatorClose();
    } else {
        sendProtocolError(client, peer, QStringLiteral("NAVIGATOR unknown action: %1").arg(echo(action)));
    }
}

// The connection stays open after an error, so the page can go on with a correct message. The peer
// comes as text from the caller, so it still names the client in the signal if sendTo has just
// closed it.
void classWebSocketHardwareServer::sendProtocolError(QWebSocket *client, const QString &peer, const QString &reason)
{
    m_peerLog.warning(peer, QStringLiteral("[WSHardware] Erreur protocole de ") + peer + QStringLiteral(" : ") + reason);
    sendTo(client, compactMessage(g_wsTypeError, QJsonObject{{QStringLiteral("reason"), reason}}));
    emit signalProtocolError(peer, reason);
}

void classWebSocketHardwareServer::onBinaryMessageReceived(QByteArray message)
{
    auto *client = qobject_cast<QWebSocket *>(sender());
    if (!client)
        return;
    const QString peer = peerOf(client);
    m_peerLog.debug(peer, "[WSHardware] Trame binaire ignorée (" + QString::number(message.size())
                              + " octets) — protocole texte JSON attendu");
    // The payload is dropped, but the page is told why instead of waiting for an answer that never
    // comes.
    sendProtocolError(client, peer, QStringLiteral("Binary frames not supported, JSON text expected"));
}

void classWebSocketHardwareServer::onSocketDisconnected()
{
    auto *client = qobject_cast<QWebSocket *>(sender());
    if (!client)
        return;
    const QString peer = peerOf(client);
    m_peerLog.forget(peer);
    qDebug().noquote() << "[WSHardware] Client déconnecté:" << peer;
    m_clients.removeAll(client);
    // The socket is still emitting its signal here, and a loop over a copied list may still hold
    // its pointer, so it must not be deleted at once. Such a loop then skips it, as sendTo tests
    // isValid first.
    client->deleteLater();
    emit clientDisconnected(peer);
}

void classWebSocketHardwareServer::notifyVolume(int value)
{
    // Shares its type with the incoming request but carries only "value", without "action".
    const QString json = compactMessage(g_wsTypeVolume, QJsonObject{{QStringLiteral("value"), value}});
    qDebug().noquote() << "[WSHardware] notifyVolume =" << value << "->" << m_clients.size() << "client(s)";
    broadcastMessage(json);
}

void classWebSocketHardwareServer::broadcastMessage(QString message)
{
    // A client closed for not reading leaves the list on its disconnection.
    const QList<QWebSocket *> clients = m_clients;
    for (QWebSocket *client : clients)
        sendTo(client, message);
}
