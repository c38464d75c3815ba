// Cameras behind a user and password reach the embedded player through the
// local relay. The camera is the real VLC serving RTSP (as an unprivileged
// user: it refuses root); the relay named by KELVO_VLC_PATH is the stand-in
// tests/support/vlc_relay.py (Debian's VLC cannot read RTSP), or the real
// VLC, which gives up at once and leaves the camera to the player.
#include "mediatypes.h"
#include "messagelog.h"
#include "mpvobject.h"
#include "pixelpoller.h"
#include "testsupport.h"
#include "xvfbserver.h"

#include <QSignalSpy>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr quint16 kCameraPort = 8554;
const QString kCamera = QStringLiteral("rtsp://viewer:s3cret@127.0.0.1:8554/cam");

bool greenish(QRgb c)
{
    return qGreen(c) > 100 && qRed(c) < 60 && qBlue(c) < 60;
}

} // namespace

class TestRtspRelay : public QObject
{
    Q_OBJECT

    QString m_display;
    QTemporaryDir m_dir;
    QProcess m_camera;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickView> m_view;

public:
    explicit TestRtspRelay(const QString &display) : m_display(display) {}

private slots:
    void initTestCase()
    {
        registerMediaTypes();
        // The camera runs as "nobody": its clip must be readable to it.
        QVERIFY(QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                        | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                        | QFileDevice::ExeOther));
        const QString clip = m_dir.filePath("camera.mp4");
        QCOMPARE(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                              "color=c=0x00c000:s=160x120:r=25:d=60", "-c:v", "libx264", "-g", "10", "-bf", "0",
                                              "-pix_fmt", "yuv420p", clip}),
                 0);
        QFile::setPermissions(clip, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        m_camera.setProcessChannelMode(QProcess::MergedChannels);
        m_camera.setStandardOutputFile(m_dir.filePath("camera.log"));
        m_camera.start("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", "cvlc", "-I",
                                   "dummy", "--loop", "--sout-keep", clip,
                                   QStringLiteral("--sout=#rtp{sdp=rtsp://127.0.0.1:%1/cam}").arg(kCameraPort)});
        QVERIFY(m_camera.waitForStarted(5000));
        const bool up = TestSupport::waitFor([] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, kCameraPort);
            return probe.waitForConnected(100);
        }, 15000, 100);
        QVERIFY2(up, TestSupport::readFile(m_dir.filePath("camera.log")).right(2000).constData());
        // An open port is not yet a stream: the first reader waits until the
        // camera serves pictures, so that no row pays for the camera's start.
        const bool serving = TestSupport::waitFor([] {
            const TestSupport::ProcessResult r = TestSupport::run(
                QStringLiteral("ffprobe"), {"-v", "error", "-rtsp_flags", "prefer_tcp", "-i", kCamera,
                                            "-show_entries", "stream=codec_name", "-of", "csv"},
                QByteArray(), 10000);
            return r.exitCode == 0 && r.out.contains("h264");
        }, 30000, 200);
        QVERIFY2(serving, TestSupport::readFile(m_dir.filePath("camera.log")).right(2000).constData());
    }

    void cleanupTestCase() { TestSupport::stopProcess(m_camera); }

    void init()
    {
        m_engine = std::make_unique<QQmlEngine>();
        m_view = std::make_unique<QQuickView>(m_engine.get(), nullptr);
        m_view->setFlags(Qt::FramelessWindowHint);
        m_view->setGeometry(0, 0, 160, 120);
        m_view->setColor(Qt::black);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    void cleanup()
    {
        m_view.reset();
        m_engine.reset();
    }

    // The relay's exact command line, its port per instance (9001, 9002),
    // the player's load of that port 1200 ms after the source, and the
    // camera's picture on screen; a relay that gives up, or none at all,
    // leaves the camera address itself to the player. The password never
    // reaches the log.
    void cameraThroughTheRelay_data()
    {
        QTest::addColumn<QString>("relay"); // "stand-in", "real" or "missing"
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<bool>("delayed");
        QTest::newRow("stand-in, instance 1") << "stand-in" << "1" << "udp://@127.0.0.1:9001" << true;
        QTest::newRow("stand-in, instance 2") << "stand-in" << "2" << "udp://@127.0.0.1:9002" << true;
        QTest::newRow("real VLC gives up") << "real" << "1" << kCamera << true;
        QTest::newRow("KELVO_VLC_PATH names no file") << "missing" << "1" << kCamera << false;
    }
    void cameraThroughTheRelay()
    {
        QFETCH(QString, relay);
        QFETCH(QString, instance);
        QFETCH(QString, loaded);
        QFETCH(bool, delayed);
        const QString argvLog = m_dir.filePath("relay-" + QString::number(QDateTime::currentMSecsSinceEpoch()));
        const QString path = relay == "stand-in" ? TestSupport::sourceDir() + "/tests/support/vlc_relay.py"
                           : relay == "real"     ? QStringLiteral("/usr/bin/cvlc")
                                                 : m_dir.filePath("no-such-relay");
        TestSupport::EnvScope env({{"KELVO_VLC_PATH", path}, {"KELVO_RELAY_LOG", argvLog}});

        QQmlComponent component(m_engine.get());
        component.setData("import MpvQmlPlayer 1.0\nMpvObject { width: 160; height: 120 }\n", QUrl());
        auto *item = qobject_cast<MpvObject *>(component.create());
        QVERIFY(item);
        item->setInstanceName(instance);
        item->setParentItem(m_view->contentItem());
        QTest::qWait(300);

        PixelPoller poller(m_display, QRect(80, 60, 1, 1));
        QString failure;
        QVERIFY2(poller.start(&failure), qPrintable(failure));
        TestSupport::MessageLog log;
        const QString marker = QStringLiteral("[MPV] loadfile ");
        auto loadLine = [&] {
            const QStringList lines = log.all().filter(marker);
            return lines.isEmpty() ? QString() : lines.first().mid(lines.first().indexOf(marker) + marker.size());
        };
        QSignalSpy errors(item, &MpvObject::error);
        item->setSource(kCamera);
        if (delayed)
            QVERIFY2(!TestSupport::waitFor([&] { return !loadLine().isEmpty(); }, 1100), qPrintable(loadLine()));
        QVERIFY(TestSupport::waitFor([&] { return !loadLine().isEmpty(); }, 5000));
        QCOMPARE(loadLine(), MpvObject::maskedAddress(loaded));

        if (relay == "stand-in") {
            // The relay writes its command line once it runs: a loaded
            // machine starts it after the player has asked for its address.
            QVERIFY2(TestSupport::waitFor([&] { return TestSupport::readFile(argvLog).endsWith('\n'); }, 30000),
                     "the relay never ran");
            const QJsonArray argv = QJsonDocument::fromJson(TestSupport::readFile(argvLog)).array();
            QStringList args;
            for (const QJsonValue &v : argv)
                args << v.toString();
            const QString port = loaded.section(':', -1);
            QCOMPARE(args, (QStringList{"-I", "dummy", "--no-osd", "--no-video-title-show", "--rtsp-tcp",
                                        "--network-caching=300", kCamera,
                                        "--sout=#std{access=udp,mux=ts,dst=127.0.0.1:" + port + "}",
                                        "--sout-keep"}));
            // The camera's picture reaches the screen through the relay.
            const bool shown = TestSupport::waitFor([&] { return greenish(poller.current()); }, 15000, 20);
            QVERIFY2(shown, qPrintable(QStringLiteral("pixel %1, player errors: %2; relay said: %3")
                                           .arg(poller.current(), 6, 16, QLatin1Char('0'))
                                           .arg(log.all().filter("en erreur").join(" | "),
                                                QString::fromUtf8(TestSupport::readFile(argvLog + ".err").right(1500)))));
            QVERIFY(item->videoReady());
        } else {
            // The player opens the camera itself, over TCP, which this camera
            // does not offer: the source ends with an error, not a hang.
            QTRY_VERIFY_WITH_TIMEOUT(errors.count() >= 1, 15000);
            QVERIFY(!item->videoReady());
            // The real relay refuses to run here: it was gone before the load.
            if (relay == "real")
                QCOMPARE(log.all().filter("lecture directe").size(), 1);
        }
        QCOMPARE(log.count("s3cret"), 0);
        delete item;
    }
};

int main(int argc, char **argv)
{
    XvfbServer xvfb(XvfbServer::Options{QSize(320, 240), 24, false});
    QString failure;
    if (!xvfb.start(&failure)) {
        qWarning().noquote() << "Xvfb:" << failure;
        return 1;
    }
    xvfb.exportDisplay();
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The main program renders on the GUI thread; so does this test.
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    TestRtspRelay test(xvfb.display());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rtsprelay.moc"
