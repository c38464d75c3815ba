#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QNetworkAccessManager;
class QNetworkRequest;

// The request rules the weather and crowd-level widgets share, and one reply
// of theirs read under bounds: the body is collected up to a byte cap and the
// whole exchange up to a time-out; past either the reply is aborted and
// reported as failed.
namespace WidgetNetwork {

// Asks the proxy auto-configuration for `host`; an answer naming one proxy
// host and port is set on `manager` and stays for later requests, any other
// answer leaves the manager as it was.
void applyPacProxy(QNetworkAccessManager *manager, const QString &host);

// On "raspbian" and "android" the peer is not verified (their certificate
// stores are often stale); TLS 1.2 or later everywhere.
void applyTls(QNetworkRequest &request);

} // namespace WidgetNetwork

class WidgetReply : public QObject
{
    Q_OBJECT

public:
    // Takes ownership of `reply`.
    WidgetReply(QNetworkReply *reply, qint64 byteCap, int timeoutMs, QObject *parent = nullptr);
    ~WidgetReply() override;

    // Everything received, at most the cap.
    QByteArray body() const { return m_body; }
    // A network or HTTP error, the cap passed or the time-out reached.
    bool failed() const { return !m_error.isEmpty(); }
    // What failed: the error code's name, "over <cap> bytes" or "time-out".
    QString errorText() const { return m_error; }
    QNetworkReply::NetworkError networkError() const { return m_networkError; }
    // The reply's own error description (or errorText() when it had none).
    QString errorString() const { return m_errorString; }

    // Drops the exchange without a finished() signal.
    void cancel();

signals:
    void received();
    void finished();

private:
    void onReadyRead();
    void onFinished();
    void fail(const QString &why);

    QPointer<QNetworkReply> m_reply;
    QByteArray m_body;
    qint64 m_cap;
    QTimer m_deadline;
    QString m_error;
    QString m_errorString;
    QNetworkReply::NetworkError m_networkError = QNetworkReply::NoError;
};
