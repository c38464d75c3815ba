// The real program with its server channel up, which never polls its file
// server by itself: a content check asked for by CMD 1 that fails (a minute
// of server errors, a disk too full for the version) is tried again until
// one ends well, and the version reaches the screen soon after the fault is
// gone; a check that ended well leaves nothing pending.

#include "channelbox.h"
#include "smalldisk.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

namespace {

constexpr QRgb kBlue = qRgb(40, 80, 220);
constexpr int kOnScreenMs = 120000;
// The reserve a download leaves free on its disk.
constexpr qint64 kReserve = 32 << 20;

// A picture of the screen's size, blue in the middle where the test looks,
// noise around it: some 2.5 MB that no compression makes smaller.
QByteArray bluePicture()
{
    QImage image(ChannelBox::kScreen, QImage::Format_RGB32);
    quint32 seed = 71;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            line[x] = qRgb(seed >> 24, seed >> 16, seed >> 8);
        }
    }
    const QRect middle(QPoint(540, 260), QSize(200, 200));
    for (int y = middle.top(); y <= middle.bottom(); ++y)
        for (int x = middle.left(); x <= middle.right(); ++x)
            image.setPixel(x, y, kBlue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class tst_ContentRetry : public QObject
{
    Q_OBJECT

private slots:
    void serverErrorsThenQuiet();
    void diskTooFullThenFreed();
};

// A minute of 500 answers to every request; CMD 1 5 s into it. The version
// shows within two minutes of the minute's end, and for ten minutes after
// that the box asks its server for no checksum; the next CMD 1 starts a
// check again.
void tst_ContentRetry::serverErrorsThenQuiet()
{
    ChannelBox box;
    QString failure;
    QVERIFY2(box.start(&failure), qPrintable(failure));
    PixelPoller poller(box.xserver.display(), QRect(QPoint(640, 360), QSize(1, 1)));
    poller.setInterval(2000);
    QVERIFY2(poller.start(&failure), qPrintable(failure));

    const QString faults = box.served.filePath(QStringLiteral(".faults"));
    QVERIFY(TestSupport::writeFile(faults, "*=every:1\n"));
    QElapsedTimer errors;
    errors.start();
    QVERIFY(box.publish(QStringLiteral("blue.png"), TestSupport::png(ChannelBox::kScreen, kBlue)));
    QTest::qWait(5000); // the scenario: CMD 1 comes 5 s into the errors
    const int before = box.checksumRequests();
    box.peer.send(QStringLiteral("CMD"), QJsonObject{{"CMD", 1}});
    QVERIFY2(TestSupport::waitFor([&] { return box.checksumRequests() > before; }, 30000, 100),
             "CMD 1 started no content check");
    QTest::qWait(int(qMax<qint64>(0, 60000 - errors.elapsed()))); // the rest of the minute
    QVERIFY(TestSupport::writeFile(faults, "*=none\n"));
    const qint64 sound = PixelPoller::now();
    QVERIFY2(poller.waitFor(kBlue, kOnScreenMs, sound) >= 0,
             "the version is not on screen 2 minutes after the server errors ended");
    QVERIFY2(box.debugLog().contains("Content check failed (1 in a row): tried again in 30 s"),
             "the failed check was not logged with its next try");

    // The check that installed it ended well: nothing is pending.
    const int settled = box.checksumRequests();
    QTest::qWait(600000); // the observation window itself
    QCOMPARE(box.checksumRequests(), settled);
    box.peer.send(QStringLiteral("CMD"), QJsonObject{{"CMD", 1}});
    QVERIFY2(TestSupport::waitFor([&] { return box.checksumRequests() > settled; }, 30000, 100),
             "the next CMD 1 started no content check");
    box.passed = true;
}

// The data disk has room for the version's player file but not for its
// picture beside the downloads' reserve when the version and its CMD 1 come;
// the check refuses the picture and the box plays on.
// Room comes back three minutes later: the version is installed, whole,
// within two minutes.
void tst_ContentRetry::diskTooFullThenFreed()
{
    if (qEnvironmentVariable("KELVO_IN_SANDBOX") != QLatin1String("1"))
        QSKIP("mounts a tmpfs: runs only inside scripts/sandbox (CTest runs it there)");
    ChannelBox box;
    TestSupport::SmallDisk disk(box.root.path(), QStringLiteral("128m"));
    QVERIFY2(disk.mounted(), qPrintable(disk.error()));
    QString failure;
    QVERIFY2(box.start(&failure), qPrintable(failure));
    PixelPoller poller(box.xserver.display(), QRect(QPoint(640, 360), QSize(1, 1)));
    poller.setInterval(2000);
    QVERIFY2(poller.start(&failure), qPrintable(failure));

    // Room for the player file beyond the reserve, not for the picture.
    const QByteArray picture = bluePicture();
    QVERIFY(picture.size() > 2 << 20);
    QVERIFY(disk.fillLeaving(kReserve + (1 << 20)));
    QElapsedTimer full;
    full.start();
    QVERIFY(box.publish(QStringLiteral("blue.png"), picture));
    const int before = box.checksumRequests();
    box.peer.send(QStringLiteral("CMD"), QJsonObject{{"CMD", 1}});
    QVERIFY2(TestSupport::waitFor([&] { return box.checksumRequests() > before; }, 30000, 100),
             "CMD 1 started no content check");
    QTest::qWait(int(qMax<qint64>(0, 180000 - full.elapsed()))); // the scenario: room comes back 3 minutes on
    for (const PixelPoller::Change &c : poller.changes())
        QVERIFY2(c.colour != kBlue, "the version showed while the disk was full");
    disk.release();
    const qint64 freed = PixelPoller::now();
    QVERIFY2(poller.waitFor(kBlue, kOnScreenMs, freed) >= 0,
             "the version is not on screen 2 minutes after the disk had room again");
    QVERIFY(TestSupport::readFile(box.root.file(QStringLiteral("ZELMAR/IMAGE/blue.png"))) == picture);
    QVERIFY2(box.debugLog().contains("Content check failed (1 in a row): tried again in 30 s"),
             "the check on the full disk was not logged as failed");
    box.passed = true;
}

QTEST_GUILESS_MAIN(tst_ContentRetry)
#include "tst_contentretry.moc"
