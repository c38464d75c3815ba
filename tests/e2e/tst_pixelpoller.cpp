#include "pixelpoller.h"
#include "testsupport.h"
#include "xvfbserver.h"

#include <QColor>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QtTest>

#include <cstring>
#include <functional>
#include <utility>
#include <unistd.h>

// The Xvfb fixture and the pixel poller, watched on a window of a child
// process that paints the colours its input names.
namespace {

// The child: one line per change on its input.
//   "#rrggbb"              the whole window in that colour
//   "#aaaaaa MS #bbbbbb"   the first colour for MS milliseconds, then the second
//   "split #aaaaaa #bbbbbb" left half and right half
class ColourWindow : public QRasterWindow
{
public:
    QColor left = Qt::black;
    QColor right = Qt::black;
    // Run once after the next paint: a timed change counts from the moment
    // the first colour was drawn, not from when it was asked for.
    std::function<void()> afterPaint;

    void paint(const QColor &colour) { split(colour, colour); }
    void split(const QColor &l, const QColor &r)
    {
        left = l;
        right = r;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(0, 0, width() / 2, height(), left);
        painter.fillRect(width() / 2, 0, width() - width() / 2, height(), right);
        if (afterPaint)
            QTimer::singleShot(0, this, std::exchange(afterPaint, nullptr));
    }
};

int colourWindow(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ColourWindow window;
    window.setGeometry(app.primaryScreen()->geometry());
    window.show();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, n);
        while (pending.contains('\n')) {
            const QList<QByteArray> words = pending.left(pending.indexOf('\n')).split(' ');
            pending.remove(0, pending.indexOf('\n') + 1);
            if (words.size() == 3 && words.first() == "split") {
                window.split(QColor(QString::fromLatin1(words.at(1))), QColor(QString::fromLatin1(words.at(2))));
            } else if (words.size() == 3) {
                const QColor then(QString::fromLatin1(words.at(2)));
                const int ms = words.at(1).toInt();
                window.afterPaint = [&window, then, ms] {
                    QTimer::singleShot(ms, Qt::PreciseTimer, &window, [&window, then] { window.paint(then); });
                };
                window.paint(QColor(QString::fromLatin1(words.at(0))));
            } else {
                window.paint(QColor(QString::fromLatin1(words.first())));
            }
        }
    });
    return app.exec();
}

constexpr QRgb kRed = 0xffff0000;
constexpr QRgb kGreen = 0xff00ff00;
constexpr QRgb kBlue = 0xff0000ff;

} // namespace

class TestPixelPoller : public QObject
{
    Q_OBJECT

    // Starts the child window on `server`; it is ended with its input.
    bool startWindow(QProcess &window, const XvfbServer &server)
    {
        QProcessEnvironment env = server.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        window.setProcessEnvironment(env);
        window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        window.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--colour-window")});
        return window.waitForStarted(5000);
    }

    static void endWindow(QProcess &window)
    {
        window.closeWriteChannel();
        if (!window.waitForFinished(5000))
            TestSupport::stopProcess(window);
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            QFAIL("Xvfb is not installed (scripts/setup)");
    }

    // Each server gets a display of its own with the size and depth asked
    // for, and is gone after stop().
    void serverOnFreeDisplay()
    {
        XvfbServer first({QSize(320, 240), 24, true});
        XvfbServer second({QSize(200, 100), 16, false});
        QString failure;
        QVERIFY2(first.start(&failure), qPrintable(failure));
        QVERIFY2(second.start(&failure), qPrintable(failure));
        QVERIFY(first.display() != second.display());

        const TestSupport::ProcessResult info = TestSupport::run(
            QStringLiteral("xdpyinfo"), {QStringLiteral("-display"), first.display()}, QByteArray(), 10000);
        QCOMPARE(info.exitCode, 0);
        QVERIFY(info.out.contains("320x240 pixels"));
        QVERIFY(info.out.contains("depth of root window:    24 planes"));
        const TestSupport::ProcessResult info2 = TestSupport::run(
            QStringLiteral("xdpyinfo"), {QStringLiteral("-display"), second.display()}, QByteArray(), 10000);
        QVERIFY(info2.out.contains("200x100 pixels"));
        QVERIFY(info2.out.contains("depth of root window:    16 planes"));

        // DISPLAY for children started by name, until the server stops.
        const QByteArray before = qgetenv("DISPLAY");
        first.exportDisplay();
        QCOMPARE(qgetenv("DISPLAY"), first.display().toLocal8Bit());
        QCOMPARE(first.environment().value(QStringLiteral("DISPLAY")), first.display());

        PixelPoller offScreen(first.display(), QRect(400, 0, 1, 1));
        QVERIFY(!offScreen.start(&failure));

        const QString display = first.display();
        first.stop();
        QCOMPARE(qgetenv("DISPLAY"), before);
        QVERIFY(!first.isRunning());
        QVERIFY(first.display().isEmpty());
        PixelPoller gone(display);
        QVERIFY(!gone.start(&failure));
        QVERIFY(failure.contains(display));
    }

    void coloursAndTimes_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("intervalUs");
        QTest::newRow("24 bits") << 24 << 0;
        QTest::newRow("16 bits") << 16 << 0;
        QTest::newRow("24 bits, a sample every 2 ms") << 24 << 2000;
    }

    // The poller sees each colour the window shows, with times that match
    // how long the window showed it.
    void coloursAndTimes()
    {
        QFETCH(int, depth);
        QFETCH(int, intervalUs);
        XvfbServer server({QSize(320, 240), depth, true});
        QString failure;
        QVERIFY2(server.start(&failure), qPrintable(failure));
        QProcess window;
        QVERIFY(startWindow(window, server));
        const auto end = qScopeGuard([&] { endWindow(window); });

        PixelPoller poller(server.display(), QRect(40, 100, 1, 1));
        poller.setInterval(intervalUs);
        QVERIFY2(poller.start(&failure), qPrintable(failure));
        window.write("#ff0000\n");
        QVERIFY2(poller.waitFor(kRed, 15000) >= 0, "red never showed");

        const qint64 sent = PixelPoller::now();
        window.write("#00ff00 300 #0000ff\n");
        const qint64 blueAt = poller.waitFor(kBlue, 10000, sent);
        QVERIFY2(blueAt > sent, "blue never showed");
        const qint64 greenNs = poller.longestRun(kGreen);
        const qint64 between = poller.timeBetween(kGreen, kBlue, sent);
        QCOMPARE(between, greenNs);
        // Loose bounds: only a gross error of the time stamps shows here.
        QVERIFY2(greenNs >= 150'000'000 && greenNs < 10'000'000'000, qPrintable(QString::number(greenNs)));
        QVERIFY(poller.longestRun(kRed) > 0);
        QCOMPARE(poller.current(), kBlue);
        QCOMPARE(poller.timeBetween(kBlue, kRed, sent), -1);
        // A colour still on the screen counts from the time asked for.
        const qint64 later = PixelPoller::now();
        QCOMPARE(poller.waitFor(kBlue, 0, later), later);

        QVERIFY(poller.samples() > 10);
        qInfo().noquote() << QStringLiteral("depth %1: %2 samples/s").arg(depth).arg(qRound(poller.rate()));
        // A paced poller keeps to its interval (a late sample does not
        // bring a burst after it).
        if (intervalUs > 0)
            QVERIFY2(poller.rate() <= 1.05e6 / intervalUs, qPrintable(QString::number(poller.rate())));
        poller.stop();
        const qint64 samples = poller.samples();
        QTest::qWait(50); // quiet window: a stopped poller samples no more
        QCOMPARE(poller.samples(), samples);
    }

    // A region of one colour gives that colour, one across a border Mixed.
    void region()
    {
        XvfbServer server({QSize(320, 240), 24, false});
        QString failure;
        QVERIFY2(server.start(&failure), qPrintable(failure));
        QProcess window;
        QVERIFY(startWindow(window, server));
        const auto end = qScopeGuard([&] { endWindow(window); });

        PixelPoller inside(server.display(), QRect(10, 10, 8, 8));
        PixelPoller across(server.display(), QRect(156, 10, 8, 8));
        QVERIFY2(inside.start(&failure), qPrintable(failure));
        QVERIFY2(across.start(&failure), qPrintable(failure));
        window.write("split #ff0000 #0000ff\n");
        QVERIFY(inside.waitFor(kRed, 15000) >= 0);
        QVERIFY(across.waitFor(PixelPoller::Mixed, 15000) >= 0);
        window.write("#00ff00\n");
        QVERIFY(inside.waitFor(kGreen, 10000, PixelPoller::now()) >= 0);
        QVERIFY(across.waitFor(kGreen, 10000, PixelPoller::now()) >= 0);
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--colour-window") == 0)
        return colourWindow(argc, argv);
    QCoreApplication app(argc, argv);
    TestPixelPoller test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pixelpoller.moc"
