#include "api_ecam.h"
#include "kvfile.h"

#include <QDebug>

API_ECAM::API_ECAM(QObject *parent)
    : QObject(parent)
{
    m_stepTimer.setInterval(100);
    connect(&m_stepTimer, &QTimer::timeout, this, &API_ECAM::SequencesConnexion);
}

API_ECAM::~API_ECAM() = default;

void API_ECAM::setIp(const QString &value)
{
    m_ip = value;
    emit ipChanged();
}

void API_ECAM::setPort(const QString &value)
{
    m_port = value;
    if (!isSetValue(value))
        return;
    qDebug() << "API_ECAM->SequencesConnexion: not available in this build";
    emit portChanged();
}

void API_ECAM::setGender(const QStringList &value)
{
    m_gender = value;
    emit genderChanged();
}

void API_ECAM::setAge(const QStringList &value)
{
    m_age = value;
    emit ageChanged();
}

void API_ECAM::start()
{
}

void API_ECAM::SequencesConnexion()
{
}
