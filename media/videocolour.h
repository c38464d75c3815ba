#pragma once

#include <QByteArray>
#include <QString>

#include <utility>

// Video in BT.2020, PQ or HLG (phones record HDR so by default) shown on the
// screen's SDR BT.709 by every player: the HDR reference white (203 cd/m²)
// becomes white and brighter parts are clipped, so a picture within the
// reference white looks as its SDR original, whichever player shows it.
// The conversions are the players' own: the OpenGL renderer tone-maps with
// the options below; where frames are converted on the CPU (the embedded
// player's software frames, the external players) the filter below is put
// in front of the output for such a file only, once its frames say so.
namespace VideoColour {

// The player's video filter that converts a frame to SDR BT.709.
const char *sdrFilter();

// Whether frames with these video parameters (as the player names them:
// "pq", "hlg", "bt.2020") are to be converted.
bool needsSdr(const QByteArray &gamma, const QByteArray &primaries);

// The filter that frames with these output parameters still need before
// the player's output (null for none): on the CPU paths sdrFilter() for
// what needsSdr(); for the OpenGL renderer, which converts the rest itself,
// HLG read with the filter's own system gamma, so that both show it alike.
const char *filterFor(const QByteArray &gamma, const QByteArray &primaries, const QByteArray &light,
                      bool software);

// The player options that make its OpenGL renderer do the same.
struct Option
{
    const char *name;
    const char *value;
};
const Option *gpuOptions(int *count);

// The line logged when a file is converted, for the file `what`.
QString logLine(const QString &what, const QByteArray &gamma, const QByteArray &primaries);

// The external players' script: it converts a file whose frames need it
// and prints kScriptMarker with the parameters, which the item logs.
QByteArray externalScript();
constexpr const char kScriptMarker[] = "video colour converted to SDR BT.709:";

} // namespace VideoColour
