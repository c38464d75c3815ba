#pragma once

#include <QObject>
#include <QStringList>

// Web-page widget lists of one screen, one entry per slide: the page address,
// its reload period in ms and the script run in it ("" = none).
class WebPageData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(QStringList adress READ adress WRITE setAdress NOTIFY adressChanged)
    Q_PROPERTY(QStringList refresh READ refresh WRITE setRefresh NOTIFY refreshChanged)
    Q_PROPERTY(QStringList jsScript READ jsScript WRITE setJsScript NOTIFY jsScriptChanged)

public:
    explicit WebPageData(QObject *parent = nullptr);

    QStringList type() const;
    QStringList adress() const;
    QStringList refresh() const;
    QStringList jsScript() const;

    void setType(const QStringList &value);
    void setAdress(const QStringList &value);
    void setRefresh(const QStringList &value);
    void setJsScript(const QStringList &value);

signals:
    void typeChanged();
    void adressChanged();
    void refreshChanged();
    void jsScriptChanged();

private:
    QStringList m_type;
    QStringList m_adress;
    QStringList m_refresh;
    QStringList m_jsScript;
};
