#include "kelvoenv.h"

#include "kelvo.h"
#include "standins.h"
#include "xvfbserver.h"

#include <QCursor>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using TestSupport::MessageLog;

namespace {

QTimer *mouseTimer(const Kelvo &kelvo)
{
    return kelvo.findChild<QTimer *>(QStringLiteral("m_timerMouse"));
}

int readings()
{
    return MessageLog::count(QStringLiteral("Program started: xdotool getmouselocation"));
}

// Waits until the watch has taken `more` further readings.
bool waitReadings(int more, int timeoutMs = 10000)
{
    const int target = readings() + more;
    return QTest::qWaitFor([&] { return readings() >= target; }, timeoutMs);
}

bool movePointer(int x, int y)
{
    return TestSupport::run(QStringLiteral("xdotool"),
                            {QStringLiteral("mousemove"), QString::number(x), QString::number(y)}).exitCode == 0;
}

QList<QPoint> positions(const QSignalSpy &spy)
{
    QList<QPoint> result;
    for (const QList<QVariant> &args : spy)
        result << QPoint(args.at(0).toInt(), args.at(1).toInt());
    return result;
}

} // namespace

class TstMouseWatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pointerTool();
    void toolCannotStart();
    void windowsRestartDelay();
    void windowsWithoutDelay_data();
    void windowsWithoutDelay();

private:
    std::unique_ptr<XvfbServer> m_x;
};

void TstMouseWatch::initTestCase()
{
    XvfbServer::Options options;
    options.noReset = true;
    m_x = std::make_unique<XvfbServer>(options);
    QString failure;
    QVERIFY2(m_x->start(&failure), qPrintable(failure));
    // The program's own window is not on this server; the pointer tool is.
    m_x->exportDisplay();
}

// The pointer table of the real tool on a real X server: the first reading
// is stored, an unchanged one is nothing, every move is a position and
// every second move also a click; positions below 100 read as they are.
void TstMouseWatch::pointerTool()
{
    MessageLog log;
    KelvoEnv env(QStringLiteral("ubuntu"));
    Kelvo kelvo;
    QSignalSpy moved(&kelvo, &Kelvo::signalMousePosition);
    QSignalSpy clicks(&kelvo, &Kelvo::signalMouseClick);

    QVERIFY(movePointer(812, 431));
    kelvo.checkIfApp(QStringLiteral("http://radio.test/#RADIO#"));
    kelvo.slotStartExecuteMouse();
    QVERIFY(mouseTimer(kelvo)->isActive());
    QVERIFY(waitReadings(2));
    QCOMPARE(moved.size(), 0);

    QVERIFY(movePointer(900, 431));
    QTRY_COMPARE_WITH_TIMEOUT(moved.size(), 1, 5000);
    QCOMPARE(clicks.size(), 0);
    QVERIFY(movePointer(950, 500));
    QTRY_COMPARE_WITH_TIMEOUT(moved.size(), 2, 5000);
    QCOMPARE(clicks.size(), 1);
    QVERIFY(movePointer(85, 7));
    QTRY_COMPARE_WITH_TIMEOUT(moved.size(), 3, 5000);
    QCOMPARE(positions(moved), (QList<QPoint>{{900, 431}, {950, 500}, {85, 7}}));
    QVERIFY(MessageLog::count(QStringLiteral("ExecuteMouse->x:85 y:7 window:")) == 1);

    // No browser for this address: the wish for the watch goes, and it
    // stops at its next pass with the state at 0.
    kelvo.slotStopExecuteMouse();
    QVERIFY(!kelvo.mouseWatchOn());
    QTRY_VERIFY_WITH_TIMEOUT(!mouseTimer(kelvo)->isActive(), 5000);
    QCOMPARE(kelvo.mouseState(), 0);
    const int taken = readings();
    QVERIFY(movePointer(10, 10));
    // Quiet window: the stopped watch reads nothing more.
    QTest::qWait(1500);
    QCOMPARE(readings(), taken);
    QCOMPARE(moved.size(), 3);
}

// A watch whose tool cannot start goes on trying and still stops.
void TstMouseWatch::toolCannotStart()
{
    MessageLog log;
    KelvoEnv env(QStringLiteral("ubuntu"));
    QTemporaryDir empty;
    TestSupport::EnvScope path({{"PATH", empty.path()}});
    Kelvo kelvo;
    QSignalSpy moved(&kelvo, &Kelvo::signalMousePosition);
    kelvo.checkIfApp(QStringLiteral("http://radio.test/#RADIO#"));
    kelvo.slotStartExecuteMouse();
    QTRY_VERIFY_WITH_TIMEOUT(MessageLog::count(QStringLiteral("Program not found: xdotool")) >= 2, 5000);
    QCOMPARE(moved.size(), 0);
    kelvo.slotStopExecuteMouse();
    QTRY_VERIFY_WITH_TIMEOUT(!mouseTimer(kelvo)->isActive(), 3000);
    QCOMPARE(kelvo.mouseState(), 0);
}

// "windows" reads the cursor itself: every move is a position, the first
// two stop the player, and the delay after the last move restarts it.
void TstMouseWatch::windowsRestartDelay()
{
    MessageLog log;
    KelvoEnv env(QStringLiteral("windows"), QStringLiteral("0"), QStringLiteral("2"));
    QCursor::setPos(5, 5);
    Kelvo kelvo;
    QVERIFY(mouseTimer(kelvo)->isActive());
    QSignalSpy moved(&kelvo, &Kelvo::signalMousePosition);
    QSignalSpy stops(&kelvo, &Kelvo::signalPlayerStop);
    QSignalSpy restarts(&kelvo, &Kelvo::signalPlayerRestart);
    QTRY_COMPARE_WITH_TIMEOUT(moved.size(), 1, 3000); // the first reading differs from none

    QElapsedTimer clock;
    for (const QPoint &p : {QPoint(100, 100), QPoint(200, 150)}) {
        QCursor::setPos(p);
        const qsizetype before = moved.size();
        QTRY_COMPARE_WITH_TIMEOUT(moved.size(), before + 1, 3000);
        clock.start();
    }
    QCOMPARE(moved.size(), 3);
    QCOMPARE(stops.size(), 2);
    QCOMPARE(restarts.size(), 0);
    QVERIFY(restarts.wait(4000));
    QVERIFY2(clock.elapsed() >= 1500 && clock.elapsed() < 3500, qPrintable(QString::number(clock.elapsed())));

    // Later moves re-arm the delay without stopping the player again.
    QCursor::setPos(300, 300);
    QTRY_COMPARE_WITH_TIMEOUT(moved.size(), 4, 3000);
    QCOMPARE(stops.size(), 2);
    QVERIFY(restarts.wait(4000));
    QCOMPARE(restarts.size(), 2);
    QCOMPARE(positions(moved).last(), QPoint(300, 300));
}

void TstMouseWatch::windowsWithoutDelay_data()
{
    QTest::addColumn<QString>("trayTime");
    QTest::newRow("0") << "0";
    QTest::newRow("-1") << "-1";
    QTest::newRow("not a number") << "abc";
    QTest::newRow("negative") << "-20";
}

// Without a delay the watch waits for its start and then only reports
// positions: the player is never stopped for good.
void TstMouseWatch::windowsWithoutDelay()
{
    MessageLog log;
    QFETCH(QString, trayTime);
    KelvoEnv env(QStringLiteral("windows"), QStringLiteral("0"), trayTime);
    QCursor::setPos(7, 7);
    Kelvo kelvo;
    QVERIFY(!mouseTimer(kelvo)->isActive());
    QSignalSpy moved(&kelvo, &Kelvo::signalMousePosition);
    QSignalSpy stops(&kelvo, &Kelvo::signalPlayerStop);
    QSignalSpy restarts(&kelvo, &Kelvo::signalPlayerRestart);
    kelvo.slotStartExecuteMouse();
    QVERIFY(mouseTimer(kelvo)->isActive());
    QTRY_COMPARE_WITH_TIMEOUT(moved.size(), 1, 3000);
    QCursor::setPos(60, 70);
    QTRY_COMPARE_WITH_TIMEOUT(moved.size(), 2, 3000);
    // Quiet window: the movement neither stops nor restarts the player.
    QTest::qWait(1200);
    QCOMPARE(stops.size(), 0);
    QCOMPARE(restarts.size(), 0);
    QCOMPARE(MessageLog::count(QStringLiteral("SystemTray x:60 y:70")), 1);
}

QTEST_MAIN(TstMouseWatch)
#include "tst_mousewatch.moc"
