/*
 * Follows a news feed from a local web server through the program's cache to a pixel on a virtual
 * screen. The feed, its pictures and the playlist are all in place before the program starts. The
 * test then waits for the cached XML, for the first picture's colour at one probe point, and, once
 * the feed is replaced, for the second picture's colour. The objects depend on their order of
 * declaration: program and poller must end before the X server they are connected to.
 */
#include "feedserver.h"
#include "pixelpoller.h"
#include "programonscreen.h"
#include "testsupport.h"
#include "xvfbserver.h"

#include <QDir>
#include <QProcess>
#include <QUrl>
#include <QtTest>

// The real program under an X server of its own, on a data tree with a
// single playlist whose one slide is a news feed served on loopback: the
// feed lands in the cache, its picture reaches the screen, and a changed
// feed shows after the playlist's refresh period.
namespace {

const QSize kScreen(1280, 720);
// Inside the picture area of a news page on the whole screen.
const QPoint kProbe(640, 180);

// Title and picture address go into the XML unescaped, so neither may hold an ampersand or an
// angle bracket.
QByteArray feed(const QString &title, const QString &picture)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>e2e</title>"
           "<item><title>" + title.toUtf8() + "</title><description>news</description>"
           "<pubDate>Mon, 01 Jan 2024 10:00:00 +0100</pubDate><enclosure url=\"" + picture.toUtf8()
           + "\" type=\"image/png\"/></item></channel></rss>";
}

} // namespace

class TestNewsOnScreen : public QObject
{
    Q_OBJECT

private slots:
    void feedReachesTheScreenAndRefreshes()
    {
        const QString program = qEnvironmentVariable("KELVO_DUMARO");
        QVERIFY2(QFileInfo(program).isExecutable(), "KELVO_DUMARO names no program");
        OnScreen::BoxTree tree;
        QVERIFY(tree.ready());
        const TestSupport::DataRoot &root = tree.root;
        FeedServer web;
        QVERIFY(web.port());
        // Plain pictures, so one pixel is enough to tell them apart; magenta and green differ in
        // all three channels.
        QVERIFY(web.put(QStringLiteral("magenta.png"), OnScreen::png(QSize(1600, 400), qRgb(255, 0, 255))));
        QVERIFY(web.put(QStringLiteral("green.png"), OnScreen::png(QSize(1600, 400), qRgb(0, 255, 0))));
        QVERIFY(web.put(QStringLiteral("news.xml"), feed("first", web.url("/f/magenta.png"))));
        const QString address = web.url("/f/news.xml");

        PlaylistContent playlist = OnScreen::playlist(
            QStringLiteral("e2e"), {OnScreen::slide({{"SLIDETYPE", "WIDGETRSS"},
                                                     {"SLIDEDELAY", "4"},
                                                     {"SLIDENAMEIMAGE", ""},
                                                     {"SLIDENAMEVIDEO", ""},
                                                     {"SLIDENAMETXT", ""},
                                                     {"SLIDERSSADRESSE", address},
                                                     {"SLIDERSSDELAY", "3"},
                                                     {"NOMAFFICHE", "news"}})});
        playlist.set(QStringLiteral("SLIDERSSREFRESH"), QStringLiteral("00:00:05"));
        QVERIFY(PlaylistTree(root.path()).writeMain(playlist));

        XvfbServer server({kScreen, 24, false}); // declared first: it outlives the program
        QString failure;
        QVERIFY2(server.start(&failure), qPrintable(failure));

        QProcess dumaro;
        const QString output = root.file(QStringLiteral("program-output.txt"));
        QVERIFY2(server.startProgram(dumaro, program, root.path(), output, &failure), qPrintable(failure));
        bool passed = false;
        // Runs on each way out from here, a failed check included. The program is stopped before
        // its output is read, so the tail is complete.
        const auto report = qScopeGuard([&] {
            TestSupport::stopProcess(dumaro);
            if (!passed)
                qWarning().noquote() << "program output (tail):\n"
                                     << QString::fromLocal8Bit(TestSupport::readFile(output).right(3000));
        });

        PixelPoller poller(server.display(), QRect(kProbe, QSize(1, 1)));
        QVERIFY2(poller.start(&failure), qPrintable(failure));

        const QString xml = root.file("RSS/" + QString(address).remove("http://").remove('.').replace('/', '-')
                                          .replace(':', '-') + ".xml");
        QVERIFY2(TestSupport::waitFor([&] { return QFile::exists(xml); }, 120000, 100), qPrintable(xml));
        QVERIFY2(poller.waitFor(qRgb(255, 0, 255), 120000) >= 0, "the feed's picture never showed");

        // Taken before the feed is replaced, so a quick change of picture cannot fall before the
        // start of the wait.
        const qint64 changed = PixelPoller::now();
        QVERIFY(web.put(QStringLiteral("news.xml"), feed("second", web.url("/f/green.png"))));
        // Forty seconds leave room for several refresh periods of five seconds.
        QVERIFY2(poller.waitFor(qRgb(0, 255, 0), 40000, changed) >= 0, "the changed feed never showed");
        // One request for each picture: reading the feed again must not fetch a picture again.
        QVERIFY(web.count("/f/green.png") == 1);
        QVERIFY(web.count("/f/magenta.png") == 1);
        // A failed check returns before this line, which leaves the flag false and makes the guard
        // print the output.
        passed = true;
    }
};

// No GUI application is needed: this process opens no window and reads the screen through the
// poller.
QTEST_GUILESS_MAIN(TestNewsOnScreen)
#include "tst_newsonscreen.moc"
