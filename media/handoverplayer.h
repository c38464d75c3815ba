#pragma once

#include <QString>

// One player of a video pair, as the hand-over sees it: it loads a source
// held at its first frame, plays it, and tells when that first frame is
// drawn, when the source fails, ends, or when it is still at work loading.
// The embedded libmpv item and each process of the external pair implement it.
class HandoverPlayer
{
public:
    // Told by the player, on the GUI thread.
    class Listener
    {
    public:
        virtual void playerFirstFrame(HandoverPlayer *player) = 0;
        virtual void playerFailed(HandoverPlayer *player, const QString &reason) = 0;
        virtual void playerEnded(HandoverPlayer *player) = 0;
        virtual void playerAtWork(HandoverPlayer *player) = 0;
        virtual void playerSourceChanged(HandoverPlayer *player) = 0;

    protected:
        ~Listener() = default;
    };

    virtual ~HandoverPlayer() = default;

    // What the player holds ("" for nothing).
    virtual QString handoverSource() const = 0;
    // Loads `source` held at its first frame ("" unloads).
    virtual void handoverLoad(const QString &source) = 0;
    virtual void handoverPlay() = 0;
    // Holds the picture on screen: no further frame, no sound.
    virtual void handoverPause() = 0;
    // Stops; the source stays named (nothing is drawn until it plays again).
    virtual void handoverStop() = 0;
    // Stops and forgets the source: given it again, it loads it again.
    virtual void handoverUnload() = 0;
    // The first frame of the source it holds is drawn (or, without a
    // picture, the source is ready).
    virtual bool handoverFrameReady() const = 0;
    // The source has no pictures: what lies under the player shows.
    virtual bool handoverSoundOnly() const = 0;
    // The player draws a picture of its source (the last one stays after its end).
    virtual bool handoverPictureShown() const = 0;
    // The source was played to its end: the player is idle.
    virtual bool handoverEnded() const = 0;
    virtual bool handoverLooping() const = 0;
    virtual void handoverSetLooping(bool loop) = 0;
    // What it holds can still play: a player process that ended cannot.
    virtual bool handoverAlive() const { return true; }
    // It holds its source at the first frame, not played yet.
    virtual bool handoverCued() const { return handoverFrameReady(); }

    void setHandoverListener(Listener *listener) { m_listener = listener; }

protected:
    void reportFirstFrame()
    {
        if (m_listener)
            m_listener->playerFirstFrame(this);
    }
    void reportFailed(const QString &reason)
    {
        if (m_listener)
            m_listener->playerFailed(this, reason);
    }
    void reportEnded()
    {
        if (m_listener)
            m_listener->playerEnded(this);
    }
    void reportAtWork()
    {
        if (m_listener)
            m_listener->playerAtWork(this);
    }
    void reportSourceChanged()
    {
        if (m_listener)
            m_listener->playerSourceChanged(this);
    }

private:
    Listener *m_listener = nullptr;
};
