#include "api_cadrel.h"
#include "kvfile.h"

#include <QDebug>

API_CADREL::API_CADREL(QObject *parent)
    : QObject(parent)
{
    m_pollTimer.setInterval(300);
    connect(&m_pollTimer, &QTimer::timeout, this, &API_CADREL::GuideStart);
}

API_CADREL::~API_CADREL() = default;

void API_CADREL::setCutomerId(const QString &value)
{
    m_cutomerId = value;
    emit customerIdChanged();
}

void API_CADREL::setCardType(const QString &value)
{
    m_cardType = value;
    emit cardTypeChanged();
}

void API_CADREL::setCardNumber(const QString &value)
{
    m_cardNumber = value;
    emit cardNumberChanged();
}

void API_CADREL::setEndDate(const QString &value)
{
    m_endDate = value;
    emit endDateChanged();
}

void API_CADREL::setArticles(const QString &value)
{
    m_articles = value;
    emit articlesChanged();
}

void API_CADREL::setTitreTotal(const QString &value)
{
    m_titreTotal = value;
    emit titreTotalChanged();
}

void API_CADREL::setTotal(const QString &value)
{
    m_total = value;
    emit totalChanged();
}

void API_CADREL::setTitreEconomics(const QString &value)
{
    m_titreEconomics = value;
    emit titreEconomicsChanged();
}

void API_CADREL::setEconomics(const QString &value)
{
    m_economics = value;
    emit economicsChanged();
}

void API_CADREL::setTitreTotalClub(const QString &value)
{
    m_titreTotalClub = value;
    emit titreTotalClubChanged();
}

void API_CADREL::setTotalClub(const QString &value)
{
    m_totalClub = value;
    emit totalClubChanged();
}

void API_CADREL::setJsonpath(const QString &value)
{
    m_jsonpath = value;
    emit jsonPathChanged();
    if (isSetValue(value))
        qDebug() << "API_CADREL->GuideStart: not available in this build";
}

void API_CADREL::setTicketMode(const QString &value)
{
    qDebug().noquote() << QStringLiteral("API_CADREL->m_ticketMode: ") + value;
    m_ticketMode = value;
    emit ticketModeChanged();
}

void API_CADREL::setPathLogo(const QString &value)
{
    qDebug().noquote() << QStringLiteral("API_CADREL->setPathLogo: ") + value;
    m_pathLogo = value;
    emit pathLogoChanged();
}

void API_CADREL::setPathQrCode(const QString &value)
{
    qDebug().noquote() << QStringLiteral("API_CADREL->setPathQrCode: ") + value;
    m_pathQrCode = value;
    emit pathQrCodeChanged();
}

void API_CADREL::GuideStart()
{
}

void API_CADREL::guideFinish()
{
    m_ready = false;
    emit readyChanged();
}
