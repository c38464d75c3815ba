/*
 * Creates four separate data objects up front and hands out the same pointers throughout, which is
 * what the CONSTANT properties rely on; callers must not delete them.
 */
#include "meteomanager.h"

MeteoManager::MeteoManager(QObject *parent)
    : QObject(parent)
    , m_ecran1(new MeteoData(this))
    , m_ecran2(new MeteoData(this))
    , m_ecran3(new MeteoData(this))
    , m_ecran4(new MeteoData(this))
{
}

MeteoData *MeteoManager::ecran1() const { return m_ecran1; }
MeteoData *MeteoManager::ecran2() const { return m_ecran2; }
MeteoData *MeteoManager::ecran3() const { return m_ecran3; }
MeteoData *MeteoManager::ecran4() const { return m_ecran4; }
