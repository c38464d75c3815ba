#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A cupsd of the test's own: private ServerRoot and spool in a temporary
// folder, a local socket as its only listener (exported as CUPS_SERVER while
// the object lives, for `lp` and the print-support module), job files kept
// after printing, and raw queues that print to /dev/null.
class CupsServer
{
public:
    struct Queue
    {
        QString name;
        bool accepting = true;
    };

    CupsServer();
    ~CupsServer();
    CupsServer(const CupsServer &) = delete;
    CupsServer &operator=(const CupsServer &) = delete;

    // False, with the reason in `failure`, when cupsd does not come up or
    // does not list the queues within `timeoutMs`.
    bool start(const QList<Queue> &queues, QString *failure = nullptr, int timeoutMs = 15000);
    void stop();

    QString socketPath() const;
    // The spooled copy of a job's first document ("d<job>-001"), and its
    // control file ("c<job>": the job's IPP attributes); empty when absent.
    QByteArray jobDocument(int job) const;
    QByteArray jobControl(int job) const;
    // Job numbers spooled so far, in order (a job counts once its document
    // is in the spool; its attributes follow).
    QList<int> jobs() const;
    // Waits until `count` jobs are complete in the spool.
    bool waitJobs(int count, int timeoutMs = 10000) const;
    QString errorLog() const;

private:
    QString path(const QString &relative) const;

    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_oldServer;
    bool m_exported = false;
};
