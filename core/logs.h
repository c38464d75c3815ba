#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// Text logs of the data tree. Every call opens, writes and closes its file.

// Appends "**hh:mm:ss** text" to folder + prefix + "-yy-MM-dd.txt".
void logFile(const QString &folder, const QString &prefix, const QString &text);
// Appends to the day's event log "QEvents-yy-MM-dd.txt" of the data root;
// the first event of a day purges event logs older than a week.
void logEvent(const QString &text);
// Appends a time-stamped line to "DATA/LOG/" + name, capped in size.
void logLine(const QString &name, const QString &text);
// Rewrites the status record "DATA/LOG/ftp-status.tarvo" from 15 values.
void writeFtpStatus(const QStringList &values);

// The same writers at a given local time; the four above pass the current
// time. File names, time stamps and the purge age all follow `now`.
void logFileAt(const QString &folder, const QString &prefix, const QString &text,
               const QDateTime &now);
void logEventAt(const QString &text, const QDateTime &now);
void logLineAt(const QString &name, const QString &text, const QDateTime &now);
void writeFtpStatusAt(const QStringList &values, const QDateTime &now);
