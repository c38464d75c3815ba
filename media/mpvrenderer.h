#pragma once

#include <QQuickFramebufferObject>

#include <atomic>
#include <memory>

struct mpv_handle;
struct mpv_render_context;

// The player of one MpvObject and its render context, shared by the item and
// its renderer: the scene graph may drop the renderer after the item is gone,
// and the render context must be freed on the render thread, with its OpenGL
// context current, before the player is destroyed.
struct MpvHandles
{
    ~MpvHandles();
    mpv_handle *mpv = nullptr;
    mpv_render_context *render = nullptr;
    // The item saw a new frame waiting (the renderer draws it).
    std::atomic<bool> frameDue{false};
};

// Draws the frames of one MpvObject into the scene's framebuffer object.
class MpvRenderer : public QQuickFramebufferObject::Renderer
{
public:
    explicit MpvRenderer(std::shared_ptr<MpvHandles> handles);
    ~MpvRenderer() override;

    void render() override;
    QOpenGLFramebufferObject *createFramebufferObject(const QSize &size) override;

private:
    std::shared_ptr<MpvHandles> m_handles;
    // The framebuffer object drawn into last: a new one (new size) gets the
    // current picture again even without a new frame.
    QOpenGLFramebufferObject *m_drawnInto = nullptr;
};
