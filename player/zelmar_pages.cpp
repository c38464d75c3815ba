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
    if (!wasPending) {
        m_screens->holdForHandOver(screenIndex + 1);
        emit screenHandOverComing(screenIndex + 1);
    }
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
        ScreenHandOver handOver = screenLists(s);
        handOver.index = h.index;
        handOver.positionVideo = h.position;
        handOver.tempsEcoule = h.temps;
        handOver.event = h.event;
        handOver.command = h.command;
        handOver.durationOpacity = m_systemSettings->systemDureeOpacite();
        qDebug() << "Ecran" << s + 1 << ": listes remises, départ affiche" << h.index << "temps" << h.temps;
        m_screens->handOver(s + 1, handOver);
        emit screenListsReady(s + 1, handOver);
    }
    m_deliveringLists = false;
    m_screens->handOversDelivered();
    emit screenHandOversDelivered();
}

ScreenHandOver Zelmar::screenLists(int screenIndex)
{
    // The media lists of the screen's model, the windows and the widgets'
    // lists of the managers' screen of the same number.
    using L = SlideSequencer::List;
    ScreenHandOver h;
    const auto pick = [screenIndex](auto *manager) {
        switch (screenIndex) {
        case 0: return manager->ecran1();
        case 1: return manager->ecran2();
        case 2: return manager->ecran3();
        default: return manager->ecran4();
        }
    };
    const MediaScreenData *data = screenData(screenIndex);
    h.lists[L::Enable] = data->enableList();
    h.lists[L::Type] = data->typeList();
    h.lists[L::Delay] = data->delayList();
    h.lists[L::Video] = data->videoList();
    h.lists[L::Image] = data->imageList();
    h.lists[L::Opacity] = data->opacityList();
    h.lists[L::Txt] = data->txtList();
    h.lists[L::NomAffiche] = data->nomList();
    h.lists[L::IdAffluence] = data->idAffluenceList();
    const ScreenData *times = pick(m_screenTimeManager);
    h.lists[L::DateDebut] = times->dateDebut();
    h.lists[L::DateFin] = times->dateFin();
    h.lists[L::TimeDebut] = times->timeDebut();
    h.lists[L::TimeFin] = times->timeFin();
    h.lists[L::DateDebut2] = times->dateDebut2();
    h.lists[L::DateFin2] = times->dateFin2();
    h.lists[L::TimeDebut2] = times->timeDebut2();
    h.lists[L::TimeFin2] = times->timeFin2();
    h.lists[L::DayOfWeek] = times->dayOfWeek();
    h.lists[L::DayOfWeek2] = times->dayOfWeek2();
    const MeteoData *meteo = pick(m_meteoManager);
    h.lists[L::MeteoCity] = meteo->city();
    h.lists[L::MeteoLangue] = meteo->langue();
    h.lists[L::MeteoZip] = meteo->zip();
    const RssData *rss = pick(m_rssManager);
    h.lists[L::RssAdress] = rss->adress();
    h.lists[L::RssDelay] = rss->delay();
    const WebPageData *web = pick(m_webPageManager);
    h.lists[L::WebAdress] = web->adress();
    h.lists[L::WebRefresh] = web->refresh();
    h.lists[L::WebJs] = web->jsScript();
    const ScrollingTextData *text = pick(m_scrollingTextManager);
    h.lists[L::Text] = text->text();
    h.lists[L::TextColor] = text->textColor();
    h.lists[L::TextBackgroundColor] = text->backgroundColor();
    return h;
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
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_screens->loopEndHandedOver();
                    emit loopEndHandedOver();
                },
                Qt::QueuedConnection);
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
