#include "zelmar.h"

#include "globalsettings.h"
#include "slidewindows.h"

#include <QDebug>
#include <QTimer>

namespace {

// Types that the ordinary cycle passes over.
bool excludedFromCycle(const QString &type)
{
    static const QStringList excluded{
        QStringLiteral("Haute"),  QStringLiteral("Ticket"), QStringLiteral("Texte"),
        QStringLiteral("Musique"), QStringLiteral("NFC"),   QStringLiteral("Fusion"),
        QStringLiteral("Evenement"), QStringLiteral("Mosaique")};
    return excluded.contains(type);
}

// One daily window "start|end[|days]": open at `now` when both bounds parse,
// differ, `now` lies between them (an end before the start runs past
// midnight) and today's weekday digit is in the day entry, when there is one.
bool windowPasses(const QStringList &window, const QDateTime &now)
{
    if (window.size() < 2)
        return false;
    const QTime start = QTime::fromString(window.at(0), QStringLiteral("hh:mm"));
    const QTime end = QTime::fromString(window.at(1), QStringLiteral("hh:mm"));
    if (!start.isValid() || !end.isValid())
        return false;
    // A playlist's window includes its end minute's first instant.
    const bool open = SlideWindows::timeWithin(start.msecsSinceStartOfDay(), end.msecsSinceStartOfDay(),
                                               now.time().msecsSinceStartOfDay(), true);
    const QString days = entryAt(window, 2);
    return open && (days.isEmpty() || SlideWindows::weekdayListed(days, now.date().dayOfWeek()));
}

QString hhmm(const QStringList &window, qsizetype i)
{
    return QTime::fromString(entryAt(window, i), QStringLiteral("hh:mm")).toString(QStringLiteral("hh:mm"));
}

} // namespace

void Zelmar::slotTempsBoucle()
{
    // The choice and the window check call each other until a playlist is
    // shown. When none can be shown (every candidate outside its windows, in
    // event mode above all), the chain ends after two rounds and the pages
    // keep what they show until their next end of loop. Two rounds leave
    // room for the pass watchdog, which needs playlist 0 shown twice.
    const bool outer = !m_choiceRunning;
    // The end of the loop ends the slide on screen: a reload waiting for it
    // starts the new lists in place of the next playlist of the old ones.
    if (outer && reloadIfWaiting())
        return;
    if (outer) {
        m_choiceRunning = true;
        m_choiceSteps = 0;
    } else if (++m_choiceSteps > 2 * m_table.PrioriteLIST().size() + 2) {
        qDebug() << "Aucune playlist ne peut être affichée maintenant: la playlist en cours continue";
        return;
    }

    m_now = wallNow().time();
    qDebug().noquote() << now() + QStringLiteral("*** Nous passons au player suivant ***");
    const QStringList &types = m_table.PrioriteLIST();
    const int count = int(types.size());

    if (m_afficheEvenementActive && m_indiceRetour == -1 && m_indicePinEvenement >= 0
        && m_indicePinEvenement < count) {
        indicePlayer = m_indicePinEvenement;
        qDebug() << "📌 Pin Evenement actif -> indicePlayer=" << indicePlayer;
    } else if (m_indiceRetour != -1) {
        restoreSnapshot();
        indicePlayer = m_indiceRetour;
        m_resumePlaylist = indicePlayer;
        qDebug().noquote() << now() + QStringLiteral("######## Retour à la playlist ")
                                  + QString::number(indicePlayer) + QStringLiteral(" ########");
        m_indiceRetour = -1;
        if (m_indiceBoucleHaute != -1 && !m_ticketActif) {
            qDebug() << "timerAFFICH->start";
            startTimerAffich();
        }
        if (m_ticketAffiche) {
            setTicketVisible(false);
            m_ticketAffiche = false;
        }
    } else {
        m_now = wallNow().time();
        const int advanced = indicePlayer < count - 1 ? indicePlayer + 1 : 0;
        setCurrentIndicePlayer(QString::number(advanced));
        indicePlayer = nextInCycle(indicePlayer, types, m_afficheEvenementActive);
    }

    ValidationDeHeure(indicePlayer, false);
    m_resumePlaylist = -1;
    if (outer)
        m_choiceRunning = false;
}

int Zelmar::nextInCycle(int current, const QStringList &types, bool eventMode)
{
    const int count = int(types.size());
    const auto passes = [eventMode](const QString &type) {
        return eventMode ? type == QLatin1String("Evenement") : !excludedFromCycle(type);
    };
    const int advanced = current < count - 1 ? current + 1 : 0;
    for (int k = advanced; k < count; ++k)
        if (passes(types.at(k)))
            return k;
    for (int k = 0; k < count; ++k)
        if (passes(types.at(k)))
            return k;
    return 0;
}

bool Zelmar::powerWindowsOpen(const QStringList &A, const QStringList &B, const QDateTime &now)
{
    return windowPasses(A, now) || windowPasses(B, now);
}

void Zelmar::ValidationDeHeure(int index, bool initBoucle)
{
    qDebug() << "ValidationDeHeure indice=" << index << "initBoucle=" << initBoucle;
    const QStringList A = m_table.rawList(PlaylistTable::PowerTime, index);
    const QStringList B = m_table.rawList(PlaylistTable::PowerTime1, index);

    if (!(index < m_table.raw[PlaylistTable::PowerTime].size()
          && index < m_table.raw[PlaylistTable::PowerTime1].size())) {
        updateZelmarIndice(index);
        return;
    }
    if (A.isEmpty() || A.at(0).isEmpty() || A.at(0) == QLatin1String("NULL") || index <= 0) {
        updateZelmarIndice(index);
        return;
    }

    // A playlist with one window (the other one absent) is judged on that
    // window alone, so that it plays while the window is open.
    const QDateTime current = wallNow();
    m_now = current.time();
    m_today = current.date();
    qDebug().noquote() << QStringLiteral(" strDepart=") + hhmm(A, 0) + QStringLiteral(" strArrivee=")
                              + hhmm(A, 1) + QStringLiteral(" strDepart1=") + hhmm(B, 0)
                              + QStringLiteral("strArrivee1=") + hhmm(B, 1)
                              + QStringLiteral("        now=") + m_now.toString(QStringLiteral("hh:mm"));

    if (powerWindowsOpen(A, B, current)) {
        qDebug() << "UpdateZelmarIndice=" << index;
        updateZelmarIndice(index);
        return;
    }
    if (initBoucle)
        m_indiceRetour = -1;
    if (indicePlayer < m_table.PrioriteLIST().size())
        slotTempsBoucle();
}

void Zelmar::gotToPlaylistHaute()
{
    m_now = wallNow().time();
    if (m_ticketActif)
        qDebug().noquote() << now() + QStringLiteral("################ Ticket ################");
    else
        qDebug().noquote() << now() + QStringLiteral("################ Priorité Haute toutes les ")
                                  + QString::number(m_Freq) + QStringLiteral(" ms ################");
    qDebug() << "m_indiceBoucleHaute" << m_indiceBoucleHaute;

    if (m_indiceBoucleHaute != -1 && !m_ticketActif) {
        // A jump under way puts its slide on the screen first: the
        // interruption would get the slide meant for the list it
        // interrupts, and that list would resume where the jump left it.
        if (timerSetPlaylistSlide->isActive()) {
            qDebug() << "Interruption après le saut en cours";
            m_hauteAfterJump = true;
            return;
        }
        // A jump put the "Haute" list itself on the screen: nothing to
        // interrupt, the next interruption is due a period later.
        if (m_NumeroPlaylist == m_indiceBoucleHaute && m_indiceRetour == -1) {
            qDebug() << "La playlist Haute est déjà affichée: interruption suivante dans" << m_Freq << "ms";
            if (!m_timerAffichSuspendu)
                startTimerAffich();
            return;
        }
    }
    if (m_indiceBoucleHaute != -1) {
        gotToPlayListEvenement(m_indiceBoucleHaute);
        // A "Haute" playlist outside its windows drops the return point, and
        // with it the return that re-arms the interruption: re-arm it here,
        // or the interruptions would stop until the next reload.
        if (m_indiceRetour == -1 && !m_ticketActif && !m_timerAffichSuspendu)
            startTimerAffich();
    } else if (m_indiceTicket != -1) {
        gotToPlayListEvenement(m_indiceTicket);
    } else {
        qDebug().noquote() << now()
                                  + QStringLiteral("################ L'indice de la playlist Haute ou Ticket "
                                                   "n'est pas correct ############");
    }
}

void Zelmar::gotToPlayListEvenement(int index)
{
    qDebug() << "gotToPlayListEvenement indicePlaylist=" << index;
    m_indiceRetour = indicePlayer;
    saveSnapshot();
    m_playerController->captureCurrentStatus();
    publishSystemProduct();
    m_playerController->resetAllScreens();
    // The pages have just put their screens back: the list is laid out
    // again even when it is the one shown, or they would stand still.
    m_memIndicePlayerUpdate = -1;
    ValidationDeHeure(index, true);
}

void Zelmar::slotTicketCadrel()
{
    if (m_ticketAffiche)
        return;
    setTicketVisible(true);
    gotToPlaylistHaute();
    // Only an interruption that is on show waits for its return; a ticket
    // that could not be shown must not block the next ones.
    if (m_indiceRetour != -1) {
        m_ticketAffiche = true;
    } else {
        qDebug() << "slotTicketCadrel: aucune playlist de ticket affichée";
        setTicketVisible(false);
    }
}

int Zelmar::findBestPlaylist(const QStringList &types, const QList<QStringList> &enables)
{
    const qsizetype n = std::min(types.size(), enables.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QString &type = types.at(i);
        if (enables.at(i).contains(QStringLiteral("ON"))
            && (type.isEmpty() || type == QLatin1String("Normale")))
            return int(i);
    }
    return 0;
}

void Zelmar::slotAffichePlaylistEvent(int active, QString playlistName, bool loop)
{
    qDebug() << "slotAffichePlaylistEvent:" << active << "loop=" << (loop ? "true" : "false");
    setEvenementLoop(loop);
    emit signalPlaylistEventChange(active, playlistName, loop);

    if (active == 1) {
        setAfficheEvenementActive(true);
        // The event takes the screen from an interruption under way: the
        // end of its loop must not return to the interrupted playlist, nor
        // arm the "Haute" timer while the event lasts.
        if (m_indiceRetour != -1) {
            qDebug() << "Evenement: le retour à la playlist" << m_indiceRetour << "est abandonné";
            m_indiceRetour = -1;
            if (m_ticketAffiche) {
                setTicketVisible(false);
                m_ticketAffiche = false;
            }
        }
        if (m_timerAffichActif) {
            m_timerAffichSuspendu = true;
            timerAFFICH->stop();
            m_timerAffichActif = false;
            qDebug() << " ⚠️ Le temps de la playlist prioritaire est STOP";
        }
        int found = -1;
        QString priorite = QStringLiteral("");
        for (const PlaylistDescriptor &d : std::as_const(m_descriptors)) {
            qDebug() << "     listeNomEvenement:" << d.nom << "  listeIndiceEvenement:" << d.priorite
                     << "playlistName recherché:" << playlistName;
            if (!d.priorite.contains(QLatin1String("Evenement")))
                continue;
            if (playlistName.isEmpty() || d.nom == playlistName) {
                found = d.indice;
                priorite = d.priorite;
                break;
            }
        }
        qDebug() << " choixDeLaDescription:" << priorite << "choixDeIndicePlaylist:" << found;
        if (playlistName.isEmpty() || found < 0) {
            m_indicePinEvenement = -1;
        } else {
            m_indicePinEvenement = found;
            qDebug() << "📌 Pin Evenement sur indice" << found << "playlist=" << playlistName;
        }
        slotPlaylistSlide(1, found, 0);
        return;
    }

    setAfficheEvenementActive(false);
    m_indicePinEvenement = -1;
    mem_indexPlaylist = -1;
    m_indiceRetour = -1;
    const int best = findBestPlaylist(m_table.PrioriteLIST(), m_table.enableLIST());
    qDebug() << "⭐ Ma meilleure Playlist=" << best;
    if (m_timerAffichSuspendu) {
        m_timerAffichSuspendu = false;
        qDebug() << " ⏱️ Le temps de la playlist prioritaire est START";
        timerAFFICH->start();
        m_timerAffichActif = true;
    }
    slotPlaylistSlide(1, best, 0);
}

void Zelmar::updateZelmarAtSlideEnd()
{
    if (m_reloadAtSlideEnd)
        return; // the first request's wait stands
    // The slide on each screen ends within its own time, plus what its
    // start takes (a video's first frame, a picture's set-up). A video timed
    // by its file, or a slide of hours, gives way after ten minutes: new
    // content must come some time.
    constexpr qint64 kMarginMs = 5000;
    constexpr qint64 kLongestWaitMs = 10 * 60 * 1000;
    qint64 wait = -1;
    for (int s = 0; s < PlayerController::ScreenCount; ++s) {
        const QStringList delays = screenData(s)->delayList();
        // A screen without a list, or outside the layout (it plays nothing),
        // has no slide to wait for.
        const bool plays = !delays.isEmpty() && (s == 0 || s < m_ecranPourcentageList.size());
        m_slideEndSeen[s] = !plays;
        if (!plays)
            continue;
        const int slide = s == 0 ? m_NumeroAffiche : m_playerController->getIndexEcran(s);
        bool ok = false;
        const double seconds = delays.value(slide).toDouble(&ok);
        const qint64 screenWait = ok && seconds > 0 ? qMin<qint64>(kLongestWaitMs, qint64(seconds * 1000) + kMarginMs)
                                                    : kLongestWaitMs;
        wait = qMax(wait, screenWait);
        qDebug().noquote() << "Reload: screen" << s + 1 << "waits for the end of slide" << slide;
    }
    if (!m_playerCharge || wait < 0) {
        updateZelmar();
        return;
    }
    m_reloadAtSlideEnd = true;
    timerReloadDeadline->start(int(wait));
    qDebug().noquote() << "Reload: waiting for the end of the slides on screen (at most" << wait << "ms)";
}

void Zelmar::slotDateChanged(QDate previous, QDate today)
{
    const QString format = QStringLiteral("dd/MM/yyyy");
    qDebug().noquote() << QStringLiteral("Date change: ") + previous.toString(format) + QStringLiteral(" -> ")
                              + today.toString(format);
    m_today = today;
    slotSendCurrentDayOfWeek();
    // Nothing loaded yet: the first load takes the date it runs on.
    bool changed = false;
    for (const LoadedFilter &f : std::as_const(m_loadedFilters)) {
        const auto &l = f.lists;
        if (removeSlideOFF(today, l[0], l[1], l[2], l[3], l[4], l[5], l[6]) != f.enabled) {
            changed = true;
            break;
        }
    }
    if (!changed) {
        qDebug() << "Date change: the same slides play, no reload";
        return;
    }
    qDebug() << "Date change: slides come in or go, reload";
    updateZelmarAtSlideEnd();
}

bool Zelmar::reloadIfWaiting()
{
    if (!m_reloadAtSlideEnd || ChargementPlaylistEnCours)
        return false;
    qDebug() << "Reload: the slide on screen ended";
    updateZelmar();
    return true;
}

void Zelmar::updateZelmar()
{
    qDebug() << "-----------------UpdateZelmar()-----------------";
    m_reloadAtSlideEnd = false;
    timerReloadDeadline->stop();
    m_table.clear();
    m_descriptors.clear();

    m_indiceMosaique = -1;
    m_mosaiqueNbAffiches = 0;
    m_mosaiqueFrequence = 0;
    m_mosaiqueCurseur = 0;
    m_indiceRetour = -1;
    m_memIndicePlayerUpdate = -1;
    m_controlPlaylistHaute = 0;
    stopToPlay = false;
    // The pause ends with the flag: its timer must not resume a cycle later.
    timerStopToPlay->stop();
    m_ticketAffiche = false;
    setTicketVisible(false);

    m_playerController->resetAllScreens();
    // The reload arms the interruptions anew: one put off for a jump goes.
    m_hauteAfterJump = false;
    timerHauteApresSaut->stop();
    timerAFFICH->stop();
    m_timerAffichActif = false;
    m_mesureTourEnCours = false;
    m_pythonLance = false;

    deleteSlideImages();
    deleteRssCache();
    setSystemProduct(GlobalSettings::getSystemBoard());
    setSystemPath();
    setUrlSiteWeb();

    loadPlaylists();

    m_playPause = GlobalSettings::getMarque() == QLatin1String("LUMBRA") ? 0 : 3;
    setPlaylistSlide(m_playPause, 0, 0);
    m_playerCharge = true;
    emit signalPlayerReloaded();
}

void Zelmar::saveSnapshot()
{
    for (int screen = 0; screen < PlayerController::ScreenCount; ++screen) {
        m_snapshotIndex[screen] = m_playerController->getIndexEcran(screen);
        m_snapshotPosition[screen] = m_playerController->getPositionVideo(screen);
        m_snapshotTemps[screen] = m_playerController->getTempsEcoule(screen);
    }
}

void Zelmar::restoreSnapshot()
{
    for (int screen = 0; screen < PlayerController::ScreenCount; ++screen)
        m_playerController->setIndexEcran(screen, m_snapshotIndex[screen]);
    for (int screen = 0; screen < PlayerController::ScreenCount; ++screen)
        m_playerController->setPositionVideo(screen, m_snapshotPosition[screen]);
    for (int screen = 0; screen < PlayerController::ScreenCount; ++screen)
        m_playerController->setTempsEcoule(screen, m_snapshotTemps[screen]);
}

void Zelmar::startTimerAffich()
{
    timerAFFICH->start(m_Freq);
    m_timerAffichActif = true;
}
