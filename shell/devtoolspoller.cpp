#include "devtoolspoller.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QByteArray kHeaderEnd = QByteArrayLiteral("\r\n\r\n");

// The Content-Length of a header block; -1 when it has none or it is not a
// plain decimal number.
qint64 contentLength(const QByteArray &header)
{
    const QList<QByteArray> lines = header.split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed().toLower() != "content-length")
            continue;
        bool ok = false;
        const qint64 value = line.mid(colon + 1).trimmed().toLongLong(&ok);
        return ok && value >= 0 ? value : -1;
    }
    return -1;
}

} // namespace

DevToolsPoller::DevToolsPoller(const QString &host, quint16 port, const Limits &limits, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_port(port)
    , m_limits(limits)
{
    // The socket takes no more from the kernel than a reply may hold, so an
    // endless answer never piles up between two reads.
    m_socket.setReadBufferSize(64 * 1024);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &DevToolsPoller::onTimeout);
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        if (m_phase != Connecting)
            return;
        m_timer.stop();
        m_phase = Idle;
        emit connectFinished(true);
    });
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_phase != Connecting)
            return; // a close while polling is handled by onDisconnected
        m_timer.stop();
        m_phase = Idle;
        m_socket.abort();
        emit connectFinished(false);
    });
    connect(&m_socket, &QTcpSocket::readyRead, this, &DevToolsPoller::onReadyRead);
    connect(&m_socket, &QTcpSocket::disconnected, this, &DevToolsPoller::onDisconnected);
}

DevToolsPoller::~DevToolsPoller()
{
    // The socket, a member, reports its own close from its destructor, when
    // the reply buffer declared after it is already gone: nothing of this
    // object may hear it.
    m_socket.disconnect(this);
    m_timer.stop();
}

void DevToolsPoller::connectToEndpoint()
{
    abort();
    m_phase = Connecting;
    m_timer.start(m_limits.connectMs);
    m_socket.connectToHost(m_host, m_port);
}

bool DevToolsPoller::isConnected() const
{
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

void DevToolsPoller::poll()
{
    if (m_phase != Idle || !isConnected()) {
        // Reported like a close, so that the caller connects again.
        QMetaObject::invokeMethod(this, [this] { emit pollFinished(Closed, QString()); }, Qt::QueuedConnection);
        return;
    }
    m_socket.readAll(); // nothing unasked belongs to this reply
    m_reply.clear();
    m_phase = Polling;
    m_timer.start(m_limits.replyMs);
    m_socket.write("GET /json/list HTTP/1.1\r\nHost: localhost\r\n\r\n");
}

void DevToolsPoller::abort()
{
    m_timer.stop();
    m_phase = Idle;
    m_reply.clear();
    m_socket.abort();
}

bool DevToolsPoller::replyComplete(QByteArray *body) const
{
    const qsizetype end = m_reply.indexOf(kHeaderEnd);
    if (end < 0)
        return false;
    const qint64 length = contentLength(m_reply.left(end));
    if (length < 0)
        return false; // without a length, the reply ends with the connection
    const qsizetype start = end + kHeaderEnd.size();
    if (m_reply.size() - start < length)
        return false;
    *body = m_reply.mid(start, length);
    return true;
}

void DevToolsPoller::onReadyRead()
{
    if (m_phase != Polling) {
        if (m_phase == Idle)
            m_socket.readAll();
        return;
    }
    const QByteArray chunk = m_socket.read(m_limits.maxReply + 1 - m_reply.size());
    m_reply += chunk;
    if (m_reply.size() > m_limits.maxReply) {
        finishPoll(TooLarge);
        return;
    }
    const qsizetype end = m_reply.indexOf(kHeaderEnd);
    if (end >= 0 && contentLength(m_reply.left(end)) > m_limits.maxReply) {
        finishPoll(TooLarge);
        return;
    }
    QByteArray body;
    if (replyComplete(&body))
        finishWithBody(body);
}

void DevToolsPoller::onDisconnected()
{
    if (m_phase != Polling)
        return;
    m_reply += m_socket.read(m_limits.maxReply + 1 - m_reply.size());
    if (m_reply.isEmpty()) {
        finishPoll(Closed);
        return;
    }
    if (m_reply.size() > m_limits.maxReply) {
        finishPoll(TooLarge);
        return;
    }
    const qsizetype end = m_reply.indexOf(kHeaderEnd);
    if (end < 0) {
        finishPoll(NoHeaderEnd);
        return;
    }
    QByteArray body;
    if (replyComplete(&body) || contentLength(m_reply.left(end)) < 0) {
        if (body.isNull())
            body = m_reply.mid(end + kHeaderEnd.size());
        finishWithBody(body);
        return;
    }
    finishPoll(Incomplete);
}

void DevToolsPoller::onTimeout()
{
    if (m_phase == Connecting) {
        m_phase = Idle;
        m_socket.abort();
        emit connectFinished(false);
        return;
    }
    if (m_phase != Polling)
        return;
    if (m_reply.isEmpty())
        finishPoll(NoData);
    else if (!m_reply.contains(kHeaderEnd))
        finishPoll(NoHeaderEnd);
    else
        finishPoll(Incomplete);
}

void DevToolsPoller::finishPoll(Outcome outcome, const QString &url)
{
    m_timer.stop();
    m_phase = Idle;
    m_reply.clear();
    if (outcome != Url && outcome != NoPage)
        m_socket.abort();
    emit pollFinished(outcome, url);
}

void DevToolsPoller::finishWithBody(const QByteArray &body)
{
    const std::optional<QString> url = firstPageUrl(body);
    if (url)
        finishPoll(Url, *url);
    else
        finishPoll(NoPage);
}

std::optional<QString> DevToolsPoller::firstPageUrl(const QByteArray &json)
{
    // The browser also lists workers, extensions and its own tools.
    const QJsonArray pages = QJsonDocument::fromJson(json).array();
    for (const QJsonValue &page : pages) {
        const QJsonObject object = page.toObject();
        if (object.value(QLatin1String("type")).toString() == QLatin1String("page"))
            return object.value(QLatin1String("url")).toString();
    }
    return std::nullopt;
}
