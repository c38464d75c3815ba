#include "zelmar.h"

#include "buildconfig.h"
#include "controller.h"
#include "timerprocess.h"

#include <QDebug>
#include <QRegularExpression>
#include <QTime>
#include <QTimer>
#include <QUrl>

// Outside events that change what plays: camera audience, NFC codes, the
// screen power schedule, the display size, clicks and touches, the touch
// site, the periodic synchronisation and the queue-event check.

namespace {

// Counters shown to the pages run 0 .. 65001, then start again.
int nextCount(int value)
{
    return value <= 65000 ? value + 1 : 0;
}

constexpr int kRefreshScreenOff = 86400000;
constexpr int kRefreshScreenOn = 18000000;
constexpr int kEventAnswerWaitMs = 20000;
constexpr int kNfcEmptyCodeMs = 2000;

} // namespace

QString Zelmar::exitTabletteUrl()
{
    return QStringLiteral("https://") + QLatin1String(BuildConfig::makerHost)
           + QStringLiteral("/kelvo/exitTablette.html");
}

// ---- camera and NFC -----------------------------------------------------------

void Zelmar::slotDetectionCamera(QString ret)
{
    qDebug() << "Detection Camera:" << ret;
    // An interruption already waits for its return: the audience changes nothing.
    if (m_indiceRetour != -1 || m_descriptors.isEmpty())
        return;

    const PlaylistDescriptor *chosen = nullptr;
    for (const PlaylistDescriptor &d : std::as_const(m_descriptors)) {
        qDebug() << "listeIndiceEvenement:" << d.priorite;
        const bool homme = d.priorite.contains(QLatin1String("Homme")) && ret.contains(QLatin1String("Homme"));
        const bool femme = d.priorite.contains(QLatin1String("Femme")) && ret.contains(QLatin1String("Femme"));
        if (homme || femme)
            chosen = &d; // the last matching playlist wins
    }
    if (!chosen)
        return;
    const int index = chosen->indice;
    qDebug() << "Nous jouons une playlist evenement avec la description:" << chosen->priorite
             << " à l'indice:" << index;
    m_memIndicePlayerUpdate = -1;
    gotToPlayListEvenement(index);
}

void Zelmar::slotNumeroNfc(QString nfc, int tpsAquisition)
{
    qDebug() << "slotNumeroNfc=" << nfc;
    int playlist = -1;
    QString priorite;
    for (const PlaylistDescriptor &d : std::as_const(m_descriptors)) {
        qDebug() << "listeIndiceEvenement:" << d.priorite;
        if (d.priorite.contains(QLatin1String("NFC"))) {
            playlist = d.indice;
            priorite = d.priorite;
            break;
        }
    }
    qDebug() << " choixDeLaDescription:" << priorite << "choixDeIndicePlaylist:" << playlist;
    if (playlist == -1)
        return;

    // A slide carries the code in its name, plainly or as a tag identifier
    // of seven bytes written with colons.
    static const QRegularExpression tagId(QStringLiteral("([0-9A-Fa-f]{2}:){6}[0-9A-Fa-f]{2}"));
    // An empty code (the tag went away) names no slide: every name would
    // contain it.
    int slide = -1;
    if (!nfc.isEmpty() && playlist < m_table.slides[PlaylistTable::NomAffiche].size()) {
        const QStringList names = m_table.slideList(PlaylistTable::NomAffiche, playlist);
        for (int b = 0; b < names.size(); ++b) {
            const QString &name = names.at(b);
            if (name.contains(nfc, Qt::CaseInsensitive)) {
                slide = b;
                break;
            }
            const QRegularExpressionMatch match = tagId.match(name);
            if (!match.hasMatch())
                continue;
            const QString id = match.captured(0).remove(QLatin1Char(':'));
            if (id.compare(nfc, Qt::CaseInsensitive) == 0 || nfc.contains(id, Qt::CaseInsensitive)) {
                slide = b;
                break;
            }
        }
    }
    qDebug() << " choixDeIndiceAfficheNfc:" << slide << " mem_indexSlide:" << mem_indexSlide
             << " mem_indexPlaylist:" << mem_indexPlaylist;

    // The detection ends after the acquisition time (2 s for an empty code)
    // and playlist 0 resumes.
    if (tpsAquisition > 0)
        timerNFC->start(tpsAquisition);
    if (nfc.isEmpty())
        timerNFC->start(kNfcEmptyCodeMs);

    if (slide != -1 && (slide != mem_indexSlide || playlist != mem_indexPlaylist)) {
        qDebug() << "Nous jouons une playlist NFC avec la description:" << priorite
                 << " à l'indice Playlist:" << playlist << " et à l'indice Affiche:" << slide;
        slotPlaylistSlide(0, playlist, slide);
    }
}

void Zelmar::slotTimerNFCDetection()
{
    slotPlaylistSlide(1, 0, 0);
}

// ---- screen power, size and input -----------------------------------------------

void Zelmar::slotPowerStatus(int status)
{
    qDebug() << "PowerStatus=" << status;
    m_powerStatus = status;
    if (status == 1) {
        timerRefreshRss->setInterval(kRefreshScreenOff);
        setIntervalTimeRefresh(kRefreshScreenOff);
        publishSystemProduct();
        // Nothing is loaded and the pages stop until the screen comes back.
        stopToPlay = true;
    } else if (status == 0) {
        timerRefreshRss->setInterval(m_rssRefreshPeriod);
        setIntervalTimeRefresh(kRefreshScreenOn);
        updateZelmar();
    }
}

void Zelmar::slotResize(int w, int h, int rotation)
{
    Q_UNUSED(rotation)
    // Every entry to the player page announces the window size; only a new
    // size needs the playlists laid out again.
    const bool changed = w != m_Largeur || h != m_Hauteur;
    m_Largeur = w;
    m_Hauteur = h;
    m_now = wallNow().time();
    qDebug().noquote() << now() + QStringLiteral("Zelmar->m_Largeur: ") + QString::number(w);
    qDebug().noquote() << now() + QStringLiteral("Zelmar->m_Hauteur: ") + QString::number(h);
    if (m_playerCharge && changed)
        updateZelmar();
}

void Zelmar::slotMouseClick()
{
    qDebug() << "slotMouseClick";
    m_mouseClick = nextCount(m_mouseClick);
    setMouseClick(m_mouseClick);
}

void Zelmar::slotTouchEvent()
{
    setTouchEvent(nextCount(m_touchEvent));
}

// ---- touch site and page reports ---------------------------------------------------

void Zelmar::slotExit()
{
    m_memIndicePlayerUpdate = -1;
    // The queue-event check had opened the touch site: it resumes.
    if (indice_events == 100) {
        indice_events = 1;
        timerEvents->start();
    }
    qDebug() << "--------signalStartExecuteMouse-------";
    emit signalStartExecuteMouse();
}

void Zelmar::slotExitTablette()
{
    showSiteWebTactile(exitTabletteUrl(), QStringLiteral("0"));
}

void Zelmar::slotQuitter()
{
    publishSystemProduct();
    m_memIndicePlayerUpdate = -1;
    timerAFFICH->stop();
    m_timerAffichActif = false;
}

void Zelmar::slotStopExecuteMouse()
{
    qDebug() << "--------slotStopExecuteMouse-------";
    emit signalStopExecuteMouse();
}

void Zelmar::slotLaunchUrl(QString Url, int tps)
{
    qDebug().noquote() << QStringLiteral("slotLaunchUrl:") << QStringLiteral("URL=") + Url
                              + QStringLiteral(" TPS=") + QString::number(tps);
    // Only a web address opens the site ("javascript:..." containing "http" does not).
    const QUrl url(Url);
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme().toLower() != QLatin1String("http") && url.scheme().toLower() != QLatin1String("https")))
        return;
    // A duration opens the site for that long; none sends the exit page,
    // which closes it.
    QString target = exitTabletteUrl();
    QString timeout = QStringLiteral("5000");
    if (tps > 0) {
        target = Url;
        timeout = QString::number(qint64(tps) * 1000);
        requestActiveTactile();
    }
    setMusiqueFile(QStringLiteral("qrc:/images/Short.mp3"));
    if (!showSiteWebTactile(target, timeout))
        qDebug() << "Erreur: Show SiteWebTactile";
}

void Zelmar::requestActiveTactile()
{
    emit m_systemSettings->requestActiveTactile();
}

void Zelmar::slotSiteWebVisible()
{
    m_now = wallNow().time();
    qDebug().noquote() << now() + QStringLiteral("slotSiteWebVisible");
}

// A medium started, the 2 s window check, the keyboard hook and the access
// code of the pages change nothing in what plays.
void Zelmar::slotMediaJoue() {}
void Zelmar::slotCheckWindows() {}
void Zelmar::slotConnectQmlClavier() {}
void Zelmar::slotPassword() {}

void Zelmar::slotClavier(QString ret)
{
    // value|name|input type, as the touch site reports a focused field.
    static const QStringList typed{QStringLiteral("text"), QStringLiteral("email"),
                                   QStringLiteral("password"), QStringLiteral("search"),
                                   QStringLiteral("url"), QStringLiteral("tel"),
                                   QStringLiteral("number")};
    const QStringList parts = ret.split(QLatin1Char('|'));
    if (parts.size() < 3)
        return;
    if (!parts.at(0).isEmpty() && typed.contains(parts.at(2)))
        timerClavier->start();
}

// ---- periodic synchronisation ----------------------------------------------------

bool Zelmar::synchroDue(int frequence, int minute, int lastMinute)
{
    return frequence >= 1 && frequence <= 59 && minute % frequence == 0 && minute != lastMinute;
}

void Zelmar::slotSynchroPlayer()
{
    synchroPlayerAt(wallNow().time());
}

void Zelmar::synchroPlayerAt(const QTime &time)
{
    if (!synchroDue(m_synchFrequence, time.minute(), m_minuteSynchro))
        return;
    m_minuteSynchro = time.minute();
    qDebug().noquote() << QStringLiteral("Synchro. des visuels à ")
                              + time.toString(QStringLiteral("hh:mm:ss.zzz"));
    synchroVisuel();
}

// ---- queue-event check ------------------------------------------------------------

void Zelmar::checkEvents()
{
    switch (indice_events) {
    case 0:
        m_retourEvents.clear();
        indice_events = 1;
        break;
    case 1:
        m_retourEvents.clear();
        emit m_controller->signalInfoEvents(m_idAgency);
        m_timeoutEvents->start(kEventAnswerWaitMs);
        indice_events = 2;
        break;
    case 2:
        if (m_retourEvents == QLatin1String("OUI"))
            indice_events = 100;
        else if (m_retourEvents == QLatin1String("NON"))
            indice_events = 110;
        else if (m_timeoutEvents->status() == 1)
            indice_events = 1; // no answer in time: ask again
        break;
    case 100:
        // Tickets are called: the touch site shows until it is closed.
        timerEvents->stop();
        requestActiveTactile();
        break;
    default:
        indice_events = 1;
        break;
    }
}

void Zelmar::slotInfoEventsRetourPost(QString error, QString events)
{
    qDebug().noquote() << QStringLiteral("slotInfoEventsRetourPost: -> erreur: %1, Events: %2").arg(error, events);
    m_retourEvents = events;
}

// ---- remote actions -----------------------------------------------------------------

void Zelmar::slotStatusOlfactif()
{
    emit m_controller->signalStatusOlfactif();
}

