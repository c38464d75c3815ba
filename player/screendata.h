/*
 * Holds one screen's slide schedule as ten parallel string lists that pages can bind to. Entry i
 * of the lists without a number describes the first window of slide i, and entry i of the lists
 * ending in 2 describes its second. The lists are set one by one, so between two setter calls a
 * binding can see new entries beside old ones. Nothing here compares their lengths; whoever fills
 * them keeps them aligned.
 */
#pragma once

#include <QObject>
#include <QStringList>

// Date, time and weekday windows of one screen's slides, one entry per slide.
// Dates are "yyyy,MM,dd", times hours and minutes joined by ",", "NULL" for no window:
// the forms the screen page splits on commas.
class ScreenData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList dateDebut READ dateDebut WRITE setDateDebut NOTIFY dateDebutChanged)
    Q_PROPERTY(QStringList dateFin READ dateFin WRITE setDateFin NOTIFY dateFinChanged)
    Q_PROPERTY(QStringList timeDebut READ timeDebut WRITE setTimeDebut NOTIFY timeDebutChanged)
    Q_PROPERTY(QStringList timeFin READ timeFin WRITE setTimeFin NOTIFY timeFinChanged)
    Q_PROPERTY(QStringList dateDebut2 READ dateDebut2 WRITE setDateDebut2 NOTIFY dateDebut2Changed)
    Q_PROPERTY(QStringList dateFin2 READ dateFin2 WRITE setDateFin2 NOTIFY dateFin2Changed)
    Q_PROPERTY(QStringList timeDebut2 READ timeDebut2 WRITE setTimeDebut2 NOTIFY timeDebut2Changed)
    Q_PROPERTY(QStringList timeFin2 READ timeFin2 WRITE setTimeFin2 NOTIFY timeFin2Changed)
    Q_PROPERTY(QStringList dayOfWeek READ dayOfWeek WRITE setDayOfWeek NOTIFY dayOfWeekChanged)
    Q_PROPERTY(QStringList dayOfWeek2 READ dayOfWeek2 WRITE setDayOfWeek2 NOTIFY dayOfWeek2Changed)

public:
    // With a parent, the object is deleted along with it; the lists start empty.
    explicit ScreenData(QObject *parent = nullptr);

    // These are the READ side of the properties; a caller that edits a returned list must pass it
    // to the setter for the change to count.
    QStringList dateDebut() const;
    QStringList dateFin() const;
    QStringList timeDebut() const;
    QStringList timeFin() const;
    QStringList dateDebut2() const;
    QStringList dateFin2() const;
    QStringList timeDebut2() const;
    QStringList timeFin2() const;
    QStringList dayOfWeek() const;
    QStringList dayOfWeek2() const;

    // Passing a list equal to the stored one is silent, so a receiver cannot count on a signal for
    // each call.
    void setDateDebut(const QStringList &value);
    void setDateFin(const QStringList &value);
    void setTimeDebut(const QStringList &value);
    void setTimeFin(const QStringList &value);
    void setDateDebut2(const QStringList &value);
    void setDateFin2(const QStringList &value);
    void setTimeDebut2(const QStringList &value);
    void setTimeFin2(const QStringList &value);
    void setDayOfWeek(const QStringList &value);
    void setDayOfWeek2(const QStringList &value);

signals:
    // The signals carry no value: receivers fetch the list through its getter. Each list has its
    // own signal, so a change of dates does not re-evaluate bindings on times.
    void dateDebutChanged();
    void dateFinChanged();
    void timeDebutChanged();
    void timeFinChanged();
    void dateDebut2Changed();
    void dateFin2Changed();
    void timeDebut2Changed();
    void timeFin2Changed();
    void dayOfWeekChanged();
    void dayOfWeek2Changed();

private:
    // Written only by the setters, which keeps each stored list and its change signal in step.
    QStringList m_dateDebut;
    QStringList m_dateFin;
    QStringList m_timeDebut;
    QStringList m_timeFin;
    QStringList m_dateDebut2;
    QStringList m_dateFin2;
    QStringList m_timeDebut2;
    QStringList m_timeFin2;
    QStringList m_dayOfWeek;
    QStringList m_dayOfWeek2;
};
