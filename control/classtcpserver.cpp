#include "classtcpserver.h"

#include <QDebug>

classTcpServer::classTcpServer(QObject *parent)
    : QObject(parent)
{
}

classTcpServer::~classTcpServer() = default;

void classTcpServer::startServer(int port)
{
    Q_UNUSED(port)
    qDebug().noquote() << "classTcpServer::startServer: not available in this build";
}

void classTcpServer::nouvelleConnexion()
{
    qDebug().noquote() << "classTcpServer::nouvelleConnexion: not available in this build";
}

void classTcpServer::readSocket()
{
    qDebug().noquote() << "classTcpServer::readSocket: not available in this build";
}

void classTcpServer::clientDisconnected()
{
    qDebug().noquote() << "classTcpServer::clientDisconnected: not available in this build";
}

void classTcpServer::sendMessage(QString message)
{
    Q_UNUSED(message)
    qDebug().noquote() << "classTcpServer::sendMessage: not available in this build";
}

void classTcpServer::slotReboot()
{
    qDebug().noquote() << "classTcpServer::slotReboot: not available in this build";
}

void classTcpServer::slotMessageBluetooth(QStringList list)
{
    m_bluetoothMessages = list;
    m_indexBluetooth = 0;
}

void classTcpServer::slotPlaylistName(QStringList Nom, QStringList Priorite, QList<QStringList> Affiches)
{
    // The cursors stay: a client walking the lists goes on where it was.
    m_playlistNames = Nom;
    m_playlistPriorities = Priorite;
    m_playlistSlides = Affiches;
}

void classTcpServer::slotStatus(bool MiseAJour, int NumeroPlaylist, int Numeroffiche, int TempsEcoule,
                                int playpause, int etat_veille, int etat_parfum, int volume, int parfum,
                                int lumino)
{
    // Only the status request clears a pending update flag.
    if (MiseAJour)
        m_status.miseAJour = true;
    m_status.numeroPlaylist = NumeroPlaylist;
    m_status.numeroAffiche = Numeroffiche;
    m_status.tempsEcoule = TempsEcoule;
    m_status.playpause = playpause;
    m_status.etatVeille = etat_veille;
    m_status.etatParfum = etat_parfum;
    m_status.volume = volume;
    m_status.parfum = parfum;
    m_status.lumino = lumino;
}

void classTcpServer::slotStatusMusic(int NumeroPlaylist, int NumeroAffiche, int tempsEcoule, int playpause)
{
    m_status.musicPlaylist = NumeroPlaylist;
    m_status.musicAffiche = NumeroAffiche;
    m_status.musicTempsEcoule = tempsEcoule;
    m_status.musicPlaypause = playpause;
}

void classTcpServer::slotListSsid(QStringList Ssid)
{
    m_ssidList = Ssid;
}

void classTcpServer::slotSavFromWebSocket(int sav, QString urlsav)
{
    m_savCode = sav;
    m_savUrl = urlsav;
    qDebug().noquote() << "slotSavFromWebSocket=" << sav << urlsav;
}

void classTcpServer::slotWebSocket(int connect)
{
    if (connect == 1)
        m_savCode = 0;
    else if (connect == 0)
        m_savCode = -1;
    else
        return;
    m_savUrl.clear();
}

void classTcpServer::slotInfoStatusOlfactif(QString erreur, QString capsuleId, QString fragranceId,
                                            QString fragranceName, QString current, QString end)
{
    // The error text is not served by the protocol.
    Q_UNUSED(erreur)
    m_capsuleId = capsuleId;
    m_fragranceId = fragranceId;
    m_fragranceName = fragranceName;
    m_current = current;
    m_end = end;
}
