/*
 * Builds the engine and puts it in its start-up state. The constructor creates the managers,
 * timers, child processes and controller and connects their signals to the engine's slots, then
 * fills the status fields from defaults and from the settings files. Timers are created stopped,
 * and most of the later work runs in slots on their ticks or on process output. The settings
 * stores must be loaded before the values taken from them are applied. The destructor ends the
 * processes still running, and a snapshot method copies the engine's fields out for a caller.
 */
#include "zelmar.h"

#include "datewatch.h"

#include "slidesequencer.h"

#include "controller.h"
#include "datapath.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "mediatypes.h"
#include "timerprocess.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTimer>

namespace {

bool isLumbra()
{
    return GlobalSettings::getMarque() == QLatin1String("LUMBRA");
}

bool isSet(const QString &value)
{
    return isSetValue(value);
}

} // namespace

Zelmar::Zelmar(QObject *parent)
    : QObject(parent)
{
    qDebug() << "Zelmar - Version QObject/QML";
    registerMediaTypes();
    registerSequencerTypes();

    m_playerController = new PlayerController(this);
    m_screens = new ScreenGroup(this);
    // A lambda because the signal has to become a call with the argument true; with this as
    // context, the connection ends with the engine.
    connect(m_screens, &ScreenGroup::loopEnd, this, [this] { requestNextPlaylist(true); });
    m_screenTimeManager = new ScreenTimeManager(this);
    m_meteoManager = new MeteoManager(this);
    m_rssManager = new RssManager(this);
    m_webPageManager = new WebPageManager(this);
    m_scrollingTextManager = new ScrollingTextManager(this);
    m_systemSettings = new SystemSettings(this);
    m_Largeur = 1920;
    m_Hauteur = 1080;
    m_mouseClick = 0;
    m_touchEvent = 0;

    // Every timer and process is a child of the engine: destroying the
    // engine stops and releases all of them.
    timerAFFICH = makeTimer("timerAFFICH", 0, true);
    connect(timerAFFICH, &QTimer::timeout, this, &Zelmar::gotToPlaylistHaute);
    // Interval 0 with single shot means one timeout at the next pass of the event loop, unless the
    // timer is started with start(ms), which replaces the interval.
    timerHauteApresSaut = makeTimer("timerHauteApresSaut", 0, true);
    connect(timerHauteApresSaut, &QTimer::timeout, this, [this] {
        // The flag, not the timer, decides: if the jump was dropped after the timer was started,
        // the timeout does nothing.
        if (!m_hauteAfterJump)
            return;
        // Cleared before the call, so a flag set again inside gotToPlaylistHaute is not lost.
        m_hauteAfterJump = false;
        gotToPlaylistHaute();
    });
    timerReloadDeadline = makeTimer("timerReloadDeadline", 0, true);
    connect(timerReloadDeadline, &QTimer::timeout, this, [this] {
        // The deadline counts only while a reload still waits for the end of the slide; otherwise
        // a late timeout would reload a second time.
        if (!m_reloadAtSlideEnd)
            return;
        qDebug() << "Reload: the slide on screen did not end in time, reloading now";
        updateZelmar();
    });
    timerEvents = makeTimer("timerEvents", 1000, false);
    connect(timerEvents, &QTimer::timeout, this, &Zelmar::checkEvents);
    timerRadio = makeTimer("timerRadio", 1000, false);
    connect(timerRadio, &QTimer::timeout, this, &Zelmar::processRADIO);

    m_processRadio = makeProcess("processRadio");
    connect(m_processRadio, &QProcess::readyReadStandardOutput, this,
            &Zelmar::readResultCommandExecuteRadio);
    connect(m_processRadio, &QProcess::finished, this, &Zelmar::finishedExecuteRadio);
    m_processMusique = makeProcess("processMusique");
    connect(m_processMusique, &QProcess::readyReadStandardOutput, this,
            &Zelmar::readResultCommandExecuteMp3);
    connect(m_processMusique, &QProcess::finished, this, &Zelmar::finishedExecuteMp3);

    // Created without a parent and handed to the engine on the next line, which then deletes it
    // with its other children.
    m_controller = new Controller;
    m_controller->setParent(this);
    connect(m_controller, &Controller::signalHTTPStatus, this, &Zelmar::slotSetHTTPStatus);
    connect(m_controller, &Controller::signalInfoEventsStatus, this,
            &Zelmar::slotInfoEventsRetourPost);
    connect(m_controller, &Controller::signalInfoPrice, this, &Zelmar::slotInfoPrice);
    // Signal to signal: the fragrance status passes straight on to the engine's own listeners,
    // with no slot between.
    connect(m_controller, &Controller::signalInfoStatusOlfactif, this,
            &Zelmar::signalInfoStatusOlfactif);

    timerPrice = makeTimer("timerPrice", 10, false);
    connect(timerPrice, &QTimer::timeout, this, &Zelmar::slotTraitePrice);
    timerStopToPlay = makeTimer("timerStopToPlay", 0, true);
    connect(timerStopToPlay, &QTimer::timeout, this, &Zelmar::slotStopToPlay);
    timerClavier = makeTimer("timerClavier", 300, true);
    connect(timerClavier, &QTimer::timeout, this, &Zelmar::slotConnectQmlClavier);
    timerSynchro = makeTimer("timerSynchro", 1000, false);
    connect(timerSynchro, &QTimer::timeout, this, &Zelmar::slotSynchroPlayer);
    // Each tick runs one step of slotExecutePython, whose last step stops this timer again. Longer
    // waits are counted by m_timeoutPython: the 5000 ms allowed for the kill last about 100 ticks
    // of 50 ms.
    timerPython = makeTimer("timerPython", 50, false);
    connect(timerPython, &QTimer::timeout, this, &Zelmar::slotExecutePython);
    // slotStatusParfum sends its request on the second of three ticks: counted from step 0, that
    // is 20 s after the start, then 50 s, 80 s and so on.
    timerParfum = makeTimer("timerParfum", 10000, false);
    connect(timerParfum, &QTimer::timeout, this, &Zelmar::slotStatusParfum);

    m_processFFmpeg = makeProcess("processFFmpeg");
    // ffmpeg writes its log and progress to standard error; merged, they reach the reader of
    // standard output connected below.
    m_processFFmpeg->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_processFFmpeg, &QProcess::readyReadStandardOutput, this,
            &Zelmar::readResultCommandFFmpeg);
    connect(m_processFFmpeg, &QProcess::finished, this, &Zelmar::finishedFFmeg);

    timerNFC = makeTimer("timerNFC", 0, true);
    connect(timerNFC, &QTimer::timeout, this, &Zelmar::slotTimerNFCDetection);

    // startFlame runs the flame script on this process and setAlpha the video control script on
    // the next one. Neither has a slot connected here, so their output and end are not followed;
    // restartProcess kills a run still going before it starts another.
    m_processShell = makeProcess("processShell");
    m_processAffichage = makeProcess("processAffichage");
    // slotExecutePython runs "killall python3" on this process, not the flame script. Its finished
    // signal sets m_killFinished, which step 1 waits for before the next script may start.
    m_processPython = makeProcess("processPython");
    connect(m_processPython, &QProcess::readyReadStandardOutput, this,
            &Zelmar::readResultCommandExecutePython);
    connect(m_processPython, &QProcess::finished, this, &Zelmar::finishedExecutePython);

    timerRssLocal = makeTimer("timerRssLocal", 50, false);
    connect(timerRssLocal, &QTimer::timeout, this, &Zelmar::slotRssLocal);

    // Status defaults.
    m_playPause = isLumbra() ? 0 : 3;
    // slotActions compares each order with these values and acts on a difference: with 100 stored,
    // an order of 80 is carried out and one of 100 sends nothing. For LUMBRA, slotNomAffiche sets
    // them to -1 first, so that every section runs once.
    m_volume = 100;
    m_luminosite = 100;
    m_volumeMusique = 100;
    mem_indexPlaylist = -1;

    const QString sortieSon = getParam(QStringLiteral("#400#"), QStringLiteral("DATA/SCREEN.txt"));
    // getParam answers with these two texts instead of a value; m_sortieSon then keeps what it
    // had. Other text that is not a number becomes 0 through toInt.
    if (sortieSon != QLatin1String("NULL") && sortieSon != QLatin1String("PB_OPEN"))
        m_sortieSon = sortieSon.toInt();

    // Overwrites the stored brightness at each start, so that the file agrees with the 100 set in
    // m_luminosite above.
    if (isLumbra())
        setParam(QStringLiteral("Luminosite"), QStringLiteral("100"), QStringLiteral("DATA/LUMBRA.txt"));

    // 14400000 ms is 4 hours. Being single shot, it must be started again for each further
    // refresh.
    timerRefreshRss = makeTimer("timerRefreshRss", 14400000, true);
    connect(timerRefreshRss, &QTimer::timeout, this, &Zelmar::slotRefreshRss);
    timerCheckWindows = makeTimer("timerCheckWindows", 2000, false);
    connect(timerCheckWindows, &QTimer::timeout, this, &Zelmar::slotCheckWindows);
    timerSetPlaylistSlide = makeTimer("timerSetPlaylistSlide", 300, false);
    connect(timerSetPlaylistSlide, &QTimer::timeout, this, &Zelmar::slotSetPlaylistSlide);
    timerMusique = makeTimer("timerMusique", 100, false);
    connect(timerMusique, &QTimer::timeout, this, &Zelmar::slotSetPlaylistSlideMusic);

    // These are waits to be polled, with no slot connected here: slotExecutePython, for one, goes
    // on when status() of m_timeoutPython is 1.
    m_timeoutEvents = new TimerProcess(this);
    m_timeoutMusique = new TimerProcess(this);
    m_timeoutPython = new TimerProcess(this);
    m_timeoutRss = new TimerProcess(this);
    m_networkRss = new QNetworkAccessManager(this);

    // Both stores are loaded here because every getValue below reads from them; moving a read
    // above these lines would find them unfilled.
    const QStringList all{QStringLiteral("ALL")};
    m_storePlayer.loadParamCrypt(QStringLiteral("ZELMAR/DATA/PLAYER.tarvo"), all);
    m_storeBox.loadParamCrypt(QStringLiteral("DATA/BOX.tarvo"), all);
    m_codeCompte = m_storeBox.getValue(QStringLiteral("ACCOUNT"));
    m_numeroSerie = m_storeBox.getValue(QStringLiteral("NUMEROSERIE"));

    slotSendCurrentDayOfWeek();
    m_dateWatch = new DateWatch(m_clock, this);
    // Connected before start(), so that a change signalled during the start is not missed.
    connect(m_dateWatch, &DateWatch::dateChanged, this, &Zelmar::slotDateChanged);
    m_dateWatch->start();

    const QString logo = m_storePlayer.getValue(QStringLiteral("LOGOMARQUE"));
    if (isSet(logo))
        setSystemMarque(logo);
    const QString transition = m_storePlayer.getValue(QStringLiteral("TEMPSTRANSITION"));
    // The transition time is set in either case, with 1500 as the default, whereas a missing logo
    // or mute entry leaves the current setting alone.
    setDureeOpacite(isSet(transition) ? transition : QStringLiteral("1500"));
    const QString muted = m_storePlayer.getValue(QStringLiteral("MUTED"));
    if (isSet(muted))
        setSystemMuted(muted);

    readPathCadrelTicket();

    // The mere presence of the file turns the synchronisation tick on. The frequency is read after
    // the start, yet in time: the timer cannot fire before control is back in the event loop.
    if (QFile::exists(dataPath(QStringLiteral("DATA/ESYNCH.txt")))) {
        timerSynchro->start();
        m_synchFrequence = getParamCrypt(QStringLiteral("SynchFrequence"),
                                         QStringLiteral("DATA/ESYNCH.txt"))
                               .toInt();
    }
}

// Runs while the engine's members still exist, which matters because waitForFinished can emit
// finished and so call the connected slots. Each wait is limited to 1 s, so the six processes made
// in the constructor can hold the shutdown for up to about 6 s.
Zelmar::~Zelmar()
{
    // A child process still running would otherwise only be killed by its
    // destructor, with a warning; end each one here, waiting briefly.
    for (QProcess *process : findChildren<QProcess *>(Qt::FindDirectChildrenOnly)) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(1000);
        }
    }
}

// Returns a stopped timer owned by the engine. The interval is the one used by start() without an
// argument; start(ms) replaces it for later starts too.
QTimer *Zelmar::makeTimer(const char *name, int interval, bool singleShot)
{
    auto *timer = new QTimer(this);
    timer->setObjectName(QLatin1String(name));
    timer->setInterval(interval);
    timer->setSingleShot(singleShot);
    return timer;
}

// A process member of the engine. It is started only through
// ProgramLauncher::start: by name on PATH, with an argument list, never a
// shell; the engine keeps it for its input and output.
QProcess *Zelmar::makeProcess(const char *name)
{
    auto *process = new QProcess(this);
    process->setObjectName(QLatin1String(name));
    return process;
}

// Turns the ticket function on with the JSON path held in a small text file, or off with an empty
// path. A missing file and one that cannot be opened are treated alike, as both leave the content
// empty.
void Zelmar::readPathCadrelTicket()
{
    const QString path = GlobalSettings::getSystemBoard() == QLatin1String("windows")
                             ? executableFolder() + QStringLiteral("/PathCadrelTicket.txt")
                             : dataPath(QStringLiteral("PathCadrelTicket.txt"));
    QString content;
    if (QFile::exists(path)) {
        qDebug() << "pathFileTicket=" << path;
        QFile file(path);
        // Read as text: a file saved with CR LF must not leave a CR in the path.
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            content = QString::fromUtf8(file.readAll());
            qDebug() << "lecture pathFileTicket=" << content;
            file.close();
        } else {
            qDebug().noquote() << QStringLiteral("qERROR: ") + path + QStringLiteral(" read\n");
        }
    }

    if (isSet(content)) {
        m_ticketActif = true;
        // Removes every line feed, not just the last: "/tickets" followed by a line feed gives
        // "/tickets", but two lines would be joined into one path.
        content.remove(QLatin1Char('\n'));
        setJsonPath(content);
        setTicketMode(GlobalSettings::getNomCompteAssociation() == QLatin1String("53914_SWNLDJ")
                          ? QStringLiteral("53914_SWNLDJ")
                          : QStringLiteral(""));
    } else {
        m_ticketActif = false;
        setJsonPath(QStringLiteral(""));
    }
}

// Returns a copy, so later changes in the engine do not show in it. No lock is taken: call it on
// the engine's thread. A field added to State must be assigned here too, or it keeps its initial
// value.
Zelmar::State Zelmar::state() const
{
    State s;
    s.indicePlayer = indicePlayer;
    s.numeroPlaylist = m_NumeroPlaylist;
    s.indiceRetour = m_indiceRetour;
    s.indiceBoucleHaute = m_indiceBoucleHaute;
    s.indiceTicket = m_indiceTicket;
    s.indicePinEvenement = m_indicePinEvenement;
    s.memIndicePlayerUpdate = m_memIndicePlayerUpdate;
    s.freq = m_Freq;
    s.timerAffichActif = m_timerAffichActif;
    s.timerAffichSuspendu = m_timerAffichSuspendu;
    s.ticketActif = m_ticketActif;
    s.ticketAffiche = m_ticketAffiche;
    s.stopToPlay = stopToPlay;
    s.siteWebAppActif = m_siteWebAppActif;
    s.controlPlaylistHaute = m_controlPlaylistHaute;
    s.nbreAffichePlaylistHaute = m_nbreAffichePlaylistHaute;
    s.indiceMosaique = m_indiceMosaique;
    s.mosaiqueNbAffiches = m_mosaiqueNbAffiches;
    s.mosaiqueFrequence = m_mosaiqueFrequence;
    s.mosaiqueCurseur = m_mosaiqueCurseur;
    s.playPause = m_playPause;
    s.sortieSon = m_sortieSon;
    s.synchFrequence = m_synchFrequence;
    s.rssRefreshPeriod = m_rssRefreshPeriod;
    s.powerStatus = m_powerStatus;
    s.largeur = m_Largeur;
    s.hauteur = m_Hauteur;
    s.indiceEvents = indice_events;
    s.indiceMusic = indice_music;
    s.indiceRadio = indice_radio;
    s.radioInprogress = radioInprogress;
    s.commandMusic = mem_commandMusic;
    s.indexPlaylistMusic = mem_indexPlaylistMusic;
    s.indexSlideMusic = mem_indexSlideMusic;
    s.volumeMusique = m_volumeMusique;
    s.positionMusique = m_positionMusique;
    s.etatVeille = m_etatVeille;
    s.volume = m_volume;
    s.parfum = m_parfum;
    s.luminosite = m_luminosite;
    // The step of slotExecutePython: 0 at rest or about to kill, 1 waiting for the kill, 2 waiting
    // to start the script, 3 and 4 before the brightness is set, 100 finished until the next tick
    // returns it to 0.
    s.indicePython = indice_python;
    // Already true once followFlame has chosen a video, before its script is started; it makes the
    // next run begin with the killall.
    s.pythonLance = m_pythonLance;
    s.flameName = m_flameName;
    // Holds -1 from the constructor until a playlist index is stored.
    s.indexPlaylistJump = mem_indexPlaylist;
    s.indexSlideJump = mem_indexSlide;
    s.idAgency = m_idAgency;
    s.urlRadio = m_urlRadio;
    s.interaction = m_interaction;
    s.codeCompte = m_codeCompte;
    s.numeroSerie = m_numeroSerie;
    return s;
}
