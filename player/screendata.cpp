/*
 * Stores the schedule lists of one screen and reports changes to them. The setters follow one
 * pattern: compare, return if equal, store, then emit that list's own signal. No setter touches
 * another list, so replacing a whole schedule takes several calls and several signals.
 */
#include "screendata.h"

ScreenData::ScreenData(QObject *parent)
    : QObject(parent)
{
}

// Returned by value, but QStringList is implicitly shared, so reading costs no copy of the strings
// and changing the result leaves the stored list alone.
QStringList ScreenData::dateDebut() const { return m_dateDebut; }
QStringList ScreenData::dateFin() const { return m_dateFin; }
QStringList ScreenData::timeDebut() const { return m_timeDebut; }
QStringList ScreenData::timeFin() const { return m_timeFin; }
QStringList ScreenData::dateDebut2() const { return m_dateDebut2; }
QStringList ScreenData::dateFin2() const { return m_dateFin2; }
QStringList ScreenData::timeDebut2() const { return m_timeDebut2; }
QStringList ScreenData::timeFin2() const { return m_timeFin2; }
QStringList ScreenData::dayOfWeek() const { return m_dayOfWeek; }
QStringList ScreenData::dayOfWeek2() const { return m_dayOfWeek2; }

// The comparison covers length, order and text: changing one slide's date replaces the whole list
// and signals once.
void ScreenData::setDateDebut(const QStringList &value)
{
    if (m_dateDebut == value)
        return;
    m_dateDebut = value;
    emit dateDebutChanged();
}

void ScreenData::setDateFin(const QStringList &value)
{
    if (m_dateFin == value)
        return;
    m_dateFin = value;
    emit dateFinChanged();
}

void ScreenData::setTimeDebut(const QStringList &value)
{
    if (m_timeDebut == value)
        return;
    m_timeDebut = value;
    emit timeDebutChanged();
}

void ScreenData::setTimeFin(const QStringList &value)
{
    if (m_timeFin == value)
        return;
    m_timeFin = value;
    emit timeFinChanged();
}

// The second window is independent of the first: setting it neither checks nor changes dateDebut.
void ScreenData::setDateDebut2(const QStringList &value)
{
    if (m_dateDebut2 == value)
        return;
    m_dateDebut2 = value;
    emit dateDebut2Changed();
}

void ScreenData::setDateFin2(const QStringList &value)
{
    if (m_dateFin2 == value)
        return;
    m_dateFin2 = value;
    emit dateFin2Changed();
}

void ScreenData::setTimeDebut2(const QStringList &value)
{
    if (m_timeDebut2 == value)
        return;
    m_timeDebut2 = value;
    emit timeDebut2Changed();
}

void ScreenData::setTimeFin2(const QStringList &value)
{
    if (m_timeFin2 == value)
        return;
    m_timeFin2 = value;
    emit timeFin2Changed();
}

// Weekday entries are stored as given, without parsing or checking.
void ScreenData::setDayOfWeek(const QStringList &value)
{
    if (m_dayOfWeek == value)
        return;
    m_dayOfWeek = value;
    emit dayOfWeekChanged();
}

void ScreenData::setDayOfWeek2(const QStringList &value)
{
    if (m_dayOfWeek2 == value)
        return;
    m_dayOfWeek2 = value;
    // Emitted after the store, so a binding that runs at once already sees the new weekdays.
    emit dayOfWeek2Changed();
}
