#pragma once

#include "webpagedata.h"

#include <QObject>

// The web-page widget lists of the four screens as ecran1 to ecran4,
// children that live as long as the manager.
class WebPageManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(WebPageData *ecran1 READ ecran1 CONSTANT)
    Q_PROPERTY(WebPageData *ecran2 READ ecran2 CONSTANT)
    Q_PROPERTY(WebPageData *ecran3 READ ecran3 CONSTANT)
    Q_PROPERTY(WebPageData *ecran4 READ ecran4 CONSTANT)

public:
    explicit WebPageManager(QObject *parent = nullptr);

    WebPageData *ecran1() const;
    WebPageData *ecran2() const;
    WebPageData *ecran3() const;
    WebPageData *ecran4() const;

private:
    WebPageData *const m_ecran1;
    WebPageData *const m_ecran2;
    WebPageData *const m_ecran3;
    WebPageData *const m_ecran4;
};
