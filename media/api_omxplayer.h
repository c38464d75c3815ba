#pragma once

#include "videohandover.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWindow>

class QJsonObject;
class QLocalSocket;
class QProcess;
class QTimer;

// Video item of one screen played by external player processes: one
// omxplayer, or a pair (A and B) of omxplayer or mpv processes where the
// idle one is started on the next video before the slide ends, held paused,
// and resumed at the slide change. Each mpv draws in a native child window
// of the page's window that this item owns: the pre-started player's window
// lies below the playing one's and is raised at the hand-over (a bare X
// server ignores mpv's own stacking requests).
class API_OMXPLAYER : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QStringList playlist READ playlist WRITE setPlaylist NOTIFY playlistChanged)
    Q_PROPERTY(QStringList playlistText READ playlistText WRITE setPlaylistText NOTIFY playlistTextChanged)
    Q_PROPERTY(int position READ position NOTIFY positionChanged)
    Q_PROPERTY(int seek READ seek WRITE setPosition NOTIFY seekChanged)
    Q_PROPERTY(QString duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(QString window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(int screen READ screen WRITE setScreen NOTIFY screenChanged)
    Q_PROPERTY(int indice READ indice WRITE setIndice NOTIFY indiceChanged)
    Q_PROPERTY(int tempsAffiche READ tempsAffiche WRITE setTempsAffiche NOTIFY tempsAfficheChanged)
    Q_PROPERTY(int commandPlayeur READ commandPlayeur WRITE setCommandPlayeur NOTIFY commandPlayeurChanged)
    Q_PROPERTY(bool activeRadio READ activeRadio WRITE setActiveRadio NOTIFY activeRadioChanged)
    // The current slide has a picture of its own: a sound after a video
    // leaves the video's last frame for it.
    Q_PROPERTY(bool slidePicture MEMBER m_slidePicture)
    Q_PROPERTY(bool activeSinglePlayeur READ activeSinglePlayeur WRITE setActiveSinglePlayeur NOTIFY activeSinglePlayeurChanged)
    Q_PROPERTY(int commandVolume READ commandVolume WRITE setCommandVolume NOTIFY commandVolumeChanged)
    // The page's window: mpv players are embedded in child windows of it.
    // None: each mpv opens a window of its own.
    Q_PROPERTY(QWindow *hostWindow READ hostWindow WRITE setHostWindow NOTIFY hostWindowChanged)

public:
    // Player states, as the logs name them.
    enum StatusVideo { STOPVIDEO = 0, PAUSEVIDEO = 1, PAUSEVIDEOOK = 2, PLAYVIDEO = 3 };

    explicit API_OMXPLAYER(QObject *parent = nullptr);
    ~API_OMXPLAYER() override;

    bool ready() const { return true; }
    QString source() const { return m_source; }
    QStringList playlist() const { return m_playlist; }
    QStringList playlistText() const { return m_playlistText; }
    int position() const { return m_position; }
    int seek() const { return m_seek; }
    QString duration() const { return m_duration; }
    QString window() const { return m_window; }
    int screen() const { return m_screen; }
    int indice() const { return m_indice; }
    int tempsAffiche() const { return m_tempsAffiche; }
    int commandPlayeur() const { return m_commandPlayeur; }
    bool activeRadio() const { return m_activeRadio; }
    bool activeSinglePlayeur() const { return m_activeSinglePlayeur; }
    int commandVolume() const { return m_commandVolume; }
    QWindow *hostWindow() const { return m_host; }

    void setSource(const QString &value);
    void setPlaylist(const QStringList &value);
    void setPlaylistText(const QStringList &value);
    void setPosition(int value);
    void setWindow(const QString &value);
    void setScreen(int value);
    void setIndice(int value);
    void setTempsAffiche(int value);
    void setCommandPlayeur(int value);
    void setActiveRadio(bool value);
    void setActiveSinglePlayeur(bool value);
    void setCommandVolume(int value);
    void setHostWindow(QWindow *value);

public slots:
    void play(bool activeloop);
    void pause();
    void pause2();
    void stop();
    void init();
    // The slide's video leaves the screen: as init(), but a player loaded
    // ahead for the next slide (preloadNext) stays, paused at its first frame.
    void leave();
    // The slide on screen has no video and entry `index` of `playlist` comes
    // next: the idle player of the mpv pair loads it, paused at its first
    // frame, for play() to resume at that slide.
    void preloadNext(int index, const QStringList &playlist, const QStringList &playlistText, bool activeloop);
    void startPlayPause();
    void startPlayPause2();
    void startStop();
    void startStop2();
    void relanceStreaming();
    void relanceStreaming2();
    void videoSynchro();
    void send_command(const QStringList &items);
    void send_command2(const QStringList &items);
    void set_property(const QString &prop, const QString &value);
    void set_property2(const QString &prop, const QString &value);
    void mpvpause(bool pause);
    void mpvpause2(bool pause);
    void mpvontop(bool top);
    void mpvontop2(bool top);
    // Alpha sequences of the omxplayer layers through the D-Bus scripts:
    // started at step 0 they raise the layer to 255, at step 10 they lower
    // it to 0, each step at its timer's pace.
    void shotDBus();
    void shotDBus2();
    void readResultCommandDBus();
    void finishedDBus(int exitCode);
    void readResultCommandDBus2();
    void finished2DBus(int exitCode);
    // Two-step sequences of the mpv pair over the JSON sockets: A plays and
    // comes on top; A pauses under B; B plays and comes on top; B pauses
    // under A.
    void shotProcess();
    void shotProcess12();
    void shotProcess2();
    void shotProcess22();
    // mpv's answers on the JSON sockets of player A and B.
    void readFromMpv();
    void readFromMpv2();

public:
    // x of the screen this program drives (the mpv windows are placed on it).
    static void setDecalageX(int x);
    // For tests and logs: the state of player A (0) or B (1).
    int status(int player) const { return player == 0 ? statusVideo : statusVideo2; }
    QString sourcePlaying(int player) const { return player == 0 ? m_source_play : m_source_play2; }
    QString socketName(int player) const;
    // A player not on screen holds `url` paused at its first frame.
    Q_INVOKABLE bool holdsFrame(const QString &url) const;
    bool isRunning(int player) const;
    // The native window player A (0) or B (1) draws in; null before its
    // first start or without a host window.
    QWindow *playerWindow(int player) const { return m_box[player]; }

signals:
    void readyChanged();
    void sourceChanged();
    void playlistChanged();
    void playlistTextChanged();
    void positionChanged();
    void seekChanged();
    void durationChanged();
    void windowChanged();
    void screenChanged();
    void indiceChanged();
    void tempsAfficheChanged();
    void commandPlayeurChanged();
    void activeRadioChanged();
    void activeSinglePlayeurChanged();
    void commandVolumeChanged();
    void hostWindowChanged();
    void paused();
    void stopped();
    // The video of the slide now starting is on screen (mpv pair): at the
    // hand-over, or with the first frame of a player started for it.
    // `pictureStays`: its file has no picture and no video's last frame is
    // kept over it: the page's picture is what shows.
    void started(bool pictureStays);
    // That video cannot play: no playable file, or its player ended
    // before its first frame.
    void failed(const QString &reason);
    // A player awaiting its first frame is at work (its processor time
    // grows): a busy box may take long over a large video's first frame.
    void stillLoading();

private:
    bool mpvBoard() const;
    void readOutput(int which);
    void finishedPlayer(int which, int exitCode);
    void traiteReception(const QByteArray &chunk);
    // The length of `source` known from the player holding it, 0 if none.
    qint64 knownLength(const QString &source) const;
    void stopPlayer(int which);
    // init(), keeping player `keep` (0 or 1; -1 none) as it is.
    void reset(int keep);
    // A fresh process object for player `which`, connected to this item.
    void newPlayerProcess(int which);
    bool startPlayer(int which, const QStringList &arguments);
    void preStart(int which);
    // Pauses or resumes a player only when its state must change: the
    // omxplayer key toggles.
    void setPaused(int which, bool paused);
    void writeKey(int which, const QByteArray &key);
    bool sendLine(int which, const QByteArray &line);
    void readMpvAnswers(int which);
    bool takeStatusLength(int which);
    void takeExactLength(int which, const QJsonObject &answer);
    // Whether the player's output holds the first frame its status line
    // reports; asks the player on its socket the first time.
    bool frameOnOutput(int which);
    bool askFrame(int which);
    void takeFrameAnswer(int which, const QJsonObject &answer);
    // What the status line of a first frame does, once its output has it.
    void firstFrameReached(int which);
    void readDBusOutput(int which);
    void finishedDBusScript(int which, int exitCode);
    void stepDBus(int which);
    // One step of the mpv sequence `seq` (0 shotProcess, 1 shotProcess12,
    // 2 shotProcess2, 3 shotProcess22).
    void stepProcess(int seq);
    int &processCounter(int seq);
    // `loop`: the player plays its video again at the end (mpv; omxplayer
    // follows the page's loop setting).
    QStringList commonArguments(bool loop) const;
    // Whether the video of playlist entry `index` shows again on the next
    // slide: its player then loops on through the slide change.
    bool playsOn(int index) const;
    QStringList preStartTail(int which, const QString &source) const;
    QString playerSource(const QString &source) const;
    // Places and shows the window player `which` draws in, above or below
    // the other player's, in the page or parked outside it (out of sight);
    // its id for "--wid", 0 without a host window.
    quint64 preparePlayerWindow(int which, bool onTop, bool visible);
    void showPlayerWindow(int which);
    void hidePlayerWindow(int which);
    void placePlayerWindow(int which, bool parked);
    // The hand-over of the mpv pair: `which` comes on top and plays from its
    // first frame, then the other one quits if its slide ended.
    void handOverTo(int which);
    // The hand-over shows `which` (its first frame is up).
    void showHandedOver(int which);
    // `which` (0 or 1) awaits its first frame to take the screen.
    bool awaitingFirst(int which) const;
    bool keepUntilHandOver(int which) const;
    // The playing mpv `which` loops the video of the slide now starting.
    bool playsThrough(int which) const;
    // A pre-started player's window leaves the page when no playing one
    // covers it.
    void hideUncovered();
    // Every half second while a player awaits its first frame: its work so far.
    void watchLoading();
    QTimer *m_loadingWatch = nullptr;
    qint64 m_loadingTicks[2] = {-1, -1};
    // Whether the mpv player `which` shows a picture on the page.
    bool showsPicture(int which) const;
    // The player `which` had the last picture and a file of sound only took
    // over: it stays on screen, paused, out of the pair (which starts anew
    // in its place), until the next picture is up.
    void holdPicture(int which);
    void releaseHeldPicture();

    // Each process of the pair as the hand-over sees it.
    class Slot : public HandoverPlayer
    {
    public:
        Slot(API_OMXPLAYER *item, int which) : m_item(item), m_which(which) {}
        QString handoverSource() const override { return m_item->sourcePlaying(m_which); }
        // The item starts its players itself (play, pre-start).
        void handoverLoad(const QString &) override {}
        void handoverPlay() override {}
        // Its picture stays, paused, while the pair goes on without it.
        void handoverPause() override { m_item->holdPicture(m_which); }
        void handoverStop() override {}
        void handoverUnload() override { m_item->retirePlayer(m_which); }
        bool handoverFrameReady() const override;
        bool handoverSoundOnly() const override { return m_item->m_soundOnly[m_which]; }
        bool handoverPictureShown() const override { return m_item->showsPicture(m_which); }
        bool handoverEnded() const override { return false; }
        bool handoverLooping() const override { return m_item->m_looping[m_which]; }
        void handoverSetLooping(bool) override {}
        bool handoverAlive() const override { return m_item->isRunning(m_which); }
        bool handoverCued() const override { return m_item->status(m_which) == PAUSEVIDEOOK; }
        void firstFrame() { reportFirstFrame(); }

    private:
        API_OMXPLAYER *m_item;
        int m_which;
    };
    // Stops player `which` and forgets its source: its slide is over.
    void retirePlayer(int which);
    VideoHandover *m_handover = nullptr;
    Slot m_slot[2] = {Slot(this, 0), Slot(this, 1)};
    // The video now shown leaves the page's picture up (sound only).
    bool m_pictureStays = false;

    QProcess *_omx = nullptr;
    QProcess *_omx2 = nullptr;
    QProcess *_omxInfo = nullptr;
    QProcess *_dbus = nullptr;
    QProcess *_dbus2 = nullptr;
    // Only on the mpv boards.
    QLocalSocket *_mpvSocket = nullptr;
    QLocalSocket *_mpvSocket2 = nullptr;
    QTimer *m_dbusTimer[2] = {};
    QTimer *m_processTimer[4] = {};
    int indiceDBus = 0;
    int indiceDBus2 = 0;
    QByteArray m_dbusOutput;
    QByteArray m_dbusOutput2;
    bool m_dbusFinished = false;
    bool m_dbusFinished2 = false;
    // When the alpha sequence began waiting for its player's D-Bus service.
    QElapsedTimer m_dbusSince[2];
    QElapsedTimer m_dbusScriptClock[2];
    int indiceProcess = 0;
    int indiceProcess12 = 0;
    int indiceProcess2 = 0;
    int indiceProcess22 = 0;
    QTimer *m_pauseTimer[2] = {};
    QTimer *m_preStartTimer[2] = {};
    QTimer *m_stopTimer[2] = {};
    QTimer *m_restartTimer[2] = {};
    QString m_source_play;
    QString m_source_play2;
    bool m_paused[2] = {false, false};
    bool m_relance[2] = {false, false};
    int m_indiceSuivant = 0;
    // The player preloadNext started, and on what (-1: none).
    int m_loadedAhead = -1;
    QString m_loadedAheadSource;
    bool m_activeLoop = false;
    bool m_pauseRequested = false;
    bool m_restarting = false; // a stream restart: the player plays at once
    QPointer<QWindow> m_host;
    QPointer<QWindow> m_box[2];
    // The player kept for its last picture, and its window.
    QPointer<QProcess> m_held;
    QPointer<QWindow> m_heldBox;
    // The mpv player loops its video (the next slide shows it again).
    bool m_looping[2] = {false, false};
    // Its file has sound only (its status line says "A: ", never "V: "):
    // its window stays out of sight, the picture under it shows.
    bool m_soundOnly[2] = {false, false};
    // The length of each mpv player's file as its status line tells it,
    // -1 before: the slide of a file's length is timed by its own player.
    qint64 m_lengthOf[2] = {-1, -1};
    // The status line counts whole seconds: at its first one the player is
    // asked its file's exact length on its socket. 0: not asked yet, 1:
    // asked, 2: told, 3: not told (the status line's length stands).
    int m_lengthAsk[2] = {0, 0};
    QElapsedTimer m_lengthAskedAt[2];
    // mpv prints its status line once its first frame is decoded, at times
    // before its output holds it: a window shown then is redrawn without a
    // picture (black) until the frame comes. So the player is asked whether
    // its output has a frame. 0: not asked yet, 1: asked, 2: it has,
    // 3: not told (the status line stands).
    int m_frameAsk[2] = {0, 0};
    // Counts each player's starts: a late timer of an earlier one does nothing.
    int m_playerRun[2] = {0, 0};
    QStringList m_arguments;
    QString m_positionTexte;
    QString m_orientation;
    int m_display = 0;
    int m_layer = 32;
    int m_aspectMode = 0;
    int m_sortieAudio = 0;
    QString m_source;
    QStringList m_playlist;
    QStringList m_playlistText;
    int m_position = 0;
    int m_seek = 0;
    QString m_duration;
    QString m_window;
    int m_screen = 0;
    int m_indice = 0;
    int m_tempsAffiche = 0;
    int m_commandPlayeur = 3;
    int m_videoPlay = 1;
    bool m_activeRadio = false;
    bool m_slidePicture = false;
    bool m_activeSinglePlayeur = false;
    int m_commandVolume = 100;
    int statusVideo = STOPVIDEO;
    int statusVideo2 = STOPVIDEO;
};
