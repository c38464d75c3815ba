/*
 * Builds the application's central QObject and holds its clock access, property setters and small
 * event slots. The constructor creates the timers, tool processes, sensor, web socket and
 * controller, then connects the controller's signals back to this object. Work is done in
 * timer-driven steps, so the slots here mostly set a flag, change a timer's pace or pass an event
 * on through a signal. The time functions read replaceable clocks, and the timeouts are measured
 * on them too.
 */
#include "pravix.h"

#include "api_sensor.h"
#include "controller.h"
#include "datapath.h"
#include "globalsettings.h"
#include "sequencerclock.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QProcess>
#include <QTimer>

namespace {

// Boards whose synchronisation page offers the configuration button.
bool boardHasConfigButton(const QString &board)
{
    // Wider than the sensor's list: "raspberry5" and "macos" get the button although API_SENSOR
    // starts no probe there.
    return board == QLatin1String("raspbian") || board == QLatin1String("raspberry3")
        || board == QLatin1String("raspberry4") || board == QLatin1String("raspberry5")
        || board == QLatin1String("macos");
}

// Ratio of the primary screen; 1 without a GUI application or a screen.
qreal primaryPixelRatio()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return 1.0;
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

// The static is created at the first call, so the clock can be set at any point of the start-up.
// It is returned by reference for setClock() to replace; an empty function means the system clock.
std::function<QDateTime()> &clockFunction()
{
    static std::function<QDateTime()> clock;
    return clock;
}

std::function<qint64()> &monotonicFunction()
{
    static std::function<qint64()> clock;
    return clock;
}

} // namespace

// Takes effect from the next reading on. The constructor reads both clocks for its start values,
// so a replacement meant to cover those has to be set before the object is created.
void Pravix::setClock(std::function<QDateTime()> clock)
{
    clockFunction() = std::move(clock);
}

QDateTime Pravix::now()
{
    const auto &clock = clockFunction();
    return clock ? clock() : SequencerClock::system()->wallNow();
}

void Pravix::setMonotonicClock(std::function<qint64()> clock)
{
    monotonicFunction() = std::move(clock);
}

// Three sources in order: the monotonic function if one is set, else the replaced wall clock in
// milliseconds, else the sequencer's clock. Replacing the wall clock alone therefore moves the
// timeouts as well. The sources need not share a zero point, so a deadline taken on one means
// nothing after a change to another.
qint64 Pravix::monotonicMs()
{
    if (const auto &monotonic = monotonicFunction())
        return monotonic();
    const auto &clock = clockFunction();
    if (clock)
        return clock().toMSecsSinceEpoch();
    return SequencerClock::system()->now();
}

// A negative duration counts as 0 and is over at once. With the clock at 5000, start(300) sets the
// deadline to 5300. A new start replaces the former deadline.
void Pravix::ClockTimeout::start(int ms)
{
    m_deadline = monotonicMs() + qMax(0, ms);
}

// 1 once the deadline is reached, -1 otherwise. The -1 also covers a negative deadline, which
// stands for no timeout started, so it does not prove that one is running.
int Pravix::ClockTimeout::status() const
{
    return m_deadline >= 0 && monotonicMs() >= m_deadline ? 1 : -1;
}

Pravix::Pravix(QObject *parent)
    : QObject(parent)
    , m_startTime(now())
    , m_startMonoMs(monotonicMs())
{
    qDebug().noquote() << "Pravix - Version QObject/QML";

    m_version = GlobalSettings::getVersion();
    m_backgroundImage = QStringLiteral("qrc:/images/NewBackground.jpg");
    // No edition, no logo: an empty source rather than a path to nothing.
    if (!GlobalSettings::getLogo().isEmpty())
        m_logoImage = QStringLiteral("qrc") + GlobalSettings::getLogo();

    // Creates a timer owned by this object and connected to the slot, but does not start it;
    // whoever needs it calls start().
    auto timer = [this](int ms, bool singleShot, auto slot) {
        auto *t = new QTimer(this);
        t->setInterval(ms);
        t->setSingleShot(singleShot);
        connect(t, &QTimer::timeout, this, slot);
        return t;
    };
    // This pace is only the initial one: slotFastPass() sets 10 ms, slotPlayerStop() 5 seconds and
    // slotPlayerRestart() 1 second again.
    m_timerGuideUpdate = timer(1000, false, &Pravix::GuideUpdate);
    m_timerCommandRemote = timer(1000, false, &Pravix::slotGetHttpCommandRemote);
    m_timerFastRestart = timer(1000, false, &Pravix::slotFastRestartDumaro);
    m_timerAppairage = timer(100, false, &Pravix::GuideAppairageV2);
    m_timerInfoPlayer = timer(100, false, &Pravix::GuideInfoPlayer);
    m_timerProgSerial = timer(10, false, &Pravix::GuideProgSerialNumber);
    m_timerWatchDog = timer(10000, false, &Pravix::setWatchDog);
    // The channel's ping and debug-file slots join with the server channel.
    m_timerPing = new QTimer(this);
    m_timerPing->setInterval(80000);
    m_timerPython = timer(100, false, &Pravix::GuideTelechargementPython);
    m_timerResolution = timer(1000, true, &Pravix::slotVerificationResolution);
    m_timerRelanceResolution = timer(60000, true, &Pravix::slotRelanceResolution);
    m_timerConfig = timer(200, false, &Pravix::slotEnvoiFichierConfig);
    // Single shot: each start brings one connection attempt, and another one needs a new start.
    m_timerReconnect = timer(60000, true, &Pravix::connectWebSocket);
    // Players that held an old file (a video preloaded before the reload)
    // let it go well within this.
    m_timerOldMedia = timer(10000, true, &Pravix::removeOldMedia);
    m_timerOldMedia->setObjectName(QStringLiteral("oldMediaTimer"));
    m_serverSilence = new QTimer(this);
    m_serverSilence->setInterval(kServerSilenceMs);
    m_serverSilence->setSingleShot(true);
    // Runs out only if the interval passes without a restart, and then reports the silence once.
    connect(m_serverSilence, &QTimer::timeout, this, [this] { serverAnswered(false); });
    m_timerDebugFile = new QTimer(this);
    m_timerDebugFile->setInterval(100);
    m_timerDebugFile->setSingleShot(true);
    m_relanceTimer = timer(120000, true, &Pravix::relanceUpdate);
    // The first call comes 10 seconds later at the earliest, and only with an event loop running,
    // as for any QTimer.
    m_timerWatchDog->start();

    // The first pass of the idle hub runs a content check.
    m_contentCheckRequest = true;

    createToolProcesses();
    // Owned by this object and deleted with it. On a board it does not probe, the sensor exists
    // but stays idle.
    m_sensor = new API_SENSOR(this);
    initWebSocket();

    // A refused data path is empty: QDir("") would be the working folder.
    const QString logFolder = dataPath(QStringLiteral("DATA/LOG/"));
    if (!logFolder.isEmpty())
        keepNewestFiles(logFolder, 20);

    fixRebootMoment();
    m_indicDateTime = 0;

    Indice_guide = 80;
    m_lastLoggedState = -1;
    createFolder();
    // Has to come after the timers are created, since a true result starts one of them.
    if (checkAndCopyFiles())
        m_timerConfig->start();

    m_controller = new Controller();
    // The controller must exist before any slot that emits through it, such as slotBarCode(), can
    // be called.
    connect(m_controller, &Controller::signalHTTPStatus, this, &Pravix::slotSetHTTPStatus);
    connect(m_controller, &Controller::signalAssociationStatus, this, &Pravix::slotAssociationRetourPost);
    connect(m_controller, &Controller::signalInfoPlayerStatus, this, &Pravix::slotInfoPlayerRetourPost);
    connect(m_controller, &Controller::signalActivityDownload, this, &Pravix::slotActivityDownload);
    connect(m_controller, &Controller::signalInfoSerial, this, &Pravix::slotInfoNewSerial);
    connect(m_controller, &Controller::signalInfoPython, this, &Pravix::slotInfoPython);

    // Written straight to the member: no one can be connected to the change signal while the
    // object is still being built.
    m_configButtonVisible = boardHasConfigButton(GlobalSettings::getSystemBoard());
    m_pixelRatio = primaryPixelRatio();
    qDebug().noquote() << "PixelRatio:" << QString::number(m_pixelRatio, 'g', 6);

    // Once per start: the server's date sets the clock when it is off.
    getDateTimeJson();

    // The page width is not known yet (0): the 640-pixel mode stays off.
    m_mode640 = m_largeurPage == 640;
}

Pravix::~Pravix()
{
    // Created without parent: its worker thread ends with it.
    delete m_controller;
}

// Each one-line setter gives assign() a member together with that member's own change signal. The
// two must belong to the same property, or the bindings would follow the wrong signal.
void Pravix::setLoadingVisible(bool value) { assign(m_loadingVisible, value, &Pravix::loadingVisibleChanged); }
void Pravix::setLoadingProgress(int value) { assign(m_loadingProgress, value, &Pravix::loadingProgressChanged); }
void Pravix::setMessage1(const QString &value) { assign(m_message1, value, &Pravix::message1Changed); }
void Pravix::setMessage2(const QString &value) { assign(m_message2, value, &Pravix::message2Changed); }
void Pravix::setDebugMessage(const QString &value) { assign(m_debugMessage, value, &Pravix::debugMessageChanged); }
void Pravix::setConfigButtonVisible(bool value) { assign(m_configButtonVisible, value, &Pravix::configButtonVisibleChanged); }
void Pravix::setQuitButtonVisible(bool value) { assign(m_quitButtonVisible, value, &Pravix::quitButtonVisibleChanged); }
void Pravix::setDiagnosticVisible(bool value) { assign(m_diagnosticVisible, value, &Pravix::diagnosticVisibleChanged); }
void Pravix::setMessageVisible(bool value) { assign(m_messageVisible, value, &Pravix::messageVisibleChanged); }
void Pravix::setAccountButtonText(const QString &value) { assign(m_accountButtonText, value, &Pravix::accountButtonTextChanged); }
void Pravix::setResolutionButtonText(const QString &value) { assign(m_resolutionButtonText, value, &Pravix::resolutionButtonTextChanged); }
void Pravix::setPowerButtonText(const QString &value) { assign(m_powerButtonText, value, &Pravix::powerButtonTextChanged); }
void Pravix::setIpButtonText(const QString &value) { assign(m_ipButtonText, value, &Pravix::ipButtonTextChanged); }
void Pravix::setWebButtonText(const QString &value) { assign(m_webButtonText, value, &Pravix::webButtonTextChanged); }
void Pravix::setSpeedButtonText(const QString &value) { assign(m_speedButtonText, value, &Pravix::speedButtonTextChanged); }
void Pravix::setCameraButtonText(const QString &value) { assign(m_cameraButtonText, value, &Pravix::cameraButtonTextChanged); }
void Pravix::setCecButtonText(const QString &value) { assign(m_cecButtonText, value, &Pravix::cecButtonTextChanged); }
void Pravix::setShortCodeViewVisible(bool value) { assign(m_shortCodeViewVisible, value, &Pravix::shortCodeViewVisibleChanged); }
void Pravix::setLargeurPage(int value) { assign(m_largeurPage, value, &Pravix::largeurPageChanged); }
void Pravix::setHauteurPage(int value) { assign(m_hauteurPage, value, &Pravix::hauteurPageChanged); }
void Pravix::setAnimSpeedText(bool value) { assign(m_animSpeedText, value, &Pravix::animSpeedTextChanged); }
void Pravix::setEcranNoirVisible(bool value) { assign(m_ecranNoirVisible, value, &Pravix::ecranNoirVisibleChanged); }

// Emits at every call, even with an unchanged value, so that a repeated request still reaches the
// listeners.
void Pravix::setWindowFocus(bool value)
{
    m_windowFocus = value;
    emit windowFocusChanged();
}

// Each side is checked by itself: 9000 x 2160 becomes 1920 x 2160, while exactly 8000 passes
// unchanged.
void Pravix::slotResize(int w, int h, int rotation)
{
    // A size above 8000 is a display reporting no real mode yet.
    if (w > 8000)
        w = 1920;
    if (h > 8000)
        h = 1080;
    setLargeurPage(w);
    setHauteurPage(h);
    qDebug().noquote() << "Pravix largeurPage:" << w << "hauteurPage:" << h;

    // Read afresh instead of taken from m_pixelRatio, as the primary screen may have changed since
    // the start. The text gives device pixels: 1920 x 1080 at ratio 2 gives "3840x2160", and a
    // width of 1366 at 1.25 gives "1707.5".
    const qreal ratio = primaryPixelRatio();
    assign(m_resolution,
           QString::number(w * ratio, 'g', 6) + QLatin1Char('x') + QString::number(h * ratio, 'g', 6),
           &Pravix::resolutionChanged);

    // Sent last, so that listeners who read the page size or the resolution find the new values.
    // It carries the corrected size, not the one received.
    emit signalResize(w, h, rotation);
}

// Only the value 2 asks for the quick start; any other is ignored. start(10) sets the interval and
// also starts the timer if it was stopped, which setInterval() would not do.
void Pravix::slotFastPass(int fast)
{
    if (fast != 2)
        return;
    qDebug().noquote() << "Démarrage rapide!!!!!!!!!!!!";
    m_fastPass = true;
    // Until the player page shows, the machine steps every 10 ms.
    m_timerGuideUpdate->start(10);
}

void Pravix::slotMousePosition(int x, int y)
{
    // Reached at every pointer move: nothing is logged here, or the daily
    // debug file would take a line per move.
    Q_UNUSED(x)
    Q_UNUSED(y)
    if (GlobalSettings::getMarque() != QLatin1String("LUMBRA"))
        return;
    // Stands before the GUI check, so the video process is stopped even when there is no cursor to
    // show.
    stopVideoProcess();
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    // Changed in place: a cursor pushed at every move would pile up.
    if (QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(QCursor(Qt::ArrowCursor));
    else
        QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
}

// Slows the steps down instead of stopping them. setInterval() leaves a stopped timer stopped, so
// neither this slot nor slotPlayerRestart() can set the machine going.
void Pravix::slotPlayerStop()
{
    m_timerGuideUpdate->setInterval(5000);
}

void Pravix::slotPlayerRestart()
{
    m_timerGuideUpdate->setInterval(1000);
}

void Pravix::slotDefaultBluetoothAddress(QString BluetoothAddress)
{
    m_defaultBluetoothAddress = BluetoothAddress;
}

void Pravix::slotBarCode(QString numero, QString name)
{
    qDebug().noquote() << "Code-barres scanné:" << numero << "-" << name;
    // Emitted in the controller's name, so whoever is connected to the controller's signal
    // receives the code; this object keeps no copy.
    emit m_controller->signalNewBarCode(numero, name);
}

void Pravix::slotNewTicketFromNFC()
{
    // Sends the account and serial as they stand at the moment of the call.
    emit m_controller->signalNewNfcTicket(m_account, m_serial);
}

void Pravix::slotCameraConnexionOK()
{
    m_cameraConnected = true;
}

void Pravix::slotForcePlayerToUpdate()
{
    // Only raises the request and checks nothing here. Several calls before it is taken up count
    // as one.
    m_contentCheckRequest = true;
    qDebug().noquote() << "Problème de fichier NULL: slotForcePlayerToUpdate!!!!!!";
}

// Reached 60 seconds after its own timer is started, then gives the check one more second, so 61
// seconds in all. A check already waiting starts its second again.
void Pravix::slotRelanceResolution()
{
    qDebug().noquote() << "slotRelanceResolution";
    m_timerResolution->start();
}

void Pravix::slotQuitButton()
{
    qDebug().noquote() << "Application fermée";
    QCoreApplication::quit();
}

void Pravix::slotConfigurationButton()
{
    // Emitted before the flag is set: a directly connected listener still sees the former value of
    // settingsPageOpen. slotUsineButton() keeps the same order and differs only in the number it
    // sends.
    emit signalButton(3);
    settingsPageOpen = true;
}

void Pravix::slotUsineButton()
{
    emit signalButton(4);
    settingsPageOpen = true;
}

void Pravix::slotConfigurationAnnuler()
{
    settingsPageOpen = false;
}

// Both pages share one flag, so leaving either of them clears it in the same way.
void Pravix::slotUsineAnnuler()
{
    slotConfigurationAnnuler();
}
