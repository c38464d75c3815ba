// The video hand-over: the last picture kept until the next is drawn, the
// single players' replay and geometry, and what the players tell.
#include "videohandover.h"

#include <QRegularExpression>

// ---- the last picture ----------------------------------------------------------

void VideoHandover::hidePlayers()
{
    if (!m_embedded)
        return;
    // The picture is on its way (the image layer hides it until it is
    // loaded): the video's last frame stays over it until it is drawn in
    // full, no black between the two.
    if (m_pictureExists && !m_pictureVisible) {
        // A hold under way (a frame kept over a change of lists) keeps
        // what it is to do with the players at its end.
        if (!m_holding)
            m_holdStopPlayers = false;
        startHold();
        return;
    }
    hidePlayersNow();
}

void VideoHandover::hidePlayersNow()
{
    const bool stopThem = m_holdStopPlayers;
    const bool release = m_holdReleasePlayers;
    const bool external = m_holdExternal;
    stopHold();
    m_holdStopPlayers = false;
    m_holdReleasePlayers = false;
    m_holdExternal = false;
    m_keptOverLists = false;
    m_kept = 0;
    hide(1);
    hide(2);
    dropFrameHold();
    if (release)
        releasePlayers();
    else if (stopThem)
        stopAll();
    if (external)
        emit releaseExternal();
}

// The external players leave a slide without video: their windows hide
// what the page draws, so the last video stays up until the slide's picture
// is drawn in full under it, then they go.
void VideoHandover::leaveExternal()
{
    if (m_holdExternal)
        return;
    if (m_pictureExists && m_pictureVisible && m_pictureSet && !m_pictureDrawn) {
        m_holdExternal = true;
        startHold();
        return;
    }
    emit releaseExternal();
}

void VideoHandover::setPictureDrawn(bool drawn)
{
    m_pictureDrawn = drawn;
    // The video held over the picture goes in the frame that shows it.
    if (drawn && m_holding)
        hidePlayersNow();
}

void VideoHandover::slidePictureDrawn()
{
    if (m_holding && m_pictureDrawn)
        hidePlayersNow();
}

void VideoHandover::startHold()
{
    // A picture that never comes (or a faded one) does not keep the video for good.
    m_holdLimit->start(PictureHoldMs);
    if (!m_holding) {
        m_holding = true;
        emit holdingChanged();
    }
}

void VideoHandover::stopHold()
{
    m_holdLimit->stop();
    if (m_holding) {
        m_holding = false;
        emit holdingChanged();
    }
}

// The last frame of a video followed by sound only, copied: it stays up
// while the players go on to other files, until the next picture (a video's
// first frame, the slide's picture) is drawn over it.
void VideoHandover::holdFrame(int which)
{
    setFrameHeld(true, true);
    emit captureFrame(which);
    m_captureGuard->start(CaptureGuardMs);
}

void VideoHandover::frameCaptured()
{
    if (!m_capturing)
        return;
    setFrameHeld(m_frameHeld, false);
    m_captureGuard->stop();
    releaseRetiring();
}

void VideoHandover::dropFrameHold()
{
    m_captureGuard->stop();
    const bool had = m_frameHeld || m_capturing;
    setFrameHeld(false, false);
    if (had)
        emit dropFrame();
}

void VideoHandover::setFrameHeld(bool held, bool capturing)
{
    if (m_frameHeld == held && m_capturing == capturing)
        return;
    m_frameHeld = held;
    m_capturing = capturing;
    emit frameHeldChanged();
}

void VideoHandover::releaseRetiring()
{
    const int which = m_retiring;
    m_retiring = -1;
    // Given another video meanwhile (the preload), it is not stopped.
    if (which > 0 && which != playing() && player(which) && player(which)->handoverSource() == m_retiringUrl)
        stopPlayer(which);
}

// ---- single players -----------------------------------------------------------

void VideoHandover::armReplay()
{
    setTimeout(1);
    m_replayGuard->start(ReplayGuardMs);
    if (m_animVideo) {
        m_animVideo = false;
        emit animVideoChanged();
    }
    m_replayTimer->start(ReplayMs);
}

void VideoHandover::armGeometry()
{
    m_geometryTimer->start(GeometryMs);
}

int VideoHandover::frameWaitMs(int slideMs) const
{
    // A stream: the player's own 10 s and a little more. A file: the
    // slide's time and a little more; every answer of a player still
    // loading starts the wait again (a busy player is left to its own limits).
    static const QRegularExpression scheme(QStringLiteral("^[a-z]+://"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression file(QStringLiteral("^file:"), QRegularExpression::CaseInsensitiveOption);
    if (scheme.match(m_currentUrl).hasMatch() && !file.match(m_currentUrl).hasMatch())
        return DefaultFrameWaitMs;
    if (slideMs <= 0)
        return DefaultFrameWaitMs;
    return qMin(FrameWaitLimitMs, qMax(6000, slideMs + 2000));
}

// ---- what the players tell ---------------------------------------------------------

void VideoHandover::playerFirstFrame(HandoverPlayer *p)
{
    if (indexOf(p) == playing())
        frameShown(0);
}

void VideoHandover::playerFailed(HandoverPlayer *p, const QString &reason)
{
    const int which = indexOf(p);
    if (!which)
        return;
    if (which == playing() && p->handoverSource() == m_currentUrl) {
        emit failed(m_currentUrl, reason);
        return;
    }
    // A preloaded video that failed is passed over at its turn.
    m_failure[which - 1] = Failure{p->handoverSource(), reason};
}

void VideoHandover::playerEnded(HandoverPlayer *p)
{
    if (indexOf(p) == playing())
        emit ended();
}

void VideoHandover::playerAtWork(HandoverPlayer *p)
{
    if (indexOf(p) == playing())
        atWork();
}

void VideoHandover::playerSourceChanged(HandoverPlayer *p)
{
    if (const int which = indexOf(p))
        m_failure[which - 1].reset();
}
