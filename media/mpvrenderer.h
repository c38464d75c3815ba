#pragma once

#include <QQuickFramebufferObject>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

struct mpv_handle;
struct mpv_render_context;

// The player of one MpvObject and its render context, shared by the item and
// its renderer: the scene graph may drop the renderer after the item is gone,
// and the render context must be freed on the render thread, with its OpenGL
// context current, before the player is destroyed.
struct MpvHandles
{
    ~MpvHandles();
    // On the software path the frames reach the renderer upright: the
    // conversion crops and scales but never turns a picture, so a clip whose
    // video track carries a rotation (phones store portrait clips as
    // landscape frames) is turned by a filter of the player, set per file
    // before its first frame is decoded. Idempotent; call before any file
    // is loaded.
    void startUprightFrames();
    // The filter that turns frames stored with a display rotation of
    // `degrees` (clockwise, as the player reports it) upright; empty for
    // none. Angles between quarter turns go to the nearest one.
    static const char *uprightFilter(int degrees);

    mpv_handle *mpv = nullptr;
    mpv_render_context *render = nullptr;
    // The item saw a new frame waiting (the renderer draws it).
    std::atomic<bool> frameDue{false};
    // Sources counted by the item: `armed` once the player's output is set
    // up for that source (a new frame from then on is that source's), `drawn`
    // once the renderer drew such a frame. `forced`: the player holds that
    // source's first frame for sure, drawn again on request. Until then the
    // framebuffer object may hold the last source's picture.
    std::atomic<quint64> armedSource{0};
    std::atomic<quint64> forcedSource{0};
    std::atomic<quint64> drawnSource{0};
    // Decoded frames the renderer has drawn, all sources together. A redraw
    // is not one: before a source's first frame is with the renderer, the
    // player redraws nothing, which comes out black.
    std::atomic<quint64> pictures{0};
    // The player converts its frames on the CPU and the renderer uploads them
    // into the framebuffer object's texture: chosen where the scene's OpenGL
    // is itself a software rasterizer, on which the player's own OpenGL
    // passes cost several times a conversion.
    bool software = false;
    // The filter that turns the current file upright ("" for none), for
    // whoever sets further file-local filters.
    std::atomic<const char *> uprightOfFile{""};

private:
    void runUprightHook();
    // A client of the player of its own, on its own thread: it answers the
    // player's "file preloaded" hook, which blocks the file until answered.
    mpv_handle *m_uprightClient = nullptr;
    std::thread m_uprightThread;
};

// Draws the frames of one MpvObject into the scene's framebuffer object.
class MpvRenderer : public QQuickFramebufferObject::Renderer
{
public:
    explicit MpvRenderer(std::shared_ptr<MpvHandles> handles);
    ~MpvRenderer() override;

    void render() override;
    QOpenGLFramebufferObject *createFramebufferObject(const QSize &size) override;

    // Whether the player should hand its frames over converted in memory on
    // the OpenGL context current now: a software rasterizer that can read a
    // texture's alpha as one. KELVO_MPV_RENDER ("software" or "opengl")
    // forces either way.
    static bool softwareFramesWanted(QString *why);
    static bool isSoftwareRasterizer(const QByteArray &glRenderer);

private:
    bool uploadConvertedFrame(QOpenGLFramebufferObject *fbo);

    std::shared_ptr<MpvHandles> m_handles;
    // The framebuffer object drawn into last: a new one (new size) gets the
    // current picture again even without a new frame.
    QOpenGLFramebufferObject *m_drawnInto = nullptr;
    // The converted frame: rows of m_stride bytes, aligned for the
    // converter's vector code.
    std::unique_ptr<uchar, void (*)(void *)> m_frame{nullptr, std::free};
    QSize m_frameSize;
    size_t m_stride = 0;
};
