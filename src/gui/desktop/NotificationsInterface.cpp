/*
 * Ties a QtDBus proxy to the desktop's notification service by fixed service name, object path and
 * interface, on the bus the caller passes.
 */
#include "gui/desktop/NotificationsInterface.h"

const QString NotificationsInterface::Service = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationsInterface::Path = QStringLiteral("/org/freedesktop/Notifications");
const char *const NotificationsInterface::Name = "org.freedesktop.Notifications";

NotificationsInterface::NotificationsInterface(const QDBusConnection &bus, QObject *parent)
    : QDBusAbstractInterface(Service, Path, Name, bus, parent)
{
}
