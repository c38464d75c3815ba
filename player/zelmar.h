#pragma once

#include "mediascreendata.h"
#include "meteomanager.h"
#include "paramstore.h"
#include "playercontroller.h"
#include "playlistdescriptor.h"
#include "playlisttable.h"
#include "rssmanager.h"
#include "screengroup.h"
#include "screentimemanager.h"
#include "sequencerclock.h"
#include "scrollingtextmanager.h"
#include "systemsettings.h"
#include "webpagemanager.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariantMap>

#include <array>

class Controller;
class DateWatch;
class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class TimerProcess;

// The playlist player engine: loads every playlist of the data tree, chooses
// the one to play (cycle, "Haute" interruptions, tickets, events, time
// windows) and fills the per-screen models that the player pages read.
// Everything runs on the GUI thread; the choice and the showing call each
// other synchronously.
class Zelmar : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString mediaDegre READ mediaDegre WRITE setMediaDegre NOTIFY mediaDegreeChanged)
    Q_PROPERTY(QString ecranLargeur READ ecranLargeur WRITE setEcranLargeur NOTIFY ecranLargeurChanged)
    Q_PROPERTY(QString ecranHauteur READ ecranHauteur WRITE setEcranHauteur NOTIFY ecranHauteurChanged)
    Q_PROPERTY(QStringList ecranPourcentageList READ ecranPourcentageList WRITE setEcranPourcentageList NOTIFY ecranPourcentageListChanged)
    Q_PROPERTY(QString marque READ marque WRITE setMarque NOTIFY marqueChanged)
    Q_PROPERTY(QString managerPlaying READ managerPlaying WRITE setManagerPlaying NOTIFY managerPlayingChanged)
    Q_PROPERTY(QString inTouchManagement READ inTouchManagement WRITE setInTouchManagement NOTIFY inTouchManagementChanged)
    Q_PROPERTY(QString ecranLED READ ecranLED WRITE setEcranLED NOTIFY ecranLEDChanged)
    Q_PROPERTY(MediaScreenData *screen1Data READ screen1Data CONSTANT)
    Q_PROPERTY(MediaScreenData *screen2Data READ screen2Data CONSTANT)
    Q_PROPERTY(MediaScreenData *screen3Data READ screen3Data CONSTANT)
    Q_PROPERTY(MediaScreenData *screen4Data READ screen4Data CONSTANT)
    Q_PROPERTY(QString systemProduct READ systemProduct WRITE setSystemProduct NOTIFY systemProductChanged)
    // The box keeps its slides in step with the other boxes of its LAN (the
    // remote-control mode of a synchronisation master, follower or NFC
    // follower); read with the board.
    Q_PROPERTY(bool lanSynchro READ lanSynchro NOTIFY systemProductChanged)
    Q_PROPERTY(bool initialized READ initialized NOTIFY initializedChanged)
    Q_PROPERTY(int mouseClick READ mouseClick WRITE setMouseClick NOTIFY mouseClickChanged)
    Q_PROPERTY(int touchEvent READ touchEvent WRITE setTouchEvent NOTIFY touchEventChanged)
    Q_PROPERTY(int intervalTimeRefresh READ intervalTimeRefresh WRITE setIntervalTimeRefresh NOTIFY intervalTimeRefreshChanged)
    Q_PROPERTY(ScreenTimeManager *screenTimeManager READ screenTimeManager CONSTANT)
    Q_PROPERTY(MeteoManager *meteoManager READ meteoManager CONSTANT)
    Q_PROPERTY(RssManager *rssManager READ rssManager CONSTANT)
    Q_PROPERTY(WebPageManager *webPageManager READ webPageManager CONSTANT)
    Q_PROPERTY(ScrollingTextManager *scrollingTextManager READ scrollingTextManager CONSTANT)
    Q_PROPERTY(SystemSettings *systemSettings READ systemSettings CONSTANT)
    // The page's screens: their lists and their loop end.
    Q_PROPERTY(ScreenGroup *screenGroup READ screenGroup CONSTANT)
    Q_PROPERTY(bool ecranNoirVisible READ ecranNoirVisible WRITE setEcranNoirVisible NOTIFY ecranNoirVisibleChanged)
    Q_PROPERTY(bool evenementLoop READ evenementLoop WRITE setEvenementLoop NOTIFY evenementLoopChanged)
    Q_PROPERTY(bool afficheEvenementActive READ afficheEvenementActive NOTIFY afficheEvenementActiveChanged)

public:
    using Tag = PlaylistTable::SlideTag;
    // One list per per-slide tag, for the playlist being shown.
    using SlideLists = std::array<QStringList, PlaylistTable::SlideTagCount>;

    // One step of the mosaic order: a slide of the main or of the mosaic playlist.
    struct MosaicStep
    {
        bool fromMosaic = false;
        int index = 0;
        friend bool operator==(const MosaicStep &, const MosaicStep &) = default;
    };

    // The choice state, read by the tests and by the status reports.
    struct State
    {
        int indicePlayer = 0;
        int numeroPlaylist = 0;
        int indiceRetour = -1;
        int indiceBoucleHaute = -1;
        int indiceTicket = -1;
        int indicePinEvenement = -1;
        int memIndicePlayerUpdate = -1;
        int freq = 0;
        bool timerAffichActif = false;
        bool timerAffichSuspendu = false;
        bool ticketActif = false;
        bool ticketAffiche = false;
        bool stopToPlay = false;
        bool siteWebAppActif = false;
        int controlPlaylistHaute = 0;
        int nbreAffichePlaylistHaute = 0;
        int indiceMosaique = -1;
        int mosaiqueNbAffiches = 0;
        int mosaiqueFrequence = 0;
        int mosaiqueCurseur = 0;
        int playPause = 0;
        int sortieSon = 0;
        int synchFrequence = 0;
        int rssRefreshPeriod = 0;
        int powerStatus = 0;
        int largeur = 0;
        int hauteur = 0;
        int indiceEvents = 0;
        int indiceMusic = 0;
        int indiceRadio = 0;
        bool radioInprogress = false;
        int commandMusic = 0;
        int indexPlaylistMusic = 0;
        int indexSlideMusic = 0;
        int volumeMusique = 0;
        long positionMusique = 0;
        int indexPlaylistJump = -1;
        int indexSlideJump = 0;
        QString idAgency;
        QString urlRadio;
        QString interaction;
        QString codeCompte;
        QString numeroSerie;
        int etatVeille = 0;
        int volume = 0;
        int parfum = 0;
        int luminosite = 0;
        int indicePython = 0;
        bool pythonLance = false;
        QString flameName;
    };

    explicit Zelmar(QObject *parent = nullptr);
    ~Zelmar() override;

    // ---- properties ----------------------------------------------------
    QString mediaDegre() const { return m_mediaDegre; }
    QString ecranLargeur() const { return m_ecranLargeur; }
    QString ecranHauteur() const { return m_ecranHauteur; }
    QStringList ecranPourcentageList() const { return m_ecranPourcentageList; }
    QString marque() const { return m_marque; }
    QString managerPlaying() const { return m_managerPlaying; }
    QString inTouchManagement() const { return m_inTouchManagement; }
    QString ecranLED() const { return m_ecranLED; }
    MediaScreenData *screen1Data() { return &m_screen1Data; }
    MediaScreenData *screen2Data() { return &m_screen2Data; }
    MediaScreenData *screen3Data() { return &m_screen3Data; }
    MediaScreenData *screen4Data() { return &m_screen4Data; }
    QString systemProduct() const { return m_systemProduct; }
    bool lanSynchro() const;
    bool initialized() const { return m_initialized; }
    PlayerController *playerController() const { return m_playerController; }
    ScreenGroup *screenGroup() const { return m_screens; }
    // True while the next playlist of a loop end is laid out.
    Q_INVOKABLE bool handingOverLoopEnd() const { return m_loopEndHandOver; }
    int mouseClick() const { return m_mouseClick; }
    int touchEvent() const { return m_touchEvent; }
    int intervalTimeRefresh() const { return m_intervalTimeRefresh; }
    ScreenTimeManager *screenTimeManager() const { return m_screenTimeManager; }
    MeteoManager *meteoManager() const { return m_meteoManager; }
    RssManager *rssManager() const { return m_rssManager; }
    WebPageManager *webPageManager() const { return m_webPageManager; }
    ScrollingTextManager *scrollingTextManager() const { return m_scrollingTextManager; }
    SystemSettings *systemSettings() const { return m_systemSettings; }
    bool ecranNoirVisible() const { return m_ecranNoirVisible; }
    bool evenementLoop() const { return m_evenementLoop; }
    bool afficheEvenementActive() const { return m_afficheEvenementActive; }

    void setMediaDegre(const QString &value);
    void setEcranLargeur(const QString &value);
    void setEcranHauteur(const QString &value);
    void setEcranPourcentageList(const QStringList &value);
    void setMarque(const QString &value);
    void setManagerPlaying(const QString &value);
    void setInTouchManagement(const QString &value);
    void setEcranLED(const QString &value);
    void setSystemProduct(const QString &value);
    void setMouseClick(int value);
    void setTouchEvent(int value);
    void setIntervalTimeRefresh(int value);
    Q_INVOKABLE void setEcranNoirVisible(bool value);
    void setEvenementLoop(bool value);

    // ---- what the tests and the status reports read ----------------------
    const PlaylistTable &playlistTable() const { return m_table; }
    const QList<PlaylistDescriptor> &playlistDescriptors() const { return m_descriptors; }
    State state() const;

    // ---- pure decisions (functions of the given date or time) ------------
    static bool isSlideActiveForDate(const QDate &today, const QString &todayDow,
                                     const QString &dateDebut, const QString &dateFin,
                                     const QString &dateDebut2, const QString &dateFin2,
                                     const QString &joursSemaine, const QString &joursSemaine2);
    // Effective enable list of a playlist on `today` (one entry per listOFF entry).
    static QStringList removeSlideOFF(const QDate &today, const QStringList &listOFF,
                                      const QStringList &listDateDebut, const QStringList &listDateFin,
                                      const QStringList &listDateDebut2, const QStringList &listDateFin2,
                                      const QStringList &listJoursSemaine,
                                      const QStringList &listJoursSemaine2);
    // Entries of ListSlide whose slide is not "OFF" in ListOFF.
    static QStringList removeSlideOFF(const QStringList &ListSlide, const QStringList &ListOFF);
    // Whether window 1 (A) or window 2 (B) of a playlist is open at `now`.
    static bool powerWindowsOpen(const QStringList &A, const QStringList &B, const QDateTime &now);
    // Next playlist of the cycle after `current`.
    static int nextInCycle(int current, const QStringList &types, bool eventMode);
    static int findBestPlaylist(const QStringList &types, const QList<QStringList> &enables);
    // Order of the main and mosaic slides; advances `cursor`.
    static QList<MosaicStep> mosaicOrder(int mainCount, int mosaCount, int n, int m, int &cursor);
    // Interval of the "Haute" interruption for a FREQUENCE value, in ms.
    static int hauteFrequencyMs(const QString &frequence);
    // Whether the periodic synchronisation runs at `minute`, given the
    // period in minutes and the minute of the last one.
    static bool synchroDue(int frequence, int minute, int lastMinute);
    // Program and arguments that play a radio address as a stream; empty
    // when the address is not a stream address.
    static QStringList radioCommand(const QString &address);
    // Address of the tablet exit page of the management web site.
    static QString exitTabletteUrl();

    // The periodic synchronisation at a given time of day.
    void synchroPlayerAt(const QTime &time);

public slots:
    // ---- loading ----------------------------------------------------------
    bool loadPlaylists();
    void loadPlayerFile(const QString &Path);
    QStringList removeSlideOFF(const QStringList &listOFF, const QStringList &listDateDebut,
                               const QStringList &listDateFin, const QStringList &listDateDebut2,
                               const QStringList &listDateFin2, const QStringList &listJoursSemaine,
                               const QStringList &listJoursSemaine2);
    bool findPriceSlides();

    // ---- choice -----------------------------------------------------------
    void slotTempsBoucle();
    void ValidationDeHeure(int index, bool initBoucle);
    void gotToPlaylistHaute();
    void gotToPlayListEvenement(int index);
    void slotTicketCadrel();
    void slotAffichePlaylistEvent(int active, QString playlistName, bool loop);
    void updateZelmar();
    // Reloads the playlists once the slide on each screen with a list has
    // ended (at the latest once the longest of their times and a margin
    // have passed), so that new content never cuts one short; at once when
    // no slide is on screen.
    void updateZelmarAtSlideEnd();
    // The local date changed (midnight, or a clock set across a date): the
    // date and day filters are taken again for the files loaded, and when a
    // slide comes in or goes the lists are reloaded at the end of the
    // slides on screen, as new content is.
    void slotDateChanged(QDate previous, QDate today);

    // ---- showing ----------------------------------------------------------
    void updateZelmarIndice(int indice);

    // ---- fillers of the per-screen models --------------------------------
    bool showSizeEcran(QString rotation, QString width, QString height, QStringList screenConfig,
                       QString brand, QString page, QString interaction, QString custom);
    bool showMeteo(QStringList types, QStringList screens, QStringList delays, QStringList cities,
                   QStringList langues, QStringList zips);
    bool showDateTime(QStringList dateDebut, QStringList heureDebut, QStringList dateFin,
                      QStringList heureFin, QStringList dateDebut1, QStringList heureDebut1,
                      QStringList dateFin1, QStringList heureFin1, QStringList jours,
                      QStringList jours1, QStringList screens);
    bool showTextDefilement(QStringList types, QStringList screens, QStringList delays,
                            QStringList texts, QStringList textColors, QStringList backgroundColors);
    bool showPageWeb(QStringList types, QStringList screens, QStringList webAdresses,
                     QStringList webRefresh, QStringList images, QStringList txts);
    bool showRss(QStringList types, QStringList screens, QStringList addresses, QStringList delays);
    Q_INVOKABLE bool show_media4(QStringList enableSlide, QStringList mediaType,
                                 QStringList DelayTime, QStringList mediaVideoList,
                                 QStringList mediaImageList, QStringList mediaOpacity,
                                 QStringList mediaTxt, QStringList NumeroEcran,
                                 QStringList ListeNomAffiche, QStringList idAffluence = {});
    bool showSiteWebTactile(QString url, QString timeout);

    // Location helpers of the playlist being shown; the box's own location
    // and the customer page rewrites are not applied yet: lists pass through.
    QStringList meteoCityList(QStringList cities, QStringList types);
    QStringList meteoZipList(QStringList zips, QStringList types);
    QStringList webAddressList(QStringList addresses);
    QString buildPageScript(const QString &address, const QString &image, const QString &text);

    // ---- settings and publishing helpers ----------------------------------
    void setCurrentStatus(const QString &value);
    void showTouchEcran();
    void slotMousePosition(int x, int y);
    void slotPlayerStop();
    void slotPlayerRestart();
    void slotInfoPlayer(QString codePostal, QString ville, QString latitude, QString longitude);
    void slotEcranNoir(bool value);
    void publishSystemProduct();
    void setCurrentIndicePlayer(const QString &value);
    void setTicketVisible(bool value);
    void setPlaylistSlide(int command, int slide, int nextMedia);
    void setBacheImage(bool active);
    void setBoucleUnique();
    void setSinglePlayeur(bool value);
    void setMusiqueFile(const QString &value);
    void setUrlSiteWeb();
    void deleteSlideImages();
    void deleteRssCache();
    void slotSendCurrentDayOfWeek();
    void setDureeOpacite(const QString &value);
    void setSystemMarque(const QString &value);
    void setSystemMuted(const QString &value);
    void setSystemPath();
    void setJsonPath(const QString &value);
    void setTicketMode(const QString &value);
    void readPathCadrelTicket();

    // ---- manual jump and slide reports of the pages -----------------------
    void slotPlaylistSlide(int cmd, int indexPlaylist, int indexSlide);
    void slotSetPlaylistSlide();
    void slotIndexEcran1(int Index);
    // The page put its screens back to their first slide (a layout came).
    void slotEcransRemisAuDebut();
    void slotTempsEcouleEcran1(int Index);
    // Screen `screen` (1 to 4) moved to slide `index` of its list.
    void slotIndexEcran(int screen, int index);
    // The pages ask for the next playlist: at a loop end of every screen
    // (`loopEnd`: the screens wait to take the new lists as the next slides
    // of their cadence), or when the ticket closes. The choice and the
    // layout run once the caller's step is over, never inside it.
    void requestNextPlaylist(bool loopEnd);
    // The ticket's file is ready: its playlist interrupts the cycle, once
    // the caller's step is over.
    void requestTicketPlaylist();
    void synchroVisuel();
    void slotStopToPlay();
    void slotPlaylistSlideMusic(int cmd, int indexPlaylist, int indexSlide);
    void slotNomAffiche(QString Nom);
    void slotNomVideo(QString Nom);

    // ---- playback triggers --------------------------------------------------
    void slotDetectionCamera(QString ret);
    void slotNumeroNfc(QString nfc, int tpsAquisition);
    void slotPowerStatus(int status);
    void slotResize(int w, int h, int rotation);
    void slotMouseClick();
    void slotTouchEvent();
    void slotExit();
    void slotExitTablette();
    void slotQuitter();
    void slotStopExecuteMouse();
    void slotLaunchUrl(QString Url, int tps);
    void requestActiveTactile();
    void slotSiteWebVisible();
    void slotMediaJoue();
    void slotClavier(QString ret);
    void slotPassword();

    // ---- remote actions of the control server ---------------------------------
    void slotActions(int etat_veille, int etat_parfum, int volume, int parfum, int luminosite);
    void slotActionsActionsMusicVolume(int volume);
    void slotActionsActionsMusicPosition(long position);
    void slotStatusOlfactif();
    void synchroVideo(int position);
    // The live-playing log "DATA/LOG/PlayingLive.txt" the management server
    // asks for: one entry per report, name, time and screen.
    void slotWriteLivePlayingInfo(QString Ecran, QString Name);
    // The configuration menu opens ("#110#" = "8", the screens stop) or closes.
    void slotAskMenuConf();
    void slotAskMenuConf2();

    // ---- steps of the timers and processes ----------------------------------
    void checkEvents();
    void slotInfoEventsRetourPost(QString error, QString events);
    void slotSynchroPlayer();
    void slotTimerNFCDetection();
    void slotConnectQmlClavier();
    void slotCheckWindows();
    void slotSetPlaylistSlideMusic();
    void readResultCommandExecuteMp3();
    void finishedExecuteMp3(int exitCode, QProcess::ExitStatus exitStatus);
    void processRADIO();
    // The "#RADIO#" marker of the playlist being shown: the radio starts
    // unless it plays already or a stream is on the screen.
    void startRadioForMarker();
    void readResultCommandExecuteRadio();
    void finishedExecuteRadio(int exitCode, QProcess::ExitStatus exitStatus);

    // ---- the script, price, fragrance and news-feed steps (zelmar_actions,
    // zelmar_price, zelmar_rss), connected from construction on.
    void slotTraitePrice();
    void slotExecutePython();
    void slotStatusParfum();
    void slotRssLocal();
    void slotRefreshRss();
    void slotSetHTTPStatus(QString result, int status);
    void slotInfoPrice(QString error, QString urlImage);
    void readResultCommandFFmpeg();
    void finishedFFmeg(int exitCode, QProcess::ExitStatus exitStatus);
    void readResultCommandExecutePython();
    void finishedExecutePython(int exitCode, QProcess::ExitStatus exitStatus);

signals:
    // A screen was handed its lists and where it starts in them, once per
    // layout, after the layout's call is over.
    void screenListsReady(int screen, const ScreenHandOver &handOver);
    // The lists of a loop end were handed over: screens given none go on.
    void loopEndHandedOver();
    // Lists are on their way to a screen (sent at once, before the queued
    // hand-over): the screen starts no slide of its old lists meanwhile.
    void screenHandOverComing(int screen);
    // Every queued hand-over of the step was delivered.
    void screenHandOversDelivered();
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

    void sizeEcranReady();
    void mediaDataReady();

    void signalConnexionCameraOK();
    void signalStartExecuteMouse();
    void signalStopExecuteMouse();
    void signalForcePlayerToUpdate();
    void signalPlaylistName(QStringList NomPlaylist, QStringList NomPriorite,
                            QList<QStringList> listAffiches);
    void signalStatus(bool MiseAjour, int NumeroPlaylist, int NumeroAffiche, int tempsEcoule,
                      int playpause, int etat_veille, int etat_parfum, int volume, int parfum,
                      int lumino);
    void signalStatusMusic(int NumeroPlaylist, int NumeroAffiche, int tempsEcoule, int playpause);
    void signalInfoStatusOlfactif(QString erreur, QString capsuleId, QString fragranceId,
                                  QString fragranceName, QString current, QString end);
    void signalPlaylistEventChange(int active, QString playlistName, bool loop);
    void signalUrlTactile(QString url);
    void signalSyncroMaster(int position);
    void signalStopVideo();
    void signalTcpMessage(char command, QString text);
    void signalButton(int page);
    // The playlists were reloaded: the screens hold the new lists.
    void signalPlayerReloaded();

    // ---- news feeds ---------------------------------------------------------
    // A slide of type "WIDGETRSS" shows a feed that a pass of `slotRssLocal`
    // keeps in "RSS/" under the data root: downloaded, its newest items kept,
    // their pictures fetched, rewritten as a small RSS 2.0 file pointing at
    // the local pictures, then handed to the screens' news lists.
public:
    // Title, description, publication date, picture address, picture length.
    using RssItem = QStringList;
    using RssItems = QList<RssItem>;

    struct RssState
    {
        int step = 0;
        QStringList feeds;
        QStringList pristineFeeds;
        int itemLimit = 7;
        int refreshPeriod = 600000;
        int refreshCount = 0;
        bool timerActive = false;
    };
    RssState rssState() const;

    // Caps and waits of one transfer; the tests shorten them.
    struct RssLimits
    {
        qint64 feedBytes = 4 * 1024 * 1024;
        qint64 pictureBytes = 8 * 1024 * 1024;
        int deadlineMs = 60000;
        int stallMs = 15000;
    };
    void setRssLimits(const RssLimits &limits) { m_rssLimits = limits; }

    // Feeds of the playlist being shown (one entry per slide in each list).
    void setRssFeeds(QStringList types, QStringList screens, QStringList addresses,
                     QStringList delays, QString refresh, QString itemLimit);

    // Cache names: flat names without folders, at most 255 bytes with the
    // longest suffix the cache adds.
    static QString urlToFileName(const QString &address);
    static QString urlToScriptName(const QString &address);
    static QString rssMediaFileName(const QString &address);
    static QString cleanRssText(QString text);
    // The newest `limit` items, oldest first; equal dates keep feed order.
    static RssItems sortRssItemsByDate(const RssItems &items, int limit);
    // Items and channel image of a feed document; none when it is not RSS,
    // not well-formed or declares entities.
    static RssItems parseRss(const QByteArray &data, QString *channelImage);
    // The rewritten feed as it is stored.
    static QByteArray rssXml(const QString &channelImage, const RssItems &items);

    RssItems parseRssFile(const QString &name);
    RssItems localiseRssMedia(RssItems items);
    bool writeRssXml(const QString &name, const RssItems &items);

public slots:
    void httpFinished();
    void httpReadyRead();
    void updateDataTransferProgress(qint64 readBytes, qint64 totalBytes);

private:
    bool startRssDownload(const QString &address, qint64 maxBytes);
    void failRssTransfer(const QString &why);
    void dropRssTransfer();
    void endRssPass();
    void handOverRss();
    QString rssPath(const QString &name) const;

    RssLimits m_rssLimits;
    QNetworkReply *m_rssReply = nullptr;
    QFile *m_rssFile = nullptr;
    qint64 m_rssFileBytes = 0;
    qint64 m_rssMaxBytes = 0;
    ClockElapsed m_rssClock;
    bool m_rssFinished = false;
    bool m_rssFailed = false;
    bool m_rssRewritten = false;
    QStringList m_rssFeeds;
    QStringList m_rssPristineFeeds;
    QStringList m_rssSlideTypes;
    QStringList m_rssSlideScreens;
    QStringList m_rssSlideAddresses;
    QStringList m_rssSlideDelays;
    int m_rssItemLimit = 7;
    QString m_rssCurrentName;
    QString m_rssCurrentAddress;
    QString m_rssChannelImage;
    RssItems m_rssItems;
    QStringList m_rssPictures;
    QString m_rssPictureName;
    QStringList m_rssLocalFeeds;
    int m_rssLoggedStep = -1;
    // ---- end of news feeds ----------------------------------------------------

private:
    // Reads one playlist file into the table; `preloaded` carries the pairs
    // when the folder scan has already read the file.
    void loadPlayerFileFrom(const QString &Path, const QList<QStringList> *preloaded);
    void appendPlaylist(const QString &Path, const QString &type, const QStringList &enabled);
    void fusePlaylist(const QString &Path, const QStringList &enabled, bool tableWasEmpty);
    QString playlistName(const QString &Path) const;
    QStringList visualList(int playlist) const;
    void playlistAccepted();
    void emitPlaylistName();
    void descriptorPass();

    // Page geometry of the playlist being shown.
    struct Geometry
    {
        QString rotation;
        QString width;
        QString height;
        QString custom;
        QStringList config;
    };

    // The lists of playlist `indice` as the fillers take them.
    SlideLists takeSlides(int indice);
    void unwrapStreamLinks(SlideLists &lists) const;
    Geometry geometry(const SlideLists &lists, int indice) const;
    void normaliseSlides(SlideLists &lists, const QString &type, int indice);
    void applyMosaic(SlideLists &lists, int indice);
    void fillModels(const SlideLists &lists, const Geometry &page, int indice);
    void showWebApplication();
    void watchPass();
    void finishShowing();
    // Puts a jump's slide on screen 1's list (its first when it has no such slide).
    void fitJumpSlide();
    void emitStatus(bool miseAjour);
    QString fileUrl(const QString &entry) const;

    void saveSnapshot();
    void restoreSnapshot();
    void startTimerAffich();
    void setAfficheEvenementActive(bool value);
    QString now() const;

    QTimer *makeTimer(const char *name, int interval, bool singleShot);
    QProcess *makeProcess(const char *name);
    // Starts `program` with `arguments` through the program launcher, in a
    // run of its own that goes when it ends (or is ended at its time-out);
    // nothing passes through a shell.
    void runCommand(const QString &program, const QStringList &arguments);
    void runMusicControl(const QString &logPrefix, const QStringList &arguments);
    // Starts `program` on one of the engine's own process objects, ending a
    // run of it still going.
    void restartProcess(QProcess *process, const QString &program, const QStringList &arguments);
    void setAlpha(int level);
    void sendBrightnessToPython(float level);
    void startFlame(const QStringList &command);
    void followFlame(const QString &videoName);
    void startMusicFile();

    // ---- value members --------------------------------------------------
    MediaScreenData m_screen1Data;
    MediaScreenData m_screen2Data;
    MediaScreenData m_screen3Data;
    MediaScreenData m_screen4Data;
    ParamStore m_storeBox;
    ParamStore m_storePlayer;
    ParamStore m_storeSlide;

    PlaylistTable m_table;
    QList<PlaylistDescriptor> m_descriptors;
    QString m_interaction;
    QString m_brandLastLoad;
    bool m_scanRunning = false;
    bool m_acceptedInScan = false;

    // ---- owned objects (all children of the engine) ----------------------
    PlayerController *m_playerController = nullptr;
    ScreenGroup *m_screens = nullptr;
    ScreenTimeManager *m_screenTimeManager = nullptr;
    MeteoManager *m_meteoManager = nullptr;
    RssManager *m_rssManager = nullptr;
    WebPageManager *m_webPageManager = nullptr;
    ScrollingTextManager *m_scrollingTextManager = nullptr;
    SystemSettings *m_systemSettings = nullptr;

    QTimer *timerAFFICH = nullptr;
    // Starts an interruption put off for a jump once the jump's slide is shown.
    QTimer *timerHauteApresSaut = nullptr;
    QTimer *timerEvents = nullptr;
    QTimer *timerRadio = nullptr;
    QTimer *timerPrice = nullptr;
    QTimer *timerStopToPlay = nullptr;
    QTimer *timerClavier = nullptr;
    QTimer *timerSynchro = nullptr;
    QTimer *timerPython = nullptr;
    QTimer *timerParfum = nullptr;
    QTimer *timerNFC = nullptr;
    QTimer *timerRssLocal = nullptr;
    QTimer *timerRefreshRss = nullptr;
    QTimer *timerCheckWindows = nullptr;
    QTimer *timerSetPlaylistSlide = nullptr;
    QTimer *timerMusique = nullptr;

    // Started only through ProgramLauncher::start (see makeProcess).
    QProcess *m_processRadio = nullptr;
    QProcess *m_processMusique = nullptr;
    QProcess *m_processFFmpeg = nullptr;
    QProcess *m_processShell = nullptr;
    QProcess *m_processAffichage = nullptr;
    QProcess *m_processPython = nullptr;
    Controller *m_controller = nullptr;
    QNetworkAccessManager *m_networkRss = nullptr;
    // Managers put aside by dropRssTransfer: one may still be held by an
    // answer header that never ends, and deleting it would wait for that.
    QList<QNetworkAccessManager *> m_retiredRss;
    // One time-out per state machine, so that no machine restarts another's wait.
    TimerProcess *m_timeoutEvents = nullptr;
    TimerProcess *m_timeoutMusique = nullptr;
    TimerProcess *m_timeoutPython = nullptr;
    TimerProcess *m_timeoutRss = nullptr;
    ClockElapsed m_tempsTour;

    // ---- properties -------------------------------------------------------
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
    int m_mouseClick = 0;
    int m_touchEvent = 0;
    int m_intervalTimeRefresh = 86400000;
    bool m_ecranNoirVisible = false;
    bool m_evenementLoop = true;
    bool m_afficheEvenementActive = false;

    // ---- identity and start-up values -------------------------------------
    QString m_codeCompte;
    QString m_numeroSerie;
    int m_Largeur = 1920;
    int m_Hauteur = 1080;
    int m_sortieSon = 0;
    int m_synchFrequence = 0;
    bool m_ticketActif = false;
    QString m_codePostal;
    QString m_ville;
    QString m_latitude;
    QString m_longitude;

    // ---- choice ---------------------------------------------------------
    int indicePlayer = 0;
    int m_indiceRetour = -1;
    int m_indiceBoucleHaute = -1;
    int m_indiceTicket = -1;
    int m_indicePinEvenement = -1;
    int m_memIndicePlayerUpdate = -1;
    int m_Freq = 0;
    bool m_timerAffichActif = false;
    bool m_timerAffichSuspendu = false;
    bool m_ticketAffiche = false;
    std::array<int, PlayerController::ScreenCount> m_snapshotIndex{};
    std::array<int, PlayerController::ScreenCount> m_snapshotPosition{};
    std::array<int, PlayerController::ScreenCount> m_snapshotTemps{};
    QTime m_now;
    QDate m_today;
    // The program's clock: every time of day, date and duration of the
    // engine is read from it.
    SequencerClock *m_clock = SequencerClock::system();
    QDateTime wallNow() const { return m_clock->wallNow(); }
    DateWatch *m_dateWatch = nullptr;
    // The filter texts of each file loaded (SLIDEENABLE and the date and
    // day lists) and the enable list they gave, so that a new date can be
    // judged without reading the files again.
    struct LoadedFilter
    {
        std::array<QStringList, 7> lists;
        QStringList enabled;
    };
    QList<LoadedFilter> m_loadedFilters;
    // Guard of the choice: the choice and the time-window check call each
    // other; a choice that finds no playlist to show must end.
    bool m_choiceRunning = false;
    int m_choiceSteps = 0;

    // ---- showing --------------------------------------------------------
    bool ChargementPlaylistEnCours = false;
    bool stopToPlay = false;
    bool m_mesureTourEnCours = false;
    // Set while a jump (a peer's or the service's) shows its playlist: a
    // jump is no pass of the cycle.
    bool m_jumpShowing = false;
    // A "Haute" interruption that fell due while a jump ran its steps.
    bool m_hauteAfterJump = false;
    // A reload waits for the end of the slide on each screen with a list;
    // the screens whose slide has ended since it was asked.
    bool m_reloadAtSlideEnd = false;
    std::array<bool, PlayerController::ScreenCount> m_slideEndSeen{};
    // Notes the end of a slide on a screen; true when that started the reload.
    bool slideEndedForReload(int screenIndex);

    // ---- hand-over of the lists to the screens ------------------------------
    struct PendingHandOver
    {
        bool pending = false;
        int index = 0;
        int position = 0;
        int temps = 0;
        bool event = false;
        // A jump's first screen: the command it came with (-1: none).
        int command = -1;
    };
    std::array<PendingHandOver, PlayerController::ScreenCount> m_pendingHandOver{};
    // The layout of a jump put the first screen on the slide asked: the
    // jump's next step has no slide to change.
    bool m_jumpHandedOver = false;
    bool m_handOverQueued = false;
    // Set while the screens take their lists: the slide they are put on is
    // a start, not a slide end.
    bool m_deliveringLists = false;
    bool m_loopEndHandOver = false;
    // The playlist an interruption returns to, while it is laid out: its
    // screens resume where the snapshot found them.
    int m_resumePlaylist = -1;
    void queueScreenHandOver(int screenIndex);
    void deliverScreenHandOvers();
    MediaScreenData *screenData(int screenIndex);
    // Screen `screenIndex`'s lists as the engine holds them, for its hand-over.
    ScreenHandOver screenLists(int screenIndex);
    QTimer *timerReloadDeadline = nullptr;
    // Reloads when one is waiting for the slide that just ended.
    bool reloadIfWaiting();
    bool m_siteWebAppActif = false;
    int m_controlPlaylistHaute = 0;
    int m_nbreAffichePlaylistHaute = 0;
    int m_indiceMosaique = -1;
    int m_mosaiqueNbAffiches = 0;
    int m_mosaiqueFrequence = 0;
    int m_mosaiqueCurseur = 0;
    QString m_idAgency;
    QString m_urlRadio;
    int m_rssRefreshPeriod = 600000;
    bool m_playerCharge = false;

    // ---- status block and manual jump ------------------------------------
    int m_NumeroPlaylist = 0;
    int m_NumeroAffiche = 0;
    int m_tempsEcoule = 0;
    int m_playPause = 3;
    int m_etatVeille = 0;
    int m_etatParfum = 0;
    int m_volume = 100;
    int m_parfum = 0;
    int m_luminosite = 100;
    int m_volumeMusique = 100;
    long m_positionMusique = 0;
    int mem_indexPlaylist = -1;
    int mem_indexSlide = 0;
    bool piloteSetPlayList = false;
    bool uneFoisAuDemarrage = false;
    int indiceSetPlaylistSlide = 0;

    // ---- state of the services connected here ------------------------------
    int indicePrice = 0;
    int m_prixEtapePrecedente = -1;
    int indice_python = 0;
    int indice_RssLocal = 0;
    int m_rssRefreshCount = 0;
    // Flame scripts: the request flag, the video's script name, whether the
    // kill of the previous one ended, and the arguments of sudo that started
    // the last one (standby starts it again).
    bool m_pythonLance = false;
    QString m_flameName;
    bool m_killFinished = false;
    QStringList m_flameCommand;
    int m_statusParfumStep = 0;
    // Page scripts: the script programs already started in this run.
    QSet<QString> m_scriptProgramsStarted;
    // Live-playing lists, each entry ended by "|".
    QString m_playLive;
    QString m_playLiveTime;
    QString m_playLiveScreen;
    int m_liveResetCount = 0;

    // ---- price images ------------------------------------------------------------
public:
    // One price slide of the loaded playlists: where it is, its request text
    // and the region ("X-Y-W-H", percent of the display) of its screen.
    struct PriceSlide
    {
        int playlist = 0;
        int slide = 0;
        QString request;
        QString region;
    };
    // Whether a price pass is under way.
    bool priceRunning() const;
    // Pixel width ("Largeur") or height ("Hauteur") of a region on this
    // display; empty for a short region or another kind.
    QString getPriceSize(const QString &configuration, const QString &kind) const;
    // The name the download of the server path `path` (relative to the
    // management server's base) is stored under in "ZELMAR/TEXT/", or a
    // null text when the path is refused: a scheme, a host, "..", control
    // characters, quotes, or no plain file name at its end (one without "%"
    // once decoded, which ffmpeg would read as a pattern).
    static QString priceImageName(const QString &path);
    // Where the untouched download of a video burnt with its text image is
    // kept (absolute), from its name relative to "ZELMAR/" ("VIDEO/x.mp4");
    // null for a name that would leave that folder. A content check compares
    // this copy, when it exists, with the server's checksum of the video.
    static QString untouchedVideoPath(const QString &videoName);
    bool applyPriceImages();
    bool moveFileToDir(const QString &source, const QString &destinationDir);
    // The transfer service of the engine (price requests, image downloads).
    Controller *transferController() const { return m_controller; }
    // Longest an ffmpeg burn may run before it is ended.
    void setPriceBurnTimeout(int ms) { m_priceBurnTimeoutMs = ms; }

private:
    void endPricePass();
    bool startPriceBurn();
    void stopPriceBurn();
    void acceptPriceAnswer(const QString &path);

    QList<PriceSlide> m_priceSlides;
    int m_priceNext = 0;              // first slide not requested yet
    int m_priceOwed = 0;              // requests the worker has not answered yet
    bool m_priceAnswered = false;     // the running request has its answer
    QString m_priceReceived;          // server path of that answer
    QStringList m_priceAnsweredPaths; // per request: server path or empty
    QStringList m_priceNames;         // per request: "TEXT/" + stored name or empty
    QStringList m_priceDownloads;     // paths still to download
    QString m_priceDownloadUrl;
    int m_priceTicks = 0;
    int m_priceDownloadStatus = 0;
    bool m_priceDownloadStarted = false;
    QStringList m_priceVideos;        // burn queue: video names
    QStringList m_priceTexts;         // burn queue: text-image names
    bool m_ffmpegFinished = false;
    bool m_ffmpegFailed = false;
    QString m_priceOutput;            // absolute path of the burnt output
    QString m_priceVideoPath;         // absolute path of the video being burnt
    ClockElapsed m_priceBurnClock;
    int m_priceBurnTimeoutMs = 30 * 60 * 1000;

    // ---- playback triggers ----------------------------------------------------
    int m_powerStatus = 0;
    int indice_events = 0;
    QString m_retourEvents;
    int m_minuteSynchro = -1;

    // ---- music and radio --------------------------------------------------------
    int indice_music = 0;
    int mem_commandMusic = 0;
    int mem_indexPlaylistMusic = 0;
    int mem_indexSlideMusic = 0;
    int indice_radio = 0;
    bool radioInprogress = false;
    QString m_memNomVideo;
    // A radio player that ends soon after its start is started again after
    // a wait that doubles each time (seconds); 0 when it last played well.
    ClockElapsed m_radioRunTime;
    int m_radioBackoffSeconds = 0;
    int m_radioWaitTicks = 0;
};
