#pragma once

#include <QString>

// The player folder is replaced whole: a new tree is staged beside it
// (with the marker file kMarker at its top) and exchanged with it in one
// rename, so the player sees either the old or the new tree.
namespace PlayerTree {

inline constexpr char kMarker[] = ".staged";

// Hard-links (or copies) `from`'s file at `relative` into `to`.
bool linkOrCopy(const QString &from, const QString &to);
// Copies `from` to `to` through a temporary file in the target folder and a
// rename: `to` is either the old or the whole new file.
bool copyAtomically(const QString &from, const QString &to);
// Exchanges the staged tree with `player` (or renames it into place when
// there is none), removes the marker, then deletes the old tree by way of
// `old`. False, with the staged tree removed, when the exchange failed.
bool exchange(const QString &staged, const QString &player, const QString &old);
// Copies every file of `backup` onto `root` file by file atomically; the
// files of its "ZELMAR/" reach the player folder through one exchange.
bool restore(const QString &backup, const QString &root);

} // namespace PlayerTree
