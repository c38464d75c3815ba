#pragma once

#include "slidesequencer.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <array>

// What the engine hands one screen: its lists and where it starts in them.
struct ScreenHandOver
{
    SlideSequencer::Lists lists;
    int index = 0;
    int positionVideo = 0;
    int tempsEcoule = 0;
    // The lists are an event's.
    bool event = false;
    // The command a jump comes with (0 holds the slide), -1 none.
    int command = -1;
    int durationOpacity = 0;

    const QStringList &list(SlideSequencer::List which) const { return lists[which]; }
};
Q_DECLARE_METATYPE(ScreenHandOver)

// The screens of the player page as one group: the engine hands each its
// lists through it, and it tells the loop end of the page once every screen
// that counts finished its loop. The page's screens attach their sequencers;
// the page draws each screen at its sequencer's `shown`.
class ScreenGroup : public QObject
{
    Q_OBJECT
    // The ticket widget holds a ticket to show: no loop end meanwhile.
    Q_PROPERTY(bool ticketReady READ ticketReady WRITE setTicketReady NOTIFY ticketReadyChanged)

public:
    static constexpr int Count = 4;

    explicit ScreenGroup(QObject *parent = nullptr);

    // Screen `screen` (1 to Count) plays on `sequencer`; null detaches it.
    Q_INVOKABLE void attach(int screen, SlideSequencer *sequencer);
    SlideSequencer *sequencer(int screen) const;

    // ---- what the engine does -----------------------------------------------
    // Screen `screen` takes new lists and starts on its slide `index`.
    void handOver(int screen, const ScreenHandOver &lists);
    // The same from a map of the page's names ("enable", "type", "delay",
    // "video", "image", "opacity", "txt", "nom", "idAffluence", "index",
    // "positionVideo", "tempsEcoule", "event", "command"); the lists the map
    // does not give stay as they are.
    Q_INVOKABLE void handOverMap(int screen, const QVariantMap &handOver);
    // Lists are on their way to the screen: no slide of its old lists starts.
    void holdForHandOver(int screen);
    // Every hand-over of the step came: a screen given none goes on.
    void handOversDelivered();
    // The engine laid out the loop end's playlist: the screens waiting at
    // their loop end and given no lists go on with their own.
    void loopEndHandedOver();

    // ---- what the page asks ----------------------------------------------------
    // The screens that show (or play a video alone) take their next step.
    Q_INVOKABLE void restart();
    // A loop end comes from elsewhere (the ticket closed): no screen's
    // finished loop is counted any more.
    Q_INVOKABLE void clearLoopEnds();
    // Screen `reporter` finished its loop: the page's loop end when every
    // screen counted finished. `atLoopEnd`: it waits there for the next lists.
    Q_INVOKABLE void loopFinished(SlideSequencer *reporter, bool atLoopEnd = false);

    bool ticketReady() const { return m_ticketReady; }
    void setTicketReady(bool ready);

    // A screen counts at a loop end when it shows, or plays a video alone.
    static bool counts(const SlideSequencer &screen);

signals:
    // Every screen counted finished its loop: the next playlist is due.
    void loopEnd();
    // Screen `screen` took the lists the engine handed it.
    void listsHandedOver(int screen);
    void ticketReadyChanged();

private:
    bool finished(const SlideSequencer &screen) const;

    std::array<QPointer<SlideSequencer>, Count> m_screens;
    std::array<QMetaObject::Connection, Count> m_reports;
    bool m_ticketReady = false;
};
