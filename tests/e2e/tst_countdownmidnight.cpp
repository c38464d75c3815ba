// The real program under an X server of its own, its wall clock moved by
// libfaketime, on a playlist whose one slide is a countdown to the end of
// "today" ("NULL" dates and times): across midnight the countdown goes on
// counting to the end of the new day instead of standing at 00:00:00.

#include "playlistfixture.h"
#include "standins.h"
#include "testsupport.h"
#include "xvfbserver.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QtTest>

namespace {

const QSize kScreen(640, 360);
const char kFakeTime[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// The middle band of the screen, where the countdown's digits are.
QImage digits(const XvfbServer &server, const QString &file)
{
    QProcess shot;
    shot.setProcessEnvironment(server.environment());
    shot.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
    if (!shot.waitForFinished(20000) || shot.exitCode() != 0)
        return {};
    return QImage(file).copy(QRect(0, kScreen.height() / 4, kScreen.width(), kScreen.height() / 2));
}

} // namespace

class TestCountdownMidnight : public QObject
{
    Q_OBJECT

private slots:
    void countdownTicksOnAfterMidnight();
};

void TestCountdownMidnight::countdownTicksOnAfterMidnight()
{
    const QString program = qEnvironmentVariable("KELVO_DUMARO");
    QVERIFY2(QFileInfo(program).isExecutable(), "KELVO_DUMARO names no program");
#ifdef KELVO_SANITIZE
    QSKIP("libfaketime deadlocks the start of a program built with the address sanitizer");
#endif
    if (!QFileInfo::exists(QString::fromLatin1(kFakeTime)))
        QSKIP("libfaketime is not installed");

    TestSupport::DataRoot root(QStringLiteral("debian"));
    QTemporaryDir sysroot;
    QTemporaryDir work;
    StandIns standIns;
    QVERIFY(standIns.provide({QStringLiteral("xrandr"), QStringLiteral("iwlist"), QStringLiteral("cec-client")}));
    QVERIFY(PlaylistTree(root.path())
                .writeMain(PlaylistContent::singleSlide(QStringLiteral("countdown"),
                                                        {{"SLIDETYPE", "WIDGETCOUNT"}, {"SLIDEDELAY", "600"}})));

    XvfbServer xserver({kScreen, 24, false}); // declared first: it outlives the program
    QString failure;
    QVERIFY2(xserver.start(&failure), qPrintable(failure));

    // The program's clock: the real one until the test writes an offset.
    const QString offsetFile = work.filePath(QStringLiteral("faketime"));
    QVERIFY(TestSupport::writeFile(offsetFile, "+0\n"));
    QProcess dumaro;
    const QString output = root.file(QStringLiteral("program-output.txt"));
    {
        TestSupport::EnvScope env{{"KELVO_SYSROOT", sysroot.path()},
                                  {"TZ", "UTC"},
                                  {"LD_PRELOAD", kFakeTime},
                                  {"FAKETIME_TIMESTAMP_FILE", offsetFile},
                                  {"FAKETIME_CACHE_DURATION", "1"},
                                  {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}};
        QVERIFY2(xserver.startProgram(dumaro, program, root.path(), output, &failure), qPrintable(failure));
    }
    bool passed = false;
    const auto report = qScopeGuard([&] {
        TestSupport::stopProcess(dumaro);
        if (!passed)
            qWarning().noquote() << "program output (tail):\n"
                                 << QString::fromLocal8Bit(TestSupport::readFile(output).right(3000));
    });

    // The countdown is up once its digits change from one second to the next.
    QImage last = digits(xserver, work.filePath(QStringLiteral("shot.png")));
    const bool ticking = TestSupport::waitFor([&] {
        const QImage now = digits(xserver, work.filePath(QStringLiteral("shot.png")));
        const bool changed = !now.isNull() && !last.isNull() && now != last;
        last = now;
        return changed;
    }, 90000, 1000);
    QVERIFY2(ticking, "the countdown never showed");

    // Ten seconds before midnight (UTC) of the real day.
    const QDateTime realNow = QDateTime::currentDateTimeUtc();
    const QDateTime target(realNow.date(), QTime(23, 59, 50), Qt::UTC);
    const qint64 offset = realNow.secsTo(target);
    QVERIFY(TestSupport::writeFile(offsetFile, QByteArray(offset >= 0 ? "+" : "") + QByteArray::number(offset) + "s\n"));
    const qint64 midnightMs = QDateTime::currentMSecsSinceEpoch() + 10000 + 1000; // the offset is re-read each second

    // From three seconds after midnight on, the digits change every second.
    QTest::qWait(int(midnightMs - QDateTime::currentMSecsSinceEpoch()) + 3000);
    int changes = 0;
    int shots = 0;
    last = digits(xserver, work.filePath(QStringLiteral("shot.png")));
    QVERIFY(!last.isNull());
    for (; shots < 6; ++shots) {
        QTest::qWait(1100);
        const QImage now = digits(xserver, work.filePath(QStringLiteral("shot.png")));
        QVERIFY(!now.isNull());
        changes += now != last;
        last = now;
    }
    QVERIFY2(dumaro.state() == QProcess::Running, "the program ended");
    // A loaded machine may take a screenshot within the same second.
    QVERIFY2(changes >= shots - 2, qPrintable(QStringLiteral("%1 changes in %2 seconds").arg(changes).arg(shots)));
    passed = true;
}

QTEST_GUILESS_MAIN(TestCountdownMidnight)
#include "tst_countdownmidnight.moc"
