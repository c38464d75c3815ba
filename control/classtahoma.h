#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QTimer;

// One shutter to drive.
struct TahomaPilot
{
    QString url;
    QString label;
};

// One element of the gateway's device list, kept for the information file.
struct TahomaDevice
{
    QString url;
    QString label;
    QString protocol;
    QString controllableName;
    QString widgetName;
    QStringList commands;
};

// Motorised shutters behind a TaHoma gateway (its local HTTPS API with a
// bearer token): closed while an event playlist plays, opened again some
// seconds after it. At start the gateway's device list is written to
// "DATA/TAHOMA_INFO.txt" for the installer.
class classTahoma : public QObject
{
    Q_OBJECT

public:
    // The gateway is a peer on the LAN: its answers are bounded in time and
    // size.
    static constexpr int kTransferTimeoutMs = 10000;
    static constexpr qint64 kMaxBodyBytes = 4 * 1024 * 1024;
    static constexpr int kDefaultPort = 8443;

    explicit classTahoma(QObject *parent = nullptr);
    ~classTahoma() override;

public slots:
    // active 1: an event playlist starts; any other value: it is over.
    void slotPlaylistEvent(int active, QString playlistName, bool loop);
    void closeShutters();
    void openShutters();

signals:
    void signalConnected(bool ok);
    void signalDevicesUpdated(int count);
    void signalCommandSent(QString label, QString command);
    void signalError(QString reason);

private slots:
    void onSetupReply();
    void onExecReply();
    void onOpenDelayTimeout();

private:
    bool loadConfig();
    bool writeDefaultConfig(const QString &path);
    void loadPilots();
    void refreshFromBox();
    QString apiUrl() const;
    void sendCommand(const QList<TahomaPilot> &pilots, const QString &command);
    void writeInfoFile(const QString &name, const QString &localIp, const QString &model, const QString &country,
                       const QString &ledMode, const QList<TahomaDevice> &devices);
    QNetworkRequest gatewayRequest(const QString &path) const;
    void watch(QNetworkReply *reply);

    QNetworkAccessManager *m_network = nullptr;
    QString m_ip;
    int m_port = kDefaultPort;
    QString m_token;
    QString m_gatewayPin;
    int m_openDelay = 0;
    QString m_closeCommand = QStringLiteral("close");
    QString m_openCommand = QStringLiteral("open");
    QList<TahomaPilot> m_pilots;
    QList<TahomaDevice> m_devices;
    QTimer *m_openDelayTimer = nullptr;
    bool m_eventActive = false;
};
