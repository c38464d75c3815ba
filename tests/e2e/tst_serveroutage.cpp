// The real program under an X server of its own, started as a box starts
// (its connectivity check opens the server channel), its management server
// and channel end on loopback. The server goes away for 90 s, twice, and a
// new version is published each time: once with its CMD 1 sent the moment
// the server is back (before the box has reconnected, so the command
// reaches nobody), once with its CMD 1 sent while the server was down (it
// reaches nobody either). Each version is on the screen within two minutes
// of the box's reconnection.

#include "wspeerprocess.h"
#include "kvfile.h"
#include "lanfixture.h"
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

#include <array>
#include <memory>

namespace {

const QSize kScreen(1280, 720);
const QPoint kProbe(640, 360);
// How long the server stays away.
constexpr int kOutageMs = 90000;
// The box asks again 60 s after its channel dropped, and 60 s after each
// failed attempt: back after 90 s, the server sees it within a minute.
constexpr int kReconnectMs = 60000 + 30000;
constexpr int kOnScreenMs = 120000;

const QRgb kVersionColour[3] = {qRgb(40, 200, 80), qRgb(40, 80, 220), qRgb(220, 60, 200)};

QByteArray png(QRgb colour) { return OnScreen::png(kScreen, colour); }

QString pictureName(int version) { return QStringLiteral("IMAGE/version-%1.png").arg(version); }

// One picture slide of 5 s: a reload waits for the end of the slide on screen.
PlaylistContent versionPlaylist(int version, const QByteArray &picture)
{
    const QString name = QStringLiteral("version %1").arg(version);
    return OnScreen::playlist(name, {OnScreen::pictureSlide(pictureName(version), OnScreen::md5Of(picture), 5, name)});
}

} // namespace

class tst_ServerOutage : public QObject
{
    Q_OBJECT

private slots:
    void versionsPublishedWhileTheChannelIsDown();
};

void tst_ServerOutage::versionsPublishedWhileTheChannelIsDown()
{
    const QString program = qEnvironmentVariable("KELVO_DUMARO");
    QVERIFY2(QFileInfo(program).isExecutable(), "KELVO_DUMARO names no program");
    OnScreen::BoxTree box;
    QVERIFY(box.ready());
    const TestSupport::DataRoot &root = box.root;
    const QTemporaryDir &sysroot = box.sysroot;

    QTemporaryDir served;
    const QString account = served.filePath(QStringLiteral("kelvo/vx_ACC/"));
    auto publish = [&](int version) {
        const QByteArray picture = png(kVersionColour[version]);
        return PlaylistFixture::writeBytes(account + pictureName(version), picture)
               && versionPlaylist(version, picture).write(account + QStringLiteral("123456/PLAYER.tarvo"));
    };
    // The connectivity check's speed test, so that the check goes on to the channel.
    QByteArray speed(8 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < speed.size(); ++i)
        speed[i] = char((i * 2654435761u) >> 13);
    QVERIFY(PlaylistFixture::writeBytes(served.filePath(QStringLiteral("kelvo/TESTVITESSE/OrvelPaysage-TestVitesse.png")),
                                        speed));
    QVERIFY(publish(0));
    const QByteArray first = png(kVersionColour[0]);
    QVERIFY(PlaylistFixture::writeBytes(root.file(QStringLiteral("ZELMAR/") + pictureName(0)), first));
    QVERIFY(PlaylistTree(root.path()).writeMain(versionPlaylist(0, first)));

    auto server = std::make_unique<PythonServer>(QStringLiteral("management_server.py"),
                                                 QStringList{QStringLiteral("0"), served.path()});
    const quint16 serverPort = server->port();
    QVERIFY(serverPort);
    QTemporaryDir out;
    auto peer = std::make_unique<ChannelPeer>(QStringLiteral("accept"), out.path());
    const quint16 peerPort = peer->port();
    QVERIFY(peerPort);
    // The server as it comes back: the same addresses.
    auto restart = [&] {
        server = std::make_unique<PythonServer>(QStringLiteral("management_server.py"),
                                                QStringList{QString::number(serverPort), served.path()});
        peer = std::make_unique<ChannelPeer>(QStringLiteral("accept"), out.path(), peerPort);
        return server->port() == serverPort && peer->port() == peerPort;
    };

    // The check needs an address besides loopback: an interface of the
    // sandbox's own namespace.
    LanFixture lan(78);
    QString failure;
    QVERIFY2(lan.start(&failure), qPrintable(failure));
    QVERIFY2(lan.addOwnInterface(QStringLiteral("eth0"), QStringLiteral("10.78.0.2/24"), false, &failure),
             qPrintable(failure));
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA"))));
    QVERIFY(writeParamsCrypt(QStringList{"ACCOUNT", "NUMEROSERIE"}, QStringList{"ACC", "123456"},
                             QStringLiteral("DATA/BOX.tarvo")));
    const QString address = QStringLiteral("http://127.0.0.1:%1/").arg(serverPort);
    QVERIFY(writeParamsCrypt(QStringList{"NOMDEDOMAINE", "NOMDEDOMAINEPRODUCTION", "WEBSOCKET"},
                             QStringList{address, address, peer->url()}, QStringLiteral("MAKER.tarvo")));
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
        if (passed)
            return;
        QByteArray trace, last;
        for (const QByteArray &line : debugLog().split('\n')) {
            const qsizetype state = line.indexOf("Indice_guide:");
            const QByteArray key = state >= 0 ? line.mid(state, line.indexOf(' ', state) - state) : line;
            if ((state >= 0 || line.contains("WebSocket") || line.contains("Installation") || line.contains("Reload"))
                && key != last)
                trace += line.left(200) + '\n';
            if (state >= 0)
                last = key;
        }
        qWarning().noquote() << "debug log (trace):\n" << QString::fromUtf8(trace.right(12000));
    });

    QVERIFY2(peer->waitFor(QStringLiteral("auth"), 1, 120000), "the box never opened the channel");
    PixelPoller poller(xserver.display(), QRect(kProbe, QSize(1, 1)));
    poller.setInterval(2000);
    QVERIFY2(poller.start(&failure), qPrintable(failure));
    QVERIFY2(poller.waitFor(kVersionColour[0], 90000) >= 0, "the first version never showed");
    QVERIFY2(TestSupport::waitFor([&] { return debugLog().count("Indice_guide:91") >= 2; }, 60000, 100),
             "the machine never reached the idle hub");
    // While the server is away the box plays on: from the outage's start
    // to the server's return the screen never shows black or another
    // version (the one picture's own fade into itself at each loop dims it
    // a little, and is its hue still).
    const auto heldDuring = [&](qint64 fromNs, qint64 untilNs, QRgb colour) {
        // Each channel at the level it has when the brightest is full: a
        // picture dimmed by a fade keeps these.
        const auto atFullLevel = [](QRgb c) {
            const int top = qMax(1, qMax(qRed(c), qMax(qGreen(c), qBlue(c))));
            return std::array<int, 3>{qRed(c) * 255 / top, qGreen(c) * 255 / top, qBlue(c) * 255 / top};
        };
        const auto sameHue = [&](QRgb a, QRgb b) {
            if (qMax(qRed(a), qMax(qGreen(a), qBlue(a))) < 30)
                return false;
            const auto x = atFullLevel(a), y = atFullLevel(b);
            for (size_t i = 0; i < x.size(); ++i)
                if (qAbs(x[i] - y[i]) >= 40)
                    return false;
            return true;
        };
        QStringList other;
        for (const PixelPoller::Change &c : poller.changes())
            if (c.atNs >= fromNs && c.atNs <= untilNs && !sameHue(c.colour, colour))
                other << QStringLiteral("#%1 %2 s into the outage")
                             .arg(c.colour & 0xffffff, 6, 16, QLatin1Char('0'))
                             .arg((c.atNs - fromNs) / 1e9, 0, 'f', 1);
        return other.join(QStringLiteral(", "));
    };

    // The server away for 90 s; its channel end sends CMD 1 the moment it is
    // back, before the box reconnects: to nobody.
    server.reset();
    peer.reset();
    qint64 downAt = PixelPoller::now();
    QTest::qWait(kOutageMs); // the outage itself, not a wait for an event
    QString shownMeanwhile = heldDuring(downAt, PixelPoller::now(), kVersionColour[0]);
    QVERIFY2(shownMeanwhile.isEmpty(), qPrintable(QStringLiteral("the playlist did not play on: ") + shownMeanwhile));
    QVERIFY(restart());
    QVERIFY(publish(1));
    peer->send(QStringLiteral("CMD"), QJsonObject{{"CMD", 1}});
    QVERIFY(peer->waitFor(QStringLiteral("done"), 1));
    QCOMPARE(peer->records(QStringLiteral("done")).first().value(QStringLiteral("clients")).toInt(), 0);
    QVERIFY2(peer->waitFor(QStringLiteral("auth"), 1, kReconnectMs), "the box did not reconnect");
    qint64 reconnected = PixelPoller::now();
    QVERIFY2(poller.waitFor(kVersionColour[1], kOnScreenMs, reconnected) >= 0,
             "the version whose CMD 1 came before the reconnection is not on screen 2 minutes after it");

    // Away again; the version is published and its CMD 1 sent while the
    // server is down, so no channel carries it.
    server.reset();
    peer.reset();
    downAt = PixelPoller::now();
    QVERIFY(publish(2));
    QTest::qWait(kOutageMs); // the outage itself
    shownMeanwhile = heldDuring(downAt, PixelPoller::now(), kVersionColour[1]);
    QVERIFY2(shownMeanwhile.isEmpty(), qPrintable(QStringLiteral("the playlist did not play on: ") + shownMeanwhile));
    QVERIFY(restart());
    QVERIFY2(peer->waitFor(QStringLiteral("auth"), 1, kReconnectMs), "the box did not reconnect");
    reconnected = PixelPoller::now();
    QVERIFY2(poller.waitFor(kVersionColour[2], kOnScreenMs, reconnected) >= 0,
             "the version whose CMD 1 was sent during the outage is not on screen 2 minutes after the reconnection");
    passed = true;
}

QTEST_GUILESS_MAIN(tst_ServerOutage)
#include "tst_serveroutage.moc"
