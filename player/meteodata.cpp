/*
 * Keeps five string lists and signals each one separately, after storing it and only if its
 * content differs. No signal covers the whole set: when going from two slides to three, a slot run
 * directly by typeChanged() can still read two delays if setType() is called before setDelay().
 */
#include "meteodata.h"

MeteoData::MeteoData(QObject *parent)
    : QObject(parent)
{
}

QStringList MeteoData::type() const { return m_type; }
QStringList MeteoData::delay() const { return m_delay; }
QStringList MeteoData::city() const { return m_city; }
QStringList MeteoData::langue() const { return m_langue; }
QStringList MeteoData::zip() const { return m_zip; }

// The equality test also stops a binding that writes back the value it has just read from
// signalling again.
void MeteoData::setType(const QStringList &value)
{
    if (m_type == value)
        return;
    m_type = value;
    emit typeChanged();
}

void MeteoData::setDelay(const QStringList &value)
{
    if (m_delay == value)
        return;
    m_delay = value;
    emit delayChanged();
}

void MeteoData::setCity(const QStringList &value)
{
    if (m_city == value)
        return;
    m_city = value;
    emit cityChanged();
}

void MeteoData::setLangue(const QStringList &value)
{
    if (m_langue == value)
        return;
    m_langue = value;
    emit langueChanged();
}

void MeteoData::setZip(const QStringList &value)
{
    if (m_zip == value)
        return;
    m_zip = value;
    emit zipChanged();
}
