// How closely two real boxes change slides once the master has corrected
// them: a master ("4") and a follower ("5"), each in its own namespace, data
// tree and X server, play the same playlist of solid-colour slides. After
// the master's discovery the follower is diverted with a "Y"; the master
// notices and sends "Y" "10000" to both. Pixel pollers then time the next
// slide changes on both screens. Reference in the same run: the offset when
// the bench itself sends "Y" to both boxes at once.

#include "lanboxes.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kSlideSeconds = 2;
constexpr int kChanges = 20;

// One frame of the maintenance protocol, from the wire layout: STX, letter,
// two hex digits of the length, payload, two hex digits of the checksum
// (two's complement of the byte sum), ETX, line feed.
QByteArray frame(char letter, const QByteArray &payload)
{
    QByteArray head = QByteArray(1, '\x02') + letter + QByteArray::number(payload.size(), 16).toUpper().rightJustified(2, '0')
                      + payload;
    int sum = 0;
    for (char c : head)
        sum += quint8(c);
    return head + QByteArray::number((256 - sum % 256) % 256, 16).toUpper().rightJustified(2, '0') + "\x03\n";
}

// Slide changes (time, slide) of a poller at or after `sinceNs`.
QList<QPair<qint64, int>> slideChanges(const PixelPoller &poller, qint64 sinceNs)
{
    QList<QPair<qint64, int>> changes;
    int last = -2;
    for (const PixelPoller::Change &c : poller.changes()) {
        const int slide = LanBoxes::slideOf(c.colour);
        if (slide < 0 || slide == last)
            continue;
        last = slide;
        if (c.atNs >= sinceNs)
            changes.append({c.atNs, slide});
    }
    return changes;
}

struct Offsets
{
    QList<double> ms;
    QString trace; // slide:offset of each change, for a look
    double median() const
    {
        QList<double> s = ms;
        std::sort(s.begin(), s.end());
        return s.isEmpty() ? -1 : s[s.size() / 2];
    }
    double max() const { return ms.isEmpty() ? -1 : *std::max_element(ms.begin(), ms.end()); }
};

// For each of the master's next changes, the follower's change to the same
// slide nearest in time.
Offsets measure(const PixelPoller &master, const PixelPoller &follower, qint64 sinceNs)
{
    // A slide lasts its delay plus the player's own start-up of the slide.
    (void)QTest::qWaitFor([&] { return slideChanges(master, sinceNs).size() >= kChanges + 1; },
                    (kChanges + 4) * (kSlideSeconds * 1000 + 1500));
    QTest::qWait(kSlideSeconds * 1000 / 2);
    const auto m = slideChanges(master, sinceNs);
    const auto f = slideChanges(follower, sinceNs);
    Offsets o;
    // The first change is the jump itself; the next ones are the slides that follow.
    for (int i = 1; i < m.size() && o.ms.size() < kChanges; ++i) {
        double best = -1;
        for (const auto &c : f) {
            if (c.second != m[i].second)
                continue;
            const double d = qAbs(c.first - m[i].first) / 1e6;
            if (best < 0 || d < best)
                best = d;
        }
        if (best >= 0 && best < kSlideSeconds * 1000)
            o.ms << best;
        o.trace += QStringLiteral(" %1:%2").arg(m[i].second).arg(best < 0 ? QStringLiteral("-") : QString::number(best, 'f', 0));
    }
    o.trace += QStringLiteral(" (follower changes: %1)").arg(f.size());
    return o;
}

int fail(const QString &what, LanBoxes &boxes)
{
    std::printf("lansync: %s%s\n", qPrintable(what), qPrintable(boxes.tails()));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("KELVO_DUMARO"))
        qputenv("KELVO_DUMARO", (TestSupport::binaryDir() + QStringLiteral("/shell/Dumaro")).toLocal8Bit());

    LanBoxes boxes(kSlideSeconds);
    QString failure;
    if (!boxes.start(&failure))
        return fail(failure, boxes);
    if (!boxes.waitServers(60000))
        return fail(QStringLiteral("the boxes did not come up"), boxes);
    for (int host : {LanBoxes::kMaster, LanBoxes::kFollower}) {
        if (!boxes.prime(host, 60000))
            return fail(QStringLiteral("the boxes do not play"), boxes);
    }
    std::printf("lansync: waiting for the master's discovery (180 s)\n");
    std::fflush(stdout);
    const QString found = QStringLiteral("Adresse IP à controler=") + boxes.lan().address(LanBoxes::kFollower);
    if (!QTest::qWaitFor([&] { return boxes.log(LanBoxes::kMaster).contains(found) || !boxes.running(); }, 240000)
        || !boxes.running())
        return fail(QStringLiteral("no discovery"), boxes);

    const QRect pixel(LanBoxes::kScreen.width() / 2, LanBoxes::kScreen.height() / 2, 1, 1);
    PixelPoller master(boxes.display(LanBoxes::kMaster), pixel);
    PixelPoller follower(boxes.display(LanBoxes::kFollower), pixel);
    if (!master.start(&failure) || !follower.start(&failure))
        return fail(failure, boxes);

    // The master's correction.
    boxes.ask(LanBoxes::kFollower, {"Y:10002"});
    const qsizetype logBefore = boxes.log(LanBoxes::kFollower).size();
    const qint64 diverted = PixelPoller::now();
    if (!QTest::qWaitFor([&] {
            return boxes.log(LanBoxes::kFollower).mid(logBefore).contains(QStringLiteral("classTcpServer-->   SlideNumber= 0"));
        }, 60000))
        return fail(QStringLiteral("the master sent no correction"), boxes);
    const qint64 corrected = PixelPoller::now();
    std::printf("lansync: correction %.1f s after the diversion\n", (corrected - diverted) / 1e9);
    const Offsets byMaster = measure(master, follower, corrected - 500000000);

    // Reference: "Y" to both boxes at once.
    QTcpSocket toMaster, toFollower;
    toMaster.connectToHost(boxes.lan().address(LanBoxes::kMaster), 1234);
    toFollower.connectToHost(boxes.lan().address(LanBoxes::kFollower), 1234);
    if (!toMaster.waitForConnected(3000) || !toFollower.waitForConnected(3000))
        return fail(QStringLiteral("no connection for the reference"), boxes);
    const qint64 reference = PixelPoller::now();
    const QByteArray y = frame('Y', "10000");
    toMaster.write(y);
    toFollower.write(y);
    toMaster.flush();
    toFollower.flush();
    const Offsets byBench = measure(master, follower, reference);

    master.stop();
    follower.stop();
    std::printf("lansync: %d cores; pollers %.0f and %.0f samples/s\n", QThread::idealThreadCount(), master.rate(),
                follower.rate());
    std::printf("lansync: master's correction: %lld changes, median %.1f ms, max %.1f ms (goal: median <= 40 ms)\n",
                qlonglong(byMaster.ms.size()), byMaster.median(), byMaster.max());
    std::printf("lansync: reference (Y to both at once): %lld changes, median %.1f ms, max %.1f ms\n",
                qlonglong(byBench.ms.size()), byBench.median(), byBench.max());
    std::printf("lansync: master's correction, slide:ms%s\n", qPrintable(byMaster.trace));
    std::printf("lansync: reference, slide:ms%s\n", qPrintable(byBench.trace));
    const QString paused = QStringLiteral("Relance le playeur dans 60 secondes");
    std::printf("lansync: players paused for a too short pass: master %lld, follower %lld\n",
                qlonglong(boxes.log(LanBoxes::kMaster).count(paused)), qlonglong(boxes.log(LanBoxes::kFollower).count(paused)));
    if (byBench.median() > 0)
        std::printf("lansync: ratio of the medians (master / reference): %.2f\n", byMaster.median() / byBench.median());
    return byMaster.ms.isEmpty() ? 1 : 0;
}
