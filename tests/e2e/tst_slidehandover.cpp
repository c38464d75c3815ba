// The real program under an X server of its own: a slide whose picture takes
// a while to load (thousands of pixels wide) follows a small one. The small
// picture stays on screen until the large one is drawn: the cross-fade never
// runs to black, however slowly the next picture loads.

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

const QSize kScreen(640, 360);
const QPoint kProbe(320, 180);
const QRgb kSmall = qRgb(200, 40, 40);
const QRgb kLarge = qRgb(40, 200, 80);

using OnScreen::md5Of;
using OnScreen::png;

PlaylistContent::Slide slide(const QString &picture, const QString &checksum)
{
    return OnScreen::pictureSlide("IMAGE/" + picture, checksum, 3, picture);
}

// Black, or as good as black: a fade through it counts too.
bool dark(QRgb c)
{
    return qMax(qRed(c), qMax(qGreen(c), qBlue(c))) < 24;
}

} // namespace

class TestSlideHandover : public QObject
{
    Q_OBJECT

private slots:
    void slowPictureNeverFadesToBlack();
};

void TestSlideHandover::slowPictureNeverFadesToBlack()
{
    const QString program = qEnvironmentVariable("KELVO_DUMARO");
    QVERIFY2(QFileInfo(program).isExecutable(), "KELVO_DUMARO names no program");
    OnScreen::BoxTree box;
    QVERIFY(box.ready());
    const TestSupport::DataRoot &root = box.root;
    const QTemporaryDir &sysroot = box.sysroot;

    // Two slides, a short fade between them; the server holds the same
    // content, so its checks leave the box as it is.
    // The large picture is small on disk but thousands of pixels wide: it
    // takes hundreds of milliseconds to decode and scale.
    const QByteArray small = png(kScreen, kSmall), large = png(QSize(4800, 2700), kLarge);
    PlaylistContent content;
    content.type(QStringLiteral("Normale")).name(QStringLiteral("handover"));
    content.set(QStringLiteral("CONFIGECRAN"), QStringLiteral("0-0-100-100"));
    content.set(QStringLiteral("ROTATION2"), QStringLiteral("0"));
    content.set(QStringLiteral("TEMPSTRANSITION"), QStringLiteral("100"));
    content.slide(slide(QStringLiteral("small.png"), md5Of(small)));
    content.slide(slide(QStringLiteral("large.png"), md5Of(large)));
    QTemporaryDir served;
    const QString account = served.filePath(QStringLiteral("kelvo/vx_ACC/"));
    for (const QString &folder : {account, root.file(QStringLiteral("ZELMAR/"))}) {
        QVERIFY(PlaylistFixture::writeBytes(folder + QStringLiteral("IMAGE/small.png"), small));
        QVERIFY(PlaylistFixture::writeBytes(folder + QStringLiteral("IMAGE/large.png"), large));
    }
    QVERIFY(content.write(account + QStringLiteral("123456/PLAYER.tarvo")));
    QVERIFY(PlaylistTree(root.path()).writeMain(content));
    PythonServer server(QStringLiteral("management_server.py"), {QStringLiteral("0"), served.path()});
    QVERIFY(server.port());

    QVERIFY(PlaylistTree(root.path()).writePairedBox(server.port(), sysroot.path()));

    XvfbServer xserver({kScreen, 24, false}); // declared first: it outlives the program
    QString failure;
    QVERIFY2(xserver.start(&failure), qPrintable(failure));
    QProcess dumaro;
    QVERIFY2(xserver.startProgram(dumaro, program, root.path(), root.file(QStringLiteral("program-output.txt")), &failure),
             qPrintable(failure));
    const auto stop = qScopeGuard([&] { TestSupport::stopProcess(dumaro); });
    PixelPoller poller(xserver.display(), QRect(kProbe, QSize(1, 1)));
    QVERIFY2(poller.start(&failure), qPrintable(failure));

    const qint64 shown = poller.waitFor(kSmall, 90000);
    QVERIFY2(shown >= 0, "the first picture never showed");
    // Two hand-overs from the small picture to the large one and back.
    const qint64 large1 = poller.waitFor(kLarge, 20000, shown);
    QVERIFY2(large1 >= 0, "the large picture never showed");
    const qint64 small2 = poller.waitFor(kSmall, 20000, large1);
    QVERIFY2(small2 >= 0, "the first picture did not come back");
    QVERIFY2(poller.waitFor(kLarge, 20000, small2) >= 0, "the large picture did not come back");
    poller.stop();

    QStringList spells;
    const QList<PixelPoller::Change> changes = poller.changes();
    for (qsizetype i = 0; i < changes.size(); ++i) {
        if (changes.at(i).atNs < shown || !dark(changes.at(i).colour))
            continue;
        const qint64 until = i + 1 < changes.size() ? changes.at(i + 1).atNs : PixelPoller::now();
        spells << QStringLiteral("#%1 at %2 s for %3 ms")
                      .arg(changes.at(i).colour & 0xffffff, 6, 16, QLatin1Char('0'))
                      .arg((changes.at(i).atNs - shown) / 1e9, 0, 'f', 3)
                      .arg((until - changes.at(i).atNs) / 1e6, 0, 'f', 1);
    }
    QVERIFY2(spells.isEmpty(), qPrintable(QStringLiteral("black on screen: ") + spells.join(QStringLiteral("; "))));
}

QTEST_GUILESS_MAIN(TestSlideHandover)
#include "tst_slidehandover.moc"
