// The screen's flow around its videos: the two-stage start, the slide
// timed from the first frame, the wait for a file's length, a video that
// fails, and the preload before a slide's end.

#include "slidesequencer.h"

#include <QDebug>

namespace {


} // namespace

// ---- video start, two stages 500 ms apart ------------------------------------------

void SlideSequencer::playVideoMedia()
{
    StateNotice notice{this};
    const int i = m_index;
    if (m_videoStage != 0) {
        m_videoStage = 0;
        if (hasVideo(i))
            emit videoFadeIn(m_durationOpacity);
        return;
    }
    if (!hasVideo(i)) {
        emit videoClear();
        const int ms = qMax(0, delayMs(i) - m_settempsEcoule);
        armTimers(ms + 800, ms - 3000);
        setTempsEcoule(m_settempsEcoule);
        return;
    }

    emit videoHalt();
    const QString delay = entry(Delay, i);
    m_waitingDuration = false;
    m_slideTimeOnFrame = -1;
    // A single player starts its next video from nothing and gets a little
    // more time; a pair hands over at the end of the video.
    const int late = pairBoard() ? 0 : 100;
    if (delay == QLatin1String("0") || delay.isEmpty()) {
        const int length = m_view.videoDurationMs ? m_view.videoDurationMs() : 0;
        if (length > 0) {
            armVideoTimers(playOnLength(qMax(0, length - m_setpositionVideo)), late);
        } else {
            // The file's length is not known yet: the slide is timed when it
            // is, and moves on if the player never tells it.
            stopSlideTimers();
            m_waitingDuration = true;
            m_lengthWaitTimer.restart();
            m_lengthVerdictTimer.stop();
        }
    } else {
        armVideoTimers(qMax(0, delayMs(i) - m_settempsEcoule), late);
    }
    setVideoBoucle(2);
    setTempsEcoule(m_settempsEcoule);
    m_startingVideo = true;
    emit videoStart(m_settempsEcoule, qMax(0, m_slideTimeOnFrame), lateBy(m_chainSetUpMs));
    m_startingVideo = false;
    // It loops from its start, not from the preload: a video shorter than
    // its slide, or than the preload's lead, never ends before the change.
    if (videoPlaysOn())
        emit videoKeepPlaying();
    m_videoStage = 1;
    m_videoStartTimer.restart();
    if (!m_earlyVideoFailure.isEmpty()) {
        const QString reason = m_earlyVideoFailure;
        m_earlyVideoFailure.clear();
        videoFailed(reason);
    }
}

void SlideSequencer::armVideoTimers(int ms, int late)
{
    // The embedded players and the external pair time a video slide from
    // its first frame on the screen, so that the video keeps its whole time
    // however long it loads.
    if (pairBoard()) {
        stopSlideTimers();
        m_slideTimeOnFrame = ms + late;
    } else {
        armTimers(ms + late, ms - 3000);
    }
}

bool SlideSequencer::videoPlaysOn() const
{
    const int next = wrapped(m_index + 1);
    return hasVideo(m_index) && (slideCount() == 1 || next == m_index || entry(Video, next) == entry(Video, m_index));
}

int SlideSequencer::playOnLength(int lengthMs) const
{
    // A clip under a second alone would step the screen, and its log,
    // several times a second for no change on it.
    if (lengthMs <= 0 || lengthMs >= MinPlayOnMs || !videoPlaysOn())
        return lengthMs;
    return lengthMs * ((MinPlayOnMs + lengthMs - 1) / lengthMs);
}

void SlideSequencer::videoStillLoading()
{
    // A player that is still loading, or has just shown its first frame,
    // tells its length soon: the wait for it starts again. A player that
    // never starts is given up by the first-frame guard, which fails the
    // slide's video.
    if (m_waitingDuration) {
        m_lengthWaitTimer.restart();
        m_lengthVerdictTimer.stop();
    }
}

void SlideSequencer::videoFrameShown()
{
    StateNotice notice{this};
    videoStillLoading();
    if (m_slideTimeOnFrame < 0)
        return;
    const int ms = m_slideTimeOnFrame;
    m_slideTimeOnFrame = -1;
    // A first frame that came with the start (a preloaded player) keeps the
    // cadence of the slides before it, as a picture slide does; a video
    // that had to load keeps its whole time.
    m_videoOnCadence = m_startingVideo;
    armTimers(ms, ms - 3000);
    m_videoOnCadence = false;
}

void SlideSequencer::videoFailed(const QString &reason)
{
    StateNotice notice{this};
    // A video that cannot play never stops the loop: the slide keeps its
    // image for its time, or moves on at once without one.
    if (!hasVideo(m_index))
        return;
    if (m_videoBoucle == 0) {
        // Failed as it loaded: the cover goes now, the slide's timing is
        // dealt with when the slide starts.
        m_earlyVideoFailure = reason;
        emit videoHideCurrent();
        return;
    }
    qWarning().noquote() << QStringLiteral("[%1] video %2 not played: %3").arg(m_screenNumber).arg(m_nomVideo, reason);
    emit videoHideCurrent();
    // The image shows for the time the video would have had.
    if (hasImage(m_index) && m_slideTimeOnFrame >= 0) {
        videoFrameShown();
        return;
    }
    m_slideTimeOnFrame = -1;
    if (hasImage(m_index) && !m_waitingDuration)
        return;
    m_waitingDuration = false;
    m_lengthWaitTimer.stop();
    m_lengthVerdictTimer.stop();
    armTimers(100, -1);
}

void SlideSequencer::durationKnown(int lengthMs)
{
    StateNotice notice{this};
    // Times a slide of a file-length video once its length is known.
    if (!m_waitingDuration || lengthMs <= 0)
        return;
    m_waitingDuration = false;
    m_lengthWaitTimer.stop();
    m_lengthVerdictTimer.stop();
    const int ms = playOnLength(qMax(0, lengthMs - m_setpositionVideo));
    armTimers(ms + 100, ms - 3000);
}

void SlideSequencer::lengthVerdict()
{
    StateNotice notice{this};
    // The verdict waits for what the player said by the wait's end: a
    // program held up past it found the wait run out and the length unread
    // at once, and cut the video's slide short.
    if (!m_waitingDuration)
        return;
    qWarning().noquote() << QStringLiteral("[%1] no length for %2: the slide moves on").arg(m_screenNumber).arg(m_nomVideo);
    m_waitingDuration = false;
    armTimers(100, -1);
}

// ---- preload, three seconds before the end ------------------------------------------

void SlideSequencer::preload()
{
    const int next = wrapped(m_index + 1);
    emit picturePreload(next != m_index && hasImage(next) && enabled(next) ? entry(Image, next) : QString());
    const int webCount = size(WebAdress);
    int nextWeb = m_index + 1 >= webCount ? 0 : m_index + 1;
    if (m_index + 1 < webCount) {
        const int web = nextWebSlide(m_index);
        if (web >= 0)
            nextWeb = web;
    }

    if (entry(Type, nextWeb) == QLatin1String("WIDGETSITEWEB") && entry(Type, m_index) != QLatin1String("WIDGETSITEWEB")
        && board().preloadsWebSlide) {
        const QString address = entry(WebAdress, nextWeb);
        if (!address.isEmpty() && address != m_saveUrl && enabled(nextWeb)) {
            emit webStopRefresh();
            setSaveUrl(address);
            emit webLoad(address);
            if (androidBoard())
                emit webShowBriefly();
            if (!entry(WebJs, nextWeb).isEmpty())
                setScriptJs(entry(WebJs, nextWeb));
        }
    }

    const QString nextVideo = entry(Video, next);
    if (!hasVideo(m_index)) {
        if (hasVideo(next))
            emit videoPreloadFirst(nextVideo, videoInfo(next));
        else
            emit videoPreloadFirst(QString(), QVariantMap());
        return;
    }
    if (videoPlaysOn()) {
        emit videoKeepPlaying();
        return;
    }
    emit videoPreload(hasVideo(next) ? nextVideo : QString());
}
