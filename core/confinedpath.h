#pragma once

#include <QString>

// Names that come from outside (server lists, playlists, LAN peers, pages)
// and end up in a path of the data tree. One rule for every entry point:
// a name is refused, with a log line naming `what` and the name, when it
// holds a ".." segment (also "x..", "...." or ".. ", which some file
// systems or older cleaners turn into a parent), a backslash, an absolute
// path, a drive letter, a control character, or more than 255 bytes in one
// segment or 1024 in all. Each check also applies to the name as a server
// would read it once percent-decoded ("%2e%2e/"). An empty name is accepted.
namespace ConfinedPath {

// The cleaned relative name ("a//b/./c" -> "a/b/c"), or a null QString when
// the name is refused.
QString cleanName(const QString &name, const char *what);

// Why `name` is refused by the rule above ("backslash", "parent folder",
// ...), without a log line; null when it is accepted.
const char *refusal(const QString &name);

// `folder` + "/" + the cleaned name, checked to lie under `folder`; a null
// QString when refused. `folder` is trusted (the data root or one of its
// folders); a trailing "/" is allowed. An empty folder refuses every name.
QString resolve(const QString &folder, const QString &name, const char *what);

// Whether the absolute `path` lies under `folder` (or is the folder): it
// begins with the cleaned folder and the part below it obeys the name rule
// above. A ".." in `path` is never resolved: such a path is under nothing.
// An empty folder or path is under nothing. Logs nothing: the caller says
// what it refused.
bool isUnder(const QString &folder, const QString &path);

} // namespace ConfinedPath
