#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class DevToolsPoller;
class NetworkBackend;
class Pravix;
class ProgramLauncher;
class TicketPrinter;
class QTimer;
class TimerProcess;
class UsineBackend;
class Zelmar;
class classDenonAmplifier;
class classExtron;
class classTahoma;
class classTcpServer;
class classWebSocketHardwareServer;
class ListNetworkDevices;

// Root back end of the main program. It creates every long-lived component
// as its child, wires them together, owns the four page flags that the main
// window binds to, and turns raw input (mouse, touch, keyboard, barcode
// scanner) into the signals the player and the synchronisation engine use.
//
// Sources: kelvo_construction.cpp (object tree and connections),
// kelvo_pages.cpp (pages and status), kelvo_input.cpp (keys, event filter),
// kelvo_kiosk.cpp (kiosk browser and mouse watch).
class Kelvo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int largeurPage READ largeurPage NOTIFY largeurPageChanged)
    Q_PROPERTY(int hauteurPage READ hauteurPage NOTIFY hauteurPageChanged)
    Q_PROPERTY(bool synchVisible READ synchVisible NOTIFY synchVisibleChanged)
    Q_PROPERTY(bool playerVisible READ playerVisible NOTIFY playerVisibleChanged)
    Q_PROPERTY(bool usineVisible READ usineVisible NOTIFY usineVisibleChanged)
    Q_PROPERTY(bool networkVisible READ networkVisible NOTIFY networkVisibleChanged)
    Q_PROPERTY(QObject *syncInstance READ syncInstance NOTIFY syncInstanceChanged)
    Q_PROPERTY(QObject *playerInstance READ playerInstance NOTIFY playerInstanceChanged)
    Q_PROPERTY(QObject *usineInstance READ usineInstance NOTIFY usineInstanceChanged)
    Q_PROPERTY(QObject *networkInstance READ networkInstance NOTIFY networkInstanceChanged)
    Q_PROPERTY(QString editBarcode READ editBarcode WRITE setEditBarcode NOTIFY editBarcodeChanged)
    // Brand shown by the synchronisation page.
    Q_PROPERTY(QString marque READ marque CONSTANT)

public:
    explicit Kelvo(QObject *parent = nullptr);
    ~Kelvo() override;

    int largeurPage() const { return m_largeurPage; }
    int hauteurPage() const { return m_hauteurPage; }
    bool synchVisible() const { return m_synchVisible; }
    bool playerVisible() const { return m_playerVisible; }
    bool usineVisible() const { return m_usineVisible; }
    bool networkVisible() const { return m_networkVisible; }
    QObject *syncInstance() const;
    QObject *playerInstance() const;
    QObject *usineInstance() const;
    QObject *networkInstance() const;
    QString editBarcode() const { return m_editBarcode; }
    void setEditBarcode(const QString &value);
    QString marque() const;

    // What the web-app setting handed to the kiosk browser: the application
    // command, and the web-app address.
    QString urlApps() const { return m_urlApps; }
    QString urlAppsOrigine() const { return m_urlAppsOrigine; }

    Q_INVOKABLE void setFastPass(int arg);
    Q_INVOKABLE void updateScreens(int width, int height, int rotation);
    Q_INVOKABLE void updateScreens(int width, int height);
    Q_INVOKABLE void handleKeyPress(int key, QString text);
    // Milliseconds between the last two key presses the window received, by
    // the time stamps the window system gave them (not by when the program
    // got round to them); -1 when they carry none.
    Q_INVOKABLE int keyGapMs() const { return m_keyGapMs; }

    // Whether the web-app value is an application command that runs
    // instead of the player; also remembers the web-app address.
    bool checkIfApp(const QString &url);

    // Points the amplifier driver at the device a web page names.
    void retargetDenon(const QVariantMap &device);

    bool eventFilter(QObject *watched, QEvent *event) override;

    // The kiosk shell (m_execute) and the mouse watch (m_executeMouse) start
    // here, through the program launcher: by name on PATH, with an argument
    // list, never through a shell. False, with a log line, when the program
    // is missing or already running.
    bool startExecute(const QString &program, const QStringList &arguments);
    bool startExecuteMouse(const QString &program, const QStringList &arguments);

    // Kiosk browser and mouse watch, as the machines see them.
    int appsState() const { return m_indiceApps; }
    int mouseState() const { return m_indiceMouse; }
    bool mouseWatchOn() const { return m_mouseWatchOn; }
    // The program and arguments the kiosk machine starts for m_urlApps.
    QString appsProgram() const { return m_appsProgram; }
    QStringList appsArguments() const { return m_appsArguments; }

    // Ticket printing (ticketprinter.h); the printer reports each job.
    QStringList jsonTicket(const QString &text);
    void printTicket(const QString &number, const QString &waiting, const QString &name);
    void printTicketImage(const QString &text);
    TicketPrinter *ticketPrinter();

public slots:
    // 0 synchronisation, 1 player, 3 network settings, 4 factory settings.
    void slotButtons(int button);
    void slotStatus(int status);
    void slotCloseEvent();
    void slotCloseApps();
    void slotSaveConfig();
    void slotInfoStatusQRcode(QString erreur, QString id);
    void hideUsine();
    void hideNetwork();
    // Asked for (queued) by the message handler when image memory runs out.
    void onStopServer();

    // Kiosk browser.
    void slotApps();
    void readResultCommandExecute();
    void finishedExecute(int exitCode, QProcess::ExitStatus exitStatus);
    void slotUrlTactile(QString url);
    void slotStartExecuteMouse();
    void slotStopExecuteMouse();

    // Mouse watch.
    void slotMouse();
    void readResultCommandExecuteMouse();
    void finishedExecuteMouse(int exitCode, QProcess::ExitStatus exitStatus);
    void slotShowMaximize();

signals:
    void largeurPageChanged();
    void hauteurPageChanged();
    void synchVisibleChanged();
    void playerVisibleChanged();
    void usineVisibleChanged();
    void networkVisibleChanged();
    void syncInstanceChanged();
    void playerInstanceChanged();
    void usineInstanceChanged();
    void networkInstanceChanged();
    void editBarcodeChanged();

    void signalResize(int w, int h, int rotation);
    void signalFastPass(int fast);
    void signalMouseClick();
    void signalTouchEvent();
    void signalMousePosition(int x, int y);
    void signalPlayerStop();
    void signalPlayerRestart();
    void signalDefaultBluetoothAddress(QString address);
    void signalActiveDebug();
    void signaldesActiveDebug();
    void signalActiveDebugLive();
    void signaldesActiveDebugLive();
    void signalExitTablette();
    void signalBarCode(QString numero, QString name);
    void signalForceReboot();
    void closeRequested();
    void showMaximizeRequested();

private:
    void connectComponents();
    void connectNetworkPage();
    void createControlServers();
    void connectVolumeRequests();

    // Kiosk browser (kelvo_kiosk.cpp).
    DevToolsPoller *devTools();
    bool browserPlatform() const;
    void restartApps();
    void startApplicationCommand();
    void fetchActiveUrl();
    void onConnectFinished(bool connected);
    void onPollFinished(int outcome, const QString &url);
    // Steps shared by the poll and the player's addresses: ticket first,
    // then image.
    void printMarkers(const QString &url);
    // Mouse watch.
    void readCursor();
    void parseMouseReading(const QString &line);

    void setSynchVisible(bool visible);
    void setPlayerVisible(bool visible);
    // "WEBAPPURL" of the main playlist store, "NULL" when absent.
    static QString webAppUrl();

    int m_largeurPage = 1920;
    int m_hauteurPage = 1080;
    bool m_synchVisible = false;
    bool m_playerVisible = false;
    bool m_usineVisible = false;
    bool m_networkVisible = false;
    QString m_editBarcode;

    QTimer *m_timerClick = nullptr;
    ulong m_lastKeyStamp = 0;
    int m_keyGapMs = -1;
    QTimer *timerApps = nullptr;
    int m_indiceApps = 0;
    QString memExecute;
    QString m_urlApps;
    QString m_urlAppsOrigine;
    QString m_lastActiveUrl;
    QTimer *m_timerMouse = nullptr;
    int m_indiceMouse = 0;
    QTimer *m_timerShowMaximize = nullptr;
    int m_mouseLastX = -1;
    int m_mouseLastY = -1;
    int m_mouseMoveCount = 0;
    int m_playerStopCount = 0;
    bool m_mouseWatchOn = false;
    int m_cursorLastX = -1;
    int m_cursorLastY = -1;
    QProcess *m_execute = nullptr;
    QProcess *m_executeMouse = nullptr;
    TimerProcess *m_waitApps = nullptr;
    DevToolsPoller *m_devToolsSocket = nullptr;
    // What state 2 starts: the browser with its arguments, or "bash -c"
    // with an application command.
    QString m_appsProgram;
    QStringList m_appsArguments;
    // A connection or poll of the endpoint is under way: ticks wait.
    bool m_appsBusy = false;
    ProgramLauncher *m_killBrowser = nullptr;
    TicketPrinter *m_printer = nullptr;
    int m_mouseWaitTicks = 0;
    QByteArray m_mouseOutput;

    Pravix *m_pravix = nullptr;
    Zelmar *m_zelmar = nullptr;
    UsineBackend *m_usine = nullptr;
    NetworkBackend *m_network = nullptr;
    classTcpServer *m_tcpServer = nullptr;        // null on platforms without it
    ListNetworkDevices *m_listDevices = nullptr;  // null unless "TELECOMMANDE" asks for it
    classWebSocketHardwareServer *m_webSocketServer = nullptr;
    classDenonAmplifier *m_denon = nullptr;
    classTahoma *m_tahoma = nullptr;
    classExtron *m_extron = nullptr;
};
