#include "zelmar.h"

#include "globalsettings.h"

#include <QDebug>
#include <QTimer>

void Zelmar::slotPlaylistSlide(int cmd, int indexPlaylist, int indexSlide)
{
    const int count = int(m_table.PrioriteLIST().size());
    // A negative index is refused like one past the end: the jump sequence
    // would otherwise show a playlist the caller never asked for.
    if (indexPlaylist < 0 || indexPlaylist >= count) {
        qDebug() << "indexPlaylist=" << indexPlaylist << "PrioriteLIST.count()=" << count;
        return;
    }

    piloteSetPlayList = false;
    m_playPause = cmd;
    qDebug() << "    indexPlaylist=" << indexPlaylist << "     indexSlide=" << indexSlide;
    qDebug() << "mem_indexPlaylist=" << mem_indexPlaylist << " mem_indexSlide=" << mem_indexSlide;
    // A jump to the slide last asked for is not carried out when the box
    // stands there too (outside a jump, what its status names): a list
    // that a loop end starts at its first slide changes no index, and a
    // jump back to the list just left was taken as done.
    const bool jumping = timerSetPlaylistSlide->isActive();
    if (mem_indexPlaylist != indexPlaylist || mem_indexSlide != indexSlide
        || (!jumping && (m_NumeroPlaylist != indexPlaylist || m_NumeroAffiche != indexSlide)))
        piloteSetPlayList = true;
    mem_indexPlaylist = indexPlaylist;
    mem_indexSlide = indexSlide;
    indiceSetPlaylistSlide = 0;
    qDebug() << "slotPlaylistSlide---------------------------->>>>>>mem_command=" << cmd
             << " mem_indexPlaylist=" << indexPlaylist << " mem_indexSlide=" << indexSlide;

    m_systemSettings->setCommandPlayeur(cmd);
    if ((cmd & 0x01) == 0) {
        qDebug() << "AFFICHE=PAUSE";
        piloteSetPlayList = true;
    } else {
        qDebug() << "AFFICHE=PLAY";
    }
    qDebug() << ((cmd & 0x02) == 0 ? "VIDEO=PAUSE" : "VIDEO=PLAY");

    if (!uneFoisAuDemarrage) {
        qDebug() << "uneFoisAuDemarrage=false et passe à true!!!";
        uneFoisAuDemarrage = true;
        return;
    }
    qDebug() << "debugCMD&0x02=" << (cmd & 0x02) << "piloteSetPlayList=" << piloteSetPlayList;
    if (!piloteSetPlayList) {
        qDebug() << "Ne lance pas timerSetPlaylistSlide->start()!!!";
        emitStatus(false);
        return;
    }
    timerSetPlaylistSlide->start();
}

void Zelmar::slotSetPlaylistSlide()
{
    qDebug() << "!!!!!!!!!!!indiceSetPlaylistSlide!!!!!!!!!!!!!=" << indiceSetPlaylistSlide;
    switch (indiceSetPlaylistSlide) {
    case 0:
        qDebug().noquote() << "----------------------------------UpdateZelmarIndice="
                                  + QString::number(mem_indexPlaylist) + "---------------------------------";
        ChargementPlaylistEnCours = true;
        if (GlobalSettings::getMarque() != QLatin1String("LUMBRA"))
            m_memIndicePlayerUpdate = -1;
        stopToPlay = false;
        // The jump also moves the cycle: the next end of loop goes on from
        // the playlist now shown, as on the box that asked for it.
        indicePlayer = mem_indexPlaylist;
        // A jump ends an interruption under way: the list it shows goes on
        // from the slide asked, and the end of its loop must not go back to
        // where the interruption found the list it interrupted. The return
        // would have armed the next interruption: the jump does.
        if (m_indiceRetour != -1) {
            qDebug() << "Saut: le retour à la playlist" << m_indiceRetour << "est abandonné";
            m_indiceRetour = -1;
            if (m_ticketAffiche) {
                setTicketVisible(false);
                m_ticketAffiche = false;
            }
            if (m_indiceBoucleHaute != -1 && !m_ticketActif && !m_timerAffichSuspendu)
                startTimerAffich();
        }
        // The pages start a playlist at the slide its screens are told to
        // resume from: a jump's playlist is not the one left, so it must not
        // start at the slide the old one stood at (past the end of a shorter
        // list, that would end its loop, or a non-looping event, at once).
        // The slide asked for follows in the next step.
        m_playerController->resetAllScreens();
        // The status names the new list from its load on: never with the
        // slide the old one stood at (past the end of a shorter list).
        m_NumeroAffiche = 0;
        m_jumpHandedOver = false;
        m_jumpShowing = true;
        updateZelmarIndice(mem_indexPlaylist);
        m_jumpShowing = false;
        if (!ChargementPlaylistEnCours) {
            fitJumpSlide();
            m_NumeroAffiche = mem_indexSlide;
            emitStatus(false);
        }
        indiceSetPlaylistSlide = 1;
        break;
    case 1:
        if (ChargementPlaylistEnCours)
            return;
        qDebug() << "mem_indexSlide=" << mem_indexSlide << "m_NumeroAffiche=" << m_NumeroAffiche
                 << "mem_indexPlaylist=" << mem_indexPlaylist << "mem_command=" << m_playPause;
        fitJumpSlide();
        // A jump that laid its list out started the screen on its slide
        // already; one within the list shown (no new layout) moves it now.
        if (!m_jumpHandedOver)
            setPlaylistSlide(m_playPause, mem_indexSlide, 1);
        m_jumpHandedOver = false;
        m_NumeroAffiche = mem_indexSlide;
        emitStatus(false);
        indiceSetPlaylistSlide = 2;
        break;
    case 2:
        m_systemSettings->setCommandPlayeur(m_playPause);
        piloteSetPlayList = false;
        indiceSetPlaylistSlide = 3;
        break;
    default:
        timerSetPlaylistSlide->stop();
        indiceSetPlaylistSlide = 0;
        // The interruption put off for the jump comes once the slide asked
        // is on the screen: its cross-fade started a step ago.
        if (m_hauteAfterJump)
            timerHauteApresSaut->start(qMax(0, m_systemSettings->systemDureeOpacite()) + 500);
        break;
    }
}

void Zelmar::fitJumpSlide()
{
    // A slide the list does not have would end its loop at once and show
    // another playlist than the one asked: the list starts at its first.
    const qsizetype slides = m_screen1Data.typeList().size();
    if (mem_indexSlide < 0 || (slides > 0 && mem_indexSlide >= slides)) {
        qDebug() << "Affiche hors de la playlist:" << mem_indexSlide << "nombre d'affiches:" << slides
                 << "-> affiche 0";
        mem_indexSlide = 0;
    }
}

void Zelmar::slotIndexEcran1(int Index)
{
    qDebug() << "slotIndexEcran1=" << Index;
    // Only a slide of the list names the box's slide: past the last one the
    // loop ends, and a screen still running the list a jump replaces may
    // stand beyond the new one's end.
    const qsizetype slides = m_screen1Data.typeList().size();
    if (Index < 0 || (slides > 0 && Index >= slides)) {
        qDebug() << "slotIndexEcran1: affiche" << Index << "hors de la liste de" << slides << "affiches";
        return;
    }
    m_playerController->setIndexEcran(0, Index);
    // The slide put on the screen with its lists is a start, not a slide end.
    const bool starting = ChargementPlaylistEnCours || m_deliveringLists;
    // The slide on screen 1 ended: a reload waiting for it (and for the
    // other screens) comes now, before the next slide starts (10 ms on).
    // Back at the first slide, a box of several playlists waits for the
    // loop end, where the cycle changes playlist.
    if (!starting && (Index > 0 || m_table.count() <= 1) && slideEndedForReload(0))
        return;
    // A jump's list put on the screen names the jump's slide, which the
    // jump's own steps set: not the first slide the list is handed at.
    if (m_deliveringLists && timerSetPlaylistSlide->isActive())
        return;
    m_NumeroAffiche = Index;
    // While a jump runs its steps, the slide the screen reaches (the old
    // list running on, or the new one starting) is not the jump's target.
    if (!starting && !timerSetPlaylistSlide->isActive()) {
        qDebug() << "m_NumeroPlaylist=" << m_NumeroPlaylist;
        qDebug() << "m_NumeroAffiche=" << m_NumeroAffiche;
        mem_indexPlaylist = m_NumeroPlaylist;
        mem_indexSlide = m_NumeroAffiche;
    }
    emitStatus(false);
}

void Zelmar::slotEcransRemisAuDebut()
{
    // A list that starts at its first slide changes no index, so nothing
    // else tells the status. Only the status: the slide a jump asks for is
    // compared with the last one asked (and an interrupted list resumes
    // where the engine saved it); a jump under way names its slide
    // once it is put there.
    if (timerSetPlaylistSlide->isActive())
        return;
    m_NumeroAffiche = 0;
    emitStatus(false);
}

void Zelmar::slotTempsEcouleEcran1(int Index)
{
    m_playerController->setTempsEcoule(0, Index);
    m_tempsEcoule = Index;
    emitStatus(false);
    emit signalSyncroMaster(Index);
}

void Zelmar::synchroVisuel()
{
    updateZelmarIndice(m_NumeroPlaylist);
    slotPlaylistSlide(1, m_NumeroPlaylist, m_NumeroAffiche);
}

void Zelmar::slotStopToPlay()
{
    stopToPlay = false;
    m_memIndicePlayerUpdate = -1;
    slotTempsBoucle();
}
