#pragma once

#include <QQuickFramebufferObject>
#include <QStringList>
#include <QTimer>

// In-scene video item of the PC-class boards. This build has the QML
// contract without the player: it records what QML asks for, draws
// transparent black and never reports a video as ready.
class MpvObject : public QQuickFramebufferObject
{
    Q_OBJECT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY pausedChanged)
    Q_PROPERTY(double position READ position WRITE seek NOTIFY positionChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(int volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(bool mute READ mute WRITE setMute NOTIFY muteChanged)
    Q_PROPERTY(bool loop READ loop WRITE setLoop NOTIFY loopChanged)
    Q_PROPERTY(QString hwdecActive READ hwdecActive NOTIFY hwdecActiveChanged)
    Q_PROPERTY(bool videoReady READ videoReady NOTIFY videoReadyChanged)
    Q_PROPERTY(QString instanceName READ instanceName WRITE setInstanceName NOTIFY instanceNameChanged)

public:
    explicit MpvObject(QQuickItem *parent = nullptr);
    ~MpvObject() override;

    Renderer *createRenderer() const override;

    QString source() const { return m_source; }
    bool playing() const { return m_playing; }
    bool paused() const { return m_paused; }
    double position() const { return m_position; }
    double duration() const { return m_duration; }
    int volume() const { return m_volume; }
    bool mute() const { return m_mute; }
    bool loop() const { return m_loop; }
    QString hwdecActive() const { return m_hwdecActive; }
    bool videoReady() const { return m_videoReady; }
    QString instanceName() const { return m_instanceName; }

    void setSource(const QString &source);
    void setVolume(int volume);
    void setMute(bool mute);
    void setLoop(bool loop);
    void setInstanceName(const QString &name);

    Q_INVOKABLE void setPlaylist(const QStringList &files, bool loop);
    Q_INVOKABLE void setPlaylist(const QStringList &files);

public slots:
    void play();
    void pause();
    void stop();
    void seek(double seconds);
    void seekRelative(double seconds);
    void onMpvEvents();
    void onPositionTimer();

signals:
    void sourceChanged();
    void playingChanged();
    void pausedChanged();
    void positionChanged();
    void durationChanged();
    void volumeChanged();
    void muteChanged();
    void loopChanged();
    void hwdecActiveChanged();
    void videoReadyChanged();
    void instanceNameChanged();
    void finished();
    void error(const QString &message);

private:
    // "[MPV]:<instance>]" in front of every log line of the item.
    QString logPrefix() const;

    QString m_source;
    bool m_playing = false;
    bool m_paused = false;
    double m_position = 0;
    double m_duration = 0;
    int m_volume = 100;
    bool m_mute = false;
    bool m_loop = false;
    QString m_hwdecActive = QStringLiteral("none");
    bool m_videoReady = false;
    QString m_instanceName = QStringLiteral("MPV");
    QString m_pendingSource;
    QStringList m_pendingPlaylist;
    bool m_pendingLoop = true;
    QTimer m_positionTimer;
};
