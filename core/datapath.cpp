/*
 * Turns a relative name into an absolute path in two steps: dataPath has the name vetted, then
 * dataRoot picks the folder that goes in front of it from the product type. A folder given by
 * Seams::dataRoot() takes the place of the platform's own base in each branch. The root is worked
 * out afresh at every call from the brand, model, account and screen held in GlobalSettings, so
 * the same name can lead elsewhere once those change.
 */
#include "datapath.h"

#include "confinedpath.h"
#include "globalsettings.h"
#include "seams.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Makes `folder` when it is missing; one level only, its parent must exist.
// The outcome is not checked here: the caller's file operation reports.
void ensureFolder(const QString &folder)
{
    QDir dir(folder);
    if (!dir.exists())
        dir.mkdir(folder);
}

// Goes from the base down because ensureFolder makes one level at a time. Base "/x" with MARQUE
// "ORVEL" and MODEL "Dumaro" gives "/x/ORVEL/Dumaro/".
QString brandModelRoot(const QString &base)
{
    const QString marque = base + QLatin1Char('/') + GlobalSettings::MARQUE;
    const QString model = marque + QLatin1Char('/') + GlobalSettings::MODEL;
    ensureFolder(base);
    ensureFolder(marque);
    ensureFolder(model);
    return model + QLatin1Char('/');
}

QString windowsBase()
{
    const bool atDriveRoot = GlobalSettings::NOMCOMPTEASSOCIATION == QLatin1String("53914_SWNLDJ");
    const QString drive = Seams::dataRoot().isEmpty() ? QStringLiteral("C:") : Seams::dataRoot();
    return atDriveRoot ? drive : drive + QStringLiteral("/ProgramData");
}

QString dataRoot(const QString &relativePath)
{
    const QString type = Seams::productType();
    const QString seamRoot = Seams::dataRoot();

    if (type == QLatin1String("android"))
        return brandModelRoot(appDataFolder());

    if (type == QLatin1String("raspbian") || type == QLatin1String("ubuntu")
        || type == QLatin1String("debian")) {
        const QString base = seamRoot.isEmpty() ? QStringLiteral("/home/KELVO") : seamRoot;
        const int screen = GlobalSettings::numeroEcran;
        // Screens 0 and 1 share the folder without a number; screen 2 gets "/home/KELVO2/".
        if (screen == 0 || screen == 1)
            return base + QLatin1Char('/');
        return base + QString::number(screen) + QLatin1Char('/');
    }

    if (type == QLatin1String("zadizuvuv-erur-uvur"))
        return (seamRoot.isEmpty() ? QStringLiteral("/mnt/hos-data/KELVO") : seamRoot)
               + QLatin1Char('/');

    if (type == QLatin1String("windows")) {
        const QString root = brandModelRoot(windowsBase());
        // This one file is kept with the executable; other names go to the brand and model tree.
        if (relativePath.contains(QLatin1String("MAKER.tarvo")))
            return executableFolder() + QLatin1Char('/');
        return root;
    }

    const QString documents = seamRoot.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
        : seamRoot;
    return brandModelRoot(documents);
}

} // namespace

QString executableFolder()
{
    const QString seamRoot = Seams::dataRoot();
    if (!seamRoot.isEmpty())
        return seamRoot + QStringLiteral("/bin");
    return QCoreApplication::applicationDirPath();
}

QString appDataFolder()
{
    const QString seamRoot = Seams::dataRoot();
    if (!seamRoot.isEmpty())
        return seamRoot;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString dataPath(const QString &relativePath)
{
    // Refused before the root is made: a refused name creates no folder.
    if (ConfinedPath::cleanName(relativePath, "data path").isNull())
        return QString();
    return dataRoot(relativePath) + relativePath;
}

QString fileBaseName(const QString &pathOrUrl)
{
    if (pathOrUrl.isEmpty())
        return QString();

    QString path = pathOrUrl;
    if (pathOrUrl.startsWith(QLatin1String("file://"))) {
        const QUrl url(pathOrUrl, QUrl::TolerantMode);
        path = url.isValid() ? url.toLocalFile() : pathOrUrl.mid(7);
    }

    const qsizetype cut = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        path = path.mid(cut + 1);
    const qsizetype dot = path.indexOf(QLatin1Char('.'));
    return dot >= 0 ? path.left(dot) : path;
}
