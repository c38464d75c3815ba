#include "zelmar.h"

#include <QDebug>
#include <QMetaObject>

// What the pages are handed and what they ask: the lists of a screen with
// its resume point, and the next playlist at a loop end, both run once the
// step that caused them is over.

MediaScreenData *Zelmar::screenData(int screenIndex)
{
    switch (screenIndex) {
    case 0: return &m_screen1Data;
    case 1: return &m_screen2Data;
    case 2: return &m_screen3Data;
    case 3: return &m_screen4Data;
    default: return nullptr;
    }
}

void Zelmar::queueScreenHandOver(int screenIndex)
{
    if (screenIndex < 0 || screenIndex >= PlayerController::ScreenCount)
        return;
    // Where the screen starts is decided now, with the layout: the list an
    // interruption returns to resumes where it was saved, any other starts
    // at its first slide. Several layouts within one step hand the screen
    // over once, with the last one's lists.
    PendingHandOver &h = m_pendingHandOver[screenIndex];
    const bool wasPending = h.pending;
    h.pending = true;
    if (!wasPending)
        emit screenHandOverComing(screenIndex + 1);
    const bool resume = m_resumePlaylist >= 0 && m_resumePlaylist == m_NumeroPlaylist;
    h.index = resume ? m_snapshotIndex[screenIndex] : 0;
    h.position = resume ? m_snapshotPosition[screenIndex] : 0;
    h.temps = resume ? m_snapshotTemps[screenIndex] : 0;
    h.event = m_afficheEvenementActive;
    h.command = -1;
    // The layout of a jump starts the first screen on the slide asked, with
    // the jump's command: never on the new list's first slide for a moment.
    if (m_jumpShowing && screenIndex == 0) {
        fitJumpSlide();
        h.index = mem_indexSlide;
        h.position = 0;
        h.temps = 0;
        h.command = m_playPause;
        m_jumpHandedOver = true;
    }
    m_playerController->updateScreen(screenIndex, h.index, h.position, h.temps);
    if (m_handOverQueued)
        return;
    m_handOverQueued = true;
    QMetaObject::invokeMethod(this, &Zelmar::deliverScreenHandOvers, Qt::QueuedConnection);
}

void Zelmar::deliverScreenHandOvers()
{
    m_handOverQueued = false;
    m_deliveringLists = true;
    for (int s = 0; s < PlayerController::ScreenCount; ++s) {
        PendingHandOver &h = m_pendingHandOver[s];
        if (!h.pending)
            continue;
        h.pending = false;
        const MediaScreenData *data = screenData(s);
        QVariantMap handOver{
            {QStringLiteral("index"), h.index},
            {QStringLiteral("positionVideo"), h.position},
            {QStringLiteral("tempsEcoule"), h.temps},
            {QStringLiteral("event"), h.event},
            {QStringLiteral("enable"), data->enableList()},
            {QStringLiteral("type"), data->typeList()},
            {QStringLiteral("delay"), data->delayList()},
            {QStringLiteral("video"), data->videoList()},
            {QStringLiteral("image"), data->imageList()},
            {QStringLiteral("opacity"), data->opacityList()},
            {QStringLiteral("txt"), data->txtList()},
            {QStringLiteral("nom"), data->nomList()},
            {QStringLiteral("idAffluence"), data->idAffluenceList()},
        };
        if (h.command >= 0)
            handOver.insert(QStringLiteral("command"), h.command);
        qDebug() << "Ecran" << s + 1 << ": listes remises, départ affiche" << h.index << "temps" << h.temps;
        emit screenListsReady(s + 1, handOver);
    }
    m_deliveringLists = false;
    emit screenHandOversDelivered();
}

void Zelmar::requestNextPlaylist(bool loopEnd)
{
    QMetaObject::invokeMethod(
        this,
        [this, loopEnd] {
            m_loopEndHandOver = loopEnd;
            slotTempsBoucle();
            m_loopEndHandOver = false;
            if (!loopEnd)
                return;
            // After the lists the choice handed over (queued before this).
            QMetaObject::invokeMethod(this, [this] { emit loopEndHandedOver(); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void Zelmar::requestTicketPlaylist()
{
    QMetaObject::invokeMethod(this, &Zelmar::slotTicketCadrel, Qt::QueuedConnection);
}

void Zelmar::slotIndexEcran(int screen, int index)
{
    if (screen == 1) {
        slotIndexEcran1(index);
        return;
    }
    const int s = screen - 1;
    const MediaScreenData *data = screenData(s);
    if (!data || index < 0 || index >= data->typeList().size())
        return;
    m_playerController->setIndexEcran(s, index);
    if (!m_deliveringLists && !ChargementPlaylistEnCours)
        slideEndedForReload(s);
}

bool Zelmar::slideEndedForReload(int screenIndex)
{
    if (!m_reloadAtSlideEnd)
        return false;
    m_slideEndSeen[screenIndex] = true;
    for (bool seen : m_slideEndSeen)
        if (!seen)
            return false;
    return reloadIfWaiting();
}
