#pragma once

#include "handoverplayer.h"
#include "sequencerclock.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

// The video hand-over of one screen: which of the two players (1 and 2) holds
// the slide's video and which one the next, when a player shows a new source
// (only once it has drawn its first frame: the last picture stays until
// then, never a black dip), how long the screen waits for that frame, and
// which preloaded sources failed (reported at their turn, never retried).
// Its players are HandoverPlayer objects: the embedded pair of the page's
// video layer, which is its view (it sets the players' opacities, the cover
// and the frame copy as told), and the process pair of the external players'
// item, which drives one of its own through takeOver(). The page's layer
// also waits here for the external item's first frame (startExternal), so
// both pairs start their slides the same way.
class VideoHandover : public QObject, private HandoverPlayer::Listener
{
    Q_OBJECT
    // The two embedded players (objects implementing HandoverPlayer), null
    // while not made.
    Q_PROPERTY(QObject *playerA READ playerA WRITE setPlayerA NOTIFY playersChanged)
    Q_PROPERTY(QObject *playerB READ playerB WRITE setPlayerB NOTIFY playersChanged)
    // It drives its two players (the embedded pair, or the external item's
    // processes) / the page waits on the external pair.
    Q_PROPERTY(bool embedded MEMBER m_embedded NOTIFY boardChanged)
    Q_PROPERTY(bool externalPair MEMBER m_externalPair NOTIFY boardChanged)
    // The player of the current video (1 or 2), and whether the next video
    // goes to player 2.
    Q_PROPERTY(int playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(bool backLoading READ backLoading WRITE setBackLoading NOTIFY backLoadingChanged)
    // A player is wanted (made by the view on the first slide that needs it).
    Q_PROPERTY(bool wantedA READ wantedA NOTIFY wantedChanged)
    Q_PROPERTY(bool wantedB READ wantedB NOTIFY wantedChanged)
    Q_PROPERTY(bool awaitingFrame READ awaitingFrame NOTIFY awaitingFrameChanged)
    // The last video stays over the next slide until its picture is drawn.
    Q_PROPERTY(bool holding READ holding NOTIFY holdingChanged)
    // A copy of the last video's frame is up, and is being taken.
    Q_PROPERTY(bool frameHeld READ frameHeld NOTIFY frameHeldChanged)
    Q_PROPERTY(bool capturing READ capturing NOTIFY frameHeldChanged)
    // The slide's picture, as the image layer has it.
    Q_PROPERTY(bool pictureExists MEMBER m_pictureExists)
    Q_PROPERTY(bool pictureVisible MEMBER m_pictureVisible)
    Q_PROPERTY(bool pictureSet MEMBER m_pictureSet)
    Q_PROPERTY(bool pictureDrawn READ pictureDrawn WRITE setPictureDrawn)
    // The image layer keeps the last picture until a video covers it.
    Q_PROPERTY(bool pictureClearHeld MEMBER m_pictureClearHeld)
    // The single players: a fade-in is due, a video is in progress (the
    // hardware player), a replay of a video shorter than its slide is on
    // its guard time (1).
    Q_PROPERTY(bool animVideo MEMBER m_animVideo NOTIFY animVideoChanged)
    Q_PROPERTY(bool videoInProgress MEMBER m_videoInProgress NOTIFY videoInProgressChanged)
    Q_PROPERTY(int timeout READ timeout WRITE setTimeout NOTIFY timeoutChanged)

public:
    explicit VideoHandover(QObject *parent = nullptr);
    // On `clock` (not owned; the machine's when null): tests set the time.
    explicit VideoHandover(SequencerClock *clock, QObject *parent = nullptr);
    ~VideoHandover() override;

    // The page waits this long for a first frame the player does not tell,
    // unless the player says it is at work...
    static constexpr int DefaultFrameWaitMs = 11000;
    // ... and at most this long in all.
    static constexpr int FrameWaitLimitMs = 31000;
    // The verdict comes this much after the wait: what the player said by
    // then is read first (a program held up past the wait).
    static constexpr int VerdictMs = 300;
    // The last video stays over a picture that never comes this long.
    static constexpr int PictureHoldMs = 2000;
    // A window that draws no frame does not keep a frame copy longer.
    static constexpr int CaptureGuardMs = 500;
    static constexpr int ReplayMs = 500;
    static constexpr int ReplayGuardMs = 2000;
    static constexpr int GeometryMs = 500;

    QObject *playerA() const { return m_object[0]; }
    QObject *playerB() const { return m_object[1]; }
    void setPlayerA(QObject *player) { setPlayer(1, player); }
    void setPlayerB(QObject *player) { setPlayer(2, player); }
    // Player 1 or 2; the object must implement HandoverPlayer.
    void setPlayer(int which, QObject *player);
    // Or a player that is no QObject (tests).
    void setPlayer(int which, HandoverPlayer *player);

    int playing() const { return m_playing + 1; }
    bool backLoading() const { return m_backLoading; }
    void setBackLoading(bool back);
    bool wantedA() const { return m_wanted[0]; }
    bool wantedB() const { return m_wanted[1]; }
    bool awaitingFrame() const { return m_awaiting; }
    bool holding() const { return m_holding; }
    bool frameHeld() const { return m_frameHeld; }
    bool capturing() const { return m_capturing; }
    bool pictureDrawn() const { return m_pictureDrawn; }
    void setPictureDrawn(bool drawn);
    int timeout() const { return m_timeout; }
    void setTimeout(int value);
    QString currentSource() const { return m_currentUrl; }
    // Whether player 1 or 2 is up on the screen (its opacity above 0).
    bool onScreen(int which) const { return valid(which) && m_onScreen[which - 1]; }

    // ---- what the page's slides ask ----
    // The player the next video goes to holds `url` with its first frame.
    Q_INVOKABLE bool holdsFrame(const QString &url) const;
    // The slide's video: it goes to the player that holds it loaded, or to
    // the one that is not on screen.
    Q_INVOKABLE void load(const QString &url, bool slideHasPicture);
    // Plays the slide's video; `slideMs` the slide's time (0: the file's
    // length), `lateMs` how late the start comes on the slide clock.
    Q_INVOKABLE void start(int slideMs, int lateMs);
    // The external pair was told to play: its first frame is awaited.
    Q_INVOKABLE void startExternal();
    // The external pair shows the slide's video; `pictureStays`: a file of
    // sound only, the page's picture shows.
    Q_INVOKABLE void externalShown(bool pictureStays);
    Q_INVOKABLE void externalFailed(const QString &reason);
    // The external pair (or a single player) is still at work loading.
    Q_INVOKABLE void atWork();
    // The slide has no video.
    Q_INVOKABLE void unload();
    // Nothing plays on the slide (its video start found none).
    Q_INVOKABLE void clear();
    // The screen stops: both players stop.
    Q_INVOKABLE void stop();
    // The screen stops for new lists (a layout: an interruption, its end, a
    // playlist change): the video on screen stops where it stands, silent,
    // and its frame stays until the next slide's picture or video is
    // drawn, as at a slide change (at most PictureHoldMs when no slide
    // comes); a player not on screen stops now.
    Q_INVOKABLE void stopKeepingFrame();
    // No slide of the playlist has a video: the players go.
    Q_INVOKABLE void releasePlayers();
    // The slide's video cannot play: its player leaves the screen.
    Q_INVOKABLE void hideCurrent();
    // The next slide's video, for the idle player ("" none).
    Q_INVOKABLE void preloadFirst(const QString &url);
    Q_INVOKABLE void preload(const QString &url);
    // The same video plays on in the next slide: it loops.
    Q_INVOKABLE void keepPlaying();
    // The next slide has no video: the last one stays until its picture is drawn.
    Q_INVOKABLE void hidePlayers();
    // The external pair leaves the screen once the slide's picture is drawn.
    Q_INVOKABLE void leaveExternal();
    // The image layer drew the slide's picture.
    Q_INVOKABLE void slidePictureDrawn();
    // The frame copy was drawn (the window swapped a frame).
    Q_INVOKABLE void frameCaptured();
    // A single player's video ended short of its slide: whether it may
    // start again (not within the guard of the last replay), and the replay.
    Q_INVOKABLE bool replayAllowed() const { return m_timeout == 0; }
    Q_INVOKABLE void armReplay();
    // The hardware player started: its geometry is set shortly after.
    Q_INVOKABLE void armGeometry();
    // How long the page waits for a first frame the player does not tell.
    Q_INVOKABLE int frameWaitMs(int slideMs) const;

    // ---- the hand-over itself, for a pair driven from C++ (the external item) ----
    // At a slide's start: the player (1 or 2) that goes on with the
    // slide's video it holds, or 0: a new player starts it. `resume`: the
    // owner lets a player go on at all.
    int resumingPlayer(const QString &url, bool resume) const;
    // Player `which` (1 or 2) takes the screen: it shows the source it holds
    // from its first frame on (`lateMs` along already), and the other player
    // goes then if `retireOther` (or if marked by retireAtHandOver).
    // `waitMs`: how long to wait for that frame (0: the owner's page waits).
    void takeOver(int which, bool retireOther, int lateMs, int waitMs);
    // Player `which` shows the slide before: it stays until the next
    // player's first frame, then goes.
    void retireAtHandOver(int which);
    int retiring() const { return m_retiring; }
    // Player `which` stopped or ended: a hand-over waiting for it is
    // dropped (the player it was to replace goes now).
    void playerGone(int which);
    // The owner keeps (or dropped) a copy of a player's last frame.
    void setFrameKept(bool kept);
    // The slide now starting: its source and whether it has a picture of its own.
    void setCurrent(const QString &url, bool slideHasPicture);

signals:
    void playersChanged();
    void boardChanged();
    void playingChanged();
    void backLoadingChanged();
    void wantedChanged();
    void awaitingFrameChanged();
    void holdingChanged();
    void frameHeldChanged();
    void animVideoChanged();
    void videoInProgressChanged();
    void timeoutChanged();

    // ---- for the view ----
    // Player 1 or 2 is up at the fade's start level (a hidden player would
    // never draw), or fades in from there, `lateMs` along already.
    void showPlayer(int which);
    void fadeInPlayer(int which, int lateMs);
    void hidePlayer(int which);
    // The black cover over the other layers while the video starts.
    void coverWanted(bool visible);
    // To the image layer: keep its picture (sound only), let it go under a
    // video, hold it while a first frame is awaited, it is uncovered again.
    void keepPicture();
    void releasePicture();
    void holdPicture();
    void uncoverPicture();
    // Copy player 1 or 2's frame and keep it up; drop the copy.
    void captureFrame(int which);
    void dropFrame();
    // The external pair goes.
    void releaseExternal();
    void replay();
    void geometryDue();

    // ---- for the page ----
    // The slide's video shows its first frame: its time runs from here.
    void started();
    void failed(const QString &url, const QString &reason);
    void loading();
    void ended();

private:
    void playerFirstFrame(HandoverPlayer *player) override;
    void playerFailed(HandoverPlayer *player, const QString &reason) override;
    void playerEnded(HandoverPlayer *player) override;
    void playerAtWork(HandoverPlayer *player) override;
    void playerSourceChanged(HandoverPlayer *player) override;

    void init();
    bool valid(int which) const { return which == 1 || which == 2; }
    // Player 1 or 2, null when not made (or gone).
    HandoverPlayer *player(int which) const;
    int indexOf(HandoverPlayer *player) const;
    HandoverPlayer *makePlayer(int which);
    bool picturedOnScreen(int which) const;
    void show(int which);
    void hide(int which);
    void stopPlayer(int which);
    void stopAll();
    void setAwaiting(bool awaiting);
    void endFrameWait();
    void frameShown(int lateMs);
    void holdFrame(int which);
    void dropFrameHold();
    void setFrameHeld(bool held, bool capturing);
    void releaseRetiring();
    void hidePlayersNow();
    void startHold();
    void stopHold();
    void verdict();
    void setPlaying(int index);
    void setWanted(int index, bool wanted);

    SequencerClock *m_clock;
    std::unique_ptr<ClockTimer> m_frameGuard;
    std::unique_ptr<ClockTimer> m_frameVerdict;
    std::unique_ptr<ClockTimer> m_frameWaitLimit;
    std::unique_ptr<ClockTimer> m_holdLimit;
    std::unique_ptr<ClockTimer> m_captureGuard;
    std::unique_ptr<ClockTimer> m_replayTimer;
    std::unique_ptr<ClockTimer> m_replayGuard;
    std::unique_ptr<ClockTimer> m_geometryTimer;
    int m_frameGuardMs = DefaultFrameWaitMs;

    QPointer<QObject> m_object[2];
    HandoverPlayer *m_player[2] = {nullptr, nullptr};
    bool m_isObject[2] = {false, false};
    bool m_onScreen[2] = {false, false};
    bool m_wanted[2] = {false, false};
    // What each player could not play, while it still holds that source.
    struct Failure
    {
        QString url;
        QString reason;
    };
    std::optional<Failure> m_failure[2];

    bool m_embedded = false;
    bool m_externalPair = false;
    int m_playing = 0;
    bool m_backLoading = false;
    bool m_awaiting = false;
    QString m_currentUrl;
    bool m_slideHasPicture = false;
    // The player of the last video, kept up while the next one loads (-1 none).
    int m_retiring = -1;
    QString m_retiringUrl;
    bool m_holding = false;
    // The slide asked for the players to stop while the last video is held.
    bool m_holdStopPlayers = false;
    // ... and to go (a playlist without videos).
    bool m_holdReleasePlayers = false;
    // The hold keeps the last picture over a change of lists; the player
    // (1 or 2, 0 none: a frame copy) kept up paused, whose video is not the
    // next slide's: that goes to the other player.
    bool m_keptOverLists = false;
    int m_kept = 0;
    // The external pair waits for the picture.
    bool m_holdExternal = false;
    // The slide now starting goes on with the video on screen, as it is.
    bool m_playingOn = false;
    bool m_frameHeld = false;
    bool m_capturing = false;
    bool m_pictureExists = false;
    bool m_pictureVisible = false;
    bool m_pictureSet = false;
    bool m_pictureDrawn = false;
    bool m_pictureClearHeld = false;
    bool m_animVideo = false;
    bool m_videoInProgress = false;
    int m_timeout = 0;
};
