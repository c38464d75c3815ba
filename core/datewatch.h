#pragma once

#include "sequencerclock.h"

#include <QDate>
#include <QObject>

// Tells when the local date changes on a SequencerClock: at midnight (on
// the local day's own length, so the nights the clocks change are no
// different), and when the wall clock is set across a date (by the server,
// by a peer or by hand), seen within a second. One signal per change.
class DateWatch : public QObject
{
    Q_OBJECT

public:
    // Looks every PollMs at most, and exactly at the next local midnight.
    static constexpr int PollMs = 1000;

    // On `clock` (the program's clock when null); watches from start().
    explicit DateWatch(SequencerClock *clock = nullptr, QObject *parent = nullptr);

    // Takes today's date as the one held and starts watching.
    void start();
    void stop();
    bool isActive() const { return m_timer.isActive(); }
    QDate today() const { return m_today; }

signals:
    // The local date is now `today`; it was `previous` (earlier or later:
    // a clock set back crosses a date too).
    void dateChanged(QDate previous, QDate today);

private:
    void check();
    void arm(const QDateTime &wall);

    SequencerClock *m_clock;
    ClockTimer m_timer;
    QDate m_today;
};
