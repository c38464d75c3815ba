#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringView>

// Plain key/value files of the data tree: one line per key,
//   KEY="value"<CR><LF>
// closed by a bare "EMPREINTE=" line without line end. Settings files and
// the mailboxes shared with the service program use this format.

// Value of `key` in the file at dataPath(path); empty when the file cannot be
// opened or holds no such key. `check` is accepted for the callers that pass
// it and has no effect (plain files carry no digest).
QString getParam(const QString &key, const QString &path, int check = 0);

// Every key of the file at dataPath(path) with its value, as getParam reads
// them (the first line of a key holds), from one read of the file. Empty
// when the file cannot be opened.
QHash<QString, QString> readParams(const QString &path);

// Sets `key` to `value` in the file at dataPath(path), creating the file (and
// its last folder level) when missing. The file is replaced atomically.
bool setParam(const QString &key, const QString &value, const QString &path);

namespace KvText {
// The bytes of a key/value file after setting `key` to `value` in
// `existing` (nullptr: a new file), as setParam writes them; false when the
// key or value is refused or `existing` is an enciphered store. `where`
// names the file in log lines.
bool withKey(const QByteArray *existing, const QString &key, const QString &value, QByteArray *out,
             const QString &where);
} // namespace KvText

// Text of a key/value file's bytes: UTF-8 when they are valid UTF-8 (a
// byte-order mark is honoured), else Latin-1, so that files written as
// Latin-1 by the store writers read back whole.
QString decodeKvText(const QByteArray &bytes);

// Replaces the file at `path` with `bytes` through a temporary file in the
// same folder: a crash leaves the old or the new file, never a partial one.
bool replaceFileAtomically(const QString &path, const QByteArray &bytes);

// Whether a value read from a file or a store is set: the store readers give
// "NULL" for a missing key, and callers treat it like the empty text.
bool isSetValue(const QString &value);

// The key line KEY="value" and the trailer, shared by every writer of the
// format (plain files, enciphered stores, the status record).
namespace KeyLine {

// The trailer mark. Only a line that starts with it is a trailer; the same
// text inside a value is not.
inline constexpr char kTrailer[] = "EMPREINTE=";

// Whether `key` may stand in a key line: not empty, and no "=", double quote
// or control character, any of which would change how the line is read.
bool isValidKey(QStringView key);
// isValidKey, and a debug line naming `writer` when the key is refused.
bool acceptKey(const QString &key, const char *writer);

// KEY="value" without line end. CR and LF are removed from the value, as
// every reader removes them, so that a value never starts another line.
QString format(const QString &key, const QString &value);

// Whether one line (without its line end) is a trailer line.
bool isTrailer(QStringView line);
// Start of the trailer of a text: its last line that begins with the
// trailer mark; -1 when there is none.
qsizetype findTrailer(QStringView text);
qsizetype findTrailer(QByteArrayView bytes);

} // namespace KeyLine
