#pragma once

#include <QObject>
#include <QTimer>

// Crowd level of one group for the crowd-level slide. This build keeps the
// group and the shown values; it sends no request.
class API_AFFLUENCE : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QString idGroup READ idGroup WRITE setIdGroup NOTIFY idGroupChanged)
    Q_PROPERTY(QString pourcentAffluence READ pourcentAffluence WRITE setPourcentAffluence NOTIFY pourcentAffluenceChanged)
    Q_PROPERTY(QString colorAffluence READ colorAffluence WRITE setColorAffluence NOTIFY colorAffluenceChanged)
    Q_PROPERTY(QString textAffluence READ textAffluence WRITE setTextAffluence NOTIFY textAffluenceChanged)

public:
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

public slots:
    void GuideRecupInfo();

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
};
