#pragma once

#include "programlauncher.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;
class TimerProcess;

// Back end of the network and screen settings page: addressing, Wi-Fi,
// rotation, sound output and touch device of a Raspberry Pi box. It reads and
// writes DATA/NETWORK.txt and DATA/SCREEN.txt, writes the system's dhcpcd and
// wpa_supplicant files, scans for Wi-Fi networks, joins one on raspberry5 and
// turns the screen. Every program starts by name with an argument list
// (never through a shell) and its output is read once, when it ends.
//
// Sources: networkbackend.cpp (properties, loading, saving, reboot),
// networkbackend_wifi.cpp (system files, scan, connection check),
// networkbackend_screen.cpp (rotation, touch devices, udev rule).
class NetworkBackend : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString titleIpAddress READ titleIpAddress CONSTANT)
    Q_PROPERTY(QString titleMask READ titleMask CONSTANT)
    Q_PROPERTY(QString titleGateway READ titleGateway CONSTANT)
    Q_PROPERTY(QString titleDns READ titleDns CONSTANT)
    Q_PROPERTY(QString titleSsid READ titleSsid CONSTANT)
    Q_PROPERTY(QString titlePassword READ titlePassword CONSTANT)
    Q_PROPERTY(QString titleNetworkList READ titleNetworkList CONSTANT)
    Q_PROPERTY(QString titleRotation READ titleRotation CONSTANT)
    Q_PROPERTY(QString titleResolution READ titleResolution CONSTANT)
    Q_PROPERTY(QString titleSound READ titleSound CONSTANT)
    Q_PROPERTY(QString titleTouch READ titleTouch CONSTANT)
    Q_PROPERTY(QString ipAddress READ ipAddress NOTIFY ipAddressChanged)
    Q_PROPERTY(QString maskAddress READ maskAddress NOTIFY maskAddressChanged)
    Q_PROPERTY(QString gatewayAddress READ gatewayAddress NOTIFY gatewayAddressChanged)
    Q_PROPERTY(QString dnsAddress READ dnsAddress NOTIFY dnsAddressChanged)
    Q_PROPERTY(QString ssidName READ ssidName NOTIFY ssidNameChanged)
    Q_PROPERTY(QString wifiPassword READ wifiPassword NOTIFY wifiPasswordChanged)
    Q_PROPERTY(QString wifiPasswordReal READ wifiPasswordReal NOTIFY wifiPasswordRealChanged)
    Q_PROPERTY(QString widthResolution READ widthResolution NOTIFY widthResolutionChanged)
    Q_PROPERTY(QString heightResolution READ heightResolution NOTIFY heightResolutionChanged)
    Q_PROPERTY(QStringList availableNetworks READ availableNetworks NOTIFY availableNetworksChanged)
    Q_PROPERTY(QStringList rotationList READ rotationList NOTIFY rotationListChanged)
    Q_PROPERTY(QStringList soundOutputList READ soundOutputList NOTIFY soundOutputListChanged)
    Q_PROPERTY(QStringList touchInputList READ touchInputList NOTIFY touchInputListChanged)
    Q_PROPERTY(bool ipAuto READ ipAuto NOTIFY ipAutoChanged)
    Q_PROPERTY(bool ssidHidden READ ssidHidden NOTIFY ssidHiddenChanged)
    Q_PROPERTY(int rotationIndex READ rotationIndex NOTIFY rotationIndexChanged)
    Q_PROPERTY(int soundIndex READ soundIndex NOTIFY soundIndexChanged)
    Q_PROPERTY(int touchIndex READ touchIndex NOTIFY touchIndexChanged)
    Q_PROPERTY(int networkIndex READ networkIndex NOTIFY networkIndexChanged)
    Q_PROPERTY(bool ipFieldsEnabled READ ipFieldsEnabled NOTIFY ipFieldsEnabledChanged)
    Q_PROPERTY(bool refreshButtonEnabled READ refreshButtonEnabled NOTIFY refreshButtonEnabledChanged)
    Q_PROPERTY(bool resolutionVisible READ resolutionVisible NOTIFY resolutionVisibleChanged)
    Q_PROPERTY(QString wifiCheckStatus READ wifiCheckStatus NOTIFY wifiCheckStatusChanged)
    Q_PROPERTY(QString signalStrength READ signalStrength NOTIFY signalStrengthChanged)

public:
    explicit NetworkBackend(QObject *parent = nullptr);
    ~NetworkBackend() override;

    QString titleIpAddress() const { return tr("Adresse IP:"); }
    QString titleMask() const { return tr("Masque:"); }
    QString titleGateway() const { return tr("Passerelle:"); }
    QString titleDns() const { return tr("Serveur DNS:"); }
    QString titleSsid() const { return tr("Nom (SSID):"); }
    QString titlePassword() const { return tr("Mot de passe:"); }
    QString titleNetworkList() const { return tr("Liste réseaux:"); }
    QString titleRotation() const { return tr("Rotation de l'écran:"); }
    QString titleResolution() const { return tr("Résolution fixe (LargeurxHauteur) (pixels):"); }
    QString titleSound() const { return tr("Sortie son:"); }
    QString titleTouch() const { return tr("Tactile:"); }

    QString ipAddress() const { return m_ipAddress; }
    QString maskAddress() const { return m_maskAddress; }
    QString gatewayAddress() const { return m_gatewayAddress; }
    QString dnsAddress() const { return m_dnsAddress; }
    QString ssidName() const { return m_ssidName; }
    QString wifiPassword() const { return m_wifiPassword; }
    QString wifiPasswordReal() const { return m_wifiPasswordReal; }
    QString widthResolution() const { return m_widthResolution; }
    QString heightResolution() const { return m_heightResolution; }
    QStringList availableNetworks() const { return m_availableNetworks; }
    // Translated when read, as the labels: the page is built again at each
    // showing, in the language chosen since.
    QStringList rotationList() const
    {
        return {tr("Automatique"), tr("90° horaire"), tr("180°"), tr("90° AntiHoraire")};
    }
    QStringList soundOutputList() const { return m_soundOutputList; }
    QStringList touchInputList() const { return m_touchInputList; }
    bool ipAuto() const { return m_ipAuto; }
    bool ssidHidden() const { return m_ssidHidden; }
    int rotationIndex() const { return m_rotationIndex; }
    int soundIndex() const { return m_soundIndex; }
    int touchIndex() const { return m_touchIndex; }
    int networkIndex() const { return m_networkIndex; }
    bool ipFieldsEnabled() const { return m_ipFieldsEnabled; }
    bool refreshButtonEnabled() const { return m_refreshButtonEnabled; }
    bool resolutionVisible() const { return m_resolutionVisible; }
    QString wifiCheckStatus() const { return m_wifiCheckStatus; }
    QString signalStrength() const { return m_signalStrength; }
    bool validationMessage() const { return m_validmessage; }

    // Prefix length ("/24") of a netmask of the accepted table; "/24" and
    // false for any other text.
    static QString maskToCidr(const QString &mask, bool *known = nullptr);
    // Replaces the \xHH\xHH pairs iwlist prints for bytes outside printable
    // ASCII by the UTF-8 character of the two bytes.
    static QString decodeHexEscapes(const QString &text);
    // Entries of a scan's output: nmcli's table on raspberry5, the ESSID:
    // lines of the scan script elsewhere. `parts` tells whether the script
    // output held anything to split at all.
    static QStringList scanEntries(const QString &board, const QString &text, bool *parts = nullptr);
    // Touch entries "Name (id=N)" of an "xinput list" text.
    static QStringList getSlavePointers(const QString &listing);
    // The udev rule text for `degrees` (0, 90, 180, 270); empty for others.
    static QString udevRulesText(int degrees, int touchEvent, int pointerEvent, int secondPointerEvent);
    // Why the current Wi-Fi and address values cannot be saved; empty when
    // they can.
    QString validationError() const;

public slots:
    void loadParameters();
    void saveConfiguration();

    void updateIpAddress(const QString &value);
    void updateMaskAddress(const QString &value);
    void updateGatewayAddress(const QString &value);
    void updateDnsAddress(const QString &value);
    void updateSsidName(const QString &value);
    void updateWifiPassword(const QString &value);
    void updateWidthResolution(const QString &value);
    void updateHeightResolution(const QString &value);
    void updateIpAuto(bool value);
    void updateSsidHidden(bool value);
    void updateRotationIndex(int index);
    void updateSoundIndex(int index);
    void updateTouchIndex(int index);
    void updateNetworkIndex(int index);

    void loadRotationIndex(int index);
    void refreshNetworks();
    void testWifiConnection();
    void testSignalStrength();
    void testResolution();
    void rebootSystem();
    void callRaindrop();
    void cancel();
    void reboot();
    void checkWifiConfigTimeout();
    void checkWifiPuissanceTimeout();
    void checkConnexionWifi();
    void checkRotation();
    void updateValidationMessage(bool value);

signals:
    void ipAddressChanged();
    void maskAddressChanged();
    void gatewayAddressChanged();
    void dnsAddressChanged();
    void ssidNameChanged();
    void wifiPasswordChanged();
    void wifiPasswordRealChanged();
    void widthResolutionChanged();
    void heightResolutionChanged();
    void availableNetworksChanged();
    void rotationListChanged();
    void soundOutputListChanged();
    void touchInputListChanged();
    void ipAutoChanged();
    void ssidHiddenChanged();
    void rotationIndexChanged();
    void soundIndexChanged();
    void touchIndexChanged();
    void networkIndexChanged();
    void ipFieldsEnabledChanged();
    void refreshButtonEnabledChanged();
    void resolutionVisibleChanged();
    void wifiCheckStatusChanged();
    void signalStrengthChanged();
    void updateValidationMessageChanged();

    void closeRequested();
    // An empty message hides the page's message; type: "network", "success",
    // "error", "info", "warning" or empty.
    void showMessage(QString message, QString type);

private:
    void readResultConfigSSID(const ProgramResult &result);
    void finishedConnexionWifi(const ProgramResult &result);
    void finishedRotation(const ProgramResult &result);
    // True once the running wlr-randr has ended (or never started).
    bool rotationCommandEnded();
    void finishedTactile(const ProgramResult &result);
    void finishedReboot(const ProgramResult &result);
    void refreshTouchDevices();
    bool writeDhcpcdConf();
    bool writeWpaSupplicantConf();
    bool writeUdevRotationRules(int degrees, int touchEvent, int pointerEvent, int secondPointerEvent);
    void stopConnexionCheck();

    QString m_ipAddress;
    QString m_maskAddress;
    QString m_gatewayAddress;
    QString m_dnsAddress;
    QString m_ssidName;
    QString m_wifiPassword;
    QString m_wifiPasswordReal;
    QString m_widthResolution;
    QString m_heightResolution;
    QStringList m_availableNetworks;
    QStringList m_soundOutputList;
    QStringList m_touchInputList;
    bool m_ipAuto = true;
    bool m_ssidHidden = false;
    int m_rotationIndex = 0;
    int m_soundIndex = 0;
    int m_touchIndex = 0;
    int m_networkIndex = 0;
    bool m_ipFieldsEnabled = false;
    bool m_refreshButtonEnabled = true;
    bool m_resolutionVisible = false;
    QString m_wifiCheckStatus;
    QString m_signalStrength;
    bool m_validmessage = false;

    // One launcher per purpose, so that one command never refuses another.
    ProgramLauncher *m_processSsid = nullptr;          // Wi-Fi scan
    ProgramLauncher *m_processScreen = nullptr;        // xrandr rotation (X11 boards)
    ProgramLauncher *m_processResolution = nullptr;    // xrandr resolution test
    ProgramLauncher *m_processTactile = nullptr;       // xinput list
    ProgramLauncher *m_processMatrix = nullptr;        // xinput transformation matrix
    ProgramLauncher *m_processConnexionWifi = nullptr; // nmcli connect
    ProgramLauncher *m_processRotation = nullptr;      // wlr-randr
    ProgramLauncher *m_processReboot = nullptr;

    QTimer *m_timerWifiTest = nullptr;
    QTimer *m_timerSignalTest = nullptr;
    QTimer *m_timerConnexionWifi = nullptr;
    QTimer *m_timerRotation = nullptr;
    int indice_ConnexionWifi = 0;
    int indice_Rotation = 0;
    // Each machine has its own step time-out.
    TimerProcess *m_waitConnexion = nullptr;
    TimerProcess *m_waitRotation = nullptr;

    QString m_connexionOutput;
    bool m_connexionFinished = false;
    // The page shows the mask warning: a valid mask takes it away.
    bool m_maskWarningShown = false;
    QString m_rotationOutput;
    bool m_rotationFinished = false;
    bool m_rotationFailed = false;
    QString m_rotationOutputName = QStringLiteral("HDMI-A-1");
    int m_rotationToApply = 0;
    QString m_touchListing;
};
