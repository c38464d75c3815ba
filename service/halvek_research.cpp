/*
 * Finds, fetches, checks and installs an update one small step per call of stepSystemProcedure,
 * which switches on Indice_guide; a step moves on by writing the next state there. Control runs
 * from the manifest through the choice of an entry, the version and brand test, the information
 * files and the package to verifyPackage, and for a tar archive on to unpackArchive and
 * runUpdateScript. Steps that wait poll shared fields: m_researchRequested for downloads, m_job
 * for the digest, m_unpackPhase for tar. m_indexUpdateSyst, set by chooseManifestEntry, selects
 * the manifest entry the later steps read. States 55, 60 and 65 end in researchResult, which
 * reports and cleans up.
 */
#include "halvek.h"
#include "updateserver.h"

#include "buildconfig.h"
#include "datapath.h"
#include "fileutils.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "programlauncher.h"
#include "seams.h"
#include "timerprocess.h"

#include <QDebug>
#include <QDir>
#include <QHash>
#include <QFileInfo>
#include <QUrl>

#include <atomic>
#include <thread>

// The system-update research: states 310 to 345 of the maintenance machine
// and their results 55, 60 and 65. The manifest of the platform says which
// boxes an update concerns; its package is downloaded, checked against the
// manifest's MD5 and installed, and the outcome goes to the server as a
// report.

namespace {

const QString kManifestName = QStringLiteral("update.vx");
// The information files of an update wait apart from the package: the
// update folder holds only what the checked package brings.
const QString kInfoFolder = QStringLiteral("PRAVIX/UPDATEINFO/");

QString stamp(const QString &format = QStringLiteral("hh:mm:ss-->"))
{
    return QTime::currentTime().toString(format);
}

// Ends in a slash because callers append file names directly. An empty data path stays empty
// instead of becoming "/", so that callers can test for it before they list or delete anything.
QString updateFolder()
{
    QString folder = dataPath(QStringLiteral("PRAVIX/UPDATE/"));
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace

QString Halvek::updateBase()
{
    return updateServerBase();
}

// A platform without an entry yields an empty string; state 311 then goes to 101 and no download
// is asked for.
QString Halvek::manifestPath(const QString &platform)
{
    static const QHash<QString, QString> paths = {
        {QStringLiteral("android"), QStringLiteral("kelvo/UPDATE_SYST_ANDROID/update.vx")},
        {QStringLiteral("ubuntu"), QStringLiteral("kelvo/UPDATE_SYST_UBUNTU/update.vx")},
        {QStringLiteral("raspbian"), QStringLiteral("kelvo/UPDATE_SYST/update.vx")},
        {QStringLiteral("raspberry4"), QStringLiteral("kelvo/UPDATE_SYST_RPI4/update.vx")},
        {QStringLiteral("raspberry3"), QStringLiteral("kelvo/UPDATE_SYST_RPI3/update.vx")},
        {QStringLiteral("windows"), QStringLiteral("kelvo/UPDATE_SYST_WINDOWS/update.vx")},
    };
    return paths.value(platform);
}

// The list is separated by semicolons, each part a single number or an inclusive range. With
// "100-200;305" the serials 100, 150, 200 and 305 are taken and 201 is not.
bool Halvek::serialListTakes(const QString &list, const QString &serial)
{
    // Texts that are not numbers count as 0, as they always did.
    const auto number = [](const QString &text) {
        bool ok = false;
        const qint64 value = text.trimmed().toLongLong(&ok);
        return ok ? value : 0;
    };
    const qint64 box = number(serial);
    const QStringList parts = list.split(QLatin1Char(';'));
    for (const QString &part : parts) {
        // The first dash splits the part, so a number is never read as negative: "-50" means 0 to
        // 50, while "50-" means 50 to 0 and matches nothing.
        const qsizetype dash = part.indexOf(QLatin1Char('-'));
        if (dash >= 0) {
            if (number(part.left(dash)) <= box && box <= number(part.mid(dash + 1)))
                return true;
        } else if (number(part) == box) {
            return true;
        }
    }
    return false;
}

void Halvek::planNextResearch()
{
    m_nextResearchTime = FileUtils::nextUpdateSearchTime(m_timeIndiceGuide.toString(QStringLiteral("hhmm")), m_serial);
}

// Manifest keys carry the entry number at their end: key "MLINK" with n = 3 reads "MLINK3".
QString Halvek::manifestValue(const QString &key, int n) const
{
    return m_manifest.getValue(key + QString::number(n));
}

// Does the work of one state and returns; the next state runs on the next call. A state number not
// listed here is set to 0, so a new state needs its own case before anything writes its number to
// Indice_guide.
void Halvek::stepSystemProcedure()
{
    switch (Indice_guide) {
    case 310:
        // State 60 reads this flag to decide about the report, so a value left from an earlier run
        // must not survive.
        m_noPackageFound = false;
        // A job of an earlier, interrupted run is not this one's.
        m_job.reset();
        Indice_guide = 311;
        break;
    case 311: {
        const QString path = manifestPath(GlobalSettings::getSystemBoard());
        m_urlUpdateSyst = path.isEmpty() ? QString() : updateBase() + path;
        qDebug().noquote() << QStringLiteral("CheckUpdateSyst: téléchargement du ficher LINK=") + m_urlUpdateSyst;
        Indice_guide = path.isEmpty() ? 101 : 312;
        break;
    }
    case 312:
        // An old manifest must not stand in for one that failed to come.
        QFile::remove(dataPath(m_dirDownload + kManifestName));
        requestDownload(TransferOwner::SystemUpdate, m_urlUpdateSyst, m_dirDownload, 1);
        // researchWait takes a false flag to mean that nothing was asked for and moves on at once,
        // so each request has to raise it before the waiting state is entered.
        m_researchRequested = true;
        Indice_guide = 313;
        break;
    case 313:
        researchWait(314, "CheckUpdateSyst:ERROR téléchargement du ficher link");
        break;
    case 314:
        // chooseManifestEntry reads 0 as "nothing chosen yet", so an index from an earlier
        // research would stop an "ALL" entry from being taken.
        m_indexUpdateSyst = 0;
        Indice_guide = 320;
        break;
    case 320:
        chooseManifestEntry();
        break;
    case 321:
        checkVersionAndBrand();
        break;
    case 330:
        logServiceEvent(QStringLiteral("Déclenchement MAJ SYST AUTOMATIQUE"));
        requestResearchFile(QStringLiteral("MLINKINFO"), "CheckUpdateSyst:Téléchargement fichier INFO=", 331);
        break;
    case 331:
        researchWait(332, "CheckUpdateSyst:ERROR téléchargement du ficher INFO");
        break;
    case 332:
        Indice_guide = 333;
        break;
    case 333:
        requestResearchFile(QStringLiteral("MLINKINFOTXT"), "CheckUpdateSyst:Téléchargement fichier INFOTXT=", 334);
        break;
    case 334:
        researchWait(335, "CheckUpdateSyst:ERROR téléchargement du ficher INFOTXT");
        break;
    case 335:
        Indice_guide = 336;
        break;
    case 336: {
        m_urlUpdateSyst = manifestValue(QStringLiteral("MLINK"), m_indexUpdateSyst);
        // A missing key is no address to look up.
        if (!isSetValue(m_urlUpdateSyst))
            m_urlUpdateSyst.clear();
        qDebug().noquote() << QStringLiteral("CheckUpdateSyst:Téléchargement fichier mise à jour=") + m_urlUpdateSyst;
        // Asked for even when empty: its failure ends the research.
        requestDownload(TransferOwner::SystemUpdate, m_urlUpdateSyst, m_dirUpdate, 0);
        m_researchRequested = true;
        Indice_guide = 337;
        break;
    }
    case 337:
        researchWait(338, "CheckUpdateSyst:ERROR téléchargement du ficher mise à jour");
        break;
    case 338:
        m_delayUpdateSyst->start(500);
        Indice_guide = 340;
        break;
    case 340:
        m_delayUpdateSyst->start(2000);
        Indice_guide = 341;
        break;
    case 341:
        // The delay started in state 340 has to run out before the package is looked for; until
        // then each call leaves the state as it is.
        if (m_delayUpdateSyst->status() == 1) {
            qDebug().noquote() << QStringLiteral("UpdateSyst: Mise à jour du système en cours...");
            Indice_guide = 342;
        }
        break;
    case 342:
        Indice_guide = 343;
        break;
    case 343:
        verifyPackage();
        break;
    case 344:
        unpackArchive();
        break;
    case 345:
        runUpdateScript();
        break;
    case 55:
    case 60:
    case 65:
        researchResult();
        break;
    case 70:
    case 71:
        stepBackup();
        break;
    default:
        Indice_guide = 0;
        break;
    }
}

// Polls the running download once per call. Status 2 leads to the state given as next; status 3,
// or an idle count above 300, ends the research and returns the machine to kStateLinkStart. In
// every other case the state stays and the next call asks again.
void Halvek::researchWait(int next, const char *error)
{
    if (!m_researchRequested) {
        // Nothing was asked for (an empty information link).
        Indice_guide = next;
        return;
    }
    const int status = downloadStatus(TransferOwner::SystemUpdate);
    if (status == 2) {
        m_researchRequested = false;
        Indice_guide = next;
        return;
    }
    // The count is taken only when the download has not finished, so a file that is complete is
    // never given up as stalled. The 301st idle tick is the first that counts as a stall.
    const bool stalled = countDownloadIdleTick(TransferOwner::SystemUpdate) > 300;
    if (status == 3 || stalled) {
        // A stalled transfer is still open and has to be given up here; one with status 3 has
        // already ended by itself.
        if (stalled)
            abandonDownload(TransferOwner::SystemUpdate);
        m_researchRequested = false;
        qDebug().noquote() << QString::fromUtf8(error);
        // Only the manifest wait plans the next search here. The later waits come after
        // checkVersionAndBrand, which has already planned it.
        if (Indice_guide == 313)
            planNextResearch();
        Indice_guide = kStateLinkStart;
    }
}

// Picks the entry for this box and leaves its number in m_indexUpdateSyst. An entry that names the
// serial wins over "ALL", and the last such entry wins over earlier ones: with "ALL" as entry 1,
// "5-9" as entry 2 and serial 7, the index goes from 1 to 2.
void Halvek::chooseManifestEntry()
{
    const QString path = dataPath(m_dirDownload + kManifestName);
    // Starts from an empty store, so that keys of the previous manifest cannot answer when the new
    // file is absent, too large or lacks them.
    m_manifest = ParamStore();
    const QFileInfo info(path);
    // The size is tested before the file is parsed. When it is refused the store stays empty, the
    // count below becomes 0 and the research ends as "no update".
    if (info.isFile() && info.size() <= kManifestLimit)
        m_manifest.loadParamCrypt(m_dirDownload + kManifestName, {QStringLiteral("ALL")});
    else
        qDebug().noquote() << QStringLiteral("CheckUpdateSyst: manifest missing or too large:") << path << info.size();

    bool ok = false;
    int count = m_manifest.getValue(QStringLiteral("MINDEX")).trimmed().toInt(&ok);
    if (!ok)
        count = 0;
    const QString serial = m_boxStore.getValue(QStringLiteral("NUMEROSERIE"));
    // A count outside 1 to 10 is not cut down but refused as a whole: with MINDEX at 11 no entry
    // is read.
    if (count >= 1 && count <= 10) {
        for (int n = 1; n <= count; ++n) {
            const QString entry = manifestValue(QStringLiteral("MSERIAL"), n);
            qDebug().noquote() << QStringLiteral("CheckUpdateSyst: CurrentSerialNumber=") + serial
                                      + QStringLiteral(" DownloadSerialNumber=") + entry.left(2048);
            if (entry == QLatin1String("ALL")) {
                if (m_indexUpdateSyst == 0)
                    m_indexUpdateSyst = n;
                continue;
            }
            if (serialListTakes(entry, serial))
                m_indexUpdateSyst = n;
            // -1 records that entries were read but did not name this box. It only selects the log
            // text below; like 0 it leads to no update.
            if (m_indexUpdateSyst == 0)
                m_indexUpdateSyst = -1;
        }
    }
    if (m_indexUpdateSyst > 0) {
        Indice_guide = 321;
        return;
    }
    qDebug().noquote() << (m_indexUpdateSyst == -1
                               ? QStringLiteral("CheckUpdateSyst: Aucune mise à jour disponible - Numéro serie pas concerné")
                               : QStringLiteral("CheckUpdateSyst: Aucune mise à jour disponible"));
    planNextResearch();
    Indice_guide = 100;
}

// Lets the update through only if its version is higher than the installed one and its brand fits.
// Only then are the folders cleared, so a refused entry leaves the files on disk as they are.
void Halvek::checkVersionAndBrand()
{
    const int n = m_indexUpdateSyst;
    m_version = m_boxStore.getValue(QStringLiteral("VERSION"));
    m_versionUpdateSyst = manifestValue(QStringLiteral("MVERSION"), n);
    qDebug().noquote() << QStringLiteral("CheckUpdateSyst: CurrentBoxVersion=") + m_version
                              + QStringLiteral(" DownloadVersion=") + m_versionUpdateSyst.left(2048);
    const QString brand = manifestValue(QStringLiteral("MBRAND"), n);
    // Equal versions count as installed. This is what keeps the box from installing the same
    // package again once VERSION has been written.
    if (FileUtils::versionToNumber(m_version, 3) >= FileUtils::versionToNumber(m_versionUpdateSyst, 3)) {
        qDebug().noquote() << QStringLiteral("CheckUpdateSyst:") + stamp() + tr("Version déjà installée");
        Indice_guide = 100;
    } else {
        qDebug().noquote() << QStringLiteral("CheckUpdateSyst:") + stamp(QStringLiteral("hh:mm:ss"))
                                  + QStringLiteral(" Marque=Marque=") + m_marque
                                  + QStringLiteral(" Modele=MBRAND=") + brand.left(2048);
        // MBRAND needs to be only a part of m_marque, upper and lower case being distinct: "AB"
        // fits "AB-1", "ab" does not. An empty MBRAND fits every box.
        if (!m_marque.contains(brand)) {
            Indice_guide = 100;
        } else {
            // Kept in a field because the comparison happens many ticks later, in verifyPackage.
            m_checksumUpdateSyst = manifestValue(QStringLiteral("MCS"), n);
            QDir().mkpath(updateFolder());
            // Nothing of an earlier run, files or unpacked folders, may pass
            // for part of this update.
            clearUpdateFolder(QString());
            FileUtils::emptyDirectory(dataPath(kInfoFolder));
            QDir().mkpath(dataPath(kInfoFolder));
            Indice_guide = 330;
        }
    }
    // Reached on all three outcomes, so the next search is already planned if a later download or
    // the check of the package fails.
    planNextResearch();
}

// Works as a pair with researchWait: the state given as next has to be a waiting one, which either
// polls the request or, when the link was not set, passes straight on.
void Halvek::requestResearchFile(const QString &key, const char *logText, int next)
{
    const QString url = manifestValue(key, m_indexUpdateSyst);
    qDebug().noquote() << QString::fromUtf8(logText) + url.left(2048);
    // Information files are optional: a key the manifest lacks is skipped
    // like an empty one.
    m_researchRequested = isSetValue(url);
    if (m_researchRequested)
        requestDownload(TransferOwner::SystemUpdate, url, kInfoFolder, 0);
    Indice_guide = next;
}

// Called again on each tick of state 343. The first call picks the package and starts the digest;
// the following ones return until it is done, then compare it and choose the way to install.
void Halvek::verifyPackage()
{
    // Second and later ticks: the digest runs beside the GUI thread.
    if (m_job) {
        if (!m_job->done)
            return;
        const QString digest = m_job->digest;
        // Released before any way out, since a job left here would make the next entry into state
        // 343 take an old digest for a new package.
        m_job.reset();
        const bool archive = DirUpdateSyst.endsWith(QLatin1String(".tar"), Qt::CaseInsensitive);
        qDebug().noquote() << QStringLiteral("UpdateSyst: ") + (archive ? QStringLiteral("(*.tar)") : QString())
                                  + QStringLiteral("ZipSource=") + DirUpdateSyst + QStringLiteral(" cheksum=")
                                  + m_checksumUpdateSyst.left(64) + QStringLiteral(" checksum calcule=") + digest;
        // An empty or unreadable digest, or an empty expected one, never
        // matches: a package is installed only when it is the one announced.
        const bool good = !digest.isEmpty() && digest == m_checksumUpdateSyst;
        // The comparison is exact, letter case and blanks included, so MCS must be written just as
        // fileMd5 writes its result.
        if (!good) {
            if (archive)
                logServiceEvent(QStringLiteral("MAJ SYST MAUVAIS CHK!!!"));
            qDebug().noquote() << QStringLiteral("UpdateSyst: Mauvais checksum!!!");
            Indice_guide = 60;
            return;
        }
        // An archive still has to be listed and unpacked. Both the delay and phase 0 must be set
        // before state 344 runs, because unpackArchive starts from them.
        if (archive) {
            m_delayUpdateSyst->start(3000);
            m_unpackPhase = 0;
            Indice_guide = 344;
            return;
        }
        // The installer: recorded only once it has started (on Android the
        // package stays for the system to install).
        if (GlobalSettings::getSystemBoard() != QLatin1String("android")
            && !ProgramLauncher::startDetached(DirUpdateSyst, {})) {
            qDebug().noquote() << QStringLiteral("UpdateSyst: installer did not start:") << DirUpdateSyst;
            Indice_guide = 60;
            return;
        }
        m_boxStore.setParamCrypt(QStringLiteral("DATA/BOX.tarvo"), QStringLiteral("VERSION"), m_versionUpdateSyst);
        Indice_guide = 50;
        return;
    }

    const QString folder = updateFolder();
    qDebug().noquote() << QStringLiteral("UpdateSyst: répertoire de la mise à jour (DirUpdateSyst)::") + folder;
    const bool android = GlobalSettings::getSystemBoard() == QLatin1String("android");
    QDir dir(folder);
    // An installer goes before an archive, and among several files the first by name without
    // regard to case is taken: "A.tar" before "b.tar", but "z.exe" before both. Links are left
    // out.
    QStringList names = dir.entryList({android ? QStringLiteral("*.apk") : QStringLiteral("*.exe")},
                                      QDir::Files | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase);
    if (names.isEmpty())
        names = dir.entryList({QStringLiteral("*.tar")}, QDir::Files | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase);
    // The folder is tested too because QDir reads an empty path as the current directory, whose
    // files could otherwise be taken for the package.
    if (names.isEmpty() || folder.isEmpty()) {
        m_noPackageFound = true;
        Indice_guide = 60;
        return;
    }
    // Kept for the whole installation: the later ticks use this path to start the installer or to
    // list and unpack the archive, so it must not change while the digest runs.
    DirUpdateSyst = folder + names.first();
    auto job = std::make_shared<BackgroundJob>();
    m_job = job;
    // The thread holds its own reference to the job and its own copy of the path, so it can finish
    // even after m_job has been reset. The digest has to be stored before done is set, because
    // verifyPackage reads it as soon as it sees done.
    std::thread([job, path = DirUpdateSyst] {
        job->digest = FileUtils::fileMd5(path);
        job->done = true;
    }).detach();
}

// Empties the update folder but keeps the folder itself. The argument is compared with the full
// path of each entry directly inside; an empty one keeps nothing.
void Halvek::clearUpdateFolder(const QString &keep)
{
    const QString folder = updateFolder();
    // Without this return an empty path would list, and then delete, the contents of the current
    // directory.
    if (folder.isEmpty())
        return;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.filePath() == keep)
            continue;
        // isDir follows links, so a link to a folder would pass as one. It is removed as a file,
        // which leaves its target alone.
        if (entry.isDir() && !entry.isSymLink())
            removePath(entry.filePath());
        else
            QFile::remove(entry.filePath());
    }
}

// Runs tar twice, to list and then to unpack, without waiting inside a call. m_unpackPhase ties
// the ticks to the finished handler: 0 waits for the delay and starts the listing, 1 lists, 2
// unpacks, 3 is success and 4 failure. The handler moves the phase from 1 and 2; only the ticks
// act on 0, 3 and 4 and change Indice_guide.
void Halvek::unpackArchive()
{
    // Created and connected once, then used for both runs and for later updates; connecting again
    // on each call would handle one result several times.
    if (!m_tar) {
        m_tar = new ProgramLauncher(this);
        connect(m_tar, &ProgramLauncher::finished, this, [this](const ProgramResult &result) {
            // A tar that ends after the machine has left state 344 must not change the phase of a
            // later run.
            if (Indice_guide != 344)
                return;
            const QString folder = updateFolder();
            // Nothing is unpacked until the complete list of members has passed. A listing cut off
            // at the output cap counts as a failure, since the members beyond the cut would go
            // unexamined.
            if (m_unpackPhase == 1) {
                const QString refused = result.ok() && !result.truncated
                                            ? FileUtils::refusedArchiveMember(result.output)
                                            : QStringLiteral("archive cannot be listed");
                if (!refused.isEmpty()) {
                    qDebug().noquote() << QStringLiteral("UpdateSyst: archive refused:") << refused;
                    m_unpackPhase = 4;
                    return;
                }
                const QString name = QFileInfo(DirUpdateSyst).fileName();
                qDebug().noquote() << QStringLiteral("Command tar:") << QStringLiteral("tar -xf ") + m_dirUpdate
                                                                        + QStringLiteral("/") + name;
                qDebug().noquote() << QStringLiteral("UpdateSyst: Décompression du fichier *.tar=") + name
                                          + QStringLiteral(" dans ") + folder;
                LaunchOptions options;
                options.timeoutMs = kUnpackTimeoutMs;
                options.outputCap = 64 * 1024;
                // Set before the launch, so that the result of this run is handled as that of the
                // unpacking and not as a second listing.
                m_unpackPhase = 2;
                if (!m_tar->launch(QStringLiteral("tar"),
                                   {QStringLiteral("-xf"), DirUpdateSyst, QStringLiteral("--directory"), folder,
                                    QStringLiteral("--no-same-owner")},
                                   options))
                    m_unpackPhase = 4;
                return;
            }
            if (m_unpackPhase == 2) {
                if (!result.ok())
                    qDebug().noquote() << QStringLiteral("UpdateSyst: tar failed:") << result.exitCode
                                       << QString::fromUtf8(result.output.left(2048));
                m_unpackPhase = result.ok() ? 3 : 4;
            }
        });
    }

    switch (m_unpackPhase) {
    case 0: {
        if (m_delayUpdateSyst->status() != 1)
            return;
        LaunchOptions options;
        options.timeoutMs = kUnpackTimeoutMs;
        options.outputCap = 16 * 1024 * 1024;
        // Keeps tar's own messages out of the output, which refusedArchiveMember reads as the list
        // of members.
        options.mergeChannels = false;
        m_unpackPhase = 1;
        if (!m_tar->launch(QStringLiteral("tar"), FileUtils::archiveListingArguments(DirUpdateSyst), options))
            m_unpackPhase = 4;
        return;
    }
    // The archive has to bring vxUpdate.sh at its top level as a regular file. isFile follows
    // links, hence the separate test; without a script the update ends in state 65 although tar
    // succeeded.
    case 3: {
        m_unpackPhase = 0;
        const QFileInfo script(updateFolder() + QStringLiteral("vxUpdate.sh"));
        Indice_guide = script.isFile() && !script.isSymLink() ? 345 : 65;
        return;
    }
    case 4:
        m_unpackPhase = 0;
        Indice_guide = 65;
        return;
    default:
        return; // tar runs
    }
}

// State 55 means that the script was started, not that it has finished: it runs detached and its
// outcome is not awaited.
void Halvek::runUpdateScript()
{
    const QString script = updateFolder() + QStringLiteral("vxUpdate.sh");
    const QFileInfo info(script);
    // Tested again because this runs on a later tick than the test in unpackArchive, and the file
    // may have changed in between.
    if (!info.isFile() || info.isSymLink()) {
        Indice_guide = 65;
        return;
    }
    qDebug().noquote() << QStringLiteral("UpdateSyst: Lancement du script vxUpdate.sh ¡ Process command: chmod -R 777 /home/KELVO/PRAVIX |")
                              + script + QStringLiteral(" &");
    LaunchOptions options;
    options.timeoutMs = 60000;
    // The result is not examined, so a chmod that fails does not hold back the script. The script
    // itself needs no execute right, as it is handed to bash as an argument.
    ProgramLauncher::run(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("777"), dataPath(QStringLiteral("PRAVIX"))},
                         options);
    if (!ProgramLauncher::startDetached(QStringLiteral("bash"), {script}, updateFolder())) {
        qDebug().noquote() << QStringLiteral("UpdateSyst: vxUpdate.sh did not start");
        Indice_guide = 65;
        return;
    }
    // Written only after a successful start, since checkVersionAndBrand would otherwise refuse
    // this version as installed at the next search. m_version keeps the old number, which the log
    // line of state 55 still needs.
    m_boxStore.setParamCrypt(QStringLiteral("DATA/BOX.tarvo"), QStringLiteral("VERSION"), m_versionUpdateSyst);
    logServiceEvent(QStringLiteral("Version MAJ SYST INSTALLE:") + m_versionUpdateSyst);
    Indice_guide = 55;
}

// Each result sets the state that follows, so it is handled once and not again on the next tick.
void Halvek::researchResult()
{
    switch (Indice_guide) {
    case 55:
        // INDIC_COMMAND and indice_Command, set further down, are two separate fields.
        INDIC_COMMAND = 1;
        logServiceEvent(tr("MAJ SYST OK!!!!") + m_version + QStringLiteral(" --> ") + m_versionUpdateSyst);
        Indice_guide = 300;
        sendReport(QStringLiteral("MAJ_SYST_") + m_versionUpdateSyst + QStringLiteral("_OK"), true, false);
        FileUtils::emptyDirectory(dataPath(m_dirDownload));
        // The script just started runs from the unpacked update and may use
        // its files for minutes: the folder is cleared when the next
        // research begins, not under the running script.
        planNextResearch();
        indice_Command = 0;
        break;
    case 60:
        indice_Command = 0;
        // Finding no package is not reported to the server; a wrong checksum or an installer that
        // did not start is.
        if (!m_noPackageFound)
            sendReport(QStringLiteral("BAD NOSUCCESS"), true, false);
        Indice_guide = 100;
        FileUtils::emptyDirectory(dataPath(m_dirDownload));
        FileUtils::emptyDirectory(dataPath(kInfoFolder));
        break;
    case 65:
        logServiceEvent(QStringLiteral("MAJ SYST BAD!!!!") + m_version + QStringLiteral(" --> ") + m_versionUpdateSyst);
        sendReport(QStringLiteral("BAD-NOSUCCESSMAJSYST"), true, false);
        Indice_guide = 100;
        FileUtils::emptyDirectory(dataPath(m_dirDownload));
        // A half-unpacked tree goes too.
        clearUpdateFolder(QString());
        FileUtils::emptyDirectory(dataPath(kInfoFolder));
        planNextResearch();
        indice_Command = 0;
        break;
    default:
        break;
    }
}

// The backup flag selects which owner's upload is tested and used. With onlyIfIdle a report that
// meets a running upload is dropped and not queued, so callers cannot count on its arrival.
void Halvek::sendReport(const QString &text, bool onlyIfIdle, bool backup)
{
    const TransferOwner owner = backup ? TransferOwner::Backup : TransferOwner::SystemUpdate;
    if (onlyIfIdle && uploadStatus(owner) == 1) {
        qDebug().noquote() << QStringLiteral("report skipped, an upload runs:") << text;
        return;
    }
    requestReport(owner, text);
}
