#include "gui/desktop/StateNotifications.h"

#include "gui/desktop/DesktopNotifier.h"
#include "storage/settings/DesktopPreferences.h"

#include <QDateTime>

StateNotifications::StateNotifications(DesktopNotifier &notifier, QObject *parent)
    : QObject(parent),
      m_notifier(notifier),
      m_decider(DesktopPreferences::defaultFailedPollsBeforeDown())
{
}

void StateNotifications::applyPreferences(const DesktopPreferences &preferences)
{
    m_decider.setEnabled(preferences.notifyOnStateChange());
    m_decider.setFailedPollsBeforeDown(preferences.failedPollsBeforeDown());
}

void StateNotifications::serverPolled(const QString &key, const QString &name,
                                      const ServerState &state, bool monitored)
{
    const auto notice =
        m_decider.observe(key, name, state, monitored, QDateTime::currentDateTime());
    if (!notice)
        return;
    m_notifier.send(*notice);
    emit noticeSent(*notice);
}
