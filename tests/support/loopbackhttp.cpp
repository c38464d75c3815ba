/*
 * Serves HTTP, or HTTPS when given a certificate, on the loopback address from a thread of its
 * own, with answers and deliberate faults chosen by path. LoopbackHttpCore accepts sockets and
 * hangs a LoopbackConnection on each, which parses requests in onReadyRead(), looks up the route
 * in respond() and lets pump() feed and end the body. Routes, the request log and the connection
 * count are shared with the test's thread under one mutex. A connection handles one request at a
 * time: m_busy holds back parsing until pump() has finished the response.
 */
#include "loopbackhttp.h"

#include <QFile>
#include <QMetaObject>
#include <QMutex>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <limits>

namespace {

// Period of the generated body: a prime, so short runs never repeat.
constexpr qint64 patternPeriod = 1048573;
// Kept queued on a socket while a generated body is served.
constexpr qint64 sendAhead = 4 * 1024 * 1024;
constexpr qint64 sendChunk = 512 * 1024;

// Two periods back to back: any run of up to one period is one slice.
const QByteArray &patternBlock()
{
    // Built once, on first use. C++ guards the initialisation of a local static against two
    // threads, which matters as pattern() runs in the caller's thread and pump() in the server's.
    static const QByteArray block = [] {
        QByteArray b(2 * patternPeriod, Qt::Uninitialized);
        for (qint64 i = 0; i < patternPeriod; ++i) {
            // The product wraps at 32 bits and its top byte is kept: i = 1 gives 0x9E, i = 2 gives
            // 0x3C.
            const quint32 v = quint32(i) * 2654435761u;
            b[i] = char(v >> 24);
            b[i + patternPeriod] = b[i];
        }
        return b;
    }();
    return block;
}

// Routes are keyed by the bare path. An absolute target, as sent to a proxy, loses its scheme and
// host, and becomes "/" when no slash follows the host. The query is dropped, so /a?x=1 finds the
// route /a.
QByteArray pathOf(const QByteArray &target)
{
    QByteArray path = target;
    const qsizetype scheme = path.indexOf("://");
    if (scheme >= 0) {
        const qsizetype slash = path.indexOf('/', scheme + 3);
        path = slash >= 0 ? path.mid(slash) : QByteArray("/");
    }
    const qsizetype query = path.indexOf('?');
    return query >= 0 ? path.left(query) : path;
}

} // namespace

struct LoopbackHttp::Shared
{
    // Guards routes, requests and connections, which both threads touch. The TLS members need no
    // lock: they are written before the server thread starts and only read afterwards.
    mutable QMutex mutex;
    QMap<QByteArray, Route> routes;
    QList<Request> requests;
    int connections = 0;
    bool tls = false;
    QSslCertificate certificate;
    QSslKey key;
};

// One client connection, living in the server thread.
class LoopbackConnection : public QObject
{
public:
    // As a child of the socket, the connection goes when the socket is deleted after the
    // disconnect, and its pending timers are dropped with it.
    LoopbackConnection(QTcpSocket *socket, std::shared_ptr<LoopbackHttp::Shared> shared)
        : QObject(socket), m_socket(socket), m_shared(std::move(shared))
    {
        connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void onReadyRead()
    {
        m_in += m_socket->readAll();
        // One read may bring several requests, hence the loop. While a response is under way the
        // bytes just collect in m_in.
        while (!m_busy) {
            const qsizetype end = m_in.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = m_in.left(end).split('\n');
            LoopbackHttp::Request request;
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            request.path = pathOf(request.target);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                           lines[i].mid(colon + 1).trimmed());
            }
            const qint64 length = request.headers.value("content-length", "0").toLongLong();
            // The 4 is the length of the blank line's "\r\n\r\n": with `end` at 60 and a
            // content-length of 10, 74 bytes are needed. With fewer, nothing is removed and the
            // head is parsed again at the next readyRead.
            if (m_in.size() < end + 4 + length)
                return;
            request.body = m_in.mid(end + 4, length);
            m_in.remove(0, end + 4 + length);
            respond(request);
        }
    }

    void respond(const LoopbackHttp::Request &request)
    {
        LoopbackHttp::Route route;
        bool known = false;
        {
            // The request is logged before any answer is written, so a test that has the answer
            // also finds the request. The route is copied, so setRoute() affects later requests
            // but not this response.
            QMutexLocker lock(&m_shared->mutex);
            m_shared->requests.append(request);
            known = m_shared->routes.contains(request.path);
            route = m_shared->routes.value(request.path);
        }
        if (!known) {
            route = LoopbackHttp::Route();
            route.status = 404;
            route.reason = "Not Found";
            route.body = "not found\n";
        }
        if (route.neverAnswer) {
            m_busy = true;
            return;
        }

        const qint64 size = route.generatedSize >= 0 ? route.generatedSize : route.body.size();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + ' ' + route.reason + "\r\n";
        for (const auto &header : route.headers)
            head += header.first + ": " + header.second + "\r\n";
        // Chunked wins over a length. The announced length may differ from what is sent, for
        // instance 100 announced with a stopAfter of 40, which leaves the client short. With
        // neither, closing the connection marks the end of the body.
        if (route.chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else if (route.announceLength)
            head += "Content-Length: "
                    + QByteArray::number(route.announcedLength >= 0 ? route.announcedLength : size)
                    + "\r\n";
        else
            head += "Connection: close\r\n";
        head += "\r\n";
        m_socket->write(head);

        qint64 send = route.stopAfter >= 0 ? qMin(route.stopAfter, size) : size;
        // This limit matters for a generated body; a fixed one is simply sent whole, since left()
        // stops at its end.
        if (route.endless)
            send = std::numeric_limits<qint64>::max();
        // writeBody() and pump() read m_route, so it is set before either runs.
        m_route = route;
        m_busy = true;
        if (route.generatedSize >= 0) {
            m_offset = 0;
            m_remaining = send;
        } else if (route.splitAt >= 0 && route.splitAt < send) {
            writeBody(route.body.left(route.splitAt));
            m_remaining = 0;
            // For a 10-byte body with splitAt 4, bytes 0 to 3 go now and 4 to 9 after the delay.
            // The flag keeps a bytesWritten in between from ending the response before the rest is
            // out.
            m_splitArmed = true;
            QTimer::singleShot(route.splitDelayMs, this,
                               [this, rest = route.body.mid(route.splitAt, send - route.splitAt)] {
                                   writeBody(rest);
                                   m_splitArmed = false;
                                   pump();
                               });
        } else {
            writeBody(route.body.left(send));
            m_remaining = 0;
        }
        pump();
    }

    void writeBody(const QByteArray &bytes)
    {
        // An empty chunk would end a chunked body early. Chunk sizes are written in hex: 524288
        // bytes are announced as 80000.
        if (bytes.isEmpty())
            return;
        if (m_route.chunked)
            m_socket->write(QByteArray::number(bytes.size(), 16) + "\r\n");
        m_socket->write(bytes);
        if (m_route.chunked)
            m_socket->write("\r\n");
    }

    // Tops up the socket with generated bytes, then ends the response.
    void pump()
    {
        // Called on bytesWritten, from the timers and from respond(), so it may find no response
        // under way or one already ended.
        if (!m_busy || m_done)
            return;
        const QByteArray &block = patternBlock();
        if (m_route.trickleBytes > 0) {
            // A slow but steady body: one piece per interval.
            if (m_remaining > 0 && !m_trickleArmed) {
                const qint64 n = qMin(m_remaining, m_route.trickleBytes);
                writeBody(QByteArray::fromRawData(block.constData() + m_offset % patternPeriod, n));
                m_offset += n;
                m_remaining -= n;
                m_trickleArmed = true;
                // The timer is armed after the last piece too: 2500 bytes in pieces of 1000 go as
                // 1000, 1000 and 500, and the response ends one interval after the 500.
                QTimer::singleShot(m_route.trickleIntervalMs, this, [this] {
                    m_trickleArmed = false;
                    pump();
                });
            }
        } else {
            // Filling stops once 4 MiB are queued and goes on at the next bytesWritten, so even an
            // endless body takes bounded memory: about 4.5 MiB at most, as a slice is up to 512
            // KiB.
            while (m_remaining > 0 && m_socket->bytesToWrite() < sendAhead) {
                const qint64 start = m_offset % patternPeriod;
                const qint64 n = qMin(qMin(m_remaining, sendChunk), patternPeriod);
                // fromRawData() does not copy, which works because the block is static and never
                // changes. The slice stays inside the two periods: from offset 1048570 a full one
                // ends at 1572858, short of 2097146.
                writeBody(QByteArray::fromRawData(block.constData() + start, n));
                m_offset += n;
                m_remaining -= n;
            }
        }
        if (m_remaining > 0 || m_trickleArmed || m_splitArmed)
            return;

        if (m_route.stopAfter >= 0) {
            // m_busy stays set, so later requests on this connection get no answer.
            // disconnectFromHost() still sends what is queued before it closes.
            m_done = true;
            if (m_route.closeAfterStop)
                m_socket->disconnectFromHost();
            return; // otherwise stalls: silent, open
        }
        if (m_route.chunked) {
            // The zero-size chunk tells the client that the body is over, so the connection can
            // stay open.
            m_socket->write("0\r\n\r\n");
        } else if (!m_route.announceLength) {
            m_done = true;
            m_socket->disconnectFromHost();
            return;
        }
        // Complete: ready for the next request on this connection.
        m_busy = false;
        m_done = false;
        // Bytes that came in while busy have had their readyRead already, so parsing is restarted
        // here. The call is queued because pump() may itself be running inside the loop of
        // onReadyRead().
        if (!m_in.isEmpty())
            QMetaObject::invokeMethod(this, [this] { onReadyRead(); }, Qt::QueuedConnection);
    }

    QTcpSocket *m_socket;
    std::shared_ptr<LoopbackHttp::Shared> m_shared;
    QByteArray m_in;
    LoopbackHttp::Route m_route;
    bool m_busy = false;
    bool m_done = false;
    bool m_trickleArmed = false;
    bool m_splitArmed = false;
    qint64 m_offset = 0;
    qint64 m_remaining = 0;
};

class LoopbackHttpCore : public QTcpServer
{
public:
    explicit LoopbackHttpCore(std::shared_ptr<LoopbackHttp::Shared> shared)
        : m_shared(std::move(shared))
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting sockets. They are children of the server,
            // so deleting the core also takes those still open, with their connections.
            while (QTcpSocket *socket = nextPendingConnection()) {
                {
                    QMutexLocker lock(&m_shared->mutex);
                    ++m_shared->connections;
                }
                new LoopbackConnection(socket, m_shared);
            }
        });
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (!m_shared->tls) {
            QTcpServer::incomingConnection(descriptor);
            return;
        }
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(m_shared->certificate);
        socket->setPrivateKey(m_shared->key);
        // A client that refuses the certificate just goes away.
        connect(socket, &QSslSocket::sslErrors, socket, [socket] { socket->abort(); });
        connect(socket, &QAbstractSocket::errorOccurred, socket, [socket] { socket->deleteLater(); });
        socket->startServerEncryption();
        // The socket is handed on before the handshake is over, so a client that then refuses the
        // certificate still counts as a connection. readyRead delivers decrypted bytes, so
        // LoopbackConnection needs no case for TLS.
        addPendingConnection(socket);
    }

private:
    std::shared_ptr<LoopbackHttp::Shared> m_shared;
};

LoopbackHttp::LoopbackHttp(const Tls &tls) : LoopbackHttp(0, tls) {}

LoopbackHttp::LoopbackHttp(quint16 fixedPort, const Tls &tls)
    : m_shared(std::make_shared<Shared>()), m_thread(new QThread)
{
    if (!tls.certificateFile.isEmpty()) {
        QFile cert(tls.certificateFile);
        QFile key(tls.keyFile);
        // Unless both files open, the server stays on plain HTTP and baseUrl() says http. The key
        // is read as RSA in PEM form.
        if (cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly)) {
            m_shared->certificate = QSslCertificate(&cert, QSsl::Pem);
            m_shared->key = QSslKey(&key, QSsl::Rsa, QSsl::Pem);
            m_shared->tls = true;
            m_tls = true;
        }
    }
    m_core = new LoopbackHttpCore(m_shared);
    m_core->moveToThread(m_thread);
    m_thread->start();
    // listen() has to run in the thread that now owns the core. The blocking call has m_port
    // filled in before the constructor returns: port 0 lets the system pick a free one, and m_port
    // is 0 if listen() fails.
    QMetaObject::invokeMethod(
        m_core,
        [this, fixedPort] {
            m_core->listen(QHostAddress::LocalHost, fixedPort);
            m_port = m_core->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

LoopbackHttp::~LoopbackHttp()
{
    // The core and its sockets belong to the server thread, so they are deleted there while its
    // event loop still runs. The call blocks, so this destructor must run in another thread. Then
    // the thread has to finish before its QThread is deleted.
    QMetaObject::invokeMethod(m_core, [this] { delete m_core; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

quint16 LoopbackHttp::port() const { return m_port; }

QString LoopbackHttp::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_port);
}

void LoopbackHttp::setRoute(const QByteArray &path, const Route &route)
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->routes.insert(path, route);
}

QList<LoopbackHttp::Request> LoopbackHttp::requests() const
{
    QMutexLocker lock(&m_shared->mutex);
    // The caller gets a copy taken under the lock and can walk it while further requests arrive.
    return m_shared->requests;
}

int LoopbackHttp::connectionCount() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->connections;
}

LoopbackHttp::Route LoopbackHttp::answer(const QByteArray &body, int status, qint64 splitAt,
                                         int splitDelayMs)
{
    Route route;
    route.status = status;
    switch (status) {
    case 200: route.reason = "OK"; break;
    case 404: route.reason = "Not Found"; break;
    case 500: route.reason = "Internal Server Error"; break;
    default: route.reason = "Status"; break;
    }
    route.body = body;
    // A negative splitAt, or one at or past the end of the bytes to send, leaves the body in one
    // piece.
    route.splitAt = splitAt;
    route.splitDelayMs = splitDelayMs;
    return route;
}

// Gives the bytes a generated body holds from `offset` on, for comparing with what a client
// received. pattern(1048570, 10) joins the last 3 bytes of one period and the first 7 of the next
// in a single slice; longer runs are put together from whole periods and a rest.
QByteArray LoopbackHttp::pattern(qint64 offset, qint64 size)
{
    const QByteArray &block = patternBlock();
    QByteArray out;
    out.reserve(size);
    while (size > 0) {
        const qint64 start = offset % patternPeriod;
        const qint64 n = qMin(size, patternPeriod);
        out.append(block.constData() + start, n);
        offset += n;
        size -= n;
    }
    return out;
}
