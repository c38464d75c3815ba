#pragma once

#include <QString>
#include <QStringList>

// The mailboxes the two programs share: plain key/value files ("DATA/HALVEK.txt",
// "DATA/COMMAND.txt") whose key "#200#" holds a pending command or "0". Each
// operation holds a QLockFile beside the file (file + ".lock") for its whole
// read-modify-write, so that an append of one program and a reset of the
// other never lose a word. Paths are relative to the data tree, as for getParam.
namespace Mailbox {

inline const QString kServiceMailbox = QStringLiteral("DATA/HALVEK.txt");
inline const QString kCommandMailbox = QStringLiteral("DATA/COMMAND.txt");
inline const QString kCommandKey = QStringLiteral("#200#");

// Whether a mailbox value means "nothing pending": "0", "NULL" or empty.
bool isEmptyWord(const QString &value);

// The value of `key`, read under the lock.
QString read(const QString &path, const QString &key = kCommandKey);

// Sets `key` to `value` under the lock.
bool write(const QString &path, const QString &key, const QString &value);

// Appends `value` to a pending value after `separator`, or sets it when
// nothing is pending, under the lock.
bool append(const QString &path, const QString &key, const QString &value,
            const QString &separator = QStringLiteral(";"));

// Writes `reset` under `key` only when the key still holds `expected`; true
// when it did. A word that changed since it was read is left for the next read.
bool resetIf(const QString &path, const QString &key, const QString &expected,
             const QString &reset = QStringLiteral("0"));

// Reads the pending value of `key` and resets it to "0" in one locked step;
// the empty text when nothing was pending.
QString take(const QString &path, const QString &key = kCommandKey);

// ---- Command lines in "#200#" ----
// A writer that finds a line still waiting appends its own behind it, joined
// with ";" (the format both programs and stored mailboxes use). The reader
// takes the lines back one at a time, in order. A ";" between double quotes
// belongs to its line (`bash -c "a; b"` stays whole), as the quotes are read
// when a line is cut into program and arguments.

// The lines of a mailbox text: cut at every ";" outside double quotes.
QStringList splitCommandLines(const QString &text);

// Appends `line` to the pending lines of `key` (or sets it when nothing is
// pending), under the lock. A quote left open is closed first, so that no
// line swallows the ones appended after it.
bool appendCommandLine(const QString &path, const QString &line, const QString &key = kCommandKey);

// As appendCommandLine, but a request repeated while the same line still
// waits last is not queued again (checked in the same locked step).
bool appendCommandLineOnce(const QString &path, const QString &line, const QString &key = kCommandKey);

// Takes the first pending line of `key` and leaves the others, under the
// lock; "0" once none is left. The empty text when nothing was pending.
QString takeCommandLine(const QString &path, const QString &key = kCommandKey);

// What one read of the pending lines took.
struct TakenLines
{
    QString text;      // the whole pending value; empty when nothing was pending
    bool reset = true; // false when "0" could not be written back (a full disk)
};

// Takes the whole pending value of `key` and resets it to "0", under the
// lock. When the disk refuses the lock file or the reset, the value is still
// read (writers replace the file whole, so it is never half-written) and
// returned with `reset` false: the caller takes it once and remembers it.
TakenLines takeCommandLines(const QString &path, const QString &key = kCommandKey);

// Puts `lines` back in front of whatever is pending under `key` (lines taken
// and not run yet), under the lock; false when they could not be written.
bool putBackCommandLines(const QString &path, const QStringList &lines, const QString &key = kCommandKey);

} // namespace Mailbox
