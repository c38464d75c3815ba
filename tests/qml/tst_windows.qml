import QtQuick
import QtTest
import "qrc:/qml6/ecran/windows.js" as Windows

// The date, time and weekday windows of a slide, at fixed date-times.
TestCase {
    name: "SlideWindows"

    // Wednesday 2026-03-18.
    function at(h, m, s) { return new Date(2026, 2, 18, h, m, s || 0) }

    function slide(fields) {
        return Object.assign({ type: "IMAGE", dateDebut: "NULL", dateFin: "NULL", dateDebut2: "NULL",
                               dateFin2: "NULL", timeDebut: "NULL", timeFin: "NULL", timeDebut2: "NULL",
                               timeFin2: "NULL", days: "NULL", days2: "NULL" }, fields)
    }

    function test_windows_data() {
        return [
            { tag: "no window", slide: {}, now: at(12, 0), shown: true },
            { tag: "inside dates", slide: { dateDebut: "2026,03,18", dateFin: "2026,03,18" }, now: at(23, 58), shown: true },
            { tag: "before dates", slide: { dateDebut: "2026,03,19", dateFin: "2026,04,01" }, now: at(12, 0), shown: false },
            { tag: "second date window", slide: { dateDebut: "2025,01,01", dateFin: "2025,01,02",
                                                  dateDebut2: "2026,03,01", dateFin2: "2026,03,31" }, now: at(12, 0), shown: true },
            { tag: "day that does not exist", slide: { dateDebut: "2026,02,30", dateFin: "2026,12,31" }, now: at(12, 0), shown: false },
            { tag: "letters in a date", slide: { dateDebut: "aaaa,03,01", dateFin: "2026,12,31" }, now: at(12, 0), shown: false },
            { tag: "ten-digit year", slide: { dateDebut: "2026,03,01", dateFin: "9999999999,12,31" }, now: at(12, 0), shown: false },
            { tag: "date with two fields", slide: { dateDebut: "2026,03", dateFin: "2026,12,31" }, now: at(12, 0), shown: false },
            { tag: "inside hours", slide: { timeDebut: "08,00", timeFin: "18,00" }, now: at(8, 0), shown: true },
            { tag: "end hour excluded", slide: { timeDebut: "08,00", timeFin: "18,00" }, now: at(18, 0), shown: false },
            { tag: "over midnight, evening", slide: { timeDebut: "22,00", timeFin: "02,00" }, now: at(23, 0), shown: true },
            { tag: "over midnight, night", slide: { timeDebut: "22,00", timeFin: "02,00" }, now: at(1, 0), shown: true },
            { tag: "over midnight, day", slide: { timeDebut: "22,00", timeFin: "02,00" }, now: at(12, 0), shown: false },
            { tag: "hour 24", slide: { timeDebut: "24,00", timeFin: "23,00" }, now: at(12, 0), shown: false },
            { tag: "letters in an hour", slide: { timeDebut: "xx,00", timeFin: "23,00" }, now: at(12, 0), shown: false },
            { tag: "ten-digit minute", slide: { timeDebut: "08,0000000061", timeFin: "23,00" }, now: at(12, 0), shown: false },
            { tag: "weekday matches", slide: { timeDebut: "00,00", timeFin: "23,59", days: "135" }, now: at(12, 0), shown: true },
            { tag: "other weekdays", slide: { timeDebut: "00,00", timeFin: "23,59", days: "1246" }, now: at(12, 0), shown: false },
            { tag: "second weekdays on the second hours", slide: { timeDebut: "06,00", timeFin: "07,00", days: "1",
                                                                  timeDebut2: "11,00", timeFin2: "13,00", days2: "3" },
              now: at(12, 0), shown: true },
            { tag: "countdown ignores its hours", slide: { type: "WIDGETCOUNT", timeDebut: "06,00", timeFin: "07,00" },
              now: at(12, 0), shown: true },
            { tag: "countdown keeps its dates", slide: { type: "WIDGETCOUNT", dateDebut: "2027,01,01", dateFin: "2027,02,01" },
              now: at(12, 0), shown: false }
        ]
    }

    function test_windows(data) {
        compare(Windows.windowTest(slide(data.slide), data.now).shown, data.shown)
    }
}
