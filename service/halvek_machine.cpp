#include "halvek.h"

#include "commandrunner.h"
#include "datapath.h"
#include "globalsettings.h"
#include "mailbox.h"

#include <QDebug>
#include <QFileInfo>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QTimer>

#include <functional>

namespace {

const QString kNoAddress = QStringLiteral("00:00:00:00:00:00");

QString stamp()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("-->");
}

// States of the system-update research, the backup and their results.
bool isSystemProcedureState(int state)
{
    return state == 55 || state == 60 || state == 65 || state == 70 || state == 71
           || (state >= 310 && state <= 314) || state == 320 || state == 321
           || (state >= 330 && state <= 338) || (state >= 340 && state <= 345);
}

// The first interface in order whose name passes `nameTest` and whose address
// is set; the last interface's address when none does.
QString scanHardwareAddress(const QList<QNetworkInterface> &interfaces, const QString &label,
                            const std::function<bool(const QString &)> &nameTest)
{
    QString address;
    for (const QNetworkInterface &interface : interfaces) {
        qDebug().noquote() << label << interface.name() << interface.hardwareAddress();
        address = interface.hardwareAddress();
        if (address != kNoAddress && nameTest(interface.name()))
            break;
    }
    return address;
}

} // namespace

void Halvek::startMaintenance()
{
    connect(guideTimer, &QTimer::timeout, this, &Halvek::GuideUpdate);
    // The command-file cycle runs second in every tick.
    connect(guideTimer, &QTimer::timeout, this, &Halvek::slotGetHttpCommandRemote);
    guideTimer->start();
}

void Halvek::GuideUpdate()
{
    if (Indice_guide != m_indiceGuideLog) {
        m_indiceGuideLog = Indice_guide;
        m_timeIndiceGuide = QTime::currentTime();
        qDebug().noquote() << stamp() + QStringLiteral("Halvek-->Indice_guide=") + QString::number(Indice_guide);
    }

    const QString platform = GlobalSettings::getSystemBoard();
    switch (Indice_guide) {
    case 0:
        m_tickGuide = 0;
        SendSystemCommand(QStringLiteral("sudo /home/KELVO/Sivrak"));
        Indice_guide = 1;
        break;
    case 1: {
        static const QStringList linuxBoards = {
            QStringLiteral("raspbian"),   QStringLiteral("raspberry3"), QStringLiteral("raspberry4"),
            QStringLiteral("raspberry5"), QStringLiteral("ubuntu"),
        };
        if (linuxBoards.contains(platform))
            SendSystemCommand(QStringLiteral("sudo chmod 777 -R /home/KELVO/"));
        Indice_guide = 2;
        break;
    }
    case 2:
        stepNetworkIdentity();
        planNextResearch();
        Indice_guide = kStateLinkStart;
        break;
    case kStateLinkStart:
        stepLinkStart();
        break;
    case kStateHub:
        stepHub();
        break;
    case 100:
        Indice_guide = 101;
        break;
    case 101:
        Indice_guide = kStateLinkStart;
        break;
    default:
        if (isSystemProcedureState(Indice_guide))
            stepSystemProcedure();
        else
            Indice_guide = 0;
        break;
    }
}

void Halvek::stepNetworkIdentity()
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    const QString hostName = QHostInfo::localHostName();

    QString ip;
    for (const QNetworkInterface &interface : interfaces) {
        const auto flags = interface.flags();
        if (!(flags & QNetworkInterface::IsRunning) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
                ip = entry.ip().toString();
                qDebug().noquote() << ip;
                break;
            }
        }
    }

    QString mac;
    QString netmask;
    for (const QNetworkInterface &interface : interfaces) {
        qDebug().noquote() << QStringLiteral("Interface: ") + interface.hardwareAddress() + QLatin1Char('\n');
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            if (!ip.isEmpty() && entry.ip().toString() == ip) {
                mac = interface.hardwareAddress();
                netmask = entry.netmask().toString();
            }
        }
    }
    qDebug().noquote() << QStringLiteral("Localhost name: ") + hostName;
    qDebug().noquote() << QStringLiteral("IP = ") + ip;
    qDebug().noquote() << QStringLiteral("MAC = ") + mac;
    qDebug().noquote() << QStringLiteral("Netmask = ") + netmask;

    m_macAddress = scanHardwareAddress(interfaces, QStringLiteral("RESEARCH ETHERNET:"), [](const QString &name) {
        return name.contains(QLatin1String("eth")) || name.contains(QLatin1String("enp"));
    });
    if (m_macAddress.isEmpty())
        m_macAddress = scanHardwareAddress(interfaces, QStringLiteral("RESEARCH WIFI:"),
                                           [](const QString &name) { return name.contains(QLatin1Char('w')); });
    if (m_macAddress.isEmpty())
        m_macAddress = mac;
}

void Halvek::stepLinkStart()
{
    // The check runs on every pass: it may rewrite its reference file.
    const bool changed = checkMacAddressFile();
    const bool due = changed || !QFileInfo::exists(dataPath(QStringLiteral("DATA/IDTEAMVIEWER.tarvo")));
    static const QStringList remoteAccessBoards = {
        QStringLiteral("raspberry3"),
        QStringLiteral("raspberry4"),
        QStringLiteral("ubuntu"),
    };
    if (due && remoteAccessBoards.contains(GlobalSettings::getSystemBoard()))
        startRemoteAccessSetup();
    linkTimer->start();
    m_tickGuide = 0;
    Indice_guide = kStateHub;
}

void Halvek::stepHub()
{
    if (m_tickGuide < 2) {
        ++m_tickGuide;
        return;
    }
    m_tickGuide = 0;
    // Lines left behind a procedure came first; then everything written since.
    QStringList lines = m_mailboxBacklog;
    m_mailboxBacklog.clear();
    lines << takeMailboxLines();
    m_mailboxCommand = lines.join(QLatin1Char(';'));
    // The lines of one read run back to back: command lines queue on the
    // runner at once, so the parts of one line (the main program's clock
    // setting) follow each other without a read's wait between them.
    // Lines not run now wait for the next reads, in the mailbox so that a
    // restart of this program does not lose them (in memory only when the
    // mailbox cannot be written).
    const auto holdBack = [this](const QStringList &rest) {
        if (!m_unresetMailbox.isEmpty() || !Mailbox::putBackCommandLines(Mailbox::kServiceMailbox, rest))
            m_mailboxBacklog = rest;
    };
    while (!lines.isEmpty()) {
        // A full runner would drop them.
        if (m_runner->waiting() >= CommandRunner::kMaxWaiting) {
            holdBack(lines);
            break;
        }
        dispatchMailboxCommand(lines.takeFirst());
        // A procedure (research, backup, update) leaves the hub: the lines
        // behind its word wait until the hub is back.
        if (Indice_guide != kStateHub && Indice_guide != kStateLinkStart) {
            holdBack(lines);
            break;
        }
    }
}
