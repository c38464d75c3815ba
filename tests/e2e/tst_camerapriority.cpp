#include "pixelpoller.h"
#include "playlistfixture.h"
#include "programlauncher.h"
#include "testsupport.h"
#include "xvfbserver.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

// The real program under an X server of its own with an audience camera
// configured at 127.0.0.2: the camera simulator answers the identity and
// start requests, then reports a woman, and the playlist meant for women
// replaces the ordinary one on screen.
//
// The camera port is fixed at 1234, the port the program's maintenance
// server also takes on every address. On a box the camera is another host;
// here both share loopback, so the simulator takes 127.0.0.2:1234 before the
// program starts and the program's maintenance server does not come up in
// this run (the maintenance protocol has a test of its own).
namespace {

const QSize kScreen(1280, 720);
const QPoint kProbe(640, 360);
const QRgb kOrdinary = qRgb(0, 0, 255);
const QRgb kWomen = qRgb(255, 0, 255);
const QRgb kMen = qRgb(0, 255, 0);
const QString kCameraHost = QStringLiteral("127.0.0.2");
constexpr quint16 kCameraPort = 1234;

PlaylistContent::Slide imageSlide(const QString &image)
{
    PlaylistContent::Slide tags{{"SLIDEENABLE", "ON"},   {"SLIDETYPE", ""},      {"SLIDEDELAY", "30"},
                                {"SLIDEOPACITY", "100"}, {"NUMEROECRAN", "1"},   {"SLIDENAMEIMAGE", "IMAGE/" + image},
                                {"SLIDENAMEVIDEO", ""},  {"SLIDENAMETXT", ""},   {"NOMAFFICHE", image}};
    for (const char *tag : {"DATEDEBUT", "DATEFIN", "HEUREDEBUT", "HEUREFIN", "DATEDEBUT1", "DATEFIN1",
                            "HEUREDEBUT1", "HEUREFIN1", "JOURSSEMAINE", "JOURSSEMAINE1"})
        tags.insert(QString::fromLatin1(tag), QStringLiteral("NULL"));
    return tags;
}

PlaylistContent playlist(const QString &type, const QString &image)
{
    PlaylistContent content;
    content.type(type).name(image);
    content.set(QStringLiteral("CONFIGECRAN"), QStringLiteral("0-0-100-100"));
    content.set(QStringLiteral("ROTATION2"), QStringLiteral("0"));
    content.slide(imageSlide(image));
    return content;
}

bool savePicture(const QString &path, QRgb colour)
{
    QImage picture(kScreen, QImage::Format_RGB32);
    picture.fill(colour);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && picture.save(path, "PNG");
}

} // namespace

class TestCameraPriority : public QObject
{
    Q_OBJECT

private slots:
    void womanDetectedShowsHerPlaylist()
    {
        const QString program = qEnvironmentVariable("KELVO_DUMARO");
        QVERIFY2(QFileInfo(program).isExecutable(), "KELVO_DUMARO names no program");
        TestSupport::DataRoot root(QStringLiteral("debian"));

        // Loaded in reverse name order: C (0) ordinary, B (1) men, A (2) women.
        QVERIFY(savePicture(root.file("ZELMAR/IMAGE/ordinary.png"), kOrdinary));
        QVERIFY(savePicture(root.file("ZELMAR/IMAGE/women.png"), kWomen));
        QVERIFY(savePicture(root.file("ZELMAR/IMAGE/men.png"), kMen));
        PlaylistTree tree(root.path());
        QVERIFY(tree.writeFolder(QStringLiteral("C_PLAYLIST"), playlist("Normale", "ordinary.png")));
        QVERIFY(tree.writeFolder(QStringLiteral("B_PLAYLIST"), playlist("Evenement Homme", "men.png")));
        QVERIFY(tree.writeFolder(QStringLiteral("A_PLAYLIST"), playlist("Evenement Femme", "women.png")));
        QVERIFY(TestSupport::writeFile(root.file(QStringLiteral("DATA/ECAM.txt")),
                                       "IpCamera=\"" + kCameraHost.toUtf8() + "\"\r\nEMPREINTE=\r\n"));

        // The woman is reported a while after sampling starts, so the
        // ordinary playlist is seen first.
        const QJsonObject woman{{"frame", QJsonArray{"A", "xxxxF35"}}};
        const QJsonObject script{{"after_start", QJsonArray{QJsonObject{{"delay_ms", 5000},
                                                                        {"parts", QJsonArray{woman}}}}}};
        const QString scriptFile = root.file(QStringLiteral("camera.json"));
        const QString cameraLog = root.file(QStringLiteral("camera.log"));
        QVERIFY(TestSupport::writeFile(scriptFile, QJsonDocument(script).toJson()));
        QProcess camera;
        const QString sim = TestSupport::sourceDir() + QStringLiteral("/tests/support/camera_sim.py");
        QVERIFY(ProgramLauncher::start(&camera, QStringLiteral("python3"),
                                       {sim, scriptFile, cameraLog, kCameraHost, QString::number(kCameraPort)}));
        const auto stopCamera = qScopeGuard([&] { TestSupport::stopProcess(camera, 500); });
        // A Python stand-in on a starved machine takes its time to start.
        QVERIFY2(QTest::qWaitFor([&] { return camera.canReadLine(); }, 60000), "the camera simulator never listened");
        QCOMPARE(camera.readLine().trimmed(), QByteArray("listening 1234"));

        XvfbServer server({kScreen, 24, false}); // declared first: it outlives the program
        QString failure;
        QVERIFY2(server.start(&failure), qPrintable(failure));

        QProcess dumaro;
        const QString output = root.file(QStringLiteral("program-output.txt"));
        QVERIFY2(server.startProgram(dumaro, program, root.path(), output, &failure), qPrintable(failure));
        bool passed = false;
        const auto report = qScopeGuard([&] {
            TestSupport::stopProcess(dumaro);
            if (!passed)
                qWarning().noquote() << "program output (tail):\n"
                                     << QString::fromLocal8Bit(TestSupport::readFile(output).right(3000))
                                     << "\ncamera log:\n" << QString::fromLatin1(TestSupport::readFile(cameraLog));
        });

        PixelPoller poller(server.display(), QRect(kProbe, QSize(1, 1)));
        QVERIFY2(poller.start(&failure), qPrintable(failure));

        QVERIFY2(poller.waitFor(kOrdinary, 90000) >= 0, "the ordinary playlist never showed");
        const auto requests = [&] {
            return QString::fromLatin1(TestSupport::readFile(cameraLog)).split('\n', Qt::SkipEmptyParts);
        };
        // Identity, then start sampling, on one connection.
        QVERIFY2(TestSupport::waitFor([&] { return requests().size() >= 3; }, 40000, 100),
                 qPrintable(requests().join(" | ")));
        QCOMPARE(requests().mid(0, 3),
                 (QStringList{"connect", "G 02473030353703", "S 02533030344203"}));
        // Nothing but the report brings the women's playlist, and the men's never shows.
        const qint64 sampling = PixelPoller::now();
        QCOMPARE(poller.longestRun(kWomen), qint64(0));
        QVERIFY2(poller.waitFor(kWomen, 60000, sampling) >= 0, "the women's playlist never showed");
        QCOMPARE(poller.longestRun(kMen), qint64(0));
        passed = true;
    }
};

QTEST_GUILESS_MAIN(TestCameraPriority)
#include "tst_camerapriority.moc"
