#include "zelmar.h"

#include "confinedpath.h"
#include "datapath.h"
#include "globalsettings.h"
#include "programlauncher.h"
#include "timerprocess.h"

#include <QDebug>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <limits>

// The two external audio players of the engine: the music player that the
// remote control starts on one audio file of a playlist, and the radio that
// plays the "#RADIO#" address while no stream is shown.

namespace {

constexpr int kMusicStepMs = 500;
// The control script answers at once; one that hangs is ended.
constexpr int kMusicControlTimeoutMs = 10000;

const QString kMusicControl = QStringLiteral("DATA/dbuscontrol-music.sh");

// A radio player that ends sooner than this did not play: it is started
// again after 1, 2, 4 ... seconds, at most a minute.
constexpr qint64 kRadioQuickExitMs = 5000;
constexpr int kRadioLongestWaitSeconds = 60;
// The step of the radio sequence that waits before a new start.
constexpr int kRadioWaitStep = 50;

bool isStream(const QString &name)
{
    return name.contains(QLatin1String("http")) || name.contains(QLatin1String("rtsp"));
}

} // namespace

// ---- remote-control requests ------------------------------------------------------

void Zelmar::slotPlaylistSlideMusic(int cmd, int indexPlaylist, int indexSlide)
{
    // A negative index is refused like one past the end: no such playlist.
    if (indexPlaylist < 0 || indexPlaylist >= m_table.PrioriteLIST().size())
        return;
    mem_commandMusic = cmd;
    mem_indexPlaylistMusic = indexPlaylist;
    mem_indexSlideMusic = indexSlide;
    qDebug() << "mem_command=" << cmd << " mem_indexPlaylist=" << indexPlaylist
             << " mem_indexSlide=" << indexSlide;
    // Each request runs the whole sequence, also one that comes while the
    // previous sequence still runs (a pause right after a play).
    indice_music = 0;
    timerMusique->start();
}

void Zelmar::slotActionsActionsMusicVolume(int volume)
{
    m_volumeMusique = volume;
    if (mem_commandMusic == 1)
        runMusicControl(QStringLiteral("slotActionsActionsMusicVolume-->"),
                        {QStringLiteral("volume"), QString::number(volume / 100.0, 'f', 2)});
}

void Zelmar::slotActionsActionsMusicPosition(long position)
{
    m_positionMusique = position;
    if (mem_commandMusic != 1)
        return;
    // The player takes microseconds; a position that would not fit is capped.
    constexpr qint64 kMaxSeconds = std::numeric_limits<qint64>::max() / 1000000;
    const qint64 micro = std::clamp<qint64>(position, 0, kMaxSeconds) * 1000000;
    runMusicControl(QStringLiteral("slotActionsActionsMusicPosition-->"),
                    {QStringLiteral("setposition"), QString::number(micro)});
}

// The music player's D-Bus control script of the data tree.
void Zelmar::runMusicControl(const QString &logPrefix, const QStringList &arguments)
{
    const QString program = dataPath(kMusicControl);
    runCommand(program, arguments);
    qDebug().noquote() << logPrefix + program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
}

void Zelmar::runCommand(const QString &program, const QStringList &arguments)
{
    // Its output is not used: read, capped and dropped by the launcher,
    // which also ends a run that does not finish.
    auto *launcher = new ProgramLauncher(this);
    connect(launcher, &ProgramLauncher::finished, launcher, &QObject::deleteLater);
    LaunchOptions options;
    options.timeoutMs = kMusicControlTimeoutMs;
    if (!launcher->launch(program, arguments, options)) {
        qDebug().noquote() << QStringLiteral("Le programme ne démarre pas: ") + program;
        launcher->deleteLater();
    }
}

// ---- music machine -----------------------------------------------------------------

void Zelmar::slotSetPlaylistSlideMusic()
{
    switch (indice_music) {
    case 0:
        qDebug().noquote() << QStringLiteral("----------------------------------UpdateZelmarIndiceMusic=")
                                  + QString::number(mem_indexPlaylistMusic)
                                  + QStringLiteral("---------------------------------");
        qDebug() << (mem_commandMusic == 1 ? "processEXECUTEMp3->PLAY" : "processEXECUTEMp3->PAUSE");
        if (m_processMusique->state() != QProcess::NotRunning) {
            qDebug() << "processEXECUTEMp3->write(q)";
            // The player script runs the real player, which shares its input
            // and quits on "q"; the script itself is killed. The next start
            // needs the process object free.
            m_processMusique->write("q");
            m_processMusique->waitForBytesWritten(100);
            m_processMusique->closeWriteChannel();
            m_processMusique->kill();
            m_processMusique->waitForFinished(1000);
        }
        indice_music = 1;
        break;
    case 1:
        startMusicFile();
        emit signalStatusMusic(mem_indexPlaylistMusic, mem_indexSlideMusic, 0, mem_commandMusic);
        m_timeoutMusique->start(kMusicStepMs);
        indice_music = 2;
        break;
    case 2:
        if (m_timeoutMusique->status() != 1)
            return;
        slotActionsActionsMusicVolume(m_volumeMusique);
        if (mem_commandMusic == 1) {
            m_timeoutMusique->start(kMusicStepMs);
            indice_music = 3;
        } else {
            indice_music = 100;
        }
        break;
    case 3:
        if (m_timeoutMusique->status() != 1)
            return;
        slotActionsActionsMusicPosition(m_positionMusique);
        indice_music = 4;
        break;
    default:
        timerMusique->stop();
        indice_music = 0;
        break;
    }
}

void Zelmar::startMusicFile()
{
    const int playlists = int(m_table.PrioriteLIST().size());
    if (mem_indexPlaylistMusic >= playlists || mem_commandMusic != 1) {
        qDebug() << "Le fichier MP3 ne peut pas être joué!!!"
                 << " mem_indexPlaylistMusic=" << mem_indexPlaylistMusic
                 << " ListNameVideo.count()=" << playlists << "mem_commandMusic=" << mem_commandMusic;
        return;
    }
    const QStringList files = m_table.slideList(PlaylistTable::NameVideo, mem_indexPlaylistMusic);
    const QString file = entryAt(files, mem_indexSlideMusic);
    // A name from the server stays inside the player folder.
    const QString path = file.isEmpty() ? QString()
                                        : ConfinedPath::resolve(dataPath(QStringLiteral("ZELMAR/")), file,
                                                                "music name");
    if (path.isEmpty()) {
        qDebug() << "Le fichier MP3 ne peut pas être joué!!!"
                 << " mem_indexSlideMusic=" << mem_indexSlideMusic << " ListMp3.count()=" << files.size();
        return;
    }
    qDebug() << "Lien MP3 à jouer:" << path;

    QString output = QStringLiteral("hdmi");
    if (GlobalSettings::getMarque() == QLatin1String("LUMBRA"))
        output = QStringLiteral("alsa");
    else if (m_sortieSon == 1)
        output = QStringLiteral("local");
    // The player takes "q" on its input and its output is logged as it
    // comes: the engine keeps the process, the launcher starts it.
    ProgramLauncher::start(m_processMusique, QStringLiteral("stdbuf"),
                           {QStringLiteral("-o"), QStringLiteral("0"), QStringLiteral("-i"), QStringLiteral("0"),
                            QStringLiteral("/usr/bin/omxplayer"), QStringLiteral("--win"),
                            QStringLiteral("0,0,10,10"), QStringLiteral("--alpha"), QStringLiteral("0"),
                            QStringLiteral("--dbus_name"), QStringLiteral("org.mpris.MediaPlayer2.omxplayer.music"),
                            QStringLiteral("-o"), output, QStringLiteral("--no-osd"), path});
}

void Zelmar::readResultCommandExecuteMp3()
{
    qDebug().noquote() << QStringLiteral("Execute Mp3=") + QString::fromLatin1(m_processMusique->readAllStandardOutput());
}

void Zelmar::finishedExecuteMp3(int, QProcess::ExitStatus)
{
    qDebug() << "Execute Mp3->Finished";
}

// ---- radio ---------------------------------------------------------------------------

QStringList Zelmar::radioCommand(const QString &address)
{
    static const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("rtsp"),
                                     QStringLiteral("rtmp"), QStringLiteral("mms")};
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !schemes.contains(url.scheme().toLower()))
        return {};
    // The address is the player's one operand, never an option or a program.
    return {QStringLiteral("mpv"), QStringLiteral("--no-video"), QStringLiteral("--"), address.trimmed()};
}

void Zelmar::slotNomVideo(QString Nom)
{
    qDebug() << "slotNomVideo=" << Nom;
    if (radioInprogress) {
        qDebug() << "radioInprogress==true";
        // A stream on the screen has the sound: the radio stops.
        if (isStream(Nom)) {
            m_memNomVideo = Nom;
            indice_radio = 110;
            timerRadio->start();
        }
    } else {
        qDebug() << "memNomVideo=" << m_memNomVideo << "m_urlRadio=" << m_urlRadio;
        // The radio plays while no stream is shown: a stream does not start
        // it, and cancels a start still under way.
        if (!m_urlRadio.isEmpty() && Nom != m_memNomVideo) {
            m_memNomVideo = Nom;
            if (!isStream(Nom)) {
                // A player that ended at once waits out its back-off: the
                // next video of the playlist does not cut it short.
                if (indice_radio != kRadioWaitStep || !timerRadio->isActive()) {
                    indice_radio = 0;
                    timerRadio->start();
                }
            } else {
                indice_radio = 0;
                timerRadio->stop();
            }
        }
    }
    followFlame(Nom);
}

void Zelmar::startRadioForMarker()
{
    if (m_urlRadio.isEmpty() || radioInprogress || timerRadio->isActive() || isStream(m_memNomVideo))
        return;
    indice_radio = 0;
    timerRadio->start();
}

void Zelmar::processRADIO()
{
    switch (indice_radio) {
    case kRadioWaitStep:
        if (--m_radioWaitTicks <= 0)
            indice_radio = 0;
        break;
    case 0:
        qDebug() << "Fermeture du Qprocess RADIO";
        m_processRadio->terminate();
        indice_radio = 1;
        break;
    case 1: {
        // The old player had a second to go; one that did not is ended now.
        if (m_processRadio->state() != QProcess::NotRunning) {
            m_processRadio->kill();
            m_processRadio->waitForFinished(1000);
        }
        const QStringList command = radioCommand(m_urlRadio);
        if (command.isEmpty()) {
            qDebug() << "Adresse RADIO refusée, ce n'est pas un flux:" << m_urlRadio;
        } else {
            ProgramLauncher::start(m_processRadio, command.first(), command.mid(1));
            radioInprogress = true;
            m_radioRunTime.start();
        }
        indice_radio = 100;
        break;
    }
    case 110:
        radioInprogress = false;
        qDebug() << "Fermeture du Qprocess RADIO";
        m_processRadio->terminate();
        indice_radio = 0;
        timerRadio->stop();
        break;
    default:
        indice_radio = 0;
        timerRadio->stop();
        break;
    }
}

void Zelmar::readResultCommandExecuteRadio()
{
    qDebug().noquote() << QStringLiteral("Execute RADIO=") + QString::fromLatin1(m_processRadio->readAllStandardOutput());
}

void Zelmar::finishedExecuteRadio(int, QProcess::ExitStatus)
{
    qDebug() << "Execute Radio->Finished";
    // An unexpected end of a playing radio starts it again; a stopped one
    // stays stopped.
    if (!radioInprogress)
        return;
    radioInprogress = false;
    indice_radio = 0;
    if (m_radioRunTime.isValid() && m_radioRunTime.elapsed() < kRadioQuickExitMs) {
        // A player that cannot play would otherwise be started every two
        // seconds for good.
        m_radioBackoffSeconds = m_radioBackoffSeconds == 0
                                    ? 1
                                    : std::min(m_radioBackoffSeconds * 2, kRadioLongestWaitSeconds);
        qDebug().noquote() << QStringLiteral("Radio arrêtée aussitôt (") + QString::number(m_radioRunTime.elapsed())
                                  + QStringLiteral(" ms), relance dans ") + QString::number(m_radioBackoffSeconds)
                                  + QStringLiteral(" s: ") + m_urlRadio;
        m_radioWaitTicks = m_radioBackoffSeconds;
        indice_radio = kRadioWaitStep;
    } else {
        m_radioBackoffSeconds = 0;
    }
    timerRadio->start();
}
