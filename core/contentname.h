#pragma once

#include <QString>

// Names of the content set as the server sends them ("IMAGE/Carte d'été.jpg").
// The installer stores them and the player shows them: both judge a name by
// these functions, so a file the installer accepts is one the player plays,
// and a name the player would refuse is never fetched.
namespace ContentName {

// One plain file name: not empty, not a folder or a parent (a "." or ".."
// part, as given or once percent-decoded), no separator, no control
// character, at most 255 bytes, and accepted by the path rule of
// ConfinedPath. "a..b.jpg", quotes, apostrophes, '#', '%' and spaces are
// ordinary characters: names never pass through a shell.
bool isPlainName(const QString &name);

// "IMAGE/", "VIDEO/", "TEXT/" or "DATA/" followed by one plain file name.
bool isMediaName(const QString &name);

// The `file:` URL the page loads for the media `name` of the player folder
// `playerFolder`; empty when the name is refused, with the installer's log
// line "Media name refused:" and the name as sent (forLog). The URL decodes
// to the very path the installer wrote: "%" in a name is encoded, never
// decoded into a separator. isMediaName logs nothing.
QString fileUrl(const QString &playerFolder, const QString &name);

// `name` for a log line: as sent, with only its control characters made
// visible (\r, \n, \t, \0, other ones as \xNN), so a search for the name
// finds it and no line is split.
QString forLog(const QString &name);

} // namespace ContentName
