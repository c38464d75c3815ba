/*
 * Gives QML pages a QObject to bind to and call, with no playback behind it. State flows in
 * through writable properties, whose change signals update the bindings, and through the screen
 * models and managers that it owns and exposes by pointer. Calls flow back through the invokable
 * slots, which do nothing but add a line to one shared list. A test sets properties, lets the page
 * react, then reads that list through calls, callCount or argumentsOf, and can empty it with
 * clearCalls between phases.
 */
#pragma once

#include "mediascreendata.h"
#include "meteomanager.h"
#include "playercontroller.h"
#include "rssmanager.h"
#include "screentimemanager.h"
#include "scrollingtextmanager.h"
#include "systemsettings.h"
#include "webpagemanager.h"

#include <QObject>
#include <QStringList>

// Stands in for the player engine on the player pages: the same property and
// signal names, the real per-screen models (filled by the tests), and a
// record of every call the pages make back.
class StandInPlayer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString mediaDegre MEMBER m_mediaDegre NOTIFY mediaDegreeChanged)
    Q_PROPERTY(QString ecranLargeur MEMBER m_ecranLargeur NOTIFY ecranLargeurChanged)
    Q_PROPERTY(QString ecranHauteur MEMBER m_ecranHauteur NOTIFY ecranHauteurChanged)
    Q_PROPERTY(QStringList ecranPourcentageList MEMBER m_ecranPourcentageList NOTIFY ecranPourcentageListChanged)
    Q_PROPERTY(QString marque MEMBER m_marque NOTIFY marqueChanged)
    Q_PROPERTY(QString managerPlaying MEMBER m_managerPlaying NOTIFY managerPlayingChanged)
    Q_PROPERTY(QString inTouchManagement MEMBER m_inTouchManagement NOTIFY inTouchManagementChanged)
    Q_PROPERTY(QString ecranLED MEMBER m_ecranLED NOTIFY ecranLEDChanged)
    Q_PROPERTY(QString systemProduct MEMBER m_systemProduct NOTIFY systemProductChanged)
    Q_PROPERTY(bool initialized MEMBER m_initialized NOTIFY initializedChanged)
    Q_PROPERTY(int mouseClick MEMBER m_mouseClick NOTIFY mouseClickChanged)
    Q_PROPERTY(int touchEvent MEMBER m_touchEvent NOTIFY touchEventChanged)
    Q_PROPERTY(int intervalTimeRefresh MEMBER m_intervalTimeRefresh NOTIFY intervalTimeRefreshChanged)
    Q_PROPERTY(bool ecranNoirVisible MEMBER m_ecranNoirVisible NOTIFY ecranNoirVisibleChanged)
    Q_PROPERTY(bool evenementLoop MEMBER m_evenementLoop NOTIFY evenementLoopChanged)
    Q_PROPERTY(bool afficheEvenementActive MEMBER m_afficheEvenementActive NOTIFY afficheEvenementActiveChanged)
    Q_PROPERTY(MediaScreenData *screen1Data READ screen1Data CONSTANT)
    Q_PROPERTY(MediaScreenData *screen2Data READ screen2Data CONSTANT)
    Q_PROPERTY(MediaScreenData *screen3Data READ screen3Data CONSTANT)
    Q_PROPERTY(MediaScreenData *screen4Data READ screen4Data CONSTANT)
    Q_PROPERTY(PlayerController *playerController MEMBER m_playerController CONSTANT)
    Q_PROPERTY(ScreenTimeManager *screenTimeManager MEMBER m_screenTimeManager CONSTANT)
    Q_PROPERTY(MeteoManager *meteoManager MEMBER m_meteoManager CONSTANT)
    Q_PROPERTY(RssManager *rssManager MEMBER m_rssManager CONSTANT)
    Q_PROPERTY(WebPageManager *webPageManager MEMBER m_webPageManager CONSTANT)
    Q_PROPERTY(ScrollingTextManager *scrollingTextManager MEMBER m_scrollingTextManager CONSTANT)
    Q_PROPERTY(SystemSettings *systemSettings MEMBER m_systemSettings CONSTANT)
    Q_PROPERTY(QStringList calls READ calls NOTIFY callsChanged)

public:
    explicit StandInPlayer(QObject *parent = nullptr);

    // The four screen models are members held by value, so these pointers last exactly as long as
    // this object and must not be deleted by whoever receives them.
    MediaScreenData *screen1Data() { return &m_screen1Data; }
    MediaScreenData *screen2Data() { return &m_screen2Data; }
    MediaScreenData *screen3Data() { return &m_screen3Data; }
    MediaScreenData *screen4Data() { return &m_screen4Data; }
    // Returns a snapshot: later calls do not alter a list already fetched, so a reader has to
    // fetch it again after callsChanged.
    QStringList calls() const { return m_calls; }

    // How often `name` was called, and the arguments of each call.
    Q_INVOKABLE int callCount(const QString &name) const;
    // Results come oldest first, one string per call with its arguments joined by commas. A call
    // without arguments gives an empty string, and a name that was not called gives an empty list.
    Q_INVOKABLE QStringList argumentsOf(const QString &name) const;
    // Emits callsChanged even if the record was already empty.
    Q_INVOKABLE void clearCalls();

    // The calls of the pages, recorded as "name" or "name:arguments".
    Q_INVOKABLE void slotTempsBoucle() { record(QStringLiteral("slotTempsBoucle")); }
    Q_INVOKABLE void slotPassword() { record(QStringLiteral("slotPassword")); }
    Q_INVOKABLE void slotMediaJoue() { record(QStringLiteral("slotMediaJoue")); }
    // Numbers are stored as decimal text, so index 3 is recorded as slotIndexEcran1:3 and has to
    // be compared as the string "3".
    Q_INVOKABLE void slotIndexEcran1(int index) { record(QStringLiteral("slotIndexEcran1"), {QString::number(index)}); }
    Q_INVOKABLE void slotTempsEcouleEcran1(int ms) { record(QStringLiteral("slotTempsEcouleEcran1"), {QString::number(ms)}); }
    Q_INVOKABLE void slotNomAffiche(const QString &name) { record(QStringLiteral("slotNomAffiche"), {name}); }
    Q_INVOKABLE void slotNomVideo(const QString &name) { record(QStringLiteral("slotNomVideo"), {name}); }
    Q_INVOKABLE void slotSiteWebVisible() { record(QStringLiteral("slotSiteWebVisible")); }
    Q_INVOKABLE void slotDetectionCamera(const QString &who) { record(QStringLiteral("slotDetectionCamera"), {who}); }
    Q_INVOKABLE void slotExit() { record(QStringLiteral("slotExit")); }
    Q_INVOKABLE void slotStopExecuteMouse() { record(QStringLiteral("slotStopExecuteMouse")); }
    Q_INVOKABLE void slotTicketCadrel() { record(QStringLiteral("slotTicketCadrel")); }
    // The flag is recorded as the word true or false, after the number and the name.
    Q_INVOKABLE void slotAffichePlaylistEvent(int active, const QString &name, bool loop);

signals:
    // For the properties bound with MEMBER, the setter generated by moc emits the change signal
    // only when the value differs. Writing the current value again notifies nobody, and assigning
    // the member directly in C++ would bypass the signal altogether.
    void mediaDegreeChanged();
    void ecranLargeurChanged();
    void ecranHauteurChanged();
    void ecranPourcentageListChanged();
    void marqueChanged();
    void managerPlayingChanged();
    void inTouchManagementChanged();
    void ecranLEDChanged();
    void systemProductChanged();
    void initializedChanged();
    void mouseClickChanged();
    void touchEventChanged();
    void intervalTimeRefreshChanged();
    void ecranNoirVisibleChanged();
    void evenementLoopChanged();
    void afficheEvenementActiveChanged();
    // Not connected to record, so emitting it leaves the list of calls as it was.
    void sizeEcranReady();
    // This signal and the next are recorded through connections made in the constructor, before
    // anyone else can connect, so the entry is already in the list when later handlers run.
    void signalUrlTactile(QString url);
    void signalConnexionCameraOK();
    // Emitted after the list has changed, so a handler that reads calls sees the new state.
    void callsChanged();

private:
    // Every entry is added here. Leaving out the arguments stores the bare name with no colon,
    // while a single empty argument stores the name followed by a colon; argumentsOf returns an
    // empty string for both.
    void record(const QString &name, const QStringList &arguments = {});

    QString m_mediaDegre = QStringLiteral("");
    QString m_ecranLargeur = QStringLiteral("");
    QString m_ecranHauteur = QStringLiteral("");
    QStringList m_ecranPourcentageList;
    QString m_marque = QStringLiteral("");
    QString m_managerPlaying = QStringLiteral("");
    QString m_inTouchManagement = QStringLiteral("");
    QString m_ecranLED = QStringLiteral("");
    QString m_systemProduct = QStringLiteral("");
    bool m_initialized = false;
    // Setting mouseClick to 1 twice notifies once, so a repeated click needs a different value to
    // reach the page.
    int m_mouseClick = 0;
    int m_touchEvent = 0;
    int m_intervalTimeRefresh = 0;
    bool m_ecranNoirVisible = false;
    bool m_evenementLoop = true;
    bool m_afficheEvenementActive = false;

    MediaScreenData m_screen1Data;
    MediaScreenData m_screen2Data;
    MediaScreenData m_screen3Data;
    MediaScreenData m_screen4Data;
    // The managers are children of this object, which deletes them in the QObject destructor,
    // after the screen models and the call list are already gone. Their properties are CONSTANT,
    // so bindings are not told of a replacement and the pointers must stay the same for the
    // object's lifetime.
    PlayerController *m_playerController = new PlayerController(this);
    ScreenTimeManager *m_screenTimeManager = new ScreenTimeManager(this);
    MeteoManager *m_meteoManager = new MeteoManager(this);
    RssManager *m_rssManager = new RssManager(this);
    WebPageManager *m_webPageManager = new WebPageManager(this);
    ScrollingTextManager *m_scrollingTextManager = new ScrollingTextManager(this);
    SystemSettings *m_systemSettings = new SystemSettings(this);

    // Kept in call order across all names, so tests can also check the sequence of different
    // calls. It grows until clearCalls.
    QStringList m_calls;
};
