#pragma once

#include <QQuickFramebufferObject>

// Draws the frames of one MpvObject into the scene's framebuffer object.
// Without a player it leaves the framebuffer transparent black.
class MpvRenderer : public QQuickFramebufferObject::Renderer
{
public:
    MpvRenderer();
    ~MpvRenderer() override;

    void render() override;
    QOpenGLFramebufferObject *createFramebufferObject(const QSize &size) override;
};
