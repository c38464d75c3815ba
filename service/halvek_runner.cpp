/*
 * Queues shell command lines on one of two runners, ordinary or urgent, when the board is in a
 * fixed list, and tells whether a line asks for a reboot.
 */
#include "halvek.h"

#include "commandrunner.h"
#include "globalsettings.h"

bool Halvek::runsCommandLines(const QString &platform)
{
    static const QStringList boards = {
        QStringLiteral("ubuntu"),     QStringLiteral("zadizuvuv-erur-uvur"), QStringLiteral("raspberry3"),
        QStringLiteral("raspberry4"), QStringLiteral("raspberry5"),
    };
    return boards.contains(platform);
}

bool Halvek::SendSystemCommand(const QString &command)
{
    // Lines given while a part runs wait behind it; none replaces another.
    if (runsCommandLines(GlobalSettings::getSystemBoard()))
        m_runner->enqueueLine(command);
    // True comes back for a board outside the list too, so the result does not tell whether the
    // line was queued.
    return true;
}

bool Halvek::SendUrgentCommand(const QString &command)
{
    if (runsCommandLines(GlobalSettings::getSystemBoard()))
        m_urgentRunner->enqueueLine(command);
    return true;
}

bool Halvek::isRebootLine(const QString &command)
{
    QStringList words = CommandRunner::splitCommand(command);
    if (words.value(0) == QLatin1String("sudo"))
        words.removeFirst();
    // A line that held nothing but sudo is empty by now, and first() needs a word.
    if (words.isEmpty() || command.contains(QLatin1Char(';')))
        return false;
    // Only the last path part counts: /sbin/reboot gives reboot.
    const QString program = words.first().section(QLatin1Char('/'), -1);
    if (program == QLatin1String("reboot"))
        return true;
    // The forced reboot of a Pi restarts its display manager instead.
    return program == QLatin1String("systemctl") && words.mid(1) == QStringList{"restart", "display-manager"};
}
