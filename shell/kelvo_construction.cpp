/*
 * Builds the program's object tree and ties its parts together with signal connections. The
 * constructor makes the timers and processes first, then the engine, the player, the factory page
 * and two device drivers, then the network page, the board-dependent TCP server, and last the
 * WebSocket server and the amplifier. Each connect helper runs only once the objects it names
 * exist, so the order in the constructor is a condition of the wiring. Afterwards many signals
 * pass directly between engine, player, servers and devices. Volume requests take a detour through
 * retargetDenon, which may change the amplifier's address before the command is given.
 */
#include "kelvo.h"

#include "classdenonamplifier.h"
#include "classextron.h"
#include "classtahoma.h"
#include "classtcpserver.h"
#include "classwebsockethardwareserver.h"
#include "globalsettings.h"
#include "listnetworkdevices.h"
#include "messagehandler.h"
#include "networkbackend.h"
#include "pravix.h"
#include "timerprocess.h"
#include "usinebackend.h"
#include "webpagedata.h"
#include "webpagemanager.h"
#include "zelmar.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

namespace {

// Platforms that run the maintenance TCP server, the LAN peers, the debug
// commands of the server and the event-driven devices.
bool hasControlServers(const QString &board)
{
    // Built once, at the first call. The match is exact and case-sensitive: "ubuntu-20.04" and
    // "ubuntu" both need their entry, and "ubuntu-22.04" would get no control servers.
    static const QStringList boards{
        QStringLiteral("raspbian"), QStringLiteral("raspberry4"), QStringLiteral("raspberry3"),
        QStringLiteral("ubuntu-20.04"), QStringLiteral("ubuntu"), QStringLiteral("raspberry5"),
        QStringLiteral("android"), QStringLiteral("windows"), QStringLiteral("macos")};
    return boards.contains(board);
}

constexpr int kTcpPort = 1234;
constexpr quint16 kHardwareWebSocketPort = 3300;

// The timer comes back stopped and belongs to parent. A plain start() uses the interval given
// here, while start(ms) replaces it, as readCursor does with m_timerShowMaximize.
QTimer *makeTimer(QObject *parent, const char *name, int interval, bool singleShot)
{
    auto *timer = new QTimer(parent);
    timer->setObjectName(QLatin1String(name));
    timer->setInterval(interval);
    timer->setSingleShot(singleShot);
    return timer;
}

} // namespace

Kelvo::Kelvo(QObject *parent)
    : QObject(parent)
{
    qDebug().noquote() << "Kelvo - Version QObject/QML";

    // Single shot, and started again by every press, so the click comes 100 ms after the last one:
    // presses at 0, 60 and 120 ms give one signalMouseClick at 220 ms.
    m_timerClick = makeTimer(this, "m_timerClick", 100, true);
    timerApps = makeTimer(this, "timerApps", 50, false);
    m_waitApps = new TimerProcess(this);
    // slotMouse counts these ticks to limit a pointer reading, so a new interval here also changes
    // how long kMouseReadingTicks lasts.
    m_timerMouse = makeTimer(this, "m_timerMouse", 500, false);
    m_timerShowMaximize = makeTimer(this, "m_timerShowMaximize", 3000, true);
    connect(m_timerClick, &QTimer::timeout, this, &Kelvo::signalMouseClick);
    connect(timerApps, &QTimer::timeout, this, &Kelvo::slotApps);
    connect(m_timerMouse, &QTimer::timeout, this, &Kelvo::slotMouse);
    connect(m_timerShowMaximize, &QTimer::timeout, this, &Kelvo::slotShowMaximize);

    // Windows watches the pointer from the start when a restart delay is
    // set (a value that is not a number of seconds counts as none).
    if (GlobalSettings::getSystemBoard() == QLatin1String("windows")) {
        bool ok = false;
        // The same test as in trayDelayMs, which readCursor asks before it arms the restart. The
        // two must agree, or the timer would tick without a restart ever being armed.
        const qint64 seconds = GlobalSettings::getSystemTrayTime().trimmed().toLongLong(&ok);
        if (ok && seconds > 0)
            m_timerMouse->start();
    }

    // Both processes are reused for every run, so their signals are connected once, before
    // anything is started, and no early output is missed. A QProcess runs one program at a time,
    // hence the close and wait steps before a new start.
    m_execute = new QProcess(this);
    m_execute->setObjectName(QStringLiteral("m_execute"));
    m_executeMouse = new QProcess(this);
    m_executeMouse->setObjectName(QStringLiteral("m_executeMouse"));
    connect(m_execute, &QProcess::readyReadStandardOutput, this, &Kelvo::readResultCommandExecute);
    connect(m_execute, &QProcess::finished, this, &Kelvo::finishedExecute);
    connect(m_executeMouse, &QProcess::readyReadStandardOutput, this, &Kelvo::readResultCommandExecuteMouse);
    connect(m_executeMouse, &QProcess::finished, this, &Kelvo::finishedExecuteMouse);

    // Each component is complete before the next one exists; what their
    // constructors emit is not delivered through the connections below.
    m_pravix = new Pravix(this);
    // The server channel drains the live log that the message handler fills.
    Pravix::setLiveLogSource(&takeLiveLogBuffer);
    m_zelmar = new Zelmar(this);
    m_usine = new UsineBackend(this);
    m_tahoma = new classTahoma(this);
    m_extron = new classExtron(this);
    emit syncInstanceChanged();
    emit playerInstanceChanged();
    emit usineInstanceChanged();
    connectComponents();

    m_network = new NetworkBackend(this);
    emit networkInstanceChanged();
    connectNetworkPage();

    // On other boards m_tcpServer and m_listDevices stay null, and the links made in
    // createControlServers are missing too, among them the one that brings the player's addresses
    // to slotUrlTactile.
    if (hasControlServers(GlobalSettings::getSystemBoard()))
        createControlServers();

    m_webSocketServer = new classWebSocketHardwareServer(kHardwareWebSocketPort, this);
    // The pages this box shows may use the hardware server; other sites not.
    m_webSocketServer->setPageSource([this] {
        // Put together from the current values at each call, so a changed setting or screen
        // address needs no message to the server. The list is not filtered: without a web-app
        // setting its first entry is "NULL".
        QStringList pages{webAppUrl(), m_urlAppsOrigine};
        const WebPageManager *web = m_zelmar->webPageManager();
        for (const WebPageData *screen : {web->ecran1(), web->ecran2(), web->ecran3(), web->ecran4()})
            pages += screen->adress();
        return pages;
    });
    m_denon = new classDenonAmplifier(this);
    // Needs both m_webSocketServer and m_denon, so it has to follow their creation.
    connectVolumeRequests();

    // The first page is chosen only now, when every component it could touch exists and is
    // connected.
    slotButtons(0);
    // A filter on the application sees the events of all objects in the main thread, which is why
    // eventFilter begins by dropping everything that is not a window. Installed last, it never
    // meets a half-built object.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

Kelvo::~Kelvo()
{
    // Worker threads may still log while the application goes down.
    Kelvo *self = this;
    // Clears the global pointer only while it still names this object. If it names another one,
    // the exchange fails, changes just the local variable self, and leaves that registration in
    // place.
    kelvoInstance.compare_exchange_strong(self, nullptr);
}

// Converting to QObject * needs the full class definitions, which the header only
// forward-declares, so these four getters cannot be inline there.
QObject *Kelvo::syncInstance() const { return m_pravix; }
QObject *Kelvo::playerInstance() const { return m_zelmar; }
QObject *Kelvo::usineInstance() const { return m_usine; }
QObject *Kelvo::networkInstance() const { return m_network; }

// The property is CONSTANT and has no change signal: a binding that has read the brand is not told
// if the setting changes later.
QString Kelvo::marque() const
{
    return GlobalSettings::getMarque();
}

// The synchronisation engine, the player and the factory page with each
// other and with this object.
void Kelvo::connectComponents()
{
    connect(m_usine, &UsineBackend::closeRequested, this, &Kelvo::hideUsine);
    connect(this, &Kelvo::signalResize, m_pravix, &Pravix::slotResize);
    connect(this, &Kelvo::signalFastPass, m_pravix, &Pravix::slotFastPass);
    connect(this, &Kelvo::signalMousePosition, m_pravix, &Pravix::slotMousePosition);
    connect(m_pravix, &Pravix::signalButton, this, &Kelvo::slotButtons);
    connect(m_pravix, &Pravix::signalStatus, this, &Kelvo::slotStatus);
    // The media the last installation left out go once the screens hold the new lists.
    connect(m_zelmar, &Zelmar::signalPlayerReloaded, m_pravix, &Pravix::slotPlayerReloaded);
    connect(this, &Kelvo::signalResize, m_zelmar, &Zelmar::slotResize);
    connect(this, &Kelvo::signalMousePosition, m_zelmar, &Zelmar::slotMousePosition);
    // Direct connections run in the order they were made. The player therefore handles
    // signalPlayerStop and signalPlayerRestart before the engine, whose links follow below, while
    // for signalResize the engine comes first. Moving these lines changes that order.
    connect(this, &Kelvo::signalPlayerStop, m_zelmar, &Zelmar::slotPlayerStop);
    connect(this, &Kelvo::signalPlayerRestart, m_zelmar, &Zelmar::slotPlayerRestart);
    connect(m_zelmar, &Zelmar::signalButton, this, &Kelvo::slotButtons);
    connect(m_pravix, &Pravix::signalQuitZelmar, m_zelmar, &Zelmar::slotQuitter);
    connect(m_pravix, &Pravix::signalPowerStatus, m_zelmar, &Zelmar::slotPowerStatus);

    // The SIGNAL/SLOT form is checked only at run time: a misspelt name or a differing parameter
    // type still compiles, then prints a warning and connects nothing. After renaming a signal or
    // slot, search for these strings too.
    connect(m_pravix, SIGNAL(signalInfoPlayer(QString,QString,QString,QString)),
            m_zelmar, SLOT(slotInfoPlayer(QString,QString,QString,QString)));
    connect(m_zelmar, SIGNAL(signalConnexionCameraOK()), m_pravix, SLOT(slotCameraConnexionOK()));
    // With this pair the player hands over the screen: the first closes the browser and starts the
    // mouse watch, the second may build a browser command and start the browser again.
    connect(m_zelmar, SIGNAL(signalStartExecuteMouse()), this, SLOT(slotStartExecuteMouse()));
    connect(m_zelmar, SIGNAL(signalStopExecuteMouse()), this, SLOT(slotStopExecuteMouse()));
    connect(m_zelmar, SIGNAL(signalForcePlayerToUpdate()), m_pravix, SLOT(slotForcePlayerToUpdate()));
    connect(this, SIGNAL(signalPlayerStop()), m_pravix, SLOT(slotPlayerStop()));
    connect(this, SIGNAL(signalPlayerRestart()), m_pravix, SLOT(slotPlayerRestart()));
    connect(this, SIGNAL(signalDefaultBluetoothAddress(QString)),
            m_pravix, SLOT(slotDefaultBluetoothAddress(QString)));
    // Sent by onPollFinished when the browser reaches an address containing "exitTablette"; this
    // link tells the player that the browser has been closed.
    connect(this, SIGNAL(signalExitTablette()), m_zelmar, SLOT(slotExitTablette()));
    connect(this, SIGNAL(signalBarCode(QString,QString)), m_pravix, SLOT(slotBarCode(QString,QString)));
    connect(this, SIGNAL(signalForceReboot()), m_pravix, SLOT(slotForceReboot()));
    connect(m_pravix, SIGNAL(signalEcranNoir(bool)), m_zelmar, SLOT(slotEcranNoir(bool)));
}

// Kept apart from connectComponents because m_network is created after that call; a connection
// from a null sender would fail.
void Kelvo::connectNetworkPage()
{
    connect(m_network, &NetworkBackend::closeRequested, this, &Kelvo::hideNetwork);
}

// The maintenance TCP server, the LAN peers and what only these platforms
// relay: the server's debug commands and the event-driven devices.
void Kelvo::createControlServers()
{
    m_tcpServer = new classTcpServer(this);
    connect(m_tcpServer, SIGNAL(signalSaveNetworkConfig()), this, SLOT(slotSaveConfig()));
    connect(m_tcpServer, SIGNAL(signalCloseApps()), this, SLOT(slotCloseApps()));
    connect(m_tcpServer, SIGNAL(signalPlaylistSlide(int,int,int)), m_zelmar, SLOT(slotPlaylistSlide(int,int,int)));
    connect(m_tcpServer, SIGNAL(signalPlaylistSlideMusic(int,int,int)),
            m_zelmar, SLOT(slotPlaylistSlideMusic(int,int,int)));
    connect(m_tcpServer, SIGNAL(signalActions(int,int,int,int,int)),
            m_zelmar, SLOT(slotActions(int,int,int,int,int)));
    connect(m_tcpServer, SIGNAL(signalSynchro()), m_zelmar, SLOT(synchroVisuel()));
    connect(m_tcpServer, SIGNAL(signalVideoSynchro(int)), m_zelmar, SLOT(synchroVideo(int)));
    connect(m_tcpServer, SIGNAL(signalActionsMusicVolume(int)), m_zelmar, SLOT(slotActionsActionsMusicVolume(int)));
    connect(m_tcpServer, SIGNAL(signalActionsMusicPosition(long)),
            m_zelmar, SLOT(slotActionsActionsMusicPosition(long)));
    connect(m_tcpServer, SIGNAL(signalStatusOlfactif()), m_zelmar, SLOT(slotStatusOlfactif()));
    // From here the direction turns: what the engine and the player report goes back out through
    // the TCP server.
    connect(m_pravix, SIGNAL(signalMessageBluetooth(QStringList)), m_tcpServer, SLOT(slotMessageBluetooth(QStringList)));
    connect(m_pravix, SIGNAL(signalSavToTcpSocket(int,QString)), m_tcpServer, SLOT(slotSavFromWebSocket(int,QString)));
    connect(m_pravix, SIGNAL(signalWebSocket(int)), m_tcpServer, SLOT(slotWebSocket(int)));
    connect(m_zelmar, SIGNAL(signalPlaylistName(QStringList,QStringList,QList<QStringList>)),
            m_tcpServer, SLOT(slotPlaylistName(QStringList,QStringList,QList<QStringList>)));
    connect(m_zelmar, SIGNAL(signalStatus(bool,int,int,int,int,int,int,int,int,int)),
            m_tcpServer, SLOT(slotStatus(bool,int,int,int,int,int,int,int,int,int)));
    connect(m_zelmar, SIGNAL(signalStatusMusic(int,int,int,int)), m_tcpServer, SLOT(slotStatusMusic(int,int,int,int)));
    connect(m_zelmar, SIGNAL(signalInfoStatusOlfactif(QString,QString,QString,QString,QString,QString)),
            m_tcpServer, SLOT(slotInfoStatusOlfactif(QString,QString,QString,QString,QString,QString)));
    connect(m_pravix, SIGNAL(signalListSsid(QStringList)), m_tcpServer, SLOT(slotListSsid(QStringList)));
    // A signal connected to a signal is simply emitted again by this object, with no slot between,
    // so listeners need to know only Kelvo.
    connect(m_pravix, SIGNAL(signalActiveDebug()), this, SIGNAL(signalActiveDebug()));
    connect(m_pravix, SIGNAL(signaldesActiveDebug()), this, SIGNAL(signaldesActiveDebug()));
    connect(m_pravix, SIGNAL(signalActiveDebugLive()), this, SIGNAL(signalActiveDebugLive()));
    connect(m_pravix, SIGNAL(signaldesActiveDebugLive()), this, SIGNAL(signaldesActiveDebugLive()));
    connect(m_pravix, SIGNAL(signalLaunchUrl(QString,int)), m_zelmar, SLOT(slotLaunchUrl(QString,int)));
    connect(m_pravix, SIGNAL(signalAffichePlaylistEvent(int,QString,bool)),
            m_zelmar, SLOT(slotAffichePlaylistEvent(int,QString,bool)));
    // One playlist event reaches both device drivers, m_tahoma first and then m_extron.
    connect(m_zelmar, SIGNAL(signalPlaylistEventChange(int,QString,bool)),
            m_tahoma, SLOT(slotPlaylistEvent(int,QString,bool)));
    connect(m_zelmar, SIGNAL(signalPlaylistEventChange(int,QString,bool)),
            m_extron, SLOT(slotPlaylistEvent(int,QString,bool)));
    connect(m_pravix, SIGNAL(signalInfoStatusQrcode(QString,QString)), this, SLOT(slotInfoStatusQRcode(QString,QString)));
    connect(m_zelmar, SIGNAL(signalUrlTactile(QString)), this, SLOT(slotUrlTactile(QString)));
    connect(m_pravix, SIGNAL(signalAfficheParCode(QString,int)), m_zelmar, SLOT(slotNumeroNfc(QString,int)));

    const QString telecommande = GlobalSettings::getTelecommande();
    qDebug().noquote() << "classVersion::Telecommande()=" << telecommande;
    // Started after the links above, so that commands from the first client already find their
    // receivers.
    m_tcpServer->startServer(kTcpPort);

    // Both values create the peer list, but only "4" feeds it from the player. The setting is
    // compared as text, so "04" matches nothing, and any value other than these two leaves
    // m_listDevices null.
    if (telecommande == QLatin1String("4") || telecommande == QLatin1String("6")) {
        m_listDevices = new ListNetworkDevices(this);
        if (telecommande == QLatin1String("4")) {
            connect(m_zelmar, SIGNAL(signalSyncroMaster(int)), m_listDevices, SLOT(slotSynchroTime(int)));
            connect(m_zelmar, SIGNAL(signalTcpMessage(char,QString)), m_listDevices, SLOT(slotSendMessage(char,QString)));
            // The master compares its peers' statuses with what it plays itself.
            connect(m_zelmar, SIGNAL(signalPlaylistName(QStringList,QStringList,QList<QStringList>)), m_listDevices,
                    SLOT(slotPlaylistName(QStringList,QStringList,QList<QStringList>)));
            // The slide it shows, placed on its timeline.
            connect(m_zelmar, SIGNAL(signalStatus(bool,int,int,int,int,int,int,int,int,int)), m_listDevices,
                    SLOT(slotStatus(bool,int,int,int,int,int,int,int,int,int)));
        }
    } else if (telecommande == QLatin1String("7")) {
        // A second source for slotNumeroNfc: the engine's signalAfficheParCode already leads there
        // whatever the setting is.
        connect(m_tcpServer, SIGNAL(signalNfcCode(QString,int)), m_zelmar, SLOT(slotNumeroNfc(QString,int)));
    }
}

// Volume requests of the web pages go to the amplifier they name; its
// volume goes back to the pages.
void Kelvo::connectVolumeRequests()
{
    // The target is set before the command in all three handlers, so a request that names another
    // amplifier acts on that one and not on the previous one. An empty device map keeps the
    // present target.
    connect(m_webSocketServer, &classWebSocketHardwareServer::signalVolumeSet, this,
            [this](int value, const QVariantMap &device) {
                retargetDenon(device);
                m_denon->setVolume(value);
            });
    connect(m_webSocketServer, &classWebSocketHardwareServer::signalVolumeUp, this,
            [this](int step, const QVariantMap &device) {
                retargetDenon(device);
                m_denon->stepUp(step);
            });
    connect(m_webSocketServer, &classWebSocketHardwareServer::signalVolumeDown, this,
            [this](int step, const QVariantMap &device) {
                retargetDenon(device);
                m_denon->stepDown(step);
            });
    // Pages learn the volume from the driver's own signal, not from an answer to their request.
    connect(m_denon, &classDenonAmplifier::volumeChanged, m_webSocketServer,
            &classWebSocketHardwareServer::notifyVolume);
}

// Changes nothing unless the whole description passes: brand "Denon" in any letter case, a host,
// and a port from 1 to 65535.
void Kelvo::retargetDenon(const QVariantMap &device)
{
    if (device.isEmpty())
        return;
    if (device.value(QStringLiteral("brand")).toString().compare(QLatin1String("Denon"), Qt::CaseInsensitive) != 0)
        return;
    const QString host = device.value(QStringLiteral("ip")).toString();
    bool ok = false;
    // Accepts a number or its text, 23 as well as "23"; a missing port leaves ok false. The range
    // has to be tested before the cast to quint16 below, where 65559 would wrap round to 23.
    const int port = device.value(QStringLiteral("port")).toInt(&ok);
    if (host.isEmpty() || !ok || port < 1 || port > 65535)
        return;
    // Several volume steps in a row name the same device; leaving here keeps each of them from
    // starting the polling anew.
    if (host == m_denon->m_host && port == m_denon->m_port)
        return;
    m_denon->m_host = host;
    m_denon->m_port = quint16(port);
    qDebug().noquote() << "[Kelvo] Denon reciblé via WebSocket ->" << host + QLatin1Char(':') + QString::number(port);
    // Host and port are both stored by now, so polling does not begin with a new host and an old
    // port.
    m_denon->startPolling(3000);
}
