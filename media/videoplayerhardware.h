/*
 * Declares the QML interface of the video item: properties to read and bind, calls to control it
 * and signals for its changes. Getters return the stored members and progress() is worked out from
 * two of them at each call. QML pages written against these names load without a native player,
 * since the same members exist and the calls are accepted. The two timers are members, so they
 * stop with the item.
 */
#pragma once

#include <QElapsedTimer>
#include <QQuickItem>
#include <QTimer>

// Video item of the Android boards, drawn by a native surface placed over
// the window. Elsewhere it is an inert stand-in with the same QML interface:
// it keeps what it is given and plays nothing. Its opacity is the item's own.
class VideoPlayerHardware : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(bool loop READ loop WRITE setLoop NOTIFY loopChanged)
    Q_PROPERTY(qint64 position READ position NOTIFY positionChanged)
    Q_PROPERTY(qint64 duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(float progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    Q_PROPERTY(int videoX READ videoX WRITE setVideoX NOTIFY videoSizeChanged)
    Q_PROPERTY(int videoY READ videoY WRITE setVideoY NOTIFY videoSizeChanged)
    Q_PROPERTY(int videoWidth READ videoWidth WRITE setVideoWidth NOTIFY videoSizeChanged)
    Q_PROPERTY(int videoHeight READ videoHeight WRITE setVideoHeight NOTIFY videoSizeChanged)
    Q_PROPERTY(bool videoVisible READ videoVisible WRITE setVideoVisible NOTIFY videoVisibleChanged)
    Q_PROPERTY(bool healthy READ healthy NOTIFY healthChanged)

public:
    explicit VideoPlayerHardware(QQuickItem *parent = nullptr);
    ~VideoPlayerHardware() override;

    QString source() const { return m_source; }
    bool playing() const { return m_playing; }
    bool loop() const { return m_loop; }
    qint64 position() const { return m_position; }
    qint64 duration() const { return m_duration; }
    // A fraction rather than a percentage, computed on demand and not stored.
    float progress() const;
    // Hides QQuickItem's own state(): C++ code that calls it through a QQuickItem pointer gets the
    // item's state group instead.
    QString state() const { return m_state; }
    int videoX() const { return m_videoX; }
    int videoY() const { return m_videoY; }
    int videoWidth() const { return m_videoWidth; }
    int videoHeight() const { return m_videoHeight; }
    bool videoVisible() const { return m_videoVisible; }
    bool healthy() const { return m_healthy; }

    void setSource(const QString &source);
    void setLoop(bool loop);
    // The four geometry values are kept apart from the item's own x, y, width and height; writing
    // them does not move or resize the item.
    void setVideoX(int value);
    void setVideoY(int value);
    void setVideoWidth(int value);
    void setVideoHeight(int value);
    void setVideoVisible(bool visible);

    // Q_INVOKABLE makes these four callable from QML, as the public slots below are already.
    Q_INVOKABLE void setZOrderOnTop(bool onTop);
    Q_INVOKABLE void setZOrderMediaOverlay(bool isMediaOverlay);
    Q_INVOKABLE void setContainerZOrder(float z);
    Q_INVOKABLE void setSurfacesVisible(bool visible);

public slots:
    void play();
    void pause();
    void stop();
    void setPosition(qlonglong pos);
    void seek(float percentage);
    void updateContainerGeometry();

signals:
    void sourceChanged();
    void playingChanged();
    void loopChanged();
    void positionChanged();
    void durationChanged();
    void progressChanged();
    // The player's state ("stopped", "playing", "paused"), not the item's
    // QML state group: it replaces QQuickItem's `state` on this item.
    void stateChanged();
    // One signal serves all four geometry properties, so a binding on one of them is evaluated
    // again when it fires for another.
    void videoSizeChanged();
    void videoVisibleChanged();
    void healthChanged();
    void playerStalled();

protected:
    // An override must pass the change on to QQuickItem, which does its own work there.
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void checkPlayback();
    void checkHealth();

    QString m_source;
    bool m_playing = false;
    bool m_loop = false;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    QString m_state = QStringLiteral("stopped");
    int m_videoX = 0;
    int m_videoY = 0;
    int m_videoWidth = 0;
    int m_videoHeight = 0;
    // Visible from the start: a first setVideoVisible(true) changes nothing and sends no signal.
    bool m_videoVisible = true;
    bool m_healthy = true;
    QElapsedTimer m_lifeClock;
    QElapsedTimer m_healthClock;
    QTimer m_playbackTimer;
    QTimer m_healthTimer;
};
