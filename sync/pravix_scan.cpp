#include "pravix.h"

#include <QDebug>
#include <QSet>

namespace {

// More networks than any place has in range.
constexpr int kMaxNetworks = 256;

} // namespace

QStringList Pravix::ssidListFromScan(const QString &output)
{
    QString text = output;
    text.remove(QStringLiteral("                    ESSID:"));
    text.remove(QLatin1Char('"'));
    QStringList names;
    QSet<QString> seen;
    const QStringList parts = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    for (QString part : parts) {
        // A name never carries a line end or control characters.
        part.remove(QLatin1Char('\r'));
        part.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
        if (part.isEmpty() || seen.contains(part))
            continue;
        seen.insert(part);
        names.append(part);
        if (names.size() >= kMaxNetworks)
            break;
    }
    return names;
}

bool Pravix::verificationListSSID()
{
    // MERGE: the steps join with the machine's clock.
    indice_listSSID = 0;
    return true;
}

bool Pravix::GuideAccessPoint()
{
    // MERGE: the steps join with the machine's clock.
    indice_accesspoint = 0;
    return true;
}

void Pravix::slotNewMessage()
{
    indice_accesspoint = 10;
}
