#pragma once

// Media made at test time the way phones and designers make them: clips
// whose video track carries a display rotation, photos with an EXIF
// orientation, WebP (still and animated), TIFF, animated GIF, translucent
// PNG, photos carrying a colour profile (Adobe RGB, Display P3). Every picture is one colour (its hue names it) with an "UP" marker:
// a yellow block in the top-left corner of the picture as it should stand.
// A grab of the screen then tells which picture shows and which way up
// (find()). Made with ffmpeg and ImageMagick from a PNG drawn here; the
// EXIF block is written here, as a camera writes it (ImageMagick only
// keeps an orientation a file already has).

#include <QColor>
#include <QColorSpace>
#include <climits>
#include <cmath>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace MediaCorpus {

// The marker's hue (yellow); keep the pictures' hues 25 degrees from it.
inline QColor marker() { return QColor::fromHsv(58, 230, 240); }

// A saturated colour of the given hue: what a picture of the corpus is.
inline QColor hue(int degrees) { return QColor::fromHsv(degrees, 215, 225); }

// The picture as it should stand: `background` with the marker in its
// top-left corner (a quarter of its shorter side).
inline QImage upright(const QSize &size, const QColor &background)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(background);
    const int side = qMin(size.width(), size.height()) / 4;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, marker().rgb());
    return image;
}

inline bool run(const QString &program, const QStringList &arguments, QString *failure = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Only a tool that hangs runs into this: on a machine shared with
    // other suites, a 4K animation alone takes minutes to make.
    if (process.waitForFinished(480000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    if (failure)
        *failure = program + (process.state() == QProcess::Running ? QStringLiteral(" (not done in 480 s)") : QString())
                   + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll().right(500));
    return false;
}

inline bool makeFolder(const QString &path) { return QDir().mkpath(QFileInfo(path).absolutePath()); }

// The display rotation a player reads from a clip's video track, clockwise
// in degrees as mpv reports it (ffprobe gives it counter-clockwise).
inline int displayRotation(const QString &path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                            "stream_side_data=rotation", "-of", "csv=p=0", path});
    if (!probe.waitForFinished(60000))
        return -1;
    bool ok = false;
    const int ccw = QString::fromLatin1(probe.readAllStandardOutput()).trimmed().section(QLatin1Char(','), 0, 0)
                        .toInt(&ok);
    return ok ? ((-ccw) % 360 + 360) % 360 : 0;
}

// A phone clip: the upright picture (portrait by default) stored turned
// back by `rotation` degrees, with a display rotation of `rotation`
// (clockwise) on its H.264 track, as phones store portrait clips.
inline bool phoneClip(const QString &path, const QColor &background, int rotation, double seconds = 3,
                      const QSize &size = QSize(180, 320), QString *failure = nullptr)
{
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("up.png"));
    const QString plain = work.filePath(QStringLiteral("plain.mp4"));
    if (!makeFolder(path) || !upright(size, background).save(source, "PNG"))
        return false;
    QString turn = QStringLiteral("null");
    if (rotation == 90)
        turn = QStringLiteral("transpose=cclock");
    else if (rotation == 180)
        turn = QStringLiteral("hflip,vflip");
    else if (rotation == 270)
        turn = QStringLiteral("transpose=clock");
    if (!run(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-loop", "1", "-i", source, "-vf", turn, "-t",
                                        QString::number(seconds), "-r", "10", "-c:v", "libx264", "-preset",
                                        "veryfast", "-pix_fmt", "yuv420p", plain},
             failure))
        return false;
    if (rotation == 0) {
        QFile::remove(path);
        return QFile::copy(plain, path);
    }
    // The container's "rotate" tag: ffmpeg versions differ on its sense, so
    // the result is read back and the other sense tried.
    for (int tag : {(360 - rotation) % 360, rotation}) {
        if (!run(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-i", plain, "-c", "copy", "-metadata:s:v:0",
                                            QStringLiteral("rotate=%1").arg(tag), path},
                 failure))
            return false;
        if (displayRotation(path) == rotation)
            return true;
    }
    if (failure)
        *failure = QStringLiteral("ffmpeg wrote no display rotation of %1").arg(rotation);
    return false;
}

// A still with the marker, in the format its suffix names (png, jpg, webp,
// tiff, gif, bmp), written by ImageMagick.
inline bool picture(const QString &path, const QColor &background, const QSize &size = QSize(320, 180),
                    QString *failure = nullptr)
{
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("up.png"));
    return makeFolder(path) && upright(size, background).save(source, "PNG")
           && run(QStringLiteral("convert"), {source, "-quality", "95", path}, failure);
}

// A JPEG photo with the EXIF orientation `orientation` (3, 6 or 8): the
// upright picture stored turned so that a viewer obeying the tag shows it
// upright, as a phone held sideways or upside down stores it.
inline bool exifPhoto(const QString &path, const QColor &background, int orientation,
                      const QSize &size = QSize(320, 180), QString *failure = nullptr)
{
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("up.png"));
    const QString stored = work.filePath(QStringLiteral("stored.jpg"));
    const char *turn = orientation == 3 ? "180" : orientation == 6 ? "-90" : orientation == 8 ? "90" : "0";
    if (!makeFolder(path) || !upright(size, background).save(source, "PNG")
        || !run(QStringLiteral("convert"), {source, "-rotate", turn, "-quality", "95", "-strip", stored}, failure))
        return false;
    QFile in(stored);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray jpeg = in.readAll();
    if (!jpeg.startsWith("\xff\xd8"))
        return false;
    // APP1 "Exif": a big-endian TIFF header and one IFD with Orientation.
    const char tiff[] = {'M', 'M', 0, 0x2a, 0, 0, 0, 8, // header, first IFD at 8
                         0, 1,                          // one entry:
                         0x01, 0x12, 0, 3, 0, 0, 0, 1,  // Orientation, SHORT, one value
                         0, char(orientation), 0, 0,    // the value, left-justified
                         0, 0, 0, 0};                   // no next IFD
    const QByteArray body = QByteArray("Exif\0\0", 6) + QByteArray(tiff, sizeof tiff);
    const int length = int(body.size()) + 2;
    QByteArray app1("\xff\xe1", 2);
    app1.append(char(length >> 8));
    app1.append(char(length & 0xff));
    app1.append(body);
    jpeg.insert(2, app1);
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(jpeg) == jpeg.size();
}

// An animation (gif or webp by the suffix) whose frames are `colours` in
// turn, each with the marker, `frameMs` apart, looping.
inline bool animation(const QString &path, const QList<QColor> &colours, int frameMs,
                      const QSize &size = QSize(320, 180), QString *failure = nullptr)
{
    QTemporaryDir work;
    QStringList arguments{"-delay", QString::number(qMax(1, frameMs / 10))};
    for (qsizetype i = 0; i < colours.size(); ++i) {
        const QString frame = work.filePath(QStringLiteral("f%1.png").arg(i));
        if (!upright(size, colours.at(i)).save(frame, "PNG"))
            return false;
        arguments << frame;
    }
    arguments << "-loop" << "0" << path;
    return makeFolder(path) && run(QStringLiteral("convert"), arguments, failure);
}

// A photo carrying a colour profile, as cameras, phones and design tools
// write them: the upright picture, drawn in sRGB, converted by ImageMagick
// to the profile's colours with the profile embedded. `profile`: "adobe-rgb"
// (the profile Debian's colord-data ships) or "display-p3" (phones' photos;
// no Debian package ships it: written here from its primaries and curve).
// A reader that ignores the profile shows other numbers than `background`.
inline bool profiledPhoto(const QString &path, const QColor &background, const QString &profile,
                          const QSize &size = QSize(320, 180), QString *failure = nullptr)
{
    const QString icc = QStringLiteral("/usr/share/color/icc/colord/");
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("up.png"));
    QString target = icc + QStringLiteral("AdobeRGB1998.icc");
    if (profile == QLatin1String("display-p3")) {
        target = work.filePath(QStringLiteral("p3.icc"));
        QFile file(target);
        const QByteArray bytes = QColorSpace(QColorSpace::DisplayP3).iccProfile();
        if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
    } else if (profile != QLatin1String("adobe-rgb")) {
        return false;
    }
    if (!QFileInfo::exists(icc + QStringLiteral("sRGB.icc"))) {
        if (failure)
            *failure = icc + QStringLiteral("sRGB.icc missing (colord-data)");
        return false;
    }
    return makeFolder(path) && upright(size, background).save(source, "PNG")
           && run(QStringLiteral("convert"), {source, "-profile", icc + QStringLiteral("sRGB.icc"), "-profile", target,
                                              "-quality", "95", path},
                  failure);
}

// A PNG of one colour at `alphaPercent` opacity (no marker: it is judged
// by its level).
inline bool translucentPng(const QString &path, const QColor &colour, int alphaPercent,
                           const QSize &size = QSize(320, 180), QString *failure = nullptr)
{
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("solid.png"));
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return makeFolder(path) && image.save(source, "PNG")
           && run(QStringLiteral("convert"), {source, "-alpha", "set", "-channel", "A", "-evaluate", "set",
                                              QStringLiteral("%1%").arg(alphaPercent), "+channel", path},
                  failure);
}

// The card of the colour rows: `colour` with a white block (the reference
// white) a quarter of the shorter side in the corner `corner` ("TL", "TR",
// "BL" or "BR"), which tells the clips of one card apart on a screen.
inline QColor cardColour() { return QColor(0xe0, 0x70, 0x00); }

inline QImage card(const QSize &size, const QColor &colour, const QString &corner)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const int side = qMin(size.width(), size.height()) / 4;
    const int left = corner.endsWith(QLatin1Char('R')) ? size.width() - side : 0;
    const int top = corner.startsWith(QLatin1Char('B')) ? size.height() - side : 0;
    for (int y = top; y < top + side; ++y)
        for (int x = left; x < left + side; ++x)
            image.setPixel(x, y, qRgb(255, 255, 255));
    return image;
}

// A clip of the card, as `kind` says: "sdr" (H.264, BT.709), "hlg" or "pq"
// (HEVC 10 bit, BT.2020, HLG or PQ, as phones record by default). Made with
// zscale from the card read as SDR BT.709: its white lands on the HDR
// reference white (203 cd/m2).
inline bool colourClip(const QString &path, const QColor &colour, const QString &corner, const QString &kind,
                       double seconds = 3, const QSize &size = QSize(320, 180), QString *failure = nullptr)
{
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("card.png"));
    if (!makeFolder(path) || !card(size, colour, corner).save(source, "PNG"))
        return false;
    const QString from = QStringLiteral("zscale=rin=full:min=gbr:tin=bt709:pin=bt709:r=tv:");
    QStringList arguments{"-v", "error", "-y", "-loop", "1", "-i", source, "-t", QString::number(seconds), "-r", "10"};
    if (kind == QLatin1String("sdr")) {
        arguments << "-vf" << from + QStringLiteral("t=bt709:p=bt709:m=bt709,format=yuv420p") << "-c:v" << "libx264"
                  << "-preset" << "veryfast" << "-color_primaries" << "bt709" << "-color_trc" << "bt709"
                  << "-colorspace" << "bt709";
    } else {
        const QString transfer = kind == QLatin1String("hlg") ? QStringLiteral("arib-std-b67") : QStringLiteral("smpte2084");
        arguments << "-vf" << from + QStringLiteral("t=%1:p=bt2020:m=bt2020nc:npl=203,format=yuv420p10le").arg(transfer)
                  << "-c:v" << "libx265" << "-x265-params"
                  << QStringLiteral("log-level=error:colorprim=bt2020:transfer=%1:colormatrix=bt2020nc").arg(transfer)
                  << "-tag:v" << "hvc1" << "-color_primaries" << "bt2020" << "-color_trc" << transfer
                  << "-colorspace" << "bt2020nc";
    }
    return run(QStringLiteral("ffmpeg"), arguments << path, failure);
}

// A card clip (HEVC 10 bit, 10 fps) whose first `seconds` are SDR BT.709
// with the white block at `sdrCorner`, and whose next `seconds` are PQ
// BT.2020 with it at `hdrCorner`: the colour tags change part-way, as in
// clips joined by an editor.
inline bool colourSwitchClip(const QString &path, const QColor &colour, const QString &sdrCorner,
                             const QString &hdrCorner, double seconds = 1, QString *failure = nullptr)
{
    QTemporaryDir work;
    const QString from = QStringLiteral("zscale=rin=full:min=gbr:tin=bt709:pin=bt709:r=tv:");
    QByteArray joined;
    const struct { QString filter; QString params; } parts[] = {
        {QStringLiteral("t=bt709:p=bt709:m=bt709"), QStringLiteral("colorprim=bt709:transfer=bt709:colormatrix=bt709")},
        {QStringLiteral("t=smpte2084:p=bt2020:m=bt2020nc:npl=203"),
         QStringLiteral("colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc")}};
    for (int i = 0; i < 2; ++i) {
        const QString png = work.filePath(QStringLiteral("card%1.png").arg(i));
        const QString raw = work.filePath(QStringLiteral("part%1.hevc").arg(i));
        if (!card(QSize(320, 180), colour, i == 0 ? sdrCorner : hdrCorner).save(png, "PNG"))
            return false;
        // Each part carries its own parameter sets in the stream.
        if (!run(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-loop", "1", "-i", png, "-t", QString::number(seconds), "-r", "10", "-vf",
                  from + parts[i].filter + QStringLiteral(",format=yuv420p10le"), "-c:v", "libx265", "-x265-params",
                  QStringLiteral("log-level=error:repeat-headers=1:") + parts[i].params, "-f", "hevc", raw},
                 failure))
            return false;
        QFile f(raw);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        joined += f.readAll();
    }
    const QString both = work.filePath(QStringLiteral("both.hevc"));
    QFile out(both);
    if (!makeFolder(path) || !out.open(QIODevice::WriteOnly) || out.write(joined) != joined.size())
        return false;
    out.close();
    return run(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-fflags", "+genpts", "-framerate", "10", "-f", "hevc",
                                          "-i", both, "-c", "copy", "-tag:v", "hev1", path},
               failure);
}

// The transfer and primaries ffprobe reads from a clip's video track
// ("arib-std-b67,bt2020").
inline QString colourTags(const QString &path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                            "stream=color_transfer,color_primaries", "-of", "csv=p=0", path});
    return probe.waitForFinished(60000) ? QString::fromLatin1(probe.readAllStandardOutput()).trimmed() : QString();
}

// An MKV of the SDR card with a subtitle track flagged default: a line of
// capitals over the lower part for the whole clip.
inline bool subtitledClip(const QString &path, const QColor &colour, const QString &corner, double seconds = 3,
                          const QSize &size = QSize(320, 180), QString *failure = nullptr)
{
    QTemporaryDir work;
    const QString clip = work.filePath(QStringLiteral("card.mp4"));
    const QString subtitles = work.filePath(QStringLiteral("card.srt"));
    QFile srt(subtitles);
    if (!srt.open(QIODevice::WriteOnly)
        || srt.write(QStringLiteral("1\n00:00:00,000 --> 00:%1,000\nHHHHHHHHHHHH\n\n")
                         .arg(QStringLiteral("%1:%2").arg(int(seconds) / 60, 2, 10, QLatin1Char('0')).arg(int(seconds) % 60, 2, 10, QLatin1Char('0')))
                         .toLatin1())
               < 0)
        return false;
    srt.close();
    return colourClip(clip, colour, corner, QStringLiteral("sdr"), seconds, size, failure)
           && run(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-i", clip, "-i", subtitles, "-map", "0", "-map", "1",
                                             "-c:v", "copy", "-c:s", "srt", "-disposition:s:0", "default", path},
                  failure);
}

// What a screen grab shows of a card drawn over `box`: the corner whose
// block is white (bright and grey; empty for none), that block's colour,
// the colour at the card's middle, and the share of the lower middle that
// is near white (a subtitle drawn over the card).
struct CardSighting
{
    QString corner;
    QColor white;
    QColor middle;
    double lowerWhite = 0;
};

inline QColor meanColour(const QImage &image, const QPoint &at, int radius)
{
    qint64 r = 0, g = 0, b = 0, n = 0;
    for (int y = at.y() - radius; y <= at.y() + radius; ++y)
        for (int x = at.x() - radius; x <= at.x() + radius; ++x)
            if (image.valid(x, y)) {
                const QRgb c = image.pixel(x, y);
                r += qRed(c), g += qGreen(c), b += qBlue(c), ++n;
            }
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

inline CardSighting findCard(const QImage &screen, const QRect &box)
{
    CardSighting seen;
    const QImage image = screen.convertToFormat(QImage::Format_RGB32);
    seen.middle = meanColour(image, box.center(), 2);
    const int dx = box.width() / 8, dy = box.height() / 8;
    const QList<QPair<QString, QPoint>> corners{{"TL", box.topLeft() + QPoint(dx, dy)},
                                                {"TR", box.topRight() + QPoint(-dx, dy)},
                                                {"BL", box.bottomLeft() + QPoint(dx, -dy)},
                                                {"BR", box.bottomRight() + QPoint(-dx, -dy)}};
    int best = -1;
    for (const auto &[name, at] : corners) {
        const QColor c = meanColour(image, at, 1);
        const int low = qMin(c.red(), qMin(c.green(), c.blue()));
        const int high = qMax(c.red(), qMax(c.green(), c.blue()));
        if (low >= 150 && high - low <= 40 && low > best) {
            best = low;
            seen.corner = name;
            seen.white = c;
        }
    }
    qint64 white = 0, all = 0;
    for (int y = box.top() + box.height() * 3 / 4; y < box.bottom(); ++y)
        for (int x = box.left() + box.width() / 4; x < box.right() - box.width() / 4; ++x, ++all) {
            const QRgb c = image.pixel(x, y);
            white += qRed(c) >= 200 && qGreen(c) >= 200 && qBlue(c) >= 200;
        }
    seen.lowerWhite = all ? double(white) / double(all) : 0;
    return seen;
}

// The distance of two colours in RGB (0-441).
inline int colourDistance(const QColor &a, const QColor &b)
{
    const int dr = a.red() - b.red(), dg = a.green() - b.green(), db = a.blue() - b.blue();
    return int(std::lround(std::sqrt(double(dr * dr + dg * dg + db * db))));
}

// Where a picture of one of `hues` shows on a screen grab, and where its
// marker is in it: "TL" upright, "TR" turned a quarter clockwise, "BR"
// upside down, "BL" a quarter counter-clockwise; an empty corner when the
// marker is not there. `level` is the brightness (0-255) at the middle of
// the picture. Pictures not on the screen are left out.
struct Sighting
{
    QRect box;
    QString corner;
    int level = 0;
};

inline QMap<int, Sighting> find(const QImage &screen, const QList<int> &hues)
{
    constexpr int kTolerance = 12;
    const int markerHue = marker().hsvHue();
    const QImage image = screen.convertToFormat(QImage::Format_RGB32);
    // Each pixel's hue, once: the hue it matches (index in `hues`), -2 for
    // the marker, -1 for none.
    QList<int> labels(qsizetype(image.width()) * image.height(), -1);
    struct Box
    {
        int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    };
    QList<Box> boxes(hues.size());
    const auto near = [](int a, int b) {
        const int d = qAbs(a - b) % 360;
        return qMin(d, 360 - d) <= kTolerance;
    };
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(line[x]);
            const int h = c.hsvHue();
            if (h < 0 || c.hsvSaturation() < 110 || c.value() < 50)
                continue;
            int &label = labels[qsizetype(y) * image.width() + x];
            if (near(h, markerHue)) {
                label = -2;
                continue;
            }
            for (qsizetype i = 0; i < hues.size(); ++i) {
                if (near(h, hues.at(i))) {
                    label = int(i);
                    Box &b = boxes[i];
                    b.left = qMin(b.left, x), b.right = qMax(b.right, x);
                    b.top = qMin(b.top, y), b.bottom = qMax(b.bottom, y);
                    break;
                }
            }
        }
    }
    QMap<int, Sighting> seen;
    for (qsizetype i = 0; i < hues.size(); ++i) {
        const Box &b = boxes.at(i);
        if (b.right < 0)
            continue;
        Sighting s;
        s.box = QRect(QPoint(b.left, b.top), QPoint(b.right, b.bottom));
        s.level = QColor(image.pixel(s.box.center())).value();
        qint64 sx = 0, sy = 0, n = 0;
        for (int y = b.top; y <= b.bottom; ++y)
            for (int x = b.left; x <= b.right; ++x)
                if (labels.at(qsizetype(y) * image.width() + x) == -2)
                    sx += x, sy += y, ++n;
        // The marker covers a quarter of the shorter side squared: a few
        // stray pixels are not it.
        const qint64 side = qMin(s.box.width(), s.box.height()) / 4;
        if (n >= side * side / 3 && n > 0) {
            const bool rightHalf = double(sx) / double(n) > s.box.center().x();
            const bool lowerHalf = double(sy) / double(n) > s.box.center().y();
            s.corner = lowerHalf ? (rightHalf ? QStringLiteral("BR") : QStringLiteral("BL"))
                                 : (rightHalf ? QStringLiteral("TR") : QStringLiteral("TL"));
        }
        seen.insert(hues.at(i), s);
    }
    return seen;
}

} // namespace MediaCorpus
