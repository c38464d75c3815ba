/*
 * Updates the main program one step per tick of majTimer, with indice_maj holding the step. Steps
 * 0 and 1 fetch the package, 2 works out its file name and makes it executable where needed, 3
 * launches it and 4 waits before ending; on Android an apk goes from 3 to the TV steps 10 to 15
 * instead. A step value without a case, normally 100, ends the run and resets the guide. The link
 * is copied at the start, and linkTimer rests from step 3 until the end.
 */
#include "halvek.h"

#include "datapath.h"
#include "globalsettings.h"
#include "programlauncher.h"
#include "seams.h"
#include "timerprocess.h"
#include "worker.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QUrl>

namespace {

// Ticks without download progress before the update is given up.
constexpr int kIdleTicks = 300;
// The wait after the package started, before the link resumes.
constexpr int kInstallWaitMs = 15000;

// Where the Android service keeps the packages it installed before.
const QString kAndroidPackages = QStringLiteral("/data/user/0/orvel.halvek/files/ORVEL/Dumaro");

bool makesExecutable(const QString &platform)
{
    static const QStringList linuxNames = {
        QStringLiteral("raspbian"),   QStringLiteral("raspberry3"), QStringLiteral("raspberry4"),
        QStringLiteral("raspberry5"), QStringLiteral("ubuntu"),     QStringLiteral("zadizuvuv-erur-uvur"),
    };
    return linuxNames.contains(platform);
}

// Either test is enough: the product type names the operating system, the platform names the
// board. A raspberry4 passes by its board even when its product type is not in the first list.
bool runsScript(const QString &productType, const QString &platform)
{
    static const QStringList scriptSystems = {QStringLiteral("raspbian"), QStringLiteral("ubuntu"),
                                              QStringLiteral("zadizuvuv-erur-uvur")};
    static const QStringList pis = {QStringLiteral("raspberry3"), QStringLiteral("raspberry4"),
                                    QStringLiteral("raspberry5")};
    return scriptSystems.contains(productType) || pis.contains(platform);
}

} // namespace

void Halvek::startMainProgramUpdate()
{
    // A second start while one runs only restarts the timer; the step goes on.
    majTimer->start();
}

void Halvek::setUpdateWaitDivisor(int divisor)
{
    // Values below 1 count as 1, which keeps the divisions valid. A divisor of 10 gives a tick of
    // 100 ms and an install wait of 1500 ms; kIdleTicks counts ticks, so its 300 then last 30
    // seconds instead of five minutes.
    m_updateWaitDivisor = qMax(1, divisor);
    majTimer->setInterval(qMax(1, 1000 / m_updateWaitDivisor));
}

bool Halvek::updateRunning() const
{
    return majTimer->isActive();
}

QString Halvek::packageFileName(const QString &link)
{
    // Read as the worker reads it, so the name is the one it stored the
    // package under (a query is no part of it).
    const QUrl url = QUrl::fromUserInput(link);
    const QString path = url.path(QUrl::FullyDecoded);
    // A path that ends in a slash names a folder, not a file. The empty result makes step 2 end
    // the update.
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return QString();
    return Worker::downloadFileName(url);
}

void Halvek::GuideMAJDumaro()
{
    qDebug().noquote() << QTime::currentTime().toString(QStringLiteral("hh:mm:ss-->"))
                              + QStringLiteral("Halvek-->indice_maj=") + QString::number(indice_maj);

    const TransferOwner self = TransferOwner::Update;
    const QString platform = GlobalSettings::getSystemBoard();
    switch (indice_maj) {
    case 0:
        removeMatchingFiles(Seams::systemPath(kAndroidPackages));
        // The later steps use this copy, so a change of LinkName during the run cannot make them
        // look for another package.
        m_updateLink = LinkName;
        requestDownload(self, m_updateLink, QString(), 2);
        indice_maj = 1;
        return;
    case 1: {
        // Counts up on every tick, while progress reports overwrite the count for the download at
        // the front of the queue. A download still waiting behind another one therefore counts as
        // idle too. The update is given up at 301, the first value above the limit.
        const int idle = countDownloadIdleTick(self);
        if (downloadStatus(self) == 2) {
            indice_maj = 2;
        } else if (downloadStatus(self) == 3 || idle > kIdleTicks) {
            if (idle > kIdleTicks)
                qDebug().noquote() << QStringLiteral("Update: no download progress for %1 s, given up").arg(idle);
            // Does nothing if the download has already failed; after an idle timeout it cancels
            // the one still pending.
            abandonDownload(self);
            indice_maj = 100;
        }
        return;
    }
    case 2:
        qDebug().noquote() << QStringLiteral("LinkName=") + m_updateLink;
        nameFile = packageFileName(m_updateLink);
        qDebug().noquote() << QStringLiteral("nameFile=") + nameFile;
        if (nameFile.isEmpty()) {
            indice_maj = 100;
            return;
        }
        if (makesExecutable(platform)) {
            const QString path = dataPath(nameFile);
            qDebug().noquote() << QStringLiteral("Changer les droits: chmod +x ") + path;
            // Done before the next step runs the file.
            LaunchOptions options;
            options.timeoutMs = 10000;
            ProgramLauncher::run(QStringLiteral("chmod"), {QStringLiteral("+x"), path}, options);
        }
        indice_maj = 3;
        return;
    case 3: {
        // Stays stopped through step 4 or the TV steps; the default case starts it again.
        linkTimer->stop();
        m_updateDelay->start(qMax(1, kInstallWaitMs / m_updateWaitDivisor));
        nameFile = packageFileName(m_updateLink);
        const QString path = dataPath(nameFile);
        const QString productType = Seams::productType();
        // Tested before the launch below, since an apk is not a program this system can start as a
        // process. Where neither this nor a launch applies, the guide still goes through the wait
        // of step 4.
        if (productType == QLatin1String("android") && nameFile.endsWith(QLatin1String(".apk"), Qt::CaseInsensitive)) {
            // An Android package goes to the TV through its own service.
            m_tvPackage = nameFile;
            indice_maj = 10;
            return;
        }
        if (runsScript(productType, platform)) {
            qDebug().noquote() << QStringLiteral("Exécution du script: ") + path;
            ProgramLauncher::startDetached(path, {});
        } else if (productType == QLatin1String("windows")) {
            qDebug().noquote() << QStringLiteral("Exécution du script: ") + path;
            ProgramLauncher::startDetached(path, {QStringLiteral("/VERYSILENT")});
        }
        indice_maj = 4;
        return;
    }
    case 4:
        if (m_updateDelay->status() == 1)
            indice_maj = 5;
        return;
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        stepTvInstall();
        return;
    default:
        majTimer->stop();
        linkTimer->start();
        // Back to 0, so that the next start begins with a new download.
        indice_maj = 0;
        return;
    }
}

// False means a missing folder or at least one file that could not be deleted; a folder without
// matches gives true. Subfolders are not entered, and one failure does not stop the rest.
bool Halvek::removeMatchingFiles(const QString &folder)
{
    QDir dir(folder);
    if (!dir.exists()) {
        qDebug().noquote() << QStringLiteral("Le dossier n'existe pas:") << folder;
        return false;
    }
    const QFileInfoList files =
        dir.entryInfoList({QStringLiteral("Orvel-Dumaro*")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    qDebug().noquote() << QStringLiteral("Fichiers trouvés:") << files.size();
    int removed = 0;
    int failed = 0;
    for (const QFileInfo &file : files) {
        if (QFile::remove(file.absoluteFilePath())) {
            qDebug().noquote() << QStringLiteral("✓ Supprimé:") << file.fileName();
            ++removed;
        } else {
            qDebug().noquote() << QStringLiteral("✗ Échec suppression:") << file.fileName();
            ++failed;
        }
    }
    qDebug().noquote() << QStringLiteral("\nRésumé:");
    qDebug().noquote() << QStringLiteral("  Supprimés:") << removed;
    qDebug().noquote() << QStringLiteral("  Échecs:") << failed;
    return failed == 0;
}
