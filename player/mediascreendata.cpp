/*
 * Stores nine parallel string lists for one screen and tells QML bindings when one is replaced.
 * The setters share one pattern: an equal list is ignored, otherwise it is stored first and
 * signalled after, so a directly connected slot already reads the new value. Nothing here checks
 * that the lists have equal lengths, nor emits dataUpdated(); that is left to whoever fills them.
 */
#include "mediascreendata.h"

MediaScreenData::MediaScreenData(QObject *parent)
    : QObject(parent)
{
}

QStringList MediaScreenData::enableList() const { return m_enableList; }
QStringList MediaScreenData::typeList() const { return m_typeList; }
QStringList MediaScreenData::delayList() const { return m_delayList; }
QStringList MediaScreenData::videoList() const { return m_videoList; }
QStringList MediaScreenData::imageList() const { return m_imageList; }
QStringList MediaScreenData::opacityList() const { return m_opacityList; }
QStringList MediaScreenData::txtList() const { return m_txtList; }
QStringList MediaScreenData::nomList() const { return m_nomList; }
QStringList MediaScreenData::idAffluenceList() const { return m_idAffluenceList; }

// Order and case count in the comparison: {"a","b"} over {"b","a"} is a change and signals.
void MediaScreenData::setEnableList(const QStringList &value)
{
    if (m_enableList == value)
        return;
    m_enableList = value;
    emit enableListChanged();
    emit hasDataChanged();
}

void MediaScreenData::setTypeList(const QStringList &value)
{
    if (m_typeList == value)
        return;
    m_typeList = value;
    emit typeListChanged();
}

// The list hasData() is computed from, so its notification must go out here, after the store.
void MediaScreenData::setDelayList(const QStringList &value)
{
    if (m_delayList == value)
        return;
    m_delayList = value;
    emit delayListChanged();
    emit hasDataChanged();
}

void MediaScreenData::setVideoList(const QStringList &value)
{
    if (m_videoList == value)
        return;
    m_videoList = value;
    emit videoListChanged();
}

void MediaScreenData::setImageList(const QStringList &value)
{
    if (m_imageList == value)
        return;
    m_imageList = value;
    emit imageListChanged();
}

void MediaScreenData::setOpacityList(const QStringList &value)
{
    if (m_opacityList == value)
        return;
    m_opacityList = value;
    emit opacityListChanged();
}

void MediaScreenData::setTxtList(const QStringList &value)
{
    if (m_txtList == value)
        return;
    m_txtList = value;
    emit txtListChanged();
}

void MediaScreenData::setNomList(const QStringList &value)
{
    if (m_nomList == value)
        return;
    m_nomList = value;
    emit nomListChanged();
}

void MediaScreenData::setIdAffluenceList(const QStringList &value)
{
    if (m_idAffluenceList == value)
        return;
    m_idAffluenceList = value;
    emit idAffluenceListChanged();
}

// Counts entries, not their text: a delay list of {""} gives true, {} gives false.
bool MediaScreenData::hasData() const { return !m_delayList.isEmpty(); }

// Signals hasDataChanged() even if the lists were already empty. A later setter given an empty
// list finds it equal and stays silent, so a list going from {"a"} to {} this way never emits its
// own signal.
void MediaScreenData::clear()
{
    m_enableList.clear();
    m_typeList.clear();
    m_delayList.clear();
    m_videoList.clear();
    m_imageList.clear();
    m_opacityList.clear();
    m_txtList.clear();
    m_nomList.clear();
    m_idAffluenceList.clear();
    emit hasDataChanged();
}
