#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QTranslator>

class QJsonObject;

// Point-of-sale ticket panel: the till drops the customer's ticket as a JSON
// file into a folder of the box. The widget polls the folder, shows the
// newest ticket's articles and totals, decides whether the ticket is to be
// shown, and deletes the ticket files.
class API_CADREL : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QString cutomerId READ cutomerId WRITE setCutomerId NOTIFY customerIdChanged)
    Q_PROPERTY(QString cardType READ cardType WRITE setCardType NOTIFY cardTypeChanged)
    Q_PROPERTY(QString cardNumber READ cardNumber WRITE setCardNumber NOTIFY cardNumberChanged)
    Q_PROPERTY(QString endDate READ endDate WRITE setEndDate NOTIFY endDateChanged)
    Q_PROPERTY(QString articles READ articles WRITE setArticles NOTIFY articlesChanged)
    Q_PROPERTY(QString titreTotal READ titreTotal WRITE setTitreTotal NOTIFY titreTotalChanged)
    Q_PROPERTY(QString total READ total WRITE setTotal NOTIFY totalChanged)
    Q_PROPERTY(QString titreEconomics READ titreEconomics WRITE setTitreEconomics NOTIFY titreEconomicsChanged)
    Q_PROPERTY(QString economics READ economics WRITE setEconomics NOTIFY economicsChanged)
    Q_PROPERTY(QString titreTotalClub READ titreTotalClub WRITE setTitreTotalClub NOTIFY titreTotalClubChanged)
    Q_PROPERTY(QString totalClub READ totalClub WRITE setTotalClub NOTIFY totalClubChanged)
    Q_PROPERTY(QString jsonpath READ jsonpath WRITE setJsonpath NOTIFY jsonPathChanged)
    Q_PROPERTY(QString ticketMode READ ticketMode WRITE setTicketMode NOTIFY ticketModeChanged)
    Q_PROPERTY(QString pathLogo READ pathLogo WRITE setPathLogo NOTIFY pathLogoChanged)
    Q_PROPERTY(QString pathQrCode READ pathQrCode WRITE setPathQrCode NOTIFY pathQrCodeChanged)

public:
    static constexpr int PollIntervalMs = 300;
    // A ticket larger than this is deleted unread.
    static constexpr qint64 MaxTicketBytes = 1024 * 1024;
    // How long a ticket that is not valid JSON yet is read again (the till
    // may still be writing it).
    static constexpr int UnreadableGraceMs = 3000;

    explicit API_CADREL(QObject *parent = nullptr);
    ~API_CADREL() override;

    bool ready() const { return m_ready; }
    QString cutomerId() const { return m_cutomerId; }
    QString cardType() const { return m_cardType; }
    QString cardNumber() const { return m_cardNumber; }
    QString endDate() const { return m_endDate; }
    QString articles() const { return m_articles; }
    QString titreTotal() const { return m_titreTotal; }
    QString total() const { return m_total; }
    QString titreEconomics() const { return m_titreEconomics; }
    QString economics() const { return m_economics; }
    QString titreTotalClub() const { return m_titreTotalClub; }
    QString totalClub() const { return m_totalClub; }
    QString jsonpath() const { return m_jsonpath; }
    QString ticketMode() const { return m_ticketMode; }
    QString pathLogo() const { return m_pathLogo; }
    QString pathQrCode() const { return m_pathQrCode; }

    void setCutomerId(const QString &value);
    void setCardType(const QString &value);
    void setCardNumber(const QString &value);
    void setEndDate(const QString &value);
    void setArticles(const QString &value);
    void setTitreTotal(const QString &value);
    void setTotal(const QString &value);
    void setTitreEconomics(const QString &value);
    void setEconomics(const QString &value);
    void setTitreTotalClub(const QString &value);
    void setTotalClub(const QString &value);
    // A usable folder ("" and "NULL" are not) starts watching it.
    void setJsonpath(const QString &value);
    void setTicketMode(const QString &value);
    void setPathLogo(const QString &value);
    void setPathQrCode(const QString &value);

    // "<html>..." of an amount ("12,50", "75") and its currency ("EUR").
    static QString formatAmount(const QString &text, const QString &currency);
    int pollStep() const { return m_step; }
    bool polling() const { return m_pollTimer.isActive(); }

public slots:
    void GuideStart();
    void guideFinish();

signals:
    void readyChanged();
    void customerIdChanged();
    void cardTypeChanged();
    void cardNumberChanged();
    void endDateChanged();
    void articlesChanged();
    void titreTotalChanged();
    void totalChanged();
    void titreEconomicsChanged();
    void economicsChanged();
    void titreTotalClubChanged();
    void totalClubChanged();
    void jsonPathChanged();
    void ticketModeChanged();
    void pathLogoChanged();
    void pathQrCodeChanged();

private:
    void fill(const QJsonObject &entity);

    bool m_ready = false;
    QString m_cutomerId;
    QString m_cardType;
    QString m_cardNumber;
    QString m_endDate;
    QString m_articles;
    QString m_titreTotal;
    QString m_total;
    QString m_titreEconomics;
    QString m_economics;
    QString m_titreTotalClub;
    QString m_totalClub;
    QString m_jsonpath;
    QString m_ticketMode;
    QString m_pathLogo;
    QString m_pathQrCode;
    QTimer m_pollTimer;
    QStringList m_files;
    int m_step = 0;
    QTranslator m_translator;
    // Since when the newest ticket has been read without valid JSON.
    QString m_unreadableName;
    QElapsedTimer m_unreadableSince;
};
