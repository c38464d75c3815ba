#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the external video item builds before it starts a player: windows,
// command lines, the texts it reads back from the players and the lines of
// mpv's JSON socket. Pure functions of their arguments, so that every form
// can be checked without a player.
namespace ExternalPlayer {

enum class Backend { None, OmxSingle, OmxPair, MpvPair };

// The omxplayer boards; every other platform plays through mpv.
bool isOmxBoard(const QString &platform);
Backend backendFor(const QString &platform, bool singlePlayer);

struct Window
{
    bool accepted = false;   // false: the write changes nothing
    QString window;          // omxplayer "--win" rectangle or mpv "--geometry"
    QString orientation;     // "0", "90" or "270"
    bool secondHdmi = false; // a window at x 1920 goes to the second HDMI output
};

// The window of a page geometry "X,Y,W,H,O,SW,SH". `rotation` is the screen
// rotation of the settings ("#300#"), `decalageX` the x of the target screen.
Window computeWindow(const QString &text, int screen, const QString &platform,
                     const QString &rotation, int decalageX);

// Start position for the players: "hh:mm:ss", or "0" for 0.
QString positionText(int ms);

// The local file a source or text-image entry names: the path of a "file:"
// URL (taken literally first, so that "#" and "%" in names survive, then
// URL-decoded), or the text itself. Empty for an address of any other
// scheme.
QString localPath(const QString &source);
// A network stream address: rtsp, rtp, rtmp, srt, udp, http or https.
bool isStream(const QString &source);

struct OmxCommon
{
    QString window;
    bool secondHdmi = false;
    QString orientation;
    QString positionText;
    QString brand;
    int sortieAudio = 0;
    int aspectMode = 0;
    bool loop = false;
};
// "-o 0 -i 0 /usr/bin/omxplayer" and the options shared by both players.
QStringList omxCommon(const OmxCommon &c);
// "--vol=" for the volume 0..100 (clamped); none while a radio plays.
QStringList omxVolume(bool radio, int volume);
QStringList omxProbe(const QString &source);

struct MpvCommon
{
    QString window;
    QString orientation;
    QString positionText; // empty: no "--start="
    bool loop = false;
    QString platform;
    // Without loop: the player keeps its last frame at the end instead of
    // quitting, so that a late slide change never shows black.
    bool holdLastFrame = false;
};
QStringList mpvCommon(const MpvCommon &c);
// "--wid=<id>": mpv draws in the native window `id` that the box owns (so
// that the box can stack the two players); none for 0.
QStringList mpvWindowId(quint64 id);
// The window box "WxH+X+Y" of an mpv geometry; an invalid rectangle when the
// text is not one.
struct Box { int x = 0, y = 0, width = -1, height = -1; bool valid() const { return width > 0 && height > 0; } };
Box parseGeometry(const QString &geometry);
// "--mute=" while a radio plays: streams keep their sound, files are muted.
QStringList mpvAudio(bool radio, const QString &source);
// The text image drawn over the video of `source`; none when the entry names
// no file, or when `source` is a file of sound only (mpv cannot lay a
// picture over a video the file lacks and would not play it at all; the
// page shows the text itself).
QStringList mpvOverlay(const QStringList &playlistText, int index, const QString &source);

// omxplayer's "Duration: hh:mm:ss.cc" in ms; -1 without the marker.
qint64 parseOmxDuration(const QByteArray &chunk);
// omxplayer's status "M:<µs> V:" in ms; -1 without the marker.
qint64 parseOmxPosition(const QByteArray &chunk);

struct MpvStatus
{
    qint64 positionMs = -1; // -1: no "V: " nor "A: " in the chunk
    qint64 durationMs = -1; // -1: no "/ " in the chunk
    bool picture = false;   // "V: " (or "AV: "): the file has a picture
};
MpvStatus parseMpvStatus(const QByteArray &chunk);

// One command line of mpv's JSON socket: the items are JSON already.
QByteArray mpvCommandLine(const QStringList &items);
QByteArray mpvSetPropertyLine(const QString &property, const QString &value);

// Socket of player A (second = false) or B of a screen under the data
// folder `dataDir` (ends with "/"). A name longer than a Unix socket allows
// moves to the system's temporary folder under a digest of the long name.
QString mpvSocketName(const QString &dataDir, int screen, bool second);
constexpr int MaxSocketPath = 107;

} // namespace ExternalPlayer
