// Playback synchronisation of the LAN boxes: after a discovery on a LAN of
// the test's own, python3 peer boxes answer the status requests from a
// script, one cycle after the other, and record what the master sends them.
// The box's own maintenance server is a peer box of the test's namespace.

#include "classtcpserver.h"
#include "frameoracle.h"
#include "globalsettings.h"
#include "lanfixture.h"
#include "lantimeline.h"
#include "listnetworkdevices.h"
#include "messagelog.h"
#include "slideclock.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <climits>
#include <cstdio>
#include <memory>
#include <optional>
#include <ctime>

using TestSupport::MessageLog;

namespace {

// A landing this close is the master's "in step": it sends no follow-up then.
constexpr qint64 kLandedMs = 20;
// A landing the master judged further off than this teaches it nothing of
// the box's time to act.
constexpr qint64 kLandingTrustMs = 500;

// The cycles of the master take minutes in all: more than the test
// library's five minutes.
[[maybe_unused]] const bool kLongRun = qputenv("QTEST_FUNCTION_TIMEOUT", "840000");

// A status payload as a box writes it: update flag, playlist (two digits or
// "-1"), slide, elapsed time on 8 digits, then the other fields.
QString status(int playlist, int slide, int elapsedMs)
{
    const QString list = playlist < 0 ? QStringLiteral("-1") : QString::number(playlist).rightJustified(2, '0');
    return QStringLiteral("0") + list + QString::number(slide).rightJustified(2, '0')
           + QString::number(elapsedMs).rightJustified(8, '0') + QStringLiteral("311100000100000000000001");
}

// The corrections a peer received, in order, as "letter payload".
QStringList corrections(PeerBox &peer)
{
    QStringList sent;
    for (const QJsonObject &r : peer.records()) {
        const QString letter = r.value(QStringLiteral("letter")).toString();
        if (letter == QLatin1String("Y") || letter == QLatin1String("K"))
            sent << letter + QLatin1Char(' ') + r.value(QStringLiteral("payload")).toString();
    }
    return sent;
}

// The master's device list and its screen, as the page and the player
// drive them: its earlier loops on its timeline, then each slide it shows
// told to the slide clock and the device list.
struct MasterScreen {
    ListNetworkDevices devices;
    qint64 origin;
    qint64 slideMs;
    int slides;
    qint64 shown = -1;

    MasterScreen(qint64 origin_, qint64 slideMs_, int slides_)
        : origin(origin_), slideMs(slideMs_), slides(slides_)
    {
        devices.slotPlaylistName({}, {}, {QStringList(slides)});
        for (qint64 start = origin; start + slideMs <= SlideClock::nowMs(); start += slideMs)
            devices.timeline().record(0, int(((start - origin) / slideMs) % slides), start);
    }

    // Shows the slide due now, if it changed; true, for use in a wait.
    bool step()
    {
        const qint64 k = (SlideClock::nowMs() - origin) / slideMs;
        if (k != shown) {
            shown = k;
            const qint64 start = origin + k * slideMs;
            devices.slotStatus(false, 0, int(k % slides), 0, 3, 1, 1, 100, 0, 100);
            SlideClock::set(1, start, 0, true, nullptr, start + slideMs);
        }
        return true;
    }
};

// A master's own screen and one follower peer box on a LAN of the test's
// own, the follower found: the set-up of the tests of one box's
// corrections. Make the test's MessageLog before start().
struct OneFollower {
    LanFixture lan;
    std::unique_ptr<PeerBox> master;
    std::unique_ptr<PeerBox> box;
    std::unique_ptr<MasterScreen> own;
    qint64 origin = 0;
    qint64 loopMs = 0;

    explicit OneFollower(int net) : lan(net) {}

    // The master plays `slides` of `slideMs` from `originMs` (its slide 0
    // of some loop began then); the box plays the same loop from
    // `boxOriginMs`, once it took `commands`.
    bool start(qint64 slideMs, int slides, qint64 originMs, qint64 boxOriginMs, const QList<QByteArray> &commands,
               QString *failure, qint64 boxSlideMs = 0)
    {
        if (!lan.start(failure) || !lan.addBox(2, failure))
            return false;
        origin = originMs;
        loopMs = slideMs * slides;
        master = std::make_unique<PeerBox>(lan, 0, QStringList{"--host", lan.ownAddress(), "--mode", "4", "--name", "Master"});
        box = std::make_unique<PeerBox>(lan, 2, QStringList{"--mode", "5", "--name", "Box"});
        if (!master->ready() || !box->ready()) {
            *failure = QStringLiteral("the peer boxes did not start");
            return false;
        }
        for (const QByteArray &command : commands)
            box->command(command);
        box->command(QStringLiteral("timeline %1 %2 %3 0")
                         .arg(boxOriginMs)
                         .arg(boxSlideMs > 0 ? boxSlideMs : slideMs)
                         .arg(slides)
                         .toUtf8());
        GlobalSettings::TELECOMMANDE = QStringLiteral("4");
        own = std::make_unique<MasterScreen>(origin, slideMs, slides);
        screen();
        own->devices.slotUpdateTcpDevicesDiscoverExecute();
        if (!QTest::qWaitFor([&] { return screen() && own->devices.getIndiceRecherche() >= 7; }, 20000)) {
            *failure = QStringLiteral("no discovery");
            return false;
        }
        return true;
    }
    bool screen() { return own->step(); }

    // Where each "K" left the box against the master, in ms.
    QList<qint64> landings() const
    {
        QList<qint64> offsets;
        for (const QJsonObject &r : box->records()) {
            if (r.value(QStringLiteral("ev")).toString() == QLatin1String("set"))
                offsets << LanTimeline::nearest(origin - qint64(r.value(QStringLiteral("origin")).toDouble()), loopMs);
        }
        return offsets;
    }

    // The offsets the master judged the box at, in its log: when it logged
    // each, the offset and its doubt (ms), in order.
    struct Judged {
        qint64 at;
        qint64 ms;
        qint64 doubt;
    };
    QList<Judged> judgedAt() const
    {
        const QRegularExpression re(QRegularExpression::escape(lan.address(2))
                                    + " \\d+/\\d+ \\d+ms décalage (-?\\d+)ms ±(\\d+) \\(boucle");
        QList<Judged> found;
        for (const auto &[at, line] : MessageLog::timed(QStringLiteral("ListNetworkDevices: états "))) {
            for (QRegularExpressionMatchIterator it = re.globalMatch(line); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                found << Judged{at, m.captured(1).toLongLong(), m.captured(2).toLongLong()};
            }
        }
        return found;
    }
    QList<QPair<qint64, qint64>> judged() const
    {
        QList<QPair<qint64, qint64>> found;
        for (const Judged &j : judgedAt())
            found << qMakePair(j.ms, j.doubt);
        return found;
    }

    // Each "K" the box acted on, paired with the master's sending of it
    // (one follower: the n-th the master sent is the n-th the box got; it
    // acted on the last one it got by then): how long after it left the box
    // acted, where it landed, and where the master's first judgement after
    // that put it (the one its next aim learns from).
    struct Kick {
        qint64 sentAt;
        qint64 actMs;
        qint64 landed;
        std::optional<qint64> judged;
    };
    QList<Kick> kicks() const
    {
        const QList<QPair<qint64, QString>> sent = MessageLog::timed(QStringLiteral("Nous synchronisons l'affiche à"));
        const QList<Judged> judgements = judgedAt();
        QList<Kick> found;
        qsizetype got = 0;
        for (const QJsonObject &r : box->records()) {
            const QString ev = r.value(QStringLiteral("ev")).toString();
            if (ev == QLatin1String("req") && r.value(QStringLiteral("letter")).toString() == QLatin1String("K"))
                ++got;
            if (ev != QLatin1String("set") || got == 0 || got > sent.size())
                continue;
            const qint64 setAt = qint64(r.value(QStringLiteral("at")).toDouble());
            Kick k{sent.at(got - 1).first, setAt - sent.at(got - 1).first,
                   LanTimeline::nearest(origin - qint64(r.value(QStringLiteral("origin")).toDouble()), loopMs),
                   std::nullopt};
            for (const Judged &j : judgements) {
                if (j.at > setAt) {
                    k.judged = j.ms;
                    break;
                }
            }
            found << k;
        }
        return found;
    }

    // Whether the box's last landing is on the master's time: within a
    // frame or so, widened by what the machine's load made of it and no
    // more. A "K" lands by its aim less the time the box took to act on it.
    // Once a landing taught the master the box's time to act (one it judged
    // within half a second), a "K" is aimed by the median of what they
    // taught, each the time that "K" took to act on, off by as far as the
    // master's judgement was from where the box really stood. So the load
    // moves the last landing by no more than the worst of those, each with
    // how much longer or shorter the last "K" took to act on. A "K" aimed
    // by the box's answers alone is moved at most by its own time to act
    // and the doubt of those answers. Sets `why` to the figures.
    bool landedInStep(QString *why) const
    {
        const QList<Kick> all = kicks();
        if (all.isEmpty()) {
            *why = QStringLiteral("no landing");
            return false;
        }
        const Kick &last = all.last();
        qint64 load = -1;
        for (qsizetype i = 0; i + 1 < all.size(); ++i) {
            const Kick &k = all.at(i);
            if (k.judged && qAbs(*k.judged) <= kLandingTrustMs)
                load = qMax(load, qAbs(k.actMs - last.actMs) + qAbs(*k.judged - k.landed));
        }
        if (load < 0) {
            qint64 doubt = 0;
            for (const Judged &j : judgedAt()) {
                if (j.at < last.sentAt)
                    doubt = qMax(doubt, j.doubt);
            }
            load = last.actMs + doubt;
        }
        QStringList figures;
        for (const Kick &k : all)
            figures << QStringLiteral("landed %1 ms after %2 ms to act, judged %3")
                           .arg(k.landed)
                           .arg(k.actMs)
                           .arg(k.judged ? QString::number(*k.judged) : QStringLiteral("-"));
        *why = figures.join(QStringLiteral("; ")) + QStringLiteral("; the load's share %1 ms").arg(load);
        return qAbs(last.landed) <= kLandedMs + load;
    }

    // Waits until the box has landed `wanted` times, has acted on every "K"
    // it got but the `ignored` ones, and the last one either landed in step,
    // or three of the master's judgements since sent it no other (the master
    // sends a follow-up only where its doubt allows); true then.
    bool landingsSettle(int wanted, int timeoutMs, int ignored = 0)
    {
        qsizetype landingsSeen = -1;
        qsizetype judgedThen = 0;
        return QTest::qWaitFor([&] {
            screen();
            const QList<qint64> landed = landings();
            if (landed.size() != landingsSeen) {
                landingsSeen = landed.size();
                judgedThen = judged().size();
            }
            return landed.size() >= wanted && box->requests(QStringLiteral("K")).size() == landed.size() + ignored
                   && (qAbs(landed.last()) <= kLandedMs || judged().size() >= judgedThen + 3);
        }, timeoutMs);
    }

    // What the box got and where it landed, and what the master logged.
    QString story() const
    {
        QStringList landed;
        for (qint64 ms : landings())
            landed << QString::number(ms);
        return QStringLiteral("landings (ms): ") + landed.join(' ') + '\n' + corrections(*box).join(" | ") + '\n'
               + MessageLog::all().filter(QRegularExpression("^(Nous |ListNetworkDevices: )")).join('\n');
    }

    // Waits until the box has acted on every "K" it got, the last one left
    // it on the master (within the tolerance, where it set itself against
    // the master's slide clock), and three cycles judged it since without a
    // correction; or until the master gave up on it. True when it settled.
    bool settles(int timeoutMs)
    {
        qsizetype landingsSeen = -1;
        qsizetype judgedThen = 0;
        const bool done = QTest::qWaitFor([&] {
            screen();
            if (MessageLog::count(QStringLiteral(" ne suit pas nos corrections")) > 0)
                return true;
            const QList<qint64> landed = landings();
            if (landed.size() != landingsSeen) {
                landingsSeen = landed.size();
                judgedThen = judged().size();
            }
            return !landed.isEmpty() && box->requests(QStringLiteral("K")).size() == landed.size()
                   && qAbs(landed.last()) <= LanOffRule::kToleranceMs && judged().size() >= judgedThen + 3;
        }, timeoutMs);
        return done && MessageLog::count(QStringLiteral(" ne suit pas nos corrections")) == 0;
    }

    // The master's last judgement of the box is within the tolerance,
    // widened by the doubt of the status it read it from.
    bool judgedInStep() const
    {
        const QList<QPair<qint64, qint64>> all = judged();
        return !all.isEmpty() && qAbs(all.last().first) <= LanOffRule::kToleranceMs + all.last().second;
    }
};

} // namespace

class tst_LanSync : public QObject
{
    Q_OBJECT

private slots:
    // Every function starts without a slide clock of the master's.
    void init() { SlideClock::clear(1); }
    void correctionRestartsTheShownSlide_data();
    void correctionRestartsTheShownSlide();
    void timelineOffsets_data();
    void timelineOffsets();
    void correctionLandsOnTheMaster_data();
    void correctionLandsOnTheMaster();
    void nearestAndSafeMoment_data();
    void nearestAndSafeMoment();
    void offTwoCyclesInARow_data();
    void offTwoCyclesInARow();
    void correctionsOnTheTimeline();
    void correctionLandings_data();
    void correctionLandings();
    void boxSlowToAct_data();
    void boxSlowToAct();
    void statusAskedBeforeTheBoxActs();
    void slowAndDeafBoxesHoldNoOneUp();
    void boxThatCorrectionsDoNotMove_data();
    void boxThatCorrectionsDoNotMove();
    void slidesPastNinetyNine();
    void lostBoxComesBack();
    void queuedRepliesCountOnce();
    void hostilePeers();
    void fiftyBoxesOneCycle();
};

void tst_LanSync::correctionRestartsTheShownSlide_data()
{
    QTest::addColumn<int>("shownSlide");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("jumps");

    QTest::newRow("shown slide, playing: paused form first") << 0 << QByteArray("10000")
                                                             << QStringList{"0 0 0", "1 0 0"};
    QTest::newRow("shown slide, video bit kept") << 0 << QByteArray("30000") << QStringList{"2 0 0", "3 0 0"};
    QTest::newRow("other slide: one jump") << 3 << QByteArray("10000") << QStringList{"1 0 0"};
    QTest::newRow("paused jump: one") << 0 << QByteArray("00000") << QStringList{"0 0 0"};
}

// A correction naming the slide a box already shows must restart it: the
// player carries out a paused jump always, a playing one only to another
// slide, so the server sends the paused form first.
void tst_LanSync::correctionRestartsTheShownSlide()
{
    QFETCH(int, shownSlide);
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, jumps);

    GlobalSettings::TELECOMMANDE = QStringLiteral("5");
    TestSupport::DataRoot root;
    classTcpServer server;
    server.startServer(0);
    server.slotStatus(false, 0, shownSlide, 1200, 3, 1, 1, 100, 0, 100);
    QSignalSpy spy(&server, &classTcpServer::signalPlaylistSlide);

    // The server answers from this thread's event loop: the client runs beside it.
    QProcess client;
    client.start(QStringLiteral("/usr/bin/python3"),
                 {FrameOracle::script(), "ask", "127.0.0.1", QString::number(server.serverPort()),
                  QStringLiteral("Y:") + QString::fromLatin1(payload)});
    QVERIFY(QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, 10000));
    const QByteArray out = client.readAllStandardOutput();
    QVERIFY2(out.contains("\"letter\": \"Y\""), out.constData());
    QStringList seen;
    for (const QList<QVariant> &args : std::as_const(spy))
        seen << TestSupport::argumentTexts(args).join(QLatin1Char(' '));
    QCOMPARE(seen, jumps);
}

// The master's timeline: where a status puts a box against the master, in
// ms, from what the master's screen showed (here four slides of 7 s, then
// a video of 12 s on a second pass, from the time 0 on).
void tst_LanSync::timelineOffsets_data()
{
    QTest::addColumn<QString>("shown"); // "playlist/slide@start ..." in order
    QTest::addColumn<int>("playlist");
    QTest::addColumn<int>("slide");
    QTest::addColumn<int>("elapsed");
    QTest::addColumn<qint64>("asked");
    QTest::addColumn<qint64>("answered");
    QTest::addColumn<int>("place"); // LanTimeline::Place
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("loop");

    const QString twoLoops = "0/0@0 0/1@7000 0/2@14000 0/3@21000 0/0@28000 0/1@35000 0/2@42000 0/3@49000";
    const int placed = int(LanTimeline::Place::Placed);
    // The master is 2000 ms into slide 3 at 51000.
    QTest::newRow("same slide, 500 ms ahead") << twoLoops << 0 << 3 << 2500 << qint64(51000) << qint64(51000) << placed << qint64(500) << qint64(28000);
    QTest::newRow("same slide, 2.8 s behind") << twoLoops << 0 << 3 << 1 << qint64(51801) << qint64(51801) << placed << qint64(-2800) << qint64(28000);
    // A box reads its position as it answers: a 200 ms round trip is its
    // wait before answering, read at the answer's arrival.
    QTest::newRow("a box that answers 200 ms late") << twoLoops << 0 << 3 << 2500 << qint64(50800) << qint64(51000) << placed << qint64(500) << qint64(28000);
    QTest::newRow("a box that answers 40 ms late") << twoLoops << 0 << 3 << 2000 << qint64(50960) << qint64(51000) << placed << qint64(0) << qint64(28000);
    // Across a slide change and a loop end: the box began the master's next
    // slide (the loop's first) 15 ms before the master will.
    QTest::newRow("next slide across the loop end, 15 ms ahead") << twoLoops << 0 << 0 << 10 << qint64(55995) << qint64(55995) << placed << qint64(15) << qint64(28000);
    QTest::newRow("previous slide, 300 ms behind") << twoLoops << 0 << 2 << 6800 << qint64(49100) << qint64(49100) << placed << qint64(-300) << qint64(28000);
    // A sub-slide offset is one number, whatever slide the box names.
    QTest::newRow("next slide, 3.6 s ahead") << twoLoops << 0 << 0 << 1600 << qint64(54000) << qint64(54000) << placed << qint64(3600) << qint64(28000);
    QTest::newRow("two slides on: ahead by 2 slides") << twoLoops << 0 << 1 << 2000 << qint64(51000) << qint64(51000) << placed << qint64(14000) << qint64(28000);
    QTest::newRow("a slide and a half behind") << twoLoops << 0 << 1 << 5500 << qint64(51000) << qint64(51000) << placed << qint64(-10500) << qint64(28000);
    // One pass only: no loop length to take it modulo.
    QTest::newRow("first pass, box on a slide before") << "0/0@0 0/1@7000 0/2@14000" << 0 << 0 << 3000 << qint64(16000) << qint64(16000) << placed << qint64(-13000) << qint64(-1);
    // Slides of unequal lengths (a video of 12 s): the timeline holds them.
    QTest::newRow("after a long video slide, 150 ms ahead") << "0/0@0 0/1@7000 0/2@19000 0/0@26000 0/1@33000" << 0 << 2 << 100 << qint64(44950) << qint64(44950) << placed << qint64(150) << qint64(26000);
    // Two playlists that hand over at their loop ends: one timeline.
    QTest::newRow("other playlist of the master's loop") << "1/0@0 1/1@7000 0/0@14000 0/1@21000 0/2@28000 1/0@35000 1/1@42000 0/0@49000" << 1 << 1 << 6900 << qint64(49050) << qint64(49050) << placed << qint64(-150) << qint64(35000);
    // The master's own slide placed at its timer's start, then at its first
    // frame 120 ms later: one showing.
    QTest::newRow("a start told again from the first frame") << "0/0@0 0/1@7000 0/1@7120" << 0 << 1 << 100 << qint64(7220) << qint64(7220) << placed << qint64(0) << qint64(-1);
    QTest::newRow("a slide the master has not shown lately") << twoLoops << 1 << 0 << 1000 << qint64(51000) << qint64(51000) << int(LanTimeline::Place::Unplaced) << qint64(0) << qint64(-1);
    QTest::newRow("a playlist the master does not have") << twoLoops << 2 << 0 << 1000 << qint64(51000) << qint64(51000) << int(LanTimeline::Place::Different) << qint64(0) << qint64(-1);
    QTest::newRow("a slide beyond the master's list") << twoLoops << 0 << 4 << 1000 << qint64(51000) << qint64(51000) << int(LanTimeline::Place::Different) << qint64(0) << qint64(-1);
}

void tst_LanSync::timelineOffsets()
{
    QFETCH(QString, shown);
    QFETCH(int, playlist);
    QFETCH(int, slide);
    QFETCH(int, elapsed);
    QFETCH(qint64, asked);
    QFETCH(qint64, answered);
    QFETCH(int, place);
    QFETCH(qint64, offset);
    QFETCH(qint64, loop);

    LanTimeline timeline;
    // The master plays a list of four slides and one of two.
    timeline.setContent({4, 2});
    for (const QString &entry : shown.split(' ')) {
        const QStringList parts = entry.split(QRegularExpression("[/@]"));
        timeline.record(parts[0].toInt(), parts[1].toInt(), parts[2].toLongLong());
    }
    const LanTimeline::Offset found = timeline.offsetOf(playlist, slide, elapsed, LanTimeline::readAt(asked, answered, 0));
    QCOMPARE(int(found.place), place);
    if (found.place == LanTimeline::Place::Placed) {
        QCOMPARE(found.ms, offset);
        QCOMPARE(found.loopMs, loop);
    }
}

// A status and the "K" it leads to, on a clock the test sets: a box that
// waits before it reads a frame (a busy screen thread) reads its position as
// it answers and acts on a "K" as late; the master waits before it reads
// the answers too, as its round trip to its own server shows. The master
// must place the box where it is, and its "K" must put the box on the
// master's time to within the way there (the middle of the round trip left
// a box that waits 80 ms 40 ms behind, and saw it in step).
void tst_LanSync::correctionLandsOnTheMaster_data()
{
    QTest::addColumn<qint64>("boxWait");
    QTest::addColumn<qint64>("masterWait");
    QTest::addColumn<qint64>("transit");
    QTest::addColumn<qint64>("offset");
    QTest::newRow("quiet LAN, box 300 ms behind") << qint64(0) << qint64(0) << qint64(0) << qint64(-300);
    QTest::newRow("box busy 80 ms, 300 ms behind") << qint64(80) << qint64(0) << qint64(1) << qint64(-300);
    QTest::newRow("box busy 80 ms, in step") << qint64(80) << qint64(0) << qint64(1) << qint64(0);
    QTest::newRow("box busy 40 ms, master 10 ms, 2.8 s ahead") << qint64(40) << qint64(10) << qint64(1) << qint64(2800);
    QTest::newRow("master busy 30 ms, box quiet, 1 s behind") << qint64(0) << qint64(30) << qint64(0) << qint64(-1000);
    QTest::newRow("both busy 60 ms, 50 ms ahead") << qint64(60) << qint64(60) << qint64(1) << qint64(50);
}

void tst_LanSync::correctionLandsOnTheMaster()
{
    QFETCH(qint64, boxWait);
    QFETCH(qint64, masterWait);
    QFETCH(qint64, transit);
    QFETCH(qint64, offset);

    // The master plays four slides of 7 s from 0; the box the same, `offset` ahead.
    constexpr qint64 slideMs = 7000;
    constexpr int slides = 4;
    LanTimeline timeline;
    timeline.setContent({slides});
    for (qint64 start = 0; start <= 49000; start += slideMs)
        timeline.record(0, int((start / slideMs) % slides), start);
    SlideClock::set(1, 49000, 0, true, nullptr, 56000);
    const auto boxAt = [&](qint64 t) { return ((t + offset) % (slides * slideMs) + slides * slideMs) % (slides * slideMs); };

    // The status cycle: asked at 51000, answered when the box has read it.
    const qint64 asked = 51000;
    const qint64 boxReads = asked + transit + boxWait;
    const qint64 answered = boxReads + transit + masterWait;
    // Its own server answers on the master's thread: the wait once each way.
    const qint64 ownAnswered = asked + 2 * masterWait;
    const qint64 ownWait = (ownAnswered - asked) / 2;
    const qint64 readAt = LanTimeline::readAt(asked, answered, ownWait);
    const LanTimeline::Offset found =
        timeline.offsetOf(0, int(boxAt(boxReads) / slideMs), boxAt(boxReads) % slideMs, readAt);
    QCOMPARE(int(found.place), int(LanTimeline::Place::Placed));
    QVERIFY2(qAbs(found.ms - offset) <= transit, qPrintable(QString::number(found.ms)));

    // The "K" leaves at once, with the master's position where the box will
    // act on it; the box takes that as its position then.
    const qint64 sent = answered;
    const int aimed = SlideClock::positionAt(1, sent + LanTimeline::leadOf(asked, answered, ownWait));
    const qint64 acts = sent + transit + boxWait;
    const qint64 landed = aimed - SlideClock::positionAt(1, acts);
    QVERIFY2(qAbs(landed) <= transit, qPrintable(QString::number(landed)));
    SlideClock::clear(1);
}

// Modulo the loop to the nearest, and a correction's moment: a "K" must
// land while the box shows the master's slide, clear of both its ends.
void tst_LanSync::nearestAndSafeMoment_data()
{
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("left");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<bool>("safe");

    QTest::addColumn<qint64>("late");

    const qint64 unknown = -1;
    QTest::newRow("mid-slide, 500 ms ahead") << qint64(3000) << qint64(4000) << qint64(500) << true << qint64(0);
    QTest::newRow("master just began its slide") << qint64(100) << qint64(6900) << qint64(500) << false << qint64(0);
    QTest::newRow("box ahead, master near its end: box on the next slide") << qint64(6500) << qint64(500) << qint64(400) << false << qint64(0);
    QTest::newRow("box behind, early in the slide: box still on the one before") << qint64(2000) << qint64(5000) << qint64(-2800) << false << qint64(0);
    QTest::newRow("box behind, later in the slide") << qint64(3000) << qint64(4000) << qint64(-2800) << true << qint64(0);
    QTest::newRow("box ahead, its slide ends too soon") << qint64(3000) << qint64(3100) << qint64(3000) << false << qint64(0);
    QTest::newRow("slide end not known") << qint64(3000) << unknown << qint64(2000) << true << qint64(0);
    // A box whose time to act is not known yet may act up to a second late:
    // near the end, it would act on the next slide and set that one's time.
    QTest::newRow("time to act not known, near the end") << qint64(6770) << qint64(230) << qint64(-400) << false << qint64(1000);
    QTest::newRow("time to act known, near the end") << qint64(6770) << qint64(230) << qint64(-400) << true << qint64(0);
    QTest::newRow("time to act not known, mid-slide") << qint64(3000) << qint64(4000) << qint64(-400) << true << qint64(1000);
    QTest::newRow("time to act not known, box ahead") << qint64(5000) << qint64(2000) << qint64(1200) << false << qint64(1000);
}

void tst_LanSync::nearestAndSafeMoment()
{
    QFETCH(qint64, position);
    QFETCH(qint64, left);
    QFETCH(qint64, offset);
    QFETCH(bool, safe);
    QFETCH(qint64, late);
    QCOMPARE(LanTimeline::onSameSlide(position, left, offset, 150, late), safe);

    QCOMPARE(LanTimeline::nearest(29000, 28000), 1000);
    QCOMPARE(LanTimeline::nearest(-27985, 28000), 15);
    QCOMPARE(LanTimeline::nearest(14000, 28000), 14000);
    QCOMPARE(LanTimeline::nearest(14001, 28000), -13999);
    QCOMPARE(LanTimeline::nearest(-56100, 28000), -100);
    QCOMPARE(LanTimeline::nearest(-13000, -1), -13000);
}

// Two cycles in a row off: "x" off, "." within 40 ms, "?" not placed (no
// answer, between two slides), "c" corrected; the cycles where a
// correction is due.
void tst_LanSync::offTwoCyclesInARow_data()
{
    QTest::addColumn<QString>("cycles");
    QTest::addColumn<QString>("due");
    QTest::newRow("in step") << "...." << "....";
    QTest::newRow("off twice") << "xx" << ".D";
    QTest::newRow("off once between cycles in step") << ".x.x." << ".....";
    QTest::newRow("a cycle without a place keeps the count") << "x?x" << "..D";
    QTest::newRow("due until corrected") << "xxxcxx" << ".DD..D";
}

void tst_LanSync::offTwoCyclesInARow()
{
    QFETCH(QString, cycles);
    QFETCH(QString, due);
    LanOffRule rule;
    QString seen;
    for (QChar c : cycles) {
        bool now = false;
        if (c == 'x' || c == '.')
            now = rule.off(QStringLiteral("box"), c == 'x');
        else if (c == 'c')
            rule.corrected(QStringLiteral("box"));
        seen += now ? 'D' : '.';
    }
    QCOMPARE(seen, due);
}

// The master's whole loop on a LAN of the test's own, with boxes that
// play the same timeline as the master (python3 peers on the machine's
// monotonic clock, which "Y" and "K" move as a box does): every box off by
// more than 40 ms in two cycles is set right, by "K" when it shows the
// master's slide, by "Y" and then "K" when it is further off; a box in step
// is left alone, and one that plays other content is named in the log.
void tst_LanSync::correctionsOnTheTimeline()
{
    QString failure;
    LanFixture lan(83);
    QVERIFY2(lan.start(&failure), qPrintable(failure));
    for (int host : {2, 3, 4})
        QVERIFY2(lan.addBox(host, &failure), qPrintable(failure));

    constexpr qint64 slideMs = 7000;
    constexpr int slides = 4;
    const qint64 origin = SlideClock::nowMs() - 3 * slides * slideMs - 1000;
    PeerBox master(lan, 0, {"--host", lan.ownAddress(), "--mode", "4", "--name", "Master"});
    PeerBox inStep(lan, 2, {"--mode", "5", "--name", "InStep"});
    PeerBox behind(lan, 3, {"--mode", "5", "--name", "Behind"});
    PeerBox other(lan, 4, {"--mode", "5", "--name", "Other", "--status", status(5, 0, 1000)});
    for (PeerBox *peer : {&master, &inStep, &behind, &other})
        QVERIFY(peer->ready());
    auto play = [&](PeerBox &peer, qint64 offsetMs) {
        peer.command(QStringLiteral("timeline %1 %2 %3 0").arg(origin - offsetMs).arg(slideMs).arg(slides).toUtf8());
    };
    play(inStep, 0);
    play(behind, -2800);

    MessageLog log;
    GlobalSettings::TELECOMMANDE = QStringLiteral("4");
    MasterScreen own(origin, slideMs, slides);
    ListNetworkDevices &devices = own.devices;
    auto screen = [&] { return own.step(); };
    auto waitFor = [&](auto done, int timeoutMs) { return QTest::qWaitFor([&] { return screen() && done(); }, timeoutMs); };
    screen();
    devices.slotUpdateTcpDevicesDiscoverExecute();
    QVERIFY(waitFor([&] { return devices.getIndiceRecherche() >= 7; }, 20000));
    QCOMPARE(devices.getNameList().size(), 4);

    // The cycles that placed the box behind (not those that found its
    // correction under way: their status was asked before it).
    auto cycles = [&] {
        const QRegularExpression re(QRegularExpression::escape(lan.address(3)) + " \\d+/\\d+ \\d+ms décalage");
        return int(MessageLog::all().filter(QStringLiteral("ListNetworkDevices: états ")).filter(re).size());
    };
    // What the master did, for a failure report.
    auto story = [] {
        return MessageLog::all().filter(QRegularExpression("^(Nous |ListNetworkDevices: états)")).join('\n');
    };
    // Whether the master placed a box in step at its last status: within
    // the tolerance, widened by what that status's round trip leaves
    // uncertain twice over (it read the box, and aimed the "K" before, by
    // half a round trip: a loaded machine's threads answer late).
    auto placedInStep = [&](const QString &address) {
        const QRegularExpression re(QRegularExpression::escape(address) + " \\d+/\\d+ \\d+ms décalage (-?\\d+)ms ±(\\d+)");
        const QStringList lines = MessageLog::all().filter(QStringLiteral("ListNetworkDevices: états "));
        for (qsizetype i = lines.size() - 1; i >= 0; --i) {
            const QRegularExpressionMatch m = re.match(lines[i]);
            if (m.hasMatch())
                return qAbs(m.captured(1).toLongLong()) <= LanOffRule::kToleranceMs + 2 * m.captured(2).toLongLong();
        }
        return false;
    };

    // The box behind gets one "K" with the master's position, and is in
    // step at the next cycle.
    QVERIFY2(waitFor([&] { return corrections(behind).size() == 1; }, 30000),
             qPrintable(MessageLog::all().filter(QStringLiteral("Nous ")).join('\n')));
    QVERIFY2(corrections(behind).first().startsWith(QLatin1String("K ")), qPrintable(corrections(behind).join(" | ")));
    const int cyclesThen = cycles();
    QVERIFY(waitFor([&] { return cycles() > cyclesThen; }, 20000));
    QVERIFY2(placedInStep(lan.address(3)), qPrintable(story()));
    QCOMPARE(MessageLog::count(QStringLiteral("Nous synchronisons l'affiche à ")), 1);

    // Sent a slide and a half away (as a maintenance tool's jump would): on
    // the master's slide first, then its time.
    play(behind, slideMs + slideMs / 2);
    QVERIFY2(waitFor([&] { return corrections(behind).size() >= 3; }, 40000),
             qPrintable(MessageLog::all().filter(QStringLiteral("Nous ")).join('\n')));
    const QStringList fixes = corrections(behind);
    QVERIFY2(fixes[1].startsWith(QLatin1String("Y 100")) && fixes[2].startsWith(QLatin1String("K ")), qPrintable(fixes.join(" | ")));
    const int fixesThen = cycles();
    QVERIFY(waitFor([&] { return cycles() > fixesThen; }, 20000));
    QVERIFY2(placedInStep(lan.address(3)), qPrintable(story()));

    // 5 s behind on 7 s slides: only the last 2 s of each slide of the
    // master have the box on the same slide, clear of its ends: the "K"
    // waits for them and lands there.
    play(behind, -5000);
    QVERIFY2(waitFor([&] { return corrections(behind).size() >= 4; }, 40000),
             qPrintable(MessageLog::all().filter(QStringLiteral("Nous ")).join('\n')));
    QVERIFY2(corrections(behind)[3].startsWith(QLatin1String("K ")), qPrintable(corrections(behind).join(" | ")));
    const int aimed = corrections(behind)[3].mid(2).trimmed().toInt();
    QVERIFY2(aimed >= 5000 + 150 && aimed <= slideMs - 150, qPrintable(QString::number(aimed)));
    const int lateThen = cycles();
    QVERIFY(waitFor([&] { return cycles() > lateThen; }, 20000));
    QVERIFY2(placedInStep(lan.address(3)), qPrintable(story()));

    // The box in step was never moved; the one on other content never was
    // either, and is named once.
    QVERIFY2(corrections(inStep).isEmpty(), qPrintable(corrections(inStep).join(" | ")));
    QVERIFY2(corrections(other).isEmpty(), qPrintable(corrections(other).join(" | ")));
    QVERIFY2(corrections(master).isEmpty(), qPrintable(corrections(master).join(" | ")));
    QCOMPARE(MessageLog::count(QStringLiteral("ListNetworkDevices: ") + lan.address(4)
                               + QStringLiteral(" ne joue pas le même contenu que nous (playlist 5, affiche 0)")),
             1);
    SlideClock::clear(1);
}

// Where a box's "K"s land. A box slow to answer its status (60 ms before
// it reads its position) that acts on a "K" at once: aimed by its answers
// alone, the "K" lands 60 ms ahead, again and again; the status after the
// first "K" shows where it landed, and the next one, aimed with that, puts
// it on the master's time. A "K" that lands far from where it aimed
// (another command moved the box meanwhile) says nothing of the box's time
// to act: the master goes on setting that box's time, and it comes in step.
// A box that stands within the tolerance from its start, but further off
// than a "K" lands, is set once it stays there.
void tst_LanSync::correctionLandings_data()
{
    QTest::addColumn<int>("net");
    QTest::addColumn<QByteArray>("boxCommand");
    QTest::addColumn<int>("boxLateMs");
    QTest::addColumn<int>("mostCorrections");
    QTest::addColumn<int>("firstLandingOffMs");
    QTest::newRow("slow answerer") << 88 << QByteArray("answerdelay 60") << 300 << 3 << 0;
    QTest::newRow("landing far off") << 89 << QByteArray("kmiss 3000") << 400 << 10 << 2500;
    // Within the tolerance from its start, never corrected before: set all
    // the same once it stays on one side.
    QTest::newRow("steady within the tolerance") << 95 << QByteArray() << 28 << 1 << 0;
}

void tst_LanSync::correctionLandings()
{
    QFETCH(int, net);
    QFETCH(QByteArray, boxCommand);
    QFETCH(int, boxLateMs);
    QFETCH(int, mostCorrections);
    QFETCH(int, firstLandingOffMs);
    MessageLog log;
    OneFollower lan(net);
    const qint64 origin = SlideClock::nowMs() - 3 * 4 * 7000 - 1000;
    QString failure;
    const QList<QByteArray> commands = boxCommand.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{boxCommand};
    QVERIFY2(lan.start(7000, 4, origin, origin + boxLateMs, commands, &failure), qPrintable(failure));
    QVERIFY2(lan.landingsSettle(firstLandingOffMs > 0 ? 2 : 1, 120000), qPrintable(lan.story()));
    QString figures;
    QVERIFY2(lan.landedInStep(&figures), qPrintable(figures + '\n' + lan.story()));
    QVERIFY2(lan.landings().size() <= mostCorrections, qPrintable(QString::number(lan.landings().size())));
    QVERIFY2(qAbs(lan.landings().first()) >= firstLandingOffMs, qPrintable(QString::number(lan.landings().first())));
    QCOMPARE(MessageLog::count(QStringLiteral("n'est pas où notre correction le mettait")), firstLandingOffMs > 0 ? 1 : 0);
    SlideClock::clear(1);
}

// A box that answers its status at once but acts on a "K" only a while after
// it came (a busy player): the first "K", aimed by its answers alone, lands
// that far behind; where it landed teaches the master the box's time to act,
// the next "K" is aimed past it and puts the box on the master's time, and
// the corrections stop. Slides too short to leave a box whose time to act is
// not known its longest time to act still get their "K": such a box is set
// by one, not jumped from slide to slide at every cycle. Judged on where the
// box set itself against the master's slide clock (both on the monotonic
// clock), and on the master's own log of the box's offset.
void tst_LanSync::boxSlowToAct_data()
{
    QTest::addColumn<int>("net");
    QTest::addColumn<int>("slideMs");
    QTest::addColumn<int>("behindMs");
    QTest::addColumn<int>("actDelayMs");
    // Only "K"s, as the box stood on the master's slide: one when it acts at
    // once, one more to learn its time to act otherwise, and the near misses'
    // follow-ups at most.
    QTest::addColumn<int>("mostFixes");
    QTest::newRow("acts at once") << 97 << 7000 << 400 << 0 << 3;
    QTest::newRow("acts after 300 ms") << 98 << 7000 << 400 << 300 << 4;
    // Its first "K" lands over half a second behind: still its time to act,
    // not another command's doing.
    QTest::newRow("acts after 700 ms") << 99 << 7000 << 400 << 700 << 4;
    QTest::newRow("1.5 s slides, 400 ms behind") << 70 << 1500 << 400 << 0 << 2;
    QTest::newRow("2 s slides, 800 ms behind") << 71 << 2000 << 800 << 0 << 2;
}

void tst_LanSync::boxSlowToAct()
{
    QFETCH(int, net);
    QFETCH(int, slideMs);
    QFETCH(int, behindMs);
    QFETCH(int, actDelayMs);
    QFETCH(int, mostFixes);
    MessageLog log;
    OneFollower lan(net);
    const qint64 origin = SlideClock::nowMs() - 3 * 4 * slideMs - 1000;
    QString failure;
    QVERIFY2(lan.start(slideMs, 4, origin, origin + behindMs, {QByteArray("actdelay ") + QByteArray::number(actDelayMs)},
                       &failure),
             qPrintable(failure));
    QVERIFY2(lan.settles(150000), qPrintable(lan.story()));
    const QStringList fixes = corrections(*lan.box);
    QVERIFY2(fixes.filter(QRegularExpression("^K ")).size() == fixes.size(), qPrintable(lan.story()));
    QVERIFY2(fixes.size() <= mostFixes, qPrintable(lan.story()));
    QVERIFY2(lan.judgedInStep(), qPrintable(lan.story()));
    SlideClock::clear(1);
}

// A status asked after a "K" left but before the box acted on it says where
// the box was, not where the "K" put it. Once the master's first cycle found
// the box off, the test places it so far behind that the safe moment of its
// "K" comes about 350 ms before the next status request, and the box acts
// 700 ms after the "K": that status is not read as the "K"'s landing, and the
// box comes in step as it would otherwise.
void tst_LanSync::statusAskedBeforeTheBoxActs()
{
    MessageLog log;
    OneFollower lan(86);
    constexpr qint64 slideMs = 20000;
    constexpr int slides = 4;
    // The first two cycles come about 10 and 12 s after the discovery
    // starts: the master is then some 5 s into a slide.
    const qint64 origin = SlideClock::nowMs() + 7000 - 3 * slides * slideMs;
    QString failure;
    QVERIFY2(lan.start(slideMs, slides, origin, origin + 400, {"actdelay 700"}, &failure), qPrintable(failure));
    QVERIFY2(QTest::qWaitFor([&] { return lan.screen() && !lan.judged().isEmpty(); }, 30000), qPrintable(lan.story()));
    QVERIFY(QTest::qWaitFor([&] { return lan.screen() && lan.own->devices.getIndiceRecherche() == 8; }, 10000));
    // The next cycle finds it off again, and its "K" waits until the box
    // shows the master's slide (`behind` plus the master's margin, some
    // 150 ms), 1.65 s after that cycle; the cycle after asks 2 s after it.
    const qint64 askedAt = lan.own->devices.statusAskDueMs();
    const qint64 position = (askedAt - origin) % slideMs;
    const qint64 behind = position + 1500;
    if (behind + 2000 > slideMs)
        QSKIP("the cycles came too late in the master's slide to place the box");
    lan.box->command(QStringLiteral("timeline %1 %2 %3 0").arg(origin + behind).arg(slideMs).arg(slides).toUtf8());

    QVERIFY2(lan.settles(150000), qPrintable(lan.story()));
    QVERIFY2(MessageLog::count(QStringLiteral("n'est pas où notre correction le mettait")) == 0, qPrintable(lan.story()));
    // The first "K" taught the box's time to act; the second set it.
    QVERIFY2(corrections(*lan.box).size() <= 2 + 2, qPrintable(lan.story()));
    QVERIFY2(lan.judgedInStep(), qPrintable(lan.story()));

    // Whether a status request did reach the box between its first "K" and
    // its acting on it (a slow machine may delay the "K" past it).
    qint64 fixedAt = -1, actedAt = -1;
    bool between = false;
    for (const QJsonObject &r : lan.box->records()) {
        const QString ev = r.value("ev").toString();
        const qint64 at = qint64(r.value("at").toDouble());
        if (ev == QLatin1String("req") && r.value("letter").toString() == QLatin1String("K") && fixedAt < 0)
            fixedAt = at;
        else if (ev == QLatin1String("set") && actedAt < 0)
            actedAt = at;
        else if (ev == QLatin1String("req") && r.value("letter").toString() == QLatin1String("D") && fixedAt >= 0
                 && actedAt < 0)
            between = true;
    }
    SlideClock::clear(1);
    if (!between)
        QSKIP("no status request came between the first \"K\" and the box's acting on it");
}

// One box 1.5 s behind beside one that answers its status after 4.8 s and
// one that ignores "Y" (a slide and a half ahead): the good box gets its
// "K" after two status requests, as alone (or three, when the second came
// too late in the slide for a box whose time to act is not known yet: the
// "K" then waits for the next slide), and lands on the master; the
// cycles do not wait for the slow box's answers (so the good box's "K"
// reaches it before the slow box has answered twice), and the slow box,
// which no correction could be aimed at, gets none.
void tst_LanSync::slowAndDeafBoxesHoldNoOneUp()
{
    QString failure;
    LanFixture lan(91);
    QVERIFY2(lan.start(&failure), qPrintable(failure));
    for (int host : {2, 3, 4})
        QVERIFY2(lan.addBox(host, &failure), qPrintable(failure));
    constexpr qint64 slideMs = 7000;
    constexpr int slides = 4;
    const qint64 origin = SlideClock::nowMs() - 3 * slides * slideMs - 1000;
    PeerBox master(lan, 0, {"--host", lan.ownAddress(), "--mode", "4", "--name", "Master"});
    PeerBox good(lan, 2, {"--mode", "5", "--name", "Good"});
    PeerBox slow(lan, 3, {"--mode", "5", "--name", "Slow"});
    PeerBox deaf(lan, 4, {"--mode", "5", "--name", "Deaf"});
    for (PeerBox *peer : {&master, &good, &slow, &deaf})
        QVERIFY(peer->ready());
    auto play = [&](PeerBox &peer, qint64 aheadMs) {
        peer.command(QStringLiteral("timeline %1 %2 %3 0").arg(origin - aheadMs).arg(slideMs).arg(slides).toUtf8());
    };
    play(good, -1500);
    slow.command("answerdelay 4800");
    play(slow, -3000);
    deaf.command("ignore Y -1");
    play(deaf, slideMs + slideMs / 2);

    MessageLog log;
    GlobalSettings::TELECOMMANDE = QStringLiteral("4");
    MasterScreen own(origin, slideMs, slides);
    own.step();
    own.devices.slotUpdateTcpDevicesDiscoverExecute();
    QVERIFY(QTest::qWaitFor([&] { return own.step() && own.devices.getIndiceRecherche() >= 7; }, 20000));
    QCOMPARE(own.devices.getNameList().size(), 4);

    auto events = [](PeerBox &peer, const QString &ev, const QString &letter) {
        QList<qint64> at;
        for (const QJsonObject &r : peer.records()) {
            if (r.value("ev").toString() == ev && (letter.isEmpty() || r.value("letter").toString() == letter))
                at << qint64(r.value("at").toDouble());
        }
        return at;
    };
    auto landings = [&] {
        QList<qint64> offsets;
        for (const QJsonObject &r : good.records()) {
            if (r.value("ev").toString() == QLatin1String("set"))
                offsets << LanTimeline::nearest(origin - qint64(r.value("origin").toDouble()), slides * slideMs);
        }
        return offsets;
    };
    auto story = [&] {
        return corrections(good).join(" | ") + '\n'
               + MessageLog::all().filter(QRegularExpression("^(Nous |ListNetworkDevices: )")).join('\n');
    };
    QVERIFY2(QTest::qWaitFor([&] { return own.step() && !landings().isEmpty(); }, 90000), qPrintable(story()));
    // Its one "K", after two status requests, on the master's time.
    const qint64 fixedAt = events(good, "req", "K").first();
    QCOMPARE(corrections(good).size(), 1);
    QVERIFY2(corrections(good).first().startsWith(QLatin1String("K ")), qPrintable(story()));
    const QList<qint64> asked = events(good, "req", "D");
    const int askedBefore = int(std::count_if(asked.begin(), asked.end(), [&](qint64 at) { return at < fixedAt; }));
    QVERIFY2(askedBefore == 2 || askedBefore == 3, qPrintable(QString::number(askedBefore) + " requests\n" + story()));
    // On the master's time, aimed from its own slide clock as of the moment
    // it sent: a "K" aimed from an earlier moment (held up by the others)
    // leaves the box behind by more than the frame's own trip took, which a
    // starved machine may make long. Ahead, the box lands by the time to act
    // the master took from the good box's answers, which a starved machine
    // makes longer too (a follow-up then mends it); one taken from the slow
    // box's (capped at a second) would leave it ahead by far more.
    const qint64 sentAt = MessageLog::firstAtMs(QStringLiteral("Nous synchronisons l'affiche à"));
    QVERIFY(sentAt > 0 && sentAt <= fixedAt);
    const qint64 landed = landings().first();
    QVERIFY2(landed >= -(15 + (fixedAt - sentAt)) && landed < 500,
             qPrintable(QStringLiteral("landed %1 ms off, its trip took %2 ms").arg(landed).arg(fixedAt - sentAt)));
    const QList<qint64> slowAnswers = events(slow, "answered", "D");
    QVERIFY2(slowAnswers.size() < 2 || fixedAt < slowAnswers.at(1),
             qPrintable(QStringLiteral("K at %1, slow answers at %2 and %3").arg(fixedAt).arg(slowAnswers.at(0)).arg(slowAnswers.at(1))));

    // The deaf box is tried, the slow one never, and named once.
    QVERIFY2(QTest::qWaitFor([&] { return own.step() && !events(deaf, "req", "Y").isEmpty(); }, 60000), qPrintable(story()));
    QVERIFY2(corrections(slow).isEmpty(), qPrintable(corrections(slow).join(" | ")));
    QCOMPARE(MessageLog::count(QStringLiteral("ListNetworkDevices: %1 répond trop tard (").arg(lan.address(3))), 1);
    // The good box needs no more than its "K" and the follow-ups of a
    // landing found off.
    const QStringList fixes = corrections(good);
    QVERIFY2(fixes.size() <= 3 && fixes.filter(QRegularExpression("^K ")).size() == fixes.size(), qPrintable(fixes.join(" | ")));
    SlideClock::clear(1);
}

// A box whose position the corrections do not change (its reported time
// ignores "K", as other content with as many slides would; or it ignores
// "Y") gets a bounded number of them and one log line, and is left alone;
// one that obeys from its third "K" on comes in step and is never left.
void tst_LanSync::boxThatCorrectionsDoNotMove_data()
{
    QTest::addColumn<int>("net");
    QTest::addColumn<QByteArray>("boxCommand");
    QTest::addColumn<int>("boxLateMs");
    QTest::addColumn<QString>("letter");
    QTest::addColumn<bool>("leftAlone");
    QTest::addColumn<int>("boxSlideMs");
    QTest::newRow("reported time ignores K") << 92 << QByteArray("ignore K -1") << 1500 << "K" << true << 7000;
    QTest::newRow("deaf to Y") << 93 << QByteArray("ignore Y -1") << -10500 << "Y" << true << 7000;
    QTest::newRow("obeys from its third K") << 94 << QByteArray("ignore K 2") << 1500 << "K" << false << 7000;
    // As many slides, shorter: each correction lands, and holds only until
    // the box's slide ends ("Y" and "K" alike).
    QTest::newRow("other content, shorter slides") << 96 << QByteArray() << 1500 << "" << true << 4000;
}

void tst_LanSync::boxThatCorrectionsDoNotMove()
{
    QFETCH(int, net);
    QFETCH(QByteArray, boxCommand);
    QFETCH(int, boxLateMs);
    QFETCH(QString, letter);
    QFETCH(bool, leftAlone);
    QFETCH(int, boxSlideMs);
    MessageLog log;
    OneFollower lan(net);
    const qint64 origin = SlideClock::nowMs() - 3 * 4 * 7000 - 1000;
    QString failure;
    const QList<QByteArray> commands = boxCommand.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{boxCommand};
    QVERIFY2(lan.start(7000, 4, origin, origin + boxLateMs, commands, &failure, boxSlideMs), qPrintable(failure));
    const QString left = QStringLiteral("ListNetworkDevices: %1 ne suit pas nos corrections (3 de suite sans effet)")
                             .arg(lan.lan.address(2));
    auto story = [&] {
        return corrections(*lan.box).join(" | ") + '\n'
               + MessageLog::all().filter(QRegularExpression("^(Nous |ListNetworkDevices: )")).join('\n');
    };
    auto sent = [&] { return int(corrections(*lan.box).filter(QRegularExpression('^' + letter)).size()); };
    if (leftAlone) {
        QVERIFY2(QTest::qWaitFor([&] { return lan.screen() && MessageLog::count(left) > 0; }, 150000), qPrintable(story()));
        const int before = sent();
        if (!letter.isEmpty())
            QCOMPARE(before, 3);
        // Left alone: the next cycles send it nothing.
        const int cycles = MessageLog::count(QStringLiteral("  Nbre synchro: "));
        QVERIFY(QTest::qWaitFor([&] { return lan.screen() && MessageLog::count(QStringLiteral("  Nbre synchro: ")) >= cycles + 3; }, 60000));
        QCOMPARE(sent(), before);
        QCOMPARE(MessageLog::count(left), 1);
    } else {
        QVERIFY2(lan.landingsSettle(1, 150000, 2), qPrintable(story()));
        QString figures;
        QVERIFY2(lan.landedInStep(&figures), qPrintable(figures + '\n' + story()));
        // Its third "K" set it; a landing found off by more than a frame
        // or two may have its follow-ups.
        QCOMPARE(sent(), 3 + MessageLog::count(QStringLiteral(", corrigé de nouveau")));
        QCOMPARE(MessageLog::count(QStringLiteral(" ne suit pas nos corrections")), 0);
    }
    SlideClock::clear(1);
}

// A playlist of more than a hundred slides: a "Y" names a slide in two
// digits, so the master never sends one for slide 100 and on (the box would
// read slide 10); it says so.
void tst_LanSync::slidesPastNinetyNine()
{
    MessageLog log;
    OneFollower lan(90);
    constexpr qint64 slideMs = 4000;
    constexpr int slides = 120;
    // The master stands a second into slide 105, the box a slide and a
    // half behind.
    const qint64 origin = SlideClock::nowMs() - slides * slideMs - 105 * slideMs - 1000;
    QString failure;
    QVERIFY2(lan.start(slideMs, slides, origin, origin + 6000, {}, &failure), qPrintable(failure));
    QVERIFY2(QTest::qWaitFor([&] {
                 return lan.screen() && MessageLog::count(QStringLiteral("ne s'écrit pas en deux chiffres")) > 0;
             }, 60000),
             qPrintable(MessageLog::all().filter(QRegularExpression("^(Nous |ListNetworkDevices: )")).join('\n')));
    for (const QString &fix : corrections(*lan.box))
        QVERIFY2(!fix.startsWith(QLatin1String("Y")), qPrintable(corrections(*lan.box).join(" | ")));
    SlideClock::clear(1);
}

// A box that restarts (a reboot, a power cut) is connected again: first
// after 1 s, then after 2, 4 ... s while it stays away, and its status is
// compared again once it is back.
void tst_LanSync::lostBoxComesBack()
{
    QString failure;
    LanFixture lan(79);
    QVERIFY2(lan.start(&failure), qPrintable(failure));
    QVERIFY2(lan.addBox(2, &failure), qPrintable(failure));
    const QStringList options{"--mode", "5", "--name", "A"};
    PeerBox master(lan, 0, {"--host", lan.ownAddress(), "--mode", "4", "--name", "Master"});
    auto follower = std::make_unique<PeerBox>(lan, 2, options);
    QVERIFY(master.ready());
    QVERIFY(follower->ready());

    MessageLog log;
    GlobalSettings::TELECOMMANDE = QStringLiteral("4");
    ListNetworkDevices devices;
    // The boxes play the third list, of eight slides: slide 0 is not next
    // to the master's slide 5.
    devices.slotPlaylistName({}, {}, {QStringList(1), QStringList(1), QStringList(8)});
    devices.slotUpdateTcpDevicesDiscoverExecute();
    QVERIFY(QTest::qWaitFor([&] { return devices.getIndiceRecherche() >= 7; }, 20000));
    QVERIFY(QTest::qWaitFor([&] { return MessageLog::count(QStringLiteral("  Nbre synchro: 2")) >= 1; }, 20000));

    follower.reset();
    const QString lost = QStringLiteral("ListNetworkDevices: liaison avec %1 perdue, nouvelle connexion dans ").arg(lan.address(2));
    QVERIFY(QTest::qWaitFor([&] { return MessageLog::count(lost + QStringLiteral("4000 ms")) == 1; }, 20000));
    QCOMPARE(MessageLog::count(lost + QStringLiteral("1000 ms")), 1);
    QCOMPARE(MessageLog::count(lost + QStringLiteral("2000 ms")), 1);
    // Meanwhile the master goes on with the boxes it has.
    QVERIFY(QTest::qWaitFor([&] { return MessageLog::count(QStringLiteral("  Nbre synchro: 1")) >= 1; }, 20000));
    const int comparedBefore = MessageLog::count(QStringLiteral("  Nbre synchro: 2"));

    // A box that restarts is tried again every few seconds, not after
    // waits that double up to half a minute.
    QVERIFY(QTest::qWaitFor([&] { return MessageLog::count(lost) >= 5; }, 30000));
    QCOMPARE(MessageLog::count(lost + QStringLiteral("5000 ms")), MessageLog::count(lost) - 3);

    // It comes back: it is asked soon (a restarted program has just begun
    // its first slide), and compared with the others again.
    QElapsedTimer away;
    away.start();
    follower = std::make_unique<PeerBox>(lan, 2, options);
    QVERIFY(follower->ready());
    QVERIFY(QTest::qWaitFor([&] { return follower->requests("D").size() >= 1; }, 20000));
    qInfo("restarted box asked %lld ms after it listened again", away.elapsed());
    QVERIFY(QTest::qWaitFor([&] { return MessageLog::count(QStringLiteral("  Nbre synchro: 2")) > comparedBefore; }, 20000));
    // Back: a later loss waits 1 s again.
    follower.reset();
    QVERIFY(QTest::qWaitFor([&] { return MessageLog::count(lost + QStringLiteral("1000 ms")) == 2; }, 20000));
}

// Status requests queued behind a cut link are answered in a row when it
// comes back: one status per box counts, the last, and the earlier ones
// (another slide by then) make no mismatch.
void tst_LanSync::queuedRepliesCountOnce()
{
    QString failure;
    LanFixture lan(80);
    QVERIFY2(lan.start(&failure), qPrintable(failure));
    QVERIFY2(lan.addBox(2, &failure), qPrintable(failure));
    const QString held = QStringLiteral("hold:") + status(2, 7, 4000);
    PeerBox master(lan, 0, {"--host", lan.ownAddress(), "--mode", "4", "--name", "Master"});
    PeerBox follower(lan, 2, {"--mode", "5", "--name", "A", "--script", QStringList(3, held).join(',')});
    QVERIFY(master.ready());
    QVERIFY(follower.ready());

    MessageLog log;
    GlobalSettings::TELECOMMANDE = QStringLiteral("4");
    ListNetworkDevices devices;
    devices.slotUpdateTcpDevicesDiscoverExecute();
    QVERIFY(QTest::qWaitFor([&] { return devices.getIndiceRecherche() >= 7; }, 20000));
    QVERIFY(QTest::qWaitFor([&] { return MessageLog::count(QStringLiteral("  Nbre synchro: 2")) >= 2; }, 60000));
    QStringList counts, slides;
    for (const QString &line : MessageLog::all()) {
        if (line.startsWith(QStringLiteral("  Nbre synchro: ")))
            counts << line;
        if (line.startsWith(QStringLiteral("differenceSlide: ")))
            slides << line;
    }
    QCOMPARE(counts.filter(QRegularExpression("^  Nbre synchro: [12]$")).size(), counts.size());
    QCOMPARE(slides.filter(QStringLiteral("differenceSlide: 0")).size(), slides.size());
    QCOMPARE(MessageLog::count(QStringLiteral("  validSynchro: 1")), 0);
}

// Hostile peers on the LAN: one floods bad lines with a good status now
// and then, one reports a playlist and a slide that do not exist. The
// first is dropped and costs the master's thread little; the second is
// not compared, and no box is told to restart for it.
void tst_LanSync::hostilePeers()
{
    QString failure;
    LanFixture lan(81);
    QVERIFY2(lan.start(&failure), qPrintable(failure));
    for (int host : {2, 4, 5})
        QVERIFY2(lan.addBox(host, &failure), qPrintable(failure));
    PeerBox master(lan, 0, {"--host", lan.ownAddress(), "--mode", "4", "--name", "Master"});
    PeerBox follower(lan, 2, {"--mode", "5", "--name", "A"});
    // Playlist "-1", slide 999: the columns behind it shift.
    PeerBox liar(lan, 4, {"--mode", "5", "--name", "Liar", "--status", "0-1999000010003111000001000000000000001"});
    PeerBox flood(lan, 5, {"--mode", "5", "--name", "Flood", "--fault", "mixed"});
    for (PeerBox *peer : {&master, &follower, &liar, &flood})
        QVERIFY(peer->ready());

    MessageLog log;
    GlobalSettings::TELECOMMANDE = QStringLiteral("4");
    ListNetworkDevices devices;
    devices.slotUpdateTcpDevicesDiscoverExecute();
    QVERIFY(QTest::qWaitFor([&] { return devices.getIndiceRecherche() >= 7; }, 20000));
    QCOMPARE(devices.getNameList().size(), 4);
    QVERIFY(QTest::qWaitFor([&] {
        return MessageLog::count(lan.address(5) + QStringLiteral(" n'envoie que des trames invalides")) == 1;
    }, 20000));

    auto threadCpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1000 + t.tv_nsec / 1e6;
    };
    const double cpuFrom = threadCpuMs();
    QElapsedTimer wall;
    wall.start();
    // Four cycles with the liar's status among the replies.
    const int asked = liar.requests("D").size();
    QVERIFY(QTest::qWaitFor([&] { return liar.requests("D").size() >= asked + 4; }, 60000));
    QVERIFY(QTest::qWaitFor([&] { return devices.getIndiceRecherche() == 8; }, 10000));
    const double share = (threadCpuMs() - cpuFrom) / double(wall.elapsed());
    std::fprintf(stderr, "master's thread with hostile peers: %.1f %% of a core\n", share * 100);
    QVERIFY2(share < 0.10, qPrintable(QString::number(share)));

    QCOMPARE(MessageLog::count(QStringLiteral("ListNetworkDevices: état de ") + lan.address(4)
                               + QStringLiteral(" ignoré")),
             1);
    QVERIFY(MessageLog::count(QStringLiteral("validSynchro: 1")) == 0);
    for (PeerBox *peer : {&master, &follower})
        QVERIFY2(corrections(*peer).isEmpty(), qPrintable(corrections(*peer).join(" | ")));
}

// A LAN of 50 compatible boxes (one stand-in answering on 50 addresses): a
// cycle reads them all, and no step holds the master's thread long.
void tst_LanSync::fiftyBoxesOneCycle()
{
    QString failure;
    LanFixture lan(78);
    QVERIFY2(lan.start(&failure), qPrintable(failure));
    QVERIFY2(lan.addBox(2, &failure), qPrintable(failure));
    for (int host = 3; host <= 51; ++host) {
        const QStringList ip = lan.inBox(2, QStringLiteral("ip"), {"addr", "add", lan.address(host) + "/24", "dev", "eth0"});
        QCOMPARE(TestSupport::run(ip.first(), ip.mid(1)).exitCode, 0);
    }
    PeerBox boxes(lan, 2, {"--mode", "5", "--name", "Shop"});
    QVERIFY(boxes.ready());

    MessageLog log;
    GlobalSettings::TELECOMMANDE = QStringLiteral("4");
    ListNetworkDevices devices;
    devices.slotUpdateTcpDevicesDiscoverExecute();
    QVERIFY(QTest::qWaitFor([&] { return devices.getIndiceRecherche() >= 7; }, 20000));
    QCOMPARE(devices.getNameList().size(), 50);

    // The longest stretch of work on this thread between two ticks of a
    // 2 ms probe, as thread CPU time (a loaded machine delays the probe,
    // it does not make the work longer).
    auto threadCpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1000 + t.tv_nsec / 1e6;
    };
    double last = threadCpuMs(), longest = 0;
    QTimer probe;
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double now = threadCpuMs();
        longest = qMax(longest, now - last);
        last = now;
    });
    probe.start();
    QVERIFY(QTest::qWaitFor([&] { return MessageLog::count(QStringLiteral("  Nbre synchro: 50")) >= 1; }, 15000));
    QVERIFY(QTest::qWaitFor([&] { return devices.getIndiceRecherche() == 8; }, 5000));
    probe.stop();
    std::fprintf(stderr, "50 boxes: longest stretch of work in the cycle %.1f ms\n", longest);
    QVERIFY2(longest < 50, qPrintable(QString::number(longest)));
    QCOMPARE(boxes.requests("D").size(), 50);
}

QTEST_GUILESS_MAIN(tst_LanSync)
#include "tst_lansync.moc"
