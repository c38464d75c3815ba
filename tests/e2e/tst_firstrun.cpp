// What scripts/run does on a fresh clone, in the sandbox: the demo management
// server on loopback, an empty data tree, the real program under an X server
// of its own. The new box gets its serial number and short code, shows the
// code on its synchronisation page, is paired, downloads the demo content
// and plays its first slide.

#include "lanfixture.h"
#include "paramstore.h"
#include "standins.h"
#include "testsupport.h"
#include "xvfbserver.h"
#include "pixelpoller.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QtTest>

namespace {

const QSize kScreen(1280, 720);
const QPoint kProbe(640, 360);
// The demo's first picture is a vertical gradient: its centre, top and
// bottom (the synchronisation page's own blue can match one of them); the
// centre of the second picture.
const QRgb kFirstSlide = qRgb(20, 54, 97);
const QRgb kFirstSlideTop = qRgb(28, 76, 133);
const QRgb kFirstSlideBottom = qRgb(12, 33, 62);
const QRgb kSecondSlide = qRgb(190, 91, 133);

// A picture of the X screen, in `folder`; its path, or "" when it failed.
QString screenshot(const QString &display, const QString &folder)
{
    // An uncompressed picture: the capture must keep up with a short view.
    const QString shot = folder + QStringLiteral("/screen.ppm");
    QFile::remove(shot);
    if (TestSupport::run(QStringLiteral("import"), {"-display", display, "-window", "root", shot}).exitCode != 0)
        return QString();
    return shot;
}

// The text of the QR code of a screenshot, read as a phone reads it ("" when
// there is none).
QString qrCode(const QString &shot)
{
    const auto read = TestSupport::run(QStringLiteral("zbarimg"), {"--raw", "-q", shot});
    return read.exitCode == 0 ? QString::fromUtf8(read.out).trimmed() : QString();
}

bool near(QRgb a, QRgb b, int tolerance = 14)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
        && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The first slide fills the screen: its gradient at the top and bottom too.
bool firstSlideIn(const QString &shot)
{
    const QImage image(shot);
    return image.size() == kScreen && near(image.pixel(640, 36), kFirstSlideTop)
        && near(image.pixel(640, 360), kFirstSlide) && near(image.pixel(640, 684), kFirstSlideBottom);
}

} // namespace

class TestFirstRun : public QObject
{
    Q_OBJECT

private slots:
    void freshTreePairsDownloadsAndPlays();
    void demoServerKeepsTheBoxKeys();
};

void TestFirstRun::freshTreePairsDownloadsAndPlays()
{
    const QString program = qEnvironmentVariable("KELVO_DUMARO");
    QVERIFY2(QFileInfo(program).isExecutable(), "KELVO_DUMARO names no program");
    const QString source = qEnvironmentVariable("KELVO_SOURCE_DIR");
    const QString demoServer = source + QStringLiteral("/scripts/demo-server");
    QVERIFY2(QFileInfo(demoServer).isExecutable(), qPrintable(demoServer));

    // An empty tree: no identity, no playlist, no "MAKER.tarvo".
    TestSupport::DataRoot root(QStringLiteral("debian"));
    QVERIFY(QDir(root.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    QTemporaryDir sysroot;
    TestSupport::EnvScope env{{"KELVO_SYSROOT", sysroot.path()}};
    QVERIFY(QDir().mkpath(sysroot.filePath(QStringLiteral("etc"))));
    StandIns standIns;
    QVERIFY(standIns.provide({QStringLiteral("xrandr"), QStringLiteral("iwlist"), QStringLiteral("cec-client")}));
    // A box needs an address besides loopback, or it first opens its access point.
    LanFixture lan(81);
    QString failure;
    QVERIFY2(lan.start(&failure), qPrintable(failure));
    QVERIFY2(lan.addOwnInterface(QStringLiteral("eth0"), QStringLiteral("10.81.0.2/24"), false, &failure),
             qPrintable(failure));

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(demoServer, {root.path()});
    QVERIFY2(server.waitForStarted(10000), "the demo server did not start");
    const auto stopServer = qScopeGuard([&] { TestSupport::stopProcess(server); });
    QVERIFY2(TestSupport::waitFor([&] { return server.canReadLine() || server.waitForReadyRead(100); }, 30000, 10)
                 && server.readLine().trimmed() == "READY",
             "the demo server never became ready");
    QVERIFY(QFile::exists(root.file(QStringLiteral("MAKER.tarvo"))));
    QVERIFY(TestSupport::writeFile(root.file(QStringLiteral("DebugActif.txt")),
                                   QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")).toUtf8()));

    XvfbServer xserver({kScreen, 24, false}); // declared first: it outlives the program
    QVERIFY2(xserver.start(&failure), qPrintable(failure));
    PixelPoller poller(xserver.display(), QRect(kProbe, QSize(1, 1)));
    QVERIFY2(poller.start(&failure), qPrintable(failure));
    QProcess dumaro;
    const QString output = root.file(QStringLiteral("program-output.txt"));
    QElapsedTimer clock;
    clock.start();
    // A new box, started as scripts/run starts it (the fast start).
    QVERIFY2(xserver.startNewBox(dumaro, program, root.path(), output, &failure, {QStringLiteral("2")}),
             qPrintable(failure));
    bool passed = false;
    const auto debugLog = [&] { return TestSupport::readDailyLogs(root.path()); };
    const auto report = qScopeGuard([&] {
        TestSupport::stopProcess(dumaro);
        if (!passed)
            qWarning().noquote() << "debug log (tail):\n" << QString::fromUtf8(debugLog().right(6000));
    });

    // The synchronisation page shows the short code the server gave, as a
    // QR code a phone reads, before the box plays.
    QTemporaryDir shots;
    bool codeShown = false, playedFirst = false;
    int screenshots = 0;
    QVERIFY2(TestSupport::waitFor([&] {
                 const QString shot = screenshot(xserver.display(), shots.path());
                 if (shot.isEmpty())
                     return false;
                 ++screenshots;
                 codeShown = codeShown || qrCode(shot) == QLatin1String("DEMO42");
                 playedFirst = firstSlideIn(shot);
                 return codeShown || playedFirst;
             }, 90000, 300),
             "neither the short code nor the first slide showed");
    QVERIFY2(codeShown && !playedFirst,
             qPrintable(QStringLiteral("the box played without showing its short code first "
                                       "(%1 screenshots in %2 ms)").arg(screenshots).arg(clock.elapsed())));
    // The first slide, seen by the pixel poller and filling the screen. An
    // idle machine shows it within 90 s of the start (the time is printed);
    // a loaded one pairs, downloads and checks the content later.
    const bool played = TestSupport::waitFor([&] {
        return near(poller.current(), kFirstSlide) && firstSlideIn(screenshot(xserver.display(), shots.path()));
    }, qMax<qint64>(1, 200000 - clock.elapsed()), 50);
    QVERIFY2(played, qPrintable(QStringLiteral("the demo's first slide never showed (pixel %1)")
                                    .arg(poller.current(), 8, 16, QLatin1Char('0'))));
    qInfo().noquote() << "first slide after" << clock.elapsed() << "ms";
    // Downloaded from the server, byte for byte.
    for (const char *name : {"IMAGE/demo1.png", "IMAGE/demo2.png"})
        QCOMPARE(TestSupport::readFile(root.file(QStringLiteral("ZELMAR/") + QLatin1String(name))),
                 TestSupport::readFile(source + QStringLiteral("/demo/ZELMAR/") + QLatin1String(name)));
    QVERIFY2(TestSupport::waitFor([&] { return near(poller.current(), kSecondSlide); }, 30000, 50),
             "the playlist did not go on to its third slide");
    passed = true;
}

// Every scripts/run starts the demo server again: it points "MAKER.tarvo"
// at its new ports and keeps what the box wrote there meanwhile (the factory
// page's language and screen).
void TestFirstRun::demoServerKeepsTheBoxKeys()
{
    const QString demoServer = qEnvironmentVariable("KELVO_SOURCE_DIR") + QStringLiteral("/scripts/demo-server");
    TestSupport::DataRoot root(QStringLiteral("debian"));
    const QString maker = QStringLiteral("MAKER.tarvo");
    for (int run = 0; run < 2; ++run) {
        QProcess server;
        server.start(demoServer, {root.path()});
        QVERIFY2(server.waitForStarted(), "the demo server did not start");
        const auto stopServer = qScopeGuard([&] { TestSupport::stopProcess(server); });
        QVERIFY2(TestSupport::waitFor([&] { return server.canReadLine() || server.state() != QProcess::Running; },
                                      120000, 10)
                     && server.readLine().trimmed() == "READY",
                 server.readAllStandardError().constData());
        const QString base = getParamCrypt(QStringLiteral("NOMDEDOMAINE"), maker, 1);
        QVERIFY2(base.startsWith(QLatin1String("http://127.0.0.1:")), qPrintable(base));
        QCOMPARE(getParamCrypt(QStringLiteral("NOMDEDOMAINEPRODUCTION"), maker, 1), base);
        QVERIFY(getParamCrypt(QStringLiteral("WEBSOCKET"), maker, 1).startsWith(QLatin1String("ws://127.0.0.1:")));
        if (run == 0) {
            // What the factory page writes on the box.
            QVERIFY(setParamCryptFile(maker, QStringLiteral("LANGUAGE"), QStringLiteral("GER")));
            QVERIFY(setParamCryptFile(maker, QStringLiteral("SCREENINDEX"), QStringLiteral("1")));
        } else {
            QCOMPARE(getParamCrypt(QStringLiteral("LANGUAGE"), maker, 1), QStringLiteral("GER"));
            QCOMPARE(getParamCrypt(QStringLiteral("SCREENINDEX"), maker, 1), QStringLiteral("1"));
        }
    }
}

QTEST_GUILESS_MAIN(TestFirstRun)
#include "tst_firstrun.moc"
