#pragma once

#include "sequencertimer.h"
#include "slidewindows.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <array>
#include <functional>
#include <vector>

// The slide lists of one screen and what each slide change asks of them:
// its media, its time, its windows and the tarpaulin's pictures. The lists
// are held once, as the engine gave them; every per-slide question costs
// the same whatever the list's length (the page's script arrays were
// copied whole at each read, and a 20,000-slide tarpaulin was rebuilt and
// compared at each slide).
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

    explicit SlideSequencer(QObject *parent = nullptr);
    ~SlideSequencer() override;

    // The clock the timers run on (the machine's unless a test sets one).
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

    // Sets one list; the page hands each list once per change.
    Q_INVOKABLE void setList(List list, const QStringList &values);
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

    // The wall clock the windows are read against; tests set it.
    void setWallClock(std::function<QDateTime()> clock) { m_wallClock = std::move(clock); }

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

private:
    QDateTime now() const { return m_wallClock ? m_wallClock() : QDateTime::currentDateTime(); }
    void parseWindows() const;

    int m_index = 0;
    int m_indexManual = -1;
    SequencerTimer m_startTimer{10};
    SequencerTimer m_preloadTimer{0};
    SequencerTimer m_videoStartTimer{500};
    SequencerTimer m_lengthWaitTimer{10000};
    SequencerTimer m_lengthVerdictTimer{300};
    std::array<QStringList, ListCount> m_lists;
    std::function<QDateTime()> m_wallClock;
    mutable std::vector<SlideWindows::Slide> m_windows;
    mutable bool m_windowsParsed = false;
    mutable std::vector<int> m_nextWeb; // per slide, the next web slide after it
    mutable int m_videos = -1; // slides with a video, -1 not counted yet
    // The tarpaulin last answered, and for which lists and minute.
    QStringList m_tarpaulinImages;
    QStringList m_tarpaulinDelays;
    quint64 m_generation = 0;
    quint64 m_tarpaulinGeneration = ~quint64(0);
    qint64 m_tarpaulinMinute = -1;
};

// Registers the screen's sequencing types for the pages ("PlayerInfo" 1.0).
void registerSequencerTypes();
