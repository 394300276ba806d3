#pragma once

#include "core/ServerState.h"
#include "core/NotificationDecider.h"

#include <QObject>
#include <QString>

class DesktopNotifier;
class DesktopPreferences;

// Turns the servers' states into desktop notifications: every finished request of a server is
// passed in, the decider says whether it is worth telling, and the notifier tells it.
class StateNotifications : public QObject {
    Q_OBJECT
public:
    StateNotifications(DesktopNotifier &notifier, QObject *parent = nullptr);

    // Whether to notify at all and after how many failed polls a server is "down".
    void applyPreferences(const DesktopPreferences &preferences);

    // After every finished request of a server, with its state after it. key tells the servers
    // apart (see NotificationDecider).
    void serverPolled(const QString &key, const QString &name, const ServerState &state,
                      bool monitored);

    NotificationDecider &decider() { return m_decider; }  // snoozes, and what the tray shows

signals:
    void noticeSent(const Notice &notice);  // handed to the notifier

private:
    DesktopNotifier &m_notifier;
    NotificationDecider m_decider;
};
