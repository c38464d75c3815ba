#include "worker.h"

#include <QDebug>

// Requests to the management server. Not part of this build yet: each
// request is logged and answered by nothing.

void Worker::doAssociationPlayerHttp(QString, QString, QString, QString, QString, QString)
{
    qDebug() << "doAssociationPlayerHttp: not available in this build";
}

void Worker::doInfoPlayerHttp(QString)
{
    qDebug() << "doInfoPlayerHttp: not available in this build";
}

void Worker::doNewSerial(QString, QString)
{
    qDebug() << "doNewSerial: not available in this build";
}

void Worker::doPrice(QString, QString, QString, QString)
{
    qDebug() << "doPrice: not available in this build";
}

void Worker::doPython(QString, QString)
{
    qDebug() << "doPython: not available in this build";
}

void Worker::startAssociationPlayerHttp(const QString &, const QString &, const QString &,
                                        const QString &, const QString &, const QString &)
{
}
void Worker::startInfoPlayerHttp(const QString &) {}
void Worker::startNewSerial(const QString &, const QString &) {}
void Worker::startPrice(const QString &, const QString &, const QString &, const QString &) {}
void Worker::startPython(const QString &, const QString &) {}

void Worker::onPostAnswer() {}
void Worker::onPostFinish() {}
void Worker::onInfoPlayerPostAnswer() {}
void Worker::onInfoPlayerPostFinish() {}
void Worker::onNewSerialPostAnswer() {}
void Worker::onNewSerialPostFinish() {}
void Worker::onNewPricePostAnswer() {}
void Worker::onNewPricePostFinish() {}
void Worker::onNewPythonAnswer() {}
void Worker::onNewPythonFinish() {}
