/*
 * Creates one RssData per screen with the manager as QObject parent, so the pointers stay fixed
 * and are deleted with it.
 */
#include "rssmanager.h"

RssManager::RssManager(QObject *parent)
    : QObject(parent)
    , m_ecran1(new RssData(this))
    , m_ecran2(new RssData(this))
    , m_ecran3(new RssData(this))
    , m_ecran4(new RssData(this))
{
}

RssData *RssManager::ecran1() const { return m_ecran1; }
RssData *RssManager::ecran2() const { return m_ecran2; }
RssData *RssManager::ecran3() const { return m_ecran3; }
RssData *RssManager::ecran4() const { return m_ecran4; }
