#pragma once

#include "weatherdata.h"

#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QQmlListProperty>
#include <QTimer>

class WidgetReply;

// Weather of one place for the weather slide: the current weather and a
// short forecast from the weather service, for a zip ("postal code,country
// code"), refreshed every 30 minutes.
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
    static constexpr int RefreshIntervalMs = 30 * 60 * 1000;
    static constexpr int DefaultTimeoutMs = 30000;
    static constexpr qint64 MaxAnswerBytes = 1024 * 1024;
    // Forecast slots asked for; the first (the nearest) is not shown.
    static constexpr int ForecastEntries = 5;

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

    // Scheme and host of the weather service (the build's host over https
    // by default); tests give a loopback server and a shorter time-out.
    void setServiceAddress(const QString &base) { m_base = base; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    int refreshIntervalMs() const { return m_refreshTimer.interval(); }
    bool refreshRunning() const { return m_refreshTimer.isActive(); }
    bool requestPending() const { return !m_reply.isNull(); }

public slots:
    void refreshWeather();
    void setCityData(const QString &valueZip, const QString &valueCity);
    void queryCity();
    void networkSessionOpened();
    void positionUpdated(const QGeoPositionInfo &gpsPos);
    void positionError(QGeoPositionInfoSource::Error e);
    void handleWeatherNetworkData(QObject *networkReply);
    void handleForecastNetworkData(QObject *networkReply);
    void handleGeoNetworkData(QObject *networkReply);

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
    // Empties the current weather and the forecast (the widget shows its
    // placeholders).
    void forgetWeather();
    // Sends one request of the service; its end calls `handler`.
    void send(const QString &path, const QList<QPair<QString, QString>> &query,
              void (AppModel::*handler)(QObject *));

    QString m_city;
    QString m_zip;
    int m_timeRefresh = 0;
    WeatherData m_now;
    QList<WeatherData *> m_forecast;
    bool m_ready = false;
    bool m_useGps = false;
    QTimer m_refreshTimer;
    QNetworkAccessManager m_network;
    QPointer<WidgetReply> m_reply;
    QString m_base;
    int m_timeoutMs = DefaultTimeoutMs;
};
