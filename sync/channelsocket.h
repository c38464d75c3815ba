#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>

class QThread;
class QWebSocket;

// The server channel's WebSocket, run in a thread of its own: framing and
// masking a message of several megabytes takes long enough to freeze the
// screen when done on the GUI thread. Calls are handed to that thread; the
// socket's signals come back queued to the owner's thread. TLS certificate
// errors are ignored, as the server has always relied on.
class ChannelSocket : public QObject
{
    Q_OBJECT

public:
    // `maxIncoming`: largest message and frame accepted from the server.
    // What the socket owes a server that does not read (the pongs to a
    // flood of pings) beyond our own messages drops the connection past:
    static constexpr qint64 kMaxOwedBytes = 4 * 1024 * 1024;
    explicit ChannelSocket(qint64 maxIncoming, QObject *parent = nullptr);
    ~ChannelSocket() override;

    // The socket's state as last reported; an open() not yet taken up by the
    // socket's thread already counts as a connection attempt.
    QAbstractSocket::SocketState state() const { return m_state.load(); }
    QString errorString() const;

    void open(const QUrl &url);
    void abort();
    void ping();
    void sendBinaryMessage(const QByteArray &message);

signals:
    void connected();
    void disconnected();
    void textMessageReceived(const QString &message);
    void binaryMessageReceived(qint64 size);
    // Any text or binary frame from the server.
    void frameReceived();
    void pong(quint64 elapsedTime, const QByteArray &payload);
    void sslErrorsIgnored(const QStringList &errors);
    void error(QAbstractSocket::SocketError error);
    void stateChanged(QAbstractSocket::SocketState state);

private:
    QThread *m_thread = nullptr;
    QWebSocket *m_socket = nullptr;
    std::atomic<QAbstractSocket::SocketState> m_state{QAbstractSocket::UnconnectedState};
    std::atomic<bool> m_framePending{false};
    // Unsent bytes just after our last message, lowered as they drain (the
    // socket's thread only): what waits beyond it is owed to the server
    // (the pongs to its pings), and is capped.
    qint64 m_ownUnsent = 0;
    QString m_errorString;
    mutable class QMutex *m_errorLock = nullptr;
};
