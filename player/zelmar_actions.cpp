#include "zelmar.h"

#include "boardpolicy.h"
#include "controller.h"
#include "datapath.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "mailbox.h"
#include "programlauncher.h"
#include "systemsettings.h"
#include "timerprocess.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <limits>

// What the box does on orders of the control server and of the flame and
// fragrance device family: standby, volume, fragrance, brightness, the
// flame scripts that follow the videos, the start-up report of the pages,
// the live-playing log and the menu requests.

namespace {

const QString kLumbraFile = QStringLiteral("DATA/LUMBRA.txt");
const QString kVideoControl = QStringLiteral("DATA/dbuscontrol.sh");
const QString kShutOffScript = QStringLiteral("shut_off.py");
const QString kLiveLog = QStringLiteral("DATA/LOG/PlayingLive.txt");
const QString kLiveResetMarker = QStringLiteral("ABWAPJWWSG91591");

constexpr quint16 kBrightnessPort = 9999;
constexpr int kBrightnessWaitMs = 1000;
// Below this brightness the device is not dimmed further.
constexpr int kLowestBrightness = 15;
constexpr int kLowestAlpha = 38;
// Each live-playing list stays within this many characters of its newest entries.
constexpr qsizetype kLiveLogKeep = 100 * 1024;
constexpr qsizetype kKillOutputLogCap = 4096;

bool isLumbra()
{
    return GlobalSettings::getMarque() == QLatin1String("LUMBRA");
}

// The boards whose display, sound and device the box drives itself.
bool isPiBoard()
{
    return BoardPolicy::of(GlobalSettings::getSystemBoard()).drivesDisplay;
}

QString twoDecimals(int percent)
{
    return QString::number(percent / 100.0, 'f', 2);
}

// Percent values of the control server are clamped, so that the level sent to
// the device (x 255) never overflows.
int percent(int value)
{
    return qBound(0, value, 100);
}

// A name of the live-playing log without what would break its lists or lines.
QString liveEntry(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    text.remove(QLatin1Char('"'));
    text.remove(QLatin1Char('|'));
    return text;
}

// How many of the oldest entries of a "|"-terminated list must go for it to
// fit within the cap.
qsizetype entriesOverCap(const QString &list)
{
    qsizetype drop = 0;
    qsizetype from = 0;
    while (list.size() - from > kLiveLogKeep) {
        const qsizetype bar = list.indexOf(QLatin1Char('|'), from);
        if (bar < 0)
            return std::numeric_limits<qsizetype>::max();
        from = bar + 1;
        ++drop;
    }
    return drop;
}

QString withoutOldest(const QString &list, qsizetype count)
{
    qsizetype from = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype bar = list.indexOf(QLatin1Char('|'), from);
        if (bar < 0)
            return QString();
        from = bar + 1;
    }
    return list.mid(from);
}

} // namespace

// ---- standby, volume, fragrance, brightness ------------------------------------------

void Zelmar::slotActions(int etat_veille, int etat_parfum, int volume, int parfum, int luminosite)
{
    qDebug() << "Etat de la veille=" << etat_veille;
    qDebug() << "Etat du parfum=" << etat_parfum;
    qDebug() << "Action en volume=" << volume;
    qDebug() << "Action en parfum=" << parfum;
    qDebug() << "Action en luminosite=" << luminosite;
    volume = percent(volume);
    luminosite = percent(luminosite);
    const bool pi = isPiBoard();
    const bool lumbra = isLumbra();
    const QString control = dataPath(kVideoControl);

    // Each section acts only on a change: the stored values mirror the device.
    if (etat_veille != m_etatVeille) {
        m_etatVeille = etat_veille;
        if (pi && etat_veille == 1) {
            if (lumbra) {
                if (m_pythonLance) {
                    runCommand(QStringLiteral("sudo"), {QStringLiteral("killall"), QStringLiteral("python3")});
                    const QString shutOff = dataPath(kShutOffScript);
                    for (int i = 0; i < 3; ++i)
                        runCommand(QStringLiteral("sudo"), {QStringLiteral("python3"), shutOff});
                    qDebug().noquote() << QStringLiteral("Execute le python: sudo python3 ") + shutOff;
                }
                setAlpha(0);
                runCommand(QStringLiteral("amixer"), {QStringLiteral("set"), QStringLiteral("Master"), QStringLiteral("0%")});
                emit m_controller->signalNewOlfactif(QStringLiteral("0"));
                qDebug().noquote() << QStringLiteral("slotActions-->workerPlayer-parfum:0");
            } else {
                runCommand(control, {QStringLiteral("volume"), QStringLiteral("0.00")});
                qDebug().noquote() << QStringLiteral("slotActions-->") + control + QStringLiteral(" volume 0.00");
                runCommand(QStringLiteral("vcgencmd"), {QStringLiteral("display_power"), QStringLiteral("0")});
                qDebug().noquote() << QStringLiteral("slotActions-->vcgencmd display_power 0");
            }
        } else if (pi) {
            if (lumbra) {
                m_luminosite = 100;
                if (luminosite > kLowestBrightness) {
                    const int level = luminosite * 255 / 100;
                    qDebug().noquote() << QStringLiteral("Valeur Luminosite convertie : ") + QString::number(level);
                    setAlpha(level);
                } else {
                    qDebug().noquote() << QStringLiteral("Aucun pilotage d'une luminosité < 15%");
                }
                setParam(QStringLiteral("Luminosite"), QString::number(luminosite), kLumbraFile);
                const QString level = QString::number(m_volume) + QLatin1Char('%');
                runCommand(QStringLiteral("amixer"), {QStringLiteral("set"), QStringLiteral("Master"), level});
                qDebug().noquote() << QStringLiteral("slotActions-->amixer set Master ") + level;
                emit m_controller->signalNewOlfactif(QString::number(m_parfum));
                qDebug().noquote() << QStringLiteral("slotActions-->workerPlayer-parfum:") + QString::number(m_parfum);
                if (!m_flameCommand.isEmpty()) {
                    startFlame(m_flameCommand);
                }
            } else {
                runCommand(control, {QStringLiteral("volume"), twoDecimals(volume)});
                qDebug().noquote() << QStringLiteral("slotActions-->") + control + QStringLiteral(" volume ")
                                          + twoDecimals(volume);
                runCommand(QStringLiteral("vcgencmd"), {QStringLiteral("display_power"), QStringLiteral("1")});
                qDebug().noquote() << QStringLiteral("slotActions-->vcgencmd display_power 1");
            }
        }
    }

    // Elsewhere the volume is not even stored: the same order acts once the
    // board can carry it out.
    if (volume != m_volume && pi) {
        m_volume = volume;
        if (lumbra) {
            const QString level = QString::number(volume) + QLatin1Char('%');
            runCommand(QStringLiteral("amixer"), {QStringLiteral("set"), QStringLiteral("Master"), level});
            qDebug().noquote() << QStringLiteral("slotActions-->amixer set Master ") + level;
            setParam(QStringLiteral("Volume"), QString::number(volume), kLumbraFile);
        } else {
            // The page sets every screen's volume at each order, changed or not.
            if (m_systemSettings->commandVolume() == volume)
                emit m_systemSettings->commandVolumeChanged();
            else
                m_systemSettings->setCommandVolume(volume);
            runCommand(control, {QStringLiteral("volume"), twoDecimals(volume)});
            qDebug().noquote() << QStringLiteral("slotActions-->") + control + QStringLiteral(" volume ")
                                      + twoDecimals(volume);
        }
    }

    if (parfum != m_parfum && pi && lumbra) {
        m_parfum = parfum;
        emit m_controller->signalNewOlfactif(QString::number(parfum));
        qDebug().noquote() << QStringLiteral("slotActions-->workerPlayer-parfum:") + QString::number(parfum);
        setParam(QStringLiteral("Parfum"), QString::number(parfum), kLumbraFile);
        if (parfum > 0)
            timerParfum->start();
        else
            timerParfum->stop();
    }

    if (luminosite != m_luminosite && etat_veille == 0 && pi && lumbra) {
        m_luminosite = luminosite;
        if (luminosite > kLowestBrightness) {
            const int level = luminosite * 255 / 100;
            qDebug().noquote() << QStringLiteral("Valeur Luminosite convertie : ") + QString::number(level);
            setAlpha(level);
            qDebug().noquote() << QStringLiteral("Valeur Luminosite sole : ") + QString::number(luminosite / 100.0);
            sendBrightnessToPython(float(luminosite / 100.0));
        } else {
            qDebug().noquote() << QStringLiteral("Aucun pilotage d'une luminosité < 15%");
            setAlpha(kLowestAlpha);
            sendBrightnessToPython(0.15f);
        }
        setParam(QStringLiteral("Luminosite"), QString::number(luminosite), kLumbraFile);
    }
}

// The video player's alpha level, on the one brightness process: a new level
// replaces a run still going.
void Zelmar::setAlpha(int level)
{
    const QString control = dataPath(kVideoControl);
    restartProcess(m_processAffichage, control, {QStringLiteral("setalpha"), QString::number(level)});
    qDebug().noquote() << QStringLiteral("slotActions-->") + control + QStringLiteral(" setalpha ")
                              + QString::number(level);
}

void Zelmar::restartProcess(QProcess *process, const QString &program, const QStringList &arguments)
{
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(1000);
    }
    ProgramLauncher::start(process, program, arguments);
}

// One message to the local brightness service, without blocking the GUI
// thread (it also renders the videos): the level in its shortest form and a
// line feed. Not connected or not sent within a second: dropped.
void Zelmar::sendBrightnessToPython(float level)
{
    qDebug().noquote() << QStringLiteral("sendBrightnessToPython: IP: 127.0.0.1 PORT:9999");
    auto *socket = new QTcpSocket(this);
    auto *deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    const QByteArray message = QByteArray::number(double(level), 'g', 6) + '\n';
    connect(socket, &QTcpSocket::connected, socket, [socket, deadline, message] {
        qDebug().noquote() << QStringLiteral("sendBrightnessToPython: Connected");
        qDebug().noquote() << QStringLiteral("sendBrightnessToPython: write ") + QString::fromLatin1(message);
        socket->write(message);
        deadline->start(kBrightnessWaitMs);
    });
    connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
        if (socket->bytesToWrite() == 0)
            socket->disconnectFromHost();
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::errorOccurred, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    deadline->start(kBrightnessWaitMs);
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), kBrightnessPort);
}

// One fragrance status request every 30 s, on the second of three ticks.
void Zelmar::slotStatusParfum()
{
    qDebug() << "indice_StatusParfum=" << m_statusParfumStep;
    switch (m_statusParfumStep) {
    case 0:
        m_statusParfumStep = 1;
        break;
    case 1:
        emit m_controller->signalStatusOlfactif();
        m_statusParfumStep = 2;
        break;
    default:
        m_statusParfumStep = 0;
        break;
    }
}

void Zelmar::slotAskMenuConf()
{
    m_now = wallNow().time();
    qDebug().noquote() << now() + QStringLiteral("slotAskMenuConf!!!!!!!!!!!!!!!!!!!!!!!!");
    Mailbox::write(Mailbox::kCommandMailbox, QStringLiteral("#110#"), QStringLiteral("8"));
    emit signalStopVideo();
}

void Zelmar::slotAskMenuConf2()
{
    m_now = wallNow().time();
    qDebug().noquote() << now() + QStringLiteral("slotAskMenuConf2!!!!!!!!!!!!!!!!!!!!!!!!");
    Mailbox::write(Mailbox::kCommandMailbox, QStringLiteral("#110#"), QStringLiteral("0"));
}

// ---- flame scripts of the device family ------------------------------------------------

// Follows the video being shown: the script of the previous video is killed,
// the one of the new video started, then the brightness set again.
void Zelmar::slotExecutePython()
{
    qDebug() << "indice_python=" << indice_python;
    switch (indice_python) {
    case 0:
        if (!m_pythonLance) {
            m_timeoutPython->start(0);
            indice_python = 2;
            break;
        }
        m_killFinished = false;
        qDebug() << "sudo killall python3";
        restartProcess(m_processPython, QStringLiteral("sudo"), {QStringLiteral("killall"), QStringLiteral("python3")});
        m_pythonLance = false;
        m_timeoutPython->start(5000);
        indice_python = 1;
        break;
    case 1:
        if (m_killFinished || m_processPython->state() == QProcess::NotRunning) {
            m_timeoutPython->start(1000);
            indice_python = 2;
        } else if (m_timeoutPython->status() == 1) {
            qDebug() << "Python Timeooooooout";
            indice_python = 2;
        }
        break;
    case 2: {
        if (m_timeoutPython->status() != 1)
            break;
        qDebug() << "NomAffichePython=" << m_flameName;
        if (m_flameName.isEmpty()) {
            indice_python = 100;
            break;
        }
        m_pythonLance = true;
        const QString path = dataPath(QStringLiteral("ZELMAR/") + m_flameName + QStringLiteral(".py"));
        qDebug() << "nameFlammeFile=" << path;
        if (!QFileInfo(path).isFile()) {
            qDebug() << "Le python ne peut pas être exécuté!!!";
        } else {
            m_flameCommand = {QStringLiteral("python3"), path, QStringLiteral("--brightness"),
                              twoDecimals(m_luminosite)};
            m_killFinished = false;
            startFlame(m_flameCommand);
        }
        indice_python = 3;
        break;
    }
    case 3:
        qDebug() << "Execute python in progress...";
        m_timeoutPython->start(1000);
        indice_python = 4;
        break;
    case 4:
        if (m_timeoutPython->status() == 1) {
            const int level = m_luminosite * 255 / 100;
            qDebug().noquote() << QStringLiteral("Valeur Luminosite convertie : ") + QString::number(level);
            setAlpha(level);
            indice_python = 100;
        }
        break;
    default:
        timerPython->stop();
        indice_python = 0;
        break;
    }
}

// The flame script runs as root through sudo, with its arguments as a list.
void Zelmar::startFlame(const QStringList &command)
{
    restartProcess(m_processShell, QStringLiteral("sudo"), command);
    qDebug().noquote() << QStringLiteral("Execute le python:sudo ") + command.join(QLatin1Char(' '));
}

void Zelmar::readResultCommandExecutePython()
{
    const QByteArray output = m_processPython->readAllStandardOutput();
    qDebug().noquote() << QStringLiteral("Execute Kill=") + QString::fromLatin1(output.left(kKillOutputLogCap));
}

void Zelmar::finishedExecutePython(int, QProcess::ExitStatus)
{
    qDebug() << "Execute Kill->Finished";
    m_killFinished = true;
}

// ---- reports of the pages ------------------------------------------------------------

void Zelmar::slotNomAffiche(QString Nom)
{
    qDebug() << "slotNomAffiche=" << Nom;
    // Only the first report after start-up sets the device family up.
    if (uneFoisAuDemarrage)
        return;
    if (isLumbra()) {
        qDebug().noquote() << QStringLiteral("Initialisation Flamme pour LUMBRA au démarrage!!!") + Nom;
        uneFoisAuDemarrage = true;
        m_playPause = 0;
        m_NumeroPlaylist = indicePlayer;
        m_NumeroAffiche = 0;
        m_tempsEcoule = 0;
        m_mesureTourEnCours = false;
        // Every section of the actions runs once with the stored values.
        m_volume = -1;
        m_parfum = -1;
        m_luminosite = -1;
        // The device's settings survive restarts; a first start (or a key
        // missing from the file) takes the defaults, never a volume of 0.
        const bool known = QFileInfo::exists(dataPath(kLumbraFile));
        setParam(QStringLiteral("Luminosite"), QStringLiteral("100"), kLumbraFile);
        int volume = 100;
        int brightness = 100;
        int fragrance = 0;
        if (!known) {
            if (setParam(QStringLiteral("Volume"), QStringLiteral("100"), kLumbraFile))
                qDebug() << "Create Success!";
            setParam(QStringLiteral("Parfum"), QStringLiteral("0"), kLumbraFile);
        } else {
            const auto stored = [](const QString &key, int fallback) {
                bool ok = false;
                const int value = getParam(key, kLumbraFile).toInt(&ok);
                return ok ? value : fallback;
            };
            volume = stored(QStringLiteral("Volume"), 100);
            brightness = stored(QStringLiteral("Luminosite"), 100);
            fragrance = stored(QStringLiteral("Parfum"), 0);
        }
        slotPlaylistSlide(m_playPause, m_NumeroPlaylist, m_NumeroAffiche);
        emitStatus(true);
        slotActions(m_etatVeille, m_etatParfum, volume, fragrance, brightness);
        timerParfum->start();
    } else {
        qDebug().noquote() << QStringLiteral("Initialisation ORVEL au démarrage!!!") + Nom;
        m_NumeroPlaylist = 0;
        m_NumeroAffiche = 0;
        m_playPause = 3;
        m_tempsEcoule = 0;
        m_mesureTourEnCours = false;
        slotPlaylistSlide(3, 0, 0);
        emitStatus(true);
    }
}

// A new video of the device family has its flame script.
void Zelmar::followFlame(const QString &videoName)
{
    if (!isLumbra())
        return;
    // "clip.v2.mp4" runs "clip.py": the name the media update fetched the
    // script under.
    m_flameName = fileBaseName(videoName);
    m_pythonLance = true;
    if (!ChargementPlaylistEnCours)
        timerPython->start();
}

void Zelmar::synchroVideo(int position)
{
    qDebug() << "----------------------------------setVideoSynchro---------------------------------";
    // Notifies at every order, so that the page seeks again.
    m_systemSettings->setVideoSynchroPosition(qMax(0, position));
}

// ---- live-playing log ------------------------------------------------------------------

void Zelmar::slotWriteLivePlayingInfo(QString Ecran, QString Name)
{
    m_now = wallNow().time();
    if (Name.contains(kLiveResetMarker)) {
        if (++m_liveResetCount > 6) {
            m_playLive.clear();
            m_playLiveTime.clear();
            m_playLiveScreen.clear();
            m_liveResetCount = 0;
        }
        return;
    }
    Name.remove(dataPath(QStringLiteral("ZELMAR")));
    Name.remove(QStringLiteral("file://"));
    m_playLive += liveEntry(Name) + QLatin1Char('|');
    m_playLiveTime += m_now.toString(QStringLiteral("hh:mm:ss")) + QLatin1Char('|');
    m_playLiveScreen += liveEntry(Ecran) + QLatin1Char('|');
    // The three lists are parallel: an entry leaves all of them at once,
    // as many as the fullest list must lose.
    const qsizetype drop = std::max({entriesOverCap(m_playLive), entriesOverCap(m_playLiveTime),
                                     entriesOverCap(m_playLiveScreen)});
    if (drop > 0) {
        m_playLive = withoutOldest(m_playLive, drop);
        m_playLiveTime = withoutOldest(m_playLiveTime, drop);
        m_playLiveScreen = withoutOldest(m_playLiveScreen, drop);
    }

    QString text = KeyLine::format(QStringLiteral("PlayLive:"), m_playLive) + QStringLiteral("\r\n")
                   + KeyLine::format(QStringLiteral("PlayLiveTime:"), m_playLiveTime) + QStringLiteral("\r\n")
                   + KeyLine::format(QStringLiteral("PlayLiveScreen:"), m_playLiveScreen) + QStringLiteral("\r\n")
                   + QLatin1String(KeyLine::kTrailer);
    const QString path = dataPath(kLiveLog);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!replaceFileAtomically(path, text.toUtf8()))
        qDebug().noquote() << QStringLiteral("PlayingLive.txt: écriture impossible");
}
