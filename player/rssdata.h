#pragma once

#include <QObject>
#include <QStringList>

// News-feed widget lists of one screen, one entry per slide.
// `adress` keeps its single d: the pages bind to that name.
class RssData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(QStringList adress READ adress WRITE setAdress NOTIFY adressChanged)
    Q_PROPERTY(QStringList delay READ delay WRITE setDelay NOTIFY delayChanged)

public:
    explicit RssData(QObject *parent = nullptr);

    QStringList type() const;
    QStringList adress() const;
    QStringList delay() const;

    void setType(const QStringList &value);
    void setAdress(const QStringList &value);
    void setDelay(const QStringList &value);

signals:
    void typeChanged();
    void adressChanged();
    void delayChanged();

private:
    QStringList m_type;
    QStringList m_adress;
    QStringList m_delay;
};
