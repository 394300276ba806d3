#pragma once

#include <QDBusAbstractInterface>
#include <QString>

// The signals of the desktop's notification service, as Qt signals. QtDBus delivers them only
// from whoever owns the service's name at that moment, so another program on the bus cannot
// pretend that a notification was clicked.
class NotificationsInterface : public QDBusAbstractInterface {
    Q_OBJECT
public:
    static const QString Service;
    static const QString Path;
    static const char *const Name;

    NotificationsInterface(const QDBusConnection &bus, QObject *parent);

signals:
    // The names and arguments of the service's own signals: QtDBus matches them by these.
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);
};
