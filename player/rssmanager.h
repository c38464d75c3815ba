#pragma once

#include "rssdata.h"

#include <QObject>

// The news-feed widget lists of the four screens as ecran1 to ecran4,
// children that live as long as the manager.
class RssManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(RssData *ecran1 READ ecran1 CONSTANT)
    Q_PROPERTY(RssData *ecran2 READ ecran2 CONSTANT)
    Q_PROPERTY(RssData *ecran3 READ ecran3 CONSTANT)
    Q_PROPERTY(RssData *ecran4 READ ecran4 CONSTANT)

public:
    explicit RssManager(QObject *parent = nullptr);

    RssData *ecran1() const;
    RssData *ecran2() const;
    RssData *ecran3() const;
    RssData *ecran4() const;

private:
    RssData *const m_ecran1;
    RssData *const m_ecran2;
    RssData *const m_ecran3;
    RssData *const m_ecran4;
};
