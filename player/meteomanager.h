#pragma once

#include "meteodata.h"

#include <QObject>

// The weather widget lists of the four screens as ecran1 to ecran4,
// children that live as long as the manager.
class MeteoManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(MeteoData *ecran1 READ ecran1 CONSTANT)
    Q_PROPERTY(MeteoData *ecran2 READ ecran2 CONSTANT)
    Q_PROPERTY(MeteoData *ecran3 READ ecran3 CONSTANT)
    Q_PROPERTY(MeteoData *ecran4 READ ecran4 CONSTANT)

public:
    explicit MeteoManager(QObject *parent = nullptr);

    MeteoData *ecran1() const;
    MeteoData *ecran2() const;
    MeteoData *ecran3() const;
    MeteoData *ecran4() const;

private:
    MeteoData *const m_ecran1;
    MeteoData *const m_ecran2;
    MeteoData *const m_ecran3;
    MeteoData *const m_ecran4;
};
