/*
 * Stores the texts of one weather record and tells listeners of each write. The setters do not
 * compare with the old value, so writing the same text again also emits dataChanged(), and filling
 * all nine fields emits it nine times.
 */
#include "weatherdata.h"

#include <QDebug>

WeatherData::WeatherData(QObject *parent)
    : QObject(parent)
{
}

// QObject cannot be copied, so its part is built afresh and the texts are copied one by one: a new
// field must be added to this list too. Signal connections stay with the original.
WeatherData::WeatherData(const WeatherData &other)
    : QObject(nullptr)
    , m_dayOfWeek(other.m_dayOfWeek)
    , m_weatherIcon(other.m_weatherIcon)
    , m_weatherDescription(other.m_weatherDescription)
    , m_temperature(other.m_temperature)
    , m_sunrise(other.m_sunrise)
    , m_sunset(other.m_sunset)
    , m_humidite(other.m_humidite)
    , m_pression(other.m_pression)
    , m_vent(other.m_vent)
{
}

WeatherData::~WeatherData() = default;

void WeatherData::setDayOfWeek(const QString &value)
{
    m_dayOfWeek = value;
    emit dataChanged();
}

void WeatherData::setWeatherIcon(const QString &value)
{
    m_weatherIcon = value;
    emit dataChanged();
}

void WeatherData::setWeatherDescription(const QString &value)
{
    qDebug() << "setWeatherDescription" << value;
    m_weatherDescription = value;
    emit dataChanged();
}

void WeatherData::setTemperature(const QString &value)
{
    m_temperature = value;
    emit dataChanged();
}

void WeatherData::setSunrise(const QString &value)
{
    m_sunrise = value;
    emit dataChanged();
}

void WeatherData::setSunset(const QString &value)
{
    m_sunset = value;
    emit dataChanged();
}

void WeatherData::setHumidite(const QString &value)
{
    m_humidite = value;
    emit dataChanged();
}

void WeatherData::setPression(const QString &value)
{
    m_pression = value;
    emit dataChanged();
}

void WeatherData::setVent(const QString &value)
{
    m_vent = value;
    emit dataChanged();
}
