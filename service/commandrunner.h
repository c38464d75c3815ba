#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

// Runs the service program's command lines, one part at a time, in the order
// they were given. A part is a program and its arguments (a double-quoted
// word is one argument without its quotes), started by name through the
// program launcher, never through a shell. The next part starts when the
// previous one finishes or fails to start; a part still running after the
// hold limit is logged and ended (terminated, then killed with whatever it
// started), and no longer holds the queue.
class CommandRunner : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDefaultHoldLimitMs = 10 * 60 * 1000;
    // Parts waiting at most; more are dropped with a log line.
    static constexpr int kMaxWaiting = 1000;
    // Output of one part logged at most; the rest is read and dropped.
    static constexpr qsizetype kMaxLoggedOutput = 64 * 1024;
    // A released part gets this long to end on TERM before it is killed.
    static constexpr int kTerminateGraceMs = 5000;

    explicit CommandRunner(QObject *parent = nullptr);
    ~CommandRunner() override;

    void setHoldLimitMs(int ms);

    // Cuts `line` at ";" and queues every part that names a program behind
    // what is already waiting. The numbers of the parts queued, in order.
    QList<quint64> enqueueLine(const QString &line);
    // Queues one command as it is, ";" included. Its number names it in
    // partEnded; 0 when the queue is full and the command was dropped.
    quint64 enqueueCommand(const QString &command);

    // Parts queued and not started yet.
    int waiting() const { return int(m_queue.size()); }
    // Whether a part holds the queue.
    bool isBusy() const { return m_current != nullptr; }

    // The program and arguments of one command; "/home/KELVO..." and
    // "/mnt/hos-data/KELVO..." follow the data root of the test seam.
    static QStringList splitCommand(const QString &command);

signals:
    // A queued part's process has started.
    void partStarted(quint64 number, const QString &command);
    // A queued part ends here once: when its process finishes (started true,
    // with its exit code; also for a part the hold limit released) or when it
    // cannot start (started false, -1). `number` counts the queued parts from 1.
    void partEnded(quint64 number, const QString &command, bool started, int exitCode);
    // A part still running at the hold limit no longer holds the queue and
    // is ended; its end still comes as partEnded.
    void partReleased(quint64 number, const QString &command);

private:
    // The part's number, 0 when the queue is full.
    quint64 queuePart(const QString &part);
    void startNext();
    void onOutput(QProcess *process);
    void onFinished(QProcess *process, int exitCode);
    void onHoldExpired();
    // TERM to the part and everything it started, KILL after the grace.
    void endReleased(QProcess *process);

    struct Part
    {
        quint64 number;
        QString command;
    };
    QList<Part> m_queue;
    quint64 m_lastNumber = 0;
    QProcess *m_current = nullptr; // the part holding the queue
    QTimer m_holdTimer;
};
