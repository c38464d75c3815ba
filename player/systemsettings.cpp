/*
 * Stores the shared values and announces writes through signals, with two kinds of setter. A
 * guarded setter compares first and returns without a signal when the value is the same; an
 * unguarded one stores and emits each time. In both, the member is written before the signal goes
 * out, since directly connected listeners run inside the emit and read the value back through the
 * getter. The triggers at the end keep nothing and pass a request on.
 */
#include "systemsettings.h"

#include <QDebug>

SystemSettings::SystemSettings(QObject *parent)
    : QObject(parent)
{
}

// Plain reads without side effects: a command value stays readable after it was acted on, and
// nothing here puts it back to a neutral value.
QString SystemSettings::currentStatus() const { return m_currentStatus; }
QString SystemSettings::currentIndicePlayer() const { return m_currentIndicePlayer; }
QString SystemSettings::currentDayOfWeek() const { return m_currentDayOfWeek; }
QString SystemSettings::systemPath() const { return m_systemPath; }
QString SystemSettings::systemMarque() const { return m_systemMarque; }
int SystemSettings::systemDureeOpacite() const { return m_systemDureeOpacite; }
bool SystemSettings::systemMuted() const { return m_systemMuted; }
QString SystemSettings::jsonPath() const { return m_jsonPath; }
QString SystemSettings::ticketMode() const { return m_ticketMode; }
bool SystemSettings::ticketVisible() const { return m_ticketVisible; }
QString SystemSettings::urlSiteWeb() const { return m_urlSiteWeb; }
QString SystemSettings::siteWebTactileUrl() const { return m_siteWebTactileUrl; }
QString SystemSettings::siteWebTactileTimeout() const { return m_siteWebTactileTimeout; }
QString SystemSettings::musiqueFile() const { return m_musiqueFile; }
int SystemSettings::mouseX() const { return m_mouseX; }
int SystemSettings::mouseY() const { return m_mouseY; }
int SystemSettings::commandPlayeur() const { return m_commandPlayeur; }
bool SystemSettings::singlePlayeur() const { return m_singlePlayeur; }
int SystemSettings::commandVolume() const { return m_commandVolume; }
int SystemSettings::videoSynchroPosition() const { return m_videoSynchroPosition; }
int SystemSettings::playlistCommand() const { return m_playlistCommand; }
int SystemSettings::playlistSlide() const { return m_playlistSlide; }
bool SystemSettings::playlistNextMedia() const { return m_playlistNextMedia; }
bool SystemSettings::bacheImageActive() const { return m_bacheImageActive; }

void SystemSettings::setCurrentStatus(const QString &value)
{
    // Qt compares a null and an empty text as equal, so writing a null text over an empty one is
    // dropped here and the member stays non-null.
    if (m_currentStatus == value)
        return;
    qDebug() << "emit currentStatusChanged";
    // Stored before the emit, so that a listener writing the same value back from its handler
    // meets the guard and the exchange ends.
    m_currentStatus = value;
    emit currentStatusChanged();
}

void SystemSettings::setCurrentIndicePlayer(const QString &value)
{
    if (m_currentIndicePlayer == value)
        return;
    m_currentIndicePlayer = value;
    emit currentIndicePlayerChanged();
}

void SystemSettings::setCurrentDayOfWeek(const QString &value)
{
    if (m_currentDayOfWeek == value)
        return;
    m_currentDayOfWeek = value;
    emit currentDayOfWeekChanged();
}

void SystemSettings::setSystemPath(const QString &value)
{
    if (m_systemPath == value)
        return;
    m_systemPath = value;
    emit systemPathChanged();
}

void SystemSettings::setSystemMarque(const QString &value)
{
    if (m_systemMarque == value)
        return;
    m_systemMarque = value;
    emit systemMarqueChanged();
}

void SystemSettings::setSystemDureeOpacite(int value)
{
    if (m_systemDureeOpacite == value)
        return;
    m_systemDureeOpacite = value;
    emit systemDureeOpaciteChanged();
}

void SystemSettings::setSystemMuted(bool value)
{
    if (m_systemMuted == value)
        return;
    m_systemMuted = value;
    emit systemMutedChanged();
}

void SystemSettings::setJsonPath(const QString &value)
{
    if (m_jsonPath == value)
        return;
    m_jsonPath = value;
    emit jsonPathChanged();
}

void SystemSettings::setTicketMode(const QString &value)
{
    if (m_ticketMode == value)
        return;
    m_ticketMode = value;
    emit ticketModeChanged();
}

void SystemSettings::setTicketVisible(bool value)
{
    if (m_ticketVisible == value)
        return;
    m_ticketVisible = value;
    emit ticketVisibleChanged();
}

void SystemSettings::setUrlSiteWeb(const QString &value)
{
    if (m_urlSiteWeb == value)
        return;
    m_urlSiteWeb = value;
    emit urlSiteWebChanged();
}

// The same address sent twice gives two signals. The time-out is left as it was, so it must be
// written first, or together through setSiteWebTactileUrlWithTimeout.
void SystemSettings::setSiteWebTactileUrl(const QString &value)
{
    m_siteWebTactileUrl = value;
    emit siteWebTactileUrlChanged();
}

// Announces itself on its own signal; a listener that waits for siteWebTactileUrlChanged is not
// woken.
void SystemSettings::setSiteWebTactileTimeout(const QString &value)
{
    m_siteWebTactileTimeout = value;
    emit siteWebTactileTimeoutChanged();
}

void SystemSettings::setMusiqueFile(const QString &value)
{
    if (m_musiqueFile == value)
        return;
    m_musiqueFile = value;
    emit musiqueFileChanged();
}

// The two coordinates are separate writes: going from (0, 0) to (5, 7) with x first, a direct
// listener of mouseXChanged still reads y as 0.
void SystemSettings::setMouseX(int value)
{
    if (m_mouseX == value)
        return;
    m_mouseX = value;
    emit mouseXChanged();
}

void SystemSettings::setMouseY(int value)
{
    if (m_mouseY == value)
        return;
    m_mouseY = value;
    emit mouseYChanged();
}

void SystemSettings::setCommandPlayeur(int value)
{
    m_commandPlayeur = value;
    emit commandPlayeurChanged();
}

// Notifies on an equal write too, so a listener cannot take the signal as proof of a change.
void SystemSettings::setSinglePlayeur(bool value)
{
    m_singlePlayeur = value;
    emit singlePlayeurChanged();
}

void SystemSettings::setCommandVolume(int value)
{
    m_commandVolume = value;
    emit commandVolumeChanged();
}

void SystemSettings::setVideoSynchroPosition(int value)
{
    m_videoSynchroPosition = value;
    emit videoSynchroPositionChanged();
}

// This value, the slide and the next-media flag each have their own signal and nothing ties them
// together: a direct listener on one reads the other two as they stand at that moment, so the
// value listened to must be written last.
void SystemSettings::setPlaylistCommand(int value)
{
    m_playlistCommand = value;
    emit playlistCommandChanged();
}

void SystemSettings::setPlaylistSlide(int value)
{
    m_playlistSlide = value;
    emit playlistSlideChanged();
}

void SystemSettings::setPlaylistNextMedia(bool value)
{
    m_playlistNextMedia = value;
    emit playlistNextMediaChanged();
}

void SystemSettings::setBacheImageActive(bool value)
{
    m_bacheImageActive = value;
    emit bacheImageActiveChanged();
}

void SystemSettings::setSiteWebTactileUrlWithTimeout(const QString &url, const QString &time)
{
    qDebug() << "emit siteWebTactileUrlChanged";
    // Both members are in place before the signal, so its handler never pairs the new address with
    // the old time-out. A binding on the time-out alone is not refreshed by this call.
    m_siteWebTactileUrl = url;
    m_siteWebTactileTimeout = time;
    emit siteWebTactileUrlChanged();
}

// Directly connected listeners have finished when a trigger returns. With no listener connected
// the request is lost, as no flag records it.
void SystemSettings::triggerRestart() { emit requestRestart(); }
void SystemSettings::triggerShowTouchEcran() { emit requestShowTouchEcran(); }
void SystemSettings::triggerInitStop() { emit requestInitStop(); }
void SystemSettings::triggerActiveTactile() { emit requestActiveTactile(); }
void SystemSettings::triggerBoucleUnique() { emit requestBoucleUnique(); }
