// Two real boxes in two network namespaces, switched on 2.5 s apart and
// playing 6 s slides: the master (mode "4") finds the follower three minutes
// after its start and corrects it until both screens change slides together;
// a follower sent to another slide is brought back to the master's; a
// follower that restarts is connected again and brought back in step. What
// counts is read on the two screens with pixel pollers.

#include "lanboxes.h"

#include <QtTest>

#include <algorithm>

namespace {

// Three minutes to the discovery, then the convergence, 25 slides and a
// restart: more than the test library's five minutes a function.
[[maybe_unused]] const bool kLongFunction = qputenv("QTEST_FUNCTION_TIMEOUT", "1200000");

constexpr int kSlideSeconds = 6;
constexpr double kInStepMs = 40;

using SlideChange = LanBoxes::SlideChange;

// For each change of the master, how far (ms) the follower's change to the
// same slide is; a whole slide when it has none within half a slide.
QList<double> offsets(const QList<SlideChange> &master, const QList<SlideChange> &follower)
{
    QList<double> result;
    for (const SlideChange &m : master) {
        double best = kSlideSeconds * 1000;
        for (const SlideChange &f : follower) {
            if (f.slide == m.slide)
                best = std::min(best, qAbs(f.atNs - m.atNs) / 1e6);
        }
        result << best;
    }
    return result;
}

double median(QList<double> list)
{
    std::sort(list.begin(), list.end());
    return list.isEmpty() ? -1 : list[list.size() / 2];
}

QString listed(const QList<double> &list)
{
    QStringList text;
    for (double d : list)
        text << QString::number(d, 'f', 0);
    return text.join(QLatin1Char(' '));
}

} // namespace

class tst_LanBoxes : public QObject
{
    Q_OBJECT

private slots:
    void followerPlaysInStep();
};

void tst_LanBoxes::followerPlaysInStep()
{
    constexpr int kMaster = LanBoxes::kMaster;
    constexpr int kFollower = LanBoxes::kFollower;
    LanBoxes boxes(kSlideSeconds);
    QString failure;
    QVERIFY2(boxes.start(&failure, 2500), qPrintable(failure));
    QVERIFY2(boxes.waitServers(60000), qPrintable(boxes.tails()));

    // The master's discovery, three minutes after its start.
    QVERIFY2(boxes.waitDiscovery(240000), qPrintable(boxes.tails()));
    QVERIFY(boxes.log(kMaster).contains(QStringLiteral("Adresse IP à controler=") + boxes.lan().address(kMaster)));
    const qint64 discovered = PixelPoller::now();
    const QRect pixel(LanBoxes::kScreen.width() / 2, LanBoxes::kScreen.height() / 2, 1, 1);
    PixelPoller master(boxes.display(kMaster), pixel);
    PixelPoller follower(boxes.display(kFollower), pixel);
    QVERIFY2(master.start(&failure) && follower.start(&failure), qPrintable(failure));

    // In step: the first change both screens make within 40 ms, and from it
    // the next 20 changes.
    // The time of the first change since `since` that both screens make
    // within kInStepMs, waited for up to `timeoutMs`; -1 when none comes.
    const auto firstInStep = [&](qint64 since, int timeoutMs) {
        qint64 at = -1;
        (void)QTest::qWaitFor([&] {
            const QList<SlideChange> m = LanBoxes::slideChanges(master, since);
            const QList<double> d = offsets(m, LanBoxes::slideChanges(follower, since));
            const auto it = std::find_if(d.begin(), d.end(), [](double ms) { return ms <= kInStepMs; });
            at = it == d.end() ? -1 : m.at(it - d.begin()).atNs;
            return at >= 0;
        }, timeoutMs);
        return at;
    };
    const auto offsetsSince = [&](qint64 since) {
        return listed(offsets(LanBoxes::slideChanges(master, since), LanBoxes::slideChanges(follower, since)));
    };
    const qint64 inStep = firstInStep(discovered, 120000);
    QVERIFY2(inStep >= 0, qPrintable(QStringLiteral("the screens never changed together; offsets: %1%2")
                                         .arg(offsetsSince(discovered), boxes.tails())));
    const qint64 from = inStep + 1000000;
    // (a slide shows 800 ms more than its time, and a loaded machine takes
    // its time to start the next)
    QVERIFY2(QTest::qWaitFor([&] { return LanBoxes::slideChanges(master, from).size() >= 21; }, 22 * (kSlideSeconds * 1000 + 4000)),
             qPrintable(QStringLiteral("%1 changes").arg(LanBoxes::slideChanges(master, from).size())));
    const QList<double> steady = offsets(LanBoxes::slideChanges(master, from).mid(0, 20), LanBoxes::slideChanges(follower, from - 1000000000));
    qInfo("in step %.1f s after the discovery; offsets of the next 20 changes (ms): %s",
          (inStep - discovered) / 1e9, qPrintable(listed(steady)));
    QVERIFY2(median(steady) <= 40, qPrintable(listed(steady)));

    // The follower sent two slides away: the master sends it alone back to
    // the master's slide, then sets its time.
    const int shown = boxes.reportedSlide(kMaster);
    QVERIFY(shown >= 0);
    const qsizetype masterLog = boxes.log(kMaster).size();
    const qsizetype followerLog = boxes.log(kFollower).size();
    // (a box keeps the first jump after its start without acting on it)
    for (int host : {kMaster, kFollower}) {
        if (!boxes.log(host).contains(QStringLiteral("uneFoisAuDemarrage=false")))
            boxes.ask(host, {"Y:10000"});
    }
    for (int host : {kMaster, kFollower})
        QVERIFY(QTest::qWaitFor([&] { return boxes.log(host).contains(QStringLiteral("uneFoisAuDemarrage=false")); }, 10000));
    const qsizetype primed = boxes.log(kMaster).size();
    const int away = (shown + 2) % 4;
    QVERIFY(!boxes.ask(kFollower, {QStringLiteral("Y:100%1").arg(away, 2, 10, QLatin1Char('0'))}).isEmpty());
    // The follower takes the jump first (on a loaded machine a correction of
    // the master's could come before it, and the jump would then stand).
    QVERIFY2(QTest::qWaitFor([&] {
        return boxes.log(kFollower).indexOf(QStringLiteral("classTcpServer-->   SlideNumber= %1").arg(away), followerLog) >= 0;
    }, 20000), qPrintable(boxes.tails()));
    // The master puts the follower alone back on its own slide: the master
    // itself goes on undisturbed.
    const QString moved = QStringLiteral("Nous replaçons %1 sur l'affiche").arg(boxes.lan().address(kFollower));
    QVERIFY2(QTest::qWaitFor([&] { return boxes.log(kMaster).indexOf(moved, masterLog) >= 0; }, 45000),
             qPrintable(boxes.tails()));
    QVERIFY2(boxes.log(kMaster).indexOf(QStringLiteral("classTcpServer-->   SlideNumber="), primed) < 0,
             qPrintable(boxes.tails()));
    const qint64 corrected = PixelPoller::now();
    // Back in step within the master's next cycles (a jump that reached the
    // follower late is corrected by another "Y"), then four changes.
    const qint64 back = firstInStep(corrected, 150000);
    QVERIFY2(back >= 0, qPrintable(QStringLiteral("not back in step after the slide correction; offsets: %1%2")
                                       .arg(offsetsSince(corrected), boxes.tails())));
    QVERIFY(QTest::qWaitFor([&] { return LanBoxes::slideChanges(master, back).size() >= 4; }, 45000));
    const QList<double> after = offsets(LanBoxes::slideChanges(master, back).mid(0, 4),
                                        LanBoxes::slideChanges(follower, back - 1000000000));
    qInfo("back in step %.1f s after the slide correction; offsets (ms): %s", (back - corrected) / 1e9,
          qPrintable(listed(after)));
    QVERIFY2(median(after) <= 40, qPrintable(listed(after) + boxes.tails()));

    // The follower restarts: the master connects to it again and brings it
    // back in step from its first slide on.
    const QString lost = QStringLiteral("liaison avec %1 perdue").arg(boxes.lan().address(kFollower));
    const qint64 restarted = PixelPoller::now();
    QVERIFY2(boxes.restart(kFollower, &failure), qPrintable(failure));
    QVERIFY2(QTest::qWaitFor([&] { return boxes.log(kMaster).contains(lost); }, 30000), qPrintable(boxes.tails()));
    QVERIFY2(QTest::qWaitFor([&] { return !LanBoxes::slideChanges(follower, restarted).isEmpty(); }, 90000),
             qPrintable(boxes.tails()));
    const qint64 firstSlide = LanBoxes::slideChanges(follower, restarted).first().atNs;
    const qint64 again = firstInStep(firstSlide, 120000);
    QVERIFY2(again >= 0, qPrintable(QStringLiteral("not back in step after the restart; offsets: %1%2")
                                        .arg(offsetsSince(firstSlide), boxes.tails())));
    QVERIFY(QTest::qWaitFor([&] { return LanBoxes::slideChanges(master, again).size() >= 4; }, 45000));
    const QList<double> restartedOffsets = offsets(LanBoxes::slideChanges(master, again).mid(0, 4),
                                                   LanBoxes::slideChanges(follower, again - 1000000000));
    qInfo("back in step %.1f s after the restarted follower's first slide; offsets (ms): %s",
          (again - firstSlide) / 1e9, qPrintable(listed(restartedOffsets)));
    QVERIFY2(median(restartedOffsets) <= 40, qPrintable(listed(restartedOffsets) + boxes.tails()));
    master.stop();
    follower.stop();
}

QTEST_GUILESS_MAIN(tst_LanBoxes)
#include "tst_lanboxes.moc"
