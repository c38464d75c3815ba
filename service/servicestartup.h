#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <atomic>

// Start-up of the service program and its debug log.

// The daily debug log is written while this is on. Decided once at start;
// the command-file upload of a debug log turns it off while the file is sent.
extern std::atomic<bool> g_debugActive;
// Font scale for the access keypad, from the primary screen's density.
extern double g_fontRatio;

// Days after the start date in "DebugActif.txt" during which the debug log
// is written (the start day and the last day both count).
inline constexpr int kServiceDebugDays = 15;

// Font ratio for a logical DPI (truncated to an integer).
double serviceFontRatio(double logicalDpi);

// The text a message becomes in the debug log: "Debug: text" and so on; an
// info message gives the empty text.
QString serviceMessageText(QtMsgType type, const QString &message);

// Appends " [ti] hh:mm:ss [ui] " + text to folder + prefix + "-yy-MM-dd.txt"
// (CR LF on Windows, LF elsewhere). The prefix "Halvek" alone writes nothing.
void serviceLogFile(const QString &folder, const QString &prefix, const QString &text);
void serviceLogFileAt(const QString &folder, const QString &prefix, const QString &text,
                      const QDateTime &now);

// The process message handler: daily "QdebugHALVEK" log while debugging is
// on; a critical or fatal message ends the event loop.
void serviceMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Reads the debug switch "DebugActif.txt" of the data root, creating it with
// `today` when missing; true while `today` lies in its window.
bool isDebugActive(const QDate &today);
bool isDebugActive();

// The whole start of the service program; returns the exit code.
int runHalvek(int argc, char **argv);
