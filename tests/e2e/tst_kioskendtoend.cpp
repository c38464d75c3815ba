/*
 * Runs one scenario from end to end and judges it from outside the program: by the colours in
 * screenshots, the windows and processes of the browser, and the jobs in the print queue. The web
 * server, the print queue, the playlist, the X server and the paired data root are all set up
 * before the program starts, because it is started with settings that point at them. Locals are
 * destroyed in reverse order, so the scope guards stop the program first, while its display and
 * servers are still there. The player, the ticket link and the exit link are flat areas of
 * different colours, so a share of matching pixels tells what is on top.
 */
#include "cupsserver.h"
#include "playlistfixture.h"
#include "standins.h"
#include "testsupport.h"
#include "xvfbserver.h"

#include <QDir>
#include <QImage>
#include <QDir>
#include <QProcess>
#include "paramstore.h"
#include <QUrl>
#include <QtTest>

// The real program on an "ubuntu" box under an X server of its own, its web
// app served on loopback: the real browser shows the app, a click on the
// app's ticket link prints a ticket on a real print queue, and the app's exit
// link closes the browser and brings the player back.
namespace {

// Both the X screen and the player's picture have this size, and the click positions depend on it:
// each link is 50vw wide, so the two halves meet at x = 640.
const QSize kScreen(1280, 720);
// These three colours must stay further apart than the tolerance of 8 in share(), or one area
// would count as another.
const QColor kPlayerColour(0, 200, 0);
const QColor kAppColour(255, 0, 255);
const QColor kExitColour(0, 255, 255);
// Shared by the web server and the playlist's WEBAPPURL, so the port has to be free on the machine
// running the test.
constexpr int kAppPort = 8000;

QString artifactsDir()
{
    const QString base = TestSupport::binaryDir().isEmpty() ? QDir::currentPath() : TestSupport::binaryDir();
    return base + QStringLiteral("/artifacts");
}

// Encodes twice so that one decoding still leaves encoded text: "{" becomes "%7B", then "%257B".
// The JSON's quotes are encoded too, so they cannot end the href attribute the result is put in.
QString twice(const QByteArray &data)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(data)))));
}

// Gives a slide a full set of tags, so that a caller names only those that matter to it.
PlaylistContent::Slide slideTags(const PlaylistContent::Slide &own)
{
    PlaylistContent::Slide tags{
        {QStringLiteral("SLIDEENABLE"), QStringLiteral("ON")},   {QStringLiteral("SLIDETYPE"), QString()},
        {QStringLiteral("SLIDEDELAY"), QStringLiteral("3")},     {QStringLiteral("SLIDEOPACITY"), QStringLiteral("100")},
        {QStringLiteral("NUMEROECRAN"), QStringLiteral("1")},    {QStringLiteral("SLIDENAMEIMAGE"), QString()},
        {QStringLiteral("SLIDENAMEVIDEO"), QString()},           {QStringLiteral("SLIDENAMETXT"), QString()},
    };
    // These tags carry the four-letter text "NULL", not an empty value.
    for (const char *tag : {"DATEDEBUT", "DATEFIN", "HEUREDEBUT", "HEUREFIN", "DATEDEBUT1", "DATEFIN1",
                            "HEUREDEBUT1", "HEUREFIN1", "JOURSSEMAINE", "JOURSSEMAINE1"})
        tags.insert(QString::fromLatin1(tag), QStringLiteral("NULL"));
    // Inserted last so that the caller's values replace the defaults, as SLIDENAMEIMAGE does for
    // the player's slide.
    tags.insert(own);
    return tags;
}

// Share of the screen in `colour`, sampled on a grid.
double share(const QImage &frame, const QColor &colour)
{
    // A failed screenshot counts as "colour not seen", so a polling caller simply tries again.
    if (frame.isNull())
        return 0;
    const QImage rgb = frame.convertToFormat(QImage::Format_RGB32);
    // With a step of 4 both ways, a 1280x720 frame gives 320 x 180 = 57600 samples.
    qint64 samples = 0, hits = 0;
    for (int y = 0; y < rgb.height(); y += 4)
        for (int x = 0; x < rgb.width(); x += 4) {
            const QColor c(rgb.pixel(x, y));
            ++samples;
            // Each channel may be off by 8: for kPlayerColour, green from 192 to 208 matches. The
            // comparison adds 1 or 0 to the hits.
            hits += qAbs(c.red() - colour.red()) <= 8 && qAbs(c.green() - colour.green()) <= 8
                    && qAbs(c.blue() - colour.blue()) <= 8;
        }
    return samples ? double(hits) / samples : 0;
}

// Counts a window only if xdotool both succeeds and prints an id.
bool browserWindowShown()
{
    const TestSupport::ProcessResult r = TestSupport::run(
        QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                                    QStringLiteral("chromium")}, {}, 5000);
    return r.exitCode == 0 && !r.out.trimmed().isEmpty();
}

// Looks for the process, not its window. With -f, pgrep searches whole command lines, so a browser
// on the same machine outside this test with that debugging port would match as well.
bool browserRunning()
{
    return TestSupport::run(QStringLiteral("pgrep"), {QStringLiteral("-f"), QStringLiteral("remote-debugging-port=9222")},
                            {}, 5000).exitCode == 0;
}

} // namespace

// m_shots holds the reused screenshot file and the browser's profile. As a member it outlives the
// test function's locals, the program among them.
class TestKioskEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_shots;

    // Returns a null image when scrot fails or its file cannot be read. With `keepAs`, a valid
    // frame is also saved among the artifacts.
    QImage screenshot(const QString &keepAs = QString())
    {
        const QString file = m_shots.filePath(QStringLiteral("shot.png"));
        // Without this, a capture that wrote nothing could leave the previous frame to be read as
        // the new one.
        QFile::remove(file);
        if (TestSupport::run(QStringLiteral("scrot"), {QStringLiteral("-o"), file}, {}, 10000).exitCode != 0)
            return QImage();
        QImage frame(file, "PNG");
        if (!keepAs.isEmpty() && !frame.isNull()) {
            QDir().mkpath(artifactsDir());
            frame.save(artifactsDir() + QStringLiteral("/tst_kioskendtoend-") + keepAs + QStringLiteral(".png"), "PNG");
        }
        return frame;
    }

    // Polls the screen until `colour` covers the share `atLeast`. `seen` must not be null: each
    // poll writes to it, so after a time-out it holds the last share measured, for the failure
    // message.
    bool waitShare(const QColor &colour, double atLeast, int timeoutMs, const QString &keepAs, double *seen)
    {
        QImage frame;
        const bool ok = QTest::qWaitFor([&] {
            frame = screenshot();
            *seen = share(frame, colour);
            return *seen >= atLeast;
        }, timeoutMs);
        // A fresh capture, taken on success and on time-out alike, so it may be slightly later
        // than the frame that was measured.
        screenshot(keepAs);
        return ok;
    }

private slots:
    void webAppTicketAndExit()
    {
        const QString program = qEnvironmentVariable("KELVO_DUMARO");
        QVERIFY2(QFileInfo(program).isExecutable(), "KELVO_DUMARO names no program");
        TestSupport::DataRoot root(QStringLiteral("debian"));
        QTemporaryDir sysroot;
        StandIns standIns; // sudo and the rest of the box's tools

        // The web app: a ticket link on the left half, the exit link on the right.
        QTemporaryDir www;
        // The link leads back to app.html itself: Python's server ignores the query when it looks
        // for the file, so the click loads the same page with a ticket in its address.
        const QString ticket = QStringLiteral("app.html?ticket=") + twice(R"({"number":"42","waiting":"5","name":"Caisse"})");
        const QByteArray page = "<!DOCTYPE html><html><head><style>body{margin:0;background:" + kAppColour.name().toLatin1()
                                + "}a{display:block;float:left;width:50vw;height:100vh}</style></head><body>"
                                  "<a id=\"ticket\" href=\"" + ticket.toLatin1() + "\" style=\"background:"
                                + kAppColour.name().toLatin1() + "\"></a><a id=\"exit\" href=\"exitTablette.html\" "
                                  "style=\"background:" + kExitColour.name().toLatin1() + "\"></a>"
                                  // The player's own web view shows the app too, under the
                                  // browser: there it is plain green, so the two never mix up.
                                  "<script>if (navigator.userAgent.indexOf('QtWebEngine') >= 0) {"
                                  "document.body.innerHTML = ''; document.body.style.background = '"
                                + kPlayerColour.name().toLatin1() + "';}</script></body></html>";
        QVERIFY(TestSupport::writeFile(www.filePath(QStringLiteral("app.html")), page));
        // A real file, so that following the exit link loads a page and not a 404 answer.
        QVERIFY(TestSupport::writeFile(www.filePath(QStringLiteral("exitTablette.html")), "<html><body>bye</body></html>"));
        QProcess web;
        web.setProgram(QStringLiteral("/usr/bin/python3"));
        web.setArguments({QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(kAppPort),
                          QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--directory"), www.path()});
        web.setStandardOutputFile(QProcess::nullDevice());
        web.setStandardErrorFile(QProcess::nullDevice());
        web.start();
        QVERIFY(web.waitForStarted(5000));
        // A failing QVERIFY returns from the function at once; the guard stops the server on that
        // path too.
        const auto stopWeb = qScopeGuard([&] { TestSupport::stopProcess(web, 1000); });

        CupsServer cups;
        QString failure;
        QVERIFY2(cups.start({{QStringLiteral("Office")}, {QStringLiteral("ticket-sanei")}}, &failure), qPrintable(failure));

        // The player: one image slide, and the web app.
        QImage picture(kScreen, QImage::Format_RGB32);
        // The same green the page paints in the player's own web view, so the player is recognised
        // whether it shows the slide or the app.
        picture.fill(kPlayerColour);
        QVERIFY(QDir().mkpath(root.file(QStringLiteral("ZELMAR/IMAGE"))));
        QVERIFY(picture.save(root.file(QStringLiteral("ZELMAR/IMAGE/e2e-player.png")), "PNG"));
        PlaylistContent playlist;
        playlist.type(QStringLiteral("Normale")).name(QStringLiteral("e2e"));
        playlist.set(QStringLiteral("CONFIGECRAN"), QStringLiteral("0-0-100-100"));
        playlist.set(QStringLiteral("ROTATION2"), QStringLiteral("0"));
        playlist.set(QStringLiteral("WEBAPPURL"),
                     QStringLiteral("http://127.0.0.1:%1/app.html#SITEWEBAPP#").arg(kAppPort));
        playlist.slide(slideTags({{QStringLiteral("SLIDENAMEIMAGE"), QStringLiteral("IMAGE/e2e-player.png")},
                                  {QStringLiteral("NOMAFFICHE"), QStringLiteral("player")}}));
        QVERIFY(PlaylistTree(root.path()).writeMain(playlist));

        XvfbServer server({kScreen, 24, true}); // declared before the program: it outlives it
        QVERIFY2(server.start(&failure), qPrintable(failure));
        // xdotool and scrot find their display through the environment, and the test names none
        // when it runs them.
        server.exportDisplay();

        // The box's environment: "ubuntu", its own system root, the
        // stand-ins and then the browser wrapper first on PATH.
        QProcessEnvironment env = server.environment();
        env.insert(QStringLiteral("KELVO_DATA_ROOT"), root.path());
        env.insert(QStringLiteral("KELVO_PRODUCT_TYPE"), QStringLiteral("debian"));
        env.insert(QStringLiteral("KELVO_PLATFORM"), QStringLiteral("ubuntu"));
        env.insert(QStringLiteral("KELVO_SYSROOT"), sysroot.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        // Inside a new temporary directory, so no profile from an earlier run is picked up.
        env.insert(QStringLiteral("KELVO_CHROMIUM_PROFILE"), m_shots.filePath(QStringLiteral("profile")));
        env.insert(QStringLiteral("PATH"), TestSupport::sourceDir() + QStringLiteral("/tests/support/kiosk:")
                                               + env.value(QStringLiteral("PATH")));
        // A paired box: an unpaired one waits on its pairing page.
        {
            // writeParamsCrypt() runs in the test's own process and gets a relative path, so the
            // data root has to be set here as well as in the program's environment, but only for
            // this block.
            TestSupport::EnvScope scope({{"KELVO_DATA_ROOT", root.path()}});
            QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA"))));
            // Names and values are matched by position: ACCOUNT gets "ACC", NUMEROSERIE gets
            // "123456".
            QVERIFY(writeParamsCrypt(QStringList{QStringLiteral("ACCOUNT"), QStringLiteral("NUMEROSERIE")},
                                     QStringList{QStringLiteral("ACC"), QStringLiteral("123456")},
                                     QStringLiteral("DATA/BOX.tarvo")));
        }
        QProcess dumaro;
        const QString output = root.file(QStringLiteral("program-output.txt"));
        dumaro.setProcessEnvironment(env);
        dumaro.setProcessChannelMode(QProcess::MergedChannels);
        dumaro.setStandardOutputFile(output);
        // A fast start: the supervision goes straight to the player page.
        dumaro.start(program, {QStringLiteral("2")});
        QVERIFY(dumaro.waitForStarted(5000));
        // Stays false on every early return from a failed check, which is how the guard below
        // knows to report.
        bool passed = false;
        const auto report = qScopeGuard([&] {
            TestSupport::stopProcess(dumaro);
            if (!passed) {
                screenshot(QStringLiteral("last"));
                qWarning().noquote() << "program output (tail):\n"
                                     << QString::fromLocal8Bit(TestSupport::readFile(output).right(2000));
                const QStringList logs = QDir(root.path()).entryList({QStringLiteral("Qdebug-*.txt")}, QDir::Files);
                for (const QString &log : logs)
                    qWarning().noquote() << log << "(tail):\n"
                                         << QString::fromUtf8(TestSupport::readFile(root.file(log)).right(6000));
            }
        });

        // The browser comes up over the player with the app.
        double seen = 0;
        QVERIFY2(QTest::qWaitFor(browserWindowShown, 60000), "the browser never showed a window");
        // The link fills about half the screen, so 0.25 leaves room for anything the browser draws
        // around the page.
        QVERIFY2(waitShare(kAppColour, 0.25, 30000, QStringLiteral("browser"), &seen),
                 qPrintable(QStringLiteral("app colour %1").arg(seen)));
        // One capture is enough here: both links belong to the page whose colour has just been
        // seen.
        QVERIFY(share(screenshot(), kExitColour) > 0.2);

        // A click on the ticket link: the ticket reaches the queue.
        const QString printFile = root.file(QStringLiteral("TEMP/Num.jpg"));
        // x = 200 lies in the left half, on the ticket link, and y = 360 is mid-height. Exit code
        // 0 only says the click was sent; the print job shows that it worked.
        QVERIFY(TestSupport::run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("200"),
                                                             QStringLiteral("360"), QStringLiteral("click"),
                                                             QStringLiteral("1")}).exitCode == 0);
        QVERIFY2(cups.waitJobs(1, 20000), "no job reached the queue");
        const int job = cups.jobs().first();
        QVERIFY(QFile::exists(printFile));
        // The queue must hold the very bytes of the file on disk.
        QCOMPARE(cups.jobDocument(job), TestSupport::readFile(printFile));
        QVERIFY(cups.jobControl(job).contains("w576h240"));
        QCOMPARE(QImage(printFile).size(), QSize(240, 90));

        // The exit link: the browser goes, the player is back.
        QVERIFY(TestSupport::run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("900"),
                                                             QStringLiteral("360"), QStringLiteral("click"),
                                                             QStringLiteral("1")}).exitCode == 0);
        // Waits for the process to end before looking at the screen; x = 900 above is in the right
        // half, on the exit link.
        QVERIFY2(QTest::qWaitFor([] { return !browserRunning(); }, 20000), "the browser is still running");
        // 0.8 can only be reached once the browser no longer covers the screen, since in the
        // browser the page has no green.
        QVERIFY2(waitShare(kPlayerColour, 0.8, 30000, QStringLiteral("player-back"), &seen),
                 qPrintable(QStringLiteral("player colour %1").arg(seen)));
        QVERIFY(!browserWindowShown());
        // Still one job: leaving the app printed nothing more.
        QCOMPARE(cups.jobs().size(), 1);
        QVERIFY(dumaro.state() == QProcess::Running);
        // Has to stay the last statement: a check added after it would fail without the report.
        passed = true;
    }
};

// The test process opens no window itself, so it needs no display when it starts; the X server
// comes up only during the test.
QTEST_GUILESS_MAIN(TestKioskEndToEnd)
#include "tst_kioskendtoend.moc"
