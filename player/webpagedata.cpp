/*
 * Keeps four parallel text lists and notifies when one is replaced by a different one. Each list
 * is written whole and on its own: midway through an update, entry 2 of a new list stands beside
 * entry 2 of the old others, and nothing checks that the lengths agree.
 */
#include "webpagedata.h"

WebPageData::WebPageData(QObject *parent)
    : QObject(parent)
{
}

QStringList WebPageData::type() const { return m_type; }
QStringList WebPageData::adress() const { return m_adress; }
QStringList WebPageData::refresh() const { return m_refresh; }
QStringList WebPageData::jsScript() const { return m_jsScript; }

void WebPageData::setType(const QStringList &value)
{
    if (m_type == value)
        return;
    m_type = value;
    emit typeChanged();
}

void WebPageData::setAdress(const QStringList &value)
{
    if (m_adress == value)
        return;
    m_adress = value;
    emit adressChanged();
}

void WebPageData::setRefresh(const QStringList &value)
{
    if (m_refresh == value)
        return;
    m_refresh = value;
    emit refreshChanged();
}

void WebPageData::setJsScript(const QStringList &value)
{
    if (m_jsScript == value)
        return;
    m_jsScript = value;
    emit jsScriptChanged();
}
