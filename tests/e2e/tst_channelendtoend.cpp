// The real program under an X server of its own, started as a box starts
// (with its connectivity check), its file server and its WebSocket peer on
// loopback (named by the box's MAKER.tarvo): the box connects, a CMD 1 from
// the peer starts a content check, and a SAV 2 brings back a JPEG of the
// slide on screen.

#include "wspeerprocess.h"
#include "kvfile.h"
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

class tst_ChannelEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void commandsFromTheServer();
};

void tst_ChannelEndToEnd::commandsFromTheServer()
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
    const int before = checksumRequests();
    peer.send(QStringLiteral("CMD"), QJsonObject{{"CMD", 1}});
    QVERIFY2(TestSupport::waitFor([&] { return checksumRequests() > before; }, 30000, 100),
             "CMD 1 started no content check");

    peer.send(QStringLiteral("SAV"), QJsonObject{{"SAV", 2}, {"URL", ""}});
    QVERIFY2(peer.waitMessages(QStringLiteral("DEBUG"), 1, 30000), "SAV 2 brought no picture");
    const QJsonObject data = peer.messages(QStringLiteral("DEBUG")).first();
    QCOMPARE(data.value(QStringLiteral("DEBUG")).toInt(), 3);
    QByteArray base64 = data.value(QStringLiteral("MESSAGE")).toString().toLatin1();
    if (data.contains(QStringLiteral("messageFile")))
        base64 = TestSupport::readFile(data.value(QStringLiteral("messageFile")).toString());
    const QByteArray jpeg = QByteArray::fromBase64(base64);
    QVERIFY(jpeg.startsWith("\xff\xd8"));
    const QImage shot = QImage::fromData(jpeg, "JPEG");
    QCOMPARE(shot.size(), kScreen / 2);
    const QColor c = shot.pixelColor(shot.width() / 2, shot.height() / 2);
    QVERIFY2(c.green() > 170 && c.red() < 40 && c.blue() < 40, qPrintable(c.name()));
    passed = true;
}

QTEST_GUILESS_MAIN(tst_ChannelEndToEnd)
#include "tst_channelendtoend.moc"
