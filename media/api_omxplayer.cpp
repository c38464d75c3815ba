#include "api_omxplayer.h"

#include "globalsettings.h"

#include <QDebug>

namespace {
void notAvailable(const char *what)
{
    qDebug().noquote() << QStringLiteral("OMXPlayer->%1: not available in this build")
                              .arg(QLatin1String(what));
}
} // namespace

API_OMXPLAYER::API_OMXPLAYER(QObject *parent)
    : QObject(parent)
{
    // The diffuser family starts with the visuals paused.
    m_commandPlayeur = GlobalSettings::getMarque() == QLatin1String("LUMBRA") ? 0 : 3;
}

API_OMXPLAYER::~API_OMXPLAYER() = default;

void API_OMXPLAYER::setSource(const QString &value)
{
    if (value.isEmpty())
        return;
    qDebug().noquote() << QStringLiteral("OMXPlayer->setSource=") + value;
    m_source = value;
    emit sourceChanged();
}

void API_OMXPLAYER::setPlaylist(const QStringList &value)
{
    m_playlist = value;
    for (int i = 0; i < m_playlist.size(); ++i)
        qDebug().noquote() << QStringLiteral("m_playlist(%1)").arg(i) << m_playlist.at(i);
    emit playlistChanged();
}

void API_OMXPLAYER::setPlaylistText(const QStringList &value)
{
    m_playlistText = value;
    for (int i = 0; i < m_playlistText.size(); ++i)
        qDebug().noquote() << QStringLiteral("m_playlistText(%1)").arg(i) << m_playlistText.at(i);
    emit playlistTextChanged();
}

void API_OMXPLAYER::setPosition(int value)
{
    qDebug().noquote() << QStringLiteral("OMXPlayer->setPosition=%1").arg(value);
    m_seek = value;
    emit seekChanged();
}

void API_OMXPLAYER::setWindow(const QString &value)
{
    if (value.isEmpty())
        return;
    qDebug().noquote() << QStringLiteral("OMXPlayer->setWindow (%1)=").arg(m_screen) + value;
    // Kept as written until the player back ends translate it.
    m_window = value;
    emit windowChanged();
}

void API_OMXPLAYER::setScreen(int value)
{
    if (value == 0)
        return;
    qDebug().noquote() << QStringLiteral("OMXPlayer->setScreen=%1").arg(value);
    m_screen = value;
    emit screenChanged();
}

void API_OMXPLAYER::setIndice(int value)
{
    qDebug().noquote() << QStringLiteral("OMXPlayer->setIndice=%1").arg(value);
    m_indice = value;
    emit indiceChanged();
}

void API_OMXPLAYER::setTempsAffiche(int value)
{
    qDebug().noquote() << QStringLiteral("OMXPlayer->setTempsAffiche=%1").arg(value);
    m_tempsAffiche = value;
    emit tempsAfficheChanged();
}

void API_OMXPLAYER::setCommandPlayeur(int value)
{
    qDebug().noquote() << QStringLiteral("OMXPlayer->setCommandPlayeur=%1").arg(value);
    // Bit 0: visuals play; bit 1: videos play.
    if (value & 1) {
        qDebug() << "AFFICHE=PLAY";
        m_commandPlayeur = 1;
    } else {
        qDebug() << "AFFICHE=PAUSE";
        m_commandPlayeur = 0;
    }
    const int videoPlay = (value & 2) ? 1 : 0;
    if (videoPlay != m_videoPlay) {
        m_videoPlay = videoPlay;
        qDebug() << (videoPlay ? "VIDEO=PLAY" : "VIDEO=PAUSE");
    }
    emit commandPlayeurChanged();
}

void API_OMXPLAYER::setActiveRadio(bool value)
{
    qDebug().noquote() << QStringLiteral("OMXPlayer->setActiveRadio=%1").arg(value);
    m_activeRadio = value;
    emit activeRadioChanged();
}

void API_OMXPLAYER::setActiveSinglePlayeur(bool value)
{
    qDebug().noquote() << QStringLiteral("OMXPlayer->setactiveSinglePlayeur=%1").arg(value);
    m_activeSinglePlayeur = value;
    emit activeSinglePlayeurChanged();
}

void API_OMXPLAYER::setCommandVolume(int value)
{
    qDebug().noquote() << QStringLiteral("OMXPlayer->setCommandVolume=%1").arg(value);
    m_commandVolume = value;
    emit commandVolumeChanged();
}

void API_OMXPLAYER::play(bool activeloop)
{
    Q_UNUSED(activeloop)
    if (m_source.isEmpty()) {
        qDebug() << "OMXPlayer->setSource [ERROR] Le fichier source est vide";
        return;
    }
    notAvailable("play");
}

void API_OMXPLAYER::pause()
{
    emit paused();
}

void API_OMXPLAYER::pause2()
{
    emit paused();
}

void API_OMXPLAYER::stop()
{
    emit stopped();
}

void API_OMXPLAYER::init()
{
    qDebug() << "OMXPlayer->init";
    statusVideo = STOPVIDEO;
    statusVideo2 = STOPVIDEO;
    m_indice = 0;
}

void API_OMXPLAYER::startPlayPause()
{
    notAvailable("startPlayPause");
}

void API_OMXPLAYER::startPlayPause2()
{
    notAvailable("startPlayPause2");
}

void API_OMXPLAYER::startStop()
{
    statusVideo = STOPVIDEO;
}

void API_OMXPLAYER::startStop2()
{
    statusVideo2 = STOPVIDEO;
}

void API_OMXPLAYER::relanceStreaming()
{
    qDebug() << "<--API_OMXPLAYER-->relanceStreaming()";
}

void API_OMXPLAYER::relanceStreaming2()
{
}

void API_OMXPLAYER::videoSynchro()
{
    qDebug() << "OMXPlayer->videoSynchro";
}
