// The real program under an X server of its own, on a playlist whose one
// slide is a crowd-level slide for the group "G42": the box asks the
// crowd-level service (a loopback HTTPS server under the service's own host
// name, through the sandbox's private /etc/hosts and certificate folder) for
// that group, and the occupancy it answers fills the screen.

#include "buildconfig.h"
#include "loopbackhttp.h"
#include "pixelpoller.h"
#include "playlistfixture.h"
#include "standins.h"
#include "testsupport.h"
#include "xvfbserver.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

namespace {

const QSize kScreen(1280, 720);
const QRgb kFilled = qRgb(0x3c, 0x9a, 0x5f);
const QRgb kEmpty = qRgb(0x40, 0x40, 0x40);

// Runs a command of the test's own; its output when it fails.
bool run(const QString &program, const QStringList &arguments, QString *failure)
{
    const auto done = TestSupport::run(program, arguments);
    if (done.exitCode == 0)
        return true;
    *failure = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
        + QString::fromLocal8Bit(done.err);
    return false;
}

PlaylistContent crowdPlaylist(const QString &group)
{
    return PlaylistContent::singleSlide(QStringLiteral("crowd"), {{"SLIDETYPE", "WIDGETAFFLUENCE"},
                                                                  {"SLIDEDELAY", "60"},
                                                                  {"SLIDERIDAFFLUENCE", group}});
}

} // namespace

class TestCrowdSlide : public QObject
{
    Q_OBJECT

private slots:
    void slideAsksForItsGroupAndShowsTheLevel();
};

void TestCrowdSlide::slideAsksForItsGroupAndShowsTheLevel()
{
    const QString program = qEnvironmentVariable("KELVO_DUMARO");
    QVERIFY2(QFileInfo(program).isExecutable(), "KELVO_DUMARO names no program");
    if (qEnvironmentVariable("KELVO_IN_SANDBOX") != QLatin1String("1"))
        QSKIP("changes /etc/hosts and the certificate folder: runs only in the sandbox");
    const QString host = QLatin1String(BuildConfig::crowdHost);

    // A certificate for the service's host, trusted through a certificate
    // folder of the sandbox's own; the host name leads to loopback.
    QTemporaryDir tls;
    QString failure;
    const QString cert = tls.filePath(QStringLiteral("cert.pem")), key = tls.filePath(QStringLiteral("key.pem"));
    QVERIFY2(run(QStringLiteral("openssl"),
                 {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2",
                  "-subj", "/CN=" + host, "-addext", "subjectAltName=DNS:" + host},
                 &failure),
             qPrintable(failure));
    const QString certs = tls.filePath(QStringLiteral("certs"));
    QVERIFY(QDir().mkpath(certs));
    QVERIFY(QFile::copy(cert, certs + QStringLiteral("/crowd.pem")));
    QVERIFY2(run(QStringLiteral("openssl"), {"rehash", certs}, &failure), qPrintable(failure));
    const QString hosts = tls.filePath(QStringLiteral("hosts"));
    QVERIFY(TestSupport::writeFile(hosts, "127.0.0.1 localhost\n127.0.0.1 " + host.toUtf8() + "\n"));
    QVERIFY2(run(QStringLiteral("mount"), {"--bind", hosts, "/etc/hosts"}, &failure), qPrintable(failure));
    const auto unmountHosts = qScopeGuard([] { TestSupport::run(QStringLiteral("umount"), {"/etc/hosts"}); });
    QVERIFY2(run(QStringLiteral("mount"), {"--bind", certs, "/etc/ssl/certs"}, &failure), qPrintable(failure));
    const auto unmountCerts = qScopeGuard([] { TestSupport::run(QStringLiteral("umount"), {"/etc/ssl/certs"}); });

    LoopbackHttp crowd(443, LoopbackHttp::Tls{cert, key});
    QVERIFY2(crowd.port() == 443, "port 443 is taken");
    crowd.setRoute("/BackEnd/", LoopbackHttp::answer(
                                    R"({"affluenceTempsReelEnPourcentage":57,"affluenceTempsReel":1234,)"
                                    R"("couleurHexa":"#00ff00","idEnsemble":"G42"})"));

    TestSupport::DataRoot root(QStringLiteral("debian"));
    QTemporaryDir sysroot;
    TestSupport::EnvScope env{{"KELVO_SYSROOT", sysroot.path()}};
    StandIns standIns;
    QVERIFY(standIns.provide({QStringLiteral("xrandr"), QStringLiteral("iwlist"), QStringLiteral("cec-client")}));
    QVERIFY(PlaylistTree(root.path()).writeMain(crowdPlaylist(QStringLiteral("G42"))));

    XvfbServer xserver({kScreen, 24, false}); // declared first: it outlives the program
    QVERIFY2(xserver.start(&failure), qPrintable(failure));
    QProcess dumaro;
    const QString output = root.file(QStringLiteral("program-output.txt"));
    QVERIFY2(xserver.startProgram(dumaro, program, root.path(), output, &failure), qPrintable(failure));
    bool passed = false;
    const auto report = qScopeGuard([&] {
        TestSupport::stopProcess(dumaro);
        if (!passed)
            qWarning().noquote() << "program output (tail):\n"
                                 << QString::fromLocal8Bit(TestSupport::readFile(output).right(3000));
    });

    // 57 % fills the screen from the left: a point at 50 % of the width is
    // filled, one at 65 % is not (both above the count's black box).
    PixelPoller inside(xserver.display(), QRect(QPoint(kScreen.width() / 2, 100), QSize(1, 1)));
    PixelPoller outside(xserver.display(), QRect(QPoint(kScreen.width() * 65 / 100, 100), QSize(1, 1)));
    QVERIFY2(inside.start(&failure), qPrintable(failure));
    QVERIFY2(outside.start(&failure), qPrintable(failure));

    QVERIFY2(TestSupport::waitFor([&] { return !crowd.requests().isEmpty(); }, 60000, 100),
             "the crowd-level service was never asked");
    const LoopbackHttp::Request asked = crowd.requests().first();
    QCOMPARE(asked.method, QByteArray("POST"));
    QCOMPARE(asked.body, QByteArray("affichage=getDataAffluence&idEnsemble=G42"));
    QVERIFY2(inside.waitFor(kFilled, 30000) >= 0, "the occupancy never filled the screen");
    QCOMPARE(outside.current(), kEmpty);
    // One group, one request: the slide's time goes on without asking again.
    QTest::qWait(1000);
    QCOMPARE(crowd.requests().size(), 1);
    passed = true;
}

QTEST_GUILESS_MAIN(TestCrowdSlide)
#include "tst_crowdslide.moc"
