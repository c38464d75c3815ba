/*
 * Prepares widget requests with proxy and TLS settings, and collects one reply under a byte cap
 * and a deadline. An exchange ends in onFinished(), reached by the reply's own end or by fail(),
 * which aborts it; cancel() ends it in silence. A null m_reply marks the exchange as over, and the
 * handlers test it first.
 */
#include "widgetreply.h"

#include "globalsettings.h"
#include "proxyresolver.h"

#include <QDebug>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslConfiguration>

void WidgetNetwork::applyPacProxy(QNetworkAccessManager *manager, const QString &host)
{
    const QNetworkProxy proxy = httpProxyFromAnswer(getProxyFromPac(host));
    if (proxy.type() != QNetworkProxy::HttpProxy)
        return;
    qDebug().noquote() << "Host=" + proxy.hostName() + " Port=" + QString::number(proxy.port());
    manager->setProxy(proxy);
}

void WidgetNetwork::applyTls(QNetworkRequest &request)
{
    // This is a copy: the changes count only once it is set back on the request.
    QSslConfiguration tls = request.sslConfiguration();
    const QString board = GlobalSettings::getSystemBoard();
    if (board == QLatin1String("raspbian") || board == QLatin1String("android"))
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    request.setSslConfiguration(tls);
}

WidgetReply::WidgetReply(QNetworkReply *reply, qint64 byteCap, int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_reply(reply)
    , m_cap(byteCap)
{
    reply->setParent(this);
    connect(reply, &QNetworkReply::readyRead, this, &WidgetReply::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &WidgetReply::onFinished);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { fail(QStringLiteral("time-out")); });
    // The deadline covers the whole exchange and is not started again when data arrives.
    m_deadline.start(timeoutMs);
}

WidgetReply::~WidgetReply()
{
    cancel();
}

void WidgetReply::cancel()
{
    m_deadline.stop();
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    // Cleared and disconnected before abort(), which would otherwise run onFinished() and emit
    // finished().
    m_reply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void WidgetReply::onReadyRead()
{
    if (!m_reply)
        return;
    // Asks for one byte more than fits, to tell a full body from one too long: with a cap of 100
    // and 60 held, up to 41 are read, and 101 in all means over the cap.
    const QByteArray chunk = m_reply->read(m_cap - m_body.size() + 1);
    m_body += chunk;
    if (m_body.size() > m_cap) {
        m_body.truncate(m_cap);
        fail(QStringLiteral("over %1 bytes").arg(m_cap));
        return;
    }
    emit received();
}

void WidgetReply::fail(const QString &why)
{
    if (!m_reply)
        return;
    m_error = why;
    qWarning().noquote() << "widget request" << m_reply->url().toString(QUrl::RemoveQuery)
                         << "abandoned:" << why;
    // abort() finishes the reply at once; onFinished keeps this reason.
    m_reply->abort();
}

void WidgetReply::onFinished()
{
    if (!m_reply)
        return;
    m_deadline.stop();
    // Takes the bytes still unread at the end; this may itself go past the cap and set m_error.
    if (m_reply->bytesAvailable() > 0 && m_error.isEmpty())
        onReadyRead();
    m_networkError = m_reply->error();
    m_errorString = m_error.isEmpty() ? m_reply->errorString() : m_error;
    if (m_error.isEmpty() && m_networkError != QNetworkReply::NoError)
        m_error = QString::fromLatin1(
            QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(m_networkError));
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    reply->deleteLater();
    emit finished();
}
