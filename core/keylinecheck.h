#pragma once

#include <QString>

// Checks shared by the writers of key/value files and enciphered stores,
// so that every writer refuses the same things and the readers and writers
// take a file for the same kind of store.
namespace KeyLine {

// The key of the trailer line. The writers renew the trailer themselves, and
// the store readers take a file holding this text anywhere for a plain store.
inline constexpr char kTrailerKey[] = "EMPREINTE";

// isValidKey and not the trailer's key, with a debug line naming `writer`
// when the key is refused.
bool acceptWrittenKey(const QString &key, const char *writer);

// Whether `value` holds no CR or LF: either would end its line, and the
// value could not read back. A debug line names `writer` when it is refused.
bool acceptValue(const QString &key, const QString &value, const char *writer);

} // namespace KeyLine
