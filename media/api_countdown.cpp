#include "api_countdown.h"

#include <QDebug>

namespace {
QString timeOfDay(const QString &value, const QString &ifNull)
{
    if (value == QLatin1String("NULL"))
        return ifNull;
    QString time = value;
    time.replace(QLatin1Char(','), QLatin1Char(':'));
    return time + QLatin1String(":00");
}

QDate readDate(const QString &text)
{
    return QDate::fromString(text, QStringLiteral("yyyy,MM,dd"));
}

QTime readTime(const QString &text)
{
    return QTime::fromString(text, QStringLiteral("hh:mm:ss"));
}

QString moment(const QDate &date, const QTime &time)
{
    return QStringLiteral("le ") + date.toString(QStringLiteral("dd/MM/yyyy"))
        + QStringLiteral(" à ") + time.toString(QStringLiteral("hh:mm:ss"));
}

// Wall-clock order of two (date, time of day) pairs: a time of day that the
// clock skips when summer time begins stays a valid end.
bool notAfter(const QDate &d1, const QTime &t1, const QDate &d2, const QTime &t2)
{
    return d1 < d2 || (d1 == d2 && t1 <= t2);
}
} // namespace

API_COUNTDOWN::API_COUNTDOWN(QObject *parent)
    : QObject(parent)
{
    m_tickTimer.setInterval(1000);
    m_tickTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_tickTimer, &QTimer::timeout, this, &API_COUNTDOWN::GuideStart);
}

void API_COUNTDOWN::alignTicks(const QTime &now)
{
    // Each tick just after the clock's second has changed: ticks a second
    // apart drift with every late one across the change of second, and the
    // digits then stand for two seconds and jump by two.
    if (m_tickTimer.isActive())
        m_tickTimer.start(1000 - now.msec() + 20);
}

API_COUNTDOWN::~API_COUNTDOWN() = default;

void API_COUNTDOWN::setHeureDebut(const QString &value)
{
    m_heureDebut = timeOfDay(value, QStringLiteral("00:00:00"));
    emit heureDebutChanged();
}

void API_COUNTDOWN::setDateDebut(const QString &value)
{
    m_debutIsToday = value == QLatin1String("NULL");
    m_dateDebut = value;
    emit dateDebutChanged();
}

void API_COUNTDOWN::setHeureFin(const QString &value)
{
    m_heureFin = timeOfDay(value, QStringLiteral("23:59:59"));
    emit heureFinChanged();
}

void API_COUNTDOWN::setDateFin(const QString &value)
{
    m_finIsToday = value == QLatin1String("NULL");
    m_dateFin = value;
    emit dateFinChanged();
}

void API_COUNTDOWN::setCountDown(const QString &value)
{
    m_countDown = value;
    emit countDownChanged();
}

void API_COUNTDOWN::start()
{
    const QDateTime now = QDateTime::currentDateTime();
    startAt(now.date(), now.time());
    alignTicks(QTime::currentTime());
}

void API_COUNTDOWN::GuideStart()
{
    const QDateTime now = QDateTime::currentDateTime();
    tickAt(now.date(), now.time());
    alignTicks(QTime::currentTime());
}

void API_COUNTDOWN::startAt(const QDate &today, const QTime &now)
{
    const QString todayText = today.toString(QStringLiteral("yyyy,MM,dd"));
    if (m_debutIsToday)
        m_dateDebut = todayText;
    if (m_finIsToday)
        m_dateFin = todayText;

    const QDate startDate = readDate(m_dateDebut);
    const QTime startTime = readTime(m_heureDebut);
    const QDate endDate = readDate(m_dateFin);
    const QTime endTime = readTime(m_heureFin);
    qDebug().noquote() << "now:" << moment(today, now) << "Debut:" << moment(startDate, startTime)
                       << "Fin" << moment(endDate, endTime);
    const bool inside = startDate.isValid() && startTime.isValid() && endDate.isValid() && endTime.isValid()
        && notAfter(startDate, startTime, today, now) && notAfter(today, now, endDate, endTime);
    if (!inside) {
        // One widget serves every countdown slide of the screen: the time
        // of another countdown, ticking on or frozen, is not this one's.
        m_tickTimer.stop();
        if (!m_countDown.isEmpty())
            setCountDown(QString());
        return;
    }
    qDebug() << "API_COUNTDOWN->start";
    m_tickTimer.start();
    // The slide shows its own time from its first moment, not the last
    // text of the countdown before it for a second.
    tickAt(today, now);
}

void API_COUNTDOWN::tickAt(const QDate &today, const QTime &now)
{
    // A countdown to "today" that runs past midnight counts to the new day's end.
    if (m_finIsToday)
        m_dateFin = today.toString(QStringLiteral("yyyy,MM,dd"));
    const QDate endDate = readDate(m_dateFin);
    const QTime endTime = readTime(m_heureFin);
    if (!endDate.isValid() || !endTime.isValid()) {
        m_tickTimer.stop();
        return;
    }
    const qint64 days = today.daysTo(endDate);
    const int seconds = now.secsTo(endTime);
    const auto clock = [](int s) { return QTime(0, 0).addSecs(s).toString(QStringLiteral("hh:mm:ss")); };

    // Past the end date the end time of day of a later day is no end:
    // the countdown is over whatever the clock says.
    if (days < 0 || (seconds < 0 && days <= 0)) {
        m_tickTimer.stop();
        // No time is left: the tick of the end's own second may have been
        // skipped (a late tick, the clock set forward), and the text of the
        // tick before would stand for good.
        if (m_countDown != QLatin1String("00:00:00"))
            setCountDown(QStringLiteral("00:00:00"));
        return;
    }
    if (seconds >= 0)
        m_countDown = (days > 0 ? QString::number(days) + QStringLiteral(" J ") : QString())
            + clock(seconds);
    else
        m_countDown = QString::number(days - 1) + QStringLiteral(" J ") + clock(seconds + 86400);
    emit countDownChanged();
}
