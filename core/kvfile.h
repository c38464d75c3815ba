#pragma once

#include <QByteArray>
#include <QString>

// Plain key/value files of the data tree: one line per key,
//   KEY="value"<CR><LF>
// closed by a bare "EMPREINTE=" line without line end. Settings files and
// the mailboxes shared with the service program use this format.

// Value of `key` in the file at dataPath(path); empty when the file cannot be
// opened or holds no such key. `check` is accepted for the callers that pass
// it and has no effect (plain files carry no digest).
QString getParam(const QString &key, const QString &path, int check = 0);

// Sets `key` to `value` in the file at dataPath(path), creating the file (and
// its last folder level) when missing. The file is replaced atomically.
bool setParam(const QString &key, const QString &value, const QString &path);

// Text of a key/value file's bytes: UTF-8 when they are valid UTF-8 (a
// byte-order mark is honoured), else Latin-1, so that files written as
// Latin-1 by the store writers read back whole.
QString decodeKvText(const QByteArray &bytes);

// Replaces the file at `path` with `bytes` through a temporary file in the
// same folder: a crash leaves the old or the new file, never a partial one.
bool replaceFileAtomically(const QString &path, const QByteArray &bytes);
