#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Discovery of the other boxes of the LAN and playback synchronisation with
// them. This build has the outside interface and the relays that format the
// frames for the peers; discovery and the step machine come later.
class ListNetworkDevices : public QObject
{
    Q_OBJECT

public:
    explicit ListNetworkDevices(QObject *parent = nullptr);
    ~ListNetworkDevices() override;

    Q_INVOKABLE void slotUpdateTcpDevicesDiscover();
    Q_INVOKABLE QStringList getNameList() const;
    Q_INVOKABLE QString getMessage() const;
    Q_INVOKABLE int getIndiceRecherche() const;

public slots:
    void slotUpdateTcpDevicesDiscoverExecute();
    void slotRechercheIp();
    // Elapsed time of the master's first screen, sent on a time correction.
    void slotSynchroTime(int pos);
    void slotSendMessage(char mcmd, QString message);
    void slotSendNfcCode(QString nfc, int tpsAquisition);
    void slotSendSynchro();
    void slotSendVideoSynchro(QString pos);

signals:
    // One frame for every connected peer box.
    void sendMessage(char mcmd, QString message);

private:
    QString m_message;
    int m_indiceRecherche = 0;
    QStringList m_nameList;
    int m_synchroPosition = 0;
};
