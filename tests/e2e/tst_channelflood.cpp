// The real program, its server channel open on a WebSocket peer of loopback
// (as in the channel end-to-end test), under floods from that server:
// messages of 600 KB enciphered with another key and frames of garbage. The
// screen is watched from outside, by the maintenance "G" round trip every
// 50 ms: it is never held for 100 ms, and the next command is served.

#include "guiroundtrip.h"
#include "wspeerprocess.h"
#include "kvfile.h"
#include "machineload.h"
#include "lanfixture.h"
#include "paramstore.h"
#include "pixelpoller.h"
#include "playlistfixture.h"
#include "pythonserver.h"
#include "standins.h"
#include "testsupport.h"
#include "xvfbserver.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QtTest>

namespace {

const QSize kScreen(1280, 720);
const QRgb kGreen = qRgb(0, 200, 0);

} // namespace

class tst_ChannelFlood : public QObject
{
    Q_OBJECT

private slots:
    void floodsNeverStallTheScreen();
};

void tst_ChannelFlood::floodsNeverStallTheScreen()
{
    const QString program = qEnvironmentVariable("KELVO_DUMARO");
    QVERIFY2(QFileInfo(program).isExecutable(), "KELVO_DUMARO names no program");
    TestSupport::DataRoot root(QStringLiteral("debian")); // a Raspberry Pi 5
    QTemporaryDir sysroot;
    TestSupport::EnvScope env{{"KELVO_SYSROOT", sysroot.path()}};
    StandIns standIns;
    QVERIFY(standIns.provide({QStringLiteral("xrandr"), QStringLiteral("iwlist"), QStringLiteral("cec-client")}));
    // The Pi 5's capture tool needs a Wayland compositor: here it captures
    // the X screen with scrot into the file it is given.
    QTemporaryDir tools;
    QVERIFY(TestSupport::writeFile(tools.filePath(QStringLiteral("grim")), "#!/bin/sh\nexec scrot --overwrite \"$1\"\n"));
    QVERIFY(QFile::setPermissions(tools.filePath(QStringLiteral("grim")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    env.set("PATH", tools.path() + QLatin1Char(':') + qEnvironmentVariable("PATH"));

    QTemporaryDir served;
    PythonServer server(QStringLiteral("management_server.py"), {QStringLiteral("0"), served.path()});
    QVERIFY(server.port());
    // The connectivity check's speed test, so that the check goes on to the channel.
    QByteArray speed(8 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < speed.size(); ++i)
        speed[i] = char((i * 2654435761u) >> 13);
    QVERIFY(QDir().mkpath(served.filePath(QStringLiteral("kelvo/TESTVITESSE"))));
    QVERIFY(TestSupport::writeFile(served.filePath(QStringLiteral("kelvo/TESTVITESSE/OrvelPaysage-TestVitesse.png")), speed));
    // The check needs an address besides loopback: an interface of the
    // sandbox's own namespace.
    LanFixture lan(79);
    QString failure;
    QVERIFY2(lan.start(&failure), qPrintable(failure));
    QVERIFY2(lan.addOwnInterface(QStringLiteral("eth0"), QStringLiteral("10.79.0.2/24"), false, &failure),
             qPrintable(failure));
    QTemporaryDir out;
    ChannelPeer peer(QStringLiteral("accept"), out.path());
    QVERIFY(peer.port());

    QImage picture(kScreen, QImage::Format_RGB32);
    picture.fill(kGreen);
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("ZELMAR/IMAGE"))));
    QVERIFY(picture.save(root.file(QStringLiteral("ZELMAR/IMAGE/green.png")), "PNG"));
    QVERIFY(PlaylistTree(root.path()).writeMain(PlaylistContent::singleImage(QStringLiteral("green.png"))));
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA"))));
    QVERIFY(writeParamsCrypt(QStringList{"ACCOUNT", "NUMEROSERIE"}, QStringList{"ACC", "123456"},
                             QStringLiteral("DATA/BOX.tarvo")));
    QVERIFY(writeParamsCrypt(QStringList{"NOMDEDOMAINE", "NOMDEDOMAINEPRODUCTION", "WEBSOCKET"},
                             QStringList{QStringLiteral("http://127.0.0.1:%1/").arg(server.port()),
                                         QStringLiteral("http://127.0.0.1:%1/").arg(server.port()), peer.url()},
                             QStringLiteral("MAKER.tarvo")));
    QVERIFY(setParam(QStringLiteral("#000#"), QStringLiteral("dhcp"), QStringLiteral("DATA/NETWORK.txt")));
    QVERIFY(setParam(QStringLiteral("#300#"), QStringLiteral("0"), QStringLiteral("DATA/SCREEN.txt")));
    QVERIFY(QDir().mkpath(sysroot.filePath(QStringLiteral("etc/wpa_supplicant"))));
    QVERIFY(TestSupport::writeFile(sysroot.filePath(QStringLiteral("etc/wpa_supplicant/wpa_supplicant.conf")), "w\n"));
    QVERIFY(TestSupport::writeFile(sysroot.filePath(QStringLiteral("etc/dhcpcd.conf")), "d\n"));
    QVERIFY(TestSupport::writeFile(root.file(QStringLiteral("DebugActif.txt")),
                                   QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")).toUtf8()));

    XvfbServer xserver({kScreen, 24, false}); // declared first: it outlives the program
    QVERIFY2(xserver.start(&failure), qPrintable(failure));
    QProcess dumaro;
    const QString output = root.file(QStringLiteral("program-output.txt"));
    // A full start: a fast one skips the connectivity check and the channel.
    QVERIFY2(xserver.startProgram(dumaro, program, root.path(), output, &failure, {}), qPrintable(failure));
    bool passed = false;
    const auto debugLog = [&] { return TestSupport::readDailyLogs(root.path()); };
    const auto report = qScopeGuard([&] {
        TestSupport::stopProcess(dumaro);
        if (!passed)
            qWarning().noquote() << "debug log (tail):\n"
                                 << QString::fromUtf8(debugLog().right(4000));
    });

    QVERIFY2(peer.waitFor(QStringLiteral("auth"), 1, 120000), "the box never opened the channel");
    const QJsonObject auth = peer.records(QStringLiteral("auth")).first();
    QVERIFY(auth.value(QStringLiteral("token_ok")).toBool());
    const QJsonObject token = QJsonDocument::fromJson(auth.value(QStringLiteral("json")).toString().toUtf8()).object();
    QCOMPARE(token.value(QStringLiteral("command")).toString(), QStringLiteral("AUTH"));
    QCOMPARE(token.value(QStringLiteral("data")).toObject().value(QStringLiteral("NUMEROSERIE")).toString(),
             QStringLiteral("123456"));

    // The slide shows and the hub idles (its first pass is the start-up's check).
    PixelPoller poller(xserver.display(), QRect(QPoint(640, 360), QSize(1, 1)));
    QVERIFY2(poller.start(&failure), qPrintable(failure));
    QVERIFY2(poller.waitFor(kGreen, 90000) >= 0, "the slide never showed");
    QVERIFY2(TestSupport::waitFor([&] { return debugLog().count("Indice_guide:91") >= 2; },
                                  60000, 100),
             "the machine never reached the idle hub");
    auto checksumRequests = [&server] {
        int n = 0;
        for (const QJsonObject &r : server.records())
            n += r.value(QStringLiteral("query")).toObject().value(QStringLiteral("Cmd_Php")).toString()
                 == QLatin1String("GET_MD5");
        return n;
    };
    poller.stop();
    GuiRoundTrip screen;
    QVERIFY(screen.start());
    // The machine's own noise first: the program idles as long as a flood lasts.
    QTest::qWait(10000);
    const qint64 idle = screen.longest();

    const QList<QPair<QString, QJsonObject>> floods{
        {QStringLiteral("20 wrong-key messages of 600 KB"), QJsonObject{{"wrongkey", 20}, {"size", 600000}}},
        {QStringLiteral("2000 garbage frames"), QJsonObject{{"garbage", 2000}}},
    };
    QList<qint64> stalls;
    for (const auto &[name, flood] : floods) {
        const int done = peer.records(QStringLiteral("done")).size();
        const int before = checksumRequests();
        screen.reset();
        peer.command(flood);
        QVERIFY(peer.waitFor(QStringLiteral("done"), done + 1, 60000));
        // The next command is still served, after the whole flood.
        peer.send(QStringLiteral("CMD"), QJsonObject{{"CMD", 1}});
        QVERIFY2(TestSupport::waitFor([&] { return checksumRequests() > before; }, 60000, 100),
                 qPrintable(name + QStringLiteral(": the next CMD 1 started no content check")));
        stalls << screen.longest();
        std::printf("%s: longest \"G\" round trip %lld ms (%d answers; idle %lld ms)\n", qPrintable(name),
                    stalls.last(), screen.answers(), idle);
        // Let the content check it started end before the next flood.
        QTest::qWait(3000);
    }
    // The machine's noise once more after the floods: a loaded machine's
    // noise comes and goes with the other programs it runs.
    screen.reset();
    QTest::qWait(10000);
    const qint64 idleAfter = screen.longest();
    std::printf("idle after the floods: longest \"G\" round trip %lld ms\n", idleAfter);
    passed = true;
    // A machine whose idle program already shows stalls near the bound
    // cannot judge it: the figures above are all it gives. Nor can a busy
    // one: the program's own decoding, off the GUI thread, then takes the
    // processor from the GUI thread now and then (147 ms, idle at 30-44 ms,
    // in a suite on two cores).
    if (qMax(idle, idleAfter) >= 50)
        QSKIP(qPrintable(QStringLiteral("the idle program's longest round trip is %1 ms here: too noisy to judge 100 ms")
                             .arg(qMax(idle, idleAfter))));
    if (TestSupport::machineBusy())
        QSKIP(qPrintable(QStringLiteral("machine load %1 on %2 cores: too busy to judge 100 ms")
                             .arg(TestSupport::loadAverage())
                             .arg(QThread::idealThreadCount())));
    for (qint64 stall : stalls)
        QVERIFY2(stall < 100, qPrintable(QString::number(stall)));
}

QTEST_GUILESS_MAIN(tst_ChannelFlood)
#include "tst_channelflood.moc"
