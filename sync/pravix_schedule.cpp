#include "pravix.h"

#include "datapath.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "logs.h"
#include "paramstore.h"
#include "seams.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTimeZone>

namespace {

const QString kNotSet = QStringLiteral("--:--");
const QString kSeparator = QStringLiteral("|");
const QString kPlayerStore = QStringLiteral("ZELMAR/DATA/PLAYER.tarvo");
// Account whose boxes never reboot by themselves.
const QString kNoRebootAccount = QStringLiteral("13385_MEDRA");
// More windows than any schedule has: a store with thousands of keys costs
// one pass, not one lookup each.
constexpr int kMaxWindows = 64;

// The nightly reboot's day, kept across restarts: at most one a day.
const QString kDailyRebootStamp = QStringLiteral("TEMP/reboot0300.txt");

// Milliseconds since midnight of an "hh:mm" field; -1 (earlier than any time
// of day) when it does not parse.
int fieldMs(const QStringList &entry, int field)
{
    const QTime t = QTime::fromString(entry.value(field), QStringLiteral("hh:mm"));
    return t.isValid() ? t.msecsSinceStartOfDay() : -1;
}

bool inside(const QStringList &entry, int now)
{
    const int start = fieldMs(entry, 0);
    const int stop = fieldMs(entry, 1);
    if (start < stop)
        return start <= now && now <= stop;
    // Over midnight, or equal times: always inside.
    return now >= start || now <= stop;
}

bool dayOk(const QString &days, int weekday)
{
    return days == QLatin1String("0") || days.contains(QChar(u'0' + weekday));
}

bool isNotSet(const QStringList &entry)
{
    return entry.value(0).contains(kNotSet) || entry.value(1).contains(kNotSet);
}

QString hhmm(int ms)
{
    return ms < 0 ? QString() : QTime::fromMSecsSinceStartOfDay(ms).toString(QStringLiteral("hhmm"));
}

// `date` at `time` in the zone or spec of `like`.
QDateTime sameZone(const QDate &date, const QTime &time, const QDateTime &like)
{
    if (like.timeSpec() == Qt::TimeZone)
        return QDateTime(date, time, like.timeZone());
    if (like.timeSpec() == Qt::OffsetFromUTC)
        return QDateTime(date, time, Qt::OffsetFromUTC, like.offsetFromUtc());
    return QDateTime(date, time, like.timeSpec());
}

// The first valid time of `day` at or after 03:00 in the zone of `like`;
// invalid when the day has none.
QDateTime firstMomentFromThree(const QDate &day, const QDateTime &like)
{
    for (int minutes = 0; minutes < 21 * 60; ++minutes) {
        const QDateTime moment = sameZone(day, QTime(3, 0).addSecs(minutes * 60), like);
        if (moment.isValid() && moment.time() >= QTime(3, 0) && moment.date() == day)
            return moment;
    }
    return QDateTime();
}

} // namespace

bool Pravix::inDailyRebootMinute(const QDateTime &now)
{
    const QTime wall = now.time();
    if (wall > QTime(3, 0) && wall < QTime(3, 1))
        return true;
    // 03:00 skipped by a spring-forward change: the minute after the gap.
    const QDateTime three = sameZone(now.date(), QTime(3, 0), now);
    if (three.isValid() && three.time() == QTime(3, 0))
        return false;
    const QDateTime first = firstMomentFromThree(now.date(), now);
    if (!first.isValid())
        return false;
    const qint64 after = first.msecsTo(now);
    return after > 0 && after < 60 * 1000;
}

QDate Pravix::readDayStamp(const QString &relative)
{
    QFile stamp(dataPath(relative));
    if (!stamp.open(QIODevice::ReadOnly))
        return QDate();
    return QDate::fromString(QString::fromLatin1(stamp.read(64).trimmed()), Qt::ISODate);
}

bool Pravix::writeDayStamp(const QString &relative, const QDate &day)
{
    const QString path = dataPath(relative);
    if (path.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    return replaceFileAtomically(path, day.toString(Qt::ISODate).toLatin1() + '\n');
}

QList<QStringList> Pravix::powerWindowsFromStore(const QStringList &keys, const QStringList &values,
                                                 const QString &separator)
{
    QHash<QString, QString> powerKeys;
    for (qsizetype i = 0; i < keys.size() && i < values.size(); ++i) {
        if (keys.at(i).startsWith(QLatin1String("POWERTIME")) && !powerKeys.contains(keys.at(i)))
            powerKeys.insert(keys.at(i), values.at(i));
    }

    QList<QStringList> windows;
    for (int n = 0; n < kMaxWindows; ++n) {
        const QString key = n == 0 ? QStringLiteral("POWERTIME") : QStringLiteral("POWERTIME") + QString::number(n);
        const auto it = powerKeys.constFind(key);
        if (it == powerKeys.constEnd())
            break;
        const QString &value = it.value();
        if (value == QLatin1String("NULL") || value == QLatin1String("PB_OPEN"))
            break;
        QStringList entry = value.split(separator.isEmpty() ? kSeparator : separator, Qt::KeepEmptyParts);
        if (entry.size() >= 3) {
            if (entry.at(0).isEmpty()) {
                entry[0] = kNotSet;
                entry[1] = kNotSet;
            }
            if (entry.at(2).isEmpty())
                entry[2] = QStringLiteral("0");
        } else {
            // A short value has no stop time or day field: it counts as not set.
            while (entry.size() < 3)
                entry.append(QString());
            entry[1] = kNotSet;
            entry[2] = QStringLiteral("0");
        }
        windows.append(entry);
    }
    return windows;
}

QDateTime Pravix::rebootMomentAfter(const QDateTime &sent)
{
    const QDate day = sent.date().addDays(1);
    // 03:00 can fall into a spring-forward gap; an invalid moment compares
    // earlier than any time and would reboot at every tick.
    const QDateTime moment = firstMomentFromThree(day, sent);
    return moment.isValid() ? moment : sameZone(day.addDays(1), QTime(0, 0), sent);
}

void Pravix::fixRebootMoment()
{
    m_rebootFixedAt = now();
    m_rebootFixedMonoMs = monotonicMs();
    m_dateTimeReboot = rebootMomentAfter(m_rebootFixedAt);
}

QDateTime Pravix::rebootMomentOnWallClock(const QDateTime &wallNow) const
{
    if (!m_dateTimeReboot.isValid() || !m_rebootFixedAt.isValid())
        return m_dateTimeReboot;
    // The moment stays as far from the time it was fixed as it was then,
    // counted on the monotonic clock: a clock set forward (the clock file at
    // start, the server's time) or back moves it along.
    const qint64 left = m_rebootFixedAt.msecsTo(m_dateTimeReboot) - (monotonicMs() - m_rebootFixedMonoMs);
    return wallNow.addMSecs(left);
}

Pravix::PowerDecision Pravix::decidePower(const PowerInput &in)
{
    PowerDecision d;
    const int now = in.now.time().msecsSinceStartOfDay();
    const int weekday = in.now.date().dayOfWeek();
    const bool noReboot = in.account == kNoRebootAccount;
    const int P = in.boxPowerState;
    bool pending = false;
    QString message;

    const QStringList entry0 = in.windows.value(0);
    const QStringList entry1 = in.windows.value(1);
    const bool hasEntry1 = in.windows.size() > 1 && in.days.size() > 1;

    auto restart = [&d]() {
        d.result = true;
        d.nextState = 528;
        return d;
    };

    if (!in.windows.isEmpty() && entry0.size() >= 2) {
        if (isNotSet(entry0)) {
            // Once a day: a box restarted inside the minute, or a 03:00 that
            // comes twice when the clocks go back, reboots no more.
            if (!noReboot && inDailyRebootMinute(in.now) && in.lastDailyReboot != in.now.date()) {
                d.dailyReboot = true;
                return restart();
            }
            if (P == 1)
                return restart();
        } else {
            const bool W0 = inside(entry0, now);
            const bool D0 = dayOk(in.days.value(0), weekday);
            if (P == 0 && (!W0 || !D0)) {
                message = QStringLiteral("ARRET HDMI POWERTIME!!!");
                d.result = true;
                pending = true;
            } else if (W0 && P == 1 && D0) {
                d.debugLines << QStringLiteral("REDEMARRAGE BOX!!!");
                return restart();
            } else if (W0 && P == 0 && D0) {
                return d;
            }

            if (hasEntry1 && !isNotSet(entry1)) {
                const bool W1 = inside(entry1, now);
                const bool D1 = dayOk(in.days.value(1), weekday);
                const bool outsideFirst = !D0 || now >= fieldMs(entry0, 1) || now < fieldMs(entry0, 0);
                if (P == 0 && in.indiceGuide != 525 && (!W1 || (!D1 && outsideFirst))) {
                    message = QStringLiteral("ARRET HDMI POWERTIME1!!!");
                    if (in.productType != QLatin1String("android"))
                        d.hideMessage = true;
                    d.nextState = 525;
                    d.result = true;
                } else if (W1 && P == 1 && D1) {
                    d.debugLines << QStringLiteral("now:") + hhmm(now) + QStringLiteral(" PowerStart:")
                                        + hhmm(fieldMs(entry1, 0));
                    return restart();
                } else if (W1 && P == 0) {
                    // The second window holds the screen on.
                    return PowerDecision();
                }
            }
        }
    }

    // 24-hour rule: no time answer from the server since the day after start.
    if (in.indicDateTime != 2 && !noReboot && in.rebootMoment.isValid() && in.now > in.rebootMoment) {
        d.eventToServerLog = in.webSocketConnected == 1;
        d.eventText = d.eventToServerLog ? QStringLiteral("[REBOOT 24H]")
                                         : QStringLiteral("REDEMARRAGE 24H CAR PAS DE CONNEXION");
        return restart();
    }

    if (pending) {
        if (in.productType != QLatin1String("android"))
            d.hideMessage = true;
        d.nextState = 525;
    }
    if (d.result) {
        d.debugLines << message;
        d.debugLines << QStringLiteral("now:") + hhmm(now) + QStringLiteral(" PowerStart:") + hhmm(fieldMs(entry0, 0))
                            + QStringLiteral(" PowerStop:") + hhmm(fieldMs(entry0, 1))
                            + QStringLiteral(" m_DayWeek.at(0):") + in.days.value(0);
        d.debugLines << QStringLiteral("now:") + hhmm(now) + QStringLiteral(" PowerStart1:") + hhmm(fieldMs(entry1, 0))
                            + QStringLiteral(" PowerStop1:") + hhmm(fieldMs(entry1, 1));
    }
    return d;
}

void Pravix::loadPowerTime()
{
    m_PowerTimeOnOff.clear();
    m_DayWeek.clear();

    ParamStore store;
    const bool loaded = store.loadParamCrypt(kPlayerStore, {QStringLiteral("ALL")});
    const int today = QDate::currentDate().dayOfWeek();
    if (!loaded || store.params.size() < 2) {
        qDebug().noquote() << "PowerTime: PB_OPEN now.day:" << today;
        return;
    }
    m_PowerTimeOnOff = powerWindowsFromStore(store.balises(), store.valeurs(), kSeparator);
    for (qsizetype n = 0; n < m_PowerTimeOnOff.size(); ++n) {
        const QStringList &entry = m_PowerTimeOnOff.at(n);
        m_DayWeek.append(entry.value(2));
        qDebug().noquote() << "PowerTime:" << entry.join(kSeparator) << "now.day:" << today;
        qDebug().noquote() << "m_PowerTimeOnOff index:" << n << "count:" << entry.size() << "Result:" << entry;
    }
}

bool Pravix::PowerOnOffManagement()
{
    PowerInput in;
    in.windows = m_PowerTimeOnOff;
    in.days = m_DayWeek;
    in.now = m_dateTimeNow.isValid() ? m_dateTimeNow : now();
    in.boxPowerState = m_boxPowerState;
    in.indiceGuide = Indice_guide;
    in.indicDateTime = m_indicDateTime;
    in.rebootMoment = rebootMomentOnWallClock(in.now);
    in.webSocketConnected = m_webSocketConnected;
    in.account = GlobalSettings::getNomCompteAssociation();
    in.productType = Seams::productType();
    if (inDailyRebootMinute(in.now)) {
        // The day is kept in memory as well: a tree that cannot be written
        // must not reboot the box at every tick of the minute.
        const QDate stamped = readDayStamp(kDailyRebootStamp);
        in.lastDailyReboot = m_dailyRebootDay == in.now.date() ? m_dailyRebootDay : stamped;
    }

    const PowerDecision d = decidePower(in);
    if (d.dailyReboot) {
        // Only the memory holds the day when the stamp cannot be written, and
        // it does not outlive the reboot: a program started within the
        // minute may be the one its own reboot started, and must not reboot
        // the box again. One started before the minute cannot be: it reboots
        // (only the moment of a program started within the minute is left
        // out, never the night). Its start is read back from its uptime, as
        // the wall clock may have been set since. A stamp that could not be
        // written is not tried again at every tick of the minute.
        QDateTime minuteStart = in.now;
        minuteStart.setTime(QTime(in.now.time().hour(), in.now.time().minute()));
        const bool startedInTheMinute = in.now.addMSecs(-(monotonicMs() - m_startMonoMs)) >= minuteStart;
        const bool triedInTheMinute = startedInTheMinute && m_dailyRebootPutOff == in.now.date();
        if (triedInTheMinute || !writeDayStamp(kDailyRebootStamp, in.now.date())) {
            if (startedInTheMinute) {
                if (!triedInTheMinute)
                    qWarning().noquote() << "Nightly reboot: " + dataPath(kDailyRebootStamp)
                                                + " not written, left out (started within the minute)";
                m_dailyRebootPutOff = in.now.date();
                return false;
            }
            qWarning().noquote() << "Nightly reboot: " + dataPath(kDailyRebootStamp) + " not written";
        }
        m_dailyRebootDay = in.now.date();
    }
    for (const QString &line : d.debugLines)
        qDebug().noquote() << line;
    if (!d.eventText.isEmpty()) {
        if (d.eventToServerLog)
            logEvent(d.eventText);
        else
            logLine(QStringLiteral("Events.tarvo"), d.eventText);
    }
    if (d.hideMessage)
        ShowMessageAndIcon(QStringLiteral(":/images/Quit.png"), QString(), QString(), false);
    if (d.nextState >= 0)
        Indice_guide = d.nextState;
    return d.result;
}

void Pravix::ShowMessageAndIcon(QString Image, QString mess1, QString mess2, bool DisplayMessage)
{
    Q_UNUSED(Image)
    setMessageVisible(DisplayMessage);
    setMessage1(mess1);
    setMessage2(mess2);
}

void Pravix::ShowMessagePleinEcran(QString Image, QString mess1, QString mess2)
{
    Q_UNUSED(Image)
    setMessage1(mess1);
    setMessage2(mess2);
    setMessageVisible(false);
}
