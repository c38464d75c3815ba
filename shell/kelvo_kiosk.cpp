#include "kelvo.h"

#include "programlauncher.h"

#include <QDebug>
#include <QTimer>

// The kiosk browser and the mouse watch take turns on the screen with the
// player. Their machines come with their own issue; until then the entry
// points exist, say so, and start nothing.

bool Kelvo::startExecute(const QString &program, const QStringList &arguments)
{
    return ProgramLauncher::start(m_execute, program, arguments);
}

bool Kelvo::startExecuteMouse(const QString &program, const QStringList &arguments)
{
    return ProgramLauncher::start(m_executeMouse, program, arguments);
}

void Kelvo::slotApps()
{
    timerApps->stop();
    qDebug().noquote() << "Kelvo::slotApps: not available in this build";
}

void Kelvo::readResultCommandExecute()
{
    qDebug().noquote() << "Kelvo::readResultCommandExecute: not available in this build";
}

void Kelvo::finishedExecute(int exitCode, QProcess::ExitStatus exitStatus)
{
    Q_UNUSED(exitCode)
    Q_UNUSED(exitStatus)
    qDebug().noquote() << "Kelvo::finishedExecute: not available in this build";
}

void Kelvo::slotUrlTactile(QString url)
{
    qDebug().noquote() << "Kelvo::slotUrlTactile=" << url;
    qDebug().noquote() << "Kelvo::slotUrlTactile: ticket printing not available in this build";
}

void Kelvo::slotStartExecuteMouse()
{
    qDebug().noquote() << "Kelvo::slotStartExecuteMouse: not available in this build";
}

void Kelvo::slotStopExecuteMouse()
{
    qDebug().noquote() << "slotStopExecuteMouse-->m_urlAppsOrigine=" << m_urlAppsOrigine;
    qDebug().noquote() << "Kelvo::slotStopExecuteMouse: not available in this build";
}

void Kelvo::slotMouse()
{
    m_timerMouse->stop();
    qDebug().noquote() << "Kelvo::slotMouse: not available in this build";
}

void Kelvo::readResultCommandExecuteMouse()
{
    qDebug().noquote() << "Kelvo::readResultCommandExecuteMouse: not available in this build";
}

void Kelvo::finishedExecuteMouse(int exitCode, QProcess::ExitStatus exitStatus)
{
    Q_UNUSED(exitCode)
    Q_UNUSED(exitStatus)
    qDebug().noquote() << "Kelvo::finishedExecuteMouse: not available in this build";
}

void Kelvo::slotShowMaximize()
{
    qDebug().noquote() << "Kelvo::slotShowMaximize: not available in this build";
}
