#pragma once

#include "paramstore.h"
#include "ratelimitedlog.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class QWebSocket;
class QWebSocketServer;

// Texts of the JSON protocol spoken with the web pages of the box.
extern const QString g_wsTypeError;
extern const QString g_wsTypeNavigator;
extern const QString g_wsTypePrint;
extern const QString g_wsTypeVolume;
extern const QString g_wsTypeScreensDetected;
// Box store whose serial number greets every page.
extern const QString g_boxStoreFile;

// Local JSON WebSocket server (127.0.0.1 only, no TLS) for the web pages
// running on the box: volume, printing and browser requests. Every page is
// greeted with the box's serial number and told every amplifier volume
// change.
class classWebSocketHardwareServer : public QObject
{
    Q_OBJECT

public:
    // Pages are local but still untrusted: one message or frame may not
    // exceed this, and at most kMaxClients pages are connected at once.
    static constexpr qint64 kMaxMessageBytes = 1 << 20;
    static constexpr int kMaxClients = 32;
    static constexpr int kHandshakeTimeoutMs = 10000;
    // Replies a page has not taken (beyond what the system buffers): past
    // this the page is not reading and is closed.
    static constexpr qint64 kMaxUnsentBytes = 16 * 1024;
    // Text of a page echoed in a reply, and a message quoted in the log.
    static constexpr int kMaxEchoChars = 100;
    static constexpr int kMaxLoggedChars = 200;

    explicit classWebSocketHardwareServer(quint16 port, QObject *parent = nullptr);
    ~classWebSocketHardwareServer() override;

    quint16 port() const { return m_port; }

    // Addresses of the pages the box is set to show (web slides, web-app
    // pages, the kiosk's start page): their hosts may use this server. The
    // source is asked at each handshake, so it is always current.
    void setPageSource(std::function<QStringList()> source);
    // Whether a handshake's Origin header is accepted: none or "null"
    // (programs and local files of the box), file:, the box itself, the hosts
    // of its pages and the maker's domains.
    bool originAllowed(const QString &origin) const;

public slots:
    void onNewConnection();
    void onTextMessageReceived(QString message);
    void onBinaryMessageReceived(QByteArray message);
    void onSocketDisconnected();
    // Sends the amplifier's volume to every connected page.
    void notifyVolume(int value);
    void broadcastMessage(QString message);

signals:
    void clientConnected(QString peer);
    void clientDisconnected(QString peer);
    void messageReceived(QString peer, QString message);
    // The device map carries "brand", "model", "ip" and "port" when the page
    // names the amplifier; it is empty otherwise.
    void signalVolumeSet(int value, QVariantMap device);
    void signalVolumeUp(int step, QVariantMap device);
    void signalVolumeDown(int step, QVariantMap device);
    void signalPrintTicket(QVariantMap content);
    void signalPrintImage(QString base64Data);
    void signalNavigatorOpen(QString url);
    void signalNavigatorClose();
    void signalProtocolError(QString peer, QString reason);

private:
    void handleMessage(QWebSocket *client, const QString &peer, const QString &message);
    void handleVolume(QWebSocket *client, const QString &peer, const QJsonObject &data);
    void handlePrint(QWebSocket *client, const QString &peer, const QJsonObject &data);
    void handleNavigator(QWebSocket *client, const QString &peer, const QJsonObject &data);
    void sendProtocolError(QWebSocket *client, const QString &peer, const QString &reason);
    void sendScreensDetected(QWebSocket *client);
    // Sends a text to one page; a page that lets replies pile up is closed.
    void sendTo(QWebSocket *client, const QString &text);
    // Closes `client` when more than kMaxUnsentBytes wait unsent to it.
    void closeIfUnread(QWebSocket *client);

    QWebSocketServer *m_server = nullptr;
    QList<QWebSocket *> m_clients;
    // Checks what waits unsent to each page while pages are connected: the
    // socket answers pings by itself, with no signal.
    class QTimer *m_unsentCheck = nullptr;
    quint16 m_port = 0;
    ParamStore m_store;
    std::function<QStringList()> m_pageSource;
    // What a page's messages make the server log, a few lines a second each.
    RateLimitedLog m_peerLog{QStringLiteral("[WSHardware]")};
};
