#include "mpvobject.h"

#include "externalplayerargs.h"
#include "globalsettings.h"
#include "mpvrenderer.h"
#include "videocolour.h"

#include <QDebug>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QProcess>
#include <QQuickOpenGLUtils>
#include <QQuickWindow>
#include <QtNumeric>
#include <QSGRendererInterface>
#include <QSGSimpleTextureNode>
#include <QSGTexture>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <chrono>

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>

#include <clocale>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Reply ids of observed properties and of asynchronous reads. Nothing on the
// GUI thread waits for the player: with the basic render loop that thread
// also renders, and the player's core waits for it.
enum ReplyId : uint64_t {
    ObservePause = 0,
    ObserveDuration = 1,
    ReadPause = 10,
    ReadWidth = 11,
    ReadHeight = 12,
    ReadTimePos = 13,
    // Plus the item's source count: an answer about an older source is dropped.
    ReadVoConfigured = 1000,
    // The player's position while the first frame is awaited, for this source.
    ReadShownPos = uint64_t(1) << 38,
    // The output's size after a reconfiguration, for this source: there is
    // none when the reconfiguration was the last file's output going.
    ReadReconfigured = uint64_t(1) << 39,
    ReadVideoTrack = uint64_t(1) << 40,
    ReadStreamPos = uint64_t(1) << 41,
    ReadCacheState = uint64_t(1) << 42,
    // The answer to the colour filter set for this source.
    SetColourFilter = uint64_t(1) << 43,
};

// A string member of a map node; empty when absent.
QByteArray nodeString(const mpv_node &map, const char *key)
{
    if (map.format != MPV_FORMAT_NODE_MAP)
        return {};
    for (int i = 0; i < map.u.list->num; ++i)
        if (qstrcmp(map.u.list->keys[i], key) == 0 && map.u.list->values[i].format == MPV_FORMAT_STRING)
            return QByteArray(map.u.list->values[i].u.string);
    return {};
}

qint64 nodeInt(const mpv_node &map, const char *key)
{
    if (map.format != MPV_FORMAT_NODE_MAP)
        return 0;
    for (int i = 0; i < map.u.list->num; ++i)
        if (qstrcmp(map.u.list->keys[i], key) == 0 && map.u.list->values[i].format == MPV_FORMAT_INT64)
            return map.u.list->values[i].u.int64;
    return 0;
}

// What of the demuxer's state moves while it reads or a decoder takes
// packets; the rest (flags, seek ranges) says nothing of progress.
QByteArray cacheStateMark(const mpv_node &node)
{
    if (node.format != MPV_FORMAT_NODE_MAP)
        return {};
    QByteArray mark;
    for (int i = 0; i < node.u.list->num; ++i) {
        const char *key = node.u.list->keys[i];
        const mpv_node &value = node.u.list->values[i];
        if (qstrcmp(key, "total-bytes") != 0 && qstrcmp(key, "fw-bytes") != 0 && qstrcmp(key, "cache-end") != 0
            && qstrcmp(key, "reader-pts") != 0 && qstrcmp(key, "raw-input-rate") != 0 && qstrcmp(key, "eof") != 0)
            continue;
        mark += key;
        mark += '=';
        if (value.format == MPV_FORMAT_INT64)
            mark += QByteArray::number(qlonglong(value.u.int64));
        else if (value.format == MPV_FORMAT_DOUBLE)
            mark += QByteArray::number(value.u.double_, 'g', 17);
        else if (value.format == MPV_FORMAT_FLAG)
            mark += value.u.flag ? '1' : '0';
        mark += ';';
    }
    return mark;
}

// The demuxer holds what the decoder asks for and waits on no input (read
// ahead as far as it goes, or to the end of the file): the first frame is
// the decoder's work, which a busy box may take seconds over, not input
// that stopped coming.
bool inputAhead(const mpv_node &node)
{
    if (node.format != MPV_FORMAT_NODE_MAP)
        return false;
    bool underrun = true, idle = false, eof = false;
    for (int i = 0; i < node.u.list->num; ++i) {
        const mpv_node &value = node.u.list->values[i];
        if (value.format != MPV_FORMAT_FLAG)
            continue;
        const char *key = node.u.list->keys[i];
        if (qstrcmp(key, "underrun") == 0)
            underrun = value.u.flag != 0;
        else if (qstrcmp(key, "idle") == 0)
            idle = value.u.flag != 0;
        else if (qstrcmp(key, "eof") == 0)
            eof = value.u.flag != 0;
    }
    return !underrun && (idle || eof);
}

void onWakeup(void *ctx)
{
    QMetaObject::invokeMethod(static_cast<MpvObject *>(ctx), "onMpvEvents", Qt::QueuedConnection);
}

// The player calls back for each new frame and for work of its own on the
// render thread (buffers for the decoder): one queued call at a time, the
// GUI thread sorts them out.
void onRenderUpdate(void *ctx)
{
    auto *item = static_cast<MpvObject *>(ctx);
    if (item->m_renderWakeupQueued.exchange(true))
        return;
    QMetaObject::invokeMethod(item, [item] { item->onRenderWakeup(); }, Qt::QueuedConnection);
}

void *procAddress(void *, const char *name)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(QByteArray(name))) : nullptr;
}

// Drops the freed memory the allocator still holds, at most once per
// interval and off the GUI thread (a trim walks every arena under its lock).
std::atomic<qint64> lastTrimMs{0};
constexpr qint64 TrimIntervalMs = 5000;
constexpr int TrimDelayMs = 2000;

QString endReasonName(int reason)
{
    switch (reason) {
    case MPV_END_FILE_REASON_EOF: return QStringLiteral("EOF (fin normale)");
    case MPV_END_FILE_REASON_STOP: return QStringLiteral("STOP");
    case MPV_END_FILE_REASON_QUIT: return QStringLiteral("QUIT");
    case MPV_END_FILE_REASON_ERROR: return QStringLiteral("ERROR ⚠️");
    case MPV_END_FILE_REASON_REDIRECT: return QStringLiteral("REDIRECT");
    default: return QStringLiteral("INCONNU");
    }
}

// "#" and "%" in names from the page are literal characters, not URL syntax.
QString localOrSame(const QString &s)
{
    return s.startsWith(QLatin1String("file://")) ? ExternalPlayer::localPath(s) : s;
}

bool isNetworkAddress(const QString &path)
{
    return path.contains(QLatin1String("://"));
}

} // namespace

// Every file a player opens starts decoder threads that allocate
// picture-sized buffers. The C library gives new threads arenas of their own
// (up to eight per core) and keeps what they free: a box that plays videos
// all day grows by the pictures of every arena it ever used. Two arenas hold
// the pictures of every thread and reuse them file after file; what they
// keep free goes back to the system after each file (releaseFreedMemory).
// Video pictures are not mapped on their own: the map call runs under the
// arena's lock, and on a busy machine the threads sharing that arena then
// wait long enough for a video to start late. Larger blocks (slide pictures
// and their textures, a few per slide) are, and go back when freed. The arena limit is read once, when the
// process has more than eight arenas: later it no longer takes, so the
// program sets it before its first thread; the players set it again for
// programs that did not.
void MpvObject::settleAllocator()
{
#if defined(__GLIBC__)
    static const bool once = [] {
        mallopt(M_ARENA_MAX, 2);
        mallopt(M_MMAP_THRESHOLD, 2 * 1024 * 1024);
        return true;
    }();
    Q_UNUSED(once);
#endif
}

void MpvObject::releaseFreedMemory()
{
#if defined(__GLIBC__)
    // The monotonic clock: the box sets its date from the server.
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    qint64 last = lastTrimMs.load();
    if (now - last < TrimIntervalMs || !lastTrimMs.compare_exchange_strong(last, now))
        return;
    // Not in the middle of the hand-over that ended the file.
    QTimer::singleShot(TrimDelayMs, [] { QThreadPool::globalInstance()->start([] { malloc_trim(0); }); });
#endif
}

MpvObject::MpvObject(QQuickItem *parent)
    : QQuickFramebufferObject(parent)
{
    initMpv();
    // What the hand-over of the pair hears of this player.
    connect(this, &MpvObject::videoReadyChanged, this, [this] {
        if (m_videoReady)
            reportFirstFrame();
    });
    connect(this, &MpvObject::error, this, [this](const QString &message) { reportFailed(message); });
    connect(this, &MpvObject::finished, this, [this] {
        m_ended = true;
        reportEnded();
    });
    connect(this, &MpvObject::stillLoading, this, [this] { reportAtWork(); });
    connect(this, &MpvObject::sourceChanged, this, [this] {
        m_ended = false;
        reportSourceChanged();
    });
    m_positionTimer = new QTimer(this);
    m_positionTimer->setInterval(1000);
    connect(m_positionTimer, &QTimer::timeout, this, &MpvObject::onPositionTimer);
    m_firstFrameTimer.setSingleShot(true);
    connect(&m_firstFrameTimer, &QTimer::timeout, this, [this] {
        const bool stream = isNetworkAddress(m_path);
        failSource(QStringLiteral("no first frame within %1 s")
                       .arg((stream ? FirstFrameTimeoutStreamMs : FirstFrameLimitMs) / 1000));
        if (hasPlayer()) {
            const char *cmd[] = {"stop", nullptr};
            mpv_command_async(m_handles->mpv, 0, cmd);
        }
    });
    m_progressTimer.setInterval(ProgressPollMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &MpvObject::pollProgress);
    m_relayLoadTimer.setSingleShot(true);
    // A coarse timer may fire 5 % early: the relay gets its full time.
    m_relayLoadTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_relayLoadTimer, &QTimer::timeout, this, [this] {
        if (!m_relay)
            return;
        if (m_relay->state() == QProcess::NotRunning) {
            // The relay gave up before its stream was there: try the camera itself.
            qWarning().noquote() << logPrefix() << "relais VLC terminé avant le chargement, lecture directe de"
                                 << maskedAddress(m_relayFallback);
            const QString direct = m_relayFallback;
            stopVlcRelay();
            loadFile(direct);
            return;
        }
        loadFile(QStringLiteral("udp://@127.0.0.1:%1").arg(m_relayPort));
    });
    qDebug().noquote() << logPrefix() << "initMpv terminé";
}

MpvObject::~MpvObject()
{
    stopVlcRelay();
    m_positionTimer->stop();
    if (m_handles && m_handles->mpv) {
        // No callback may reach this item once it is gone; both setters wait
        // for a callback in progress.
        mpv_set_wakeup_callback(m_handles->mpv, nullptr, nullptr);
        if (m_handles->render)
            mpv_render_context_set_update_callback(m_handles->render, nullptr, nullptr);
        const char *cmd[] = {"stop", nullptr};
        mpv_command_async(m_handles->mpv, 0, cmd);
    }
    // The renderer, if the scene still holds one, frees the render context
    // and, last, the player.
    m_handles.reset();
}

QString MpvObject::logPrefix() const
{
    return QStringLiteral("[MPV]:%1]").arg(m_instanceName);
}

bool MpvObject::hasPlayer() const
{
    return m_handles && m_handles->mpv;
}

mpv_handle *MpvObject::mpvHandle() const
{
    return m_handles ? m_handles->mpv : nullptr;
}

void MpvObject::initMpv()
{
    // libmpv refuses to start under a locale whose decimal point is not ".",
    // and every platform may run under one.
    std::setlocale(LC_NUMERIC, "C");
    settleAllocator();
    mpv_handle *mpv = mpv_create();
    if (!mpv) {
        qCritical().noquote() << logPrefix() << "Impossible de créer le contexte MPV";
        return;
    }
    const std::pair<const char *, const char *> options[] = {
        {"hwdec", "auto"},
        {"vo", "libmpv"},
        {"gpu-context", "auto"},
        {"no-osc", "yes"},
        {"no-border", "yes"},
        {"audio-client-name", "MpvQmlPlayer"},
        {"audio-spdif", "ac3,eac3,truehd"},
        {"audio-channels", "auto-safe"},
        {"audio-exclusive", "yes"},
        // A file of sound only still plays its time on a box without sound output.
        {"audio-fallback-to-null", "yes"},
        // Subtitle tracks are never drawn, as on the external players: a
        // file shows the same picture whichever player plays it.
        {"sid", "no"},
    };
    for (const auto &[name, value] : options)
        mpv_set_option_string(mpv, name, value);
    int gpuCount = 0;
    const VideoColour::Option *gpu = VideoColour::gpuOptions(&gpuCount);
    for (int i = 0; i < gpuCount; ++i)
        mpv_set_option_string(mpv, gpu[i].name, gpu[i].value);
    mpv_request_log_messages(mpv, "info");
    if (mpv_initialize(mpv) < 0) {
        qCritical().noquote() << logPrefix() << "mpv_initialize() a échoué";
        mpv_terminate_destroy(mpv);
        return;
    }
    m_handles = std::make_shared<MpvHandles>();
    m_handles->mpv = mpv;
    mpv_set_wakeup_callback(mpv, onWakeup, this);
    mpv_observe_property(mpv, ObservePause, "pause", MPV_FORMAT_FLAG);
    // The page needs the length of a video to time a slide without delay.
    mpv_observe_property(mpv, ObserveDuration, "duration", MPV_FORMAT_DOUBLE);
}

bool MpvObject::sceneContextCurrent() const
{
    QQuickWindow *w = window();
    if (!w || !w->isSceneGraphInitialized() || !w->rendererInterface())
        return false;
    auto *context = static_cast<QOpenGLContext *>(
        w->rendererInterface()->getResource(w, QSGRendererInterface::OpenGLContextResource));
    if (!context || context->thread() != QThread::currentThread())
        return false;
    return QOpenGLContext::currentContext() == context || context->makeCurrent(w);
}

void MpvObject::onRenderWakeup()
{
    m_renderWakeupQueued = false;
    if (!m_handles || !m_handles->render)
        return;
    // Where the scene renders on this thread, the player's own work is done
    // here and the scene is drawn only for a new frame: a 25 fps video costs
    // 25 frames of the scene, not one per call back.
    if (sceneContextCurrent()) {
        const uint64_t flags = mpv_render_context_update(m_handles->render);
        // The scene's renderer expects the state it left.
        QQuickOpenGLUtils::resetOpenGLState();
        if (!(flags & MPV_RENDER_UPDATE_FRAME))
            return;
        m_handles->frameDue = true;
    }
    update();
    if (window())
        window()->update();
}

QQuickFramebufferObject::Renderer *MpvObject::createRenderer() const
{
    qDebug().noquote() << logPrefix() << "createRenderer() appelé";
    if (window())
        window()->setPersistentGraphics(true);
    if (!hasPlayer())
        return nullptr;
    if (!m_handles->render) {
        QString why;
        m_handles->software = MpvRenderer::softwareFramesWanted(&why);
        mpv_opengl_init_params glInit{procAddress, nullptr};
        int advanced = 1;
        mpv_render_param glParams[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL)},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
            {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
            {MPV_RENDER_PARAM_INVALID, nullptr}};
        mpv_render_param swParams[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_SW)},
            {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
            {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (m_handles->software)
            qDebug().noquote() << logPrefix() << "[MPV] images converties par le lecteur (rendu logiciel :"
                               << why + ")";
        if (mpv_render_context_create(&m_handles->render, m_handles->mpv,
                                      m_handles->software ? swParams : glParams) < 0) {
            m_handles->render = nullptr;
            qWarning().noquote() << logPrefix() << "mpv_render_context_create() a échoué";
            return nullptr;
        }
        mpv_render_context_set_update_callback(m_handles->render, onRenderUpdate,
                                               const_cast<MpvObject *>(this));
        onRenderContextCreated();
    }
    qDebug().noquote() << logPrefix() << "[MPV] renderCtx créé :" << (m_handles->render ? "OK" : "NULL");
    return new MpvRenderer(m_handles);
}

QSGNode *MpvObject::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data)
{
    QSGNode *node = QQuickFramebufferObject::updatePaintNode(oldNode, data);
    // The framebuffer object still holds the last source's picture (or
    // none): nothing is drawn until the new source's first frame is in it.
    if (auto *shown = dynamic_cast<QSGSimpleTextureNode *>(node); shown && !m_showFrame)
        shown->setRect(QRectF());
    // Converted frames are opaque (their texture reads alpha as one): drawn
    // without blending, the scene leaves out what lies behind the video.
    auto *textureNode = dynamic_cast<QSGSimpleTextureNode *>(node);
    QSGTexture *texture = textureNode ? textureNode->texture() : nullptr;
    if (!texture || !texture->hasAlphaChannel() || !m_handles || !m_handles->software || !window())
        return node;
    auto *gl = texture->nativeInterface<QNativeInterface::QSGOpenGLTexture>();
    if (!gl)
        return node;
    QSGTexture *opaque = QNativeInterface::QSGOpenGLTexture::fromNative(gl->nativeTexture(), window(),
                                                                       texture->textureSize(), {});
    opaque->setFiltering(texture->filtering());
    textureNode->setTexture(opaque);
    delete texture;
    return node;
}

void MpvObject::onRenderContextCreated() const
{
    auto *self = const_cast<MpvObject *>(this);
    if (!m_pendingPlaylist.isEmpty()) {
        const QStringList files = m_pendingPlaylist;
        const bool loop = m_pendingLoop;
        m_pendingPlaylist.clear();
        m_pendingSource.clear();
        QMetaObject::invokeMethod(
            self,
            [self, files, loop] {
                qDebug().noquote() << self->logPrefix() << "[MPV] Chargement playlist en attente";
                self->loadPlaylist(files, loop);
            },
            Qt::QueuedConnection);
    } else if (!m_pendingSource.isEmpty()) {
        const QString path = m_pendingSource;
        m_pendingSource.clear();
        QMetaObject::invokeMethod(
            self,
            [self, path] {
                qDebug().noquote() << self->logPrefix() << "[MPV] Chargement source en attente :"
                                   << maskedAddress(path);
                // A hidden item must not play with sound: it waits for play().
                self->startLoad(path);
            },
            Qt::QueuedConnection);
    }
}

void MpvObject::loadFile(const QString &path)
{
    m_path = path;
    if (!hasPlayer()) {
        failSource(QStringLiteral("no player"));
        return;
    }
    setPauseAsync(true);
    qDebug().noquote() << logPrefix() << "[MPV] loadfile" << maskedAddress(path);
    const QByteArray utf8 = path.toUtf8();
    const char *cmd[] = {"loadfile", utf8.constData(), nullptr};
    mpv_command_async(m_handles->mpv, 0, cmd);
    startFirstFrameWatch(isNetworkAddress(path));
}

void MpvObject::startFirstFrameWatch(bool stream)
{
    stopFirstFrameWatch();
    m_firstFrameTimer.start(stream ? FirstFrameTimeoutStreamMs : FirstFrameLimitMs);
    // A stream's pace is the network's: it keeps its own fixed limit.
    if (stream)
        return;
    m_sinceProgress.start();
    m_progressTimer.start();
}

void MpvObject::stopFirstFrameWatch()
{
    m_firstFrameTimer.stop();
    m_progressTimer.stop();
    m_progressMarks[0].clear();
    m_progressMarks[1].clear();
    m_progressPending = 0;
    m_fileOpen = false;
}

void MpvObject::pollProgress()
{
    if (!hasPlayer())
        return;
    // A player too busy to answer the last poll is asked nothing more, and
    // is still at work to those waiting on it (a 4K picture decoded on a
    // starved machine): only the overall limit bounds it now.
    if (m_progressPending > 0) {
        emit stillLoading();
        return;
    }
    m_progressPending = 2;
    mpv_get_property_async(m_handles->mpv, ReadStreamPos + m_sourceCount, "stream-pos", MPV_FORMAT_INT64);
    mpv_get_property_async(m_handles->mpv, ReadCacheState + m_sourceCount, "demuxer-cache-state", MPV_FORMAT_NODE);
}

void MpvObject::handleProgress(uint64_t id, const mpv_event_property *prop)
{
    const bool cache = id >= ReadCacheState;
    if (id - (cache ? ReadCacheState : ReadStreamPos) != m_sourceCount || !m_progressTimer.isActive()
        || m_progressPending <= 0)
        return;
    // Until the player has opened the file there is nothing to read; the
    // opening itself (a header, a few packets) gets a longer time.
    if (prop)
        m_fileOpen = true;
    QByteArray mark;
    if (prop && prop->format == MPV_FORMAT_INT64)
        mark = QByteArray::number(qlonglong(*static_cast<int64_t *>(prop->data)));
    else if (prop && prop->format == MPV_FORMAT_NODE)
        mark = cacheStateMark(*static_cast<mpv_node *>(prop->data));
    QByteArray &last = m_progressMarks[cache ? 1 : 0];
    // Only the overall limit bounds a decoder at work on its input.
    if (mark != last || (prop && prop->format == MPV_FORMAT_NODE && inputAhead(*static_cast<mpv_node *>(prop->data)))) {
        last = mark;
        m_sinceProgress.start();
    }
    // Judged once both answers of a poll are in: the player's answers come in
    // order, so nothing it did before is still to be read.
    const int limit = m_fileOpen ? StallTimeoutMs : OpenTimeoutMs;
    if (--m_progressPending > 0)
        return;
    if (m_sinceProgress.elapsed() < limit) {
        emit stillLoading();
        return;
    }
    failSource(QStringLiteral("no first frame and no progress for %1 s").arg(limit / 1000));
    const char *cmd[] = {"stop", nullptr};
    mpv_command_async(m_handles->mpv, 0, cmd);
}

void MpvObject::failSource(const QString &reason)
{
    stopFirstFrameWatch();
    qWarning().noquote() << logPrefix() << "source" << maskedAddress(m_path.isEmpty() ? m_source : m_path)
                         << "en erreur :" << reason;
    emit error(reason);
}

void MpvObject::newSource()
{
    ++m_sourceCount;
    m_colour = Colour::Unknown;
    m_colourLogged = false;
    m_colourFilterSet = false;
    if (m_handles)
        m_picturesAtLoad = m_handles->pictures.load();
    if (m_showFrame) {
        m_showFrame = false;
        emit pictureShownChanged();
    }
    if (m_audioOnly) {
        m_audioOnly = false;
        emit audioOnlyChanged();
    }
    if (m_videoReady) {
        m_videoReady = false;
        emit videoReadyChanged();
    }
    update();
}

bool MpvObject::takeColour(const QByteArray &gamma, const QByteArray &primaries, const QByteArray &light)
{
    const auto logOnce = [&] {
        if (m_colourLogged)
            return;
        m_colourLogged = true;
        qInfo().noquote() << logPrefix() << VideoColour::logLine(maskedAddress(m_path), gamma, primaries);
    };
    const char *filter = VideoColour::filterFor(gamma, primaries, light, m_handles->software);
    if (!filter) {
        // On OpenGL the renderer converts what needs no filter itself.
        if (VideoColour::needsSdr(gamma, primaries))
            logOnce();
        m_colour = Colour::Settled;
        return true;
    }
    // Refused by the player, or asked for already: shown as they come.
    if (m_colour == Colour::Refused || (m_colour == Colour::Settled && m_colourFilterSet))
        return true;
    // Frames of a file being converted that still come as they were are
    // not shown: the converted ones follow.
    if (m_colour == Colour::Converting)
        return false;
    logOnce();
    // A file-local value, in front of the filter that turns the file
    // upright if it has one: the next file starts without it.
    QByteArray filters = filter;
    if (const char *upright = m_handles->uprightOfFile.load(); upright && *upright)
        filters += QByteArray(",") + upright;
    m_colour = Colour::Converting;
    m_colourFilterSet = true;
    const char *text = filters.constData();
    mpv_set_property_async(m_handles->mpv, SetColourFilter + m_sourceCount, "file-local-options/vf",
                           MPV_FORMAT_STRING, &text);
    return false;
}

void MpvObject::armFirstFrame(bool force)
{
    if (!m_handles || m_showFrame || m_colour == Colour::Converting)
        return;
    if (force)
        m_handles->forcedSource = m_sourceCount;
    m_handles->armedSource = m_sourceCount;
    update();
    if (window())
        window()->update();
}

void MpvObject::forceFirstFrameLater(quint64 source, int attempt)
{
    const quint64 round = m_forceRound;
    m_forcePending = true;
    QTimer::singleShot(ForceFirstFrameStepMs, this, [this, source, attempt, round] {
        if (round != m_forceRound)
            return;
        if (source != m_sourceCount || m_showFrame || !m_handles) {
            m_forcePending = false;
            return;
        }
        // Drawn again, the player's frame is this source's only once it has
        // been with the renderer: until then the player redraws nothing,
        // which is black. A playing source brings its next frame anyway.
        // A starved renderer may never see a frame as new: the player stops
        // waiting for it and keeps the frame as its current one. Once the
        // player's position has moved on from the first frame, it holds a
        // frame of this source.
        if (m_handles->pictures.load() != m_picturesAtLoad || m_watchMoved || attempt >= ForceFirstFrameSteps) {
            m_forcePending = false;
            armFirstFrame(true);
            return;
        }
        mpv_get_property_async(m_handles->mpv, ReadShownPos + source, "time-pos", MPV_FORMAT_DOUBLE);
        forceFirstFrameLater(source, attempt + 1);
    });
}

void MpvObject::checkFirstFrameDrawn()
{
    if (m_showFrame || !m_handles || m_handles->armedSource.load() != m_sourceCount
        || m_handles->drawnSource.load() != m_sourceCount)
        return;
    m_showFrame = true;
    m_videoReady = true;
    qDebug().noquote() << logPrefix() << "première image dessinée";
    update();
    emit videoReadyChanged();
    emit pictureShownChanged();
}

void MpvObject::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange && value.window)
        connect(value.window, &QQuickWindow::frameSwapped, this, &MpvObject::checkFirstFrameDrawn,
                Qt::QueuedConnection);
    QQuickFramebufferObject::itemChange(change, value);
}

void MpvObject::handoverUnload()
{
    stop();
    setSource(QString());
}

void MpvObject::setSource(const QString &source)
{
    m_source = source;
    newSource();
    m_position = 0;
    const bool durationWas = m_duration != 0;
    m_duration = 0;
    emit sourceChanged();
    if (durationWas)
        emit durationChanged();
    m_relayLoadTimer.stop();
    stopFirstFrameWatch();

    QString path = localOrSame(source);
    stopVlcRelay();
    m_path = path;
    if (path.isEmpty())
        return;
    if (!hasPlayer()) {
        failSource(QStringLiteral("no player"));
        return;
    }
    if (path.startsWith(QLatin1Char('-'))) {
        failSource(QStringLiteral("refused name"));
        return;
    }
    if (m_handles->render) {
        m_pendingSource.clear();
        startLoad(path);
    } else {
        qDebug().noquote() << logPrefix() << "setSource path final =" << maskedAddress(path);
        qDebug().noquote() << logPrefix() << "Renderer pas prêt, source mise en attente";
        m_pendingSource = path;
    }
}

void MpvObject::startLoad(const QString &source)
{
    QString path = source;
    bool delayed = false;
    if (path.startsWith(QLatin1String("rtsp://"))) {
        const QString host = path.mid(7).section(QLatin1Char('/'), 0, 0);
        if (host.contains(QLatin1Char('@'))) {
            const QString relayed = startVlcRelay(path);
            if (!relayed.isEmpty()) {
                m_relayFallback = path;
                path = relayed;
                delayed = true;
            }
        }
    }
    qDebug().noquote() << logPrefix() << "setSource path final =" << maskedAddress(path);
    if (delayed) {
        m_path = path;
        m_relayLoadTimer.start(RelayLoadDelayMs);
    } else {
        loadFile(path);
    }
}

void MpvObject::setVolume(int volume)
{
    qDebug().noquote() << logPrefix() << "setVolume =" << volume;
    if (volume == m_volume)
        return;
    m_volume = volume;
    if (hasPlayer()) {
        double v = volume;
        mpv_set_property_async(m_handles->mpv, 0, "volume", MPV_FORMAT_DOUBLE, &v);
    }
    emit volumeChanged();
}

void MpvObject::setMute(bool mute)
{
    if (mute == m_mute)
        return;
    m_mute = mute;
    if (hasPlayer()) {
        int flag = mute ? 1 : 0;
        mpv_set_property_async(m_handles->mpv, 0, "mute", MPV_FORMAT_FLAG, &flag);
    }
    emit muteChanged();
}

void MpvObject::setLoop(bool loop)
{
    qDebug().noquote() << logPrefix() << "Loop";
    if (loop == m_loop)
        return;
    m_loop = loop;
    if (hasPlayer())
        setStringAsync("loop-file", loop ? "inf" : "no");
    emit loopChanged();
}

void MpvObject::setInstanceName(const QString &name)
{
    m_instanceName = name;
    emit instanceNameChanged();
}

void MpvObject::setPlaylist(const QStringList &files, bool loop)
{
    if (files.isEmpty())
        return;
    m_loop = loop;
    if (!hasPlayer() || !m_handles->render) {
        qDebug().noquote() << logPrefix() << "Renderer pas prêt, playlist mise en attente";
        m_pendingPlaylist = files;
        m_pendingLoop = loop;
        if (!hasPlayer())
            failSource(QStringLiteral("no player"));
        return;
    }
    loadPlaylist(files, loop);
}

void MpvObject::loadPlaylist(const QStringList &files, bool loop)
{
    if (!hasPlayer())
        return;
    setPauseAsync(true);
    bool first = true;
    for (const QString &file : files) {
        const QByteArray utf8 = localOrSame(file).toUtf8();
        const char *cmd[] = {"loadfile", utf8.constData(), first ? "replace" : "append", nullptr};
        mpv_command_async(m_handles->mpv, 0, cmd);
        first = false;
    }
    if (loop)
        setStringAsync("loop-playlist", "inf");
    m_path = localOrSame(files.first());
    qDebug().noquote() << logPrefix() << "Playlist chargée :" << files.size() << "fichiers, loop=" << loop;
}

void MpvObject::setPlaylist(const QStringList &files)
{
    setPlaylist(files, true);
}

void MpvObject::play()
{
    qDebug().noquote() << logPrefix() << "play()";
    if (hasPlayer())
        setPauseAsync(false);
    m_positionTimer->start();
}

void MpvObject::pause()
{
    qDebug().noquote() << logPrefix() << "pause()";
    if (hasPlayer())
        setPauseAsync(true);
}

void MpvObject::stop()
{
    qDebug().noquote() << logPrefix() << "stop()";
    m_positionTimer->stop();
    stopFirstFrameWatch();
    m_relayLoadTimer.stop();
    m_position = 0;
    newSource();
    if (hasPlayer()) {
        const char *cmd[] = {"stop", nullptr};
        mpv_command_async(m_handles->mpv, 0, cmd);
    }
    emit positionChanged();
    stopVlcRelay();
}

void MpvObject::seek(double seconds)
{
    if (!hasPlayer())
        return;
    const QByteArray pos = QByteArray::number(seconds, 'g', 6);
    const char *cmd[] = {"seek", pos.constData(), "absolute", nullptr};
    mpv_command_async(m_handles->mpv, 0, cmd);
}

void MpvObject::seekRelative(double seconds)
{
    if (!hasPlayer())
        return;
    const QByteArray pos = QByteArray::number(seconds, 'g', 6);
    const char *cmd[] = {"seek", pos.constData(), "relative", nullptr};
    mpv_command_async(m_handles->mpv, 0, cmd);
}

void MpvObject::onMpvEvents()
{
    while (hasPlayer()) {
        mpv_event *event = mpv_wait_event(m_handles->mpv, 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        handleMpvEvent(event);
    }
}

void MpvObject::handleMpvEvent(const mpv_event *event)
{
    const QString prefix = logPrefix();
    switch (event->event_id) {
    case MPV_EVENT_LOG_MESSAGE: {
        const auto *msg = static_cast<const mpv_event_log_message *>(event->data);
        const QString line = prefix + QStringLiteral("[%1] %2").arg(QString::fromUtf8(msg->prefix),
                                                                    QString::fromUtf8(msg->text).trimmed());
        if (msg->log_level > 30)
            qDebug().noquote() << line;
        else
            qWarning().noquote() << line;
        break;
    }
    case MPV_EVENT_GET_PROPERTY_REPLY:
        // Until the file is open its progress is not there either.
        if (event->reply_userdata >= ReadStreamPos)
            handleProgress(event->reply_userdata,
                           event->error >= 0 ? static_cast<const mpv_event_property *>(event->data) : nullptr);
        // Between files the position and the output's size do not exist:
        // not worth a warning.
        else if (event->error < 0 && event->reply_userdata != ReadTimePos
                 && (event->reply_userdata < ReadShownPos || event->reply_userdata >= ReadVideoTrack))
            qWarning().noquote() << prefix << mpv_event_name(event->event_id) << "erreur :"
                                 << mpv_error_string(event->error);
        else if (event->error >= 0)
            handleRead(event->reply_userdata, static_cast<const mpv_event_property *>(event->data));
        break;
    case MPV_EVENT_SET_PROPERTY_REPLY:
        if (event->reply_userdata >= SetColourFilter) {
            // Without the filter the frames show as they are, rather than none.
            if (event->error < 0 && event->reply_userdata - SetColourFilter == m_sourceCount
                && m_colour == Colour::Converting) {
                qWarning().noquote() << prefix << "Video colour: conversion refused by the player:"
                                     << mpv_error_string(event->error);
                m_colour = Colour::Refused;
                stopFirstFrameWatch();
                armFirstFrame(false);
            }
            break;
        }
        [[fallthrough]];
    case MPV_EVENT_COMMAND_REPLY:
        if (event->error < 0)
            qWarning().noquote() << prefix << mpv_event_name(event->event_id) << "erreur :"
                                 << mpv_error_string(event->error);
        break;
    case MPV_EVENT_START_FILE: {
        const auto *start = static_cast<const mpv_event_start_file *>(event->data);
        // A source set anew is hidden already (setSource); the next file of
        // a playlist keeps the last picture until its own replaces it.
        qDebug().noquote() << prefix << " ▶ START_FILE  playlist_entry_id =" << start->playlist_entry_id;
        m_colour = Colour::Unknown;
        m_colourLogged = false;
        m_colourFilterSet = false;
        break;
    }
    case MPV_EVENT_END_FILE: {
        const auto *end = static_cast<const mpv_event_end_file *>(event->data);
        QString line = prefix + QStringLiteral(" ⏹ END_FILE reason = ") + endReasonName(end->reason);
        if (end->reason == MPV_END_FILE_REASON_ERROR)
            line += QStringLiteral(" → %1").arg(QString::fromUtf8(mpv_error_string(end->error)));
        qDebug().noquote() << line;
        m_playing = false;
        m_paused = false;
        m_videoReady = false;
        m_positionTimer->stop();
        // The file's decoder and its pictures are gone by now.
        releaseFreedMemory();
        emit playingChanged();
        emit pausedChanged();
        emit videoReadyChanged();
        // The file's output goes with it: drawn now, the player would clear
        // the picture, which is no frame of this source. So no try to draw
        // its first frame again goes on past its end.
        ++m_forceRound;
        m_forcePending = false;
        if (!m_showFrame && m_handles) {
            m_handles->forcedSource = 0;
            m_handles->armedSource = 0;
            if (end->reason == MPV_END_FILE_REASON_EOF)
                qDebug().noquote() << logPrefix() << "fin du fichier avant sa première image : rien n'est montré";
        }
        if (end->reason == MPV_END_FILE_REASON_EOF) {
            stopFirstFrameWatch();
            emit finished();
        } else if (end->reason == MPV_END_FILE_REASON_ERROR) {
            failSource(QString::fromUtf8(mpv_error_string(end->error)));
        }
        break;
    }
    case MPV_EVENT_FILE_LOADED:
        qDebug().noquote() << QStringLiteral("[MPV:%1]").arg(m_instanceName) << "✅ FILE_LOADED";
        m_playing = true;
        // Sources load paused: report what the player really does.
        mpv_get_property_async(m_handles->mpv, ReadPause, "pause", MPV_FORMAT_FLAG);
        mpv_get_property_async(m_handles->mpv, ReadVideoTrack + m_sourceCount, "vid", MPV_FORMAT_STRING);
        emit playingChanged();
        emit pausedChanged();
        m_positionTimer->start();
        update();
        break;
    case MPV_EVENT_IDLE:
        qDebug().noquote() << prefix << " 💤 IDLE (en attente de fichier)";
        break;
    case MPV_EVENT_VIDEO_RECONFIG: {
        mpv_get_property_async(m_handles->mpv, ReadWidth, "video-params/w", MPV_FORMAT_INT64);
        mpv_get_property_async(m_handles->mpv, ReadHeight, "video-params/h", MPV_FORMAT_INT64);
        // The output is configured once the first frame is decoded; every
        // new frame from here on is this source's. The last file's output
        // going (a new source stops it) is a reconfiguration too, with no
        // size: its blank frame must not stand for the new source's first.
        mpv_get_property_async(m_handles->mpv, ReadReconfigured + m_sourceCount, "video-out-params", MPV_FORMAT_NODE);
        break;
    }
    case MPV_EVENT_SEEK:
        qDebug().noquote() << prefix << " ⏩ SEEK";
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        qDebug().noquote() << prefix << " 🔄 PLAYBACK_RESTART (reprise après seek/pause)";
        // Loaded (paused or not), the first frame is the player's current
        // one, if the file has pictures at all: asked, for this source.
        mpv_get_property_async(m_handles->mpv, ReadVoConfigured + m_sourceCount, "vo-configured",
                               MPV_FORMAT_FLAG);
        break;
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto *prop = static_cast<const mpv_event_property *>(event->data);
        if (qstrcmp(prop->name, "pause") == 0 && prop->format == MPV_FORMAT_FLAG) {
            m_paused = *static_cast<int *>(prop->data) != 0;
            emit pausedChanged();
        } else if (qstrcmp(prop->name, "duration") == 0) {
            const double d = prop->format == MPV_FORMAT_DOUBLE ? *static_cast<double *>(prop->data) : 0;
            if (d != m_duration) {
                m_duration = d;
                emit durationChanged();
            }
        }
        break;
    }
    default:
        qDebug().noquote() << prefix << " event non géré :" << mpv_event_name(event->event_id);
        break;
    }
}

void MpvObject::onPositionTimer()
{
    if (!hasPlayer())
        return;
    mpv_get_property_async(m_handles->mpv, ReadTimePos, "time-pos", MPV_FORMAT_DOUBLE);
}

void MpvObject::handleRead(uint64_t id, const mpv_event_property *prop)
{
    if (id >= ReadVideoTrack) {
        // "no": the file has no picture to wait for; it plays to its end.
        const char *value = prop->format == MPV_FORMAT_STRING ? *static_cast<char **>(prop->data) : "";
        const bool none = qstrcmp(value, "no") == 0 || qstrcmp(value, "false") == 0;
        qDebug().noquote() << logPrefix() << "piste vidéo :" << value;
        if (id - ReadVideoTrack == m_sourceCount && none && !m_audioOnly) {
            qDebug().noquote() << logPrefix() << "source sans image : lue jusqu'à sa fin";
            stopFirstFrameWatch();
            m_audioOnly = true;
            emit audioOnlyChanged();
            if (!m_videoReady) {
                m_videoReady = true;
                emit videoReadyChanged();
            }
        }
        return;
    }
    if (id >= ReadReconfigured) {
        if (id - ReadReconfigured != m_sourceCount || prop->format != MPV_FORMAT_NODE)
            return;
        const mpv_node &params = *static_cast<mpv_node *>(prop->data);
        if (nodeInt(params, "w") <= 0)
            return;
        if (!takeColour(nodeString(params, "gamma"), nodeString(params, "primaries"), nodeString(params, "light")))
            return;
        stopFirstFrameWatch();
        armFirstFrame(false);
        return;
    }
    if (id >= ReadShownPos) {
        if (id - ReadShownPos != m_sourceCount || m_showFrame || prop->format != MPV_FORMAT_DOUBLE)
            return;
        const double pos = *static_cast<double *>(prop->data);
        if (qIsNaN(m_watchFrom))
            m_watchFrom = pos;
        else if (qAbs(pos - m_watchFrom) > 0.15)
            m_watchMoved = true;
        return;
    }
    if (id >= ReadVoConfigured) {
        // Should the first frame have been drawn before the item knew of the
        // output's set-up, it is drawn again a moment later (the player shows
        // it by then, paused or not).
        const quint64 source = id - ReadVoConfigured;
        if (source == m_sourceCount && prop->format == MPV_FORMAT_FLAG && *static_cast<int *>(prop->data) != 0) {
            m_watchFrom = qQNaN();
            m_watchMoved = false;
            ++m_forceRound;
            forceFirstFrameLater(source, 0);
        }
        return;
    }
    switch (id) {
    case ReadPause:
        if (prop->format == MPV_FORMAT_FLAG) {
            m_paused = *static_cast<int *>(prop->data) != 0;
            emit pausedChanged();
        }
        break;
    case ReadWidth:
        if (prop->format == MPV_FORMAT_INT64)
            m_videoWidth = *static_cast<int64_t *>(prop->data);
        break;
    case ReadHeight:
        if (prop->format == MPV_FORMAT_INT64)
            qDebug().noquote() << logPrefix() << " 🎬 VIDEO_RECONFIG" << m_videoWidth << "x"
                               << *static_cast<int64_t *>(prop->data);
        break;
    case ReadTimePos:
        if (prop->format == MPV_FORMAT_DOUBLE) {
            const double pos = *static_cast<double *>(prop->data);
            if (qAbs(pos - m_position) > 0.1) {
                m_position = pos;
                emit positionChanged();
            }
        }
        break;
    default:
        break;
    }
}

void MpvObject::setPauseAsync(bool pause)
{
    int flag = pause ? 1 : 0;
    mpv_set_property_async(m_handles->mpv, 0, "pause", MPV_FORMAT_FLAG, &flag);
}

void MpvObject::setStringAsync(const char *name, const char *value)
{
    const char *text = value;
    mpv_set_property_async(m_handles->mpv, 0, name, MPV_FORMAT_STRING, &text);
}
