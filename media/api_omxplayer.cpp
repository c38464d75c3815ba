/*
 * Builds the video item of one screen and takes its settings from the page. The constructor
 * creates two player processes, their timers, the hand-over between them and the helper processes,
 * and ties each to a slot by index: 0 for A, 1 for B. The board type decides what else exists,
 * such as the mpv sockets. Most setters only store a value and signal it; setSource, setPosition
 * and setCommandPlayeur also act on processes or playback. The screen number and the x offset go
 * into the window computation, so both have to be set before the window is.
 */
#include "api_omxplayer.h"

#include "datapath.h"
#include "externalplayerargs.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "programlauncher.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTime>
#include <QTimer>

#include <utility>

using namespace ExternalPlayer;

namespace {

// Shared by every item of the program and read only in setWindow, so a new value reaches an item
// at its next setWindow call, not before.
int s_decalageX = 0;

} // namespace

void API_OMXPLAYER::setDecalageX(int x)
{
    s_decalageX = x;
}

API_OMXPLAYER::API_OMXPLAYER(QObject *parent)
    : QObject(parent)
{
    const QString platform = GlobalSettings::getSystemBoard();
    _omxInfo = new QProcess(this);
    m_loadingWatch = new QTimer(this);
    m_loadingWatch->setInterval(500);
    connect(m_loadingWatch, &QTimer::timeout, this, &API_OMXPLAYER::watchLoading);
    // The pair's hand-over: which player shows, from its first frame on, and
    // when the one before goes. The page waits for that frame itself.
    m_handover = new VideoHandover(this);
    m_handover->setProperty("embedded", true);
    // The hand-over counts its players 1 and 2 while this class counts 0 and 1, hence the "which -
    // 1" in the connections below.
    m_handover->setPlayer(1, &m_slot[0]);
    m_handover->setPlayer(2, &m_slot[1]);
    connect(m_handover, &VideoHandover::fadeInPlayer, this, [this](int which) { showHandedOver(which - 1); });
    connect(m_handover, &VideoHandover::hidePlayer, this, [this](int which) { hidePlayerWindow(which - 1); });
    connect(m_handover, &VideoHandover::keepPicture, this, [this] { m_pictureStays = true; });
    connect(m_handover, &VideoHandover::releasePicture, this, [this] { m_pictureStays = false; });
    // The player itself stays, paused, as the copy of its last frame.
    connect(m_handover, &VideoHandover::captureFrame, this, [this](int which) { holdPicture(which - 1); });
    connect(m_handover, &VideoHandover::dropFrame, this, [this] { releaseHeldPicture(); });
    // The flag is read at the moment the signal passes, so keepPicture or releasePicture for the
    // coming video must have arrived before it; the page gets the result of whichever came last.
    connect(m_handover, &VideoHandover::started, this, [this] { emit started(m_pictureStays); });
    for (int i = 0; i < 2; ++i) {
        // The timers made in this loop belong to the slot, not to the process: their handlers look
        // the player up by index, so they stay valid when newPlayerProcess puts another object in
        // the slot.
        newPlayerProcess(i);
        m_pauseTimer[i] = new QTimer(this);
        m_pauseTimer[i]->setSingleShot(true);
        m_pauseTimer[i]->setInterval(500);
        connect(m_pauseTimer[i], &QTimer::timeout, this, [this, i] { i == 0 ? pause() : pause2(); });
        // No interval is set here, so the code that starts this timer must give the delay; a plain
        // start() would fire as soon as the event loop runs.
        m_preStartTimer[i] = new QTimer(this);
        m_preStartTimer[i]->setSingleShot(true);
        connect(m_preStartTimer[i], &QTimer::timeout, this, [this, i] { i == 0 ? startPlayPause() : startPlayPause2(); });
        m_stopTimer[i] = new QTimer(this);
        m_stopTimer[i]->setSingleShot(true);
        m_stopTimer[i]->setInterval(2000);
        connect(m_stopTimer[i], &QTimer::timeout, this, [this, i] { i == 0 ? startStop() : startStop2(); });
        m_restartTimer[i] = new QTimer(this);
        m_restartTimer[i]->setSingleShot(true);
        m_restartTimer[i]->setInterval(10000);
        connect(m_restartTimer[i], &QTimer::timeout, this,
                [this, i] { i == 0 ? relanceStreaming() : relanceStreaming2(); });
    }
    _omxInfo->setProcessChannelMode(QProcess::MergedChannels);
    // With the channels merged, error output arrives through this signal too. readAll returns
    // whatever has come so far, so a chunk may end in the middle of a line.
    connect(_omxInfo, &QProcess::readyReadStandardOutput, this, [this] {
        const QByteArray chunk = _omxInfo->readAll();
        qDebug().noquote() << QStringLiteral("<--API_OMXPLAYER-->(readResultCommandOmxInfo)(%1)").arg(m_screen)
                           << chunk.left(4096);
        // Gets the whole chunk; only the log line above is cut to 4096 bytes.
        traiteReception(chunk);
    });
    connect(_omxInfo, &QProcess::finished, this, [this](int code) {
        qDebug().noquote() << QStringLiteral("<--API_OMXPLAYER-->FinishedInfo: (%1)").arg(m_screen) << code;
    });
    // The alpha scripts of the omxplayer layers.
    _dbus = new QProcess(this);
    _dbus2 = new QProcess(this);
    _dbus->setProcessChannelMode(QProcess::MergedChannels);
    _dbus2->setProcessChannelMode(QProcess::MergedChannels);
    connect(_dbus, &QProcess::readyReadStandardOutput, this, &API_OMXPLAYER::readResultCommandDBus);
    connect(_dbus, &QProcess::finished, this, &API_OMXPLAYER::finishedDBus);
    connect(_dbus2, &QProcess::readyReadStandardOutput, this, &API_OMXPLAYER::readResultCommandDBus2);
    connect(_dbus2, &QProcess::finished, this, &API_OMXPLAYER::finished2DBus);
    m_dbusTimer[0] = new QTimer(this);
    m_dbusTimer[0]->setObjectName(QStringLiteral("shotDBus"));
    m_dbusTimer[0]->setInterval(500);
    connect(m_dbusTimer[0], &QTimer::timeout, this, &API_OMXPLAYER::shotDBus);
    m_dbusTimer[1] = new QTimer(this);
    m_dbusTimer[1]->setObjectName(QStringLiteral("shotDBus2"));
    m_dbusTimer[1]->setInterval(20);
    connect(m_dbusTimer[1], &QTimer::timeout, this, &API_OMXPLAYER::shotDBus2);
    // The step sequences of the mpv pair.
    static const char *const stepNames[4] = {"shotProcess", "shotProcess12", "shotProcess2", "shotProcess22"};
    // The index is the number stepProcess expects, so the order of stepNames has to match it: 0
    // shotProcess, 1 shotProcess12, 2 shotProcess2, 3 shotProcess22.
    for (int seq = 0; seq < 4; ++seq) {
        m_processTimer[seq] = new QTimer(this);
        m_processTimer[seq]->setObjectName(QString::fromLatin1(stepNames[seq]));
        m_processTimer[seq]->setInterval(100);
        connect(m_processTimer[seq], &QTimer::timeout, this, [this, seq] { stepProcess(seq); });
    }
    if (!isOmxBoard(platform)) {
        // On an omxplayer board both sockets stay null, so code using them has to check the board
        // or the pointer first.
        _mpvSocket = new QLocalSocket(this);
        _mpvSocket2 = new QLocalSocket(this);
        for (QLocalSocket *socket : {_mpvSocket, _mpvSocket2})
            // What mpv says is read line by line; a peer that says more
            // than this waits until it is read.
            socket->setReadBufferSize(64 * 1024);
        connect(_mpvSocket, &QLocalSocket::readyRead, this, &API_OMXPLAYER::readFromMpv);
        connect(_mpvSocket2, &QLocalSocket::readyRead, this, &API_OMXPLAYER::readFromMpv2);
    }
    m_layer = isOmxBoard(platform) ? 32768 : 32;
    // The diffuser family starts with the visuals paused.
    m_commandPlayeur = GlobalSettings::getMarque() == QLatin1String("LUMBRA") ? 0 : 3;
    // Text that is not a number gives 0 through toInt, which equals the field's default.
    const QString audio = getParam(QStringLiteral("#400#"), QStringLiteral("DATA/SCREEN.txt"));
    if (isSetValue(audio) && audio != QLatin1String("PB_OPEN"))
        m_sortieAudio = audio.toInt();
    const QString aspectFile = dataPath(QStringLiteral("DATA/ASPECTMODE.txt"));
    if (!aspectFile.isEmpty() && QFileInfo::exists(aspectFile)) {
        // The file's digit is not the stored mode: "1" gives 1 but "2" gives 3, and anything else
        // leaves 0.
        const QString mode = getParam(QStringLiteral("#000#"), QStringLiteral("DATA/ASPECTMODE.txt"));
        qDebug().noquote() << "ASPECTMODE" << mode;
        if (mode == QLatin1String("1")) {
            m_aspectMode = 1;
            qDebug() << "ASPECTMODE=FILL";
        } else if (mode == QLatin1String("2")) {
            m_aspectMode = 3;
        }
    }
}

API_OMXPLAYER::~API_OMXPLAYER()
{
    // It knows the players' slots, members of this item.
    delete std::exchange(m_handover, nullptr);
    // Quitting players included.
    for (QProcess *p : findChildren<QProcess *>(Qt::FindDirectChildrenOnly)) {
        // Disconnected before the kill, because waitForFinished would otherwise deliver finished
        // to handlers of an item that is being destroyed.
        p->disconnect();
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            // Blocks the calling thread for up to one second per process still running, so several
            // stubborn ones add up.
            p->waitForFinished(1000);
        }
    }
    // The players are gone: their windows go with this item.
    for (const QPointer<QWindow> &box : m_box)
        delete box.data();
}

void API_OMXPLAYER::newPlayerProcess(int which)
{
    // The former object in the slot is neither stopped nor deleted here. As long as it stays
    // connected it reports under the same index as its successor, so the caller must deal with it
    // first.
    auto *p = new QProcess(this);
    p->setProcessChannelMode(QProcess::MergedChannels);
    connect(p, &QProcess::readyReadStandardOutput, this, [this, which] { readOutput(which); });
    connect(p, &QProcess::finished, this, [this, which](int code) { finishedPlayer(which, code); });
    (which == 0 ? _omx : _omx2) = p;
}

bool API_OMXPLAYER::mpvBoard() const
{
    return backendFor(GlobalSettings::getSystemBoard(), false) == Backend::MpvPair;
}

bool API_OMXPLAYER::isRunning(int which) const
{
    const QProcess *p = which == 0 ? _omx : _omx2;
    // A process still in its Starting state counts as running.
    return p->state() != QProcess::NotRunning;
}

QString API_OMXPLAYER::socketName(int which) const
{
    QString dir = dataPath(QStringLiteral("TEMP/"));
    // Cuts the five characters of "TEMP/" off again, so "/x/TEMP/" becomes "/x/". An empty path
    // stays empty and falls back to the system's temporary directory.
    dir.chop(5);
    if (dir.isEmpty())
        dir = QDir::tempPath() + QLatin1Char('/');
    return mpvSocketName(dir, m_screen, which == 1);
}

void API_OMXPLAYER::setSource(const QString &value)
{
    // An empty value is ignored: the former source stays and no signal goes out.
    if (value.isEmpty())
        return;
    qDebug().noquote() << QStringLiteral("OMXPlayer->setSource=") + value;
    const QString platform = GlobalSettings::getSystemBoard();
    if (isStream(value)) {
        // A stream address skips the file checks, and the duration keeps its former value.
        m_source = value;
    } else {
        const QString path = localPath(value);
        // A name that reads as an option would change the player's command line.
        if (path.startsWith(QLatin1Char('-')) || !QFileInfo(path).isFile()) {
            qDebug() << "OMXPlayer->setSource [ERROR] Le fichier source n'existe pas";
            // The source becomes empty rather than staying on the previous video, and
            // sourceChanged is still emitted below, so the page can notice the refusal.
            m_source.clear();
        } else {
            m_source = value;
            // The last file's length must not time this one's slide.
            if (mpvBoard()) {
                m_duration = QString::number(knownLength(m_source));
                emit durationChanged();
            }
            if (isOmxBoard(platform) && m_commandPlayeur == 1) {
                const QStringList args = omxProbe(path);
                qDebug().noquote() << "OMXPlayerInfo->source: " << args;
                // A QProcess runs one program at a time and refuses a start while busy, so an
                // earlier probe has to be gone before the new one begins.
                if (_omxInfo->state() != QProcess::NotRunning) {
                    _omxInfo->write("q");
                    _omxInfo->kill();
                    _omxInfo->waitForFinished(1000);
                }
                ProgramLauncher::start(_omxInfo, QStringLiteral("stdbuf"), args);
                // Keeps the previous file's length from standing while the probe is still working.
                m_duration = QStringLiteral("0");
                emit durationChanged();
            }
        }
    }
    emit sourceChanged();
}

// The player is handed the local file (names with "#", "%" or spaces are
// not URL syntax to it), or the stream address as written.
QString API_OMXPLAYER::playerSource(const QString &source) const
{
    return isStream(source) ? source : localPath(source);
}

void API_OMXPLAYER::setPlaylist(const QStringList &value)
{
    m_playlist = value;
    for (int i = 0; i < m_playlist.size(); ++i)
        qDebug().noquote() << QStringLiteral("m_playlist(%1)").arg(i) << m_playlist.at(i);
    emit playlistChanged();
}

void API_OMXPLAYER::setPlaylistText(const QStringList &value)
{
    m_playlistText = value;
    for (int i = 0; i < m_playlistText.size(); ++i)
        qDebug().noquote() << QStringLiteral("m_playlistText(%1)").arg(i) << m_playlistText.at(i);
    emit playlistTextChanged();
}

void API_OMXPLAYER::setPosition(int value)
{
    qDebug().noquote() << QStringLiteral("OMXPlayer->setPosition=%1").arg(value);
    // Negative values become 0, so setPosition(-5) also reaches videoSynchro below, just as
    // setPosition(0) does.
    m_seek = qMax(0, value);
    m_positionTexte = positionText(m_seek);
    if (m_seek == 0)
        videoSynchro();
    emit seekChanged();
}

void API_OMXPLAYER::setWindow(const QString &value)
{
    const QString platform = GlobalSettings::getSystemBoard();
    if (value.isEmpty())
        return;
    qDebug().noquote() << QStringLiteral("OMXPlayer->setWindow (%1)=").arg(m_screen) + value;
    const QString rotation = getParam(QStringLiteral("#300#"), QStringLiteral("DATA/SCREEN.txt"));
    const Window w = computeWindow(value, m_screen, platform, rotation, s_decalageX);
    // A refused value leaves the former window, orientation and display untouched and emits
    // nothing.
    if (!w.accepted)
        return;
    m_window = w.window;
    m_orientation = w.orientation;
    if (w.secondHdmi)
        m_display = 2;
    emit windowChanged();
}

void API_OMXPLAYER::setScreen(int value)
{
    // Zero is the field's initial value and is refused here, so a screen number once set cannot be
    // cleared.
    if (value == 0)
        return;
    qDebug().noquote() << QStringLiteral("OMXPlayer->setScreen=%1").arg(value);
    m_screen = value;
    emit screenChanged();
}

void API_OMXPLAYER::setIndice(int value)
{
    qDebug().noquote() << QStringLiteral("OMXPlayer->setIndice=%1").arg(value);
    m_indice = value;
    emit indiceChanged();
}

void API_OMXPLAYER::setTempsAffiche(int value)
{
    qDebug().noquote() << QStringLiteral("OMXPlayer->setTempsAffiche=%1").arg(value);
    m_tempsAffiche = value;
    emit tempsAfficheChanged();
}

void API_OMXPLAYER::setCommandPlayeur(int value)
{
    qDebug().noquote() << QStringLiteral("OMXPlayer->setCommandPlayeur=%1").arg(value);
    // Bit 0: visuals play; bit 1: videos play.
    if (value & 1) {
        qDebug() << "AFFICHE=PLAY";
        m_commandPlayeur = 1;
    } else {
        qDebug() << "AFFICHE=PAUSE";
        m_commandPlayeur = 0;
    }
    const int videoPlay = (value & 2) ? 1 : 0;
    // Acts on a change only, so repeating a command neither stops the timers nor touches the
    // players.
    if (videoPlay != m_videoPlay) {
        m_videoPlay = videoPlay;
        qDebug() << (videoPlay ? "VIDEO=PLAY" : "VIDEO=PAUSE");
        if (!videoPlay) {
            // A pending pre-start would otherwise still fire during the pause. Resuming does not
            // start these timers again here.
            m_preStartTimer[0]->stop();
            m_preStartTimer[1]->stop();
        }
        // Only the playing players follow the command: a pre-started one
        // stays paused until its slide.
        if (statusVideo == PLAYVIDEO)
            setPaused(0, !videoPlay);
        if (statusVideo2 == PLAYVIDEO)
            setPaused(1, !videoPlay);
    }
    emit commandPlayeurChanged();
}

void API_OMXPLAYER::setActiveRadio(bool value)
{
    qDebug().noquote() << QStringLiteral("OMXPlayer->setActiveRadio=%1").arg(value);
    m_activeRadio = value;
    emit activeRadioChanged();
}

void API_OMXPLAYER::setActiveSinglePlayeur(bool value)
{
    qDebug().noquote() << QStringLiteral("OMXPlayer->setactiveSinglePlayeur=%1").arg(value);
    m_activeSinglePlayeur = value;
    emit activeSinglePlayeurChanged();
}

void API_OMXPLAYER::setHostWindow(QWindow *value)
{
    if (m_host == value)
        return;
    // Held through a QPointer, so it turns null by itself if the page's window is destroyed.
    // Player windows that already exist are not moved to the new host here.
    m_host = value;
    emit hostWindowChanged();
}

void API_OMXPLAYER::setCommandVolume(int value)
{
    qDebug().noquote() << QStringLiteral("OMXPlayer->setCommandVolume=%1").arg(value);
    // Stored without a range check, and no running player is told from here.
    m_commandVolume = value;
    emit commandVolumeChanged();
}
