/*
 * Answers what a platform does differently by looking its name up in a constant table and handing
 * back that row. Nothing is computed or changed at run time, so callers share the same rows, and a
 * new board is a new row here.
 */
#include "boardpolicy.h"

#include <array>

namespace {

using Backend = BoardPolicy::ExternalBackend;

// Pairs a platform name with its policy. The policies are filled by position, and most columns are
// bool, so a field inserted or moved in BoardPolicy shifts the values after it, often without a
// compile error.
struct Row
{
    const char *name;
    BoardPolicy policy;
};

// Columns, in the order of BoardPolicy's fields: externalPlayers,
// embeddedPair, androidSurface, externalPair, piPlayer, externalBackend,
// playerTurnsPortrait, softwareVideoOutput, stopsPlayerAtSlideEnd, resetsPlayerForWeb,
// resetsPlayerForWidget, resetsPlayerForFeedWidget, videoCoversVisuals,
// hidesWebOnLeave, preloadsWebSlide, coverAtLoad, chainsVideos,
// drivesDisplay, burnsPriceLabels.
const std::array<Row, 10> Table{{
    {"raspbian",            {true,  false, false, false, true,  Backend::PiSingle, false, false, true,  true,  true,  true,  true,  false, false, true,  false, false, false}},
    {"raspberry3",          {true,  false, false, false, true,  Backend::PiSingle, true,  false, true,  true,  true,  true,  true,  false, true,  true,  false, true,  true}},
    {"raspberry4",          {true,  false, false, false, true,  Backend::PiPair,   true,  false, true,  true,  true,  true,  true,  false, true,  true,  true,  true,  true}},
    {"raspberry5",          {false, true,  false, false, false, Backend::Mpv,      false, true,  true,  true,  false, true,  false, true,  true,  false, true,  false, true}},
    {"ubuntu-20.04",        {false, true,  false, false, false, Backend::Mpv,      false, false, false, false, false, false, false, true,  true,  false, true,  false, false}},
    {"ubuntu",              {false, true,  false, false, false, Backend::Mpv,      false, false, false, false, false, false, true,  true,  true,  false, true,  false, false}},
    {"windows",             {false, true,  false, false, false, Backend::Mpv,      false, false, true,  true,  false, false, true,  true,  true,  false, true,  false, false}},
    {"macos",               {false, true,  false, false, false, Backend::None,     false, false, true,  true,  false, false, false, true,  true,  false, true,  false, false}},
    {"android",             {false, false, true,  false, false, Backend::None,     false, false, false, false, false, false, false, true,  true,  false, true,  false, false}},
    {"zadizuvuv-erur-uvur", {true,  false, false, true,  false, Backend::Mpv,      false, true,  false, true,  true,  true,  true,  true,  true,  false, true,  false, false}},
}};

// Keeps the defaults of the struct: coverAtLoad and chainsVideos are true and the other flags
// false, so qtVideo() holds.
const BoardPolicy Unknown{};

} // namespace

// The reference points into static storage and can be kept.
const BoardPolicy &BoardPolicy::of(const QString &platform)
{
    // The whole name must match, case included: "ubuntu-20.04" never falls into the "ubuntu" row,
    // whatever the row order, and "macOS" gets the unknown row.
    for (const Row &row : Table)
        if (platform == QLatin1String(row.name))
            return row.policy;
    return Unknown;
}
