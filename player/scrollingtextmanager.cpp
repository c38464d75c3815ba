/*
 * Builds one ScrollingTextData per screen as a child of the manager, so callers may keep the
 * returned pointers while it lives but must not delete them.
 */
#include "scrollingtextmanager.h"

ScrollingTextManager::ScrollingTextManager(QObject *parent)
    : QObject(parent)
    , m_ecran1(new ScrollingTextData(this))
    , m_ecran2(new ScrollingTextData(this))
    , m_ecran3(new ScrollingTextData(this))
    , m_ecran4(new ScrollingTextData(this))
{
}

ScrollingTextData *ScrollingTextManager::ecran1() const { return m_ecran1; }
ScrollingTextData *ScrollingTextManager::ecran2() const { return m_ecran2; }
ScrollingTextData *ScrollingTextManager::ecran3() const { return m_ecran3; }
ScrollingTextData *ScrollingTextManager::ecran4() const { return m_ecran4; }
