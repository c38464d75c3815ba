#pragma once

#include <QObject>
#include <QString>

class QTimer;

// Default target of the amplifier link: a fixed address of the box's LAN.
extern const QString g_denonDefaultHost;

// Volume and mute of a Denon amplifier through its HTTP configuration
// interface. This build keeps the target volume (0 to 97) and debounces its
// sending; the requests and the polling come later.
class classDenonAmplifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int volumePercent READ volumePercent NOTIFY volumeChanged)
    Q_PROPERTY(bool muted READ isMuted NOTIFY muteChanged)

public:
    enum Direction { Up = 0, Down = 1 };
    Q_ENUM(Direction)

    classDenonAmplifier(const QString &host, quint16 port, QObject *parent = nullptr);
    // The default target: g_denonDefaultHost, port 11080.
    explicit classDenonAmplifier(QObject *parent = nullptr);
    ~classDenonAmplifier() override;

    int volumePercent() const { return m_volumePercent; }
    bool isMuted() const { return m_muted; }

    // Target of every later request; the root back end re-targets the link
    // when a web page names another amplifier.
    QString m_host;
    quint16 m_port = 11080;

public slots:
    void setVolume(int percent);
    void stepUp(int step = 1);
    void stepDown(int step = 1);
    void startHold(classDenonAmplifier::Direction dir);
    void stopHold();
    void toggleMute();
    void setMuted(bool muted);
    void startPolling(int intervalMs = 3000);
    void stopPolling();

signals:
    void volumeChanged(int percent);
    void muteChanged(bool muted);
    void connectionError(QString reason);

private slots:
    void onSendVolumeTimeout();

private:
    void applyVolume(qint64 percent);
    QString baseUrl() const;
    void sendSetConfig(const QString &xml);

    int m_volumePercent = 30;
    bool m_muted = false;
    // A burst of changes goes out as one request 250 ms after the last one.
    QTimer *m_sendTimer = nullptr;
};
