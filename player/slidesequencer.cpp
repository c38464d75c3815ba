/*
 * Keeps one screen's slides as parallel string lists and answers, slide by slide, what their
 * entries mean: medium, delay, opacity, next web slide, time windows. The constructor ties the
 * timers to the flow's steps, and a step begins with takeJump, then wrap, which settle the index.
 * Replaced lists pass through listsReplaced, which drops the lazily built results (windows, video
 * count, next web slides) and raises the generation. The tarpaulin's list is rebuilt when that
 * generation or the wall clock's minute differs from its last answer.
 */
#include "slidesequencer.h"

#include "picturestate.h"
#include "screengroup.h"

#include <QQmlEngine>
#include <QRegularExpression>
#include <QVariantMap>

#include <cmath>

namespace {

// The number a text starts with, as the stores write it ("5", "7.5", " 50%");
// NaN when it starts with none.
double leadingNumber(const QString &text)
{
    // Whatever follows the number is ignored: "7.5s" gives 7.5, ".5" gives 0.5 and "1e3" gives
    // 1000, while "abc" has no match and ends as NaN.
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"));
    const QRegularExpressionMatch match = number.match(text);
    return match.hasMatch() ? match.captured(0).trimmed().toDouble() : std::nan("");
}

} // namespace

SlideSequencer::SlideSequencer(QObject *parent)
    : QObject(parent)
{
    // These signals are connected before the flow's own steps below. Qt calls slots in the order
    // of connection, so the page hears slideStartDue before goToNextMediaTime runs; swapping the
    // two blocks would reverse that.
    const std::pair<SequencerTimer *, void (SlideSequencer::*)()> timers[] = {
        {&m_startTimer, &SlideSequencer::slideStartDue},
        {&m_preloadTimer, &SlideSequencer::preloadDue},
        {&m_videoStartTimer, &SlideSequencer::videoStartDue},
        {&m_lengthWaitTimer, &SlideSequencer::lengthWaitOver},
        {&m_lengthVerdictTimer, &SlideSequencer::lengthVerdictDue}};
    for (const auto &[timer, due] : timers) {
        // Children, so that the page's tests find them by name.
        timer->setParent(this);
        connect(timer, &SequencerTimer::triggered, this, due);
    }
    // The flow's steps, on the timers' shots.
    connect(&m_startTimer, &SequencerTimer::triggered, this, &SlideSequencer::goToNextMediaTime);
    connect(&m_preloadTimer, &SequencerTimer::triggered, this, &SlideSequencer::preload);
    connect(&m_videoStartTimer, &SequencerTimer::triggered, this, &SlideSequencer::playVideoMedia);
    // The longest a slide without its own time waits for its video's length;
    // the verdict then waits for what the player said by the wait's end.
    connect(&m_lengthWaitTimer, &SequencerTimer::triggered, this, [this]() {
        // The slide may have stopped waiting before this shot; the verdict is armed only while the
        // length is still missing.
        if (m_waitingDuration)
            m_lengthVerdictTimer.restart();
    });
    connect(&m_lengthVerdictTimer, &SequencerTimer::triggered, this, &SlideSequencer::lengthVerdict);
    // The rest timer has no signal for the page: its shot goes straight into a new slide step.
    connect(&m_restTimer, &SequencerTimer::triggered, this, &SlideSequencer::goToNextMedia);
    m_restTimer.setParent(this);
    m_restTimer.setObjectName(QStringLiteral("restTimer"));
    m_preloadTimer.setObjectName(QStringLiteral("preloadTimer"));
    m_videoStartTimer.setObjectName(QStringLiteral("videoStartTimer"));
    m_startTimer.setObjectName(QStringLiteral("startTimer"));
    m_lengthWaitTimer.setObjectName(QStringLiteral("lengthWaitTimer"));
    m_lengthVerdictTimer.setObjectName(QStringLiteral("lengthVerdictTimer"));
}

SlideSequencer::~SlideSequencer()
{
    // Members, not owned children: out of the child list before they go.
    for (SequencerTimer *timer : {&m_startTimer, &m_preloadTimer, &m_videoStartTimer, &m_lengthWaitTimer,
                                  &m_lengthVerdictTimer, &m_restTimer})
        timer->setParent(nullptr);
}

// Null brings back the system clock for the wall time. The pointer is only kept, not owned, so the
// clock must live as long as the sequencer reads it.
void SlideSequencer::setClock(SequencerClock *clock)
{
    m_clock = clock ? clock : SequencerClock::system();
    for (SequencerTimer *timer : {&m_startTimer, &m_preloadTimer, &m_videoStartTimer, &m_lengthWaitTimer,
                                  &m_lengthVerdictTimer, &m_restTimer})
        timer->setClock(clock);
}

// The index is not checked against the lists: one past the last slide is a normal state, which
// wrap resolves at the next step.
void SlideSequencer::setIndex(int index)
{
    if (index == m_index)
        return;
    m_index = index;
    emit indexChanged();
}

void SlideSequencer::setIndexManual(int index)
{
    if (index == m_indexManual)
        return;
    m_indexManual = index;
    emit indexManualChanged();
}

SlideSequencer::Step SlideSequencer::takeJump(bool eventMustEnd)
{
    // Tested before the jump: when an event's list is over, a pending jump is left untaken and
    // indexManual keeps its value.
    if (m_index >= slideCount() && eventMustEnd)
        return EndEvent;
    if (m_indexManual != -1) {
        setIndex(m_indexManual);
        setIndexManual(-1);
        // The slide jumped to starts at its start: a correction of the
        // slide it replaces is not its own.
        setSettempsEcoule(0);
        setSetpositionVideo(0);
    }
    return Go;
}

// With 3 slides, index 2 goes on, while index 3 either ends the event, staying at 3, or returns to
// 0 as LoopEnd. Empty lists never give Go, since index 0 is already past their end.
SlideSequencer::Step SlideSequencer::wrap(bool eventMustEnd)
{
    if (m_index < slideCount())
        return Go;
    if (eventMustEnd)
        return EndEvent;
    setIndex(0);
    return LoopEnd;
}

void SlideSequencer::setList(List list, const QStringList &values)
{
    if (list < 0 || list >= ListCount)
        return;
    m_lists[list] = values;
    listsReplaced();
}

// All lists change under one generation and one listsChanged, so no listener sees new entries
// beside old ones.
void SlideSequencer::setLists(const Lists &lists)
{
    m_lists = lists;
    listsReplaced();
}

// The caches are reset before the signal, because its listeners may read hasVideos at once and
// would otherwise get the old lists' count.
void SlideSequencer::listsReplaced()
{
    ++m_generation;
    m_windowsParsed = false;
    m_videos = -1;
    m_nextWeb.clear();
    emit listsChanged();
}

QString SlideSequencer::entry(List list, int i) const
{
    if (list < 0 || list >= ListCount)
        return QString();
    const QStringList &values = m_lists[list];
    return i >= 0 && i < values.size() ? values.at(i) : QString();
}

// Both markers are compared exactly, case included.
bool SlideSequencer::isMedia(const QString &text)
{
    return !text.isEmpty() && text != QLatin1String("OFF") && text != QLatin1String("NULL");
}

// Counted at the first question after a change of lists; disabled slides count too.
bool SlideSequencer::hasVideos() const
{
    if (m_videos < 0) {
        m_videos = 0;
        for (const QString &video : m_lists[Video])
            m_videos += isMedia(video) ? 1 : 0;
    }
    return m_videos > 0;
}

int SlideSequencer::delayMs(int i) const
{
    const double seconds = leadingNumber(entry(Delay, i));
    if (std::isnan(seconds))
        return 0;
    // Bounded as a double, before the conversion, since a huge value would not fit an int. "7.5"
    // gives 7500 and "-2" gives 0.
    return int(qBound(0.0, std::round(seconds * 1000), double(LongestSlideMs)));
}

double SlideSequencer::imageOpacity(int i) const
{
    // A whole percentage, as the stores write it ("50", "50.7" is 50).
    static const QRegularExpression integer(QStringLiteral("^\\s*[+-]?\\d{1,9}"));
    // At most nine digits are read, so toInt cannot overflow; "120" is then bounded to 1.0 and
    // "-5" to 0.
    const QRegularExpressionMatch match = integer.match(entry(Opacity, i));
    if (!match.hasMatch())
        return 1.0;
    return qBound(0, match.captured(0).trimmed().toInt(), 100) / 100.0;
}

// An empty Enable list gives false. Media and windows are not looked at, so true does not promise
// that a slide can show now.
bool SlideSequencer::hasSomethingToPlay() const
{
    if (m_lists[Delay].isEmpty())
        return false;
    for (const QString &on : m_lists[Enable])
        if (on != QLatin1String("OFF"))
            return true;
    return false;
}

int SlideSequencer::nextWebSlide(int i) const
{
    const QStringList &types = m_lists[Type];
    // The size doubles as the validity mark: listsReplaced empties the vector, and a differing
    // size has it built again.
    if (m_nextWeb.size() != size_t(types.size())) {
        m_nextWeb.assign(size_t(types.size()), -1);
        int next = -1;
        // One pass from the end, storing before updating so that a web slide never names itself.
        // With web slides at 1 and 3 of four, the result is 1, 3, 3, -1.
        for (qsizetype j = types.size() - 1; j >= 0; --j) {
            m_nextWeb[size_t(j)] = next;
            if (types.at(j) == QLatin1String("WIDGETSITEWEB"))
                next = int(j);
        }
    }
    // A negative index asks for the first web slide of all, slide 0 included.
    if (i < 0)
        return types.isEmpty() ? -1 : (types.at(0) == QLatin1String("WIDGETSITEWEB") ? 0 : m_nextWeb[0]);
    return size_t(i) < m_nextWeb.size() ? m_nextWeb[size_t(i)] : -1;
}

void SlideSequencer::parseWindows() const
{
    if (m_windowsParsed)
        return;
    m_windowsParsed = true;
    // The first start-date list sets how many slides have windows; where another list is shorter,
    // entry fills in "".
    const qsizetype n = m_lists[DateDebut].size();
    m_windows.clear();
    m_windows.reserve(size_t(n));
    for (qsizetype i = 0; i < n; ++i) {
        const int k = int(i);
        m_windows.push_back(SlideWindows::parse({entry(Type, k), entry(DateDebut, k), entry(DateFin, k),
                                                 entry(DateDebut2, k), entry(DateFin2, k), entry(TimeDebut, k),
                                                 entry(TimeFin, k), entry(TimeDebut2, k), entry(TimeFin2, k),
                                                 entry(DayOfWeek, k), entry(DayOfWeek2, k)}));
    }
}

SlideWindows::Result SlideSequencer::windowTest(int i, const QDateTime &now) const
{
    parseWindows();
    if (i < 0 || size_t(i) >= m_windows.size())
        return {};
    return SlideWindows::test(m_windows[size_t(i)], now);
}

QVariantMap SlideSequencer::windowTestNow(int i) const
{
    // Parsed before the size is read, or `used` would be judged on windows of replaced lists.
    parseWindows();
    const bool used = i >= 0 && size_t(i) < m_windows.size();
    const SlideWindows::Result result = windowTest(i, now());
    return {{QStringLiteral("used"), used},
            {QStringLiteral("date"), result.date},
            {QStringLiteral("time"), result.time},
            {QStringLiteral("day"), result.day},
            {QStringLiteral("shown"), result.shown}};
}

// `changed` is true once per new list: a second call within the same minute on the same lists
// answers false without pictures, so the caller has to keep what it received.
QVariantMap SlideSequencer::tarpaulin()
{
    // Read once, so that the minute kept and every window test refer to the same instant.
    const QDateTime at = now();
    // The local minute: windows open and close on whole minutes.
    const qint64 minute = at.date().toJulianDay() * 1440 + at.time().msecsSinceStartOfDay() / 60000;
    bool changed = false;
    if (m_tarpaulinGeneration != m_generation || m_tarpaulinMinute != minute) {
        QStringList images;
        QStringList delays;
        const QStringList &all = m_lists[Image];
        for (qsizetype i = 0; i < all.size(); ++i) {
            const int k = int(i);
            if (!isMedia(all.at(i)) || !enabled(k) || !windowTest(k, at).shown)
                continue;
            images << all.at(i);
            // The delay is taken by slide number, not by position among the kept pictures, which
            // keeps both lists paired when slides are skipped.
            delays << (k < m_lists[Delay].size() ? m_lists[Delay].at(k) : QStringLiteral("5"));
        }
        // The generation's initial value marks that nothing was answered yet: the first answer
        // counts as changed even when it is empty. The test must come before the fields below are
        // overwritten.
        changed = m_tarpaulinGeneration == ~quint64(0) || images != m_tarpaulinImages || delays != m_tarpaulinDelays;
        m_tarpaulinImages = images;
        m_tarpaulinDelays = delays;
        m_tarpaulinGeneration = m_generation;
        m_tarpaulinMinute = minute;
    }
    QVariantMap answer{{QStringLiteral("changed"), changed},
                       {QStringLiteral("count"), int(m_tarpaulinImages.size())}};
    // Only a new list crosses over to the page.
    if (changed) {
        answer.insert(QStringLiteral("images"), m_tarpaulinImages);
        answer.insert(QStringLiteral("delays"), m_tarpaulinDelays);
    }
    return answer;
}

// Repeated calls do nothing. The uncreatable types can be named by a page but not instantiated
// there; their objects come from C++.
void registerSequencerTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    qmlRegisterType<SlideSequencer>("PlayerInfo", 1, 0, "SlideSequencer");
    qmlRegisterType<PictureState>("PlayerInfo", 1, 0, "PictureState");
    qmlRegisterUncreatableType<ScreenGroup>("PlayerInfo", 1, 0, "ScreenGroup",
                                            QStringLiteral("the engine's group of screens"));
    qmlRegisterUncreatableType<SequencerTimer>("PlayerInfo", 1, 0, "SequencerTimer",
                                               QStringLiteral("a sequencer's own timer"));
}
