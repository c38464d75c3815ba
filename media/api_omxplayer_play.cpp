// Playback of the external players: starts, the pre-start of the next video
// in the idle player, the hand-over, pauses, stops and what the players say.
#include "api_omxplayer.h"

#include "datapath.h"
#include "externalplayerargs.h"
#include "globalsettings.h"
#include "programlauncher.h"
#include "videocolour.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSaveFile>
#include <QTime>
#include <QTimer>

#include <cstdlib>
#include <utility>

#ifdef KELVO_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

using namespace ExternalPlayer;

namespace {

QString now()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss-->"));
}

const char *const Tag[2] = {"<--API_OMXPLAYER-->", "<--API_OMXPLAYER-2->"};
const char *const Stars = "*********************";

// The players' colour script in the data tree's TEMP folder (never a
// shared temporary folder: the players run it), written when it is not
// there as it should be; empty when it cannot be written (the players then
// show HDR files as they are).
QString colourScript()
{
    const QString folder = dataPath(QStringLiteral("TEMP/"));
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return QString();
    const QString path = QDir(folder).filePath(QStringLiteral("video-colour.lua"));
    const QByteArray script = VideoColour::externalScript();
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.read(script.size() + 1) == script)
        return path;
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(script) == script.size() && file.commit())
        return path;
    qWarning().noquote() << "Video colour: cannot write" << path << file.errorString();
    return QString();
}

#ifdef KELVO_HAVE_XCB
// The X server's connection of the program; null on another platform.
xcb_connection_t *x11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}
#endif

// Qt selects the redirection of its windows' children on every window: a
// player's map and resize requests inside it would never be carried out.
void letChildrenMap(QWindow *window)
{
#ifdef KELVO_HAVE_XCB
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    const uint32_t mask = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_VISIBILITY_CHANGE
                        | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE
                        | XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_COLOR_MAP_CHANGE
                        | XCB_EVENT_MASK_OWNER_GRAB_BUTTON;
    xcb_change_window_attributes(connection, xcb_window_t(window->winId()), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
#else
    Q_UNUSED(window);
#endif
}

// A window brought on screen is painted with its background by the X
// server before its client draws: a player's window and those of the
// player inside it would show black until the player's next picture. With
// no background the screen keeps what was there (the slide's picture) for
// that moment.
void paintNoBackground(QWindow *window)
{
#ifdef KELVO_HAVE_XCB
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    const uint32_t none = XCB_BACK_PIXMAP_NONE;
    QList<xcb_window_t> windows{xcb_window_t(window->winId())};
    // The player's own windows below it, sixteen at most.
    for (qsizetype i = 0; i < windows.size() && i < 16; ++i) {
        xcb_change_window_attributes(connection, windows.at(i), XCB_CW_BACK_PIXMAP, &none);
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, windows.at(i)), nullptr);
        if (!tree)
            continue;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int c = 0; c < xcb_query_tree_children_length(tree) && windows.size() < 16; ++c)
            windows << children[c];
        free(tree);
    }
    xcb_flush(connection);
#else
    Q_UNUSED(window);
#endif
}

} // namespace

QStringList API_OMXPLAYER::commonArguments(bool loop) const
{
    const QString platform = GlobalSettings::getSystemBoard();
    if (isOmxBoard(platform)) {
        OmxCommon c;
        c.window = m_window.isEmpty() ? QStringLiteral("0,0,1920,1080") : m_window;
        c.secondHdmi = m_display == 2;
        c.orientation = m_orientation.isEmpty() ? QStringLiteral("0") : m_orientation;
        c.positionText = m_positionTexte;
        c.brand = GlobalSettings::getMarque();
        c.sortieAudio = m_sortieAudio;
        c.aspectMode = m_aspectMode;
        c.loop = m_activeLoop;
        return omxCommon(c);
    }
    MpvCommon c;
    c.window = m_window.isEmpty() ? QStringLiteral("1920x1080+0+0") : m_window;
    c.orientation = m_orientation.isEmpty() ? QStringLiteral("0") : m_orientation;
    c.positionText = m_positionTexte;
    c.loop = loop;
    // Asked to loop, but the next slide shows another video: the hand-over
    // takes it from its last frame. Without the loop it quits at its end.
    c.holdLastFrame = !loop && m_activeLoop;
    c.platform = platform;
    return mpvCommon(c);
}

bool API_OMXPLAYER::playsOn(int index) const
{
    // Without a list there is no next video to hand over to.
    if (index < 0 || index >= m_playlist.size())
        return true;
    const int next = index + 1 < m_playlist.size() ? index + 1 : 0;
    return m_playlist.at(next) == m_playlist.at(index);
}

QStringList API_OMXPLAYER::preStartTail(int which, const QString &source) const
{
    const QString src = playerSource(source);
    if (isOmxBoard(GlobalSettings::getSystemBoard()))
        return omxVolume(m_activeRadio, m_commandVolume)
             << QStringLiteral("--layer") << QString::number(m_layer) << src;
    const int index = m_indiceSuivant;
    return mpvAudio(m_activeRadio, source)
         << QStringLiteral("--input-ipc-server=") + socketName(which) << src
         << mpvOverlay(m_playlistText, index, source)
         // Held at its first frame until its slide comes; a restarted
         // stream is on screen already and plays at once.
         << (m_restarting ? QStringList() : QStringList{QStringLiteral("--pause")}) << QStringLiteral("--hr-seek=yes") << QStringLiteral("--cache=yes")
         << QStringLiteral("--cache-pause-wait=3");
}

bool API_OMXPLAYER::startPlayer(int which, const QStringList &arguments)
{
    QProcess *p = which == 0 ? _omx : _omx2;
    m_paused[which] = false;
    m_relance[which] = false;
    m_soundOnly[which] = false;
    m_lengthOf[which] = -1;
    m_lengthAsk[which] = 0;
    m_frameAsk[which] = 0;
    ++m_playerRun[which];
    if (!isOmxBoard(GlobalSettings::getSystemBoard())) {
        // A box without a sound device still plays a file to its end: a
        // file of sound only would otherwise end at once.
        QStringList all = QStringList{QStringLiteral("--audio-fallback-to-null=yes")} + arguments;
        // A new player: the connection to the last one's socket is done.
        if (QLocalSocket *socket = which == 0 ? _mpvSocket : _mpvSocket2)
            socket->abort();
        // mpv makes its socket, not the folder that holds it.
        QDir().mkpath(QFileInfo(socketName(which)).absolutePath());
        if (const QString script = colourScript(); !script.isEmpty())
            all.prepend(QStringLiteral("--script=") + script);
        QFile::remove(socketName(which));
        if (GlobalSettings::getSystemBoard() == QLatin1String("windows"))
            return ProgramLauncher::start(p, executableFolder() + QStringLiteral("/mpv.exe"), all);
        return ProgramLauncher::start(p, QStringLiteral("stdbuf"),
                                      QStringList{QStringLiteral("-o"), QStringLiteral("0"), QStringLiteral("-i"),
                                                  QStringLiteral("0"), QStringLiteral("/usr/bin/mpv")}
                                          + all);
    }
    return ProgramLauncher::start(p, QStringLiteral("stdbuf"), arguments);
}

quint64 API_OMXPLAYER::preparePlayerWindow(int which, bool onTop, bool visible)
{
    if (!m_host || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return 0;
    if (!m_box[which] || m_box[which]->parent() != m_host) {
        delete m_box[which];
        m_box[which] = new QWindow(m_host.data());
        m_box[which]->setFlag(Qt::WindowTransparentForInput);
    }
    QWindow *box = m_box[which];
    placePlayerWindow(which, !visible);
    box->create();
    onTop ? box->raise() : box->lower();
    box->show();
    letChildrenMap(box);
    // mpv looks at its window as soon as it starts: the server must know
    // the window's place and state by then.
    QGuiApplication::sync();
    return box->winId();
}

void API_OMXPLAYER::placePlayerWindow(int which, bool parked)
{
    QWindow *box = m_box[which];
    if (!box || !m_host)
        return;
    const Box g = parseGeometry(m_window.isEmpty() ? QStringLiteral("1920x1080+0+0") : m_window);
    if (!g.valid())
        return;
    // The geometry is on the screen; the window lies in the page's window.
    const QPoint origin = m_host->geometry().topLeft();
    if (parked)
        box->setGeometry(-g.width - 1, -g.height - 1, g.width, g.height);
    else
        box->setGeometry(g.x - origin.x(), g.y - origin.y(), g.width, g.height);
}

void API_OMXPLAYER::showPlayerWindow(int which)
{
    if (m_box[which]) {
        paintNoBackground(m_box[which]);
        placePlayerWindow(which, false);
        m_box[which]->raise();
        m_box[which]->show();
        QGuiApplication::sync();
    }
    // A picture of its own is up now: the one kept goes.
    releaseHeldPicture();
}

void API_OMXPLAYER::hidePlayerWindow(int which)
{
    if (m_box[which])
        m_box[which]->hide();
}

void API_OMXPLAYER::watchLoading()
{
    bool awaiting = false;
    for (int which = 0; which < 2; ++which) {
        QProcess *p = which == 0 ? _omx : _omx2;
        if (!awaitingFirst(which) || p->state() != QProcess::Running) {
            m_loadingTicks[which] = -1;
            continue;
        }
        awaiting = true;
        // utime and stime, the 14th and 15th fields, after the name in parentheses.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(p->processId()));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.read(1024);
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        const qint64 ticks = fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1;
        // A player waiting idle (a stalled stream) takes a tick now and
        // then; one decoding takes some of every half second.
        if (m_loadingTicks[which] >= 0 && ticks - m_loadingTicks[which] >= 3)
            emit stillLoading();
        m_loadingTicks[which] = ticks;
    }
    if (!awaiting)
        m_loadingWatch->stop();
}

bool API_OMXPLAYER::awaitingFirst(int which) const
{
    return m_handover->awaitingFrame() && m_handover->playing() == which + 1;
}

bool API_OMXPLAYER::Slot::handoverFrameReady() const
{
    // A pre-started player still opening its file has nothing to show.
    const int status = m_item->status(m_which);
    return status == PAUSEVIDEOOK || status == PLAYVIDEO;
}

void API_OMXPLAYER::handOverTo(int which)
{
    qDebug().noquote() << Tag[which] + QStringLiteral("hand-over");
    if (!m_slot[which].handoverFrameReady()) {
        // The playing one keeps the screen, and the slide starts with its picture.
        qDebug().noquote() << Tag[which] + QStringLiteral("hand-over waits for the first frame");
        m_loadingWatch->start();
    }
    m_handover->setCurrent(m_source, m_slidePicture);
    m_handover->takeOver(which + 1, false, 0, 0);
}

void API_OMXPLAYER::showHandedOver(int which)
{
    if (m_soundOnly[which]) {
        hidePlayerWindow(which);
    } else {
        showPlayerWindow(which);
    }
    // A pre-started player waits paused for its slide.
    if (m_paused[which])
        setPaused(which, m_videoPlay == 0);
}

void API_OMXPLAYER::retirePlayer(int which)
{
    stopPlayer(which);
    (which == 0 ? m_source_play : m_source_play2).clear();
    (which == 0 ? statusVideo : statusVideo2) = STOPVIDEO;
}

bool API_OMXPLAYER::showsPicture(int which) const
{
    const QWindow *box = m_box[which];
    // A parked window lies left of the page.
    return mpvBoard() && isRunning(which) && !m_soundOnly[which] && box && box->isVisible()
        && box->x() + box->width() > 0;
}

void API_OMXPLAYER::holdPicture(int which)
{
    releaseHeldPicture();
    QProcess *p = which == 0 ? _omx : _omx2;
    qDebug().noquote() << Tag[which] + QStringLiteral("keeps its last picture until the next one");
    setPaused(which, true);
    m_handover->playerGone(which + 1);
    p->disconnect(this);
    connect(p, &QProcess::readyReadStandardOutput, p, [p] { p->readAll(); });
    m_held = p;
    m_heldBox = std::exchange(m_box[which], nullptr);
    QPointer<QWindow> box = m_heldBox;
    connect(p, &QProcess::finished, p, [p, box] {
        delete box.data();
        p->deleteLater();
    });
    newPlayerProcess(which);
    (which == 0 ? m_source_play : m_source_play2).clear();
    (which == 0 ? statusVideo : statusVideo2) = STOPVIDEO;
    m_handover->setFrameKept(true);
}

void API_OMXPLAYER::releaseHeldPicture()
{
    m_handover->setFrameKept(false);
    if (QWindow *box = std::exchange(m_heldBox, nullptr))
        box->hide();
    QProcess *p = std::exchange(m_held, nullptr);
    if (!p || p->state() == QProcess::NotRunning)
        return;
    qDebug().noquote() << QStringLiteral("<--API_OMXPLAYER-->the picture kept goes");
    // Left to end on its own time, as a stopped player (stopPlayer).
    p->terminate();
    QTimer::singleShot(2000, p, [p] {
        if (p->state() != QProcess::NotRunning)
            p->kill();
    });
}

void API_OMXPLAYER::stopPlayer(int which)
{
    QProcess *p = which == 0 ? _omx : _omx2;
    m_handover->playerGone(which + 1);
    // Out of sight before the player takes its time to quit.
    hidePlayerWindow(which);
    if (p->state() == QProcess::NotRunning)
        return;
    if (mpvBoard())
        sendLine(which, mpvCommandLine({QStringLiteral("\"quit\"")}));
    else
        p->write("q");
    p->closeWriteChannel();
    // The quitting player is left to end on its own time, off this item:
    // the screen and every timer of the box go on meanwhile, and its exit is
    // not taken for the next player's. It gets 2 s (nothing waits on it, and
    // a loaded box may read its key late), then it is killed.
    p->disconnect(this);
    connect(p, &QProcess::readyReadStandardOutput, p, [p] { p->readAll(); });
    // It may still draw in its window: the next player gets a new one, and
    // the old goes with the process.
    QPointer<QWindow> retired;
    if (mpvBoard())
        retired = std::exchange(m_box[which], nullptr);
    connect(p, &QProcess::finished, p, [p, retired] {
        delete retired.data();
        p->deleteLater();
    });
    QTimer::singleShot(2000, p, [p] {
        if (p->state() != QProcess::NotRunning)
            p->kill();
    });
    newPlayerProcess(which);
}

void API_OMXPLAYER::writeKey(int which, const QByteArray &key)
{
    QProcess *p = which == 0 ? _omx : _omx2;
    if (p->state() == QProcess::Running)
        p->write(key);
}

void API_OMXPLAYER::setPaused(int which, bool paused)
{
    if (!isRunning(which) || m_paused[which] == paused)
        return;
    m_paused[which] = paused;
    if (mpvBoard())
        which == 0 ? mpvpause(paused) : mpvpause2(paused);
    else
        writeKey(which, "p");
}

void API_OMXPLAYER::play(bool activeloop)
{
    m_loadedAhead = -1;
    m_arguments.clear();
    m_activeLoop = activeloop;
    m_pauseRequested = false;
    if (m_source.isEmpty()) {
        qDebug() << "OMXPlayer->setSource [ERROR] Le fichier source est vide";
        emit failed(QStringLiteral("no playable file"));
        return;
    }
    const QString platform = GlobalSettings::getSystemBoard();
    const Backend backend = backendFor(platform, m_activeSinglePlayeur);
    if (backend == Backend::None)
        return;
    if (backend == Backend::OmxSingle) {
        QStringList args = commonArguments(m_activeLoop);
        args << QStringLiteral("--layer") << QString::number(m_layer--) << omxVolume(m_activeRadio, m_commandVolume)
             << playerSource(m_source);
        stopPlayer(0);
        startPlayer(0, args);
        qDebug().noquote() << now() + QStringLiteral("OMXPlayer->play: (%1)").arg(m_screen) << args;
        m_source_play = m_source;
        statusVideo = PLAYVIDEO;
        qDebug().noquote() << Stars << "statusVideo==PLAYVIDEO" << Stars;
        return;
    }
    const bool omx = backend == Backend::OmxPair;
    // A video handed over at its slide's end holds its last frame should
    // the slide change come late; one that shows again plays on in a loop.
    const bool loopA = m_activeLoop && playsOn(m_indice);
    m_arguments = commonArguments(loopA);
    m_indiceSuivant = m_indice + 1 < m_playlist.size() ? m_indice + 1 : 0;
    if (omx && m_layer <= 2)
        m_layer = 32768;
    if (!m_source_play.isEmpty() && m_source_play == m_source_play2)
        qDebug() << "Source identique!!!!";
    // The omxplayer pair goes on with a player only while the visuals play.
    const int resume = m_handover->resumingPlayer(m_source, omx ? m_commandPlayeur == 1 : true);
    const bool arm = omx ? m_commandPlayeur == 1 : m_commandPlayeur != 0;
    const int delay = m_tempsAffiche - 2000;
    if (resume == 1) {
        qDebug().noquote() << Stars << "statusVideo==PLAYVIDEO" << Stars;
        if (mpvBoard())
            handOverTo(0);
        else
            setPaused(0, m_videoPlay == 0);
        statusVideo = PLAYVIDEO;
        if (arm) {
            statusVideo2 = PAUSEVIDEO;
            if (delay >= 0)
                m_preStartTimer[1]->start(delay);
        }
    } else if (resume == 2) {
        qDebug().noquote() << Stars << "statusVideo2==PLAYVIDEO" << Stars;
        if (mpvBoard())
            handOverTo(1);
        else
            setPaused(1, m_videoPlay == 0);
        statusVideo2 = PLAYVIDEO;
        if (arm) {
            statusVideo = PAUSEVIDEO;
            if (delay >= 0)
                m_preStartTimer[0]->start(delay);
        }
    } else {
        if (omx)
            qDebug().noquote() << Stars << "Condition PLAY SOURCE" << Stars;
        m_source_play = m_source;
        QStringList args = m_arguments;
        if (omx)
            args << QStringLiteral("--layer") << QString::number(m_layer--)
                 << omxVolume(m_activeRadio, m_commandVolume) << playerSource(m_source);
        stopPlayer(0);
        stopPlayer(1);
        m_source_play2.clear();
        // Its window stays parked until its first frame: a player slow to
        // start, or a file of sound only, would leave it black over the
        // page's picture meanwhile.
        if (!omx)
            args << mpvWindowId(preparePlayerWindow(0, true, false)) << QStringLiteral("--input-ipc-server=") + socketName(0)
                 << mpvAudio(m_activeRadio, m_source) << playerSource(m_source)
                 << mpvOverlay(m_playlistText, m_indice, m_source);
        startPlayer(0, args);
        m_looping[0] = !omx && loopA;
        if (!omx) {
            // Shown from its first frame on: the new process has drawn nothing yet.
            statusVideo = STOPVIDEO;
            m_handover->setCurrent(m_source, m_slidePicture);
            m_handover->takeOver(1, false, 0, 0);
            m_loadingWatch->start();
        }
        qDebug().noquote() << now() + QStringLiteral("OMXPlayer->play: (%1)").arg(m_screen) << args;
        statusVideo = PLAYVIDEO;
        statusVideo2 = arm ? PAUSEVIDEO : STOPVIDEO;
        qDebug().noquote() << Stars << "statusVideo==PLAYVIDEO" << Stars;
        qDebug().noquote() << "m_commandPlayeur=" << m_commandPlayeur;
        if (arm && delay >= 0)
            m_preStartTimer[1]->start(delay);
    }
}

void API_OMXPLAYER::preStart(int which)
{
    if (m_indiceSuivant >= m_playlist.size())
        return;
    const QString next = m_playlist.at(m_indiceSuivant);
    QString &sourcePlay = which == 0 ? m_source_play : m_source_play2;
    int &status = which == 0 ? statusVideo : statusVideo2;
    qDebug().noquote() << Tag[which] + QStringLiteral("startPlayPause()%1 ").arg(which == 0 ? "" : "2")
                              + (which == 0 ? "m_source_play=" : "m_source_play2=") + next;
    const QString path = playerSource(next);
    const int other = which == 0 ? 1 : 0;
    // This player holds the screen until the other one has its picture:
    // its next video waits for the end of that hand-over.
    if (awaitingFirst(other) && m_handover->retiring() == which + 1) {
        m_preStartTimer[which]->start(200);
        return;
    }
    // The playing mpv loops on through the next slide: nothing to pre-start.
    const bool playingOn = mpvBoard() && !m_restarting && isRunning(other) && m_looping[other]
                        && (other == 0 ? m_source_play : m_source_play2) == next;
    if (next.isEmpty() || next == QLatin1String("NULL") || path.startsWith(QLatin1Char('-')) || playingOn) {
        stopPlayer(which);
        sourcePlay.clear();
        status = STOPVIDEO;
        return;
    }
    stopPlayer(which);
    sourcePlay = next;
    const bool loop = m_activeLoop && playsOn(m_indiceSuivant);
    QStringList args = mpvBoard() ? commonArguments(loop) : m_arguments;
    // Held below the playing player until its slide; a restarted stream
    // is its slide's video already. Its window shows only while the
    // playing one covers it: its first frame must not stand for a video
    // that failed.
    if (mpvBoard()) {
        // A player waiting for its first frame is parked off the page: it
        // covers nothing yet.
        const bool covered = isRunning(other) && m_box[other] && m_box[other]->isVisible()
                          && m_box[other]->x() + m_box[other]->width() > 0;
        args << mpvWindowId(preparePlayerWindow(which, m_restarting, m_restarting || covered));
    }
    args << preStartTail(which, next);
    if (isOmxBoard(GlobalSettings::getSystemBoard()))
        --m_layer;
    status = PAUSEVIDEO;
    startPlayer(which, args);
    // mpv starts paused at its first frame (--pause).
    if (mpvBoard()) {
        m_paused[which] = !m_restarting;
        m_looping[which] = loop;
    }
    qDebug().noquote() << QString::fromLatin1(Tag[0]) + now()
                              + QStringLiteral("OMXPlayer%1->play: (%2)").arg(which == 0 ? "" : "2").arg(m_screen)
                       << args;
    m_pauseRequested = false;
    // The playing omxplayer quits by the clock at its slide's end; the
    // playing mpv stays on screen until the pre-started one is on top.
    if (m_commandPlayeur == 1 && !mpvBoard())
        m_stopTimer[which == 0 ? 1 : 0]->start();
}

void API_OMXPLAYER::startPlayPause() { preStart(0); }
void API_OMXPLAYER::startPlayPause2() { preStart(1); }

void API_OMXPLAYER::pause()
{
    if (isRunning(0)) {
        qDebug().noquote() << QStringLiteral("<--API_OMXPLAYER-->pause(screen%1)").arg(m_screen);
        // mpv plays on to its end: the hand-over takes it from there.
        if (!mpvBoard())
            setPaused(0, true);
        m_pauseRequested = true;
    }
    emit paused();
}

void API_OMXPLAYER::pause2()
{
    if (isRunning(1)) {
        qDebug().noquote() << QStringLiteral("<--API_OMXPLAYER-2-->pause(screen%1)").arg(m_screen);
        if (!mpvBoard())
            setPaused(1, true);
        m_pauseRequested = true;
    }
    emit paused();
}

void API_OMXPLAYER::startStop()
{
    stopPlayer(0);
    m_source_play.clear();
    statusVideo = STOPVIDEO;
}

void API_OMXPLAYER::startStop2()
{
    stopPlayer(1);
    m_source_play2.clear();
    statusVideo2 = STOPVIDEO;
}

// Whether the playing player `which` must stay until the hand-over: the
// other mpv holds the video of the slide now starting.
bool API_OMXPLAYER::keepUntilHandOver(int which) const
{
    const int other = which == 0 ? 1 : 0;
    const QString &mine = which == 0 ? m_source_play : m_source_play2;
    const QString &theirs = other == 0 ? m_source_play : m_source_play2;
    return mpvBoard() && isRunning(other) && !m_source.isEmpty() && theirs == m_source && mine != m_source;
}

bool API_OMXPLAYER::playsThrough(int which) const
{
    const int other = which == 0 ? 1 : 0;
    const QString &mine = which == 0 ? m_source_play : m_source_play2;
    const QString &theirs = other == 0 ? m_source_play : m_source_play2;
    return mpvBoard() && isRunning(which) && m_looping[which] && !m_source.isEmpty() && mine == m_source
        && !(isRunning(other) && theirs == m_source);
}

void API_OMXPLAYER::hideUncovered()
{
    const bool covered = (isRunning(0) && statusVideo == PLAYVIDEO) || (isRunning(1) && statusVideo2 == PLAYVIDEO);
    if (covered)
        return;
    // Moved out of the page rather than unmapped: mpv keeps drawing in a
    // mapped window and shows at once when it comes back.
    for (int which = 0; which < 2; ++which)
        if (isRunning(which))
            placePlayerWindow(which, true);
}

void API_OMXPLAYER::stop()
{
    bool keep[2] = {false, false};
    for (int which = 0; which < 2; ++which) {
        if (!isRunning(which) || (which == 0 ? statusVideo : statusVideo2) != PLAYVIDEO)
            continue;
        if (keepUntilHandOver(which)) {
            qDebug().noquote() << QStringLiteral("OMXPlayer%1->stop at the hand-over").arg(which == 0 ? "" : "2");
            m_handover->retireAtHandOver(which + 1);
        } else if (playsThrough(which)) {
            // The same video goes on in a loop: restarting it would cut it.
            qDebug().noquote() << QStringLiteral("OMXPlayer%1->plays on").arg(which == 0 ? "" : "2");
            keep[which] = true;
        }
    }
    for (int which = 0; which < 2; ++which) {
        int &status = which == 0 ? statusVideo : statusVideo2;
        if (!isRunning(which) || status != PLAYVIDEO || m_handover->retiring() == which + 1 || keep[which])
            continue;
        qDebug().noquote() << QStringLiteral("OMXPlayer%1->stop").arg(which == 0 ? "" : "2");
        // Its last picture stays until the next player's first frame, as
        // at a hand-over: the page under it still holds the picture of a
        // slide before the video. A slide with a picture of its own shows
        // that one meanwhile.
        if (showsPicture(which) && !m_slidePicture)
            holdPicture(which);
        else
            stopPlayer(which);
        status = STOPVIDEO;
        (which == 0 ? m_source_play : m_source_play2).clear();
        qDebug().noquote() << Stars << QStringLiteral("statusVideo%1==STOPVIDEO").arg(which == 0 ? "" : "2") << Stars;
    }
    hideUncovered();
    emit stopped();
}

void API_OMXPLAYER::init()
{
    qDebug() << "OMXPlayer->init";
    reset(-1);
}

void API_OMXPLAYER::leave()
{
    const int kept = m_loadedAhead;
    const bool loaded = kept >= 0 && isRunning(kept) && (status(kept) == PAUSEVIDEO || status(kept) == PAUSEVIDEOOK)
                     && sourcePlaying(kept) == m_loadedAheadSource;
    if (!loaded) {
        init();
        return;
    }
    qDebug().noquote() << QStringLiteral("OMXPlayer->init, the next video stays loaded: ") + m_loadedAheadSource;
    reset(kept);
    // Nothing plays over it now: it waits off the page.
    hideUncovered();
}

void API_OMXPLAYER::reset(int keep)
{
    m_pauseRequested = false;
    m_indice = 0;
    for (int i = 0; i < 2; ++i) {
        m_preStartTimer[i]->stop();
        m_restartTimer[i]->stop();
        m_pauseTimer[i]->stop();
        m_relance[i] = false;
        if (i == keep)
            continue;
        (i == 0 ? statusVideo : statusVideo2) = STOPVIDEO;
        (i == 0 ? m_source_play : m_source_play2).clear();
        m_handover->playerGone(i + 1);
    }
    if (keep < 0)
        m_loadedAhead = -1;
    m_layer = isOmxBoard(GlobalSettings::getSystemBoard()) ? 32768 : 32;
    releaseHeldPicture();
    if (isRunning(0) && keep != 0) {
        qDebug() << "_omx->write(q)";
        stopPlayer(0);
    }
    if (isRunning(1) && keep != 1) {
        qDebug() << "_omx2->write(q)";
        stopPlayer(1);
    }
}

void API_OMXPLAYER::preloadNext(int index, const QStringList &playlist, const QStringList &playlistText, bool activeloop)
{
    // The omxplayer pair pre-starts only from a playing video (its layers
    // and keys assume one); with the visuals paused nothing is pre-started.
    if (!mpvBoard() || m_commandPlayeur == 0 || index < 0 || index >= playlist.size())
        return;
    const QString next = playlist.at(index);
    if (next.isEmpty() || next == QLatin1String("NULL"))
        return;
    for (int which = 0; which < 2; ++which)
        if (isRunning(which) && sourcePlaying(which) == next && status(which) != PLAYVIDEO)
            return;
    // The idle player: not the one whose picture is on screen.
    const int which = isRunning(0) && statusVideo == PLAYVIDEO ? 1 : 0;
    if (isRunning(which) && status(which) == PLAYVIDEO)
        return;
    qDebug().noquote() << QStringLiteral("OMXPlayer->preload (%1)=").arg(m_screen) + next;
    // The lists as the page will hand them with the slide: the player's
    // overlay and loop are those of that slide.
    m_playlist = playlist;
    m_playlistText = playlistText;
    m_activeLoop = activeloop;
    m_indiceSuivant = index;
    m_preStartTimer[which]->stop();
    preStart(which);
    if (sourcePlaying(which) == next && isRunning(which)) {
        m_loadedAhead = which;
        m_loadedAheadSource = next;
    }
}

bool API_OMXPLAYER::holdsFrame(const QString &url) const
{
    for (int which = 0; which < 2; ++which)
        if (!url.isEmpty() && isRunning(which) && sourcePlaying(which) == url && status(which) == PAUSEVIDEOOK)
            return true;
    return false;
}

void API_OMXPLAYER::relanceStreaming()
{
    qDebug() << "<--API_OMXPLAYER-->relanceStreaming()";
    if (!m_relance[0])
        return;
    m_relance[0] = false;
    m_indiceSuivant = m_indice;
    m_arguments = commonArguments(m_activeLoop && playsOn(m_indice));
    m_restarting = true;
    preStart(0);
    m_restarting = false;
    // A restarted stream plays at once: its slide is on screen.
    statusVideo = PLAYVIDEO;
    setPaused(0, false);
}

void API_OMXPLAYER::relanceStreaming2()
{
}

void API_OMXPLAYER::videoSynchro()
{
    qDebug() << "OMXPlayer->videoSynchro";
    if (isRunning(0) && statusVideo == PLAYVIDEO) {
        qDebug() << "OMXPlayer->rewind";
        if (mpvBoard())
            sendLine(0, mpvCommandLine({QStringLiteral("\"seek\""), QStringLiteral("0"), QStringLiteral("\"absolute\"")}));
        else
            writeKey(0, "\x1b[D");
    }
    if (isRunning(1) && statusVideo2 == PLAYVIDEO) {
        qDebug() << "OMXPlayer2->rewind";
        if (mpvBoard())
            sendLine(1, mpvCommandLine({QStringLiteral("\"seek\""), QStringLiteral("0"), QStringLiteral("\"absolute\"")}));
        else
            writeKey(1, "\x1b[D");
    }
}

void API_OMXPLAYER::readOutput(int which)
{
    QProcess *p = which == 0 ? _omx : _omx2;
    // What arrived since the last signal: bounded by the pipe, never kept.
    const QByteArray chunk = p->readAll();
    if (chunk.contains("Connection refused"))
        m_relance[which] = true;
    if (const qsizetype at = chunk.indexOf(VideoColour::kScriptMarker); at >= 0) {
        const QByteArray params = chunk.mid(at + qstrlen(VideoColour::kScriptMarker), 64).split('\n').first().trimmed();
        const QList<QByteArray> both = params.split(',');
        const QString source = which == 0 ? m_source_play : m_source_play2;
        const QString path = localPath(source);
        qInfo().noquote() << Tag[which]
                                 + VideoColour::logLine(path.isEmpty() ? source : path, both.value(0).trimmed(),
                                                        both.value(1).trimmed());
    }
    int &status = which == 0 ? statusVideo : statusVideo2;
    const MpvStatus st = mpvBoard() ? parseMpvStatus(chunk) : MpvStatus();
    if (st.positionMs >= 0 && st.picture == m_soundOnly[which]) {
        // Nothing is drawn in a player's window for a file of sound only:
        // shown, it would freeze the page under it.
        m_soundOnly[which] = !st.picture;
        if (m_soundOnly[which]) {
            qDebug().noquote() << Tag[which] + QStringLiteral("sound only: the picture under it stays");
            hidePlayerWindow(which);
        }
    }
    if (st.durationMs >= 0 && takeStatusLength(which)) {
        m_lengthOf[which] = st.durationMs;
        // Only the player of the slide's file gives the slide its length.
        if ((which == 0 ? m_source_play : m_source_play2) == m_source && m_duration != QString::number(st.durationMs)) {
            m_duration = QString::number(st.durationMs);
            emit durationChanged();
        }
    }
    // mpv's status line comes with playback, so with the first frame (once
    // the player's output holds it: a file of sound only has none).
    const bool firstSeen = st.positionMs >= 0 && (!st.picture || frameOnOutput(which));
    if (awaitingFirst(which) && status == PLAYVIDEO && firstSeen)
        m_slot[which].firstFrame();
    if (status != PAUSEVIDEOOK)
        traiteReception(chunk);
    if (status != PAUSEVIDEO)
        return;
    if (mpvBoard()) {
        if (firstSeen)
            firstFrameReached(which);
        return;
    }
    status = PAUSEVIDEOOK;
    m_pauseRequested = false;
    qDebug().noquote() << Tag[which] + QStringLiteral("statusVideo%1==PAUSEVIDEOOK").arg(which == 0 ? "" : "2");
    m_pauseTimer[which]->start();
}

void API_OMXPLAYER::firstFrameReached(int which)
{
    int &status = which == 0 ? statusVideo : statusVideo2;
    if (awaitingFirst(which) && status == PLAYVIDEO)
        m_slot[which].firstFrame();
    if (status != PAUSEVIDEO)
        return;
    status = PAUSEVIDEOOK;
    m_pauseRequested = false;
    qDebug().noquote() << Tag[which] + QStringLiteral("statusVideo%1==PAUSEVIDEOOK").arg(which == 0 ? "" : "2");
}

void API_OMXPLAYER::traiteReception(const QByteArray &chunk)
{
    if (isOmxBoard(GlobalSettings::getSystemBoard())) {
        const qint64 pos = parseOmxPosition(chunk);
        if (pos >= 0) {
            m_position = int(qMin<qint64>(pos, INT_MAX));
            const int duration = m_duration.toInt();
            if (duration > 0 && !m_activeLoop && m_position + 500 > duration && !m_pauseRequested) {
                if (statusVideo == PLAYVIDEO) {
                    pause();
                    qDebug() << "<--API_OMXPLAYER-->Traite Reception->pause";
                } else if (statusVideo2 == PLAYVIDEO) {
                    pause2();
                    qDebug() << "<--API_OMXPLAYER-->Traite Reception->pause2";
                }
            }
            emit positionChanged();
        }
        if (chunk.contains("V:PortSettingsChanged:"))
            qDebug().noquote() << "<--API_OMXPLAYER-->" + now() + "PortSettingsChanged";
        const qint64 duration = parseOmxDuration(chunk);
        if (duration >= 0) {
            m_duration = QString::number(duration);
            emit durationChanged();
        }
        return;
    }
    const MpvStatus st = parseMpvStatus(chunk);
    if (st.positionMs < 0)
        return;
    m_position = int(qMin<qint64>(st.positionMs, INT_MAX));
    const int duration = m_duration.toInt();
    if (duration > 0 && !m_activeLoop && m_position + 1000 >= duration) {
        if (statusVideo == PLAYVIDEO)
            pause();
        else if (statusVideo2 == PLAYVIDEO)
            pause2();
    }
    emit positionChanged();
}

qint64 API_OMXPLAYER::knownLength(const QString &source) const
{
    for (int which = 0; which < 2; ++which)
        if (isRunning(which) && (which == 0 ? m_source_play : m_source_play2) == source && m_lengthOf[which] > 0)
            return m_lengthOf[which];
    return 0;
}

void API_OMXPLAYER::finishedPlayer(int which, int exitCode)
{
    QProcess *p = which == 0 ? _omx : _omx2;
    qDebug().noquote() << Tag[which] + QStringLiteral("Finished: (%1)").arg(m_screen) << exitCode;
    p->readAll();
    hidePlayerWindow(which);
    const bool neverShown = awaitingFirst(which);
    // Its file cannot play: the player it was to replace keeps its last
    // picture up, still, for a slide without a picture of its own, until
    // the next picture is drawn (as the embedded pair does).
    if (neverShown)
        m_handover->hideCurrent();
    m_handover->playerGone(which + 1);
    int &status = which == 0 ? statusVideo : statusVideo2;
    status = STOPVIDEO;
    // A player that ended early (a file it cannot play) no longer covers
    // the pre-started one.
    hideUncovered();
    m_paused[which] = false;
    m_pauseRequested = false;
    qDebug().noquote() << Tag[which] + QStringLiteral("statusVideo%1==STOPVIDEO").arg(which == 0 ? "" : "2");
    if (unsigned(exitCode) <= 1)
        emit stopped();
    if (neverShown)
        emit failed(QStringLiteral("the player ended before its first frame (exit %1)").arg(exitCode));
    if (m_relance[which])
        m_restartTimer[which]->start();
}

void API_OMXPLAYER::send_command(const QStringList &items) { sendLine(0, mpvCommandLine(items)); }
void API_OMXPLAYER::send_command2(const QStringList &items) { sendLine(1, mpvCommandLine(items)); }
void API_OMXPLAYER::set_property(const QString &prop, const QString &value) { sendLine(0, mpvSetPropertyLine(prop, value)); }
void API_OMXPLAYER::set_property2(const QString &prop, const QString &value) { sendLine(1, mpvSetPropertyLine(prop, value)); }
void API_OMXPLAYER::mpvpause(bool pause) { set_property(QStringLiteral("pause"), pause ? QStringLiteral("yes") : QStringLiteral("no")); }
void API_OMXPLAYER::mpvpause2(bool pause) { set_property2(QStringLiteral("pause"), pause ? QStringLiteral("yes") : QStringLiteral("no")); }
void API_OMXPLAYER::mpvontop(bool top) { set_property(QStringLiteral("ontop"), top ? QStringLiteral("yes") : QStringLiteral("no")); }
void API_OMXPLAYER::mpvontop2(bool top) { set_property2(QStringLiteral("ontop"), top ? QStringLiteral("yes") : QStringLiteral("no")); }
