#include "halvek.h"

#include "commandrunner.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "seams.h"

#include <QDebug>

#include <QApplication>
#include <QTimer>
#include <QToolButton>

// The heartbeat file, the VPN stop and the wiring of the procedures of the
// research, remote-access, keypad and heartbeat topics.

void Halvek::wireProcedures()
{
    connect(watchDogTimer, &QTimer::timeout, this, &Halvek::setWatchDog);
    connect(vpnTimer, &QTimer::timeout, this, &Halvek::setDeconnexionVPN);
    // The VPN's ten minutes run from its real start: its script may wait
    // behind other commands for a long time.
    connect(m_runner, &CommandRunner::partStarted, this, [this](quint64 number) {
        m_lastStartedPart = number;
        if (m_vpnParts.remove(number))
            vpnStarted();
    });
    connect(initTeamViewerTimer, &QTimer::timeout, this, &Halvek::GuideInitTeamViewer);
    connect(teamViewerTimer, &QTimer::timeout, this, &Halvek::GuideTeamViewer);
    connect(m_dumaroButton, &QToolButton::clicked, this, &Halvek::slotDumaro);
    connect(m_settingsButton, &QToolButton::clicked, this, &Halvek::slotConfigurationButton);
    connect(m_quitButton, &QToolButton::pressed, this, &Halvek::slotQuitButton);
    connect(m_consoleButton, &QToolButton::clicked, this, &Halvek::slotToggleDebugLog);
    connect(this, &Halvek::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    // Nothing reads the heartbeat on Android, where the system ends idle
    // programs on its own.
    if (Seams::productType() != QLatin1String("android"))
        watchDogTimer->start();
}

bool Halvek::setWatchDog()
{
    ++m_watchDogCount;
    return setParam(QStringLiteral("WATCHDOG"), QString::number(m_watchDogCount),
                    QStringLiteral("TEMP/WATCHDOG_HALVEK.tarvo"));
}

void Halvek::startVpn()
{
    if (!runsCommandLines(GlobalSettings::getSystemBoard()))
        return;
    const QList<quint64> parts = m_runner->enqueueLine(QStringLiteral("/home/KELVO/DATA/OpenVpnOrvel"));
    if (parts.isEmpty())
        return;
    // Parts start in the order of their numbers: an idle runner has started
    // it already.
    if (parts.constLast() <= m_lastStartedPart)
        vpnStarted();
    else
        m_vpnParts.insert(parts.constLast());
}

void Halvek::vpnStarted()
{
    qDebug().noquote() << QStringLiteral("VPN started, stopped in %1 s").arg(vpnTimer->interval() / 1000);
    vpnTimer->start();
}

void Halvek::setDeconnexionVPN()
{
    SendUrgentCommand(QStringLiteral("sudo killall openvpn"));
    vpnTimer->stop();
}
