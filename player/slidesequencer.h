#pragma once

#include "boardpolicy.h"
#include "sequencerclock.h"
#include "sequencertimer.h"
#include "slidewindows.h"

#include <QDateTime>
#include <QJSValue>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <array>
#include <functional>
#include <vector>

// The slide lists of one screen and what each slide change asks of them:
// its media, its time, its windows and the tarpaulin's pictures. The lists
// are held once, as the engine gave them; every per-slide question costs
// the same whatever the list's length, and the tarpaulin's list is built
// again only when the lists or the minute change.
class SlideSequencer : public QObject
{
    Q_OBJECT
    // The screen's timers, on the sequencer's clock: the slide start after
    // a change (10 ms), the preload before a slide's end, the two-stage
    // video start (500 ms), and the wait for a video's length with its
    // verdict (300 ms).
    Q_PROPERTY(SequencerTimer *startTimer READ startTimer CONSTANT)
    Q_PROPERTY(SequencerTimer *preloadTimer READ preloadTimer CONSTANT)
    Q_PROPERTY(SequencerTimer *videoStartTimer READ videoStartTimer CONSTANT)
    Q_PROPERTY(SequencerTimer *lengthWaitTimer READ lengthWaitTimer CONSTANT)
    Q_PROPERTY(SequencerTimer *lengthVerdictTimer READ lengthVerdictTimer CONSTANT)
    Q_PROPERTY(int slideCount READ slideCount NOTIFY listsChanged)
    // The slide on show, and the slide to jump to at the next step (-1 none).
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)
    Q_PROPERTY(int indexManual READ indexManual WRITE setIndexManual NOTIFY indexManualChanged)
    Q_PROPERTY(bool hasVideos READ hasVideos NOTIFY listsChanged)

    // The screen's flow, as the page names it: what the main page writes
    // (the resume point, the hold, the board, the modes) and what it reads
    // (the loop end, the names on show, the slide's elapsed time).
    Q_PROPERTY(int indexCommand READ indexCommand WRITE setIndexCommand NOTIFY indexCommandChanged)
    Q_PROPERTY(int setpositionVideo READ setpositionVideo WRITE setSetpositionVideo NOTIFY setpositionVideoChanged)
    Q_PROPERTY(int settempsEcoule READ settempsEcoule WRITE setSettempsEcoule NOTIFY settempsEcouleChanged)
    Q_PROPERTY(int durationOpacity MEMBER m_durationOpacity NOTIFY durationOpacityChanged)
    Q_PROPERTY(int screenNumber MEMBER m_screenNumber NOTIFY screenNumberChanged)
    Q_PROPERTY(QString systemProduct MEMBER m_systemProduct NOTIFY systemProductChanged)
    Q_PROPERTY(bool pasNessaireDeTerminerLaBoucle MEMBER m_endlessLoop NOTIFY pasNessaireDeTerminerLaBoucleChanged)
    Q_PROPERTY(bool activeBacheImage MEMBER m_activeBacheImage NOTIFY activeBacheImageChanged)
    Q_PROPERTY(bool listsOfEvent MEMBER m_listsOfEvent NOTIFY listsOfEventChanged)
    Q_PROPERTY(bool lanSynchro MEMBER m_lanSynchro NOTIFY lanSynchroChanged)
    Q_PROPERTY(bool activeRadio MEMBER m_activeRadio NOTIFY activeRadioChanged)
    Q_PROPERTY(int lengthWaitMs READ lengthWaitMs WRITE setLengthWaitMs NOTIFY lengthWaitMsChanged)
    Q_PROPERTY(bool boucleTerminee READ boucleTerminee WRITE setBoucleTerminee NOTIFY boucleTermineeChanged)
    Q_PROPERTY(bool awaitingHandOver READ awaitingHandOver WRITE setAwaitingHandOver NOTIFY awaitingHandOverChanged)
    // The screen shows (the page draws it at opacity 1), and it has lists
    // from the engine.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(bool mediaEcranPresent READ mediaEcranPresent WRITE setMediaEcranPresent NOTIFY mediaEcranPresentChanged)
    Q_PROPERTY(bool mediaJoue READ mediaJoue NOTIFY mediaJoueChanged)
    Q_PROPERTY(int tempsEcoule READ tempsEcoule NOTIFY tempsEcouleChanged)
    Q_PROPERTY(QString nomAfficheEnCours READ nomAfficheEnCours NOTIFY nomAfficheEnCoursChanged)
    Q_PROPERTY(QString nomVideoEnCours READ nomVideoEnCours NOTIFY nomVideoEnCoursChanged)
    Q_PROPERTY(int siteWebVisible READ siteWebVisible NOTIFY siteWebVisibleChanged)
    Q_PROPERTY(bool validOpacity READ validOpacity WRITE setValidOpacity NOTIFY validOpacityChanged)
    Q_PROPERTY(QString saveUrl READ saveUrl WRITE setSaveUrl NOTIFY saveUrlChanged)
    Q_PROPERTY(QString scriptJs READ scriptJs WRITE setScriptJs NOTIFY scriptJsChanged)
    // The board's families: which video back end the page loads.
    Q_PROPERTY(bool omxBoard READ omxBoard NOTIFY systemProductChanged)
    Q_PROPERTY(bool mpvBoard READ mpvBoard NOTIFY systemProductChanged)
    Q_PROPERTY(bool androidBoard READ androidBoard NOTIFY systemProductChanged)
    Q_PROPERTY(bool qtBoard READ qtBoard NOTIFY systemProductChanged)
    Q_PROPERTY(bool pairBoard READ pairBoard NOTIFY systemProductChanged)
    Q_PROPERTY(bool externalPairBoard READ externalPairBoard NOTIFY systemProductChanged)
    Q_PROPERTY(bool stopsPlayerAtSlideEnd READ stopsPlayerAtSlideEnd NOTIFY systemProductChanged)
    Q_PROPERTY(bool coverAtLoad READ coverAtLoad NOTIFY systemProductChanged)
    // Internal state, shown for the log and the maintenance pages.
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int videoBoucle READ videoBoucle NOTIFY videoBoucleChanged)
    Q_PROPERTY(int videoStage READ videoStage NOTIFY stateChanged)
    Q_PROPERTY(bool useDateTime READ useDateTime NOTIFY stateChanged)
    Q_PROPERTY(bool validationDate READ validationDate NOTIFY stateChanged)
    Q_PROPERTY(bool validationTime READ validationTime NOTIFY stateChanged)
    Q_PROPERTY(bool videoSeulement READ videoSeulement NOTIFY stateChanged)
    Q_PROPERTY(bool slideTimerActive READ slideTimerActive NOTIFY stateChanged)
    Q_PROPERTY(int slideTime READ slideTime NOTIFY slideTimeChanged)
    Q_PROPERTY(bool waitingDuration READ waitingDuration NOTIFY stateChanged)
    Q_PROPERTY(int slideTimeOnFrame READ slideTimeOnFrame NOTIFY stateChanged)

public:
    // The lists of a screen, by the page's names without "playlist".
    enum List {
        Enable, Type, Delay, Video, Image, Opacity, Txt, NomAffiche,
        DateDebut, DateFin, TimeDebut, TimeFin, DateDebut2, DateFin2, TimeDebut2, TimeFin2, DayOfWeek, DayOfWeek2,
        MeteoCity, MeteoLangue, MeteoZip, RssAdress, RssDelay, WebAdress, WebRefresh, WebJs,
        Text, TextColor, TextBackgroundColor, UrlFlashCode, UrlPelvaro, IdAffluence,
        ListCount
    };
    Q_ENUM(List)

    // What a slide step starts with: the event's list ends, the loop ends
    // (the step goes on at slide 0), or the step goes on at `index`.
    enum Step { EndEvent, LoopEnd, Go };
    Q_ENUM(Step)

    // The longest slide (about 24.8 days): timers count in 32-bit ms.
    static constexpr int LongestSlideMs = 2147000000;
    // A slide timed by the length of a video that plays on into the next
    // slide lasts whole plays of it, at least this long.
    static constexpr int MinPlayOnMs = 1000;

    explicit SlideSequencer(QObject *parent = nullptr);
    ~SlideSequencer() override;

    // The clock the timers run on and the windows are read against (the
    // machine's unless a test sets one).
    void setClock(SequencerClock *clock);
    SequencerTimer *startTimer() { return &m_startTimer; }
    SequencerTimer *preloadTimer() { return &m_preloadTimer; }
    SequencerTimer *videoStartTimer() { return &m_videoStartTimer; }
    SequencerTimer *lengthWaitTimer() { return &m_lengthWaitTimer; }
    SequencerTimer *lengthVerdictTimer() { return &m_lengthVerdictTimer; }

    int index() const { return m_index; }
    void setIndex(int index);
    int indexManual() const { return m_indexManual; }
    void setIndexManual(int index);

    // The start of a slide step, in two parts around its log line: a jump
    // asked meanwhile takes effect (takeJump: Go), then past the last slide
    // the loop ends at slide 0 (wrap: LoopEnd). Lists of an event that must
    // not loop (`eventMustEnd`) end past their last slide instead (EndEvent).
    Q_INVOKABLE Step takeJump(bool eventMustEnd);
    Q_INVOKABLE Step wrap(bool eventMustEnd);

    // Sets one list, or all of them at once (the engine's hand-over).
    using Lists = std::array<QStringList, ListCount>;
    Q_INVOKABLE void setList(List list, const QStringList &values);
    void setLists(const Lists &lists);
    const Lists &lists() const { return m_lists; }
    const QStringList &list(List list) const { return m_lists[list]; }

    int slideCount() const { return int(m_lists[Type].size()); }
    bool hasVideos() const;

    // The number of entries of a list.
    Q_INVOKABLE int size(List list) const { return list >= 0 && list < ListCount ? int(m_lists[list].size()) : 0; }
    // Entry `i` of a list, "" when the list has none.
    Q_INVOKABLE QString entry(List list, int i) const;
    // The stores give "NULL" for a slide without that medium.
    static bool isMedia(const QString &text);
    Q_INVOKABLE bool hasVideo(int i) const { return isMedia(entry(Video, i)); }
    Q_INVOKABLE bool hasImage(int i) const { return isMedia(entry(Image, i)); }
    Q_INVOKABLE bool hasTxt(int i) const { return isMedia(entry(Txt, i)); }
    Q_INVOKABLE bool enabled(int i) const { return entry(Enable, i) != QLatin1String("OFF"); }
    // The slide's time in ms, 0 when unreadable, at most LongestSlideMs.
    Q_INVOKABLE int delayMs(int i) const;
    // The slide's image opacity, 0 to 1 (a missing value shows it fully).
    Q_INVOKABLE double imageOpacity(int i) const;
    // Slide `i` wrapped to 0 past the end.
    Q_INVOKABLE int wrapped(int i) const { return i >= slideCount() ? 0 : i; }
    // At least one slide to play: a time list and an enabled slide.
    Q_INVOKABLE bool hasSomethingToPlay() const;
    // The first web slide after `i`, -1 when none.
    Q_INVOKABLE int nextWebSlide(int i) const;

    // The window test of slide `i` at `now` (local wall clock): {used, date,
    // time, shown}. A slide past the end of the date lists has no windows.
    SlideWindows::Result windowTest(int i, const QDateTime &now) const;
    Q_INVOKABLE QVariantMap windowTestNow(int i) const;
    Q_INVOKABLE bool windowOpen(int i) const { return windowTest(i, now()).shown; }
    Q_INVOKABLE bool windowOpenAt(int i, const QDateTime &at) const { return windowTest(i, at).shown; }

    // The tarpaulin's pictures and delays (enabled slides with a picture,
    // inside their windows now). `changed` tells whether they differ from
    // the last answer: the tarpaulin goes on with the same list unread.
    // Windows open and close by the minute: the list is built again only
    // when the lists or the minute changed.
    Q_INVOKABLE QVariantMap tarpaulin();

    // ---- the flow of the screen ---------------------------------------------

    // What the flow asks of the page's items as it decides: the playing
    // video's length (ms, 0 unknown), whether the next player holds `url`'s
    // first frame, how late the slide clock is on its chain, and whether
    // the engine's event is on and must not loop.
    struct View {
        std::function<int()> videoDurationMs;
        std::function<bool(const QString &)> videoHoldsFrame;
        std::function<int(int)> slideLateBy;
        std::function<bool()> engineEventNoLoop;
    };
    void setView(View view) { m_view = std::move(view); }
    // The page's side: an object of functions of the same names.
    Q_INVOKABLE void setViewFunctions(const QJSValue &functions);

    // Starts the next slide step shortly (the start timer).
    Q_INVOKABLE void goToNextMedia();
    // Stops the screen. `handOver`: only to take the next lists at the loop
    // end, whose first slide counts on from the last slide's end.
    // `keepPicture`: new lists are laid out and the screen goes on with them:
    // its video stops where it stands, silent, and its last picture (the
    // video's frame, the slide's picture) stays until the next slide draws
    // its own, as at a slide change.
    Q_INVOKABLE void initStop(bool handOver = false, bool keepPicture = false);
    // New lists are on their way from the engine: no slide of the old ones
    // starts until they come (or the engine says none will).
    Q_INVOKABLE void holdForHandOver();
    // Lists came (the caller starts the screen on them), or none will
    // (resume: a start held meanwhile goes ahead).
    Q_INVOKABLE void releaseHandOverHold(bool resume);
    // A correction: the slide stands at `position` ms.
    Q_INVOKABLE void setSeekSynchro(int position);
    // What the page's items report.
    Q_INVOKABLE void slideEnd();
    Q_INVOKABLE void videoFrameShown();
    Q_INVOKABLE void videoStillLoading();
    Q_INVOKABLE void videoFailed(const QString &reason);
    Q_INVOKABLE void durationKnown(int lengthMs);
    Q_INVOKABLE void externalPosition(int positionMs);
    // The steps, as the timers run them; callable for the page's names.
    Q_INVOKABLE void goToNextMediaTime();
    Q_INVOKABLE void playVideoMedia();
    Q_INVOKABLE void preload();
    Q_INVOKABLE bool checkDateTime(int i);
    Q_INVOKABLE void gotoZeroOpacity();

    int indexCommand() const { return m_indexCommand; }
    void setIndexCommand(int value);
    int setpositionVideo() const { return m_setpositionVideo; }
    void setSetpositionVideo(int value);
    int settempsEcoule() const { return m_settempsEcoule; }
    void setSettempsEcoule(int value);
    int lengthWaitMs() const { return m_lengthWaitTimer.interval(); }
    void setLengthWaitMs(int ms);
    bool boucleTerminee() const { return m_boucleTerminee; }
    void setBoucleTerminee(bool value);
    bool awaitingHandOver() const { return m_awaitingHandOver; }
    void setAwaitingHandOver(bool value);
    bool shown() const { return m_shown; }
    void setShown(bool value);
    bool mediaEcranPresent() const { return m_mediaPresent; }
    void setMediaEcranPresent(bool value);
    bool mediaJoue() const { return m_mediaJoue; }
    int tempsEcoule() const { return m_tempsEcoule; }
    QString nomAfficheEnCours() const { return m_nomAffiche; }
    QString nomVideoEnCours() const { return m_nomVideo; }
    int siteWebVisible() const { return m_siteWebVisible; }
    bool validOpacity() const { return m_validOpacity; }
    void setValidOpacity(bool value);
    QString saveUrl() const { return m_saveUrl; }
    void setSaveUrl(const QString &url);
    QString scriptJs() const { return m_scriptJs; }
    void setScriptJs(const QString &script);
    int count() const { return m_count; }
    int videoBoucle() const { return m_videoBoucle; }
    int videoStage() const { return m_videoStage; }
    bool useDateTime() const { return m_useDateTime; }
    bool validationDate() const { return m_validationDate; }
    bool validationTime() const { return m_validationTime; }
    bool videoSeulement() const { return m_videoSeulement; }
    bool slideTimerActive() const { return m_slideTimerActive; }
    int slideTime() const { return m_slideTime; }
    bool waitingDuration() const { return m_waitingDuration; }
    int slideTimeOnFrame() const { return m_slideTimeOnFrame; }

    // The board families the flow tells apart.
    bool omxBoard() const;
    bool mpvBoard() const;
    bool androidBoard() const;
    bool pairBoard() const;
    // No back end is made before the board is known.
    bool qtBoard() const { return !m_systemProduct.isEmpty() && board().qtVideo(); }
    // What the board does differently (core/boardpolicy).
    const BoardPolicy &board() const;
    bool stopsPlayerAtSlideEnd() const { return board().stopsPlayerAtSlideEnd; }
    bool coverAtLoad() const { return board().coverAtLoad; }
    bool externalPairBoard() const { return board().externalPair; }

signals:
    void listsChanged();
    void indexChanged();
    void indexManualChanged();
    // The timers' shots, for the page's steps.
    void slideStartDue();
    void preloadDue();
    void videoStartDue();
    void lengthWaitOver();
    void lengthVerdictDue();

    void indexCommandChanged();
    void setpositionVideoChanged();
    void settempsEcouleChanged();
    void durationOpacityChanged();
    void screenNumberChanged();
    void systemProductChanged();
    void pasNessaireDeTerminerLaBoucleChanged();
    void activeBacheImageChanged();
    void listsOfEventChanged();
    void lanSynchroChanged();
    void activeRadioChanged();
    void lengthWaitMsChanged();
    void boucleTermineeChanged();
    void awaitingHandOverChanged();
    void shownChanged();
    void mediaEcranPresentChanged();
    // The screen finished its loop (`boucleTerminee` became true):
    // `atLoopEnd` when it stands at its loop's end, where it may be asked to
    // wait for the hand-over of the next lists (awaitingHandOver); otherwise
    // it found nothing to show or is hidden.
    void loopFinished(bool atLoopEnd);
    void mediaJoueChanged();
    void tempsEcouleChanged();
    void nomAfficheEnCoursChanged();
    void nomVideoEnCoursChanged();
    void siteWebVisibleChanged();
    void validOpacityChanged();
    void saveUrlChanged();
    void scriptJsChanged();
    void videoBoucleChanged();
    void slideTimeChanged();
    void countChanged();
    void stateChanged();

    // ---- what the flow tells the page's items -------------------------------
    // The engine ends its event's list.
    void endEventWanted();
    // The slide timer (the page's API_TIMER).
    void slideTimerStart(int intervalMs, int startPosition, bool keepCadence, int setUpMs);
    void slideTimerStop();
    void slideTimerSeek(int position, int leftMs);
    void slideTimerResetCadence();
    // The video layer.
    void videoReleasePlayers();
    void videoResetArea(bool keepVideo);
    void videoOmxInit();
    void videoStop();
    // The video stops where it stands, silent, its frame kept up until the
    // next slide's picture or video is drawn.
    void videoStopKeepingFrame();
    void videoHalt();
    void videoUnload();
    void videoLoad(const QString &url, const QVariantMap &info);
    void videoFadeIn(int durationMs);
    void videoClear();
    void videoStart(int seekMs, int slideMs, int lateMs);
    void videoHideCurrent();
    void videoHidePlayers();
    // The next slide's video while the slide on screen has none; `info` as
    // for videoLoad, for the external pair's idle player.
    void videoPreloadFirst(const QString &url, const QVariantMap &info);
    void videoKeepPlaying();
    void videoPreload(const QString &url);
    void videoSeek(int positionMs);
    void videoSlideEnded();
    // The picture layer; `tarpaulin` is null when the mode is off.
    void pictureLeave(bool hasImage, bool previousHasImage, bool first, int fadeMs);
    void pictureShow(const QString &source, double opacity, int fadeMs, int lateMs);
    void picturePreload(const QString &source);
    void tarpaulinSet(const QVariant &tarpaulin);
    void txtShow(const QString &source);
    // The other visuals fade out: a video covers the screen alone.
    void visualsFadeOut();
    // The web layer.
    void webStopRefresh();
    void webHide();
    void webCovered(bool covered);
    void webLoad(const QString &address);
    void webShow();
    void webStartRefresh(int ms);
    void webShowBriefly();
    // The widgets.
    void widgetsBackground(double opacity);
    void widgetsHideAll();
    void clockShow();
    void countdownShow(const QString &dateStart, const QString &timeStart, const QString &dateEnd, const QString &timeEnd);
    void weatherShow(const QString &city, const QString &zipLanguage);
    void rssShow(int slide, const QString &address, const QString &delay);
    void affluenceShow(const QString &group);
    void textShow(const QString &color, const QString &background, const QString &text);

private:
    // The internal state changed during a step: one notice at its end.
    struct StateNotice {
        SlideSequencer *seq;
        ~StateNotice() { emit seq->stateChanged(); }
    };
    void lengthVerdict();
    void setIndexPlus();
    int previousShown() const;
    void passOver();
    void stopSlideTimers();
    void armTimers(int slideMs, int preloadMs);
    void armVideoTimers(int ms, int late);
    // The next slide shows the current slide's video again: it plays on.
    bool videoPlaysOn() const;
    int playOnLength(int lengthMs) const;
    void standardTime();
    bool applyType(const QString &type);
    bool showImage(int i);
    bool showTxt(int i);
    bool showVideo(int i);
    // What the video layer is told of slide `i`'s video (videoLoad).
    QVariantMap videoInfo(int i) const;
    void widgetShown();
    // The slide has something to show: a widget or a medium.
    bool canShow(int i, const QString &type) const;
    static bool widgetType(const QString &type);
    bool eventMustEnd() const;
    void finishLoop(bool atLoopEnd);
    void listsReplaced();
    int lateBy(int setUp) const { return m_view.slideLateBy ? m_view.slideLateBy(setUp) : 0; }
    bool keepCadence() const { return !hasVideo(m_index) || m_videoOnCadence || m_lanSynchro; }
    void setMediaJoue(bool value);
    void setTempsEcoule(int value);
    void setNomAffiche(const QString &name);
    void setNomVideo(const QString &name);
    void setVideoBoucle(int value);
    void setSlideTime(int value);

    // The windows are read against the wall time of the sequencer's clock.
    QDateTime now() const { return m_clock->wallNow(); }
    void parseWindows() const;

    int m_index = 0;
    int m_indexManual = -1;
    SequencerTimer m_startTimer{10};
    SequencerTimer m_preloadTimer{0};
    SequencerTimer m_videoStartTimer{500};
    SequencerTimer m_lengthWaitTimer{10000};
    SequencerTimer m_lengthVerdictTimer{300};
    // A screen resting because none of its slides is inside its windows
    // looks again when the next minute begins (windows open on the minute).
    SequencerTimer m_restTimer{60000};
    std::array<QStringList, ListCount> m_lists;
    SequencerClock *m_clock = SequencerClock::system();
    mutable std::vector<SlideWindows::Slide> m_windows;
    mutable bool m_windowsParsed = false;
    mutable std::vector<int> m_nextWeb; // per slide, the next web slide after it
    mutable int m_videos = -1; // slides with a video, -1 not counted yet
    // The tarpaulin last answered, and for which lists and minute.
    QStringList m_tarpaulinImages;
    QStringList m_tarpaulinDelays;
    quint64 m_generation = 0;
    // The slide shown last (and the lists' generation then), and the slide a
    // starting slide takes over from.
    int m_lastShown = -1;
    quint64 m_lastShownGeneration = 0;
    bool m_lastShownHadImage = false;
    int m_leavingFrom = -1;
    // The slide a starting slide takes over from had a picture (of the old
    // lists, after a change of lists).
    bool m_leavingHadImage = false;
    quint64 m_tarpaulinGeneration = ~quint64(0);
    qint64 m_tarpaulinMinute = -1;

    View m_view;
    int m_indexCommand = 1;
    int m_setpositionVideo = 0;
    int m_settempsEcoule = 0;
    int m_durationOpacity = 0;
    int m_screenNumber = 0;
    QString m_systemProduct;
    bool m_endlessLoop = false;
    bool m_activeBacheImage = false;
    bool m_listsOfEvent = false;
    bool m_lanSynchro = false;
    bool m_activeRadio = false;
    bool m_boucleTerminee = false;
    bool m_awaitingHandOver = false;
    bool m_heldForHandOver = false;
    bool m_startHeld = false;
    bool m_shown = false;
    bool m_mediaPresent = false;
    bool m_mediaJoue = false;
    int m_tempsEcoule = 0;
    QString m_nomAffiche;
    QString m_nomVideo;
    int m_siteWebVisible = 0;
    bool m_validOpacity = true;
    QString m_saveUrl;
    QString m_scriptJs;
    int m_count = 0;
    int m_videoBoucle = 0; // 2: the video loops until its slide ends
    int m_videoStage = 0;  // 1: the video started, its fade-in is next
    bool m_useDateTime = false;
    bool m_validationDate = true;
    bool m_validationTime = true;
    bool m_videoSeulement = false;
    bool m_slideTimerActive = false;
    int m_slideTime = 0; // the slide's time the slide timer was armed with
    // Set while a slide whose length comes from its video waits for it.
    bool m_waitingDuration = false;
    // The slide's time held back until its video's first frame shows, -1 none.
    int m_slideTimeOnFrame = -1;
    // Why the slide's video failed before its slide started, if it did.
    QString m_earlyVideoFailure;
    // What the page's own steps add, when nothing is late, between the last
    // slide end and the slide timer's start: the slide clock counts the
    // next slide from that end, whatever the GUI thread's lateness.
    int m_chainSetUpMs = 0;
    // How long before the slide's end the preload comes.
    int m_preloadLeadMs = 3000;
    // The video start runs: a player that held the video ready shows its
    // first frame within it.
    bool m_startingVideo = false;
    // The video slide's first frame came with its start: it keeps the
    // cadence of the slides before it, as a picture slide does.
    bool m_videoOnCadence = false;
};

// Registers the screen's sequencing types for the pages ("PlayerInfo" 1.0).
void registerSequencerTypes();
