// Live-content benchmark (not a CTest test), on the GUI thread of the engine:
// a price pass of 4 slides burnt into their videos as on raspberry4 (real
// ffmpeg, labels from the python price server over loopback TLS), then one
// news download pass over 20 loopback feeds of 200 items whose 7 newest carry
// a picture each. Prints each pass time beside its reference (curl fetching
// the same files; for the prices also ffmpeg run by hand on the same clips),
// and the longest and 99th-percentile stall of the event loop seen by a 1 ms
// probe during each pass and, as reference, while idle for as long.
//   scripts/bench feeds
#include "controller.h"
#include "engineenv.h"
#include "feedserver.h"
#include "messagelog.h"
#include "priceserver.h"
#include "proxyresolver.h"
#include "zelmar.h"

#include "../media/loopbacktls.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <unistd.h>

namespace {

constexpr int kFeeds = 20;
constexpr int kItems = 200;
// Item i carries a picture when i is 193 or more, so each feed needs 8 downloads with its own
// document, and the 20 feeds need 160.
constexpr int kPictures = 7;
constexpr int kPriceSlides = 4;

// Gaps between the ticks of a 1 ms timer, in ms.
class StallProbe
{
public:
    // The slot captures `this`, so the probe must stay where it was built; its QTimer member
    // already rules out copying, and the connection ends with that timer.
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        // Each tick stores the time since the tick before. A QTimer doesn't queue the ticks it
        // missed, so a slot that holds the loop for 30 ms shows up as one gap of about 30, not as
        // thirty small ones.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_gaps.append(double(m_clock.nsecsElapsed()) / 1e6);
            m_clock.restart();
        });
    }
    // Drops the gaps of the last run, so its figures must be read before the next start. The clock
    // starts here too: work done straight after this call, before the loop turns, counts in the
    // first gap.
    void start()
    {
        m_gaps.clear();
        m_clock.start();
        m_timer.start();
    }
    // The gaps stay readable after this. The time since the last tick is not added, so work done
    // after stopping leaves no trace.
    void stop() { m_timer.stop(); }
    double longest() const { return m_gaps.isEmpty() ? 0 : *std::max_element(m_gaps.cbegin(), m_gaps.cend()); }
    double p99() const
    {
        // Without a tick there is nothing to index, and size - 1 would be negative.
        if (m_gaps.isEmpty())
            return 0;
        QList<double> sorted = m_gaps;
        std::sort(sorted.begin(), sorted.end());
        // The index is rounded down: for 1000 gaps, 999 * 0.99 = 989.01 gives index 989, with ten
        // larger gaps above it. A single gap gives index 0.
        return sorted.at(qsizetype(double(sorted.size() - 1) * 0.99));
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    QList<double> m_gaps;
};

// Runs the event loop until `done` holds or `timeoutMs` passes. The busy and
// the idle probe both wait here: QTest::qWait sleeps 10 ms between rounds of
// events, which the probe would count as stalls.
bool spin(const std::function<bool()> &done, int timeoutMs)
{
    // A condition that already holds returns without processing any event.
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    // The condition is polled, so a measured pass can come out about 5 ms longer than it was.
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    // With the loop as context object, a timeout still pending when `done` came first is dropped
    // with the loop.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    // Asked again because the loop may have ended by timeout; the caller gets false only if the
    // condition still doesn't hold.
    return done();
}

// Random pixels hardly compress, so each PNG stays near its raw 320 * 240 * 3 = 230400 bytes and
// gives the download real weight. The same seed gives the same picture in each run.
QByteArray noisePng(int seed)
{
    QImage image(320, 240, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, random.generate() | 0xff000000u);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// -nostdin keeps ffmpeg off the terminal and -y overwrites the output instead of asking. A run
// that exceeds five minutes or exits non-zero returns false, after its error output has been
// logged.
bool ffmpeg(const QStringList &arguments)
{
    const auto result = TestSupport::run(QStringLiteral("ffmpeg"),
                                         QStringList{"-nostdin", "-loglevel", "error", "-y"} + arguments, {}, 300000);
    if (!result.finished || result.exitCode != 0)
        qWarning().noquote() << result.err;
    return result.finished && result.exitCode == 0;
}

QByteArray md5Of(const QString &path)
{
    return QCryptographicHash::hash(TestSupport::readFile(path), QCryptographicHash::Md5);
}

} // namespace

// Both passes run in one slot on one engine, so that they share the server, the probe and the idle
// reference that their stall figures are divided by.
class BenchFeeds : public QObject
{
    Q_OBJECT

    std::optional<TestSupport::QuietMessages> m_quiet;

private slots:
    void initTestCase() { m_quiet.emplace(); }

    void pass()
    {
        EngineEnv env;
        FeedServer server;
        QVERIFY(server.port());
        // Day and month names in pubDate have to be English whatever the locale of the machine.
        const QLocale english(QLocale::English);
        QStringList feeds;
        QStringList files;
        qint64 bytes = 0;
        for (int f = 0; f < kFeeds; ++f) {
            QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>f</title>";
            for (int i = 0; i < kItems; ++i) {
                // Items are ten minutes apart and written oldest first: item 199 falls 1990
                // minutes after the start, on 2 January at 09:10. The newest seven, which carry
                // the pictures, therefore come last in the document.
                const QDateTime when = QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addSecs(qint64(i) * 600);
                // The doubled escape leaves the HTML entity &eacute; in the title once the XML has
                // been decoded, so the titles still hold an entity at that point.
                doc += "<item><title>Feed " + QByteArray::number(f) + " item " + QByteArray::number(i)
                       + " &amp;eacute;t&amp;eacute;</title><description>" + QByteArray(300, 'd') + "</description><pubDate>"
                       + english.toString(when, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toUtf8()
                       + " +0100</pubDate>";
                if (i >= kItems - kPictures) {
                    const QString name = QStringLiteral("p%1_%2.png").arg(f).arg(i);
                    // Item numbers stay below 1000, so no two pictures share a seed: feed 3, item
                    // 195 gives 3195.
                    const QByteArray picture = noisePng(f * 1000 + i);
                    QVERIFY(server.put(name, picture));
                    bytes += picture.size();
                    files << server.url("/f/" + name);
                    doc += "<enclosure url=\"" + server.url("/f/" + name).toUtf8() + "\" length=\""
                           + QByteArray::number(picture.size()) + "\"/>";
                }
                doc += "</item>";
            }
            doc += "</channel></rss>";
            const QString name = QStringLiteral("feed%1.xml").arg(f);
            QVERIFY(server.put(name, doc));
            bytes += doc.size();
            feeds << server.url("/f/" + name);
            files << server.url("/f/" + name);
        }

        // Reference: curl fetching the same files one after the other.
        QStringList curlArgs{QStringLiteral("-s"), QStringLiteral("--fail")};
        // curl pairs one -o with one URL, so the option is repeated for each file; otherwise the
        // other bodies would go to standard output.
        for (const QString &url : files)
            curlArgs << QStringLiteral("-o") << QStringLiteral("/dev/null") << url;
        QElapsedTimer curlClock;
        curlClock.start();
        const TestSupport::ProcessResult curl = TestSupport::run(QStringLiteral("curl"), curlArgs, {}, 120000);
        // Read before the checks, so that waiting for the server's request list isn't charged to
        // curl.
        const double curlMs = double(curlClock.nsecsElapsed()) / 1e6;
        QVERIFY(curl.finished && curl.exitCode == 0);
        // The list may still be growing when curl exits. Taking the baseline too early would count
        // curl's late entries as requests of the engine.
        QVERIFY(TestSupport::waitFor([&] { return server.requests().size() >= files.size(); }, 10000));
        const qsizetype curlRequests = server.requests().size();

        // Price slides: 4 clips in the player folder, a label each in the file area.
        LoopbackTls tls;
        QString tlsError;
        QVERIFY2(tls.make(&tlsError), qPrintable(tlsError));
        tls.trust(true);
        QStringList labelPaths;
        for (int p = 0; p < kPriceSlides; ++p)
            labelPaths << QStringLiteral("/kelvo/prix/label%1.png").arg(p);
        QList<QJsonObject> answers;
        // One answer per slide, in slide order. The label pictures themselves are written further
        // down, before anything asks for them.
        for (const QString &path : labelPaths)
            answers.append(PriceServer::pathAnswer(path));
        PriceServer prices(tls.certificate(), tls.key(), answers);
        QVERIFY(prices.up());
        QVERIFY(TestSupport::writeFile(env.file("MAKER.txt"),
                                       "PRICEREF=\"REF1\"\r\nPRICECODE=\"1\"\r\nEMPREINTE=\r\n"));
        QVERIFY(QDir().mkpath(env.file("ZELMAR/VIDEO")));
        QVERIFY(QDir().mkpath(prices.root() + "/kelvo/prix"));
        PlaylistContent pricePlaylist;
        pricePlaylist.type(QStringLiteral("Normale")).set(QStringLiteral("CONFIGECRAN"), QStringLiteral("0-0-100-100"));
        QStringList clips;
        QStringList labelUrls;
        for (int p = 0; p < kPriceSlides; ++p) {
            const QString video = QStringLiteral("VIDEO/clip%1.mp4").arg(p);
            clips << env.file("ZELMAR/" + video);
            // Each clip has 4 s at 25 frames, so a burn has to encode 100 frames.
            QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25", "-t", "4", "-pix_fmt", "yuv420p",
                            clips.last()}));
            // The label is partly transparent, and rgba keeps that alpha in the PNG, so the
            // overlay has to blend. It is written at the path under the server's root that its URL
            // names.
            QVERIFY(ffmpeg({"-f", "lavfi", "-i", "color=c=red@0.6:size=640x180,format=rgba", "-frames:v", "1",
                            prices.root() + labelPaths.at(p)}));
            labelUrls << prices.base() + labelPaths.at(p);
            // The playlist names the video relative to the ZELMAR folder, while `clips` keeps the
            // full path for ffmpeg and the checksums.
            pricePlaylist.slide({{"SLIDEENABLE", "ON"},     {"SLIDETYPE", "WIDGETPRIX"}, {"SLIDEDELAY", "10"},
                                 {"NUMEROECRAN", "1"},      {"SLIDENAMEIMAGE", ""},      {"SLIDENAMEVIDEO", video},
                                 {"SLIDENAMETXT", "NULL"},  {"WIDGETTEXTDEFIL", "prix"}, {"NOMAFFICHE", "p"}});
        }
        QVERIFY(env.tree.writeFolder(QStringLiteral("A"), pricePlaylist));

        // Reference: curl fetching the labels, then ffmpeg making the same
        // burns one after the other.
        QTemporaryDir byHand;
        QElapsedTimer handClock;
        handClock.start();
        QStringList labelArgs{QStringLiteral("-s"), QStringLiteral("--fail"), QStringLiteral("--cacert"),
                              tls.certificate()};
        for (int p = 0; p < kPriceSlides; ++p)
            labelArgs << QStringLiteral("-o") << byHand.filePath(QStringLiteral("label%1.png").arg(p)) << labelUrls.at(p);
        const TestSupport::ProcessResult labelCurl = TestSupport::run(QStringLiteral("curl"), labelArgs, {}, 120000);
        // The clock runs on after this reading, so the total by hand below includes the label
        // download.
        const double labelCurlMs = double(handClock.nsecsElapsed()) / 1e6;
        QVERIFY2(labelCurl.finished && labelCurl.exitCode == 0, labelCurl.err.constData());
        // Results go to the temporary folder: the clips must remain unburnt for the engine, which
        // has to start from the same input.
        for (int p = 0; p < kPriceSlides; ++p)
            QVERIFY(ffmpeg({"-i", clips.at(p), "-i", byHand.filePath(QStringLiteral("label%1.png").arg(p)),
                            "-filter_complex", "[0:v][1:v] overlay=0:0", "-pix_fmt", "yuv420p", "-c:a", "copy",
                            byHand.filePath(QStringLiteral("clip%1.mp4").arg(p))}));
        const double byHandMs = double(handClock.nsecsElapsed()) / 1e6;
        // Taken before the engine exists, since the price pass changes the clips in place.
        QList<QByteArray> originals;
        for (const QString &clip : std::as_const(clips))
            originals << md5Of(clip);

        // EngineEnv has set another board, so this must come after it, and before the engine is
        // built. Its destructor resets the settings once the engine, declared later, is gone.
        GlobalSettings::systemBoard = QStringLiteral("raspberry4");
        GlobalSettings::NOMDEDOMAINE = prices.base() + QLatin1Char('/');
        Zelmar engine;
        Worker::ServiceAddresses addresses;
        addresses.development = prices.base();
        // Has to come before loadPlaylists, which sets off the price pass.
        emit engine.transferController()->signalServiceAddresses(addresses);
        {
            // Single costs, timed before the probe runs and so outside the pass figures. The parse
            // time includes reading the file, and the sort works on the parsed items.
            QElapsedTimer t;
            t.start();
            const QString answer = getProxyFromPac(QStringLiteral("127.0.0.1"));
            const double pacMs = double(t.nsecsElapsed()) / 1e6;
            t.restart();
            const QByteArray doc = TestSupport::readFile(server.folder() + "/feed0.xml");
            QString image;
            const auto items = Zelmar::parseRss(doc, &image);
            const double parseMs = double(t.nsecsElapsed()) / 1e6;
            t.restart();
            Zelmar::sortRssItemsByDate(items, 7);
            const double sortMs = double(t.nsecsElapsed()) / 1e6;
            std::printf("  one PAC answer %.1f ms (\"%s\"), one feed parsed %.1f ms, sorted %.1f ms\n", pacMs,
                        qPrintable(answer), parseMs, sortMs);
        }
        StallProbe probe;

        QElapsedTimer clock;
        probe.start();
        clock.start();
        // What this call does before returning lands in the probe's first gap, as the loop only
        // turns in spin.
        engine.loadPlaylists();
        QVERIFY(spin([&] { return !engine.priceRunning(); }, 600000));
        const double priceMs = double(clock.nsecsElapsed()) / 1e6;
        probe.stop();
        // Copied out now, because the news pass starts the same probe again and clears its gaps.
        const double priceLongest = probe.longest();
        const double priceP99 = probe.p99();
        // Hashing comes after the probe has stopped, so it isn't seen as a stall. The kept copy
        // must equal the original and the clip in place must differ, so a pass that burnt nothing
        // can't be reported as a fast one.
        for (int p = 0; p < kPriceSlides; ++p) {
            const QString untouched = Zelmar::untouchedVideoPath(QStringLiteral("VIDEO/clip%1.mp4").arg(p));
            QCOMPARE(md5Of(untouched), originals.at(p));
            QVERIFY2(md5Of(clips.at(p)) != originals.at(p), qPrintable(clips.at(p) + " was not burnt"));
        }

        QStringList types;
        QStringList screens;
        for (int f = 0; f < kFeeds; ++f) {
            types << QStringLiteral("WIDGETRSS");
            // Feeds are dealt out in turn, five to each screen: feed 0 goes to screen 1, feed 5 to
            // screen 2.
            screens << QString::number(f % 4 + 1);
        }
        probe.start();
        clock.restart();
        engine.setRssFeeds(types, screens, feeds, {}, QStringLiteral("NULL"), QStringLiteral("NULL"));
        QVERIFY(spin([&] { return !engine.rssState().timerActive; }, 600000));
        const double passMs = double(clock.nsecsElapsed()) / 1e6;
        probe.stop();
        const double busyLongest = probe.longest();
        const double busyP99 = probe.p99();
        // An address that is still remote would mean that the screen was left with a picture that
        // had not been fetched to disk.
        for (int s = 0; s < 4; ++s) {
            RssData *d = s == 0 ? engine.rssManager()->ecran1() : s == 1 ? engine.rssManager()->ecran2()
                                                         : s == 2 ? engine.rssManager()->ecran3()
                                                                  : engine.rssManager()->ecran4();
            for (const QString &a : d->adress())
                QVERIFY2(a.startsWith(QLatin1String("file:///")), qPrintable(a));
        }
        // The wait lets late entries arrive, and the comparison then demands exactly 160, so a
        // file fetched twice fails as well.
        QVERIFY(TestSupport::waitFor([&] { return server.requests().size() - curlRequests >= files.size(); }, 10000));
        QCOMPARE(server.requests().size() - curlRequests, files.size());

        // The same probe with the engine idle, for as long as the longer pass (at most 20 s).
        probe.start();
        // The condition never holds, so spin lasts its full timeout. Passes of 8 s and 35 s give
        // 20 s of idling.
        spin([] { return false; }, int(std::min(std::max(passMs, priceMs), 20000.0)));
        probe.stop();
        // The floor keeps the ratios below from dividing by zero if the idle run recorded no gap.
        const double idleLongest = std::max(probe.longest(), 0.001);
        const double idleP99 = std::max(probe.p99(), 0.001);

        std::printf("price pass: %d slides burnt on raspberry4 (1280x720 clips of 4 s, 640x180 labels over "
                    "loopback TLS)\n",
                    kPriceSlides);
        // A ratio above 1 means that the engine took longer than the commands run by hand.
        std::printf("  pass %.0f ms, by hand %.0f ms (curl the labels %.0f ms, then ffmpeg the same burns), "
                    "ratio %.2f\n",
                    priceMs, byHandMs, labelCurlMs, priceMs / byHandMs);
        std::printf("  GUI-thread stall during the pass: longest %.1f ms, p99 %.1f ms; busy/idle %.1f, p99 %.1f\n",
                    priceLongest, priceP99, priceLongest / idleLongest, priceP99 / idleP99);

        std::printf("news pass: %d feeds of %d items, %d pictures each, %.1f MiB over loopback\n", kFeeds, kItems,
                    kPictures, double(bytes) / 1048576.0);
        std::printf("  pass %.0f ms, curl %.0f ms for the same files, ratio %.1f\n", passMs, curlMs,
                    passMs / curlMs);
        // The tick count is derived from the pass time, not counted: 8000 ms gives 160.
        std::printf("  (the pass takes one step per tick of its 50 ms timer: %.0f ticks)\n", passMs / 50.0);
        std::printf("  GUI-thread stall during the pass: longest %.1f ms, p99 %.1f ms\n", busyLongest, busyP99);
        // The probe still holds the idle run here, so these are its raw figures without the floor.
        std::printf("  same probe idle:                  longest %.1f ms, p99 %.1f ms\n", probe.longest(),
                    probe.p99());
        std::printf("  ratio longest busy/idle %.1f, p99 %.1f\n", busyLongest / idleLongest, busyP99 / idleP99);
        // The goal is only printed beside the figure; a longer stall doesn't fail the run.
        std::printf("longest GUI-thread stall of both passes: %.1f ms (goal < 50 ms)\n",
                    std::max(busyLongest, priceLongest));
        std::printf("  cores: %ld online\n", sysconf(_SC_NPROCESSORS_ONLN));
        // Standard output is block-buffered when piped, so the report is pushed out before QtTest
        // goes on.
        std::fflush(stdout);
    }
};

// QImage needs no GUI application, so a core application is enough and the benchmark runs without
// a display.
QTEST_GUILESS_MAIN(BenchFeeds)
#include "bench_feeds.moc"
