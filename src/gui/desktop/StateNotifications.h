#pragma once

#include "core/NotificationDecider.h"
#include "core/PowerFollowUp.h"
#include "core/ServerState.h"
#include "core/ThresholdDecider.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>

class DesktopNotifier;
class DesktopPreferences;

// Turns the servers' states into desktop notifications: every finished request of a server is
// passed in, the deciders say whether it is worth telling (a server down or back, a usage figure
// past its threshold, a power command done or late), and the notifier tells it.
class StateNotifications : public QObject {
    Q_OBJECT
public:
    StateNotifications(DesktopNotifier &notifier, QObject *parent = nullptr);

    // Whether to notify at all and after how many failed polls a server is "down"; how long a
    // booted server may take.
    void applyPreferences(const DesktopPreferences &preferences);

    // After every finished request of a server, with its state after it. key tells the servers
    // apart (see NotificationDecider).
    void serverPolled(const QString &key, const QString &name, const ServerState &state,
                      bool monitored);

    // After every finished request of a server, with the command it was, its state after it
    // and the thresholds in force for it; called before serverPolled for the same request.
    // Only watched servers are followed: no poll would tell how an unwatched one ends. While a
    // power command is followed, its one notice stands in for "down" and "back online".
    void serverReplied(const QString &key, const QString &name, ApiCalls command,
                       const ServerState &state, bool monitored, const UsageThresholds &thresholds);
    // The list changed: follow-ups of servers no longer in it end without a word, and what
    // the thresholds kept of them goes.
    void keepOnly(const QStringList &keys);

    NotificationDecider &decider() { return m_decider; }  // snoozes, and what the tray shows
    const PowerFollowUp &followUp() const { return m_followUp; }

    // Where the time comes from; the clock of the desktop unless a test sets its own.
    using Clock = std::function<QDateTime()>;
    void setClock(Clock clock);

signals:
    void noticeSent(const Notice &notice);  // handed to the notifier

private:
    void send(const Notice &notice);
    // The timer goes off when the next follow-up's time limit passes.
    void armFollowUpTimer();
    void expireFollowUps();

    DesktopNotifier &m_notifier;
    NotificationDecider m_decider;
    ThresholdDecider m_thresholds;
    PowerFollowUp m_followUp;
    QTimer m_followUpTimer;
    Clock m_clock;
    // Servers whose request just handled belongs to a power command's follow-up: serverPolled
    // tells nothing of it.
    QSet<QString> m_followedReplies;
};
