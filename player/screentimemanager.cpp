/*
 * Creates one ScreenData per screen, parented to the manager; the pointers never change, which the
 * CONSTANT properties rely on, while the lists inside them do.
 */
#include "screentimemanager.h"

ScreenTimeManager::ScreenTimeManager(QObject *parent)
    : QObject(parent)
    , m_ecran1(new ScreenData(this))
    , m_ecran2(new ScreenData(this))
    , m_ecran3(new ScreenData(this))
    , m_ecran4(new ScreenData(this))
{
}

ScreenData *ScreenTimeManager::ecran1() const { return m_ecran1; }
ScreenData *ScreenTimeManager::ecran2() const { return m_ecran2; }
ScreenData *ScreenTimeManager::ecran3() const { return m_ecran3; }
ScreenData *ScreenTimeManager::ecran4() const { return m_ecran4; }
