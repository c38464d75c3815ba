/*
 * Keeps one TCP connection to a peer, writes requests as frames and passes received lines up as
 * text without decoding them. connectToHost creates the socket once and must come first: until
 * then sends are dropped and there is nothing to read. After that the socket's own signals drive
 * reading, the connection notice and error reports. Once abort has set m_aborted, no further line
 * is handed on.
 */
#include "tcpsocketclient.h"

#include "tcpframe.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Code and text are joined as "ERR003: text" inside the red markup; the code must be plain
// Latin-1.
QString red(const char *code, const QString &text)
{
    return QStringLiteral("<em><font color=\"red\">") + QLatin1String(code) + QStringLiteral(": ") + text
        + QStringLiteral("</em>");
}

} // namespace

tcpSocketClient::tcpSocketClient(QObject *parent, Flavour flavour)
    : QObject(parent)
    , m_flavour(flavour)
{
}

// Cutting the signal links first keeps the closing socket from calling into an object that is half
// destroyed. The service program deletes its socket on the spot; otherwise an orderly close is
// started and the socket, a child of this object, goes with the QObject base.
tcpSocketClient::~tcpSocketClient()
{
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    if (m_flavour == Flavour::ServiceProgram) {
        delete m_socket;
        m_socket = nullptr;
    } else {
        m_socket->disconnectFromHost();
    }
}

void tcpSocketClient::connectToHost(const QHostAddress &address, quint16 port)
{
    // The pointer stays set after a failure, so a new attempt needs a new object.
    if (m_socket)
        return;
    m_address = address;
    m_socket = new QTcpSocket(this);
    // Enough for the longest line allowed and the start of the next.
    m_socket->setReadBufferSize(2 * kMaxLine);
    // The links are made before the connection starts, so that an early failure is reported too.
    connect(m_socket, &QTcpSocket::readyRead, this, &tcpSocketClient::readSocket);
    // qOverload<> picks the slot without arguments; connected(QString) is the signal that the slot
    // emits in turn.
    connect(m_socket, &QTcpSocket::connected, this, qOverload<>(&tcpSocketClient::connected));
    connect(m_socket, &QTcpSocket::disconnected, this, &tcpSocketClient::disconnected);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &tcpSocketClient::onSocketErrorOccurred);
    m_socket->connectToHost(address, port, QIODevice::ReadWrite);
}

void tcpSocketClient::sendMessage(char cmd, QString message)
{
    // The payload limit counts UTF-8 bytes, not characters: 200 times "é" makes 400 bytes, over
    // the 255 allowed, and nothing is sent.
    sendFrame(cmd, message.toUtf8());
}

void tcpSocketClient::sendFrame(char cmd, const QByteArray &payload)
{
    const QByteArray frame = TcpFrame::build(cmd, payload);
    // An empty frame means the payload was too long. The request is dropped without a signal or a
    // log line.
    if (frame.isEmpty() || !m_socket)
        return;
    // chopped(1) leaves out the closing line feed, which would add a blank line to the log.
    if (m_flavour == Flavour::MainProgram)
        qDebug().noquote() << QStringLiteral("MessageEnvoyé:") + QString::fromUtf8(frame.chopped(1));
    m_socket->write(frame);
    // Out now, not at the end of this turn: a synchronisation frame carries
    // a position read at the moment it was built.
    m_socket->flush();
}

void tcpSocketClient::abort()
{
    // Set before the socket is touched, since a receiver may call this from inside readSocket's
    // loop, which tests the flag after each line.
    m_aborted = true;
    if (m_socket)
        m_socket->abort();
}

void tcpSocketClient::readSocket()
{
    // Cleared on entry, whether readyRead or the timer made the call, so that this turn can queue
    // a successor.
    m_resumeQueued = false;
    if (!m_socket || m_aborted)
        return;
    QElapsedTimer turn;
    turn.start();
    for (int lines = 0; m_socket->canReadLine(); ++lines) {
        // A flood is read over several turns; the socket's capped buffer
        // holds the peer back meanwhile.
        if (lines == kLinesPerTurn || turn.hasExpired(5)) {
            // The timer is needed because readyRead is not raised again for lines already
            // buffered. With 40 short lines waiting, 32 go out now and 8 in the next turn; the
            // flag keeps a second timer from being queued meanwhile.
            if (!m_resumeQueued) {
                m_resumeQueued = true;
                QTimer::singleShot(0, this, &tcpSocketClient::readSocket);
            }
            return;
        }
        const QByteArray line = m_socket->readLine();
        emit messageReceived(m_socket->peerName().isEmpty() ? m_socket->peerAddress().toString()
                                                             : m_socket->peerName(),
                             QString::fromUtf8(line));
        // A receiver may have dropped the connection.
        if (m_aborted)
            return;
    }
    // A peer that never ends its line is not followed further.
    if (m_socket->bytesAvailable() > kMaxLine) {
        qDebug().noquote() << QStringLiteral("tcpSocketClient: ligne de plus de %1 octets de %2, connexion coupée")
                                  .arg(kMaxLine)
                                  .arg(m_socket->peerAddress().toString());
        // Reached only when the buffer holds no complete line. The buffer's cap is twice kMaxLine,
        // so an endless line can grow past the limit and be noticed here.
        m_socket->read(m_socket->bytesAvailable());
        m_socket->abort();
    }
}

void tcpSocketClient::connected()
{
    qDebug().noquote() << "Connected";
    emit connected(m_socket->peerName().isEmpty() ? m_socket->peerAddress().toString() : m_socket->peerName());
}

QString tcpSocketClient::explanation(const char *text) const
{
    // Translations are looked up under the context "tcpSocketClient" with the French text as key,
    // so rewording a message loses its translation.
    if (m_flavour == Flavour::ServiceProgram)
        return QCoreApplication::translate("tcpSocketClient", text);
    return QString::fromUtf8(text);
}

void tcpSocketClient::onSocketErrorOccurred(QAbstractSocket::SocketError erreur)
{
    if (!m_socket)
        return;
    // Raised for every error and in both flavours, before the switch that only chooses the log
    // line.
    emit socketErrorOccurred(m_socket->errorString());
    switch (erreur) {
    case QAbstractSocket::ConnectionRefusedError:
        qDebug().noquote() << red("ERR003", explanation("le serveur a refusé la connexion. (Vérifiez l'IP et le port)."));
        break;
    case QAbstractSocket::RemoteHostClosedError:
        qDebug().noquote() << red("ERR004", explanation("le serveur a coupé la connexion."));
        break;
    case QAbstractSocket::HostNotFoundError:
        qDebug().noquote() << red("ERR002", explanation("le serveur n'a pas pu être trouvé. (Vérifiez l'IP et le port)."));
        break;
    case QAbstractSocket::NetworkError:
        // The main program leaves this case out of its log; its receivers still got the signal
        // above.
        if (m_flavour == Flavour::ServiceProgram)
            qDebug().noquote() << red("ERR005", explanation("Problème sur le réseau. (Vérifier les câbles)."));
        break;
    case QAbstractSocket::UnknownSocketError:
        qDebug().noquote() << red("ERR006", explanation("Erreur non connue."));
        break;
    default:
        qDebug().noquote() << red("ERR00X", m_socket->errorString());
        break;
    }
}
