#include "halvek.h"

#include "datapath.h"
#include "fileutils.h"

#include <QDebug>
#include <QFileInfo>

#include <atomic>
#include <thread>

// The backup restore (states 70 and 71): the tree of "PRAVIX/BACKUP/" is
// copied over the data root, each file replacing its older copy whole, and
// the outcome goes to the server as a report.

namespace {

QString withSlash(QString path)
{
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

} // namespace

void Halvek::stepBackup()
{
    const QString backup = withSlash(dataPath(m_dirBackup));
    if (Indice_guide == 70) {
        if (!backup.isEmpty() && QFileInfo(backup).isDir()) {
            m_backupWaitTicks = 0;
            m_job.reset();
            Indice_guide = 71;
            return;
        }
        // The folder may still be on its way; it is not waited for without end.
        if (++m_backupWaitTicks > kBackupWaitTicks) {
            qDebug().noquote() << QStringLiteral("BackUp: no backup folder") << backup;
            m_backupWaitTicks = 0;
            sendReport(QStringLiteral("BackUpBad"), false, true);
            Indice_guide = 100;
        }
        return;
    }

    // 71: the copy runs beside the GUI thread; the machine polls it.
    if (!m_job) {
        auto job = std::make_shared<BackgroundJob>();
        m_job = job;
        std::thread([job, backup, root = withSlash(dataPath(QString()))] {
            job->ok = FileUtils::copyDirectoryRecursive(backup, root, false, true);
            job->done = true;
        }).detach();
        return;
    }
    if (!m_job->done)
        return;
    const bool ok = m_job->ok;
    m_job.reset();
    if (ok) {
        showOnItsScreen();
        sendReport(QStringLiteral("BackUpOK"), false, true);
    } else {
        sendReport(QStringLiteral("BackUpBad"), false, true);
    }
    Indice_guide = 100;
}
