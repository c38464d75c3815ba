/*
 * Turns the date, hour and weekday texts of a slide into plain numbers once, then judges those
 * numbers against a given moment. Texts go through parse, whose small readers give -1 for what
 * they cannot read; test then asks the window functions, which give -1 a meaning: an unreadable
 * date opens its window, an unreadable hour closes it. No state is kept between calls, so one
 * parsed slide can be tested again at each new moment.
 */
#include "slidewindows.h"

namespace SlideWindows {

namespace {

// The word must match exactly; a text of blanks counts as set and then reads as -1.
bool notSet(const QString &text)
{
    return text.isEmpty() || text == QLatin1String("NULL");
}

// The leading integer of a text, as the stores write it ("07", " 7"); false
// when there is none.
bool leadingInt(QStringView text, int &value)
{
    text = text.trimmed();
    qsizetype n = 0;
    const bool negative = n < text.size() && text[n] == u'-';
    if (n < text.size() && (text[n] == u'-' || text[n] == u'+'))
        ++n;
    const qsizetype digits = n;
    while (n < text.size() && text[n].isDigit())
        ++n;
    // A lone sign or a text without digits fails and leaves `value` alone; what follows the digits
    // is ignored, so "7h" gives 7.
    if (n == digits)
        return false;
    // Leading zeros aside, more than nine digits is no day or hour.
    QStringView number = text.mid(digits, n - digits);
    // One digit stays, so "000" reads as 0.
    while (number.size() > 1 && number.front() == u'0')
        number = number.mid(1);
    if (number.size() > 9)
        return false;
    value = number.toInt() * (negative ? -1 : 1);
    return true;
}

// "yyyy,MM,dd" as yyyyMMdd; -1 when unreadable or no such day.
int parseDay(const QString &text)
{
    const QList<QStringView> parts = QStringView(text).split(u',');
    int y = 0, m = 0, d = 0;
    if (parts.size() != 3 || !leadingInt(parts[0], y) || !leadingInt(parts[1], m) || !leadingInt(parts[2], d))
        return -1;
    // The year's ceiling keeps the packed number within an int: 200000 gives at most 2000001231,
    // below 2147483647. "2024,02,30" ends here too.
    if (y < 1 || y > 200000 || !QDate::isValid(y, m, d))
        return -1;
    return y * 10000 + m * 100 + d;
}

// "hh,mm" as ms since midnight; -1 when unreadable.
int parseClock(const QString &text)
{
    const QList<QStringView> parts = QStringView(text).split(u',');
    int h = 0, m = 0;
    if (parts.size() != 2 || !leadingInt(parts[0], h) || !leadingInt(parts[1], m))
        return -1;
    if (h < 0 || h > 23 || m < 0 || m > 59)
        return -1;
    // "08,30" gives 510 minutes, so 30600000 ms.
    return (h * 60 + m) * 60000;
}

} // namespace

bool dateWindowOpen(int start, int end, int today, int timeOfDay)
{
    if (start < 0 || end < 0)
        return true;
    const bool beforeEnd = today < end || (today == end && timeOfDay <= (23 * 60 + 59) * 60000);
    if (end < start)
        return today >= start || beforeEnd;
    return today >= start && beforeEnd;
}

bool timeWithin(int start, int end, int t, bool endIncluded)
{
    if (start < 0 || end < 0 || start == end)
        return false;
    // 22:00 to 06:00 is 79200000 to 21600000: 23:00 passes the start test, 01:00 the end test,
    // noon neither.
    const bool beforeEnd = endIncluded ? t <= end : t < end;
    if (start > end)
        return t >= start || beforeEnd;
    return t >= start && beforeEnd;
}

// A plain text search, which works with or without separators since a weekday is one digit. An
// empty list holds no day, so test checks first that the list is set.
bool weekdayListed(const QString &days, int dayOfWeek)
{
    return days.contains(QString::number(dayOfWeek));
}

Slide parse(const Texts &texts)
{
    Slide slide;
    slide.countdown = texts.type == QLatin1String("WIDGETCOUNT");
    // Each window counts from its own start date, as at the load.
    slide.dateSet[0] = !notSet(texts.dateDebut);
    slide.dateSet[1] = !notSet(texts.dateDebut2);
    // The start text alone decides that a window exists; a start with an unset end leaves the end
    // at -1, which keeps the window open.
    if (slide.dateSet[0]) {
        slide.dateStart[0] = parseDay(texts.dateDebut);
        slide.dateEnd[0] = parseDay(texts.dateFin);
    }
    if (slide.dateSet[1]) {
        slide.dateStart[1] = parseDay(texts.dateDebut2);
        slide.dateEnd[1] = parseDay(texts.dateFin2);
    }
    // The first start hour switches both hour windows on; a second window without hours stays at
    // -1 and never opens.
    slide.timeSet = !notSet(texts.timeDebut);
    if (slide.timeSet) {
        slide.timeStart[0] = parseClock(texts.timeDebut);
        slide.timeEnd[0] = parseClock(texts.timeFin);
        slide.timeStart[1] = parseClock(texts.timeDebut2);
        slide.timeEnd[1] = parseClock(texts.timeFin2);
    }
    slide.days[0] = texts.days;
    slide.days[1] = texts.days2;
    slide.daysSet[0] = !notSet(texts.days);
    slide.daysSet[1] = !notSet(texts.days2);
    return slide;
}

Result test(const Slide &slide, const QDateTime &now)
{
    Result result;
    const QDate day = now.date();
    const int today = day.year() * 10000 + day.month() * 100 + day.day();
    const int t = now.time().msecsSinceStartOfDay();
    // With no date set the default true stands; with two, one open window is enough.
    if (slide.dateSet[0] || slide.dateSet[1])
        result.date = (slide.dateSet[0] && dateWindowOpen(slide.dateStart[0], slide.dateEnd[0], today, t))
            || (slide.dateSet[1] && dateWindowOpen(slide.dateStart[1], slide.dateEnd[1], today, t));
    if (slide.timeSet) {
        const int weekday = day.dayOfWeek();
        const auto dayMatches = [&](int k) { return !slide.daysSet[k] || weekdayListed(slide.days[k], weekday); };
        // Minute-exact bounds: the window's end is open.
        const bool w1 = timeWithin(slide.timeStart[0], slide.timeEnd[0], t, false);
        const bool w2 = timeWithin(slide.timeStart[1], slide.timeEnd[1], t, false);
        // Window 1 follows the first weekday list, window 2 either list. An unset list matches
        // each weekday, so an unset second list lets window 2 open on any day.
        result.time = (w1 && dayMatches(0)) || (w2 && dayMatches(0)) || (w2 && dayMatches(1));
    } else if (slide.daysSet[0] || slide.daysSet[1]) {
        // As the load's filter: today in either list that is set.
        const int weekday = day.dayOfWeek();
        result.day = (slide.daysSet[0] && weekdayListed(slide.days[0], weekday))
            || (slide.daysSet[1] && weekdayListed(slide.days[1], weekday));
    }
    // A countdown's times are its own, not a window.
    result.shown = result.day && ((slide.countdown && result.date) || (result.date && result.time));
    return result;
}

} // namespace SlideWindows
