#pragma once

#include <QDateTime>
#include <QString>

// Date, time and weekday windows, read against the wall clock. The engine's
// playlist windows and the screens' slide windows share these rules, so
// that a slide and its playlist never disagree on whether a window is open.
// Dates and times of day are compared as numbers: on the days the clock
// changes, a date-time built from a time that does not exist (or exists
// twice) would move by an hour.
namespace SlideWindows {

// Whether a time of day `t` (ms since midnight) lies in the daily window
// from `start` to `end` (ms since midnight); a start later than its end runs
// past midnight. `endIncluded` closes the window on its end; start == end is
// no window.
bool timeWithin(int start, int end, int t, bool endIncluded);

// Whether the date window from day `start` to day `end` (yyyyMMdd, -1 when
// not readable) is open on day `today` at `timeOfDay` (ms since midnight):
// from the start day at 00:00:00 to the end day at 23:59:00, an end before
// its start running round the year's end; a window with a bound that does
// not read is open (the load keeps such a slide, so the screen shows it).
bool dateWindowOpen(int start, int end, int today, int timeOfDay);

// Whether today's weekday digit ("1" Monday to "7" Sunday) is in `days`.
bool weekdayListed(const QString &days, int dayOfWeek);

// A slide's windows, parsed once from its texts (dates "yyyy,MM,dd", times
// "hh,mm", weekdays "1".."7", "" or "NULL" when not set).
struct Slide
{
    bool countdown = false; // a "WIDGETCOUNT": its times are its own
    bool dateSet[2] = {false, false};
    bool timeSet = false;
    int dateStart[2] = {-1, -1}; // yyyyMMdd, -1 unreadable
    int dateEnd[2] = {-1, -1};
    int timeStart[2] = {-1, -1}; // ms since midnight, -1 unreadable
    int timeEnd[2] = {-1, -1};
    QString days[2];
    bool daysSet[2] = {false, false};
};

struct Texts
{
    QString type, dateDebut, dateFin, dateDebut2, dateFin2, timeDebut, timeFin, timeDebut2, timeFin2, days, days2;
};

Slide parse(const Texts &texts);

struct Result
{
    bool date = true;
    bool time = true;
    // The weekday lists of a slide without hours (with hours, they belong
    // to the time test).
    bool day = true;
    bool shown = true;
};

// The window test of a parsed slide at `now` (local wall clock).
Result test(const Slide &slide, const QDateTime &now);

} // namespace SlideWindows
