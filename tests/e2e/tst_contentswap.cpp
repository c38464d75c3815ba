// The real program under an X server of its own, its management server on
// loopback: new content whose picture arrives corrupt never blanks the
// screen and leaves the old picture up; once the file is served whole, the
// new picture shows.

#include "mailbox.h"
#include "paramstore.h"
#include "pixelpoller.h"
#include "playlistfixture.h"
#include "programonscreen.h"
#include "pythonserver.h"
#include "standins.h"
#include "testsupport.h"
#include "xvfbserver.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QtTest>

namespace {

const QSize kScreen(1280, 720);
const QPoint kProbe(640, 360);
const QRgb kOld = qRgb(200, 40, 40);
const QRgb kNew = qRgb(40, 200, 80);
const QRgb kBlack = qRgb(0, 0, 0);

QByteArray png(QRgb colour) { return OnScreen::png(kScreen, colour); }

using OnScreen::md5Of;

// One image slide naming IMAGE/slide.png, with the checksum the server gives.
PlaylistContent playlist(const QString &checksum)
{
    return OnScreen::playlist(QStringLiteral("swap"),
                              {OnScreen::pictureSlide(QStringLiteral("IMAGE/slide.png"), checksum, 30, QStringLiteral("slide"))});
}

} // namespace

class TestContentSwap : public QObject
{
    Q_OBJECT

private slots:
    void corruptFileKeepsThePicture();
};

void TestContentSwap::corruptFileKeepsThePicture()
{
    const QString program = qEnvironmentVariable("KELVO_DUMARO");
    QVERIFY2(QFileInfo(program).isExecutable(), "KELVO_DUMARO names no program");
    OnScreen::BoxTree box;
    QVERIFY(box.ready());
    const TestSupport::DataRoot &root = box.root;
    const QTemporaryDir &sysroot = box.sysroot;

    // The box shows the old picture; the server holds new content whose
    // picture arrives corrupt every time.
    QTemporaryDir served;
    const QString account = served.filePath(QStringLiteral("kelvo/vx_ACC/"));
    const QString picturePath = QStringLiteral("/kelvo/vx_ACC/IMAGE/slide.png");
    const QByteArray oldPicture = png(kOld), newPicture = png(kNew);
    QVERIFY(PlaylistFixture::writeBytes(account + QStringLiteral("IMAGE/slide.png"), newPicture));
    QVERIFY(playlist(md5Of(newPicture)).write(account + QStringLiteral("123456/PLAYER.tarvo")));
    QVERIFY(TestSupport::writeFile(served.filePath(QStringLiteral(".faults")), (picturePath + "=corrupt:16\n").toUtf8()));
    QVERIFY(PlaylistFixture::writeBytes(root.file(QStringLiteral("ZELMAR/IMAGE/slide.png")), oldPicture));
    QVERIFY(PlaylistTree(root.path()).writeMain(playlist(md5Of(oldPicture))));
    PythonServer server(QStringLiteral("management_server.py"), {QStringLiteral("0"), served.path()});
    QVERIFY(server.port());

    QVERIFY(PlaylistTree(root.path()).writePairedBox(server.port(), sysroot.path()));

    XvfbServer xserver({kScreen, 24, false}); // declared first: it outlives the program
    QString failure;
    QVERIFY2(xserver.start(&failure), qPrintable(failure));
    QProcess dumaro;
    const QString output = root.file(QStringLiteral("program-output.txt"));
    QVERIFY2(xserver.startProgram(dumaro, program, root.path(), output, &failure), qPrintable(failure));
    bool passed = false;
    const auto debugLog = [&] { return TestSupport::readDailyLogs(root.path()); };
    const auto report = qScopeGuard([&] {
        TestSupport::stopProcess(dumaro);
        if (passed)
            return;
        // The machine's states and the content check's own lines.
        QByteArray trace, last;
        for (const QByteArray &line : debugLog().split('\n')) {
            const qsizetype state = line.indexOf("Indice_guide:");
            const QByteArray key = state >= 0 ? line.mid(state, line.indexOf(' ', state) - state) : line;
            if ((state >= 0 || line.contains("CHK") || line.contains("Installation") || line.contains("Media"))
                && key != last)
                trace += line.left(200) + '\n';
            if (state >= 0)
                last = key;
        }
        qWarning().noquote() << "debug log (trace):\n" << QString::fromUtf8(trace.right(12000));
    });
    PixelPoller poller(xserver.display(), QRect(kProbe, QSize(1, 1)));
    QVERIFY2(poller.start(&failure), qPrintable(failure));

    const qint64 shown = poller.waitFor(kOld, 60000);
    QVERIFY2(shown >= 0, "the old picture never showed");
    // Samples every 100 ms from here on: black must never show.
    QList<QRgb> samples;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { samples << poller.current(); });
    sampler.start(100);
    auto neverBlack = [&](const char *when) {
        QVERIFY2(!samples.contains(kBlack), when);
        for (const PixelPoller::Change &change : poller.changes())
            QVERIFY2(change.atNs < shown || change.colour != kBlack, when);
    };

    // The start-up check fetches the picture three times, gives it up and
    // installs the rest: the older copy stays on screen.
    auto fetches = [&] {
        int n = 0;
        for (const QJsonObject &record : server.records())
            n += record.value(QStringLiteral("path")).toString() == picturePath;
        return n;
    };
    auto idleTicks = [&] { return debugLog().count("Indice_guide:91"); };
    QVERIFY2(TestSupport::waitFor([&] { return fetches() >= 3; }, 90000, 100), "the picture was not fetched three times");
    const int idleBefore = idleTicks();
    // The idle hub's state is logged as the check hands back to it.
    QVERIFY2(TestSupport::waitFor([&] { return idleTicks() > idleBefore; }, 60000, 100), "the check did not end");
    QTest::qWait(3000);
    neverBlack("black showed after the corrupt download");
    QCOMPARE(poller.current(), kOld);
    QCOMPARE(md5Of(TestSupport::readFile(root.file(QStringLiteral("ZELMAR/IMAGE/slide.png")))), md5Of(oldPicture));

    // Served whole: a check asked for through the mailbox, as the service
    // program asks, brings the new picture.
    QVERIFY(TestSupport::writeFile(served.filePath(QStringLiteral(".faults")), (picturePath + "=none\n").toUtf8()));
    QVERIFY(Mailbox::write(Mailbox::kCommandMailbox, Mailbox::kCommandKey, QStringLiteral("RESEARCH")));
    const qint64 replaced = poller.waitFor(kNew, 120000, PixelPoller::now());
    QVERIFY2(replaced >= 0, "the new picture never showed");
    neverBlack("black showed on the way to the new picture");
    // The one slide starts again (within 30 s) and reads its picture anew:
    // the old picture never comes back, not even behind the reload. (The new
    // one fades over itself: its level dips, its hue stays.) Watched until
    // that dip has come back to the new picture, or a whole slide and more.
    const auto reloaded = [&] {
        bool dipped = false;
        for (const PixelPoller::Change &change : poller.changes()) {
            if (change.atNs <= replaced)
                continue;
            if (change.colour != kNew)
                dipped = true;
            else if (dipped)
                return true;
        }
        return false;
    };
    if (TestSupport::waitFor(reloaded, 40000, 200))
        qInfo("the reload came back to the new picture %lld ms after it showed",
              (PixelPoller::now() - replaced) / 1000000);
    else
        qInfo("no reload of the new picture within 40 s");
    QStringList others;
    for (const PixelPoller::Change &change : poller.changes()) {
        if (change.atNs > replaced && qRed(change.colour) >= qGreen(change.colour))
            others << QStringLiteral("#%1 at +%2 ms").arg(change.colour & 0xffffff, 6, 16, QLatin1Char('0'))
                          .arg((change.atNs - replaced) / 1000000);
    }
    QVERIFY2(others.isEmpty(), qPrintable(QStringLiteral("after the new picture: ") + others.join(QStringLiteral(", "))));
    passed = true;
}

QTEST_GUILESS_MAIN(TestContentSwap)
#include "tst_contentswap.moc"
