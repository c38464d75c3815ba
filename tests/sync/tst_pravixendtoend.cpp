// The real program under an X server of its own, its management server on
// loopback (named by the box's MAKER.tarvo): the configuration reaches the
// server, the playlist in place shows, and a "STOPHDMI" word left in the
// mailbox is taken within two seconds of the idle hub and blacks the screen.

#include "kvfile.h"
#include "mailbox.h"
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
const QPoint kProbe(640, 360);
const QRgb kBlue = qRgb(0, 0, 255);


} // namespace

class tst_PravixEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void uploadsImageAndScreenOff();
};

void tst_PravixEndToEnd::uploadsImageAndScreenOff()
{
    const QString program = qEnvironmentVariable("KELVO_DUMARO");
    QVERIFY2(QFileInfo(program).isExecutable(), "KELVO_DUMARO names no program");
    TestSupport::DataRoot root(QStringLiteral("debian")); // a Raspberry Pi 5
    QTemporaryDir sysroot;
    TestSupport::EnvScope env{{"KELVO_SYSROOT", sysroot.path()}};
    StandIns standIns;
    QVERIFY(standIns.provide({QStringLiteral("xrandr"), QStringLiteral("iwlist"), QStringLiteral("cec-client")}));

    QTemporaryDir served;
    PythonServer server(QStringLiteral("management_server.py"), {QStringLiteral("0"), served.path()});
    QVERIFY(server.port());

    QImage picture(kScreen, QImage::Format_RGB32);
    picture.fill(kBlue);
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("ZELMAR/IMAGE"))));
    QVERIFY(picture.save(root.file(QStringLiteral("ZELMAR/IMAGE/blue.png")), "PNG"));
    QVERIFY(PlaylistTree(root.path()).writeMain(PlaylistContent::singleImage(QStringLiteral("blue.png"))));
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
        if (!passed)
            qWarning().noquote() << "debug log (tail):\n"
                                 << QString::fromUtf8(debugLog().right(4000));
    });
    PixelPoller poller(xserver.display(), QRect(kProbe, QSize(1, 1)));
    QVERIFY2(poller.start(&failure), qPrintable(failure));

    // The six configuration files reach the box's folder on the server.
    // Uploads only: the player-information request goes to the same server.
    auto uploads = [&server] {
        QList<QJsonObject> out;
        for (const QJsonObject &r : server.records())
            if (r.value(QStringLiteral("query")).toObject().contains(QStringLiteral("Upload_Path")))
                out << r;
        return out;
    };
    QVERIFY2(QTest::qWaitFor([&] { return uploads().size() >= 6; }, 30000), "the configuration never arrived");
    QStringList names;
    for (const QJsonObject &post : uploads()) {
        QCOMPARE(post.value(QStringLiteral("query")).toObject().value(QStringLiteral("Upload_Path")).toString(),
                 QStringLiteral("vx_ACC/123456/"));
        names << post.value(QStringLiteral("parts")).toArray().first().toObject().value(QStringLiteral("filename")).toString();
    }
    QCOMPARE(names.mid(4), (QStringList{"--etc-wpa_supplicant-wpa_supplicant.conf", "--etc-dhcpcd.conf"}));

    QVERIFY2(poller.waitFor(kBlue, 30000) >= 0, "the playlist in place never showed");

    // Once the hub idles (its first pass is the start-up's content check),
    // the word goes within two ticks and the screen is blacked.
    QVERIFY2(TestSupport::waitFor([&] { return debugLog().count("Indice_guide:91") >= 2; },
                                  30000, 100),
             "the machine never reached the idle hub");
    QVERIFY(Mailbox::write(Mailbox::kCommandMailbox, Mailbox::kCommandKey, QStringLiteral("STOPHDMI")));
    const qint64 written = PixelPoller::now();
    QVERIFY2(TestSupport::waitFor([] { return Mailbox::read(Mailbox::kCommandMailbox) == QLatin1String("0"); },
                                  2000, 20),
             "the word was not taken within 2 s");
    QVERIFY2(poller.waitFor(qRgb(0, 0, 0), 30000, written) >= 0, "the screen was not blacked");
    QVERIFY(TestSupport::waitFor([&] { return standIns.calls(QStringLiteral("xrandr")).size() == 3; }, 30000));
    // Detached programs started back to back: their order is not defined.
    QList<QStringList> offLines;
    for (const QStringList &call : standIns.calls(QStringLiteral("xrandr")))
        offLines << call.mid(1);
    QVERIFY(offLines.contains(QStringList({"--output", "DP-1", "--off"})));
    QVERIFY(offLines.contains(QStringList({"--output", "HDMI-1", "--off"})));
    passed = true;
}

QTEST_GUILESS_MAIN(tst_PravixEndToEnd)
#include "tst_pravixendtoend.moc"
