/*
 * Builds the folder tree under the data root and fills in its starting files. createFolder makes
 * the folders and then looks for an identity store to copy from places outside the tree, while
 * checkAndCopyFiles supplies missing files in DATA from BOX/DATA. Both join names directly to the
 * root, so dataPath must return it with a trailing slash. Existing files are not overwritten.
 */
#include "pravix.h"

#include "datapath.h"
#include "globalsettings.h"
#include "seams.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const char *const kDataFolders[] = {"TEMP", "DATA/LOG"};
const char *const kPlayerFolders[] = {"ZELMAR/DATA", "ZELMAR/VIDEO", "ZELMAR/TEXT", "ZELMAR/IMAGE"};
// A parent must stand before its subfolders, as PRAVIX/DOWNLOAD does here, because
// creationDuDossier makes a single level.
const char *const kEngineFolders[] = {"PRAVIX/UPDATE", "PRAVIX/DOWNLOAD", "PRAVIX/DOWNLOAD/DATA",
                                      "PRAVIX/DOWNLOAD/VIDEO", "PRAVIX/DOWNLOAD/TEXT",
                                      "PRAVIX/DOWNLOAD/IMAGE", "PRAVIX/DATA"};

// Where a copy of the identity store may wait outside the data tree.
QStringList identitySeeds()
{
    // Lists candidate paths without checking that they exist; createFolder does that. Product
    // types other than windows and android get an empty list.
    const QString type = Seams::productType();
    const QString brandModel = GlobalSettings::getMarque() + QLatin1Char('/') + GlobalSettings::getModel();
    QStringList seeds;
    if (type == QLatin1String("windows")) {
        const QString drive = Seams::dataRoot().isEmpty() ? QStringLiteral("C:") : Seams::dataRoot();
        if (GlobalSettings::getNomCompteAssociation() == QLatin1String("53914_SWNLDJ")) {
            seeds << drive + QStringLiteral("/ProgramData/") + brandModel + QStringLiteral("/DATA/BOX.tarvo");
        } else {
            const QString users = drive + QStringLiteral("/Users/");
            // Each user folder gives one candidate, since the store may lie in the Documents of
            // whichever account was used.
            const QStringList names = QDir(users).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QString &user : names)
                seeds << users + user + QStringLiteral("/Documents/") + brandModel
                             + QStringLiteral("/DATA/BOX.tarvo");
        }
    } else if (type == QLatin1String("android")) {
        seeds << Seams::systemPath(QStringLiteral("/sdcard/Tarvo/Kelvo/DATA/BOX.tarvo"))
              << Seams::systemPath(QStringLiteral("/sdcard/Documents/") + brandModel + QStringLiteral("/DATA/BOX.tarvo"))
              << Seams::systemPath(QStringLiteral("/sdcard/Download/") + brandModel + QStringLiteral("/DATA/BOX.tarvo"));
    }
    return seeds;
}

} // namespace

// One level, three attempts; the parent comes first in every caller's order.
// No event loop runs here: this is called from the constructor.
void Pravix::creationDuDossier(QString Path)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (QFileInfo(Path).isDir())
            return;
        QDir().mkdir(Path);
    }
    // Catches a failure of the third attempt. A plain file of the same name also ends here; the
    // caller gets no result, only the log line.
    if (!QFileInfo(Path).isDir())
        qDebug().noquote() << "qERROR: " + Path + " mkdir";
}

bool Pravix::createFolder()
{
    const QString root = dataPath(QString());
    if (root.isEmpty())
        return false;
    creationDuDossier(root);
    bool created = false;

    // Taking the array by reference keeps its length, which the range loop needs. Subfolders are
    // checked even when the top folder already exists, so a single missing one is restored.
    auto group = [&](const char *top, auto &subFolders) {
        if (!QFileInfo(root + QLatin1String(top)).isDir()) {
            created = true;
            creationDuDossier(root + QLatin1String(top));
        }
        for (const char *folder : subFolders)
            creationDuDossier(root + QLatin1String(folder));
    };
    group("DATA", kDataFolders);
    group("ZELMAR", kPlayerFolders);
    group("PRAVIX", kEngineFolders);

    const QString target = root + QStringLiteral("DATA/BOX.tarvo");
    for (const QString &seed : identitySeeds()) {
        qDebug().noquote() << "Source BOX.tarvo:" << seed;
        qDebug().noquote() << "Destination BOX.tarvo:" << target;
        // The first seed that copies wins, as the target exists from then on. It also resets the
        // result: a new tree with a recovered identity store returns false, one without it returns
        // true.
        if (QFileInfo(seed).isFile() && !QFileInfo::exists(target) && QFile::copy(seed, target))
            created = false;
    }
    return created;
}

bool Pravix::checkAndCopyFiles()
{
    const QString root = dataPath(QString());
    if (root.isEmpty())
        return true;
    if (!QFileInfo(root + QStringLiteral("DATA")).isDir())
        creationDuDossier(root + QStringLiteral("DATA"));
    creationDuDossier(root + QStringLiteral("DATA/LOG"));

    for (const char *name : {"BOX.tarvo", "SERIAL.tarvo", "STATUS.tarvo", "WATCHDOG_PRAVIX.tarvo"}) {
        const QString place = root + QStringLiteral("DATA/") + QLatin1String(name);
        // Only an absent file is fetched. The copy's result is not examined, so a name missing in
        // BOX/DATA too stays absent and the function still returns true.
        if (!QFileInfo(place).isFile())
            QFile::copy(root + QStringLiteral("BOX/DATA/") + QLatin1String(name), place);
    }
    return true;
}
