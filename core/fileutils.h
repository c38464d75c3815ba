#pragma once

#include <QString>
#include <QStringList>
#include <QTime>

// File and version helpers shared by the service program and the
// supervision engine. They keep no state and may run in any thread.
namespace FileUtils {

// MD5 digest of the file's bytes as 32 upper-case hexadecimal digits, read
// in blocks (the file is never held whole). Empty when the file cannot be
// opened or a read fails: a digest of part of a file is no digest of it.
QString fileMd5(const QString &path);

// Time of day of the next system-update search: within two hours after
// `startHhmm` ("hhmm"), spread by `serial` (decimal; 0 when it is not a
// number) and by `draw`, a number from 0 to 500. Wraps past midnight. An
// invalid start gives an invalid time.
QTime nextUpdateSearchTime(const QString &startHhmm, const QString &serial, int draw);
// The same with a random draw; logs the start, the draw and the result.
QTime nextUpdateSearchTime(const QString &startHhmm, const QString &serial);

// Numeric value of a version text: every upper-case "V" removed, at most
// `decimals` digits kept after the first "."; 0 when the kept text is not a
// number ("2.10.5" with 3 decimals keeps "2.10." and gives 0).
double versionToNumber(const QString &version, int decimals);

// Copies the folder tree of `source` into `destination` (both ending in
// "/"), creating `destination` and its sub-folders when missing. Plain files
// go as Worker::copyFiles places them: an existing file is replaced only with
// `replaceExisting`, each arriving whole or not at all, and with
// `removeSource` a source file goes once the destination holds its name.
// Links are not followed, in the source or in the destination. True only
// when every file arrived (or was kept by choice); both folders must lie in
// the data tree. Equal texts: nothing to do, true.
bool copyDirectoryRecursive(const QString &source, const QString &destination, bool removeSource,
                            bool replaceExisting);

// Removes the plain, not hidden files lying directly in `folder` (a path
// ending in "/": names are appended to it as they are). Sub-folders stay.
// False when a file that exists could not be removed.
bool emptyDirectory(const QString &folder);

// The arguments of the `tar` run that lists an update archive for
// refusedArchiveMember().
QStringList archiveListingArguments(const QString &archive);

// What refuses an update archive, from its listing by `tar` with
// archiveListingArguments(): absolute or ".." members, links leading out
// of the folder (judged where they lead once the links of earlier members
// are followed), hard links to anything but an earlier member, devices.
// Empty when the archive may be unpacked.
QString refusedArchiveMember(const QByteArray &listing);

} // namespace FileUtils
