#pragma once

#include <QObject>
#include <QStringList>

// Media lists of one screen, one entry per slide ("" or "OFF": nothing of that
// kind). The engine writes every list of a screen, then emits dataUpdated(), the
// one signal the pages act on.
class MediaScreenData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList enableList READ enableList WRITE setEnableList NOTIFY enableListChanged)
    Q_PROPERTY(QStringList typeList READ typeList WRITE setTypeList NOTIFY typeListChanged)
    Q_PROPERTY(QStringList delayList READ delayList WRITE setDelayList NOTIFY delayListChanged)
    Q_PROPERTY(QStringList videoList READ videoList WRITE setVideoList NOTIFY videoListChanged)
    Q_PROPERTY(QStringList imageList READ imageList WRITE setImageList NOTIFY imageListChanged)
    Q_PROPERTY(QStringList opacityList READ opacityList WRITE setOpacityList NOTIFY opacityListChanged)
    Q_PROPERTY(QStringList txtList READ txtList WRITE setTxtList NOTIFY txtListChanged)
    Q_PROPERTY(QStringList nomList READ nomList WRITE setNomList NOTIFY nomListChanged)
    Q_PROPERTY(QStringList idAffluenceList READ idAffluenceList WRITE setIdAffluenceList NOTIFY
                   idAffluenceListChanged)
    Q_PROPERTY(bool hasData READ hasData NOTIFY hasDataChanged)

public:
    explicit MediaScreenData(QObject *parent = nullptr);

    QStringList enableList() const;
    QStringList typeList() const;
    QStringList delayList() const;
    QStringList videoList() const;
    QStringList imageList() const;
    QStringList opacityList() const;
    QStringList txtList() const;
    QStringList nomList() const;
    // The crowd-level group of each slide ("" for a slide without one).
    QStringList idAffluenceList() const;
    bool hasData() const;

    void setEnableList(const QStringList &value);
    void setTypeList(const QStringList &value);
    void setDelayList(const QStringList &value);
    void setVideoList(const QStringList &value);
    void setImageList(const QStringList &value);
    void setOpacityList(const QStringList &value);
    void setTxtList(const QStringList &value);
    void setNomList(const QStringList &value);
    void setIdAffluenceList(const QStringList &value);

    // Empties the lists without their own signals: the engine rewrites
    // them right after and the pages only read them on dataUpdated().
    void clear();

signals:
    void enableListChanged();
    void typeListChanged();
    void delayListChanged();
    void videoListChanged();
    void imageListChanged();
    void opacityListChanged();
    void txtListChanged();
    void nomListChanged();
    void idAffluenceListChanged();
    void hasDataChanged();
    void dataUpdated();

private:
    QStringList m_enableList;
    QStringList m_typeList;
    QStringList m_delayList;
    QStringList m_videoList;
    QStringList m_imageList;
    QStringList m_opacityList;
    QStringList m_txtList;
    QStringList m_nomList;
    QStringList m_idAffluenceList;
};
