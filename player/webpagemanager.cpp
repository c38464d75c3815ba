/*
 * Creates the four list holders once with the manager as parent, so Qt deletes them with it and
 * the getters return the same pointers throughout.
 */
#include "webpagemanager.h"

WebPageManager::WebPageManager(QObject *parent)
    : QObject(parent)
    , m_ecran1(new WebPageData(this))
    , m_ecran2(new WebPageData(this))
    , m_ecran3(new WebPageData(this))
    , m_ecran4(new WebPageData(this))
{
}

WebPageData *WebPageManager::ecran1() const { return m_ecran1; }
WebPageData *WebPageManager::ecran2() const { return m_ecran2; }
WebPageData *WebPageManager::ecran3() const { return m_ecran3; }
WebPageData *WebPageManager::ecran4() const { return m_ecran4; }
