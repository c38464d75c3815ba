/*
 * Keeps three per-slide lists for a news-feed widget and signals a change only when a setter
 * receives a different list, so bindings are not re-evaluated for equal data.
 */
#include "rssdata.h"

RssData::RssData(QObject *parent)
    : QObject(parent)
{
}

QStringList RssData::type() const { return m_type; }
QStringList RssData::adress() const { return m_adress; }
QStringList RssData::delay() const { return m_delay; }

void RssData::setType(const QStringList &value)
{
    if (m_type == value)
        return;
    // Stored before the signal, because a directly connected receiver reads the new list back
    // through type().
    m_type = value;
    emit typeChanged();
}

void RssData::setAdress(const QStringList &value)
{
    if (m_adress == value)
        return;
    m_adress = value;
    emit adressChanged();
}

void RssData::setDelay(const QStringList &value)
{
    if (m_delay == value)
        return;
    m_delay = value;
    emit delayChanged();
}
