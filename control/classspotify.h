#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>

class QTimer;

// Keeps the spotifyd receiver of the box running as a child of the main
// program: started at once, its output logged (with the song title when a
// line holds one between angle brackets), started again whenever it ends.
// Destroying the object stops the daemon for good.
class classSpotify : public QObject
{
    Q_OBJECT

public:
    // A daemon that keeps ending soon after its start is started again
    // ever more slowly, from kFirstRestartMs doubling up to kMaxRestartMs;
    // one that ran kStableRunMs or longer is restarted after kFirstRestartMs.
    static constexpr int kFirstRestartMs = 1000;
    static constexpr int kMaxRestartMs = 60000;
    static constexpr qint64 kStableRunMs = 10000;

    explicit classSpotify(QObject *parent = nullptr);
    ~classSpotify() override;

    // "/home/KELVO/spotifyd" (under the data-root replacement when set).
    static QString programPath();

private slots:
    void readResultCommandExecuteSpotify();
    void finishedExecuteSpotify(int exitCode, QProcess::ExitStatus exitStatus);

private:
    void startSpotify();

    QProcess *m_process = nullptr;
    QTimer *m_restartTimer = nullptr;
    QElapsedTimer m_runTime;
    int m_restartDelayMs = kFirstRestartMs;
};
