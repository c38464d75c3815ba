#include "mpvrenderer.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>

#include <mpv/client.h>
#include <mpv/render_gl.h>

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
    // Without a new frame the picture in the framebuffer object stands, unless
    // that object is new after a picture was shown (the player then draws its
    // current picture again).
    if (!frame && !due && (fbo == m_drawnInto || !m_drawnInto))
        return;
    m_drawnInto = fbo;
    mpv_opengl_fbo target{static_cast<int>(fbo->handle()), fbo->width(), fbo->height(), 0};
    int flipY = 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_render(m_handles->render, params);
}

QOpenGLFramebufferObject *MpvRenderer::createFramebufferObject(const QSize &size)
{
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    format.setSamples(4);
    return new QOpenGLFramebufferObject(size, format);
}
