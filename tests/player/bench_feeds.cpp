// News-feed benchmark (not a CTest test): one download pass over 20 loopback
// feeds of 200 items whose 7 newest carry a picture each, on the GUI thread
// of the engine. Prints the pass time beside curl fetching the same files,
// and the longest and 99th-percentile stall of the event loop seen by a
// 1 ms probe during the pass and, as reference, while idle for as long.
//   scripts/bench feeds
#include "engineenv.h"
#include "feedserver.h"
#include "messagelog.h"
#include "proxyresolver.h"
#include "zelmar.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QLocale>
#include <QRandomGenerator>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

constexpr int kFeeds = 20;
constexpr int kItems = 200;
constexpr int kPictures = 7;

// Gaps between the ticks of a 1 ms timer, in ms.
class StallProbe
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_gaps.append(double(m_clock.nsecsElapsed()) / 1e6);
            m_clock.restart();
        });
    }
    void start()
    {
        m_gaps.clear();
        m_clock.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double longest() const { return m_gaps.isEmpty() ? 0 : *std::max_element(m_gaps.cbegin(), m_gaps.cend()); }
    double p99() const
    {
        if (m_gaps.isEmpty())
            return 0;
        QList<double> sorted = m_gaps;
        std::sort(sorted.begin(), sorted.end());
        return sorted.at(qsizetype(double(sorted.size() - 1) * 0.99));
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    QList<double> m_gaps;
};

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

} // namespace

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
        const QLocale english(QLocale::English);
        QStringList feeds;
        QStringList files;
        qint64 bytes = 0;
        for (int f = 0; f < kFeeds; ++f) {
            QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>f</title>";
            for (int i = 0; i < kItems; ++i) {
                const QDateTime when = QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addSecs(qint64(i) * 600);
                doc += "<item><title>Feed " + QByteArray::number(f) + " item " + QByteArray::number(i)
                       + " &amp;eacute;t&amp;eacute;</title><description>" + QByteArray(300, 'd') + "</description><pubDate>"
                       + english.toString(when, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toUtf8()
                       + " +0100</pubDate>";
                if (i >= kItems - kPictures) {
                    const QString name = QStringLiteral("p%1_%2.png").arg(f).arg(i);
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
        for (const QString &url : files)
            curlArgs << QStringLiteral("-o") << QStringLiteral("/dev/null") << url;
        QElapsedTimer curlClock;
        curlClock.start();
        const TestSupport::ProcessResult curl = TestSupport::run(QStringLiteral("curl"), curlArgs, {}, 120000);
        const double curlMs = double(curlClock.nsecsElapsed()) / 1e6;
        QVERIFY(curl.finished && curl.exitCode == 0);
        QVERIFY(TestSupport::waitFor([&] { return server.requests().size() >= files.size(); }, 10000));
        const qsizetype curlRequests = server.requests().size();

        Zelmar engine;
        {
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
        QStringList types;
        QStringList screens;
        for (int f = 0; f < kFeeds; ++f) {
            types << QStringLiteral("WIDGETRSS");
            screens << QString::number(f % 4 + 1);
        }
        QElapsedTimer clock;
        probe.start();
        clock.start();
        engine.setRssFeeds(types, screens, feeds, {}, QStringLiteral("NULL"), QStringLiteral("NULL"));
        QVERIFY(TestSupport::waitFor([&] { return !engine.rssState().timerActive; }, 600000, 1));
        const double passMs = double(clock.nsecsElapsed()) / 1e6;
        probe.stop();
        const double busyLongest = probe.longest();
        const double busyP99 = probe.p99();
        for (int s = 0; s < 4; ++s) {
            RssData *d = s == 0 ? engine.rssManager()->ecran1() : s == 1 ? engine.rssManager()->ecran2()
                                                         : s == 2 ? engine.rssManager()->ecran3()
                                                                  : engine.rssManager()->ecran4();
            for (const QString &a : d->adress())
                QVERIFY2(a.startsWith(QLatin1String("file:///")), qPrintable(a));
        }
        QVERIFY(TestSupport::waitFor([&] { return server.requests().size() - curlRequests >= files.size(); }, 10000));
        QCOMPARE(server.requests().size() - curlRequests, files.size());

        // The same probe with the engine idle, for as long (at most 20 s).
        probe.start();
        QTest::qWait(int(std::min(passMs, 20000.0)));
        probe.stop();

        std::printf("news pass: %d feeds of %d items, %d pictures each, %.1f MiB over loopback\n", kFeeds, kItems,
                    kPictures, double(bytes) / 1048576.0);
        std::printf("  pass %.0f ms, curl %.0f ms for the same files, ratio %.1f\n", passMs, curlMs,
                    passMs / curlMs);
        std::printf("  GUI-thread stall during the pass: longest %.1f ms, p99 %.1f ms\n", busyLongest, busyP99);
        std::printf("  same probe idle:                  longest %.1f ms, p99 %.1f ms\n", probe.longest(),
                    probe.p99());
        std::printf("  ratio longest busy/idle %.1f, p99 %.1f\n", busyLongest / std::max(probe.longest(), 0.001),
                    busyP99 / std::max(probe.p99(), 0.001));
        std::printf("  cores: %ld online\n", sysconf(_SC_NPROCESSORS_ONLN));
        std::fflush(stdout);
    }
};

QTEST_GUILESS_MAIN(BenchFeeds)
#include "bench_feeds.moc"
