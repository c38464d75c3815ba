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
} // namespace

API_COUNTDOWN::API_COUNTDOWN(QObject *parent)
    : QObject(parent)
{
    m_tickTimer.setInterval(1000);
    connect(&m_tickTimer, &QTimer::timeout, this, &API_COUNTDOWN::GuideStart);
}

API_COUNTDOWN::~API_COUNTDOWN() = default;

void API_COUNTDOWN::setHeureDebut(const QString &value)
{
    m_heureDebut = timeOfDay(value, QStringLiteral("00:00:00"));
    emit heureDebutChanged();
}

void API_COUNTDOWN::setDateDebut(const QString &value)
{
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
    qDebug() << "API_COUNTDOWN->start: not available in this build";
}

void API_COUNTDOWN::GuideStart()
{
}
