#pragma once

#include <QDate>
#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <atomic>

class Kelvo;

// Written on the GUI thread, read by whichever thread logs.
extern std::atomic<bool> debugEnabled;     // daily "Qdebug" file
extern std::atomic<bool> liveDebugEnabled; // live buffer for the server

// Lines waiting to be sent to the server while live debugging is on. Any
// access holds liveLogBufferMutex; takeLiveLogBuffer() is the usual reader.
// It keeps at most kLiveLogLimit characters, the newest ones, so a box that
// cannot reach its server does not grow without end.
extern QString liveLogBuffer;
extern QMutex liveLogBufferMutex;
inline constexpr qsizetype kLiveLogLimit = 1024 * 1024;

// Returns the buffered lines and empties the buffer in one step.
QString takeLiveLogBuffer();

// The one root back end once start-up has created it; cleared when it goes.
extern std::atomic<Kelvo *> kelvoInstance;

// The line the handler writes for a message: "Debug: text" and so on; empty
// for a type it does not know.
QString formatMessage(QtMsgType type, const QString &text);

// Process-wide message handler: daily log, live buffer, and the image-memory
// and display failures that need a reboot or a restart.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);

// Reads the debug switch "DebugActif.txt" of the data root (creating it with
// today's date when missing); true while debugging is on for `today`.
bool checkDebugActif(const QDate &today);
bool checkDebugActif();

// The server's debug commands, relayed by Kelvo.
void onActiveDebug();
void onDesActiveDebug();
void onActiveDebugLive();
void onDesActiveDebugLive();
