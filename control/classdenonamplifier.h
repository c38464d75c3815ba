#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class QUrlQuery;

// Default target of the amplifier link: a fixed address of the box's LAN.
extern const QString g_denonDefaultHost;

// Volume and mute of a Denon amplifier through its HTTP configuration
// interface ("/ajax/globals/get_config" and "/ajax/globals/set_config").
// Changes of the target volume (0 to 97) are sent after a 250 ms quiet
// period; once polling runs, the amplifier's own state is read back.
class classDenonAmplifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int volumePercent READ volumePercent NOTIFY volumeChanged)
    Q_PROPERTY(bool muted READ isMuted NOTIFY muteChanged)

public:
    enum Direction { Up = 0, Down = 1 };
    Q_ENUM(Direction)

    // The amplifier answers small XML documents; anything slower or bigger
    // is not an amplifier worth waiting for.
    static constexpr int kTransferTimeoutMs = 5000;
    static constexpr qint64 kMaxBodyBytes = 64 * 1024;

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
    void onHoldTick();
    void onUserAdjustGraceTimeout();
    void onPollTick();

private:
    void applyVolume(qint64 percent);
    QString baseUrl() const;
    // The request URL for `path` and `query`; an empty URL (and a log line)
    // when the host is not an address or a host name, or the port is 0.
    QUrl requestUrl(const QString &path, const QUrlQuery &query) const;
    QNetworkReply *get(const QUrl &url);
    void sendSetConfig(const QString &xml);
    void onPollReply(QNetworkReply *reply, quint64 sendCount);
    void onSetConfigReply(QNetworkReply *reply);

    int m_volumePercent = 30;
    bool m_muted = false;
    QNetworkAccessManager *m_network = nullptr;
    // A burst of changes goes out as one request 250 ms after the last one.
    QTimer *m_sendTimer = nullptr;
    QTimer *m_holdTimer = nullptr;
    QTimer *m_graceTimer = nullptr;
    QTimer *m_pollTimer = nullptr;
    Direction m_holdDirection = Up;
    bool m_userAdjusting = false;
    // Set requests sent so far: a poll asked before the latest one may
    // carry the amplifier's state from before it.
    quint64 m_sendCount = 0;
};
