#pragma once

#include "core/ServerState.h"
#include "core/Notice.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>

// Decides, poll by poll, when a server's state is worth a notification. A server is announced
// "down" (Offline, a panel error or an unreachable panel) only after a number of failed polls
// in a row, and "back online" once, only after its "down" was announced. Nothing repeats while
// a state holds, and a server that flips back and forth gives at most one notification per
// change. Each server can be snoozed for an hour or until it is back online.
//
// Servers are told apart by a key the caller chooses (the same key for the same server for as
// long as its history should count). No window, no clock of its own: the caller passes the time.
class NotificationDecider {
public:
    enum class Snooze { OneHour, UntilBackOnline };

    // failedPollsBeforeDown: as setFailedPollsBeforeDown; the program gives the preference's.
    explicit NotificationDecider(int failedPollsBeforeDown);

    void setFailedPollsBeforeDown(int polls);  // 1 or more
    int failedPollsBeforeDown() const { return m_failedPolls; }
    // While off, polls are still counted but nothing is announced; a server that is down when
    // notifications are switched on again is announced at its next failed poll.
    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }

    // Called once for every finished request of a server with its state after it. An Offline
    // reply counts as a failed poll here. Servers that are not monitored never notify.
    std::optional<Notice> observe(const QString &key, const QString &name, const ServerState &state,
                                  bool monitored, const QDateTime &now);

    // Someone else told the user the server is down (the follow-up of a shutdown): from now on
    // it counts as announced, so its return is told and its being down is not told again.
    void noteDownAnnounced(const QString &key, const QDateTime &now);

    void snooze(const QString &key, Snooze kind, const QDateTime &now);
    void cancelSnooze(const QString &key);
    // The snooze in force for a server at that moment, if any.
    std::optional<Snooze> snoozeOf(const QString &key, const QDateTime &now) const;
    QDateTime snoozedUntil(const QString &key) const;  // invalid unless snoozed for an hour
    void forget(const QString &key);                   // the server is gone

private:
    struct Track {
        int downPolls = 0;  // failed polls in a row
        bool announcedDown = false;
        QDateTime downSince;
        QDateTime snoozeEnd;  // valid while snoozed for an hour
        bool snoozeUntilOnline = false;
        bool downWhileSnoozed = false;  // a "down" seen since the snooze until back online began
    };
    static bool timedSnoozeActive(const Track &track, const QDateTime &now);

    QHash<QString, Track> m_tracks;
    int m_failedPolls = 1;
    bool m_enabled = true;
};
