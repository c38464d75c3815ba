// The video hand-over of a screen: the players, the slides, the first-frame wait.
#include "videohandover.h"

#include <QDebug>

#include <utility>

VideoHandover::VideoHandover(QObject *parent)
    : VideoHandover(nullptr, parent)
{
}

VideoHandover::VideoHandover(SequencerClock *clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock ? clock : SequencerClock::system())
{
    init();
}

VideoHandover::~VideoHandover()
{
    for (int i = 0; i < 2; ++i)
        if (HandoverPlayer *p = player(i + 1))
            p->setHandoverListener(nullptr);
}

void VideoHandover::init()
{
    const auto makeTimer = [this](std::function<void()> fire) {
        return std::make_unique<ClockTimer>(m_clock, std::move(fire));
    };
    m_frameGuard = makeTimer([this] {
        if (m_awaiting)
            m_frameVerdict->start(VerdictMs);
    });
    m_frameVerdict = makeTimer([this] { verdict(); });
    m_frameWaitLimit = makeTimer([] {});
    m_holdLimit = makeTimer([this] { hidePlayersNow(); });
    m_captureGuard = makeTimer([this] { frameCaptured(); });
    m_replayTimer = makeTimer([this] { emit replay(); });
    m_replayGuard = makeTimer([this] { setTimeout(0); });
    m_geometryTimer = makeTimer([this] { emit geometryDue(); });
}

// ---- players ----------------------------------------------------------------

void VideoHandover::setPlayer(int which, QObject *object)
{
    if (!valid(which))
        return;
    HandoverPlayer *p = object ? dynamic_cast<HandoverPlayer *>(object) : nullptr;
    if (object && !p)
        qWarning() << "VideoHandover: player" << which << "cannot hand over:" << object;
    const int i = which - 1;
    if (m_object[i] == object && m_isObject[i])
        return;
    if (HandoverPlayer *old = player(which))
        old->setHandoverListener(nullptr);
    m_object[i] = p ? object : nullptr;
    m_player[i] = p;
    m_isObject[i] = true;
    m_failure[i].reset();
    if (p)
        p->setHandoverListener(this);
    else
        m_onScreen[i] = false;
    emit playersChanged();
}

void VideoHandover::setPlayer(int which, HandoverPlayer *p)
{
    if (!valid(which))
        return;
    const int i = which - 1;
    if (m_player[i] == p && !m_isObject[i])
        return;
    if (HandoverPlayer *old = player(which))
        old->setHandoverListener(nullptr);
    m_object[i] = nullptr;
    m_player[i] = p;
    m_isObject[i] = false;
    m_failure[i].reset();
    if (p)
        p->setHandoverListener(this);
    emit playersChanged();
}

HandoverPlayer *VideoHandover::player(int which) const
{
    if (!valid(which))
        return nullptr;
    const int i = which - 1;
    // A player the view destroyed is gone, whatever the pointer says.
    if (m_isObject[i] && !m_object[i])
        return nullptr;
    return m_player[i];
}

int VideoHandover::indexOf(HandoverPlayer *p) const
{
    for (int which = 1; which <= 2; ++which)
        if (p && player(which) == p)
            return which;
    return 0;
}

HandoverPlayer *VideoHandover::makePlayer(int which)
{
    if (!m_embedded || !valid(which))
        return nullptr;
    setWanted(which - 1, true);
    return player(which);
}

void VideoHandover::setWanted(int index, bool wanted)
{
    if (m_wanted[index] == wanted)
        return;
    m_wanted[index] = wanted;
    // The view makes (or drops) the player now: it is there on return.
    emit wantedChanged();
}

void VideoHandover::setPlaying(int index)
{
    if (m_playing == index)
        return;
    m_playing = index;
    emit playingChanged();
}

void VideoHandover::setBackLoading(bool back)
{
    if (m_backLoading == back)
        return;
    m_backLoading = back;
    emit backLoadingChanged();
}

void VideoHandover::setTimeout(int value)
{
    if (m_timeout == value)
        return;
    m_timeout = value;
    emit timeoutChanged();
}

bool VideoHandover::picturedOnScreen(int which) const
{
    const HandoverPlayer *p = player(which);
    return p && p->handoverPictureShown() && m_onScreen[which - 1];
}

void VideoHandover::show(int which)
{
    m_onScreen[which - 1] = true;
    emit showPlayer(which);
}

void VideoHandover::hide(int which)
{
    m_onScreen[which - 1] = false;
    emit hidePlayer(which);
}

// A stopped player forgets its source, so that the same file given to it
// again is loaded again instead of leaving it idle.
void VideoHandover::stopPlayer(int which)
{
    if (HandoverPlayer *p = player(which))
        p->handoverUnload();
    hide(which);
}

void VideoHandover::stopAll()
{
    dropFrameHold();
    m_retiring = -1;
    m_keptOverLists = false;
    m_kept = 0;
    stopHold();
    m_holdStopPlayers = false;
    setAwaiting(false);
    stopPlayer(1);
    stopPlayer(2);
}

void VideoHandover::setAwaiting(bool awaiting)
{
    if (m_awaiting == awaiting)
        return;
    m_awaiting = awaiting;
    emit awaitingFrameChanged();
}

// The wait for a video's first frame ends with its slide: its verdict
// would come on the next slide's video, and fail that one.
void VideoHandover::endFrameWait()
{
    setAwaiting(false);
    m_frameGuard->stop();
    m_frameVerdict->stop();
}

// ---- slides -------------------------------------------------------------------

bool VideoHandover::holdsFrame(const QString &url) const
{
    const HandoverPlayer *p = m_embedded ? player(m_backLoading ? 2 : 1) : nullptr;
    return p && p->handoverSource() == url && p->handoverFrameReady();
}

void VideoHandover::load(const QString &url, bool slideHasPicture)
{
    endFrameWait();
    m_currentUrl = url;
    m_slideHasPicture = slideHasPicture;
    // The last video held for a picture is this slide's to replace now.
    if (m_holdExternal) {
        m_holdExternal = false;
        if (!m_holdStopPlayers)
            stopHold();
    }
    if (!m_embedded)
        return;
    int which = m_backLoading ? 2 : 1;
    // Not loaded ahead (a slide too short for the preload), or played to
    // its end on the slide before: the video goes to the player that is not
    // on screen, so that the last frame stays up until this one's first
    // frame is drawn.
    const int other = which == 1 ? 2 : 1;
    const HandoverPlayer *chosen = player(which);
    const bool stale = chosen && (chosen->handoverSource() != url || chosen->handoverEnded() || which == m_kept);
    // A frame kept over the change of lists stays until this video's first
    // frame, as the last video's at a slide change: the hold that would take
    // it (and the players) away after a while ends here.
    if (std::exchange(m_keptOverLists, false)) {
        stopHold();
        m_holdStopPlayers = false;
        m_holdReleasePlayers = false;
    }
    m_kept = 0;
    if (stale && picturedOnScreen(which) && !picturedOnScreen(other)) {
        which = other;
        setBackLoading(which == 2);
    }
    setPlaying(which - 1);
    HandoverPlayer *p = makePlayer(which);
    if (!p)
        return;
    // The same file on the slide before, played to its end (a sound timed
    // by its length): it is loaded again, or the idle player would stay
    // silent and the slide wait for its length.
    if (p->handoverSource() == url && p->handoverEnded())
        p->handoverLoad(QString());
    if (p->handoverSource() != url)
        p->handoverLoad(url);
}

void VideoHandover::start(int slideMs, int lateMs)
{
    const int which = playing();
    stopHold();
    HandoverPlayer *p = player(which);
    const std::optional<Failure> &failure = m_failure[which - 1];
    if (failure && p && failure->url == m_currentUrl && p->handoverSource() == m_currentUrl) {
        // It failed while preloaded: the picture on screen stays (the other
        // player's too) and the slide is passed over, its file not tried again.
        hide(which);
        emit coverWanted(false);
        emit failed(m_currentUrl, failure->reason);
        return;
    }
    // The video on screen plays on into this slide: it is not shown or
    // faded in again.
    m_playingOn = p && m_onScreen[which - 1] && p->handoverSource() == m_currentUrl && !p->handoverEnded()
               && p->handoverFrameReady();
    takeOver(which, true, lateMs, frameWaitMs(slideMs));
    m_playingOn = false;
}

int VideoHandover::resumingPlayer(const QString &url, bool resume) const
{
    if (!resume || url.isEmpty())
        return 0;
    const auto holds = [this, &url](int which) {
        const HandoverPlayer *p = player(which);
        return p && p->handoverAlive() && p->handoverSource() == url;
    };
    // Both hold it and player 2 waits at its first frame: player 1 played it
    // on the slide before, player 2 starts it from the beginning.
    const HandoverPlayer *second = player(2);
    const bool secondCued = second && second->handoverSource() == url && second->handoverCued();
    if (holds(1) && !secondCued)
        return 1;
    if (holds(2))
        return 2;
    return 0;
}

void VideoHandover::takeOver(int which, bool retireOther, int lateMs, int waitMs)
{
    if (!valid(which))
        return;
    const int other = which == 1 ? 2 : 1;
    setPlaying(which - 1);
    HandoverPlayer *p = player(which);
    // The other player keeps its last frame up until this one's first
    // frame is drawn.
    if (retireOther)
        retireAtHandOver(other);
    // Shown at the fade's start level: a player kept hidden never draws.
    if (!m_playingOn)
        show(which);
    setAwaiting(true);
    if (p)
        p->handoverPlay();
    // A preloaded player holds its first frame already; one that loads now
    // shows it later, and its fade waits for it.
    if (p && p->handoverFrameReady()) {
        frameShown(lateMs);
        return;
    }
    // Meanwhile the last picture stays, however long it takes; under the
    // last video's frame, kept up meanwhile, it goes as under the video.
    if (!m_frameHeld && !picturedOnScreen(other))
        emit holdPicture();
    m_frameVerdict->stop();
    if (waitMs <= 0)
        return;
    m_frameGuardMs = waitMs;
    m_frameGuard->start(m_frameGuardMs);
    m_frameWaitLimit->start(FrameWaitLimitMs);
}

void VideoHandover::retireAtHandOver(int which)
{
    if (!valid(which))
        return;
    m_retiring = which;
    m_retiringUrl = player(which) ? player(which)->handoverSource() : QString();
}

void VideoHandover::playerGone(int which)
{
    if (m_retiring == which)
        m_retiring = -1;
    if (!m_awaiting || playing() != which)
        return;
    endFrameWait();
    // The player it was to replace held the screen meanwhile; it goes now
    // as it would have at the hand-over.
    if (const int r = std::exchange(m_retiring, -1); r > 0)
        stopPlayer(r);
}

void VideoHandover::setFrameKept(bool kept)
{
    setFrameHeld(kept, false);
}

void VideoHandover::setCurrent(const QString &url, bool slideHasPicture)
{
    m_currentUrl = url;
    m_slideHasPicture = slideHasPicture;
}

void VideoHandover::startExternal()
{
    // A hand-over shows at once; a player started now tells when its
    // first frame is up.
    setAwaiting(true);
    m_frameGuardMs = DefaultFrameWaitMs;
    m_frameGuard->start(m_frameGuardMs);
    m_frameVerdict->stop();
    m_frameWaitLimit->start(FrameWaitLimitMs);
}

void VideoHandover::frameShown(int lateMs)
{
    if (!m_awaiting)
        return;
    endFrameWait();
    if (m_embedded) {
        const int which = playing();
        if (!m_playingOn)
            emit fadeInPlayer(which, lateMs);
        HandoverPlayer *p = player(which);
        // Sound only: the slide's own visuals show, not the cover.
        const bool soundOnly = p && p->handoverSoundOnly();
        emit coverWanted(!soundOnly);
        // The last video's frame stays over a sound without a picture: what
        // lies under it goes as under the video, and the next picture shows
        // as after the video itself, not in a cross-fade run under the frame.
        const bool retiringShown = m_retiring > 0 && picturedOnScreen(m_retiring);
        const bool videoFrameKept = soundOnly && !m_slideHasPicture && (m_frameHeld || retiringShown);
        // What stays up under a sound without a picture, and why.
        if (soundOnly && !m_slideHasPicture) {
            const HandoverPlayer *retiring = m_retiring > 0 ? player(m_retiring) : nullptr;
            qDebug().noquote() << QStringLiteral("VideoHandover: son seul sans image, %1 (sortant %2 : image %3, "
                                                 "à l'écran %4 ; copie %5)")
                                      .arg(videoFrameKept ? QStringLiteral("la dernière image de la vidéo reste")
                                                          : QStringLiteral("l'image de la page reste"))
                                      .arg(m_retiring)
                                      .arg(retiring && retiring->handoverPictureShown() ? "oui" : "non")
                                      .arg(m_retiring > 0 && m_onScreen[m_retiring - 1] ? "oui" : "non")
                                      .arg(m_frameHeld ? "oui" : "non");
        }
        if (soundOnly && !videoFrameKept)
            emit keepPicture();
        else
            emit releasePicture();
        if (soundOnly && m_slideHasPicture) {
            // The slide's own picture shows under its sound: the last video
            // and any frame kept of it leave it.
            if (m_retiring > 0)
                hide(m_retiring);
            dropFrameHold();
            releaseRetiring();
        } else if (soundOnly && retiringShown) {
            // The last video's frame stays over the sound: copied first, its
            // player goes once the copy is drawn.
            holdFrame(m_retiring);
        } else {
            if (!soundOnly)
                dropFrameHold();
            releaseRetiring();
        }
    }
    emit started();
}

void VideoHandover::externalShown(bool pictureStays)
{
    if (m_awaiting) {
        if (pictureStays)
            emit keepPicture();
        else
            emit releasePicture();
    }
    frameShown(0);
}

void VideoHandover::externalFailed(const QString &reason)
{
    if (m_awaiting)
        emit failed(m_currentUrl, reason);
}

void VideoHandover::atWork()
{
    // Alive and still loading: the wait starts again, within its limit
    // from the start (the embedded player gives up by itself before that).
    if (m_awaiting && m_frameGuard->isActive() && m_frameWaitLimit->isActive()) {
        m_frameGuard->start(m_frameGuardMs);
        emit loading();
    }
}

void VideoHandover::verdict()
{
    if (!m_awaiting)
        return;
    // An external player that says nothing would stay over the slide.
    if (m_externalPair)
        emit releaseExternal();
    emit failed(m_currentUrl, QStringLiteral("no first frame"));
}

void VideoHandover::unload()
{
    endFrameWait();
    m_currentUrl.clear();
    // The external players' windows lie above the page: the slide's own
    // visuals show only once they are gone.
    if (m_externalPair)
        leaveExternal();
}

void VideoHandover::clear()
{
    if (!m_embedded)
        return;
    if (m_holding)
        m_holdStopPlayers = true;
    else
        stopAll();
}

void VideoHandover::stop()
{
    if (m_embedded)
        stopAll();
}

void VideoHandover::releasePlayers()
{
    if (!m_wanted[0] && !m_wanted[1])
        return;
    // A player held over the next slide's picture goes once it is drawn.
    if (m_holding) {
        m_holdStopPlayers = true;
        m_holdReleasePlayers = true;
        return;
    }
    stopAll();
    setWanted(0, false);
    setWanted(1, false);
}

void VideoHandover::stopKeepingFrame()
{
    if (!m_embedded)
        return;
    const int shown = picturedOnScreen(playing())                      ? playing()
                      : m_retiring > 0 && picturedOnScreen(m_retiring) ? m_retiring
                                                                       : 0;
    if (shown == 0 && !m_frameHeld) {
        stopAll();
        return;
    }
    endFrameWait();
    m_currentUrl.clear();
    m_retiring = -1;
    // Paused, the player keeps its frame up and plays no more sound over the
    // next slide; the other one (a preload, a sound under a kept frame) stops.
    for (int which = 1; which <= 2; ++which) {
        if (which != shown)
            stopPlayer(which);
        else if (HandoverPlayer *p = player(which))
            p->handoverPause();
    }
    m_keptOverLists = true;
    m_kept = shown;
    m_holdStopPlayers = true;
    startHold();
}

void VideoHandover::hideCurrent()
{
    endFrameWait();
    // The slide's picture shows again: the next one fades from it.
    emit uncoverPicture();
    if (m_embedded) {
        hide(playing());
        // The last video's frame stays up, still, until the next picture
        // is drawn over it (a hand-over, or the hold of a picture slide),
        // unless the slide has a picture of its own: no black meanwhile.
        if (!m_slideHasPicture && m_retiring > 0 && picturedOnScreen(m_retiring)) {
            player(m_retiring)->handoverPause();
            m_retiring = -1;
        } else {
            releaseRetiring();
        }
        // The picture on screen stays for the slide after, unless this
        // slide has its own, which shows once drawn.
        if (m_pictureClearHeld)
            emit keepPicture();
        if (m_frameHeld && m_slideHasPicture)
            hidePlayers();
    } else if (m_externalPair && m_slideHasPicture) {
        // A video's last frame kept over the page goes once the slide's own
        // picture is drawn.
        leaveExternal();
    }
    emit coverWanted(false);
}

void VideoHandover::preloadFirst(const QString &url)
{
    setBackLoading(false);
    if (url.isEmpty())
        return;
    if (HandoverPlayer *p = makePlayer(1))
        p->handoverLoad(url);
}

void VideoHandover::keepPlaying()
{
    if (!m_embedded)
        return;
    if (HandoverPlayer *p = player(playing()); p && !p->handoverLooping())
        p->handoverSetLooping(true);
    // Player 2 was given the next video, which is this one: it is not needed.
    if (m_backLoading && playing() != 2)
        if (HandoverPlayer *p = player(2))
            p->handoverStop();
}

void VideoHandover::preload(const QString &url)
{
    if (!m_embedded)
        return;
    if (HandoverPlayer *p = player(playing()); p && p->handoverLooping())
        p->handoverSetLooping(false);
    if (url.isEmpty())
        return;
    if (!m_backLoading) {
        if (HandoverPlayer *p = makePlayer(2))
            p->handoverLoad(url);
        setBackLoading(true);
    } else {
        if (HandoverPlayer *p = makePlayer(1))
            p->handoverLoad(url);
        setBackLoading(false);
    }
}

