#pragma once

#include "scrollingtextdata.h"

#include <QObject>

// The scrolling-text widget lists of the four screens as ecran1 to ecran4,
// children that live as long as the manager.
class ScrollingTextManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ScrollingTextData *ecran1 READ ecran1 CONSTANT)
    Q_PROPERTY(ScrollingTextData *ecran2 READ ecran2 CONSTANT)
    Q_PROPERTY(ScrollingTextData *ecran3 READ ecran3 CONSTANT)
    Q_PROPERTY(ScrollingTextData *ecran4 READ ecran4 CONSTANT)

public:
    explicit ScrollingTextManager(QObject *parent = nullptr);

    ScrollingTextData *ecran1() const;
    ScrollingTextData *ecran2() const;
    ScrollingTextData *ecran3() const;
    ScrollingTextData *ecran4() const;

private:
    ScrollingTextData *const m_ecran1;
    ScrollingTextData *const m_ecran2;
    ScrollingTextData *const m_ecran3;
    ScrollingTextData *const m_ecran4;
};
