#pragma once

#include "paramstore.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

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

    explicit classWebSocketHardwareServer(quint16 port, QObject *parent = nullptr);
    ~classWebSocketHardwareServer() override;

    quint16 port() const { return m_port; }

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

    QWebSocketServer *m_server = nullptr;
    QList<QWebSocket *> m_clients;
    quint16 m_port = 0;
    ParamStore m_store;
};
