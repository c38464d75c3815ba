#pragma once

#include "weatherdata.h"

#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QList>
#include <QObject>
#include <QQmlListProperty>
#include <QTimer>

// Weather of one place for the weather slide: the current weather and a
// short forecast. This build keeps the place and refresh settings; it sends
// no request, so the data stay empty and `ready` stays false.
class AppModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(bool hasSource READ hasSource NOTIFY readyChanged)
    Q_PROPERTY(bool hasValidCity READ hasValidCity NOTIFY cityChanged)
    Q_PROPERTY(bool hasValidWeather READ hasValidWeather NOTIFY weatherChanged)
    Q_PROPERTY(bool useGps READ useGps WRITE setUseGps NOTIFY useGpsChanged)
    Q_PROPERTY(QString city READ city WRITE setCity NOTIFY cityChanged)
    Q_PROPERTY(QString zip READ zip WRITE setZip NOTIFY zipChanged)
    Q_PROPERTY(int timeRefresh READ timeRefresh WRITE setTimeRefresh NOTIFY timeRefreshChanged)
    Q_PROPERTY(WeatherData *weather READ weather NOTIFY weatherChanged)
    Q_PROPERTY(QQmlListProperty<WeatherData> forecast READ forecast NOTIFY weatherChanged)

public:
    explicit AppModel(QObject *parent = nullptr);
    ~AppModel() override;

    bool ready() const { return m_ready; }
    bool hasSource() const { return false; }
    bool hasValidCity() const;
    bool hasValidWeather() const;
    bool useGps() const { return m_useGps; }
    QString city() const { return m_city; }
    QString zip() const { return m_zip; }
    int timeRefresh() const { return m_timeRefresh; }
    WeatherData *weather() { return &m_now; }
    QQmlListProperty<WeatherData> forecast();

    void setUseGps(bool value);
    void setCity(const QString &value);
    void setZip(const QString &value);
    void setTimeRefresh(int ms);

public slots:
    void refreshWeather();
    void setCityData(const QString &valueZip, const QString &valueCity);
    void queryCity();
    void networkSessionOpened();
    void positionUpdated(const QGeoPositionInfo &gpsPos);
    void positionError(QGeoPositionInfoSource::Error e);

signals:
    void readyChanged();
    void useGpsChanged();
    void cityChanged();
    void zipChanged();
    void timeRefreshChanged();
    void weatherChanged();

private:
    static qsizetype forecastCount(QQmlListProperty<WeatherData> *list);
    static WeatherData *forecastAt(QQmlListProperty<WeatherData> *list, qsizetype index);
    static void forecastClear(QQmlListProperty<WeatherData> *list);

    QString m_city;
    QString m_zip;
    int m_timeRefresh = 0;
    WeatherData m_now;
    QList<WeatherData *> m_forecast;
    bool m_ready = false;
    bool m_useGps = false;
    QTimer m_refreshTimer;
};
