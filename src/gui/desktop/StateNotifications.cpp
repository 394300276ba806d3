/*
 * Turns polls and replies into notices and sends them through one notifier. State changes, power
 * commands being followed up and usage thresholds are judged separately. For the same reply
 * serverReplied has to run before serverPolled, as it marks the key whose state notice
 * serverPolled then drops. One timer serves all the follow-ups and is set to the nearest deadline.
 */
#include "gui/desktop/StateNotifications.h"

#include "gui/desktop/DesktopNotifier.h"
#include "storage/settings/DesktopPreferences.h"

#include <QDateTime>

StateNotifications::StateNotifications(DesktopNotifier &notifier, QObject *parent)
    : QObject(parent),
      m_notifier(notifier),
      m_decider(DesktopPreferences::defaultFailedPollsBeforeDown()),
      // In UTC: every reply asks, and only the texts need local time (converted cheaply there).
      m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    m_followUpTimer.setSingleShot(true);
    connect(&m_followUpTimer, &QTimer::timeout, this, &StateNotifications::expireFollowUps);
}

void StateNotifications::setClock(Clock clock)
{
    // The running timer was measured by the old clock, so it is set again by the new one.
    m_clock = std::move(clock);
    armFollowUpTimer();
}

void StateNotifications::applyPreferences(const DesktopPreferences &preferences)
{
    m_decider.setEnabled(preferences.notifyOnStateChange());
    m_decider.setFailedPollsBeforeDown(preferences.failedPollsBeforeDown());
    m_followUp.setTimeLimitMinutes(preferences.powerFollowUpMinutes());
    armFollowUpTimer();
}

void StateNotifications::serverPolled(const QString &key, const QString &name,
                                      const ServerState &state, bool monitored)
{
    // The decider sees each poll, even one whose notice is dropped below, so what it knows of the
    // server stays current. Removing the mark makes it count for one poll only.
    const auto notice = m_decider.observe(key, name, state, monitored, m_clock());
    if (m_followedReplies.remove(key))
        return;
    if (notice)
        send(*notice);
}

void StateNotifications::serverReplied(const QString &key, const QString &name, ApiCalls command,
                                       const ServerState &state, bool monitored,
                                       const UsageThresholds &thresholds)
{
    if (!monitored) {
        m_followUp.forget(key);
        armFollowUpTimer();
        return;
    }
    const QDateTime now = m_clock();
    // Asked before observe, which may end the follow-up: the reply that ends it must be marked
    // too.
    const bool wasFollowing = m_followUp.isFollowing(key);
    const auto done = m_followUp.observe(key, name, command, state, now);
    if (wasFollowing || m_followUp.isFollowing(key))
        m_followedReplies.insert(key);
    if (done) {
        // The follow-up's notice already says the server is down, so the decider is told.
        if (done->status == ServerStatus::Offline)
            m_decider.noteDownAnnounced(key, now);
        send(*done);
    }
    armFollowUpTimer();
    // Only an information reply the panel answered brings figures of its own; after a failure
    // the state keeps the last good ones, which were judged then.
    const bool freshFigures =
        command == ApiCallInfo && state.hasFigures
        && (state.status == ServerStatus::Online || state.status == ServerStatus::Offline);
    if (!freshFigures)
        return;
    for (const Notice &crossing : m_thresholds.observe(key, name, state.figures, thresholds, now))
        send(crossing);
}

void StateNotifications::keepOnly(const QStringList &keys)
{
    m_thresholds.keepOnly(keys);
    for (const QString &key : m_followUp.followedKeys()) {
        if (!keys.contains(key))
            m_followUp.forget(key);
    }
    armFollowUpTimer();
}

void StateNotifications::send(const Notice &notice)
{
    m_notifier.send(notice);
    emit noticeSent(notice);
}

void StateNotifications::armFollowUpTimer()
{
    const QDateTime deadline = m_followUp.nextDeadline();
    if (!deadline.isValid()) {
        m_followUpTimer.stop();
        return;
    }
    // Kept between 0 and 3,600,000 ms: a deadline already past fires at once, and one 90 minutes
    // away fires after 60, when expireFollowUps sets the timer for the other 30.
    m_followUpTimer.start(
        int(qBound(qint64(0), m_clock().msecsTo(deadline), qint64(60) * 60 * 1000)));
}

void StateNotifications::expireFollowUps()
{
    for (const Notice &late : m_followUp.expire(m_clock()))
        send(late);
    armFollowUpTimer();
}
