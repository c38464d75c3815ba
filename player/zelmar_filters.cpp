#include "zelmar.h"
#include "slidewindows.h"

#include <QDebug>
#include <QStringBuilder>

namespace {

bool isSet(const QString &value)
{
    return isSetValue(value);
}

QLatin1StringView flag(bool value)
{
    return value ? QLatin1StringView("true") : QLatin1StringView("false");
}

// "dd/MM/yyyy" of a date; the same day is asked for every slide of a load.
QString dayText(const QDate &day)
{
    static QDate cachedDay;
    static QString cachedText;
    if (day != cachedDay) {
        cachedDay = day;
        cachedText = day.toString(QStringLiteral("dd/MM/yyyy"));
    }
    return cachedText;
}

// "dd/MM/yyyy" exactly, as QDate::fromString reads that format; an invalid
// date otherwise. Read by hand: the generic parser costs more than the rest
// of the filter, and a reload reads thousands of dates.
QDate parseDay(const QString &text)
{
    if (text.size() != 10 || text.at(2) != QLatin1Char('/') || text.at(5) != QLatin1Char('/'))
        return QDate();
    int fields[3] = {0, 0, 0};
    const int starts[3] = {0, 3, 6};
    const int lengths[3] = {2, 2, 4};
    for (int f = 0; f < 3; ++f) {
        for (int i = starts[f]; i < starts[f] + lengths[f]; ++i) {
            const char16_t c = text.at(i).unicode();
            if (c < u'0' || c > u'9')
                return QDate();
            fields[f] = fields[f] * 10 + (c - u'0');
        }
    }
    return QDate(fields[2], fields[1], fields[0]);
}

// A date window of the load, by the screens' own rule (SlideWindows): the
// whole of its end day counts here, the screens stop it at 23:59:00.
bool dateWindowOk(const QDate &today, const QString &debut, const QString &fin)
{
    const auto number = [](const QDate &d) { return d.isValid() ? d.year() * 10000 + d.month() * 100 + d.day() : -1; };
    return SlideWindows::dateWindowOpen(number(parseDay(debut)), number(parseDay(fin)), number(today), 0);
}

// Hands `text` to the message handler as qDebug().noquote() << text does,
// without building a QDebug stream with its text stream and locale: the
// filter writes three lines for every slide of every playlist at each reload.
void debugLine(const QString &text)
{
#ifndef QT_NO_DEBUG_OUTPUT
    qt_message_output(QtDebugMsg,
                      QMessageLogContext(QT_MESSAGELOG_FILE, QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC, "default"),
                      text);
#else
    Q_UNUSED(text)
#endif
}

} // namespace

bool Zelmar::isSlideActiveForDate(const QDate &today, const QString &todayDow,
                                  const QString &dateDebut, const QString &dateFin,
                                  const QString &dateDebut2, const QString &dateFin2,
                                  const QString &joursSemaine, const QString &joursSemaine2)
{
    const bool has1 = isSet(dateDebut);
    const bool ok1 = !has1 || dateWindowOk(today, dateDebut, dateFin);
    const bool has2 = isSet(dateDebut2);
    const bool ok2 = !has2 || dateWindowOk(today, dateDebut2, dateFin2);
    const bool hasDow1 = isSet(joursSemaine);
    const bool okDow1 = !hasDow1 || joursSemaine.contains(todayDow);
    const bool hasDow2 = isSet(joursSemaine2);
    const bool okDow2 = !hasDow2 || joursSemaine2.contains(todayDow);

    // The day lists are not tied to the windows: any satisfied window with
    // any satisfied day list makes the slide active.
    const bool dateOk = (has1 && ok1) || (has2 && ok2) || (!has1 && !has2);
    const bool dowOk = (hasDow1 && okDow1) || (hasDow2 && okDow2) || (!hasDow1 && !hasDow2);
    const bool active = dateOk && dowOk;

    // Built in one piece: these two lines are written for every slide of
    // every playlist at each reload.
    debugLine(QLatin1StringView("    isSlideActiveForDate today=") % dayText(today)
              % QLatin1StringView("(dow=") % todayDow % QLatin1StringView(") | plage1[")
              % dateDebut % QLatin1StringView("->") % dateFin % QLatin1StringView("] has=")
              % flag(has1) % QLatin1StringView(" ok=") % flag(ok1)
              % QLatin1StringView(" | plage2[") % dateDebut2 % QLatin1StringView("->")
              % dateFin2 % QLatin1StringView("] has=") % flag(has2)
              % QLatin1StringView(" ok=") % flag(ok2) % QLatin1StringView(" | dow1=")
              % joursSemaine % QLatin1StringView(" has=") % flag(hasDow1)
              % QLatin1StringView(" ok=") % flag(okDow1) % QLatin1StringView(" | dow2=")
              % joursSemaine2 % QLatin1StringView(" has=") % flag(hasDow2)
              % QLatin1StringView(" ok=") % flag(okDow2));
    debugLine(QLatin1StringView("    -> dateOk=") % flag(dateOk)
              % QLatin1StringView(" dowOk=") % flag(dowOk) % QLatin1StringView(" active=")
              % flag(active));
    return active;
}

QStringList Zelmar::removeSlideOFF(const QDate &today, const QStringList &listOFF,
                                   const QStringList &listDateDebut, const QStringList &listDateFin,
                                   const QStringList &listDateDebut2, const QStringList &listDateFin2,
                                   const QStringList &listJoursSemaine,
                                   const QStringList &listJoursSemaine2)
{
    const QString todayDow = QString::number(today.dayOfWeek());
    qDebug().noquote() << QStringLiteral("removeSlideOFF (enrichi) - listOFF.size=")
                              + QString::number(listOFF.size()) + QStringLiteral(" listDateDebut.size=")
                              + QString::number(listDateDebut.size())
                              + QStringLiteral(" listDateFin.size=") + QString::number(listDateFin.size())
                              + QStringLiteral(" listDateDebut2.size=")
                              + QString::number(listDateDebut2.size())
                              + QStringLiteral(" listDateFin2.size=") + QString::number(listDateFin2.size())
                              + QStringLiteral(" listJoursSemaine.size=")
                              + QString::number(listJoursSemaine.size())
                              + QStringLiteral(" listJoursSemaine2.size=")
                              + QString::number(listJoursSemaine2.size());

    QStringList result;
    result.reserve(listOFF.size());
    for (qsizetype i = 0; i < listOFF.size(); ++i) {
        const QString &entry = listOFF.at(i);
        if (entry == QLatin1String("OFF")) {
            debugLine(QLatin1StringView("  Slide[") % QString::number(i)
                      % QStringView(u"] déjà OFF (SLIDEENABLE=OFF)"));
            result.append(QStringLiteral("OFF"));
            continue;
        }
        debugLine(QLatin1StringView("  Slide[") % QString::number(i) % QLatin1StringView("] SLIDEENABLE=")
                  % entry % QStringView(u" - évaluation date/jour:"));
        const bool active = isSlideActiveForDate(
            today, todayDow, entryAt(listDateDebut, i), entryAt(listDateFin, i),
            entryAt(listDateDebut2, i), entryAt(listDateFin2, i), entryAt(listJoursSemaine, i),
            entryAt(listJoursSemaine2, i));
        result.append(active ? entry : QStringLiteral("OFF"));
    }
    qDebug().noquote() << QStringLiteral("removeSlideOFF (enrichi) - enrichedFilter=")
                              + result.join(QStringLiteral(", "));
    return result;
}

QStringList Zelmar::removeSlideOFF(const QStringList &listOFF, const QStringList &listDateDebut,
                                   const QStringList &listDateFin, const QStringList &listDateDebut2,
                                   const QStringList &listDateFin2,
                                   const QStringList &listJoursSemaine,
                                   const QStringList &listJoursSemaine2)
{
    return removeSlideOFF(wallNow().date(), listOFF, listDateDebut, listDateFin, listDateDebut2,
                          listDateFin2, listJoursSemaine, listJoursSemaine2);
}

QStringList Zelmar::removeSlideOFF(const QStringList &ListSlide, const QStringList &ListOFF)
{
    QStringList kept;
    kept.reserve(ListSlide.size());
    for (qsizetype i = 0; i < ListSlide.size(); ++i) {
        if (entryAt(ListOFF, i) != QLatin1String("OFF"))
            kept.append(ListSlide.at(i));
    }
    return kept;
}
