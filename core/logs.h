#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// Text logs of the data tree. Every call opens, writes and closes its file.

// A daily file (logFile, logEvent) stops growing at this size: one line says
// that the rest of the day is dropped, and nothing more is written that day.
inline constexpr qint64 kDailyLogCap = 10 * 1024 * 1024;
// Daily files kept per prefix, today's included; older ones go at the first
// write of a day.
inline constexpr int kDailyLogsKept = 31;
// The line log starts over when a line would take it past this size.
inline constexpr qint64 kLineLogCap = 100000;

// Appends "**hh:mm:ss** text" to folder + prefix + "-yy-MM-dd.txt".
void logFile(const QString &folder, const QString &prefix, const QString &text);
// Appends to the day's event log "QEvents-yy-MM-dd.txt" of the data root;
// the first event of a day purges event logs older than a week.
void logEvent(const QString &text);
// Appends a time-stamped line to "DATA/LOG/" + name, capped in size.
void logLine(const QString &name, const QString &text);
// Rewrites the status record "DATA/LOG/ftp-status.tarvo" from 15 values.
void writeFtpStatus(const QStringList &values);

// Appends stamp + text and a line end to folder + prefix + "-yy-MM-dd.txt"
// under the same lock, cap and purge as logFile, for a program that stamps
// its lines its own way. The stamp also heads the line that closes a full day.
void logDailyAt(const QString &folder, const QString &prefix, const QString &stamp,
                const QString &text, const QDateTime &now);

// The same writers at a given local time; the four above pass the current
// time. File names, time stamps and the purge age all follow `now`.
void logFileAt(const QString &folder, const QString &prefix, const QString &text,
               const QDateTime &now);
void logEventAt(const QString &text, const QDateTime &now);
void logLineAt(const QString &name, const QString &text, const QDateTime &now);
void writeFtpStatusAt(const QStringList &values, const QDateTime &now);
