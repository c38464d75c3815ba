#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>

class WidgetReply;

// Crowd level of one group for the crowd-level slide: asks the maker's
// crowd-level service for the group's occupancy, then again five minutes
// after each answer while the group stays the same.
class API_AFFLUENCE : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QString idGroup READ idGroup WRITE setIdGroup NOTIFY idGroupChanged)
    Q_PROPERTY(QString pourcentAffluence READ pourcentAffluence WRITE setPourcentAffluence NOTIFY pourcentAffluenceChanged)
    Q_PROPERTY(QString colorAffluence READ colorAffluence WRITE setColorAffluence NOTIFY colorAffluenceChanged)
    Q_PROPERTY(QString textAffluence READ textAffluence WRITE setTextAffluence NOTIFY textAffluenceChanged)

public:
    static constexpr int RefreshIntervalMs = 5 * 60 * 1000;
    static constexpr int DefaultTimeoutMs = 30000;
    static constexpr qint64 MaxAnswerBytes = 64 * 1024;

    explicit API_AFFLUENCE(QObject *parent = nullptr);
    ~API_AFFLUENCE() override;

    bool ready() const { return false; }
    QString idGroup() const { return m_idGroup; }
    QString pourcentAffluence() const { return m_pourcentAffluence; }
    QString colorAffluence() const { return m_colorAffluence; }
    QString textAffluence() const { return m_textAffluence; }

    void setIdGroup(const QString &value);
    void setPourcentAffluence(const QString &value);
    void setColorAffluence(const QString &value);
    void setTextAffluence(const QString &value);

    // Scheme and host of the crowd-level service (the build's host over
    // https by default); tests give a loopback server, and a shorter
    // time-out for a silent one.
    void setServiceAddress(const QString &base) { m_base = base; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    bool refreshPending() const { return m_refreshTimer.isActive(); }
    int refreshIntervalMs() const { return m_refreshTimer.interval(); }

public slots:
    void GuideRecupInfo();
    void onInfoAffluencePostAnswer();
    void onInfoAffluencePostFinish();

signals:
    void readyChanged();
    void idGroupChanged();
    void pourcentAffluenceChanged();
    void colorAffluenceChanged();
    void textAffluenceChanged();

private:
    QString m_idGroup;
    QString m_pourcentAffluence;
    QString m_colorAffluence;
    QString m_textAffluence;
    QTimer m_refreshTimer;
    QNetworkAccessManager m_network;
    QPointer<WidgetReply> m_reply;
    QString m_base;
    int m_timeoutMs = DefaultTimeoutMs;
};
