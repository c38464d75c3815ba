#pragma once

#include "screendata.h"

#include <QObject>

// The date, time and weekday windows of the four screens as ecran1 to ecran4,
// children that live as long as the manager.
class ScreenTimeManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ScreenData *ecran1 READ ecran1 CONSTANT)
    Q_PROPERTY(ScreenData *ecran2 READ ecran2 CONSTANT)
    Q_PROPERTY(ScreenData *ecran3 READ ecran3 CONSTANT)
    Q_PROPERTY(ScreenData *ecran4 READ ecran4 CONSTANT)

public:
    explicit ScreenTimeManager(QObject *parent = nullptr);

    ScreenData *ecran1() const;
    ScreenData *ecran2() const;
    ScreenData *ecran3() const;
    ScreenData *ecran4() const;

private:
    ScreenData *const m_ecran1;
    ScreenData *const m_ecran2;
    ScreenData *const m_ecran3;
    ScreenData *const m_ecran4;
};
