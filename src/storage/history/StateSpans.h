#pragma once

#include "storage/history/HistoryRecords.h"

#include <QList>
#include <optional>

// A stretch of time in one state, cut to the range looked at.
struct StateSpan {
    qint64 fromMs = 0;
    qint64 toMs = 0;
    ServerStatus status = ServerStatus::Unknown;
    QString reason;
    qint64 beganMs = 0;  // when the state began, which may be before the range
    // A stretch of folded changes (flips > 0): the server went up and down `flips` times in all
    // (also where the range cuts the stretch); within this span it was online for onlineMs of
    // the countedMs that counted, and in `status` (the state it was down in) for the rest.
    int flips = 0;
    qint64 onlineMs = 0;
    qint64 countedMs = 0;

    qint64 lengthMs() const { return toMs - fromMs; }
};

// Time per state within a range. Uptime is the online time divided by the time the server's
// state was known from its panel: online + offline + panel error + unreachable. Unknown time
// (before the first reply, or while the program was not running) and paused time (monitoring
// switched off) do not count either way.
struct UptimeFigures {
    qint64 onlineMs = 0;
    qint64 offlineMs = 0;
    qint64 panelErrorMs = 0;
    qint64 unreachableMs = 0;
    qint64 uncountedMs = 0;  // unknown and paused

    qint64 countedMs() const { return onlineMs + offlineMs + panelErrorMs + unreachableMs; }
    std::optional<double> percent() const;  // none when no time counts
};

// A time the server was not online while it was watched: one or more offline, panel error or
// unreachable states in a row. It ends with the first online state. Time in between that is
// not known (the program was not running, or monitoring was paused) does not end it when the
// server is still down after it: it is part of the outage and counted in unknownMs. An outage
// whose record simply stops (nothing after the unknown time) ends where the record does.
struct Outage {
    qint64 startMs = 0;   // when it began, also when that was before the range
    qint64 lengthMs = 0;  // from the start to its end (or to the range's end while it lasts)
    ServerStatus status = ServerStatus::Offline;  // the state it began with
    QString reason;
    bool ongoing = false;  // still going at the end of the range
    qint64 unknownMs = 0;  // of its length, the time nothing was known
    int flips = 0;         // changes folded into it while the server went up and down
};

// The states from fromMs to toMs, given the last change at or before fromMs (if any) and the
// changes after it in time order. Time before the first known state is unknown.
QList<StateSpan> stateSpans(const std::optional<StateChange> &before,
                            const QList<StateChange> &changes, qint64 fromMs, qint64 toMs);
UptimeFigures uptimeOf(const QList<StateSpan> &spans);
QList<Outage> outagesOf(const QList<StateSpan> &spans);

// "99.93 %"; "no data" without counted time. Two decimals, so that a minute of outage in a day
// still shows (99.93 %), truncated rather than rounded so that any outage keeps it below 100.
QString uptimeText(const std::optional<double> &percent);
