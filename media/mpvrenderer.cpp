#include "mpvrenderer.h"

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
    if (mpv)
        mpv_terminate_destroy(mpv);
}

MpvRenderer::MpvRenderer(std::shared_ptr<MpvHandles> handles)
    : m_handles(std::move(handles))
{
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
    const quint64 armed = m_handles->armedSource.load();
    const bool forced = armed != m_handles->drawnSource.load() && m_handles->forcedSource.load() == armed;
    // A new frame once the output is set up for the source, or its first
    // frame drawn again on request, is a picture of that source.
    const bool firstOfSource = armed != m_handles->drawnSource.load() && (frame || due || forced);
    // Without a new frame the picture in the framebuffer object stands, unless
    // that object is new after a picture was shown (the player then draws its
    // current picture again) or a new source's first frame is waiting.
    if (!frame && !due && !forced && (fbo == m_drawnInto || !m_drawnInto))
        return;
    m_drawnInto = fbo;
    if (m_handles->software) {
        if (uploadConvertedFrame(fbo) && firstOfSource)
            m_handles->drawnSource = armed;
        return;
    }
    mpv_opengl_fbo target{static_cast<int>(fbo->handle()), fbo->width(), fbo->height(), 0};
    int flipY = 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_render(m_handles->render, params) >= 0 && firstOfSource)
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
