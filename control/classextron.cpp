#include "classextron.h"

#include <QDebug>

classExtron::classExtron(QObject *parent)
    : QObject(parent)
{
}

classExtron::~classExtron() = default;

void classExtron::slotPlaylistEvent(int active, QString playlistName, bool loop)
{
    Q_UNUSED(active)
    Q_UNUSED(playlistName)
    Q_UNUSED(loop)
    qDebug().noquote() << "classExtron::slotPlaylistEvent: not available in this build";
}

void classExtron::sendVideoOn()
{
    qDebug().noquote() << "classExtron::sendVideoOn: not available in this build";
}

void classExtron::sendVideoOff()
{
    qDebug().noquote() << "classExtron::sendVideoOff: not available in this build";
}
