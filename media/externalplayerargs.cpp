/*
 * Builds the arguments that start omxplayer or mpv on a screen, builds the command lines sent to a
 * running mpv, and reads positions and durations back from the text the players print. The
 * functions keep no state between calls; what differs per board is looked up in BoardPolicy.
 * computeWindow settles the window and orientation texts in the form of the board's player, and
 * omxCommon or mpvCommon puts such texts on the command line. Sources go through schemeOf, which
 * tells network streams from files.
 */
#include "externalplayerargs.h"

#include "boardpolicy.h"

#include <cctype>

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QUrl>

namespace ExternalPlayer {

namespace {

// Two characters at `at` read as a number; anything else reads as 0, as the
// players' fields are fixed-width.
int twoDigits(const QByteArray &chunk, qsizetype at)
{
    // A field cut off by the end of the chunk reads as 0; without this check mid() would return
    // the one digit left and give a wrong number.
    if (at < 0 || at + 2 > chunk.size())
        return 0;
    bool ok = false;
    const int v = chunk.mid(at, 2).toInt(&ok);
    // toInt accepts a sign, so a text such as "-5" would come out negative; it reads as 0 instead.
    return ok && v >= 0 ? v : 0;
}

// `text` as a JSON string: quotes, backslashes and every control character
// escaped, so that a value can neither end the string nor the line.
QString quoted(const QString &text)
{
    QString out = QStringLiteral("\"");
    out.reserve(text.size() + 2);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            // The rest of C0, DEL and C1, and the two Unicode line breaks
            // that some readers take for line ends.
            if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0) || c.unicode() == 0x2028
                || c.unicode() == 0x2029)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

} // namespace

bool isOmxBoard(const QString &platform)
{
    return BoardPolicy::of(platform).piPlayer;
}

Backend backendFor(const QString &platform, bool singlePlayer)
{
    // `singlePlayer` counts only for the PiPair policy; the other policies fix the backend
    // whatever it says.
    switch (BoardPolicy::of(platform).externalBackend) {
    case BoardPolicy::ExternalBackend::PiSingle: return Backend::OmxSingle;
    case BoardPolicy::ExternalBackend::PiPair: return singlePlayer ? Backend::OmxSingle : Backend::OmxPair;
    case BoardPolicy::ExternalBackend::Mpv: return Backend::MpvPair;
    case BoardPolicy::ExternalBackend::None: break;
    }
    return Backend::None;
}

// `text` holds seven comma-separated integers: X, Y, width, height, rotation, screen width and
// screen height. An empty text and the transient geometries below return before `accepted` is set,
// which tells them from a result to apply.
Window computeWindow(const QString &text, int screen, const QString &platform,
                     const QString &rotation, int decalageX)
{
    Window result;
    if (text.isEmpty())
        return result;
    // Geometry the page writes for a while on the first screen before its
    // layout settles; taking it would move the player off screen.
    if (screen == 1
        && (text.contains(QLatin1String("312,416,312,416,0,624,832"))
            || text.contains(QLatin1String("312,0,312,416,0,624,832")))) {
        qDebug() << "Probleme OMXPlayer";
        return result;
    }
    // From here on the result is accepted even when the text proves unusable: it then falls back
    // to an unturned 1920x1080 window at the origin.
    result.accepted = true;
    const bool omx = isOmxBoard(platform);

    const QStringList fields = text.split(QLatin1Char(','));
    int v[7] = {};
    bool valid = fields.size() == 7;
    for (int i = 0; valid && i < 7; ++i) {
        bool ok = false;
        // An empty field fails the conversion too, so "0,0,,1080,0,1920,1080" takes the fallback.
        v[i] = fields.at(i).trimmed().toInt(&ok);
        // A field that is not a number (letters, or too long for an int)
        // makes the whole geometry unusable rather than silently 0.
        valid = ok && qAbs(v[i]) <= 100000;
    }
    if (!valid) {
        result.window = omx ? QStringLiteral("0,0,1920,1080") : QStringLiteral("1920x1080+0+0");
        result.orientation = QStringLiteral("0");
        return result;
    }
    const int X = v[0], Y = v[1], W = v[2], H = v[3], O = v[4], SW = v[5], SH = v[6];
    // The rotation setting matters only on a screen taller than wide, and only on boards whose
    // policy has the player turn the picture.
    const bool portraitTest = SW < SH && BoardPolicy::of(platform).playerTurnsPortrait;
    int turn = 0; // 90, -90 or 0 from the screen rotation setting
    if (portraitTest && rotation == QLatin1String("1"))
        turn = 90;
    else if (portraitTest && rotation == QLatin1String("3"))
        turn = -90;
    // A rotation given in the geometry wins over the setting; the setting's turn is used only when
    // O is 0.
    const int R = (O == 0 && turn != 0) ? turn : O;

    if (O == 90)
        result.orientation = QStringLiteral("90");
    else if (O == -90)
        result.orientation = QStringLiteral("270");
    else if (turn == 90)
        result.orientation = QStringLiteral("90");
    else if (turn == -90)
        result.orientation = QStringLiteral("270");
    else
        result.orientation = QStringLiteral("0");

    auto join = [](std::initializer_list<int> n) {
        QStringList parts;
        for (int x : n)
            parts << QString::number(x);
        return parts.join(QLatin1Char(','));
    };
    // omxplayer's window is two corners, not a position and a size: X=100, Y=50, W=640, H=360
    // unturned gives "100,50,740,410".
    if (omx) {
        if (R == 90)
            result.window = join({SH - H - Y, X, SH - Y, W});
        else if (R == -90)
            result.window = join({Y, X, Y + H, W});
        else if (X == 1920) {
            // A left edge of exactly 1920 stands for the second output: the window starts again at
            // 0 there and takes the full 1920 width whatever W says, while Y and H are kept.
            result.secondHdmi = true;
            result.window = join({0, Y, 1920, Y + H});
        } else
            result.window = join({X, Y, X + W, Y + H});
        return result;
    }
    // The shift moves only an unturned mpv window: the omxplayer case has already returned, and
    // the turned cases below leave it out.
    if (decalageX != 0)
        qDebug().noquote() << QStringLiteral("<--API_OMXPLAYER-->Ecran->decalageX=%1").arg(decalageX);
    auto geometry = [](int w, int h, int x, int y) {
        return QStringLiteral("%1x%2+%3+%4").arg(w).arg(h).arg(x).arg(y);
    };
    // Turned by 90, width and height swap and the left edge is measured from the far side of the
    // screen: X=100, Y=200, W=300, H=400 on a screen 1920 high gives "400x300+1320+100".
    if (R == 90)
        result.window = geometry(H, W, SH - H - Y, X);
    else if (R == -90)
        result.window = geometry(H, W, Y, X);
    else
        result.window = geometry(W, H, X + decalageX, Y);
    return result;
}

QString positionText(int ms)
{
    if (ms <= 0)
        return QStringLiteral("0");
    // Each unit is the total less what the larger units took, with milliseconds cut off: 3725000
    // gives 1 hour, 62 - 60 = 2 minutes and 3725 - 3720 = 5 seconds, so "01:02:05".
    const int hours = ms / 3600000;
    const int minutes = ms / 60000 - hours * 60;
    const int seconds = ms / 1000 - (ms / 60000) * 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'));
}

namespace {

// The scheme of an address "scheme://...", lower-cased; empty for a path.
QString schemeOf(const QString &source)
{
    // The "//" is required, so "file:/data/a.mp4" has no scheme here; localPath catches that form
    // by its "file:" prefix.
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
    return scheme.match(source).captured(1).toLower();
}

} // namespace

bool isStream(const QString &source)
{
    // Only network streams: the players' other schemes open files and
    // devices of the box (lists of files, raw devices, other protocols).
    static const QStringList network{QStringLiteral("rtsp"), QStringLiteral("rtp"), QStringLiteral("rtmp"),
                                     QStringLiteral("srt"),  QStringLiteral("udp"), QStringLiteral("http"),
                                     QStringLiteral("https")};
    return network.contains(schemeOf(source));
}

QString localPath(const QString &source)
{
    // A stream, or an address of a scheme the box does not play, names no
    // local file.
    const QString scheme = schemeOf(source);
    if (!scheme.isEmpty() && scheme != QLatin1String("file"))
        return QString();
    if (!source.startsWith(QLatin1String("file:")))
        return source;
    QString literal = source.mid(5);
    while (literal.startsWith(QLatin1String("//")))
        literal.remove(0, 1);
    // The undecoded name is tried first because a file name may itself hold "%20" or "#", which
    // QUrl would decode or take for a fragment.
    if (QFileInfo(literal).isFile())
        return literal;
    // No file has the literal name, so the address is decoded, here to "/data/a b.mp4". The result
    // is not checked: a caller that needs the file to exist must test it.
    const QString decoded = QUrl(source).toLocalFile();
    return decoded.isEmpty() ? literal : decoded;
}

QStringList omxCommon(const OmxCommon &c)
{
    // The list is for a program that launches omxplayer: the options before the path are the
    // launcher's, those after it omxplayer's. The order must stay, as "-o" appears on both sides
    // with different meanings.
    QStringList a{QStringLiteral("-o"), QStringLiteral("0"), QStringLiteral("-i"),
                  QStringLiteral("0"), QStringLiteral("/usr/bin/omxplayer"),
                  QStringLiteral("--win"), c.window};
    if (c.secondHdmi)
        a << QStringLiteral("--display=7");
    // "--pos" takes the next item as its value, so an empty position has to become "0" or the
    // following option would be swallowed.
    a << QStringLiteral("--orientation") << c.orientation << QStringLiteral("--alpha")
      << QStringLiteral("255") << QStringLiteral("--pos")
      << (c.positionText.isEmpty() ? QStringLiteral("0") : c.positionText);
    // The brand is tested first, so it overrides `sortieAudio`.
    QString audio = QStringLiteral("hdmi");
    if (c.brand == QLatin1String("LUMBRA"))
        audio = QStringLiteral("alsa");
    else if (c.sortieAudio == 1)
        audio = QStringLiteral("local");
    a << QStringLiteral("-o") << audio;
    QString mode = QStringLiteral("Letterbox");
    if (c.aspectMode == 1)
        mode = QStringLiteral("fill");
    else if (c.aspectMode == 3)
        mode = QStringLiteral("stretch");
    a << QStringLiteral("--aspect-mode") << mode;
    if (c.loop)
        a << QStringLiteral("--loop");
    a << QStringLiteral("--no-osd");
    return a;
}

QStringList omxVolume(bool radio, int volume)
{
    if (radio)
        return {};
    // The percentage maps linearly to omxplayer's millibels: 0 gives -4000, 50 gives -2000 and 100
    // gives 0, the unchanged level. Out-of-range values are clamped first, so the sound is never
    // amplified.
    const int v = qBound(0, volume, 100);
    return {QStringLiteral("--vol=%1").arg(v * 40 - 4000)};
}

QStringList omxProbe(const QString &source)
{
    // The second "-i" is omxplayer's own: it prints the stream's information and exits without
    // playing. parseOmxDuration reads the "Duration: " text of such output.
    return {QStringLiteral("-o"), QStringLiteral("0"), QStringLiteral("-i"), QStringLiteral("0"),
            QStringLiteral("/usr/bin/omxplayer"), QStringLiteral("-i"), source};
}

QStringList mpvCommon(const MpvCommon &c)
{
    QStringList a{QStringLiteral("--geometry=") + c.window,
                  QStringLiteral("--video-rotate=") + c.orientation, QStringLiteral("--no-border")};
    if (!c.positionText.isEmpty())
        a << QStringLiteral("--start=") + c.positionText;
    a << QStringLiteral("--ontop") << QStringLiteral("--no-window-dragging")
      << QStringLiteral("--no-input-cursor");
    // Looping wins over holding the last frame, since a looping file has no end to hold.
    if (c.loop)
        a << QStringLiteral("--loop-file");
    else if (c.holdLastFrame)
        a << QStringLiteral("--keep-open=yes");
    // Subtitle tracks are never drawn, as on the embedded player.
    a << QStringLiteral("--no-osc") << QStringLiteral("--sid=no");
    if (BoardPolicy::of(c.platform).softwareVideoOutput)
        a << QStringLiteral("--vo=x11") << QStringLiteral("--profile=sw-fast");
    return a;
}

QStringList mpvWindowId(quint64 id)
{
    // With id 0 the option is left out and mpv opens a window of its own.
    if (id == 0)
        return {};
    return {QStringLiteral("--wid=") + QString::number(id)};
}

Box parseGeometry(const QString &geometry)
{
    // The whole text must match. The sign is captured with the offset, so "800x600-10+20" gives x
    // = -10; the comma form used for omxplayer does not match and returns the box as constructed.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("(\\d{1,5})x(\\d{1,5})([+-]\\d{1,5})([+-]\\d{1,5})")));
    const QRegularExpressionMatch m = form.match(geometry);
    Box b;
    if (!m.hasMatch())
        return b;
    b.width = m.captured(1).toInt();
    b.height = m.captured(2).toInt();
    b.x = m.captured(3).toInt();
    b.y = m.captured(4).toInt();
    return b;
}

QStringList mpvAudio(bool radio, const QString &source)
{
    if (!radio)
        return {};
    const bool stream = source.contains(QLatin1String("http")) || source.contains(QLatin1String("rtsp"));
    return {stream ? QStringLiteral("--mute=no") : QStringLiteral("--mute=yes")};
}

QStringList mpvOverlay(const QStringList &playlistText, int index, const QString &source)
{
    // An index outside the list, an empty entry and the word "NULL" each mean that this item has
    // no overlay.
    if (index < 0 || index >= playlistText.size())
        return {};
    const QString entry = playlistText.at(index);
    if (entry.isEmpty() || entry == QLatin1String("NULL"))
        return {};
    const QString path = localPath(entry);
    if (path.isEmpty() || path.startsWith(QLatin1Char('-')) || !QFileInfo(path).isFile()) {
        qDebug().noquote() << "Le fichier texte" << entry << "n'existe pas!!!!";
        return {};
    }
    // The filter graph below needs a video track from the played source, which a sound file lacks.
    // A stream has no local path, so its type is not looked up and the overlay stays.
    const QString played = localPath(source);
    if (!played.isEmpty()
        && QMimeDatabase().mimeTypeForFile(played).name().startsWith(QLatin1String("audio/"))) {
        qDebug().noquote() << "Text picture" << entry << "shown by the page:" << source << "is sound only";
        return {};
    }
    // vid1 is the played source's picture and vid2 the external file's, laid over it. The label
    // "myoverlay" lets later commands address the filter while it runs.
    return {QStringLiteral("--lavfi-complex=[vid1][vid2]overlay@myoverlay[vo]"),
            QStringLiteral("--external-file=") + path};
}

qint64 parseOmxDuration(const QByteArray &chunk)
{
    const qsizetype i = chunk.indexOf("Duration: ");
    if (i < 0)
        return -1;
    // The offsets count from the "D", the label being 10 characters long: "Duration: 00:01:02.50"
    // gives 62 s and 50 hundredths, so 62500 ms.
    const qint64 h = twoDigits(chunk, i + 10);
    const qint64 m = twoDigits(chunk, i + 13);
    const qint64 s = twoDigits(chunk, i + 16);
    const qint64 cs = twoDigits(chunk, i + 19);
    return ((h * 60 + m) * 60 + s) * 1000 + cs * 10;
}

qint64 parseOmxPosition(const QByteArray &chunk)
{
    const qsizetype i = chunk.indexOf("M:");
    if (i < 0)
        return -1;
    // Both markers must be in the chunk: a number cut off before " V:" gives -1 instead of a
    // position that is too small.
    const qsizetype j = chunk.indexOf(" V:", i + 2);
    if (j < 0)
        return -1;
    bool ok = false;
    const qint64 us = chunk.mid(i + 2, qMin<qsizetype>(j - i - 2, 32)).trimmed().toLongLong(&ok);
    // Microseconds become milliseconds, 1234567 giving 1234. An unreadable or negative number
    // gives 0, unlike the -1 for a missing status.
    return ok && us >= 0 ? us / 1000 : 0;
}

MpvStatus parseMpvStatus(const QByteArray &chunk)
{
    MpvStatus st;
    // "V: " is also found inside "AV: ", so files with and without sound both count as having a
    // picture.
    qsizetype i = chunk.indexOf("V: ");
    st.picture = i >= 0;
    // A file of sound only: "A: 00:00:01 / 00:00:03", never "V: ".
    for (qsizetype from = 0; i < 0;) {
        const qsizetype a = chunk.indexOf("A: ", from);
        if (a < 0)
            return st;
        // After a line start, a space or the terminal's "clear line" code.
        if (a == 0 || !std::isalnum(static_cast<unsigned char>(chunk.at(a - 1)))
            || (a >= 3 && chunk.mid(a - 3, 3) == "\x1b[K"))
            i = a;
        // A refused match, such as the end of "DATA: ", is stepped over by one character so that
        // the search moves on.
        from = a + 1;
    }
    // "V: " and "A: " are equally long, so the same offsets serve both: "AV: 00:01:05 / 00:03:00"
    // gives a position of 65000 and, from the part after the slash, a duration of 180000.
    st.positionMs = ((qint64(twoDigits(chunk, i + 3)) * 60 + twoDigits(chunk, i + 6)) * 60
                     + twoDigits(chunk, i + 9))
                  * 1000;
    const qsizetype j = chunk.indexOf("/ ");
    if (j >= 0)
        st.durationMs = ((qint64(twoDigits(chunk, j + 2)) * 60 + twoDigits(chunk, j + 5)) * 60
                         + twoDigits(chunk, j + 8))
                      * 1000;
    return st;
}

QByteArray mpvCommandLine(const QStringList &items)
{
    QStringList used;
    // Items must already be JSON texts, as nothing is escaped here. The first empty item ends the
    // command; an empty string meant as a value arrives as two quotes, so it is still sent.
    for (const QString &item : items) {
        if (item.isEmpty())
            break;
        used << item;
    }
    // mpv reads one command per line, so the closing newline is what completes it.
    return QByteArrayLiteral("{\"command\":[") + used.join(QLatin1Char(',')).toUtf8()
         + QByteArrayLiteral("]}\n");
}

QByteArray mpvSetPropertyLine(const QString &property, const QString &value)
{
    // The value goes out as a JSON string even when it is a number or a flag.
    return mpvCommandLine({quoted(QStringLiteral("set_property")), quoted(property), quoted(value)});
}

QString mpvSocketName(const QString &dataDir, int screen, bool second)
{
    const QString tail = (second ? QStringLiteral("mpvsocket2-screen") : QStringLiteral("mpvsocket-screen"))
                       + QString::number(screen);
    // `dataDir` must end with a slash, as "TEMP/" is appended directly.
    const QString name = dataDir + QStringLiteral("TEMP/") + tail;
    // The length is counted in UTF-8 bytes, not characters, because a Unix socket address has a
    // fixed number of bytes for the path.
    if (name.toUtf8().size() <= MaxSocketPath)
        return name;
    // The digest is taken from the full name, so the same directory and screen give the same
    // socket on each call, while boxes' different data directories stay apart in the shared
    // temporary directory.
    const QByteArray digest =
        QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QDir::tempPath() + QStringLiteral("/kelvo-") + QString::fromLatin1(digest) + QLatin1Char('-')
         + tail;
}

} // namespace ExternalPlayer
