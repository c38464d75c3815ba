#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTime>
#include <QUrl>

#include "paramstore.h"
#include "ratelimitedlog.h"

#include <QJsonObject>
#include <QSslError>

#include <atomic>
#include <functional>
#include <future>
#include <memory>

class API_SENSOR;
class Controller;
class QImage;
class QJsonArray;
class QTimer;
class ChannelSocket;
class API_SCREENSHOT_VIEW;

// Synchronisation engine and back end of the synchronisation page: the
// one-second supervision machine (start-up, idle hub, command mailbox, power
// sequences), the data tree set-up, the configuration upload and the
// start-up connectivity check. Content sync, pairing and the server channel
// live in files of their own (pravix_content, pravix_pairing, pravix_remote, ...).
class Pravix : public QObject
{
    Q_OBJECT
    // Tests step the machine and look at its members through this.
    friend struct PravixProbe;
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

    // Clock of the machine: every tick, wait and date decision reads it.
    // Tests set one (process-wide) before constructing the engine; an empty
    // function restores the system clock. Waits then measure on the same
    // clock, so a test steps them without waiting real seconds.
    static void setClock(std::function<QDateTime()> clock);
    static QDateTime now();
    // Milliseconds on a clock that never jumps (the test clock when set).
    static qint64 monotonicMs();
    // Replaces that clock alone (process-wide), so that a test can move the
    // wall clock as the box's clock setting does while it stands still; an
    // empty function restores the default.
    static void setMonotonicClock(std::function<qint64()> clock);

    // One-shot wait polled by the step machines, measured on monotonicMs():
    // status() is 1 once `ms` have passed since start(), -1 before.
    class ClockTimeout
    {
    public:
        void start(int ms);
        int status() const;

    private:
        qint64 m_deadline = -1;
    };

    // Time of day of the next system-update search: `start` ("hhmm") plus
    // ((draw mod 501 + number) mod 480 + start in minutes) mod 120 minutes,
    // wrapping at midnight. `draw` is a non-negative random draw.
    static QTime nextUpdateSearchTime(const QString &start, const QString &number, int draw);
    // MD5 of a file as 32 upper-case hex digits; empty when unreadable.
    static QString fileMd5(const QString &path);
    // Deletes all but the `count` newest plain files of `dir` (ends with
    // "/"); true when files were deleted.
    static bool keepNewestFiles(const QString &dir, int count);

    // One network interface as the network identity reads it.
    struct NetworkInterface
    {
        QString name;
        QString hardwareAddress;
        bool running = false;
        bool loopback = false;
        QList<std::pair<QString, QString>> ipv4; // address, netmask
    };
    struct NetworkIdentity
    {
        QString ip;             // last running, non-loopback interface's first usable IPv4
        QString netmask;        // of that address
        QString macOfIp;        // hardware address of the interface holding it
        QString connectionType; // "CONNEXION WIFI", "CONNEXION FILAIRE" or empty
        QString macAddress;     // the address the box reports
    };
    // The text as a QR code picture, `modulePixels` a module, with its
    // quiet zone; null when the text is empty or too long for a code.
    static QImage qrCodePicture(const QString &text, int modulePixels);

    static NetworkIdentity networkIdentity(const QList<NetworkInterface> &interfaces,
                                           const QString &productType);

    // Entry points of the server channel: screen off by command (suspends
    // the schedule), screen on, reboot.
    void commandScreenOff();
    void commandScreenOn();
    void commandReboot();

    // State of the supervision machine, for the channel and tests.
    int state() const { return Indice_guide; }
    void setState(int state) { Indice_guide = state; }

public slots:
    // Always notifies: the page answers by taking the keyboard back.
    void setWindowFocus(bool value);

    // One tick of the supervision machine.
    void GuideUpdate();

    void slotResize(int w, int h, int rotation);
    void slotFastPass(int fast);
    void slotMousePosition(int x, int y);
    void slotPlayerStop();
    void slotPlayerRestart();
    void slotDefaultBluetoothAddress(QString BluetoothAddress);
    void slotBarCode(QString numero, QString name);
    void slotNewTicketFromNFC();
    // Refused within the first hour after start; false then or when the
    // reboot could not be started.
    bool slotForceReboot();
    void slotCameraConnexionOK();
    void slotForcePlayerToUpdate();
    // The player reloaded its playlists: the media the last installation
    // left out are removed a little later.
    void slotPlayerReloaded();
    void slotQuitButton();
    void slotRelanceResolution();

    // Buttons of the synchronisation page.
    void slotConfigurationButton();
    void slotUsineButton();
    void slotConfigurationAnnuler();
    void slotUsineAnnuler();

    // Data tree and default stores.
    bool createFolder();
    void creationDuDossier(QString Path);
    bool checkAndCopyFiles();

    // Configuration upload; starts the supervision when it ends.
    void slotEnvoiFichierConfig();

    // Heartbeat, fast restart, video process stop.
    void setWatchDog();
    void slotFastRestartDumaro();
    void stopVideoProcess();
    // Handles the events of the program until `ms` milliseconds have passed
    // on Qt's monotonic timer clock (returns at once for 0 or less).
    void wait(int ms);

    // Results of the transfer worker.
    void slotSetHTTPStatus(QString str, int status);
    void slotActivityDownload(int activity);
    void slotAssociationRetourPost(bool success, QString message);
    void slotInfoPlayerRetourPost(QString error, QString Compte, QString CodePostale, QString Ville,
                                  QString NomPlayer, QString Groupe, QString Latitude,
                                  QString Longitude);
    void slotInfoNewSerial(QString error, QString Serial, QString shortCode);

    // The server's remote commands, the serial number's programming and the
    // box's information from the server (pravix_remote, pravix_serial,
    // pravix_pairing).
    void slotGetHttpCommandRemote();
    void GuideProgSerialNumber();
    void GuideInfoPlayer();
    void GuideAppairageV2();
    void GuideInfoPlayerShortCode();
    void connectWebSocket();
    void slotVerificationResolution();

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
        QDate lastDailyReboot;           // day of the last 03:00 reboot (stamp)
    };
    struct PowerDecision
    {
        bool result = false;             // true: the machine goes to nextState
        int nextState = -1;              // 525 screen off, 528 screen on and restart
        bool hideMessage = false;        // clear and hide the page's message
        QString eventText;               // the 24-hour rule's event line
        bool eventToServerLog = false;   // logEvent (true) or the line log "Events.tarvo"
        bool dailyReboot = false;        // the 03:00 reboot: stamp the day first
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
    // Whether `now` lies in the minute after 03:00 of its day (exclusive at
    // both ends); on a day whose 03:00 falls into a spring-forward gap, the
    // minute after the first valid time past it.
    static bool inDailyRebootMinute(const QDateTime &now);
    // A day written to (and read from) a one-line stamp file of the data
    // tree; the day read is invalid when the file is missing or unreadable.
    static QDate readDayStamp(const QString &relative);
    static bool writeDayStamp(const QString &relative, const QDate &day);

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
    // Empties "PRAVIX/DOWNLOAD/"; the folders of its first level stay. With
    // `keepMedia` (the start of a check), the files directly in its media
    // folders stay: a verified download of an interrupted check is not
    // fetched again. Without it (once a check has installed its set or found
    // nothing new), nothing of earlier checks stays, under any name.
    bool emptyDownloadArea(bool keepMedia = false);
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
    // The script of a server answer (hex text of the enciphered script);
    // empty when the answer is not one.
    static QString scriptFromAnswer(const QString &answer);

    // --- Wi-Fi scan and access point (pravix_scan.cpp)
    bool verificationListSSID();
    bool GuideAccessPoint();
    // Network names of iwlist output: unquoted, in order, without
    // duplicates or empty lines, at most 256.
    static QStringList ssidListFromScan(const QString &output);

    // The transfer service of the engine (tests point it at their servers).
    Controller *transferService() const { return m_controller; }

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
    void runTvservice(const QString &option);
    void postToTv(const QByteArray &method, int id, const QJsonArray &params);
    // The PAC download's wait (the scan, access point and scripts use the
    // engine's general and script waits).
    ClockTimeout m_proxyTimeout;
    QByteArray m_bufXrandr, m_bufCEC, m_bufListSSID, m_bufTovand, m_bufChecksum;
    class QNetworkAccessManager *m_tvManager = nullptr;
    // ==== end of the screen power, utilities, PAC and scan block

    // ==== Content sync: server requests, content check, playlist set,
    // ==== media update and installation (pravix_requests.cpp,
    // ==== pravix_content.cpp, pravix_media.cpp, pravix_install.cpp).
    friend struct SyncProbe;
public:
    // Checksum of a server folder's player file, the server's date, deletion
    // of a server file (json_Cmd.php and getDateTimeJson.php).
    Q_INVOKABLE void getMd5Player(QString Path);
    Q_INVOKABLE void getDateTimeJson();
    void deleteServerFile(const QString &path);
    // The date and time of a date answer ("\"yyyy-MM-dd hh:mm:ss\"") when
    // it parses; invalid otherwise.
    static QDateTime dateTimeFromAnswer(const QByteArray &body);
    // Whether the clock is set from `server`, with the box at `now`: more
    // than 300 s off (bounds wrapping at midnight) or another day.
    static bool clockNeedsSetting(const QDateTime &server, const QDateTime &now);
    // A server checksum as the content check takes it: 32 hex digits.
    static bool isServerChecksum(const QString &text);
    // Outside names: a media name is "IMAGE/", "VIDEO/", "TEXT/" or "DATA/"
    // followed by one plain name; a playlist name is one plain name.
    static bool isMediaName(const QString &name);
    static bool isPlaylistName(const QString &name);
    // Start-up recovery of an interrupted installation: drops a staged tree
    // that was not swapped in, finishes a swap that was.
    static void recoverPlayerTree();

    // Status record "DATA/LOG/ftp-status.tarvo": the 15 values after
    // CONNECT, line ends and quotes removed.
    QStringList statusValues() const;
    // Upload name and local path of an upload request code (1, 3, 4, 5, 7)
    // on `date`; empty name for an unknown code.
    static std::pair<QString, QString> uploadForCode(int code, const QDate &date, const QString &argument);

    // System update: the manifest address of a platform (empty: none), the
    // entry of the manifest that takes `serial` (n, 0 none, -1 serial not
    // concerned) and whether `offered` is above the installed version.
    static QString updateManifestUrl(const QString &board);
    static int selectUpdateEntry(const std::function<QString(const QString &)> &value, const QString &serial);
    static bool updateVersionNewer(const QString &offered, const QString &installed);

public slots:
    void requestmd5();
    void requestDateTime();
    void sendStatus();

private:
    // Resets of the content check that the hub's preparation makes.
    void prepareContentCheck();

private:
    bool stepPlaylistSet(int state);   // 600-604
    bool stepPlayerFiles(int state);   // 10-14, 20, 21
    bool stepMedia(int state);         // 22-50
    void stateCompare();               // 20
    void stateVerifyAndMerge();        // 21
    void listMedia();                  // end of 21
    void stateDecide();                // 24
    void stateVerifyDownload();        // 34
    // What the check does with a file whose MD5 is `sum`: the next file
    // (32), the installation (35), or a fetch again.
    void judgeDownload(const QString &sum);
    // The MD5 of a downloaded file, computed on a thread of its own: false
    // while it is under way (the state asks again at its next tick), true
    // with `sum` once it is known.
    bool downloadMd5Ready(const QString &path, QString *sum);
    // Builds the new player tree beside "ZELMAR/" and swaps it in; false
    // (old tree untouched) on any failure.
    bool installNewTree();
    // Media of the last installation's old set that its new set dropped:
    // kept in "ZELMAR/" until the player shows the new lists, then removed.
    QStringList m_oldMedia;
    QTimer *m_timerOldMedia = nullptr;
    void removeOldMedia();
    // Ends the outstanding checksum request: its answer is never taken.
    void abortChecksumRequest();
    void prepareRequest(class QNetworkRequest &request, const QUrl &url, bool tls);
    // One media entry's URL and download folder; false for a refused name.
    bool mediaSource(const QString &entry, QString &url, QString &folder) const;

    class QNetworkAccessManager *m_requestManager = nullptr;
    class QNetworkReply *m_md5Reply = nullptr;
    bool m_md5Pending = false;
    QUrl m_lastRequestUrl;
    QString md5Player;
    QString m_md5PathDir;
    int m_PlayerGet = 0;
    int m_MAJPlaylist = 0;
    bool m_downloadProblem = false;
    bool m_contentChanged = false;
    QString m_eventText;
    QString m_md5DownloadParam;
    QList<QStringList> m_mergedPairs;
    bool m_downloadSetVerified = false;
    bool m_namesRefused = false;
    QStringList m_localMediaFiles;
    QStringList m_localMediaMd5;
    QStringList m_md5sumQueue;
    QStringList m_newMediaFiles;
    QStringList m_newMediaChk;
    QStringList m_filesToDownload;
    QStringList m_filesToDownloadChk;
    QStringList m_filesToDelete;
    // Verified downloads kept for the next check; failed ones never enter.
    QStringList m_failedFiles;
    int m_NoUpdate_File = 0;
    QString FilePathDownload;
    int m_chkRetries = 0;
    std::future<QStringList> m_localMd5Future;
    struct Md5Job;
    std::shared_ptr<Md5Job> m_downloadMd5;
    bool stepSystemUpdate(int state);  // 310-345, 55, 60, 65
    void renewSearchTime();
    int m_updateEntry = 0;
    QString m_updateVersion;
    QString m_updateChecksum;
    QString m_updateArchive;
    QString m_oldVersion;
    // Result of the archive extraction: -1 running, 0 done, 1 failed.
    int m_tarResult = -1;
    class ProgramLauncher *m_tarLauncher = nullptr;
    // ==== end of the content sync block

    // ==== Server channel, screenshots, pairing and resolution check
    // ==== (pravix_websocket.cpp, pravix_screenshot.cpp). Bodies live there.
    friend struct ChannelProbe;
public:
    // Incoming messages (and frames) above this are refused by the socket.
    static constexpr qint64 kChannelMessageCap = 1024 * 1024;
    // A file sent to the server carries at most its last this many bytes.
    static constexpr qint64 kChannelFileCap = 16 * 1024 * 1024;

    // The outgoing encoding: JSON -> AES-256-CBC-PKCS7 -> base64 ->
    // percent-encoding of everything but unreserved characters. Thread-safe.
    static QByteArray encodeChannelText(const QByteArray &json);
    // An incoming text (base64 of the cipher text) as its JSON object;
    // empty with `error` set when it does not decode, decipher or parse.
    static QJsonObject decodeChannelText(const QString &text, QString *error = nullptr);
    // The AUTH data object of the connection token, and the token itself.
    QJsonObject authData() const;
    // "Qdebug-" / "QEvents-" + DATE + ".txt" when DATE is a "yy-MM-dd" date;
    // empty otherwise.
    static QString dailyLogName(const QString &prefix, const QString &date);
    // The MESSAGE text of a log file: its last kChannelFileCap bytes, without
    // double quotes, line feeds written as backslash-n; `error` holds the
    // error text when it could not be read.
    static QString fileMessageText(const QString &path, QString *error);
    // The live-log buffer's reader (set by the root back end: the message
    // handler lives there).
    static void setLiveLogSource(std::function<QString()> source);
    // A serial or account from the server that may become a path or a host
    // name: 1 to 64 characters, no "..", slash, backslash, quote or control.
    static bool isSafeServerName(const QString &value);

    Q_INVOKABLE void sendDebugLive(QString text);
    Q_INVOKABLE void sendFile(int typeFile, QString pathFile);
    Q_INVOKABLE void sendImageFile(int typeFile, QString pathFile);
    Q_INVOKABLE void sendError(QString message);

public slots:
    void onConnectedWebSocket();
    void onDisconnectedWebSocket();
    void onPong(quint64 elapsedTime, const QByteArray &payload);
    // The certificate errors the channel ignored.
    void onSslErrors(const QStringList &errors);
    void onTextMessageReceived(const QString &message);
    void sendWebSoketPing();
    void readDebugFile();
    void slotFileImage(QString path);

private:
    void initWebSocket();
    void sendState();
    void sendSystem();
    void sendHardware();
    void purgeDebugFiles();
    void handlePlayerCommand(const QJsonObject &data);
    void handleServiceCommand(const QJsonObject &data);
    // A server message once decoded off the GUI thread (empty: refused for
    // `error`); `size` is its length in characters.
    void handleChannelMessage(const QJsonObject &object, const QString &error, qsizetype size);
    // Sends one message when connected; false when dropped.
    bool sendChannelMessage(const QString &command, const QJsonObject &data);
    void sendEncoded(const QByteArray &encoded);
    // Builds and enciphers off the GUI thread, sends on it when done.
    void sendBuiltLater(std::function<QByteArray()> build);
    // The channel is down (closed, aborted, refused or never opened):
    // one retry after the reconnect timer.
    void channelDown();
    // Service command 2: a capture of the page size, sent back as image.
    void captureForChannel();
    API_SCREENSHOT_VIEW *screenshotView();
    void onChannelError();

    ChannelSocket *m_webSocket = nullptr;
    API_SCREENSHOT_VIEW *m_screenshotView = nullptr;
    // Handshake and pong watchdogs: a silent server is given up after them.
    QTimer *m_timerHandshake = nullptr;
    QTimer *m_timerPongWait = nullptr;
    // Server messages are deciphered and parsed on one thread of this pool,
    // in arrival order; at most kMaxChannelDecodeChars characters wait,
    // later messages are dropped until the queue goes down.
    static constexpr qint64 kMaxChannelDecodeChars = 16 * kChannelMessageCap;
    QThreadPool m_channelDecoder;
    std::atomic<qint64> m_channelDecodeChars{0};
    // What the server's messages make the channel log, a few lines a second.
    RateLimitedLog m_channelLog{QStringLiteral("WebSocket:")};
    bool m_errorReporting = true;
    int m_lastReportedState = -1;
    int m_lastReportedScreen = -1;
    // Unrecognised-player answers so far (never reset), short-code step.
    int m_accountDeletions = 0;
    int m_shortCodeStep = 0;
    ClockTimeout m_associationTimeout;
    // The pairing requests' server, as the synchronisation page tells it:
    // a request sent starts the silence watch; an answer, a failure or the
    // watch running out says whether the server was reached.
    void serverAsked(const QString &url);
    void serverAnswered(bool reached);
    // A pairing request without an answer this long: the page says so.
    static constexpr int kServerSilenceMs = 5000;
    QTimer *m_serverSilence = nullptr;
    QString m_serverAskedHost;
    bool m_serverUnreachableShown = false;

    // Screen resolution check (pravix_resolution.cpp).
    void readXrandrLines();
    int indice_verificationResolution = 0;
    int m_relanceResolution = 0;
    QStringList m_listLinesXrandr;
    QStringList m_listResolutionHdmi1;
    QStringList m_listResolutionHdmi2;
    int m_starHdmi1 = -1;
    int m_starHdmi2 = -1;
    QString m_newResolution;
    bool m_resolution640 = false;
    // The check's own waits: the machine's shared one serves other steps meanwhile.
    ClockTimeout m_resolutionTimeout;
    // ==== end of the server channel block

private:
    template <typename T>
    void assign(T &member, const T &value, void (Pravix::*changed)());
    // The page's QR code of the short code (`qrcodeImage`), or none.
    void updateQrCode();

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

    // Start-up states (pravix_startup.cpp).
    void stateIdentity();          // 80
    void stateBanner();            // 82
    void stateConnectivity();      // 84
    void stateShortCodeWait();     // 85
    void statePlayerPage();        // 2
    void readNetworkIdentity();
    void writeInfoFile(const QStringList &lines);
    QStringList infoLines() const;
    QString bannerText() const;
    // Content and update states (10-71, 310-345, 600-604) join here; false
    // when the state is not one of them.
    bool stepContentStates();
    // Idle hub, words and power sequences (pravix_hub.cpp).
    void stateIdleHub();           // 91
    bool runCommandWord(const QString &word);
    // "#200#" of the command mailbox; empty for a mailbox over 64 KiB.
    QString readCommandWord();
    void startScreenShot();
    void startContentCheck();
    bool contentCheckRetryDue() const;
    void endContentCheck();
    void adoptInstalledPlaylistSet();
    bool stepPowerSequence(int state);
    void setGuideInterval(int ms);
    // Event text while the server channel is up, else a line of the line log.
    void eventOrLine(const QString &event, const QString &line);
    // Start-up connectivity and speed check: true once finished.
    bool GuideVerifConnexion();
    // Asynchronous md5sum of a file: true once, after it finished.
    bool startMd5sum(const QString &path);
    void storePendingChecksums();
    // Hands the machine to a helper machine: both supervision timers stop.
    void handOff(QTimer *helper);
    // Back from a helper machine at `state`: both timers start again.
    void handBack(QTimer *helper, int state);
    // Serial programming: "Dumaro_<serial>" into the host name file, and the
    // end of the machine towards the identity state.
    void writeSerialHostName();
    void endProgSerial();
    // "/home/KELVO/..." as the data-root seam places it.
    static QString homePath(const QString &relative);

    // Supervision machine.
    QTimer *m_timerGuideUpdate = nullptr;
    QTimer *m_timerCommandRemote = nullptr;
    QTimer *m_timerFastRestart = nullptr;
    QTimer *m_timerAppairage = nullptr;
    QTimer *m_timerInfoPlayer = nullptr;
    QTimer *m_timerProgSerial = nullptr;
    QTimer *m_timerWatchDog = nullptr;
    QTimer *m_timerPing = nullptr;
    QTimer *m_timerResolution = nullptr;
    QTimer *m_timerRelanceResolution = nullptr;
    QTimer *m_timerConfig = nullptr;
    QTimer *m_timerReconnect = nullptr;
    QTimer *m_timerDebugFile = nullptr;
    QTimer *m_relanceTimer = nullptr;

    Controller *m_controller = nullptr;
    API_SENSOR *m_sensor = nullptr;
    // Identity store "DATA/BOX.tarvo" and the stores of the content and
    // update states.
    ParamStore m_identityStore;
    ParamStore m_contentStore;
    ParamStore m_updateStore;

    // Waits of the step machines, on the machine's clock.
    ClockTimeout m_timeoutGeneral;
    ClockTimeout m_timeoutSerial;
    ClockTimeout m_timeoutScript;
    ClockTimeout m_timeoutSteps;

    int Indice_guide = 80;
    int m_lastLoggedState = -1;
    int m_TimerGeneral = 0;
    int m_TimerMAJCheck = 0;
    int m_checkThreshold = 10;
    int m_periodeStatus = 30;
    int m_progressTicks = 0;
    int m_indic_Connect_ok = 0;
    // 0 screen on, 1 off by schedule or command.
    int m_boxPowerState = 0;
    int m_PlaylistChecked = 0;
    // Upload request of the remote-command cycle.
    int INDIC_COMMAND = 0;
    int indice_Command = 0;
    int m_TimerStatus = 0;
    int m_TimerCommand = 0;
    int m_TimerDownload = 0;
    QString m_command_Upload_Argu;

    // Steps of the other machines.
    int indice_appairage = 0;
    int indice_infoPlayer = 0;
    int indice_progSerial = 0;
    int indice_verifConnexion = 0;
    int indice_EnvoiConfig = 0;
    int indice_FastRestart = 0;
    int m_verifRetries = 0;

    // Transfer results: 1 pending, 2 done, 3 failed.
    int m_statusFichierTelecharge = 0;
    // The server's answer to the last failed download (0: none).
    int m_downloadHttpStatus = 0;
    int m_statusFichierEnvoye = 0;
    int m_statusCopy = 0;
    int m_vitesseFichier = 0;

    // Content state reported to the server.
    int m_boxState = 2;
    int m_attenteRelanceManuel = 100;
    int m_waitTicks = 0;
    int m_indicDownloadNamePlaylist = 0;
    int m_mediaCounter = 0;

    int m_webSocketConnected = 0;
    // Screen switched off by the server's command: the schedule waits.
    int m_screenOffByCommand = 0;
    bool m_mode640 = false;
    int m_watchDog = 0;
    // The heartbeat file is rewritten on a thread of its own: a rewrite
    // waits for the disk (its rename is made durable first), which a big
    // download keeps busy for seconds. Only the latest count is written;
    // the pool, last of the three, waits for its write as the engine goes.
    std::atomic<int> m_watchDogLatest{0};
    std::atomic<bool> m_watchDogQueued{false};
    QThreadPool m_watchDogWriter;

    // Identity and paths.
    QString m_marque;
    QString m_model;
    QString m_programName;
    QString m_storedVersion;
    QString m_agencyCode;
    QString m_deviceType;
    QString m_serial;
    QString m_shortCodeStored;
    QString m_boxFolder;
    QString m_accountFolder;
    QString m_downloadDir;
    QString urltodownload;
    QString filepath;
    QString m_backupDir;
    QString m_updateDir;
    QString m_dataRoot;
    QString m_fileServer;
    QString m_separator = QStringLiteral("|");
    QString m_MacAdress;
    QString m_netmask;
    QString m_connectionType;
    QString m_playerFilePath;
    QString m_playerDigest;
    QString m_playlistNames;
    // A "PLAYLIST.tarvo" was read since the start: m_DownloadNamePlayList
    // holds the server's set, not the installed one.
    bool m_playlistSetRead = false;
    QString m_md5CurrentParam;
    QString m_commandWord;
    QString m_workText;
    qreal m_pixelRatio = 0;
    QTime m_nextSearchTime;
    QTime m_timeNow;
    QDateTime m_dateTimeNow;
    // Nightly reboot moment and the date status of the server's clock.
    QDateTime m_dateTimeReboot;
    // Wall and monotonic times at which m_dateTimeReboot was fixed: the
    // 24-hour rule measures the time since then on the monotonic clock, so
    // that the box setting its own clock neither brings it forward nor
    // holds it back.
    QDateTime m_rebootFixedAt;
    qint64 m_rebootFixedMonoMs = 0;
    void fixRebootMoment();
    QDateTime rebootMomentOnWallClock(const QDateTime &wallNow) const;
    // Day of the last 03:00 reboot decided by this run (beside its stamp file).
    QDate m_dailyRebootDay;
    // Day whose nightly reboot was put off, the stamp unwritten, while the
    // program was in its first minute.
    QDate m_dailyRebootPutOff;
    int m_indicDateTime = 0;
    qint64 m_oversizeMailboxLogged = -1;

    // Connectivity check.
    QStringList m_listMessageBluetooth;

    // Configuration upload.
    QStringList m_listFichierConfig;
    QStringList m_pendingChecksums;
    QString m_configSerial;
    ClockTimeout m_configDeadline;

    QDateTime m_startTime;
    // The start on the monotonic clock: the uptime of the guarded reboot.
    qint64 m_startMonoMs = 0;
    bool m_fastPass = false;
    bool m_contentCheckRequest = false;
    // A content check runs (from its start at the hub until the machine is
    // back there); a failed one is tried again at m_checkRetryAtMs on the
    // monotonic clock (-1: no retry pending), after m_checkRetryWaitMs.
    bool m_checkUnderWay = false;
    // The check met a fault it went on past (the playlist set unreadable):
    // it counts as failed.
    bool m_checkFault = false;
    qint64 m_checkRetryAtMs = -1;
    qint64 m_checkRetryWaitMs = 0;
    int m_checkFailures = 0;
    bool m_cameraConnected = false;
    QString m_defaultBluetoothAddress;
    bool m_associationOk = false;
    QString m_associationMessage;
    QString m_newSerial;
    bool m_newSerialFailed = false;
    QString m_CodePostale;
    QString m_Ville;
    QString m_Latitude;
    QString m_Longitude;
    QString m_erreurInfoPlayer;
    QString m_compteInfoPlayer;

    // Schedule, screen power, utilities, proxy and scripts, scan, access
    // point and probes: declared in their own block above.
};

template <typename T>
void Pravix::assign(T &member, const T &value, void (Pravix::*changed)())
{
    if (member == value)
        return;
    member = value;
    emit(this->*changed)();
}
