#include "classwebsockethardwareserver.h"

#include <QDebug>

const QString g_wsTypeError = QStringLiteral("ERROR");
const QString g_wsTypeNavigator = QStringLiteral("NAVIGATOR");
const QString g_wsTypePrint = QStringLiteral("PRINT");
const QString g_wsTypeVolume = QStringLiteral("VOLUME");
const QString g_wsTypeScreensDetected = QStringLiteral("SCREENS_DETECTED");
const QString g_boxStoreFile = QStringLiteral("DATA/BOX.tarvo");

classWebSocketHardwareServer::classWebSocketHardwareServer(quint16 port, QObject *parent)
    : QObject(parent)
    , m_port(port)
{
}

classWebSocketHardwareServer::~classWebSocketHardwareServer() = default;

void classWebSocketHardwareServer::onNewConnection()
{
    qDebug().noquote() << "classWebSocketHardwareServer::onNewConnection: not available in this build";
}

void classWebSocketHardwareServer::onTextMessageReceived(QString message)
{
    Q_UNUSED(message)
    qDebug().noquote() << "classWebSocketHardwareServer::onTextMessageReceived: not available in this build";
}

void classWebSocketHardwareServer::onBinaryMessageReceived(QByteArray message)
{
    Q_UNUSED(message)
    qDebug().noquote() << "classWebSocketHardwareServer::onBinaryMessageReceived: not available in this build";
}

void classWebSocketHardwareServer::onSocketDisconnected()
{
    qDebug().noquote() << "classWebSocketHardwareServer::onSocketDisconnected: not available in this build";
}

void classWebSocketHardwareServer::notifyVolume(int value)
{
    Q_UNUSED(value)
    qDebug().noquote() << "classWebSocketHardwareServer::notifyVolume: not available in this build";
}

void classWebSocketHardwareServer::broadcastMessage(QString message)
{
    Q_UNUSED(message)
    qDebug().noquote() << "classWebSocketHardwareServer::broadcastMessage: not available in this build";
}
