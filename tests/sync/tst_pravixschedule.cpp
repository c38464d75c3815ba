// The weekly screen schedule and the scheduled reboots, asked at given
// date-times in given zones; the loader on real stores.

#include "globalsettings.h"
#include "paramstore.h"
#include "pravix.h"
#include "quietengine.h"
#include "standins.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTimeZone>
#include <QtTest>

namespace {

QList<QStringList> windowsOf(const QString &values)
{
    QList<QStringList> windows;
    if (values.isEmpty())
        return windows;
    for (const QString &value : values.split(QLatin1Char(';')))
        windows.append(value.split(QLatin1Char('|')));
    return windows;
}

// An ISO date-time with its offset, seen in the zone of the row.
QDateTime at(const QString &iso, const QByteArray &zone)
{
    const QDateTime moment = QDateTime::fromString(iso, Qt::ISODateWithMs);
    Q_ASSERT(moment.isValid());
    return moment.toTimeZone(QTimeZone(zone));
}

QString libFaketime()
{
    for (const char *path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                             "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                             "/usr/lib/faketime/libfaketime.so.1"}) {
        if (QFileInfo::exists(QString::fromLatin1(path)))
            return QString::fromLatin1(path);
    }
    return QString();
}

qint64 epoch(const QString &iso)
{
    const QDateTime moment = QDateTime::fromString(iso, Qt::ISODate);
    Q_ASSERT(moment.isValid());
    return moment.toSecsSinceEpoch();
}

// A box with no screen window ("--:--|--:--|0", the nightly reboot) whose
// day stamp cannot be written ("TEMP" is a file, as a full or read-only disk
// would refuse it).
void unwritableTree(const TestSupport::DataRoot &root)
{
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("ZELMAR/DATA"))));
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA/LOG"))));
    QVERIFY(writeParamsCrypt(QStringList{"POWERTIME"}, QStringList{"--:--|--:--|0"},
                             QStringLiteral("ZELMAR/DATA/PLAYER.tarvo")));
    QVERIFY(TestSupport::writeFile(root.file(QStringLiteral("TEMP")), "a file where the folder should be"));
}

} // namespace

class tst_PravixSchedule : public QObject
{
    Q_OBJECT

private slots:
    void decision_data();
    void decision();
    void rebootMoment_data();
    void rebootMoment();
    void nightsOnTheBoxClock_data();
    void nightsOnTheBoxClock();
    void springForwardSunday();
    void loader_data();
    void loader();
    void loaderOnStore();
    void messageSetters();
    void managementOnTheEngine();
    void nightlyRebootOnUnwritableTree();
    void nightlyRebootLeftOutOnlyWithinItsMinute_data();
    void nightlyRebootLeftOutOnlyWithinItsMinute();
    void noConnectionRuleOnMonotonicClock_data();
    void noConnectionRuleOnMonotonicClock();
};

void tst_PravixSchedule::decision_data()
{
    QTest::addColumn<QString>("windows");      // values ";"-separated
    QTest::addColumn<QString>("now");          // ISO with offset
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<int>("power");            // m_boxPowerState
    QTest::addColumn<int>("indicDateTime");
    QTest::addColumn<QString>("rebootMoment"); // ISO, empty: none
    QTest::addColumn<QString>("account");
    QTest::addColumn<int>("next");             // -1: nothing
    QTest::addColumn<QString>("message");      // first debug line when acting

    const QString night = QStringLiteral("22:00|06:00|0");
    const QString weekdays = QStringLiteral("08:00|20:00|135");
    const QString unset = QStringLiteral("--:--|--:--|0");
    const QString two = QStringLiteral("08:00|12:00|0;14:00|18:00|0");
    const QByteArray utc = "UTC";
    const QByteArray paris = "Europe/Paris";

    // 2024-06-01 is a Saturday, 2024-06-03 a Monday.
    QTest::newRow("night 05:59 inside") << night << "2024-06-03T05:59:00.000Z" << utc << 0 << 2 << "" << "" << -1 << "";
    QTest::newRow("night 06:00:00.000 inside") << night << "2024-06-03T06:00:00.000Z" << utc << 0 << 2 << "" << "" << -1 << "";
    QTest::newRow("night 06:00:00.001 off") << night << "2024-06-03T06:00:00.001Z" << utc << 0 << 2 << "" << "" << 525
                                            << "ARRET HDMI POWERTIME!!!";
    QTest::newRow("equal times all day") << "08:00|08:00|0" << "2024-06-03T20:00:00.000Z" << utc << 0 << 2 << "" << "" << -1 << "";
    QTest::newRow("saturday not a day: off") << weekdays << "2024-06-01T10:00:00.000+02:00" << paris << 0 << 2 << "" << ""
                                             << 525 << "ARRET HDMI POWERTIME!!!";
    QTest::newRow("monday 08:00 off: restart") << weekdays << "2024-06-03T08:00:00.000+02:00" << paris << 1 << 2 << "" << ""
                                               << 528 << "REDEMARRAGE BOX!!!";
    QTest::newRow("friday window over midnight, saturday 01:00: off")
        << "22:00|06:00|5" << "2024-06-01T01:00:00.000+02:00" << paris << 0 << 2 << "" << "" << 525 << "ARRET HDMI POWERTIME!!!";
    QTest::newRow("friday 23:00 inside") << "22:00|06:00|5" << "2024-05-31T23:00:00.000+02:00" << paris << 0 << 2 << "" << ""
                                         << -1 << "";
    QTest::newRow("unknown state after start: nothing") << weekdays << "2024-06-01T10:00:00.000Z" << utc << 3 << 2 << "" << ""
                                                        << -1 << "";
    QTest::newRow("unset noon") << unset << "2024-06-03T12:00:00.000Z" << utc << 0 << 2 << "" << "" << -1 << "";
    QTest::newRow("unset 03:00:00.000") << unset << "2024-06-03T03:00:00.000Z" << utc << 0 << 2 << "" << "" << -1 << "";
    QTest::newRow("unset 03:00:00.001") << unset << "2024-06-03T03:00:00.001Z" << utc << 0 << 2 << "" << "" << 528 << "";
    QTest::newRow("unset 03:00:59.999") << unset << "2024-06-03T03:00:59.999Z" << utc << 0 << 2 << "" << "" << 528 << "";
    QTest::newRow("unset 03:01:00.000") << unset << "2024-06-03T03:01:00.000Z" << utc << 0 << 2 << "" << "" << -1 << "";
    QTest::newRow("unset 03:00:30 no-reboot account") << unset << "2024-06-03T03:00:30.000Z" << utc << 0 << 2 << ""
                                                      << "13385_MEDRA" << -1 << "";
    QTest::newRow("unset, screen off: restart") << unset << "2024-06-03T12:00:00.000Z" << utc << 1 << 2 << "" << "" << 528 << "";
    QTest::newRow("two windows 10:00") << two << "2024-06-03T10:00:00.000Z" << utc << 0 << 2 << "" << "" << -1 << "";
    QTest::newRow("two windows 13:00 off") << two << "2024-06-03T13:00:00.000Z" << utc << 0 << 2 << "" << "" << 525
                                           << "ARRET HDMI POWERTIME1!!!";
    QTest::newRow("two windows 15:00 restart") << two << "2024-06-03T15:00:00.000Z" << utc << 1 << 2 << "" << "" << 528 << "";
    QTest::newRow("second window holds the screen on")
        << "08:00|12:00|0;11:00|18:00|0" << "2024-06-03T15:00:00.000Z" << utc << 0 << 2 << "" << "" << -1 << "";
    QTest::newRow("empty stop: to the end of the day") << "08:00||135" << "2024-06-03T23:59:00.000Z" << utc << 0 << 2 << ""
                                                       << "" << -1 << "";
    QTest::newRow("empty stop: before the start") << "08:00||135" << "2024-06-03T07:59:00.000Z" << utc << 0 << 2 << "" << ""
                                                  << 525 << "ARRET HDMI POWERTIME!!!";
    QTest::newRow("junk times always inside") << "aa:bb|zz|0" << "2024-06-03T12:00:00.000Z" << utc << 0 << 2 << "" << ""
                                              << -1 << "";
    QTest::newRow("junk days off every day") << "08:00|20:00|xyz" << "2024-06-03T12:00:00.000Z" << utc << 0 << 2 << "" << ""
                                             << 525 << "ARRET HDMI POWERTIME!!!";
    QTest::newRow("no schedule") << "" << "2024-06-03T12:00:00.000Z" << utc << 0 << 2 << "" << "" << -1 << "";
    QTest::newRow("24 h: 1 ms after the moment") << "" << "2024-06-03T03:00:00.001Z" << utc << 0 << 0
                                                 << "2024-06-03T03:00:00.000Z" << "" << 528 << "";
    QTest::newRow("24 h: at the moment") << "" << "2024-06-03T03:00:00.000Z" << utc << 0 << 0 << "2024-06-03T03:00:00.000Z"
                                         << "" << -1 << "";
    QTest::newRow("24 h: answered") << "" << "2024-06-04T12:00:00.000Z" << utc << 0 << 2 << "2024-06-03T03:00:00.000Z" << ""
                                    << -1 << "";
    QTest::newRow("24 h: no-reboot account") << "" << "2024-06-04T12:00:00.000Z" << utc << 0 << 0
                                             << "2024-06-03T03:00:00.000Z" << "13385_MEDRA" << -1 << "";
    QTest::newRow("24 h: beats a pending switch-off") << weekdays << "2024-06-01T10:00:00.000Z" << utc << 0 << 0
                                                      << "2024-06-01T03:00:00.000Z" << "" << 528 << "";
    QTest::newRow("24 h: no moment, never") << "" << "2024-06-04T12:00:00.000Z" << utc << 0 << 0 << "" << "" << -1 << "";
}

void tst_PravixSchedule::decision()
{
    QFETCH(QString, windows);
    QFETCH(QString, now);
    QFETCH(QByteArray, zone);
    QFETCH(int, power);
    QFETCH(int, indicDateTime);
    QFETCH(QString, rebootMoment);
    QFETCH(QString, account);
    QFETCH(int, next);
    QFETCH(QString, message);

    Pravix::PowerInput in;
    in.windows = windowsOf(windows);
    for (const QStringList &w : std::as_const(in.windows))
        in.days.append(w.value(2));
    in.now = at(now, zone);
    in.boxPowerState = power;
    in.indicDateTime = indicDateTime;
    if (!rebootMoment.isEmpty())
        in.rebootMoment = at(rebootMoment, zone);
    in.account = account;
    in.productType = QStringLiteral("debian");

    const Pravix::PowerDecision d = Pravix::decidePower(in);
    QCOMPARE(d.result, next != -1);
    QCOMPARE(d.nextState, next);
    if (!message.isEmpty())
        QCOMPARE(d.debugLines.value(0), message);
    // The page's message is hidden exactly when the screen goes off.
    QCOMPARE(d.hideMessage, next == 525);
    const bool byRule24 = indicDateTime != 2 && next == 528 && in.rebootMoment.isValid();
    QCOMPARE(d.eventText, byRule24 ? QStringLiteral("REDEMARRAGE 24H CAR PAS DE CONNEXION") : QString());

    // The same moment with the socket up names the server's event instead.
    in.webSocketConnected = 1;
    const Pravix::PowerDecision connected = Pravix::decidePower(in);
    QCOMPARE(connected.nextState, next);
    QCOMPARE(connected.eventText, byRule24 ? QStringLiteral("[REBOOT 24H]") : QString());
    QCOMPARE(connected.eventToServerLog, byRule24);

    // On the platform without a message page nothing is hidden.
    in.productType = QStringLiteral("android");
    QVERIFY(!Pravix::decidePower(in).hideMessage);

    // The nightly reboot is one a day: the day's stamp holds it back, an
    // older one does not; no other decision reads the stamp.
    const Pravix::PowerDecision plain = Pravix::decidePower(in);
    in.lastDailyReboot = in.now.date();
    const Pravix::PowerDecision stamped = Pravix::decidePower(in);
    in.lastDailyReboot = in.now.date().addDays(-1);
    QCOMPARE(Pravix::decidePower(in).nextState, next);
    QCOMPARE(stamped.nextState, plain.dailyReboot ? -1 : next);
    QCOMPARE(plain.dailyReboot, QByteArray(QTest::currentDataTag()).startsWith("unset 03:00:")
                                    && next == 528);
}

void tst_PravixSchedule::rebootMoment_data()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("expected"); // ISO with offset

    QTest::newRow("plain day") << "2024-06-03T15:20:00.000+02:00" << QByteArray("Europe/Paris") << "2024-06-04T03:00:00.000+02:00";
    QTest::newRow("sent just before midnight") << "2024-06-03T23:59:59.999Z" << QByteArray("UTC") << "2024-06-04T03:00:00.000Z";
    // 03:00 does not exist on that Sunday: the clocks go from 03:00 to 04:00.
    QTest::newRow("Helsinki spring forward") << "2024-03-30T12:00:00.000+02:00" << QByteArray("Europe/Helsinki")
                                             << "2024-03-31T04:00:00.000+03:00";
    QTest::newRow("Paris fall back") << "2024-10-26T10:00:00.000+02:00" << QByteArray("Europe/Paris")
                                     << "2024-10-27T03:00:00.000+01:00";
}

void tst_PravixSchedule::rebootMoment()
{
    QFETCH(QString, sent);
    QFETCH(QByteArray, zone);
    QFETCH(QString, expected);

    const QDateTime moment = Pravix::rebootMomentAfter(at(sent, zone));
    QVERIFY(moment.isValid());
    QCOMPARE(moment.toMSecsSinceEpoch(), QDateTime::fromString(expected, Qt::ISODateWithMs).toMSecsSinceEpoch());
}

void tst_PravixSchedule::nightsOnTheBoxClock_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QStringList>("runs");    // "FROM/TO" in UTC, one start of the program each
    QTest::addColumn<QStringList>("reboots"); // when the machine entered 528, local time with offset

    // The clocks go back at 01:00 UTC: in Paris 03:00 CEST becomes 02:00 CET,
    // so 03:00 comes once; in Helsinki 04:00 EEST becomes 03:00 EET, so
    // 03:00 comes twice.
    QTest::newRow("Paris, clocks back") << QByteArray("Europe/Paris")
                                        << QStringList{"2024-10-27T00:58:00Z/2024-10-27T02:02:00Z"}
                                        << QStringList{"2024-10-27T03:00:01+01:00"};
    QTest::newRow("Helsinki, clocks back") << QByteArray("Europe/Helsinki")
                                           << QStringList{"2024-10-26T23:58:00Z/2024-10-27T01:02:00Z"}
                                           << QStringList{"2024-10-27T03:00:01+03:00"};
    // The clocks go forward at 01:00 UTC: in Paris 02:00 CET becomes 03:00
    // CEST; in Helsinki 03:00 EET becomes 04:00 EEST, so there is no 03:00
    // and the reboot comes in the minute after the change.
    QTest::newRow("Paris, clocks forward") << QByteArray("Europe/Paris")
                                           << QStringList{"2024-03-31T00:58:00Z/2024-03-31T01:02:00Z"}
                                           << QStringList{"2024-03-31T03:00:01+02:00"};
    QTest::newRow("Helsinki, clocks forward") << QByteArray("Europe/Helsinki")
                                              << QStringList{"2024-03-31T00:58:00Z/2024-03-31T01:02:00Z"}
                                              << QStringList{"2024-03-31T04:00:01+03:00"};
    // Started again inside the minute (the reboot asked for did not happen,
    // or the box came back quickly), and the next night.
    QTest::newRow("Paris, started again in the minute") << QByteArray("Europe/Paris")
        << QStringList{"2024-06-03T00:59:50Z/2024-06-03T01:00:20Z", "2024-06-03T01:00:25Z/2024-06-03T01:01:30Z",
                       "2024-06-04T00:59:50Z/2024-06-04T01:01:10Z"}
        << QStringList{"2024-06-03T03:00:01+02:00", "2024-06-04T03:00:01+02:00"};
}

// The engine on its own clock (local time in the zone of the process), moved
// by libfaketime second by second through the night, with no screen window
// set: the box reboots once a night, in the minute after 03:00 or, when the
// clocks skip 03:00, in the minute after the change; never twice a night,
// whether 03:00 comes twice or the program starts again inside the minute.
void tst_PravixSchedule::nightsOnTheBoxClock()
{
    QFETCH(QByteArray, zone);
    QFETCH(QStringList, runs);
    QFETCH(QStringList, reboots);
#ifdef KELVO_SANITIZE
    QSKIP("libfaketime deadlocks the start of a program built with the address sanitizer");
#endif
    const QString faketime = libFaketime();
    if (faketime.isEmpty())
        QSKIP("libfaketime is not installed (scripts/setup installs it)");

    TestSupport::DataRoot root(QStringLiteral("ubuntu"));
    QTemporaryDir sysroot;
    StandIns standIns;
    QVERIFY(standIns.provide({QStringLiteral("xrandr"), QStringLiteral("cec-client"), QStringLiteral("vcgencmd")}));
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("ZELMAR/DATA"))));
    QVERIFY(writeParamsCrypt(QStringList{"POWERTIME"}, QStringList{"--:--|--:--|0"},
                             QStringLiteral("ZELMAR/DATA/PLAYER.tarvo")));
    QTemporaryDir clock;

    QStringList entered;
    for (const QString &span : runs) {
        const qint64 from = epoch(span.section(QLatin1Char('/'), 0, 0));
        const qint64 to = epoch(span.section(QLatin1Char('/'), 1, 1));
        QProcess box;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KELVO_SYSROOT"), sysroot.path());
        env.insert(QStringLiteral("TZ"), QString::fromLatin1(zone));
        env.insert(QStringLiteral("LD_PRELOAD"), faketime);
        env.insert(QStringLiteral("FAKETIME_FMT"), QStringLiteral("%s"));
        env.insert(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
        env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        env.insert(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), clock.filePath(QStringLiteral("now")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        box.setProcessEnvironment(env);
        box.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        box.start(QCoreApplication::applicationDirPath() + QStringLiteral("/nightbox"), {QString::number(from), QString::number(to)});
        QVERIFY(box.waitForFinished(120000));
        QCOMPARE(box.exitCode(), 0);
        const QList<QByteArray> lines = box.readAllStandardOutput().split('\n');
        QVERIFY2(lines.contains("end"), "the box did not run through its night");
        for (const QByteArray &line : lines) {
            if (line.startsWith("528 ")) {
                const QDateTime at = QDateTime::fromSecsSinceEpoch(line.mid(4).toLongLong(), QTimeZone(zone));
                entered << at.toString(Qt::ISODate);
            }
        }
    }
    QCOMPARE(entered, reboots);
    // Each restart sequence asks for the reboot twice, ten seconds apart.
    auto rebootCalls = [&standIns] {
        int n = 0;
        for (const QStringList &call : standIns.calls(QStringLiteral("sudo")))
            n += call.mid(1) == QStringList{QStringLiteral("reboot"), QStringLiteral("-f")};
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(rebootCalls(), 2 * int(reboots.size()), 30000);
}

void tst_PravixSchedule::springForwardSunday()
{
    // Helsinki, 2024-03-31: 02:59:59 EET is followed by 04:00:00 EEST, so no
    // tick of that day falls into the 03:00 minute. With no schedule set the
    // nightly reboot takes the minute after the change instead; the 24-hour
    // rule waits for its valid moment.
    const QByteArray helsinki = "Europe/Helsinki";
    const QDate day(2024, 3, 31);
    Pravix::PowerInput in;
    in.windows = windowsOf(QStringLiteral("--:--|--:--|0"));
    in.days = {QStringLiteral("0")};
    in.rebootMoment = Pravix::rebootMomentAfter(at(QStringLiteral("2024-03-30T12:00:00.000+02:00"), helsinki));
    QVERIFY(in.rebootMoment.isValid());

    // Every second of the day from 00:00 local: the ticks that reboot, and
    // whether the 24-hour rule or the nightly one did.
    auto day23h = [&] {
        QList<std::pair<QString, bool>> reboots;
        QDateTime tick = at(QStringLiteral("2024-03-31T00:00:00.000+02:00"), helsinki);
        for (int s = 0; s < 23 * 3600; ++s, tick = tick.addSecs(1)) {
            in.now = tick;
            const Pravix::PowerDecision d = Pravix::decidePower(in);
            if (d.nextState == 528)
                reboots.append({tick.toString(Qt::ISODate), d.dailyReboot});
        }
        return reboots;
    };

    // The server's clock answered: the nightly reboot only, in that minute.
    in.indicDateTime = 2;
    const auto nightly = day23h();
    QCOMPARE(nightly.size(), 59);
    QCOMPARE(nightly.first(), (std::pair<QString, bool>{"2024-03-31T04:00:01+03:00", true}));
    QCOMPARE(nightly.last(), (std::pair<QString, bool>{"2024-03-31T04:00:59+03:00", true}));

    // Already rebooted that day, no answer from the server's clock: only the
    // 24-hour rule, from one second after 04:00 EEST on.
    in.indicDateTime = 0;
    in.lastDailyReboot = day;
    const auto rule24 = day23h();
    QVERIFY(!rule24.isEmpty());
    QCOMPARE(rule24.first(), (std::pair<QString, bool>{"2024-03-31T04:00:01+03:00", false}));

    // An invalid moment never reboots (it would compare earlier than any time).
    in.rebootMoment = QDateTime(day, QTime(3, 0), QTimeZone(helsinki));
    in.now = at(QStringLiteral("2024-03-31T00:00:00.000+02:00"), helsinki);
    if (!in.rebootMoment.isValid())
        QCOMPARE(Pravix::decidePower(in).nextState, -1);
}

void tst_PravixSchedule::loader_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QStringList>("expected"); // entries joined by "|"

    QTest::newRow("two windows in key order")
        << QStringList{"POWERTIME1", "X", "POWERTIME"} << QStringList{"14:00|18:00|0", "y", "08:00|12:00|135"}
        << QStringList{"08:00|12:00|135", "14:00|18:00|0"};
    QTest::newRow("a gap ends the list") << QStringList{"POWERTIME", "POWERTIME2"} << QStringList{"08:00|12:00|0", "1|2|3"}
                                         << QStringList{"08:00|12:00|0"};
    QTest::newRow("empty start and days") << QStringList{"POWERTIME"} << QStringList{"|20:00|"} << QStringList{"--:--|--:--|0"};
    QTest::newRow("more fields kept") << QStringList{"POWERTIME"} << QStringList{"08:00|20:00|1|x"}
                                      << QStringList{"08:00|20:00|1|x"};
    QTest::newRow("short value: not set") << QStringList{"POWERTIME", "POWERTIME1"} << QStringList{"08:00|20:00", "08:00"}
                                          << QStringList{"08:00|--:--|0", "08:00|--:--|0"};
    QTest::newRow("empty value: not set") << QStringList{"POWERTIME"} << QStringList{""} << QStringList{"|--:--|0"};
    QTest::newRow("NULL ends") << QStringList{"POWERTIME"} << QStringList{"NULL"} << QStringList{};
    QTest::newRow("no key") << QStringList{"OTHER"} << QStringList{"08:00|12:00|0"} << QStringList{};
}

void tst_PravixSchedule::loader()
{
    QFETCH(QStringList, keys);
    QFETCH(QStringList, values);
    QFETCH(QStringList, expected);

    QStringList got;
    for (const QStringList &entry : Pravix::powerWindowsFromStore(keys, values, QStringLiteral("|")))
        got << entry.join(QLatin1Char('|'));
    QCOMPARE(got, expected);

    // A short value never keeps the screen off: it counts as not set.
    for (const QStringList &entry : Pravix::powerWindowsFromStore(keys, values, QStringLiteral("|"))) {
        Pravix::PowerInput in;
        in.windows = {entry};
        in.days = {entry.value(2)};
        in.now = QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);
        if (entry.value(1) == QLatin1String("--:--"))
            QCOMPARE(Pravix::decidePower(in).nextState, -1);
    }
}

void tst_PravixSchedule::loaderOnStore()
{
    GlobalSettings::reset();
    TestSupport::DataRoot root;
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("ZELMAR/DATA"))));

    Pravix pravix;

    stopEngineTimers(pravix);
    // No store: nothing, and only the 24-hour rule could act.
    pravix.loadPowerTime();
    QVERIFY(pravix.m_PowerTimeOnOff.isEmpty());
    QVERIFY(pravix.m_DayWeek.isEmpty());

    // A huge store with junk around the windows: read once, at most 64.
    QStringList keys{QStringLiteral("PLAYLISTNAME")};
    QStringList values{QStringLiteral("A|B")};
    for (int n = 0; n < 100000; ++n) {
        keys << (n == 0 ? QStringLiteral("POWERTIME") : QStringLiteral("POWERTIME%1").arg(n));
        values << (n % 2 ? QStringLiteral("08:00|20:00|135") : QStringLiteral("junk\"|;=|"));
    }
    QVERIFY(writeParamsCrypt(keys, values, QStringLiteral("ZELMAR/DATA/PLAYER.tarvo")));
    QElapsedTimer timer;
    timer.start();
    pravix.loadPowerTime();
    QCOMPARE(pravix.m_PowerTimeOnOff.size(), 64);
    QCOMPARE(pravix.m_DayWeek.size(), 64);
    QCOMPARE(pravix.m_PowerTimeOnOff.at(1), (QStringList{"08:00", "20:00", "135"}));
    QCOMPARE(pravix.m_DayWeek.at(0), QStringLiteral("0"));
    QVERIFY2(timer.elapsed() < 20000, "one pass over the store");

    // A second load starts over.
    QVERIFY(writeParamsCrypt(QStringList{"POWERTIME"}, QStringList{"07:00|19:00|12345"},
                             QStringLiteral("ZELMAR/DATA/PLAYER.tarvo")));
    pravix.loadPowerTime();
    QCOMPARE(pravix.m_PowerTimeOnOff, (QList<QStringList>{{"07:00", "19:00", "12345"}}));
    QCOMPARE(pravix.m_DayWeek, QStringList{"12345"});
}

void tst_PravixSchedule::messageSetters()
{
    TestSupport::DataRoot root;
    Pravix pravix;
    stopEngineTimers(pravix);
    QSignalSpy visible(&pravix, &Pravix::messageVisibleChanged);
    QSignalSpy one(&pravix, &Pravix::message1Changed);
    QSignalSpy two(&pravix, &Pravix::message2Changed);

    pravix.ShowMessageAndIcon(QStringLiteral(":/images/Quit.png"), QStringLiteral("a"), QStringLiteral("b"), true);
    QVERIFY(pravix.messageVisible());
    QCOMPARE(pravix.message1(), QStringLiteral("a"));
    QCOMPARE(pravix.message2(), QStringLiteral("b"));
    QCOMPARE(visible.size() + one.size() + two.size(), 3);

    // Same values: no signal.
    pravix.ShowMessageAndIcon(QString(), QStringLiteral("a"), QStringLiteral("b"), true);
    QCOMPARE(visible.size() + one.size() + two.size(), 3);

    pravix.ShowMessagePleinEcran(QString(), QStringLiteral("c"), QStringLiteral("b"));
    QVERIFY(!pravix.messageVisible());
    QCOMPARE(pravix.message1(), QStringLiteral("c"));
    QCOMPARE(visible.size() + one.size() + two.size(), 5);
}

void tst_PravixSchedule::managementOnTheEngine()
{
    GlobalSettings::reset();
    GlobalSettings::systemBoard = QStringLiteral("ubuntu");
    TestSupport::DataRoot root;
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("ZELMAR/DATA"))));
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA/LOG"))));
    QVERIFY(writeParamsCrypt(QStringList{"POWERTIME"}, QStringList{"08:00|20:00|135"},
                             QStringLiteral("ZELMAR/DATA/PLAYER.tarvo")));
    // Saturday 10:00: not a day of the window.
    QDateTime clock(QDate(2024, 6, 1), QTime(10, 0));
    Pravix::setClock([&clock] { return clock; });

    Pravix pravix;
    stopEngineTimers(pravix);
    pravix.loadPowerTime();
    pravix.setMessageVisible(true);
    QVERIFY(pravix.PowerOnOffManagement());
    QVERIFY(!pravix.messageVisible());

    // Monday 21:00, no answer from the server's clock since Saturday: the
    // 24-hour rule restarts the box, with its line in the events log.
    clock = QDateTime(QDate(2024, 6, 3), QTime(21, 0));
    pravix.setMessageVisible(true);
    QVERIFY(pravix.PowerOnOffManagement());
    QVERIFY(pravix.messageVisible());
    QVERIFY(TestSupport::readFile(root.file(QStringLiteral("DATA/LOG/Events.tarvo")))
                .contains("REDEMARRAGE 24H CAR PAS DE CONNEXION"));
    Pravix::setClock({});
}

// A tree where the day's stamp cannot be written ("TEMP" is a file, as a
// full or read-only disk would refuse it) still reboots once a night: the
// run keeps the day in memory. A program started within the minute (after
// such a reboot) does not reboot again.
void tst_PravixSchedule::nightlyRebootOnUnwritableTree()
{
    GlobalSettings::reset();
    GlobalSettings::systemBoard = QStringLiteral("ubuntu");
    TestSupport::DataRoot root;
    unwritableTree(root);
    if (QTest::currentTestFailed())
        return;
    QDateTime clock(QDate(2024, 6, 4), QTime(2, 55));
    Pravix::setClock([&clock] { return clock; });
    const auto restore = qScopeGuard([] { Pravix::setClock({}); });

    {
        Pravix pravix;
        stopEngineTimers(pravix);
        pravix.loadPowerTime();
        clock = QDateTime(QDate(2024, 6, 4), QTime(3, 0, 10));
        QVERIFY(pravix.PowerOnOffManagement());
        QCOMPARE(pravix.state(), 528);
        // Not rebooted (the reboot failed): not again within the minute.
        pravix.setState(90);
        clock = QDateTime(QDate(2024, 6, 4), QTime(3, 0, 40));
        QVERIFY(!pravix.PowerOnOffManagement());
        // The next night.
        clock = QDateTime(QDate(2024, 6, 5), QTime(3, 0, 5));
        QVERIFY(pravix.PowerOnOffManagement());
        QCOMPARE(pravix.state(), 528);
    }
    QVERIFY(!QFileInfo(root.file(QStringLiteral("TEMP"))).isDir());

    clock = QDateTime(QDate(2024, 6, 5), QTime(3, 0, 35));
    Pravix restarted;
    stopEngineTimers(restarted);
    restarted.loadPowerTime();
    clock = QDateTime(QDate(2024, 6, 5), QTime(3, 0, 45));
    QVERIFY(!restarted.PowerOnOffManagement());
}

void tst_PravixSchedule::nightlyRebootLeftOutOnlyWithinItsMinute_data()
{
    // The program starts at `start` on a tree whose day stamp cannot be
    // written; `ticks` are the idle hub's calls, `reboots` marks with "R"
    // the ticks that reboot (the reboot never comes) and with "." the others.
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("ticks");
    QTest::addColumn<QString>("reboots");
    QTest::newRow("started 30 s before 03:00")
        << "02:59:30" << QStringList{"03:00:01", "03:00:20", "03:00:29.900", "03:00:30", "03:00:45", "03:00:59"} << "R.....";
    QTest::newRow("started 15 s before 03:00")
        << "02:59:45" << QStringList{"03:00:05", "03:00:44", "03:00:46", "03:00:58"} << "R...";
    QTest::newRow("started a second before 03:00")
        << "02:59:59" << QStringList{"03:00:30", "03:00:58.900", "03:00:59.500"} << "R..";
    // Up less than a minute when the minute ends: still rebooted.
    QTest::newRow("started a moment before 03:00")
        << "02:59:59.999" << QStringList{"03:00:00.500", "03:00:59.900"} << "R.";
    QTest::newRow("started at 03:00 sharp") << "03:00:00" << QStringList{"03:00:00.500", "03:00:59.900"} << "..";
    QTest::newRow("started within the minute (after such a reboot)")
        << "03:00:20" << QStringList{"03:00:21", "03:00:40", "03:00:59.900", "03:01:20"} << "....";
    QTest::newRow("started long before") << "02:00:00" << QStringList{"03:00:00.500", "03:00:30"} << "R.";
}

// On a tree where the day's stamp cannot be written, only a program started
// within the reboot minute (perhaps by that reboot) leaves it out; one that
// started before the minute, however shortly, reboots (the night was lost).
void tst_PravixSchedule::nightlyRebootLeftOutOnlyWithinItsMinute()
{
    QFETCH(QString, start);
    QFETCH(QStringList, ticks);
    QFETCH(QString, reboots);

    GlobalSettings::reset();
    GlobalSettings::systemBoard = QStringLiteral("ubuntu");
    TestSupport::DataRoot root;
    unwritableTree(root);
    if (QTest::currentTestFailed())
        return;
    const QDate day(2024, 6, 4);
    QDateTime clock(day, QTime::fromString(start, Qt::ISODateWithMs));
    Pravix::setClock([&clock] { return clock; });
    const auto restore = qScopeGuard([] { Pravix::setClock({}); });

    Pravix pravix;
    stopEngineTimers(pravix);
    pravix.loadPowerTime();
    QString got;
    for (const QString &tick : ticks) {
        clock = QDateTime(day, QTime::fromString(tick, Qt::ISODateWithMs));
        pravix.setState(91);
        const bool rebooted = pravix.PowerOnOffManagement();
        got += rebooted ? QLatin1Char('R') : QLatin1Char('.');
        if (rebooted)
            QCOMPARE(pravix.state(), 528);
    }
    QCOMPARE(got, reboots);
}

void tst_PravixSchedule::noConnectionRuleOnMonotonicClock_data()
{
    // The engine starts on Saturday 10:00 of its clock: the rule's moment is
    // Sunday 03:00, 17 hours later. The box then sets its clock (the clock
    // file at start, a server answer) by `wall` minus `elapsed` seconds.
    QTest::addColumn<qint64>("elapsed"); // seconds on the monotonic clock
    QTest::addColumn<qint64>("wall");    // seconds the wall clock moved
    QTest::addColumn<bool>("reboot");
    const qint64 day = 86400;
    const qint64 rule = 17 * 3600;
    QTest::newRow("clock file a week ahead, 100 s later") << qint64(100) << 7 * day + 100 << false;
    QTest::newRow("clock file a week ahead, 16 h later") << qint64(16 * 3600) << 7 * day + 16 * 3600 << false;
    QTest::newRow("clock set a week ahead, the moment passed") << rule + 1 << 7 * day + rule + 1 << true;
    QTest::newRow("clock set a week back, the moment passed") << rule + 1 << -7 * day + rule + 1 << true;
    QTest::newRow("steady clock, a second before") << rule - 1 << rule - 1 << false;
    QTest::newRow("steady clock, a second after") << rule + 1 << rule + 1 << true;
}

void tst_PravixSchedule::noConnectionRuleOnMonotonicClock()
{
    QFETCH(qint64, elapsed);
    QFETCH(qint64, wall);
    QFETCH(bool, reboot);

    GlobalSettings::reset();
    GlobalSettings::systemBoard = QStringLiteral("ubuntu");
    TestSupport::DataRoot root;
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA/LOG"))));
    QDateTime clock(QDate(2024, 6, 1), QTime(10, 0));
    qint64 monotonic = 5000;
    Pravix::setClock([&clock] { return clock; });
    Pravix::setMonotonicClock([&monotonic] { return monotonic; });
    const auto restore = qScopeGuard([] {
        Pravix::setClock({});
        Pravix::setMonotonicClock({});
    });

    Pravix pravix;
    stopEngineTimers(pravix);
    pravix.loadPowerTime(); // no schedule: only the 24-hour rule can act
    clock = clock.addSecs(wall);
    monotonic += elapsed * 1000;
    QCOMPARE(pravix.PowerOnOffManagement(), reboot);
    QCOMPARE(TestSupport::readFile(root.file(QStringLiteral("DATA/LOG/Events.tarvo")))
                 .contains("REDEMARRAGE 24H CAR PAS DE CONNEXION"),
             reboot);
}

QTEST_GUILESS_MAIN(tst_PravixSchedule)
#include "tst_pravixschedule.moc"
