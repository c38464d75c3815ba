#pragma once

#include <QObject>
#include <QStringList>

// Video item of one screen played by external player processes (a pair
// handing over between slides). This build holds the QML contract only:
// properties keep what QML writes, and nothing starts a player.
class API_OMXPLAYER : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QStringList playlist READ playlist WRITE setPlaylist NOTIFY playlistChanged)
    Q_PROPERTY(QStringList playlistText READ playlistText WRITE setPlaylistText NOTIFY playlistTextChanged)
    Q_PROPERTY(int position READ position NOTIFY positionChanged)
    Q_PROPERTY(int seek READ seek WRITE setPosition NOTIFY seekChanged)
    Q_PROPERTY(QString duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(QString window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(int screen READ screen WRITE setScreen NOTIFY screenChanged)
    Q_PROPERTY(int indice READ indice WRITE setIndice NOTIFY indiceChanged)
    Q_PROPERTY(int tempsAffiche READ tempsAffiche WRITE setTempsAffiche NOTIFY tempsAfficheChanged)
    Q_PROPERTY(int commandPlayeur READ commandPlayeur WRITE setCommandPlayeur NOTIFY commandPlayeurChanged)
    Q_PROPERTY(bool activeRadio READ activeRadio WRITE setActiveRadio NOTIFY activeRadioChanged)
    Q_PROPERTY(bool activeSinglePlayeur READ activeSinglePlayeur WRITE setActiveSinglePlayeur NOTIFY activeSinglePlayeurChanged)
    Q_PROPERTY(int commandVolume READ commandVolume WRITE setCommandVolume NOTIFY commandVolumeChanged)

public:
    // Player states, as the logs name them.
    enum StatusVideo { STOPVIDEO = 0, PAUSEVIDEO = 1, PAUSEVIDEOOK = 2, PLAYVIDEO = 3 };

    explicit API_OMXPLAYER(QObject *parent = nullptr);
    ~API_OMXPLAYER() override;

    bool ready() const { return true; }
    QString source() const { return m_source; }
    QStringList playlist() const { return m_playlist; }
    QStringList playlistText() const { return m_playlistText; }
    int position() const { return m_position; }
    int seek() const { return m_seek; }
    QString duration() const { return m_duration; }
    QString window() const { return m_window; }
    int screen() const { return m_screen; }
    int indice() const { return m_indice; }
    int tempsAffiche() const { return m_tempsAffiche; }
    int commandPlayeur() const { return m_commandPlayeur; }
    bool activeRadio() const { return m_activeRadio; }
    bool activeSinglePlayeur() const { return m_activeSinglePlayeur; }
    int commandVolume() const { return m_commandVolume; }

    void setSource(const QString &value);
    void setPlaylist(const QStringList &value);
    void setPlaylistText(const QStringList &value);
    void setPosition(int value);
    void setWindow(const QString &value);
    void setScreen(int value);
    void setIndice(int value);
    void setTempsAffiche(int value);
    void setCommandPlayeur(int value);
    void setActiveRadio(bool value);
    void setActiveSinglePlayeur(bool value);
    void setCommandVolume(int value);

public slots:
    void play(bool activeloop);
    void pause();
    void pause2();
    void stop();
    void init();
    void startPlayPause();
    void startPlayPause2();
    void startStop();
    void startStop2();
    void relanceStreaming();
    void relanceStreaming2();
    void videoSynchro();

signals:
    void readyChanged();
    void sourceChanged();
    void playlistChanged();
    void playlistTextChanged();
    void positionChanged();
    void seekChanged();
    void durationChanged();
    void windowChanged();
    void screenChanged();
    void indiceChanged();
    void tempsAfficheChanged();
    void commandPlayeurChanged();
    void activeRadioChanged();
    void activeSinglePlayeurChanged();
    void commandVolumeChanged();
    void paused();
    void stopped();

private:
    QString m_source;
    QStringList m_playlist;
    QStringList m_playlistText;
    int m_position = 0;
    int m_seek = 0;
    QString m_duration;
    QString m_window;
    int m_screen = 0;
    int m_indice = 0;
    int m_tempsAffiche = 0;
    int m_commandPlayeur = 3;
    int m_videoPlay = 1;
    bool m_activeRadio = false;
    bool m_activeSinglePlayeur = false;
    int m_commandVolume = 100;
    int statusVideo = STOPVIDEO;
    int statusVideo2 = STOPVIDEO;
};
