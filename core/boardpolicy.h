#pragma once

#include <QString>

// What each board does differently on the screens: which video players it
// runs, which of them stop or start again at a slide's change, and what its
// pages preload. One row per platform name as platformNameFor() gives it
// ("macos", never "osx"); a name the table does not know gets the row of a
// board with none of these (the Qt video item, nothing external).
struct BoardPolicy
{
    // The external players run as processes: none, the Pi's player alone or
    // as a pair, or two mpv processes handing over.
    enum class ExternalBackend { None, PiSingle, PiPair, Mpv };

    // The screen's video back end: external player processes, the embedded
    // mpv pair, the Android surface; none of them means the Qt video item.
    bool externalPlayers = false;
    bool embeddedPair = false;
    bool androidSurface = false;
    // Two external players hand over as the embedded pair does.
    bool externalPair = false;
    // The Pi's own external player (its layer and window rules).
    bool piPlayer = false;
    ExternalBackend externalBackend = ExternalBackend::None;
    // A portrait screen is turned by the external player itself.
    bool playerTurnsPortrait = false;
    // The external mpv players draw through X11 with the fast software profile.
    bool softwareVideoOutput = false;
    // The external player stops at the end of each slide.
    bool stopsPlayerAtSlideEnd = false;
    // The external player is reset when a web slide starts, when a clock,
    // countdown or text widget starts, and when a weather, feed, code or
    // crowd widget starts.
    bool resetsPlayerForWeb = false;
    bool resetsPlayerForWidget = false;
    bool resetsPlayerForFeedWidget = false;
    // A video slide's picture and texts stay for the video to cover.
    bool videoCoversVisuals = false;
    // A slide other than a web slide hides the web page and forgets it.
    bool hidesWebOnLeave = false;
    // The next web slide's page loads ahead, during the slide before it.
    bool preloadsWebSlide = false;
    // The video's cover is laid at its load; elsewhere the player lays it
    // with its first frame.
    bool coverAtLoad = true;
    // Two video slides in a row: the next video starts without the wait of
    // a cold start.
    bool chainsVideos = true;
    // The box drives its display, sound and devices itself.
    bool drivesDisplay = false;
    // Price labels are burnt into the slide videos on the box.
    bool burnsPriceLabels = false;

    // The pair hand-over: the next video takes over at the end of the
    // playing one.
    bool pairHandover() const { return embeddedPair || externalPair; }
    // The board is known and plays through the Qt video item.
    bool qtVideo() const { return !externalPlayers && !embeddedPair && !androidSurface; }

    // The row of `platform`; the unknown row for any other name.
    static const BoardPolicy &of(const QString &platform);
};
