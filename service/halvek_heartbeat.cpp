#include "halvek.h"

#include "kvfile.h"
#include "seams.h"

#include <QApplication>
#include <QTimer>
#include <QToolButton>

// The heartbeat file, the VPN stop and the wiring of the procedures of the
// research, remote-access, keypad and heartbeat topics.

void Halvek::wireProcedures()
{
    connect(watchDogTimer, &QTimer::timeout, this, &Halvek::setWatchDog);
    connect(vpnTimer, &QTimer::timeout, this, &Halvek::setDeconnexionVPN);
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

void Halvek::setDeconnexionVPN()
{
    SendUrgentCommand(QStringLiteral("sudo killall openvpn"));
    vpnTimer->stop();
}
