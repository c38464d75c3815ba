#include "mpvsocket.h"
#include "pixelpoller.h"
#include "programonscreen.h"
#include "threadcpu.h"
#include "videobox.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

#include <signal.h>

// The real program playing a playlist of videos and images, as a new box
// would, on both video paths: the embedded libmpv items ("raspberry5") and
// the pair of external mpv players ("zadizuvuv-erur-uvur"). A pixel poller
// watches the middle of the screen for three loops: every slide in order,
// the bad videos skipped without stopping the loop, no black spell.
namespace {

using OnScreen::programLog;
using OnScreen::slideStarts;
using OnScreen::loggedLengths;
using OnScreen::slideReveals;

// A slide of screen 1 on the program's slide clock: when the program armed
// it, and when its time ran out (its shot; -1 when it was stopped otherwise).
struct ClockedSlide
{
    QString name;
    qint64 armedMs = 0;
    qint64 shotMs = -1;
};

QList<ClockedSlide> clockedSlides(const QString &log)
{
    QList<ClockedSlide> slides;
    static const QRegularExpression named(QStringLiteral("slotNomAffiche= \"([^\"]*)\""));
    static const QRegularExpression start(QStringLiteral("Slide clock 1: start at (\\d+),"));
    static const QRegularExpression shot(QStringLiteral("Slide clock 1: shot at (\\d+),"));
    QString pending;
    for (const QString &line : log.split(QLatin1Char('\n'))) {
        if (const auto m = named.match(line); m.hasMatch()) {
            pending = m.captured(1);
        } else if (const auto c = start.match(line); c.hasMatch() && !pending.isEmpty()) {
            slides.append({pending, c.captured(1).toLongLong()});
            pending.clear();
        } else if (const auto t = shot.match(line); t.hasMatch() && !slides.isEmpty() && slides.last().shotMs < 0) {
            slides.last().shotMs = t.captured(1).toLongLong();
        }
    }
    return slides;
}

// Pictures on the screen before their slide: a change to the hue of slide k
// that happened wholly while slide k-1 ran, between the shot that ended
// slide k-2 and the shot that ended slide k-1, on the program's slide clock
// (the poller's clock too). The program puts a slide's picture up only once
// the slide before has ended, and a busy machine draws it late, never
// early; the poller's window of a change (from the last sample of the old
// colour to the answer that showed the new one) only widens with load,
// which can hide a picture shown early but never make one. `slideHue` names
// the hue a slide shows (none: it keeps the last picture).
QString shownEarly(const QList<PixelPoller::Change> &changes, const QList<ClockedSlide> &slides,
                   const std::function<QString(const QString &)> &slideHue,
                   const std::function<QString(QRgb)> &hue)
{
    QStringList early;
    for (qsizetype k = 2; k < slides.size(); ++k) {
        const QString h = slideHue(slides.at(k).name);
        const ClockedSlide &before = slides.at(k - 1);
        // A hue of either slide before may still be drawn late.
        if (h.isEmpty() || h == slideHue(before.name) || h == slideHue(slides.at(k - 2).name)
            || slides.at(k - 2).shotMs < 0 || before.shotMs < 0)
            continue;
        for (const PixelPoller::Change &c : changes) {
            if (c.beforeNs / 1000000 > slides.at(k - 2).shotMs && c.seenNs / 1000000 < before.shotMs && hue(c.colour) == h) {
                early << QStringLiteral("%1 seen %2 ms before %3 ended").arg(slides.at(k).name)
                             .arg(before.shotMs - c.seenNs / 1000000).arg(before.name);
                break;
            }
        }
    }
    return early.join(QStringLiteral(", "));
}

// The lengths of the slides named `names` on the program's slide clock, all
// at least `minMs`: those that fall short, and in `all` every one read.
QString shortSlides(const QString &log, const QStringList &names, qint64 minMs, QStringList *all)
{
    QStringList off;
    const auto starts = slideStarts(log);
    for (const QString &name : names) {
        for (qint64 ms : loggedLengths(starts, name)) {
            *all << QStringLiteral("%1 %2").arg(name).arg(ms);
            if (ms < minMs)
                off << QStringLiteral("%1 %2 ms").arg(name).arg(ms);
        }
    }
    return off.join(QStringLiteral(", "));
}

// Two platforms, three loops each and a stale-video run: a loaded machine
// needs more than the test library's five minutes for the whole (its watch
// ran out at 573 s of the whole run beside sixteen stressors); within the
// suite's time-out of 1,500 s.
[[maybe_unused]] const bool kLongRun = qputenv("QTEST_FUNCTION_TIMEOUT", "1440000");

const QSize kScreen(640, 360);
const QPoint kProbe(320, 180);

struct Hue
{
    const char *name;
    QColor colour;
};
// One hue per slide that shows something.
const Hue kHues[] = {
    {"video-1", QColor(220, 40, 40)},     // first video
    {"image", QColor(40, 200, 40)},       // image slide
    {"untagged", QColor(40, 40, 220)},    // image slide whose video entry is "NULL"
    {"missing", QColor(220, 220, 40)},    // image of the slide whose video is missing
    // Not on the way of any cross-fade between two other slides.
    {"video-2", QColor(200, 40, 200)},    // second video
};

// By hue, not level: a slide faded over black is still that slide (the
// embedded players fade a video in from half its level).
QString classify(QRgb c)
{
    const int top = qMax(qRed(c), qMax(qGreen(c), qBlue(c)));
    if (top < 30)
        return QStringLiteral("black");
    for (const Hue &h : kHues) {
        const double scale = double(qMax(h.colour.red(), qMax(h.colour.green(), h.colour.blue()))) / top;
        if (qAbs(qRed(c) * scale - h.colour.red()) < 50 && qAbs(qGreen(c) * scale - h.colour.green()) < 50
            && qAbs(qBlue(c) * scale - h.colour.blue()) < 50)
            return QString::fromLatin1(h.name);
    }
    return QString();
}

struct Token
{
    QString name;
    qint64 ms = 0;
};

// What the screen showed, slide by slide: spells of a known hue of at least
// 200 ms (shorter ones are cross-fades), black spells of at least `blackMs`
// (500 by default); the same hue on both sides of a short spell is one token.
// A fade changes the colour every frame: its steps of one hue are one spell.
QList<Token> tokens(const QList<PixelPoller::Change> &changes, qint64 endNs, qint64 blackMs = 500)
{
    QList<Token> spells;
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const qint64 until = i + 1 < changes.size() ? changes.at(i + 1).atNs : endNs;
        const qint64 ms = (until - changes.at(i).atNs) / 1000000;
        const QString name = classify(changes.at(i).colour);
        if (!spells.isEmpty() && spells.last().name == name)
            spells.last().ms += ms;
        else
            spells.append({name, ms});
    }
    QList<Token> out;
    for (const Token &spell : std::as_const(spells)) {
        if (spell.name.isEmpty() || spell.ms < (spell.name == QLatin1String("black") ? blackMs : 200))
            continue;
        if (!out.isEmpty() && out.last().name == spell.name)
            out.last().ms += spell.ms;
        else
            out.append(spell);
    }
    return out;
}

// Red, green ("image"), blue (`blue`) by the leading channel; black below 30.
QString leadingHue(QRgb c, const QString &blue)
{
    const int top = qMax(qRed(c), qMax(qGreen(c), qBlue(c)));
    if (top < 30)
        return QStringLiteral("black");
    if (qRed(c) == top && qRed(c) > 2 * qMax(qGreen(c), qBlue(c)))
        return QStringLiteral("red");
    if (qGreen(c) == top && qGreen(c) > 2 * qMax(qRed(c), qBlue(c)))
        return QStringLiteral("image");
    if (qBlue(c) == top && qBlue(c) > 2 * qMax(qRed(c), qGreen(c)))
        return blue;
    return QString();
}

struct Spell
{
    QString name;
    qint64 ms = 0;
};

// What the screen showed from `sinceNs` on, as `hue` names its colours:
// spells of one name, and in `shown` those of 200 ms or more that are named
// and not black (the same name on both sides of a shorter one is one).
void spellsSince(const QList<PixelPoller::Change> &changes, qint64 sinceNs, qint64 endNs,
                 const std::function<QString(QRgb)> &hue, QList<Spell> *spells, QList<Spell> *shown)
{
    spells->clear();
    shown->clear();
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const qint64 from = qMax(changes.at(i).atNs, sinceNs);
        const qint64 until = i + 1 < changes.size() ? changes.at(i + 1).atNs : endNs;
        if (until <= sinceNs)
            continue;
        const QString name = hue(changes.at(i).colour);
        const qint64 ms = (until - from) / 1000000;
        if (!spells->isEmpty() && spells->last().name == name)
            spells->last().ms += ms;
        else
            spells->append({name, ms});
    }
    for (const Spell &s : std::as_const(*spells)) {
        if (s.name.isEmpty() || s.name == QLatin1String("black") || s.ms < 200)
            continue;
        if (!shown->isEmpty() && shown->last().name == s.name)
            shown->last().ms += s.ms;
        else
            shown->append(s);
    }
}

// The ends of the program's day logs in `dataRoot`, for a failed run; the
// whole logs are kept in the build's artifacts folder (a loaded machine's
// failure is seldom in the last lines).
void printLogTails(const QString &dataRoot)
{
    const QString artifacts = TestSupport::binaryDir() + QStringLiteral("/artifacts");
    QDir().mkpath(artifacts);
    QString row = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        row += QLatin1Char('-') + QString::fromLatin1(QTest::currentDataTag());
    row.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
    const QStringList logs = QDir(dataRoot).entryList({QStringLiteral("Qdebug-*.txt")}, QDir::Files);
    for (const QString &log : logs) {
        const QByteArray text = TestSupport::readFile(dataRoot + QLatin1Char('/') + log);
        const QString kept = artifacts + QStringLiteral("/videoendtoend-%1-%2").arg(row, log);
        TestSupport::writeFile(kept, text);
        qWarning().noquote() << log << "(tail; the whole log in" << kept << "):\n"
                             << QString::fromUtf8(text.right(6000));
    }
}

QString describe(const QList<Token> &list)
{
    QStringList parts;
    for (const Token &t : list)
        parts << QStringLiteral("%1 %2ms").arg(t.name).arg(t.ms);
    return parts.join(QStringLiteral(", "));
}

// Three loops in order from the first video's first showing on.
bool threeLoops(const QList<Token> &list)
{
    QStringList names;
    for (const Token &t : list)
        names << t.name;
    const qsizetype first = names.indexOf(QStringLiteral("video-1"));
    if (first < 0)
        return false;
    QStringList expected;
    for (int loop = 0; loop < 3; ++loop)
        for (const Hue &h : kHues)
            expected << QString::fromLatin1(h.name);
    return names.mid(first, expected.size()) == expected;
}

// Black frames at the change between two slides that both show a picture
// (the slide with a missing video shows its picture): the last picture stays
// up until the next one is loaded, so none is black for a single frame.
QString blackBetweenPictures(const QList<Token> &fine)
{
    const auto picture = [](const QString &name) {
        return name == QLatin1String("image") || name == QLatin1String("untagged") || name == QLatin1String("missing");
    };
    QStringList found;
    for (qsizetype i = 1; i + 1 < fine.size(); ++i) {
        if (fine.at(i).name == QLatin1String("black") && picture(fine.at(i - 1).name) && picture(fine.at(i + 1).name)
            && fine.at(i - 1).name != fine.at(i + 1).name)
            found << QStringLiteral("%1 -> black %2ms -> %3").arg(fine.at(i - 1).name).arg(fine.at(i).ms).arg(fine.at(i + 1).name);
    }
    return found.join(QStringLiteral(", "));
}

// Pings the program's local WebSocket server (port 3300) every 10 ms and
// keeps the longest round trip: the program answers on its GUI thread, so a
// round trip is at least as long as any stall of that thread meanwhile. (The
// maintenance port 1234 is not opened on the external players' platform.)
// It also keeps the most CPU time the program's GUI thread ran during one
// round trip: the part of a stall that is the program's own work, which the
// machine's load does not stretch. Asked this often, a stall's work falls
// almost whole inside one round trip.
class GuiProbe : public QObject
{
public:
    bool start()
    {
        // The port opens once the program has built its back end.
        const bool connected = TestSupport::waitFor([this] {
            m_socket.abort();
            m_socket.connectToHost(QHostAddress::LocalHost, 3300);
            if (!m_socket.waitForConnected(1000))
                return false;
            m_socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1:3300\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
            QByteArray head;
            while (!head.contains("\r\n\r\n") && m_socket.waitForReadyRead(3000))
                head += m_socket.readAll();
            m_buffer = head.mid(head.indexOf("\r\n\r\n") + 4);
            return head.startsWith("HTTP/1.1 101");
        }, 30000, 200);
        if (!connected)
            return false;
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] {
            m_buffer += m_socket.readAll();
            // Server frames are not masked: 2 bytes, then 2 or 8 of length.
            while (m_buffer.size() >= 2) {
                const int opcode = quint8(m_buffer.at(0)) & 0x0f;
                qint64 length = quint8(m_buffer.at(1)) & 0x7f;
                int head = 2;
                if (length == 126) {
                    if (m_buffer.size() < 4)
                        return;
                    length = (quint8(m_buffer.at(2)) << 8) | quint8(m_buffer.at(3));
                    head = 4;
                } else if (length == 127) {
                    if (m_buffer.size() < 10)
                        return;
                    length = 0;
                    for (int k = 2; k < 10; ++k)
                        length = (length << 8) | quint8(m_buffer.at(k));
                    head = 10;
                }
                if (m_buffer.size() < head + length)
                    return;
                m_buffer.remove(0, head + length);
                if (opcode == 0xA && m_sent.isValid()) {
                    m_longestMs = qMax(m_longestMs, m_sent.elapsed());
                    m_longestCpuMs = qMax(m_longestCpuMs, m_cpu.ms());
                    ++m_answers;
                    m_sent.invalidate();
                }
            }
        });
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // One ping at a time: a stalled program is timed once.
            if (m_sent.isValid())
                return;
            m_cpu.start();
            m_sent.start();
            m_socket.write(QByteArray("\x89\x80\0\0\0\0", 6)); // masked, empty
        });
        m_timer.start(10);
        return true;
    }
    // A ping still unanswered counts for what it waited so far.
    qint64 longestMs() const { return qMax(m_longestMs, m_sent.isValid() ? m_sent.elapsed() : 0); }
    // The program whose GUI thread's CPU time is kept (its process id).
    void watch(qint64 pid) { m_cpu.watch(pid); }
    qint64 longestCpuMs() const { return qMax(m_longestCpuMs, m_sent.isValid() ? m_cpu.ms() : 0); }
    int answers() const { return m_answers; }

private:
    TestSupport::ThreadCpuSpan m_cpu;
    qint64 m_longestCpuMs = 0;
    QTcpSocket m_socket;
    QTimer m_timer;
    QByteArray m_buffer;
    QElapsedTimer m_sent;
    qint64 m_longestMs = 0;
    int m_answers = 0;
};

} // namespace

class TestVideoEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_clips;

private slots:
    void initTestCase()
    {
        QVERIFY(VideoBox::makeClip(m_clips.filePath("v1.mp4"), kHues[0].colour, "2", 25, QSize(320, 180)));
        QVERIFY(VideoBox::makeClip(m_clips.filePath("v2.mp4"), kHues[4].colour, "2", 25, QSize(320, 180)));
    }

    void playlistLoopsInOrder_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::newRow("embedded libmpv") << "raspberry5";
        QTest::newRow("external mpv pair") << "zadizuvuv-erur-uvur";
    }
    void playlistLoopsInOrder()
    {
        if (TestSupport::kSanitized)
            QSKIP("times on screen: the sanitized program runs several times slower");
        QFETCH(QString, platform);
        TestSupport::DataRoot root(QStringLiteral("debian"));
        const QString media = root.file(QStringLiteral("ZELMAR"));
        QVERIFY(QDir().mkpath(media + "/VIDEO"));
        QVERIFY(QFile::copy(m_clips.filePath("v1.mp4"), media + "/VIDEO/first clip.mp4"));
        QVERIFY(QFile::copy(m_clips.filePath("v2.mp4"), media + "/VIDEO/second#2.mp4"));
        QVERIFY(TestSupport::writeFile(media + "/VIDEO/empty.mp4", QByteArray()));
        QVERIFY(VideoBox::makeImage(media + "/IMAGE/image.png", kHues[1].colour, kScreen));
        QVERIFY(VideoBox::makeImage(media + "/IMAGE/untagged.png", kHues[2].colour, kScreen));
        QVERIFY(VideoBox::makeImage(media + "/IMAGE/missing.png", kHues[3].colour, kScreen));
        using VideoBox::slide;
        const PlaylistContent content = VideoBox::playlist({
            slide("", "VIDEO/first clip.mp4", 2, "video-1"),
            slide("IMAGE/image.png", "", 2, "image"),
            slide("IMAGE/untagged.png", "NULL", 2, "untagged"),
            slide("IMAGE/missing.png", "VIDEO/not-there.mp4", 2, "missing"),
            slide("", "VIDEO/empty.mp4", 2, "empty"),
            slide("", "VIDEO/second#2.mp4", 2, "video-2"),
        });
        QVERIFY(PlaylistTree(root.path()).writeMain(content));

        XvfbServer server({kScreen, 24, false}); // declared first: it outlives the program
        QString failure;
        QVERIFY2(server.start(&failure), qPrintable(failure));
        VideoBox::Box box;
        QProcess dumaro;
        const QString output = root.file(QStringLiteral("program-output.txt"));
        QVERIFY2(box.start(dumaro, server, root.path(), platform, output, &failure), qPrintable(failure));
        bool passed = false;
        const auto report = qScopeGuard([&] {
            TestSupport::stopProcess(dumaro);
            if (passed)
                return;
            printLogTails(root.path());
            qWarning().noquote() << "program output (tail):\n"
                                 << QString::fromLocal8Bit(TestSupport::readFile(output).right(3000));
        });

        PixelPoller poller(server.display(), QRect(kProbe, QSize(1, 1)));
        QVERIFY2(poller.start(&failure), qPrintable(failure));
        QVERIFY2(TestSupport::waitFor([&] { return classify(poller.current()) == "video-1"; }, 60000, 20),
                 "the first video never showed");
        QList<Token> seen;
        TestSupport::waitFor([&] {
            seen = tokens(poller.changes(), PixelPoller::now());
            return threeLoops(seen) || dumaro.state() != QProcess::Running;
        }, 100000, 250);
        poller.stop();
        QVERIFY2(dumaro.state() == QProcess::Running, "the program ended");
        qInfo().noquote() << platform << "screen:" << describe(seen);
        QVERIFY2(threeLoops(seen), qPrintable(describe(seen)));
        // A video is never cut short: each video slide keeps its clip's 2 s
        // from its first frame on the program's slide clock, and the next
        // slide's picture is not drawn while a slide still runs. How long
        // the last frame then stays until the next slide's first is drawn
        // is the machine's (scripts/bench video-handover measures it).
        const QString log = programLog(root.path());
        QStringList lengths;
        const QString cut = shortSlides(log, {QStringLiteral("video-1"), QStringLiteral("video-2")}, 1950, &lengths);
        qInfo().noquote() << platform << "video slides (ms on the program's clock):" << lengths.join(", ");
        QVERIFY2(lengths.size() >= 4, qPrintable(QStringLiteral("video slides logged: ") + lengths.join(", ")));
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("video slides cut short: ") + cut));
        const QString early = shownEarly(poller.changes(), clockedSlides(log),
                                         [](const QString &slide) { return slide == QLatin1String("empty") ? QString() : slide; },
                                         classify);
        QVERIFY2(early.isEmpty(), qPrintable(early + QStringLiteral(" in ") + describe(seen)));
        // Black of a frame or more (the poller reads about every 10 ms).
        const QString flash = blackBetweenPictures(tokens(poller.changes(), PixelPoller::now(), 20));
        QVERIFY2(flash.isEmpty(), qPrintable(flash));
        passed = true;
    }

    // A red clip, a corrupt video, an image and a full-HD blue clip that
    // goes to the player that showed red: the corrupt video, failed while it
    // waited for its slide, is passed over with no black between the
    // pictures; the blue clip never starts with red up. Two loops in order.
    void staleAndFailedVideos_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QByteArray>("render");
        QTest::newRow("embedded converted") << "raspberry5" << QByteArray("software");
        QTest::newRow("embedded OpenGL") << "raspberry5" << QByteArray("opengl");
        QTest::newRow("external mpv pair") << "zadizuvuv-erur-uvur" << QByteArray();
    }
    void staleAndFailedVideos()
    {
        if (TestSupport::kSanitized)
            QSKIP("times on screen: the sanitized program runs several times slower");
        QFETCH(QString, platform);
        QFETCH(QByteArray, render);
        TestSupport::DataRoot root(QStringLiteral("debian"));
        const QString media = root.file(QStringLiteral("ZELMAR"));
        QVERIFY(QDir().mkpath(media + "/VIDEO"));
        const QString large = m_clips.filePath("large.mp4");
        if (!QFileInfo::exists(large))
            QVERIFY(VideoBox::makeClip(large, QColor(40, 40, 220), "3", 25, QSize(1920, 1080)));
        QVERIFY(QFile::copy(m_clips.filePath("v1.mp4"), media + "/VIDEO/red.mp4"));
        QVERIFY(QFile::copy(large, media + "/VIDEO/large.mp4"));
        QByteArray junk(256 * 1024, '\0');
        for (qsizetype i = 0; i < junk.size(); ++i)
            junk[i] = char((i * 7919) >> 3);
        QVERIFY(TestSupport::writeFile(media + "/VIDEO/corrupt.mp4", junk));
        QVERIFY(VideoBox::makeImage(media + "/IMAGE/image.png", QColor(40, 200, 40), kScreen));
        using VideoBox::slide;
        QVERIFY(PlaylistTree(root.path()).writeMain(VideoBox::playlist({
            slide("", "VIDEO/red.mp4", 2, "red"),
            slide("", "VIDEO/corrupt.mp4", 4, "corrupt"),
            slide("IMAGE/image.png", "", 2, "image"),
            slide("", "VIDEO/large.mp4", 3, "large"),
        })));

        if (render.isEmpty())
            qunsetenv("KELVO_MPV_RENDER");
        else
            qputenv("KELVO_MPV_RENDER", render);
        const auto restore = qScopeGuard([] { qunsetenv("KELVO_MPV_RENDER"); });
        XvfbServer server({kScreen, 24, false});
        QString failure;
        QVERIFY2(server.start(&failure), qPrintable(failure));
        VideoBox::Box box;
        QProcess dumaro;
        const QString output = root.file(QStringLiteral("program-output.txt"));
        QVERIFY2(box.start(dumaro, server, root.path(), platform, output, &failure), qPrintable(failure));
        const auto stop = qScopeGuard([&] { TestSupport::stopProcess(dumaro); });

        // Red, green, blue by the leading channel; black below 30.
        const auto hue = [](QRgb c) { return leadingHue(c, QStringLiteral("large")); };
        PixelPoller poller(server.display(), QRect(kProbe, QSize(1, 1)));
        QVERIFY2(poller.start(&failure), qPrintable(failure));
        QVERIFY2(TestSupport::waitFor([&] { return hue(poller.current()) == "red"; }, 60000, 20),
                 "the first video never showed");
        const qint64 since = PixelPoller::now();
        QList<Spell> spells, shown;
        const QStringList cycle{"red", "image", "large"};
        const auto analyse = [&] {
            spellsSince(poller.changes(), since, PixelPoller::now(), hue, &spells, &shown);
            return shown.size() > 2 * cycle.size() || dumaro.state() != QProcess::Running;
        };
        TestSupport::waitFor(analyse, 120000, 250);
        poller.stop();
        analyse();
        QStringList seen, blacks;
        for (const Spell &s : std::as_const(shown))
            seen << QStringLiteral("%1 %2ms").arg(s.name).arg(s.ms);
        // Black at all from the first red on, however short: how long a
        // black spell lasts is the machine's, that there is one the program's.
        for (qsizetype i = 0; i < spells.size(); ++i) {
            const Spell &s = spells.at(i);
            if (s.name == QLatin1String("black"))
                blacks << QStringLiteral("%1 ms after %2").arg(s.ms).arg(i > 0 ? spells.at(i - 1).name : "-");
        }
        qInfo().noquote() << QTest::currentDataTag() << "screen:" << seen.join(", ") << "| black spells:"
                          << blacks.join(", ");
        QVERIFY2(dumaro.state() == QProcess::Running, "the program ended");
        // Two loops in order: red never comes back on the blue slide.
        for (qsizetype i = 0; i <= 2 * cycle.size(); ++i)
            QVERIFY2(i < shown.size() && shown.at(i).name == cycle.at(i % cycle.size()), qPrintable(seen.join(", ")));
        // The corrupt video costs no black (11 s of it once): the last
        // picture stays until the next slide's first is drawn, however long
        // a loaded machine takes to draw it.
        QVERIFY2(blacks.isEmpty(), qPrintable(blacks.join(", ") + QStringLiteral(" in ") + seen.join(", ")));
    }

    // A video slide interrupted by a "Haute" picture again and again: the
    // video's frame stays until the interruption's picture is drawn, and
    // back from each interruption the video's picture follows the
    // interruption's, with no black between (a player set up again must not
    // show its empty output), nor dimmed (the video fades in over the
    // interruption's picture, not over the black cover). Not one black
    // sample: however long the picture takes to load, the frame is up
    // meanwhile.
    void interruptionBackToVideo_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QByteArray>("render");
        QTest::newRow("embedded converted") << "raspberry5" << QByteArray("software");
        QTest::newRow("embedded OpenGL") << "raspberry5" << QByteArray("opengl");
        // The external pair still stops at once when new lists are laid
        // out: its black lasts as long as the machine is slow, so no bound
        // of it judges the program.
    }
    void interruptionBackToVideo()
    {
        if (TestSupport::kSanitized)
            QSKIP("times on screen: the sanitized program runs several times slower");
        QFETCH(QString, platform);
        QFETCH(QByteArray, render);
        TestSupport::DataRoot root(QStringLiteral("debian"));
        const QString media = root.file(QStringLiteral("ZELMAR"));
        QVERIFY(QDir().mkpath(media + "/VIDEO"));
        const QString clip = m_clips.filePath("long-red.mp4");
        if (!QFileInfo::exists(clip))
            QVERIFY(VideoBox::makeClip(clip, QColor(220, 40, 40), "12", 25, QSize(320, 180)));
        QVERIFY(QFile::copy(clip, media + "/VIDEO/red.mp4"));
        QVERIFY(VideoBox::makeImage(media + "/IMAGE/image.png", QColor(40, 200, 40), kScreen));
        QVERIFY(VideoBox::makeImage(media + "/IMAGE/haute.png", QColor(40, 40, 220), kScreen));
        using VideoBox::slide;
        PlaylistContent haute = VideoBox::playlist({slide("IMAGE/haute.png", "", 2, "haute")});
        haute.type(QStringLiteral("Haute")).name(QStringLiteral("haute")).set(QStringLiteral("FREQUENCE"),
                                                                              QStringLiteral("00:00:05"));
        // Loaded in reverse name order: B (0) ordinary, A (1) Haute.
        const PlaylistTree tree(root.path());
        QVERIFY(tree.writeFolder(QStringLiteral("B_PLAYLIST"),
                                 VideoBox::playlist({slide("", "VIDEO/red.mp4", 12, "red"),
                                                     slide("IMAGE/image.png", "", 2, "image")})));
        QVERIFY(tree.writeFolder(QStringLiteral("A_PLAYLIST"), haute));

        if (render.isEmpty())
            qunsetenv("KELVO_MPV_RENDER");
        else
            qputenv("KELVO_MPV_RENDER", render);
        const auto restore = qScopeGuard([] { qunsetenv("KELVO_MPV_RENDER"); });
        XvfbServer server({kScreen, 24, false});
        QString failure;
        QVERIFY2(server.start(&failure), qPrintable(failure));
        VideoBox::Box box;
        QProcess dumaro;
        QVERIFY2(box.start(dumaro, server, root.path(), platform, root.file("program-output.txt"), &failure),
                 qPrintable(failure));
        bool passed = false;
        const auto stop = qScopeGuard([&] {
            TestSupport::stopProcess(dumaro);
            if (!passed)
                printLogTails(root.path());
        });

        // A hue well under its level is a picture dimmed over black (a
        // video faded in from half its level over the black cover).
        const auto hue = [](QRgb c) {
            const QString h = leadingHue(c, QStringLiteral("haute"));
            const int top = qMax(qRed(c), qMax(qGreen(c), qBlue(c)));
            return !h.isEmpty() && h != QLatin1String("black") && top < 150 ? QStringLiteral("dim") : h;
        };
        PixelPoller poller(server.display(), QRect(kProbe, QSize(1, 1)));
        QVERIFY2(poller.start(&failure), qPrintable(failure));
        QVERIFY2(TestSupport::waitFor([&] { return hue(poller.current()) == "red"; }, 60000, 20),
                 "the video never showed");
        const qint64 since = PixelPoller::now();
        QList<Spell> spells, shown;
        // Returns from an interruption to the video.
        const auto returns = [&] {
            int count = 0;
            for (qsizetype i = 1; i < shown.size(); ++i)
                count += shown.at(i - 1).name == QLatin1String("haute") && shown.at(i).name == QLatin1String("red");
            return count;
        };
        const auto analyse = [&] {
            spellsSince(poller.changes(), since, PixelPoller::now(), hue, &spells, &shown);
            return returns() >= 3 || dumaro.state() != QProcess::Running;
        };
        TestSupport::waitFor(analyse, 120000, 250);
        poller.stop();
        analyse();
        QStringList seen, blacks;
        for (const Spell &s : std::as_const(shown))
            seen << QStringLiteral("%1 %2ms").arg(s.name).arg(s.ms);
        for (qsizetype i = 0; i < spells.size(); ++i)
            if (spells.at(i).name == QLatin1String("black") || spells.at(i).name == QLatin1String("dim"))
                blacks << QStringLiteral("%1 %2 ms after %3").arg(spells.at(i).name).arg(spells.at(i).ms)
                              .arg(i > 0 ? spells.at(i - 1).name : "-");
        qInfo().noquote() << QTest::currentDataTag() << "screen:" << seen.join(", ") << "| black:" << blacks.join(", ");
        QVERIFY2(dumaro.state() == QProcess::Running, "the program ended");
        QVERIFY2(returns() >= 3, qPrintable(seen.join(", ")));
        QVERIFY2(blacks.isEmpty(), qPrintable(blacks.join(", ") + QStringLiteral(" in ") + seen.join(", ")));
        passed = true;
    }

    // A video, a file of sound only straight after it, a picture, a file of
    // sound only without a picture of its own and one with its picture, the
    // sounds timed by their file's length: the video's last frame stays over
    // the sound after it and until the picture is drawn over it, and the
    // other sounds play to their end with the last picture (then their own)
    // up. Not a frame of black (20 ms) from the video's end to the next video.
    //
    // A player of the external pair slower to start than the page's wait
    // for a length (its sound output probed on a loaded machine: 12 s of
    // work here before each sound file's player runs) tells the length with
    // its first status: the sound keeps its whole time.
    void soundAndPictureChanges_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QByteArray>("render");
        QTest::addColumn<int>("slowStartS");
        QTest::newRow("embedded converted") << "raspberry5" << QByteArray("software") << 0;
        QTest::newRow("embedded OpenGL") << "raspberry5" << QByteArray("opengl") << 0;
        QTest::newRow("external mpv pair") << "zadizuvuv-erur-uvur" << QByteArray() << 0;
        QTest::newRow("external mpv pair, sound players slow to start") << "zadizuvuv-erur-uvur" << QByteArray() << 12;
    }
    void soundAndPictureChanges()
    {
        if (TestSupport::kSanitized)
            QSKIP("times on screen: the sanitized program runs several times slower");
        QFETCH(QString, platform);
        QFETCH(QByteArray, render);
        QFETCH(int, slowStartS);
        TestSupport::DataRoot root(QStringLiteral("debian"));
        const QString media = root.file(QStringLiteral("ZELMAR"));
        QVERIFY(QDir().mkpath(media + "/VIDEO"));
        QVERIFY(QFile::copy(m_clips.filePath("v1.mp4"), media + "/VIDEO/red.mp4"));
        for (const auto &[name, seconds] : {std::pair{"buzz.mp3", "2"}, std::pair{"hum.mp3", "2"}, std::pair{"tune.mp3", "3"}})
            QVERIFY(VideoBox::makeSound(media + "/VIDEO/" + name, seconds));
        QVERIFY(VideoBox::makeImage(media + "/IMAGE/green.png", QColor(40, 200, 40), kScreen));
        QVERIFY(VideoBox::makeImage(media + "/IMAGE/yellow.png", QColor(210, 210, 40), kScreen));
        using VideoBox::slide;
        QVERIFY(PlaylistTree(root.path()).writeMain(VideoBox::playlist({
            slide("", "VIDEO/red.mp4", 2, "red"),
            slide("", "VIDEO/buzz.mp3", 0, "buzz"),
            slide("IMAGE/green.png", "", 2, "green"),
            slide("", "VIDEO/hum.mp3", 0, "hum"),
            slide("IMAGE/yellow.png", "VIDEO/tune.mp3", 0, "tune"),
        })));

        if (render.isEmpty())
            qunsetenv("KELVO_MPV_RENDER");
        else
            qputenv("KELVO_MPV_RENDER", render);
        const auto restore = qScopeGuard([] { qunsetenv("KELVO_MPV_RENDER"); });
        XvfbServer server({kScreen, 24, false});
        QString failure;
        QVERIFY2(server.start(&failure), qPrintable(failure));
        VideoBox::Box box;
        if (slowStartS > 0)
            QVERIFY(box.addProgram(QStringLiteral("stdbuf"),
                                   QStringLiteral("#!/bin/bash\n"
                                                  "case \"$*\" in *.mp3*) end=$((SECONDS + %1))\n"
                                                  "  while [ $SECONDS -lt $end ]; do :; done ;; esac\n"
                                                  "exec /usr/bin/stdbuf \"$@\"\n")
                                       .arg(slowStartS)
                                       .toUtf8()));
        QProcess dumaro;
        const QString output = root.file(QStringLiteral("program-output.txt"));
        QVERIFY2(box.start(dumaro, server, root.path(), platform, output, &failure), qPrintable(failure));
        bool passed = false;
        const auto stop = qScopeGuard([&] {
            TestSupport::stopProcess(dumaro);
            if (passed)
                return;
            printLogTails(root.path());
        });

        const auto hue = [](QRgb c) {
            const int r = qRed(c), g = qGreen(c), b = qBlue(c);
            if (qMax(r, qMax(g, b)) < 30)
                return QStringLiteral("black");
            if (r > 2 * qMax(g, b))
                return QStringLiteral("red");
            // The picture's own green (40, 200, 40), not the darker mix of
            // its cross-fade to yellow.
            if (g > 2 * qMax(r, b) && g >= 185)
                return QStringLiteral("green");
            if (qMin(r, g) > 3 * b && qAbs(r - g) < 40)
                return QStringLiteral("yellow");
            return QString();
        };
        PixelPoller poller(server.display(), QRect(kProbe, QSize(1, 1)));
        QVERIFY2(poller.start(&failure), qPrintable(failure));
        QVERIFY2(TestSupport::waitFor([&] { return hue(poller.current()) == "red"; }, 60000, 20),
                 "the video never showed");
        const qint64 since = PixelPoller::now();
        QList<Spell> spells;
        // Spells of one hue from the first red on. The mixed colours of the
        // cross-fade from green to yellow go to yellow: the tune's slide
        // starts with that fade and its time runs from there (counted for
        // green, the first three quarters of the 1.5 s fade took as much
        // from the tune's picture). Other mixed colours go to the spell
        // before them.
        const auto analyse = [&] {
            spells.clear();
            const QList<PixelPoller::Change> changes = poller.changes();
            const qint64 end = PixelPoller::now();
            qint64 mixed = 0;
            const auto add = [&](const QString &name, qint64 ms) {
                if (!spells.isEmpty() && spells.last().name == name)
                    spells.last().ms += ms;
                else
                    spells.append({name, ms});
            };
            for (qsizetype i = 0; i < changes.size(); ++i) {
                const qint64 from = qMax(changes.at(i).atNs, since);
                const qint64 until = i + 1 < changes.size() ? changes.at(i + 1).atNs : end;
                if (until <= since)
                    continue;
                const QString name = hue(changes.at(i).colour);
                const qint64 ms = (until - from) / 1000000;
                if (name.isEmpty() && !spells.isEmpty()) {
                    mixed += ms;
                    continue;
                }
                const bool fadeIn = name == QLatin1String("yellow") && !spells.isEmpty()
                                    && spells.last().name == QLatin1String("green");
                if (mixed > 0 && !fadeIn)
                    spells.last().ms += mixed;
                add(name, ms + (fadeIn ? mixed : 0));
                mixed = 0;
            }
            if (mixed > 0)
                spells.last().ms += mixed;
            // Black under a frame (20 ms) is no black on screen.
            for (qsizetype k = spells.size() - 2; k > 0; --k) {
                if (spells.at(k).name != QLatin1String("black") || spells.at(k).ms >= 20)
                    continue;
                spells[k - 1].ms += spells.at(k).ms;
                if (spells.at(k - 1).name == spells.at(k + 1).name) {
                    spells[k - 1].ms += spells.at(k + 1).ms;
                    spells.remove(k, 2);
                } else {
                    spells.remove(k);
                }
            }
            int reds = 0;
            for (const Spell &sp : std::as_const(spells))
                reds += sp.name == QLatin1String("red") ? 1 : 0;
            return reds >= 3 || dumaro.state() != QProcess::Running;
        };
        TestSupport::waitFor(analyse, 120000 + 4 * slowStartS * 1000, 250);
        poller.stop();
        analyse();
        QStringList seen;
        for (const Spell &sp : std::as_const(spells))
            seen << QStringLiteral("%1 %2ms").arg(sp.name).arg(sp.ms);
        qInfo().noquote() << QTest::currentDataTag() << "screen:" << seen.join(", ");
        QVERIFY2(dumaro.state() == QProcess::Running, "the program ended");
        // Two loops: red through the video and the buzz, green through the
        // picture's slide and the hum, then yellow for the tune; black only
        // as the video starts.
        qsizetype i = 0;
        for (int loop = 0; loop < 2; ++loop) {
            for (const char *name : {"red", "green", "yellow"}) {
                QVERIFY2(i < spells.size() && spells.at(i).name == QLatin1String(name),
                         qPrintable(QStringLiteral("%1 expected: %2").arg(name, seen.join(", "))));
                ++i;
            }
            if (i < spells.size() && spells.at(i).name == QLatin1String("black"))
                ++i;
        }
        // Each slide has its time on the program's slide clock: the video
        // and the picture their 2 s, each sound its file's length from its
        // player's start (which a loaded machine makes late), the tune 3 s.
        // How long a starved screen then took to draw each change is the
        // machine's, not the program's.
        const QString log = programLog(root.path());
        QStringList lengths;
        QString cut = shortSlides(log, {QStringLiteral("red"), QStringLiteral("buzz"), QStringLiteral("green"),
                                        QStringLiteral("hum")}, 1950, &lengths);
        const QString cutTune = shortSlides(log, {QStringLiteral("tune")}, 2950, &lengths);
        if (!cutTune.isEmpty())
            cut += (cut.isEmpty() ? QString() : QStringLiteral(", ")) + cutTune;
        qInfo().noquote() << QTest::currentDataTag() << "slides (ms on the program's clock):" << lengths.join(", ");
        QVERIFY2(lengths.size() >= 5, qPrintable(QStringLiteral("slides logged: ") + lengths.join(", ")));
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("slides cut short: ") + cut));
        // The video's last frame stays over the buzz, and the picture over
        // the hum: neither the picture nor the tune's comes up while the
        // sound before it still plays.
        const QString early = shownEarly(poller.changes(), clockedSlides(log), [](const QString &slide) {
            return slide == QLatin1String("tune") ? QStringLiteral("yellow")
                   : slide == QLatin1String("buzz") || slide == QLatin1String("hum") ? QString() : slide;
        }, hue);
        QVERIFY2(early.isEmpty(), qPrintable(early + QStringLiteral(" in ") + seen.join(", ")));
        // Neither sound was taken for a failed video, nor cut for want of a length.
        for (const QString &line : programLog(root.path()).split(QLatin1Char('\n')))
            QVERIFY2(!line.contains(QLatin1String(".mp3 not played")) && !line.contains(QLatin1String("no length for")),
                     qPrintable(line));
        passed = true;
    }

    // The same sound on two slides in a row plays twice, each slide its
    // length (the idle player was told to play the file it had ended, and
    // the slide waited 10 s for a length in silence). A picture after a
    // video and a sound without a picture shows as the slide starts, as
    // after the video itself (it faded in under the video's kept frame and
    // showed only at the fade's end, 1.5 s late), on the second loop too,
    // where a picture kept over a sound comes before the video.
    void soundAgainAndPictureAfterHeldFrame_data() { playlistLoopsInOrder_data(); }
    void soundAgainAndPictureAfterHeldFrame()
    {
        if (TestSupport::kSanitized)
            QSKIP("times on screen: the sanitized program runs several times slower");
        QFETCH(QString, platform);
        TestSupport::DataRoot root(QStringLiteral("debian"));
        const QString media = root.file(QStringLiteral("ZELMAR"));
        QVERIFY(QDir().mkpath(media + "/VIDEO"));
        QVERIFY(QFile::copy(m_clips.filePath("v1.mp4"), media + "/VIDEO/red.mp4"));
        QVERIFY(VideoBox::makeSound(media + "/VIDEO/buzz.mp3", "2"));
        QVERIFY(VideoBox::makeImage(media + "/IMAGE/green.png", QColor(40, 200, 40), kScreen));
        QVERIFY(VideoBox::makeImage(media + "/IMAGE/blue.png", QColor(40, 40, 220), kScreen));
        using VideoBox::slide;
        QVERIFY(PlaylistTree(root.path()).writeMain(VideoBox::playlist({
            slide("", "VIDEO/red.mp4", 2, "red"),
            slide("", "VIDEO/buzz.mp3", 0, "buzz"),
            slide("IMAGE/green.png", "", 2, "green"),
            slide("", "VIDEO/buzz.mp3", 0, "buzz-1"),
            slide("", "VIDEO/buzz.mp3", 0, "buzz-2"),
            slide("IMAGE/blue.png", "VIDEO/buzz.mp3", 0, "blue"),
        })));
        qunsetenv("KELVO_MPV_RENDER");
        XvfbServer server({kScreen, 24, false});
        QString failure;
        QVERIFY2(server.start(&failure), qPrintable(failure));
        VideoBox::Box box;
        QProcess dumaro;
        QVERIFY2(box.start(dumaro, server, root.path(), platform, root.file(QStringLiteral("program-output.txt")),
                           &failure),
                 qPrintable(failure));
        bool passed = false;
        const auto stop = qScopeGuard([&] {
            TestSupport::stopProcess(dumaro);
            if (!passed)
                printLogTails(root.path());
        });
        const auto isGreen = [](QRgb c) { return qGreen(c) > 2 * qMax(qRed(c), qBlue(c)) && qGreen(c) >= 185; };
        PixelPoller poller(server.display(), QRect(kProbe, QSize(1, 1)));
        QVERIFY2(poller.start(&failure), qPrintable(failure));
        const auto readLog = [&] { return programLog(root.path()); };
        const auto greenSlides = [&] {
            int n = 0;
            for (const auto &[name, at] : slideStarts(readLog()))
                n += name == QLatin1String("green") ? 1 : 0;
            return n;
        };
        // Two loops, and the second green slide's time on screen.
        QVERIFY2(TestSupport::waitFor([&] { return greenSlides() >= 2 || dumaro.state() != QProcess::Running; },
                                      120000, 250),
                 "the loop never came back to the picture");
        QTest::qWait(2500);
        poller.stop();
        QVERIFY2(dumaro.state() == QProcess::Running, "the program ended");
        const QString log = readLog();
        const auto starts = slideStarts(log);
        QStringList order, late;
        for (const auto &[name, at] : starts)
            order << name;
        qInfo().noquote() << QTest::currentDataTag() << "slides:" << order.join(' ');
        // Each sound played: none was given up, no slide waited for a length.
        for (const QString &line : log.split(QLatin1Char('\n')))
            QVERIFY2(!line.contains(QLatin1String("not played")) && !line.contains(QLatin1String("no length for")),
                     qPrintable(line));
        // The picture after the video's kept frame: drawn at once, by the
        // program's own decision (a cross-fade would run under the kept frame
        // and be seen only at its end), and on screen after its slide began.
        // How soon it shows is the machine's.
        const auto reveals = slideReveals(log);
        QStringList revealed;
        for (const auto &[name, how] : reveals)
            if (name == QLatin1String("green"))
                revealed << how;
        QVERIFY2(revealed.size() >= 2 && revealed.count(QStringLiteral("coupe")) == revealed.size(),
                 qPrintable(QStringLiteral("green shown by: ") + revealed.join(", ")));
        int greens = 0;
        for (const auto &[name, at] : starts) {
            if (name != QLatin1String("green"))
                continue;
            qint64 shownMs = -1;
            for (const PixelPoller::Change &c : poller.changes())
                if (c.atNs / 1000000 >= at && isGreen(c.colour)) {
                    shownMs = c.atNs / 1000000 - at;
                    break;
                }
            late << QString::number(shownMs);
            QVERIFY2(shownMs >= 0, "green never shown after its slide started");
            ++greens;
        }
        qInfo().noquote() << QTest::currentDataTag() << "green up (ms after its start):" << late.join(' ');
        QVERIFY(greens >= 2);
        passed = true;
    }

    // A sound slide with a picture of its own after a video: the picture
    // shows for the sound's 3 s, on every loop; the video's last frame,
    // kept over a sound without a picture, is not kept over this one. A
    // picture after a video whose slide has a picture of its own, which the
    // video covers, shows as after any video (it cross-faded from that
    // picture under the video's frame, and showed only at the fade's end).
    void soundWithPictureAfterVideo_data() { playlistLoopsInOrder_data(); }
    void soundWithPictureAfterVideo()
    {
        if (TestSupport::kSanitized)
            QSKIP("times on screen: the sanitized program runs several times slower");
        QFETCH(QString, platform);
        TestSupport::DataRoot root(QStringLiteral("debian"));
        const QString media = root.file(QStringLiteral("ZELMAR"));
        QVERIFY(QDir().mkpath(media + "/VIDEO"));
        QVERIFY(QFile::copy(m_clips.filePath("v1.mp4"), media + "/VIDEO/red.mp4"));
        QVERIFY(VideoBox::makeSound(media + "/VIDEO/tune.mp3", "3"));
        QVERIFY(VideoBox::makeImage(media + "/IMAGE/green.png", QColor(40, 200, 40), kScreen));
        QVERIFY(VideoBox::makeImage(media + "/IMAGE/blue.png", QColor(40, 40, 220), kScreen));
        QVERIFY(VideoBox::makeImage(media + "/IMAGE/yellow.png", QColor(210, 210, 40), kScreen));
        using VideoBox::slide;
        QVERIFY(PlaylistTree(root.path()).writeMain(VideoBox::playlist({
            slide("", "VIDEO/red.mp4", 2, "red"),
            slide("IMAGE/green.png", "VIDEO/tune.mp3", 0, "tune"),
            slide("IMAGE/yellow.png", "VIDEO/red.mp4", 2, "pictured red"),
            slide("IMAGE/blue.png", "", 2, "blue"),
        })));
        qunsetenv("KELVO_MPV_RENDER");
        XvfbServer server({kScreen, 24, false});
        QString failure;
        QVERIFY2(server.start(&failure), qPrintable(failure));
        VideoBox::Box box;
        QProcess dumaro;
        QVERIFY2(box.start(dumaro, server, root.path(), platform, root.file(QStringLiteral("program-output.txt")),
                           &failure),
                 qPrintable(failure));
        bool passed = false;
        const auto stop = qScopeGuard([&] {
            TestSupport::stopProcess(dumaro);
            if (!passed)
                printLogTails(root.path());
        });
        const auto hue = [](QRgb c) {
            const int r = qRed(c), g = qGreen(c), b = qBlue(c);
            if (r > 2 * qMax(g, b))
                return QStringLiteral("red");
            if (g > 2 * qMax(r, b))
                return QStringLiteral("green");
            if (b > 2 * qMax(r, g))
                return QStringLiteral("blue");
            return QString();
        };
        PixelPoller poller(server.display(), QRect(kProbe, QSize(1, 1)));
        QVERIFY2(poller.start(&failure), qPrintable(failure));
        QVERIFY2(TestSupport::waitFor([&] { return hue(poller.current()) == "red"; }, 60000, 20),
                 "the video never showed");
        // Spells of one hue (other colours go to the spell before them),
        // until the green picture has come and gone twice.
        QList<Spell> spells;
        const auto analyse = [&] {
            spells.clear();
            const QList<PixelPoller::Change> changes = poller.changes();
            for (qsizetype i = 0; i < changes.size(); ++i) {
                const qint64 until = i + 1 < changes.size() ? changes.at(i + 1).atNs : PixelPoller::now();
                const QString name = hue(changes.at(i).colour);
                const qint64 ms = (until - changes.at(i).atNs) / 1000000;
                if (!spells.isEmpty() && (name.isEmpty() || spells.last().name == name))
                    spells.last().ms += ms;
                else if (!name.isEmpty())
                    spells.append({name, ms});
            }
            int greens = 0;
            for (qsizetype i = 0; i + 1 < spells.size(); ++i)
                greens += spells.at(i).name == QLatin1String("green") ? 1 : 0;
            return greens >= 2 || dumaro.state() != QProcess::Running;
        };
        TestSupport::waitFor(analyse, 90000, 250);
        poller.stop();
        analyse();
        QStringList seen;
        int greens = 0;
        for (qsizetype i = 0; i < spells.size(); ++i) {
            seen << QStringLiteral("%1 %2ms").arg(spells.at(i).name).arg(spells.at(i).ms);
            if (spells.at(i).name == QLatin1String("green") && i + 1 < spells.size())
                ++greens;
        }
        qInfo().noquote() << QTest::currentDataTag() << "screen:" << seen.join(", ");
        QVERIFY2(dumaro.state() == QProcess::Running, "the program ended");
        QVERIFY2(greens >= 2, qPrintable(QStringLiteral("the sound's picture was not shown: ") + seen.join(", ")));
        // How long the picture stays is the slide's: the sound's 3 s on the
        // program's own clock (a screen starved of time draws its fades late,
        // which no bound on the screen's spells can tell from a short slide).
        // A slide's length is logged once the next slide starts on the
        // program's clock, which may come after the screen showed it.
        QList<qint64> lengths;
        TestSupport::waitFor([&] {
            lengths = loggedLengths(slideStarts(programLog(root.path())), QStringLiteral("tune"));
            return lengths.size() >= 2;
        }, 20000, 100);
        QStringList logged;
        for (qint64 ms : lengths)
            logged << QString::number(ms);
        QVERIFY2(lengths.size() >= 2, qPrintable(QStringLiteral("sound slides logged: ") + logged.join(' ')));
        for (qint64 ms : lengths)
            QVERIFY2(ms >= 2950, qPrintable(QStringLiteral("sound slides lasted (ms): ") + logged.join(' ')));
        // The picture after the pictured video: drawn at once, as above.
        QStringList revealed;
        for (const auto &[name, how] : slideReveals(programLog(root.path())))
            if (name == QLatin1String("blue"))
                revealed << how;
        QVERIFY2(!revealed.isEmpty() && revealed.count(QStringLiteral("coupe")) == revealed.size(),
                 qPrintable(QStringLiteral("blue shown by: ") + revealed.join(", ")));
        QStringList late;
        for (const auto &[name, at] : slideStarts(programLog(root.path()))) {
            if (name != QLatin1String("blue"))
                continue;
            qint64 shownMs = -1;
            for (const PixelPoller::Change &c : poller.changes())
                if (c.atNs / 1000000 >= at && hue(c.colour) == QLatin1String("blue")) {
                    shownMs = c.atNs / 1000000 - at;
                    break;
                }
            late << QString::number(shownMs);
        }
        qInfo().noquote() << QTest::currentDataTag() << "blue up (ms after its start):" << late.join(' ');
        QVERIFY2(!late.isEmpty(), "the picture after the pictured video never came");
        for (const QString &ms : std::as_const(late))
            QVERIFY2(ms.toLongLong() >= 0, qPrintable(QStringLiteral("blue never up after its slide started: ") + late.join(' ')));
        passed = true;
    }

    // The program held up for 14 s and more (a frozen disk, a starved
    // machine) while the external pair starts a video timed by its length:
    // the player plays on meanwhile, and its first frame and length wait
    // unread with the page's waits run out (11 s for the frame, 10 s for the
    // length).
    // The video still counts as played and shows for its whole 4 s (the
    // waits gave their verdicts before the player's words were read: "not
    // played: no first frame", and the pair quit; "no length for", and the
    // slide was cut to 100 ms).
    void heldUpProgramKeepsItsVideo()
    {
        if (TestSupport::kSanitized)
            QSKIP("times on screen: the sanitized program runs several times slower");
        TestSupport::DataRoot root(QStringLiteral("debian"));
        const QString media = root.file(QStringLiteral("ZELMAR"));
        QVERIFY(QDir().mkpath(media + "/VIDEO"));
        QVERIFY(VideoBox::makeClip(media + "/VIDEO/red.mp4", QColor(220, 40, 40), "4", 25, QSize(320, 180)));
        QVERIFY(VideoBox::makeImage(media + "/IMAGE/green.png", QColor(40, 200, 40), kScreen));
        using VideoBox::slide;
        QVERIFY(PlaylistTree(root.path()).writeMain(VideoBox::playlist({
            slide("IMAGE/green.png", "", 3, "green"),
            slide("", "VIDEO/red.mp4", 0, "red"),
        })));
        qunsetenv("KELVO_MPV_RENDER");
        XvfbServer server({kScreen, 24, false});
        QString failure;
        QVERIFY2(server.start(&failure), qPrintable(failure));
        VideoBox::Box box;
        // The video's player takes 2 s to start: time enough to hold the
        // program up before its first frame.
        QVERIFY(box.addProgram(QStringLiteral("stdbuf"), "#!/bin/bash\n"
                                                         "case \"$*\" in *red.mp4*) sleep 2 ;; esac\n"
                                                         "exec /usr/bin/stdbuf \"$@\"\n"));
        QProcess dumaro;
        QVERIFY2(box.start(dumaro, server, root.path(), QStringLiteral("zadizuvuv-erur-uvur"),
                           root.file(QStringLiteral("program-output.txt")), &failure),
                 qPrintable(failure));
        bool passed = false;
        bool stopped = false;
        const auto stop = qScopeGuard([&] {
            if (stopped)
                ::kill(pid_t(dumaro.processId()), SIGCONT);
            TestSupport::stopProcess(dumaro);
            if (!passed)
                printLogTails(root.path());
        });
        const auto readLog = [&] { return programLog(root.path()); };
        const auto isRed = [](QRgb c) { return qRed(c) > 2 * qMax(qGreen(c), qBlue(c)); };
        const auto isGreen = [](QRgb c) { return qGreen(c) > 2 * qMax(qRed(c), qBlue(c)); };
        QVERIFY2(TestSupport::waitFor([&] { return readLog().contains(QRegularExpression("Program started: [^\n]*red\\.mp4")); },
                                      90000, 10),
                 "the video's player never started");
        QVERIFY(::kill(pid_t(dumaro.processId()), SIGSTOP) == 0);
        stopped = true;
        QTest::qWait(14000);
        // Held until the player has played, however late a loaded machine
        // starts it.
        const QString player = root.file(QStringLiteral("TEMP/mpvsocket-screen1"));
        QVERIFY2(TestSupport::waitFor([&] { return MpvSocket::propertyOnce(player, "time-pos").toDouble() > 0.5; },
                                      120000, 250),
                 "the video's player never played");
        PixelPoller poller(server.display(), QRect(kProbe, QSize(1, 1)));
        QVERIFY2(poller.start(&failure), qPrintable(failure));
        const qint64 resumedMs = PixelPoller::now() / 1000000;
        QVERIFY(::kill(pid_t(dumaro.processId()), SIGCONT) == 0);
        stopped = false;
        const bool shown = TestSupport::waitFor([&] { return isRed(poller.current()); }, 10000, 20);
        // Until the video's slide has ended on the program's clock and the
        // picture after it is up.
        qint64 redMs = -1, redShot = -1;
        const auto redSlide = [&] {
            const QString log = readLog();
            const QList<ClockedSlide> slides = clockedSlides(log);
            const auto starts = slideStarts(log);
            for (qsizetype k = 0; k + 1 < slides.size() && k + 1 < starts.size(); ++k)
                if (slides.at(k).name == QLatin1String("red") && slides.at(k).armedMs >= resumedMs) {
                    redMs = starts.at(k + 1).second - starts.at(k).second;
                    redShot = slides.at(k).shotMs;
                    return redShot >= 0;
                }
            return false;
        };
        TestSupport::waitFor([&] { return redSlide() || dumaro.state() != QProcess::Running; }, 60000, 100);
        TestSupport::waitFor([&] { return shown && !isRed(poller.current()); }, 10000, 20);
        poller.stop();
        QVERIFY2(dumaro.state() == QProcess::Running, "the program ended");
        for (const QString &line : readLog().split(QLatin1Char('\n')))
            QVERIFY2(!line.contains(QLatin1String("not played")) && !line.contains(QLatin1String("no length for")),
                     qPrintable(line));
        QVERIFY2(shown, "the video never showed once the program went on");
        // Its slide keeps the video's whole 4 s on the program's slide
        // clock, and the picture after it comes only once that time is
        // out: how long a starved screen then shows the red is the
        // machine's.
        qint64 greenSeen = -1;
        bool redSeen = false;
        for (const PixelPoller::Change &c : poller.changes()) {
            redSeen = redSeen || isRed(c.colour);
            if (redSeen && isGreen(c.colour)) {
                greenSeen = c.seenNs / 1000000;
                break;
            }
        }
        qInfo().noquote() << "red slide" << redMs << "ms on the program's clock, its end at" << redShot
                          << "ms, green seen at" << greenSeen << "ms";
        QVERIFY2(redMs >= 3950, qPrintable(QStringLiteral("the 4 s video's slide lasted %1 ms").arg(redMs)));
        QVERIFY2(redShot >= 0 && (greenSeen < 0 || greenSeen >= redShot),
                 qPrintable(QStringLiteral("the picture after the video was seen %1 ms before the video's slide ended")
                                .arg(redShot - greenSeen)));
        passed = true;
    }

    // Video after video on a box whose player cores are taken by other work
    // (stress-ng and the program on the same two cores): a small clip, a
    // second one and a 4K clip, each slide as long as its clip. The last
    // frame stays up until the next video's first frame is drawn, however
    // late it comes (no black), and the 4K clip, slow to show its first
    // frame there, is shown every loop, never skipped.
    void videoChangesUnderLoad_data() { staleAndFailedVideos_data(); }
    void videoChangesUnderLoad()
    {
        if (TestSupport::kSanitized)
            QSKIP("times on screen: the sanitized program runs several times slower");
        QFETCH(QString, platform);
        QFETCH(QByteArray, render);
        const QString cores = TestSupport::lastTwoCores();
        if (!cores.contains(QLatin1Char(',')))
            QSKIP("needs two cores to load");
        TestSupport::DataRoot root(QStringLiteral("debian"));
        const QString media = root.file(QStringLiteral("ZELMAR"));
        QVERIFY(QDir().mkpath(media + "/VIDEO"));
        const QString uhd = m_clips.filePath("uhd.mp4");
        if (!QFileInfo::exists(uhd))
            QVERIFY(VideoBox::makeClip(uhd, QColor(40, 40, 220), "3", 10, QSize(3840, 2160)));
        QVERIFY(QFile::copy(m_clips.filePath("v1.mp4"), media + "/VIDEO/red.mp4"));
        QVERIFY(QFile::copy(m_clips.filePath("v2.mp4"), media + "/VIDEO/violet.mp4"));
        QVERIFY(QFile::copy(uhd, media + "/VIDEO/uhd.mp4"));
        using VideoBox::slide;
        QVERIFY(PlaylistTree(root.path()).writeMain(VideoBox::playlist({
            slide("", "VIDEO/red.mp4", 2, "red"),
            slide("", "VIDEO/violet.mp4", 2, "violet"),
            slide("", "VIDEO/uhd.mp4", 3, "uhd"),
        })));

        if (render.isEmpty())
            qunsetenv("KELVO_MPV_RENDER");
        else
            qputenv("KELVO_MPV_RENDER", render);
        const auto restore = qScopeGuard([] { qunsetenv("KELVO_MPV_RENDER"); });
        XvfbServer server({kScreen, 24, false});
        QString failure;
        QVERIFY2(server.start(&failure), qPrintable(failure));
        // Three busy workers per core, on the program's cores.
        QProcess stress;
        stress.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        stress.setStandardOutputFile(QProcess::nullDevice());
        stress.start(QStringLiteral("taskset"), {"-c", cores, "stress-ng", "--cpu", "6", "--timeout", "400"});
        QVERIFY2(stress.waitForStarted(), qPrintable(stress.errorString()));
        const auto unload = qScopeGuard([&] { TestSupport::stopProcess(stress); });
        VideoBox::Box box;
        box.setCpus(cores);
        QProcess dumaro;
        QVERIFY2(box.start(dumaro, server, root.path(), platform, root.file("program-output.txt"), &failure),
                 qPrintable(failure));
        bool passed = false;
        const auto stop = qScopeGuard([&] {
            TestSupport::stopProcess(dumaro);
            if (passed)
                return;
            printLogTails(root.path());
        });

        const auto hue = [](QRgb c) {
            const int r = qRed(c), g = qGreen(c), b = qBlue(c);
            if (qMax(r, qMax(g, b)) < 30)
                return QStringLiteral("black");
            if (r > 2 * qMax(g, b))
                return QStringLiteral("red");
            if (b > 2 * qMax(r, g))
                return QStringLiteral("uhd");
            if (qMin(r, b) > 2 * g && qAbs(r - b) < 50)
                return QStringLiteral("violet");
            return QString();
        };
        PixelPoller poller(server.display(), QRect(kProbe, QSize(1, 1)));
        QVERIFY2(poller.start(&failure), qPrintable(failure));
        QVERIFY2(TestSupport::waitFor([&] { return hue(poller.current()) == "red"; }, 120000, 20),
                 "the first video never showed");
        const qint64 since = PixelPoller::now();
        QList<Spell> spells, shown;
        const QStringList cycle{"red", "violet", "uhd"};
        const auto analyse = [&] {
            spellsSince(poller.changes(), since, PixelPoller::now(), hue, &spells, &shown);
            return shown.size() > 2 * cycle.size() || dumaro.state() != QProcess::Running;
        };
        TestSupport::waitFor(analyse, 180000, 250);
        poller.stop();
        analyse();
        QStringList seen, blacks;
        for (const Spell &s : std::as_const(shown))
            seen << QStringLiteral("%1 %2ms").arg(s.name).arg(s.ms);
        // Black at all from the first frame on: the last frame stays up
        // until the next is drawn, so however slow the machine, black never
        // shows (how long a spell lasts would be the machine's).
        // Each with the pictures around it, to tell which hand-over it was.
        const auto namedNear = [&](qsizetype i, int step) {
            for (i += step; i >= 0 && i < spells.size(); i += step)
                if (!spells.at(i).name.isEmpty() && spells.at(i).name != QLatin1String("black"))
                    return spells.at(i).name;
            return QStringLiteral("-");
        };
        for (qsizetype i = 0; i < spells.size(); ++i)
            if (spells.at(i).name == QLatin1String("black"))
                blacks << QStringLiteral("%1 (%2 to %3)").arg(spells.at(i).ms).arg(namedNear(i, -1), namedNear(i, 1));
        QFile loadFile(QStringLiteral("/proc/loadavg"));
        const QByteArray load = loadFile.open(QIODevice::ReadOnly) ? loadFile.readAll().trimmed() : QByteArray();
        qInfo().noquote() << QTest::currentDataTag() << "cores" << cores << "load" << load << "screen:" << seen.join(", ")
                          << "| black spells:" << blacks.join(", ");
        QVERIFY2(dumaro.state() == QProcess::Running, "the program ended");
        // Two loops in order: the 4K clip every time. A clip the starved
        // program played to its end before drawing any of its frames is
        // never shown (and says so): its slide keeps the last picture.
        qsizetype unseen = programLog(root.path()).count(QStringLiteral("fin du fichier avant sa première image"));
        for (qsizetype i = 0, at = 0; at <= 2 * cycle.size(); ++at) {
            const QString &due = cycle.at(at % cycle.size());
            if (i < shown.size() && shown.at(i).name == due) {
                ++i;
                continue;
            }
            QVERIFY2(unseen-- > 0 && due != QLatin1String("uhd"), qPrintable(seen.join(", ")));
        }
        QVERIFY2(blacks.isEmpty(), qPrintable(QStringLiteral("black spells (ms): %1 in %2").arg(blacks.join(", "), seen.join(", "))));
        passed = true;
    }

    // Ten hand-overs of the external pair while the program's local
    // WebSocket is pinged: no round trip waits on 50 ms of the GUI thread's
    // own work.
    void handOversKeepTheProgramResponsive()
    {
        if (TestSupport::kSanitized)
            QSKIP("times: the sanitized program runs several times slower");
        TestSupport::DataRoot root(QStringLiteral("debian"));
        const QString media = root.file(QStringLiteral("ZELMAR"));
        QVERIFY(QDir().mkpath(media + "/VIDEO"));
        QVERIFY(QFile::copy(m_clips.filePath("v1.mp4"), media + "/VIDEO/red.mp4"));
        QVERIFY(QFile::copy(m_clips.filePath("v2.mp4"), media + "/VIDEO/violet.mp4"));
        using VideoBox::slide;
        QVERIFY(PlaylistTree(root.path()).writeMain(VideoBox::playlist({
            slide("", "VIDEO/red.mp4", 2, "red"),
            slide("", "VIDEO/violet.mp4", 2, "violet"),
        })));
        XvfbServer server({kScreen, 24, false});
        QString failure;
        QVERIFY2(server.start(&failure), qPrintable(failure));
        VideoBox::Box box;
        QProcess dumaro;
        QVERIFY2(box.start(dumaro, server, root.path(), "zadizuvuv-erur-uvur", root.file("program-output.txt"), &failure),
                 qPrintable(failure));
        const auto stop = qScopeGuard([&] { TestSupport::stopProcess(dumaro); });
        PixelPoller poller(server.display(), QRect(kProbe, QSize(1, 1)));
        QVERIFY2(poller.start(&failure), qPrintable(failure));
        QVERIFY2(TestSupport::waitFor([&] { return classify(poller.current()) == "video-1"; }, 60000, 20),
                 "the first video never showed");
        GuiProbe probe;
        probe.watch(dumaro.processId());
        QVERIFY2(probe.start(), "no WebSocket answer on port 3300");
        const qint64 since = PixelPoller::now();
        int handOvers = 0;
        TestSupport::waitFor([&] {
            QString last = QStringLiteral("video-1");
            handOvers = 0;
            for (const PixelPoller::Change &c : poller.changes()) {
                const QString name = classify(c.colour);
                if (c.atNs <= since || !name.startsWith(QLatin1String("video-")) || name == last)
                    continue;
                ++handOvers;
                last = name;
            }
            return handOvers >= 10 || dumaro.state() != QProcess::Running;
        }, 90000, 100);
        poller.stop();
        qInfo().noquote() << handOvers << "hand-overs; longest ping round trip:" << probe.longestMs()
                          << "ms, of which the GUI thread ran" << probe.longestCpuMs() << "ms, over" << probe.answers()
                          << "answers";
        QVERIFY2(dumaro.state() == QProcess::Running, "the program ended");
        QVERIFY(handOvers >= 10);
        QVERIFY(probe.answers() > 0);
        // No hand-over holds the GUI thread for 50 ms of its own work; how
        // long an answer waits on top is the machine's load.
        QVERIFY2(probe.longestCpuMs() < 50, qPrintable(QStringLiteral("a hand-over held the GUI thread %1 ms of CPU time")
                                                            .arg(probe.longestCpuMs())));
    }

    // Four pictures of 4 s and four clips of 2 s in turn, on the embedded
    // players and then on the external pair: each slide of one loop keeps
    // the same time on both, on the program's own slide clock (a clip's
    // slide counts from its first frame, so a picture's time lasts until
    // the clip after it shows). The external pair's idle player loads each
    // clip while the picture before it shows, as the embedded pair does;
    // started only at its slide, a clip kept the picture before it up 1.5
    // to 4 s too long.
    void picturesAndClipsKeepTheirTimes()
    {
        if (TestSupport::kSanitized)
            QSKIP("times on screen: the sanitized program runs several times slower");
        const QString clip = m_clips.filePath("v1.mp4");
        QMap<QString, QList<qint64>> times; // by platform, the slides of one loop in order
        QStringList order;
        for (const QString &platform : {QStringLiteral("raspberry5"), QStringLiteral("zadizuvuv-erur-uvur")}) {
            TestSupport::DataRoot root(QStringLiteral("debian"));
            const QString media = root.file(QStringLiteral("ZELMAR"));
            QVERIFY(QDir().mkpath(media + "/VIDEO"));
            QList<PlaylistContent::Slide> slides;
            for (int k = 1; k <= 4; ++k) {
                QVERIFY(VideoBox::makeImage(media + QStringLiteral("/IMAGE/p%1.png").arg(k), kHues[1].colour, kScreen));
                QVERIFY(QFile::copy(clip, media + QStringLiteral("/VIDEO/c%1.mp4").arg(k)));
                slides << VideoBox::slide(QStringLiteral("IMAGE/p%1.png").arg(k), "", 4, QStringLiteral("picture-%1").arg(k))
                       << VideoBox::slide("", QStringLiteral("VIDEO/c%1.mp4").arg(k), 2, QStringLiteral("clip-%1").arg(k));
            }
            QVERIFY(PlaylistTree(root.path()).writeMain(VideoBox::playlist(slides)));
            XvfbServer server({kScreen, 24, false});
            QString failure;
            QVERIFY2(server.start(&failure), qPrintable(failure));
            VideoBox::Box box;
            QProcess dumaro;
            QVERIFY2(box.start(dumaro, server, root.path(), platform, root.file("program-output.txt"), &failure),
                     qPrintable(failure));
            bool passed = false;
            const auto stop = qScopeGuard([&] {
                TestSupport::stopProcess(dumaro);
                if (!passed)
                    printLogTails(root.path());
            });
            // The first loop, to the next loop's first slide.
            QList<QPair<QString, qint64>> loop;
            const auto read = [&] {
                const QList<QPair<QString, qint64>> starts = slideStarts(programLog(root.path()));
                loop.clear();
                for (qsizetype i = 0; i < starts.size() && loop.isEmpty(); ++i)
                    if (starts.at(i).first == QLatin1String("picture-1"))
                        loop = starts.mid(i, 9);
                return loop.size() == 9 || dumaro.state() != QProcess::Running;
            };
            QVERIFY2(TestSupport::waitFor(read, 120000, 500), qPrintable(platform + ": the loop never ended"));
            QVERIFY2(dumaro.state() == QProcess::Running, "the program ended");
            QStringList names;
            for (qsizetype i = 0; i + 1 < loop.size(); ++i) {
                names << loop.at(i).first;
                times[platform] << loop.at(i + 1).second - loop.at(i).second;
            }
            qInfo().noquote() << platform << "slide times (ms):" << names << times[platform];
            if (order.isEmpty())
                order = names;
            QCOMPARE(names, order);
            passed = true;
        }
        const QList<qint64> &embedded = times.value(QStringLiteral("raspberry5"));
        const QList<qint64> &external = times.value(QStringLiteral("zadizuvuv-erur-uvur"));
        QStringList off;
        for (qsizetype i = 0; i < order.size(); ++i)
            if (qAbs(external.at(i) - embedded.at(i)) > 500)
                off << QStringLiteral("%1 %2 ms against %3 ms").arg(order.at(i)).arg(external.at(i)).arg(embedded.at(i));
        QVERIFY2(off.isEmpty(), qPrintable(off.join(QStringLiteral(", "))));
    }

    // One video on the only slide: it loops through every slide change
    // without a frame of anything else, and without its fade coming again
    // (a frame under 90 % of the clip's level), also when the clip is
    // shorter than a second; the program logs at a bounded rate meanwhile.
    void singleVideoLoopsSeamlessly_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("seconds");
        QTest::addColumn<int>("delay");
        QTest::newRow("embedded libmpv") << "raspberry5" << "2" << 2;
        QTest::newRow("external mpv pair") << "zadizuvuv-erur-uvur" << "2" << 2;
        QTest::newRow("embedded libmpv, 0.4 s clip") << "raspberry5" << "0.4" << 0;
        QTest::newRow("external mpv pair, 0.4 s clip") << "zadizuvuv-erur-uvur" << "0.4" << 0;
    }
    void singleVideoLoopsSeamlessly()
    {
        if (TestSupport::kSanitized)
            QSKIP("times on screen: the sanitized program runs several times slower");
        QFETCH(QString, platform);
        QFETCH(QString, seconds);
        QFETCH(int, delay);
        TestSupport::DataRoot root(QStringLiteral("debian"));
        const QString media = root.file(QStringLiteral("ZELMAR"));
        QVERIFY(QDir().mkpath(media + "/VIDEO"));
        if (seconds == QLatin1String("2"))
            QVERIFY(QFile::copy(m_clips.filePath("v1.mp4"), media + "/VIDEO/only.mp4"));
        else
            QVERIFY(VideoBox::makeClip(media + "/VIDEO/only.mp4", kHues[0].colour, seconds, 25, QSize(320, 180)));
        const PlaylistContent content = VideoBox::playlist({VideoBox::slide("", "VIDEO/only.mp4", delay, "only")});
        QVERIFY(PlaylistTree(root.path()).writeMain(content));

        XvfbServer server({kScreen, 24, false});
        QString failure;
        QVERIFY2(server.start(&failure), qPrintable(failure));
        VideoBox::Box box;
        QProcess dumaro;
        QVERIFY2(box.start(dumaro, server, root.path(), platform, root.file("program-output.txt"), &failure),
                 qPrintable(failure));
        const auto stop = qScopeGuard([&] { TestSupport::stopProcess(dumaro); });
        PixelPoller poller(server.display(), QRect(kProbe, QSize(1, 1)));
        QVERIFY2(poller.start(&failure), qPrintable(failure));
        QVERIFY2(TestSupport::waitFor([&] { return classify(poller.current()) == "video-1"; }, 60000, 20),
                 "the video never showed");
        // Its first fade in, and the log of the start, behind.
        QTest::qWait(1500);
        const qint64 since = PixelPoller::now();
        const qsizetype logged = programLog(root.path()).count(QLatin1Char('\n'));
        QTest::qWait(7000); // three slide changes and more
        poller.stop();
        QVERIFY2(dumaro.state() == QProcess::Running, "the program ended");
        const qsizetype lines = programLog(root.path()).count(QLatin1Char('\n')) - logged;
        qInfo().noquote() << QTest::currentDataTag() << lines << "log lines in 7 s";
        // A slide change of a video playing on logs a few tens of lines: a
        // 0.4 s clip stepped its slide every half second (500 lines in 7 s).
        QVERIFY2(lines < 280, qPrintable(QStringLiteral("%1 log lines in 7 s").arg(lines)));
        const int full = qMax(kHues[0].colour.red(), qMax(kHues[0].colour.green(), kHues[0].colour.blue()));
        for (const PixelPoller::Change &c : poller.changes()) {
            if (c.atNs <= since)
                continue;
            const int level = qMax(qRed(c.colour), qMax(qGreen(c.colour), qBlue(c.colour)));
            QVERIFY2(classify(c.colour) == "video-1" && level >= full * 9 / 10,
                     qPrintable(QStringLiteral("%1 at %2 ms").arg(QString::number(c.colour, 16))
                                    .arg((c.atNs - since) / 1000000)));
        }
    }
};

QTEST_GUILESS_MAIN(TestVideoEndToEnd)
#include "tst_videoendtoend.moc"
