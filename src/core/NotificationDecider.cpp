/*
 * Keeps one Track per server key and turns successive poll results into notices. Each result goes
 * through observe(), which ends an expired snooze, stops at states that say neither up nor down,
 * and then either counts a failure or handles a return. snooze(), cancelSnooze() and
 * noteDownAnnounced() change the same Track without giving a notice themselves, so their effect
 * shows at the next observe().
 */
#include "core/NotificationDecider.h"

#include "core/StateLook.h"

namespace {

constexpr qint64 SnoozeHourSeconds = 60 * 60;

QString downSummary(const QString &name, ServerStatus status)
{
    switch (status) {
    case ServerStatus::Offline:
        return QStringLiteral("%1 is offline").arg(name);
    case ServerStatus::Unreachable:
        return QStringLiteral("%1 is unreachable").arg(name);
    default:
        return QStringLiteral("%1 has a panel error").arg(name);
    }
}

// What to say when the state carries no reason of its own.
QString usualReason(ServerStatus status)
{
    switch (status) {
    case ServerStatus::Offline:
        return QStringLiteral("The panel reports that the server is not running.");
    case ServerStatus::Unreachable:
        return QStringLiteral("The panel did not answer.");
    default:
        return QStringLiteral("The panel did not give a usable answer.");
    }
}

}  // namespace

NotificationDecider::NotificationDecider(int failedPollsBeforeDown)
{
    setFailedPollsBeforeDown(failedPollsBeforeDown);
}

void NotificationDecider::setFailedPollsBeforeDown(int polls)
{
    // Zero or a negative count becomes 1, which announces at the first failed poll. Runs already
    // counted are kept and measured against the new limit.
    m_failedPolls = qMax(1, polls);
}

void NotificationDecider::setEnabled(bool on)
{
    m_enabled = on;
}

bool NotificationDecider::timedSnoozeActive(const Track &track, const QDateTime &now)
{
    // The end itself is outside the snooze: an hour set at 10:00:00 still holds at 10:59:59 and is
    // over at 11:00:00.
    return track.snoozeEnd.isValid() && now < track.snoozeEnd;
}

std::optional<Notice> NotificationDecider::observe(const QString &key, const QString &name,
                                                   const ServerState &state, bool monitored,
                                                   const QDateTime &now)
{
    Track &track = m_tracks[key];
    // snoozedUntil() returns the stored end without comparing it with the time, so an end that has
    // passed is cleared here.
    if (track.snoozeEnd.isValid() && !timedSnoozeActive(track, now))
        track.snoozeEnd = QDateTime();

    if (!monitored || state.status == ServerStatus::Unknown
        || state.status == ServerStatus::Paused) {
        // No poll result that says up or down: the run of failures is broken. A server that is
        // not watched also forgets that it was announced.
        track.downPolls = 0;
        // Unknown and Paused leave announcedDown and downSince alone: a server announced down,
        // then paused, then online still has its return told, with the first down time.
        if (!monitored) {
            track.announcedDown = false;
            track.downSince = QDateTime();
        }
        return std::nullopt;
    }

    if (isDown(state.status)) {
        ++track.downPolls;
        if (!track.downSince.isValid())
            track.downSince = state.since.isValid() ? state.since : now;
        if (track.snoozeUntilOnline)
            track.downWhileSnoozed = true;
        const bool snoozed = track.snoozeUntilOnline || timedSnoozeActive(track, now);
        // With a limit of 3, polls 1 and 2 stop here and poll 3 goes on. While a snooze or the
        // switch holds the notice back, announcedDown stays false and downPolls keeps growing, so
        // once the limit is reached the first failed poll afterwards announces at once.
        if (track.announcedDown || track.downPolls < m_failedPolls || snoozed || !m_enabled)
            return std::nullopt;
        track.announcedDown = true;
        // An Offline reply is a good reply: the reason kept in the state is an older failure's.
        const QString reason = state.status == ServerStatus::Offline ? usualReason(state.status)
                                                                     : shortReason(state.reason);
        Notice notice;
        notice.serverKey = key;
        notice.kind = Notice::WentDown;
        notice.status = state.status;
        notice.summary = downSummary(name.simplified(), state.status);
        // Both values go in through one arg() call, so a "%2" inside the reason text is not taken
        // for a placeholder.
        notice.body = QStringLiteral("%1\nDown since %2")
                          .arg(reason.isEmpty() ? usualReason(state.status) : reason,
                               momentText(track.downSince, now));
        return notice;
    }

    // Online.
    const bool wasAnnounced = track.announcedDown;
    const QDateTime downSince = track.downSince;
    track.downPolls = 0;
    track.announcedDown = false;
    track.downSince = QDateTime();
    // Without downWhileSnoozed, a snooze set while the server is online would end at the next good
    // poll, before any outage.
    if (track.snoozeUntilOnline && track.downWhileSnoozed) {
        // Back online is what this snooze waited for: it ends here, and the return is told.
        track.snoozeUntilOnline = false;
        track.downWhileSnoozed = false;
    } else if (track.snoozeUntilOnline || timedSnoozeActive(track, now)) {
        // The down flags are already reset, so a return that falls within a snooze is dropped for
        // good, not told later.
        return std::nullopt;
    }
    if (!wasAnnounced || !m_enabled)
        return std::nullopt;
    const QDateTime back = state.since.isValid() ? state.since : now;
    Notice notice;
    notice.serverKey = key;
    notice.kind = Notice::BackOnline;
    notice.status = ServerStatus::Online;
    notice.summary = QStringLiteral("%1 is back online").arg(name.simplified());
    notice.body = QStringLiteral("Back at %1\nDown since %2")
                      .arg(momentText(back, now), momentText(downSince, now));
    return notice;
}

void NotificationDecider::noteDownAnnounced(const QString &key, const QDateTime &now)
{
    Track &track = m_tracks[key];
    track.announcedDown = true;
    // An earlier failed poll may have set the start of the outage; that moment is kept.
    if (!track.downSince.isValid())
        track.downSince = now;
}

void NotificationDecider::snooze(const QString &key, Snooze kind, const QDateTime &now)
{
    Track &track = m_tracks[key];
    if (kind == Snooze::OneHour) {
        track.snoozeEnd = now.addSecs(SnoozeHourSeconds);
        track.snoozeUntilOnline = false;
        track.downWhileSnoozed = false;
    } else {
        track.snoozeEnd = QDateTime();
        track.snoozeUntilOnline = true;
        // A server already failing when snoozed counts as seen down, so its next Online reply ends
        // the snooze even if no further poll fails.
        track.downWhileSnoozed = track.downPolls > 0;
    }
}

void NotificationDecider::cancelSnooze(const QString &key)
{
    const auto found = m_tracks.find(key);
    if (found == m_tracks.end())
        return;
    found->snoozeEnd = QDateTime();
    found->snoozeUntilOnline = false;
    found->downWhileSnoozed = false;
}

std::optional<NotificationDecider::Snooze> NotificationDecider::snoozeOf(const QString &key,
                                                                         const QDateTime &now) const
{
    const auto found = m_tracks.constFind(key);
    if (found == m_tracks.cend())
        return std::nullopt;
    if (found->snoozeUntilOnline)
        return Snooze::UntilBackOnline;
    if (timedSnoozeActive(*found, now))
        return Snooze::OneHour;
    return std::nullopt;
}

QDateTime NotificationDecider::snoozedUntil(const QString &key) const
{
    const auto found = m_tracks.constFind(key);
    return found == m_tracks.cend() ? QDateTime() : found->snoozeEnd;
}

void NotificationDecider::forget(const QString &key)
{
    m_tracks.remove(key);
}
