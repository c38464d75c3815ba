#pragma once

#include <QString>

// Absolute path of a path relative to the data tree of this platform, brand,
// model and screen: the root followed by `relativePath` as given (a trailing
// "/" stays). May create the brand and model folder levels.
//
// The relative path obeys the rule of ConfinedPath: a ".." segment, a
// backslash, an absolute path, a drive letter, a control character or an
// over-long name is refused with a log line, and the result is then a null
// (empty) QString. Every file operation on an empty name fails, so the
// caller fails too. Check the result before building on it: appending to it
// gives a path relative to the working folder, and QDir("") is that folder.
QString dataPath(const QString &relativePath);

// File name without folders and without anything from its first ".";
// accepts "file://" URLs and Windows paths.
QString fileBaseName(const QString &pathOrUrl);

// Folder of the executable (Windows keeps "MAKER.tarvo" there), without
// trailing "/". Under KELVO_DATA_ROOT it is that folder's "bin" sub-folder.
QString executableFolder();

// Writable application-data location (Android), without trailing "/".
// Under KELVO_DATA_ROOT it is that folder.
QString appDataFolder();
