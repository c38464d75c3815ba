/*
 * Turns the operating system's product type into a platform name. detectPlatformName() gathers the
 * facts from the machine unless an override is set, and platformNameFor() decides from its
 * arguments alone, so its rules can be tried without the hardware. The model file is looked at
 * only for "raspbian"; other product types arrive with the state Missing, which their rules
 * ignore.
 */
#include "platformname.h"

#include "seams.h"

#include <QDebug>
#include <QFile>
#include <QSysInfo>

namespace {

// The model file is a short text; a bound keeps an odd file from costing memory.
constexpr qint64 kModelFileLimit = 4096;

} // namespace

QString platformNameFor(const QString &productType, ModelFileState modelState,
                        const QString &modelText, const QString &productVersion,
                        PlatformFlavour flavour)
{
    if (productType == QLatin1String("raspbian")) {
        switch (modelState) {
        case ModelFileState::Missing:
            return QStringLiteral("raspbian");
        // An empty name tells a model file that exists but cannot be opened apart from a missing
        // one, which still gives "raspbian".
        case ModelFileState::Unreadable:
            return QString();
        case ModelFileState::Readable:
            break;
        }
        if (modelText.contains(QLatin1String("Raspberry Pi 4")))
            return QStringLiteral("raspberry4");
        // A Pi 3 needs version 10 as well: with version 11 it falls through to plain "raspbian",
        // while a Pi 4 matches at any version.
        if (modelText.contains(QLatin1String("Raspberry Pi 3")) && productVersion == QLatin1String("10"))
            return QStringLiteral("raspberry3");
        return QStringLiteral("raspbian");
    }
    if (productType == QLatin1String("ubuntu"))
        return flavour == PlatformFlavour::MainProgram && productVersion == QLatin1String("20.04")
                   ? QStringLiteral("ubuntu-20.04")
                   : QStringLiteral("ubuntu");
    if (productType == QLatin1String("debian"))
        return QStringLiteral("raspberry5");
    return productType;
}

QString detectPlatformName(PlatformFlavour flavour)
{
    const QString forced = Seams::platformOverride();
    // An override is returned as it stands, before any detection, so it need not be a name that
    // platformNameFor() can produce.
    if (!forced.isEmpty())
        return forced;

    const QString productType = Seams::productType();
    ModelFileState state = ModelFileState::Missing;
    QString text;
    if (productType == QLatin1String("raspbian")) {
        QFile model(Seams::systemPath(QStringLiteral("/sys/firmware/devicetree/base/model")));
        if (model.exists()) {
            if (model.open(QIODevice::ReadOnly)) {
                state = ModelFileState::Readable;
                text = QString::fromUtf8(model.read(kModelFileLimit));
            } else {
                state = ModelFileState::Unreadable;
                if (flavour == PlatformFlavour::ServiceProgram)
                    qDebug().noquote() << QStringLiteral("qERROR: ") + model.fileName()
                                              + QStringLiteral(" read\n");
            }
        }
    }
    return platformNameFor(productType, state, text, QSysInfo::productVersion(), flavour);
}
