/*
 * Yields the update address from the stored setting if it passes every check, else from the
 * build's own host.
 */
#include "updateserver.h"

#include "buildconfig.h"
#include "kvfile.h"
#include "paramstore.h"

#include <QUrl>

QString updateServerBase()
{
    const QString configured = getParamCrypt(QStringLiteral("URLUPDATESYST"), QStringLiteral("MAKER.tarvo"));
    // Strict parsing leaves a malformed value invalid instead of repairing it, so the build's host
    // is used.
    const QUrl url(configured, QUrl::StrictMode);
    // An address carrying user info is refused; one ending in "/up" is returned ending in "/up/".
    if (isSetValue(configured) && configured != QLatin1String("PB_OPEN") && url.isValid()
        && !url.host().isEmpty() && url.userInfo().isEmpty()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
        return configured.endsWith(QLatin1Char('/')) ? configured : configured + QLatin1Char('/');
    return BuildConfig::httpsBase(BuildConfig::updateHost);
}
