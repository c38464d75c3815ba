#include "worker.h"

#include <QDebug>

// Requests to the ticketing, queue and diffuser services. Not part of this
// build yet: each request is logged and answered by nothing.

void Worker::doInfoEvents(QString)
{
    qDebug() << "doInfoEvents: not available in this build";
}

void Worker::doNfcTicket(QString, QString)
{
    qDebug() << "doNfcTicket: not available in this build";
}

void Worker::doBarCode(QString, QString)
{
    qDebug() << "doBarCode: not available in this build";
}

void Worker::doOlfactif(QString)
{
    qDebug() << "doOlfactif: not available in this build";
}

void Worker::doStatusOlfactif()
{
    qDebug() << "doStatusOlfactif: not available in this build";
}

void Worker::startInfoEvents(const QString &) {}
void Worker::startBarCode(const QString &, const QString &) {}
void Worker::startNfcTicket(const QString &, const QString &) {}
void Worker::startNewOlfactif(const QString &) {}
void Worker::startStatusOlfactif() {}

void Worker::onInfoEventsPostAnswer() {}
void Worker::onInfoEventsPostFinish() {}
void Worker::onBarCode() {}
void Worker::onBarCodePostFinish() {}
void Worker::onNfcTicket() {}
void Worker::onNfcTicketPostFinish() {}
void Worker::onNewOlfactif() {}
void Worker::onNewOlfactifFinish() {}
void Worker::onStatusOlfactif() {}
void Worker::onStatusOlfactifFinish() {}
