/*
 * Keeps at most one open follow-up per server key and closes it with a single notice. observe()
 * opens one when a power command gets a good reply, updates it with later replies and erases it
 * once the server reaches the wanted state; expire() closes those whose deadline has come. Nothing
 * here runs by itself, so a time-limit notice appears only when the caller runs expire(), for
 * which nextDeadline() gives the moment.
 */
#include "core/PowerFollowUp.h"

namespace {

QString commandWord(ApiCalls command)
{
    switch (command) {
    case ApiCallReboot:
        return QStringLiteral("reboot");
    case ApiCallShutdown:
        return QStringLiteral("shutdown");
    default:
        // Only power commands are stored in a follow-up, so this case stands for Boot.
        return QStringLiteral("boot");
    }
}

bool isPowerCommand(ApiCalls command)
{
    return command == ApiCallBoot || command == ApiCallReboot || command == ApiCallShutdown;
}

// A reply the panel gave as asked: the command was taken, or the poll tells the server's state.
bool isGoodReply(const ServerState &state)
{
    return state.status == ServerStatus::Online || state.status == ServerStatus::Offline;
}

QString minutesText(int minutes)
{
    return minutes == 1 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(minutes);
}

}  // namespace

void PowerFollowUp::setTimeLimitMinutes(int minutes)
{
    m_limitMinutes = qMax(1, minutes);
}

QDateTime PowerFollowUp::deadlineOf(const Follow &follow) const
{
    // Worked out from the limit in force now, so a changed limit also moves the deadlines of
    // follow-ups already open.
    return follow.sent.addSecs(qint64(m_limitMinutes) * 60);
}

Notice PowerFollowUp::notice(const QString &key, const QString &summary)
{
    Notice notice;
    notice.kind = Notice::PowerFollowUp;
    notice.serverKey = key;
    notice.summary = summary;
    return notice;
}

std::optional<Notice> PowerFollowUp::observe(const QString &key, const QString &name,
                                             ApiCalls command, const ServerState &state,
                                             const QDateTime &now)
{
    if (isPowerCommand(command)) {
        // A command the panel refused, or whose answer never came, has nothing to follow; an
        // earlier follow-up is over either way, as the user has asked for something new.
        m_follows.remove(key);
        if (isGoodReply(state))
            m_follows.insert(key, Follow{command, name.simplified(), now, false, false, {}});
        return std::nullopt;
    }
    const auto found = m_follows.find(key);
    if (found == m_follows.end())
        return std::nullopt;
    Follow &follow = *found;
    follow.name = name.simplified();
    const bool online = state.status == ServerStatus::Online;
    // Overwritten by each reply, unlike seenDown, which stays set: expire() needs the latest
    // state.
    follow.lastOnline = online;
    if (follow.command == ApiCallShutdown) {
        if (state.status != ServerStatus::Offline)
            return std::nullopt;
        // Built before the erase, which destroys the entry that follow refers to.
        Notice done = notice(key, QStringLiteral("%1 is now offline").arg(follow.name));
        m_follows.erase(found);
        return done;
    }
    if (!online) {
        follow.seenDown = true;
        return std::nullopt;
    }
    // With a reboot sent at 12:00:00, Online at 12:00:05 only sets firstOnline; Offline at
    // 12:00:30 sets seenDown, and Online at 12:00:42 gives "42 s after the reboot".
    if (follow.command == ApiCallReboot && !follow.seenDown) {
        // Online before the reboot has shown: the server may not have gone down yet.
        if (!follow.firstOnline.isValid())
            follow.firstOnline = now;
        return std::nullopt;
    }
    Notice done = notice(key, QStringLiteral("%1 is online again, %2 s after the %3")
                                  .arg(follow.name)
                                  .arg(follow.sent.secsTo(now))
                                  .arg(commandWord(follow.command)));
    done.status = ServerStatus::Online;
    m_follows.erase(found);
    return done;
}

QList<Notice> PowerFollowUp::expire(const QDateTime &now)
{
    QList<Notice> notices;
    for (auto it = m_follows.begin(); it != m_follows.end();) {
        const Follow &follow = *it;
        // A deadline equal to now counts as passed, so a call at exactly nextDeadline() closes
        // that follow-up.
        if (now < deadlineOf(follow)) {
            ++it;
            continue;
        }
        const QString word = commandWord(follow.command);
        QString summary;
        // No test of seenDown is needed: once it is set, the next Online reply closes the
        // follow-up in observe(). Online at 5 s and still online at the limit reports 5 s.
        if (follow.command == ApiCallReboot && follow.lastOnline && follow.firstOnline.isValid())
            // A reboot quicker than the polls: online all along since its first reply.
            summary = QStringLiteral("%1 is online again, %2 s after the reboot")
                          .arg(follow.name)
                          .arg(follow.sent.secsTo(follow.firstOnline));
        else if (follow.command == ApiCallShutdown)
            summary = QStringLiteral("%1 is still not offline %2 after the shutdown")
                          .arg(follow.name, minutesText(m_limitMinutes));
        else
            summary = QStringLiteral("%1 is still not online %2 after the %3")
                          .arg(follow.name, minutesText(m_limitMinutes), word);
        notices.append(notice(it.key(), summary));
        // erase() returns the following entry, so the loop must not step again here.
        it = m_follows.erase(it);
    }
    return notices;
}

QDateTime PowerFollowUp::nextDeadline() const
{
    QDateTime next;
    for (const Follow &follow : m_follows) {
        const QDateTime deadline = deadlineOf(follow);
        if (!next.isValid() || deadline < next)
            next = deadline;
    }
    return next;
}

void PowerFollowUp::forget(const QString &key)
{
    m_follows.remove(key);
}
