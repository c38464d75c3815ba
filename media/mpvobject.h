#pragma once

#include "handoverplayer.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QQuickFramebufferObject>
#include <QStringList>
#include <QtNumeric>
#include <QTimer>

#include <atomic>
#include <memory>

class QProcess;
struct mpv_event;
struct mpv_handle;
struct mpv_event_property;
struct MpvHandles;

// In-scene video item of the PC-class boards: one libmpv player drawing its
// frames into a framebuffer object of the QML scene. An item whose player
// could not be created stays usable: it draws nothing and answers every
// source with error().
class MpvObject : public QQuickFramebufferObject, public HandoverPlayer
{
    Q_OBJECT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY pausedChanged)
    Q_PROPERTY(double position READ position WRITE seek NOTIFY positionChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(int volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(bool mute READ mute WRITE setMute NOTIFY muteChanged)
    Q_PROPERTY(bool loop READ loop WRITE setLoop NOTIFY loopChanged)
    Q_PROPERTY(QString hwdecActive READ hwdecActive NOTIFY hwdecActiveChanged)
    Q_PROPERTY(bool videoReady READ videoReady NOTIFY videoReadyChanged)
    // The current source has no pictures (sound only): it is ready once
    // loaded and draws nothing, so what lies under the item stays.
    Q_PROPERTY(bool audioOnly READ audioOnly NOTIFY audioOnlyChanged)
    // The item draws a picture of the current source (its first frame or a
    // later one; the last one stays after the file's end until a new source
    // or stop()).
    Q_PROPERTY(bool pictureShown READ pictureShown NOTIFY pictureShownChanged)
    Q_PROPERTY(QString instanceName READ instanceName WRITE setInstanceName NOTIFY instanceNameChanged)

public:
    explicit MpvObject(QQuickItem *parent = nullptr);
    ~MpvObject() override;

    Renderer *createRenderer() const override;

    QString source() const { return m_source; }
    bool playing() const { return m_playing; }
    bool paused() const { return m_paused; }
    double position() const { return m_position; }
    double duration() const { return m_duration; }
    int volume() const { return m_volume; }
    bool mute() const { return m_mute; }
    bool loop() const { return m_loop; }
    QString hwdecActive() const { return m_hwdecActive; }
    bool videoReady() const { return m_videoReady; }
    bool audioOnly() const { return m_audioOnly; }
    bool pictureShown() const { return m_showFrame; }
    // Whether the item still tries to draw its source's first frame again
    // (see forceFirstFrameLater).
    bool firstFrameTriesPending() const { return m_forcePending; }
    QString instanceName() const { return m_instanceName; }
    // Whether the player exists (false after a failed creation).
    bool hasPlayer() const;
    // The player itself (null without one), for tools that read back what
    // reached it.
    mpv_handle *mpvHandle() const;

    void setSource(const QString &source);
    void setVolume(int volume);
    void setMute(bool mute);
    void setLoop(bool loop);
    void setInstanceName(const QString &name);

    // One player of the screen's pair, as the hand-over drives it.
    QString handoverSource() const override { return m_source; }
    void handoverLoad(const QString &source) override { setSource(source); }
    void handoverPlay() override { play(); }
    void handoverPause() override { pause(); }
    void handoverStop() override { stop(); }
    void handoverUnload() override;
    bool handoverFrameReady() const override { return m_videoReady; }
    bool handoverSoundOnly() const override { return m_audioOnly; }
    bool handoverPictureShown() const override { return m_showFrame; }
    bool handoverEnded() const override { return m_ended; }
    bool handoverLooping() const override { return m_loop; }
    void handoverSetLooping(bool loop) override { setLoop(loop); }

    Q_INVOKABLE void setPlaylist(const QStringList &files, bool loop);
    Q_INVOKABLE void setPlaylist(const QStringList &files);

    // The relay program: KELVO_VLC_PATH when it names a file, else the
    // usual install folders, else the bare name left to the program search.
    static QString findVlcPath();
    // The address with its password masked, for logs.
    static QString maskedAddress(const QString &address);
    // Allocator settings that keep a playing box's memory level; the arena
    // limit takes only when set before the process starts its threads.
    static void settleAllocator();
    // Gives the memory freed by finished files back to the system (in the
    // background, at most every few seconds).
    static void releaseFreedMemory();
    // A local source without its first frame is judged by the player's
    // progress (bytes read, packets decoded, or the decoder's input all
    // there), not by the time since its load: a busy box may take long over
    // a first frame and still get there. No progress for this long ends it
    // with error() (ms)...
    static constexpr int StallTimeoutMs = 5000;
    // ... or, before the player has opened the file, for this long...
    static constexpr int OpenTimeoutMs = 10000;
    // ... and so does no first frame at all within this time, progress or not.
    static constexpr int FirstFrameLimitMs = 30000;
    static constexpr int ForceFirstFrameStepMs = 100;
    static constexpr int ForceFirstFrameSteps = 20;
    // A network stream has this time for its first frame, from its load.
    static constexpr int FirstFrameTimeoutStreamMs = 10000;
    static constexpr int ProgressPollMs = 500;
    static constexpr int RelayLoadDelayMs = 1200;

    // Set by the player's render call back while a wake-up is queued.
    std::atomic<bool> m_renderWakeupQueued{false};
    // A call back of the player's renderer reached the GUI thread.
    void onRenderWakeup();

public slots:
    void play();
    void pause();
    void stop();
    void seek(double seconds);
    void seekRelative(double seconds);
    void onMpvEvents();
    void onPositionTimer();

signals:
    void sourceChanged();
    void playingChanged();
    void pausedChanged();
    void positionChanged();
    void durationChanged();
    void volumeChanged();
    void muteChanged();
    void loopChanged();
    void hwdecActiveChanged();
    void videoReadyChanged();
    void audioOnlyChanged();
    void pictureShownChanged();
    // The player answered a progress poll while the first frame of a local
    // source is awaited: it is alive, whatever its progress.
    void stillLoading();
    void instanceNameChanged();
    void finished();
    void error(const QString &message);

protected:
    QSGNode *updatePaintNode(QSGNode *node, UpdatePaintNodeData *data) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    friend class MpvRenderer;
    // "[MPV]:<instance>]" in front of every log line of the item.
    QString logPrefix() const;
    void initMpv();
    void handleMpvEvent(const mpv_event *event);
    void startLoad(const QString &path);
    void loadFile(const QString &path);
    void loadPlaylist(const QStringList &files, bool loop);
    void failSource(const QString &reason);
    // Watches a source until its first frame (or its end): the overall
    // limit, and for a local source the progress polls.
    void startFirstFrameWatch(bool stream);
    void stopFirstFrameWatch();
    void pollProgress();
    // An answer (null: the property is not there yet) to a progress poll.
    void handleProgress(uint64_t id, const mpv_event_property *prop);
    // A new source (or none): its picture shows once its first frame is drawn.
    void newSource();
    // The player holds the current source's first frame: the renderer draws it.
    void armFirstFrame(bool force);
    // Arms the first frame to be drawn again, once the player has handed a
    // decoded frame to the renderer since the source began, or its position
    // has moved on (or after ForceFirstFrameSteps tries).
    void forceFirstFrameLater(quint64 source, int attempt);
    // After a frame of the scene: the current source's first frame is drawn.
    void checkFirstFrameDrawn();
    // Whether output frames with these parameters may be shown: false
    // while the current file's conversion to SDR is being set up (asked
    // here when they need it, see VideoColour).
    bool takeColour(const QByteArray &gamma, const QByteArray &primaries, const QByteArray &light);
    void handleRead(uint64_t id, const mpv_event_property *prop);
    void setPauseAsync(bool pause);
    void setStringAsync(const char *name, const char *value);
    void onRenderContextCreated() const;
    // The scene's OpenGL context is current on this thread (made so if need be).
    bool sceneContextCurrent() const;
    QString startVlcRelay(const QString &address);
    void stopVlcRelay();
    int relayPort() const;

    std::shared_ptr<MpvHandles> m_handles;
    QString m_source;
    QString m_path; // what the current source loads, for the logs
    bool m_playing = false;
    bool m_paused = false;
    double m_position = 0;
    double m_duration = 0;
    int m_volume = 100;
    bool m_mute = false;
    bool m_loop = false;
    QString m_hwdecActive = QStringLiteral("none");
    bool m_videoReady = false;
    // The source was played to its end: the player is idle.
    bool m_ended = false;
    // Sources given so far, and whether the framebuffer object holds a
    // picture of the current one: until then the item draws nothing, so the
    // last source's picture never stands for the new one.
    quint64 m_sourceCount = 0;
    bool m_showFrame = false;
    // The renderer's count of decoded frames when the current source began.
    quint64 m_picturesAtLoad = 0;
    // The player's first position read while its first frame is awaited,
    // and whether a later read differed from it.
    double m_watchFrom = qQNaN();
    bool m_watchMoved = false;
    // The tries to draw the first frame again: the latest round (a file's
    // end or a new output set-up ends the one before), and whether one runs.
    quint64 m_forceRound = 0;
    bool m_forcePending = false;
    bool m_audioOnly = false;
    // The current file's colour: not looked at yet, its conversion asked
    // for (its frames wait), settled (converted, or needing none so far), or
    // its conversion refused by the player (shown as it is).
    enum class Colour { Unknown, Converting, Settled, Refused };
    Colour m_colour = Colour::Unknown;
    // The current file's colour line is written, its filter asked for: a
    // file whose frames turn HDR part-way is converted and logged then.
    bool m_colourLogged = false;
    bool m_colourFilterSet = false;
    QString m_instanceName = QStringLiteral("MPV");
    mutable QString m_pendingSource;
    mutable QStringList m_pendingPlaylist;
    mutable bool m_pendingLoop = true;
    QTimer *m_positionTimer = nullptr;
    QTimer m_firstFrameTimer;
    QTimer m_progressTimer;
    QElapsedTimer m_sinceProgress;
    QByteArray m_progressMarks[2]; // the last answers: stream position, demuxer state
    int m_progressPending = 0;
    bool m_fileOpen = false; // the player answered a progress poll for this source
    QTimer m_relayLoadTimer;
    QString m_relayFallback; // the address itself, if the relay dies first
    QPointer<QProcess> m_relay;
    int m_relayPort = 0;
    qint64 m_videoWidth = 0;
};
