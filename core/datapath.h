#pragma once

#include <QString>

// Absolute path of a path relative to the data tree of this platform, brand,
// model and screen. May create the brand and model folder levels.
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
