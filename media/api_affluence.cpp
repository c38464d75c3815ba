#include "api_affluence.h"

#include <QDebug>

namespace {
constexpr int RefreshIntervalMs = 5 * 60 * 1000;
}

API_AFFLUENCE::API_AFFLUENCE(QObject *parent)
    : QObject(parent)
{
    m_refreshTimer.setInterval(RefreshIntervalMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &API_AFFLUENCE::GuideRecupInfo);
}

API_AFFLUENCE::~API_AFFLUENCE() = default;

void API_AFFLUENCE::setIdGroup(const QString &value)
{
    // An empty group keeps the one being shown.
    if (value.isEmpty() || value == m_idGroup)
        return;
    m_idGroup = value;
    emit idGroupChanged();
    GuideRecupInfo();
}

void API_AFFLUENCE::setPourcentAffluence(const QString &value)
{
    m_pourcentAffluence = value;
    emit pourcentAffluenceChanged();
}

void API_AFFLUENCE::setColorAffluence(const QString &value)
{
    m_colorAffluence = value;
    emit colorAffluenceChanged();
}

void API_AFFLUENCE::setTextAffluence(const QString &value)
{
    m_textAffluence = value;
    emit textAffluenceChanged();
}

void API_AFFLUENCE::GuideRecupInfo()
{
    qDebug() << "API_AFFLUENCE->GuideRecupInfo: not available in this build";
}
