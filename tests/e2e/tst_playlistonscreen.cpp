// The real program under an X server of its own, playing playlists as the
// engine chooses them: a playlist interrupted by a "Haute" playlist goes on
// from the slide it stood at, a box with one playlist loops it without
// reporting loop ends, an event the server starts while the screen reaches
// the end of its list is shown, and a tarpaulin scrolls through all its
// pictures without holding up the GUI thread.

#include "kvfile.h"
#include "lanfixture.h"
#include "maintenanceclient.h"
#include "mediacorpus.h"
#include "paramstore.h"
#include "pixelpoller.h"
#include "playlistfixture.h"
#include "pythonserver.h"
#include "standins.h"
#include "testsupport.h"
#include "threadcpu.h"
#include "wspeerprocess.h"
#include "xvfbserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

namespace {

// The event test starts a box as it starts on site (its connectivity check
// first): on a loaded machine that alone can take minutes.
[[maybe_unused]] const bool kLongFunction = qputenv("QTEST_FUNCTION_TIMEOUT", "840000");

const QSize kScreen(640, 360);
const QPoint kProbe(320, 180);
const QList<QRgb> kOrdinary{qRgb(220, 40, 40), qRgb(40, 220, 40), qRgb(40, 40, 220), qRgb(220, 220, 40)};
const QRgb kHaute = qRgb(220, 40, 220);

PlaylistContent::Slide imageSlide(const QString &image, int seconds)
{
    PlaylistContent::Slide tags{{"SLIDEENABLE", "ON"},   {"SLIDETYPE", ""},    {"SLIDEDELAY", QString::number(seconds)},
                                {"SLIDEOPACITY", "100"}, {"NUMEROECRAN", "1"}, {"SLIDENAMEIMAGE", "IMAGE/" + image},
                                {"SLIDENAMEVIDEO", ""},  {"SLIDENAMETXT", ""}, {"NOMAFFICHE", image}};
    for (const char *tag : {"DATEDEBUT", "DATEFIN", "HEUREDEBUT", "HEUREFIN", "DATEDEBUT1", "DATEFIN1",
                            "HEUREDEBUT1", "HEUREFIN1", "JOURSSEMAINE", "JOURSSEMAINE1"})
        tags.insert(QString::fromLatin1(tag), QStringLiteral("NULL"));
    return tags;
}

PlaylistContent playlist(const QString &type, const QStringList &images, int seconds)
{
    PlaylistContent content;
    content.type(type).name(type);
    content.set(QStringLiteral("CONFIGECRAN"), QStringLiteral("0-0-100-100"));
    content.set(QStringLiteral("ROTATION2"), QStringLiteral("0"));
    for (const QString &image : images)
        content.slide(imageSlide(image, seconds));
    return content;
}

bool savePicture(const QString &path, QRgb colour)
{
    QImage picture(kScreen, QImage::Format_RGB32);
    picture.fill(colour);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && picture.save(path, "PNG");
}

// Requests to the program's maintenance port; the replies that came.
QList<QJsonObject> askBox(const QStringList &requests)
{
    const QList<QJsonObject> replies = TestSupport::askMaintenance(QStringLiteral("127.0.0.1"), requests);
    if (replies.isEmpty())
        qWarning().noquote() << "no reply to" << requests;
    return replies;
}

// The program on its own X server, its output kept for the report.
class Box
{
public:
    explicit Box(QSize size = kScreen) : server({size, 24, false}) {}

    TestSupport::DataRoot root{QStringLiteral("debian")};
    XvfbServer server; // declared before the program: it outlives it
    QProcess dumaro;

    QString output() const { return root.file(QStringLiteral("program-output.txt")); }
    // What the program said: its output and its daily debug log.
    QString log() const { return QString::fromLocal8Bit(TestSupport::readFile(output())) + debugLog(); }
    // The daily debug log alone.
    QString debugLog() const
    {
        QString text;
        for (const QString &name : QDir(root.path()).entryList({QStringLiteral("Qdebug*")}, QDir::Files))
            text += QString::fromUtf8(TestSupport::readFile(root.file(name)));
        return text;
    }
    // The lines of the debug log from the last one holding `from` on; empty
    // while there is none.
    QStringList debugLinesFrom(const QString &from) const
    {
        QStringList lines = debugLog().split(QLatin1Char('\n'));
        for (qsizetype i = lines.size() - 1; i >= 0; --i)
            if (lines.at(i).contains(from))
                return lines.mid(i);
        return {};
    }

    bool start(QString *failure)
    {
        const QString program = qEnvironmentVariable("KELVO_DUMARO");
        if (!QFileInfo(program).isExecutable()) {
            *failure = QStringLiteral("KELVO_DUMARO names no program");
            return false;
        }
        return server.start(failure) && server.startProgram(dumaro, program, root.path(), output(), failure);
    }
    ~Box() { TestSupport::stopProcess(dumaro); }
};

// Starts a box that follows a LAN master (it takes jumps) with a poller on its
// screen, and returns the poller once the box shows its first slide and has
// stored the first jump after its start (that one is only stored).
std::unique_ptr<PixelPoller> startFollower(Box &box, QString *failure)
{
    if (!TestSupport::writeFile(box.root.file("MAKER.tarvo"), "MARQUE=\"ORVEL\"\r\nTELECOMMANDE=\"5\"\r\nEMPREINTE=")) {
        *failure = QStringLiteral("cannot write the maker's store");
        return {};
    }
    if (!box.start(failure))
        return {};
    auto poller = std::make_unique<PixelPoller>(box.server.display(), QRect(kProbe, QSize(1, 1)));
    if (!poller->start(failure))
        return {};
    if (poller->waitFor(kOrdinary[0], 60000) < 0) {
        *failure = QStringLiteral("the playlist never showed");
        return {};
    }
    const QString stored = QStringLiteral("uneFoisAuDemarrage=false");
    if (!box.log().contains(stored))
        askBox({"Y:10000"});
    if (!QTest::qWaitFor([&] { return box.log().contains(stored); }, 10000)) {
        *failure = QStringLiteral("the first jump was never stored");
        return {};
    }
    return poller;
}

// Starts a following box whose ordinary list (0) of three slides is
// interrupted by a "Haute" list (1) of one slide every `frequence`, and
// returns its poller half a second into the first interruption.
std::unique_ptr<PixelPoller> startInterruptedFollower(Box &box, int slideSeconds, int hauteSeconds,
                                                      const char *frequence, QString *failure)
{
    QStringList names;
    bool written = savePicture(box.root.file("ZELMAR/IMAGE/haute.png"), kHaute);
    for (int i = 0; i < 3; ++i) {
        names << QStringLiteral("slide%1.png").arg(i);
        written = written && savePicture(box.root.file("ZELMAR/IMAGE/" + names.last()), kOrdinary[i]);
    }
    PlaylistTree tree(box.root.path());
    written = written && tree.writeFolder(QStringLiteral("B_PLAYLIST"), playlist("Normale", names, slideSeconds))
              && tree.writeFolder(QStringLiteral("A_PLAYLIST"), playlist("Haute", {"haute.png"}, hauteSeconds)
                                                                     .set("FREQUENCE", QString::fromLatin1(frequence)));
    if (!written) {
        *failure = QStringLiteral("cannot write the playlists");
        return {};
    }
    auto poller = startFollower(box, failure);
    if (!poller)
        return {};
    if (poller->waitFor(kHaute, 40000, PixelPoller::now()) < 0) {
        *failure = QStringLiteral("the interruption never showed");
        return {};
    }
    QTest::qWait(500);
    return poller;
}

// Asks the program's maintenance port for its status ("D") every 20 ms and
// keeps the longest round trip: the port is served on the GUI thread, so a
// round trip is as long as the GUI thread is held.
class StatusProbe : public QObject
{
public:
    StatusProbe()
    {
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] {
            m_reply += m_socket.readAll();
            if (!m_reply.contains('\n'))
                return;
            // STX, letter, length, payload: '0' or '1', the playlist and
            // the slide in two digits each.
            if (const qsizetype stx = m_reply.indexOf('\x02'); stx >= 0 && m_reply.size() >= stx + 9) {
                const QByteArray payload = m_reply.mid(stx + 4);
                const std::pair<int, int> named{payload.mid(1, 2).toInt(), payload.mid(3, 2).toInt()};
                if (m_named.isEmpty() || m_named.last() != named)
                    m_named << named;
            }
            m_reply.clear();
            const qint64 ms = m_sent.elapsed();
            m_longestMs = qMax(m_longestMs, ms);
            if (ms >= kStallMs)
                ++m_stalls;
            const qint64 cpu = m_cpu.ms();
            m_longestCpuMs = qMax(m_longestCpuMs, cpu);
            if (cpu >= kCpuStallMs)
                ++m_cpuStalls;
            ++m_answers;
            m_waiting = false;
        });
        m_tick.setInterval(20);
        connect(&m_tick, &QTimer::timeout, this, [this] { ask(); });
    }

    bool start(QString *failure)
    {
        const bool up = TestSupport::waitFor(
            [this] {
                m_socket.abort();
                m_socket.connectToHost(QHostAddress::LocalHost, 1234);
                return m_socket.waitForConnected(500);
            },
            60000, 500);
        if (!up) {
            *failure = QStringLiteral("the maintenance port never answered");
            return false;
        }
        m_tick.start();
        return true;
    }
    // The longest round trip so far, a request still unanswered included.
    qint64 longestMs() const { return m_waiting ? qMax(m_longestMs, m_sent.elapsed()) : m_longestMs; }
    int answers() const { return m_answers; }
    // Round trips of kStallMs and more, a request still unanswered included.
    int stalls() const { return m_stalls + (m_waiting && m_sent.elapsed() >= kStallMs ? 1 : 0); }
    void reset() { m_longestMs = 0; m_answers = 0; m_stalls = 0; m_longestCpuMs = 0; m_cpuStalls = 0; }
    // The program whose GUI thread's CPU time is kept (its process id).
    void watch(qint64 pid) { m_cpu.watch(pid); }
    // The same as longestMs() and stalls() in the CPU time the GUI thread ran
    // during a round trip: the program's own work, which no load stretches.
    qint64 longestCpuMs() const { return m_waiting ? qMax(m_longestCpuMs, m_cpu.ms()) : m_longestCpuMs; }
    int cpuStalls() const { return m_cpuStalls + (m_waiting && m_cpu.ms() >= kCpuStallMs ? 1 : 0); }
    // The playlists and slides the status named, in order, a repeat once.
    const QList<std::pair<int, int>> &named() const { return m_named; }

    static constexpr qint64 kStallMs = 100;
    // A hold-up in the GUI thread's own CPU time. The same work takes longer
    // in CPU time on a machine whose caches other programs share: on two
    // cores of a machine running three suites, the tarpaulin's longest came
    // to 111 ms and the plain list's to 56 ms. Work the size of a picture's
    // decoding on this thread (about 280 ms there) still counts.
    static constexpr qint64 kCpuStallMs = 200;

private:
    void ask()
    {
        if (m_waiting)
            return; // the next request goes once this one is answered
        static const QByteArray frame = [] {
            QByteArray head("\x02"
                            "D00");
            int sum = 0;
            for (char c : head)
                sum += quint8(c);
            return head + QByteArray::number((256 - sum % 256) % 256, 16).rightJustified(2, '0').toUpper() + "\x03\n";
        }();
        m_waiting = true;
        m_cpu.start();
        m_sent.start();
        m_socket.write(frame);
    }

    QTcpSocket m_socket;
    QTimer m_tick;
    QElapsedTimer m_sent;
    QByteArray m_reply;
    QList<std::pair<int, int>> m_named;
    TestSupport::ThreadCpuSpan m_cpu;
    qint64 m_longestCpuMs = 0;
    int m_cpuStalls = 0;
    qint64 m_longestMs = 0;
    int m_answers = 0;
    int m_stalls = 0;
    bool m_waiting = false;
};

} // namespace

class TestPlaylistOnScreen : public QObject
{
    Q_OBJECT

private slots:
    void interruptedPlaylistResumes();
    void singlePlaylistReportsNoLoopEnd();
    void eventStartedDuringJumpIsShown();
    void unreadablePicturesNeverBlack();
    void singlePictureNeverDims();
    void tarpaulinCycles();
    void tarpaulinMemoryBounded();
    void largePictureShownOnTime();
    void jumpedSlideInStatus_data();
    void jumpedSlideInStatus();
    void jumpDuringInterruption();
    void jumpsAroundLoopEnds();
    void jumpEndsInterruption();
    void hauteRestartedOutlastsItsPeriod();
};

// Four slides of 3 s and a "Haute" playlist every 10 s: a whole loop never
// fits between two interruptions, so only resuming ever shows the fourth
// slide. Every slide shows, in order, across the interruptions.
void TestPlaylistOnScreen::interruptedPlaylistResumes()
{
    Box box;
    QStringList names;
    for (int i = 0; i < kOrdinary.size(); ++i) {
        names << QStringLiteral("slide%1.png").arg(i);
        QVERIFY(savePicture(box.root.file("ZELMAR/IMAGE/" + names.last()), kOrdinary[i]));
    }
    QVERIFY(savePicture(box.root.file("ZELMAR/IMAGE/haute.png"), kHaute));
    PlaylistTree tree(box.root.path());
    // Loaded in reverse name order: B (0) ordinary, A (1) Haute.
    QVERIFY(tree.writeFolder(QStringLiteral("B_PLAYLIST"), playlist("Normale", names, 3)));
    QVERIFY(tree.writeFolder(QStringLiteral("A_PLAYLIST"),
                             playlist("Haute", {"haute.png"}, 2).set("FREQUENCE", "00:00:10")));
    QString failure;
    QVERIFY2(box.start(&failure), qPrintable(failure));
    bool passed = false;
    const auto report = qScopeGuard([&] {
        if (!passed)
            qWarning().noquote() << "program output (tail):\n" << box.log().right(4000);
    });
    PixelPoller poller(box.server.display(), QRect(kProbe, QSize(1, 1)));
    QVERIFY2(poller.start(&failure), qPrintable(failure));

    const qint64 first = poller.waitFor(kOrdinary[0], 60000);
    QVERIFY2(first >= 0, "the playlist never showed");
    // The ordinary slides in the order they showed, a repeat (the slide
    // coming back after an interruption) counted once.
    QList<int> order;
    int interruptions = 0;
    bool resumed = false; // an ordinary slide after the last interruption
    const auto analyse = [&] {
        order.clear();
        interruptions = 0;
        resumed = false;
        QRgb last = 0;
        for (const PixelPoller::Change &change : poller.changes()) {
            if (change.atNs < first || change.colour == last)
                continue;
            if (change.colour == kHaute) {
                ++interruptions;
                resumed = false;
                last = change.colour;
                continue;
            }
            const int slide = int(kOrdinary.indexOf(change.colour));
            if (slide < 0)
                continue; // a frame of a cross-fade
            last = change.colour;
            resumed = true;
            if (order.isEmpty() || order.last() != slide)
                order << slide;
        }
        return interruptions >= 3 && resumed && order.contains(3);
    };
    // Three interruptions at least, the playlist back after the last.
    TestSupport::waitFor(analyse, 90000, 250);
    poller.stop();
    analyse();

    QStringList text;
    for (int slide : order)
        text << QString::number(slide);
    QVERIFY2(interruptions >= 3, qPrintable(QStringLiteral("interruptions: %1").arg(interruptions)));
    QVERIFY2(order.contains(3), qPrintable(QStringLiteral("the fourth slide never showed: ") + text.join(' ')));
    for (qsizetype i = 1; i < order.size(); ++i)
        QVERIFY2(order.at(i) == (order.at(i - 1) + 1) % 4,
                 qPrintable(QStringLiteral("out of order: ") + text.join(' ')));
    passed = true;
}

// One playlist: the screens loop it on their own, loop after loop, and the
// engine never hears of a loop end.
void TestPlaylistOnScreen::singlePlaylistReportsNoLoopEnd()
{
    Box box;
    QVERIFY(savePicture(box.root.file("ZELMAR/IMAGE/one.png"), kOrdinary[0]));
    QVERIFY(savePicture(box.root.file("ZELMAR/IMAGE/two.png"), kOrdinary[1]));
    QVERIFY(PlaylistTree(box.root.path()).writeFolder(QStringLiteral("A_PLAYLIST"),
                                                       playlist("Normale", {"one.png", "two.png"}, 1)));
    QString failure;
    QVERIFY2(box.start(&failure), qPrintable(failure));
    bool passed = false;
    const auto report = qScopeGuard([&] {
        if (!passed)
            qWarning().noquote() << "program output (tail):\n" << box.log().right(4000);
    });
    PixelPoller poller(box.server.display(), QRect(kProbe, QSize(1, 1)));
    QVERIFY2(poller.start(&failure), qPrintable(failure));
    QVERIFY2(poller.waitFor(kOrdinary[0], 60000) >= 0, "the playlist never showed");
    // Three loops of two slides.
    QVERIFY2(TestSupport::waitFor([&] { return box.log().count(QStringLiteral("slotNomAffiche= \"one.png\"")) >= 3; },
                                  30000, 200),
             "the playlist did not loop");
    const QString log = box.log();
    QVERIFY2(log.contains(QStringLiteral("setBoucleUnique")), "the engine never asked for one loop");
    QCOMPARE(log.count(QStringLiteral("qmlSignalTimeBoucle")), 0);
    QCOMPARE(log.count(QStringLiteral("Nous passons au player suivant")), 0);
    passed = true;
}

// A non-looping event sent by the server while the last slide of the
// running list ends: the jump to the event takes 300 ms, and the end of the
// list it replaces, inside that time, must not end the event before it
// shows. The event is sent at several moments around the end of the list;
// the log tells which attempts met the end inside the jump, and every
// attempt must show the event. A machine whose timing never lets an attempt
// meet the end skips the test with its figures.
void TestPlaylistOnScreen::eventStartedDuringJumpIsShown()
{
    TestSupport::DataRoot root(QStringLiteral("debian"));
    QTemporaryDir sysroot;
    TestSupport::EnvScope env{{"KELVO_SYSROOT", sysroot.path()}};
    StandIns standIns;
    QVERIFY(standIns.provide({QStringLiteral("xrandr"), QStringLiteral("iwlist"), QStringLiteral("cec-client")}));
    // The server channel comes up after the start's connectivity check: its
    // speed test and an address besides loopback.
    QTemporaryDir served;
    PythonServer server(QStringLiteral("management_server.py"), {QStringLiteral("0"), served.path()});
    QVERIFY(server.port());
    QByteArray speed(8 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < speed.size(); ++i)
        speed[i] = char((i * 2654435761u) >> 13);
    QVERIFY(TestSupport::writeFile(served.filePath(QStringLiteral("kelvo/TESTVITESSE/OrvelPaysage-TestVitesse.png")),
                                   speed));
    LanFixture lan(78);
    QString failure;
    QVERIFY2(lan.start(&failure), qPrintable(failure));
    QVERIFY2(lan.addOwnInterface(QStringLiteral("eth0"), QStringLiteral("10.78.0.2/24"), false, &failure),
             qPrintable(failure));
    QTemporaryDir out;
    ChannelPeer peer(QStringLiteral("accept"), out.path());
    QVERIFY(peer.port());

    // B (0): two slides of 2 s; A (1): the event, one slide of 3 s.
    const QRgb kEvent = kHaute;
    QVERIFY(savePicture(root.file("ZELMAR/IMAGE/n0.png"), kOrdinary[0]));
    QVERIFY(savePicture(root.file("ZELMAR/IMAGE/n1.png"), kOrdinary[1]));
    QVERIFY(savePicture(root.file("ZELMAR/IMAGE/ev.png"), kEvent));
    PlaylistTree tree(root.path());
    QVERIFY(tree.writeFolder(QStringLiteral("B_PLAYLIST"), playlist("Normale", {"n0.png", "n1.png"}, 2)));
    QVERIFY(tree.writeFolder(QStringLiteral("A_PLAYLIST"), playlist("Evenement", {"ev.png"}, 3)));
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA"))));
    QVERIFY(writeParamsCrypt(QStringList{"ACCOUNT", "NUMEROSERIE"}, QStringList{"ACC", "123456"},
                             QStringLiteral("DATA/BOX.tarvo")));
    QVERIFY(writeParamsCrypt(QStringList{"NOMDEDOMAINE", "NOMDEDOMAINEPRODUCTION", "WEBSOCKET"},
                             QStringList{QStringLiteral("http://127.0.0.1:%1/").arg(server.port()),
                                         QStringLiteral("http://127.0.0.1:%1/").arg(server.port()), peer.url()},
                             QStringLiteral("MAKER.tarvo")));
    QVERIFY(setParam(QStringLiteral("#000#"), QStringLiteral("dhcp"), QStringLiteral("DATA/NETWORK.txt")));
    QVERIFY(setParam(QStringLiteral("#300#"), QStringLiteral("0"), QStringLiteral("DATA/SCREEN.txt")));
    QVERIFY(TestSupport::writeFile(sysroot.filePath(QStringLiteral("etc/wpa_supplicant/wpa_supplicant.conf")), "w\n"));
    QVERIFY(TestSupport::writeFile(sysroot.filePath(QStringLiteral("etc/dhcpcd.conf")), "d\n"));

    XvfbServer xserver({kScreen, 24, false}); // declared first: it outlives the program
    QVERIFY2(xserver.start(&failure), qPrintable(failure));
    QProcess dumaro;
    const QString program = qEnvironmentVariable("KELVO_DUMARO");
    QVERIFY2(QFileInfo(program).isExecutable(), "KELVO_DUMARO names no program");
    // A full start: a fast one skips the connectivity check and the channel.
    QVERIFY2(xserver.startProgram(dumaro, program, root.path(), root.file(QStringLiteral("program-output.txt")),
                                  &failure, {}),
             qPrintable(failure));
    const auto log = [&] { return QString::fromUtf8(TestSupport::readDailyLogs(root.path())); };
    bool passed = false;
    const auto report = qScopeGuard([&] {
        TestSupport::stopProcess(dumaro);
        if (!passed)
            qWarning().noquote() << "debug log (tail):\n" << log().right(6000);
    });
    QVERIFY2(peer.waitFor(QStringLiteral("auth"), 1, 120000), "the box never opened the channel");
    PixelPoller poller(xserver.display(), QRect(kProbe, QSize(1, 1)));
    QVERIFY2(poller.start(&failure), qPrintable(failure));
    QVERIFY2(poller.waitFor(kOrdinary[0], 90000) >= 0, "the playlist never showed");
    // The start's content check is over: no reload comes in the middle.
    QVERIFY2(TestSupport::waitFor([&] { return log().count("Indice_guide:91") >= 2; }, 60000, 100),
             "the machine never reached the idle hub");
    // The engine lets the first jump after its start pass: an end of event
    // (none is on) takes it.
    if (!log().contains(QStringLiteral("uneFoisAuDemarrage=false"))) {
        peer.send(QStringLiteral("CMD"), QJsonObject{{"CMD", 8}});
        QVERIFY2(TestSupport::waitFor([&] { return log().contains(QStringLiteral("uneFoisAuDemarrage=false")); },
                                      10000, 50),
                 "the first jump never passed");
    }

    // How long the last slide stays, from when it shows until the screen
    // changes again (the first slide of the next loop coming), measured on
    // the latest loop before. A last slide cut short by an event, whose
    // cross-fade's mixed colours come before the event's own, is no measure:
    // taken for one, each early event made the next aim earlier still.
    const auto lastSlideNs = [&] {
        const QList<PixelPoller::Change> changes = poller.changes();
        for (qsizetype i = changes.size() - 2; i >= 0; --i) {
            if (changes.at(i).colour != kOrdinary[1])
                continue;
            qsizetype next = i + 1;
            while (next < changes.size() && changes.at(next).colour != kOrdinary[0]
                   && changes.at(next).colour != kEvent)
                ++next;
            if (next < changes.size() && changes.at(next).colour == kOrdinary[0])
                return changes.at(i + 1).atNs - changes.at(i).atNs;
        }
        return qint64(-1);
    };
    const QString sent = QStringLiteral("slotAffichePlaylistEvent: 1");
    const QString launch = QStringLiteral("Lancement de l'affiche n°");
    QStringList verdicts;
    int inJump = 0;
    // How long before the list's end the event is sent. The window to hit
    // is the jump's 300 ms after the engine takes the event, whose delivery
    // a loaded machine makes long and uneven: each attempt tells from the
    // log whether the list ended before the engine took the event (sent
    // too late) or after the jump (too early), and the aim closes in on
    // the window between the latest too late and too early ones.
    int ahead = 300;
    // The most ahead an attempt ended the list before the event, and the
    // least ahead one ended it after the jump (a negative aim is a send
    // after the end foreseen).
    int tooLate = 0, tooEarly = 0;
    bool haveLate = false, haveEarly = false;
    QElapsedTimer attempts;
    attempts.start();
    for (int attempt = 0; attempt < 14 && attempts.elapsed() < 360000; ++attempt) {
        QVERIFY2(TestSupport::waitFor([&] { return lastSlideNs() > 0; }, 20000, 50), "the list never looped");
        // The moment the last slide shows, not a moment while it shows.
        const qint64 first = poller.waitFor(kOrdinary[0], 20000, PixelPoller::now());
        QVERIFY2(first >= 0, "the first slide never showed");
        const qint64 last = poller.waitFor(kOrdinary[1], 20000, first);
        QVERIFY2(last >= 0, "the last slide never showed");
        const int aim = ahead;
        const qint64 at = last + lastSlideNs() - qint64(aim) * 1000000;
        while (PixelPoller::now() < at)
            QTest::qWait(qMax<qint64>(1, qMin<qint64>(20, (at - PixelPoller::now()) / 1000000)));
        const qsizetype before = log().count(sent);
        const qint64 sentAt = PixelPoller::now();
        peer.send(QStringLiteral("CMD"), QJsonObject{{"CMD", 7}, {"PLAYLIST", "Evenement"}, {"LOOP", false}});
        const qint64 shownAt = poller.waitFor(kEvent, 10000, sentAt);
        const bool shown = shownAt >= 0;
        // What the log says of this attempt: the end of the old list (its
        // slide past the last, or the event ended at once) before the jump
        // has shown its playlist.
        const QString text = log();
        qsizetype from = -1;
        for (qsizetype n = 0; n <= before; ++n)
            from = text.indexOf(sent, from + 1);
        QVERIFY2(from >= 0, "the event never reached the engine");
        const qsizetype jump = text.indexOf(QStringLiteral("-UpdateZelmarIndice="), from);
        const QString during = text.mid(from, jump < 0 ? -1 : jump - from);
        const bool met = during.contains(launch + QStringLiteral("2 sur l'écran [1]"))
                         || during.contains(QStringLiteral("slotAffichePlaylistEvent: 0"));
        // The last slide started before the event: the list ended before
        // the engine took it if the slide past the last came between them.
        const QString screen = QStringLiteral(" sur l'écran [1]");
        const qsizetype lastSlide = text.lastIndexOf(launch + QStringLiteral("1") + screen, from);
        const qsizetype pastLast = text.indexOf(launch + QStringLiteral("2") + screen, qMax<qsizetype>(0, lastSlide));
        const bool endedBefore = !met && lastSlide >= 0 && pastLast >= 0 && pastLast < from;
        inJump += met;
        verdicts << QStringLiteral("%1 ms ahead: %2%3")
                        .arg(aim)
                        .arg(shown ? QStringLiteral("shown after %1 ms").arg((shownAt - sentAt) / 1000000)
                                   : QStringLiteral("NOT shown"))
                        .arg(met ? QStringLiteral(" (list ended in the jump)")
                                 : endedBefore ? QStringLiteral(" (list ended before)") : QStringLiteral(" (list ended after)"));
        QVERIFY2(shown, qPrintable(verdicts.join(QStringLiteral("; "))));
        // The event ends after its one loop and the list comes back.
        QVERIFY2(poller.waitFor(kOrdinary[0], 20000, sentAt) >= 0, "the list never came back after the event");
        if (inJump >= 2)
            break;
        if (met)
            continue; // the same aim again
        if (endedBefore) {
            tooLate = haveLate ? qMax(tooLate, aim) : aim;
            haveLate = true;
        } else {
            tooEarly = haveEarly ? qMin(tooEarly, aim) : aim;
            haveEarly = true;
        }
        // Noise made the bounds cross: start over from this attempt.
        if (haveLate && haveEarly && tooEarly <= tooLate) {
            haveLate = endedBefore;
            haveEarly = !endedBefore;
        }
        if (haveLate && haveEarly)
            ahead = (tooLate + tooEarly) / 2;
        else if (endedBefore)
            ahead = qMin(4000, aim + 400);
        else
            ahead = qMax(-2000, aim - 400);
    }
    const QString figures = verdicts.join(QStringLiteral("; "));
    qInfo().noquote() << figures;
    // Every event showed; the machine's timing never let the list end
    // inside a jump, so the case this test is about was not reached.
    passed = true;
    if (inJump == 0)
        QSKIP(qPrintable(QStringLiteral("the list never ended inside a jump: ") + figures));
}

// A playlist of one picture shows it again at each loop: the screen keeps
// it at its level throughout, with no dip as it follows itself (a cross-fade
// of the picture into itself showed it at three quarters midway).
void TestPlaylistOnScreen::singlePictureNeverDims()
{
    Box box;
    QVERIFY(savePicture(box.root.file("ZELMAR/IMAGE/only.png"), kOrdinary[1]));
    QVERIFY(PlaylistTree(box.root.path()).writeFolder(QStringLiteral("A_PLAYLIST"),
                                                      playlist("Normale", {"only.png"}, 2)));
    QString failure;
    QVERIFY2(box.start(&failure), qPrintable(failure));
    bool passed = false;
    const auto report = qScopeGuard([&] {
        if (!passed)
            qWarning().noquote() << "program output (tail):\n" << box.log().right(4000);
    });
    PixelPoller poller(box.server.display(), QRect(kProbe, QSize(1, 1)));
    QVERIFY2(poller.start(&failure), qPrintable(failure));
    const qint64 shown = poller.waitFor(kOrdinary[1], 90000);
    QVERIFY2(shown >= 0, "the picture never showed");
    // Four more starts of the slide after it showed: the fades of the first
    // three, had there been any, are over by the fourth.
    const QString launch = QStringLiteral("Lancement de l'affiche n°1 sur l'écran [1]");
    const qsizetype before = box.log().count(launch);
    QVERIFY2(TestSupport::waitFor([&] { return box.log().count(launch) >= before + 4; }, 60000, 100),
             "the list never looped four times");
    poller.stop();
    QStringList dips;
    for (const PixelPoller::Change &c : poller.changes()) {
        if (c.atNs < shown)
            continue;
        const int top = qMax(qRed(c.colour), qMax(qGreen(c.colour), qBlue(c.colour)));
        if (top < qGreen(kOrdinary[1]) * 9 / 10)
            dips << QStringLiteral("#%1 %2 ms after it showed")
                        .arg(c.colour & 0xffffff, 6, 16, QLatin1Char('0'))
                        .arg((c.atNs - shown) / 1000000);
    }
    QVERIFY2(dips.isEmpty(), qPrintable(dips.join(QStringLiteral(", "))));
    passed = true;
}

// The first playlist shown starts with a missing, an empty and an
// undecodable picture: in its first loop the screen is never black while
// they play (each keeps its 3 s), up to the first good picture.
void TestPlaylistOnScreen::unreadablePicturesNeverBlack()
{
    Box box;
    QVERIFY(savePicture(box.root.file("ZELMAR/IMAGE/good.png"), kOrdinary[1]));
    QVERIFY(PlaylistFixture::writeBytes(box.root.file("ZELMAR/IMAGE/empty.png"), QByteArray()));
    QVERIFY(PlaylistFixture::writeBytes(box.root.file("ZELMAR/IMAGE/corrupt.png"),
                                        QByteArray("\x89PNG\r\n\x1a\nnot a picture")));
    QVERIFY(PlaylistTree(box.root.path()).writeFolder(
        QStringLiteral("A_PLAYLIST"), playlist("Normale", {"missing.png", "empty.png", "corrupt.png", "good.png"}, 3)));
    QString failure;
    QVERIFY2(box.start(&failure), qPrintable(failure));
    bool passed = false;
    const auto report = qScopeGuard([&] {
        if (!passed)
            qWarning().noquote() << "program output (tail):\n" << box.log().right(4000);
    });
    PixelPoller poller(box.server.display(), QRect(kProbe, QSize(1, 1)));
    QVERIFY2(poller.start(&failure), qPrintable(failure));
    const qint64 good = poller.waitFor(kOrdinary[1], 90000);
    QVERIFY2(good >= 0, "the good picture never showed");
    poller.stop();

    // The three slides take about 11 s before the good picture; the program's
    // own start, before them, may be black.
    const qint64 from = good - 8'000'000'000LL;
    QStringList spells;
    const QList<PixelPoller::Change> changes = poller.changes();
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const qint64 start = qMax(from, changes.at(i).atNs);
        const qint64 end = i + 1 < changes.size() ? changes.at(i + 1).atNs : good;
        const QRgb c = changes.at(i).colour;
        if (end <= from || start >= good || qMax(qRed(c), qMax(qGreen(c), qBlue(c))) >= 24)
            continue;
        spells << QStringLiteral("%1 ms before the good picture for %2 ms")
                      .arg((good - start) / 1000000)
                      .arg((qMin(end, good) - start) / 1000000);
    }
    QVERIFY2(spells.isEmpty(), qPrintable(QStringLiteral("black: ") + spells.join(QStringLiteral("; "))));
    const QStringList named = box.log().split(QLatin1Char('\n')).filter(QStringLiteral("the last picture stays: "));
    for (const char *name : {"missing.png", "empty.png", "corrupt.png"})
        QVERIFY2(!named.filter(QLatin1String(name)).isEmpty(), name);
    passed = true;
}

// A tarpaulin of three pictures scrolls red, green, blue, then back, and on,
// while the playlist under it loops slide after slide: each slide hands the
// same list, which goes on where it stands.
void TestPlaylistOnScreen::tarpaulinCycles()
{
    Box box;
    const QStringList names{"red.png", "green.png", "blue.png"};
    for (int i = 0; i < names.size(); ++i)
        QVERIFY(savePicture(box.root.file("ZELMAR/IMAGE/" + names[i]), kOrdinary[i]));
    QVERIFY(PlaylistTree(box.root.path()).writeFolder(QStringLiteral("A_PLAYLIST"), playlist("Deroulante", names, 1)));
    QString failure;
    QVERIFY2(box.start(&failure), qPrintable(failure));
    bool passed = false;
    const auto report = qScopeGuard([&] {
        if (!passed)
            qWarning().noquote() << "program output (tail):\n" << box.log().right(4000);
    });
    PixelPoller poller(box.server.display(), QRect(kProbe, QSize(1, 1)));
    QVERIFY2(poller.start(&failure), qPrintable(failure));
    const qint64 first = poller.waitFor(kOrdinary[0], 90000);
    QVERIFY2(first >= 0, "the tarpaulin never showed");
    // Each picture stays 1 + 5 s: red, green, blue, green, red, green, blue
    // take 37 s, and the playlist under it loops about ten times meanwhile.
    QList<int> order;
    const auto analyse = [&] {
        order.clear();
        for (const PixelPoller::Change &change : poller.changes()) {
            const int picture = int(kOrdinary.indexOf(change.colour));
            if (change.atNs < first || picture < 0 || picture > 2 || (!order.isEmpty() && order.last() == picture))
                continue;
            order << picture;
        }
        return order.size() >= 7;
    };
    TestSupport::waitFor(analyse, 90000, 250);
    poller.stop();
    analyse();
    QStringList text;
    for (int picture : order)
        text << names.at(picture);
    const QString shown = QStringLiteral("shown: ") + text.join(' ');
    static const int pingPong[] = {0, 1, 2, 1};
    for (qsizetype i = 0; i < order.size(); ++i)
        QVERIFY2(order.at(i) == pingPong[i % 4], qPrintable(shown));
    QVERIFY2(order.size() >= 7, qPrintable(shown));
    passed = true;
}

// Resident memory of the program, in MiB; 0 when unreadable.
static double residentMiB(qint64 pid)
{
    const QByteArray status = TestSupport::readFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

struct FortyFigures
{
    double peakMiB = 0;
    qint64 longestStallMs = 0;
    int stalls = 0;
    qint64 longestCpuMs = 0;
    int cpuStalls = 0;
    int answers = 0;
};

// The most the program holds, and the longest it holds up its GUI thread,
// while it plays forty full-HD pictures as a playlist of type `type` for 25 s.
static bool playForty(const QString &type, FortyFigures *figures, QString *failure)
{
    const QSize fullHd(1920, 1080);
    Box box(fullHd);
    QStringList names;
    for (int i = 0; i < 40; ++i) {
        names << QStringLiteral("p%1.png").arg(i);
        QImage picture(fullHd, QImage::Format_RGB32);
        picture.fill(qRgb(40 + i * 5, 200 - i * 4, 100));
        const QString path = box.root.file("ZELMAR/IMAGE/" + names.last());
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !picture.save(path, "PNG")) {
            *failure = QStringLiteral("cannot write the pictures");
            return false;
        }
    }
    if (!PlaylistTree(box.root.path()).writeFolder(QStringLiteral("A_PLAYLIST"), playlist(type, names, 2)))
        return false;
    bool passed = false;
    const auto report = qScopeGuard([&] {
        if (!passed)
            qWarning().noquote() << type << "program output (tail):\n" << box.log().right(4000);
    });
    if (!box.start(failure))
        return false;
    PixelPoller poller(box.server.display(), QRect(QPoint(960, 540), QSize(1, 1)));
    if (!poller.start(failure))
        return false;
    if (poller.waitFor(qRgb(40, 200, 100), 90000) < 0) {
        *failure = type + QStringLiteral(": the first picture never showed");
        return false;
    }
    // The poller's reads would hold up the X server the program draws on.
    poller.stop();
    StatusProbe probe;
    probe.watch(box.dumaro.processId());
    if (!probe.start(failure))
        return false;
    // The start-up's own work is not the playlist's.
    QTest::qWait(1000);
    probe.reset();
    for (int i = 0; i < 25; ++i) {
        QTest::qWait(1000);
        figures->peakMiB = qMax(figures->peakMiB, residentMiB(box.dumaro.processId()));
    }
    figures->longestStallMs = probe.longestMs();
    figures->stalls = probe.stalls();
    figures->longestCpuMs = probe.longestCpuMs();
    figures->cpuStalls = probe.cpuStalls();
    figures->answers = probe.answers();
    passed = true;
    return true;
}

// Forty full-HD pictures as a tarpaulin hold no more than the same playlist
// shown picture by picture, within a fifth, and hold the GUI thread no more
// than it, bar one hold-up: a tarpaulin that held it at its changes would do
// so at each of the three or four changes of the 25 s. A hold-up is a status
// round trip during which the GUI thread ran 200 ms of its own: the machine's
// load makes answers late, and its shared caches that thread's work up to
// twice as long, not more (the two hold-ups once allowed stood for a loaded
// machine's late answers).
void TestPlaylistOnScreen::tarpaulinMemoryBounded()
{
    QString failure;
    FortyFigures normale;
    QVERIFY2(playForty(QStringLiteral("Normale"), &normale, &failure), qPrintable(failure));
    FortyFigures tarpaulin;
    QVERIFY2(playForty(QStringLiteral("Deroulante"), &tarpaulin, &failure), qPrintable(failure));
    qInfo("40 full-HD pictures: resident memory Normale %.0f MiB, Deroulante %.0f MiB; status round trips "
          "Normale longest %lld ms (GUI thread %lld ms), %d of %d holding the GUI thread 200 ms, "
          "Deroulante longest %lld ms (GUI thread %lld ms), %d of %d holding it 200 ms",
          normale.peakMiB, tarpaulin.peakMiB, normale.longestStallMs, normale.longestCpuMs, normale.cpuStalls,
          normale.answers, tarpaulin.longestStallMs, tarpaulin.longestCpuMs, tarpaulin.cpuStalls, tarpaulin.answers);
    QVERIFY2(tarpaulin.peakMiB <= 1.2 * normale.peakMiB,
             qPrintable(QStringLiteral("tarpaulin %1 MiB against %2 MiB").arg(tarpaulin.peakMiB).arg(normale.peakMiB)));
    QVERIFY(normale.answers > 0 && tarpaulin.answers > 0);
    QVERIFY2(tarpaulin.cpuStalls <= normale.cpuStalls + 1,
             qPrintable(QStringLiteral("the tarpaulin held the GUI thread 200 ms or more %1 times (longest %2 ms of "
                                       "CPU time), the plain playlist %3 times")
                            .arg(tarpaulin.cpuStalls)
                            .arg(tarpaulin.longestCpuMs)
                            .arg(normale.cpuStalls)));
}

// A 12000 x 9000 picture between two plain ones shows from its slide's
// start: decoded ahead while the slide before it runs, it is drawn within
// 200 ms of the change, loop after loop. Judged on the program's own clock:
// each picture's reveal says how long after its slide's change it came.
void TestPlaylistOnScreen::largePictureShownOnTime()
{
    Box box;
    QVERIFY(savePicture(box.root.file("ZELMAR/IMAGE/before.png"), kOrdinary[0]));
    QVERIFY(savePicture(box.root.file("ZELMAR/IMAGE/after.png"), kOrdinary[2]));
    const QRgb big = kOrdinary[1];
    QString failure;
    QVERIFY2(MediaCorpus::run(QStringLiteral("ffmpeg"),
                              {"-v", "error", "-y", "-f", "lavfi", "-i",
                               QStringLiteral("color=c=0x%1:s=12000x9000,format=rgb24")
                                   .arg(big & 0xffffff, 6, 16, QLatin1Char('0')),
                               "-frames:v", "1", "-pix_fmt", "rgb24", box.root.file("ZELMAR/IMAGE/big.png")},
                              &failure),
             qPrintable(failure));
    QCOMPARE(QImageReader(box.root.file("ZELMAR/IMAGE/big.png")).size(), QSize(12000, 9000));
    QVERIFY(PlaylistTree(box.root.path()).writeFolder(QStringLiteral("A_PLAYLIST"),
                                                      playlist("Normale", {"before.png", "big.png", "after.png"}, 4)));
    QVERIFY2(box.start(&failure), qPrintable(failure));
    bool passed = false;
    const auto report = qScopeGuard([&] {
        if (!passed)
            qWarning().noquote() << "program output (tail):\n" << box.log().right(4000);
    });
    PixelPoller poller(box.server.display(), QRect(kProbe, QSize(1, 1)));
    poller.setInterval(2000);
    QVERIFY2(poller.start(&failure), qPrintable(failure));
    QVERIFY2(poller.waitFor(kOrdinary[0], 90000) >= 0, "the first picture never showed");
    // Each slide's picture, in order, and how long after its slide's change
    // it was drawn, on the program's clock: the reveal's time past the
    // change's due time (a cut is drawn as its slide changes), less how late
    // the slide timer's shot itself came, which is the machine's load and
    // not the picture's.
    static const QRegularExpression line(QStringLiteral(
        "Slide clock 1: shot at (\\d+), due at (\\d+)|Image de la diapositive : (?:coupe|fondu de \\d+ ms \\((\\d+) ms pass)"));
    QList<qint64> late;
    const auto reveals = [&] {
        late.clear();
        qint64 shotLate = 0;
        auto it = line.globalMatch(box.debugLog());
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (!m.captured(1).isEmpty())
                shotLate = qMax<qint64>(0, m.captured(1).toLongLong() - m.captured(2).toLongLong());
            else
                late << qMax<qint64>(0, m.captured(3).toLongLong() - shotLate);
        }
        return late.size() >= 7;
    };
    QVERIFY2(TestSupport::waitFor(reveals, 120000, 250), qPrintable(QStringLiteral("%1 pictures drawn").arg(late.size())));
    poller.stop();
    int bigShown = 0;
    bool onBig = false;
    for (const PixelPoller::Change &c : poller.changes()) {
        const bool near = qAbs(qRed(c.colour) - qRed(big)) <= 3 && qAbs(qGreen(c.colour) - qGreen(big)) <= 3
                          && qAbs(qBlue(c.colour) - qBlue(big)) <= 3;
        bigShown += near && !onBig;
        onBig = near;
    }
    QVERIFY2(bigShown >= 2, qPrintable(QStringLiteral("the large picture showed %1 times").arg(bigShown)));
    // Slides before, big, after, before, big, after: the very first picture
    // of all had nothing to decode it ahead.
    QStringList figures;
    for (qsizetype i = 1; i < late.size(); ++i)
        figures << QStringLiteral("%1 %2 ms").arg(QLatin1String(i % 3 == 1 ? "big" : i % 3 == 2 ? "after" : "before"))
                       .arg(late.at(i));
    qInfo().noquote() << "drawn after the slide's change:" << figures.join(QStringLiteral(", "));
    for (qsizetype i = 1; i < late.size(); ++i)
        QVERIFY2(late.at(i) <= 200, qPrintable(figures.join(QStringLiteral(", "))));
    // Decoded when its slide came, every time.
    QVERIFY2(!box.log().contains(QStringLiteral("not decoded at its slide's start, the last picture stays until it is: file://")
                                 + box.root.file("ZELMAR/IMAGE/big.png")),
             "the large picture was not decoded ahead");
    passed = true;
}

void TestPlaylistOnScreen::jumpedSlideInStatus_data()
{
    QTest::addColumn<int>("target");
    QTest::newRow("to the list's first slide") << 0;
    QTest::newRow("to its second slide") << 1;
}

// A box put on a slide of its list by a jump ("Y") names that slide in its
// status as soon as it shows it: a LAN master compares the boxes by it. The
// first slide, where the list starts again, was named only at the next
// change, the status keeping the slide the box had left.
void TestPlaylistOnScreen::jumpedSlideInStatus()
{
    QFETCH(int, target);
    Box box;
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        names << QStringLiteral("slide%1.png").arg(i);
        QVERIFY(savePicture(box.root.file("ZELMAR/IMAGE/" + names.last()), kOrdinary[i]));
    }
    QVERIFY(PlaylistTree(box.root.path()).writeFolder(QStringLiteral("A_PLAYLIST"), playlist("Normale", names, 5)));
    bool passed = false;
    const auto report = qScopeGuard([&] {
        if (!passed)
            qWarning().noquote() << "program output (tail):\n" << box.log().right(4000);
    });
    QString failure;
    const std::unique_ptr<PixelPoller> follower = startFollower(box, &failure);
    QVERIFY2(follower, qPrintable(failure));
    PixelPoller &poller = *follower;

    // On the third slide, the box is put on the target.
    const qint64 third = poller.waitFor(kOrdinary[2], 30000, PixelPoller::now());
    QVERIFY2(third >= 0, "the third slide never showed");
    QVERIFY(!askBox({QStringLiteral("Y:100%1").arg(target, 2, 10, QLatin1Char('0'))}).isEmpty());
    QVERIFY2(poller.waitFor(kOrdinary[target], 4000, third) >= 0, "the jump never showed");
    const QList<QJsonObject> status = askBox({"D"});
    QVERIFY(!status.isEmpty());
    const QString payload = status.first().value(QStringLiteral("payload")).toString();
    QCOMPARE(payload.mid(3, 2).toInt(), target);
    passed = true;
}

// A jump to the first slide of the interrupted list while a "Haute" list
// interrupts it is carried out at once: the jump is compared with the last
// one asked, which the interruption's layout must not set to that slide.
void TestPlaylistOnScreen::jumpDuringInterruption()
{
    Box box;
    bool passed = false;
    const auto report = qScopeGuard([&] {
        if (!passed)
            qWarning().noquote() << "program output (tail):\n" << box.log().right(4000);
    });
    QString failure;
    // An interruption of 30 s: the jump is sent within it on any machine.
    const std::unique_ptr<PixelPoller> follower = startInterruptedFollower(box, 3, 30, "00:00:12", &failure);
    QVERIFY2(follower, qPrintable(failure));
    PixelPoller &poller = *follower;
    const qint64 sent = PixelPoller::now();
    QVERIFY(!askBox({"Y:10000"}).isEmpty());
    const qint64 first = poller.waitFor(kOrdinary[0], 30000, sent);
    QVERIFY2(first >= 0, "the jump never showed");
    const auto ordinaryAfter = [&](qint64 since) {
        for (const PixelPoller::Change &change : poller.changes())
            if (change.atNs > since && kOrdinary.contains(change.colour))
                return change;
        return PixelPoller::Change{};
    };
    // The jump came while the interruption was on the screen.
    qint64 haute = -1;
    for (const PixelPoller::Change &change : poller.changes())
        if (change.atNs <= sent && change.colour == kHaute)
            haute = change.atNs;
    QVERIFY2(haute >= 0, "no interruption before the jump");
    const PixelPoller::Change back = ordinaryAfter(haute);
    QVERIFY2(back.atNs <= 0 || back.atNs >= sent, "the interruption ended before the jump was sent");
    // The first slide comes with the jump, not at the interruption's end:
    // the box drops the interruption's return when it carries the jump out,
    // and the list shown next starts at its first slide (at the
    // interruption's end it would go on from the slide it was found at).
    const QStringList lines = box.debugLinesFrom(QStringLiteral("mem_indexPlaylist= 0  mem_indexSlide= 0"));
    QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                         [](const QString &line) { return line.contains(QStringLiteral("est abandonn")); }),
             "the jump was not carried out during the interruption");
    const QRgb next = ordinaryAfter(sent).colour;
    QVERIFY2(next == kOrdinary[0],
             qPrintable(QStringLiteral("after the jump came %1").arg(next & 0xffffff, 6, 16, QLatin1Char('0'))));
    passed = true;
}

// Two lists that follow each other at their loop ends: red, green, yellow
// (3 s each), then blue (10 s). A jump back to the list a loop end has just
// left is carried out during the new list's first slide (it was taken as
// done: the box was still counted on the old list's first slide); a jump to
// a slide past a list's end starts that list, where it ended the loop and
// showed the other one; and the status never names a slide past its list's
// end, neither at a loop end nor while a jump loads a shorter list.
void TestPlaylistOnScreen::jumpsAroundLoopEnds()
{
    Box box;
    const QList<int> colours{0, 1, 3, 2};
    QStringList first;
    QStringList second;
    for (int i = 0; i < 4; ++i) {
        QStringList &list = i < 3 ? first : second;
        list << QStringLiteral("slide%1.png").arg(i);
        QVERIFY(savePicture(box.root.file("ZELMAR/IMAGE/" + list.last()), kOrdinary[colours[i]]));
    }
    const QRgb red = kOrdinary[0], green = kOrdinary[1], blue = kOrdinary[2], yellow = kOrdinary[3];
    PlaylistTree tree(box.root.path());
    // Loaded in reverse name order: B (0), A (1).
    QVERIFY(tree.writeFolder(QStringLiteral("B_PLAYLIST"), playlist("Normale", first, 3)));
    QVERIFY(tree.writeFolder(QStringLiteral("A_PLAYLIST"), playlist("Normale", second, 10)));
    const QList<int> slides{3, 1};
    bool passed = false;
    const auto report = qScopeGuard([&] {
        if (!passed)
            qWarning().noquote() << "program output (tail):\n" << box.log().right(4000);
    });
    QString failure;
    const std::unique_ptr<PixelPoller> follower = startFollower(box, &failure);
    QVERIFY2(follower, qPrintable(failure));
    PixelPoller &poller = *follower;
    StatusProbe status;
    QVERIFY2(status.start(&failure), qPrintable(failure));
    const auto since = [&](qint64 ns) { return QStringLiteral("%1 ms").arg((PixelPoller::now() - ns) / 1000000); };

    // The second list's slide, after a loop end: back to the first list.
    QVERIFY2(poller.waitFor(blue, 30000, PixelPoller::now()) >= 0, "the second list never showed");
    QTest::qWait(500);
    qint64 sent = PixelPoller::now();
    QVERIFY(!askBox({"Y:10000"}).isEmpty());
    QVERIFY2(poller.waitFor(red, 6000, sent) >= 0,
             qPrintable("the jump back was not carried out, " + since(sent) + " after it"));

    // From the first list's third slide, a slide past the end of the second
    // list: its first slide.
    QVERIFY2(poller.waitFor(yellow, 15000, sent) >= 0, "the third slide never showed");
    QTest::qWait(500);
    sent = PixelPoller::now();
    QVERIFY(!askBox({"Y:10199"}).isEmpty());
    const qint64 started = poller.waitFor(blue, 6000, sent);
    QVERIFY2(started >= 0, qPrintable("the second list did not start, " + since(sent) + " after the jump"));
    QTest::qWait(1000);
    QVERIFY2(poller.waitFor(red, 0, started + 1) < 0 && poller.waitFor(yellow, 0, started + 1) < 0,
             "a slide past the end showed another slide than the list's first");
    QVERIFY2(!status.named().isEmpty() && status.named().last() == std::make_pair(1, 0),
             qPrintable(QStringLiteral("the status names playlist %1 slide %2")
                            .arg(status.named().isEmpty() ? -1 : status.named().last().first)
                            .arg(status.named().isEmpty() ? -1 : status.named().last().second)));

    // Two more loop ends.
    QVERIFY2(poller.waitFor(green, 20000, sent) >= 0, "the first list did not come back");
    QVERIFY2(poller.waitFor(blue, 15000, PixelPoller::now()) >= 0, "the second list did not come back");
    QStringList named;
    for (const auto &[list, slide] : status.named()) {
        named << QStringLiteral("%1/%2").arg(list).arg(slide);
        QVERIFY2(list >= 0 && list < 2 && slide < slides[list],
                 qPrintable("the status named a slide past the end: " + named.join(' ')));
    }
    passed = true;
}

// A jump during a "Haute" interruption ends it: the list it puts on the
// screen goes on from the slide asked to its end and starts again at its
// first slide. The interruption's return was kept, and the loop end went
// back to the slide the interruption had found.
void TestPlaylistOnScreen::jumpEndsInterruption()
{
    Box box;
    bool passed = false;
    const auto report = qScopeGuard([&] {
        if (!passed)
            qWarning().noquote() << "program output (tail):\n" << box.log().right(4000);
    });
    QString failure;
    // The interruption comes 10 s after the list's start: on its second slide.
    const std::unique_ptr<PixelPoller> follower = startInterruptedFollower(box, 6, 3, "00:00:10", &failure);
    QVERIFY2(follower, qPrintable(failure));
    PixelPoller &poller = *follower;
    const qint64 sent = PixelPoller::now();
    QVERIFY(!askBox({"Y:10002"}).isEmpty());
    const qint64 last = poller.waitFor(kOrdinary[2], 5000, sent);
    QVERIFY2(last >= 0, "the jump never showed");
    // The slide after the list's last: its first, once the 6 s are up.
    QRgb next = 0;
    const bool came = QTest::qWaitFor(
        [&] {
            for (const PixelPoller::Change &change : poller.changes())
                if (change.atNs > last && change.colour != kOrdinary[2]
                    && (kOrdinary.contains(change.colour) || change.colour == kHaute)) {
                    next = change.colour;
                    return true;
                }
            return false;
        },
        15000);
    QVERIFY2(came, "nothing came after the last slide");
    QVERIFY2(next == kOrdinary[0],
             qPrintable(QStringLiteral("after the last slide came %1").arg(next & 0xffffff, 6, 16, QLatin1Char('0'))));
    // The last slide lasts its 6 s (and the fade) on the program's own slide
    // clock: from its start, put there by the jump, to the first slide's.
    static const QRegularExpression started(QStringLiteral("Slide clock 1: start at (\\d+)"));
    qint64 lastStart = -1;
    qint64 firstStart = -1;
    const bool logged = QTest::qWaitFor(
        [&] {
            lastStart = firstStart = -1;
            bool wrapped = false;
            for (const QString &line : box.debugLinesFrom(QStringLiteral("mem_indexPlaylist= 0  mem_indexSlide= 2"))) {
                const QRegularExpressionMatch start = started.match(line);
                if (start.hasMatch() && lastStart < 0)
                    lastStart = start.captured(1).toLongLong();
                else if (lastStart >= 0 && line.contains(QStringLiteral("Lancement de l'affiche n°0")))
                    wrapped = true;
                else if (start.hasMatch() && wrapped) {
                    firstStart = start.captured(1).toLongLong();
                    return true;
                }
            }
            return false;
        },
        10000);
    QVERIFY2(logged, "the program's slide clock logged no start of the last slide and the first after it");
    qInfo().noquote() << QStringLiteral("the last slide lasted %1 ms on the program's clock").arg(firstStart - lastStart);
    QVERIFY2(firstStart - lastStart < 9000,
             qPrintable(QStringLiteral("the last slide lasted %1 ms on the program's clock").arg(firstStart - lastStart)));
    passed = true;
}

// A server restarts the "Haute" slide on the screen ("Y" naming it) during an
// interruption whose slide (15 s) outlasts its period (10 s): the interruption
// that falls due while that list is still shown is skipped, and the ordinary
// list comes back when the slide ends. The screens stood still for good: the
// interruption put them back and waited for a layout of the list shown.
void TestPlaylistOnScreen::hauteRestartedOutlastsItsPeriod()
{
    Box box;
    bool passed = false;
    const auto report = qScopeGuard([&] {
        if (!passed)
            qWarning().noquote() << "program output (tail):\n" << box.log().right(4000);
    });
    QString failure;
    const std::unique_ptr<PixelPoller> follower = startInterruptedFollower(box, 3, 15, "00:00:10", &failure);
    QVERIFY2(follower, qPrintable(failure));
    PixelPoller &poller = *follower;
    const qint64 sent = PixelPoller::now();
    QVERIFY(!askBox({"Y:10100"}).isEmpty());
    const bool back = TestSupport::waitFor(
        [&] {
            for (const QRgb colour : kOrdinary.mid(0, 3))
                if (poller.waitFor(colour, 0, sent + 1) >= 0)
                    return true;
            return false;
        },
        30000, 100);
    QVERIFY2(back, "the ordinary list never came back after the restarted interruption");
    passed = true;
}

QTEST_GUILESS_MAIN(TestPlaylistOnScreen)
#include "tst_playlistonscreen.moc"
