#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

// Every program the box starts goes through here: found by name on PATH (or
// given by absolute path), always with an argument list and never through a
// shell, its output capped and its run bounded in time. Tests put stand-in
// programs first on PATH.

struct LaunchOptions
{
    int timeoutMs = 30000;            // killed after this; <= 0: no limit (async only)
    qsizetype outputCap = 1 << 20;    // bytes kept of the output; the rest is read and dropped
    bool mergeChannels = true;        // standard error joins the output; false: dropped
    QByteArray input;                 // written to standard input, which is then closed
    QString workingDirectory;
    bool logArguments = true;         // false when an argument holds a secret
};

struct ProgramResult
{
    bool started = false;   // found and started
    bool timedOut = false;  // killed at the time-out
    bool crashed = false;   // ended by a signal
    int exitCode = -1;
    QByteArray output;      // at most outputCap bytes
    bool truncated = false; // more output was dropped

    bool ok() const { return started && !timedOut && !crashed && exitCode == 0; }
};
Q_DECLARE_METATYPE(ProgramResult)

class ProgramLauncher : public QObject
{
    Q_OBJECT

public:
    // The executable `program` names: an absolute path as it is when it is
    // executable, else the first match on PATH; empty when there is none.
    static QString find(const QString &program);

    // Starts a program that outlives the caller. False, with a log line, when
    // it cannot be found or started.
    static bool startDetached(const QString &program, const QStringList &arguments,
                              const QString &workingDirectory = QString(),
                              qint64 *pid = nullptr, bool logArguments = true);

    // Runs a program and waits for it on the calling thread, at most
    // options.timeoutMs (then it is killed). No event loop runs meanwhile.
    static ProgramResult run(const QString &program, const QStringList &arguments,
                             const LaunchOptions &options = {});

    // Starts the caller's own `process` (for programs whose output is read as
    // it comes, or that take keys on their input): found on PATH, argument
    // list, log line. The caller bounds what it reads. False when it cannot
    // start; the process then stays NotRunning.
    static bool start(QProcess *process, const QString &program, const QStringList &arguments,
                      bool logArguments = true);

    // Asynchronous runs, one at a time per object: finished() reports each.
    explicit ProgramLauncher(QObject *parent = nullptr);
    ~ProgramLauncher() override;

    // False (and no finished()) when a run is going on or the program cannot
    // be found or started; a start failure is also logged.
    bool launch(const QString &program, const QStringList &arguments,
                const LaunchOptions &options = {});
    bool isRunning() const;
    // Kills the running program; finished() reports it (crashed).
    void stop();

signals:
    void finished(const ProgramResult &result);

private:
    void readOutput();
    void onFinished(int exitCode, QProcess::ExitStatus status);

    QProcess *m_process = nullptr;
    QTimer m_timeout;
    LaunchOptions m_options;
    ProgramResult m_result;
};
