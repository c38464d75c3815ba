#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

// Audience-measurement camera on the local network: gender and age of the
// people in front of the screen. This build keeps the settings and the last
// detections; it opens no connection.
class API_ECAM : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QString ip READ ip WRITE setIp NOTIFY ipChanged)
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY portChanged)
    Q_PROPERTY(QStringList gender READ gender WRITE setGender NOTIFY genderChanged)
    Q_PROPERTY(QStringList age READ age WRITE setAge NOTIFY ageChanged)

public:
    explicit API_ECAM(QObject *parent = nullptr);
    ~API_ECAM() override;

    bool ready() const { return m_ready; }
    QString ip() const { return m_ip; }
    QString port() const { return m_port; }
    QStringList gender() const { return m_gender; }
    QStringList age() const { return m_age; }

    void setIp(const QString &value);
    // A usable port ("" and "NULL" are not) starts the connection sequence.
    void setPort(const QString &value);
    void setGender(const QStringList &value);
    void setAge(const QStringList &value);

public slots:
    void start();
    void SequencesConnexion();

signals:
    void readyChanged();
    void ipChanged();
    void portChanged();
    void genderChanged();
    void ageChanged();

private:
    bool m_ready = false;
    QString m_ip;
    QString m_port;
    QStringList m_gender;
    QStringList m_age;
    QTimer m_stepTimer;
};
