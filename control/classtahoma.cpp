#include "classtahoma.h"

#include <QDebug>

classTahoma::classTahoma(QObject *parent)
    : QObject(parent)
{
}

classTahoma::~classTahoma() = default;

void classTahoma::slotPlaylistEvent(int active, QString playlistName, bool loop)
{
    Q_UNUSED(active)
    Q_UNUSED(playlistName)
    Q_UNUSED(loop)
    qDebug().noquote() << "classTahoma::slotPlaylistEvent: not available in this build";
}

void classTahoma::closeShutters()
{
    qDebug().noquote() << "classTahoma::closeShutters: not available in this build";
}

void classTahoma::openShutters()
{
    qDebug().noquote() << "classTahoma::openShutters: not available in this build";
}
