/*
 * Carries out a system update as a chain of numbered states. Each call of stepSystemUpdate does
 * the work of one state and writes the next number to Indice_guide, so downloads, pauses and tar
 * are polled rather than waited for. Data flows from the manifest, through the entry chosen for
 * this serial number, to a package whose checksum must match before it is started or unpacked.
 * What later states need, such as version, checksum and archive name, is kept in members, so the
 * states must run in order.
 */
#include "pravix.h"

#include "controller.h"
#include "datapath.h"
#include "fileutils.h"
#include "globalsettings.h"
#include "logs.h"
#include "paramstore.h"
#include "programlauncher.h"
#include "seams.h"
#include "updateserver.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

const QString kManifest = QStringLiteral("PRAVIX/DOWNLOAD/update.vx");
// The information files of an update wait apart from the package: the update
// folder holds only what the checked package brings, and the script and
// programs are taken from there.
const QString kInfoDir = QStringLiteral("PRAVIX/UPDATEINFO/");
// State 320 compares the file size with this cap before any key is read. A larger manifest leaves
// the entry at 0 and ends like a manifest without an update.
constexpr qint64 kManifestCap = 16 * 1024 * 1024;
// An archive is given this long to unpack before the update is failed.
constexpr int kTarTimeoutMs = 600000;

QString updateBase()
{
    return updateServerBase();
}

// Text that isn't a whole number yields 0, the same as a real "0"; blanks around the digits are
// accepted, so " 12 " gives 12.
qint64 number(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

QString manifestValue(const QString &key)
{
    return getParamCrypt(key, kManifest);
}

// Empties the update folder of files, links and unpacked folders alike (links
// are removed, never followed): nothing of an earlier run may pass for part
// of this update.
void clearFolder(const QString &folder)
{
    if (folder.isEmpty())
        return; // never the working directory
    // QDir::System is needed on Unix: without it Qt leaves out links whose target is gone, and
    // they would survive the clearing.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        // isDir() is also true for a link to a folder, hence the extra link test: such a link goes
        // to QFile::remove, which deletes the link and leaves its target alone. A failed removal
        // is logged and the loop goes on.
        const bool removed = entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                                 : QFile::remove(entry.filePath());
        if (!removed)
            qWarning().noquote() << "UpdateSyst: cannot remove" << entry.filePath();
    }
}

} // namespace

// Looks the board up in a fixed table; several boards share a folder, so "raspberry5" gives the
// base address plus "kelvo/UPDATE_SYST_UBUNTU/update.vx". A board not listed yields an empty
// string, which state 311 takes as the end of the search.
QString Pravix::updateManifestUrl(const QString &board)
{
    static const QHash<QString, QString> folders = {
        {QStringLiteral("android"), QStringLiteral("UPDATE_SYST_ANDROID")},
        {QStringLiteral("ubuntu-20.04"), QStringLiteral("UPDATE_SYST_UBUNTU")},
        {QStringLiteral("ubuntu"), QStringLiteral("UPDATE_SYST_UBUNTU")},
        {QStringLiteral("raspberry5"), QStringLiteral("UPDATE_SYST_UBUNTU")},
        {QStringLiteral("raspbian"), QStringLiteral("UPDATE_SYST")},
        {QStringLiteral("raspberry3"), QStringLiteral("UPDATE_SYST_RPI3")},
        {QStringLiteral("raspberry4"), QStringLiteral("UPDATE_SYST_RPI4")},
        {QStringLiteral("windows"), QStringLiteral("UPDATE_SYST_WINDOWS")},
    };
    const QString folder = folders.value(board);
    return folder.isEmpty() ? QString() : updateBase() + QStringLiteral("kelvo/") + folder + QStringLiteral("/update.vx");
}

// Returns the number of the chosen entry, 0 when there is none to judge, or -1 when entries were
// read but did not fit. The last explicit match wins. With MINDEX 2, MSERIAL1 "ALL" and MSERIAL2
// "100-200;305", serial 150 first selects 1 and then 2, while serial 400 stays at 1.
int Pravix::selectUpdateEntry(const std::function<QString(const QString &)> &value, const QString &serial)
{
    const qint64 count = number(value(QStringLiteral("MINDEX")));
    int selected = 0;
    // An index that is missing or unreadable as a number counts as 0 and stops here, as does one
    // above 10, so the loop never asks for more than ten entries.
    if (count < 1 || count > 10)
        return 0;
    const qint64 box = number(serial);
    for (int n = 1; n <= count; ++n) {
        const QString text = value(QStringLiteral("MSERIAL") + QString::number(n));
        qDebug().noquote() << "CheckUpdateSyst: CurrentSerialNumber=" + serial + " DownloadSerialNumber=" + text;
        if (text == QLatin1String("ALL")) {
            // "ALL" claims the choice only while it is still 0, so it cannot displace an explicit
            // match from an earlier entry.
            if (selected == 0)
                selected = n;
            continue;
        }
        for (const QString &item : text.split(QLatin1Char(';'))) {
            const qsizetype dash = item.indexOf(QLatin1Char('-'));
            if (dash >= 0) {
                // Both ends belong to the range: "100-200" takes serials 100 and 200. The first
                // dash splits the item, and a missing upper end reads as 0, so "100-" matches
                // nothing.
                if (number(item.left(dash)) <= box && box <= number(item.mid(dash + 1)))
                    selected = n;
            } else if (number(item) == box) {
                selected = n;
            }
        }
        // Records that an entry was seen and did not fit, which lets state 320 log a different
        // reason from an empty manifest.
        if (selected == 0)
            selected = -1;
    }
    return selected;
}

// The comparison is strict: an offer equal to the installed version is not newer, which keeps a
// box from installing the same update again at every search.
bool Pravix::updateVersionNewer(const QString &offered, const QString &installed)
{
    return versionToNumber(offered, 3) > versionToNumber(installed, 3);
}

// Sets the next search from the current time as four digits (14:05 becomes "1405"), the serial
// number and a random value.
void Pravix::renewSearchTime()
{
    m_nextSearchTime = nextUpdateSearchTime(now().time().toString(QStringLiteral("hhmm")), m_serial, std::rand());
}

// Returns true when the state belongs to the update, even if it is only waiting and Indice_guide
// stays unchanged, and false for other states. Several exits, such as 50, 90, 100, 101 and 300,
// have no case here, so the caller has to deal with them.
bool Pravix::stepSystemUpdate(int state)
{
    const QString updateDir = QStringLiteral("PRAVIX/UPDATE/");
    // Starts a transfer and resets what waitFile reads. filepath goes out with the signal, so a
    // state that wants its own target folder must set it before calling.
    auto requestFile = [this](const QString &url, int type) {
        urltodownload = url;
        emit m_controller->signalurltodownload(urltodownload, filepath, type);
        m_statusFichierTelecharge = 1;
        m_waitTicks = 0;
        m_TimerGeneral = 0;
    };
    // One wait of the downloads: 1 done, -1 failed (its transfer ended), 0 waiting.
    auto waitFile = [this]() {
        ++m_waitTicks;
        // Success is tested before the tick limit, so a transfer that completes on the last
        // permitted poll still counts.
        if (m_statusFichierTelecharge == 2)
            return 1;
        // The limit counts calls, not seconds: polls 1 to 300 may wait, and the 301st gives up.
        // Only a transfer that has not ended by itself (status 3) is cancelled.
        if (m_statusFichierTelecharge == 3 || m_waitTicks > 300) {
            if (m_statusFichierTelecharge != 3)
                emit m_controller->signalCancelDownload(urltodownload);
            return -1;
        }
        return 0;
    };
    // Reads a manifest key of the chosen entry: with entry 2, "MVERSION" becomes "MVERSION2". The
    // manifest must therefore stay on disk until state 336 has read the package link.
    auto key = [this](const char *name) { return manifestValue(QLatin1String(name) + QString::number(m_updateEntry)); };

    switch (state) {
    case 310:
        Indice_guide = 311;
        return true;
    case 311: {
        const QString url = updateManifestUrl(GlobalSettings::getSystemBoard());
        if (url.isEmpty()) {
            Indice_guide = 101;
            return true;
        }
        qDebug().noquote() << "CheckUpdateSyst: téléchargement du ficher link= " + url;
        urltodownload = url;
        Indice_guide = 312;
        return true;
    }
    case 312:
        // The earlier manifest goes first, so that state 320 cannot choose an entry from an old
        // one.
        QFile::remove(dataPath(kManifest));
        requestFile(urltodownload, 1);
        Indice_guide = 313;
        return true;
    case 313:
        switch (waitFile()) {
        case 1: Indice_guide = 314; break;
        case -1:
            qDebug().noquote() << "CheckUpdateSyst:ERROR téléchargement du ficher LINK";
            // The search time is renewed here because this failure comes before states 320 and
            // 321, which renew it for the later ones.
            renewSearchTime();
            Indice_guide = 90;
            break;
        }
        return true;
    case 314:
        m_updateEntry = 0;
        Indice_guide = 320;
        return true;
    case 320: {
        const QFileInfo manifest(dataPath(kManifest));
        if (manifest.size() > kManifestCap)
            qWarning().noquote() << "Update manifest over 16 MiB refused";
        else
            m_updateEntry = selectUpdateEntry(manifestValue, m_identityStore.getValue(QStringLiteral("NUMEROSERIE")));
        renewSearchTime();
        if (m_updateEntry > 0) {
            Indice_guide = 321;
        } else {
            qDebug().noquote() << (m_updateEntry < 0
                                       ? "CheckUpdateSyst: Aucune mise à jour disponible - Numéro serie pas concerné"
                                       : "CheckUpdateSyst: Aucune mise à jour disponible");
            Indice_guide = 100;
        }
        return true;
    }
    case 321: {
        m_oldVersion = m_identityStore.getValue(QStringLiteral("VERSION"));
        m_updateVersion = key("MVERSION");
        qDebug().noquote() << "CheckUpdateSyst: CurrentBoxVersion=" + m_oldVersion + " DownloadVersion=" + m_updateVersion;
        renewSearchTime();
        if (!updateVersionNewer(m_updateVersion, m_oldVersion)) {
            qDebug().noquote() << "CheckUpdateSyst: version déjà installée";
            Indice_guide = 100;
            return true;
        }
        // A case-sensitive substring test: the box's MARQUE must contain the entry's MBRAND, so
        // "AB" is accepted by a box marked "ABC".
        if (!m_identityStore.getValue(QStringLiteral("MARQUE")).contains(key("MBRAND"))) {
            Indice_guide = 100;
            return true;
        }
        m_updateChecksum = key("MCS");
        const QString dir = dataPath(updateDir);
        QDir().mkpath(dir);
        // Must happen before the package is requested: state 343 takes the first matching program
        // or archive it finds, and a leftover could be picked instead of the new one.
        clearFolder(dir);
        QDir().mkpath(dataPath(kInfoDir));
        emptyDirectory(dataPath(kInfoDir));
        Indice_guide = 330;
        return true;
    }
    case 330:
    case 333: {
        // States 330 and 333 share this code for the two information files, differing only in the
        // key read and the state that follows.
        const QString url = key(state == 330 ? "MLINKINFO" : "MLINKINFOTXT");
        qDebug().noquote() << "CheckUpdateSyst:Téléchargement fichier INFO=" + url;
        // The word "NULL" in the manifest means no file. The link is then left empty, and the
        // waiting state passes on without a download.
        urltodownload = url == QLatin1String("NULL") ? QString() : url;
        filepath = kInfoDir;
        m_waitTicks = 0;
        m_TimerGeneral = 0;
        if (!urltodownload.isEmpty())
            requestFile(urltodownload, 0);
        Indice_guide = state + 1;
        return true;
    }
    case 331:
    case 334: {
        if (urltodownload.isEmpty()) {
            // Adding two leads from 331 to 333, the second information file, and from 334 to 336,
            // the package.
            Indice_guide = state + 2;
            return true;
        }
        const int result = waitFile();
        if (result == 1) {
            Indice_guide = state + 2;
        } else if (result == -1) {
            qDebug().noquote() << (state == 331 ? "CheckUpdateSyst:ERROR téléchargement du ficher INFO"
                                                : "CheckUpdateSyst:ERROR téléchargement du ficher INFOTXT");
            // An information file may be absent from the manifest, but one that is announced and
            // cannot be fetched ends the update before the package is requested.
            Indice_guide = 90;
        }
        return true;
    }
    case 332:
    case 335:
        Indice_guide = state + 1;
        return true;
    case 336:
        filepath = updateDir;
        qDebug().noquote() << "CheckUpdateSyst:Téléchargement fichier mise à jour=" + key("MLINK");
        requestFile(key("MLINK"), 0);
        Indice_guide = 337;
        return true;
    case 337:
        switch (waitFile()) {
        case 1: Indice_guide = 338; break;
        case -1:
            qDebug().noquote() << "CheckUpdateSyst:ERROR téléchargement du ficher mise à jour";
            Indice_guide = 90;
            break;
        }
        return true;
    case 338:
        Indice_guide = 340;
        return true;
    case 340:
        // A two-second pause between the finished download and the search for the package; state
        // 341 polls the timer.
        m_timeoutSteps.start(2000);
        Indice_guide = 341;
        return true;
    case 341:
        if (m_timeoutSteps.status() == 1) {
            qDebug().noquote() << "UpdateSyst: Mise à jour du système en cours...";
            Indice_guide = 342;
        }
        return true;
    case 342:
        Indice_guide = 343;
        return true;
    case 343: {
        const QString dir = dataPath(updateDir);
        qDebug().noquote() << "UpdateSyst: répertoire de la mise à jour (DirUpdateSyst)::" + dir;
        const bool android = GlobalSettings::getSystemBoard() == QLatin1String("android");
        // Links are left out, so only a real file can be chosen. A program takes precedence:
        // archives are looked for only when none is found.
        const QStringList programs = QDir(dir).entryList({android ? QStringLiteral("*.apk") : QStringLiteral("*.exe")},
                                                         QDir::Files | QDir::NoSymLinks, QDir::Unsorted);
        // The installer must carry exactly the announced checksum: an empty or
        // partial one installs nothing.
        auto matches = [this](const QString &m) { return isServerChecksum(m_updateChecksum) && m == m_updateChecksum.toUpper(); };
        if (!programs.isEmpty()) {
            const QString path = dir + programs.first();
            const QString m = fileMd5(path);
            qDebug().noquote() << "UpdateSyst: ZipSource=" + path + " cheksum=" + m_updateChecksum + " checksum calcule=" + m;
            if (!matches(m)) {
                qDebug().noquote() << "UpdateSyst: Mauvais checksum!!!";
                Indice_guide = 60;
                return true;
            }
            // On Android, by product type or by board, nothing is started here; the code goes
            // straight on to storing the version.
            if (Seams::productType() != QLatin1String("android") && !android) {
                // A downloaded file may lack the execute permission, without which a Unix system
                // refuses to start it.
                QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
                if (!ProgramLauncher::startDetached(path, {}, dir)) {
                    Indice_guide = 65;
                    return true;
                }
            }
            qDebug().noquote() << "UpdateSyst: Mise à jour terminée avec succès!!!";
            // Written only after the steps above have passed. After a failed start VERSION keeps
            // its old value, so a later search still finds the offer newer.
            m_identityStore.setParamCrypt(QStringLiteral("DATA/BOX.tarvo"), QStringLiteral("VERSION"), m_updateVersion);
            Indice_guide = 50;
            return true;
        }
        const QStringList archives = QDir(dir).entryList({QStringLiteral("*.tar")}, QDir::Files | QDir::NoSymLinks, QDir::Unsorted);
        if (archives.isEmpty()) {
            Indice_guide = 60;
            return true;
        }
        // Kept in a member because state 344 and the tar handler run in later calls, when this
        // list is gone.
        m_updateArchive = archives.first();
        const QString m = fileMd5(dir + m_updateArchive);
        qDebug().noquote() << "UpdateSyst: (*.tar)ZipSource=" + dir + m_updateArchive + " cheksum=" + m_updateChecksum
                + " checksum calcule=" + m;
        if (!matches(m)) {
            qDebug().noquote() << "UpdateSyst: Mauvais checksum!!!";
            Indice_guide = 60;
            return true;
        }
        m_timeoutSteps.start(3000);
        Indice_guide = 344;
        return true;
    }
    case 344: {
        if (m_timeoutSteps.status() != 1)
            return true;
        const QString dir = dataPath(updateDir);
        qDebug().noquote() << "Command tar:";
        qDebug().noquote() << "UpdateSyst: Décompression du fichier *.tar=" + m_updateArchive + " dans " + dir;
        const QString archive = dir + m_updateArchive;
        // Created and connected once, then reused by later updates; connecting again would run the
        // handler twice per result. For the same reason the handler reads the archive name from
        // the member instead of capturing it.
        if (!m_tarLauncher) {
            // Two runs: the listing, judged member by member, then the
            // unpacking of an archive found sound. m_tarResult: -2 listing,
            // -1 unpacking, 0 unpacked, 1 refused or failed.
            m_tarLauncher = new ProgramLauncher(this);
            connect(m_tarLauncher, &ProgramLauncher::finished, this, [this](const ProgramResult &result) {
                if (m_tarResult != -2) {
                    if (!result.ok())
                        qDebug().noquote() << "UpdateSyst: tar failed:" << result.exitCode
                                           << QString::fromUtf8(result.output.left(2048));
                    m_tarResult = result.ok() ? 0 : 1;
                    return;
                }
                // Set before the second launch, so the next finished signal is read as the end of
                // the unpacking; being negative, it also keeps state 345 waiting.
                m_tarResult = -1;
                if (Indice_guide != 345) {
                    m_tarResult = 1; // the update was left meanwhile
                    return;
                }
                // A truncated listing is refused as well, because members past the cut would be
                // unpacked without having been judged.
                const QString refused = result.ok() && !result.truncated
                                            ? FileUtils::refusedArchiveMember(result.output)
                                            : QStringLiteral("archive cannot be listed");
                if (!refused.isEmpty()) {
                    qDebug().noquote() << "UpdateSyst: archive refused:" << refused;
                    m_tarResult = 1;
                    return;
                }
                const QString folder = dataPath(QStringLiteral("PRAVIX/UPDATE/"));
                LaunchOptions options;
                options.timeoutMs = kTarTimeoutMs;
                options.outputCap = 64 * 1024;
                // --no-same-owner gives the unpacked files to the user running tar, even when that
                // is root, instead of the owners recorded in the archive.
                if (!m_tarLauncher->launch(QStringLiteral("tar"),
                                           {QStringLiteral("-xf"), folder + m_updateArchive, QStringLiteral("--directory"),
                                            folder, QStringLiteral("--no-same-owner")},
                                           options))
                    m_tarResult = 1;
            });
        }
        // Must be set before the launch: the handler tells a listing from an unpacking by this
        // value alone.
        m_tarResult = -2;
        LaunchOptions options;
        options.timeoutMs = kTarTimeoutMs;
        options.outputCap = 16 * 1024 * 1024;
        options.mergeChannels = false;
        if (!m_tarLauncher->launch(QStringLiteral("tar"), FileUtils::archiveListingArguments(archive), options)) {
            m_tarResult = 1;
            Indice_guide = 65;
            return true;
        }
        Indice_guide = 345;
        return true;
    }
    case 345: {
        if (m_tarResult < 0)
            return true; // the launcher's time-out bounds this wait
        const QString dir = dataPath(updateDir);
        const QString script = dir + QStringLiteral("vxUpdate.sh");
        // Only the archive's own script, a plain file, is run.
        const QFileInfo info(script);
        // isFile() follows links, so a link to a plain file would pass it; isSymLink() is what
        // rejects that case. A refused archive, a failed tar and a missing script all end here
        // too.
        if (m_tarResult != 0 || !info.isFile() || info.isSymLink()) {
            qDebug().noquote() << "INSTALLFILESYST + 4b";
            Indice_guide = 65;
            return true;
        }
        LaunchOptions options;
        options.timeoutMs = 1000;
        ProgramLauncher::run(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("777"), dataPath(QStringLiteral("PRAVIX"))},
                             options);
        // The script is started detached, with the update folder as its working directory, so it
        // can outlive this program.
        if (!ProgramLauncher::startDetached(QStringLiteral("bash"), {script}, dir)) {
            Indice_guide = 65;
            return true;
        }
        m_identityStore.setParamCrypt(QStringLiteral("DATA/BOX.tarvo"), QStringLiteral("VERSION"), m_updateVersion);
        Indice_guide = 55;
        return true;
    }
    case 55:
        if (m_webSocketConnected != 1)
            INDIC_COMMAND = 1;
        qDebug().noquote() << "MAJ SYST OK!!!!" + m_oldVersion + " --> " + m_updateVersion;
        Indice_guide = 300;
        emptyDirectory(dataPath(QStringLiteral("PRAVIX/DOWNLOAD/")));
        // The script just started runs from the unpacked update and may use
        // its files for minutes: the folder is cleared when the next update
        // begins, not under the running script.
        renewSearchTime();
        indice_Command = 0;
        return true;
    // Reached when no package was found or its checksum was wrong. The update folder keeps its
    // contents until state 321 clears it for the next update.
    case 60:
        indice_Command = 0;
        Indice_guide = 100;
        emptyDirectory(dataPath(QStringLiteral("PRAVIX/DOWNLOAD/")));
        emptyDirectory(dataPath(kInfoDir));
        return true;
    // Reached when starting, listing or unpacking failed, or the script was unusable. VERSION has
    // not been changed by then.
    case 65:
        qDebug().noquote() << "MAJ SYST BAD!!!!" + m_oldVersion + " --> " + m_updateVersion;
        Indice_guide = 100;
        emptyDirectory(dataPath(QStringLiteral("PRAVIX/DOWNLOAD/")));
        // A half-unpacked tree goes too.
        clearFolder(dataPath(updateDir));
        emptyDirectory(dataPath(kInfoDir));
        renewSearchTime();
        indice_Command = 0;
        return true;
    }
    return false;
}
