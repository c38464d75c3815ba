#pragma once

#include <QDate>
#include <QObject>
#include <QTime>
#include <QTimer>

// Time left until an end moment, for the countdown slide: days and
// "hh:mm:ss", once a second while the moment lies between start and end.
class API_COUNTDOWN : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QString heureDebut READ heureDebut WRITE setHeureDebut NOTIFY heureDebutChanged)
    Q_PROPERTY(QString dateDebut READ dateDebut WRITE setDateDebut NOTIFY dateDebutChanged)
    Q_PROPERTY(QString heureFin READ heureFin WRITE setHeureFin NOTIFY heureFinChanged)
    Q_PROPERTY(QString dateFin READ dateFin WRITE setDateFin NOTIFY dateFinChanged)
    Q_PROPERTY(QString countDown READ countDown WRITE setCountDown NOTIFY countDownChanged)

public:
    explicit API_COUNTDOWN(QObject *parent = nullptr);
    ~API_COUNTDOWN() override;

    bool ready() const { return false; }
    QString heureDebut() const { return m_heureDebut; }
    QString dateDebut() const { return m_dateDebut; }
    QString heureFin() const { return m_heureFin; }
    QString dateFin() const { return m_dateFin; }
    QString countDown() const { return m_countDown; }

    // "hh,mm" from the playlist becomes "hh:mm:00"; "NULL" gives the start
    // or the end of the day.
    void setHeureDebut(const QString &value);
    void setDateDebut(const QString &value);
    void setHeureFin(const QString &value);
    void setDateFin(const QString &value);
    void setCountDown(const QString &value);

    // `start` and one tick for a given wall-clock date and time of day.
    void startAt(const QDate &today, const QTime &now);
    void tickAt(const QDate &today, const QTime &now);
    bool isTicking() const { return m_tickTimer.isActive(); }

public slots:
    void start();
    void GuideStart();

signals:
    void readyChanged();
    void heureDebutChanged();
    void dateDebutChanged();
    void heureFinChanged();
    void dateFinChanged();
    void countDownChanged();

private:
    // Re-arms a running tick timer for just after the next second.
    void alignTicks(const QTime &now);

    QString m_heureDebut;
    QString m_dateDebut;
    QString m_heureFin;
    QString m_dateFin;
    QString m_countDown;
    // "NULL" dates mean "today" at every start and tick, not the day they
    // were first read: the page writes "NULL" once and never again.
    bool m_debutIsToday = false;
    bool m_finIsToday = false;
    QTimer m_tickTimer;
};
