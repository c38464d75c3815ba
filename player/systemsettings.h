/*
 * Joins code that decides and pages that display through Qt properties to read, write or bind to,
 * and a few requests without arguments. For each property a getter, a setter and a change signal
 * belong together; the signal carries no value, so its handler reads the getter. Requests take
 * another path, from a trigger slot to the matching request signal. There is no lock, so reads and
 * writes belong on one thread.
 */
#pragma once

#include <QObject>
#include <QString>

// Values shared by the engine and the player pages, plus the requests with
// which the engine asks the main page to act. Plain state values notify only
// when they change; command values (touch site, play/pause, volume, seek,
// manual jump, tarpaulin mode) notify on every write, so that repeating the
// same command still reaches the pages.
class SystemSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString currentStatus READ currentStatus WRITE setCurrentStatus NOTIFY currentStatusChanged)
    Q_PROPERTY(QString currentIndicePlayer READ currentIndicePlayer WRITE setCurrentIndicePlayer NOTIFY currentIndicePlayerChanged)
    Q_PROPERTY(QString currentDayOfWeek READ currentDayOfWeek WRITE setCurrentDayOfWeek NOTIFY currentDayOfWeekChanged)
    Q_PROPERTY(QString systemPath READ systemPath WRITE setSystemPath NOTIFY systemPathChanged)
    Q_PROPERTY(QString systemMarque READ systemMarque WRITE setSystemMarque NOTIFY systemMarqueChanged)
    Q_PROPERTY(int systemDureeOpacite READ systemDureeOpacite WRITE setSystemDureeOpacite NOTIFY systemDureeOpaciteChanged)
    Q_PROPERTY(bool systemMuted READ systemMuted WRITE setSystemMuted NOTIFY systemMutedChanged)
    Q_PROPERTY(QString jsonPath READ jsonPath WRITE setJsonPath NOTIFY jsonPathChanged)
    Q_PROPERTY(QString ticketMode READ ticketMode WRITE setTicketMode NOTIFY ticketModeChanged)
    Q_PROPERTY(bool ticketVisible READ ticketVisible WRITE setTicketVisible NOTIFY ticketVisibleChanged)
    Q_PROPERTY(QString urlSiteWeb READ urlSiteWeb WRITE setUrlSiteWeb NOTIFY urlSiteWebChanged)
    Q_PROPERTY(QString siteWebTactileUrl READ siteWebTactileUrl WRITE setSiteWebTactileUrl NOTIFY siteWebTactileUrlChanged)
    Q_PROPERTY(QString siteWebTactileTimeout READ siteWebTactileTimeout WRITE setSiteWebTactileTimeout NOTIFY siteWebTactileTimeoutChanged)
    Q_PROPERTY(QString musiqueFile READ musiqueFile WRITE setMusiqueFile NOTIFY musiqueFileChanged)
    Q_PROPERTY(int mouseX READ mouseX WRITE setMouseX NOTIFY mouseXChanged)
    Q_PROPERTY(int mouseY READ mouseY WRITE setMouseY NOTIFY mouseYChanged)
    Q_PROPERTY(int commandPlayeur READ commandPlayeur WRITE setCommandPlayeur NOTIFY commandPlayeurChanged)
    Q_PROPERTY(bool singlePlayeur READ singlePlayeur WRITE setSinglePlayeur NOTIFY singlePlayeurChanged)
    Q_PROPERTY(int commandVolume READ commandVolume WRITE setCommandVolume NOTIFY commandVolumeChanged)
    Q_PROPERTY(int videoSynchroPosition READ videoSynchroPosition WRITE setVideoSynchroPosition NOTIFY videoSynchroPositionChanged)
    Q_PROPERTY(int playlistCommand READ playlistCommand WRITE setPlaylistCommand NOTIFY playlistCommandChanged)
    Q_PROPERTY(int playlistSlide READ playlistSlide WRITE setPlaylistSlide NOTIFY playlistSlideChanged)
    Q_PROPERTY(bool playlistNextMedia READ playlistNextMedia WRITE setPlaylistNextMedia NOTIFY playlistNextMediaChanged)
    Q_PROPERTY(bool bacheImageActive READ bacheImageActive WRITE setBacheImageActive NOTIFY bacheImageActiveChanged)

public:
    // A parent given here deletes this object with itself. Nothing is loaded: the values start as
    // the member initialisers set them.
    explicit SystemSettings(QObject *parent = nullptr);

    // Texts come back as copies: one kept by a caller does not follow later writes.
    QString currentStatus() const;
    QString currentIndicePlayer() const;
    QString currentDayOfWeek() const;
    QString systemPath() const;
    QString systemMarque() const;
    int systemDureeOpacite() const;
    bool systemMuted() const;
    QString jsonPath() const;
    QString ticketMode() const;
    bool ticketVisible() const;
    QString urlSiteWeb() const;
    QString siteWebTactileUrl() const;
    // Kept as text; turning it into a number, and dealing with an empty one, is left to the
    // reader.
    QString siteWebTactileTimeout() const;
    QString musiqueFile() const;
    int mouseX() const;
    int mouseY() const;
    int commandPlayeur() const;
    bool singlePlayeur() const;
    int commandVolume() const;
    int videoSynchroPosition() const;
    int playlistCommand() const;
    // The starting 0 and a written 0 look the same here; the signal alone tells that a write took
    // place.
    int playlistSlide() const;
    bool playlistNextMedia() const;
    bool bacheImageActive() const;

    // The setters from here to setUrlSiteWeb, and those of the music file and the mouse, are
    // silent on an equal value.
    void setCurrentStatus(const QString &value);
    void setCurrentIndicePlayer(const QString &value);
    void setCurrentDayOfWeek(const QString &value);
    void setSystemPath(const QString &value);
    void setSystemMarque(const QString &value);
    void setSystemDureeOpacite(int value);
    void setSystemMuted(bool value);
    void setJsonPath(const QString &value);
    void setTicketMode(const QString &value);
    void setTicketVisible(bool value);
    void setUrlSiteWeb(const QString &value);
    void setSiteWebTactileUrl(const QString &value);
    void setSiteWebTactileTimeout(const QString &value);
    void setMusiqueFile(const QString &value);
    void setMouseX(int value);
    void setMouseY(int value);
    // From here on the setters have no guard, so a directly connected handler that writes its own
    // value back would call itself without end.
    void setCommandPlayeur(int value);
    void setSinglePlayeur(bool value);
    void setCommandVolume(int value);
    void setVideoSynchroPosition(int value);
    void setPlaylistCommand(int value);
    void setPlaylistSlide(int value);
    void setPlaylistNextMedia(bool value);
    void setBacheImageActive(bool value);

    // Sets both touch-site values and emits siteWebTactileUrlChanged alone: the
    // listener reads the time-out on that one signal.
    Q_INVOKABLE void setSiteWebTactileUrlWithTimeout(const QString &url, const QString &time);

public slots:
    // Being slots, these can be connected to a signal or called from QML as well as from C++.
    void triggerRestart();
    void triggerShowTouchEcran();
    void triggerInitStop();
    void triggerActiveTactile();
    void triggerBoucleUnique();

signals:
    // With a queued connection the handler reads the value at delivery time: after writes of 1 and
    // 2 in one go, both deliveries may read 2.
    void currentStatusChanged();
    void currentIndicePlayerChanged();
    void currentDayOfWeekChanged();
    void systemPathChanged();
    void systemMarqueChanged();
    void systemDureeOpaciteChanged();
    void systemMutedChanged();
    void jsonPathChanged();
    void ticketModeChanged();
    void ticketVisibleChanged();
    void urlSiteWebChanged();
    void siteWebTactileUrlChanged();
    // Sent by its own setter alone, so a listener here misses the time-outs set together with an
    // address.
    void siteWebTactileTimeoutChanged();
    void musiqueFileChanged();
    void mouseXChanged();
    void mouseYChanged();
    void commandPlayeurChanged();
    void singlePlayeurChanged();
    void commandVolumeChanged();
    void videoSynchroPositionChanged();
    void playlistCommandChanged();
    void playlistSlideChanged();
    void playlistNextMediaChanged();
    void bacheImageActiveChanged();
    // No argument travels with a request; a listener that needs details reads the properties,
    // which must be written before the trigger.
    void requestRestart();
    void requestShowTouchEcran();
    void requestInitStop();
    void requestBoucleUnique();
    void requestActiveTactile();

private:
    // Text values start empty but not null, as the pages have always seen them.
    QString m_currentStatus = QStringLiteral("");
    QString m_currentIndicePlayer = QStringLiteral("");
    QString m_currentDayOfWeek = QStringLiteral("");
    QString m_systemPath = QStringLiteral("");
    QString m_systemMarque = QStringLiteral("");
    // Guarded and starting at 0: a first write of 0 sends no signal, so a page must read the value
    // once and not wait for one.
    int m_systemDureeOpacite = 0;
    bool m_systemMuted = false;
    QString m_jsonPath = QStringLiteral("");
    QString m_ticketMode = QStringLiteral("");
    bool m_ticketVisible = false;
    QString m_urlSiteWeb = QStringLiteral("");
    // Its setter has no guard, so a null text written there replaces this empty one, unlike the
    // guarded texts.
    QString m_siteWebTactileUrl = QStringLiteral("");
    QString m_siteWebTactileTimeout = QStringLiteral("");
    QString m_musiqueFile = QStringLiteral("");
    int m_mouseX = 0;
    int m_mouseY = 0;
    // A first write of 0 does notify, although the value stays the same.
    int m_commandPlayeur = 0;
    bool m_singlePlayeur = false;
    int m_commandVolume = 0;
    int m_videoSynchroPosition = 0;
    int m_playlistCommand = 0;
    int m_playlistSlide = 0;
    // As with the commands above, a first write of false still sends its signal.
    bool m_playlistNextMedia = false;
    bool m_bacheImageActive = false;
};
