// The capture component per platform with stand-in capture tools (they
// record their arguments and write the picture the test gives), and a
// hung tool, a stale capture and the platforms without a tool.

#include "api_screenshot_view.h"
#include "datapath.h"
#include "globalsettings.h"
#include "paramstore.h"
#include "pravixprobe.h"
#include "pythonserver.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using TestSupport::DataRoot;
using TestSupport::EnvScope;

namespace {

// A capture tool: logs its arguments, copies $SHOT_IMAGE onto every ".png"
// argument, then sleeps $SHOT_SLEEP seconds.
const QByteArray kTool = R"(#!/bin/sh
echo "$(basename "$0") $*" >> "$SHOT_LOG"
for a in "$@"; do
  case "$a" in *.png) [ -n "$SHOT_IMAGE" ] && cp "$SHOT_IMAGE" "$a";; esac
done
sleep "${SHOT_SLEEP:-0}"
)";

// The script is started as a program, so it needs the execute permission on top of its content.
bool installTool(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    return TestSupport::writeFile(path, kTool)
        && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Members are initialised in the order declared, whatever the initialiser list says. env reads
// paths from dir, so dir has to stand before it; on destruction env goes first, while the folders
// still exist.
struct Fixture
{
    explicit Fixture(const QString &board)
        : env({{"SHOT_LOG", dir.filePath("calls.log")}, {"SHOT_IMAGE", dir.filePath("shot.png")}})
    {
        GlobalSettings::reset();
        // The board is set after the reset, and before the test creates its view.
        GlobalSettings::systemBoard = board;
        for (const char *tool : {"raspi2png", "grim", "scrot"})
            installTool(dir.filePath(QStringLiteral("bin/") + tool));
        // This one goes beside the test program and not into the bin folder, so it is found
        // through executableFolder() and not through PATH.
        installTool(executableFolder() + QStringLiteral("/nircmd.exe"));
        env.set("PATH", dir.filePath("bin") + ":" + qEnvironmentVariable("PATH"));
        // Both sides are odd so that halving shows which way it rounds.
        QImage image(1921, 1081, QImage::Format_RGB32);
        image.fill(QColor(0, 0, 255));
        image.save(dir.filePath("shot.png"));
    }
    // The script appends one line per run, so the number of lines is the number of starts.
    QStringList calls() const { return QString::fromUtf8(TestSupport::readFile(dir.filePath("calls.log"))).split('\n', Qt::SkipEmptyParts); }

    DataRoot root;
    QTemporaryDir dir;
    EnvScope env;
};

} // namespace

class tst_ScreenShotView : public QObject
{
    Q_OBJECT

private slots:
    void handOver_data();
    void handOver();
    void sdcardCaptureWins();
    void noToolPlatforms();
    void hungTool();
    void staleCapture();
    void uploadToServer();
};

void tst_ScreenShotView::handOver_data()
{
    // In the call column "@" stands for the path of Screen.png, which is known only once the data
    // root exists. The tool logs its base name, so no folder appears before nircmd.exe.
    QTest::addColumn<QString>("board");
    QTest::addColumn<QString>("call");
    QTest::newRow("raspbian") << "raspbian" << "raspi2png --pngname @ --compression 2";
    QTest::newRow("raspberry4") << "raspberry4" << "raspi2png --pngname @ --compression 2";
    QTest::newRow("raspberry5") << "raspberry5" << "grim @";
    QTest::newRow("windows") << "windows" << "nircmd.exe savescreenshot @";
}

void tst_ScreenShotView::handOver()
{
    QFETCH(QString, board);
    QFETCH(QString, call);
    Fixture f(board);
    API_SCREENSHOT_VIEW view;
    QSignalSpy image(&view, &API_SCREENSHOT_VIEW::signalFileImage);
    view.setScreenIndex(1921, 1081);
    // With 1 the finished picture is announced through signalFileImage. With 0, as in
    // uploadToServer, it goes to the server and the signal stays silent.
    view.startScreenShot(1);
    QTRY_COMPARE_WITH_TIMEOUT(image.size(), 1, 10000);
    QCOMPARE(f.calls(), QStringList{QString(call).replace("@", dataPath("Screen.png"))});
    // The tool writes a PNG, but what is handed over is the JPEG made from it.
    QCOMPARE(image.at(0).at(0).toString(), dataPath("Screen.jpg"));
    // Odd sizes halve downwards.
    QCOMPARE(QImage(dataPath("Screen.jpg")).size(), QSize(960, 540));
    // Step 110 is where a request comes to rest, with or without a picture, so the tests wait for
    // it to know that nothing more will follow.
    QTRY_COMPARE_WITH_TIMEOUT(view.step(), 110, 5000);
}

void tst_ScreenShotView::sdcardCaptureWins()
{
    Fixture f("raspbian");
    QTemporaryDir sysroot;
    EnvScope env({{"KELVO_SYSROOT", sysroot.path()}});
    // The content is no real image, and the raspbian tool could deliver a proper one. The path
    // announced below is still this file, so it is passed on as it is, without being converted.
    QVERIFY(TestSupport::writeFile(sysroot.filePath("sdcard/Pictures/screen.jpg"), "jpg"));
    API_SCREENSHOT_VIEW view;
    QSignalSpy image(&view, &API_SCREENSHOT_VIEW::signalFileImage);
    view.startScreenShot(1);
    QTRY_COMPARE_WITH_TIMEOUT(image.size(), 1, 10000);
    QCOMPARE(image.at(0).at(0).toString(), sysroot.filePath("sdcard/Pictures/screen.jpg"));
}

void tst_ScreenShotView::noToolPlatforms()
{
    // "macos": the capture is asked of the program itself; no picture, no hand-over.
    {
        // Each platform has its own block, so the first fixture and its view are gone before the
        // next one sets the board and environment.
        Fixture f("macos");
        API_SCREENSHOT_VIEW view;
        QSignalSpy asked(&view, &API_SCREENSHOT_VIEW::signalScreenShot);
        QSignalSpy image(&view, &API_SCREENSHOT_VIEW::signalFileImage);
        view.startScreenShot(1);
        // The signal carries the path where the picture is expected. Nobody answers it here, so
        // the request has to end by itself without announcing an image.
        QTRY_COMPARE(asked.size(), 1);
        QCOMPARE(asked.at(0).at(0).toString(), dataPath("Screen.png"));
        QTRY_COMPARE_WITH_TIMEOUT(view.step(), 110, 5000);
        QCOMPARE(image.size(), 0);
        QVERIFY(f.calls().isEmpty());
    }
    // "android": nothing runs; the request ends at the tool wait.
    {
        TestClock clock(QDateTime::currentDateTime());
        Fixture f("android");
        API_SCREENSHOT_VIEW view;
        QSignalSpy image(&view, &API_SCREENSHOT_VIEW::signalFileImage);
        view.startScreenShot(1);
        // The clock may only jump once the wait has begun. Moved earlier, the wait would count
        // from the later time and would not run out.
        QTRY_COMPARE(view.step(), 2);
        // Takes the clock just past ten seconds without the test really waiting that long.
        TestClock::advanceMs(10001);
        QTRY_COMPARE(view.step(), 110);
        QCOMPARE(image.size(), 0);
        QVERIFY(f.calls().isEmpty());
    }
}

void tst_ScreenShotView::hungTool()
{
    TestClock clock(QDateTime::currentDateTime());
    Fixture f("ubuntu");
    f.env.set("SHOT_SLEEP", "60");
    // An empty SHOT_IMAGE makes the script skip the copy, so the tool hangs without leaving a
    // picture that could end the wait.
    f.env.set("SHOT_IMAGE", "");
    API_SCREENSHOT_VIEW view;
    QSignalSpy image(&view, &API_SCREENSHOT_VIEW::signalFileImage);
    view.startScreenShot(1);
    // The log line proves the tool is really running before the clock jumps; otherwise the test
    // could miss the case of a live process.
    QTRY_COMPARE_WITH_TIMEOUT(f.calls().size(), 1, 5000);
    TestClock::advanceMs(10001);
    QTRY_COMPARE(view.step(), 110);
    // The next request starts the tool again: the hung one was killed.
    f.env.set("SHOT_SLEEP", "0");
    f.env.set("SHOT_IMAGE", f.dir.filePath("shot.png"));
    view.startScreenShot(1);
    QTRY_COMPARE_WITH_TIMEOUT(f.calls().size(), 2, 5000);
    // The picture is there by now, but this step waits on the test clock as well, so it needs
    // another push of just over a second to reach the hand-over.
    QTRY_COMPARE_WITH_TIMEOUT(view.step(), 4, 5000);
    TestClock::advanceMs(1001);
    QTRY_COMPARE_WITH_TIMEOUT(image.size(), 1, 5000);
}

void tst_ScreenShotView::staleCapture()
{
    Fixture f("ubuntu");
    f.env.set("SHOT_IMAGE", "");
    // A capture of an earlier request is not sent as new.
    QImage old(64, 64, QImage::Format_RGB32);
    // A proper picture that could be converted, so that only its age can rule it out.
    old.fill(Qt::green);
    QVERIFY(old.save(dataPath("Screen.png")));
    QFile file(dataPath("Screen.png"));
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Dates the file an hour before the request. setFileTime works only on an open file, hence the
    // open call above.
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    API_SCREENSHOT_VIEW view;
    QSignalSpy image(&view, &API_SCREENSHOT_VIEW::signalFileImage);
    view.startScreenShot(1);
    QTRY_COMPARE_WITH_TIMEOUT(view.step(), 110, 10000);
    QCOMPARE(image.size(), 0);
    // The tool did run once but wrote nothing, so the old picture was the only one there to be
    // picked up.
    QCOMPARE(f.calls().size(), 1);
    QVERIFY(!QFile::exists(dataPath("Screen.jpg")));
}

void tst_ScreenShotView::uploadToServer()
{
    Fixture f("ubuntu");
    QTemporaryDir served;
    QTemporaryDir uploads;
    // Port 0 lets the system choose a free one, so parallel runs do not clash. The number is then
    // read back from the server for the address below.
    PythonServer server(QStringLiteral("management_server.py"),
                        {QStringLiteral("0"), served.path(), QStringLiteral("--uploads"), uploads.path()});
    QVERIFY(server.port() != 0);
    GlobalSettings::NOMDEDOMAINE = QStringLiteral("http://127.0.0.1:%1/").arg(server.port());
    QVERIFY(QDir().mkpath(f.root.file(QStringLiteral("DATA"))));
    // The upload folder is built from these two values: ACC and 00041 give vx_ACC/00041/. They
    // have to be stored before the request starts.
    QVERIFY(writeParamsCrypt(QStringList{"ACCOUNT", "NUMEROSERIE"}, QStringList{"ACC", "00041"},
                             QStringLiteral("DATA/BOX.tarvo")));
    API_SCREENSHOT_VIEW view;
    QSignalSpy image(&view, &API_SCREENSHOT_VIEW::signalFileImage);
    view.startScreenShot(0);
    QVERIFY(server.waitRecords(1, 15000));
    const QJsonObject post = server.records().first();
    QCOMPARE(post.value("method").toString(), QStringLiteral("POST"));
    QCOMPARE(post.value("query").toObject().value("Upload_Path").toString(), QStringLiteral("vx_ACC/00041/"));
    QVERIFY(post.value("chk_ok").toBool());
    const QJsonArray parts = post.value("parts").toArray();
    QCOMPARE(parts.size(), 1);
    QCOMPARE(parts.at(0).toObject().value("filename").toString(), QStringLiteral("Screen.jpg"));
    // Half the 1921x1081 screen, as a JPEG.
    const QByteArray sent = TestSupport::readFile(uploads.filePath(QStringLiteral("vx_ACC/00041/Screen.jpg")));
    // FF D8 FF opens every JPEG file, so this checks the format itself and not just the name of
    // the upload.
    QVERIFY(sent.startsWith("\xFF\xD8\xFF"));
    QCOMPARE(QImage::fromData(sent).size(), QSize(960, 540));
    QTRY_COMPARE_WITH_TIMEOUT(view.step(), 110, 10000);
    // The upload takes the place of the hand-over, so no image is announced even after the request
    // has ended.
    QCOMPARE(image.size(), 0);
    QCOMPARE(f.calls(), QStringList{QStringLiteral("scrot --overwrite ") + dataPath("Screen.png")});
}

// Unlike the guiless variant this creates a GUI application object, so a Qt platform plugin must
// be available where the test runs.
QTEST_MAIN(tst_ScreenShotView)
#include "tst_screenshotview.moc"
