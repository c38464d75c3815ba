/*
 * Two step machines for Wi-Fi: one scans for networks and emits their names, the other has the
 * access point started and, on most boxes, stopped again through the service mailbox. Each call
 * runs one step and returns false while more calls are needed, true once the sequence is over and
 * its index is back at 0. Both use m_timeoutGeneral for their waits, so running them at the same
 * time would let one restart the other's wait.
 */
#include "pravix.h"

#include "globalsettings.h"
#include "mailbox.h"
#include "programlauncher.h"

#include <QDebug>
#include <QSet>

namespace {

// More networks than any place has in range.
constexpr int kMaxNetworks = 256;
constexpr int kScanWaitMs = 10000;

// The names must match exactly; on other boards both sequences end at their first call.
bool isWifiBoard(const QString &board)
{
    return board == QLatin1String("raspberry4") || board == QLatin1String("raspberry5")
        || board == QLatin1String("raspberry3");
}

} // namespace

// Turns the lines kept by grep into distinct names in scan order. A line of twenty blanks and
// ESSID:"Cafe" gives Cafe, while a hidden network, ESSID:"", becomes empty and is dropped. All
// quotes are removed, including those inside a name.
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
        // Done before the duplicate test, so two names that differ only by control characters are
        // listed once.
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
    qDebug().noquote() << "indice_listSSID:" << indice_listSSID;
    switch (indice_listSSID) {
    case 0: {
        if (!isWifiBoard(GlobalSettings::getSystemBoard())) {
            qDebug().noquote() << "STOP";
            indice_listSSID = 0;
            return true;
        }
        if (!CmdListSSID)
            createToolProcesses();
        m_timeoutGeneral.start(kScanWaitMs);
        // QProcess does not start while it is still running, so the old scan is killed and given
        // up to a second to end. That second counts against the ten already started above.
        if (CmdListSSID->state() != QProcess::NotRunning) {
            CmdListSSID->kill();
            CmdListSSID->waitForFinished(1000);
        }
        m_finishedListSSID = false;
        // The pipe to grep needs a shell, hence bash -c below.
        const QString command = QStringLiteral("sudo iwlist wlan0 scan | grep ESSID");
        qDebug().noquote() << command;
        ProgramLauncher::start(CmdListSSID, QStringLiteral("bash"), {QStringLiteral("-c"), command});
        indice_listSSID = 1;
        return false;
    }
    case 1:
        // Tested before the normal reading, which would otherwise list the error text as a
        // network. The first such failure goes back to step 0 for a second scan; the next one
        // gives up.
        if (m_finishedListSSID && m_messageListSSID.contains(QLatin1String("Interface doesn't support scanning"))) {
            qDebug().noquote() << "indice_TentativesSSID=" + QString::number(indice_TentativesSSID);
            indice_listSSID = 0;
            if (indice_TentativesSSID >= 1) {
                qDebug().noquote() << "verificationListSSID-->STOP!!!";
                return true;
            }
            qDebug().noquote() << "verificationListSSID-->RETRY!!!";
            indice_TentativesSSID = 1;
            return false;
        }
        if (m_finishedListSSID) {
            const QStringList names = ssidListFromScan(m_messageListSSID);
            for (qsizetype i = 0; i < names.size(); ++i)
                qDebug().noquote() << QStringLiteral("list[%1]=").arg(i) + names.at(i);
            // An empty list is emitted too, whereas a timeout emits nothing. The caller gets true
            // one call later, from step 2.
            emit signalListSsid(names);
            indice_listSSID = 2;
            return false;
        }
        // Checked after the finished flag, so a scan that ended just as the time ran out is still
        // used.
        if (m_timeoutGeneral.status() == 1) {
            qDebug().noquote() << "verificationListSSID-->TIMEOUT!!!";
            // A scan that never ends is not left running.
            CmdListSSID->kill();
            indice_listSSID = 0;
            indice_TentativesSSID = 0;
            return true;
        }
        return false;
    case 2:
        qDebug().noquote() << "verificationListSSID-->TERMINE!!!";
        indice_listSSID = 0;
        indice_TentativesSSID = 0;
        return true;
    default:
        return false;
    }
}

bool Pravix::GuideAccessPoint()
{
    qDebug().noquote() << "indice_accesspoint:" << indice_accesspoint;
    const bool lumbra = GlobalSettings::getMarque() == QLatin1String("LUMBRA");
    switch (indice_accesspoint) {
    case 0: {
        if (!isWifiBoard(GlobalSettings::getSystemBoard())) {
            indice_accesspoint = 0;
            return true;
        }
        // Any other address means the box is already on a network and needs no access point. An
        // empty address, "NULL" or its own access point address starts one.
        const QString ip = ipAddress();
        // 192.168.4.1 is the box's own address as an access point.
        if (!ip.isEmpty() && ip != QLatin1String("NULL") && ip != QLatin1String("192.168.4.1")) {
            indice_accesspoint = 0;
            return true;
        }
        // LUMBRA boxes wait 5 seconds and finish. The others wait 120 seconds here and 120 more in
        // step 3, then send the stop command and wait another 15.
        m_timeoutGeneral.start(lumbra ? 5000 : 120000);
        Mailbox::appendCommandLine(Mailbox::kServiceMailbox, QStringLiteral("START ACCESSPOINT"));
        indice_accesspoint = 1;
        return false;
    }
    case 1:
        if (m_timeoutGeneral.status() == 1)
            indice_accesspoint = 2;
        return false;
    case 2:
        if (lumbra) {
            // No case handles 102, so the next call takes the default branch and ends the sequence
            // without sending STOP ACCESSPOINT.
            indice_accesspoint = 102;
        } else {
            m_timeoutGeneral.start(120000);
            indice_accesspoint = 3;
        }
        return false;
    case 3:
        if (m_timeoutGeneral.status() == 1)
            indice_accesspoint = 100;
        return false;
    case 100:
        m_timeoutGeneral.start(15000);
        Mailbox::appendCommandLine(Mailbox::kServiceMailbox, QStringLiteral("STOP ACCESSPOINT"));
        indice_accesspoint = 101;
        return false;
    case 101:
        if (m_timeoutGeneral.status() == 1) {
            indice_accesspoint = 0;
            return true;
        }
        return false;
    default:
        indice_accesspoint = 0;
        return true;
    }
}

void Pravix::slotNewMessage()
{
    // As 10 has no case either, a new message cuts the waits short: the next GuideAccessPoint call
    // resets the index and returns true.
    indice_accesspoint = 10;
}
