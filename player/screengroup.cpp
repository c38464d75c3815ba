/*
 * Passes lists from the engine to the attached sequencers and turns their separate loop ends into
 * one loopEnd signal. A hand-over sets up a sequencer completely before making it step. Each
 * attached sequencer reports through loopFinished(), which waits until no counting screen is still
 * in its loop, resets the loop flags and emits. The screen that waits at its loop end is then
 * released by loopEndHandedOver() if its start timer is not running.
 */
#include "screengroup.h"

#include <QDebug>

ScreenGroup::ScreenGroup(QObject *parent)
    : QObject(parent)
{
    // Registers the type with Qt's meta-object system, which queued signal arguments need.
    qRegisterMetaType<ScreenHandOver>();
}

void ScreenGroup::attach(int screen, SlideSequencer *sequencer)
{
    if (screen < 1 || screen > Count)
        return;
    const int i = screen - 1;
    // Without this, a replaced sequencer would go on reporting for the screen. Disconnecting an
    // empty connection is harmless.
    QObject::disconnect(m_reports[i]);
    m_screens[i] = sequencer;
    if (!sequencer)
        return;
    // The captured pointer stays valid, since Qt drops the connection when the sequencer is
    // destroyed.
    m_reports[i] = connect(sequencer, &SlideSequencer::loopFinished, this,
                           [this, sequencer](bool atLoopEnd) { loopFinished(sequencer, atLoopEnd); });
}

SlideSequencer *ScreenGroup::sequencer(int screen) const
{
    // QPointer turns null when its sequencer is destroyed, so null covers a bad number, a detached
    // screen and a deleted sequencer alike.
    return screen >= 1 && screen <= Count ? m_screens[screen - 1].data() : nullptr;
}

void ScreenGroup::handOver(int screen, const ScreenHandOver &h)
{
    SlideSequencer *seq = sequencer(screen);
    if (!seq)
        return;
    // Lists, index and positions are set before goToNextMedia(), so that step finds the new state;
    // listsHandedOver follows last.
    seq->setLists(h.lists);
    seq->setProperty("listsOfEvent", h.event);
    seq->setIndex(h.index);
    seq->setSetpositionVideo(h.positionVideo);
    seq->setSettempsEcoule(h.tempsEcoule);
    // A jump's lists come with its command (a held slide stays held).
    if (h.command >= 0)
        seq->setIndexCommand(h.command);
    seq->setProperty("durationOpacity", h.durationOpacity);
    // From here finished() no longer passes this screen over as one without lists.
    seq->setMediaEcranPresent(true);
    seq->releaseHandOverHold(false);
    seq->goToNextMedia();
    emit listsHandedOver(screen);
}

void ScreenGroup::handOverMap(int screen, const QVariantMap &map)
{
    SlideSequencer *seq = sequencer(screen);
    if (!seq)
        return;
    static const std::pair<const char *, SlideSequencer::List> keys[] = {
        {"enable", SlideSequencer::Enable}, {"type", SlideSequencer::Type},       {"delay", SlideSequencer::Delay},
        {"video", SlideSequencer::Video},   {"image", SlideSequencer::Image},     {"opacity", SlideSequencer::Opacity},
        {"txt", SlideSequencer::Txt},       {"nom", SlideSequencer::NomAffiche}, {"idAffluence", SlideSequencer::IdAffluence}};
    ScreenHandOver h;
    // Starts from the current lists so that only those named in the map are replaced.
    h.lists = seq->lists();
    for (const auto &[key, list] : keys)
        if (map.contains(QLatin1String(key)))
            h.lists[list] = map.value(QLatin1String(key)).toStringList();
    h.index = map.value(QStringLiteral("index")).toInt();
    h.positionVideo = map.value(QStringLiteral("positionVideo")).toInt();
    h.tempsEcoule = map.value(QStringLiteral("tempsEcoule")).toInt();
    h.event = map.value(QStringLiteral("event")).toBool();
    // The default must be -1: a plain toInt() on a missing key gives 0, which would hold the
    // slide.
    h.command = map.value(QStringLiteral("command"), -1).toInt();
    // Taken from the sequencer itself, so handOver() writes back the same value.
    h.durationOpacity = seq->property("durationOpacity").toInt();
    handOver(screen, h);
}

void ScreenGroup::holdForHandOver(int screen)
{
    if (SlideSequencer *seq = sequencer(screen))
        seq->holdForHandOver();
}

void ScreenGroup::handOversDelivered()
{
    for (const auto &seq : m_screens)
        if (seq)
            seq->releaseHandOverHold(true);
}

void ScreenGroup::loopEndHandedOver()
{
    for (const auto &seq : m_screens) {
        if (!seq || !seq->awaitingHandOver())
            continue;
        seq->setAwaitingHandOver(false);
        // A screen whose start timer runs is left to it; only an idle one is made to step.
        if (!seq->startTimer()->running())
            seq->goToNextMedia();
    }
}

void ScreenGroup::restart()
{
    for (const auto &seq : m_screens)
        if (seq && counts(*seq))
            seq->goToNextMedia();
}

void ScreenGroup::clearLoopEnds()
{
    for (const auto &seq : m_screens)
        if (seq)
            seq->setBoucleTerminee(false);
}

bool ScreenGroup::counts(const SlideSequencer &screen)
{
    // A hidden screen still counts while validOpacity() is false.
    return screen.shown() || !screen.validOpacity();
}

bool ScreenGroup::finished(const SlideSequencer &screen) const
{
    // A hidden screen, or one without lists, never holds up the others.
    return !counts(screen) || screen.boucleTerminee() || !screen.mediaEcranPresent();
}

void ScreenGroup::loopFinished(SlideSequencer *reporter, bool atLoopEnd)
{
    // With screens 1 and 2 shown and 3 hidden, a report from 1 stops here until 2 has finished
    // too; the report from 2 then passes.
    for (const auto &seq : m_screens)
        if (seq && !finished(*seq))
            return;
    // Returns before the flags are cleared, so finished loops stay recorded while the ticket is
    // due.
    if (m_ticketReady)
        return;
    clearLoopEnds();
    // The engine lays out and hands over the next playlist once the
    // screen's step is over; the screen waits meanwhile.
    if (atLoopEnd && reporter)
        reporter->setAwaitingHandOver(true);
    qDebug().noquote() << QStringLiteral("-------------->qmlSignalTimeBoucle");
    // Emitted after the flags are set, because a directly connected slot may call
    // loopEndHandedOver() at once, and that looks only at waiting screens.
    emit loopEnd();
}

void ScreenGroup::setTicketReady(bool ready)
{
    if (ready == m_ticketReady)
        return;
    // Turning this off does not emit a held-back loopEnd; that takes another report.
    m_ticketReady = ready;
    emit ticketReadyChanged();
}
