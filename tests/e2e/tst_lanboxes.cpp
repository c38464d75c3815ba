// Two real boxes in two network namespaces: the master (mode "4") finds the
// follower three minutes after its start, notices that the follower shows
// another slide and corrects both; the follower comes back to slide 0 and
// the two change slides together from then on.

#include "lanboxes.h"

#include <QtTest>

namespace {

// The slide colour on a screen now, -1 for none of them.
int slideOnScreen(const QString &display)
{
    PixelPoller poller(display, QRect(LanBoxes::kScreen.width() / 2, LanBoxes::kScreen.height() / 2, 1, 1));
    if (!poller.start())
        return -1;
    (void)QTest::qWaitFor([&] { return poller.samples() > 0; }, 2000);
    const QRgb colour = poller.current();
    poller.stop();
    return LanBoxes::slideOf(colour);
}

} // namespace

class tst_LanBoxes : public QObject
{
    Q_OBJECT

private slots:
    void followerTakesTheMastersCorrection();
};

void tst_LanBoxes::followerTakesTheMastersCorrection()
{
    constexpr int kMaster = LanBoxes::kMaster;
    constexpr int kFollower = LanBoxes::kFollower;
    // Slides long enough that the master stays on slide 0 from the diversion
    // until its correction (three cycles of at most 10 s).
    LanBoxes boxes(40);
    QString failure;
    QVERIFY2(boxes.start(&failure), qPrintable(failure));
    QVERIFY2(boxes.waitServers(60000), qPrintable(boxes.tails()));

    // The first jump a program is given after its start is only stored.
    for (int host : {kMaster, kFollower})
        QVERIFY2(boxes.prime(host, 60000), qPrintable(boxes.tails()));

    // The master's discovery, three minutes after its start.
    const QString found = QStringLiteral("Adresse IP à controler=") + boxes.lan().address(kFollower);
    QVERIFY2(QTest::qWaitFor([&] { return boxes.log(kMaster).contains(found) || !boxes.running(); }, 240000)
                 && boxes.running(),
             qPrintable(boxes.tails()));
    QVERIFY(boxes.log(kMaster).contains(QStringLiteral("Adresse IP à controler=") + boxes.lan().address(kMaster)));

    // The master at the start of slide 0, the follower diverted to slide 2.
    QVERIFY(!boxes.ask(kMaster, {"Y:10000"}).isEmpty());
    QVERIFY(!boxes.ask(kFollower, {"Y:10002"}).isEmpty());
    QVERIFY2(QTest::qWaitFor([&] { return slideOnScreen(boxes.display(kFollower)) == 2; }, 10000),
             qPrintable(boxes.tails()));
    const qsizetype followerLogBefore = boxes.log(kFollower).size();

    // Three mismatching cycles later the master sends "Y" "10000" to both:
    // the follower shows slide 0 again, while the master is still on it.
    QVERIFY2(QTest::qWaitFor([&] { return slideOnScreen(boxes.display(kFollower)) == 0; }, 45000),
             qPrintable(boxes.tails()));
    // (the master restarts the slide it shows: a moment without picture)
    QVERIFY(QTest::qWaitFor([&] { return slideOnScreen(boxes.display(kMaster)) == 0; }, 5000));
    QVERIFY(boxes.log(kFollower).mid(followerLogBefore).contains(QStringLiteral("classTcpServer-->   SlideNumber= 0")));
    QVERIFY(boxes.log(kMaster).contains(QStringLiteral("differenceSlide: 2")));

    // The correction restarted slide 0 on the master too: both leave it
    // together, not tens of seconds apart.
    qint64 masterAt = -1, followerAt = -1;
    QVERIFY2(TestSupport::waitFor([&] {
        const qint64 now = PixelPoller::now();
        if (masterAt < 0 && boxes.reportedSlide(kMaster) == 1)
            masterAt = now;
        if (followerAt < 0 && boxes.reportedSlide(kFollower) == 1)
            followerAt = now;
        return masterAt >= 0 && followerAt >= 0;
    }, 60000, 100), qPrintable(boxes.tails()));
    const qint64 offsetMs = qAbs(masterAt - followerAt) / 1000000;
    QVERIFY2(offsetMs < 5000, qPrintable(QStringLiteral("slide 1 came %1 ms apart").arg(offsetMs)));
}

QTEST_GUILESS_MAIN(tst_LanBoxes)
#include "tst_lanboxes.moc"
