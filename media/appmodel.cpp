#include "appmodel.h"

#include <QDebug>

namespace {
constexpr int RefreshIntervalMs = 30 * 60 * 1000;
}

AppModel::AppModel(QObject *parent)
    : QObject(parent)
{
    m_refreshTimer.setInterval(RefreshIntervalMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &AppModel::refreshWeather);
}

AppModel::~AppModel()
{
    qDeleteAll(m_forecast);
}

bool AppModel::hasValidCity() const
{
    return m_city.size() > 1;
}

bool AppModel::hasValidWeather() const
{
    return hasValidCity() && m_now.weatherIcon().size() > 1;
}

QQmlListProperty<WeatherData> AppModel::forecast()
{
    // Appending from QML is not offered: the records come from the service.
    return QQmlListProperty<WeatherData>(this, &m_forecast, nullptr, &AppModel::forecastCount,
                                         &AppModel::forecastAt, &AppModel::forecastClear);
}

qsizetype AppModel::forecastCount(QQmlListProperty<WeatherData> *list)
{
    return static_cast<QList<WeatherData *> *>(list->data)->size();
}

WeatherData *AppModel::forecastAt(QQmlListProperty<WeatherData> *list, qsizetype index)
{
    const auto *records = static_cast<QList<WeatherData *> *>(list->data);
    return index >= 0 && index < records->size() ? records->at(index) : nullptr;
}

void AppModel::forecastClear(QQmlListProperty<WeatherData> *list)
{
    static_cast<QList<WeatherData *> *>(list->data)->clear();
}

void AppModel::setUseGps(bool value)
{
    m_useGps = value;
    if (value) {
        m_city.clear();
        emit cityChanged();
        emit weatherChanged();
    }
    emit useGpsChanged();
}

void AppModel::setCity(const QString &value)
{
    m_city = value;
    emit cityChanged();
}

void AppModel::setZip(const QString &value)
{
    m_zip = value;
    emit zipChanged();
    if (!value.isEmpty()) {
        qDebug() << "setZip=" << value;
        refreshWeather();
    }
}

void AppModel::setTimeRefresh(int ms)
{
    m_timeRefresh = ms;
    m_refreshTimer.setInterval(ms);
    emit timeRefreshChanged();
}

void AppModel::refreshWeather()
{
    if (m_zip.isEmpty() || m_zip == QLatin1String("NULL,NULL"))
        return;
    qDebug() << "AppModel->refreshWeather: not available in this build";
}

void AppModel::setCityData(const QString &valueZip, const QString &valueCity)
{
    m_zip = valueZip;
    m_city = valueCity;
    emit cityChanged();
    if (!valueZip.isEmpty()) {
        qDebug() << "setCityData=" << valueZip << " " << valueCity;
        refreshWeather();
    }
}

void AppModel::queryCity()
{
}

void AppModel::networkSessionOpened()
{
    m_useGps = false;
}

void AppModel::positionUpdated(const QGeoPositionInfo &gpsPos)
{
    Q_UNUSED(gpsPos)
}

void AppModel::positionError(QGeoPositionInfoSource::Error e)
{
    Q_UNUSED(e)
    qWarning() << "Position source error. Falling back to simulation mode.";
    m_useGps = false;
    m_city = QStringLiteral("Brisbane");
    emit cityChanged();
    refreshWeather();
}
