/*
 * Logs calls as single strings and answers queries by scanning that log, so the format written by
 * record and the one parsed by argumentsOf must stay in step.
 */
#include "standinplayer.h"

StandInPlayer::StandInPlayer(QObject *parent)
    : QObject(parent)
{
    // The pages emit these two engine signals themselves.
    connect(this, &StandInPlayer::signalUrlTactile, this,
            [this](const QString &url) { record(QStringLiteral("signalUrlTactile"), {url}); });
    connect(this, &StandInPlayer::signalConnexionCameraOK, this,
            [this] { record(QStringLiteral("signalConnexionCameraOK")); });
}

int StandInPlayer::callCount(const QString &name) const
{
    return int(argumentsOf(name).size());
}

QStringList StandInPlayer::argumentsOf(const QString &name) const
{
    // An entry without arguments still adds one empty string, because callCount takes the length
    // of this list as the number of calls.
    QStringList arguments;
    // The colon keeps a name from matching longer ones that begin with it: slotNom does not pick
    // up slotNomVideo:clip.
    const QString prefix = name + QLatin1Char(':');
    for (const QString &call : m_calls) {
        if (call == name)
            arguments << QString();
        else if (call.startsWith(prefix))
            arguments << call.mid(prefix.size());
    }
    return arguments;
}

void StandInPlayer::clearCalls()
{
    m_calls.clear();
    emit callsChanged();
}

void StandInPlayer::slotAffichePlaylistEvent(int active, const QString &name, bool loop)
{
    // With 1, promo and true the entry reads slotAffichePlaylistEvent:1,promo,true.
    record(QStringLiteral("slotAffichePlaylistEvent"),
           {QString::number(active), name, loop ? QStringLiteral("true") : QStringLiteral("false")});
}

void StandInPlayer::record(const QString &name, const QStringList &arguments)
{
    m_calls << (arguments.isEmpty() ? name : name + QLatin1Char(':') + arguments.join(QLatin1Char(',')));
    emit callsChanged();
}
