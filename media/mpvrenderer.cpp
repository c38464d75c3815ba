#include "mpvrenderer.h"

#include <QDebug>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>

#ifndef GL_TEXTURE_SWIZZLE_A
#define GL_TEXTURE_SWIZZLE_A 0x8E45
#endif
#ifndef GL_UNPACK_ROW_LENGTH
#define GL_UNPACK_ROW_LENGTH 0x0CF2
#endif

MpvHandles::~MpvHandles()
{
    if (render)
        mpv_render_context_free(render);
    // The player's shutdown ends the hook thread, which destroys its client:
    // terminating waits for every client of the player to go.
    if (mpv)
        mpv_terminate_destroy(mpv);
    if (m_uprightThread.joinable())
        m_uprightThread.join();
}

const char *MpvHandles::uprightFilter(int degrees)
{
    switch (((degrees % 360 + 360 + 45) % 360) / 90) {
    case 1:
        return "lavfi=[transpose=clock]";
    case 2:
        return "lavfi=[hflip,vflip]";
    case 3:
        return "lavfi=[transpose=cclock]";
    default:
        return "";
    }
}

void MpvHandles::startUprightFrames()
{
    if (!mpv || m_uprightClient)
        return;
    m_uprightClient = mpv_create_client(mpv, "upright");
    if (!m_uprightClient) {
        qWarning().noquote() << "[MPV] rotation des vidéos indisponible : pas de client";
        return;
    }
    // The player itself never applies a rotation on this path (its output
    // claims to turn pictures, the conversion does not): the filter set per
    // file does it.
    mpv_set_property_string(mpv, "video-rotate", "no");
    if (mpv_hook_add(m_uprightClient, 0, "on_preloaded", 0) < 0) {
        qWarning().noquote() << "[MPV] rotation des vidéos indisponible : crochet refusé";
        mpv_destroy(m_uprightClient);
        m_uprightClient = nullptr;
        mpv_set_property_string(mpv, "video-rotate", "0");
        return;
    }
    m_uprightThread = std::thread([this] { runUprightHook(); });
}

void MpvHandles::runUprightHook()
{
    mpv_handle *client = m_uprightClient;
    for (;;) {
        mpv_event *event = mpv_wait_event(client, -1);
        if (event->event_id == MPV_EVENT_SHUTDOWN)
            break;
        if (event->event_id != MPV_EVENT_HOOK)
            continue;
        const auto *hook = static_cast<mpv_event_hook *>(event->data);
        // The tracks are known, none is selected yet: the player takes the
        // first video track unless one is flagged the default.
        int64_t count = 0;
        mpv_get_property(client, "track-list/count", MPV_FORMAT_INT64, &count);
        int64_t rotation = 0;
        bool found = false;
        for (int64_t i = 0; i < count && i < 64; ++i) {
            const QByteArray base = "track-list/" + QByteArray::number(qlonglong(i)) + '/';
            char *type = mpv_get_property_string(client, (base + "type").constData());
            const bool video = type && qstrcmp(type, "video") == 0;
            mpv_free(type);
            if (!video)
                continue;
            int isDefault = 0;
            mpv_get_property(client, (base + "default").constData(), MPV_FORMAT_FLAG, &isDefault);
            if (found && !isDefault)
                continue;
            int64_t degrees = 0;
            if (mpv_get_property(client, (base + "demux-rotation").constData(), MPV_FORMAT_INT64, &degrees) < 0)
                degrees = 0;
            rotation = degrees;
            found = true;
            if (isDefault)
                break;
        }
        // A file-local value: the next file starts without it.
        const char *filter = uprightFilter(int(rotation % 360));
        uprightOfFile = filter;
        if (*filter) {
            qDebug().noquote() << "[MPV] vidéo tournée de" << rotation << "degrés, redressée par" << filter;
            mpv_set_property_string(client, "file-local-options/vf", filter);
        }
        mpv_hook_continue(client, hook->id);
    }
    mpv_destroy(client);
}

MpvRenderer::MpvRenderer(std::shared_ptr<MpvHandles> handles)
    : m_handles(std::move(handles))
{
    // Made right after the render context, before any file is loaded.
    if (m_handles && m_handles->software)
        m_handles->startUprightFrames();
}

MpvRenderer::~MpvRenderer()
{
    // Here the scene's OpenGL context is current: free the render context
    // now, the player goes with the last holder of the handles.
    if (m_handles && m_handles->render) {
        mpv_render_context_free(m_handles->render);
        m_handles->render = nullptr;
    }
}

void MpvRenderer::render()
{
    if (!m_handles || !m_handles->render)
        return;
    QOpenGLFramebufferObject *fbo = framebufferObject();
    const bool frame = mpv_render_context_update(m_handles->render) & MPV_RENDER_UPDATE_FRAME;
    const bool due = m_handles->frameDue.exchange(false);
    // What the player hands over: a decoded frame, or a redraw of the frame
    // it holds, if it holds one. Only a decoded frame is surely a picture.
    mpv_render_frame_info info{};
    mpv_render_param infoParam{MPV_RENDER_PARAM_NEXT_FRAME_INFO, &info};
    const bool decoded = mpv_render_context_get_info(m_handles->render, infoParam) >= 0
                         && (info.flags & MPV_RENDER_FRAME_INFO_PRESENT)
                         && !(info.flags & MPV_RENDER_FRAME_INFO_REDRAW);
    const quint64 armed = m_handles->armedSource.load();
    const bool forced = armed != m_handles->drawnSource.load() && m_handles->forcedSource.load() == armed;
    // A decoded frame once the output is set up for the source, or its first
    // frame drawn again on request, is a picture of that source.
    const bool firstOfSource = armed != m_handles->drawnSource.load() && (decoded || forced);
    // Without a new frame the picture in the framebuffer object stands, unless
    // that object is new after a picture was shown (the player then draws its
    // current picture again) or a new source's first frame is waiting.
    if (!frame && !due && !forced && (fbo == m_drawnInto || !m_drawnInto))
        return;
    m_drawnInto = fbo;
    bool drawn = false;
    if (m_handles->software) {
        drawn = uploadConvertedFrame(fbo);
    } else {
        mpv_opengl_fbo target{static_cast<int>(fbo->handle()), fbo->width(), fbo->height(), 0};
        int flipY = 0;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                     {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        drawn = mpv_render_context_render(m_handles->render, params) >= 0;
    }
    if (!drawn)
        return;
    if (decoded)
        ++m_handles->pictures;
    // A source whose claim was taken back meanwhile (its file ended) keeps
    // none: the frame drawn is not its own.
    if (firstOfSource && m_handles->armedSource.load() == armed)
        m_handles->drawnSource = armed;
}

bool MpvRenderer::uploadConvertedFrame(QOpenGLFramebufferObject *fbo)
{
    const QSize size = fbo->size();
    if (size.isEmpty())
        return false;
    if (size != m_frameSize) {
        m_stride = (size_t(size.width()) * 4 + 63) & ~size_t(63);
        m_frame.reset(static_cast<uchar *>(std::aligned_alloc(64, m_stride * size_t(size.height()))));
        m_frameSize = m_frame ? size : QSize();
        if (!m_frame)
            return false;
    }
    int swSize[2] = {size.width(), size.height()};
    char format[] = "rgb0";
    mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, swSize},
                                 {MPV_RENDER_PARAM_SW_FORMAT, format},
                                 {MPV_RENDER_PARAM_SW_STRIDE, &m_stride},
                                 {MPV_RENDER_PARAM_SW_POINTER, m_frame.get()},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_render(m_handles->render, params) < 0)
        return false;
    // The fourth byte is left undefined by the player; the texture reads it
    // as one (see createFramebufferObject).
    QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
    gl->glBindTexture(GL_TEXTURE_2D, fbo->texture());
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, int(m_stride / 4));
    gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                        m_frame.get());
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

QOpenGLFramebufferObject *MpvRenderer::createFramebufferObject(const QSize &size)
{
    QOpenGLFramebufferObjectFormat format;
    if (m_handles && m_handles->software) {
        // Frames are uploaded, not drawn: one plain texture, no samples.
        format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
        auto *fbo = new QOpenGLFramebufferObject(size, format);
        QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
        gl->glBindTexture(GL_TEXTURE_2D, fbo->texture());
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        return fbo;
    }
    format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    format.setSamples(4);
    return new QOpenGLFramebufferObject(size, format);
}

bool MpvRenderer::isSoftwareRasterizer(const QByteArray &glRenderer)
{
    static const char *const names[] = {"llvmpipe", "softpipe", "Software Rasterizer", "SWR", "GDI Generic"};
    for (const char *name : names)
        if (glRenderer.contains(name))
            return true;
    return false;
}

bool MpvRenderer::softwareFramesWanted(QString *why)
{
    const QByteArray forced = qgetenv("KELVO_MPV_RENDER");
    if (forced == "software" || forced == "opengl") {
        *why = QStringLiteral("KELVO_MPV_RENDER=") + QString::fromLatin1(forced);
        return forced == "software";
    }
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context)
        return false;
    const auto *name = reinterpret_cast<const char *>(context->functions()->glGetString(GL_RENDERER));
    const QByteArray renderer(name ? name : "");
    *why = QString::fromUtf8(renderer);
    // The texture must read its undefined fourth byte as one.
    const QSurfaceFormat f = context->format();
    const bool swizzle = context->hasExtension("GL_ARB_texture_swizzle")
                         || context->hasExtension("GL_EXT_texture_swizzle")
                         || (context->isOpenGLES() ? f.majorVersion() >= 3
                                                   : f.version() >= qMakePair(3, 3));
    return swizzle && isSoftwareRasterizer(renderer);
}
