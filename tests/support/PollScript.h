#pragma once

#include "core/ServerState.h"

#include <QList>
#include <QString>

// A server's polls and the user's choices as a short script, so a table row reads as the story
// it tells. Words: on off err unr unk pause (a poll with that state), unmon (an Offline poll of
// a server that is not monitored), hour back stop (snooze an hour, snooze until back online,
// stop snoozing), quiet loud (notifications switched off or on), +61m (an hour and a minute
// pass).
struct PollStep {
    enum Kind { Poll, SnoozeHour, SnoozeUntilBack, StopSnooze, NotifyOff, NotifyOn, HourPasses };
    Kind kind = Poll;
    ServerStatus status = ServerStatus::Unknown;
    bool monitored = true;
};

QList<PollStep> parsePollScript(const QString &script);  // stops the test on an unknown word
