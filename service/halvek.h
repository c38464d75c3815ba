#pragma once

#include "paramstore.h"

#include <QDeadlineTimer>
#include <QQueue>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QWidget>

#include <array>
#include <atomic>
#include <memory>

class CommandRunner;
class Controller;
class ProgramLauncher;
class QKeyEvent;
class QNetworkReply;
class QResizeEvent;
class QFrame;
class QLabel;
class QNetworkAccessManager;
class QTextEdit;
class QTcpSocket;
class QTimer;
class QToolButton;
class TimerProcess;
class tcpSocketClient;

// The one object of the service program: a window, hidden until a backup
// asks for it, that owns every timer, process, identity value and path the
// maintenance procedures share. Its behaviour is spread over topic files:
//   halvek_window.cpp   construction, widgets, identity
//   halvek_runner.cpp   command lines (CommandRunner)
//   halvek_mailbox.cpp  the shared mailboxes, read and written under their lock
// and, as they come: the one-second maintenance machine and its mailbox
// words, the link with the main program, its restart, its update and the
// server's command file, each with a halvek_<topic>.cpp of its own.
class Halvek : public QWidget
{
    Q_OBJECT

public:
    explicit Halvek(QWidget *parent = nullptr);
    ~Halvek() override;

    // Runs a command line on the boards that take them ("ubuntu", the display
    // platform, "raspberry3", "raspberry4", "raspberry5"); elsewhere nothing
    // runs. Always true: callers do not wait for an outcome.
    bool SendSystemCommand(const QString &command);

    // The same for the lines that must not wait behind another command: the
    // main program's kills, the VPN stop and reboots. They run on a runner of
    // their own, in order among themselves, beside whatever holds the other.
    bool SendUrgentCommand(const QString &command);
    // Whether a mailbox command line is a reboot (it then runs at once).
    static bool isRebootLine(const QString &command);

    // The runner behind SendSystemCommand (tests set its hold limit).
    CommandRunner *commandRunner() const { return m_runner; }
    CommandRunner *urgentRunner() const { return m_urgentRunner; }

    // Identity read at start-up.
    QString account() const { return m_account; }
    QString serial() const { return m_serial; }
    QString version() const { return m_version; }
    QString user() const { return m_user; }
    QString boxFolder() const { return m_boxFolder; }
    QString uploadBase() const { return m_uploadBase; }

    // Whether command lines run on a platform.
    static bool runsCommandLines(const QString &platform);

    // The service mailbox "DATA/HALVEK.txt", always under its lock. A missing
    // mailbox reads as empty without a log line: it is read every few seconds.
    QString readMailbox(const QString &key) const;
    // Writes `value` (its CR and LF dropped, so outside text never adds a key).
    bool writeMailbox(const QString &key, const QString &value);
    // Appends a command line to "#200#" behind any still waiting.
    bool queueMailboxCommand(const QString &line);
    // Sets "#200#" back to "0" only while it still holds `word`: a word the
    // main program wrote since it was read stays for the next read.
    bool resetMailboxCommand(const QString &word);
    // Sets "#200#" of the main program's mailbox "DATA/COMMAND.txt".
    bool writeMainProgramCommand(const QString &word);

    // --- Link with the main program and its restart (halvek_link.cpp,
    // halvek_restart.cpp) ---
    // The main program's maintenance port; tests give another.
    void setLinkPort(quint16 port) { m_linkPort = port; }
    // Divides every wait of the link and the restart (tests only; 1 on a box).
    void setLinkTimeDivisor(int divisor);
    int linkStep() const { return m_linkStep; }
    bool linkConnected() const { return m_linkConnected; }
    int countLinkRestart() const { return m_countLinkRestart; }
    int restartStep() const { return indice_restartdumaro; }
    bool restartRunning() const;
    bool linkRunning() const;
    // Starts the link machine from step 0 (state 90 of the maintenance
    // machine, the window's "Dumaro" button).
    void startLink();
    // Starts the main-program restart (the button and its Enter key; the
    // link machine when the main program stops answering).
    void startRestart();
    // Removes a folder with everything in it; a link is removed itself, never
    // what it points to.
    void removePath(const QString &path);

signals:
    void sendMessage(char mcmd, QString message);
    void signalReception(QString str);
    void signalSerialNumber(QString str);
    void signalNomCompte(QString str);
    void signalDomaineServeur(QString str);

public slots:
    void slotProcessConnexion();
    void showMessage(QString sender, QString message);
    void connected(QString name);
    void clientDisconnected();
    void reactOnSocketError(QString error);
    void GuideRestartDumaro();
    // --- end of link and restart ---

private:
    void buildWidgets();
    void createProcedures();
    void readIdentity();
    void logIdentity() const;

    // --- Link with the main program and its restart ---
    void wireLinkAndRestart();
    void openMainProgramLink();
    void dropLinkClient();
    void decodeFrames(const QByteArray &bytes);
    void readLinkIdentity();
    void actOnServiceRequest();
    void linkLost();
    // A wait of the link or the restart, shortened by the test divisor.
    int linkMs(int ms) const { return qMax(1, ms / m_linkTimeDivisor); }

    quint16 m_linkPort = 1234;
    int m_linkTimeDivisor = 1;
    int m_linkStep = 0;
    bool m_linkConnected = false;
    QString m_linkAddress;
    QString m_linkError;
    QString m_lastFrame;
    int m_linkRetries = 0;
    int m_identityTries = 0;
    int m_lastSavCode = -2;
    tcpSocketClient *m_client = nullptr; // the one open client
    QString m_domainServer;
    bool m_consoleVisible = false;
    // Lost-link restarts since the main program last answered "G".
    int m_countLinkRestart = 0;
    int indice_restartdumaro = 0;
    // Ticks the start has waited for the old main program to be gone.
    int m_restartWaitTicks = 0;
    // Whether the main program still runs: by its process, or by its answer
    // to "G" when only its port is taken; Asking while that answer is awaited.
    enum class Presence { Absent, Running, Asking };
    Presence mainProgramPresence();
    void dropPortProbe();
    // How long a port holder gets to answer "G" (tests shorten the first
    // down to the second).
    static constexpr int kPortProbeMs = 3000;
    static constexpr int kPortProbeMinMs = 1000;
    QTcpSocket *m_portProbe = nullptr;
    QByteArray m_portProbeBytes;
    QDeadlineTimer m_portProbeDeadline;
    bool m_portProbeAnswered = false;
    bool m_portAnswersG = false;
    int m_loggedRestartStep = -1;
    // --- end of link and restart ---

    // Identity and paths.
    ParamStore m_boxStore;
    QString m_account;
    QString m_serial;
    QString m_version;
    QString m_marque;
    QString m_versionName;
    QString m_model;
    QString m_user;
    QString m_uploadBase;
    QString m_dirDownload;
    QString m_dirBackup;
    QString m_dirUpdate;
    QString m_dirData;
    QString m_dirUsb;
    QString m_boxFolder;
    QString m_separator;
    QString LinkName;

    // Timers of the procedures; each one's topic file connects and starts it.
    QTimer *guideTimer = nullptr;
    QTimer *linkTimer = nullptr;
    QTimer *watchDogTimer = nullptr;
    QTimer *vpnTimer = nullptr;
    QTimer *teamViewerTimer = nullptr;
    QTimer *initTeamViewerTimer = nullptr;
    QTimer *restartTimer = nullptr;
    QTimer *majTimer = nullptr;

    // One delay per machine, so that one machine's wait never re-arms
    // another's.
    TimerProcess *m_linkDelay = nullptr;
    TimerProcess *m_restartDelay = nullptr;
    TimerProcess *m_updateDelay = nullptr;
    TimerProcess *m_delayUpdateSyst = nullptr;

    CommandRunner *m_runner = nullptr;
    CommandRunner *m_urgentRunner = nullptr;
    std::unique_ptr<Controller> m_controller;
    QNetworkAccessManager *m_network = nullptr;

    // Widgets.
    QLabel *m_background = nullptr;
    QLabel *m_messageLabel = nullptr;
    QLabel *m_versionLabel = nullptr;
    QToolButton *m_dumaroButton = nullptr;
    QToolButton *m_settingsButton = nullptr;
    QToolButton *m_quitButton = nullptr;
    QToolButton *m_consoleButton = nullptr;
    QFrame *m_buttonFrame = nullptr;
    QTextEdit *m_console = nullptr;

    // ---- System-update research and backup (halvek_research.cpp,
    //      halvek_backup.cpp), remote access (halvek_remote.cpp), TV install
    //      (halvek_tv.cpp), keypad and window controls (halvek_controls.cpp),
    //      heartbeat and VPN stop (halvek_heartbeat.cpp) ----
public:
    // Longest an urgent command holds the ones behind it.
    static constexpr int kUrgentHoldMs = 30000;
    // Ticks the backup waits for its folder before it reports a failure.
    static constexpr int kBackupWaitTicks = 60;
    // Longest run of tar over an update archive (listing or unpacking).
    static constexpr int kUnpackTimeoutMs = 10 * 60 * 1000;
    // A manifest larger than this is not read.
    static constexpr qint64 kManifestLimit = 4 * 1024 * 1024;
    // Longest run of one remote-access command; its output is cut at the cap.
    static constexpr int kRemoteCommandTimeoutMs = 60000;
    static constexpr qsizetype kRemoteOutputCap = 64 * 1024;
    // Replies of the TV read at most.
    static constexpr qint64 kTvReplyLimit = 64 * 1024;
    // Code that lets the keypad quit the program.
    static constexpr char kAccessCode[] = "71628";

    // Base address of the update manifests: the box's "URLUPDATESYST" of
    // "MAKER.tarvo" when it is an http(s) address, else the build's host.
    static QString updateBase();
    // The platform's manifest below that base; empty when it has none.
    static QString manifestPath(const QString &platform);
    // Whether one MSERIAL list (numbers and "low-high" ranges split by ";")
    // names `serial`; "ALL" is not handled here.
    static bool serialListTakes(const QString &list, const QString &serial);
    // The remote-access ID in a tool's output; empty when there is none.
    static QString parseTeamViewerId(const QString &output);
    // The body of a TV upload slot reply: its asset ID, empty on any error.
    static QString parseSonyAssetId(const QByteArray &body);
    // The JSON-RPC bodies sent to the TV.
    static QByteArray sonyRequestBody(const QString &method, const QString &assetId);

    QTime nextResearchTime() const { return m_nextResearchTime; }
    int researchEntry() const { return m_indexUpdateSyst; }
    int remoteAccessStep() const { return Indice_teamviewer; }
    bool remoteAccessRunning() const;
    QString remoteAccessId() const { return m_IdTeamviewer; }
    // Tick of the remote-access guides and bound of one tool run (tests only).
    void setRemoteAccessTiming(int tickMs, int commandTimeoutMs);
    // The timer that stops the VPN (tests shorten it).
    QTimer *vpnStopTimer() const { return vpnTimer; }
    QTimer *heartbeatTimer() const { return watchDogTimer; }
    int heartbeatCount() const { return m_watchDogCount; }
    // Where the TV's REST service answers (tests give a loopback port).
    void setTvBase(const QString &base) { m_tvBase = base; }
    // Starts the TV install of the package `name` of the data tree at its
    // first step (the update guide's steps 10 to 15).
    void startTvInstall(const QString &name);
    bool consoleVisible() const { return m_consoleVisible; }
    // Shows the window in its normal state over the whole of its screen
    // (a successful backup).
    void showOnItsScreen();
    int screenWidth() const { return m_screenWidth; }
    int screenHeight() const { return m_screenHeight; }

signals:
    // The access code was given on "Quitter"; connected to the application's
    // quit, queued.
    void quitRequested();

public slots:
    void GuideInitTeamViewer();
    void GuideTeamViewer();
    bool setWatchDog();
    void setDeconnexionVPN();
    void slotDumaro();
    void slotQuitButton();
    void slotConfigurationButton();
    void slotToggleDebugLog();
    void onDebugMessage(QString message);
    void updateScreens();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void wireProcedures();
    void planNextResearch();
    void researchWait(int next, const char *error);
    void chooseManifestEntry();
    void checkVersionAndBrand();
    void requestResearchFile(const QString &key, const char *logText, int next);
    void verifyPackage();
    void unpackArchive();
    void runUpdateScript();
    void researchResult();
    void sendReport(const QString &text, bool onlyIfIdle, bool backup);
    void clearUpdateFolder(const QString &keep);
    void stepBackup();
    QString manifestValue(const QString &key, int n) const;
    bool accessPrompt(const char *what);
    bool acceptTeamViewerEula();
    void storeTeamViewerId(const QString &id);
    bool runRemoteCommand(const QString &program, const QStringList &arguments);
    bool remoteCommandEnded();
    void remoteGuideEnded(bool setup);
    void readRemoteId(int skipTo);
    void stepTvInstall();
    void tvGiveUp();
    void sendSonyPrepareAppUpload();
    void uploadSonyApk(const QString &path, const QString &assetId);
    void sendSonyInstallApp(const QString &assetId);

    // Research.
    QString m_urlUpdateSyst;
    int m_indexUpdateSyst = 0;
    QString m_versionUpdateSyst;
    QString m_checksumUpdateSyst;
    QString DirUpdateSyst;
    bool m_noPackageFound = false;
    bool m_researchRequested = false;
    QTime m_nextResearchTime;
    ParamStore m_manifest;
    // A digest or a restore run beside the GUI thread, so that the machine
    // and the link keep their pace. The thread shares the job, so a window
    // that goes first leaves it nothing to write to.
    struct BackgroundJob
    {
        std::atomic<bool> done{false};
        QString digest;
        bool ok = false;
    };
    std::shared_ptr<BackgroundJob> m_job;
    ProgramLauncher *m_tar = nullptr;
    int m_unpackPhase = 0;
    int m_backupWaitTicks = 0;

    // Remote access.
    int Indice_teamviewer = 0;
    int m_teamviewerTicks = 0;
    int m_eulaFailures = 0;
    QString m_IdTeamviewer;
    QString m_teamviewerOutput;
    bool m_teamviewerFinished = false;
    bool m_teamviewerOk = false;
    bool m_remoteStartPending = false;
    bool m_remoteSetupPending = false;
    ProgramLauncher *CmdTeamViewer = nullptr;
    int m_remoteCommandTimeoutMs = kRemoteCommandTimeoutMs;

    // TV install.
    QString m_tvBase = QStringLiteral("http://127.0.0.1");
    QString m_sonyAssetId;
    QString m_sonyUploadStatus;
    QString m_tvPackage;
    QList<QNetworkReply *> m_tvReplies;

    // VPN: its script's parts queued and not started yet; the last part the
    // runner started.
    void startVpn();
    void vpnStarted();
    QSet<quint64> m_vpnParts;
    quint64 m_lastStartedPart = 0;

    // Keypad, window, heartbeat.
    int m_screenWidth = 0;
    int m_screenHeight = 0;
    int m_watchDogCount = 0;
    // ---- end of research, backup, remote access, TV, controls, heartbeat ----

    // ---- The one-second maintenance machine and its mailbox words
    //      (halvek_machine.cpp, halvek_mailbox.cpp) ----
public:
    // States the machine treats apart; any other value falls back to 0.
    static constexpr int kStateHub = 91;
    static constexpr int kStateLinkStart = 90;

    int guideState() const { return Indice_guide; }
    // Sets the state as a command or a procedure does (tests use it too).
    void setGuideState(int state) { Indice_guide = state; }
    int guideTick() const { return m_tickGuide; }
    QString macAddress() const { return m_macAddress; }
    QString debugLogDate() const { return m_debugLogDate; }
    QString packageLink() const { return LinkName; }
    // The timer stepping GuideUpdate (tests stop it and step by hand).
    QTimer *maintenanceTimer() const { return guideTimer; }

    // Whether `link` may be installed as a main-program package: http or
    // https, the host (and port) of `domain`, and a file under the package folder.
    static bool isPackageLink(const QString &link, const QString &domain);
    // Whether `text` names a day of the debug log ("yy-MM-dd").
    static bool isDebugLogDay(const QString &text);
    // What a command line becomes on `platform` before it runs.
    static QString platformCommandLine(const QString &command, const QString &platform);

    // Acts on one mailbox text, already taken from "#200#".
    void dispatchMailboxCommand(const QString &command);

public slots:
    // One step of the maintenance machine; guideTimer calls it every second.
    void GuideUpdate();

public:
    // Connects guideTimer and starts it: the first step comes a second later.
    // The program calls it once its window is built; tests that step the
    // machine by hand leave it off.
    void startMaintenance();

private:
    void stepNetworkIdentity();
    void stepLinkStart();
    void stepHub();
    void runMajCommand();
    void writeDebugSwitch();
    // Appends a line to the service's event log "DATA/LOG/Events.tarvo".
    void logServiceEvent(const QString &text);
    // Takes every pending line of "#200#" and sets it back to "0" in one
    // locked step; on a disk that refuses the reset, a text is taken once.
    QStringList takeMailboxLines();

    // System-update research, backup and their result states
    // (halvek_research.cpp, halvek_backup.cpp).
    void stepSystemProcedure();
    // Remote-access reference check (true when the set-up is due again),
    // set-up and start (halvek_remote.cpp).
    bool checkMacAddressFile();
    void startRemoteAccessSetup();
    void startRemoteAccess();

    // Installation of a main-program package from LinkName (halvek_update.cpp).
    void startMainProgramUpdate();
    // Upload of the debug log of m_debugLogDate by the command file
    // (halvek_commandfile.cpp).
    void requestDebugLogUpload();

    int Indice_guide = 0;
    int m_indiceGuideLog = -1;
    QTime m_timeIndiceGuide;
    int m_tickGuide = 0;
    QString m_mailboxCommand;
    // Lines read behind a word that left the hub; they run when it is back.
    QStringList m_mailboxBacklog;
    // The mailbox text last taken without its reset (a full disk).
    QString m_unresetMailbox;
    QString m_macAddress;
    QString m_debugLogDate;

    // ---- Transfers, the server's command file and the main-program update
    //      (halvek_transfers.cpp, halvek_commandfile.cpp, halvek_update.cpp) ----
public:
    // Who asked for a transfer. The worker runs downloads (and uploads) one
    // after another in the order asked, so each end is handed to the owner
    // of that transfer and never ends another owner's wait.
    enum class TransferOwner { CommandFile, Update, SystemUpdate, Backup, Count };
    // Stall times of the service's transfers: the first answer may take
    // long; after that, progress must keep coming.
    static constexpr int kTransferStartStallMs = 500000;
    static constexpr int kTransferStallMs = 30000;
    // Longest wait of the command-file cycle for one command.
    static constexpr int kCommandWaitMs = 120000;
    // A command file larger than this is not read.
    static constexpr qint64 kCommandFileLimit = 1024 * 1024;
    // Commands of one command file run at most.
    static constexpr int kMaxFileCommands = 100;

    // Every transfer of the window goes through these two, so that the
    // owners stay in step with the worker's order.
    void requestDownload(TransferOwner owner, const QString &url, const QString &folder, int type);
    void requestUpload(TransferOwner owner, const QString &nameFileCloud, const QString &path,
                       const QString &state, int type, int typePath = 0);
    // Sends a report named by `word`, whose body is that word (written to the
    // owner's report file first).
    void requestReport(TransferOwner owner, const QString &word);
    // The owner's report file, relative to the data root.
    static QString reportFile(TransferOwner owner);
    // 0 never asked, 1 running, 2 done, 3 failed (also when given up).
    int downloadStatus(TransferOwner owner) const;
    int uploadStatus(TransferOwner owner) const;
    // Counts one tick without progress of the owner's download; the count.
    int countDownloadIdleTick(TransferOwner owner);
    // Gives up the owner's running download: cancelled, status 3.
    void abandonDownload(TransferOwner owner);

    Controller *controller() const { return m_controller.get(); }
    int commandState() const { return indice_Command; }
    void setCommandState(int state) { indice_Command = state; }
    QStringList fileCommands() const { return m_ListCommandSys; }
    int updateStep() const { return indice_maj; }
    bool updateRunning() const;
    // The runner of the command file's commands (tests set its limit).
    CommandRunner *commandFileRunner() const { return m_fileRunner; }
    // What the delete request of `path` asks for.
    QString deleteUrl(const QString &path) const;
    // The package's file name as the worker stores it; empty when the link
    // names no file.
    static QString packageFileName(const QString &link);
    // Removes the old packages "Orvel-Dumaro*" of `folder`; false when the
    // folder is missing or a removal failed.
    bool removeMatchingFiles(const QString &folder);
    // Divides the update's tick and its 15-second wait (tests only).
    void setUpdateWaitDivisor(int divisor);

public slots:
    // The command-file cycle; guideTimer calls it after GuideUpdate.
    void slotGetHttpCommandRemote();
    void slotSetHTTPStatus(QString str, int status);
    void slotActivityDownload(int activity);
    // One step of the main-program update; majTimer calls it.
    void GuideMAJDumaro();

private slots:
    void httpReadyRead();
    void httpFinished();

private:
    struct TransferState
    {
        quint64 ticket = 0; // the owner's latest request
        int status = 0;
        int idleTicks = 0;
    };
    struct TransferTicket
    {
        TransferOwner owner;
        quint64 ticket;
        QString url; // downloads: names it for a cancel
    };
    using TransferStates = std::array<TransferState, std::size_t(TransferOwner::Count)>;
    void wireTransfers();
    void transferEnded(QQueue<TransferTicket> &queue, TransferStates &states, int status);
    void deleteServerFile(const QString &path);
    void readCommandFile();
    void settleCommandFile();
    void startFileCommand();
    void waitFileCommand();
    void uploadFeedback();

    quint64 m_lastTicket = 0;
    QQueue<TransferTicket> m_downloadTickets;
    QQueue<TransferTicket> m_uploadTickets;
    TransferStates m_downloads;
    TransferStates m_uploads;
    int m_copyStatus = 0;
    int m_speedStatus = 0;
    int m_connectStatus = 0;

    int indice_Command = 0;
    int m_indiceCommandLog = -1;
    // Upload asked for by other procedures: 1 event log, 6 remote-access
    // identifier, 7 debug log of m_debugLogDate.
    int INDIC_COMMAND = 0;
    int m_fetchCountdown = 0;
    int m_tickCommand = 0;
    QStringList m_ListCommandSys;
    int index_Command = 0;
    quint64 m_commandNumber = 0;
    // Commands of the file runner that ended or no longer hold it.
    QSet<quint64> m_endedCommands;
    QString m_command_Upload_Argu;
    bool m_debugSuspended = false;
    CommandRunner *m_fileRunner = nullptr;

    int indice_maj = 0;
    // The link the running update downloaded: a new MAJ meanwhile does not
    // change which file is run.
    QString m_updateLink;
    QString nameFile;
    int m_updateWaitDivisor = 1;
};
