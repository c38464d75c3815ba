.pragma library

// Date, time and weekday windows of a slide: pure functions of the slide's
// texts and a given date-time.

function notSet(text) { return text === undefined || text === null || text === "" || text === "NULL" }

// "yyyy,MM,dd" at 00:00:00, or at 23:59:00 for an end; null when unreadable.
function parseDay(text, end) {
    const parts = String(text).split(",")
    if (parts.length !== 3)
        return null
    const y = parseInt(parts[0], 10), m = parseInt(parts[1], 10), d = parseInt(parts[2], 10)
    if (isNaN(y) || isNaN(m) || isNaN(d))
        return null
    const day = end ? new Date(y, m - 1, d, 23, 59, 0) : new Date(y, m - 1, d, 0, 0, 0)
    if (day.getFullYear() !== y || day.getMonth() !== m - 1 || day.getDate() !== d)
        return null
    return day
}

// "hh,mm" on the day of `now`, `plusDays` later; null when unreadable.
function parseClock(text, now, plusDays) {
    const parts = String(text).split(",")
    if (parts.length !== 2)
        return null
    const h = parseInt(parts[0], 10), m = parseInt(parts[1], 10)
    if (isNaN(h) || isNaN(m) || h < 0 || h > 23 || m < 0 || m > 59)
        return null
    return new Date(now.getFullYear(), now.getMonth(), now.getDate() + plusDays, h, m, 0)
}

function inDates(startText, endText, now) {
    const start = parseDay(startText, false)
    const end = parseDay(endText, true)
    return start !== null && end !== null && now >= start && now <= end
}

// A window whose start is later than its end crosses midnight: once its end
// has passed today, it ends tomorrow.
function inTimes(startText, endText, now) {
    const start = parseClock(startText, now, 0)
    let end = parseClock(endText, now, 0)
    if (start === null || end === null)
        return false
    if (start > end && now > end)
        end = parseClock(endText, now, 1)
    const crossing = start > end
    return (now >= start || crossing) && now < end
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
