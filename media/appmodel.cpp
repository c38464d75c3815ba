#include "appmodel.h"

#include "buildconfig.h"
#include "widgetreply.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkRequest>
#include <QUrl>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(weatherRequests, "wapp.requests")

namespace {

// The service's API key.
const QString appId = QStringLiteral("5c0e7a19d4b3826fe9a1c07b3d5e4a92");

// Longest text of the service shown: the widget has room for a line, and a
// huge description cost the screen seconds of layout and the log its size.
constexpr qsizetype MaxShownChars = 200;
constexpr qsizetype MaxIconChars = 16;

QString bounded(const QString &text, qsizetype max)
{
    return text.size() <= max ? text : text.left(max);
}

// A number of the answer within what the weather can be: anything else
// (1e300, negative humidity) is refused as if absent.
bool sane(const QJsonValue &value, double low, double high)
{
    if (!value.isDouble())
        return false;
    const double v = value.toDouble();
    return std::isfinite(v) && v >= low && v <= high;
}

// Kelvin readings on Earth, with room to spare.
bool saneKelvin(const QJsonValue &value)
{
    return sane(value, 150.0, 373.15);
}

// Seconds since the epoch up to the year 9999.
bool saneEpoch(const QJsonValue &value)
{
    return sane(value, 0.0, 253402300799.0);
}

// Kelvin to whole degrees Celsius, half away from zero, with the sign.
QString celsius(double kelvin)
{
    return QString::number(static_cast<long long>(std::round(kelvin - 273.15))) + QStringLiteral("°");
}

QString localTime(const QJsonValue &secondsSinceEpoch, const QString &format)
{
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(secondsSinceEpoch.toDouble()))
        .toLocalTime()
        .toString(format);
}

QJsonObject firstWeather(const QJsonObject &entry)
{
    return entry.value(QLatin1String("weather")).toArray().at(0).toObject();
}

struct ForecastList
{
    bool found = false;   // the answer is an object with an array "list"
    bool dropped = false; // the array had more than the entries kept
    QByteArray array;     // its text up to the entries kept, closed again
};

// The member "list" of the answer's top-level object, cut after `keep`
// entries, found by a scan of the text (strings, nesting) without parsing
// the rest. The entries kept are parsed (and judged) by the caller.
ForecastList forecastList(const QByteArray &body, int keep)
{
    ForecastList result;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    qsizetype stringStart = -1;
    bool keyNext = false;    // a string at depth 1 here is a member name
    bool colonNext = false;  // a member name was read
    bool listNext = false;   // the value of "list" comes next
    bool isListKey = false;
    qsizetype arrayStart = -1;
    int elements = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const char c = body.at(i);
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"') {
                inString = false;
                if (depth == 1 && keyNext) {
                    keyNext = false;
                    colonNext = true;
                    isListKey = body.mid(stringStart, i - stringStart) == "list";
                }
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if (depth == 0 && c != '{')
            return result;
        if (arrayStart >= 0 && depth == 2) {
            if (c == ',') {
                if (++elements == keep) {
                    result.found = true;
                    result.dropped = true;
                    result.array = body.mid(arrayStart, i - arrayStart) + ']';
                    return result;
                }
                continue;
            }
            if (c == ']') {
                result.found = true;
                result.array = body.mid(arrayStart, i + 1 - arrayStart);
                return result;
            }
        }
        if (colonNext) {
            colonNext = false;
            if (c != ':')
                return result;
            listNext = isListKey;
            continue;
        }
        if (listNext) {
            listNext = false;
            if (c != '[')
                return result;
            arrayStart = i;
            ++depth;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            stringStart = i + 1;
            break;
        case '{':
        case '[':
            ++depth;
            keyNext = depth == 1;
            break;
        case '}':
        case ']':
            if (--depth <= 0)
                return result;
            break;
        case ',':
            keyNext = depth == 1;
            break;
        default:
            break;
        }
    }
    return result;
}

} // namespace

AppModel::AppModel(QObject *parent)
    : QObject(parent)
    , m_base(QStringLiteral("https://") + QLatin1String(BuildConfig::weatherHost))
{
    m_refreshTimer.setInterval(RefreshIntervalMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &AppModel::refreshWeather);
}

AppModel::~AppModel()
{
    if (m_reply)
        m_reply->cancel();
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

void AppModel::forgetWeather()
{
    for (auto setter : {&WeatherData::setDayOfWeek, &WeatherData::setWeatherIcon, &WeatherData::setWeatherDescription,
                        &WeatherData::setTemperature, &WeatherData::setSunrise, &WeatherData::setSunset,
                        &WeatherData::setHumidite, &WeatherData::setPression, &WeatherData::setVent})
        (m_now.*setter)(QString());
    const QList<WeatherData *> old = std::exchange(m_forecast, {});
    emit weatherChanged();
    for (WeatherData *record : old)
        record->deleteLater();
}

void AppModel::setZip(const QString &value)
{
    // Another place: what is known is the last place's weather, not this
    // one's, whether or not the service answers for the new place.
    if (value != m_zip && !m_zip.isEmpty())
        forgetWeather();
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
    m_refreshTimer.start(RefreshIntervalMs);
    qDebug() << "refreshing weather";
    send(QStringLiteral("/data/2.5/weather"),
         {{QStringLiteral("zip"), m_zip},
          {QStringLiteral("lang"), QStringLiteral("fr")},
          {QStringLiteral("mode"), QStringLiteral("json")},
          {QStringLiteral("APPID"), appId}},
         &AppModel::handleWeatherNetworkData);
}

void AppModel::send(const QString &path, const QList<QPair<QString, QString>> &query,
                    void (AppModel::*handler)(QObject *))
{
    // One exchange at a time: a refresh drops what the previous one still
    // waits for.
    if (m_reply) {
        m_reply->cancel();
        m_reply->deleteLater();
    }
    // Every value fully percent-encoded: a zip holding "&", "#" or "+"
    // reaches the service as itself.
    QByteArray encoded;
    for (const auto &item : query) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += QUrl::toPercentEncoding(item.first) + '=' + QUrl::toPercentEncoding(item.second);
    }
    QUrl url(m_base + path);
    url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    qDebug().noquote() << "request=" + url.toString(QUrl::FullyEncoded);

    QNetworkRequest request(url);
    WidgetNetwork::applyPacProxy(&m_network, url.host());
    WidgetNetwork::applyTls(request);
    WidgetReply *reply = new WidgetReply(m_network.get(request), MaxAnswerBytes, m_timeoutMs, this);
    m_reply = reply;
    connect(reply, &WidgetReply::finished, this, [this, reply, handler] {
        if (m_reply == reply)
            m_reply = nullptr;
        (this->*handler)(reply);
        reply->deleteLater();
    });
}

void AppModel::handleWeatherNetworkData(QObject *networkReply)
{
    qDebug() << "got weather network data";
    auto *reply = qobject_cast<WidgetReply *>(networkReply);
    if (!reply)
        return;
    if (reply->failed()) {
        qDebug().noquote() << "-->Error fonction handleWeatherNetworkData:" << reply->errorText();
    } else {
        // A member that is absent or not a number leaves its field as it was.
        const QJsonObject answer = QJsonDocument::fromJson(reply->body()).object();
        const QJsonObject weather = firstWeather(answer);
        if (weather.value(QLatin1String("description")).isString())
            m_now.setWeatherDescription(
                bounded(weather.value(QLatin1String("description")).toString(), MaxShownChars));
        if (weather.value(QLatin1String("icon")).isString())
            m_now.setWeatherIcon(bounded(weather.value(QLatin1String("icon")).toString(), MaxIconChars));
        const QJsonObject main = answer.value(QLatin1String("main")).toObject();
        if (saneKelvin(main.value(QLatin1String("temp"))))
            m_now.setTemperature(celsius(main.value(QLatin1String("temp")).toDouble()));
        if (sane(main.value(QLatin1String("humidity")), 0.0, 100.0))
            m_now.setHumidite(QString::number(static_cast<int>(main.value(QLatin1String("humidity")).toDouble()))
                              + QStringLiteral(" %"));
        if (sane(main.value(QLatin1String("pressure")), 0.0, 2000.0))
            m_now.setPression(QString::number(static_cast<int>(main.value(QLatin1String("pressure")).toDouble()))
                              + QStringLiteral(" hPa"));
        const QJsonObject sys = answer.value(QLatin1String("sys")).toObject();
        if (saneEpoch(sys.value(QLatin1String("sunrise"))))
            m_now.setSunrise(localTime(sys.value(QLatin1String("sunrise")), QStringLiteral("hh:mm:ss")));
        if (saneEpoch(sys.value(QLatin1String("sunset"))))
            m_now.setSunset(localTime(sys.value(QLatin1String("sunset")), QStringLiteral("hh:mm:ss")));
        const QJsonValue speed = answer.value(QLatin1String("wind")).toObject().value(QLatin1String("speed"));
        if (sane(speed, 0.0, 500.0))
            m_now.setVent(QString::number(speed.toDouble(), 'f', 1) + QStringLiteral(" m/s"));
    }
    // The forecast follows every answer, failed or not.
    send(QStringLiteral("/data/2.5/forecast"),
         {{QStringLiteral("zip"), m_zip},
          {QStringLiteral("mode"), QStringLiteral("json")},
          {QStringLiteral("cnt"), QString::number(ForecastEntries)},
          {QStringLiteral("APPID"), appId}},
         &AppModel::handleForecastNetworkData);
}

void AppModel::handleForecastNetworkData(QObject *networkReply)
{
    qCDebug(weatherRequests) << "got forecast";
    auto *reply = qobject_cast<WidgetReply *>(networkReply);
    if (!reply || reply->failed())
        return;
    // Only the slots asked for are read: an answer with many more would
    // cost the GUI thread a parse and a record per entry.
    const ForecastList cut = forecastList(reply->body(), ForecastEntries);
    const QJsonValue list = cut.found ? QJsonDocument::fromJson("{\"list\":" + cut.array + '}').object().value(
                                            QLatin1String("list"))
                                      : QJsonValue();
    if (!list.isArray()) {
        // Nothing usable: the slots shown stay, and the widget still leaves
        // its loading text for the current weather.
        qWarning() << "Invalid forecast object";
        if (!m_ready) {
            m_ready = true;
            emit readyChanged();
            emit weatherChanged();
        }
        return;
    }
    const QJsonArray entries = list.toArray();
    if (cut.dropped || entries.size() != ForecastEntries)
        qWarning() << "Invalid forecast object";

    // The nearest slot is skipped.
    QList<WeatherData *> records;
    for (qsizetype i = 1; i < entries.size(); ++i) {
        const QJsonObject entry = entries.at(i).toObject();
        auto *record = new WeatherData(this);
        const QJsonObject main = entry.value(QLatin1String("main")).toObject();
        const QJsonValue low = main.value(QLatin1String("temp_min"));
        const QJsonValue high = main.value(QLatin1String("temp_max"));
        if (saneKelvin(low) && saneKelvin(high))
            record->setTemperature(celsius(low.toDouble()) + QStringLiteral("/") + celsius(high.toDouble()));
        if (saneEpoch(entry.value(QLatin1String("dt"))))
            record->setDayOfWeek(localTime(entry.value(QLatin1String("dt")), QStringLiteral("ddd(hh:mm)")));
        const QJsonValue icon = firstWeather(entry).value(QLatin1String("icon"));
        if (icon.isString())
            record->setWeatherIcon(bounded(icon.toString(), MaxIconChars));
        records.append(record);
    }
    // The answer replaces the slots; the old records go once the page has
    // let go of them.
    const QList<WeatherData *> old = std::exchange(m_forecast, records);

    if (!m_ready) {
        m_ready = true;
        emit readyChanged();
    }
    qDebug() << "*****>weatherChanged<******";
    emit weatherChanged();
    for (WeatherData *record : old)
        record->deleteLater();
}

void AppModel::handleGeoNetworkData(QObject *networkReply)
{
    auto *reply = qobject_cast<WidgetReply *>(networkReply);
    if (!reply) {
        qCDebug(weatherRequests) << "hadError, will " "not " "rety";
        return;
    }
    if (reply->failed()) {
        qCDebug(weatherRequests) << "hadError, will " "rety";
        return;
    }
    const QString name = QJsonDocument::fromJson(reply->body()).object().value(QLatin1String("name")).toString();
    qDebug() << "got city: " << name;
    if (name != m_city) {
        m_city = name;
        emit cityChanged();
        refreshWeather();
    }
}

void AppModel::setCityData(const QString &valueZip, const QString &valueCity)
{
    if (valueZip != m_zip && !m_zip.isEmpty())
        forgetWeather();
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
    // No position source is ever created: nothing to drop.
    qWarning() << "Position source error. Falling back to simulation mode.";
    m_useGps = false;
    m_city = QStringLiteral("Brisbane");
    emit cityChanged();
    refreshWeather();
}
