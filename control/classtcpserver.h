#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// Status block served by the maintenance protocol's status request; the
// player engine keeps it up to date through the server's slots.
struct TcpBoxStatus
{
    bool miseAJour = false;
    int numeroPlaylist = 0;
    int numeroAffiche = 0;
    int tempsEcoule = 0;
    int playpause = 3;
    int musicPlaylist = 0;
    int musicAffiche = 0;
    int musicTempsEcoule = 0;
    int musicPlaypause = 1;
    int etatVeille = 1;
    int etatParfum = 1;
    int volume = 100;
    int parfum = 0;
    int lumino = 100;
};

// Framed TCP maintenance server of the main program. This build keeps what
// the engines push into it; listening and the protocol come later, so the
// slots that would act only say so.
class classTcpServer : public QObject
{
    Q_OBJECT

public:
    explicit classTcpServer(QObject *parent = nullptr);
    ~classTcpServer() override;

    void startServer(int port);

public slots:
    void nouvelleConnexion();
    void readSocket();
    void clientDisconnected();
    void sendMessage(QString message);
    void slotReboot();
    void slotMessageBluetooth(QStringList list);
    void slotPlaylistName(QStringList Nom, QStringList Priorite, QList<QStringList> Affiches);
    void slotStatus(bool MiseAJour, int NumeroPlaylist, int Numeroffiche, int TempsEcoule, int playpause,
                    int etat_veille, int etat_parfum, int volume, int parfum, int lumino);
    void slotStatusMusic(int NumeroPlaylist, int NumeroAffiche, int tempsEcoule, int playpause);
    void slotListSsid(QStringList Ssid);
    void slotSavFromWebSocket(int sav, QString urlsav);
    void slotWebSocket(int connect);
    void slotInfoStatusOlfactif(QString m_strErreurOlfactif, QString m_capsuleId, QString m_fragranceId,
                                QString m_fragranceName, QString m_current, QString m_end);

signals:
    void clientConnected(QString name);
    void clientDisconnected(QString name);
    void SignalMessage(QString Message);
    void signalSaveNetworkConfig();
    void signalPlaylistSlide(int command, int indexPlaylist, int indexSlide);
    void signalPlaylistSlideMusic(int command, int indexPlaylist, int indexSlide);
    void signalActions(int etat_veille, int etat_parfum, int action_volume, int action_parfum,
                       int action_luminosite);
    void signalActionsMusicPosition(long action_position);
    void signalActionsMusicVolume(int action_volume);
    void signalCloseApps();
    void signalSynchro();
    void signalVideoSynchro(int position);
    void signalNfcCode(QString code, int tpsAquisition);
    void signalStatusOlfactif();

private:
    QStringList m_bluetoothMessages;
    int m_indexBluetooth = 0;
    QList<QStringList> m_playlistSlides;
    int m_indexSlide = 0;
    QStringList m_playlistNames;
    QStringList m_playlistPriorities;
    int m_indexPlaylist = 0;
    QStringList m_ssidList;
    int m_indexSsid = 0;
    TcpBoxStatus m_status;
    // Pending service request of the management server: -1 while its
    // channel is down, 0 when up and nothing is pending.
    int m_savCode = -1;
    QString m_savUrl;
    QString m_capsuleId;
    QString m_fragranceId;
    QString m_fragranceName;
    QString m_current;
    QString m_end;
};
