// Health probes: the output parser at its fixed places, the open-file count
// over any chunking, and one round of probes on a Pi with stand-in tools.

#include "api_sensor.h"
#include "globalsettings.h"
#include "standins.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using TestSupport::waitFor;

namespace {

// A df listing whose "/dev/root" line holds `size` right-aligned in the 19
// characters after the name and `used` in the 8 after that.
QString dfText(const QString &device, const QString &size, const QString &used)
{
    return QStringLiteral("Filesystem              1K-blocks    Used Available Use% Mounted on\n")
        + device + size.rightJustified(19) + used.rightJustified(8) + QStringLiteral("  11500360  20% /\n")
        + QStringLiteral("devtmpfs                  1876876       0   1876876   0% /dev\n");
}

// A free listing with `used` at 89 and `free` at 149 (10 characters each).
QString freeText(const QString &total, const QString &free)
{
    QString text = QStringLiteral("               total        used        free      shared  buff/cache   available\n");
    text += QString(89 - text.size(), QLatin1Char(' '));
    text += total.rightJustified(10);
    text += QString(149 - text.size(), QLatin1Char(' '));
    text += free.rightJustified(10);
    text += QStringLiteral("\nSwap:         102396           0      102396\n");
    return text;
}

} // namespace

class tst_ApiSensor : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void parser_data();
    void parser();
    void otherPlatformsProbeNothing();
    void oneRoundOnAPi();
    void openFilesCountedOverChunks();
};

void tst_ApiSensor::init()
{
    GlobalSettings::reset();
}

void tst_ApiSensor::parser_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected"); // temp, disk, usb, ram

    QTest::newRow("temperature") << "temp=48.3'C\n" << QStringList{"48.3", "old", "", "old"};
    QTest::newRow("short temperature keeps four characters") << "temp=5.1'C\n" << QStringList{"5.1'", "old", "", "old"};
    QTest::newRow("temperature at the end") << "temp=4" << QStringList{"4", "old", "", "old"};
    QTest::newRow("root file system") << dfText("/dev/root", "14989684", "2843220")
                                      << QStringList{"old", "2843220-14989684", "", "old"};
    QTest::newRow("second disk wins") << dfText("/dev/root", "100", "50") + dfText("/dev/sda2", "900", "800")
                                      << QStringList{"old", "800-900", "", "old"};
    QTest::newRow("df too short") << "/dev/root 100 50\n" << QStringList{"old", "old", "", "old"};
    QTest::newRow("junk columns read as 0") << dfText("/dev/root", "abc", "1e3") << QStringList{"old", "0-0", "", "old"};
    QTest::newRow("memory") << freeText("3884328", "2795696") << QStringList{"old", "old", "", "2795696-3884328"};
    QTest::newRow("memory text too short") << "total 1 2 3" << QStringList{"old", "old", "", "old"};
    QTest::newRow("modem") << "Bus 001 Device 004: ID 0000:0001 Huawei modem\n"
                           << QStringList{"old", "old", "Huawei", "old"};
    QTest::newRow("no modem") << "Bus 001 Device 001: ID 0000:0002 root hub\n"
                              << QStringList{"old", "old", "", "old"};
}

void tst_ApiSensor::parser()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);

    // Known values first: what the text does not carry stays.
    API_SENSOR sensor;
    sensor.parseOutput(QStringLiteral("temp=99.9"));
    sensor.parseOutput(dfText(QStringLiteral("/dev/root"), QStringLiteral("1"), QStringLiteral("2")));
    sensor.parseOutput(freeText(QStringLiteral("7"), QStringLiteral("8")));
    const QStringList before{"99.9", "2-1", "", "8-7"};
    QCOMPARE((QStringList{sensor.temp(), sensor.disk(), sensor.usb(), sensor.ram()}), before);

    sensor.parseOutput(text);
    for (qsizetype i = 0; i < expected.size(); ++i) {
        if (expected[i] == QLatin1String("old"))
            expected[i] = before.at(i);
    }
    QCOMPARE((QStringList{sensor.temp(), sensor.disk(), sensor.usb(), sensor.ram()}), expected);
}

void tst_ApiSensor::otherPlatformsProbeNothing()
{
    StandIns standIns;
    QVERIFY(standIns.provide({"vcgencmd", "df", "lsusb", "free", "lsof"}));
    GlobalSettings::systemBoard = QStringLiteral("windows");
    API_SENSOR sensor;
    QTest::qWait(1500); // quiet window, past the first probe's time elsewhere
    QVERIFY(standIns.calls().isEmpty());
    QVERIFY(sensor.ready());
    for (const QString &value : {sensor.temp(), sensor.disk(), sensor.usb(), sensor.ram(), sensor.lsof()})
        QVERIFY(value.isEmpty());
    QVERIFY(sensor.findChildren<QProcess *>().isEmpty());
}

void tst_ApiSensor::oneRoundOnAPi()
{
    StandIns standIns;
    QVERIFY(standIns.provide({"vcgencmd", "df", "lsusb", "free", "lsof"}));
    QVERIFY(standIns.answer(QStringLiteral("vcgencmd"), "temp=51.0'C\n"));
    QVERIFY(standIns.answer(QStringLiteral("df"), dfText(QStringLiteral("/dev/root"), QStringLiteral("14989684"),
                                                          QStringLiteral("2843220")).toLatin1()));
    QVERIFY(standIns.answer(QStringLiteral("lsusb"), "Bus 001 Device 004: ID 0000:0001 Huawei modem\n"));
    QVERIFY(standIns.answer(QStringLiteral("free"), freeText(QStringLiteral("3884328"), QStringLiteral("2795696")).toLatin1()));
    QVERIFY(standIns.answer(QStringLiteral("lsof"), "COMMAND PID\nDumaro 1\nbash 2\n"));
    GlobalSettings::systemBoard = QStringLiteral("raspberry4");

    API_SENSOR sensor;
    QCOMPARE(sensor.lsof(), QStringLiteral("0"));
    QSignalSpy counted(&sensor, &API_SENSOR::lsofChanged);
    QVERIFY(counted.wait(15000));
    QCOMPARE(sensor.temp(), QStringLiteral("51.0"));
    QCOMPARE(sensor.disk(), QStringLiteral("2843220-14989684"));
    QCOMPARE(sensor.usb(), QStringLiteral("Huawei"));
    QCOMPARE(sensor.ram(), QStringLiteral("2795696-3884328"));
    QCOMPARE(sensor.lsof(), QStringLiteral("4"));

    // The five probes ran once each, in order, about a second apart; then
    // nothing until the minute timer.
    QStringList order;
    for (const QStringList &call : standIns.calls())
        order << call.first();
    QCOMPARE(order, (QStringList{"vcgencmd", "df", "lsusb", "free", "lsof"}));
    const QList<double> times = standIns.callTimes();
    QVERIFY2(times.last() - times.first() >= 3500, "one second apart");
    QTest::qWait(2000); // quiet window
    QCOMPARE(standIns.calls().size(), 5);
}

void tst_ApiSensor::openFilesCountedOverChunks()
{
    StandIns standIns;
    QVERIFY(standIns.provide({"vcgencmd", "df", "lsusb", "free", "lsof"}));
    GlobalSettings::systemBoard = QStringLiteral("raspberry4");
    API_SENSOR sensor;
    // A probe round would start over beside the run below.
    for (QTimer *timer : sensor.findChildren<QTimer *>())
        timer->stop();
    auto *lsof = sensor.findChildren<QProcess *>().value(4);
    QVERIFY(lsof);
    // Drive the open-file process directly with output in many chunks:
    // 100000 lines, each ended by a line feed. One process writes them all
    // (two hundred small ones took over 30 s on a loaded machine).
    QSignalSpy counted(&sensor, &API_SENSOR::lsofChanged);
    lsof->start(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import sys, time\n"
                                "chunk = ''.join('%d\\n' % n for n in range(1, 1001)).encode()\n"
                                "for i in range(100):\n"
                                "    sys.stdout.buffer.write(chunk)\n"
                                "    sys.stdout.buffer.flush()\n"
                                "    time.sleep(0.001)\n")});
    QVERIFY(counted.wait(120000));
    QCOMPARE(sensor.lsof(), QStringLiteral("100001"));
}

QTEST_GUILESS_MAIN(tst_ApiSensor)
#include "tst_apisensor.moc"
