/*
 * Drives the engine's price pass end to end against a loopback HTTPS server: a playlist folder is
 * written, the engine loads it, asks the price service for a label image per slide, fetches the
 * image, and on a Raspberry board has ffmpeg lay it into the slide's video. Tests share one
 * fixture, rebuilt for every data row: first the file tree and the server, then an engine pointed
 * at them. A test therefore writes its playlist and queues its answers before it creates the
 * engine and starts a pass. Results are read from the playlist table, the files on disk and the
 * server's own records.
 */
#include "controller.h"
#include "engineenv.h"
#include "priceserver.h"
#include "standins.h"
#include "zelmar.h"

#include "../media/loopbacktls.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Both values go into MAKER.txt in init() and must come back in the requests, this one as provRef
// and the code as numeroSerie.
const QString Ref = QStringLiteral("REF123456");
const QString Code = QStringLiteral("12345");

QJsonObject pathAnswer(const QString &path, int delayMs = 0)
{
    return PriceServer::pathAnswer(path, delayMs);
}

// A price slide on `screen` with a video and a text entry.
PlaylistContent::Slide priceSlide(const QString &screen, const QString &video = QString())
{
    return {{"SLIDEENABLE", "ON"},         {"SLIDETYPE", "WIDGETPRIX"}, {"SLIDEDELAY", "10"},
            {"NUMEROECRAN", screen},       {"SLIDENAMEIMAGE", ""},      {"SLIDENAMEVIDEO", video},
            {"SLIDENAMETXT", "NULL"},      {"WIDGETTEXTDEFIL", "prix"}, {"NOMAFFICHE", "p"}};
}

// A fingerprint for proving that a file is byte for byte what it was; pixel() compares pictures,
// which survive a re-encode only approximately.
QByteArray md5Of(const QString &path)
{
    return QCryptographicHash::hash(TestSupport::readFile(path), QCryptographicHash::Md5).toHex();
}

// Runs the real ffmpeg; true when it succeeded.
bool ffmpeg(const QStringList &arguments, QByteArray *out = nullptr)
{
    // -nostdin keeps ffmpeg from reading the test's own input, and -y lets it replace an existing
    // output without asking, which burnOnRaspberry() needs when it writes the same clip a second
    // time.
    const auto result = TestSupport::run(QStringLiteral("ffmpeg"),
                                         QStringList{"-nostdin", "-loglevel", "error", "-y"} + arguments);
    // The output is handed over even when ffmpeg failed, so callers look at the return value
    // before using it.
    if (out)
        *out = result.out;
    if (result.exitCode != 0)
        qWarning().noquote() << result.err;
    return result.exitCode == 0;
}

// Red, green and blue of the first frame of a video at (x, y), read by ffmpeg.
QList<int> pixel(const QString &video, int x, int y)
{
    QByteArray rgb;
    // The frame becomes RGB before the crop: in yuv420p neighbouring pixels share their colour
    // samples, so a crop to one pixel could not address odd positions exactly. One RGB pixel is
    // three bytes; any other size gives an empty list.
    if (!ffmpeg({"-i", video, "-frames:v", "1", "-vf", QStringLiteral("format=rgb24,crop=1:1:%1:%2").arg(x).arg(y),
                 "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                &rgb)
        || rgb.size() != 3)
        return {};
    // Plain char may be signed, and a full channel of 255 would then read as -1 and fail every
    // colour comparison.
    return {uchar(rgb[0]), uchar(rgb[1]), uchar(rgb[2])};
}

// Compares channel by channel, the tolerance included: 128 and 158 match at 30, 128 and 159 do
// not. An empty list from a failed pixel() matches nothing, not even another empty list.
bool near(const QList<int> &a, const QList<int> &b, int tolerance)
{
    if (a.size() != 3 || b.size() != 3)
        return false;
    for (int i = 0; i < 3; ++i)
        if (qAbs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

} // namespace

// Qt Test calls initTestCase() once, then init() and cleanup() around each data row, so no row
// sees the files, records or engine of the one before.
class TestPrice : public QObject
{
    Q_OBJECT

private:
    // Made once and kept for the whole run; each row's server gets the same certificate and key.
    LoopbackTls m_tls;
    std::unique_ptr<EngineEnv> m_env;
    std::unique_ptr<PriceServer> m_server;
    std::unique_ptr<Zelmar> m_engine;

    // The engine, its price service and file area on the loopback server.
    Zelmar &engine(const QString &board = QStringLiteral("ubuntu"))
    {
        // The board and domain are global settings that outlive an engine. They are set on each
        // call, before the engine is constructed, so that no value from an earlier row carries
        // over.
        GlobalSettings::systemBoard = board;
        GlobalSettings::NOMDEDOMAINE = m_server->base() + QLatin1Char('/');
        // A further call replaces the engine and leaves earlier references dangling; cleanup()
        // ends the last one.
        m_engine = std::make_unique<Zelmar>();
        Worker::ServiceAddresses addresses;
        addresses.development = m_server->base();
        emit m_engine->transferController()->signalServiceAddresses(addresses);
        return *m_engine;
    }

    // Loads the playlists and waits until the price pass is over; false means it was still running
    // at the timeout. This relies on the pass already counting as running when loadPlaylists()
    // returns, otherwise the wait could end before anything was asked.
    bool runPass(Zelmar &zelmar, int timeoutMs = 20000)
    {
        zelmar.loadPlaylists();
        return TestSupport::waitFor([&] { return !zelmar.priceRunning(); }, timeoutMs, 10);
    }

    // Playlist 0 is the folder "A", the one folder these tests write.
    QStringList textNames(Zelmar &zelmar, int playlist = 0)
    {
        return zelmar.playlistTable().slideList(PlaylistTable::NameTxt, playlist);
    }

private slots:
    void initTestCase()
    {
        QString error;
        // A failure here makes Qt Test skip the test functions, since none could reach the server
        // without a certificate.
        QVERIFY2(m_tls.make(&error), qPrintable(error));
        m_tls.trust(true);
    }

    void init()
    {
        m_env = std::make_unique<EngineEnv>();
        TestSupport::writeFile(m_env->file("MAKER.txt"),
                               "PRICEREF=\"" + Ref.toLatin1() + "\"\r\nPRICECODE=\"" + Code.toLatin1()
                                   + "\"\r\nEMPREINTE=\r\n");
        // A new server starts without served files, queued answers or records, so the exact
        // request counts hold for each row. It has to exist before engine(), which takes its
        // address.
        m_server = std::make_unique<PriceServer>(m_tls.certificate(), m_tls.key());
        QVERIFY(m_server->up());
    }

    void cleanup()
    {
        // The engine goes first, because it may still be using the server and the files; the file
        // tree goes last.
        m_engine.reset();
        m_server.reset();
        m_env.reset();
    }

    // Each request is sized from the region of the slide's screen.
    void requestSize_data()
    {
        QTest::addColumn<QString>("regions");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QSize>("display");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");

        const QSize hd(1920, 1080);
        // A region's third and fourth numbers are its width and height in percent of the display:
        // 1920 * 50 / 100 = 960 and 1080 * 25 / 100 = 270.
        QTest::newRow("quarter") << "0-0-50-25" << "1" << hd << "960" << "270";
        // Screen numbers count the regions from 1, so screen 2 takes "50-0-50-100": half the
        // width, the full height.
        QTest::newRow("second screen") << "0-0-100-100|50-0-50-100" << "2" << hd << "960" << "1080";
        // Fractions are dropped, not rounded: 1366 * 33 / 100 = 450.78 gives 450, and 768 * 33 /
        // 100 = 253.44 gives 253.
        QTest::newRow("truncated") << "0-0-33-33" << "1" << QSize(1366, 768) << "450" << "253";
        // With the fourth number missing both sizes are empty, although the width could be worked
        // out; a part that is no number, as in the next row, counts as 0 instead.
        QTest::newRow("short region") << "0-0-50" << "1" << hd << "" << "";
        QTest::newRow("non-numeric part") << "0-0-x-25" << "1" << hd << "0" << "270";
        // A screen number that matches no region, whether 0, too high or not a number, asks for
        // the whole display.
        QTest::newRow("screen 0") << "0-0-50-25" << "0" << hd << "1920" << "1080";
        QTest::newRow("screen 9") << "0-0-50-25" << "9" << hd << "1920" << "1080";
        QTest::newRow("screen x") << "0-0-50-25" << "x" << hd << "1920" << "1080";
    }

    void requestSize()
    {
        QFETCH(QString, regions);
        QFETCH(QString, screen);
        QFETCH(QSize, display);
        QVERIFY(m_env->tree.writeFolder("A", PlaylistContent().type("Normale").set("CONFIGECRAN", regions)
                                                 .slide(priceSlide(screen))));
        Zelmar &zelmar = engine();
        // The display size must be known before the load, as the percentages are taken from it.
        zelmar.slotResize(display.width(), display.height(), 0);
        QSignalSpy requests(zelmar.transferController(), &Controller::signalNewPrice);
        // The load is started without runPass(): the request signal is all that is checked, and
        // the pass may still be waiting for its answer when cleanup() ends it.
        zelmar.loadPlaylists();
        QTRY_COMPARE(requests.size(), 1);
        QFETCH(QString, width);
        QFETCH(QString, height);
        QCOMPARE(TestSupport::argumentTexts(requests.first()), (QStringList{Ref, width, height, Code}));
        // The size is worked out for price slides alone; another slide type gets an empty string.
        QCOMPARE(zelmar.getPriceSize(regions.section('|', 0, 0), "Other"), QString());
    }

    // One request at a time, in slide order; an image named twice is
    // fetched once, one already there never; every slide gets its name, a
    // slide without a text entry included; no video is touched here.
    void passOnUbuntu()
    {
        m_server->serve("/kelvo/prix/shared.png", "shared image");
        m_server->serve("/kelvo/prix/present.png", "server copy");
        PlaylistFixture::writeBytes(m_env->file("ZELMAR/TEXT/present.png"), "local copy");
        PlaylistFixture::writeBytes(m_env->file("ZELMAR/VIDEO/clip.mp4"), "video bytes");
        // WIDGETTEXTDEFIL is set after the slides to replace their three values with two, which
        // leaves the third slide without an entry. The regions are 100, 50 and 25 percent wide,
        // hence the widths 1920, 960 and 480 below.
        QVERIFY(m_env->tree.writeFolder("A", PlaylistContent().type("Normale")
                                                 .set("CONFIGECRAN", "0-0-100-100|0-0-50-50|0-0-25-25")
                                                 .slide(priceSlide("1", "VIDEO/clip.mp4"))
                                                 .slide(priceSlide("2"))
                                                 .slide(priceSlide("3"))
                                                 .set("WIDGETTEXTDEFIL", "prix|prix")));
        // The 300 ms delays make overlapping requests visible: a second one sent too early would
        // arrive before the first one's t_out.
        m_server->setAnswers({pathAnswer("/kelvo/prix/shared.png", 300),
                              pathAnswer("/kelvo/prix/shared.png", 300),
                              pathAnswer("/kelvo/prix/present.png")});
        Zelmar &zelmar = engine();
        QVERIFY(runPass(zelmar));

        const auto requests = m_server->records("price");
        QCOMPARE(requests.size(), 3);
        const QStringList widths{"1920", "960", "480"};
        for (int n = 0; n < 3; ++n) {
            const QJsonObject fields = requests[n].value("fields").toObject();
            QCOMPARE(fields.value("provWidth").toString(), widths[n]);
            QCOMPARE(fields.value("provRef").toString(), Ref);
            QCOMPARE(fields.value("numeroSerie").toString(), Code);
            QCOMPARE(requests[n].value("isajax").toString(), QString("true"));
            if (n > 0) // sent only once the one before was answered
                QVERIFY(requests[n].value("t_in").toDouble() >= requests[n - 1].value("t_out").toDouble());
        }
        // The second slide reuses the image just fetched, and present.png is on disk already, so
        // one download remains of three answers.
        QCOMPARE(m_server->fetched(), QStringList{"/kelvo/prix/shared.png"});
        QCOMPARE(TestSupport::readFile(m_env->file("ZELMAR/TEXT/shared.png")), QByteArray("shared image"));
        QCOMPARE(TestSupport::readFile(m_env->file("ZELMAR/TEXT/present.png")), QByteArray("local copy"));
        QCOMPARE(textNames(zelmar), (QStringList{"TEXT/shared.png", "TEXT/shared.png", "TEXT/present.png"}));
        QCOMPARE(TestSupport::readFile(m_env->file("ZELMAR/VIDEO/clip.mp4")), QByteArray("video bytes"));
        QVERIFY(!QFileInfo::exists(m_env->file("TEMP/clip.mp4")));
        QVERIFY(!QFileInfo::exists(m_env->file("PRICE")));
    }

    // An answer that comes after its slide's wait belongs to no slide: the
    // next slide gets its own answer, not the late one.
    void lateAnswerDropped()
    {
        m_server->serve("/kelvo/prix/a.png", "a");
        m_server->serve("/kelvo/prix/b.png", "b");
        // 10.8 s is just past the ten-second wait, so the first answer arrives after the second
        // slide has sent its own request, when it could be mistaken for that slide's.
        m_server->setAnswers({pathAnswer("/kelvo/prix/a.png", 10800), pathAnswer("/kelvo/prix/b.png")});
        QVERIFY(m_env->tree.writeFolder("A", PlaylistContent().type("Normale")
                                                 .slide(priceSlide("1")).slide(priceSlide("1"))));
        Zelmar &zelmar = engine();
        QVERIFY(runPass(zelmar, 30000));
        // The first answer comes about when its wait ends: on a busy machine
        // the ten seconds of ticks may last longer, and it is in time.
        const QStringList names = textNames(zelmar);
        QCOMPARE(names.size(), 2);
        QCOMPARE(names[1], QString("TEXT/b.png"));
        QVERIFY(names[0].isEmpty() || names[0] == "TEXT/a.png");
        QVERIFY(m_server->fetched().contains("/kelvo/prix/b.png"));
    }

    // What the server answers decides what is fetched and named.
    void answers_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("serverFile");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("fetched");

        QTest::newRow("plain") << pathAnswer("/kelvo/prix/a.png") << "/kelvo/prix/a.png" << "TEXT/a.png"
                               << QStringList{"/kelvo/prix/a.png"};
        // The address is requested as it was sent, still encoded, while the file name is decoded.
        QTest::newRow("encoded space") << pathAnswer("/kelvo/prix/a%20b.png") << "/kelvo/prix/a b.png"
                                       << "TEXT/a b.png" << QStringList{"/kelvo/prix/a%20b.png"};
        // The query goes to the server but is left out of the file name.
        QTest::newRow("query") << pathAnswer("/kelvo/prix/x.png?v=1") << "/kelvo/prix/x.png" << "TEXT/x.png"
                               << QStringList{"/kelvo/prix/x.png?v=1"};
        QTest::newRow("parent") << pathAnswer("/kelvo/../../x.png") << "/x.png" << "" << QStringList{};
        QTest::newRow("encoded parent") << pathAnswer("/kelvo/%2e%2e%2f%2e%2e%2fx.png") << "/x.png" << ""
                                        << QStringList{};
        QTest::newRow("other host") << QJsonObject{{"body", "https:\\/\\/evil.example\\/..\\/kelvo\\/a.png"}}
                                    << "/kelvo/a.png" << "" << QStringList{};
        QTest::newRow("CR LF") << pathAnswer("/kelvo/a\r\nb.png") << "/kelvo/a.png" << "" << QStringList{};
        QTest::newRow("quote") << pathAnswer("/kelvo/a'b.png") << "/kelvo/a'b.png" << "" << QStringList{};
        QTest::newRow("encoded quote") << pathAnswer("/kelvo/a%22b.png") << "/kelvo/a\"b.png" << ""
                                       << QStringList{};
        QTest::newRow("no file name") << pathAnswer("/kelvo/prix/") << "/kelvo/prix/index.html" << ""
                                      << QStringList{};
        QTest::newRow("error text") << QJsonObject{{"body", "Produit inconnu"}} << "/kelvo/a.png" << ""
                                    << QStringList{};
        // Never fetched as the bare base address.
        QTest::newRow("empty answer") << QJsonObject{{"body", ""}} << "/index.html" << "" << QStringList{};
        // Without any answer the slide's ten-second wait has to run out, which still fits in the
        // 20 s of runPass().
        QTest::newRow("silent service") << QJsonObject{{"silent", true}} << "/kelvo/a.png" << ""
                                        << QStringList{};
    }

    void answers()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, serverFile);
        // The file is served in the refused rows too, so an address wrongly accepted would show up
        // as a fetch instead of failing unnoticed.
        m_server->serve(serverFile, "image");
        m_server->setAnswers({answer});
        QVERIFY(m_env->tree.writeFolder("A", PlaylistContent().type("Normale").slide(priceSlide("1"))));
        Zelmar &zelmar = engine();
        QVERIFY(runPass(zelmar));
        QFETCH(QString, name);
        QFETCH(QStringList, fetched);
        QCOMPARE(textNames(zelmar), QStringList{name});
        QCOMPARE(m_server->fetched(), fetched);
        if (!name.isEmpty())
            QCOMPARE(TestSupport::readFile(m_env->file("ZELMAR/" + name)), QByteArray("image"));
        // Nothing landed outside the image folder.
        QVERIFY(!QFileInfo::exists(m_env->file("x.png")));
        QVERIFY(!QFileInfo::exists(m_env->file("ZELMAR/x.png")));
    }

    // The name rule alone, for paths the worker's decoding cannot bring.
    void imageNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("relative") << "kelvo/a.png" << "a.png";
        QTest::newRow("protocol-relative") << "//evil.example/a.png" << QString();
        QTest::newRow("scheme without slashes") << "file:/etc/passwd" << QString();
        QTest::newRow("drive") << "C:/x/a.png" << QString();
        QTest::newRow("backslash") << "/kelvo/..\\a.png" << QString();
        // Decoded, this reads "x/../a.png": the name is judged after decoding, so separators
        // hidden in it count.
        QTest::newRow("encoded slash parent") << "/kelvo/x%2f..%2fa.png" << QString();
        // One decoding turns "%2525" into "%25", which still holds a percent sign, and such a name
        // is refused rather than decoded again.
        QTest::newRow("percent kept") << "/kelvo/a%2525.png" << QString();
        QTest::newRow("encoded line feed") << "/kelvo/a%0a.png" << QString();
    }

    void imageNames()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(Zelmar::priceImageName(path), name);
    }

    // On the boards that burn: the label goes into the video at its top
    // left corner, and every later load burns the untouched download again.
    void burnOnRaspberry()
    {
        const QString video = m_env->file("ZELMAR/VIDEO/clip.mp4");
        QDir().mkpath(QFileInfo(video).absolutePath());
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10", "-t", "1", "-pix_fmt",
                        "yuv420p", video}));
        const QByteArray original = md5Of(video);
        // The labels are real images written by ffmpeg, so they go straight below the server's
        // root instead of through serve().
        const QString red = m_server->root() + "/kelvo/prix/red.png";
        const QString halfRed = m_server->root() + "/kelvo/prix/half.png";
        QDir().mkpath(QFileInfo(red).absolutePath());
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=64x32", "-frames:v", "1", red}));
        // The rgba format keeps the half transparency in the PNG.
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "color=c=red@0.5:size=64x32,format=rgba", "-frames:v", "1",
                        halfRed}));
        // Both points lie inside the 64x32 label. They are read before any burn, to show that the
        // red comes from the label and not from the test pattern.
        const QList<int> before = pixel(video, 0, 0);
        const QList<int> inside = pixel(video, 10, 10);
        QVERIFY(!near(before, {255, 0, 0}, 60));

        QVERIFY(m_env->tree.writeFolder("A", PlaylistContent().type("Normale")
                                                 .slide(priceSlide("1", "VIDEO/clip.mp4"))));
        m_server->setAnswers({pathAnswer("/kelvo/prix/red.png")});
        Zelmar &zelmar = engine("raspberry4");
        QVERIFY(runPass(zelmar, 60000));
        QVERIFY(near(pixel(video, 0, 0), {255, 0, 0}, 40));
        // (100, 100) lies outside the label, so it may differ from the untouched copy only by what
        // re-encoding loses.
        QVERIFY(near(pixel(video, 100, 100), pixel(Zelmar::untouchedVideoPath("VIDEO/clip.mp4"), 100, 100), 12));
        QCOMPARE(md5Of(Zelmar::untouchedVideoPath("VIDEO/clip.mp4")), original);
        QVERIFY(!QFileInfo::exists(m_env->file("TEMP/clip.mp4")));

        // Half-transparent: one burn and two loads give the same picture.
        m_server->setAnswers({pathAnswer("/kelvo/prix/half.png")});
        QVERIFY(runPass(zelmar, 60000));
        const QList<int> once = pixel(video, 10, 10);
        // Half red over the clip's black, not over the red label before it.
        QVERIFY(near(inside, {0, 0, 0}, 20));
        QVERIFY2(near(once, {128, 0, 0}, 30), "the label was laid over the earlier one");
        // Loading again with the same label must change nothing. A burn over the already burnt
        // picture would raise red from 128 to about 0.5 * 255 + 0.5 * 128 = 192, far outside the
        // tolerance of 6.
        QVERIFY(runPass(zelmar, 60000));
        QVERIFY2(near(pixel(video, 10, 10), once, 6), "the label was laid over the earlier one");
        QCOMPARE(md5Of(Zelmar::untouchedVideoPath("VIDEO/clip.mp4")), original);

        // A new download of the video is the new untouched copy.
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "color=c=blue:size=320x240:rate=10", "-t", "1", "-pix_fmt",
                        "yuv420p", video}));
        // The clip is overwritten in place, as a download would do. The pass has to tell it from
        // its own burnt result and renew the untouched copy; otherwise the old clip would come
        // back.
        const QByteArray renewed = md5Of(video);
        QVERIFY(runPass(zelmar, 60000));
        QCOMPARE(md5Of(Zelmar::untouchedVideoPath("VIDEO/clip.mp4")), renewed);
        QVERIFY(near(pixel(video, 100, 100), {0, 0, 255}, 40));
    }

    // Video names from the playlist that leave the player folder are never burnt.
    void videoNamesRefused_data()
    {
        QTest::addColumn<QString>("video");
        QTest::newRow("parent") << "../outside.mp4";
        QTest::newRow("encoded parent") << "VIDEO/%2e%2e/%2e%2e/outside.mp4";
        QTest::newRow("absolute") << "/outside.mp4";
        QTest::newRow("address") << "http://127.0.0.1/outside.mp4";
    }

    void videoNamesRefused()
    {
        QFETCH(QString, video);
        PlaylistFixture::writeBytes(m_env->file("outside.mp4"), "outside");
        // The real absolute path is known only once the row's file tree exists, so the row's value
        // just marks the case.
        if (video.startsWith('/'))
            video = m_env->file("outside.mp4");
        m_server->serve("/kelvo/prix/red.png", "png");
        m_server->setAnswers({pathAnswer("/kelvo/prix/red.png")});
        QVERIFY(m_env->tree.writeFolder("A", PlaylistContent().type("Normale").slide(priceSlide("1", video))));
        StandIns standIns;
        QVERIFY(standIns.provide({"ffmpeg"}));
        Zelmar &zelmar = engine("raspberry4");
        QVERIFY(runPass(zelmar));
        // The refusal concerns the video alone: the label is still fetched and named.
        QCOMPARE(textNames(zelmar), QStringList{"TEXT/red.png"});
        QVERIFY(standIns.calls("ffmpeg").isEmpty());
        QCOMPARE(TestSupport::readFile(m_env->file("outside.mp4")), QByteArray("outside"));
    }

    // An ffmpeg that fails, hangs or cannot start leaves the video as it was.
    void failedBurn_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("exits 1 after half an output") << "half";
        QTest::newRow("never exits") << "hang";
        QTest::newRow("not found") << "missing";
    }

    void failedBurn()
    {
        QFETCH(QString, kind);
        const QString video = m_env->file("ZELMAR/VIDEO/clip.mp4");
        // The content need not be a video, since no real ffmpeg reads it here; 40000 bytes make
        // the script's 20000 exactly half.
        PlaylistFixture::writeBytes(video, QByteArray(40000, 'v'));
        const QByteArray before = md5Of(video);
        m_server->serve("/kelvo/prix/red.png", "png");
        m_server->setAnswers({pathAnswer("/kelvo/prix/red.png")});
        QVERIFY(m_env->tree.writeFolder("A", PlaylistContent().type("Normale")
                                                 .slide(priceSlide("1", "VIDEO/clip.mp4"))));

        StandIns standIns;
        QTemporaryDir bin;
        // The temporary folder comes first in PATH, so a script placed there is found before the
        // real ffmpeg.
        TestSupport::EnvScope path({{"PATH", bin.path() + ":" + qEnvironmentVariable("PATH")}});
        // The script's empty loop leaves the last argument, the output path, in `out`; "$2" is the
        // input, which ties the script to the engine passing its input video second.
        if (kind == "half") {
            // Writes the first half of its input video as the output, then fails.
            TestSupport::writeFile(bin.filePath("ffmpeg"),
                                   "#!/bin/sh\nfor out; do :; done\nhead -c 20000 \"$2\" > \"$out\"\n"
                                   "echo 'half written'\nexit 1\n");
            QFile::setPermissions(bin.filePath("ffmpeg"), QFile::ReadOwner | QFile::ExeOwner);
        } else if (kind == "hang") {
            QVERIFY(standIns.provide({"ffmpeg"}));
            // The answer takes ten minutes, so only the burn timeout set below can end this call.
            QVERIFY(standIns.answer("ffmpeg", "", 0, 600000));
        }
        std::unique_ptr<TestSupport::EnvScope> emptyPath;
        // PATH is cut down to the temporary folder, which is empty for this kind, so ffmpeg cannot
        // be found. This scope is declared after the other one and so is undone before it.
        if (kind == "missing")
            emptyPath = std::make_unique<TestSupport::EnvScope>(
                std::initializer_list<std::pair<const char *, QString>>{{"PATH", bin.path()}});

        Zelmar &zelmar = engine("raspberry4");
        // Set before the pass starts, and short enough for the hanging call to be given up well
        // within the 30 s wait.
        zelmar.setPriceBurnTimeout(1500);
        QVERIFY(runPass(zelmar, 30000));
        QCOMPARE(md5Of(video), before);
        QVERIFY(!QFileInfo::exists(m_env->file("TEMP/clip.mp4")));
        // A burn that timed out is not tried again in the same pass.
        if (kind == "hang")
            QCOMPARE(standIns.calls("ffmpeg").size(), 1);
    }
};

// Runs the tests on a core application with an event loop but no display. The .moc include after
// it is needed because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestPrice)
#include "tst_price.moc"
