#pragma once

#include <QString>

// Names that come from outside (server lists, playlists, LAN peers, pages)
// and end up in a path of the data tree. One rule for every entry point:
// a name is refused, with a log line naming `what` and the name, when it
// holds a ".." segment (after percent-decoding and cleaning), a backslash,
// an absolute path, a drive letter, a control character, or more than 255
// bytes in one segment or 1024 in all. An empty name is accepted.
namespace ConfinedPath {

// The cleaned relative name ("a//b/./c" -> "a/b/c"), or a null QString when
// the name is refused.
QString cleanName(const QString &name, const char *what);

// `folder` + "/" + the cleaned name, checked to lie under `folder`; a null
// QString when refused. `folder` is trusted (the data root or one of its
// folders); a trailing "/" is allowed.
QString resolve(const QString &folder, const QString &name, const char *what);

// Whether `path` (absolute, trusted or not) lies under `folder` once both
// are cleaned; the folder itself counts as under.
bool isUnder(const QString &folder, const QString &path);

} // namespace ConfinedPath
