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
    return true;
}
