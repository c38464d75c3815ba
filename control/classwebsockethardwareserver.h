#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>

// Texts of the JSON protocol spoken with the web pages of the box.
extern const QString g_wsTypeError;
extern const QString g_wsTypeNavigator;
extern const QString g_wsTypePrint;
extern const QString g_wsTypeVolume;
extern const QString g_wsTypeScreensDetected;
// Box store whose serial number greets every page.
extern const QString g_boxStoreFile;

// Local JSON WebSocket server (127.0.0.1) for the web pages running on the
// box: volume, printing and browser requests. This build has the outside
// interface only; the server itself comes later and never listens here.
class classWebSocketHardwareServer : public QObject
{
    Q_OBJECT

public:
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
    quint16 m_port = 0;
};
