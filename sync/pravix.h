#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QObject>
#include <QString>
#include <QStringList>

class QJsonArray;
class QTimer;

// Synchronisation engine and back end of the synchronisation page. This build
// carries its whole outside interface (page properties, the signals and slots
// the root back end connects); the supervision machine, the server channel and
// the transfers join it later, so the slots that would act only say so.
class Pravix : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString version READ version NOTIFY versionChanged)
    Q_PROPERTY(QString dateTime READ dateTime NOTIFY dateTimeChanged)
    Q_PROPERTY(QString serialNumber READ serialNumber NOTIFY serialNumberChanged)
    Q_PROPERTY(QString account READ account NOTIFY accountChanged)
    Q_PROPERTY(QString shortCode READ shortCode NOTIFY shortCodeChanged)
    Q_PROPERTY(QString ipAddress READ ipAddress NOTIFY ipAddressChanged)
    Q_PROPERTY(QString resolution READ resolution NOTIFY resolutionChanged)
    Q_PROPERTY(QString backgroundImage READ backgroundImage NOTIFY backgroundImageChanged)
    Q_PROPERTY(QString logoImage READ logoImage NOTIFY logoImageChanged)
    Q_PROPERTY(QString qrcodeImage READ qrcodeImage NOTIFY qrcodeImageChanged)
    Q_PROPERTY(bool loadingVisible READ loadingVisible WRITE setLoadingVisible NOTIFY loadingVisibleChanged)
    Q_PROPERTY(int loadingProgress READ loadingProgress WRITE setLoadingProgress NOTIFY loadingProgressChanged)
    Q_PROPERTY(QString message1 READ message1 WRITE setMessage1 NOTIFY message1Changed)
    Q_PROPERTY(QString message2 READ message2 WRITE setMessage2 NOTIFY message2Changed)
    Q_PROPERTY(QString debugMessage READ debugMessage WRITE setDebugMessage NOTIFY debugMessageChanged)
    Q_PROPERTY(bool configButtonVisible READ configButtonVisible WRITE setConfigButtonVisible NOTIFY configButtonVisibleChanged)
    Q_PROPERTY(bool quitButtonVisible READ quitButtonVisible WRITE setQuitButtonVisible NOTIFY quitButtonVisibleChanged)
    Q_PROPERTY(bool diagnosticVisible READ diagnosticVisible WRITE setDiagnosticVisible NOTIFY diagnosticVisibleChanged)
    Q_PROPERTY(bool messageVisible READ messageVisible WRITE setMessageVisible NOTIFY messageVisibleChanged)
    Q_PROPERTY(QString accountButtonText READ accountButtonText WRITE setAccountButtonText NOTIFY accountButtonTextChanged)
    Q_PROPERTY(QString resolutionButtonText READ resolutionButtonText WRITE setResolutionButtonText NOTIFY resolutionButtonTextChanged)
    Q_PROPERTY(QString powerButtonText READ powerButtonText WRITE setPowerButtonText NOTIFY powerButtonTextChanged)
    Q_PROPERTY(QString ipButtonText READ ipButtonText WRITE setIpButtonText NOTIFY ipButtonTextChanged)
    Q_PROPERTY(QString webButtonText READ webButtonText WRITE setWebButtonText NOTIFY webButtonTextChanged)
    Q_PROPERTY(QString speedButtonText READ speedButtonText WRITE setSpeedButtonText NOTIFY speedButtonTextChanged)
    Q_PROPERTY(QString cameraButtonText READ cameraButtonText WRITE setCameraButtonText NOTIFY cameraButtonTextChanged)
    Q_PROPERTY(QString cecButtonText READ cecButtonText WRITE setCecButtonText NOTIFY cecButtonTextChanged)
    Q_PROPERTY(bool shortCodeViewVisible READ shortCodeViewVisible WRITE setShortCodeViewVisible NOTIFY shortCodeViewVisibleChanged)
    Q_PROPERTY(int largeurPage READ largeurPage WRITE setLargeurPage NOTIFY largeurPageChanged)
    Q_PROPERTY(int hauteurPage READ hauteurPage WRITE setHauteurPage NOTIFY hauteurPageChanged)
    Q_PROPERTY(bool animSpeedText READ animSpeedText WRITE setAnimSpeedText NOTIFY animSpeedTextChanged)
    Q_PROPERTY(bool ecranNoirVisible READ ecranNoirVisible WRITE setEcranNoirVisible NOTIFY ecranNoirVisibleChanged)
    Q_PROPERTY(bool windowFocus READ windowFocus WRITE setWindowFocus NOTIFY windowFocusChanged)

public:
    explicit Pravix(QObject *parent = nullptr);
    ~Pravix() override;

    QString version() const { return m_version; }
    QString dateTime() const { return m_dateTime; }
    QString serialNumber() const { return m_serialNumber; }
    QString account() const { return m_account; }
    QString shortCode() const { return m_shortCode; }
    QString ipAddress() const { return m_ipAddress; }
    QString resolution() const { return m_resolution; }
    QString backgroundImage() const { return m_backgroundImage; }
    QString logoImage() const { return m_logoImage; }
    QString qrcodeImage() const { return m_qrcodeImage; }
    bool loadingVisible() const { return m_loadingVisible; }
    int loadingProgress() const { return m_loadingProgress; }
    QString message1() const { return m_message1; }
    QString message2() const { return m_message2; }
    QString debugMessage() const { return m_debugMessage; }
    bool configButtonVisible() const { return m_configButtonVisible; }
    bool quitButtonVisible() const { return m_quitButtonVisible; }
    bool diagnosticVisible() const { return m_diagnosticVisible; }
    bool messageVisible() const { return m_messageVisible; }
    QString accountButtonText() const { return m_accountButtonText; }
    QString resolutionButtonText() const { return m_resolutionButtonText; }
    QString powerButtonText() const { return m_powerButtonText; }
    QString ipButtonText() const { return m_ipButtonText; }
    QString webButtonText() const { return m_webButtonText; }
    QString speedButtonText() const { return m_speedButtonText; }
    QString cameraButtonText() const { return m_cameraButtonText; }
    QString cecButtonText() const { return m_cecButtonText; }
    bool shortCodeViewVisible() const { return m_shortCodeViewVisible; }
    int largeurPage() const { return m_largeurPage; }
    int hauteurPage() const { return m_hauteurPage; }
    bool animSpeedText() const { return m_animSpeedText; }
    bool ecranNoirVisible() const { return m_ecranNoirVisible; }
    bool windowFocus() const { return m_windowFocus; }

    // Writers of the page properties: store and notify only on a change.
    void setLoadingVisible(bool value);
    void setLoadingProgress(int value);
    void setMessage1(const QString &value);
    void setMessage2(const QString &value);
    void setDebugMessage(const QString &value);
    void setConfigButtonVisible(bool value);
    void setQuitButtonVisible(bool value);
    void setDiagnosticVisible(bool value);
    void setMessageVisible(bool value);
    void setAccountButtonText(const QString &value);
    void setResolutionButtonText(const QString &value);
    void setPowerButtonText(const QString &value);
    void setIpButtonText(const QString &value);
    void setWebButtonText(const QString &value);
    void setSpeedButtonText(const QString &value);
    void setCameraButtonText(const QString &value);
    void setCecButtonText(const QString &value);
    void setShortCodeViewVisible(bool value);
    void setLargeurPage(int value);
    void setHauteurPage(int value);
    void setAnimSpeedText(bool value);
    void setEcranNoirVisible(bool value);

    // True while the configuration or factory page opened from the
    // synchronisation page is shown; the root back end clears it directly
    // when it closes one of them.
    bool settingsPageOpen = false;

public slots:
    // Always notifies: the page answers by taking the keyboard back.
    void setWindowFocus(bool value);

    void slotResize(int w, int h, int rotation);
    void slotFastPass(int fast);
    void slotMousePosition(int x, int y);
    void slotPlayerStop();
    void slotPlayerRestart();
    void slotDefaultBluetoothAddress(QString BluetoothAddress);
    void slotBarCode(QString numero, QString name);
    void slotForceReboot();
    void slotCameraConnexionOK();
    void slotForcePlayerToUpdate();
    void slotQuitButton();

    // Buttons of the synchronisation page.
    void slotConfigurationButton();
    void slotUsineButton();
    void slotConfigurationAnnuler();
    void slotUsineAnnuler();

signals:
    void versionChanged();
    void dateTimeChanged();
    void serialNumberChanged();
    void accountChanged();
    void shortCodeChanged();
    void ipAddressChanged();
    void resolutionChanged();
    void backgroundImageChanged();
    void logoImageChanged();
    void qrcodeImageChanged();
    void loadingVisibleChanged();
    void loadingProgressChanged();
    void message1Changed();
    void message2Changed();
    void debugMessageChanged();
    void configButtonVisibleChanged();
    void quitButtonVisibleChanged();
    void diagnosticVisibleChanged();
    void messageVisibleChanged();
    void accountButtonTextChanged();
    void resolutionButtonTextChanged();
    void powerButtonTextChanged();
    void ipButtonTextChanged();
    void webButtonTextChanged();
    void speedButtonTextChanged();
    void cameraButtonTextChanged();
    void cecButtonTextChanged();
    void shortCodeViewVisibleChanged();
    void largeurPageChanged();
    void hauteurPageChanged();
    void animSpeedTextChanged();
    void ecranNoirVisibleChanged();
    void windowFocusChanged();

    void signalResize(int w, int h, int rotation);
    // Page to show: 0 synchronisation, 1 player, 3 configuration, 4 factory.
    void signalButton(int button);
    // 100 when new content is in place.
    void signalStatus(int status);
    void signalQuitZelmar();
    // 1 screen off, 0 screen on.
    void signalPowerStatus(int status);
    void signalInfoPlayer(QString codePostale, QString ville, QString Latitude, QString Longitude);
    void signalScreenShot(QString File);
    void signalMessageBluetooth(QStringList Message);
    void signalListSsid(QStringList List);
    void signalSavToTcpSocket(int sav, QString Url);
    void signalWebSocket(int etat);
    void signalActiveDebug();
    void signaldesActiveDebug();
    void signalActiveDebugLive();
    void signaldesActiveDebugLive();
    void signalLaunchUrl(QString Url, int tps);
    void signalAffichePlaylistEvent(int active, QString playlistName, bool loop);
    void signalAfficheParCode(QString code, int tpsAquisition);
    void signalInfoStatusQrcode(QString erreur, QString id);
    void signalEcranNoir(bool visible);

    // ==== Screen schedule, screen power, system commands, utilities, clock
    // ==== file, tool processes, PAC file, scripts, Wi-Fi scan, access point
    // ==== (pravix_schedule.cpp, pravix_power.cpp, pravix_utils.cpp,
    // ==== pravix_pac.cpp, pravix_scan.cpp). Bodies live in those files.
public:
    // --- Weekly screen schedule (pravix_schedule.cpp)
    // What the schedule decides at one moment; no member is read, so that
    // tables can ask it for any date-time and zone.
    struct PowerInput
    {
        QList<QStringList> windows;      // m_PowerTimeOnOff
        QStringList days;                // m_DayWeek
        QDateTime now;                   // date, time of day and zone of the tick
        int boxPowerState = 0;           // 0 on, 1 off, 3 unknown
        int indiceGuide = 0;             // current machine state
        int indicDateTime = 0;           // 2 once the server's time answer came
        QDateTime rebootMoment;          // m_dateTimeReboot
        int webSocketConnected = 0;
        QString account;                 // preset account code
        QString productType;
    };
    struct PowerDecision
    {
        bool result = false;             // true: the machine goes to nextState
        int nextState = -1;              // 525 screen off, 528 screen on and restart
        bool hideMessage = false;        // clear and hide the page's message
        QString eventText;               // the 24-hour rule's event line
        bool eventToServerLog = false;   // logEvent (true) or the line log "Events.tarvo"
        QStringList debugLines;
    };
    static PowerDecision decidePower(const PowerInput &in);
    // Entries of the schedule from the store's pairs: "POWERTIME",
    // "POWERTIME1", ... at most 64, each completed to three fields.
    static QList<QStringList> powerWindowsFromStore(const QStringList &keys, const QStringList &values,
                                                    const QString &separator);
    // 03:00 of the day after `sent`, or the first valid instant after it when
    // 03:00 falls into a spring-forward gap.
    static QDateTime rebootMomentAfter(const QDateTime &sent);

    void loadPowerTime();
    Q_INVOKABLE bool PowerOnOffManagement();
    Q_INVOKABLE void ShowMessageAndIcon(QString Image, QString mess1, QString mess2, bool DisplayMessage);
    Q_INVOKABLE void ShowMessagePleinEcran(QString Image, QString mess1, QString mess2);

    // --- Screen power and commands per platform (pravix_power.cpp)
    Q_INVOKABLE bool StartHdmi();
    Q_INVOKABLE bool StopHdmi();
    // True when the line was handed to the service program or a program was
    // started; false when nothing ran.
    Q_INVOKABLE bool SendSystemCommand(QString Command);
    Q_INVOKABLE bool KillProgram(QString name);
    Q_INVOKABLE bool StartProgram();

    // --- Utilities (pravix_utils.cpp)
    bool listAndRemoveDir(QString path);
    bool emptyDirectory(QString path);
    bool copyDirectoryRecursive(QString source, QString destination, bool removeSource,
                                bool replaceExisting);
    QString diffPlaylistSets();
    static double versionToNumber(QString version, int decimals);
    Q_INVOKABLE QString calculResolution(int dimension, double ratio);
    Q_INVOKABLE int randInt(int low, int high);

    // --- Clock file "DateTime.txt" (pravix_utils.cpp)
    static QString dateTimeFilePath();
    void writeDateTimeFile();
    void setClockFromDateTimeFile();
    // The command line that sets the clock from the file's text, or an empty
    // text when the text is not a date and time.
    static QString clockCommandFromText(const QByteArray &text);

    // --- Tool processes (pravix_utils.cpp): the constructor calls this once
    // to create them and connect their slots.
    void createToolProcesses();

    // --- PAC file and downloaded scripts (pravix_pac.cpp)
    bool checkProxyPac();
    bool fixProxyPacFile(QString path);
    // The corrected text of a PAC file.
    static QByteArray fixedPacText(const QByteArray &text);
    static bool isValidScriptId(const QString &id);

    // --- Wi-Fi scan and access point (pravix_scan.cpp)
    bool verificationListSSID();
    bool GuideAccessPoint();
    // Network names of iwlist output: unquoted, in order, without
    // duplicates or empty lines, at most 256.
    static QStringList ssidListFromScan(const QString &output);

public slots:
    void sendSonyReboot();
    void sendSonySetPlayContent(bool power);
    void relanceUpdate();
    void GuideTelechargementPython();
    void slotInfoPython(QString error, QString FilePython);
    void slotNewMessage();

    void readResultCommandXrandr();
    void readResultCommandCEC();
    void readResultCommandListSSID();
    void readResultCommandTOVAND();
    void readResultCommandChecksum();
    void finishedXrandr(int exitCode, QProcess::ExitStatus exitStatus);
    void finishedCEC(int exitCode, QProcess::ExitStatus exitStatus);
    void finishedListSSID(int exitCode, QProcess::ExitStatus exitStatus);
    void finishedTOVAND(int exitCode, QProcess::ExitStatus exitStatus);
    void finishedChecksum(int exitCode, QProcess::ExitStatus exitStatus);

public:
    // Schedule: one entry per "POWERTIME" key, and its day field.
    QList<QStringList> m_PowerTimeOnOff;
    QStringList m_DayWeek;

    // Playlist sets compared by diffPlaylistSets (filled by the content check).
    QStringList m_CurrentNamePlayList2;
    QStringList m_md5CurrentParam2;
    QStringList m_DownloadNamePlayList;
    QStringList m_ChecksumPlayer;

    // Tool processes and what their slots keep: the output of the current
    // run (at most 64 KiB) and whether it has ended.
    QProcess *CmdXrandr = nullptr;
    QProcess *CmdCEC = nullptr;
    QProcess *CmdListSSID = nullptr;
    QProcess *CmdTovand = nullptr;
    QProcess *_checksum = nullptr;
    QString m_messageXrandr;
    QString m_messageCEC;
    QString m_messageListSSID;
    QString m_messageTovand;
    bool m_finishedXrandr = false;
    bool m_finishedCEC = false;
    bool m_finishedListSSID = false;
    bool m_finishedTovand = false;
    // Checksum of the file given to _checksum: 32 upper-case hex digits, or
    // empty when md5sum failed; m_checksumState becomes 2 when it is known.
    QString m_checksumMd5;
    int m_checksumState = 0;
    QElapsedTimer m_checksumTimer;

    // PAC machine step; script machine step, queue and last answer.
    int m_proxyStep = 0;
    int indice_telechargementPython = 0;
    QStringList m_pythonToDownload;
    QString m_pythonText;
    QString m_pythonError;
    QTimer *m_timerPython = nullptr;     // 100 ms, started by the media states

    // Wi-Fi scan and access-point steps.
    int indice_listSSID = 0;
    int indice_TentativesSSID = 0;
    int indice_accesspoint = 0;

private:
    void appendToolOutput(QProcess *process, QString &member, QByteArray &buffer, const char *prefix);
    void toolFinished(bool &flag, const char *prefix, int exitCode, QProcess::ExitStatus exitStatus);
    void startCecLine(const QString &line);
    void postToTv(const QByteArray &method, int id, const QJsonArray &params);
    // Waits of the PAC, script, scan and access-point machines, measured on
    // the tick's clock (m_dateTimeNow) so that a test clock drives them.
    QDateTime m_proxyDeadline;
    QDateTime m_pythonDeadline;
    QDateTime m_scanDeadline;
    QDateTime m_accessPointDeadline;
    QByteArray m_bufXrandr, m_bufCEC, m_bufListSSID, m_bufTovand, m_bufChecksum;
    class QNetworkAccessManager *m_tvManager = nullptr;
    // ==== end of the screen power, utilities, PAC and scan block

private:
    template <typename T>
    void assign(T &member, const T &value, void (Pravix::*changed)());

    QString m_version;
    QString m_dateTime;
    QString m_serialNumber;
    QString m_account;
    QString m_shortCode;
    QString m_ipAddress;
    QString m_resolution;
    QString m_backgroundImage;
    QString m_logoImage;
    QString m_qrcodeImage;
    bool m_loadingVisible = true;
    int m_loadingProgress = 0;
    QString m_message1;
    QString m_message2;
    QString m_debugMessage;
    bool m_configButtonVisible = false;
    bool m_quitButtonVisible = true;
    bool m_diagnosticVisible = false;
    bool m_messageVisible = false;
    QString m_accountButtonText;
    QString m_resolutionButtonText;
    QString m_powerButtonText;
    QString m_ipButtonText;
    QString m_webButtonText;
    QString m_speedButtonText;
    QString m_cameraButtonText;
    QString m_cecButtonText;
    bool m_shortCodeViewVisible = false;
    int m_largeurPage = 0;
    int m_hauteurPage = 0;
    bool m_animSpeedText = false;
    bool m_ecranNoirVisible = false;
    bool m_windowFocus = false;

    // Supervision timer: created with its interval, started by the
    // supervision machine once that is part of the engine.
    QTimer *m_timerGuideUpdate = nullptr;
    QDateTime m_startTime;
    bool m_fastPass = false;
    bool m_contentCheckRequest = false;
    bool m_cameraConnected = false;
    QString m_defaultBluetoothAddress;
};
