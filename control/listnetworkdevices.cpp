#include "listnetworkdevices.h"

#include <QDebug>

ListNetworkDevices::ListNetworkDevices(QObject *parent)
    : QObject(parent)
{
}

ListNetworkDevices::~ListNetworkDevices() = default;

void ListNetworkDevices::slotUpdateTcpDevicesDiscover()
{
    qDebug().noquote() << "ListNetworkDevices::slotUpdateTcpDevicesDiscover: not available in this build";
}

QStringList ListNetworkDevices::getNameList() const
{
    return m_nameList;
}

QString ListNetworkDevices::getMessage() const
{
    return m_message;
}

int ListNetworkDevices::getIndiceRecherche() const
{
    return m_indiceRecherche;
}

void ListNetworkDevices::slotUpdateTcpDevicesDiscoverExecute()
{
    qDebug().noquote() << "ListNetworkDevices::slotUpdateTcpDevicesDiscoverExecute: not available in this build";
}

void ListNetworkDevices::slotRechercheIp()
{
    qDebug().noquote() << "ListNetworkDevices::slotRechercheIp: not available in this build";
}

void ListNetworkDevices::slotSynchroTime(int pos)
{
    m_synchroPosition = pos;
}

void ListNetworkDevices::slotSendMessage(char mcmd, QString message)
{
    emit sendMessage(mcmd, message);
}

void ListNetworkDevices::slotSendNfcCode(QString nfc, int tpsAquisition)
{
    // The peers read a fixed 20-character field; a longer code goes whole.
    Q_UNUSED(tpsAquisition)
    emit sendMessage('Q', nfc.leftJustified(20, QLatin1Char(' ')));
}

void ListNetworkDevices::slotSendSynchro()
{
    emit sendMessage('K', QStringLiteral("-1").leftJustified(4, QLatin1Char(' ')));
}

void ListNetworkDevices::slotSendVideoSynchro(QString pos)
{
    emit sendMessage('K', pos.leftJustified(4, QLatin1Char(' ')));
}
