#include "channelsocket.h"

#include <QDebug>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSslError>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

ChannelSocket::ChannelSocket(qint64 maxIncoming, QObject *parent)
    : QObject(parent)
    , m_thread(new QThread)
    , m_socket(new QWebSocket(QString(), QWebSocketProtocol::Version13))
    , m_errorLock(new QMutex)
{
    m_thread->setObjectName(QStringLiteral("channelSocket"));
    // Bigger messages would be held whole in memory before they could be refused.
    m_socket->setMaxAllowedIncomingMessageSize(quint64(maxIncoming));
    m_socket->setMaxAllowedIncomingFrameSize(quint64(maxIncoming));
    // The socket answers each ping by itself, with no signal: a server that
    // floods pings and never reads would pile the pongs up in memory. A
    // check of what waits unsent ends such a connection.
    auto *owed = new QTimer(m_socket);
    owed->setInterval(50);
    connect(owed, &QTimer::timeout, m_socket, [this] {
        const qint64 unsent = m_socket->bytesToWrite();
        m_ownUnsent = qMin(m_ownUnsent, unsent);
        if (unsent - m_ownUnsent <= kMaxOwedBytes)
            return;
        qWarning().noquote() << "channel: the server reads nothing of" << unsent << "bytes owed to it, connection dropped";
        m_ownUnsent = 0;
        m_socket->abort();
    });
    connect(m_thread, &QThread::started, owed, qOverload<>(&QTimer::start));
    m_socket->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_socket, &QObject::deleteLater);

    // Emitted in the socket's thread: connections to this object are queued.
    connect(m_socket, &QWebSocket::connected, this, &ChannelSocket::connected);
    connect(m_socket, &QWebSocket::disconnected, this, &ChannelSocket::disconnected);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &ChannelSocket::textMessageReceived);
    connect(m_socket, &QWebSocket::binaryMessageReceived, this,
            [this](const QByteArray &message) { emit binaryMessageReceived(message.size()); });
    // One notice of frames waits at a time: a flood of small frames costs
    // the owner's thread one call per turn of its loop, not one per frame.
    const auto frame = [this] {
        if (!m_framePending.exchange(true))
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_framePending.store(false);
                    emit frameReceived();
                },
                Qt::QueuedConnection);
    };
    connect(m_socket, &QWebSocket::textFrameReceived, m_socket, frame, Qt::DirectConnection);
    connect(m_socket, &QWebSocket::binaryFrameReceived, m_socket, frame, Qt::DirectConnection);
    connect(m_socket, &QWebSocket::pong, this, &ChannelSocket::pong);
    // Run in the socket's thread: the errors must be ignored before the
    // signal returns.
    connect(
        m_socket, &QWebSocket::sslErrors, m_socket,
        [this](const QList<QSslError> &errors) {
            QStringList texts;
            for (const QSslError &e : errors)
                texts << e.errorString();
            m_socket->ignoreSslErrors();
            emit sslErrorsIgnored(texts);
        },
        Qt::DirectConnection);
    connect(
        m_socket, &QWebSocket::stateChanged, m_socket,
        [this](QAbstractSocket::SocketState state) {
            m_state = state;
            emit stateChanged(state);
        },
        Qt::DirectConnection);
    connect(
        m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), m_socket,
        [this](QAbstractSocket::SocketError code) {
            {
                QMutexLocker lock(m_errorLock);
                m_errorString = m_socket->errorString();
            }
            m_state = m_socket->state();
            emit error(code);
        },
        Qt::DirectConnection);
    m_thread->start();
}

ChannelSocket::~ChannelSocket()
{
    QMetaObject::invokeMethod(m_socket, [socket = m_socket] { socket->abort(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    delete m_errorLock;
}

QString ChannelSocket::errorString() const
{
    QMutexLocker lock(m_errorLock);
    return m_errorString;
}

void ChannelSocket::open(const QUrl &url)
{
    m_state = QAbstractSocket::HostLookupState;
    QMetaObject::invokeMethod(m_socket, [socket = m_socket, url] { socket->open(url); });
}

void ChannelSocket::abort()
{
    QMetaObject::invokeMethod(m_socket, [socket = m_socket] { socket->abort(); });
}

void ChannelSocket::ping()
{
    QMetaObject::invokeMethod(m_socket, [socket = m_socket] { socket->ping(QByteArray()); });
}

void ChannelSocket::sendBinaryMessage(const QByteArray &message)
{
    QMetaObject::invokeMethod(m_socket, [this, message] {
        m_socket->sendBinaryMessage(message);
        m_ownUnsent = m_socket->bytesToWrite();
    });
}
