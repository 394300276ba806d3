#pragma once

#include "core/Notice.h"
#include "core/PanelProtocol.h"
#include "core/ServerState.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Follows a server after the panel took a Boot, Reboot or Shutdown command, until the polls
// show it done: one notice "web1 is online again, 42 s after the reboot" or "web1 is now
// offline", or, once the time limit passes first, "web1 is still not online 5 minutes after
// the boot". A new command for the same server starts its follow-up anew.
//
// What counts: only replies after the command's own (the command's reply tells the state from
// before it took effect). A Boot is done at the first Online reply; a Reboot at the first
// Online reply after the server was seen not online (offline, unreachable or a panel error),
// or, when no poll caught it down before the limit, at the limit if it is online then, with the
// time of its first Online reply; a Shutdown at the first Offline reply. Failed polls in between
// only wait on. A notice of a server done carries the state it found (Online or Offline); one
// of a time limit passed carries none. Servers are told apart by the caller's key; the caller
// passes the time.
class PowerFollowUp {
public:
    static constexpr int DefaultLimitMinutes = 5;

    void setTimeLimitMinutes(int minutes);  // 1 or more
    int timeLimitMinutes() const { return m_limitMinutes; }

    // After every finished request of a server: the command it was and the state after it.
    std::optional<Notice> observe(const QString &key, const QString &name, ApiCalls command,
                                  const ServerState &state, const QDateTime &now);
    // The follow-ups whose time limit has passed by now, each with its last word.
    QList<Notice> expire(const QDateTime &now);
    // When the next time limit passes; invalid while nothing is followed.
    QDateTime nextDeadline() const;
    bool isFollowing(const QString &key) const { return m_follows.contains(key); }
    QStringList followedKeys() const { return m_follows.keys(); }
    void forget(const QString &key);  // the server is gone, or no longer watched

private:
    struct Follow {
        ApiCalls command = ApiCallBoot;
        QString name;
        QDateTime sent;  // when the panel took the command
        bool seenDown = false;
        bool lastOnline = false;
        QDateTime firstOnline;
    };
    static Notice notice(const QString &key, const QString &summary);
    QDateTime deadlineOf(const Follow &follow) const;

    QHash<QString, Follow> m_follows;
    int m_limitMinutes = DefaultLimitMinutes;
};
