/*
 * Pins down, with Qt Test, how window text, player options and player output are translated for
 * omxplayer and mpv. Most checks are data driven: a slot ending in _data fills a table, and the
 * slot of the same name without the suffix runs once per row and compares the result with the
 * expected columns. The option builders are compared as whole argument lists or joined text, so
 * the order of the options is part of what is tested. The parsers get raw output chunks, including
 * cut and malformed ones. No player is started, but the socket line test needs python3 on the
 * machine.
 */
#include "externalplayerargs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace ExternalPlayer;

// Qt Test finds the private slots through the meta-object and pairs a table with its test by name
// alone, so renaming one without its _data partner breaks the pairing.
class TestExternalPlayerArgs : public QObject
{
    Q_OBJECT

private slots:
    void window_data()
    {
        // The values streamed into a row must follow the order and types of these columns. A bare
        // string literal is stored as a QString, so it fits the QString columns as it is.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("screen");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("rotation");
        QTest::addColumn<int>("decalageX");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("orientation");
        QTest::addColumn<bool>("secondHdmi");

        const QString r4 = QStringLiteral("raspberry4");
        const QString mpv = QStringLiteral("zadizuvuv-erur-uvur");
        // The text holds x, y, width, height, page rotation, page width and page height. The omx
        // form wants two corners, so the right edge is 10 + 300 = 310 and the bottom edge is 20 +
        // 400 = 420.
        QTest::newRow("omx plain") << "10,20,300,400,0,1920,1080" << 2 << r4 << "0" << 0 << true
                                   << "10,20,310,420" << "0" << false;
        // The mpv form is WIDTHxHEIGHT+X+Y, and the horizontal offset is added to x: 10 + 1920 =
        // 1930.
        QTest::newRow("mpv plain with offset") << "10,20,300,400,0,1920,1080" << 2 << mpv << "0" << 1920
                                               << true << "300x400+1930+20" << "0" << false;
        // On a page turned by 90 the old y decides the new left edge, measured from the far side
        // of the page height: 1920 - 20 - 400 = 1500. The right edge is 1500 + 400 = 1900, since
        // the old height is now the width.
        QTest::newRow("omx page 90") << "10,20,300,400,90,1080,1920" << 2 << r4 << "0" << 0 << true
                                     << "1500,10,1900,300" << "90" << false;
        QTest::newRow("omx page -90") << "10,20,300,400,-90,1080,1920" << 2 << r4 << "0" << 0 << true
                                      << "20,10,420,300" << "270" << false;
        // Width and height change places, and x is again 1920 - 20 - 400 = 1500. The offset of 5
        // does not enter the result here, unlike in the unrotated mpv row.
        QTest::newRow("mpv page 90") << "10,20,300,400,90,1080,1920" << 2 << mpv << "0" << 5 << true
                                     << "400x300+1500+10" << "90" << false;
        QTest::newRow("mpv page -90") << "10,20,300,400,-90,1080,1920" << 2 << mpv << "0" << 0 << true
                                      << "400x300+20+10" << "270" << false;
        // The page itself is not turned, but on this platform rotation 1 turns a portrait page:
        // 1080x1920 becomes a 1920x1080 window with orientation 90. Rotation 3 in the next row
        // gives 270.
        QTest::newRow("raspberry4 portrait, rotation 1") << "0,0,1080,1920,0,1080,1920" << 2 << r4 << "1"
                                                          << 0 << true << "0,0,1920,1080" << "90" << false;
        QTest::newRow("raspberry3 portrait, rotation 3") << "0,0,1080,1920,0,1080,1920" << 2
                                                          << "raspberry3" << "3" << 0 << true
                                                          << "0,0,1920,1080" << "270" << false;
        // Same text and rotation as the raspberry4 row, yet neither the window nor the orientation
        // changes: the turn depends on the platform.
        QTest::newRow("raspbian portrait keeps 0") << "0,0,1080,1920,0,1080,1920" << 2 << "raspbian"
                                                   << "1" << 0 << true << "0,0,1080,1920" << "0" << false;
        // The window starts at x 1920 on a page 3840 wide, so it belongs to the second output. Its
        // x is then counted from that output's own left edge, 1920 - 1920 = 0, and the flag is
        // set.
        QTest::newRow("second hdmi") << "1920,0,1920,1080,0,3840,1080" << 2 << r4 << "0" << 0 << true
                                     << "0,0,1920,1080" << "0" << true;
        // Text that does not have exactly seven usable fields is still accepted and falls back to
        // the full 1920x1080 screen, written in the form of the platform's player.
        QTest::newRow("6 fields omx") << "1,2,3,4,0,5" << 2 << r4 << "0" << 0 << true << "0,0,1920,1080"
                                      << "0" << false;
        QTest::newRow("8 fields mpv") << "1,2,3,4,0,5,6,7" << 2 << mpv << "0" << 0 << true
                                      << "1920x1080+0+0" << "0" << false;
        QTest::newRow("letters") << "a,2,3,4,0,5,6" << 2 << mpv << "0" << 0 << true << "1920x1080+0+0"
                                 << "0" << false;
        // 1234567890 would still fit a 32-bit int, so this row is about the length of a field and
        // not about overflow.
        QTest::newRow("10-digit field") << "1234567890,2,3,4,0,5,6" << 2 << r4 << "0" << 0 << true
                                        << "0,0,1920,1080" << "0" << false;
        // The one text that is refused although it is well formed: on screen 1 it yields no window
        // and no orientation. The next row gives the same text to screen 2, where it is an
        // ordinary window with its right edge at 312 + 312 = 624.
        QTest::newRow("screen 1 guard") << "312,0,312,416,0,624,832" << 1 << r4 << "0" << 0 << false
                                        << "" << "" << false;
        QTest::newRow("guard only on screen 1") << "312,0,312,416,0,624,832" << 2 << r4 << "0" << 0
                                                << true << "312,0,624,416" << "0" << false;
        // Empty text is refused, whereas malformed text gets the full screen.
        QTest::newRow("empty") << "" << 2 << r4 << "0" << 0 << false << "" << "" << false;
    }

    void window()
    {
        QFETCH(QString, text);
        QFETCH(int, screen);
        QFETCH(QString, platform);
        QFETCH(QString, rotation);
        QFETCH(int, decalageX);
        QFETCH(bool, accepted);
        const Window w = computeWindow(text, screen, platform, rotation, decalageX);
        QCOMPARE(w.accepted, accepted);
        // QTEST compares with the column of that name in the current row, so these columns need no
        // QFETCH of their own.
        QTEST(w.window, "window");
        QTEST(w.orientation, "orientation");
        QTEST(w.secondHdmi, "secondHdmi");
    }

    void positionText_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("text");
        // Zero gives the short text 0, not 00:00:00; a negative time is treated the same way.
        QTest::newRow("zero") << 0 << "0";
        // 3723 seconds and 999 ms: the milliseconds are cut off, not rounded up to 01:02:04.
        QTest::newRow("1h02m03s") << (3600 + 120 + 3) * 1000 + 999 << "01:02:03";
        QTest::newRow("under a second") << 999 << "00:00:00";
        QTest::newRow("negative") << -5000 << "0";
    }
    void positionText()
    {
        QFETCH(int, ms);
        // The namespace is spelled out because the slot of the same name hides the function inside
        // this class.
        QTEST(ExternalPlayer::positionText(ms), "text");
    }

    void omxCommandLine_data()
    {
        QTest::addColumn<QString>("brand");
        QTest::addColumn<int>("sortieAudio");
        QTest::addColumn<int>("aspectMode");
        QTest::addColumn<bool>("loop");
        QTest::addColumn<bool>("secondHdmi");
        QTest::addColumn<QString>("tail");
        QTest::newRow("hdmi letterbox")
            << "" << 0 << 0 << false << false << "--pos 0 -o hdmi --aspect-mode Letterbox --no-osd";
        // With output 1 the brand decides between alsa and local; the next row has the same output
        // value with an empty brand and gets local.
        QTest::newRow("LUMBRA alsa whatever #400#")
            << "LUMBRA" << 1 << 0 << false << false << "--pos 0 -o alsa --aspect-mode Letterbox --no-osd";
        QTest::newRow("#400# local, fill, loop")
            << "" << 1 << 1 << true << false << "--pos 0 -o local --aspect-mode fill --loop --no-osd";
        QTest::newRow("stretch, second output")
            << "" << 0 << 3 << false << true << "--pos 0 -o hdmi --aspect-mode stretch --no-osd";
    }
    void omxCommandLine()
    {
        QFETCH(QString, brand);
        QFETCH(int, sortieAudio);
        QFETCH(int, aspectMode);
        QFETCH(bool, loop);
        QFETCH(bool, secondHdmi);
        QFETCH(QString, tail);
        OmxCommon c;
        // The window, orientation and head are the same for all rows; the table varies what
        // follows in the tail, plus the display option below.
        c.window = QStringLiteral("1,2,3,4");
        c.secondHdmi = secondHdmi;
        c.orientation = QStringLiteral("90");
        c.brand = brand;
        c.sortieAudio = sortieAudio;
        c.aspectMode = aspectMode;
        c.loop = loop;
        // The options in front of the omxplayer path are not omxplayer's own but still belong to
        // the list, as they do in the list from omxProbe.
        QString head = QStringLiteral("-o 0 -i 0 /usr/bin/omxplayer --win 1,2,3,4 ");
        // The display option sits between the window and the orientation, so it has to be added
        // before the rest of the head.
        if (secondHdmi)
            head += QStringLiteral("--display=7 ");
        head += QStringLiteral("--orientation 90 --alpha 255 ");
        QCOMPARE(omxCommon(c).join(QLatin1Char(' ')), head + tail);
    }

    void omxVolumeAndProbe()
    {
        // The expected values follow (volume - 100) * 40: 50 gives -2000 and 0 gives -4000. Above
        // 100 the result stays at 0, so 250 does not amplify. With true as first argument no
        // volume option is written at all.
        QCOMPARE(omxVolume(false, 100), QStringList{"--vol=0"});
        QCOMPARE(omxVolume(false, 50), QStringList{"--vol=-2000"});
        QCOMPARE(omxVolume(false, 0), QStringList{"--vol=-4000"});
        QCOMPARE(omxVolume(false, 250), QStringList{"--vol=0"});
        QCOMPARE(omxVolume(true, 50), QStringList{});
        // A path with a space stays one list item and gets no quotes. The extra parentheses keep
        // the commas of the brace list from being read as macro arguments.
        QCOMPARE(omxProbe("/a b.mp4"),
                 (QStringList{"-o", "0", "-i", "0", "/usr/bin/omxplayer", "-i", "/a b.mp4"}));
    }

    void mpvCommandLine_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("position");
        QTest::addColumn<bool>("loop");
        QTest::addColumn<bool>("hold");
        QTest::addColumn<QString>("expected");
        const QString head = QStringLiteral("--geometry=1x2+3+4 --video-rotate=0 --no-border ");
        const QString onTop = QStringLiteral("--ontop --no-window-dragging --no-input-cursor ");
        // An empty position leaves --start out, while the position 0 in the next row is written as
        // --start=0.
        QTest::newRow("display platform, no seek yet")
            << "zadizuvuv-erur-uvur" << "" << false << false
            << head + onTop + "--no-osc --sid=no --vo=x11 --profile=sw-fast";
        // This platform gets no --vo or --profile option, unlike the display platform and
        // raspberry5 rows.
        QTest::newRow("ubuntu, start 0, loop") << "ubuntu" << "0" << true << false
                                              << head + "--start=0 " + onTop + "--loop-file --no-osc --sid=no";
        QTest::newRow("raspberry5, start") << "raspberry5" << "00:01:00" << false << false
                                           << head + "--start=00:01:00 " + onTop
                                                  + "--no-osc --sid=no --vo=x11 --profile=sw-fast";
        // A video handed over at its end keeps its last frame; a loop wins.
        QTest::newRow("handed over: last frame held") << "zadizuvuv-erur-uvur" << "0" << false << true
                                                       << head + "--start=0 " + onTop
                                                              + "--keep-open=yes --no-osc --sid=no --vo=x11 --profile=sw-fast";
        QTest::newRow("loop and hold: loop") << "ubuntu" << "0" << true << true
                                             << head + "--start=0 " + onTop + "--loop-file --no-osc --sid=no";
    }
    void mpvCommandLine()
    {
        QFETCH(QString, platform);
        QFETCH(QString, position);
        QFETCH(bool, loop);
        QFETCH(bool, hold);
        // The values are matched by place. loop and hold are both bool, so swapping them would
        // still compile; the rows that set just one of them would show it.
        MpvCommon c{QStringLiteral("1x2+3+4"), QStringLiteral("0"), position, loop, platform, hold};
        QTEST(mpvCommon(c).join(QLatin1Char(' ')), "expected");
    }

    // The window the box owns for each mpv: its id on the command line, its
    // place from the geometry.
    void mpvWindowIdAndBox_data()
    {
        QTest::addColumn<QString>("geometry");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QRect>("box");
        QTest::newRow("plain") << "300x400+1930+20" << true << QRect(1930, 20, 300, 400);
        // The sign is both the separator and part of the number, so -10-20 means x -10 and y -20.
        QTest::newRow("negative offset") << "640x360-10-20" << true << QRect(-10, -20, 640, 360);
        QTest::newRow("no offset") << "300x400" << false << QRect();
        QTest::newRow("letters") << "axb+0+0" << false << QRect();
        QTest::newRow("10-digit field") << "1234567890x400+0+0" << false << QRect();
        QTest::newRow("zero size") << "0x400+0+0" << false << QRect();
        // In many regular expressions a plain $ also matches before a final line feed; this row
        // demands that the geometry ends exactly after the last digit.
        QTest::newRow("line end") << "300x400+0+0\n" << false << QRect();
    }
    void mpvWindowIdAndBox()
    {
        QFETCH(QString, geometry);
        const Box b = parseGeometry(geometry);
        QTEST(b.valid(), "valid");
        // For a refused geometry the box column is just a filler, so it is not compared.
        if (b.valid())
            QTEST(QRect(b.x, b.y, b.width, b.height), "box");
        // The id 0 stands for no window and must not reach the command line; any other id is
        // written in decimal.
        QCOMPARE(mpvWindowId(0), QStringList());
        QCOMPARE(mpvWindowId(Q_UINT64_C(4194307)), QStringList{"--wid=4194307"});
    }

    void mpvAudioAndOverlay()
    {
        // Without the flag nothing is written. With it a local file is muted, while an rtsp source
        // gets an explicit --mute=no.
        QCOMPARE(mpvAudio(false, "rtsp://cam/x"), QStringList{});
        QCOMPARE(mpvAudio(true, "/v.mp4"), QStringList{"--mute=yes"});
        QCOMPARE(mpvAudio(true, "rtsp://cam/x"), QStringList{"--mute=no"});

        QTemporaryDir dir;
        // The name holds a space, a # and a %. In a URL the last two start a fragment and an
        // escape, so a careless conversion between URL and path would lose part of the name.
        const QString img = dir.filePath("texte #1 50%.png");
        QFile f(img);
        // The image has to exist, because a missing one yields no overlay, as checked below. An
        // empty file is enough.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const QStringList overlay{"--lavfi-complex=[vid1][vid2]overlay@myoverlay[vo]",
                                  "--external-file=" + img};
        // The video is never created: the overlay is expected even though this path does not
        // exist.
        const QString video = dir.filePath("clip.mp4");
        // The page hands file URLs built without encoding.
        QCOMPARE(mpvOverlay({"", "file://" + img}, 1, video), overlay);
        QCOMPARE(mpvOverlay({img}, 0, "file://" + video), overlay);
        QCOMPARE(mpvOverlay({QUrl::fromLocalFile(img).toString(QUrl::FullyEncoded)}, 0, video), overlay);
        // A stream address without a known sound extension still gets the overlay.
        QCOMPARE(mpvOverlay({img}, 0, "http://host/radio"), overlay);
        // The number picks the image from the list. Index 1 in a list of one is past its end and
        // gives no options instead of a failure.
        QCOMPARE(mpvOverlay({img}, 1, video), QStringList{});
        // The literal text NULL counts as no image, just like a path that does not exist.
        QCOMPARE(mpvOverlay({"NULL"}, 0, video), QStringList{});
        QCOMPARE(mpvOverlay({dir.filePath("missing.png")}, 0, video), QStringList{});
        QCOMPARE(mpvOverlay({"-missing.png"}, 0, video), QStringList{});
        // A file of sound only has no video to lay the text over: mpv would
        // not play it at all.
        for (const char *sound : {"tune.mp3", "file:///data/a b.WAV", "voice.ogg", "t.flac"})
            QVERIFY2(mpvOverlay({img}, 0, QString::fromLatin1(sound)).isEmpty(), sound);
    }

    void sourcePaths_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("stream");
        QTest::newRow("rtsp") << "rtsp://u:p@cam/x" << true;
        QTest::newRow("http") << "http://host/v.mp4" << true;
        // The name starts with http but has no scheme, so testing the first letters alone would
        // wrongly make it a stream.
        QTest::newRow("file named http") << "/data/http-promo.mp4" << false;
        QTest::newRow("file url") << "file:///data/v.mp4" << false;
        QTest::newRow("udp") << "udp://@:1234" << true;
        // The scheme is compared without regard to case.
        QTest::newRow("SRT") << "SRT://host:9000" << true;
        // The player's own schemes that open what is on the box.
        QTest::newRow("edl") << "edl://%10%/etc/passwd" << false;
        QTest::newRow("av device") << "av://v4l2:/dev/video0" << false;
    }
    void sourcePaths()
    {
        QFETCH(QString, source);
        QTEST(isStream(source), "stream");
        // A file URL is decoded, so %20 becomes a space; a plain path comes back unchanged.
        QCOMPARE(localPath("file:///data/a%20b.mp4"), QStringLiteral("/data/a b.mp4"));
        QCOMPARE(localPath("/data/v.mp4"), QStringLiteral("/data/v.mp4"));
        // Any source with a scheme other than file has no local path. For the edl and av rows this
        // means they are neither a stream nor a local file.
        if (!source.startsWith("file:") && source.contains("://"))
            QCOMPARE(localPath(source), QString());
    }

    void omxParsers_data()
    {
        // In these tables -1 means that the marker was not found, and 0 that it was found but no
        // usable number followed. The chunks and numbers are wrapped in QByteArray and qint64
        // because a row value must have exactly the type of its column.
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("position");
        // Centiseconds are tenths of hundreds of ms: 10.45 s is 10450 ms.
        QTest::newRow("probe") << QByteArray("Input #0\n  Duration: 00:00:10.45, start: 0\n") << qint64(10450)
                               << qint64(-1);
        // 3600 + 120 + 3 = 3723 seconds, and .07 adds 70 ms.
        QTest::newRow("hours") << QByteArray("Duration: 01:02:03.07,") << qint64(3723070) << qint64(-1);
        // The number after M: is in microseconds: 9600000 / 1000 = 9600 ms.
        QTest::newRow("status") << QByteArray("M:9600000 V: 6 Cache") << qint64(-1) << qint64(9600);
        // Spaces before the number are skipped, and 1500 microseconds are cut down to 1 ms.
        QTest::newRow("status with spaces") << QByteArray("M:   1500 V:") << qint64(-1) << qint64(1);
        QTest::newRow("letters") << QByteArray("Duration: aa:bb:cc.dd,M:xyz V:") << qint64(0) << qint64(0);
        // The chunk ends in the middle of the time: the marker counts as found, so the result is 0
        // and not -1.
        QTest::newRow("cut marker") << QByteArray("Duration: 00:0") << qint64(0) << qint64(-1);
        // Without the V that follows it, the number may be cut short by the end of the chunk, so
        // no position is reported.
        QTest::newRow("no V") << QByteArray("M:1234") << qint64(-1) << qint64(-1);
        // 10 << 20 is 10485760 digits, far more than a qint64 can hold. The result has to be 0,
        // not a wrapped number.
        QTest::newRow("10 MB without line end")
            << (QByteArray("M:") + QByteArray(10 << 20, '9') + " V:") << qint64(-1) << qint64(0);
    }
    void omxParsers()
    {
        QFETCH(QByteArray, chunk);
        QTEST(parseOmxDuration(chunk), "duration");
        QTEST(parseOmxPosition(chunk), "position");
    }

    void mpvStatus_data()
    {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::newRow("video only") << QByteArray("V: 00:00:09 / 00:00:10 (90%)") << qint64(9000)
                                    << qint64(10000);
        // The text A-V: further on also contains V: followed by a space, but the times must come
        // from the first marker.
        QTest::newRow("audio and video") << QByteArray("AV: 00:01:02 / 01:00:00 (1%) A-V: 0.000")
                                         << qint64(62000) << qint64(3600000);
        QTest::newRow("sound only") << QByteArray("(Paused) A: 00:00:01 / 00:00:03 (33%)") << qint64(1000)
                                    << qint64(3000);
        // The escape sequence that clears the line ends in the letter K, directly before the
        // marker. It must not be taken for part of a word, as the letters in DATA: in the next row
        // are.
        QTest::newRow("sound only, line cleared") << QByteArray("\x1b[KA: 00:00:02 / 00:00:03 (66%)") << qint64(2000)
                                                  << qint64(3000);
        QTest::newRow("no marker") << QByteArray("Playing: x.mp4 DATA: y") << qint64(-1) << qint64(-1);
        // A field that cannot be read counts as 0 and the others are kept: xx:00:05 gives 5000 ms.
        QTest::newRow("letters") << QByteArray("V: xx:00:05 / 00:yy:10") << qint64(5000) << qint64(10000);
    }
    void mpvStatus()
    {
        QFETCH(QByteArray, chunk);
        const MpvStatus st = parseMpvStatus(chunk);
        QTEST(st.positionMs, "position");
        QTEST(st.durationMs, "duration");
        // The expected value is worked out from the chunk itself: a picture is reported when V:
        // appears, which also covers AV:, and not for the sound only rows.
        QCOMPARE(st.picture, chunk.contains("V: "));
    }

    // A property line is one JSON object on one line whatever the value
    // holds: checked byte for byte, and read back by Qt's JSON reader and
    // by python3's.
    void socketLinesAndNames_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("written"); // the value as it is written
        QTest::newRow("plain") << "yes" << QByteArray("\"yes\"");
        QTest::newRow("quote") << "a\"b" << QByteArray("\"a\\\"b\"");
        QTest::newRow("backslash") << "C:\\v\\" << QByteArray("\"C:\\\\v\\\\\"");
        QTest::newRow("line feed") << "a\nb" << QByteArray("\"a\\nb\"");
        QTest::newRow("CR LF tab") << "a\r\n\tb" << QByteArray("\"a\\r\\n\\tb\"");
        QString controls;
        for (const char16_t c : {0x01, 0x08, 0x0c, 0x1f, 0x7f, 0x85})
            controls += QChar(c);
        QTest::newRow("other controls") << controls << QByteArray("\"\\u0001\\b\\f\\u001f\\u007f\\u0085\"");
        // The line separator is escaped, while other non-ASCII letters are written as plain UTF-8
        // bytes.
        QTest::newRow("line separator, non-Latin")
            << QString::fromUtf16(u"é\u2028日本") << QByteArray("\"\xc3\xa9\\u2028\xe6\x97\xa5\xe6\x9c\xac\"");
        // The value tries to close the string and begin a second line. Its quotes are escaped and
        // its line feed becomes backslash and n, so it remains a single string.
        QTest::newRow("command injection")
            << "no\"]}\n{\"command\":[\"quit\"]}" << QByteArray("\"no\\\"]}\\n{\\\"command\\\":[\\\"quit\\\"]}\"");
    }
    void socketLinesAndNames()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, written);
        const QByteArray line = mpvSetPropertyLine("title", value);
        QCOMPARE(line, "{\"command\":[\"set_property\",\"title\"," + written + "]}\n");
        // The single line feed is the one that ends the command; one more would split it in two
        // for a reader that works line by line.
        QCOMPARE(line.count('\n'), 1);

        QJsonParseError error;
        const QJsonDocument qt = QJsonDocument::fromJson(line, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        QCOMPARE(qt.object().value("command").toArray().toVariantList(),
                 (QVariantList{"set_property", "title", value}));
        // python3 reads the line as mpv would; it answers with the value it
        // read, as UTF-8 JSON with every non-ASCII character escaped.
        QProcess python;
        python.start("python3", {"-c", "import json,sys\n"
                                       "line=sys.stdin.buffer.read()\n"
                                       "assert line.count(b'\\n')==1 and line.endswith(b'\\n')\n"
                                       "sys.stdout.write(json.dumps(json.loads(line)['command']))\n"});
        // The -1 removes the time limit. The check fails if python3 cannot be started.
        QVERIFY(python.waitForStarted(-1));
        python.write(line);
        // The script reads until end of input, so without this it would never finish and the
        // unlimited wait below would hang.
        python.closeWriteChannel();
        // Its answer, however long a loaded machine takes to start python.
        QVERIFY(python.waitForFinished(-1));
        // A failed assert in the script ends python with a non-zero code, so this also checks the
        // line feed count seen on the other side.
        QCOMPARE(python.exitCode(), 0);
        QCOMPARE(QJsonDocument::fromJson(python.readAllStandardOutput()).array().toVariantList(),
                 (QVariantList{"set_property", "title", value}));
    }

    void commandLinesAndSocketNames()
    {
        QCOMPARE(mpvSetPropertyLine("pause", "yes"),
                 QByteArray("{\"command\":[\"set_property\",\"pause\",\"yes\"]}\n"));
        // The parts are already JSON text, which is why 0 arrives as a number and seek carries its
        // own quotes. The list stops at the first empty part, so the one after it is dropped.
        QCOMPARE(ExternalPlayer::mpvCommandLine({"\"seek\"", "0", "", "\"ignored\""}),
                 QByteArray("{\"command\":[\"seek\",0]}\n"));

        // With true a 2 is added directly after mpvsocket; the screen number always comes last.
        QCOMPARE(mpvSocketName("/home/KELVO/", 2, true), QStringLiteral("/home/KELVO/TEMP/mpvsocket2-screen2"));
        QCOMPARE(mpvSocketName("/home/KELVO/", 1, false), QStringLiteral("/home/KELVO/TEMP/mpvsocket-screen1"));
        // The directory alone is 122 bytes, and TEMP/mpvsocket-screen1 would bring it to 144,
        // beyond the 108 bytes Linux has for a socket address. The name must therefore be
        // shortened.
        const QString deep = "/" + QString(120, 'd') + "/";
        const QString a = mpvSocketName(deep, 1, false);
        const QString b = mpvSocketName(deep, 1, true);
        QVERIFY(a.toUtf8().size() <= MaxSocketPath);
        QVERIFY(b.toUtf8().size() <= MaxSocketPath);
        // Shortening must keep names apart, both for the two flag values and for directories that
        // differ by one letter near the end, where simply cutting the text would give the same
        // name.
        QVERIFY(a != b);
        QVERIFY(a != mpvSocketName("/" + QString(121, 'd') + "/", 1, false));
    }

    void backends_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("single");
        // The enum is stored as int, so it needs no registration as a meta type and a failure
        // prints its number.
        QTest::addColumn<int>("backend");
        // raspbian gets the single backend even though single is false; for raspberry4 the flag
        // decides.
        QTest::newRow("raspbian") << "raspbian" << false << int(Backend::OmxSingle);
        QTest::newRow("raspberry4 pair") << "raspberry4" << false << int(Backend::OmxPair);
        QTest::newRow("raspberry4 single") << "raspberry4" << true << int(Backend::OmxSingle);
        QTest::newRow("display platform") << "zadizuvuv-erur-uvur" << false << int(Backend::MpvPair);
        QTest::newRow("windows") << "windows" << false << int(Backend::MpvPair);
        QTest::newRow("android") << "android" << false << int(Backend::None);
    }
    void backends()
    {
        QFETCH(QString, platform);
        QFETCH(bool, single);
        QTEST(int(backendFor(platform, single)), "backend");
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestExternalPlayerArgs)
#include "tst_externalplayerargs.moc"
