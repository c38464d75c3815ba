.pragma library

// Date, time and weekday windows of a slide: pure functions of the slide's
// texts and a given date-time.

function notSet(text) { return text === undefined || text === null || text === "" || text === "NULL" }

// "yyyy,MM,dd" as the number yyyyMMdd; null when unreadable or no such day.
function parseDay(text) {
    const parts = String(text).split(",")
    if (parts.length !== 3)
        return null
    const y = parseInt(parts[0], 10), m = parseInt(parts[1], 10), d = parseInt(parts[2], 10)
    if (isNaN(y) || isNaN(m) || isNaN(d))
        return null
    // Built at noon, which every day has, only to check that the day exists.
    const day = new Date(y, m - 1, d, 12, 0, 0)
    if (day.getFullYear() !== y || day.getMonth() !== m - 1 || day.getDate() !== d)
        return null
    return y * 10000 + m * 100 + d
}

// "hh,mm" as milliseconds since midnight; null when unreadable.
function parseClock(text) {
    const parts = String(text).split(",")
    if (parts.length !== 2)
        return null
    const h = parseInt(parts[0], 10), m = parseInt(parts[1], 10)
    if (isNaN(h) || isNaN(m) || h < 0 || h > 23 || m < 0 || m > 59)
        return null
    return (h * 60 + m) * 60000
}

// Windows are read against the wall clock: on the days the clock changes, a
// date built from a time that does not exist (or exists twice) would move
// by an hour, so dates and times of day are compared as numbers.
function dayOf(now) { return now.getFullYear() * 10000 + (now.getMonth() + 1) * 100 + now.getDate() }
function timeOfDay(now) {
    return ((now.getHours() * 60 + now.getMinutes()) * 60 + now.getSeconds()) * 1000 + now.getMilliseconds()
}

// From the start day at 00:00:00 to the end day at 23:59:00.
function inDates(startText, endText, now) {
    const start = parseDay(startText)
    const end = parseDay(endText)
    if (start === null || end === null)
        return false
    const today = dayOf(now)
    return today >= start && (today < end || (today === end && timeOfDay(now) <= 23 * 3600000 + 59 * 60000))
}

// A window whose start is later than its end crosses midnight: it runs from
// its start to midnight and from midnight to its end.
function inTimes(startText, endText, now) {
    const start = parseClock(startText)
    const end = parseClock(endText)
    if (start === null || end === null)
        return false
    const t = timeOfDay(now)
    if (start > end)
        return t >= start || t < end
    return t >= start && t < end
}

// Weekdays "1" (Monday) to "7" (Sunday) in one text; not set: every day.
function dayMatches(days, now) {
    if (notSet(days))
        return true
    const today = now.getDay() === 0 ? 7 : now.getDay()
    return String(days).indexOf(String(today)) !== -1
}

// Window test of one slide at `now`: {date, time, shown}. `slide` holds the
// texts type, dateDebut, dateFin, dateDebut2, dateFin2, timeDebut, timeFin,
// timeDebut2, timeFin2, days, days2 ("" or "NULL" when not set).
function windowTest(slide, now) {
    const result = { used: true, date: true, time: true, shown: true }
    if (!notSet(slide.dateDebut))
        result.date = inDates(slide.dateDebut, slide.dateFin, now)
                || inDates(slide.dateDebut2, slide.dateFin2, now)
    if (!notSet(slide.timeDebut)) {
        const w1 = inTimes(slide.timeDebut, slide.timeFin, now)
        const w2 = inTimes(slide.timeDebut2, slide.timeFin2, now)
        result.time = (w1 && dayMatches(slide.days, now))
                || (w2 && dayMatches(slide.days, now))
                || (w2 && dayMatches(slide.days2, now))
    }
    // A countdown's times are its own, not a window.
    if (slide.type === "WIDGETCOUNT" && result.date)
        result.shown = true
    else
        result.shown = result.date && result.time
    return result
}
