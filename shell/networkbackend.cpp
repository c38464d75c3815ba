#include "networkbackend.h"

#include <QDebug>

NetworkBackend::NetworkBackend(QObject *parent)
    : QObject(parent)
{
}

NetworkBackend::~NetworkBackend() = default;

void NetworkBackend::loadParameters()
{
    qDebug().noquote() << "NetworkBackend::loadParameters: not available in this build";
}

void NetworkBackend::cancel()
{
    qDebug().noquote() << "❌ Annulation";
    emit closeRequested();
}
