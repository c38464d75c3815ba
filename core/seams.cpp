/*
 * Reads four environment variables into one static record and hands out copies of its fields. A
 * mutex guards the record, so reload() can replace it while other threads ask.
 */
#include "seams.h"

#include <QMutex>
#include <QSysInfo>

namespace {

struct SeamValues
{
    QString dataRoot;
    QString platform;
    QString productType;
    QString sysroot;
};

QString envText(const char *name)
{
    return qEnvironmentVariable(name).trimmed();
}

SeamValues readEnvironment()
{
    SeamValues v;
    v.dataRoot = envText("KELVO_DATA_ROOT");
    // Stops at one character, so that the root folder "/" stays itself.
    while (v.dataRoot.size() > 1 && v.dataRoot.endsWith(QLatin1Char('/')))
        v.dataRoot.chop(1);
    v.platform = envText("KELVO_PLATFORM");
    v.productType = envText("KELVO_PRODUCT_TYPE");
    if (v.productType.isEmpty())
        v.productType = QSysInfo::productType();
    v.sysroot = envText("KELVO_SYSROOT");
    // May shrink to nothing, unlike the data root: systemPath adds a path with its own leading
    // "/", and an empty prefix means no move.
    while (v.sysroot.endsWith(QLatin1Char('/')))
        v.sysroot.chop(1);
    return v;
}

QMutex &lock()
{
    static QMutex m;
    return m;
}

SeamValues &values()
{
    static SeamValues v = readEnvironment();
    return v;
}

SeamValues snapshot()
{
    // The copy is made before the guard lets go, so callers never see a half-replaced record.
    QMutexLocker guard(&lock());
    return values();
}

} // namespace

namespace Seams {

QString dataRoot() { return snapshot().dataRoot; }
QString platformOverride() { return snapshot().platform; }
QString productType() { return snapshot().productType; }

QString systemPath(const QString &absolutePath)
{
    const QString root = snapshot().sysroot;
    if (root.isEmpty() || !absolutePath.startsWith(QLatin1Char('/')))
        return absolutePath;
    return root + absolutePath;
}

void reload()
{
    QMutexLocker guard(&lock());
    values() = readEnvironment();
}

} // namespace Seams
