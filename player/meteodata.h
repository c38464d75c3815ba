/*
 * Exposes five lists to QML as separate read-write properties, matched by index: entry 1 of each
 * describes the same slide. Each property has its own change signal.
 */
#pragma once

#include <QObject>
#include <QStringList>

// Weather widget lists of one screen, one entry per slide.
class MeteoData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(QStringList delay READ delay WRITE setDelay NOTIFY delayChanged)
    Q_PROPERTY(QStringList city READ city WRITE setCity NOTIFY cityChanged)
    Q_PROPERTY(QStringList langue READ langue WRITE setLangue NOTIFY langueChanged)
    Q_PROPERTY(QStringList zip READ zip WRITE setZip NOTIFY zipChanged)

public:
    explicit MeteoData(QObject *parent = nullptr);

    // The getters return lists by value; Qt shares the data until one side modifies it, so a
    // caller's edits never reach the member.
    QStringList type() const;
    QStringList delay() const;
    QStringList city() const;
    QStringList langue() const;
    QStringList zip() const;

    void setType(const QStringList &value);
    void setDelay(const QStringList &value);
    void setCity(const QStringList &value);
    void setLangue(const QStringList &value);
    void setZip(const QStringList &value);

signals:
    void typeChanged();
    void delayChanged();
    void cityChanged();
    void langueChanged();
    void zipChanged();

private:
    // All start empty, so writing an empty list to a new object emits nothing.
    QStringList m_type;
    QStringList m_delay;
    QStringList m_city;
    QStringList m_langue;
    QStringList m_zip;
};
