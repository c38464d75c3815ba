#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <optional>

// Asks the kiosk browser's remote-debugging endpoint which page it shows,
// without ever blocking the caller: the connection and each poll report
// through a signal. The endpoint is a local program but its answers are
// treated as untrusted input: replies are framed by Content-Length, capped,
// and bounded in time.
class DevToolsPoller : public QObject
{
    Q_OBJECT

public:
    enum Outcome {
        Url,         // a page was found; its address comes with the result
        NoPage,      // a reply without any page
        NoData,      // nothing arrived in time
        NoHeaderEnd, // bytes arrived but never a header end
        Incomplete,  // the header came, the body did not (time-out or close)
        TooLarge,    // more than the reply cap
        Closed,      // the endpoint closed before anything arrived
    };
    Q_ENUM(Outcome)

    struct Limits
    {
        int connectMs = 30000;
        int replyMs = 30000;
        qsizetype maxReply = 1 << 20;
    };

    DevToolsPoller(const QString &host, quint16 port, const Limits &limits, QObject *parent = nullptr);
    ~DevToolsPoller() override;

    // Opens the connection; connectFinished() reports it.
    void connectToEndpoint();
    bool isConnected() const;
    // Sends one page-list request on the open connection; pollFinished()
    // reports it. After any outcome but Url and NoPage the connection is
    // closed (a late answer would otherwise be taken for the next one).
    void poll();
    // Drops the connection and whatever is under way, reporting nothing.
    void abort();
    bool isBusy() const { return m_phase != Idle; }

    // The address of the first element of type "page" of a page list
    // (empty when that element has none); nothing when there is no page or
    // the text is not such a list.
    static std::optional<QString> firstPageUrl(const QByteArray &json);

signals:
    void connectFinished(bool connected);
    void pollFinished(DevToolsPoller::Outcome outcome, const QString &url);

private:
    enum Phase { Idle, Connecting, Polling };

    void onReadyRead();
    void onDisconnected();
    void onTimeout();
    void finishPoll(Outcome outcome, const QString &url = QString());
    void finishWithBody(const QByteArray &body);
    // Whether the reply is complete: sets `body` when it is.
    bool replyComplete(QByteArray *body) const;

    QString m_host;
    quint16 m_port;
    Limits m_limits;
    QTcpSocket m_socket;
    QTimer m_timer;
    Phase m_phase = Idle;
    QByteArray m_reply;
};
