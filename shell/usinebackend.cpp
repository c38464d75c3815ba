#include "usinebackend.h"

#include <QDebug>

UsineBackend::UsineBackend(QObject *parent)
    : QObject(parent)
{
}

UsineBackend::~UsineBackend() = default;

void UsineBackend::loadParameters()
{
    qDebug().noquote() << "UsineBackend::loadParameters: not available in this build";
}

void UsineBackend::onCancelButtonClicked()
{
    emit closeRequested();
}
